/*
 * Builds the update window as one column and ties it to TUpdateFlow: the buttons call into the
 * flow, and the flow's changed, messageadded, progress and finished signals refresh the label,
 * status bar, message list and bar. An Updated outcome accepts the dialog; any other outcome
 * leaves it open with a normal bar.
 */
#include "updater/gui/ufrmupdate.h"

#include "ui/widgets/skin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

Tfrmupdate::Tfrmupdate(TUpdateFlow& flow, std::string skinfile, QWidget* parent)
    : QDialog(parent), flow_(flow), skinfile_(std::move(skinfile)) {
    setWindowTitle(QStringLiteral("信息申报客户端更新"));
    setObjectName("frmupdate");
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    lbMessage = new QListWidget(this);
    lbMessage->setObjectName("lbMessage");
    pb = new QProgressBar(this);
    pb->setObjectName("pb");
    pb->setRange(0, 100);
    pb->setValue(0);
    btUpdate = new QPushButton(QStringLiteral("更 新"), this);
    btUpdate->setObjectName("btUpdate");
    CancelBtn = new QPushButton(QStringLiteral("退 出"), this);
    CancelBtn->setObjectName("CancelBtn");
    SBarUpdate = new QStatusBar(this);
    SBarUpdate->setObjectName("SBarUpdate");
    SBarUpdate->setSizeGripEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btUpdate);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(lbMessage, 1);
    layout->addWidget(pb);
    layout->addLayout(buttons);
    layout->addWidget(SBarUpdate);
    resize(460, 340);

    connect(btUpdate, &QPushButton::clicked, this, [this] { flow_.btUpdateClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(&flow_, &TUpdateFlow::changed, this, &Tfrmupdate::showstate);
    connect(&flow_, &TUpdateFlow::messageadded, this, [this] {
        // The list is rebuilt from flow_.messages on each signal rather than appended to, so it
        // always mirrors the flow's whole message list.
        lbMessage->clear();
        for (const auto& m : flow_.messages)
            lbMessage->addItem(QString::fromStdString(m));
        lbMessage->scrollToBottom();
    });
    connect(&flow_, &TUpdateFlow::progress, this, &Tfrmupdate::showprogress);
    connect(&flow_, &TUpdateFlow::finished, this, [this] {
        if (flow_.outcome() == TUpdateOutcome::Updated)
            accept();
        else
            pb->setRange(0, 100);
    });
    // Shows the flow's current state at once, before any signal has arrived.
    showstate();
}

void Tfrmupdate::showEvent(QShowEvent* event) {
    ui::applySkin(this, skinfile_);
    QDialog::showEvent(event);
}

void Tfrmupdate::showstate() {
    Label1->setText(QString::fromStdString(flow_.label));
    SBarUpdate->showMessage(QString::fromStdString(flow_.status));
    // The button stays disabled while the flow runs, so a second click cannot start another update
    // pass.
    btUpdate->setEnabled(flow_.updateenabled && !flow_.running());
}

// The bar shows the bytes of the downloads; while their size is not known yet it only shows
// that work goes on.
void Tfrmupdate::showprogress(quint64 done, quint64 total) {
    if (total == 0) {
        // A range of 0..0 makes the bar show busy; once the flow has stopped, it goes back to
        // 0..100 at 0.
        pb->setRange(0, flow_.running() ? 0 : 100);
        pb->setValue(0);
        return;
    }
    pb->setRange(0, 100);
    // For example, 30 of 120 bytes gives 25; the clamp holds the bar at 100 if more bytes arrive
    // than the announced total.
    pb->setValue(static_cast<int>(std::min<quint64>(100, done * 100 / total)));
}
