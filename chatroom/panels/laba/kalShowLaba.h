#pragma once

#include <QFrame>
#include <QString>
#include <cstdint>
#include <functional>
#include <span>

#include "chatroom/room/ChatFonts.h"

class QLabel;

namespace kal::room {

class TChatSurface;
class TEmotion;
class TKalRoomChatEdit;

// The loudspeaker pane of the room window (and the composer's preview): loudspeaker messages
// (8003) and big-gift notices (8004), one line each with its title, the sender's font, an
// optional animated background and an optional link into a room. A click on the link of
// another room asks the owner to enter it.
class TkalShowLaba : public QFrame {
    Q_OBJECT
public:
    using TClickInRoom = std::function<void(std::uint32_t roomId)>;

    explicit TkalShowLaba(QWidget* parent = nullptr);
    // The pane's lines go to `surface` (not owned) instead of a page of its own (tests).
    TkalShowLaba(TChatSurface* surface, QWidget* parent);
    ~TkalShowLaba() override;

    // resourcePath: the picture folder (ends with '/'); background: the pane's picture.
    void InitPane(std::uint32_t roomId, const QString& resourcePath, const QString& background,
                  const TEmotion* faces);
    // A whole deciphered 8003; false (and nothing shown) when its lengths do not fit it.
    bool ShowLabaPacket(std::span<const std::uint8_t> packet);
    // One loudspeaker line. message: the sender's HTML with its faces already pictures (it is
    // sanitised); nickname, link text: plain text (escaped).
    void ShowLabaLine(const TChatFont& font, std::uint32_t senderId, std::uint32_t senderType,
                      std::uint32_t roomId, int kind, int background, const QString& nickname,
                      const QString& message, const QString& linkText, const QString& linkTarget,
                      bool clear);
    // A big-gift notice (HTML built by the room logic, outside values escaped) with a link into
    // the room where the gift was given (none for room 0).
    void AddAllGiftMsg(const QString& html, std::uint32_t roomId);

    // The title of a line: "官方公告：", "系统消息：" or nickname[id]:.
    static QString Title(std::uint32_t senderType, const QString& nickname, std::uint32_t senderId);

    TKalRoomChatEdit* Pane() const { return pane_; }
    QLabel* Caption() const { return caption_; }
    std::uint32_t RoomID() const { return roomId_; }

    TClickInRoom ClickInRoom;

private:
    void Build();
    void RoomClicked(std::int32_t roomId);
    QString BackgroundFile(int background) const;

    QLabel* caption_ = nullptr;
    TKalRoomChatEdit* pane_ = nullptr;
    QString resourcePath_;
    const TEmotion* faces_ = nullptr;
    std::uint32_t roomId_ = 0;
};

}  // namespace kal::room
