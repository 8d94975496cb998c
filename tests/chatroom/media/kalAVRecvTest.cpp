#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "avengine/kalAVSend.h"
#include "chatroom/media/RoomAVSend.h"
#include "chatroom/media/kalAVRecv.h"
#include "support/UdpCapture.h"

namespace kal::room {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRelay = 0x0100007F;

// What the panel's events reported, one line each.
struct EventLog {
    std::vector<std::string> lines;
    void Add(std::string line) { lines.push_back(std::move(line)); }
};

void Bind(TkalAVRecv& panel, EventLog& log) {
    const auto user = [&log](const char* name) {
        return [&log, name](TRoomMicPanel&, std::uint32_t id) {
            log.Add(std::string(name) + " " + std::to_string(id));
        };
    };
    panel.OnSelectUser = user("select");
    panel.OnCloseVideo = user("close");
    panel.OnHomeVideo = user("home");
    panel.OnPopupMenu = user("popup");
    panel.OnDispInfo = user("info");
    const auto sw = [&log](const char* name) {
        return
            [&log, name](TRoomMicPanel&, std::uint32_t id, bool on, const std::string&, int slot) {
                log.Add(std::string(name) + " " + std::to_string(id) + " " + (on ? "on" : "off") +
                        " slot " + std::to_string(slot));
            };
    };
    panel.OnVideoSwitch = sw("video");
    panel.OnAudioSwitch = sw("audio");
    panel.OnOperateUser = [&log](TRoomMicPanel&, std::uint32_t id, int, int) {
        log.Add("operate " + std::to_string(id));
    };
    const auto text = [&log](const char* name) {
        return [&log, name](TRoomMicPanel&, std::uint32_t id, const std::string& t, bool on) {
            log.Add(std::string(name) + " " + std::to_string(id) + " " +
                    fs::path(t).filename().string() + " " + (on ? "1" : "0"));
        };
    };
    panel.OnRecordAV = text("record");
    panel.OnReqRecordAV = text("askrecord");
    panel.OnCaptureVideo = text("capture");
}

class MicPanel : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "kal-media-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        folder_ = tmpl;
        panel_.Init("Picture/", 1);
        panel_.SetMicPosition(2);
        panel_.SetCapPicturePath(folder_);
        panel_.show();
        Bind(panel_, log_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    QToolButton* Button(const char* name) {
        auto* b = panel_.findChild<QToolButton*>(name);
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    QWidget* Video() { return panel_.findChild<QLabel*>("lblVideo"); }
    void StartFor(std::uint32_t id, const std::string& nick, bool own = false) {
        panel_.Start({id, nick}, own, 55, 9100, kRelay);
    }

    fs::path folder_;
    TkalAVRecv panel_;
    EventLog log_;
};

TEST_F(MicPanel, CaptionShowsTheSlotStateWhileNobodyIsOnIt) {
    EXPECT_EQ(panel_.CaptionText(), "当前无人");
    panel_.SetMicCaption(false);
    EXPECT_EQ(panel_.CaptionText(), "关 闭");
    StartFor(1001, "alice");
    EXPECT_EQ(panel_.CaptionText(), "");
    EXPECT_EQ(panel_.NameText(), "alice");
    EXPECT_TRUE(panel_.Active());
    EXPECT_EQ(panel_.UserID(), 1001u);
    panel_.Stop();
    EXPECT_FALSE(panel_.Active());
    EXPECT_EQ(panel_.UserID(), 0u);
    EXPECT_EQ(panel_.CaptionText(), "关 闭");
    panel_.Stop();  // twice: harmless
    panel_.SetMicCaption(true);
    EXPECT_EQ(panel_.CaptionText(), "当前无人");
}

TEST_F(MicPanel, MicCanUserShowsSecondsOrTheNicknameCutOnACharacterBoundary) {
    struct Case {
        std::int32_t ms;
        std::string nick;
        QString time;
        QString name;
    } cases[] = {
        {65999, "bob", "麦时:65秒", "bob"},
        {1000, "bob", "麦时:1秒", "bob"},
        {0, "abcdefghijklmnopqrst", "", "abcdefghijklmnop"},
        {-5, "一二三四五六七八九", "", "一二三四五六七八"},
        // 1 + 2 x 8 bytes: the eighth character would end on byte 17, so it goes.
        {0, "a一二三四五六七八", "", "a一二三四五六七"},
    };
    for (const Case& c : cases) {
        StartFor(7, c.nick);
        panel_.SetMicCanUser(c.ms);
        EXPECT_EQ(panel_.TimeText(), c.time) << c.ms;
        EXPECT_EQ(panel_.NameText(), c.name) << c.nick;
        EXPECT_EQ(panel_.MicCanUser(), c.ms);
    }
}

TEST_F(MicPanel, ClicksRaiseTheEventsOfTheShownMember) {
    QTest::mouseClick(Video(), Qt::RightButton);
    EXPECT_EQ(log_.lines, std::vector<std::string>{"popup 0"}) << "nobody on the panel";
    QTest::mouseClick(Video(), Qt::LeftButton);
    EXPECT_EQ(log_.lines.size(), 1u) << "selecting an empty panel selects nobody";
    log_.lines.clear();

    StartFor(1001, "alice");
    QTest::mouseClick(Video(), Qt::LeftButton);
    QTest::mouseClick(Video(), Qt::RightButton);
    Button("btnVideo")->click();
    Button("btnAudio")->click();
    Button("btnAudio")->click();
    Button("btnHome")->click();
    Button("btnClose")->click();  // hidden on a public slot, but its click still reports
    const std::vector<std::string> want = {"select 1001",
                                           "operate 1001",
                                           "video 1001 off slot 2",
                                           "audio 1001 off slot 2",
                                           "audio 1001 on slot 2",
                                           "home 1001",
                                           "close 1001"};
    EXPECT_EQ(log_.lines, want);

    log_.lines.clear();
    QTest::mouseDClick(Video(), Qt::LeftButton);
    EXPECT_NE(std::find(log_.lines.begin(), log_.lines.end(), "info 1001"), log_.lines.end());
}

TEST_F(MicPanel, RecordingsTakeTheNextFreeNameInTheFolder) {
    StartFor(1001, "alice");
    std::ofstream(folder_ / "alice000.avi") << "taken";

    Button("btnRecord")->click();
    EXPECT_FALSE(panel_.Recording()) << "a click only asks to record";
    EXPECT_FALSE(Button("btnRecord")->isChecked());

    panel_.StartRecord();
    EXPECT_EQ(panel_.RecordFile(), (folder_ / "alice001.avi").string());
    EXPECT_TRUE(Button("btnRecord")->isChecked());
    EXPECT_EQ(std::ifstream(folder_ / "alice000.avi").rdbuf()->in_avail() > 0, true)
        << "a taken name is never overwritten";

    Button("btnRecord")->click();  // ends it
    EXPECT_FALSE(panel_.Recording());
    EXPECT_FALSE(Button("btnRecord")->isChecked());
    panel_.StartRecord();
    EXPECT_EQ(panel_.RecordFile(), (folder_ / "alice002.avi").string());
    panel_.Stop();  // the member left: the recording ends with him

    const std::vector<std::string> want = {
        "askrecord 1001 alice 1", "record 1001 alice001.avi 1", "record 1001 alice001.avi 0",
        "record 1001 alice002.avi 1", "record 1001 alice002.avi 0"};
    EXPECT_EQ(log_.lines, want);
}

TEST_F(MicPanel, AnotherMembersNicknameCannotLeadARecordingOutOfTheFolder) {
    StartFor(1002, "../../evil");
    panel_.StartRecord();
    ASSERT_TRUE(panel_.Recording());
    EXPECT_EQ(fs::path(panel_.RecordFile()).parent_path(), folder_);
    EXPECT_EQ(fs::path(panel_.RecordFile()).filename(), "evil000.avi");
}

TEST_F(MicPanel, TakingAPictureSavesItAndReportsThePath) {
    StartFor(1001, "alice");
    Button("btnCapture")->click();
    ASSERT_EQ(log_.lines, std::vector<std::string>{"capture 1001 alice000.png 1"});
    EXPECT_GT(fs::file_size(folder_ / "alice000.png"), 0u);
}

TEST_F(MicPanel, AudioIsHeardOnlyFromOthersAndOnlyWhileSwitchedOn) {
    StartFor(1001, "alice");
    EXPECT_TRUE(panel_.PlaysAudio());
    panel_.AudioOff();
    EXPECT_FALSE(panel_.PlaysAudio());
    EXPECT_FALSE(Button("btnAudio")->isChecked());
    panel_.AudioOn();
    panel_.VideoOff();
    EXPECT_FALSE(panel_.ShowsVideo());
    EXPECT_FALSE(Button("btnVideo")->isChecked());
    panel_.VideoOn();
    EXPECT_TRUE(panel_.ShowsVideo());
    EXPECT_EQ(panel_.RelayIP(), kRelay);
    EXPECT_EQ(panel_.RelayPort(), 9100);
    EXPECT_EQ(panel_.Registration(), 55u);

    StartFor(1, "me", /*own=*/true);
    EXPECT_TRUE(panel_.OwnPicture());
    EXPECT_FALSE(panel_.PlaysAudio()) << "the own voice is not played back";
}

TEST_F(MicPanel, TheOwnSenderLendsItsCaptureToBothReceiversOfAnAttachedPanel) {
    test::UdpCapture relay;  // the sender's registration lands here, not on a guessed port
    TkalAVSend send;
    TkalRoomAVSend room(send);
    room.Start(0, "0", kRelay, relay.Port(), 0, "", 55);
    EXPECT_TRUE(room.Sending());
    room.Attach(panel_);
    EXPECT_TRUE(panel_.kalVideoRecv().LocalSource());
    EXPECT_TRUE(panel_.kalAudioRecv().LocalSource());
    room.Detach(panel_);
    EXPECT_FALSE(panel_.kalVideoRecv().LocalSource());
    EXPECT_FALSE(panel_.kalAudioRecv().LocalSource());
    room.Stop();
    EXPECT_FALSE(send.Sending());
}

TEST_F(MicPanel, InitKeepsTheMicrophoneTypeAndOnlyPrivatePanelsCanBeClosed) {
    TkalAVRecv priv;
    priv.Init("Picture/", 5);
    priv.show();
    EXPECT_EQ(priv.InMicType(), 5);
    EXPECT_TRUE(priv.findChild<QToolButton*>("btnClose")->isVisible());
    EXPECT_FALSE(Button("btnClose")->isVisible());
    EXPECT_EQ(panel_.InMicType(), 1);
    EXPECT_EQ(panel_.MicPosition(), 2);
}

}  // namespace
}  // namespace kal::room
