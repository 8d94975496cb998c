#include "messenger/chat/AVConversation.h"

#include <array>
#include <cstring>
#include <exception>

namespace kal {

namespace {

std::array<std::uint8_t, 4> Octets(std::uint32_t networkOrder) {
    std::array<std::uint8_t, 4> o{};
    std::memcpy(o.data(), &networkOrder, o.size());
    return o;
}

std::string AddressText(std::uint32_t ip, std::uint16_t port) {
    return TAVConversation::RelayText(ip) + ":" + std::to_string(port);
}

}  // namespace

TAVConversation::TAVConversation(TAVConversationView& view, TAVCommands& commands,
                                 TAVSender& sender, TAVPanels& panels, TAVMixer& mixer,
                                 const Clock& clock)
    : view_(view),
      commands_(commands),
      sender_(sender),
      panels_(panels),
      mixer_(mixer),
      clock_(clock) {}

bool TAVConversation::UsableRelay(std::uint32_t relayIP, std::uint16_t relayPort) {
    if (relayPort == 0) return false;
    const std::uint8_t first = Octets(relayIP)[0];
    // 0.x.x.x is "this network"; from 224 on are multicast, reserved and the broadcast address.
    return first != 0 && first < 224;
}

std::string TAVConversation::RelayText(std::uint32_t relayIP) {
    const auto o = Octets(relayIP);
    return std::to_string(o[0]) + "." + std::to_string(o[1]) + "." + std::to_string(o[2]) + "." +
           std::to_string(o[3]);
}

// --- the own invitation ----------------------------------------------------------------------

void TAVConversation::tmVideoStartClick() { StartOwn(TAVKind::Video); }

void TAVConversation::tmAudioStartClick() { StartOwn(TAVKind::Audio); }

void TAVConversation::StartOwn(TAVKind kind) {
    if (kind_ != TAVKind::None) {
        view_.Notice(IsVideo() ? "正在进行视频聊天!" : "正在进行音频聊天!");
        return;
    }
    sessionId_ = std::to_string(clock_.Now());
    inviter_ = true;
    kind_ = kind;
    StartAV();
}

// Both sides ask for their own relay first; the invitation (or the answer's own request) goes
// out when the timer finds the address.
void TAVConversation::StartAV() {
    view_.ConnectionLine(IsVideo() ? "进行视频连接初始化..." : "进行音频连接初始化...", true);
    connecting_ = lineOpen_ = true;
    commands_.SendGetAVServer();
    timerRunning_ = true;
    view_.StartTimer(kTimerMs);
}

void TAVConversation::TmerAVTimer() {
    if (!timerRunning_) return;
    timerRunning_ = false;
    view_.StopTimer();
    const std::uint32_t ip = commands_.AVRelayIP();
    const std::uint16_t port = commands_.AVRelayPort();
    if (ip == 0 || port == 0) {
        view_.Notice("提示:打开视频通道失败,无法进行音视频聊天!");
        End();
        return;
    }
    view_.Trace(AddressText(ip, port));
    if (inviter_) ShowAVPanel(true);
    if (kind_ == TAVKind::None) return;
    if (IsVideo())
        commands_.SendAVRequest();
    else
        commands_.SendAVAddress();
    if (!holdsSender_) {
        sender_.StartAVSend();
        holdsSender_ = true;
    }
    if (inviter_)
        view_.ShowAVInviteSent(sessionId_, IsVideo());
    else
        Connected();  // the invitation was accepted: both sides have their relay now
}

void TAVConversation::Connected() {
    if (lineOpen_ && connecting_)
        view_.ConnectionLine(IsVideo() ? "视频连接已建立" : "音频连接已建立", false);
    connecting_ = false;
    // The call's page comes forward, whatever took the right panel meanwhile.
    if (pageShown_) view_.BringAVPageForward();
}

void TAVConversation::CloseConnectionLine() {
    if (lineOpen_) view_.ConnectionLine(IsVideo() ? "视频聊天已结束" : "音频聊天已结束", false);
    lineOpen_ = connecting_ = false;
}

// --- the friend's request ----------------------------------------------------------------------

void TAVConversation::WMAVRequest(std::uint32_t relayIP, std::uint16_t relayPort) {
    FriendRequest(TAVKind::Video, relayIP, relayPort);
}

void TAVConversation::WMAVAddress(std::uint32_t relayIP, std::uint16_t relayPort) {
    FriendRequest(TAVKind::Audio, relayIP, relayPort);
}

void TAVConversation::FriendRequest(TAVKind kind, std::uint32_t relayIP, std::uint16_t relayPort) {
    // The friend's packet names where our panel will register and subscribe: anything but a
    // plain unicast relay would point our traffic elsewhere.
    if (!UsableRelay(relayIP, relayPort)) {
        view_.Trace("对方的中转地址不可用: " + AddressText(relayIP, relayPort));
        return;
    }
    if (kind_ == TAVKind::None) sessionId_ = std::to_string(clock_.Now());
    peerRelayIP_ = relayIP;
    peerRelayPort_ = relayPort;
    kind_ = kind;
    if (!inviter_) {
        ShowAVPanel(true);
        view_.ShowAVInviteReceived(sessionId_, IsVideo());
        return;
    }
    StartFriendPanel();
    if (IsVideo())
        view_.Trace("打开对方视频: " + AddressText(peerRelayIP_, peerRelayPort_));
    else
        panels_.DisableVideo(TAVPanel::Friend);
    commands_.SendAVResponse(true);
}

void TAVConversation::StartFriendPanel() {
    panels_.Start(TAVPanel::Friend, parties_.FriendID, parties_.FriendNick, 0, 0, peerRelayIP_,
                  peerRelayPort_, parties_.VideoSingle);
}

// --- answering the friend's invitation ---------------------------------------------------------

void TAVConversation::VHAccept() {
    if (kind_ == TAVKind::None || inviter_) return;
    StartFriendPanel();
    if (!IsVideo()) panels_.DisableVideo(TAVPanel::Friend);
    commands_.SendAVResponse(true);
    view_.MarkAVAnswered(sessionId_, IsVideo(), true);
    if (pageShown_) view_.BringAVPageForward();
    StartAV();
}

void TAVConversation::VHdecline() {
    if (kind_ == TAVKind::None || inviter_) return;
    commands_.SendAVResponse(false);
    view_.MarkAVAnswered(sessionId_, IsVideo(), false);
    ShowAVPanel(false);
    End();
}

// --- the friend's answer -----------------------------------------------------------------------

void TAVConversation::WMAVResponse(bool accept) {
    if (kind_ == TAVKind::None) return;
    if (inviter_) view_.MarkAVAnswered(sessionId_, IsVideo(), accept);
    if (!accept) {
        ShowAVPanel(false);
        End();
        return;
    }
    const std::uint32_t ip = commands_.AVRelayIP();
    const std::uint16_t port = commands_.AVRelayPort();
    panels_.Start(TAVPanel::Self, parties_.OwnID, parties_.OwnNick,
                  static_cast<std::uint32_t>(parties_.OwnUserType), 0, ip, port,
                  parties_.VideoSingle);
    // The own voice is not played back.
    panels_.PauseAudio(TAVPanel::Self);
    view_.Trace("打开自己视频: " + AddressText(ip, port));
    if (!IsVideo()) panels_.DisableVideo(TAVPanel::Self);
    Connected();
}

// --- cancelling and stopping ---------------------------------------------------------------------

void TAVConversation::VHCancel() {
    if (kind_ == TAVKind::None || !inviter_) return;
    view_.MarkAVCancelled(sessionId_, IsVideo());
    commands_.SendAVCancel();
    ShowAVPanel(false);
    End();
}

void TAVConversation::WMAVCancel() {
    if (kind_ == TAVKind::None) return;
    view_.MarkAVCancelled(sessionId_, IsVideo());
    ShowAVPanel(false);
    End();
}

void TAVConversation::VHStop() { Stop(); }

void TAVConversation::btnStopAVClick() { Stop(); }

// A stop that crosses the friend's own stop finds this side idle already: it ends once.
// The friend is told before this side takes its panels and its sending down: that teardown
// can stall, and the friend's call must end all the same.
void TAVConversation::Stop() {
    if (kind_ == TAVKind::None) return;
    commands_.SendAVStop();
    const bool wasVideo = IsVideo();
    ShowAVPanel(false);
    view_.MarkAVEnded(sessionId_, wasVideo, false);
    End();
}

void TAVConversation::WMAVStop() {
    if (kind_ == TAVKind::None) return;
    view_.MarkAVEnded(sessionId_, IsVideo(), true);
    ShowAVPanel(false);
    End();
}

void TAVConversation::End() {
    CloseConnectionLine();
    for (TAVPanel panel : {TAVPanel::Friend, TAVPanel::Self}) {
        try {
            panels_.Stop(panel);
        } catch (const std::exception&) {
            // A panel that fails to stop leaves nothing for the conversation to undo.
        }
    }
    if (holdsSender_) {
        holdsSender_ = false;
        sender_.StopAVSend();
    }
    // A timer left running would report a failed channel for a conversation that is over.
    if (timerRunning_) {
        timerRunning_ = false;
        view_.StopTimer();
    }
    kind_ = TAVKind::None;
    inviter_ = false;
}

// Stopping a panel that never started is harmless, so the close takes the same path as any end.
void TAVConversation::Close() { End(); }

// --- the page and the sound controls -----------------------------------------------------------

void TAVConversation::ShowAVPanel(bool show) {
    if (show == pageShown_) return;
    pageShown_ = show;
    view_.ShowAVPage(show);
    if (show) view_.SetSliders(mixer_.GetMixerVolume(0), mixer_.GetMixerVolume(1));
}

void TAVConversation::chkOpenAVClick(bool ticked) {
    audioOpen_ = ticked;
    view_.EnableSliders(ticked);
    sender_.EnableAudio(ticked);
    for (TAVPanel panel : {TAVPanel::Friend, TAVPanel::Self}) {
        if (ticked)
            panels_.ResumeAudio(panel);
        else
            panels_.PauseAudio(panel);
    }
}

void TAVConversation::sldVolChange(std::uint16_t value) { mixer_.SetMixerVolume(0, value); }

void TAVConversation::sldMicChange(std::uint16_t value) {
    mixer_.SetMixerVolume(1, value);
    mixer_.SetMixerVolume(3, value);
}

void TAVConversation::AudioSetClick(int index) {
    if (index < 0 || index > 2) return;
    mixer_.SetRecordSource(index);
}

}  // namespace kal
