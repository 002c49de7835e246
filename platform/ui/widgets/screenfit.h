#pragma once
// Windows sized for the screen they open on: a window asks for the size its content wants and
// gets at most what the screen has room for (1366×768 and 1280×720 laptops included).
#include <QRect>
#include <QSize>

class QComboBox;
class QWidget;

namespace ui {

// `wanted`, bounded by `available` (a screen's area without its panels).
QSize fittedsize(QSize wanted, const QRect& available);

// Resizes `window` to `wanted` within the available area of its screen (the primary screen
// when it has none yet) and centres it there.
void fittoscreen(QWidget* window, QSize wanted);

// Makes the drop-down list of `box` as wide as its widest item (at least as wide as the box,
// at most as wide as the screen), so no item is cut to the box's column. Call it once the items
// are in.
void fitpopup(QComboBox* box);

} // namespace ui
