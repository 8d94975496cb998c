#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "messenger/core/DateTime.h"
#include "messenger/core/IMRequests.h"

namespace kal {

struct TUserRecord;
struct TGroupEntry;
class TkalChatCFG;
class TkalUDP;
class TdatChatIM;

// Capacities (GBK bytes) of the short strings in the records below.
inline constexpr std::size_t kSenderNickCapacity = 30;
inline constexpr std::size_t kAVSessionCapacity = 10;
inline constexpr std::size_t kRelayAddressCapacity = 15;
inline constexpr std::size_t kCrowdNameCapacity = 30;
inline constexpr std::size_t kCrowdIntroCapacity = 200;
inline constexpr std::size_t kFindTextCapacity = 50;
inline constexpr std::size_t kFriendRequestTextCapacity = 50;

// The fixed part of the one-to-one message 10086; the text follows it.
inline constexpr std::size_t kSingleChatTextOffset = 78;

// The style that an automatic reply is shown and sent in.
std::string WrapAutoReplyText(std::string_view text);

// --- Record builders. Every byte a layout does not name is zero; texts are UTF-8 in and GBK
// short strings out, cut to their capacities on character boundaries. ---

// 10055 / 10054 / 10053, 59 bytes: header, +26 the 33-byte group entry.
IMPacket BuildAddGroup(const TUserRecord& own, const TGroupEntry& group);
IMPacket BuildRenameGroup(const TUserRecord& own, const TGroupEntry& group);
IMPacket BuildDeleteGroup(const TUserRecord& own, const TGroupEntry& group);
// 10051, 30 bytes: header, +26 friend id.
IMPacket BuildDeleteFriend(const TUserRecord& own, std::uint32_t friendId);
// 10063, 32 bytes: header, +26 friend id, +30 u16 group id.
IMPacket BuildMoveFriend(const TUserRecord& own, std::uint32_t friendId, std::uint16_t groupId);
// 10011, 27 bytes: header, +26 the new state.
IMPacket BuildState(const TUserRecord& own, std::uint8_t state);
// 10086, 78 + n bytes: header, +26 own nickname without tags, +57 send time, +65 partner id,
// +69 3D-emoticon price (0), +74 n, +78 the GBK text.
IMPacket BuildAutoReply(const TUserRecord& own, std::uint32_t partnerId, std::string_view text,
                        TDateTime sendTime);

// 11001, 262 bytes: +14 window handle, +22 own id, +26 -1, +30 name, +61 introduction.
IMPacket BuildCreateCrowd(const TUserRecord& own, std::uint32_t handle, std::string_view name,
                          std::string_view intro);
// 11041, 258 bytes: +14 window handle, +22 crowd id, +26 name, +57 introduction.
IMPacket BuildSetCrowdInfo(std::uint32_t handle, std::uint32_t crowdId, std::string_view name,
                           std::string_view intro);
// 11021 / 11031 / 11051 / 11061 / 11091, 38 bytes: +14 window handle, +18 session id, +22 own
// id, +26 crowd id, +30 user id.
IMPacket BuildAddCrowdAdmin(const TUserRecord& own, std::uint32_t handle, std::uint32_t crowdId,
                            std::uint32_t userId);
IMPacket BuildDelCrowdAdmin(const TUserRecord& own, std::uint32_t handle, std::uint32_t crowdId,
                            std::uint32_t userId);
IMPacket BuildAddCrowdMember(const TUserRecord& own, std::uint32_t handle, std::uint32_t crowdId,
                             std::uint32_t userId);
IMPacket BuildDelCrowdMember(const TUserRecord& own, std::uint32_t handle, std::uint32_t crowdId,
                             std::uint32_t userId);
IMPacket BuildExitCrowd(const TUserRecord& own, std::uint32_t handle, std::uint32_t crowdId,
                        std::uint32_t userId);

// 19050, 22 bytes: +18 own id.
IMPacket BuildGetAVServer(const TUserRecord& own);
// 19055, 18 bytes: +14 own id.
IMPacket BuildReleaseAVServer(const TUserRecord& own);

// Audio/video signalling, relayed unchanged to the partner. `multi` picks the multi-person
// code. The relay address goes out as dotted text, the port widened to 32 bits.
// 50011 / 50021, 160 bytes.
IMPacket BuildAVRequest(const TUserRecord& own, std::uint32_t partnerId, std::string_view sessionId,
                        bool multi, std::uint32_t relayIP, std::uint16_t relayPort);
// 50013 / 50023, 157 bytes; the relay address travels whether or not the call is accepted.
IMPacket BuildAVResponse(const TUserRecord& own, std::uint32_t partnerId, bool accept,
                         std::string_view sessionId, bool multi, std::uint32_t relayIP,
                         std::uint16_t relayPort);
// 50012 / 50022, 80 bytes.
IMPacket BuildAVCancel(const TUserRecord& own, std::uint32_t partnerId, std::string_view sessionId,
                       bool multi);
// 50014 / 50024, 77 bytes.
IMPacket BuildAVStop(const TUserRecord& own, std::uint32_t partnerId, std::string_view sessionId,
                     bool multi);
// 50007, 120 bytes.
IMPacket BuildAVAddress(const TUserRecord& own, std::uint32_t partnerId, std::uint32_t relayIP,
                        std::uint16_t relayPort);

// --- personal settings ---
// 10066, 782 bytes: header, then at +26 a 756-byte user record of which only the fields the
// settings window edits are taken from `details`: nickname, HeadID, sex, age, country,
// province, phone, mobile, e-mail, QQ, note and the friend-request mode. Every other byte of
// the record is zero.
IMPacket BuildOwnDetails(const TUserRecord& own, const TUserRecord& details);
// 10058, 78 bytes: +8 public address, +12 public port, +18 own id, +22 session id, +26 the flag
// (1 on), +27 short string[50] the own machine code.
IMPacket BuildLimitLogin(const TUserRecord& own, bool on);

// --- friend search and friend requests ---
// 10036, 85 bytes: header, +26 page index (the online list) or 0, +30 kind (TFindUserAnswer's
// kinds: 10 online users, 11 by user id, 12 by nickname), +34 short string[50] search text.
IMPacket BuildFindUser(const TUserRecord& own, std::uint32_t pageIndex, std::uint32_t kind,
                       std::string_view text);
// 10046, 65 bytes: header, +26 own nickname, +57 friend id, +61 group id (-1: no group).
IMPacket BuildAddFriend(const TUserRecord& own, std::uint32_t friendId, std::int32_t groupId);
// 10081, 112 bytes: the header with the own id at +14 and the login value at +18 (the reverse
// of the common header), +26 own nickname, +57 target id, +61 short string[50] request text.
// A 50-byte field keeps at most 50 characters, so the text's cut to 50 characters is the
// field's own cut.
IMPacket BuildFriendRequest(const TUserRecord& own, std::uint32_t targetId, std::string_view text);
// 19002, 81 bytes, no header: +14 10000, +22 answer kind (TFriendNotice::kAgreed or kRefused),
// +26 51 (the body's length), +30 requester id, +34 own nickname, +65 own id, +69 own head
// picture number, +73 f64 now. The 10000 is the server's and goes out unchanged.
IMPacket BuildFriendRequestReply(const TUserRecord& own, std::uint32_t requesterId,
                                 std::uint32_t kind, TDateTime now);

// Where the senders put their records: the enciphered command channel, or a recorder in tests.
class CommandChannel {
public:
    virtual ~CommandChannel() = default;
    virtual void SendEnc(std::uint32_t ip, std::uint16_t port, const IMPacket& packet,
                         std::uint32_t key) = 0;
};

// The command channel of the program.
class UdpCommandChannel : public CommandChannel {
public:
    explicit UdpCommandChannel(TkalUDP& udp) : udp_(udp) {}
    void SendEnc(std::uint32_t ip, std::uint16_t port, const IMPacket& packet,
                 std::uint32_t key) override;

private:
    TkalUDP& udp_;
};

// Where an automatic reply that no window sent is kept, so that it shows when the partner's
// window opens.
class ChatHistorySink {
public:
    virtual ~ChatHistorySink() = default;
    virtual void AddChatMessage(std::uint32_t userId, std::string_view name, std::uint32_t friendId,
                                std::string_view friendName, std::string_view content,
                                TDateTime time, bool read) = 0;
};

// The history store of the logged-in user. TdatChatIM takes HistoryLock around each append.
class DatChatIMHistorySink : public ChatHistorySink {
public:
    explicit DatChatIMHistorySink(TdatChatIM& db) : db_(db) {}
    void AddChatMessage(std::uint32_t userId, std::string_view name, std::uint32_t friendId,
                        std::string_view friendName, std::string_view content, TDateTime time,
                        bool read) override;

private:
    TdatChatIM& db_;
};

// The client's senders: each builds its record from the own user record and sends it once,
// enciphered, to the session server at the command port under the session key. None waits for
// an answer; answers come through the dispatcher. Main thread only.
class TCommandSender {
public:
    TCommandSender(const TUserRecord& own, const TkalChatCFG& cfg, CommandChannel& channel,
                   ChatHistorySink& history);
    TCommandSender(const TCommandSender&) = delete;
    TCommandSender& operator=(const TCommandSender&) = delete;

    // The own media relay address from answer 19051; cleared when the last own audio/video
    // sending stops.
    void SetAVRelayIP(std::uint32_t ip) { AVRelayIP = ip; }
    void SetAVRelayPort(std::uint16_t port) { AVRelayPort = port; }
    void ClearAVRelay() {
        AVRelayIP = 0;
        AVRelayPort = 0;
    }
    std::uint32_t GetAVRelayIP() const { return AVRelayIP; }
    std::uint16_t GetAVRelayPort() const { return AVRelayPort; }

    void SendCmdAddGroup(const TGroupEntry& group);
    void SendCmdRenameGroup(const TGroupEntry& group);
    void SendCmdDeleteGroup(const TGroupEntry& group);
    void SendCmdDeleteFriend(std::uint32_t FriendID);
    void SendCmdMoveFriend(std::uint32_t FriendID, std::uint16_t GroupID);
    void SendCmdState(std::uint8_t State);

    // Answers a partner's message while the own user is away, with the chosen reply text:
    // through the partner's open one-to-one window when there is one (which shows, sends and
    // stores it), else sent here and stored unread. At most once per partner between two
    // calls of BeginAwayPeriod, so that two away users do not answer each other forever.
    void SendCmdAutoReply(std::uint32_t PartnerID, std::string_view PartnerName);
    // Called when the own status becomes away: every partner may be answered once again.
    void BeginAwayPeriod() { answeredSinceAway_.clear(); }

    void SendCmdCreateCrowd(std::uint32_t Handle, std::string_view Name, std::string_view Intro);
    void SendCmdSetCrowdInfo(std::uint32_t Handle, std::uint32_t CrowdID, std::string_view Name,
                             std::string_view Intro);
    void SendCmdAddCrowdAdmin(std::uint32_t Handle, std::uint32_t CrowdID, std::uint32_t UserID);
    void SendCmdDelCrowdAdmin(std::uint32_t Handle, std::uint32_t CrowdID, std::uint32_t UserID);
    void SendCmdAddCrowdMember(std::uint32_t Handle, std::uint32_t CrowdID, std::uint32_t UserID);
    void SendCmdDelCrowdMember(std::uint32_t Handle, std::uint32_t CrowdID, std::uint32_t UserID);
    void SendCmdExitCrowd(std::uint32_t Handle, std::uint32_t CrowdID, std::uint32_t UserID);

    void SendCmdGetAVServer();
    void SendCmdReleaseAVServer();

    // Personal settings: the own details, and the binding of the account to this machine.
    void SendCmdOwnDetails(const TUserRecord& details);
    void SendCmdLimitLogin(bool on);

    void SendCmdAVRequest(std::uint32_t PartnerID, std::string_view SessionID, bool Multi);
    void SendCmdAVResponse(std::uint32_t PartnerID, bool Accept, std::string_view SessionID,
                           bool Multi);
    void SendCmdAVCancel(std::uint32_t PartnerID, std::string_view SessionID, bool Multi);
    void SendCmdAVStop(std::uint32_t PartnerID, std::string_view SessionID, bool Multi);
    void SendCmdAVAddress(std::uint32_t PartnerID);

    // Friend search and friend requests (the search window and the request dialogs).
    void SendCmdFindUser(std::uint32_t PageIndex, std::uint32_t Kind, std::string_view Text);
    void SendCmdAddFriend(std::uint32_t FriendID, std::int32_t GroupID);
    void SendCmdFriendRequest(std::uint32_t TargetID, std::string_view Text);
    // Stamped with CurrentDateTime.
    void SendCmdFriendRequestReply(std::uint32_t RequesterID, std::uint32_t Kind);

    // The partner's open one-to-one window takes the wrapped reply text: true when there was
    // one. Unset: no window is open.
    std::function<bool(std::uint32_t partnerId, const std::string& wrappedText)>
        SendThroughOpenWindow;
    // The local date-time that the automatic reply is sent and stored with.
    std::function<TDateTime()> CurrentDateTime = NowDateTime;

private:
    void Send(const IMPacket& packet);

    const TUserRecord& own_;
    const TkalChatCFG& cfg_;
    CommandChannel& channel_;
    ChatHistorySink& history_;
    std::uint32_t AVRelayIP = 0;    // network-order bytes
    std::uint16_t AVRelayPort = 0;  // host order
    std::set<std::uint32_t> answeredSinceAway_;
};

}  // namespace kal
