#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/ui/WindowPlacement.h"

namespace kal::room {

// The dialogs that the Parts put at the screen centre: centred on the primary screen.
inline void CenterOnScreen(QWidget* window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    window->move(CentredWithin(window->size(), area, area));
}

}  // namespace kal::room
