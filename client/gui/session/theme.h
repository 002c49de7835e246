#pragma once
// The skin every window applies when it is shown: the style sheet the data module found at
// start (Tdbmodule::skinfile); none when the installation has no skin.
class QWidget;

void settheme(QWidget* form);
