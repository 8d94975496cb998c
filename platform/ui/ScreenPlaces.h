#pragma once

#include <QRect>
#include <QString>

class QWidget;

namespace kal {

// Where things are on the screen, for the programs' test hooks: a test that clicks with the
// real mouse asks where to click. Rectangles are in screen coordinates.

// "x y w h".
QString ScreenRectText(const QRect& r);

// The first visible widget of that object name in a visible top-level window (the window
// itself when it bears the name); null when none shows.
QWidget* VisibleWidgetNamed(const QString& name);

// The widget's rectangle on the screen.
QRect ScreenRectOf(const QWidget* w);

// The item (a QAction of that object name) of a menu that is open on the screen; empty when no
// open menu shows it.
QRect OpenMenuItem(const QString& actionName);

}  // namespace kal
