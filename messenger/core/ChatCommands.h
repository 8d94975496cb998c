#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/core/ConversationNotices.h"
#include "messenger/core/PackManage.h"

namespace kal {

class TChatIMCore;
class HistoryError;
struct TChatMessage;
class TChatIMView;
struct TUserRecord;

// Window messages that the crowd answers post to the dialog that asked.
inline constexpr std::uint32_t WM_CROWD_CREATED = 1525;
inline constexpr std::uint32_t WM_CROWD_INFO_CHANGED = 1526;
inline constexpr std::uint32_t WM_CROWD_ADMIN_SET = 1527;
inline constexpr std::uint32_t WM_CROWD_ADMIN_CANCELLED = 1528;
inline constexpr std::uint32_t WM_CROWD_MEMBER_ADDED = 1529;
inline constexpr std::uint32_t WM_CROWD_MEMBER_REMOVED = 1530;

// Texts that the conversation handlers show.
namespace chattext {
// "你收到来自 " + nickname + " 的魔法表情 " + name.
std::string MagicEmotionReceived(std::string_view nickname, std::string_view name);
// A multi-person chat's "收到来自 " + nickname + " 的魔法表情 " + name, cut to 71 GBK bytes.
std::string MultiMagicEmotionReceived(std::string_view nickname, std::string_view name);
// The notice of a magic emoticon's result, or nothing for a result without a text. In a
// multi-person chat (`multi`) the name is cut so that "魔法表情 " and the name make at most 29
// GBK bytes.
std::optional<std::string> MagicEmotionResult(std::uint32_t result, std::string_view name,
                                              bool multi);
// The address of a magic emoticon's animation: the GetFlash setting, the number with at least
// four digits, ".swf".
std::string MagicEmotionUrl(std::string_view getFlash, std::uint32_t number);
// The one notice of a login whose received messages cannot be written to the history.
inline constexpr char kHistoryNotSaved[] =
    "聊天记录无法写入(文件只读或被占用)，收到的消息仍会显示，但不会保存到聊天记录中。";
}  // namespace chattext

// The dispatcher's handlers of the conversation commands (the Conversation codes of
// kCommandCodes): the
// one-to-one message 10086, magic emoticons, crowd answers and crowd messages, multi-person
// chats and the audio/video, file and desktop negotiations. They store what is stored, keep
// the contact stores and hand the rest to the windows through TChatIMView. Main thread only;
// each lock is held around one store operation and never while the view is called.
class TChatCommands {
public:
    TChatCommands(TChatIMCore& core, TChatIMView& view);
    TChatCommands(const TChatCommands&) = delete;
    TChatCommands& operator=(const TChatCommands&) = delete;

    // Registers every handler with the smallest packet of its layout.
    void Register(TPackManage& dispatcher);

    // The last record that arrived of a negotiation code (50001 to 50024), cut to its
    // layout's size; nothing before the first.
    const std::vector<std::uint8_t>* Slot(std::uint32_t code) const;

    // A member announced in a multi-person chat: the member's friend-list record, a stranger
    // (group -2) made from the announced record when the friend list lacks the user (the
    // lookup and the insertion under one hold of the user store's lock).
    TUserRecord* ListMultiMember(const TUserRecord& announced);

private:
    using Packet = TPackManage::Packet;

    void OnChatMessage(Packet p);
    void OnMagicEmotion(Packet p);
    void OnMagicEmotionResult(Packet p);
    void OnCrowdCreated(Packet p);
    void OnCrowdMemberAnswer(Packet p);
    void OnCrowdInfoChanged(Packet p);
    void OnCrowdLeft(Packet p);
    void OnCrowdMessage(Packet p);
    void OnMultiMessage(Packet p);
    void OnMultiJoin(Packet p);
    void OnMultiLeave(Packet p);
    void OnMultiMagicEmotionResult(Packet p);
    void OnMultiMagicEmotion(Packet p);
    void OnAVNotice(Packet p);
    void OnPeerNotice(Packet p);

    // Who the sender of a message is to the own user.
    enum class Sender { Friend, Stranger, Blacklisted, New };
    // Looks the sender up; a user the friend list lacks is added as a stranger.
    Sender ClassifySender(std::uint32_t userId, const std::string& nickname);
    // A friend: in the friend list with a group of -1 or above.
    bool IsFriend(std::uint32_t userId);
    void KeepInSlot(Packet p, std::size_t size);
    // Stores a received message (and, when `recent`, its sender as a recent contact) in one
    // transaction; true when the sender became a new recent contact. A message that cannot
    // be stored is still held for its window and the user is told once.
    bool StoreChatMessage(const TChatMessage& m, const std::string& senderName, bool recent);
    void HistoryNotStored(const HistoryError& error, const std::string& what);

    TChatIMCore& core_;
    TChatIMView& view_;
    std::map<std::uint32_t, std::vector<std::uint8_t>> slots_;
};

}  // namespace kal
