#pragma once
// The application form's "导出学科文件" (btExport) and "导入学科文件" (btchosefile): the two
// buttons of the form's bar, wired to the discipline package flows
// (client/flows/exchange/disciplinepackage.h) with the form's check, wait panel and binding.
class Tfrmxxtb;

namespace exchange {

// Creates both buttons on `form`, connects them and shows them for a discipline user (a unit
// user's form keeps them hidden). Rolls back any import that a crash interrupted, before the
// form binds an application.
void attachformexchange(Tfrmxxtb& form);

} // namespace exchange
