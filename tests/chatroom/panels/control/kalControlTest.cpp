// The room's control panel driven as a user drives it: clicks on its buttons and pictures,
// choices in its menus, sizes given to it. A recorder stands in for the room window's handlers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "avengine/AudioSet.h"
#include "avengine/kalMixer.h"
#include "chatroom/panels/control/kalControl.h"
#include "support/FakeMixer.h"

namespace kal::room::test {
namespace {

// The panel's pictures, each a flat colour of its own so that a test sees which is shown.
class PictureFolder {
public:
    PictureFolder() {
        // The folders must exist before the pictures are written, because QImage::save does not
        // create them.
        QDir(dir_.path()).mkpath("Picture/kalControl");
        QDir(dir_.path()).mkpath("Picture/Resource");
        Write("Audio0.bmp", Qt::green);
        Write("Audio1.bmp", Qt::red);
        Write("PlayAudio0.bmp", Qt::blue);
        Write("PlayAudio1.bmp", Qt::yellow);
        QImage strip(96, 16, QImage::Format_RGB32);
        strip.fill(Qt::magenta);
        strip.save(dir_.path() + "/Picture/Resource/ImgsUserMng.bmp");
    }
    // The path ends in a slash because file names are appended to it directly.
    QString Folder() const { return dir_.path() + "/Picture/kalControl/"; }
    // One pixel is enough to tell the flat pictures apart. The alpha byte is forced to ff so that
    // the result compares equal to QColor::rgb(); green, for example, reads as ff00ff00.
    static QRgb Colour(const QLabel* image) {
        return image->pixmap().toImage().pixel(0, 0) | 0xff000000u;
    }

private:
    void Write(const char* name, Qt::GlobalColor colour) {
        QImage image(18, 18, QImage::Format_RGB32);
        image.fill(colour);
        image.save(Folder() + name);
    }
    QTemporaryDir dir_;
};

// Builds a user whose microphone rights can come from the level record, the role record or both,
// so that tests can split the bits between them.
TUserInfo_Chat Member(std::uint8_t levelRights, std::uint8_t roleRights, std::uint8_t micType) {
    TUserInfo_Chat u;
    u.SetUserID(4242);
    u.SetNickName("控制者");
    u.Level().SetMicRights(levelRights);
    u.Role().SetMicRights(roleRights);
    u.SetMicType(micType);
    return u;
}

// Every event the panel raised, in order, as "name(argument)".
class ControlRig : public ::testing::Test {
protected:
    // Copies the user into the fixture first, because Init is given a pointer to it and the panel
    // goes on reading the user later. A second call replaces the panel but keeps the events and
    // popups recorded so far.
    void MakePanel(const TUserInfo_Chat& self) {
        self_ = self;
        panel_.emplace();
        panel_->Init(&self_, pictures_.Folder());
        panel_->show();  // a hidden widget's resize events wait for it to be shown
        // The handlers are bound after Init, so whatever Init raises is not recorded and each test
        // starts with an empty list.
        Bind();
    }
    void Bind() {
        TkalControl& p = *panel_;
        // Takes the place of opening the menu: only its object name is noted, so a click returns
        // at once and the test triggers items itself.
        p.PopupMenu = [this](QMenu* menu) { popups_.push_back(menu->objectName().toStdString()); };
        p.OnReqMic = [this](QObject*, std::uint32_t id, TInMicType type) {
            Record("ReqMic", std::to_string(id) + "," + std::to_string(type));
        };
        p.OnStartVideo = [this](QObject*, bool on) { Flag("StartVideo", on); };
        p.OnEnableSendAudio = [this](QObject*, bool on) { Flag("EnableSendAudio", on); };
        p.OnEnablePlayAudio = [this](QObject*, bool on) { Flag("EnablePlayAudio", on); };
        p.ForbidPubView = [this](QObject*, bool on) { Flag("ForbidPubView", on); };
        p.ForbidPriView = [this](QObject*, bool on) { Flag("ForbidPriView", on); };
        p.ForbidPubMsg = [this](QObject*, bool on) { Flag("ForbidPubMsg", on); };
        p.ForbidGiftMsg = [this](QObject*, bool on) { Flag("ForbidGiftMsg", on); };
        p.ForbidLabaMsg = [this](QObject*, bool on) { Flag("ForbidLabaMsg", on); };
        p.ForbidInOutmsg = [this](QObject*, bool on) { Flag("ForbidInOutmsg", on); };
        p.OnVolumeSend = [this](QObject*, int v) { Record("VolumeSend", std::to_string(v)); };
        p.OnVolPlayAudio = [this](QObject*, int v) { Record("VolPlayAudio", std::to_string(v)); };
        p.OnRoomMng = [this](QObject*) { Record("RoomMng", {}); };
        p.OnSealRoom = [this](QObject*) { Record("SealRoom", {}); };
        p.OnSetAV = [this](QObject*) { Record("SetAV", {}); };
        p.OnInviteFriend = [this](QObject*) { Record("InviteFriend", {}); };
        p.OnRoomBroadcast = [this] { Record("RoomBroadcast", {}); };
        p.OnCollectRoom = [this] { Record("CollectRoom", {}); };
    }
    // Switches are recorded as 1 or 0, as in "StartVideo(1)".
    void Flag(const char* name, bool on) { Record(name, on ? "1" : "0"); }
    void Record(const char* name, const std::string& argument) {
        events_.push_back(std::string(name) + "(" + argument + ")");
    }
    // Finds the first item with exactly this caption and returns null if there is none; a changed
    // caption in the panel therefore breaks the tests that look it up.
    static QAction* ItemOf(QMenu* menu, const QString& caption) {
        for (QAction* item : menu->actions())
            if (item->text() == caption) return item;
        return nullptr;
    }

    // The pictures and the user are declared before the panel, so they are destroyed after it and
    // outlive the pointer it holds.
    PictureFolder pictures_;
    TUserInfo_Chat self_;
    // Left empty until a test builds it, which lets the layout tests act on a panel before Init
    // has run.
    std::optional<TkalControl> panel_;
    std::vector<std::string> events_;
    std::vector<std::string> popups_;
};

using Events = std::vector<std::string>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// --- the microphone button by rights and current type ---

struct MicCase {
    // The rights and the current microphone type going in, then the expected events, whether the
    // mode menu opens, and the button's caption afterwards.
    const char* name;
    std::uint8_t levelRights, roleRights, micType;
    Events events;
    bool menu;
    const char* caption;
};

// ControlRig already is a gtest Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class MicButton : public ControlRig, public ::testing::WithParamInterface<MicCase> {};

TEST_P(MicButton, AsksReleasesOrOpensTheMenuByRightsAndCurrentType) {
    const MicCase& c = GetParam();
    MakePanel(Member(c.levelRights, c.roleRights, c.micType));
    QTest::mouseClick(panel_->btnMic, Qt::LeftButton);
    EXPECT_EQ(events_, c.events);
    EXPECT_EQ(popups_, c.menu ? Events{"MicModeMenu"} : Events{});
    EXPECT_EQ(panel_->btnMic->text().toStdString(), c.caption);
}

// Bit 0x40 leads to a request for type 6 and bit 0x02 to one for type 1. 0x3d and 0x80 contain
// neither bit, so nothing happens. With 0x40 in the level and 0x02 in the role the two records are
// combined and the menu opens. A current type of 6 or 1 is released with a request for type 0,
// even without rights; type 4 is not released but leads to a new request for type 1.
INSTANTIATE_TEST_SUITE_P(
    Table, MicButton,
    ::testing::Values(
        MicCase{"NoRightsNoReaction", 0x00, 0x00, 0, {}, false, "申请发言"},
        MicCase{"OtherBitsNoReaction", 0x3d, 0x80, 0, {}, false, "申请发言"},
        MicCase{"QueueOnly", 0x40, 0x00, 0, {"ReqMic(4242,6)"}, false, "放麦"},
        MicCase{"PublicOnlyFromTheRole", 0x00, 0x02, 0, {"ReqMic(4242,1)"}, false, "放麦"},
        MicCase{"BothBitsAcrossRecordsOpenTheMenu", 0x40, 0x02, 0, {}, true, "申请发言"},
        MicCase{"InTheQueueReleasesWhateverTheRights",
                0x00,
                0x00,
                6,
                {"ReqMic(4242,0)"},
                false,
                "申请发言"},
        MicCase{"OnThePublicMicReleases", 0x42, 0x00, 1, {"ReqMic(4242,0)"}, false, "申请发言"},
        MicCase{"OnAPrivateMicAsksAgain", 0x02, 0x00, 4, {"ReqMic(4242,1)"}, false, "放麦"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ControlRig, WithBothBitsTheMenuOffersQueueAndPublicAndPublicAsksForType1) {
    MakePanel(Member(0x42, 0x00, 0));
    QTest::mouseClick(panel_->btnMic, Qt::LeftButton);
    ASSERT_THAT(popups_, ElementsAre("MicModeMenu"));
    EXPECT_THAT(events_, IsEmpty());
    // Hidden items and separators are skipped, so the list holds what a user could choose with
    // these rights.
    QStringList visible;
    for (QAction* item : panel_->MicModeMenu->actions())
        if (item->isVisible() && !item->isSeparator()) visible << item->text();
    EXPECT_EQ(visible, QStringList({"排麦", "公麦"}));

    // The click only opened the menu; the request goes out when an item is chosen, and the caption
    // changes with it.
    ItemOf(panel_->MicModeMenu, "公麦")->trigger();
    EXPECT_THAT(events_, ElementsAre("ReqMic(4242,1)"));
    EXPECT_EQ(panel_->SelectedMicType(), mt_PubMic);
    EXPECT_EQ(panel_->btnMic->text(), "放麦");
    // The icons of the menu come from the strip beside the panel's folder.
    EXPECT_FALSE(ItemOf(panel_->MicModeMenu, "排麦")->icon().isNull());
}

TEST_F(ControlRig, RightsAreReadAgainAtEachClick) {
    MakePanel(Member(0x00, 0x00, 0));
    QTest::mouseClick(panel_->btnMic, Qt::LeftButton);
    EXPECT_THAT(events_, IsEmpty());
    // Changes the user behind the pointer given to Init without telling the panel. The second
    // click succeeds only if the rights are not cached.
    self_.Role().SetMicRights(0x40);  // a role granted while in the room
    QTest::mouseClick(panel_->btnMic, Qt::LeftButton);
    EXPECT_THAT(events_, ElementsAre("ReqMic(4242,6)"));
}

// --- the video gate ---

TEST_F(ControlRig, TheVideoButtonWorksOnlyOnThePublicMicrophone) {
    // These are the types from 0 to 6 without 1, the public microphone. The event list is shared
    // by the panels of this loop, so one stray event would fail the later rounds too.
    for (std::uint8_t type : {0, 2, 3, 4, 5, 6}) {
        MakePanel(Member(0x42, 0, type));
        QTest::mouseClick(panel_->btnVideo, Qt::LeftButton);
        // The cast prints a number; a std::uint8_t would be streamed as a character.
        EXPECT_THAT(events_, IsEmpty()) << int(type);
        EXPECT_EQ(panel_->btnVideo->text(), "开始视频");
    }
    MakePanel(Member(0x42, 0, mt_PubMic));
    QTest::mouseClick(panel_->btnVideo, Qt::LeftButton);
    EXPECT_EQ(panel_->btnVideo->text(), "停止视频");
    QTest::mouseClick(panel_->btnVideo, Qt::LeftButton);
    EXPECT_EQ(panel_->btnVideo->text(), "开始视频");
    QTest::mouseClick(panel_->btnVideo, Qt::LeftButton);
    // The reset turns the button back without raising an event, so the expected list ends with the
    // third click's StartVideo(1) and has no StartVideo(0) after it.
    panel_->ResetVideoButton();  // the own video stopped by the server
    EXPECT_FALSE(panel_->VideoOn());
    EXPECT_EQ(panel_->btnVideo->text(), "开始视频");
    EXPECT_THAT(events_, ElementsAre("StartVideo(1)", "StartVideo(0)", "StartVideo(1)"));
}

// --- the filters, with their negations ---

struct FilterCase {
    const char* caption;
    const char* onCheck;    // the event when the item is checked
    const char* onUncheck;  // and when it is unchecked again
};

class FilterItems : public ControlRig, public ::testing::WithParamInterface<FilterCase> {};

// Triggers the item twice, so both directions are seen. The argument is not the same for each
// item: some pass the check mark itself, others its opposite.
TEST_P(FilterItems, CheckAndUncheckRaiseTheirEventWithTheMarkOrItsNegation) {
    const FilterCase& c = GetParam();
    MakePanel(Member(0, 0, 0));
    QTest::mouseClick(panel_->btnFilter, Qt::LeftButton);
    ASSERT_THAT(popups_, ElementsAre("FilterMenu"));
    QAction* item = ItemOf(panel_->FilterMenu, QString::fromUtf8(c.caption));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isChecked());  // none is checked at creation
    item->trigger();
    EXPECT_TRUE(item->isChecked());
    item->trigger();
    EXPECT_THAT(events_, ElementsAre(c.onCheck, c.onUncheck));
}

// 禁止公屏滚动, 禁止私屏滚动 and 喇叭消息 pass the negated mark, so checking them gives 0. The other three pass
// the mark as it is, so checking them gives 1. Swapping the two forms would invert what the room
// window is told.
INSTANTIATE_TEST_SUITE_P(
    Table, FilterItems,
    ::testing::Values(FilterCase{"禁止公屏滚动", "ForbidPubView(0)", "ForbidPubView(1)"},
                      FilterCase{"禁止私屏滚动", "ForbidPriView(0)", "ForbidPriView(1)"},
                      FilterCase{"公聊消息", "ForbidPubMsg(1)", "ForbidPubMsg(0)"},
                      FilterCase{"屏蔽送礼", "ForbidGiftMsg(1)", "ForbidGiftMsg(0)"},
                      FilterCase{"喇叭消息", "ForbidLabaMsg(0)", "ForbidLabaMsg(1)"},
                      FilterCase{"进出消息", "ForbidInOutmsg(1)", "ForbidInOutmsg(0)"}));

TEST_F(ControlRig, TheRecordingPolicyIsCheckedSilentlyAndForbidsAtFirst) {
    MakePanel(Member(0, 0, 0));
    EXPECT_EQ(panel_->ScopeType(), TkalControl::kForbidRecord);
    EXPECT_TRUE(ItemOf(panel_->RecordMenu, "禁止录像")->isChecked());
    ItemOf(panel_->RecordMenu, "确认录像")->trigger();
    EXPECT_EQ(panel_->ScopeType(), TkalControl::kConfirmRecord);
    // The record items exclude one another: choosing one clears the mark of the one before.
    EXPECT_FALSE(ItemOf(panel_->RecordMenu, "禁止录像")->isChecked());
    ItemOf(panel_->RecordMenu, "允许录像")->trigger();
    EXPECT_EQ(panel_->ScopeType(), TkalControl::kAllowRecord);
    // A change of policy raises no event, so it has to be read through ScopeType.
    EXPECT_THAT(events_, IsEmpty());
}

TEST_F(ControlRig, TheAudioSourceItemsChooseWhatTheSoundCardRecords) {
    MakePanel(Member(0, 0, 0));
    QTest::mouseClick(panel_->btnSettings, Qt::LeftButton);
    EXPECT_THAT(popups_, ElementsAre("SettingsMenu"));
    EXPECT_TRUE(ItemOf(panel_->AudioSourceMenu, "卡拉OK")->isChecked());
    // The sound card records the microphone port for voice and the mix port for music.
    QTemporaryDir folder;
    const QString ini = folder.filePath("audioconfig.ini");
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each section has a count followed by numbered keys. Here the microphone section names the
    // port "Mic" and the mixer section the port "Mix", the same names the fake mixer is given
    // below.
    file.write("[InMic]\nCount=1\ninMic_1=Mic\n[InMixer]\nCount=1\nInWave_1=Mix\n");
    // Closing writes the text out before the form is constructed with this path.
    file.close();
    TfrmAudio form(ini.toStdString());
    kal::test::FakeMixer mixer({"Mic", "Mix"});
    kal::test::ScopedMixerDevice device(mixer);
    // The menu items work through the installed form, so it has to be in place before the first
    // one is triggered.
    InstallAudioSet(&form);
    ItemOf(panel_->AudioSourceMenu, "麦克风")->trigger();
    EXPECT_THAT(mixer.Calls(), ElementsAre("port Mic", "monitor 0"));
    ItemOf(panel_->AudioSourceMenu, "放歌")->trigger();
    // The call list keeps growing, so it still begins with the two calls made for the microphone;
    // each choice selects a port and then sends "monitor 0".
    EXPECT_THAT(mixer.Calls(), ElementsAre("port Mic", "monitor 0", "port Mix", "monitor 0"));
    // The form is a local variable, so it is taken out again before it is destroyed and no pointer
    // to it stays installed.
    InstallAudioSet(nullptr);
    EXPECT_TRUE(ItemOf(panel_->AudioSourceMenu, "放歌")->isChecked());
    ItemOf(panel_->SettingsMenu, "视频设置")->trigger();
    // SetAV is the only event: choosing an audio source acts on the mixer and tells the room
    // window nothing.
    EXPECT_THAT(events_, ElementsAre("SetAV()"));
}

TEST_F(ControlRig, TheSealItemShowsOnlyWithTheSealRight) {
    MakePanel(Member(0, 0, 0));
    EXPECT_FALSE(panel_->miSealRoom->isVisible());
    TUserInfo_Chat sealer = Member(0, 0, 0);
    // The right is set on the user before the panel is built, because this test checks the
    // visibility that Init leaves behind.
    sealer.Role().SetFlag(RankFlag::SealRoom, true);
    MakePanel(sealer);
    EXPECT_TRUE(panel_->miSealRoom->isVisible());
    QTest::mouseClick(panel_->btnRoom, Qt::LeftButton);
    // The items are triggered directly, since opening the menu was only recorded.
    panel_->miRoomInfo->trigger();
    panel_->miSealRoom->trigger();
    EXPECT_THAT(popups_, ElementsAre("RoomMenu"));
    EXPECT_THAT(events_, ElementsAre("RoomMng()", "SealRoom()"));
}

TEST_F(ControlRig, TheOtherButtonsRaiseTheirEvents) {
    MakePanel(Member(0, 0, 0));
    QTest::mouseClick(panel_->btnInvite, Qt::LeftButton);
    QTest::mouseClick(panel_->btnNotice, Qt::LeftButton);
    QTest::mouseClick(panel_->btnCollect, Qt::LeftButton);
    EXPECT_THAT(events_, ElementsAre("InviteFriend()", "RoomBroadcast()", "CollectRoom()"));
}

// --- the audio switches and the volumes ---

TEST_F(ControlRig, TheFirstSendAudioClickStopsSendingAndAsksToSend) {
    MakePanel(Member(0, 0, 0));
    // Init ran the switch once, before the events were bound.
    EXPECT_TRUE(panel_->EnableSendAudio());
    EXPECT_EQ(PictureFolder::Colour(panel_->imgSendAudio), QColor(Qt::green).rgb());
    EXPECT_EQ(panel_->imgSendAudio->toolTip(), "停止发送音频");
    EXPECT_THAT(events_, IsEmpty());

    // The event carries the opposite of the new state: this click leaves EnableSendAudio false and
    // raises 1, the next leaves it true and raises 0. A handler must not read the argument as
    // "sending is on".
    QTest::mouseClick(panel_->imgSendAudio, Qt::LeftButton);
    EXPECT_FALSE(panel_->EnableSendAudio());
    EXPECT_EQ(PictureFolder::Colour(panel_->imgSendAudio), QColor(Qt::red).rgb());
    EXPECT_EQ(panel_->imgSendAudio->toolTip(), "允许发送音频");
    QTest::mouseClick(panel_->imgSendAudio, Qt::LeftButton);
    EXPECT_TRUE(panel_->EnableSendAudio());
    EXPECT_THAT(events_, ElementsAre("EnableSendAudio(1)", "EnableSendAudio(0)"));

    // Written by the window: picture and hint follow, no event.
    panel_->SetEnableSendAudio(false);
    EXPECT_EQ(PictureFolder::Colour(panel_->imgSendAudio), QColor(Qt::red).rgb());
    // Still the two events of the clicks. A window that sets the switch from its own handler
    // therefore does not trigger itself again.
    EXPECT_EQ(events_.size(), 2u);
}

TEST_F(ControlRig, TheMutePictureRaisesTheSwitchItself) {
    MakePanel(Member(0, 0, 0));
    EXPECT_TRUE(panel_->EnablePlayAudio());
    // The picture numbers run the other way round from the send switch: playing shows PlayAudio1,
    // while sending shows Audio0.
    EXPECT_EQ(PictureFolder::Colour(panel_->imgPlayAudio), QColor(Qt::yellow).rgb());
    QTest::mouseClick(panel_->imgPlayAudio, Qt::LeftButton);
    EXPECT_EQ(PictureFolder::Colour(panel_->imgPlayAudio), QColor(Qt::blue).rgb());
    EXPECT_EQ(panel_->imgPlayAudio->toolTip(), "取消静音");
    QTest::mouseClick(panel_->imgPlayAudio, Qt::LeftButton);
    EXPECT_EQ(panel_->imgPlayAudio->toolTip(), "静音");
    // Here the event carries the new state itself, unlike the send switch: muting raises 0 and
    // unmuting raises 1.
    EXPECT_THAT(events_, ElementsAre("EnablePlayAudio(0)", "EnablePlayAudio(1)"));
}

TEST_F(ControlRig, VolumesWrittenMoveTheSlidersAndMovedSlidersRaiseTheEvents) {
    MakePanel(Member(0, 0, 0));
    // The setters move the sliders silently, so the window can write a volume without getting it
    // back as an event.
    panel_->SetMicVolume(30000);
    panel_->SetMasterVolume(65535);
    EXPECT_EQ(panel_->tbMicVolume->value(), 30000);
    EXPECT_EQ(panel_->tbPlayVolume->value(), 65535);
    EXPECT_EQ(panel_->VolumeRece(), 65535);
    EXPECT_THAT(events_, IsEmpty());
    // Setting the slider itself stands for a user's drag: the panel's value follows and the event
    // carries the new position.
    panel_->tbMicVolume->setValue(1234);
    panel_->tbPlayVolume->setValue(4321);
    EXPECT_EQ(panel_->VolumeSend(), 1234);
    EXPECT_EQ(panel_->VolumeRece(), 4321);
    EXPECT_THAT(events_, ElementsAre("VolumeSend(1234)", "VolPlayAudio(4321)"));
}

// --- the layout ---

struct LayoutCase {
    // The panel size and the row and column gaps expected for it, in pixels.
    int width, height;
    int rowGap, colGap;
};

class Layout : public ControlRig, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, FiveRowsSpreadByTheGapsOfThePanelSize) {
    const LayoutCase& c = GetParam();
    MakePanel(Member(0, 0, 0));
    panel_->resize(c.width, c.height);
    const TkalControl& p = *panel_;
    // The right column starts after one gap, the left button and three more gaps. With a gap of 8
    // and a button width of 85 that is 8 + 85 + 24 = 117.
    const int right = c.colGap + TkalControl::kButtonWidth + 3 * c.colGap;
    // Each row is 18 pixels high with one gap above it. A gap of 10 puts the rows at 10, 38, 66,
    // 94 and 122.
    const int row[5] = {c.rowGap, 2 * c.rowGap + 18, 3 * c.rowGap + 36, 4 * c.rowGap + 54,
                        5 * c.rowGap + 72};
    EXPECT_EQ(p.btnMic->pos(), QPoint(c.colGap, row[0]));
    EXPECT_EQ(p.btnVideo->pos(), QPoint(right, row[0]));
    EXPECT_EQ(p.btnInvite->pos(), QPoint(c.colGap, row[1]));
    EXPECT_EQ(p.btnNotice->pos(), QPoint(right, row[1]));
    EXPECT_EQ(p.btnRoom->pos(), QPoint(c.colGap, row[2]));
    EXPECT_EQ(p.btnCollect->pos(), QPoint(right, row[2]));
    EXPECT_EQ(p.btnFilter->pos(), QPoint(c.colGap, row[3]));
    EXPECT_EQ(p.btnSettings->pos(), QPoint(right, row[3]));
    EXPECT_EQ(p.imgPlayAudio->pos(), QPoint(c.colGap, row[4]));
    // A slider starts right after its 18-pixel picture and sits two pixels higher than the row.
    EXPECT_EQ(p.tbPlayVolume->pos(), QPoint(c.colGap + 18, row[4] - 2));
    EXPECT_EQ(p.imgSendAudio->pos(), QPoint(right, row[4]));
    EXPECT_EQ(p.tbMicVolume->pos(), QPoint(right + 18, row[4] - 2));
    // The slider keeps this width in each of the sizes tested; only the gaps take up the extra
    // room.
    EXPECT_EQ(p.tbMicVolume->width(), 67);
}

// The gaps fit the space the controls leave free. Five rows of 18 take 90 pixels and leave six
// gaps: a height of 131 gives 41 / 6 = 6. Two buttons of 85 take 170 and leave five gaps: a width
// of 263 gives 93 / 5 = 18. At 170 by 90 nothing is left and both gaps are 0.
INSTANTIATE_TEST_SUITE_P(Table, Layout,
                         ::testing::Values(LayoutCase{200, 120, 5, 6},  // the size at creation
                                           LayoutCase{210, 150, 10, 8},
                                           LayoutCase{263, 131, 6, 18},  // divisions truncate
                                           LayoutCase{170, 90, 0, 0}));

TEST_F(ControlRig, InitLaysThePanelOutAtItsCurrentSize) {
    // Built by hand and not through MakePanel, because the resize has to come before Init.
    panel_.emplace();
    panel_->show();
    panel_->resize(210, 150);
    // The resize alone has moved nothing; the button is still where it was created.
    EXPECT_EQ(panel_->btnVideo->pos(), QPoint(0, 0));
    panel_->Init(&self_, pictures_.Folder());
    EXPECT_TRUE(panel_->LaidOut());
    // The gaps are those of 210 by 150, so Init used the size the panel had at that moment and not
    // the one it was created with.
    EXPECT_EQ(panel_->btnVideo->pos(), QPoint(8 + 85 + 24, 10));
}

TEST_F(ControlRig, AResizeBeforeInitMovesNoControl) {
    panel_.emplace();
    panel_->show();
    std::vector<QPoint> before;
    // Only direct children are compared, since those are the controls the panel itself places.
    for (QWidget* w : panel_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        before.push_back(w->pos());
    // Two different sizes, so that at least one of them is a real change whatever size the panel
    // started with.
    panel_->resize(300, 200);
    panel_->resize(250, 180);
    std::vector<QPoint> after;
    for (QWidget* w : panel_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        after.push_back(w->pos());
    EXPECT_FALSE(panel_->LaidOut());
    EXPECT_EQ(before, after);
    // The send-audio picture answers only once Init has bound it.
    Bind();
    QTest::mouseClick(panel_->imgSendAudio, Qt::LeftButton);
    // The handlers are bound at this point, so the empty list means that the picture did not
    // react, not that an event went unrecorded.
    EXPECT_THAT(events_, IsEmpty());
}

}  // namespace
}  // namespace kal::room::test
