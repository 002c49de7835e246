#pragma once
// The wait panel that long-running flows step: a panel "plwt" holding a label "lbMess" and a
// progress bar "pb", found by object name on the window given. Missing parts are skipped.
#include <string>

class QFrame;
class QLabel;
class QProgressBar;
class QWidget;

namespace ui {

// mode 0: hide the panel.
// mode 1: raise and show the panel, bar to 0, maximum count * weight (unless weight is -1),
//         caption shown when given.
// mode 2: bar one step further (never past its maximum); a caption is shown, without one the
//         label blinks (a trailing blank is removed or added) and the window is repainted.
// mode 3: bar to weight * (index - 1) (unless weight is -1), caption shown when given.
void showprogress(QWidget* form, int mode, const std::string& caption = {}, int count = 0,
                  int weight = 1, int index = 0);

// The wait panel itself, made hidden inside `parent`: a boxed "plwt" holding "lbMess" above "pb".
struct WaitPanel {
    QFrame* panel;
    QLabel* label;
    QProgressBar* bar;
};
WaitPanel makewaitpanel(QWidget* parent);

} // namespace ui
