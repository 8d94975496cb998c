#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace kal {

// Where a window of `size` goes: centred on `anchor` and moved, where it would pass an edge,
// back inside `available` (a window larger than `available` keeps its top-left corner inside).
QPoint CentredWithin(QSize size, const QRect& anchor, const QRect& available);

// Where a frame of `size` that would stand at `wanted` goes: inside `available`, and out from
// under every rectangle of `onTop` (windows that stay above the others): beside the first one
// it would meet, on the side nearer to `wanted` that has room, else above or below it, else on
// the side with the most room. Inside `available` always wins over beside.
QPoint BesideWithin(QSize size, QPoint wanted, const QRect& available, const QList<QRect>& onTop);

// Moves a top-level window over the window it belongs to: centred on `anchor`'s window, on
// that window's screen and wholly inside the screen's available area, beside (not under) the
// windows of the program that stay on top, and moved down and right from another window of
// its kind that stands where it would (checked again once the window is shown and its frame
// known). Without an anchor, the active window serves; without one either, the window is
// centred on its own screen.
void PlaceOver(QWidget* window, const QWidget* anchor = nullptr);

// After a shown window has grown (a panel opened in it), moves it, where its frame now passes
// an edge of its screen or lies under a window that stays on top, back inside the screen and
// beside that window; a window that still stands where it belongs keeps its place.
void PlaceAfterGrowing(QWidget* window);

// Whether the window's place is still being looked after: from its first show until it stands
// framed where it belongs (at most ten seconds under a window manager; offscreen the first look
// ends it). A window may still move meanwhile.
bool PlacementWatching(const QWidget* window);

// From now on every top-level window of the program is placed by these rules when it is shown
// for the first time: a window that its code has not moved is placed over the active window
// (PlaceOver); one that its code has moved stays there unless it passes an edge of its screen
// or lies under a window that stays on top. Pop-ups, tool tips and tool windows (the main
// window that docks at the screen's edge, the tray's notices) are left as they are. Called
// once by each program's main after its application object exists.
void InstallWindowPlacement();

// The place of this instance among the running instances of `program` for this user: 0 for
// the first, 1 for a second one started beside it, and so on. Each call takes the lowest place
// no other holder has and keeps it until the process ends; -1 when no place could be taken.
int TakeInstanceSlot(const QString& program);

// The place the program's main took for itself (SetOwnInstanceSlot), which its main window
// reads to stand beside the instances before it; 0 until one is set.
void SetOwnInstanceSlot(int slot);
int OwnInstanceSlot();

// How far a second window of a kind (or a second instance of a program) moves from the first.
inline constexpr int kCascadeStep = 32;

}  // namespace kal
