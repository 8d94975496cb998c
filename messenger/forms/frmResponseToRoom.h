#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

namespace kal {

class TChatIMCore;
struct TRoomInvitation;

// The answer to a friend's invitation into a chat room ("邀请"): "同意" asks the running room
// hall to enter the room and closes when a hall was found; "拒绝" closes.
class TfrmResponseToRoom : public QWidget {
    Q_OBJECT
public:
    TfrmResponseToRoom(TChatIMCore& core, const TRoomInvitation& invitation,
                       QWidget* parent = nullptr);

    // A new dialog for a received invitation, shown and focused.
    static TfrmResponseToRoom* ShowRoomInvitation(TChatIMCore& core,
                                                  const TRoomInvitation& invitation);

    // "同意". True when a hall took the room.
    bool Accept();

    std::uint32_t InviterID = 0;
    QString InviterName;
    std::uint32_t RoomID = 0;
    // How the room is entered (EnterChatRoom with the own id unless a test replaces it).
    std::function<bool(std::uint32_t roomId)> Enter;

    QLabel* labUser = nullptr;
    QLabel* labRoom = nullptr;
    QPushButton* btnAgree = nullptr;
    QPushButton* btnRefuse = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace kal
