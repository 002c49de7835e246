#include "uLoadData.h"

#include <QMetaObject>
#include <QPushButton>

TLoadData::TLoadData(Tfrmxxtb* form, QObject* parent)
    : QThread(parent), form_(form), shown_(form->shownstate()) {}

TLoadData::~TLoadData() {
    // The form's end wakes a thread still waiting, so this wait is short.
    wait();
}

void TLoadData::run() {
    // Blocks without polling until the form reports its first showing (or its end).
    shown_->wait(0);
    if (shown_->load() == 1)
        QMetaObject::invokeMethod(this, &TLoadData::pressbttb, Qt::QueuedConnection);
}

void TLoadData::pressbttb() {
    if (form_ && form_->bttb) form_->bttb->click();
}
