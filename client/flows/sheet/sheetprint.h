#pragma once
// Printing a summary sheet: the form's print command ("预览打印") after its save question.
// Showing the sheet is left to a viewer the window passes (the print preview); tests pass a
// recorder.
#include "client/flows/sheet/sheetgen.h"

#include <functional>
#include <string>

namespace form {
class FormFlow;
}

namespace sheet {

// Shows the sheet file (a .docx) to the user for preview and printing; false when it could
// not be shown.
using Viewer = std::function<bool(const std::string& docxpath)>;

// The print command of the application form once the form has asked about unsaved changes:
// refuses a sheet that another program holds open ("请先关闭已经打开的简况表DOC文件！"), asks
// whether to go on, generates the sheet of the context's application with the wait panel and
// shows it. A sheet that is not complete is shown after its message. True when a sheet was
// shown.
bool printsheet(const AppContext& ctx, const Progress& progress, const Viewer& viewer);

// The form's "预览打印" (brPrintClick): with unsaved changes asks "是否保存对本学科信息的更改？"
// (Yes saves them, No drops the edit in progress of every list and leaves the rest unsaved),
// then printsheet of the form's application.
bool brPrintClick(form::FormFlow& flow, const Progress& progress, const Viewer& viewer);

// The preview's "另存为PDF": proposes the sheet's name with ".pdf" in the dialogs' start folder
// (common/dialogfolders.h), asks before replacing a file, refuses the sheet's own file, writes
// the PDF through `write` (which throws on failure) and says where it was saved. True when
// saved; false when cancelled or failed (the reason shown).
bool savesheetpdf(const std::string& sheetpath,
                  const std::function<void(const std::string& target)>& write);

} // namespace sheet
