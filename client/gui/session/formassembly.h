#pragma once
// Where the application form is put together: the window, the commands other parts of the
// program give it (检查, 预览打印, 导出学科文件, 导入学科文件) and, inside the main window, the status
// line that names the bound application. The form knows none of its commands; every way the
// program opens a form comes through here.
#include <functional>

class QMdiArea;
class QWidget;
class Tdbmodule;
class Tfrmxxtb;
struct TCurrentApplication;
struct TLoginSession;

// A form of `login`'s session with its commands attached (not yet bound to an application).
Tfrmxxtb* makeapplicationform(Tdbmodule& dm, const TLoginSession& login, QWidget* parent = nullptr);

// The unit window's way in: a new form of the unit user `login`, bound to `app` (xxdm and xxmc
// of the applying school, the discipline, sqlbm, sqlb, lhxx), shown maximised in `area` (or
// as a window of its own when null); `refreshunitlist` is called when the user leaves it. The
// form is freed when it closes.
Tfrmxxtb* openforunit(Tdbmodule& dm, const TLoginSession& login, const TCurrentApplication& app,
                      QMdiArea* area, std::function<void()> refreshunitlist);
