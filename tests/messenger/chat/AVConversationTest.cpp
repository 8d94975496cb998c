// The one-to-one audio/video conversation as a state machine, against one recording fake that
// stands in for the window, the commands, the shared sender, the two panels and the mixer, and
// writes everything they are asked for into one ordered log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "messenger/chat/AVConversation.h"
#include "support/FakeClock.h"

namespace kal {
namespace {

using ::testing::ElementsAreArray;

// Copies the four parts in address order, so the value's bytes in memory are those of a
// network-order address on either kind of host. Ip(127, 0, 0, 1) reads as 0x0100007F on a
// little-endian machine; comparing or printing it as a plain number would mislead.
std::uint32_t Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    const std::uint8_t bytes[4] = {a, b, c, d};
    std::uint32_t v = 0;
    std::memcpy(&v, bytes, 4);
    return v;
}

const char* Name(TAVPanel p) { return p == TAVPanel::Friend ? "friend" : "self"; }

// One object implements all five interfaces, so calls made through different ones land in a single
// list and their relative order can be checked. Besides the log it keeps just enough state to
// answer the conversation's questions: relay address, running panels and mixer volumes.
struct Recorder final : TAVConversationView, TAVCommands, TAVSender, TAVPanels, TAVMixer {
    std::vector<std::string> log;
    // Zero address and port stand for a relay the server has not named yet. Rig::Relay() fills
    // them in.
    std::uint32_t relayIP = 0;
    std::uint16_t relayPort = 0;
    // Indexed by the numeric value of TAVPanel, so the enum's two panels must stay 0 and 1.
    bool active[2] = {false, false};
    // Volume by mixer line. The two starting values come back as "sliders 1000 2000" when the page
    // opens.
    std::map<int, std::uint16_t> lines{{0, 1000}, {1, 2000}};
    // Starts minus stops, not clamped: a sender stopped twice shows as -1 and one kept shows as 1,
    // so 0 after a call proves the two balance.
    int senderCount = 0;

    void Log(std::string s) { log.push_back(std::move(s)); }
    static std::string B(bool v) { return v ? "video" : "audio"; }

    // view
    void Notice(const std::string& text) override { Log("notice " + text); }
    void Trace(const std::string& line) override { Log("trace " + line); }
    void ShowAVInviteSent(const std::string& id, bool v) override {
        Log("block sent " + id + " " + B(v));
    }
    void ShowAVInviteReceived(const std::string& id, bool v) override {
        Log("block received " + id + " " + B(v));
    }
    void MarkAVAnswered(const std::string& id, bool v, bool accepted) override {
        Log("mark answered " + id + " " + B(v) + (accepted ? " accepted" : " declined"));
    }
    void MarkAVCancelled(const std::string& id, bool v) override {
        Log("mark cancelled " + id + " " + B(v));
    }
    void MarkAVEnded(const std::string& id, bool v, bool byPartner) override {
        Log("mark ended " + id + " " + B(v) + (byPartner ? " by friend" : " by me"));
    }
    void ShowAVPage(bool shown) override { Log(shown ? "page show" : "page hide"); }
    void SetSliders(std::uint16_t vol, std::uint16_t mic) override {
        Log("sliders " + std::to_string(vol) + " " + std::to_string(mic));
    }
    void EnableSliders(bool on) override { Log(on ? "sliders on" : "sliders off"); }
    // No time passes here: the request is only logged, and a case plays the expiry itself by
    // calling TmerAVTimer().
    void StartTimer(int ms) override { Log("timer " + std::to_string(ms)); }
    void StopTimer() override { Log("timer off"); }

    // commands
    void SendGetAVServer() override { Log("send 19050"); }
    void SendAVRequest() override { Log("send 50011"); }
    void SendAVAddress() override { Log("send 50007"); }
    void SendAVResponse(bool accept) override {
        Log(accept ? "send 50013 accept" : "send 50013 decline");
    }
    void SendAVCancel() override { Log("send 50012"); }
    void SendAVStop() override { Log("send 50014"); }
    // The questions the conversation asks (this one, the port, Active and GetMixerVolume) leave no
    // log line, so asking more or less often breaks no expected sequence.
    std::uint32_t AVRelayIP() const override { return relayIP; }
    std::uint16_t AVRelayPort() const override { return relayPort; }

    // sender
    void StartAVSend() override {
        ++senderCount;
        Log("sender start");
    }
    void StopAVSend() override {
        --senderCount;
        Log("sender stop");
    }
    void EnableAudio(bool on) override { Log(on ? "microphone on" : "microphone off"); }

    // panels
    void Start(TAVPanel p, std::uint32_t id, const std::string& nick, std::uint32_t value,
               std::uint8_t flag, std::uint32_t ip, std::uint16_t port,
               std::uint32_t reg) override {
        // The panel counts as running from here until Stop(), and Active() reports just that. The
        // numbers are logged as unsigned decimals, so a value with all 32 bits set reads
        // 4294967295.
        active[static_cast<int>(p)] = true;
        Log(std::string("start ") + Name(p) + " " + std::to_string(id) + " " + nick + " value " +
            std::to_string(value) + " flag " + std::to_string(flag) + " at " +
            TAVConversation::RelayText(ip) + ":" + std::to_string(port) + " reg " +
            std::to_string(reg));
    }
    void Stop(TAVPanel p) override {
        // A stop is logged even if the panel was not running. That is why declined and cancelled
        // invitations, whose panels may never have started, still expect "stop friend" and "stop
        // self".
        active[static_cast<int>(p)] = false;
        Log(std::string("stop ") + Name(p));
    }
    void DisableVideo(TAVPanel p) override { Log(std::string("no video ") + Name(p)); }
    void PauseAudio(TAVPanel p) override { Log(std::string("pause ") + Name(p)); }
    void ResumeAudio(TAVPanel p) override { Log(std::string("resume ") + Name(p)); }
    bool Active(TAVPanel p) const override { return active[static_cast<int>(p)]; }

    // mixer
    void SetMixerVolume(int line, std::uint16_t v) override {
        // Stored as well as logged, so a later GetMixerVolume() of the same line returns the new
        // value.
        lines[line] = v;
        Log("line " + std::to_string(line) + " = " + std::to_string(v));
    }
    // The map's operator[] adds a line it does not know with volume 0, so asking for an unlisted
    // line gives 0 instead of failing.
    std::uint16_t GetMixerVolume(int line) override { return lines[line]; }
    void SetRecordSource(int index) override { Log("record source " + std::to_string(index)); }
};

// The clock's reading when a conversation begins becomes its session id, hence the "5000" in most
// expected lines. A case that needs another id sets the clock first.
constexpr std::uint32_t kStart = 5000;
// The own and the friend's relay differ in address and port, so a logged "start" line shows which
// of the two a panel was given. Mixing them up would fail the sequences.
const std::uint32_t kOwnRelay = Ip(127, 0, 0, 1);
constexpr std::uint16_t kOwnPort = 9000;
const std::uint32_t kFriendRelay = Ip(127, 0, 0, 2);
constexpr std::uint16_t kFriendPort = 9100;

// A conversation wired to the recorder and a clock that moves only when told. The members are
// built in declaration order, so the recorder and the clock must stay above `av`, whose
// constructor receives them.
struct Rig {
    Recorder r;
    test::FakeClock clock{kStart};
    TAVConversation av{r, r, r, r, r, clock};
    // The friend is 2 "B", this side is 1 "A" and the registration is 7, as the "start" lines
    // repeat them.
    Rig() { av.SetParties({2, "B", 1, "A", 7, -1}); }
    // Plays the server's answer to 19050. It has to come before TmerAVTimer(), which reads the
    // address; without it the attempt ends with the failure notice. The address stays set for
    // later invitations of the same rig.
    void Relay() {
        r.relayIP = kOwnRelay;
        r.relayPort = kOwnPort;
    }
    // Forgets what the steps so far asked for: a case then checks only what follows.
    void Mark() { r.log.clear(); }
};

// --- the sequences up to the conversation, shared by the cases -------------------------------

void OwnVideoRunning(Rig& g) {
    // The order is the protocol's: the click asks for a relay, the timer's tick finds it and sends
    // the invitation, the friend's accept starts the own panel, and the friend's own request then
    // starts the friend's panel. Afterwards both panels run and the sender is held once.
    g.av.tmVideoStartClick();
    g.Relay();
    g.av.TmerAVTimer();
    g.av.WMAVResponse(true);
    g.av.WMAVRequest(kFriendRelay, kFriendPort);
}

// An address message (50007) reaching an idle side is an audio invitation; the request message
// (50011) is the video one. The invitation stays unanswered here, so no panel runs and the sender
// is not held.
void FriendsAudioInvitation(Rig& g) { g.av.WMAVAddress(kFriendRelay, kFriendPort); }

void FriendsVideoAccepted(Rig& g) {
    // The invited side's order: the request already names the friend's relay, so accepting starts
    // the friend's panel at once. The own panel has to wait for the own relay, the tick that sends
    // this side's request, and the friend's answer to it.
    g.av.WMAVRequest(kFriendRelay, kFriendPort);
    g.av.VHAccept();
    g.Relay();
    g.av.TmerAVTimer();
    g.av.WMAVResponse(true);
}

// One row of the table. The log is emptied between `before` and `steps`, and `expected` is the
// complete log of `steps`: an additional, missing or swapped line fails the case.
struct Sequence {
    const char* name;
    std::function<void(Rig&)> before;  // what happened earlier (not checked here)
    std::function<void(Rig&)> steps;
    std::vector<std::string> expected;
};

// The table is built on the first call, which is the test registration during static
// initialization. Being a local static it is ready by then, and references to its rows stay valid
// for the whole run.
const std::vector<Sequence>& Sequences() {
    static const std::vector<Sequence> table = {
        {"own video invitation, accepted by the friend, ended with the button",
         nullptr,
         [](Rig& g) {
             OwnVideoRunning(g);
             g.av.btnStopAVClick();
         },
         {"notice 进行视频连接初始化...", "send 19050", "timer 2000",
          // 2 s later, the relay address is there
          "timer off", "trace 127.0.0.1:9000", "page show", "sliders 1000 2000", "send 50011",
          "sender start", "block sent 5000 video",
          // the friend accepts: the own panel, muted
          "mark answered 5000 video accepted",
          "start self 1 A value 4294967295 flag 0 at 127.0.0.1:9000 reg 7", "pause self",
          "trace 打开自己视频: 127.0.0.1:9000",
          // the friend's own request: the friend's panel on the friend's relay
          "start friend 2 B value 0 flag 0 at 127.0.0.2:9100 reg 7",
          "trace 打开对方视频: 127.0.0.2:9100", "send 50013 accept",
          // 结束: the friend is told before the own panels and sending go
          "send 50014", "page hide", "mark ended 5000 video by me", "stop friend", "stop self",
          "sender stop"}},
        {"the friend's video invitation accepted, ended by the friend",
         nullptr,
         [](Rig& g) {
             // Moved on before the request arrives: the id 6000 shows that the clock is read when
             // the invitation comes in, not when the conversation object is made.
             g.clock.Set(6000);
             FriendsVideoAccepted(g);
             // Ended from the other side, so no 50014 goes back. The block is marked before the
             // page hides, the reverse of the order when this side ends the call.
             g.av.WMAVStop();
         },
         {"page show",
          "sliders 1000 2000",
          "block received 6000 video",
          "start friend 2 B value 0 flag 0 at 127.0.0.2:9100 reg 7",
          "send 50013 accept",
          "mark answered 6000 video accepted",
          "notice 进行视频连接初始化...",
          "send 19050",
          "timer 2000",
          "timer off",
          "trace 127.0.0.1:9000",
          "send 50011",
          "sender start",
          "start self 1 A value 4294967295 flag 0 at 127.0.0.1:9000 reg 7",
          "pause self",
          "trace 打开自己视频: 127.0.0.1:9000",
          "mark ended 6000 video by friend",
          "page hide",
          "stop friend",
          "stop self",
          "sender stop"}},
        {"the friend's audio invitation accepted: video disabled on both panels",
         nullptr,
         [](Rig& g) {
             FriendsAudioInvitation(g);
             g.av.VHAccept();
             g.Relay();
             g.av.TmerAVTimer();
             g.av.WMAVResponse(true);
             // The link in the transcript ends the call just as the button does: 50014 first, then
             // the page, the block, the panels and the sender.
             g.av.VHStop();
         },
         {"page show",
          "sliders 1000 2000",
          "block received 5000 audio",
          "start friend 2 B value 0 flag 0 at 127.0.0.2:9100 reg 7",
          "no video friend",
          "send 50013 accept",
          "mark answered 5000 audio accepted",
          "notice 进行音频连接初始化...",
          "send 19050",
          "timer 2000",
          "timer off",
          "trace 127.0.0.1:9000",
          "send 50007",
          "sender start",
          "start self 1 A value 4294967295 flag 0 at 127.0.0.1:9000 reg 7",
          "pause self",
          "trace 打开自己视频: 127.0.0.1:9000",
          "no video self",
          "send 50014",
          "page hide",
          "mark ended 5000 audio by me",
          "stop friend",
          "stop self",
          "sender stop"}},
        {"own audio invitation: 50007, and the friend's audio request starts a panel without "
         "video",
         nullptr,
         [](Rig& g) {
             g.av.tmAudioStartClick();
             g.Relay();
             g.av.TmerAVTimer();
             // Drops the lines of the invitation itself; the expected list starts with the
             // friend's answer.
             g.Mark();
             g.av.WMAVResponse(true);
             // The same message that would invite an idle side is here the second half of the own
             // invitation: it starts the friend's panel and is accepted at once, with no new
             // block.
             g.av.WMAVAddress(kFriendRelay, kFriendPort);
         },
         {"mark answered 5000 audio accepted",
          "start self 1 A value 4294967295 flag 0 at 127.0.0.1:9000 reg 7", "pause self",
          "trace 打开自己视频: 127.0.0.1:9000", "no video self",
          "start friend 2 B value 0 flag 0 at 127.0.0.2:9100 reg 7", "no video friend",
          "send 50013 accept"}},
        {"the friend declines: the page goes, the sender is given back",
         nullptr,
         [](Rig& g) {
             g.av.tmVideoStartClick();
             g.Relay();
             g.av.TmerAVTimer();
             g.Mark();
             // The sender had started together with the invitation, so a refusal must stop it. The
             // side that declines has not started sending, and its sequence below has no "sender
             // stop".
             g.av.WMAVResponse(false);
         },
         {"mark answered 5000 video declined", "page hide", "stop friend", "stop self",
          "sender stop"}},
        {"after a decline a new invitation starts at once, with a new id",
         nullptr,
         [](Rig& g) {
             g.av.tmVideoStartClick();
             g.Relay();
             g.av.TmerAVTimer();
             g.av.WMAVResponse(false);
             // A later time makes the second id differ from the first, so the new block cannot be
             // confused with the declined one.
             g.clock.Set(7000);
             g.Mark();
             g.av.tmVideoStartClick();
             // The relay address is still set from the first attempt, yet 19050 is sent and the
             // two seconds are waited again.
             g.av.TmerAVTimer();
         },
         {"notice 进行视频连接初始化...", "send 19050", "timer 2000", "timer off",
          "trace 127.0.0.1:9000", "page show", "sliders 1000 2000", "send 50011", "sender start",
          "block sent 7000 video"}},
        {"the own decline: 50013 refused, nothing started",
         FriendsAudioInvitation,
         [](Rig& g) { g.av.VHdecline(); },
         {"send 50013 decline", "mark answered 5000 audio declined", "page hide", "stop friend",
          "stop self"}},
        {"the own cancel of an unanswered invitation",
         nullptr,
         [](Rig& g) {
             g.av.tmVideoStartClick();
             g.Relay();
             g.av.TmerAVTimer();
             g.Mark();
             // The block is marked and the friend told (50012) before anything is torn down.
             g.av.VHCancel();
         },
         {"mark cancelled 5000 video", "send 50012", "page hide", "stop friend", "stop self",
          "sender stop"}},
        {"the friend cancels the invitation",
         FriendsAudioInvitation,
         [](Rig& g) { g.av.WMAVCancel(); },
         {"mark cancelled 5000 audio", "page hide", "stop friend", "stop self"}},
        {"both press 结束 at once: the friend's stop finds this side idle",
         OwnVideoRunning,
         [](Rig& g) {
             // The first end does all the work; the friend's stop and the link afterwards must add
             // no line, or the sender would be given back twice.
             g.av.btnStopAVClick();
             g.av.WMAVStop();
             g.av.VHStop();
         },
         {"send 50014", "page hide", "mark ended 5000 video by me", "stop friend", "stop self",
          "sender stop"}},
        {"no relay address after 2 s: the conversation ends here, the friend is not told",
         nullptr,
         [](Rig& g) {
             g.av.tmVideoStartClick();
             // The relay is still 0 at the tick. Page, sender and block come only after the
             // address check, so there is no "page hide", "sender stop" or block mark to expect.
             g.av.TmerAVTimer();
         },
         {"notice 进行视频连接初始化...", "send 19050", "timer 2000", "timer off",
          "notice 提示:打开视频通道失败,无法进行音视频聊天!", "stop friend", "stop self"}},
        {"an ended conversation stops its timer: it never reports a failed channel afterwards",
         FriendsAudioInvitation,
         [](Rig& g) {
             g.av.VHAccept();
             g.av.WMAVStop();
             // A tick arriving after the end: the timer is already off and the conversation idle,
             // so nothing may follow "timer off".
             g.av.TmerAVTimer();
         },
         {"start friend 2 B value 0 flag 0 at 127.0.0.2:9100 reg 7", "no video friend",
          "send 50013 accept", "mark answered 5000 audio accepted", "notice 进行音频连接初始化...",
          "send 19050", "timer 2000", "mark ended 5000 audio by friend", "page hide", "stop friend",
          "stop self", "timer off"}},
        {"视频聊天 during an audio conversation changes nothing",
         FriendsAudioInvitation,
         [](Rig& g) {
             // The invitation has not even been answered, but the kind is already set, and both
             // clicks get the notice that names the running kind.
             g.av.tmVideoStartClick();
             g.av.tmAudioStartClick();
         },
         {"notice 正在进行音频聊天!", "notice 正在进行音频聊天!"}},
        {"音频对话 during a video conversation changes nothing",
         OwnVideoRunning,
         [](Rig& g) { g.av.tmAudioStartClick(); },
         {"notice 正在进行视频聊天!"}},
        {"closing the window mid-call stops the panels, gives the sender back once, sends nothing",
         OwnVideoRunning,
         [](Rig& g) {
             g.av.Close();
             // Closing again repeats the harmless panel stops, but the sender is released only
             // while it is held.
             g.av.Close();
         },
         {"stop friend", "stop self", "sender stop", "stop friend", "stop self"}},
        {"开启语音 off and on: the microphone and both panels, the muted own one included",
         OwnVideoRunning,
         [](Rig& g) {
             g.av.chkOpenAVClick(false);
             g.av.chkOpenAVClick(true);
         },
         {"sliders off", "microphone off", "pause friend", "pause self", "sliders on",
          "microphone on", "resume friend", "resume self"}},
        {"the sliders and the recording source",
         nullptr,
         [](Rig& g) {
             g.av.sldVolChange(300);
             g.av.sldMicChange(40000);
             g.av.AudioSetClick(2);
             g.av.AudioSetClick(3);
         },
         {"line 0 = 300", "line 1 = 40000", "line 3 = 40000", "record source 2"}},
        {"links and answers of no conversation do nothing",
         nullptr,
         [](Rig& g) {
             // Each call here needs a conversation to act on. WMAVRequest and WMAVAddress are left
             // out because on an idle side they begin one.
             g.av.VHAccept();
             g.av.VHdecline();
             g.av.VHCancel();
             g.av.VHStop();
             g.av.btnStopAVClick();
             g.av.WMAVResponse(true);
             g.av.WMAVCancel();
             g.av.WMAVStop();
             g.av.TmerAVTimer();
         },
         {}},
        {"the inviter's own links to accept or decline do nothing",
         nullptr,
         [](Rig& g) {
             g.av.tmVideoStartClick();
             // Only the click has happened, no tick: the side counts as the inviter from the click
             // on, before any invitation is sent.
             g.Mark();
             g.av.VHAccept();
             g.av.VHdecline();
         },
         {}},
    };
    return table;
}

// The parameter is a row's index in Sequences(), not the row itself.
class AVConversationSequence : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AVConversationSequence, AsksForExactlyThisInOrder) {
    const Sequence& s = Sequences()[GetParam()];
    SCOPED_TRACE(s.name);
    Rig g;
    // A row with nullptr holds an empty std::function, and calling that would throw
    // std::bad_function_call.
    if (s.before) s.before(g);
    g.Mark();
    s.steps(g);
    EXPECT_THAT(g.r.log, ElementsAreArray(s.expected));
}

// Range leaves out its end, so the indices run from 0 to size() - 1. The index is part of each
// test's name: a row inserted in the middle renumbers those after it, while the trace in the test
// still gives the row's own name.
INSTANTIATE_TEST_SUITE_P(Table, AVConversationSequence,
                         ::testing::Range<std::size_t>(0, Sequences().size()));

TEST(AVConversation, EveryEndReturnsToIdleWithTheSenderGivenBack) {
    const std::vector<std::function<void(TAVConversation&)>> ends = {
        [](TAVConversation& a) { a.btnStopAVClick(); },
        [](TAVConversation& a) { a.VHStop(); },
        [](TAVConversation& a) { a.WMAVStop(); },
        [](TAVConversation& a) { a.Close(); },
    };
    // A fresh rig for each way to end, so no end profits from what an earlier one cleaned up.
    for (const auto& end : ends) {
        Rig g;
        OwnVideoRunning(g);
        // Checked before the end as well: without a sender held at this point, the zeros below
        // would prove nothing.
        EXPECT_TRUE(g.av.HoldsSender());
        EXPECT_EQ(g.r.senderCount, 1);
        end(g.av);
        EXPECT_EQ(g.av.AVKind(), TAVKind::None);
        EXPECT_FALSE(g.av.IsAVInviter());
        EXPECT_FALSE(g.av.HoldsSender());
        EXPECT_EQ(g.r.senderCount, 0);
        EXPECT_FALSE(g.r.Active(TAVPanel::Friend));
        EXPECT_FALSE(g.r.Active(TAVPanel::Self));
        // The id stays until the next conversation.
        EXPECT_EQ(g.av.AVSessionID(), "5000");
    }
}

TEST(AVConversation, AFriendsRequestDuringACallKeepsTheSessionIdAndTakesTheNewRelay) {
    Rig g;
    FriendsVideoAccepted(g);
    // If the request below began a new conversation, its id would be "9999"; the unchanged "5000"
    // shows that it did not.
    g.clock.Set(9999);
    g.av.WMAVAddress(Ip(127, 0, 0, 3), 9300);
    EXPECT_EQ(g.av.AVSessionID(), "5000");
    EXPECT_EQ(g.av.AVKind(), TAVKind::Audio);
    EXPECT_EQ(g.av.PeerRelayIP(), Ip(127, 0, 0, 3));
    EXPECT_EQ(g.av.PeerRelayPort(), 9300);
}

TEST(AVConversation, ARequestNamingNoUsableRelayChangesNothing) {
    // The refused groups: port 0 even with a good address, a first part of 0, and first parts from
    // 224 up, which are multicast, reserved and broadcast addresses and name no single host.
    const std::pair<std::uint32_t, std::uint16_t> refused[] = {
        {Ip(127, 0, 0, 2), 0},          {Ip(0, 0, 0, 0), 9100},   {Ip(0, 1, 2, 3), 9100},
        {Ip(224, 0, 0, 1), 9100},       {Ip(239, 1, 1, 1), 9100}, {Ip(240, 0, 0, 1), 9100},
        {Ip(255, 255, 255, 255), 9100},
    };
    for (const auto& [ip, port] : refused) {
        SCOPED_TRACE(TAVConversation::RelayText(ip) + ":" + std::to_string(port));
        EXPECT_FALSE(TAVConversation::UsableRelay(ip, port));
        // Tried both on an idle side, where the message would be an invitation, and on an inviter
        // already accepted, where it would start the friend's panel.
        for (bool inviter : {false, true}) {
            Rig g;
            if (inviter) {
                g.av.tmVideoStartClick();
                g.Relay();
                g.av.TmerAVTimer();
                g.av.WMAVResponse(true);
            }
            // None for the idle side, Video for the inviter; the refused messages must leave
            // either as it was.
            const TAVKind kind = g.av.AVKind();
            g.Mark();
            g.av.WMAVRequest(ip, port);
            g.av.WMAVAddress(ip, port);
            EXPECT_EQ(g.av.AVKind(), kind);
            EXPECT_EQ(g.av.PeerRelayIP(), 0u);
            EXPECT_FALSE(g.r.Active(TAVPanel::Friend));
            // A refusal may leave trace lines but no notice, command, block or panel call. rfind
            // with position 0 matches only at the start of the line, so it tests the prefix.
            for (const std::string& line : g.r.log) EXPECT_EQ(line.rfind("trace ", 0), 0u) << line;
        }
    }
    for (const std::uint32_t ip : {Ip(127, 0, 0, 1), Ip(10, 1, 2, 3), Ip(223, 255, 255, 254)})
        EXPECT_TRUE(TAVConversation::UsableRelay(ip, 1));
}

TEST(AVConversation, ThePageShowsOnceAndReadsTheMixerWhenItOpens) {
    Rig g;
    // Set before the call starts, because the volumes are read when the page opens. Values other
    // than the recorder's defaults show that they really come from the mixer.
    g.r.lines = {{0, 12345}, {1, 54321}};
    OwnVideoRunning(g);
    EXPECT_TRUE(g.av.PageShown());
    // The log was not cleared, so this counts over the whole call: the answer and the friend's
    // request, which come after the page is open, must not show it again.
    const auto shown = std::count(g.r.log.begin(), g.r.log.end(), "page show");
    EXPECT_EQ(shown, 1);
    EXPECT_NE(std::find(g.r.log.begin(), g.r.log.end(), "sliders 12345 54321"), g.r.log.end());
}

}  // namespace
}  // namespace kal
