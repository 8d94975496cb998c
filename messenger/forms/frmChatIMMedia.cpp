// The main window's share of the audio/video conversations: the shared sender of the own
// audio and video, counted by the conversations that use it, the mixer device and the audio
// settings that the conversation windows reach through the mixer functions, and the video
// chat that another program asks for.
#include <QTimer>
#include <utility>

#include "avengine/AVSet.h"
#include "avengine/kalMixer.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/forms/frmChatIM.h"
#include "platform/media/QtMediaBackends.h"

namespace kal {

void TfrmChatIM::CreateMedia(MediaBackends media) {
    // A test may have installed devices of its own before it made the window; they stay.
    if (!InstalledMixerDevice()) {
        mixer_ = std::make_unique<PulseMixer>();
        InstallMixerDevice(mixer_.get());
    }
    frmAudio = std::make_unique<TfrmAudio>(AudioConfigPath());
    if (!InstalledAudioSet()) InstallAudioSet(frmAudio.get());

    const bool own = !media.MakeAudioInput && !media.MakeAudioOutput && !media.MakeFrameSource;
    kalAVSend1 = std::make_unique<TkalAVSend>(own ? QtMediaBackends() : std::move(media), clock_);
    tmrAVSend = new QTimer(this);
    tmrAVSend->setInterval(static_cast<int>(TkalAVSend::kStepInterval));
    connect(tmrAVSend, &QTimer::timeout, this, [this] { kalAVSend1->Step(); });

    connect(this, &TfrmChatIM::VideoChatRequested, this, &TfrmChatIM::StartVideoInvitation);
}

void TfrmChatIM::ReleaseMedia() {
    tmrAVSend->stop();
    kalAVSend1.reset();
    if (InstalledAudioSet() == frmAudio.get()) InstallAudioSet(nullptr);
    if (mixer_ && InstalledMixerDevice() == mixer_.get()) InstallMixerDevice(nullptr);
}

void TfrmChatIM::StartAVSend() {
    if (!kalAVSend1) return;
    const TCommandSender& sender = core_->Sender;
    kalAVSend1->Start(core_->OwnUser.UserID, core_->OwnUser.NickName, sender.GetAVRelayIP(),
                      sender.GetAVRelayPort(), ReadVideoDrvIndex(), "",
                      static_cast<std::uint32_t>(core_->ChatCFG.VideoSingle));
    ++avSendUsers_;
    if (!tmrAVSend->isActive()) tmrAVSend->start();
}

void TfrmChatIM::StopAVSend() {
    // A stop without its start has nothing to give back.
    if (!kalAVSend1 || avSendUsers_ <= 0) return;
    kalAVSend1->Stop();
    if (!kalAVSend1->Started()) tmrAVSend->stop();
    if (--avSendUsers_ > 0) return;
    core_->Sender.SendCmdReleaseAVServer();
    core_->Sender.ClearAVRelay();
}

bool TfrmChatIM::AVSendHasCamera() const { return kalAVSend1 && kalAVSend1->Capturing(); }

void TfrmChatIM::EnableAVSendAudio(bool on) {
    if (kalAVSend1) kalAVSend1->EnableAudio(on);
}

void TfrmChatIM::StartVideoInvitation(quint32 userId) {
    // As the window's menu item "视频聊天" does when the user chooses it.
    if (TfrmChatSingle* form = FindChatSingleForm(userId)) form->tmVideoStartClick();
}

}  // namespace kal
