#pragma once
// Where the unit window is put together: the window, the commands other parts of the program
// give it (修改 here; 提交, 单位审核, the prints and the 数据维护 buttons where their flows live)
// and, inside the main window, status panel 6 naming the selected application. The window knows
// none of its commands; every way the program opens it comes through here.
class QMdiArea;
class Tdbmodule;
class TfrmxkImp;
struct TLoginSession;

// A unit window of the unit user `login` with its commands attached. `area` is the main
// window's MDI area (the discipline form of 修改 opens there), or null.
TfrmxkImp* makeunitwindow(Tdbmodule& dm, const TLoginSession& login, QMdiArea* area);
