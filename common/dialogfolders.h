#pragma once
// Where file and folder dialogs start: in the folder the user last chose in one of them (kept
// as [dialogs] lastfolder of the settings file), else in the user's home; never inside the
// installation, whose files are the program's and not the user's.
#include <string>

// The folder a dialog starts in, without a trailing "/": the last chosen folder while it
// exists and lies outside the installation, otherwise the user's home.
std::string dialogstartfolder();
// Records where a dialog's answer lies (a chosen folder, or the folder of a chosen file) as
// the next dialogs' start. A place inside the installation is not recorded.
void rememberdialogfolder(const std::string& chosen);
