#include "client/gui/session/workwindows.h"

#include "client/flows/session/xkchose.h"
#include "client/gui/session/dlgxkchose.h"
#include "common/session.h"
#include "common/udbmodel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmxkImp::TfrmxkImp(QWidget* parent) : QWidget(parent) {
    setObjectName("frmxkImp");
    setWindowTitle("学科信息汇总");
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("学科信息汇总", this));
    layout->addStretch();
}

Tfrmxxtb::Tfrmxxtb(QWidget* parent) : QWidget(parent) {
    setObjectName("frmxxtb");
    setWindowTitle("学科信息填报");
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    bttb = new QPushButton("填报另一学科", this);
    bttb->setObjectName("bttb");
    layout->addWidget(bttb);
    layout->addStretch();
    connect(bttb, &QPushButton::clicked, this, &Tfrmxxtb::bttbClick);
}

Tfrmxxtb::~Tfrmxxtb() {
    // A start thread still waiting for the first showing must not wait forever.
    int expected = 0;
    if (shown_->compare_exchange_strong(expected, 2)) shown_->notify_all();
}

void Tfrmxxtb::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    int expected = 0;
    if (shown_->compare_exchange_strong(expected, 1)) shown_->notify_all();
}

void Tfrmxxtb::bttbClick() {
    ++bttbpresses;
    emit bttbpressed();
    TDisciplineChoice choice;
    if (!TDlgxkchose::execute(dm().DbModel, LoginSession.xmbh, LoginSession.xxdm, choice, this))
        return;
    applydisciplinechoice(choice);
    const TCurrentApplication& app = CurrentApplication;
    setWindowTitle(QString::fromStdString("学科信息填报 - " + app.xkmc() + " " + app.sqlb));
}
