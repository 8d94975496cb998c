// The room window's control panel wired to the room logic, against the scripted room line: what
// its clicks send, the paid microphone's gift dialog, the display switches reaching the chat
// panes, the recording policy, the prompt of the own confirm-type private microphone and the
// music player.
#include <gmock/gmock.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include "RoomWindowRig.h"
#include "avengine/kalMixer.h"
#include "chatroom/panels/control/frmPlayMusic.h"
#include "chatroom/panels/control/frmReqVideo.h"
#include "chatroom/panels/control/kalControl.h"
#include "chatroom/panels/gift/GiftChooser.h"
#include "chatroom/panels/gift/frmFeeMicGift.h"
#include "chatroom/panels/manage/ModalAnswer.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/RoomManage.h"
#include "chatroom/room/chat/kalChatMng.h"
#include "support/FakeMixer.h"

namespace kal::room::test {
namespace {

constexpr std::int32_t kRoseID = 21;

// The own user with these microphone rights (bit n allows type n), on microphone type `type`.
TUserInfo_Chat Self(std::uint8_t rights, std::uint8_t type = 0) {
    TUserInfo_Chat self = MakeUser(kOwnID, "小明");
    self.Level().SetMicRights(rights);
    self.SetMicType(type);
    return self;
}

class RoomControl : public RoomWindowRig {
protected:
    void TearDown() override {
        GiftCatalogue().Clear();
        RoomWindowRig::TearDown();
    }
    LoggedRoomWindow& JoinAs(const TUserInfo_Chat& self) {
        std::vector<TUserInfo_Chat> members = UsualMembers();
        members[0] = self;
        return JoinedAs(self, MakeRoom(kRoomID, "测试房间", 2, Ip("127.0.0.1")), members);
    }
    static void OneGift() {
        TGiftRecord rose;
        rose.GiftID = kRoseID;
        rose.Name = "玫瑰";
        rose.Category = "鲜花";
        rose.Price = 10;
        const auto bytes = rose.Bytes();
        GiftCatalogue().LoadBytes(bytes);
    }
    // The next 30001 that reaches the room server: (type, gift, count).
    std::tuple<int, int, int> NextMicRequest() {
        const auto heard = room_.WaitFor(30001);
        EXPECT_TRUE(heard);
        if (!heard || heard->Plain.size() < 31) return {-1, -1, -1};
        const auto& b = heard->Plain;
        return {b[26], b[27] | b[28] << 8, b[29] | b[30] << 8};
    }
    static QAction* ItemOf(QMenu* menu, const QString& caption) {
        for (QAction* item : menu->actions())
            if (item->text() == caption) return item;
        return nullptr;
    }
};

TEST_F(RoomControl, ThePanelSitsAtTheBottomOfTheRightSideSetUpForTheOwnUser) {
    // The sound card's mixer, installed before the window as the program's would be.
    kal::test::FakeMixer mixer;
    mixer.volumes = {{0, 4321}, {1, 1234}};
    const kal::test::ScopedMixerDevice device(mixer);
    LoggedRoomWindow& w = JoinAs(Self(kMicRightPublic));
    ASSERT_NE(w.ControlPanel, nullptr);
    EXPECT_TRUE(w.ControlPanel->LaidOut());
    EXPECT_TRUE(w.pnlRight->isAncestorOf(w.ControlPanel));
    EXPECT_GE(w.ControlPanel->mapTo(w.pnlRight, QPoint(0, w.ControlPanel->height())).y(),
              w.pnlRight->height() - 2);
    // The mixer's volumes, read when the room opened, and the sliders' moves back to it.
    EXPECT_EQ(w.ControlPanel->VolumeSend(), 1234);
    EXPECT_EQ(w.ControlPanel->VolumeRece(), 4321);
    w.ControlPanel->tbMicVolume->setValue(30000);
    w.ControlPanel->tbPlayVolume->setValue(20000);
    EXPECT_THAT(mixer.Calls(), ::testing::ElementsAre("volume 1 30000", "volume 0 20000"));
    window_.reset();  // before the mixer goes
}

TEST_F(RoomControl, TheMicButtonAsksForThePublicMicrophone) {
    LoggedRoomWindow& w = JoinAs(Self(kMicRightPublic));
    QTest::mouseClick(w.ControlPanel->btnMic, Qt::LeftButton);
    EXPECT_EQ(NextMicRequest(), std::make_tuple(1, 0, 0));
    EXPECT_EQ(w.ControlPanel->btnMic->text(), "放麦");
}

TEST_F(RoomControl, BothRightsOpenTheMenuWhosePublicItemAsksForType1) {
    LoggedRoomWindow& w = JoinAs(Self(kMicRightPublic | kMicRightQueue));
    QMenu* opened = nullptr;
    w.ControlPanel->PopupMenu = [&](QMenu* menu) { opened = menu; };
    QTest::mouseClick(w.ControlPanel->btnMic, Qt::LeftButton);
    ASSERT_EQ(opened, w.ControlPanel->MicModeMenu);
    ItemOf(opened, "公麦")->trigger();
    EXPECT_EQ(NextMicRequest(), std::make_tuple(1, 0, 0));
}

TEST_F(RoomControl, APaidMicrophoneAsksForTheGiftAndSendsItWithTheCount) {
    OneGift();
    LoggedRoomWindow& w = JoinAs(Self(1 << mt_ChaPriMic));
    AnswerModal<TfrmFeeMicGift>([](TfrmFeeMicGift& dialog) {
        dialog.Chooser->edtCount->setValue(3);
        QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    });
    w.ControlPanel->miChaPriMic->trigger();
    EXPECT_EQ(NextMicRequest(), std::make_tuple(5, kRoseID, 3));
}

TEST_F(RoomControl, APaidMicrophoneRefusedOrWithoutGiftsSendsNothing) {
    LoggedRoomWindow& w = JoinAs(Self(1 << mt_ChaPriMic | kMicRightQueue));
    // No gift in the catalogue: no dialog, no request.
    w.ControlPanel->miChaPriMic->trigger();
    // A gift, but the dialog cancelled.
    OneGift();
    AnswerModal<TfrmFeeMicGift>([](TfrmFeeMicGift& dialog) { dialog.reject(); });
    w.ControlPanel->miChaPriMic->trigger();
    // The next request that leaves is the queue's.
    w.ControlPanel->miSetterMic->trigger();
    EXPECT_EQ(NextMicRequest(), std::make_tuple(6, 0, 0));
}

TEST_F(RoomControl, TheFiltersReachThePanesAndTheLoudspeakerSwitch) {
    LoggedRoomWindow& w = JoinAs(Self(0));
    TkalChatMng& chat = *w.ChatManager;
    ASSERT_NE(chat.PublicPane, nullptr);
    ItemOf(w.ControlPanel->FilterMenu, "公聊消息")->trigger();
    ItemOf(w.ControlPanel->FilterMenu, "屏蔽送礼")->trigger();
    ItemOf(w.ControlPanel->FilterMenu, "进出消息")->trigger();
    EXPECT_TRUE(chat.PublicPane->DisReceChat);
    EXPECT_TRUE(chat.PublicPane->DisReceGiveInfo);
    EXPECT_TRUE(chat.PublicPane->DisReceComeAndOut);
    ItemOf(w.ControlPanel->FilterMenu, "公聊消息")->trigger();
    EXPECT_FALSE(chat.PublicPane->DisReceChat);

    ASSERT_TRUE(w.Core().Context().ManageArea->LoudspeakerOn());
    ItemOf(w.ControlPanel->FilterMenu, "喇叭消息")->trigger();  // checked: lines hidden
    EXPECT_FALSE(w.Core().Context().ManageArea->LoudspeakerOn());
}

TEST_F(RoomControl, TheRecordingPolicyIsThePanelsChoice) {
    LoggedRoomWindow& w = JoinAs(Self(0));
    EXPECT_EQ(w.RecordingPolicy(), TkalControl::kForbidRecord);
    ItemOf(w.ControlPanel->RecordMenu, "允许录像")->trigger();
    EXPECT_EQ(w.RecordingPolicy(), TkalControl::kAllowRecord);
}

TEST_F(RoomControl, AMemberAskingToWatchTheConfirmTypeMicrophoneIsPromptedAndAnswered) {
    LoggedRoomWindow& w = JoinAs(Self(0, mt_ChePriMic));
    room_.Answer(clientPort_, Incoming(20091, 33).U32(26, 5002).U8(32, 1));
    TfrmReqVideo* prompt = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (prompt = w.findChild<TfrmReqVideo*>()) && prompt->isVisible(); }, kWaitMs));
    EXPECT_EQ(prompt->labMsg->text(), "小红(5002)请求连接你的私麦，是否同意？");
    EXPECT_TRUE(prompt->windowFlags() & Qt::WindowStaysOnTopHint);
    QTest::mouseClick(prompt->bntOK, Qt::LeftButton);
    const auto answer = room_.WaitFor(20092);
    ASSERT_TRUE(answer);
    ASSERT_GE(answer->Plain.size(), 25u);
    EXPECT_EQ(RoomPacketReader(answer->Plain).U32(20), 5002u);
    EXPECT_EQ(answer->Plain[24], 1);
}

TEST_F(RoomControl, TheMusicButtonOpensOnePlayerAndBringsItBack) {
    LoggedRoomWindow& w = Enter();
    // The window lays itself out on the event loop's first turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.btnPlayMusic->height() > 0; }, kWaitMs));
    QTest::mouseClick(w.btnPlayMusic, Qt::LeftButton);
    ASSERT_TRUE(w.PlayMusic);
    TfrmPlayMusic* first = w.PlayMusic;
    EXPECT_TRUE(first->isVisible());
    first->showMinimized();
    QTest::mouseClick(w.btnPlayMusic, Qt::LeftButton);
    EXPECT_EQ(w.PlayMusic, first);
    EXPECT_FALSE(first->isMinimized());
    first->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w.PlayMusic);
    QTest::mouseClick(w.btnPlayMusic, Qt::LeftButton);
    EXPECT_TRUE(w.PlayMusic);
}

}  // namespace
}  // namespace kal::room::test
