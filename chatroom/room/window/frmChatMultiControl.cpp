// The room window's control panel at the bottom of its right side, its events turned into the
// room logic's calls, the prompt of the own confirm-type private microphone, the paid
// microphone's gift and the member's own music player (the class is spread over
// frmChatMulti*.cpp).
#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include "avengine/kalMixer.h"
#include "chatroom/panels/control/frmPlayMusic.h"
#include "chatroom/panels/control/frmReqVideo.h"
#include "chatroom/panels/control/kalControl.h"
#include "chatroom/panels/gift/frmFeeMicGift.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/RoomCommands.h"
#include "chatroom/room/RoomMics.h"
#include "chatroom/room/RoomPrivateMics.h"
#include "chatroom/room/window/RoomMixer.h"
#include "chatroom/room/window/frmChatMulti.h"
#include "platform/base/Folders.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Skin.h"

namespace kal::room {
namespace {

// The panel's height at creation, which the right side keeps for it.
constexpr int kControlHeight = 120;
constexpr std::uint32_t kMaxWireValue = 0xffff;  // gift id and count travel as u16

}  // namespace

void TfrmChatMulti::BuildControl() {
    mixer_ = std::make_shared<TRoomMixer>();
    btnPlayMusic = new QPushButton(QStringLiteral("播放歌曲"), pnlControl);
    btnPlayMusic->setObjectName(QStringLiteral("btnPlayMusic"));
    connect(btnPlayMusic, &QPushButton::clicked, this, &TfrmChatMulti::btnPlayMusicClick);
    ControlPanel = new TkalControl(pnlControl);
    ControlPanel->setFixedHeight(kControlHeight);
    auto* layout = new QVBoxLayout(pnlControl);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(btnPlayMusic, 0, Qt::AlignHCenter);
    layout->addWidget(ControlPanel);
}

void TfrmChatMulti::InitControl() {
    TRoomContext& ctx = core_->Context();
    ControlPanel->Init(&ctx.SelfInfo, QPath(Folders::ProgramDir() / "Picture" / "kalControl") + '/');
    ControlPanel->SetVolumeSend(GetMixerVolume(static_cast<int>(TMixerLine::Microphone)));
    ControlPanel->SetVolumeRece(GetMixerVolume(static_cast<int>(TMixerLine::Speakers)));
    BindControl();
}

void TfrmChatMulti::BindControl() {
    TkalControl& panel = *ControlPanel;
    TRoomContext& ctx = core_->Context();
    const auto mics = [&ctx] { return ctx.MicsArea; };
    const auto commands = [&ctx] { return ctx.CommandsArea; };

    panel.OnReqMic = [mics](QObject*, std::uint32_t, TInMicType type) {
        if (auto* m = mics()) m->ReqMic(type);
    };
    panel.OnStartVideo = [mics](QObject*, bool on) {
        if (auto* m = mics()) m->StartVideo(on);
    };
    // True asks to send the captured audio (the panel passes its switch negated).
    panel.OnEnableSendAudio = [mics](QObject*, bool on) {
        if (auto* m = mics()) m->EnableSendAudio(on);
    };
    panel.OnEnablePlayAudio = [mics](QObject*, bool on) {
        if (auto* m = mics()) m->SetPlayAudio(on);
    };
    panel.OnVolumeSend = [](QObject*, int volume) { TRoomMics::VolumeSend(volume); };
    panel.OnVolPlayAudio = [](QObject*, int volume) { TRoomMics::VolPlayAudio(volume); };
    panel.OnInviteFriend = [this](QObject*) { OnInviteFriend(); };
    panel.OnRoomBroadcast = [this] { OpenRoomBroadcast(); };
    panel.OnRoomMng = [this](QObject*) { OpenRoomManage(); };
    panel.OnCollectRoom = [commands] {
        if (auto* c = commands()) c->OnCollectRoom();
    };
    panel.OnSealRoom = [commands](QObject*) {
        if (auto* c = commands()) c->OnSealRoom();
    };
    panel.OnSetAV = [this](QObject*) { VideoSetClick(); };

    // The display switches, each to its own setter of the room logic.
    const std::pair<TkalControl::TEnableEvent TkalControl::*, void (TRoomCommands::*)(bool)>
        switches[] = {{&TkalControl::ForbidPubView, &TRoomCommands::SetForbidPubView},
                      {&TkalControl::ForbidPriView, &TRoomCommands::SetForbidPriView},
                      {&TkalControl::ForbidPubMsg, &TRoomCommands::SetForbidPubMsg},
                      {&TkalControl::ForbidGiftMsg, &TRoomCommands::SetForbidGiftMsg},
                      {&TkalControl::ForbidInOutmsg, &TRoomCommands::SetForbidInOutmsg},
                      {&TkalControl::ForbidLabaMsg, &TRoomCommands::SetForbidLabaMsg}};
    for (const auto& [event, setter] : switches) {
        panel.*event = [commands, setter = setter](QObject*, bool on) {
            if (auto* c = commands()) (c->*setter)(on);
        };
    }
}

void TfrmChatMulti::SetMicButtonCaption(const std::string& caption) {
    ControlPanel->btnMic->setText(Q(caption));
}

void TfrmChatMulti::ResetVideoButton() { ControlPanel->ResetVideoButton(); }

int TfrmChatMulti::RecordingPolicy() const { return ControlPanel->ScopeType(); }

bool TfrmChatMulti::AskFeeMicGift(std::uint16_t& giftId, std::uint16_t& count) {
    TfrmFeeMicGift dialog(GiftCatalogue(), this);
    // Without a gift to choose there is nothing to ask for.
    if (dialog.Empty()) return false;
    if (dialog.exec() != QDialog::Accepted) return false;
    const std::uint32_t gift = dialog.GiftID();
    const int chosen = dialog.GiftCount();
    if (gift > kMaxWireValue || chosen < 0 || static_cast<std::uint32_t>(chosen) > kMaxWireValue)
        return false;
    giftId = static_cast<std::uint16_t>(gift);
    count = static_cast<std::uint16_t>(chosen);
    return true;
}

void TfrmChatMulti::ShowReqVideo(std::uint32_t userId, const std::string& nickName) {
    auto* prompt = new TfrmReqVideo(this);
    prompt->SetSkinData(CurrentSkinStyleSheet());
    prompt->UserID = userId;
    prompt->NickName = Q(nickName);
    prompt->labMsg->setText(Q(nickName) + '(' + QString::number(userId) +
                            QStringLiteral(")请求连接你的私麦，"
                                           "是否同意？"));
    TRoomContext& ctx = core_->Context();
    prompt->OnReqVideoResult = [&ctx](std::uint32_t id, const QString& nick, bool accepted) {
        if (ctx.PrivateMicsArea) ctx.PrivateMicsArea->AnswerReqVideo(id, S(nick), accepted);
    };
    prompt->show();
}

void TfrmChatMulti::VideoSetClick() {
    // The wizard beside the program, by its absolute path; whether it starts is not followed.
    QProcess::startDetached(QPath(Folders::ProgramDir() / "Calibra"), {});
}

void TfrmChatMulti::btnPlayMusicClick() {
    if (PlayMusic) {
        PlayMusic->showNormal();
        PlayMusic->raise();
        PlayMusic->activateWindow();
        return;
    }
    PlayMusic = new TfrmPlayMusic(this);
    PlayMusic->setAttribute(Qt::WA_DeleteOnClose);
    PlayMusic->show();
}

}  // namespace kal::room
