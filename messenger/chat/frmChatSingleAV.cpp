// The one-to-one window's audio and video conversation: its page, its panels and what the
// conversation asks of the window, the engine and the main window.
#include "messenger/chat/frmChatSingleAV.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include "avengine/AudioSet.h"
#include "avengine/kalMixer.h"
#include "avengine/widgets/VideoDisplay.h"
#include "avengine/widgets/kalAVRecv.h"
#include "messenger/chat/ChatHost.h"
#include "messenger/chat/ChatPictures.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "messenger/chat/kalWBView.h"
#include "messenger/chat/uHtmlMessage.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ClientUtils.h"
#include "messenger/core/CommandCodes.h"
#include "messenger/core/MessageHtml.h"
#include "platform/base/DebugMsg.h"
#include "platform/ui/QtText.h"
#include "platform/ui/WindowPlacement.h"

namespace kal {

namespace {

// The page is 230 wide: the friend's panel across the top, the own panel below on the left,
// the sound controls beside it.
const QRect kFriendPanel(2, 2, 226, 204);
// The column beside the own panel starts at 144 and is 84 wide, so it ends at 228, the same right
// edge as the friend's panel (2 + 226). The own panel covers 2 to 139, which leaves a small gap
// before the column. Change one of these widths and the others have to follow.
constexpr int kSelfWidth = 138;
constexpr int kSelfHeight = 136;
constexpr int kControlsLeft = 144;
constexpr int kSliderHeight = 62;
// Narrow buttons: the column beside the own panel is 84 pixels wide.
constexpr auto kNarrowButton = "QPushButton, QToolButton { padding: 1px 3px; }";

// `text` is the menu caption, where & marks the keyboard mnemonic; `name` becomes the action's
// object name.
struct AudioSetItem {
    const char* text;
    const char* name;
};
// The position in this table is the index passed to AudioSetClick and compared with
// kAudioSetAtStart, so reordering the entries changes what a choice means to the conversation.
constexpr AudioSetItem kAudioSetItems[] = {
    {"放歌(&S)", "mnuMusic"},
    {"语音(&A)", "mnuVoice"},
    {"卡拉OK(&O)", "mnuKaraoke"},
};
// Index into kAudioSetItems: entry 1, mnuVoice, carries the check mark when the menu is built.
constexpr int kAudioSetAtStart = 1;

// The range is exactly that of std::uint16_t, so the casts in the valueChanged handlers lose
// nothing. A page step of 4096 moves the slider by a sixteenth of its range.
QSlider* VolumeSlider(const char* name, QWidget* parent) {
    auto* s = new QSlider(Qt::Vertical, parent);
    s->setObjectName(name);
    s->setRange(0, 65535);
    s->setPageStep(4096);
    return s;
}

}  // namespace

// The conversation is made before the page because the handlers connected in BuildPage call it. At
// that moment the control pointers are still null, so the TAVConversation constructor must not
// call back into methods that use a slider, the timer or a panel.
TChatSingleAV::TChatSingleAV(TfrmChatSingle& window, TChatHost& host, QWidget* page)
    : window_(window), host_(host) {
    // The interfaces are this class's own business: the conversation gets them from here.
    TAVConversationView& view = *this;
    // The bases are inherited privately, so these conversions work only inside the class. All five
    // references point to this one object, which owns the conversation and therefore outlives it.
    TAVCommands& commands = *this;
    TAVSender& sender = *this;
    TAVPanels& panels = *this;
    TAVMixer& mixer = *this;
    conversation_ = std::make_unique<TAVConversation>(view, commands, sender, panels, mixer);
    BuildPage(page);
}

TChatSingleAV::~TChatSingleAV() {
    // The window goes without its close (the program ends): the panels stop their own work;
    // the main window is going too, so nothing is given back to it here.
    for (TkalAVRecv* panel : {kalAVRecv_Friend, kalAVRecv_Self}) {
        // The try stands inside the loop so that a failure in the friend's panel still lets the
        // own panel stop. An exception leaving a destructor would end the program, hence the log
        // line instead.
        try {
            if (panel && panel->Active()) panel->Stop();
        } catch (const std::exception& e) {
            DebugMsg(std::string("audio/video panel stop: ") + e.what());
        }
    }
}

// Every control gets the page, or a child of it, as parent, so Qt deletes them and the members are
// plain pointers that own nothing. Signals are connected last, after the starting states are set.
void TChatSingleAV::BuildPage(QWidget* page) {
    kalAVRecv_Friend = new TkalAVRecv(page);
    kalAVRecv_Friend->setObjectName("kalAVRecv_Friend");
    kalAVRecv_Friend->setGeometry(kFriendPanel);
    kalAVRecv_Self = new TkalAVRecv(page);
    kalAVRecv_Self->setObjectName("kalAVRecv_Self");
    kalAVRecv_Self->SetIsSelf(true);
    // QRect::bottom() is the last row inside the rectangle, here 2 + 204 - 1 = 205. Adding 1 gives
    // the first row below it and 2 more the gap, so the own panel starts at 208.
    kalAVRecv_Self->setGeometry(2, kFriendPanel.bottom() + 1 + 2, kSelfWidth, kSelfHeight);

    // The whole column hangs from this row. With top at 208 the sliders run from 250 to 312 and
    // the two buttons from 316 to 340, just inside the own panel's lower edge at 344.
    const int top = kalAVRecv_Self->y();
    chkOpenAV = new QCheckBox("开启语音", page);
    chkOpenAV->setObjectName("chkOpenAV");
    // Checked before toggled is connected below, so the starting state does not reach the
    // conversation as a click.
    chkOpenAV->setChecked(true);
    chkOpenAV->setGeometry(kControlsLeft, top, 84, 18);

    imgVol = new QLabel(page);
    imgVol->setObjectName("imgVol");
    imgVol->setGeometry(kControlsLeft + 12, top + 22, 18, 18);
    imgMic = new QLabel(page);
    imgMic->setObjectName("imgMic");
    imgMic->setGeometry(kControlsLeft + 52, top + 22, 18, 18);
    sldVol = VolumeSlider("sldVol", page);
    sldVol->setGeometry(kControlsLeft + 12, top + 42, 18, kSliderHeight);
    sldVol->setToolTip("音量");
    sldMic = VolumeSlider("sldMic", page);
    sldMic->setGeometry(kControlsLeft + 52, top + 42, 18, kSliderHeight);
    sldMic->setToolTip("麦克风");

    btnAudioSet = new QToolButton(page);
    btnAudioSet->setObjectName("btnAudioSet");
    btnAudioSet->setText("音频");
    btnAudioSet->setGeometry(kControlsLeft, top + kSliderHeight + 46, 42, 24);
    btnAudioSet->setStyleSheet(kNarrowButton);
    popAudioSet = new QMenu(btnAudioSet);
    popAudioSet->setObjectName("popAudioSet");
    // The exclusive group makes the checked entries act like radio buttons: choosing one clears
    // the previous one.
    auto* group = new QActionGroup(popAudioSet);
    group->setExclusive(true);
    for (int i = 0; i < static_cast<int>(std::size(kAudioSetItems)); ++i) {
        QAction* a = popAudioSet->addAction(QString::fromUtf8(kAudioSetItems[i].text));
        a->setObjectName(kAudioSetItems[i].name);
        a->setCheckable(true);
        a->setChecked(i == kAudioSetAtStart);
        group->addAction(a);
        // triggered comes from a user's choice and not from setChecked, so the mark set above
        // calls nothing. The index is captured by value because the loop variable is gone when the
        // handler runs.
        QObject::connect(a, &QAction::triggered, popAudioSet,
                         [this, i] { conversation_->AudioSetClick(i); });
    }
    btnAudioSet->setMenu(popAudioSet);
    btnAudioSet->setPopupMode(QToolButton::InstantPopup);

    btnStopAV = new QPushButton("结束", page);
    btnStopAV->setObjectName("btnStopAV");
    btnStopAV->setGeometry(kControlsLeft + 44, top + kSliderHeight + 46, 40, 24);
    btnStopAV->setStyleSheet(kNarrowButton);

    Tmer_AV = new QTimer(page);
    Tmer_AV->setObjectName("Tmer_AV");
    // One StartTimer call gives one timeout; a further tick needs another StartTimer.
    Tmer_AV->setSingleShot(true);

    QObject::connect(chkOpenAV, &QCheckBox::toggled, page,
                     [this](bool on) { conversation_->chkOpenAVClick(on); });
    // valueChanged also fires when code sets the value, which is why SetSliders blocks the signals
    // while it shows the mixer's levels.
    QObject::connect(sldVol, &QSlider::valueChanged, page,
                     [this](int v) { conversation_->sldVolChange(static_cast<std::uint16_t>(v)); });
    QObject::connect(sldMic, &QSlider::valueChanged, page,
                     [this](int v) { conversation_->sldMicChange(static_cast<std::uint16_t>(v)); });
    // The stop button and the timer refresh the parties first, as the public entries do. The
    // handlers capture this while the page is their context, so this object must still exist
    // whenever the page's controls can emit.
    QObject::connect(btnStopAV, &QPushButton::clicked, page, [this] {
        Refresh();
        conversation_->btnStopAVClick();
    });
    QObject::connect(Tmer_AV, &QTimer::timeout, page, [this] {
        Refresh();
        conversation_->TmerAVTimer();
    });
}

// Safe to call on each showing of the window: the flag lets only the first call through. It is
// raised before the work, so a call that fails halfway is not repeated.
void TChatSingleAV::InitPanels() {
    if (panelsReady_) return;
    panelsReady_ = true;
    const std::string folder = S(ProgramFile("Picture/"));
    // Both panels receive a copy of this handler; it holds only this, so the panels must not call
    // it after this object is gone.
    const auto snapshot = [this](std::uint32_t userId, const std::string& nick, bool enable,
                                 const std::string& message) {
        SnapshotSaved(userId, nick, enable, message);
    };
    kalAVRecv_Friend->Init(folder, 1);
    kalAVRecv_Friend->SetSkin("expanel");
    kalAVRecv_Friend->OnCaptureVideo = snapshot;
    kalAVRecv_Self->Init(folder, 1);
    kalAVRecv_Self->SetSkin("panelback");
    kalAVRecv_Self->OnCaptureVideo = snapshot;
    // A picture that cannot be loaded gives a null pixmap and the label simply stays empty; its
    // fixed geometry keeps the sliders in place.
    const QPixmap vol(ProgramFile("Picture/pic/send/Vol.bmp"));
    if (!vol.isNull()) imgVol->setPixmap(vol);
    const QPixmap mic(ProgramFile("Picture/pic/send/Mic.bmp"));
    if (!mic.isNull()) imgMic->setPixmap(mic);
}

// On success `message` is shown as the path of the saved file. A disabled result or an empty path
// produces no notice, and the user id and nick are not used.
void TChatSingleAV::SnapshotSaved(std::uint32_t, const std::string&, bool enable,
                                  const std::string& message) {
    if (!enable || message.empty()) return;
    window_.ChatPanel()->AddTip(0, "视频照像: 已经保存文件到\"" + Q(message) + "\"");
}

// The conversation starts panels with the parties as they are at that moment.
void TChatSingleAV::Refresh() {
    // The friend's half comes from the window, the own half from the engine's user record. Only
    // the own nick has its tags stripped here; the friend's is taken as the window gives it.
    const TUserRecord& own = host_.Core().OwnUser;
    TAVParties p;
    p.FriendID = window_.FriendID();
    p.FriendNick = S(window_.FriendNick());
    p.OwnID = own.UserID;
    p.OwnNick = StripTags(own.NickName);
    p.VideoSingle = static_cast<std::uint32_t>(host_.Core().ChatCFG.VideoSingle);
    p.OwnUserType = static_cast<std::int16_t>(own.UserType);
    conversation_->SetParties(p);
}

QString TChatSingleAV::Folder() const { return Q(host_.Core().ChatCFG.AppPath); }

// Anything other than Friend selects the own panel, so a new TAVPanel value would need its own
// branch here.
TkalAVRecv* TChatSingleAV::Panel(TAVPanel panel) const {
    return panel == TAVPanel::Friend ? kalAVRecv_Friend : kalAVRecv_Self;
}

// --- entries -------------------------------------------------------------------------------------

void TChatSingleAV::tmVideoStartClick() {
    Refresh();
    conversation_->tmVideoStartClick();
}

void TChatSingleAV::tmAudioStartClick() {
    Refresh();
    conversation_->tmAudioStartClick();
}

// A link of any other kind falls through to the default and does nothing beyond the refresh.
void TChatSingleAV::VideoLink(TChatLinkKind kind) {
    Refresh();
    switch (kind) {
        case TChatLinkKind::VideoAccept:
            return conversation_->VHAccept();
        case TChatLinkKind::VideoDecline:
            return conversation_->VHdecline();
        case TChatLinkKind::VideoCancel:
            return conversation_->VHCancel();
        case TChatLinkKind::VideoStop:
            return conversation_->VHStop();
        default:
            return;
    }
}

// Reached through the queued call in PostToWindow. Each code uses only its own fields: the relay
// address and port for a request or an address, Accept for a response, none for a cancel or stop.
void TChatSingleAV::AVNotice(const TAVNotice& notice) {
    Refresh();
    switch (notice.Code) {
        case cmd::AVRequest:
            return conversation_->WMAVRequest(notice.RelayIP, notice.RelayPort);
        case cmd::AVAddress:
            return conversation_->WMAVAddress(notice.RelayIP, notice.RelayPort);
        case cmd::AVResponse:
            return conversation_->WMAVResponse(notice.Accept);
        case cmd::AVCancel:
            return conversation_->WMAVCancel();
        case cmd::AVStop:
            return conversation_->WMAVStop();
        default:
            return;
    }
}

// Restores only the stop button's state and caption; the conversation is not told.
void TChatSingleAV::WMAVStopReset() {
    btnStopAV->setEnabled(true);
    btnStopAV->setText("结束");
}

// Goes without Refresh, so the conversation closes with the parties set by its last entry.
void TChatSingleAV::Close() { conversation_->Close(); }

// --- the view ------------------------------------------------------------------------------------

void TChatSingleAV::Notice(const std::string& text) { window_.ChatPanel()->AddTip(0, Q(text)); }

void TChatSingleAV::Trace(const std::string& line) { DebugMsg(line); }

// A blue notice line, as Notice shows one, that later states of the connection rewrite.
void TChatSingleAV::ConnectionLine(const std::string& text, bool fresh) {
    // The counter is shared by all one-to-one windows, so each line gets its own element id: the
    // first is kal-av-line-1, the next fresh one kal-av-line-2, whichever window asks.
    static quint64 lines = 0;
    TransferCardView& cards = window_.Transcript()->Cards();
    const std::string html = "<font color=blue>" + TextToHtml(text) + "</font><BR>";
    // A rewrite asked for before any line exists becomes a new line, since there is no element to
    // replace yet.
    if (fresh || connectionLineId_.isEmpty()) {
        connectionLineId_ = QStringLiteral("kal-av-line-%1").arg(++lines);
        cards.AppendHtml("<DIV id=\"" + S(connectionLineId_) + "\">" + html + "</DIV>");
        return;
    }
    // Only the latest line can be rewritten, because a fresh one replaces the stored id; earlier
    // lines keep their last text. The line break lies inside the DIV, so replacing the content
    // keeps it.
    cards.SetInnerHtml(S(connectionLineId_), html);
}

void TChatSingleAV::BringAVPageForward() { window_.ShowAVPanel(true); }

void TChatSingleAV::ShowAVInviteSent(const std::string& id, bool isVideo) {
    // The kal:: prefix is required here and in the methods below: the member of the same name
    // hides the free function from an unqualified call.
    kal::ShowAVInviteSent(window_.Transcript(), Folder(), window_.FriendID(), window_.FriendNick(),
                          Q(id), isVideo);
}

void TChatSingleAV::ShowAVInviteReceived(const std::string& id, bool isVideo) {
    kal::ShowAVInviteReceived(window_.Transcript(), Folder(), window_.FriendID(),
                              window_.FriendNick(), Q(id), isVideo);
}

void TChatSingleAV::MarkAVAnswered(const std::string& id, bool isVideo, bool accepted) {
    kal::MarkAVAnswered(window_.Transcript(), Folder(), window_.FriendID(), window_.FriendNick(),
                        Q(id), isVideo, accepted);
}

void TChatSingleAV::MarkAVCancelled(const std::string& id, bool isVideo) {
    kal::MarkAVCancelled(window_.Transcript(), Folder(), Q(id), isVideo);
}

void TChatSingleAV::MarkAVEnded(const std::string& id, bool isVideo, bool byPartner) {
    kal::MarkAVEnded(window_.Transcript(), Folder(), window_.FriendNick(), Q(id), isVideo,
                     byPartner);
}

void TChatSingleAV::ShowAVPage(bool shown) { window_.ShowAVPanel(shown); }

// The blockers last until the method returns. Without them each setValue would run the
// valueChanged handler and hand the number back to the conversation as though the user had dragged
// the slider.
void TChatSingleAV::SetSliders(std::uint16_t volume, std::uint16_t microphone) {
    // Showing the mixer's values sets nothing back.
    const QSignalBlocker blockVol(sldVol);
    const QSignalBlocker blockMic(sldMic);
    sldVol->setValue(volume);
    sldMic->setValue(microphone);
}

void TChatSingleAV::EnableSliders(bool enabled) {
    sldVol->setEnabled(enabled);
    sldMic->setEnabled(enabled);
}

// Starting a timer that is already running restarts it, so at most one timeout is pending.
void TChatSingleAV::StartTimer(int ms) { Tmer_AV->start(ms); }

void TChatSingleAV::StopTimer() { Tmer_AV->stop(); }

// --- signalling: one-to-one variants, no session id
// ------------------------------------------------

void TChatSingleAV::SendGetAVServer() { host_.Core().Sender.SendCmdGetAVServer(); }

void TChatSingleAV::SendAVRequest() {
    host_.Core().Sender.SendCmdAVRequest(window_.FriendID(), {}, false);
}

void TChatSingleAV::SendAVAddress() { host_.Core().Sender.SendCmdAVAddress(window_.FriendID()); }

void TChatSingleAV::SendAVResponse(bool accept) {
    host_.Core().Sender.SendCmdAVResponse(window_.FriendID(), accept, {}, false);
}

void TChatSingleAV::SendAVCancel() {
    host_.Core().Sender.SendCmdAVCancel(window_.FriendID(), {}, false);
}

void TChatSingleAV::SendAVStop() {
    host_.Core().Sender.SendCmdAVStop(window_.FriendID(), {}, false);
}

std::uint32_t TChatSingleAV::AVRelayIP() const { return host_.Core().Sender.GetAVRelayIP(); }

std::uint16_t TChatSingleAV::AVRelayPort() const { return host_.Core().Sender.GetAVRelayPort(); }

// --- the shared sender
// -----------------------------------------------------------------------------

// Without a camera the own panel would stay black: it says why instead.
void TChatSingleAV::StartAVSend() {
    // The sender is started before it is asked about a camera, so the answer is read after the
    // start. An empty string clears a notice left from an earlier call.
    host_.StartAVSend();
    kalAVRecv_Self->Display().SetNotice(host_.AVSendHasCamera() ? QString()
                                                                : QStringLiteral("未检测到摄像头"));
}

void TChatSingleAV::StopAVSend() {
    host_.StopAVSend();
    // Clears the camera notice so that it does not remain on the panel after sending has ended.
    kalAVRecv_Self->Display().SetNotice({});
}

void TChatSingleAV::EnableAudio(bool on) { host_.EnableAVSendAudio(on); }

// --- the panels
// ------------------------------------------------------------------------------------

void TChatSingleAV::Start(TAVPanel panel, std::uint32_t userId, const std::string& nickName,
                          std::uint32_t value, std::uint8_t flag, std::uint32_t relayIP,
                          std::uint16_t relayPort, std::uint32_t registration) {
    Panel(panel)->Start(userId, nickName, value, flag, relayIP, relayPort, registration);
}

void TChatSingleAV::Stop(TAVPanel panel) { Panel(panel)->Stop(); }

void TChatSingleAV::DisableVideo(TAVPanel panel) { Panel(panel)->DisableVideo(); }

void TChatSingleAV::PauseAudio(TAVPanel panel) { Panel(panel)->PauseAudio(); }

void TChatSingleAV::ResumeAudio(TAVPanel panel) { Panel(panel)->ResumeAudio(); }

bool TChatSingleAV::Active(TAVPanel panel) const { return Panel(panel)->Active(); }

// --- the mixer
// -------------------------------------------------------------------------------------

void TChatSingleAV::SetMixerVolume(int line, std::uint16_t value) {
    // The prefix matters most here: the member has the same parameters, so an unqualified call
    // would compile and call itself without end. The same holds for the two methods below.
    kal::SetMixerVolume(line, value);
}

std::uint16_t TChatSingleAV::GetMixerVolume(int line) { return kal::GetMixerVolume(line); }

void TChatSingleAV::SetRecordSource(int index) { kal::SetRecordSource(index); }

// --- the window's side
// ------------------------------------------------------------------------------

void TfrmChatSingle::tmVideoStartClick() { av_->tmVideoStartClick(); }

void TfrmChatSingle::tmAudioStartClick() { av_->tmAudioStartClick(); }

void TfrmChatSingle::ShowAVPanel(bool shown) {
    // The page's own property decides, not isVisible(), which is also false while the window
    // itself is hidden. The width steps balance only if ShowAVPage keeps this property current:
    // 700 becomes 760 on the first show, stays 760 on a second, and returns to 700 on hiding.
    const bool pageShown = pnlAV->property("shown").toBool();
    if (shown) {
        // ToggleRight flips the panel, so the visibility test is what keeps a panel that is
        // already open from being closed.
        if (!pnlRight->isVisible()) ToggleRight();
        // The call's page takes the right panel from the history.
        if (HistoryShown()) CloseHistory();
        // An already shown page still gets the right panel opened and the history closed above;
        // only the widening is skipped, or each repeat would add another 60 pixels.
        if (pageShown) return;
        ShowAVPage(true);
        resize(width() + TChatSingleAV::kWidthChange, height());
        // The wider window must not reach under the main window or off the screen, where
        // the call's controls at its right would be out of the user's reach.
        PlaceAfterGrowing(this);
        return;
    }
    if (!pageShown) return;
    ShowAVPage(false);
    layout()->activate();  // the narrower panel first, or the old minimum holds the width
    resize(width() - TChatSingleAV::kWidthChange, height());
}

// --- routing
// -----------------------------------------------------------------------------------------

namespace {

// The notice is copied because the caller's reference may be gone when the queued call runs. The
// QPointer turns null if the window is deleted in the meantime, and the notice is then dropped.
// Notices posted to one window from the same thread arrive in the order they were posted.
void PostToWindow(TfrmChatSingle* form, const TAVNotice& notice) {
    QMetaObject::invokeMethod(
        form,
        [w = QPointer<TfrmChatSingle>(form), notice] {
            if (w) w->AV().AVNotice(notice);
        },
        Qt::QueuedConnection);
}

}  // namespace

// True means the code belongs to this routing, not that a window received it: a stop from a friend
// whose window is closed is dropped and still returns true.
bool RouteSingleAVNotice(TChatHost& host, const TAVNotice& notice) {
    switch (notice.Code) {
        case cmd::AVAddress:
        case cmd::AVRequest:
            // A request or address may be the first sign of a call, so the window is obtained
            // through the host; the null check covers the case where none results.
            if (TfrmChatSingle* form = GetChatSingleForm(host, notice.SenderID))
                PostToWindow(form, notice);
            return true;
        case cmd::AVCancel:
        case cmd::AVResponse:
        case cmd::AVStop:
            // These codes concern a call already under way, so only an existing window is looked
            // up and none is opened for them.
            if (TfrmChatSingle* form = FindChatSingleForm(notice.SenderID))
                PostToWindow(form, notice);
            return true;
        default:
            return false;
    }
}

}  // namespace kal
