#pragma once

#include <QList>
#include <QRect>

namespace kal {

// The frames (window manager's border included) of the other programs' windows on this
// desktop that stay above the others and are not minimised, as the window manager lists them;
// empty where there is no X11 desktop. The messaging client's main window is one: a window of
// another program of the suite must not open under it.
QList<QRect> OtherProgramsOnTopFrames();

// Whether the left mouse button is held down on this desktop, as it is while the user drags a
// window by its title bar (the window manager holds the pointer then, so the program sees no
// button event); true where the desktop cannot tell (no X11), so that every move counts there.
bool LeftButtonHeld();

}  // namespace kal
