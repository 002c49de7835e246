/*
 * Builds the unit window as a titled widget with one heading label above empty stretch, deleted
 * when closed.
 */
#include "client/gui/session/workwindows.h"

#include <QLabel>
#include <QVBoxLayout>

TfrmxkImp::TfrmxkImp(QWidget* parent) : QWidget(parent) {
    setObjectName("frmxkImp");
    setWindowTitle("学科信息汇总");
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("学科信息汇总", this));
    layout->addStretch();
}
