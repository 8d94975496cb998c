/*
 * Carries one desktop-viewing session from invitation to end, on the sharer's or the viewer's
 * side. The constructor opens the peer channel, sends or takes over the invitation and puts a card
 * into the chat. Start, Decline, Cancel and Stop then change that card, found again by element ids
 * built from the session key, and send the peer whatever record the step calls for. running_ tells
 * whether the session was started, and ownsStream_ whether the program's single stream belongs to
 * it. Ending a session does not free it; its owner does that afterwards.
 */
#include "messenger/peer/ReostHandShake.h"

#include "messenger/core/MessageHtml.h"
#include "messenger/peer/TransferCards.h"

namespace kal {

namespace {

using TransferCards::EscapeAttribute;

// Decline picks by side: the sharer reads that the invitation was refused, the viewer that they
// refused it themselves.
constexpr const char* kDeclinedBySharer = "<font color=\"#990000\">（已被拒绝）</font>";
constexpr const char* kDeclinedByViewer = "<font color=\"#990000\">（已拒绝）</font>";
constexpr const char* kCancelled = "<font color=\"#990000\">（已取消）</font>";
constexpr const char* kEnded = "<font color=\"#990000\">（已结束）</font>";

constexpr std::uint32_t kChunkSize = 1024;

}  // namespace

// The base class is built before env_, so the key takes its clock from the parameter. Both env and
// chatView are kept as references and must outlive the session.
TReostHandShake::TReostHandShake(const TDesktopEnvironment& env, Direction direction,
                                 std::uint32_t peerId, std::string peerNick,
                                 DesktopCardView& chatView, std::uint32_t chatWindow,
                                 const TDesktopInvite& invitation, std::uint32_t serverAddress)
    : TReostHandShakeSession(direction, peerId, MakeSessionKey(peerId, env.Time->Now()),
                             chatWindow),
      env_(env),
      peerNick_(std::move(peerNick)),
      view_(chatView),
      serverAddress_(serverAddress) {
    // Must come before SendInvitation, which reads the channel's own addresses to put them into
    // the record.
    socket_ = std::make_unique<TMySocket>(OwnId(), peerId, serverAddress_, env_.TransferPort,
                                          env_.MakeTransport ? env_.MakeTransport() : nullptr,
                                          *env_.Time);
    socket_->ChunkSize = kChunkSize;
    if (Sharer()) {
        SendInvitation();
    } else {
        // The viewer already has the sharer's addresses and connects at once, before the user
        // accepts; the sharer learns the viewer's only in TakeAnswer.
        PeerScreenWidth = invitation.ScreenWidth;
        PeerScreenHeight = invitation.ScreenHeight;
        socket_->SetPeerLanIP(invitation.Addresses.LanIP);
        socket_->SetPeerLanPort(invitation.Addresses.LanPort);
        socket_->SetPeerPublicIP(invitation.Addresses.PublicIP);
        socket_->SetPeerPublicPort(invitation.Addresses.PublicPort);
        socket_->Connect();
    }
    view_.AppendHtml(CardHtml());
}

// ownsStream_ is false after Stop, so freeing an ended session cannot halt a stream that another
// session has started since.
TReostHandShake::~TReostHandShake() {
    // The stream reads the channel: it ends before the channel goes.
    if (ownsStream_) env_.Stream->Stop();
}

// Peer 10001 at tick 5000 gives "V10001_5000"; its card then has the ids "Image_V10001_5000" and
// "ActionV10001_5000", and its links end in the same key.
std::string TReostHandShake::MakeSessionKey(std::uint32_t peerId, std::uint32_t tick) {
    return "V" + std::to_string(peerId) + "_" + std::to_string(tick);
}

std::string TReostHandShake::Picture(const char* name) const {
    return EscapeAttribute(env_.ProgramDir + "/Images/" + name);
}

// The nickname is turned into HTML text here, so markup characters in it show as text in the card
// and the notices.
std::string TReostHandShake::Nick() const { return TextToHtml(peerNick_); }

std::string TReostHandShake::CardHtml() const {
    const std::string key = EscapeAttribute(SessionKey());
    std::string h =
        "<table width=\"100%\" style=\"font-size:9pt;border:1px solid #808080;"
        "background-color:#FFFFCE;padding:2px;Scolor:#545454;margin-top:2px;margin-bottom:5px;"
        "filter: alpha(opacity=80);\"><tr><td>";
    h += "<img id=\"" + EscapeAttribute(ImageElementId()) + "\" src=\"" + Picture("Video.gif") +
         "\" align=\"texttop\"> ";
    h += "<span id=\"" + EscapeAttribute(ActionElementId()) + "\" style=\"color:#545454\">";
    if (Sharer()) {
        h += "您已邀请 " + Nick() + " 开始观看桌面，请等待回应或 <a href=\"RHCancel_" + key +
             "\" title=\"取消观看桌面邀请\">取消</a> 该邀请。";
    } else {
        h += Nick() + " 邀请您开始观看桌面，您可以选择 <a href=\"RHAccept_" + key +
             "\" title=\"接受观看桌面邀请\">接受</a> 或 <a href=\"RHdecline_" + key +
             "\" title=\"拒绝观看桌面邀请\">拒绝</a> 该邀请。";
    }
    h += "</span></td></tr></table>";
    return h;
}

// Opens a div that it does not close: closingText has to end with the closing tag, as the callers'
// texts do.
std::string TReostHandShake::NoticeHtml(bool accepted, const std::string& closingText) const {
    std::string h = accepted ? "<div style=\"color:#000099\"><img src=\""
                             : "<div style=\"color:#990000\"><img src=\"";
    h += Picture(accepted ? "Video.gif" : "VideoClose.gif");
    h += "\" align=\"texttop\"> " + Nick() + closingText;
    return h;
}

TPeerAddresses TReostHandShake::OwnAddresses() const {
    return {socket_->LocalLanIP(), socket_->LocalLanPort(), socket_->LocalPublicIP(),
            socket_->LocalPublicPort()};
}

void TReostHandShake::SendInvitation() {
    TDesktopInvite i;
    i.ServerAddress = serverAddress_;
    i.TargetID = PeerID();
    i.SharerID = OwnId();
    const DesktopStreamControl::ScreenSize screen = env_.Stream->OwnScreen();
    i.ScreenWidth = screen.Width;
    i.ScreenHeight = screen.Height;
    i.Addresses = OwnAddresses();
    env_.SendCommand(i.Pack(*env_.OwnUser));
}

// A refusal leaves the address fields at their defaults; only an acceptance gives the peer
// somewhere to connect to.
void TReostHandShake::SendAnswer(bool accept) {
    TDesktopAnswer a;
    a.TargetID = PeerID();
    a.AnswererID = OwnId();
    a.Accept = accept;
    if (accept) a.Addresses = OwnAddresses();
    env_.SendCommand(a.Pack(*env_.OwnUser));
}

void TReostHandShake::SendCancelOrStop(std::uint32_t code) {
    TDesktopCancelOrStop c;
    c.Code = code;
    c.TargetID = PeerID();
    c.SenderID = OwnId();
    env_.SendCommand(c.Pack(*env_.OwnUser));
}

// The path goes in without EscapeAttribute, since it is passed as a value and not pasted into
// markup as in CardHtml.
void TReostHandShake::ClosePicture() {
    view_.SetAttribute(ImageElementId(), "src", env_.ProgramDir + "/Images/VideoClose.gif");
}

void TReostHandShake::Mark(const char* marker) { view_.MarkText(ActionElementId(), marker); }

void TReostHandShake::AppendNotice(bool accepted, const char* closingText) {
    view_.AppendHtml(NoticeHtml(accepted, closingText));
}

// Runs before Start, so the channel knows the viewer's addresses when StartSharing receives it.
void TReostHandShake::TakeAnswer(const TDesktopAnswer& answer) {
    socket_->SetPeerLanIP(answer.Addresses.LanIP);
    socket_->SetPeerLanPort(answer.Addresses.LanPort);
    socket_->SetPeerPublicIP(answer.Addresses.PublicIP);
    socket_->SetPeerPublicPort(answer.Addresses.PublicPort);
    socket_->Connect();
}

bool TReostHandShake::Start() {
    if (running_) return true;  // a repeated acceptance changes nothing
    // The program has one stream: a second one ends this session the way its side can.
    if (env_.Stream->Running()) {
        // The other session's stream goes on, because ownsStream_ is false here. The sharer's peer
        // has already accepted and so gets a stop record; the viewer's peer is still waiting and
        // gets a refusal.
        if (Sharer())
            Stop(OwnId());
        else
            Decline();
        return false;
    }
    if (Sharer()) {
        AppendNotice(true, " 接受了您的观看桌面邀请。</div>");
        env_.Stream->StartSharing(*socket_);
    } else {
        // The viewer is started before the answer leaves, because the sharer begins to stream as
        // soon as that answer arrives.
        env_.Stream->StartViewing(*socket_, Window(), {PeerScreenWidth, PeerScreenHeight});
        SendAnswer(true);
    }
    running_ = true;
    ownsStream_ = true;
    // Replaces the whole action text, so the links for accepting, declining or cancelling
    // disappear and only the one for stopping remains.
    view_.SetInnerHtml(ActionElementId(),
                       "正在与 " + Nick() + " 进行观看桌面对话... <a href=\"RHStop_" +
                           EscapeAttribute(SessionKey()) + "\" title=\"结束观看桌面\">结束</a> 。");
    return true;
}

// Serves both ends of a refusal: the viewer sends it, while the sharer only shows the one received
// and sends nothing back.
void TReostHandShake::Decline() {
    ClosePicture();
    if (Sharer()) {
        Mark(kDeclinedBySharer);
        AppendNotice(false, " 拒绝了您的观看桌面邀请。</div>");
    } else {
        SendAnswer(false);
        Mark(kDeclinedByViewer);
    }
}

// Only the sharer sends the cancel record; on the viewer's side this is the reaction to having
// received it.
void TReostHandShake::Cancel() {
    ClosePicture();
    Mark(kCancelled);
    if (Sharer()) SendCancelOrStop(cmd::DesktopCancel);
}

// stopperId decides who is told. With own id 7 and peer 9, Stop(9) adds a notice and sends
// nothing, while Stop(7) sends the stop record without a notice. A received stop is therefore
// never echoed.
void TReostHandShake::Stop(std::uint32_t stopperId) {
    // Joins the capture thread and closes the viewer before the channel or codec can go.
    if (ownsStream_) {
        env_.Stream->Stop();
        ownsStream_ = false;
    }
    running_ = false;
    if (stopperId != OwnId())
        AppendNotice(false, " 结束了观看桌面。</div>");
    else
        SendCancelOrStop(cmd::DesktopStop);
    Mark(kEnded);
}

}  // namespace kal
