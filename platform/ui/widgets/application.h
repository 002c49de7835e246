#pragma once
// What every program with windows sets up on its QApplication before the first window.

class QApplication;

namespace ui {

// Qt's own dialogs (files, folders, printing, message buttons) speak Chinese as the programs
// do, whatever the machine's locale. Returns false when Qt's translations are not installed;
// the dialogs then stay in English.
bool loadqttranslations(QApplication& app);

// Everything above, once, for a program's QApplication.
void setupapplication(QApplication& app);

} // namespace ui
