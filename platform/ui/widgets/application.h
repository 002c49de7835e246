#pragma once
// What every program with windows sets up on its QApplication before the first window.

class QApplication;
class QIcon;

namespace ui {

// Qt's own dialogs (files, folders, printing, message buttons) speak Chinese as the programs
// do, whatever the machine's locale. Returns false when Qt's translations are not installed;
// the dialogs then stay in English.
bool loadqttranslations(QApplication& app);

// The programs' own icon (a teal tile with a white "R"), drawn rather than shipped as a file,
// in the sizes window managers ask for.
QIcon programicon();

// Everything above, once, for a program's QApplication: the translations and the icon of
// every window.
void setupapplication(QApplication& app);

} // namespace ui
