#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace kal {

// Where a window of `size` goes: centred on `anchor` and moved, where it would pass an edge,
// back inside `available` (a window larger than `available` keeps its top-left corner inside).
QPoint CentredWithin(QSize size, const QRect& anchor, const QRect& available);

// Moves a top-level window over the window it belongs to: centred on `anchor`'s window, on
// that window's screen and wholly inside the screen's available area (checked again once the
// window is shown and its frame known). Without an anchor, the
// active window serves; without one either, the window is centred on its own screen.
void PlaceOver(QWidget* window, const QWidget* anchor = nullptr);

}  // namespace kal
