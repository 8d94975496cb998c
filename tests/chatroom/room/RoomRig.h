/*
 * Couples a TRoomCore to in-memory doubles, so that a test pushes a plain packet in and reads the
 * effects out. Receive seals the packet, hands it to the core's receive path and then runs one
 * pump tick; what the core does in answer lands as text lines in the view and as deciphered
 * packets in the channel. One cipher object serves the delivery helpers, the core and the channel,
 * which keeps both directions readable. The core is made on first use, so a test that wants its
 * own areas calls Make before Enter, Tick or a delivery.
 */
#pragma once

// The room window's logic on a fake clock, with a recording window and a recording channel;
// the test plays the room server by handing enciphered packets to the receive path. Area tests
// extend RecordingRoomView with their own view's calls and use BasicRoomRig<TheirView>.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chatroom/hall/HallPackets.h"
#include "chatroom/hall/kalChatCFG.h"
#include "chatroom/hall/kalEncrypt.h"
#include "chatroom/hall/kalTypeCFG.h"
#include "chatroom/room/RoomCore.h"
#include "chatroom/room/RoomPacket.h"
#include "chatroom/room/RoomRecords.h"
#include "chatroom/room/RoomView.h"
#include "tests/support/FakeClock.h"

namespace kal::room::test {

// One key serves both directions: the rig seals with it what it delivers, and the channel opens
// with it what the room sends.
inline constexpr char kTestRoomKey[] = "room-test-packet-key-0123456789";

// Every call of the room logic on its window, as one line each ("tip 2 0 text").
class RecordingRoomView : public TRoomView {
public:
    void InitChat(const TChatInit& init) override {
        // Kept whole because the logged line carries no more than the room number.
        Init = init;
        Log("initchat " + std::to_string(init.RoomID));
    }
    void SetChatFilter(const std::string& filter) override { Log("filter " + filter); }
    void SetShowCheque(bool on) override { Log(std::string("cheque ") + (on ? "on" : "off")); }
    void SetRoomMemo(const std::string& text) override { Log("memo " + text); }
    // A query leaves no line, so reading the target does not disturb an expected list of calls.
    // Tests set Target directly.
    std::uint32_t ChatTargetID() const override { return Target; }
    void AddEnterLine(std::uint32_t id, const std::string& nick) override {
        Log("enter " + std::to_string(id) + " " + nick);
    }
    void AddExitLine(std::uint32_t id, const std::string& nick) override {
        Log("exit " + std::to_string(id) + " " + nick);
    }
    void AddAtRoomLine(std::uint32_t id, const std::string& nick,
                       const std::string& text) override {
        Log("atroom " + std::to_string(id) + " " + nick + " " + text);
    }
    void AddFunWordLine(const TFunWordLine& line) override {
        // The full record is kept beside the log, which shows just the sender and the number;
        // texts and nicknames are checked through FunWords.
        FunWords.push_back(line);
        Log("funword " + std::to_string(line.SenderID) + " " + std::to_string(line.Number));
    }
    void AddGiftLine(const TGiftLine& line) override {
        GiftLines.push_back(line);
        Log("gift " + std::to_string(line.GiverID) + ">" + std::to_string(line.ReceiverID) + " " +
            std::to_string(line.LineCount));
    }
    void AddHtmlLine(const std::string& link, const std::string& html, bool toPrivate) override {
        // The flag is written inverted: toPrivate true gives "html 0 ", false gives "html 1 ". An
        // empty link leaves two blanks before the markup.
        Log(std::string("html ") + (toPrivate ? "0 " : "1 ") + link + " " + html);
    }
    void AddPrivateHtml(const std::string& html) override { Log("privatehtml " + html); }
    void AddPublicChat(const TChatLine& line) override {
        // Public and private lines share Chats in order of arrival; the first word of the logged
        // line tells them apart.
        Chats.push_back(line);
        Log("public " + std::to_string(line.SenderID) + ">" + std::to_string(line.TargetID) + " " +
            line.Html);
    }
    void AddPrivateChat(const TChatLine& line) override {
        Chats.push_back(line);
        Log("private " + std::to_string(line.SenderID) + ">" + std::to_string(line.TargetID) + " " +
            line.Html);
    }
    void AddSystemLine(int kind, int pane, const std::string& text,
                       const std::string& prefix) override {
        // The prefix is joined to the text without a blank: prefix "[x]" and text "a" are logged
        // as "[x]a".
        Log("system " + std::to_string(kind) + " " + std::to_string(pane) + " " + prefix + text);
    }
    void AddTipLine(int kind, int pane, const std::string& text) override {
        Log("tip " + std::to_string(kind) + " " + std::to_string(pane) + " " + text);
    }
    void AddTarget(std::uint32_t id, const std::string& nick) override {
        Log("target+ " + std::to_string(id) + " " + nick);
    }
    void RemoveTarget(std::uint32_t id) override { Log("target- " + std::to_string(id)); }
    void SetDisReceChat(bool on) override { Log(std::string("nochat ") + (on ? "on" : "off")); }
    void SetDisReceGiveInfo(bool on) override {
        Log(std::string("nogifts ") + (on ? "on" : "off"));
    }
    void SetDisReceComeAndOut(bool on) override {
        Log(std::string("nocomeandout ") + (on ? "on" : "off"));
    }
    void SetPublicScroll(bool on) override { Log(std::string("pubscroll ") + (on ? "on" : "off")); }
    void SetPrivateScroll(bool on) override {
        Log(std::string("priscroll ") + (on ? "on" : "off"));
    }
    void ShowDice(const std::string& text, int a, int b, int c) override {
        // The three values run together, so dice of 1, 6 and 3 end the line with "163".
        Log("dice " + text + " " + std::to_string(a) + std::to_string(b) + std::to_string(c));
    }
    void ShowGiftMarquee(const TGiftMarquee& line) override {
        Log("marquee " + std::to_string(line.GiverID) + ">" + std::to_string(line.ReceiverID));
    }

    void SetRoomCaptions(const std::string& button, const std::string& window) override {
        Log("captions " + button + " | " + window);
    }
    void ShowHallNotice(const std::string& text) override { Log("notice " + text); }
    void RoomClose() override {
        // Counted apart from the log, so the count survives Take, which empties Lines alone.
        ++Closes;
        Log("close");
    }
    void PostHallRoomName() override { Log("1927"); }
    bool AskOkCancel(const std::string& text, const std::string& caption) override {
        // The caption is logged before the text, the reverse of the parameter order. The question
        // is answered at once with Answer, which the yes/no question uses too.
        Log("ask " + caption + " " + text);
        return Answer;
    }
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        Log("yesno " + caption + " " + text);
        return Answer;
    }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        Log("box " + caption + " " + text);
    }

    void Log(std::string line) { Lines.push_back(std::move(line)); }
    // Hands over the lines so far and leaves the log empty, so that a test can check one step at a
    // time. Chats, GiftLines, FunWords and Closes keep growing.
    std::vector<std::string> Take() { return std::exchange(Lines, {}); }
    // The lines that start with `prefix`.
    std::vector<std::string> With(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : Lines) {
            // rfind with position 0 tries the start of the line alone, so this is a "starts with"
            // test. "enter 1" also matches "enter 10 x"; end the prefix with a blank to pin one
            // id.
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        }
        return out;
    }

    std::vector<std::string> Lines;
    std::vector<TChatLine> Chats;
    std::vector<TGiftLine> GiftLines;
    std::vector<TFunWordLine> FunWords;
    TChatInit Init;
    std::uint32_t Target = 0;
    // Questions are agreed to unless a test sets this to false first.
    bool Answer = true;
    int Closes = 0;
};

// One packet as the room sent it, with its destination. Plain holds the deciphered bytes, so Code
// and Reader work on it without the cipher.
struct SentRoomPacket {
    std::uint32_t Address = 0;
    std::uint16_t Port = 0;
    RoomPacket Plain;
    std::uint32_t Code() const { return RoomCodeOf(Plain); }
    RoomPacketReader Reader() const { return RoomPacketReader(Plain); }
};

// Deciphers what the room sends and keeps it.
class RecordingRoomChannel : public TRoomChannel {
public:
    // Only a reference is kept: the cipher must outlive the channel and be the one the core seals
    // with, or the recorded packets are unreadable.
    explicit RecordingRoomChannel(TEncrypt& cipher) : cipher_(cipher) {}
    void Send(std::uint32_t address, std::uint16_t port, const hall::Bytes& sealed) override {
        // Decrypt works in place and the argument is const, so a copy is deciphered.
        hall::Bytes plain = sealed;
        cipher_.Decrypt(plain);
        Sent.push_back({address, port, std::move(plain)});
    }
    void Activate() override { Active = true; }
    void Deactivate() override { Active = false; }

    std::vector<SentRoomPacket> Take() { return std::exchange(Sent, {}); }
    // Reads the codes in sending order and leaves Sent as it is, unlike Take.
    std::vector<std::uint32_t> Codes() const {
        std::vector<std::uint32_t> codes;
        for (const auto& p : Sent) codes.push_back(p.Code());
        return codes;
    }

    std::vector<SentRoomPacket> Sent;
    bool Active = false;

private:
    TEncrypt& cipher_;
};

// --- builders ---

// An incoming packet of `size` zero bytes with the magic and the code.
inline RoomPacketWriter Incoming(std::uint32_t code, std::size_t size) {
    // The writer takes the size first and the code second, the reverse of this function. Both are
    // plain numbers, so a swapped call would still compile.
    return RoomPacketWriter(size, code);
}

// A member record: id, nickname, level number (15 registered, 16 visitor) and role number.
inline TUserInfo_Chat MakeUser(std::uint32_t id, std::string_view nick, std::uint8_t level = 15,
                               std::uint8_t role = 0) {
    TUserInfo_Chat user;
    user.SetUserID(id);
    // Derived from the id so that members differ in it: id 10001 (0x2711) gets 0x7711.
    user.SetLoginValue(0x5000 + id);
    user.SetNickName(nick);
    user.Level().SetId(level);
    user.Role().SetId(role);
    return user;
}

inline std::uint32_t Ip(const char* dotted) { return ::inet_addr(dotted); }

// The member list 20121: +20 count, the records from +24.
inline RoomPacket MemberListPacket(const std::vector<TUserInfo_Chat>& users) {
    // Sized for the header plus the records laid end to end; an empty list is a packet of 24 bytes
    // with a count of 0.
    RoomPacketWriter w(24 + TUserInfo_Chat::kSize * users.size(), 20121);
    w.U32(20, static_cast<std::uint32_t>(users.size()));
    for (std::size_t i = 0; i < users.size(); ++i) {
        w.Bytes(24 + i * TUserInfo_Chat::kSize, users[i].Bytes);
    }
    return w.Take();
}

// A member entered 8041: +8 id, the record at +20.
inline RoomPacket MemberEnteredPacket(const TUserInfo_Chat& user) {
    // The id travels twice, at +8 and inside the record; both are taken from the same user so they
    // agree.
    return Incoming(8041, 20 + TUserInfo_Chat::kSize)
        .U32(8, user.UserID())
        .Bytes(20, user.Bytes)
        .Take();
}

// A member left 8016: +8 id.
inline RoomPacket MemberLeftPacket(std::uint32_t userId) {
    // 12 bytes is the four-byte id at +8 and nothing after it.
    return Incoming(8016, 12).U32(8, userId).Take();
}

// A room record: id, name, port selector and the server's address; all four slots open, gift
// lines every 200 ms.
// A chat message as the server relays it: 9013 (sender, target) or 19014 (target, sender).
inline RoomPacket Chat(std::uint32_t code, std::uint32_t sender, std::uint32_t target, bool whisper,
                       std::string_view text) {
    // Callers name sender and target the same way for both codes. Chat(19014, 7, 9, ...) writes 9
    // at +8 and 7 at +16, while 9013 writes 7 and then 9.
    const bool swapped = code == 19014;
    // The text begins at +61, straight after its four-byte length at +57. That length counts the
    // bytes of text, not its characters.
    return Incoming(code, 61 + text.size())
        .U32(8, swapped ? target : sender)
        .U32(16, swapped ? sender : target)
        .ShortString(20, "9:05:07", 8)
        .U8(29, whisper ? 1 : 0)
        .ShortString(32, "宋体", 15)
        .U32(48, 10)
        .U32(52, 0xFF)
        .U32(57, static_cast<std::uint32_t>(text.size()))
        .Bytes(61, text)
        .Take();
}

// The selector decides which configured port the rig delivers from: 1 and 2 pick the first two,
// and other values the third.
inline TRoomInfo_Chat MakeRoom(std::uint32_t id, std::string_view name, std::uint16_t selector,
                               std::uint32_t server) {
    TRoomInfo_Chat room;
    room.SetRoomID(id);
    room.SetName(name);
    room.SetPortSelector(selector);
    room.SetServerAddr(server);
    // 0x55 is 01010101 in binary: the lower bit of each of the four bit pairs is set and the upper
    // one clear.
    room.SetMicSlots(0x55);
    // Not a multiple of the 30 ms tick: six ticks make 180 ms and seven make 210, so the interval
    // has passed only after the seventh.
    room.SetGiftShowInterval(200);
    room.SetGiftsPerLine(10);
    return room;
}

// View is held by value under its own type, so an area's tests reach their additional recordings
// through view_ without a cast. It must be default constructible.
template <class View = RecordingRoomView>
class BasicRoomRig : public ::testing::Test {
protected:
    static constexpr std::uint32_t kOwnID = 10001;
    static constexpr std::uint32_t kRoomID = 205;
    const std::uint32_t kServer = Ip("127.0.0.1");

    // The three ports differ so that a packet to or from the wrong one shows. room_ uses selector
    // 1, hence port 20011.
    BasicRoomRig() {
        config_.PortRoom1 = 20011;
        config_.PortRoom2 = 20022;
        config_.PortRoom3 = 20033;
        config_.RoomBgFolder = "/bg/";
        self_ = MakeUser(kOwnID, "小明");
        room_ = MakeRoom(kRoomID, "大厅一", 1, kServer);
    }

    // The core with the given areas (all the room's areas when empty); made by Enter otherwise.
    TRoomCore& Make(TRoomCore::AreaFactory areas = {}) {
        // emplace destroys an earlier core before it builds the new one, so references from Core
        // or Ctx are then dead. The view and the channel are reused and keep what they have
        // recorded.
        core_.emplace(TRoomCore::Options{view_, channel_, cipher_, config_, levels_, clock_,
                                         [] { return std::string("00A0C9112233"); },
                                         std::move(areas)});
        return *core_;
    }
    TRoomCore& Core() { return core_ ? *core_ : Make(); }
    TRoomContext& Ctx() { return Core().Context(); }

    // Enters room_ as self_.
    bool Enter() {
        hall::RoomUserRecord self;
        hall::RoomRecord room;
        // EnterRoom takes the hall's raw records, so the bytes are copied across. Changes to self_
        // or room_ therefore have to be made before Enter.
        std::copy(self_.Bytes.begin(), self_.Bytes.end(), self.begin());
        std::copy(room_.Bytes.begin(), room_.Bytes.end(), room.begin());
        return Core().EnterRoom(self, room);
    }

    // The room server's port for room_'s selector.
    std::uint16_t ServerPort() const {
        // Read from room_ at each delivery: changing its selector after Enter also changes the
        // port that Deliver uses.
        switch (room_.PortSelector()) {
            case 1:
                return config_.PortRoom1;
            case 2:
                return config_.PortRoom2;
            default:
                return config_.PortRoom3;
        }
    }

    // One pump tick 30 ms later, as the window's timer runs it.
    void Tick(int ticks = 1) {
        for (int i = 0; i < ticks; ++i) {
            // The clock moves before the timer runs, and one interval at a time: Tick(7) is seven
            // timer calls 30 ms apart, not one jump of 210 ms.
            clock_.Advance(TRoomCore::kPumpInterval);
            Core().OnTimer(clock_.Now());
        }
    }

    // A datagram from anywhere; queued (not handled) when it passes the receive filter.
    void DeliverFrom(std::uint32_t address, std::uint16_t port, const RoomPacket& plain) {
        // No tick runs here, so several packets can be queued and then handled together by one
        // Tick.
        const hall::Bytes sealed = hall::Seal(cipher_, plain);
        Core().OnRoomUdpReceive(address, port, sealed.data(), sealed.size());
    }
    void Deliver(const RoomPacket& plain) { DeliverFrom(kServer, ServerPort(), plain); }
    // A packet from the room server, handled by the next tick.
    void Receive(const RoomPacket& plain) {
        Deliver(plain);
        Tick();
    }

    // The join answer 20111 with the session fields and no big gifts.
    void Join(std::uint32_t sessionValue = 0x01020304, std::uint16_t sessionWord = 0x0506) {
        // The bytes left at zero make up the rest of the answer. Enter is not called here; a test
        // does that itself.
        Receive(Incoming(20111, 34).U32(20, sessionValue).U16(24, sessionWord));
    }

    std::vector<std::uint32_t> SentCodes() const { return channel_.Codes(); }
    // What was sent with one code, oldest first.
    std::vector<SentRoomPacket> SentWith(std::uint32_t code) const {
        // Copies the matches and leaves the channel's record untouched, so it can be asked again
        // for another code.
        std::vector<SentRoomPacket> out;
        for (const auto& p : channel_.Sent) {
            if (p.Code() == code) out.push_back(p);
        }
        return out;
    }

    kal::test::FakeClock clock_{1000};
    // Declared before channel_, which binds a reference to it on construction.
    TEncrypt cipher_{kTestRoomKey};
    TkalChatCFG config_;
    TkalTypeCFG levels_;
    View view_;
    RecordingRoomChannel channel_{cipher_};
    TUserInfo_Chat self_;
    TRoomInfo_Chat room_;
    // Declared last and so destroyed first, while the view, channel, cipher and clock it was given
    // still exist.
    std::optional<TRoomCore> core_;
};

using RoomRig = BasicRoomRig<>;

}  // namespace kal::room::test
