#pragma once
// The skin of the programs is a Qt style sheet file.
#include <string>

class QWidget;

namespace ui {

// Applies the style sheet in `path` to the window; an empty path or a file that cannot be read
// switches skinning off for it. Returns true when a skin was applied.
bool applySkin(QWidget* window, const std::string& path);

} // namespace ui
