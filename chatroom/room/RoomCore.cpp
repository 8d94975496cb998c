#include "chatroom/room/RoomCore.h"

#include "chatroom/hall/kalChatCFG.h"
#include "chatroom/hall/kalEncrypt.h"
#include "chatroom/hall/uNetFun.h"
#include "chatroom/room/RoomAreas.h"
#include "chatroom/room/RoomMembers.h"
#include "chatroom/room/RoomText.h"
#include "platform/base/Folders.h"

namespace kal::room {
namespace {

constexpr std::uint32_t kJoin = 20013;
constexpr std::uint32_t kLeave = 20015;
constexpr std::uint32_t kKeepAlive = 10021;
constexpr std::uint32_t kKeepAliveAnswer = 10022;
constexpr std::uint32_t kJoinAnswer = 20111;

constexpr char kSilenceNotice[] = "您因为网络连接超时而退出房间";
constexpr char kDroppedNotice[] = "收到的消息太多，部分聊天消息未能显示";
constexpr char kBadPortNotice[] = "房间服务器配置错误，无法进入房间";

// The pump never re-enters itself (a modal box inside a handler runs the event loop), and a
// step that throws still ends the tick.
class TickGuard {
public:
    explicit TickGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~TickGuard() { flag_ = false; }

private:
    bool& flag_;
};

}  // namespace

TRoomCore::TRoomCore(Options options)
    : o_(std::move(options)),
      ctx_(o_.clock, o_.Config, o_.Levels),
      queue_(o_.Cipher, {TRoomMembers::kChat}) {
    if (!o_.MacAddress) o_.MacAddress = GetMacAddress;
    if (!o_.MakeAreas) o_.MakeAreas = MakeRoomAreas;
    ctx_.SendHook = [this](const RoomPacket& packet) { SendRoomPacket(packet); };
    ctx_.OverTime.SetOnOverTime(
        [this](const std::string& text) { o_.View.AddTipLine(2, kPrivatePane, text); });
    dispatcher_.On(kKeepAliveAnswer, [this](RoomPacket& p) { HandleKeepAliveAnswer(p); });
    dispatcher_.On(kJoinAnswer, [this](RoomPacket& p) { HandleJoinAnswer(p); });
    areas_ = o_.MakeAreas(ctx_, o_.View);
    for (const auto& area : areas_) area->Register(dispatcher_);
}

TRoomCore::~TRoomCore() {
    if (active_) o_.Channel.Deactivate();
}

std::uint16_t TRoomCore::PortFor(std::uint16_t selector) const {
    switch (selector) {
        case 1:
            return o_.Config.PortRoom1;
        case 2:
            return o_.Config.PortRoom2;
        case 3:
            return o_.Config.PortRoom3;
        default:
            return 0;
    }
}

bool TRoomCore::EnterRoom(const hall::RoomUserRecord& self, const hall::RoomRecord& room) {
    if (entered_) return false;
    entered_ = true;
    ctx_.SelfInfo = TUserInfo_Chat(self);
    ctx_.RoomInfo = TRoomInfo_Chat(room);
    const std::uint16_t port = PortFor(ctx_.RoomInfo.PortSelector());
    if (port == 0) {
        // Nothing would reach a server on port 0: refuse the room instead of waiting out the
        // silence limit.
        o_.View.ShowHallNotice(kBadPortNotice);
        o_.View.RoomClose();
        return false;
    }
    const std::string id = std::to_string(ctx_.RoomInfo.RoomID());
    const std::string name = ctx_.RoomInfo.Name();
    o_.View.SetRoomCaptions(std::string(TrimBlanks(name)) + "(" + id + ")", "(" + id + ")" + name);

    const std::uint32_t now = ctx_.Now();
    lastHeardTick_ = now;
    ctx_.GiftShowTick = now;
    serverAddr_ = ctx_.RoomInfo.ServerAddr();
    serverPort_ = port;

    for (const auto& area : areas_) area->OnEnter();
    InitChat();

    active_ = true;
    o_.Channel.Activate();
    pumping_ = true;
    tag_ = 0;
    SendJoin();
    return true;
}

void TRoomCore::InitChat() {
    TChatInit init;
    init.Self = ctx_.SelfInfo;
    init.Room = ctx_.RoomInfo;
    init.RoomID = ctx_.RoomInfo.RoomID();
    for (int i = 0; i < 3; ++i) {
        init.LinkCaptions[i] = std::string(TrimBlanks(ctx_.RoomInfo.LinkCaption(i)));
        init.LinkAddresses[i] = std::string(TrimBlanks(ctx_.RoomInfo.LinkAddress(i)));
    }
    init.Background = o_.Config.RoomBgFolder + std::to_string(init.RoomID) + ".jpg";
    init.PictureFolder = (Folders::ProgramDir() / "Picture").string() + "/";
    init.PubChatColor = o_.Levels.PubChatColor;
    init.PriChatColor = o_.Levels.PriChatColor;
    o_.View.InitChat(init);
    o_.View.SetShowCheque(false);
    o_.View.SetChatFilter(o_.Config.ChatFilter);
}

void TRoomCore::SendJoin() {
    SendRoomPacket(
        ctx_.Packet(kJoin, kJoinSize).ZeroSession().ShortString(26, o_.MacAddress(), 12));
}

void TRoomCore::SendKeepAlive() { SendRoomPacket(ctx_.Packet(kKeepAlive, kKeepAliveSize)); }

void TRoomCore::Leave() {
    if (!entered_ || left_) return;
    left_ = true;
    pumping_ = false;
    if (!active_) return;
    for (const auto& area : areas_) area->OnLeave();
    SendRoomPacket(ctx_.Packet(kLeave, kLeaveSize));
    active_ = false;
    o_.Channel.Deactivate();
    queue_.Clear();
}

void TRoomCore::SendRoomPacket(const RoomPacket& packet) {
    if (!active_) return;
    o_.Channel.Send(serverAddr_, serverPort_, hall::Seal(o_.Cipher, packet));
}

void TRoomCore::OnRoomUdpReceive(std::uint32_t address, std::uint16_t port,
                                 const std::uint8_t* data, std::size_t length) {
    // Only the room server speaks on this channel; anything else could forge a kick.
    if (address != serverAddr_.load() || port != serverPort_.load() || port == 0) return;
    queue_.Accept(address, port, data, length);
}

void TRoomCore::OnTimer(std::uint32_t now) {
    if (active_) o_.Channel.Poll(now);
    ctx_.Members.OnTimer(now);
    if (!pumping_ || inTick_) return;
    TickGuard guard(inTick_);

    if (ctx_.AutoGiftsTick) ctx_.AutoGiftsTick();
    ctx_.OverTime.Check();
    if (++tag_ > kKeepAliveTicks) {
        SendKeepAlive();
        tag_ = 0;
        if (now - lastHeardTick_ > kSilenceLimit) {
            pumping_ = false;
            o_.View.ShowHallNotice(kSilenceNotice);
            o_.View.RoomClose();
            return;
        }
    }
    if (ctx_.GiftDisplayStep && now - ctx_.GiftShowTick >= ctx_.RoomInfo.GiftShowInterval()) {
        ctx_.GiftDisplayStep();
    }
    for (const auto& area : areas_) area->OnTick();
    PumpQueue(now);
}

void TRoomCore::PumpQueue(std::uint32_t now) {
    // One packet a tick, the room's pace. A backlog beyond kBacklog (a flood) is worked off at
    // up to kPacketsPerTick a tick until the queue is empty, so that a kick behind a full queue
    // is handled in a quarter of a second, not behind a tail taken at the room's pace. An area
    // may close the room on the way.
    if (queue_.Size() > kBacklog) workingOff_ = true;
    for (int i = 0; i < kPacketsPerTick && pumping_; ++i) {
        if (i > 0 && !workingOff_) break;
        auto packet = queue_.Take();
        if (!packet) break;
        dispatcher_.Handle(packet->bytes);
    }
    if (queue_.Size() == 0) workingOff_ = false;
    TellDropped(now);
}

void TRoomCore::TellDropped(std::uint32_t now) {
    const std::size_t dropped = queue_.Dropped();
    if (dropped != droppedSeen_) {
        droppedSeen_ = dropped;
        lastDropTick_ = now;
        return;
    }
    // Told once a flood has passed: the backlog worked off and nothing dropped for a while.
    // Said earlier, the lines still to come would push it out of the pane (which empties itself
    // every couple of hundred lines) before anyone could read it. A flood that comes back after
    // a pause has pushed out what was said in the pause, and is told of again once it passes.
    if (pumping_ && dropped > droppedTold_ && !workingOff_ && now - lastDropTick_ >= kDropQuiet) {
        droppedTold_ = dropped;
        o_.View.AddTipLine(2, kPublicPane, kDroppedNotice);
    }
}

void TRoomCore::HandleKeepAliveAnswer(const RoomPacket& packet) {
    RoomPacketReader r(packet);
    lastHeardTick_ = ctx_.Now();
    ctx_.SessionValue = r.U32(20);
    ctx_.SessionWord = r.U16(24);
}

void TRoomCore::HandleJoinAnswer(const RoomPacket& packet) {
    RoomPacketReader r(packet);
    ctx_.SessionValue = r.U32(20);
    ctx_.SessionWord = r.U16(24);
    ShowWelcome();
    ShowChatInterval();
    if (ctx_.JoinBigGifts) {
        ctx_.JoinBigGifts(packet, r.Count(r.U32(26), kJoinBigGifts, kBigGiftSize));
    }
    o_.View.PostHallRoomName();
    o_.View.SetRoomMemo(StripHtmlTags(ctx_.RoomInfo.Description()));
    for (const auto& area : areas_) area->OnJoined();
}

// The owner's welcome text as a room-notice line, in the room's welcome style. Both come from
// the room's settings, which any manager with the right may edit: the style keeps only checked
// font declarations and the text only what a pane may show.
void TRoomCore::ShowWelcome() {
    const std::string welcome(TrimBlanks(ctx_.RoomInfo.Welcome()));
    if (welcome.empty()) return;
    const std::string style = CheckedFontStyle(ctx_.RoomInfo.WelcomeStyle());
    const std::string open =
        style.empty() ? std::string("<FONT>") : "<FONT STYLE=\"" + EscapeHtml(style) + "\">";
    o_.View.AddPrivateHtml(open + "房间提示: " + SanitizeRoomHtml(StripHtmlTags(welcome)) +
                           "</FONT><BR>");
}

void TRoomCore::ShowChatInterval() {
    const TUserInfo_Chat& own = ctx_.OwnUser();
    const std::uint32_t interval = ctx_.RoomInfo.ChatInterval();
    if (!own.IsRegisteredOrVisitor() || own.Role().Id() != 0 || interval < 1) return;
    const std::string n = std::to_string(interval);
    o_.View.AddSystemLine(
        2, kPrivatePane,
        "您是注册用户，您进房间" + n + "秒后才能发公聊信息，公聊的间隔时间是" + n + "秒！",
        "[提示]:");
}

}  // namespace kal::room
