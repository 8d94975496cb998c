/*
 * Drives the room core on a clock the tests move by hand and checks joining, keep-alives, silence,
 * queue limits, leaving and the texts of the join answer. Typically a case builds the core with
 * one ProbeArea, enters, clears what entering recorded, then delivers packets and ticks. A
 * delivered packet waits in the core's queue until a tick passes it through the dispatcher to the
 * probe, which writes to log_; what the core shows or sends lands in view_ and channel_. Order
 * matters: handlers are registered before entering, and session fields exist once the join answer
 * is in. The last cases check the rig's packet builders and the own-user lookup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RoomRig.h"
#include "chatroom/room/RoomArea.h"
#include "chatroom/room/RoomDispatcher.h"
#include "platform/base/DebugMsg.h"

namespace kal::room::test {
namespace {

// An area that records what reaches it, and sends what a test asks for when the room is left.
class ProbeArea : public TRoomArea {
public:
    // The log belongs to the fixture and is held by reference, so entries outlive the area when a
    // test resets the core.
    ProbeArea(TRoomContext& context, TRoomView& view, std::vector<std::string>& log)
        : TRoomArea(context, view), log_(log) {}

    // Each handler logs "code:value", the value being the signed number at offset 8. That read
    // needs 12 bytes, so a packet let through under its minimum would show up here. The code is
    // captured by value because the loop variable is gone when the handler runs.
    void Register(TRoomDispatcher& dispatcher) override {
        for (std::uint32_t code : {8016u, 9005u, 8888u}) {
            dispatcher.On(code, [this, code](RoomPacket& p) {
                log_.push_back(std::to_string(code) + ":" +
                               std::to_string(RoomPacketReader(p).I32(8)));
            });
        }
    }
    void OnEnter() override { log_.push_back("enter"); }
    void OnJoined() override { log_.push_back("joined"); }
    // Off by default: a line for each tick would bury the packet entries most cases compare
    // exactly.
    void OnTick() override {
        if (LogTicks) log_.push_back("tick");
    }
    void OnLeave() override {
        log_.push_back("leave");
        // Sent from inside OnLeave, so a test can see whether the channel still carries an area's
        // packets at that point and in what order they leave.
        if (SendOnLeave) ctx_.Send(ctx_.Packet(30021, 26));
    }

    bool LogTicks = false;
    bool SendOnLeave = false;

private:
    std::vector<std::string>& log_;
};

// The fixture keeps the log, the flood counters and a plain pointer to the probe. Cases that run
// several rooms in one body reset core_ between rounds, because a core is entered once.
class RoomCoreTest : public RoomRig {
protected:
    // The core with one probe area in place of the room's areas.
    void MakeProbed() {
        // The factory hands ownership of the area to the core, so probe_ is taken before the move
        // and is valid as long as that core lives. A second MakeProbed replaces it.
        Make([this](TRoomContext& context, TRoomView& view) {
            std::vector<std::unique_ptr<TRoomArea>> areas;
            auto area = std::make_unique<ProbeArea>(context, view, log_);
            probe_ = area.get();
            areas.push_back(std::move(area));
            return areas;
        });
    }
    // Clears the join packet, the window's lines and the "enter" entry, so the tests count from
    // zero. A failed ASSERT here returns from this helper alone, and the calling test runs on.
    void EnterProbed() {
        MakeProbed();
        ASSERT_TRUE(Enter());
        channel_.Take();
        view_.Take();
        log_.clear();
    }
    // Ticks until the next keep-alive has left (at most 1001 ticks).
    void TickToKeepAlive() {
        const std::size_t before = channel_.Sent.size();
        // The bound is inclusive, which gives kKeepAliveTicks + 1 rounds: the keep-alive leaves on
        // the tick after the count is reached. Checking the size as well as the code keeps an
        // older keep-alive at the back of Sent from passing for a new one.
        for (int i = 0; i <= TRoomCore::kKeepAliveTicks; ++i) {
            Tick();
            if (channel_.Sent.size() > before && channel_.Sent.back().Code() == 10021) return;
        }
        FAIL() << "no keep-alive within 1001 ticks";
    }

    // The probed core entered, counting the chat lines (9013) and joins (8041) it handles.
    void EnterFlooded() {
        // Both handlers are added between building and entering, which is possible because the
        // probe leaves 9013 and 8041 free; a second handler on a taken code throws.
        MakeProbed();
        Core().Dispatcher().On(9013, [this](RoomPacket&) { ++chats_; });
        Core().Dispatcher().On(8041, [this](RoomPacket&) { ++joins_; });
        ASSERT_TRUE(Enter());
        view_.Take();
        log_.clear();
    }
    // A flood of 60 packets a tick (about 2000 a second), every sixth a join, the rest chat
    // lines; the most the queue held on the way.
    void Flood(int ticks) {
        // Ten joins and fifty chat lines go in before the one tick that follows, so packets arrive
        // faster than they are handled and the queue fills up. Joins sit at i = 0, 6, ... 54.
        for (int t = 0; t < ticks; ++t) {
            for (int i = 0; i < 60; ++i) {
                if (i % 6 == 0) {
                    // A fresh id for each join, counted on across calls of Flood, so no two joins
                    // name the same member.
                    Deliver(MemberEnteredPacket(
                        MakeUser(100000 + static_cast<std::uint32_t>(sentJoins_), "来客")));
                    ++sentJoins_;
                } else {
                    Deliver(Chat(9013, 20002, 0, false, std::string(200, 'x')));
                    ++sentChats_;
                }
                // Sampled after each delivery, not after the tick, because the queue is fullest
                // just before the pump takes from it.
                mostQueued_ = std::max(mostQueued_, Core().QueuedPackets());
                mostBytes_ = std::max(mostBytes_, Core().QueuedBytes());
            }
            Tick();
        }
    }

    std::vector<std::string> log_;
    ProbeArea* probe_ = nullptr;
    // chats_ and joins_ count what the handlers got, sentChats_ and sentJoins_ what was delivered.
    // The difference is what was dropped or is still queued.
    std::size_t chats_ = 0, joins_ = 0, sentChats_ = 0, sentJoins_ = 0;
    std::size_t mostQueued_ = 0, mostBytes_ = 0;
};

// The join goes out before any answer, so the session number at 20 and the session word at 24 are
// zero. The MAC is a length byte at 26 with twelve characters at 27 to 38, and everything from 39
// to the end at 71 must be zero.
TEST_F(RoomCoreTest, TheJoinIs72BytesWithTheMacAt26AndZeroSessionFields) {
    MakeProbed();
    ASSERT_TRUE(Enter());
    ASSERT_EQ(channel_.Sent.size(), 1u);
    const SentRoomPacket& join = channel_.Sent[0];
    EXPECT_EQ(join.Address, kServer);
    EXPECT_EQ(join.Port, 20011);
    ASSERT_EQ(join.Plain.size(), 72u);
    const RoomPacketReader r = join.Reader();
    EXPECT_EQ(r.U32(0), 824156u);
    EXPECT_EQ(r.U32(4), 20013u);
    EXPECT_EQ(r.U32(8), kOwnID);
    EXPECT_EQ(r.U32(12), kRoomID);
    EXPECT_EQ(r.U32(16), self_.LoginValue());
    EXPECT_EQ(r.U32(20), 0u);
    EXPECT_EQ(r.U16(24), 0u);
    EXPECT_EQ(r.U8(26), 12);
    EXPECT_EQ(r.TextGbk(27, 12), "00A0C9112233");
    for (std::size_t i = 39; i < 72; ++i) EXPECT_EQ(join.Plain[i], 0) << i;
    EXPECT_TRUE(channel_.Active);
    EXPECT_TRUE(Core().Pumping());
}

// The window's lines are compared as one list, so their order counts too. Blanks around the link
// caption and address are cut off, and a second Enter returns false without sending another join.
TEST_F(RoomCoreTest, EnteringSetsUpTheWindowBeforeTheJoinLeaves) {
    room_.SetName(" 大厅一 ");
    room_.SetLinkCaption(0, " 主页 ");
    room_.SetLinkAddress(0, " http://a/ ");
    config_.ChatFilter = "bad|worse";
    MakeProbed();
    ASSERT_TRUE(Enter());
    EXPECT_EQ(view_.Lines,
              (std::vector<std::string>{"captions 大厅一(205) | (205) 大厅一 ", "initchat 205",
                                        "cheque off", "filter bad|worse"}));
    EXPECT_EQ(log_, std::vector<std::string>{"enter"});
    EXPECT_EQ(view_.Init.LinkCaptions[0], "主页");
    EXPECT_EQ(view_.Init.LinkAddresses[0], "http://a/");
    EXPECT_EQ(view_.Init.Background, "/bg/205.jpg");
    EXPECT_EQ(view_.Init.Self.UserID(), kOwnID);
    EXPECT_EQ(view_.Init.Room.RoomID(), kRoomID);
    EXPECT_FALSE(Enter()) << "a room is entered once";
    EXPECT_EQ(channel_.Sent.size(), 1u);
}

TEST_F(RoomCoreTest, ThePortSelectorPicksTheConfiguredRoomPort) {
    for (const auto& [selector, port] :
         std::vector<std::pair<std::uint16_t, std::uint16_t>>{{1, 20011}, {2, 20022}, {3, 20033}}) {
        // A core enters once, so the old one is dropped before each selector; taking the channel's
        // packets makes the size check count this round's join alone.
        core_.reset();
        channel_.Take();
        room_.SetPortSelector(selector);
        ASSERT_TRUE(Enter());
        ASSERT_EQ(channel_.Sent.size(), 1u);
        EXPECT_EQ(channel_.Sent[0].Port, port) << "selector " << selector;
    }
}

TEST_F(RoomCoreTest, ARoomWithAnotherSelectorIsNotEntered) {
    for (std::uint16_t selector : {0, 4, 7, 0xFFFF}) {
        core_.reset();
        view_.Take();
        // Closes is a counter of its own that taking the lines does not reset.
        view_.Closes = 0;
        room_.SetPortSelector(selector);
        MakeProbed();
        EXPECT_FALSE(Enter());
        EXPECT_TRUE(channel_.Sent.empty());
        EXPECT_FALSE(channel_.Active);
        EXPECT_EQ(view_.Lines,
                  (std::vector<std::string>{"notice 房间服务器配置错误，无法进入房间", "close"}));
        // 1200 ticks pass the 1001st, where an entered room would send its keep-alive, and Leave
        // would send 20015. A refused room does neither.
        Tick(1200);
        Core().Leave();
        EXPECT_TRUE(channel_.Sent.empty()) << "selector " << selector;
    }
}

// The session number from the join answer goes to offset 20 and the session word to 24, the same
// places that were zero in the join. The keep-alive is 32 bytes with zeros from 26 on.
TEST_F(RoomCoreTest, LaterPacketsCarryTheJoinAnswersSessionFields) {
    EnterProbed();
    Join(0xA1B2C3D4, 0xE5F6);
    EXPECT_EQ(log_, std::vector<std::string>{"joined"});
    TickToKeepAlive();
    const SentRoomPacket& keepAlive = channel_.Sent.back();
    ASSERT_EQ(keepAlive.Plain.size(), 32u);
    const RoomPacketReader r = keepAlive.Reader();
    EXPECT_EQ(r.U32(8), kOwnID);
    EXPECT_EQ(r.U32(12), kRoomID);
    EXPECT_EQ(r.U32(16), self_.LoginValue());
    EXPECT_EQ(r.U32(20), 0xA1B2C3D4u);
    EXPECT_EQ(r.U16(24), 0xE5F6);
    for (std::size_t i = 26; i < 32; ++i) EXPECT_EQ(keepAlive.Plain[i], 0);
}

TEST_F(RoomCoreTest, TheKeepAliveLeavesOnThe1001stTickWhateverTheTraffic) {
    EnterProbed();
    for (int i = 0; i < 1000; ++i) {
        // Ten packets, at i = 0, 100, ... 900, spread over the wait. If incoming traffic restarted
        // the keep-alive count, nothing would leave on the 1001st tick.
        if (i % 100 == 0) Deliver(Incoming(8016, 12).U32(8, i).Take());
        Tick();
    }
    EXPECT_TRUE(channel_.Sent.empty());
    EXPECT_EQ(log_.size(), 10u) << "every packet was handled in between";
    Tick();
    EXPECT_EQ(SentCodes(), std::vector<std::uint32_t>{10021});
    EXPECT_EQ(Core().KeepAliveTag(), 0);
    channel_.Take();
    // The count starts again at zero after sending, so the second keep-alive also takes 1000 quiet
    // ticks and one more.
    Tick(1000);
    EXPECT_TRUE(channel_.Sent.empty());
    Tick();
    EXPECT_EQ(SentCodes(), std::vector<std::uint32_t>{10021});
}

// Silence is tested on keep-alive ticks, which come every 1001 * 30 = 30030 ms. The ninth falls at
// 270270 ms, still within the limit, and the tenth at 300300 ms closes the room.
TEST_F(RoomCoreTest, FiveMinutesOfSilenceCloseTheRoomAtTheNextKeepAliveTick) {
    EnterProbed();
    const std::uint32_t entered = clock_.Now();
    while (clock_.Now() - entered <= TRoomCore::kSilenceLimit) {
        // This helper fails unless a 10021 leaves, so the tick that closes the room is expected to
        // send its keep-alive as well.
        TickToKeepAlive();
        if (clock_.Now() - entered <= TRoomCore::kSilenceLimit) {
            EXPECT_EQ(view_.Closes, 0) << "closed at " << clock_.Now() - entered << " ms";
        }
    }
    // The keep-alive tick after the 300 s is the one that closes.
    EXPECT_EQ(view_.Lines,
              (std::vector<std::string>{"notice 您因为网络连接超时而退出房间", "close"}));
    EXPECT_FALSE(Core().Pumping());
    channel_.Take();
    Deliver(Incoming(8016, 12).U32(8, 1).Take());
    // 2500 ticks would cover two more keep-alives and the queued packet if the pump still ran.
    Tick(2500);
    EXPECT_TRUE(channel_.Sent.empty()) << "the pump stays off";
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(view_.Closes, 1);
}

// The answer arrives after six keep-alives, about 180 s in. Without the restart the room would
// close at the tenth, four later; with it nine more pass and the tenth closes.
TEST_F(RoomCoreTest, AKeepAliveAnswerRestartsTheSilenceMeasurement) {
    EnterProbed();
    for (int i = 0; i < 6; ++i) TickToKeepAlive();
    // Receive delivers and ticks once, so the next keep-alive is 1000 ticks away: 30000 + 9 *
    // 30030 = 300270 ms to the tenth. The answer's session fields replace the earlier ones, as the
    // checks for 7 and 8 show.
    Receive(Incoming(10022, 26).U32(20, 7).U16(24, 8).Take());
    EXPECT_EQ(Core().LastHeardTick(), clock_.Now());
    for (int i = 0; i < 9; ++i) TickToKeepAlive();  // 270 s after the answer
    EXPECT_EQ(view_.Closes, 0);
    EXPECT_EQ(channel_.Sent.back().Reader().U32(20), 7u);
    EXPECT_EQ(channel_.Sent.back().Reader().U16(24), 8u);
    TickToKeepAlive();  // 300 270 ms after the answer
    EXPECT_EQ(view_.Closes, 1);
}

// A short queue is worked off one packet a tick. The faster pace of kPacketsPerTick belongs to
// long queues, which the flood cases cover.
TEST_F(RoomCoreTest, ABurstOfTenTakesTenTicksInArrivalOrder) {
    EnterProbed();
    for (int i = 0; i < 10; ++i) Deliver(MemberLeftPacket(100 + i));
    EXPECT_EQ(Core().QueuedPackets(), 10u);
    for (int i = 0; i < 10; ++i) {
        Tick();
        ASSERT_EQ(log_.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(log_.back(), "8016:" + std::to_string(100 + i));
    }
    EXPECT_EQ(Core().QueuedPackets(), 0u);
}

// A server port flooded with chat lines and joins, faster than the pump takes them: the queue
// stays within its bounds, chat gives way before joins, a kick sent after the flood is handled
// as soon as the full queue ahead of it is worked off at the fast pace, and the user hears once,
// after the flood, that messages were dropped.
TEST_F(RoomCoreTest, AFloodStaysBoundedDropsChatFirstAndAKickAfterItTakesUnderASecond) {
    ASSERT_NO_FATAL_FAILURE(EnterFlooded());
    Flood(2000);  // a minute of pump ticks
    EXPECT_LE(mostQueued_, TRoomPacketQueue::kMaxPackets);
    EXPECT_LE(mostBytes_, TRoomPacketQueue::kMaxBytes);
    EXPECT_GT(Core().DroppedPackets(), 0u) << "the flood outran the pump";

    // Sent while the queue is full of chat lines and joins. It must find room at the back, so its
    // wait measures how long the backlog takes.
    Deliver(Incoming(9005, 21).I32(8, 7).U8(16, 1).U32(17, kOwnID).Take());
    int ticks = 0;
    while (ticks < 1000 && std::find(log_.begin(), log_.end(), "9005:7") == log_.end()) {
        Tick();
        ++ticks;
    }
    // A full queue at kPacketsPerTick a tick, to its last packet.
    EXPECT_LE(ticks, static_cast<int>(TRoomPacketQueue::kMaxPackets) / TRoomCore::kPacketsPerTick)
        << "the kick waited " << ticks << " ticks behind the flood";
    EXPECT_LE(ticks * static_cast<int>(TRoomCore::kPumpInterval), 1000);
    // The kick was last in line, so by now everything before it has been handled and the counts
    // must add up: all joins arrived, and each chat line was either handled or dropped.
    EXPECT_EQ(joins_, sentJoins_) << "no join gave way while chat lines were queued";
    EXPECT_EQ(chats_ + Core().DroppedPackets(), sentChats_);
    // Ticks on until the quiet time since the last drop has surely passed; before that the notice
    // may still be held back.
    Tick(static_cast<int>(TRoomCore::kDropQuiet / TRoomCore::kPumpInterval));
    EXPECT_EQ(view_.With("tip 2 1 收到的消息太多").size(), 1u) << "told once";
}

// The notice waits until the flood has passed: not while a short lull lets the pump empty the
// queue (the lines after it would push it out of the pane), but a second after the last drop,
// with nothing left queued; once for each flood.
TEST_F(RoomCoreTest, TheDroppedMessagesNoticeWaitsForTheFloodToPass) {
    ASSERT_NO_FATAL_FAILURE(EnterFlooded());
    const auto notices = [this] { return view_.With("tip 2 1 收到的消息太多").size(); };
    // Whole ticks in the quiet time, rounded down, which is why the checks below allow two ticks
    // more.
    constexpr int kQuietTicks = TRoomCore::kDropQuiet / TRoomCore::kPumpInterval;
    Flood(100);
    ASSERT_GT(Core().DroppedPackets(), 0u);
    // A lull of nearly a second: the queue is worked off, nothing is dropped.
    Tick(kQuietTicks - 2);
    EXPECT_EQ(Core().QueuedPackets(), 0u);
    EXPECT_EQ(notices(), 0u) << "told in a lull of the flood";
    Flood(100);
    const std::size_t dropped = Core().DroppedPackets();
    int ticks = 0;
    while (ticks < 1000 && notices() == 0) {
        Tick();
        ++ticks;
    }
    EXPECT_EQ(notices(), 1u);
    EXPECT_EQ(Core().QueuedPackets(), 0u) << "told before the backlog was worked off";
    // The lower bound shows that the wait runs from the last drop of the second flood, not from
    // the first flood.
    EXPECT_GE(ticks, kQuietTicks) << "told within a second of the last drop";
    EXPECT_LE(ticks, kQuietTicks + 2);
    // Nothing more dropped: told once.
    Tick(2 * kQuietTicks);
    EXPECT_EQ(notices(), 1u) << "told twice";
    // The flood comes back after its pause, and pushes the notice out of the pane: the user is
    // told again once it has passed.
    Flood(100);
    EXPECT_GT(Core().DroppedPackets(), dropped);
    EXPECT_EQ(notices(), 1u) << "told during the flood";
    Tick(kQuietTicks + 2);
    EXPECT_EQ(notices(), 2u) << "not told of the flood after the pause";
}

TEST_F(RoomCoreTest, CodesOutsideZeroTo99999AreDroppedAndUnknownCodesReachNoHandler) {
    EnterProbed();
    std::vector<std::string> trace;
    // The sink keeps a reference to the local trace, so it is taken off again below before the
    // test ends.
    SetDebugSink([&trace](std::string_view line) { trace.emplace_back(line); });
    Deliver(Incoming(0xFFFFFFFF, 26).Take());
    Deliver(Incoming(100000, 26).Take());
    EXPECT_EQ(Core().QueuedPackets(), 0u);
    Deliver(Incoming(0, 26).Take());
    // The limits themselves, 0 and 99999, are queued and cost a tick each. The codes just outside
    // are refused on arrival and leave no trace line, as the exact comparison shows.
    Deliver(Incoming(99999, 26).Take());
    EXPECT_EQ(Core().QueuedPackets(), 2u);
    Tick(2);
    SetDebugSink({});
    EXPECT_TRUE(log_.empty());
    EXPECT_TRUE(view_.Lines.empty());
    EXPECT_EQ(trace, (std::vector<std::string>{"room: code 0 has no handler",
                                               "room: code 99999 has no handler"}));
}

TEST_F(RoomCoreTest, OnlyTheRoomServersAddressAndPortAreHeard) {
    EnterProbed();
    // The same packet is used for the three wrong senders and the right one, so its contents
    // cannot be why the first three went unheard.
    const RoomPacket kick = Incoming(9005, 21).I32(8, -4).U8(16, 1).U32(17, kOwnID).Take();
    DeliverFrom(kServer, ServerPort() + 1, kick);
    DeliverFrom(Ip("127.0.0.2"), ServerPort(), kick);
    DeliverFrom(kServer, 0, kick);
    EXPECT_EQ(Core().QueuedPackets(), 0u);
    Tick(5);
    EXPECT_TRUE(log_.empty());
    EXPECT_TRUE(view_.Lines.empty());
    Receive(kick);
    EXPECT_EQ(log_, std::vector<std::string>{"9005:-4"});
}

TEST_F(RoomCoreTest, ShortUndecipherableAndForeignPacketsAreNotQueued) {
    EnterProbed();
    Deliver(RoomPacket{0x5C, 0x93, 0x0C, 0x00, 0x10, 0x1F, 0x00});  // 7 bytes
    Deliver(Incoming(8016, 12).U32(0, 824157).Take());              // another magic
    const std::uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7};
    // Raw bytes go straight to the core's receive call, past Deliver.
    Core().OnRoomUdpReceive(kServer, ServerPort(), garbage, sizeof garbage);
    EXPECT_EQ(Core().QueuedPackets(), 0u);
}

TEST_F(RoomCoreTest, PacketsUnderTheirCodesMinimumReachNoHandler) {
    EnterProbed();
    // 8016 needs 12 bytes and 8888 needs 55; one byte less keeps the packet from the probe, and
    // exactly the minimum lets it through.
    Receive(Incoming(8016, 11).U32(4, 8016).Take());
    Receive(Incoming(8888, 54).Take());
    EXPECT_TRUE(log_.empty());
    Receive(Incoming(8888, 55).U32(8, 3).Take());
    EXPECT_EQ(log_, std::vector<std::string>{"8888:3"});
}

// Areas may still send while leaving, so their OnLeave has to run before 20015 goes out and the
// channel closes. A second Leave sends nothing, and 1100 ticks later no keep-alive has followed.
TEST_F(RoomCoreTest, LeavingLetsTheAreasSendFirstThenSends20015) {
    EnterProbed();
    Join();
    probe_->SendOnLeave = true;
    channel_.Take();
    Core().Leave();
    EXPECT_EQ(SentCodes(), (std::vector<std::uint32_t>{30021, 20015}));
    const SentRoomPacket& leave = channel_.Sent[1];
    ASSERT_EQ(leave.Plain.size(), 26u);
    EXPECT_EQ(leave.Reader().U32(8), kOwnID);
    EXPECT_EQ(leave.Reader().U32(12), kRoomID);
    EXPECT_EQ(leave.Reader().U32(20), 0x01020304u);
    EXPECT_FALSE(channel_.Active);
    EXPECT_FALSE(Core().Pumping());
    channel_.Take();
    Core().Leave();
    Tick(1100);
    EXPECT_TRUE(channel_.Sent.empty()) << "nothing after leaving";
}

TEST_F(RoomCoreTest, ThePumpRunsItsStepsInOrderAndOnePacketPerTick) {
    room_.SetGiftShowInterval(60);
    EnterProbed();
    probe_->LogTicks = true;
    Ctx().AutoGiftsTick = [this] { log_.push_back("auto"); };
    Ctx().GiftDisplayStep = [this] {
        // The hook stamps the time itself. The pump compares the clock with this stamp, so without
        // it the gift step would not wait for the interval.
        log_.push_back("gifts");
        Ctx().GiftShowTick = clock_.Now();
    };
    Ctx().OverTime.Add(19001, 42);
    // Makes the request overdue at once, so its time-out tip falls in the first tick.
    clock_.Advance(TEventOverTime::kLimit);
    Deliver(Incoming(8016, 12).U32(8, 1).Take());
    Deliver(Incoming(8016, 12).U32(8, 2).Take());
    Tick();
    EXPECT_EQ(log_, (std::vector<std::string>{"auto", "gifts", "tick", "8016:1"}));
    EXPECT_EQ(view_.Lines,
              std::vector<std::string>{"tip 2 0 网络超时!查看用户(42)信息失败!请稍候再试!"});
    log_.clear();
    Tick();
    // With an interval of 60 ms and 30 ms ticks, the gift step runs in the first tick, is skipped
    // at 30 ms and runs again at 60 ms.
    EXPECT_EQ(log_, (std::vector<std::string>{"auto", "tick", "8016:2"}))
        << "the gift step waits for the room's interval";
    log_.clear();
    Tick();
    EXPECT_EQ(log_, (std::vector<std::string>{"auto", "gifts", "tick"}));
}

// The probe sets neither AutoGiftsTick nor GiftDisplayStep, and the packet must still be handled
// in the same tick.
TEST_F(RoomCoreTest, WithoutAGiftsAreaThePumpSkipsItsHooks) {
    EnterProbed();
    Receive(Incoming(8016, 12).U32(8, 5).Take());
    EXPECT_EQ(log_, std::vector<std::string>{"8016:5"});
}

TEST_F(RoomCoreTest, ThePumpDoesNotReenterFromInsideAHandler) {
    MakeProbed();
    int inner = 0;
    Core().Dispatcher().On(8001, [&](RoomPacket&) {
        Deliver(Incoming(8016, 12).U32(8, 9).Take());
        clock_.Advance(30);
        // The inner timer call finds a packet queued and its time come, yet must return without
        // handling it. Otherwise one handler would run in the middle of another.
        Core().OnTimer(clock_.Now());  // as a modal box's event loop would
        ++inner;
    });
    ASSERT_TRUE(Enter());
    log_.clear();
    Receive(Incoming(8001, 221).Take());
    EXPECT_EQ(inner, 1);
    EXPECT_TRUE(log_.empty()) << "the queued packet waits for the next tick";
    Tick();
    EXPECT_EQ(log_, std::vector<std::string>{"8016:9"});
}

// Tags are taken out of the welcome and the description, the "&" is escaped, and blanks in the
// style are tidied. The chat interval of 30 appears twice in its line. The lines are compared in
// order.
TEST_F(RoomCoreTest, TheJoinAnswerShowsTheWelcomeTheIntervalAndTheDescription) {
    room_.SetWelcome(" <B>欢迎</B> 光临 & 聊天 ");
    room_.SetWelcomeStyle(" font: 10pt 宋体; color: red ");
    room_.SetChatInterval(30);
    room_.SetDescription("<i>好</i>房间");
    EnterProbed();
    Join();
    EXPECT_EQ(view_.Lines,
              (std::vector<std::string>{
                  "privatehtml <FONT STYLE=\"font:10pt 宋体; color:red\">房间提示: 欢迎 光临 "
                  "&amp; 聊天</FONT><BR>",
                  "system 2 0 [提示]:您是注册用户，您进房间30秒后才能发公聊信息，公聊的间隔时间"
                  "是30秒！",
                  "1927", "memo 好房间"}));
    EXPECT_EQ(log_, std::vector<std::string>{"joined"});
    EXPECT_EQ(Ctx().SessionValue, 0x01020304u);
    EXPECT_EQ(Ctx().SessionWord, 0x0506);
}

TEST_F(RoomCoreTest, TheWelcomeKeepsOnlyCheckedStyleAndSafeHtml) {
    struct Case {
        std::string welcome, style, line;
    };
    // A declaration with a url goes while its neighbour stays, and the STYLE attribute disappears
    // when nothing of it is left. Quotes in a kept value become &quot;, an image keeps its src
    // alone, and a script tag goes while its text remains.
    const std::vector<Case> cases{
        {"hi", "color:red;background:url(http://x/)", "<FONT STYLE=\"color:red\">房间提示: hi"},
        {"hi", "\" onmouseover=\"alert(1)", "<FONT>房间提示: hi"},
        {"hi", "font-family:\"宋体\"", "<FONT STYLE=\"font-family:&quot;宋体&quot;\">房间提示: hi"},
        {"a>b<img src=x onerror=alert(1)>", "", "<FONT>房间提示: a&gt;b<IMG src=\"x\">"},
        {"<script>x</script>hi", "", "<FONT>房间提示: xhi"},
    };
    for (const Case& c : cases) {
        core_.reset();
        view_.Take();
        room_.SetWelcome(c.welcome);
        room_.SetWelcomeStyle(c.style);
        EnterProbed();
        Join();
        ASSERT_FALSE(view_.Lines.empty());
        EXPECT_EQ(view_.Lines[0], "privatehtml " + c.line + "</FONT><BR>") << c.welcome;
    }
}

TEST_F(RoomCoreTest, NoWelcomeOrIntervalLineWhereTheRoomHasNone) {
    struct Case {
        std::string welcome;
        std::uint8_t level, role;
        std::uint32_t interval;
    };
    // Blanks only; a registered member with a role; interval 0; a member of a higher level.
    for (const Case& c :
         std::vector<Case>{{"   ", 15, 0, 0}, {"", 15, 2, 30}, {"", 16, 0, 0}, {"", 10, 0, 30}}) {
        core_.reset();
        view_.Take();
        room_.SetWelcome(c.welcome);
        room_.SetChatInterval(c.interval);
        // Set before entering, because the core takes the own user's record on the way in.
        self_ = MakeUser(kOwnID, "小明", c.level, c.role);
        EnterProbed();
        Join();
        EXPECT_EQ(view_.Lines, (std::vector<std::string>{"1927", "memo "}))
            << int(c.level) << " " << int(c.role) << " " << c.interval;
    }
    core_.reset();
    view_.Take();
    self_ = MakeUser(kOwnID, "游客", 16, 0);
    room_.SetChatInterval(5);
    EnterProbed();
    Join();
    EXPECT_EQ(view_.With("system").size(), 1u) << "visitors wait as registered members do";
}

TEST_F(RoomCoreTest, TheJoinAnswersBigGiftsGoToTheGiftsHookClampedToTheBytes) {
    EnterProbed();
    std::vector<std::size_t> counts;
    Ctx().JoinBigGifts = [&](const RoomPacket& answer, std::size_t count) {
        EXPECT_GE(answer.size(), std::min<std::size_t>(answer.size(), 34) + count * 216);
        counts.push_back(count);
    };
    // Records of 216 bytes start at 34. The second answer claims 1000 but holds (566 - 34) / 216 =
    // 2 whole ones; the third ends before 34 and gives 0 instead of a negative size.
    Receive(Incoming(20111, 34 + 2 * 216).U32(26, 2).Take());
    Receive(Incoming(20111, 34 + 2 * 216 + 100).U32(26, 1000).Take());
    Receive(Incoming(20111, 30).U32(26, 3).Take());
    EXPECT_EQ(counts, (std::vector<std::size_t>{2, 2, 0}));
}

TEST_F(RoomCoreTest, AnUnansweredRequestGivesItsTimeOutTipOnceAfterTenSeconds) {
    EnterProbed();
    Ctx().OverTime.Add(19001, 42);
    // 332 ticks of 30 ms stop at 9960 ms, just under the ten seconds; two more reach 10020 ms.
    for (int i = 0; i < 332; ++i) Tick();  // 9960 ms
    EXPECT_TRUE(view_.Lines.empty());
    Tick(2);
    EXPECT_EQ(view_.Lines,
              std::vector<std::string>{"tip 2 0 网络超时!查看用户(42)信息失败!请稍候再试!"});
    Tick(400);
    EXPECT_EQ(view_.Lines.size(), 1u);
}

}  // namespace
}  // namespace kal::room::test

namespace kal::room::test {
namespace {

// The list has a 24-byte head with its count at 20, so the second 881-byte record starts at 905. A
// single member follows a 20-byte head, 901 bytes in all.
TEST(RoomRigTest, TheMemberPacketBuildersFollowTheirLayouts) {
    const RoomPacket list = MemberListPacket({MakeUser(5, "a"), MakeUser(6, "b")});
    ASSERT_EQ(list.size(), 24u + 2 * 881);
    RoomPacketReader r(list);
    EXPECT_EQ(r.U32(4), 20121u);
    EXPECT_EQ(r.U32(20), 2u);
    EXPECT_EQ(TUserInfo_Chat::Read(list, 24 + 881)->NickName(), "b");
    const RoomPacket entered = MemberEnteredPacket(MakeUser(7, "c"));
    ASSERT_EQ(entered.size(), 901u);
    EXPECT_EQ(RoomPacketReader(entered).U32(8), 7u);
    EXPECT_EQ(TUserInfo_Chat::Read(entered, 20)->UserID(), 7u);
    EXPECT_EQ(RoomPacketReader(MemberLeftPacket(9)).U32(8), 9u);
}

}  // namespace
}  // namespace kal::room::test

namespace kal::room::test {
namespace {

// OwnUser gives a reference that changes its target: SelfInfo until the member list holds the own
// id, the listed record afterwards. A reference kept across that moment would point at the old
// record.
TEST_F(RoomRig, TheOwnRecordIsTheListedOneOnceTheListHoldsIt) {
    ASSERT_TRUE(Enter());
    EXPECT_EQ(&Ctx().OwnUser(), &Ctx().SelfInfo);
    TUserInfo_Chat listed = self_;
    listed.SetCoins(500);
    Ctx().Members.Add(listed);
    EXPECT_EQ(Ctx().OwnUser().Coins(), 500u);
    EXPECT_NE(&Ctx().OwnUser(), &Ctx().SelfInfo);
}

// With id 0 the lookup must fall back to SelfInfo and must not put a member into the list.
TEST_F(RoomRig, AnOwnIdOfZeroNeverMakesThePseudoMember) {
    self_.SetUserID(0);
    ASSERT_TRUE(Enter());
    EXPECT_EQ(&Ctx().OwnUser(), &Ctx().SelfInfo);
    EXPECT_EQ(Ctx().Members.Count(), 0u);
}

}  // namespace
}  // namespace kal::room::test
