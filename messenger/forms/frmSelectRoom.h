#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "messenger/core/IMRequests.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kal {

class TChatIMCore;
class TRoomTree;

// Invites a friend into a chat room: a copy of the main window's room tree, "确定" sends the
// invitation (30090) for the chosen room and closes, "取消" closes. Only a room (a node under a
// category or the favourites) whose key is a decimal number above 999 can be chosen; anything
// else keeps the dialog open with "(你没有选择房间)".
class TfrmSelectRoom : public QWidget {
    Q_OBJECT
public:
    static constexpr std::uint32_t kLowestRoomID = 1000;

    TfrmSelectRoom(TChatIMCore& core, std::uint32_t friendId, QWidget* parent = nullptr);

    // A new dialog for the friend, shown.
    static TfrmSelectRoom* ShowSelectRoom(TChatIMCore& core, std::uint32_t friendId);

    // The room that a node's key names: a decimal number above 999, else nothing.
    static std::optional<std::uint32_t> RoomKey(const QString& key);
    // The room of the selected node, or nothing when no room is selected.
    std::optional<std::uint32_t> SelectedRoom() const;
    // "确定". True when the invitation went out.
    bool Confirm();

    std::uint32_t FriendID = 0;
    // Where the invitation goes: the engine's command channel (tests record here).
    std::function<void(const IMPacket&)> Send;

    QTreeWidget* tvRoom = nullptr;
    QLabel* lbMsg = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CopyRooms(const TRoomTree& rooms);

    TChatIMCore& core_;
};

}  // namespace kal
