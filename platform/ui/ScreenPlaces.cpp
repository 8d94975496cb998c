/*
 * Finds widgets and menu items by object name among the application's top-level windows and turns
 * their places into screen rectangles. Hidden candidates are skipped, so one never masks a visible
 * namesake.
 */
#include "platform/ui/ScreenPlaces.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>

namespace kal {

QString ScreenRectText(const QRect& r) {
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QWidget* VisibleWidgetNamed(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (top->objectName() == name) return top;
        for (QWidget* w : top->findChildren<QWidget*>(name))
            if (w->isVisible()) return w;
    }
    return nullptr;
}

// The widget's own area: for a top-level window the window manager's title bar and borders are
// left out.
QRect ScreenRectOf(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

QRect OpenMenuItem(const QString& actionName) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(top);
        if (!menu || !menu->isVisible()) continue;
        for (QAction* a : menu->actions()) {
            if (a->objectName() != actionName || !a->isVisible()) continue;
            // actionGeometry is relative to the menu, so the corner is mapped to the screen while
            // the size carries over.
            const QRect item = menu->actionGeometry(a);
            return QRect(menu->mapToGlobal(item.topLeft()), item.size());
        }
    }
    return {};
}

}  // namespace kal
