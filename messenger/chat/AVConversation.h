#pragma once

#include <cstdint>
#include <string>

#include "platform/base/Tick.h"

namespace kal {

// The two received-stream panels of a one-to-one window.
enum class TAVPanel { Friend, Self };

// What the conversation is: none, video or audio.
enum class TAVKind : int { None = 0, Video = 1, Audio = 2 };

// The signalling the conversation sends, always to the friend of its window (and 19050 for
// the own relay address). The own relay address is what the answer 19051 left in the sender.
class TAVCommands {
public:
    virtual ~TAVCommands() = default;
    virtual void SendGetAVServer() = 0;            // 19050
    virtual void SendAVRequest() = 0;              // 50011 with the own relay address
    virtual void SendAVAddress() = 0;              // 50007 with the own relay address
    virtual void SendAVResponse(bool accept) = 0;  // 50013
    virtual void SendAVCancel() = 0;               // 50012
    virtual void SendAVStop() = 0;                 // 50014
    virtual std::uint32_t AVRelayIP() const = 0;   // network-order bytes; 0 when none
    virtual std::uint16_t AVRelayPort() const = 0;
};

// The main window's shared sender of the own audio and video, counted by its users.
class TAVSender {
public:
    virtual ~TAVSender() = default;
    virtual void StartAVSend() = 0;
    virtual void StopAVSend() = 0;
    virtual void EnableAudio(bool on) = 0;
};

// The window's two received-stream panels (TkalAVRecv).
class TAVPanels {
public:
    virtual ~TAVPanels() = default;
    virtual void Start(TAVPanel panel, std::uint32_t userId, const std::string& nickName,
                       std::uint32_t value, std::uint8_t flag, std::uint32_t relayIP,
                       std::uint16_t relayPort, std::uint32_t registration) = 0;
    // Harmless on a panel that is not started.
    virtual void Stop(TAVPanel panel) = 0;
    virtual void DisableVideo(TAVPanel panel) = 0;
    virtual void PauseAudio(TAVPanel panel) = 0;
    virtual void ResumeAudio(TAVPanel panel) = 0;
    virtual bool Active(TAVPanel panel) const = 0;
};

// Mixer device 0 and the recording source.
class TAVMixer {
public:
    virtual ~TAVMixer() = default;
    virtual void SetMixerVolume(int line, std::uint16_t value) = 0;
    virtual std::uint16_t GetMixerVolume(int line) = 0;
    virtual void SetRecordSource(int index) = 0;
};

// What the window shows of the conversation: notices (kind 0), trace lines, the invitation
// blocks of its transcript (by block id), the audio/video page with its sliders, and the
// one-shot timer Tmer_AV (the window fires it through TAVConversation::TmerAVTimer).
class TAVConversationView {
public:
    virtual ~TAVConversationView() = default;
    virtual void Notice(const std::string& text) = 0;
    virtual void Trace(const std::string& line) = 0;
    // The conversation's connection line: `fresh` starts a new one (the start of a connection),
    // otherwise the text replaces the last one's (connected, ended).
    virtual void ConnectionLine(const std::string& text, bool fresh) {
        if (fresh) Notice(text);
    }

    virtual void ShowAVInviteSent(const std::string& id, bool isVideo) = 0;
    virtual void ShowAVInviteReceived(const std::string& id, bool isVideo) = 0;
    virtual void MarkAVAnswered(const std::string& id, bool isVideo, bool accepted) = 0;
    virtual void MarkAVCancelled(const std::string& id, bool isVideo) = 0;
    virtual void MarkAVEnded(const std::string& id, bool isVideo, bool byPartner) = 0;

    // Shows the page (the right panel shown first when hidden, 230 wide, the window 60 wider)
    // or hides it (170 wide, the window 60 narrower). Called only when the page changes.
    virtual void ShowAVPage(bool shown) = 0;
    // The page shows already; it comes forward over what took its place (the history).
    virtual void BringAVPageForward() {}
    // The sliders show the mixer's speaker and microphone volumes.
    virtual void SetSliders(std::uint16_t volume, std::uint16_t microphone) = 0;
    // "开启语音" ticked or not: the sliders are enabled exactly when it is.
    virtual void EnableSliders(bool enabled) = 0;

    virtual void StartTimer(int ms) = 0;
    virtual void StopTimer() = 0;
};

// Who talks: the friend of the window and the own user, as the panels are started with.
struct TAVParties {
    std::uint32_t FriendID = 0;
    std::string FriendNick;
    std::uint32_t OwnID = 0;
    std::string OwnNick;
    std::uint32_t VideoSingle = 0;  // the configuration's registration value
    std::int32_t OwnUserType = 0;   // sign-extended into the own panel's registration
};

// The audio or video conversation of a one-to-one window: a plain state machine that the
// window drives with the user's choices, the invitation block's links, the friend's
// signalling and its one-shot timer, and that acts only through the interfaces above, so
// that every sequence can be run against recording fakes.
//
// Idle (AVKind 0) → own invitation (IsAVInviter; waiting for the relay address, then for the
// answer) or received invitation (page shown, waiting for the user) → conversation (panels
// started) → End → idle. Every path back to idle stops both panels and gives back the own
// sending once when this conversation took it.
class TAVConversation {
public:
    static constexpr int kTimerMs = 2000;

    TAVConversation(TAVConversationView& view, TAVCommands& commands, TAVSender& sender,
                    TAVPanels& panels, TAVMixer& mixer,
                    const Clock& clock = SystemClock::Instance());

    void SetParties(const TAVParties& parties) { parties_ = parties; }
    const TAVParties& Parties() const { return parties_; }

    // --- the user ---
    void tmVideoStartClick();  // "视频聊天"
    void tmAudioStartClick();  // "音频对话"
    void VHAccept();
    void VHdecline();
    void VHCancel();
    void VHStop();          // the block's "结束" link
    void btnStopAVClick();  // the page's "结束" button
    void chkOpenAVClick(bool ticked);
    void sldVolChange(std::uint16_t value);
    void sldMicChange(std::uint16_t value);
    void AudioSetClick(int index);  // "放歌(&S)" 0, "语音(&A)" 1, "卡拉OK(&O)" 2

    // --- the friend's signalling (window messages 1325-1328, 1335) ---
    void WMAVRequest(std::uint32_t relayIP, std::uint16_t relayPort);  // 50011
    void WMAVAddress(std::uint32_t relayIP, std::uint16_t relayPort);  // 50007
    void WMAVResponse(bool accept);                                    // 50013
    void WMAVCancel();                                                 // 50012
    void WMAVStop();                                                   // 50014

    // Tmer_AV fired (once, kTimerMs after StartAV).
    void TmerAVTimer();

    // The window closes: the started panels stop and the own sending is given back when this
    // conversation took it; nothing is sent to the friend.
    void Close();

    TAVKind AVKind() const { return kind_; }
    const std::string& AVSessionID() const { return sessionId_; }
    bool IsAVInviter() const { return inviter_; }
    std::uint32_t PeerRelayIP() const { return peerRelayIP_; }
    std::uint16_t PeerRelayPort() const { return peerRelayPort_; }
    // This conversation holds one count of the shared sender.
    bool HoldsSender() const { return holdsSender_; }
    bool PageShown() const { return pageShown_; }
    bool TimerRunning() const { return timerRunning_; }
    bool AudioOpen() const { return audioOpen_; }

    // A relay that a friend names is used only when it is a unicast IPv4 address (network-order
    // bytes) with a non-zero port: never "any", a broadcast, a multicast or a reserved address.
    static bool UsableRelay(std::uint32_t relayIP, std::uint16_t relayPort);
    // "a.b.c.d" of network-order bytes.
    static std::string RelayText(std::uint32_t relayIP);

private:
    void StartOwn(TAVKind kind);
    void StartAV();
    void FriendRequest(TAVKind kind, std::uint32_t relayIP, std::uint16_t relayPort);
    void StartFriendPanel();
    void Stop();
    void End();
    void ShowAVPanel(bool show);
    // The connection line: connected (the page comes forward), or ended.
    void Connected();
    void CloseConnectionLine();
    bool IsVideo() const { return kind_ == TAVKind::Video; }

    TAVConversationView& view_;
    TAVCommands& commands_;
    TAVSender& sender_;
    TAVPanels& panels_;
    TAVMixer& mixer_;
    const Clock& clock_;
    TAVParties parties_;

    TAVKind kind_ = TAVKind::None;
    std::string sessionId_;
    bool inviter_ = false;
    std::uint32_t peerRelayIP_ = 0;
    std::uint16_t peerRelayPort_ = 0;
    bool holdsSender_ = false;
    bool pageShown_ = false;
    bool timerRunning_ = false;
    bool connecting_ = false;  // the connection line shows "...初始化..."
    bool lineOpen_ = false;    // the connection line is this conversation's, and may change
    bool audioOpen_ = true;
};

}  // namespace kal
