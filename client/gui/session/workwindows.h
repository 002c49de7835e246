#pragma once
// The two work windows the main window opens as maximised children: the unit window and the
// discipline application form. These are their frames: the application form's start button
// `bttb` and its "has been shown" report are what the start-up flow relies on.
#include "client/flows/session/uLoadData.h"

#include <QWidget>

#include <memory>

class QPushButton;

class TfrmxkImp : public QWidget {
    Q_OBJECT
public:
    explicit TfrmxkImp(QWidget* parent = nullptr);
};

class Tfrmxxtb : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmxxtb(QWidget* parent = nullptr);
    ~Tfrmxxtb() override;

    QPushButton* bttb = nullptr; // "填报另一学科": choose the discipline to work on
    int bttbpresses = 0;

    // Shared with the start thread, which may outlive the window.
    std::shared_ptr<TShownState> shownstate() const { return shown_; }

signals:
    void bttbpressed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void bttbClick();
    std::shared_ptr<TShownState> shown_ = std::make_shared<TShownState>(0);
};
