#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/core/DateTime.h"
#include "messenger/core/IMRequests.h"
#include "messenger/core/UserRecord.h"

// The records of conversations other than the one-to-one message (ChatMessage.h): magic
// emoticons, crowd answers and messages, multi-person chats and the audio/video, file and
// desktop negotiations, as the client reads them and, where the client sends them, as it
// builds them. Offsets are from the start of the packet. Each kSize is the smallest packet
// that holds every fixed field; parsers give nothing for a shorter one. Length bytes and text
// lengths are cut to their fields and to the bytes that came. Texts are UTF-8 here and GBK on
// the wire.
namespace kal {

using ConversationPacket = std::span<const std::uint8_t>;

// Results of a magic emoticon (10152, answer 20101).
namespace magicresult {
inline constexpr std::uint32_t Sent = 0, FriendOffline = 5, NoSuchEmotion = 6, NotEnoughCoins = 7;
}

// --- magic emoticons ---------------------------------------------------------------------------

// 10151 received (128 bytes): +18 sender, +37 short string[30] sender's nickname, +103 u32
// emoticon number, +107 short string emoticon name (to the end of the record).
struct TMagicEmotionNotice {
    static constexpr std::size_t kSize = 128;
    std::uint32_t SenderID = 0;
    std::string SenderName;
    std::uint32_t EmotionID = 0;
    std::string EmotionName;
};
std::optional<TMagicEmotionNotice> ParseMagicEmotionNotice(ConversationPacket p);

// 10151 sent to a friend, 128 bytes: header, +37 own nickname without tags, +68 the friend,
// +72 the friend's nickname without tags, +103 the number; everything else 0 (the name at +107
// is empty). With `multi` the same record as 20101 to a member of a multi-person chat.
IMPacket BuildMagicEmotion(const TUserRecord& own, std::uint32_t friendId,
                           std::string_view friendNick, std::uint32_t number, bool multi = false);

// 10152 (and the answer 20101 with a session id): +18 u32 result, +22 short string[10] session
// id (20101), +33 u32 the friend (10152), +72 short string[30] name.
struct TMagicEmotionResult {
    static constexpr std::size_t kSize = 103;
    std::uint32_t Result = 0;
    std::string SessionID;       // 20101
    std::uint32_t FriendID = 0;  // 10152
    std::string Name;
};
std::optional<TMagicEmotionResult> ParseMagicEmotionResult(ConversationPacket p);

// 20102 (a magic emoticon in a multi-person chat): +26 short string[10] session id, +37 short
// string[30] sender's nickname, +103 u32 emoticon id, +107 short string name.
struct TMultiMagicEmotion {
    static constexpr std::size_t kSize = 128;
    std::string SessionID;
    std::string SenderName;
    std::uint32_t EmotionID = 0;
    std::string EmotionName;
};
std::optional<TMultiMagicEmotion> ParseMultiMagicEmotion(ConversationPacket p);

// --- crowds ------------------------------------------------------------------------------------

// 11002: +14 u32 the asking window, +26 u32 new crowd id, +30 short string[30] name, +61 short
// string[200] introduction.
struct TCrowdCreatedAnswer {
    static constexpr std::size_t kSize = 262;
    std::uint32_t Window = 0;
    std::uint32_t CrowdID = 0;
    std::string Name;
    std::string Introduction;
};
std::optional<TCrowdCreatedAnswer> ParseCrowdCreatedAnswer(ConversationPacket p);

// 11022, 11032, 11052, 11062: +14 the asking window, +26 crowd, +30 user, +34 result (0 done).
// 11042 (+14 window, +26 crowd) is read with kInfoSize; 11092 (+26 crowd, +34 result) too.
struct TCrowdMemberAnswer {
    static constexpr std::size_t kSize = 38;
    static constexpr std::size_t kInfoSize = 30;
    std::uint32_t Window = 0;
    std::uint32_t CrowdID = 0;
    std::uint32_t UserID = 0;
    std::uint32_t Result = 0;
};
// Reads the fields the packet holds: window and crowd from kInfoSize bytes on, user and result
// from kSize on. Nothing below kInfoSize.
std::optional<TCrowdMemberAnswer> ParseCrowdMemberAnswer(ConversationPacket p);

// 11101, 82 + n bytes: +14 login value, +18 session value, +22 sender, +26 short string[30]
// sender's nickname, +57 f64 send time, +65 crowd, +69 0, +73 u32 3D-emoticon price, +77 u8 1,
// +78 u32 n, +82 the text. The public address and port of the common header stay 0.
struct TCrowdMessage {
    static constexpr std::size_t kTextOffset = 82;
    std::uint32_t SenderID = 0;
    std::string SenderName;
    TDateTime SendTime = 0;
    std::uint32_t CrowdID = 0;
    std::uint32_t Price = 0;
    std::string Text;
};
std::optional<TCrowdMessage> ParseCrowdMessage(ConversationPacket p);
IMPacket BuildCrowdMessage(const TUserRecord& own, std::uint32_t crowdId, std::string_view html,
                           std::uint32_t price, TDateTime sendTime);

// --- multi-person chats -----------------------------------------------------------------------

inline constexpr std::size_t kMultiSessionCapacity = 10;

// 20001, 120 + n bytes: +8 public address and port, +14 login value, +18 sender, +22 short
// string[30] nickname, +53 session value, +57 short string[10] multi-person session id, +68
// the nickname again, +99 f64 send time, +107 the member addressed, +111 3D-emoticon price,
// +115 reserved, +116 u32 n, +120 the text.
struct TMultiChatMessage {
    static constexpr std::size_t kTextOffset = 120;
    std::uint32_t SenderID = 0;
    std::string SenderName;
    std::string SessionID;
    TDateTime SendTime = 0;
    std::uint32_t ReceiverID = 0;
    std::uint32_t Price = 0;
    std::string Text;
};
std::optional<TMultiChatMessage> ParseMultiChatMessage(ConversationPacket p);
IMPacket BuildMultiChatMessage(const TUserRecord& own, std::string_view sessionId,
                               std::uint32_t memberId, std::string_view html, std::uint32_t price,
                               TDateTime sendTime);

// 20011, 790 bytes: +8 public address and port, +18 u8 host flag, +19 the member addressed,
// +23 short string[10] session id, +34 the 756-byte user record of the member announced.
struct TMultiJoinNotice {
    static constexpr std::size_t kSize = 790;
    bool Host = false;
    std::uint32_t ReceiverID = 0;
    std::string SessionID;
    TUserRecord Member;
};
std::optional<TMultiJoinNotice> ParseMultiJoinNotice(ConversationPacket p);
IMPacket BuildMultiJoin(const TUserRecord& own, std::uint32_t memberId, std::string_view sessionId,
                        bool host, const TUserRecord& announced);

// 20099, 38 bytes: +8 public address and port, +18 the one who leaves (or the creator who sends
// a member away), +22 short string[10] session id, +33 u8 creator flag, +34 the member addressed.
struct TMultiLeaveNotice {
    static constexpr std::size_t kSize = 38;
    std::uint32_t SenderID = 0;
    std::string SessionID;
    bool IsCreator = false;
    std::uint32_t ReceiverID = 0;
};
std::optional<TMultiLeaveNotice> ParseMultiLeaveNotice(ConversationPacket p);
IMPacket BuildMultiLeave(const TUserRecord& own, std::uint32_t memberId, std::string_view sessionId,
                         bool isCreator);

// --- audio/video signalling ----------------------------------------------------------------------

// 50007 (120 bytes: +45 sender, +100 short string[15] relay IPv4 text, +116 u32 port),
// 50011 (160: +45 sender, +140 relay text, +156 port), 50012 (80: +44 sender), 50013 (157: +41
// sender, +76 u8 accept), 50014 (77: +42 sender), 50021 (160: +30 session id, +45 sender, +49
// short string[30] nickname, +140 relay text, +156 port), 50022 (80: +32 session id, +44 sender,
// +48 nickname), 50023 (157: +30 session id, +41 sender, +45 nickname, +76 accept, +137 relay
// text, +153 port), 50024 (77: +31 session id, +42 sender, +46 nickname).
struct TAVNotice {
    std::uint32_t Code = 0;
    std::uint32_t SenderID = 0;
    std::string SenderName;  // 50021-50024
    std::string SessionID;
    // The relay of 50007, 50011, 50021 and 50023: the address only when its text is a dotted IPv4 address
    // (network-order bytes), else 0; a port beyond 16 bits is 0.
    std::uint32_t RelayIP = 0;
    std::uint16_t RelayPort = 0;
    bool Accept = false;               // 50013
    std::vector<std::uint8_t> Record;  // the notice as received, cut to its layout's size
};
// The layout's size for one of the codes above, else 0.
std::size_t AVNoticeSize(std::uint32_t code);
std::optional<TAVNotice> ParseAVNotice(ConversationPacket p);

// --- file transfers and desktop sessions
// ----------------------------------------------------------

// 50001 (302 bytes: +34 sender), 50002 (152), 50004 (111: +30 short string[80] file key), 50005
// (115: +30 who stopped, +34 file key), 50006 (115: +34 file key), 50008 (117, kept only),
// 50015 (86: +34 sender), 50016 and 50018 (34: +30 the peer), 50017 (75).
struct TPeerNotice {
    std::uint32_t Code = 0;
    std::uint32_t SenderID = 0;        // 50001, 50015, 50016, 50018
    std::uint32_t StoppedBy = 0;       // 50005
    std::string FileKey;               // 50004, 50005, 50006: trimmed
    std::vector<std::uint8_t> Record;  // the notice as received, cut to its layout's size
};
std::size_t PeerNoticeSize(std::uint32_t code);
std::optional<TPeerNotice> ParsePeerNotice(ConversationPacket p);

// The code of a packet (the u32 at +4), 0 when it is shorter than 8 bytes.
std::uint32_t PacketCode(ConversationPacket p);

}  // namespace kal
