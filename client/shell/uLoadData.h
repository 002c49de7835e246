#pragma once
// The application form's start thread: it waits until the form has been shown and then has
// the main thread press the form's `bttb`, once.
#include "workwindows.h"

#include <QPointer>
#include <QThread>

class TLoadData : public QThread {
    Q_OBJECT
public:
    // Lives on the main thread; `form` is only touched there.
    explicit TLoadData(Tfrmxxtb* form, QObject* parent = nullptr);
    ~TLoadData() override;

protected:
    void run() override;

private:
    void pressbttb();
    QPointer<Tfrmxxtb> form_;
    std::shared_ptr<Tfrmxxtb::TShownState> shown_;
};
