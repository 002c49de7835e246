#pragma once
// The application form's "预览打印" (brPrint): the button of the form's bar, wired to the
// summary sheet's print command (client/flows/sheet/sheetprint.h) with the form's wait panel
// and the sheet's print preview.
#include "client/flows/sheet/sheetprint.h"

class Tfrmxxtb;

namespace sheetgui {

// Creates the button on `form`, connects it and shows it for a discipline user (a unit user
// prints from the unit window). `viewer` shows the sheet; unset, the print preview.
void attachprintcommand(Tfrmxxtb& form, sheet::Viewer viewer = {});

} // namespace sheetgui
