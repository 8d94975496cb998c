#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kalVCL/kalUdp/kalUDP.h"
#include "messenger/core/Crowd.h"
#include "messenger/core/FindUserRecord.h"
#include "messenger/core/UserGroup.h"
#include "messenger/core/UserRecord.h"
#include "platform/base/Tick.h"

// A scripted messaging server for tests: the token channel on port P and the enciphered
// command channel on P + 1, both on our own channel, answering from a scripted world and
// checking every request it gets against the request's layout.
namespace kal::test {

enum class ImChannel { Token, Command };

// One request as it arrived: the command channel's payloads deciphered.
struct ImRequest {
    ImChannel channel = ImChannel::Command;
    std::uint32_t code = 0;  // the u32 at +4, 0 when the payload is shorter than 8 bytes
    std::vector<std::uint8_t> bytes;
    std::uint32_t tick = 0;  // arrival, on the server's clock
    std::uint32_t ip = 0;    // sender, network-order bytes
    std::uint16_t port = 0;
};

// A stored message handed out in answer to 10121 (one 10122 each).
struct ImStoredMessage {
    std::uint32_t senderId = 0;  // 1000 is the system
    double sendTime = 0;         // TDateTime
    std::string text;            // UTF-8; GBK bytes on the wire
};

struct ImEmotion {
    std::uint32_t id = 0;
    std::string name;  // at most 30 GBK bytes on the wire
};

struct ImEmotionPrice {
    std::uint32_t id = 0;
    std::uint32_t price = 0;
};

struct ImRoomCategory {
    std::string key;   // at most 20 GBK bytes
    std::string name;  // at most 38 GBK bytes
};

struct ImRoom {
    std::string categoryKey;  // at most 20 GBK bytes
    std::uint32_t roomId = 0;
    std::string name;  // at most 30 GBK bytes
};

// A friend-list entry of an account: another account of the world (or any user with details)
// and the friend group it is listed in (-2 stranger, -3 blacklist).
struct ImFriendLink {
    std::uint32_t userId = 0;
    std::int32_t groupId = 0;
};

// One account of a world with several: it logs in as itself with its own password.
struct ImAccount {
    // The record sent whole at +47 of an accepted 10002; UserID is the login id.
    TUserRecord record;
    // The login's digest must be ImPasswordDigest(password); empty: any password.
    std::string password;
    // The account's 10032: each link as a network record built from the linked account's
    // record (or the user's details), online or offline as that account's session is.
    std::vector<ImFriendLink> friends;
};

// The ordinary emoticon catalogue (ids 0-39 named "表情0" to "表情39") and the 3D-emoticon
// prices (ids 0-11) that the emoticon pictures of the installation are drawn for.
std::vector<ImEmotion> ImDefaultEmotions();
std::vector<ImEmotionPrice> ImDefaultEmotion3DPrices();

// Everything the server answers with. Change it through ImServer::UpdateWorld while running.
//
// With `accounts` empty the server has the one `account`, which any login id takes. With
// accounts, every client logs in as the account of its id (others are refused), sessions are
// kept per client command endpoint, and each session is answered for its own account; the
// world's lists (groups, crowds, stored messages, catalogues, rooms) are every account's.
//
// Messages between users are relayed unchanged to the addressee's logged-in client(s): 10086,
// 10151 (the sender gets 10152: 0 delivered, 5 offline), 20001, 20011, 20099, 20101 (the
// addressee gets it as 20102, the sender the 20101 answer), 50001-50007, 50011-50018 and
// 50021-50024; 11101 goes to the logged-in members of a crowd of the world. A 10086 for a user
// without a session is kept and handed to that user at the next 10121 as a 10122.
struct ImWorld {
    std::uint32_t cipherKey = 0x2B7E1516;
    std::uint32_t sessionId = 0x00A1B2C3;
    std::uint32_t loginValue = 0x01020304;
    std::uint32_t onlineCount = 1;

    // The one account that logs in when `accounts` is empty; its record goes out whole at +47
    // of an accepted 10002.
    TUserRecord account;
    std::vector<ImAccount> accounts;
    // When set, the login value, public address and port and session id of the record sent
    // are replaced by this server's own (the address and port it sees the client at), as a
    // real server would fill them.
    bool stampNetworkFields = true;

    std::vector<TGroupEntry> groups;                                  // 10027
    std::vector<TNetUserRecord> friends;                              // 10032
    std::vector<TCrowdRecord> crowds;                                 // one 11082 each
    std::vector<TUserRecord> details;                                 // 10062, by user id
    std::vector<ImStoredMessage> stored;                              // one 10122 each
    std::vector<ImEmotion> emotions = ImDefaultEmotions();            // 10132
    std::vector<ImEmotionPrice> prices = ImDefaultEmotion3DPrices();  // 10137
    std::vector<ImRoom> rooms;                                        // 30012, for 30011
    std::vector<ImRoom> favouriteRooms;                               // 30014, for 30013
    std::vector<ImRoomCategory> categories;                           // 30016, for 30015

    // 10011 is answered by 10012 with the state asked for (reason 0).
    bool answerState = true;
    // 10046: these users refuse (10047 result 1); anyone else is added with the details
    // record of `details`, or a blank one of that id.
    std::set<std::uint32_t> refuseAddFriend;
    // 10058: switching the binding on costs this many coins; with fewer the answer is -2.
    std::int32_t limitLoginCost = 10;
    // 19051 for 19050: the media relay handed out (network-order bytes, host-order port).
    std::uint32_t relayIP = 0;
    std::uint16_t relayPort = 0;
    // With several accounts: a session not heard from for this long (no heartbeat, no command)
    // ends, and its friends are told it went offline, as when its program was ended; 0 never.
    std::uint32_t sessionSilenceMs = 0;

    // --- friend search and friend requests (ImServerFriends.cpp) ---
    // The users a search finds: 10036 kind 10 hands out this list as the online list, page by
    // page (20 a page, from +26's page index); kinds 11 (by id) and 12 (nickname containing
    // the text) also find the accounts. The validation mode decides 10046 for a user of this
    // list or an account: 0 is added, 1 only once the user agreed to the asker's request
    // (19002 kind 2), 2 never (10047 result 1). 10046 and 10081 also tell the target (19001
    // kinds 1 and 3), 19002 tells the requester (19001 kind 2 or 4).
    std::vector<TFindUserRecord> searchable;
};

// A small world: one account (id 10000, no password check), two groups, two friends with
// details, one crowd, a system message, emoticons, prices and a room tree.
ImWorld DefaultImWorld();

// Two accounts that are each other's friends (group 0 "我的好友"): 10001 "用户一" with the
// password "pass1" and 10002 "用户二" with "pass2"; the default catalogues, no stored
// messages, one crowd (5002) of both.
ImWorld TwoAccountImWorld();
// The two accounts and a third, 10003 "用户三" ("pass3"): all three each other's friends in
// group 0, for the multi-person chats (ImServerMulti.cpp).
ImWorld ThreeFriendsImWorld();

// What the server expects the header fields of a request to hold, from what it handed out.
struct ImExpectations {
    std::uint32_t serverAddress = 0;  // 19106 +14: the address the client addressed
    // Login (10001): the user id at +14 (0 = any non-zero id), the login values allowed at
    // +18, the exact digest when a test asked for one.
    std::uint32_t loginUserId = 0;
    std::set<std::uint32_t> loginValues{0};
    std::optional<std::string> passwordDigest;
    // Set once a login was accepted; requests that carry header fields are checked against it.
    struct Session {
        std::uint32_t userId = 0;
        std::uint32_t sessionId = 0;
        std::uint32_t loginValue = 0;
        // Every (address, port) the server has told the client it is seen at.
        std::set<std::pair<std::uint32_t, std::uint16_t>> publicEndpoints;
    };
    std::optional<Session> session;
};

// Checks one request against its layout: exact size, the named fields, zero everywhere the
// layout names nothing. Returns one readable line per fault; nothing when the request is
// sound. Codes without a known layout are checked for the marker only.
std::vector<std::string> CheckImRequest(ImChannel channel, std::span<const std::uint8_t> bytes,
                                        const ImExpectations& expect);
// The fixed values of the friend search and request commands (10036 kind and page, 19002's
// 10000, kind and body length), beyond what their layouts name; one line per fault.
void CheckFriendCommandValues(std::span<const std::uint8_t> bytes,
                              std::vector<std::string>& faults);

// The password digest a client must send at +26 of 10001: MD5 of the GBK bytes, lower-case hex.
std::string ImPasswordDigest(std::string_view utf8Password);

// 127.0.0.1 as inet_addr gives it.
std::uint32_t ImLoopback();
// A short string[capacity] at offset: its length byte within the capacity and zeros after the
// text; nothing when it is not (ImServerFiles.cpp).
std::optional<std::string> ImShortText(std::span<const std::uint8_t> bytes, std::size_t offset,
                                       std::size_t capacity);

// ---- What the server sends, record by record, at the offsets of each layout. Tests push the
// notices with ImServer::SendCommand; the answers also go out for their requests. ----
using ImPacket = std::vector<std::uint8_t>;
// 10012, 23 bytes: +18 reason, +22 own status.
ImPacket ImOwnStatusNotice(std::uint32_t reason, std::uint8_t status);
// 10013, 23 bytes: +14 the friend, +22 status.
ImPacket ImFriendStatusNotice(std::uint32_t userId, std::uint8_t status);
// 10037: +22 kind, +26 count (the records' number unless claimed), +30 the 79-byte records.
ImPacket ImFindUserAnswer(std::uint32_t kind, const std::vector<TFindUserRecord>& records,
                          std::optional<std::uint32_t> claimedCount = std::nullopt);
// 10047, 782 bytes: +18 result, +22 the user, +26 the record (zeros when none).
ImPacket ImAddFriendAnswer(std::uint32_t result, std::uint32_t friendId, const TUserRecord* record);
// 10057, 22 bytes: +14 user id, +18 result.
ImPacket ImPasswordAnswer(std::uint32_t userId, std::uint32_t result);
// 10059, 27 bytes: +14 user id, +18 result, +22 flag, +23 coin balance.
ImPacket ImLimitLoginAnswer(std::uint32_t userId, std::int32_t result, std::uint8_t flag,
                            std::int32_t balance);
// 10062, 786 bytes: +18 result (0 found, 1 not), +22 echo, +26 user id, +30 record or zeros.
ImPacket ImUserDetailsAnswer(std::uint32_t echo, std::uint32_t userId, const TUserRecord* record);
// 10067, 778 bytes: +14 user id, +18 result, +22 the record.
ImPacket ImOwnDetailsAnswer(std::uint32_t userId, std::uint32_t result, const TUserRecord& record);
// 10072, 86 bytes: +18 new id, +22 short string[32] password, +55 short string[30] nickname.
ImPacket ImRegisterAnswer(std::uint32_t userId, std::string_view password,
                          std::string_view nickname);
// 10082, 26 bytes: +22 the user the request went to.
ImPacket ImFriendRequestAnswer(std::uint32_t targetId);
// 10122: +14 sender, +22 send time, +34 text length, +38 the GBK text.
ImPacket ImStoredMessageAnswer(const ImStoredMessage& message);
// 19001, 124 bytes: +26 type, +34 the asking user (type 3) or +69 the user (1, 2, 4), +38
// short string[30] nickname, +73 short string[50] request text.
ImPacket ImFriendNotice(std::uint32_t type, std::uint32_t userId, std::string_view nickname,
                        std::string_view text = {});
// 19003, 26 bytes: marker and code.
ImPacket ImServerClosedNotice();
// 19010: +14 kind, +19 length byte and the GBK text (up to 255 bytes), nothing after it.
ImPacket ImServerNotice(std::uint8_t kind, std::string_view text);
// 19051, 24 bytes: +14 user id, +18 relay IPv4, +22 port.
ImPacket ImRelayAddressAnswer(std::uint32_t userId, std::uint32_t ip, std::uint16_t port);
// 30012 / 30014 (87-byte entries) and 30016 (60-byte entries), count at +26.
ImPacket ImRoomsAnswer(std::uint32_t answerCode, const std::vector<ImRoom>& rooms);
ImPacket ImRoomCategoriesAnswer(const std::vector<ImRoomCategory>& categories);
// 10152 and the answer 20101 (128 bytes): +18 result, +22 short string[10] session id
// (20101), +33 the friend (10152), +72 short string[30] name.
ImPacket ImMagicEmotionResult(std::uint32_t answerCode, std::uint32_t result,
                              std::uint32_t friendId, std::string_view sessionId,
                              std::string_view name);
// 30090, 61 bytes, as the server hands an invitation on: +8 inviter's address and port, +18
// inviter, +22 short string[30] nickname, +53 the invited user, +57 room id.
ImPacket ImRoomInvitation(std::uint32_t inviterId, std::string_view nickname,
                          std::uint32_t friendId, std::uint32_t roomId);

// --- crowds (ImServerCrowds.cpp) ---
// 11002, 262 bytes: +14 the asking window's token, +26 new crowd id, +30 short string[30]
// name, +61 short string[200] introduction.
ImPacket ImCrowdCreatedAnswer(std::uint32_t window, std::uint32_t crowdId, std::string_view name,
                              std::string_view intro);
// 11042, 30 bytes: +14 token, +26 the crowd id when changed, -1 when refused.
ImPacket ImCrowdInfoAnswer(std::uint32_t window, std::int32_t value);
// 11022 / 11032 / 11052 / 11062, 38 bytes: +14 token, +26 crowd, +30 user, +34 result (0 done,
// 1 refused).
ImPacket ImCrowdMemberAnswer(std::uint32_t answerCode, std::uint32_t window, std::uint32_t crowdId,
                             std::uint32_t userId, std::uint32_t result);

class ImServer {
public:
    // Binds the token channel on `tokenPort` (0: any free port) and the command channel on the
    // port after it, both reached at 127.0.0.1. With tokenPort 0 a pair whose second port is
    // taken is given up and another tried. Throws std::runtime_error when no pair binds.
    explicit ImServer(ImWorld world = {}, std::uint16_t tokenPort = 0,
                      const Clock& clock = SystemClock::Instance());
    ~ImServer();
    ImServer(const ImServer&) = delete;
    ImServer& operator=(const ImServer&) = delete;

    std::uint16_t TokenPort() const { return tokenPort_; }
    std::uint16_t CommandPort() const { return static_cast<std::uint16_t>(tokenPort_ + 1); }

    // The script.
    ImWorld World() const;
    template <typename Fn>
    void UpdateWorld(Fn&& change) {
        std::lock_guard guard(lock_);
        change(world_);
    }
    void SetTokenSilent(bool silent);
    void SetCommandSilent(bool silent);
    void SetHeartbeatSilent(bool silent);
    // Refuses every login from now on with a non-zero code and the text (at most 24 GBK
    // bytes go out); AcceptLogin undoes it.
    void RefuseLogin(std::uint32_t code, std::string text);
    void AcceptLogin();
    // Also checks the digest of 10001 against this exact value (lower-case hex).
    void ExpectPasswordDigest(std::string digest);
    // Answers to requests of `code` are kept back until Release(code), which sends them in
    // order and stops holding that code.
    void Hold(std::uint32_t code);
    void Release(std::uint32_t code);

    // Raw payloads to the client, for notices and hostile packets. On the command channel:
    // enciphered under `key` when given, else sent as they are. They go to the address the
    // last command request came from (false when none came yet) or to a loopback port given.
    bool SendRawCommand(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> key);
    bool SendRawCommandTo(std::uint16_t port, std::span<const std::uint8_t> bytes,
                          std::optional<std::uint32_t> key);
    // An enciphered command under the current session key, to the last client that spoke, or
    // to every client logged in as the user (false when there is none).
    bool SendCommand(std::span<const std::uint8_t> bytes);
    bool SendCommandTo(std::uint32_t userId, std::span<const std::uint8_t> bytes);
    bool SendRawToken(std::span<const std::uint8_t> bytes);
    bool SendRawTokenTo(std::uint16_t port, std::span<const std::uint8_t> bytes);

    // A stranger on the server's machine: datagrams on our own channel from a spare port of
    // 127.0.0.1 to the client's token port (the last token request's) or command port (the
    // last command request's), plain, or enciphered under `key` when given. Each returns once
    // the client's channel acknowledged the datagram, so that its receive thread has taken it
    // up before anything this server sends afterwards; false when there is no client port yet
    // or no acknowledgement came within `wait`.
    std::uint16_t ForgerPort() const;
    bool ForgeToken(std::span<const std::uint8_t> bytes,
                    std::chrono::milliseconds wait = std::chrono::seconds(5));
    bool ForgeCommand(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> key,
                      std::chrono::milliseconds wait = std::chrono::seconds(5));

    // What arrived, copied under the lock.
    std::vector<ImRequest> Requests() const;
    std::vector<ImRequest> RequestsOf(std::uint32_t code) const;
    std::size_t RequestCount(std::uint32_t code) const;
    std::vector<std::string> Violations() const;
    void ClearRecords();
    // The client's command endpoint as last seen (0, 0 before any command request).
    std::pair<std::uint32_t, std::uint16_t> ClientCommandEndpoint() const;
    // Whether any client, or a client of that user, is logged in.
    bool LoggedIn() const;
    bool LoggedIn(std::uint32_t userId) const;
    // The users logged in, each once, in increasing order.
    std::vector<std::uint32_t> LoggedInUsers() const;

    // Every user-to-user command the server passed on or kept, in arrival order.
    struct Relay {
        std::uint32_t code = 0;  // as received
        std::uint32_t from = 0;
        std::uint32_t to = 0;
        bool delivered = false;  // false: the addressee had no session (a 10086 is kept)
    };
    std::vector<Relay> Relays() const;
    std::size_t RelayCount(std::uint32_t code) const;
    // The messages kept for a user until its next 10121.
    std::vector<ImStoredMessage> KeptFor(std::uint32_t userId) const;

    // Waits until at least `count` requests of `code` have arrived.
    bool WaitForRequest(std::uint32_t code, std::size_t count, std::chrono::milliseconds timeout);

private:
    struct Outgoing {
        ImChannel channel = ImChannel::Command;
        std::uint32_t ip = 0;
        std::uint16_t port = 0;
        std::vector<std::uint8_t> bytes;
        std::optional<std::uint32_t> key;  // command channel: enciphered under it
    };

    void Bind(std::uint16_t tokenPort);
    bool TryBindPair(std::uint16_t tokenPort);
    void Drive(std::stop_token stop);

    void OnToken(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf, std::size_t len);
    void OnCommand(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf, std::size_t len);
    // Checks one request and builds its answers, under lock_; Record keeps it once they are
    // sent.
    std::vector<Outgoing> Handle(ImRequest& request);
    void Record(ImRequest request);
    std::vector<Outgoing> AnswerToken(const ImRequest& request);
    std::vector<Outgoing> AnswerCommand(const ImRequest& request);
    std::vector<Outgoing> AnswerLogin(const ImRequest& request);
    using Endpoint = std::pair<std::uint32_t, std::uint16_t>;
    struct Session {
        ImExpectations::Session expect;
        std::uint8_t status = 0;      // 0 online, 1 away, 2 hidden
        std::uint32_t lastHeard = 0;  // the tick of its last command
    };

    bool MultiAccount() const { return !world_.accounts.empty(); }
    const ImAccount* FindAccount(std::uint32_t userId) const;
    // The session a request from this endpoint belongs to: its own, or with one account the
    // last login's.
    Session* SessionOf(const Endpoint& endpoint);
    std::uint32_t SessionUser(const ImRequest& request);
    TUserRecord& AccountRecord(std::uint32_t userId);
    const TUserRecord* DetailsOf(std::uint32_t userId) const;
    std::vector<TNetUserRecord> FriendsOf(std::uint32_t userId) const;
    std::vector<Endpoint> EndpointsOf(std::uint32_t userId) const;
    Outgoing ToEndpoint(const Endpoint& endpoint, std::vector<std::uint8_t> bytes) const;
    // 10013 with the user's status as friends see it, to every logged-in account that lists
    // the user.
    void TellFriends(std::uint32_t userId, std::uint8_t status, std::vector<Outgoing>& out) const;
    void ChangeStatus(const ImRequest& request, std::uint8_t status, std::vector<Outgoing>& out);
    void RelayToUser(const ImRequest& request, std::size_t addresseeOffset,
                     std::vector<Outgoing>& out);
    // --- crowds (ImServerCrowds.cpp): 11001, 11041, 11021, 11031, 11051, 11061 answered to the
    // asker with its window token, within the asker's rights in the crowd; 11101 relayed to
    // the other members' clients with the sender at +22 set to the session's user.
    void AnswerCrowd(const ImRequest& request, std::vector<Outgoing>& out);
    void RelayToCrowd(const ImRequest& request, std::vector<Outgoing>& out);
    TCrowdRecord* FindCrowd(std::uint32_t crowdId);
    ImPacket CreateCrowd(const ImRequest& request);
    ImPacket SetCrowdInfo(const ImRequest& request);
    ImPacket ChangeCrowdMember(const ImRequest& request);
    ImPacket AddFriendAnswer(std::uint32_t friendId) const;

    // --- friend search and friend requests (ImServerFriends.cpp) ---
    void AnswerFindUser(const ImRequest& request, std::vector<Outgoing>& out) const;
    void AnswerAddFriend(const ImRequest& request, std::vector<Outgoing>& out);
    void AnswerFriendRequest(const ImRequest& request, std::vector<Outgoing>& out);
    void AnswerFriendRequestReply(const ImRequest& request, std::vector<Outgoing>& out);
    // A searchable user or an account, as a search record; nothing for an unknown id.
    std::optional<TFindUserRecord> FindUserRecord(std::uint32_t userId) const;
    // 19001 to every client of the user; the relay is recorded either way.
    void NotifyUser(const ImRequest& request, std::uint32_t to, std::vector<std::uint8_t> notice,
                    std::vector<Outgoing>& out);
    // (requester, user who agreed): 10046 is allowed for a mode-1 user after that.
    std::set<std::pair<std::uint32_t, std::uint32_t>> consents_;
    ImPacket LimitLoginAnswer(std::uint32_t userId, bool on);
    ImPacket OwnDetailsAnswer(const ImRequest& request);
    Outgoing ToClient(const ImRequest& request, std::vector<std::uint8_t> bytes) const;
    void Send(const Outgoing& out);
    bool Forge(std::uint16_t port, std::vector<std::uint8_t> bytes,
               std::optional<std::uint32_t> key, std::chrono::milliseconds wait);
    void SendAll(const std::vector<Outgoing>& outs);
    // Ends the sessions silent for longer than the world's sessionSilenceMs (under lock_).
    std::vector<Outgoing> EndSilentSessions();

    // --- multi-person chats (ImServerMulti.cpp) ---
    // A relayed 20001, 20099 or 50021-50024 names the session's own user as its sender,
    // whatever the client wrote there.
    static void StampMultiSender(std::uint32_t code, std::uint32_t sender,
                                 std::vector<std::uint8_t>& bytes);
    // The multi-person session that a relayed record names, kept for both users, so that the
    // answer 20101 and the notice 20102 (whose request names none) can carry it.
    void NoteMultiSession(std::uint32_t code, std::uint32_t from, std::uint32_t to,
                          const std::vector<std::uint8_t>& bytes);
    std::string MultiSessionBetween(std::uint32_t from, std::uint32_t to) const;
    static void WriteMultiSession(std::vector<std::uint8_t>& bytes, std::size_t offset,
                                  const std::string& sessionId);
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> multiSessions_;
    // --- multi-person audio/video (ImServerMulti.cpp) ---
    // A relayed 50021 or 50023 names the relay that 19051 handed out, or none (0.0.0.0, port
    // 0) when it is no acceptance; anything else is a violation.
    void CheckMultiRelay(std::uint32_t code, const std::vector<std::uint8_t>& bytes);

    // --- one-to-one audio/video (ImServerAV.cpp): 19051 for 19050 with the world's relay, noted
    // per user until its 19055; 50007 and 50011-50014 checked byte by byte (sender, addressee,
    // empty session id, the sender's nickname, the relay this server handed to the sender).
    void AnswerGetRelay(const ImRequest& request, std::vector<Outgoing>& out);
    void CheckAVSignal(const ImRequest& request);
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint16_t>> relaysHanded_;

    // --- file and screenshot transfers (ImServerFiles.cpp): 50001, 50002 and 50004-50006
    // checked byte by byte before they are relayed (size, the header's own id and session
    // value, the ends that the transfer key names, 50001's relay server = this server).
    void CheckFileSignal(const ImRequest& request);

    // --- desktop sessions (ImServerDesktop.cpp): 50015-50018 checked byte by byte before they
    // are relayed (size, header, sender = the session's user, the peer = the other end of an
    // invitation that passed, this server as the transfer server, the screen, the addresses,
    // a declining answer's zeros); a test may fix a sharer's screen and deliver an invitation
    // that no client sent (a stranger's).
public:
    void ExpectDesktopScreen(std::uint32_t sharerId, std::uint32_t width, std::uint32_t height);
    struct ScriptedDesktopInvitation {
        std::uint32_t sharerId = 0;
        std::uint32_t viewerId = 0;
        std::uint32_t width = 320;
        std::uint32_t height = 240;
        std::string lanIp = "127.0.0.1";  // both of the sharer's addresses
        std::uint32_t lanPort = 9;
        std::uint32_t sessionValue = 0;
    };
    // The 86-byte 50015 as a sharer's client would send it.
    static ImPacket DesktopInvitation(const ScriptedDesktopInvitation& invitation);
    // Delivers it to the viewer's clients, as if relayed; false when the viewer has none.
    bool SendDesktopInvitation(const ScriptedDesktopInvitation& invitation);

private:
    void CheckDesktopSignal(const ImRequest& request);
    std::set<std::pair<std::uint32_t, std::uint32_t>> desktopInvitations_;  // (sharer, viewer)
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> desktopScreens_;

    const Clock& clock_;
    std::uint16_t tokenPort_ = 0;

    mutable std::mutex lock_;
    std::condition_variable arrived_;
    ImWorld world_;
    ImExpectations expect_;
    bool tokenSilent_ = false;
    bool commandSilent_ = false;
    bool heartbeatSilent_ = false;
    std::optional<std::pair<std::uint32_t, std::string>> refusal_;
    std::map<std::uint32_t, std::vector<Outgoing>> held_;
    std::set<std::uint32_t> holding_;
    std::vector<ImRequest> requests_;
    std::vector<std::string> violations_;
    std::map<Endpoint, Session> sessions_;
    std::optional<Endpoint> lastLogin_;
    std::map<std::uint32_t, std::vector<ImStoredMessage>> kept_;
    std::vector<Relay> relays_;
    std::uint32_t clientIp_ = 0;
    std::uint16_t clientPort_ = 0;
    std::uint16_t tokenClientPort_ = 0;

    // Declared last: switched off first, so that no receive thread outlives what it uses.
    std::unique_ptr<TkalUDP> token_;
    std::unique_ptr<TkalUDP> command_;
    // Resends until acknowledged, so that a dropped datagram cannot pass for a refused one.
    std::unique_ptr<TPackUdp> forger_;
    std::mutex forgeLock_;  // one forged datagram in flight at a time
    std::jthread driver_;
};

}  // namespace kal::test
