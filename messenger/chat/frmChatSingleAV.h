#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "messenger/chat/AVConversation.h"
#include "messenger/chat/frmChatSingle.h"

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QTimer;
class QToolButton;
class QWidget;

namespace kal {

class TChatHost;
class TkalAVRecv;
struct TAVNotice;

// The audio/video page of a one-to-one window and everything the conversation asks of the
// window: the two received-stream panels, the sound controls, the page's width change, the
// notices, the invitation blocks, the signalling through the engine and the main window's
// shared sender. The conversation itself is TAVConversation; this part only shows it and
// turns clicks into its calls.
class TChatSingleAV final : TAVConversationView, TAVCommands, TAVSender, TAVPanels, TAVMixer {
public:
    static constexpr int kWidthChange = 60;

    // Builds the page's controls into `page` (the window's pnlAV).
    TChatSingleAV(TfrmChatSingle& window, TChatHost& host, QWidget* page);
    ~TChatSingleAV() override;

    // When the window is shown: the panels get their pictures, skins and snapshot event.
    void InitPanels();

    TAVConversation& Conversation() { return *conversation_; }
    TkalAVRecv* FriendPanel() const { return kalAVRecv_Friend; }
    TkalAVRecv* SelfPanel() const { return kalAVRecv_Self; }

    // The conversation's entries, each with the parties as they stand now.
    void tmVideoStartClick();
    void tmAudioStartClick();
    void VideoLink(TChatLinkKind kind);  // a "VH" link of the invitation block
    void AVNotice(const TAVNotice& notice);
    void WMAVStopReset();  // 5156
    void Close();

    // OnCaptureVideo of both panels: the notice only for a file that was written.
    void SnapshotSaved(std::uint32_t userId, const std::string& nick, bool enable,
                       const std::string& message);

private:
    void BuildPage(QWidget* page);
    void Refresh();
    QString Folder() const;
    TkalAVRecv* Panel(TAVPanel panel) const;

    // TAVConversationView
    void Notice(const std::string& text) override;
    void Trace(const std::string& line) override;
    void ConnectionLine(const std::string& text, bool fresh) override;
    void BringAVPageForward() override;
    void ShowAVInviteSent(const std::string& id, bool isVideo) override;
    void ShowAVInviteReceived(const std::string& id, bool isVideo) override;
    void MarkAVAnswered(const std::string& id, bool isVideo, bool accepted) override;
    void MarkAVCancelled(const std::string& id, bool isVideo) override;
    void MarkAVEnded(const std::string& id, bool isVideo, bool byPartner) override;
    void ShowAVPage(bool shown) override;
    void SetSliders(std::uint16_t volume, std::uint16_t microphone) override;
    void EnableSliders(bool enabled) override;
    void StartTimer(int ms) override;
    void StopTimer() override;
    // TAVCommands
    void SendGetAVServer() override;
    void SendAVRequest() override;
    void SendAVAddress() override;
    void SendAVResponse(bool accept) override;
    void SendAVCancel() override;
    void SendAVStop() override;
    std::uint32_t AVRelayIP() const override;
    std::uint16_t AVRelayPort() const override;
    // TAVSender
    void StartAVSend() override;
    void StopAVSend() override;
    void EnableAudio(bool on) override;
    // TAVPanels
    void Start(TAVPanel panel, std::uint32_t userId, const std::string& nickName,
               std::uint32_t value, std::uint8_t flag, std::uint32_t relayIP,
               std::uint16_t relayPort, std::uint32_t registration) override;
    void Stop(TAVPanel panel) override;
    void DisableVideo(TAVPanel panel) override;
    void PauseAudio(TAVPanel panel) override;
    void ResumeAudio(TAVPanel panel) override;
    bool Active(TAVPanel panel) const override;
    // TAVMixer
    void SetMixerVolume(int line, std::uint16_t value) override;
    std::uint16_t GetMixerVolume(int line) override;
    void SetRecordSource(int index) override;

    TfrmChatSingle& window_;
    TChatHost& host_;
    std::unique_ptr<TAVConversation> conversation_;
    bool panelsReady_ = false;
    QString connectionLineId_;  // the transcript element of the current connection line

    TkalAVRecv* kalAVRecv_Friend = nullptr;
    TkalAVRecv* kalAVRecv_Self = nullptr;
    QCheckBox* chkOpenAV = nullptr;
    QLabel* imgVol = nullptr;
    QLabel* imgMic = nullptr;
    QSlider* sldVol = nullptr;
    QSlider* sldMic = nullptr;
    QToolButton* btnAudioSet = nullptr;
    QMenu* popAudioSet = nullptr;
    QPushButton* btnStopAV = nullptr;
    QTimer* Tmer_AV = nullptr;
};

// The friend's one-to-one signalling as the routing hands it on: 50007 and 50011 to the
// friend's window, opened when needed; 50012, 50013 and 50014 to an open window only. Each
// reaches the window after the current delivery, as a posted message would. False for any
// other code.
bool RouteSingleAVNotice(TChatHost& host, const TAVNotice& notice);

}  // namespace kal
