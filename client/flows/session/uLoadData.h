#pragma once
// The application form's start thread: it waits until the form has been shown and then has
// the main thread press the form's `bttb`, once. It knows the form only by its "has been
// shown" report and the press it is given, so it needs no window to be tested.
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

// What a form reports to its start thread: 0 until it has been shown, 1 once shown, 2 when it
// is gone unshown. Shared, because the thread may outlive the form.
using TShownState = std::atomic<int>;

class TLoadData : public QThread {
    Q_OBJECT
public:
    // `press` runs on the thread of `parent` (the main thread), and only when the form has
    // been shown; `parent` usually is the form itself, so a form that is gone is not pressed.
    TLoadData(std::shared_ptr<TShownState> shown, std::function<void()> press,
              QObject* parent = nullptr);
    ~TLoadData() override;

protected:
    void run() override;

private:
    std::shared_ptr<TShownState> shown_;
    std::function<void()> press_;
};
