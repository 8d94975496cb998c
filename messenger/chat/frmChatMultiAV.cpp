// The multi-person window's audio and video: the six received-stream panels, the own video on
// the shared sender, the signalling 50021-50024 and the invitation blocks' links, and the sound
// controls.
#include <QActionGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "avengine/AudioSet.h"
#include "avengine/kalMixer.h"
#include "avengine/widgets/kalAVRecv.h"
#include "messenger/chat/ChatHost.h"
#include "messenger/chat/ChatPictures.h"
#include "messenger/chat/ChatWidgets.h"
#include "messenger/chat/MultiChatAV.h"
#include "messenger/chat/frmChatMulti.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "messenger/chat/kalWBView.h"
#include "messenger/chat/uHtmlMessage.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ClientUtils.h"
#include "platform/ui/QtText.h"

namespace kal {

namespace {

// The five member panels stand side by side with 2 pixels between them: SetupPanels puts panel i
// at x = 2 + i * 144, so they start at 2, 146, 290, 434 and 578.
constexpr int kPanelWidth = 142;
constexpr int kPanelHeight = 160;
constexpr int kPanelGap = 2;
constexpr int kSelfAreaWidth = 198;  // the right panel's width inside its margin
constexpr int kSelfAreaHeight = kPanelHeight + 6;
constexpr int kMicrophoneType = 1;
// The largest 16-bit value. The sliders run from 0 to this, so the casts to uint16 in sldVolChange
// and sldMicChange lose nothing.
constexpr int kVolumeMax = 65535;

// A window's panel as the chat's logic drives it.
class AVRecvPanel : public TMultiAVPanel {
public:
    // Keeps only a reference: the widget belongs to its parent area and must live longer than this
    // adapter.
    explicit AVRecvPanel(TkalAVRecv& recv) : recv_(recv) {}
    void Start(std::uint32_t userId, const std::string& nickName, std::uint32_t relayIP,
               std::uint16_t relayPort, std::uint32_t registration) override {
        recv_.Start(userId, nickName, 0, 0, relayIP, relayPort, registration);
    }
    void Stop() override { recv_.Stop(); }
    void PauseAudio() override { recv_.PauseAudio(); }
    void ResumeAudio() override { recv_.ResumeAudio(); }
    bool Active() const override { return recv_.Active(); }
    std::uint32_t UserID() const override { return recv_.UserID(); }

private:
    TkalAVRecv& recv_;
};

// The main window's shared sender, reached through the host.
class HostSender : public TSharedAVSender {
public:
    explicit HostSender(TChatHost& host) : host_(host) {}
    void StartAVSend() override { host_.StartAVSend(); }
    void StopAVSend() override { host_.StopAVSend(); }
    void EnableAudio(bool on) override { host_.EnableAVSendAudio(on); }

private:
    TChatHost& host_;
};

}  // namespace

// Members are built in the order they are declared, and logic takes pointers into panels and a
// reference to sender. It therefore has to stay last, which also makes it the first to be
// destroyed.
struct TfrmChatMulti::AVParts {
    AVParts(const std::array<TkalAVRecv*, kPanelCount>& recvs, TChatHost& host,
            std::uint32_t registration)
        : panels(MakePanels(recvs)), sender(host), logic(Pointers(), sender, registration) {}

    // Dereferences each entry, so all six widgets must exist before AVParts is made. A vector is
    // filled here because the adapter holds a reference and has no default constructor.
    static std::vector<AVRecvPanel> MakePanels(const std::array<TkalAVRecv*, kPanelCount>& recvs) {
        std::vector<AVRecvPanel> v;
        v.reserve(kPanelCount);
        for (TkalAVRecv* r : recvs) v.emplace_back(*r);
        return v;
    }
    // Called from the constructor once panels has its final storage; addresses taken earlier or
    // before a reallocation would dangle.
    std::array<TMultiAVPanel*, kPanelCount> Pointers() {
        std::array<TMultiAVPanel*, kPanelCount> p{};
        for (int i = 0; i < kPanelCount; ++i) p[i] = &panels[static_cast<std::size_t>(i)];
        return p;
    }

    std::vector<AVRecvPanel> panels;  // never resized: the logic points into it
    HostSender sender;
    TMultiChatAV logic;
};

// AVParts is only declared in the header, so the delete has to stand here, where the type is
// complete.
void TfrmChatMulti::AVPartsDelete::operator()(AVParts* parts) const { delete parts; }

// Members go before the QWidget base deletes the child widgets, so the adapters in av_ are gone
// while the panels they refer to still exist.
TfrmChatMulti::~TfrmChatMulti() = default;

// --- panels and controls -------------------------------------------------------------------------

QWidget* TfrmChatMulti::BuildAVControls(QWidget* parent) {
    // Builds the controls only. The own panel is put into pnlSelfAV later by SetupPanels, so this
    // has to run first, and the sliders get their real positions from LoadVolumes.
    auto* area = new QWidget(parent);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // The own panel sits here, centred (SetupPanels).
    pnlSelfAV = new QWidget(area);
    pnlSelfAV->setObjectName("pnlSelfAV");
    pnlSelfAV->setFixedSize(kSelfAreaWidth, kSelfAreaHeight);
    column->addWidget(pnlSelfAV);

    auto* row = new QHBoxLayout;
    chkOpenAV = new QCheckBox("语音", area);
    chkOpenAV->setObjectName("chkOpenAV");
    chkOpenAV->setChecked(true);
    // clicked is sent for a user's click and not for setChecked, so the initial tick above can't
    // reach chkOpenAVClick while av_ is still null.
    connect(chkOpenAV, &QCheckBox::clicked, this, [this] { chkOpenAVClick(); });
    row->addWidget(chkOpenAV);
    row->addStretch(1);
    popSetAudio = new QMenu(this);
    popSetAudio->setObjectName("popSetAudio");
    // An action group is exclusive by default: ticking one source clears the tick of the others.
    auto* group = new QActionGroup(popSetAudio);
    const char* const items[] = {"放歌", "语音", "卡拉ＯＫ"};
    // The tag is also the action's position in the menu. popSetAudioClick uses the one number both
    // for the record source and to find the item, so the order of the items matters.
    for (int tag = 0; tag < 3; ++tag) {
        QAction* a = popSetAudio->addAction(QString::fromUtf8(items[tag]));
        a->setCheckable(true);
        a->setData(tag);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, tag] { popSetAudioClick(tag); });
    }
    btnSetAudio = Button("音源", "btnSetAudio", area);
    btnSetAudio->setMenu(popSetAudio);
    row->addWidget(btnSetAudio);
    column->addLayout(row);

    // Makes one captioned slider row. An arrow key moves it by 65535 / 32 = 2047 and a page step
    // by 65535 / 8 = 8191.
    const auto slider = [&](const char* caption, const char* name, auto slot) {
        auto* line = new QHBoxLayout;
        line->addWidget(new QLabel(QString::fromUtf8(caption), area));
        auto* s = new QSlider(Qt::Horizontal, area);
        s->setObjectName(name);
        s->setRange(0, kVolumeMax);
        s->setSingleStep(kVolumeMax / 32);
        s->setPageStep(kVolumeMax / 8);
        connect(s, &QSlider::valueChanged, this, slot);
        line->addWidget(s, 1);
        column->addLayout(line);
        return s;
    };
    sldVol = slider("音量", "sldVol", &TfrmChatMulti::sldVolChange);
    sldMic = slider("话筒", "sldMic", &TfrmChatMulti::sldMicChange);
    return area;
}

// Needs pnlAV and pnlSelfAV to exist. Until it has run, av_ is null and the methods that go
// through av_->logic must not be called.
void TfrmChatMulti::SetupPanels() {
    const QString pictures = ProgramFile("Picture/");
    for (int i = 0; i < kPanelCount; ++i) {
        QWidget* area = i == kPanelCount - 1 ? pnlSelfAV : pnlAV;
        auto* panel = new TkalAVRecv(area);
        // Object names count from 1, so index 0 is kalAVRecv1 and the own panel at index 5 is
        // kalAVRecv6.
        panel->setObjectName(QStringLiteral("kalAVRecv%1").arg(i + 1));
        panel->Init(S(pictures), kMicrophoneType);
        panel->SetSkin("expanel");
        panel->OnCaptureVideo = [this](std::uint32_t, const std::string&, bool saved,
                                       const std::string& path) {
            if (saved) SnapshotSaved(path);
        };
        kalAVRecv_[i] = panel;
    }
    for (int i = 0; i < kPanelCount - 1; ++i)
        kalAVRecv_[i]->move(kPanelGap + i * (kPanelWidth + kPanelGap), kPanelGap);
    kalAVRecv_[kPanelCount - 1]->SetIsSelf(true);
    // Centres the own panel: (198 - 142) / 2 = 28 pixels from the left, with 3 of the 6 spare
    // pixels above it.
    kalAVRecv_[kPanelCount - 1]->move((kSelfAreaWidth - kPanelWidth) / 2, 3);
    // Comes after the loop because AVParts dereferences every panel pointer. The VideoSingle
    // setting is read once, at this moment.
    av_.reset(new AVParts(kalAVRecv_, host_,
                          static_cast<std::uint32_t>(host_.Core().ChatCFG.VideoSingle)));
}

TkalAVRecv* TfrmChatMulti::Panel(int index) const {
    return index >= 0 && index < kPanelCount ? kalAVRecv_[index] : nullptr;
}

void TfrmChatMulti::SnapshotSaved(const std::string& path) {
    ChatMngSingle->AddTip(0, "视频照像: 已经保存文件到\"" + Q(path) + "\"");
}

void TfrmChatMulti::LoadVolumes() {
    // Without the blockers setValue would call the change slots and write to the mixer. For the
    // microphone slider that would also overwrite the synthesizer line with the microphone's
    // level.
    const QSignalBlocker vol(sldVol);
    const QSignalBlocker mic(sldMic);
    sldVol->setValue(GetMixerVolume(static_cast<int>(TMixerLine::Speakers)));
    sldMic->setValue(GetMixerVolume(static_cast<int>(TMixerLine::Microphone)));
}

void TfrmChatMulti::chkOpenAVClick() {
    // The box has already changed its state when clicked arrives, so isChecked gives the new
    // setting.
    const bool on = chkOpenAV->isChecked();
    sldVol->setEnabled(on);
    sldMic->setEnabled(on);
    av_->logic.SetAudio(on);
}

void TfrmChatMulti::sldVolChange(int value) {
    SetMixerVolume(static_cast<int>(TMixerLine::Speakers), static_cast<std::uint16_t>(value));
}

void TfrmChatMulti::sldMicChange(int value) {
    // The microphone slider drives two mixer lines, microphone and synthesizer, and gives both the
    // same level.
    const auto v = static_cast<std::uint16_t>(value);
    SetMixerVolume(static_cast<int>(TMixerLine::Microphone), v);
    SetMixerVolume(static_cast<int>(TMixerLine::Synthesizer), v);
}

void TfrmChatMulti::popSetAudioClick(int index) {
    const QList<QAction*> items = popSetAudio->actions();
    // The method is public, so an index outside the menu's three items is turned away before it
    // reaches the mixer or the list.
    if (index < 0 || index >= items.size()) return;
    SetRecordSource(index);
    // A menu click has ticked the item already; a direct call has not. setChecked doesn't send
    // triggered, so this can't call itself again.
    items[index]->setChecked(true);
}

// --- the streams ---------------------------------------------------------------------------------

std::array<std::uint32_t, TfrmChatMulti::kPanelCount> TfrmChatMulti::PanelUsers() const {
    return av_->logic.PanelUsers();
}

int TfrmChatMulti::AVSendStarts() const { return av_->logic.Held(); }

// Takes the relay address as it stands at the call. It is zero when no address is known, which
// TmrAVTimer checks before it starts the own video.
TMultiAVStream TfrmChatMulti::OwnStream() const {
    const TCommandSender& sender = host_.Core().Sender;
    return {chat_.OwnID(), StripTags(host_.Core().OwnUser.NickName), sender.GetAVRelayIP(),
            sender.GetAVRelayPort()};
}

int TfrmChatMulti::FindUserPanel(std::uint32_t userId) const {
    // Only the streams of users the friend list knows are looked for.
    if (!host_.Core().UserStore.FindFriend(userId)) return -1;
    return av_->logic.FindUserPanel(userId);
}

void TfrmChatMulti::StopMemberPanel(std::uint32_t userId) { av_->logic.StopMember(userId); }

void TfrmChatMulti::StopAllPanels() { av_->logic.StopAll(); }

void TfrmChatMulti::ReleaseAVSend() { av_->logic.ReleaseAll(); }

void TfrmChatMulti::StartOwnVideo() { av_->logic.StartOwn(OwnStream()); }

// --- the signalling ------------------------------------------------------------------------------

void TfrmChatMulti::AVRequest(const TAVNotice& notice) {
    const std::string nick = StripTags(notice.SenderName);
    // The member's stream is started before the invitation block is written, without waiting for
    // the user's answer. A negative result ends the request here, so no block appears.
    if (av_->logic.StartMember({notice.SenderID, nick, notice.RelayIP, notice.RelayPort}) < 0)
        return;
    ShowMultiInviteReceived(kalWBView1, Folder(), notice.SenderID, Q(nick),
                            BlockId(notice.SenderID));
}

void TfrmChatMulti::AVResponse(const TAVNotice& notice) {
    const std::string nick = StripTags(notice.SenderName);
    // The block shows the answer whether it was yes or no; only an acceptance goes on to start the
    // member's stream.
    MarkMultiAnswerReceived(kalWBView1, Folder(), notice.SenderID, Q(nick),
                            BlockId(notice.SenderID), notice.Accept);
    if (notice.Accept)
        av_->logic.StartMember({notice.SenderID, nick, notice.RelayIP, notice.RelayPort});
}

void TfrmChatMulti::AVCancel(std::uint32_t senderId) {
    MarkMultiCancelled(kalWBView1, Folder(), BlockId(senderId));
}

void TfrmChatMulti::AVStop(const TAVNotice& notice) {
    // The host ends the video of the whole chat: an invited member ends its own and tells all.
    if (notice.SenderID != 0 && notice.SenderID == chat_.HostID && !chat_.IsCreator)
        return StopVideo(QStringLiteral("0"));
    const int panel = FindUserPanel(notice.SenderID);
    // Past the host case above, one member's stop ends that member's stream alone. The block is
    // marked as ended even when no panel showed the user.
    if (panel >= 0) av_->logic.StopUser(notice.SenderID);
    MarkMultiEnded(kalWBView1, Folder(), Q(StripTags(notice.SenderName)), BlockId(notice.SenderID),
                   true);
}

void TfrmChatMulti::TmrAVTimer() {
    // Stopped first so that one accepted invitation runs this once. It fires after the wait that
    // follows the request for the relay address in kalWBView1BeforeNavigate2.
    Tmr_AV->stop();
    const TCommandSender& sender = host_.Core().Sender;
    // Both the address and the port must be known. A zero in either leaves the own video off and
    // the invitations unanswered.
    if (sender.GetAVRelayIP() == 0 || sender.GetAVRelayPort() == 0) {
        ChatMngSingle->AddTip(0, "提示:打开视频通道失败,无法进行视频聊天!");
        return;
    }
    StartOwnVideo();
    // Accepting one invitation accepts for the whole chat: every other member is sent a yes, not
    // just the one whose link was clicked.
    chat_.ForEachOther([this](const TUserRecord& m) { AnswerInvitation(m.UserID, true); });
}

void TfrmChatMulti::AnswerInvitation(std::uint32_t userId, bool accept) {
    host_.Core().Sender.SendCmdAVResponse(userId, accept, chat_.SessionID, true);
    MarkMultiAnswered(kalWBView1, Folder(), userId, BlockId(userId), accept);
}

void TfrmChatMulti::CancelInvitations() {
    // The clicked link's key plays no part: the invitation is withdrawn from each other member and
    // each one's block is marked.
    chat_.ForEachOther([this](const TUserRecord& m) {
        host_.Core().Sender.SendCmdAVCancel(m.UserID, chat_.SessionID, true);
        MarkMultiCancelled(kalWBView1, Folder(), BlockId(m.UserID));
    });
}

void TfrmChatMulti::StopVideo(const QString& key) {
    // The creator only sends a stop for the user id in the key; the own stream goes on. Text that
    // is no number becomes 0. For anybody else the key is not read, so AVStop can pass "0" to end
    // the own video.
    if (chat_.IsCreator) {
        host_.Core().Sender.SendCmdAVStop(key.toUInt(), chat_.SessionID, true);
        return;
    }
    av_->logic.StopOwn();
    chat_.ForEachOther([this](const TUserRecord& m) {
        host_.Core().Sender.SendCmdAVStop(m.UserID, chat_.SessionID, true);
    });
    // back() on an empty list is undefined, hence the check. The end is noted once, in the block
    // of the last listed member.
    if (!chat_.Members().empty())
        MarkMultiEnded(kalWBView1, Folder(), QString(), BlockId(chat_.Members().back().UserID),
                       false);
}

void TfrmChatMulti::kalWBView1BeforeNavigate2(const QString& rawTarget) {
    const TChatLink link = TfrmChatSingle::ParseLink(rawTarget);
    switch (link.Kind) {
        case TChatLinkKind::VideoAccept:
            // The address comes back asynchronously, so nothing is started or answered here:
            // TmrAVTimer does both when the wait is over.
            host_.Core().Sender.SendCmdGetAVServer();
            Tmr_AV->start();
            return;
        case TChatLinkKind::VideoDecline: {
            const std::uint32_t id = link.Key.toUInt();
            // The key is text from the transcript. Only the id of a listed member gets an answer;
            // toUInt turns anything unreadable into 0.
            if (chat_.FindMember(id)) AnswerInvitation(id, false);
            return;
        }
        case TChatLinkKind::VideoCancel:
            return CancelInvitations();
        case TChatLinkKind::VideoStop:
            return StopVideo(link.Key);
        default:
            // A multi-person transcript holds no transfer cards; web links go nowhere.
            return;
    }
}

}  // namespace kal
