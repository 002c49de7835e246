#pragma once
// The application form's 检查 button and the check after a unit user's save: the command of
// client/flows/check/checkcommand.h, then the results window of a failed check; a finding
// double-clicked there brings the form to its page, sub-page, direction, person, row and field.
#include "client/flows/check/checkcommand.h"

#include <string>

class Tfrmxxtb;

// Creates, connects and shows the form's 检查 button and sets the form's check after a unit
// user's save.
void attachcheckcommand(Tfrmxxtb& form);

// The findings of a failed check are listed in the results window left open beside the form
// (without 继续): Navigable, a double-clicked finding brings the form to its place; Beside
// (before an export, which stops anyway), the list only.
enum class FindingsWindow { Navigable, Beside };

// btCheckClick (fromButton) or the check a save or an export runs: the open cell or box is
// committed, the command runs, and a failed check opens the results window. NotChecked when
// no application is bound or an open value was refused.
check::CheckOutcome runformcheck(Tfrmxxtb& form, bool fromButton,
                                 FindingsWindow findings = FindingsWindow::Navigable);

// Brings the form to a finding's place (Tfrmxxtb::showplace); false when it has none.
bool showfindingplace(Tfrmxxtb& form, const check::Location& where);
