/*
 * Turns deciphered loudspeaker packets and ready-made gift notices into lines of a chat pane below
 * a small caption. A packet is parsed, its face codes become pictures, and the result takes the
 * same path as a line passed in directly, where title, link and background are settled. InitPane
 * should come before any line, because the face table and picture folder it stores are read for
 * each packet and background. Clicks on a room link travel back from the pane to the owner.
 */
#include "chatroom/panels/laba/kalShowLaba.h"

#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

#include "chatroom/room/Emotion.h"
#include "chatroom/room/LoudspeakerRecord.h"
#include "chatroom/room/chat/kalRoomEditWB.h"

namespace kal::room {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TkalShowLaba::TkalShowLaba(QWidget* parent) : QFrame(parent) {
    pane_ = new TKalRoomChatEdit(this);
    Build();
}

TkalShowLaba::TkalShowLaba(TChatSurface* surface, QWidget* parent) : QFrame(parent) {
    pane_ = new TKalRoomChatEdit(surface, this);
    Build();
}

TkalShowLaba::~TkalShowLaba() = default;

void TkalShowLaba::Build() {
    setObjectName(QStringLiteral("kalShowLaba"));
    setFrameShape(QFrame::StyledPanel);
    resize(120, 80);
    caption_ = new QLabel(QStringLiteral("小喇叭"), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(caption_);
    layout->addWidget(pane_, 1);
    pane_->EnableScrollbar = true;
    pane_->EnableScroll = true;
    // The pane reports the room as a signed number, which RoomClicked converts back before
    // comparing it.
    pane_->OnClickInRoom = [this](std::int32_t room) { RoomClicked(room); };
}

void TkalShowLaba::InitPane(std::uint32_t roomId, const QString& resourcePath,
                            const QString& background, const TEmotion* faces) {
    roomId_ = roomId;
    resourcePath_ = resourcePath;
    faces_ = faces;
    pane_->ResourcePath = resourcePath;
    pane_->SetBkImage(background);
    pane_->Prepare();
}

bool TkalShowLaba::ShowLabaPacket(std::span<const std::uint8_t> packet) {
    const auto read = TLoudspeakerPacket::Read(packet);
    if (!read) return false;
    const TLoudspeakerBlock& b = read->Block;
    // Without a face table the message is passed on with its face codes unconverted.
    const std::string message = faces_ ? FaceCodesToHtml(read->Message, *faces_) : read->Message;
    // Only the low four bits of the style reach the font: 0x13 becomes 0x03.
    const TChatFont font{b.FontName, static_cast<int>(b.FontSize), b.FontColor,
                         static_cast<TFontStyles>(b.FontStyle & 0x0F)};
    // The last argument is false, so a packet's line is added below those already shown.
    ShowLabaLine(font, read->SenderID, read->SenderType, b.RoomID, b.Kind, b.Background,
                 Q(read->NickName), Q(message), Q(read->LinkText), Q(read->LinkTarget), false);
    return true;
}

QString TkalShowLaba::Title(std::uint32_t senderType, const QString& nickname,
                            std::uint32_t senderId) {
    return Q(LoudspeakerTitle(senderType, nickname.toStdString(), senderId));
}

// Background 3 gives "Laba/LabaBk_3.gif" under the picture folder. Zero, a negative number or a
// file that is not on disk gives an empty name.
QString TkalShowLaba::BackgroundFile(int background) const {
    if (background <= 0) return {};
    const QString file = resourcePath_ + "Laba/LabaBk_" + QString::number(background) + ".gif";
    return QFileInfo::exists(file) ? file : QString();
}

void TkalShowLaba::ShowLabaLine(const TChatFont& font, std::uint32_t senderId,
                                std::uint32_t senderType, std::uint32_t roomId, int kind,
                                int background, const QString& nickname, const QString& message,
                                const QString& linkText, const QString& linkTarget, bool clear) {
    const TLoudspeakerLink link =
        LoudspeakerLink(kind, roomId, linkText.toStdString(), linkTarget.toStdString());
    if (clear) pane_->ClearContent();
    // The pane escapes the title and the link text and sanitises the message.
    pane_->AddLabaLine(font, Title(senderType, nickname, senderId), message, Q(link.Text),
                       Q(link.Target), kind, BackgroundFile(background));
}

void TkalShowLaba::AddAllGiftMsg(const QString& html, std::uint32_t roomId) {
    const TLoudspeakerLink link = RoomLink(roomId);
    pane_->AddAllGiftLine(html, Q(link.Text), Q(link.Target));
}

void TkalShowLaba::RoomClicked(std::int32_t roomId) {
    // The cast restores room numbers above 2147483647, which arrive negative: -1 stands for
    // 4294967295. A link to the room the user is already in does nothing.
    if (static_cast<std::uint32_t>(roomId) == roomId_) return;
    if (ClickInRoom) ClickInRoom(static_cast<std::uint32_t>(roomId));
}

}  // namespace kal::room
