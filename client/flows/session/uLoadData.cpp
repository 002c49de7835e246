#include "client/flows/session/uLoadData.h"

#include <QMetaObject>

TLoadData::TLoadData(std::shared_ptr<TShownState> shown, std::function<void()> press,
                     QObject* parent)
    : QThread(parent), shown_(std::move(shown)), press_(std::move(press)) {}

TLoadData::~TLoadData() {
    // The form's end wakes a thread still waiting, so this wait is short.
    wait();
}

void TLoadData::run() {
    // Blocks without polling until the form reports its first showing (or its end).
    shown_->wait(0);
    if (shown_->load() == 1)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (press_) press_();
            },
            Qt::QueuedConnection);
}
