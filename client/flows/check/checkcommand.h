#pragma once
// The check command of the application form ("检查"), once the form has dealt with unsaved
// changes: the work tables a check needs, the check itself, and its follow-up (the category
// names of the findings and, for a unit user, the unit's record of failed disciplines). The
// form opens the results window when the outcome is Failed.
#include "client/flows/check/checkengine.h"

namespace form {
class FormFlow;
}

#include <functional>
#include <string>

namespace check {

enum class CheckOutcome {
    Passed,    // no finding
    Failed,    // findings in temp_check: show the results window
    NotChecked // nothing could be recorded; the reason has been shown
};

struct CheckCommand {
    CheckSetup setup;        // databases, key, prefix, narrative folder, unit mode
    std::string modeldir;    // where a missing temp_check is copied from
    std::string workdir;     // the folder of setup.work
    std::string xkmc, sqlb;  // the discipline's and the category's names (unit record)
    bool fromButton = true;  // "该学科申报信息通过检查！" only for the button itself
    // Runs once the work tables are in place, before the engine: the form's question about
    // unsaved changes (unset: none).
    std::function<void()> beforecheck;
};

// Runs the command; a pass pressed on the button is announced, a run that could not record
// its findings is shown as an error.
CheckOutcome runcheckcommand(const CheckCommand& command);

// The command for the context's application: the work database, directory and prefix of the
// user level (xkworkdb and the application's prefix, or dwworkdb and the unit's), the model
// database.
CheckCommand clientcheckcommand(const AppContext& ctx, bool fromButton);

// The form's answer to unsaved changes before a check: when the form is modified it asks
// "是否保存对本学科信息的更改？"; Yes saves as the check's save, No drops the edit in progress
// of every open query (the cached changes stay for a later Save).
void settleunsaved(form::FormFlow& flow);
// The command of the form's 检查 button (fromButton) or of the check after a unit user's save.
CheckCommand formcheckcommand(form::FormFlow& flow, bool fromButton);

} // namespace check
