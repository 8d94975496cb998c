/*
 * Builds the member menu once, from the order and caption tables, and keeps each action under its
 * enum value so that the setters can reach it directly. A click goes out through the menu's
 * callbacks with the UserID of that moment, so the owner must set UserID before opening the menu.
 */
#include "chatroom/room/window/SubMenu.h"

#include <QAction>

namespace kal::room {
namespace {

QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

TSubMenu::TSubMenu(QWidget* parent) : QMenu(parent) {
    for (const SubMenuEnum item : kSubMenuOrder) {
        QAction* action = nullptr;
        if (IsSubMenuSeparator(item)) {
            // Separators are kept in items_ as well, so SetItemVisible works on them too.
            action = addSeparator();
        } else if (item == smeSetMicOrder) {
            QMenu* queue = addMenu(Text(kSubMenuCaptions[item].First));
            action = queue->menuAction();
            for (std::size_t i = 0; i < kQueueMenuCaptions.size(); ++i) {
                const std::string caption(kQueueMenuCaptions[i]);
                queueItems_[i] = queue->addAction(Text(caption));
                // The caption is captured by copy, because the loop's string is gone when the
                // click comes.
                connect(queueItems_[i], &QAction::triggered, this, [this, caption] {
                    if (MicOrderMenuEvent) MicOrderMenuEvent(this, UserID, caption);
                });
            }
        } else {
            action = addAction(Text(kSubMenuCaptions[item].First));
        }
        // The queue item's own click (not one of its four moves) is reported like the others.
        connect(action, &QAction::triggered, this, [this, item] {
            if (MenuEvent) MenuEvent(this, UserID, item);
        });
        items_[item] = action;
    }
}

void TSubMenu::SetItemCaption(SubMenuEnum item, bool second) {
    const SubMenuCaptions& captions = kSubMenuCaptions[item];
    items_[item]->setText(Text(second ? captions.Second : captions.First));
}

void TSubMenu::SetItemEnabled(SubMenuEnum item, bool enabled) { items_[item]->setEnabled(enabled); }

void TSubMenu::SetItemVisible(SubMenuEnum item, bool visible) { items_[item]->setVisible(visible); }

}  // namespace kal::room
