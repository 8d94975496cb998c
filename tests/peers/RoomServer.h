#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "peers/HallServer.h"
#include "peers/RoomServerRecords.h"
#include "platform/base/ByteIO.h"

// The scripted room server of the chat-room program's tests: the hall server (HallServer) with
// the room side grown on its three room lines. Clients join a room (20013), keep it alive
// (10021) and leave (20015); the server checks each request's size, header (the session it
// handed out), body and zero bytes as the hall server checks its own, answers from its table,
// relays between the room's clients, shows each client what the others do, and sends on command
// what a room server sends unasked. Handlers of one area live in RoomServer<Area>.cpp.
namespace kal::test {

// One member of a room: a client behind it (endpoint known) or a scripted member alone.
struct RoomMember {
    RoomUserBytes record{};
    bool client = false;
    HallPort at = HallPort::Room2;  // the client's line
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    std::uint32_t sessionValue = 0;
    std::uint16_t sessionWord = 0;
    std::int16_t slot = -1;  // public microphone slot, -1 none

    std::uint32_t Id() const { return RoomUserId(record); }
};

// A room as the server holds it: its record (changed by 80003 and 80014), its members, its queue.
struct RoomState {
    RoomInfoBytes record{};
    std::vector<RoomMember> members;   // in joining order
    std::vector<std::uint32_t> queue;  // the microphone queue, in order
};

// A listed entry of the management lists (id and nickname, or an address text).
struct RoomListEntry {
    std::uint32_t id = 0;
    std::string text;  // UTF-8 nickname, or the address text of a black address
};

// What the room side answers with, and the rooms and members as they are. Change it through
// RoomServer::UpdateRooms while the server runs.
struct RoomWorld {
    std::map<std::uint32_t, RoomState> rooms;
    // A room id not in `rooms` is made from this when a client enters it.
    RoomInfoScript roomTemplate;
    // The record a client of that id gets on entering (20011) or joining without entering; the
    // per-login value of the request is written into it. Others get a registered member's record
    // with the hall's nickname, a guest (id 0) a visitor's under a new id.
    std::map<std::uint32_t, RoomUserBytes> accounts;
    std::uint32_t visitorId = 900001;  // the id handed to a guest (id 0), counting up
    // Sessions handed out in 20111 and 10022: the first client gets these, each next one +1.
    std::uint32_t sessionValue = 8001;
    std::uint16_t sessionWord = 81;
    // The media relay named in 11107, 8033, 20097 and 20122.
    std::uint32_t relayIp = HallLoopback();
    std::uint16_t relayPort = 31000;

    // Results of requests (0 = done unless said otherwise).
    std::uint32_t chatRefusal = 0;         // 19015 reason for every chat (0: relayed)
    std::uint32_t funWordResult = 0;       // 20023
    std::uint32_t micRefusal = 0;          // 30002 result (0: granted)
    std::uint32_t micTimeAllowed = 0;      // allowed time of a granted public microphone, ms
    std::uint32_t takeOffResult = 0;       // 30012
    std::int32_t putOnResult = 0;          // 30032
    std::uint8_t micTimeResult = 0;        // 30034
    bool queueMoveRefused = false;         // 30036 instead of 8035
    std::uint32_t giftResult = 7;          // 20021: 7 went through (9083 follows), 6 partly
    std::uint32_t giftPrice = 10;          // coins per gift for the giver
    std::uint32_t giftCredit = 8;          // gift value per gift for the receiver
    std::uint32_t bigGiftCount = 99;       // gifts from this count on are told to every room (8004)
    std::uint32_t exchangeResult = 0;      // 20031
    std::uint8_t paidGiftResult = 0;       // 21106
    std::uint32_t muteResult = 0;          // 19112
    std::int16_t muteMinutes = 5;          // 8007
    std::uint32_t kickResult = 0;          // 19004
    std::uint8_t kickReason = 0;           // 19004's forced-leave reason
    std::uint32_t managerResult = 0;       // 80040 (0: 7 for an addition, 5 for a removal)
    std::string viceOwnerRefusal;          // 9099's refusal text
    std::int16_t blackUserResult = 0;      // 80013 (0: 0 for an addition, 3 for a removal)
    std::int32_t sealResult = 0;           // 80022
    std::uint32_t bookmarkResult = 0;      // 19020
    std::uint32_t loudspeakerResult = 0;   // 81020
    std::uint32_t loudspeakerPrice = 100;  // coins a loudspeaker costs
    std::array<std::uint32_t, 3> dice{3, 4, 5};  // 8006
    std::int32_t addressState = 0;               // 19010 (−1 when not in the room)
    std::uint32_t addressIp = 0;                 // 0: the member's own address
    std::vector<RoomListEntry> blackUsers, blackIps, managers, tempManagers;  // 8000x lists
    // --- gifts: how the receiver is credited (9083 +118: coins, else gift value) ---
    bool giftCreditInCoins = false;
};

// A big gift that the server tells (PushBigGift); texts UTF-8.
struct BigGiftScript {
    std::uint32_t giver = 0, receiver = 0, gift = 0, count = 0;
    std::string giverNick, receiverNick, giftName, dedication, unit;
    double time = 45000.5;  // days since 1899-12-30
};

// The ways a room request's header may be laid out; CheckRow checks each as it is.
enum class RoomHead {
    Entry,      // the hall's requests about entering (20007, 20010): their own layouts
    Full,       // 26 bytes: id, room, per-login, the session handed out
    Join,       // 20013: the full header with zero session fields
    NoSession,  // fields up to +20 only; the body's checks say the rest
    Record,     // 81015: +8 id, +12 room, +16 zero
};

class RoomServer : public HallServer {
public:
    explicit RoomServer(RoomWorld rooms = {}, HallWorld hall = {}, HallServerPorts ports = {},
                        std::uint32_t ip = HallLoopback(),
                        const Clock& clock = SystemClock::Instance());
    ~RoomServer() override;

    // The rooms and the script, copied or changed under the lock.
    RoomWorld Rooms() const;
    template <typename Fn>
    void UpdateRooms(Fn&& change) {
        std::lock_guard guard(Lock());
        change(rooms_);
    }

    // Scripted members coming and going: the room's clients see 8041 and 8016.
    void AddMember(std::uint32_t roomId, const RoomUserBytes& record);
    void RemoveMember(std::uint32_t userId);
    // The record of a member as the server holds it (mic type, role and balances change).
    std::optional<RoomUserBytes> Member(std::uint32_t userId) const;
    // The line a member's client is served on (nothing for a scripted member).
    std::optional<HallPort> ClientLine(std::uint32_t userId) const;

    // What the server sends unasked, to one member's client or to every client of a room.
    bool PushToMember(std::uint32_t userId, std::span<const std::uint8_t> bytes,
                      bool encipher = true);
    bool PushToRoom(std::uint32_t roomId, std::span<const std::uint8_t> bytes);
    // What a room server sends unasked (8000 to 8002, 8005, 8011, 8032, 9015, 10140, 19013,
    // 20121, 20221, 21099 to 21101), built for `userId` from the room as it is (another member of
    // his room where one is named): empty for other codes or a member not in a room.
    static std::span<const std::uint32_t> UnaskedCodes();
    HallPacket UnaskedPacket(std::uint32_t code, std::uint32_t userId) const;
    bool PushUnasked(std::uint32_t code, std::uint32_t userId);
    // The hostile room packets of RoomHostilePackets() to a member's client; true when all went.
    bool PushRoomHostile(std::uint32_t userId);

    // Packets of the room's present state, for pushing: 20121 member list, 8000 public
    // microphones, 8011 the queue.
    HallPacket MemberListPacket(std::uint32_t roomId) const;
    HallPacket MicListPacket(std::uint32_t roomId) const;
    HallPacket QueueListPacket(std::uint32_t roomId) const;

    // Extended rows: the row of the table and the layout of its header.
    struct RoomRow {
        Row row;
        RoomHead head;
    };
    static std::span<const RoomRow> RoomTable();

    // ---- entering, joining and leaving (RoomServer.cpp) ----
    // 20007 on the hall port: the line named is the one the room selects.
    Answers Answer20007Room(const HallRequest& request);
    void Check20010Room(const HallRequest& request, HallFaults& faults) const;
    Answers Answer20010Room(const HallRequest& request);
    void Check20013(const HallRequest& request, HallFaults& faults) const;
    Answers Answer20013(const HallRequest& request);
    void Check10021Room(const HallRequest& request, HallFaults& faults) const;
    Answers Answer10021Room(const HallRequest& request);
    Answers Answer20015(const HallRequest& request);

    // ---- members and chat (RoomServerChat.cpp) ----
    void Check19012(const HallRequest& request, HallFaults& faults) const;
    Answers Answer19012(const HallRequest& request);
    void Check20022(const HallRequest& request, HallFaults& faults) const;
    Answers Answer20022(const HallRequest& request);
    void CheckMemberAt26(const HallRequest& request, HallFaults& faults) const;
    Answers Answer19001(const HallRequest& request);
    void Check20120(const HallRequest& request, HallFaults& faults) const;
    Answers Answer20120(const HallRequest& request);

    // ---- microphones and private microphones (RoomServerMics.cpp) ----
    void Check30001(const HallRequest& request, HallFaults& faults) const;
    Answers Answer30001(const HallRequest& request);
    Answers Answer30021(const HallRequest& request);
    void Check20098(const HallRequest& request, HallFaults& faults) const;
    Answers Answer20098(const HallRequest& request);
    Answers Answer30011(const HallRequest& request);
    void Check30031(const HallRequest& request, HallFaults& faults) const;
    Answers Answer30031(const HallRequest& request);
    Answers Answer30033(const HallRequest& request);
    void Check30035(const HallRequest& request, HallFaults& faults) const;
    Answers Answer30035(const HallRequest& request);
    void Check20091(const HallRequest& request, HallFaults& faults) const;
    Answers Answer20091(const HallRequest& request);
    void Check20092(const HallRequest& request, HallFaults& faults) const;
    Answers Answer20092(const HallRequest& request);
    void Check21098(const HallRequest& request, HallFaults& faults) const;
    Answers Answer21098(const HallRequest& request);
    Answers Answer81014(const HallRequest& request);
    void Check81015(const HallRequest& request, HallFaults& faults) const;
    Answers Answer81015(const HallRequest& request);

    // ---- gifts (RoomServerGifts.cpp) ----
    void Check20020(const HallRequest& request, HallFaults& faults) const;
    Answers Answer20020(const HallRequest& request);
    void Check20030(const HallRequest& request, HallFaults& faults) const;
    Answers Answer20030(const HallRequest& request);
    void Check21105(const HallRequest& request, HallFaults& faults) const;
    Answers Answer21105(const HallRequest& request);

    // ---- management and notices (RoomServerManage.cpp) ----
    void CheckOperationMember(const HallRequest& request, HallFaults& faults) const;
    Answers Answer19111(const HallRequest& request);
    Answers Answer19003(const HallRequest& request);
    Answers Answer19017(const HallRequest& request);
    Answers Answer19018(const HallRequest& request);
    void CheckWordOperation(const HallRequest& request, HallFaults& faults) const;
    Answers Answer80012(const HallRequest& request);
    Answers Answer80006(const HallRequest& request);
    Answers Answer80015(const HallRequest& request);
    void Check80009(const HallRequest& request, HallFaults& faults) const;
    Answers Answer80009(const HallRequest& request);
    void Check80027(const HallRequest& request, HallFaults& faults) const;
    Answers Answer80027(const HallRequest& request);
    Answers Answer80001(const HallRequest& request);
    void Check80003(const HallRequest& request, HallFaults& faults) const;
    Answers Answer80003(const HallRequest& request);
    void Check80014(const HallRequest& request, HallFaults& faults) const;
    Answers Answer80014(const HallRequest& request);
    Answers AnswerList(const HallRequest& request);  // 80004, 80007, 80010, 80025
    Answers Answer80021(const HallRequest& request);
    Answers Answer19019(const HallRequest& request);
    void Check10187(const HallRequest& request, HallFaults& faults) const;
    Answers Answer10187(const HallRequest& request);
    void Check81018(const HallRequest& request, HallFaults& faults) const;
    Answers Answer81018(const HallRequest& request);
    void CheckZeroBody(const HallRequest& request, HallFaults& faults) const;
    Answers Answer81041(const HallRequest& request);
    void Check19009(const HallRequest& request, HallFaults& faults) const;
    Answers Answer19009(const HallRequest& request);

    // ---- loudspeaker and big gifts (RoomServerLaba.cpp; 81018 is declared above) ----
    // A big gift as the room servers tell it: 8004 to every client, then the room's big-gift
    // list (8002) holding that gift to the clients of its room. False without such a room.
    bool PushBigGift(std::uint32_t roomId, const BigGiftScript& gift);
    // A member's loudspeaker (8003, sender type 5) from a room of its own, of `kind` with the
    // default font, to every client.
    bool PushLoudspeaker(std::uint32_t fromRoom, std::uint32_t sender, std::string_view nickUtf8,
                         std::uint8_t kind, std::string_view textUtf8);

protected:
    const Row* FindRow(const HallRequest& request) const override;
    void CheckRow(const Row& row, const HallRequest& request, HallFaults& faults) const override;

private:
    // Lookups under the lock.
    RoomState* RoomOf(std::uint32_t roomId);
    const RoomState* RoomOf(std::uint32_t roomId) const;
    RoomState& RoomOrNew(std::uint32_t roomId);
    RoomMember* Find(std::uint32_t userId, RoomState** room = nullptr);
    const RoomMember* Find(std::uint32_t userId) const;
    // The client member that sent `request` (by its endpoint), and his room.
    RoomMember* Sender(const HallRequest& request, RoomState** room = nullptr);
    const RoomMember* Sender(const HallRequest& request, const RoomState** room = nullptr) const;
    // The room row of `code`; with `onHall`, only a row served on the hall port (or, when false,
    // only one served on the room's line).
    const RoomRow* FindRoomRow(std::uint32_t code) const;
    const RoomRow* FindRoomRow(std::uint32_t code, bool onHall) const;
    void CheckHead(RoomHead head, const HallRequest& request, HallFaults& faults) const;

    // Answers to build: one packet to a member's client, or to every client of a room
    // (but `except`).
    static void To(Answers& outs, const RoomMember& member, HallPacket bytes);
    static void ToRoom(Answers& outs, const RoomState& room, const HallPacket& bytes,
                       std::uint32_t except = 0);
    // Leaves the room: 8016 to the others unless `quietly`.
    void Drop(RoomState& room, std::uint32_t userId, Answers& outs, bool quietly = false);
    // A public microphone slot that is open and free, −1 when none.
    static std::int16_t FreeSlot(const RoomState& room);
    // 8033 for a member taking microphone type `type` (slot for a public one) by `operatorId`;
    // 11107 to his client.
    void GrantMic(RoomState& room, RoomMember& member, std::uint8_t type, std::uint32_t operatorId,
                  Answers& outs);
    // 9014 for a member leaving his microphone.
    void LeaveMic(RoomState& room, RoomMember& member, std::int32_t operatorId, std::int16_t reason,
                  Answers& outs);

    RoomWorld rooms_;
    std::map<std::uint32_t, RoomUserBytes> handedOut_;  // 20011 records by user id
    std::uint32_t sessions_ = 0;                        // sessions handed out so far
};

// --- gifts: the hall_server program's lines about gifts (RoomServerGifts.cpp) ---
//   gifts                        each gift request (20020) received, in order, as
//                                "GIFT <hex of its bytes>", then "END"
//   giftshow <ms> <per line> <coins 0|1>   room 205 shows gifts at that interval and batch;
//                                receivers are credited in coins (1) or gift value (0) ("OK")
// Nothing when the line is none of these.
std::optional<std::string> GiftScriptLine(RoomServer& server, const std::string& verb,
                                          std::istream& in);

// Hostile room packets for a client: too short for their code, counts and lengths beyond the
// bytes, a 30-byte 9084. Each with what it is.
std::vector<HallHostile> RoomHostilePackets();

// Builders of what a room server sends (codes of the client's dispatcher).
namespace roompackets {
// A zero-filled packet of `size` bytes with the magic and `code`, written on from +8.
ByteWriter Head(std::size_t size, std::uint32_t code);
HallPacket MemberEntered(const RoomUserBytes& record);          // 8041
HallPacket MemberLeft(std::uint32_t userId);                    // 8016
HallPacket MemberList(std::span<const RoomUserBytes> records);  // 20121
HallPacket Announcement(std::string_view utf8);                 // 8001
HallPacket BigGifts(std::uint32_t count);                       // 8002, blank records
HallPacket RestartNotice(std::string_view reasonUtf8);          // 8005
HallPacket PrivateMicClosed(std::uint32_t op, std::uint32_t owner, std::uint32_t result);  // 8032
HallPacket SlotSwitched(bool open, std::int16_t slot);                                     // 9015
HallPacket CoinBalance(std::uint32_t coins);                                               // 10140
HallPacket PaidViewEnded(std::uint32_t userId, std::uint32_t owner,
                         std::string_view ownerNick);                                       // 19013
HallPacket CoinsCredited(std::uint32_t userId, std::int32_t amount);                        // 20221
HallPacket ViewingForbidden(std::uint32_t userId, std::uint32_t owner);                     // 21099
HallPacket ViewerJoined(std::uint32_t flag, std::uint32_t viewer, std::string_view nick);   // 21100
HallPacket PaidMicCondition(std::uint32_t owner, std::uint32_t gift, std::uint32_t count);  // 21101
}  // namespace roompackets

// --- management and notices: the hall_server program's lines (RoomServerManage.cpp) ---
//   lastrequest <code>           "HEX <bytes>" of the last request of that code, or "NONE"
//   roomrecord <room>            "HEX <bytes>" of the room's 1045-byte record, or "NONE"
//   listed manager|temp|black|ip <id> <nick or address>   an entry of that management list
//                                ("OK")
//   visitor <id> <nick>          a visitor enters room 205 ("OK")
//   flood <id> <seconds> <rate>  9013 chat lines from member 30001 and, every sixth, an 8041 of
//                                one of 50 members, at rate packets a second to the member's
//                                client ("FLOODED <packets sent>", once done)
//   putout <id>                  9005: the system forces the member out ("SENT" or "NOCLIENT")
//   kick <id> <member> <operator>  9005 to the client of <id>: the operator kicked <member>
//                                out of the room ("SENT" or "NOCLIENT")
// Nothing when the line is none of these.
std::optional<std::string> ManageScriptLine(RoomServer& server, const std::string& verb,
                                            std::istream& in);

}  // namespace kal::test
