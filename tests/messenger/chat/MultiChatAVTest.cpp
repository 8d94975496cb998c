// The multi-person chat's panels and its users of the shared sender, on recording fakes: which
// panel takes a stream, what the own video takes and gives back, and "语音".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messenger/chat/MultiChatAV.h"

namespace kal::test {
namespace {

constexpr std::uint32_t kOwn = 10001;
constexpr std::uint32_t kRelayIP = 0x0100007f;
constexpr std::uint16_t kRelayPort = 9100;
constexpr std::uint32_t kVideoSingle = 77;

// A panel that records what it was told, as a TkalAVRecv would act on it.
class FakePanel : public TMultiAVPanel {
public:
    void Start(std::uint32_t userId, const std::string& nickName, std::uint32_t relayIP,
               std::uint16_t relayPort, std::uint32_t registration) override {
        calls.push_back("Start " + std::to_string(userId) + " " + nickName + " " +
                        std::to_string(relayIP) + ":" + std::to_string(relayPort) + " " +
                        std::to_string(registration));
        user = userId;
        active = true;
        audio = true;  // a start plays its sound
    }
    void Stop() override {
        calls.push_back("Stop");
        active = false;
    }
    void PauseAudio() override { audio = false; }
    void ResumeAudio() override { audio = true; }
    bool Active() const override { return active; }
    std::uint32_t UserID() const override { return user; }

    std::vector<std::string> calls;
    std::uint32_t user = 0;
    bool active = false;
    bool audio = false;
};

// The main window's count of users, and the microphone switch.
class FakeSender : public TSharedAVSender {
public:
    void StartAVSend() override { ++users, ++starts; }
    void StopAVSend() override { --users, ++stops; }
    void EnableAudio(bool on) override { microphone = on; }

    int users = 0;
    int starts = 0;
    int stops = 0;
    bool microphone = true;
};

class MultiChatAVTest : public ::testing::Test {
protected:
    static std::array<TMultiAVPanel*, TMultiChatAV::kPanelCount> Pointers(
        std::array<FakePanel, TMultiChatAV::kPanelCount>& panels) {
        std::array<TMultiAVPanel*, TMultiChatAV::kPanelCount> p{};
        for (std::size_t i = 0; i < panels.size(); ++i) p[i] = &panels[i];
        return p;
    }
    static TMultiAVStream Stream(std::uint32_t id) {
        return {id, "u" + std::to_string(id), kRelayIP, kRelayPort};
    }

    std::array<FakePanel, TMultiChatAV::kPanelCount> panels;
    FakeSender sender;
    TMultiChatAV av{Pointers(panels), sender, kVideoSingle};
};

TEST_F(MultiChatAVTest, MembersTakeTheFirstFreePanelAndNeverTheOwn) {
    for (std::uint32_t id = 20001; id <= 20005; ++id)
        EXPECT_EQ(av.StartMember(Stream(id)), static_cast<int>(id - 20001));
    EXPECT_EQ(panels[0].calls, (std::vector<std::string>{"Start 20001 u20001 16777343:9100 77"}));
    // All five busy: the sixth stream is not shown, the own panel stays free.
    EXPECT_EQ(av.StartMember(Stream(20006)), -1);
    EXPECT_FALSE(panels[TMultiChatAV::kOwnPanel].active);

    // A freed panel is the next one taken.
    EXPECT_EQ(av.StopUser(20003), 2);
    EXPECT_EQ(av.StartMember(Stream(20007)), 2);
    EXPECT_EQ(av.PanelUsers(),
              (std::array<std::uint32_t, 6>{20001, 20002, 20007, 20004, 20005, 0}));
    EXPECT_EQ(sender.starts, 0);  // others' streams take nothing of the own sender
}

TEST_F(MultiChatAVTest, StoppingByUserFindsOnlyActivePanels) {
    av.StartMember(Stream(20001));
    av.StartOwn(Stream(kOwn));
    EXPECT_EQ(av.FindUserPanel(kOwn), TMultiChatAV::kOwnPanel);
    // A member who left is looked for among the members' panels only.
    EXPECT_EQ(av.StopMember(kOwn), -1);
    EXPECT_TRUE(panels[TMultiChatAV::kOwnPanel].active);
    EXPECT_EQ(av.StopMember(20001), 0);
    EXPECT_EQ(av.StopMember(20001), -1);  // stopped once
    EXPECT_EQ(panels[0].calls.back(), "Stop");
    EXPECT_EQ(panels[0].calls.size(), 2u);
    // Nobody is user 0, and a panel that shows nobody is not stopped again.
    EXPECT_EQ(av.StopUser(0), -1);
    EXPECT_EQ(av.StopUser(20009), -1);
}

TEST_F(MultiChatAVTest, TheOwnVideoTakesOneUserEachStartAndPausesItsOwnSound) {
    av.StartOwn(Stream(kOwn));
    FakePanel& own = panels[TMultiChatAV::kOwnPanel];
    EXPECT_EQ(own.calls, (std::vector<std::string>{"Start 10001 u10001 16777343:9100 77"}));
    EXPECT_FALSE(own.audio);
    EXPECT_EQ(sender.users, 1);

    // Started again (a later invitation): one more user, the panel is not restarted.
    av.StartOwn(Stream(kOwn));
    EXPECT_EQ(own.calls.size(), 1u);
    EXPECT_EQ(sender.users, 2);
    EXPECT_EQ(av.Held(), 2);

    // The own video's end gives one back; the close gives back the rest, and only once.
    EXPECT_TRUE(av.StopOwn());
    EXPECT_FALSE(own.active);
    EXPECT_EQ(sender.users, 1);
    av.ReleaseAll();
    av.ReleaseAll();
    EXPECT_EQ(sender.users, 0);
    EXPECT_EQ(sender.stops, 2);
    EXPECT_FALSE(av.StopOwn());  // nothing held: nothing given back
    EXPECT_EQ(sender.users, 0);
}

TEST_F(MultiChatAVTest, ClosingWhileTheOwnVideoRunsGivesEveryUserBack) {
    av.StartOwn(Stream(kOwn));
    av.StartMember(Stream(20001));
    av.StartOwn(Stream(kOwn));
    av.StopAll();
    av.ReleaseAll();
    for (const FakePanel& p : panels) EXPECT_FALSE(p.active);
    EXPECT_EQ(panels[0].calls.back(), "Stop");
    EXPECT_EQ(sender.starts, 2);
    EXPECT_EQ(sender.users, 0);
}

TEST_F(MultiChatAVTest, VoiceSwitchesTheMicrophoneAndEveryPanelsSound) {
    av.StartMember(Stream(20001));
    av.StartOwn(Stream(kOwn));
    av.SetAudio(false);
    EXPECT_FALSE(sender.microphone);
    for (const FakePanel& p : panels) EXPECT_FALSE(p.audio);
    // A stream that starts while the sound is off stays silent.
    av.StartMember(Stream(20002));
    EXPECT_FALSE(panels[1].audio);

    av.SetAudio(true);
    EXPECT_TRUE(sender.microphone);
    // Every panel resumes, the own one included.
    for (const FakePanel& p : panels) EXPECT_TRUE(p.audio);
}

}  // namespace
}  // namespace kal::test
