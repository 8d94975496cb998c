/*
 * Drives the hall session as a state machine fed by OnTimer and by calls from the windows. Probes
 * go to the configured servers, the first valid answer fixes the hall server, and a login to it
 * leads to the hall page. Datagrams are queued on the receive thread and handled one at a time by
 * the pump timer. Entering a room takes two exchanges: the hall names a line, then the room port
 * on that line answers with the room. Failures end in Restart, after which restarting_ keeps the
 * timer work from running.
 */
#include "chatroom/hall/RoomHallCore.h"

#include <cctype>
#include <charconv>
#include <random>
#include <utility>

#include "chatroom/hall/LoginInfo.h"
#include "chatroom/hall/kalChatCFG.h"
#include "chatroom/hall/kalEncrypt.h"
#include "chatroom/hall/kalUtils.h"
#include "platform/base/DebugMsg.h"

namespace kal::room {
namespace {

constexpr std::string_view kRoomLink = "kalroomid:";
constexpr std::string_view kDeleteLink = "delroomid:";

// Only the text is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// A decimal number of the page's links; one that does not convert counts as 0.
std::uint32_t LinkNumber(std::string_view text) {
    // Parsed as signed: "12a" and anything above 2147483647 give 0, while "-1" wraps to 4294967295
    // in the cast.
    std::int32_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return 0;
    return static_cast<std::uint32_t>(value);
}

// Percent-encodes everything but the unreserved characters, so that a value can never add a
// query key of its own.
std::string QueryValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        // The unsigned byte keeps isalnum defined and both hex indexes within 0 to 15; a slash,
        // byte 0x2F, becomes "%2F".
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// An unknown code gives null, and the caller then shows no notice.
const char* RoomServerRefusal(std::uint32_t result) {
    switch (result) {
        case 1:
            return "房间不存在！";
        case 2:
            return "房间服务器关闭！";
        case 3:
            return "用户未登陆大厅！";
        case 4:
            return "您的号码只能进人气房间！";
        default:
            return nullptr;
    }
}

}  // namespace

// Options holds references, so the view, channel, cipher, config and user must outlive this
// object.
TRoomHallCore::TRoomHallCore(Options options) : o_(std::move(options)) {}

void TRoomHallCore::Create() {
    const std::uint32_t now = Now();
    pumpTimer_.Start(now);
    keepAliveTimer_.Start(now);
    roomCloseTimer_.Start(now);
    hallAnswered_ = false;
    // Provisional: the address counts as the hall server only once hallAnswered_ is set, when the
    // probe answer replaces it with the sender's.
    hallServerAddr_ = o_.Config.ServerCount > 0 ? o_.Config.HallServers[0] : 0;
    hallPort_ = o_.Config.PortHall;
    roomPorts_ = {o_.Config.PortRoom1, o_.Config.PortRoom2, o_.Config.PortRoom3};
    lastHallHeardTick_ = now;
    // Starting the click gap here also refuses room entries during the first 3000 ms after
    // creation.
    lastEnterClickTick_ = now;
    lastRoomCloseTick_ = now;
    probeTag_ = 0;
    askExit_ = true;
    forceClose_ = false;
    o_.View.SetCaption(Caption());
}

void TRoomHallCore::Show() { probeTimer_.Start(Now()); }

void TRoomHallCore::Destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    // The logout goes out only if a server answered; destroyed_ is already set, so a repeated call
    // cannot send it twice.
    if (hallAnswered_) SendToHall(hall::Logout(o_.User));
    StopTimers();
    queue_.Clear();
}

// Any step may restart the program, so restarting_ is tested again before the next one. The
// channel is polled first, even during a restart, so its resends go on while the timers are
// stopped. Deadlines compare by signed tick difference: 0 or more means the time has come.
void TRoomHallCore::OnTimer(std::uint32_t now) {
    if (destroyed_) return;
    o_.Channel.Poll(now);
    if (restarting_) return;
    if (pumpTimer_.Due(now)) PumpHallQueue();
    if (restarting_) return;
    if (probeTimer_.Due(now)) ProbeTimerTick();
    if (restarting_) return;
    if (loginAnswerDue_ && TickDiff(now, *loginAnswerDue_) >= 0) {
        loginAnswerDue_.reset();
        FailAndRestart("连接超时！");
        return;
    }
    if (keepAliveTimer_.Due(now)) DoTimer();
    if (restarting_) return;
    if (roomCloseDue_ && TickDiff(now, *roomCloseDue_) >= 0) {
        roomCloseDue_.reset();
        FinishCloseRoom();
    }
    if (roomCloseTimer_.Due(now)) tmr1Timer();
}

std::string TRoomHallCore::Caption() const {
    const std::uint32_t id = o_.User.UserID();
    return "房间大厅(" + (id == 0 ? std::string("游客登录") : std::to_string(id)) + ")";
}

// --- receive path ---

void TRoomHallCore::OnHallUdpReceive(std::uint32_t address, std::uint16_t port,
                                     const std::uint8_t* data, std::size_t length) {
    queue_.Accept(address, port, data, length);
}

std::size_t TRoomHallCore::QueuedPackets() const { return queue_.Size(); }

void TRoomHallCore::PumpHallQueue() {
    // Takes at most one packet per pump pass, so a burst is worked off at one packet each 100 ms.
    if (auto packet = queue_.Take()) HandleHallPacket(*packet);
}

bool TRoomHallCore::IsListedHallServer(std::uint32_t address) const {
    if (address == 0) return false;
    for (int i = 0; i < o_.Config.ServerCount; ++i) {
        if (o_.Config.HallServers[i] == address) return true;
    }
    return false;
}

// False until a probe was answered; afterwards both address and port must match the chosen server.
bool TRoomHallCore::FromHallServer(const TRoomPacket& packet) const {
    return hallAnswered_ && packet.ip == hallServerAddr_ && packet.port == hallPort_;
}

void TRoomHallCore::HandleHallPacket(const TRoomPacket& packet) {
    const std::span<const std::uint8_t> bytes(packet.bytes);
    const std::uint32_t code = hall::CodeOf(bytes);
    if (code == hall::kProbeAnswer) {
        // Only the first valid answer counts. Later ones from other listed servers are dropped, or
        // they would move the session to another server.
        if (!hallAnswered_ && packet.port == hallPort_ && IsListedHallServer(packet.ip)) {
            HandleProbeAnswer(packet);
        }
        return;
    }
    if (code == hall::kEnterRoomAnswer) {
        // This answer comes from a room port, so it is checked against the room server here,
        // before the hall server test below would reject it.
        if (roomServerAddr_ == 0 || packet.ip != roomServerAddr_ ||
            packet.port != roomServerPort_) {
            return;
        }
        if (auto answer = hall::ReadEnterRoomAnswer(bytes)) HandleEnterRoomAnswer(*answer);
        return;
    }
    if (!FromHallServer(packet)) return;
    switch (code) {
        case hall::kLoginAnswer:
            if (auto answer = hall::ReadLoginAnswer(bytes)) HandleHallLoginAnswer(*answer);
            break;
        case hall::kKeepAliveAnswer:
            if (auto answer = hall::ReadKeepAliveAnswer(bytes)) {
                o_.User.SetSession(answer->SessionValue, answer->SessionWord);
                // Only a keep-alive answer refreshes the silence clock that DoTimer checks; other
                // hall packets leave it alone.
                lastHallHeardTick_ = Now();
            }
            break;
        case hall::kRestartOrder:
            if (auto id = hall::ReadRestartOrder(bytes)) HandleRestartOrder(*id);
            break;
        case hall::kFavouriteDeleted:
            if (auto answer = hall::ReadFavouriteDeleted(bytes)) HandleFavouriteDeleted(*answer);
            break;
        case hall::kSelfInfoAnswer:
            if (auto result = hall::ReadSelfInfoAnswer(bytes)) o_.View.SelfInfoResult(*result);
            break;
        case hall::kRoomServerAnswer:
            // Only the answer to the room this hall asked for: an answer nobody asked for
            // would show a notice that belongs to no click, or even enter a room.
            if (auto answer = hall::ReadRoomServerAnswer(bytes);
                answer && roomServerAsked_ == answer->RoomID) {
                // Cleared before handling, so a duplicate of the same answer is ignored.
                roomServerAsked_.reset();
                HandleRoomServerAnswer(*answer);
            }
            break;
        default:
            break;
    }
}

// --- probing and login ---

void TRoomHallCore::ProbeTimerTick() {
    // Three passes may send probes and the fourth gives up: with the timer started at 0, probes go
    // out at 3000, 6000 and 9000 ms, and the failure comes at 12000.
    if (probeTag_ >= kProbePasses) {
        probeTag_ = 0;
        probeTimer_.Stop();
        FailAndRestart("连接超时！");
        return;
    }
    if (!hallAnswered_) SendProbe();
    ++probeTag_;
}

void TRoomHallCore::SendProbe() {
    o_.View.ShowStatus("获取服务器信息中");
    for (int i = 0; i < o_.Config.ServerCount; ++i) {
        const std::uint32_t server = o_.Config.HallServers[i];
        // A slot that did not decipher or resolve has no address to probe.
        if (server != 0) SendTo(server, hallPort_, hall::Probe(o_.User));
    }
}

void TRoomHallCore::HandleProbeAnswer(const TRoomPacket& packet) {
    // A short answer is ignored without stopping the probes, so another server can still be
    // chosen.
    if (packet.bytes.size() < hall::kProbeAnswerMinSize) return;
    o_.View.ShowStatus("得到应答，与服务器建立连接");
    probeTimer_.Stop();
    hallAnswered_ = true;
    // Must be set before the login is sent, because SendToHall reads this address.
    hallServerAddr_ = packet.ip;
    SendHallLogin();
}

void TRoomHallCore::SendHallLogin() {
    static thread_local std::mt19937 random{std::random_device{}()};
    const std::uint32_t now = Now();
    // The unsigned sum may wrap past the 32-bit limit, which is well defined.
    loginToken_ = now + std::uniform_int_distribution<std::uint32_t>(0, 9999999)(random);
    SendToHall(hall::Login(loginToken_, o_.User.UserID(), o_.User.PasswordDigest(),
                           static_cast<std::uint32_t>(o_.Config.HallURLID)));
    loginAnswerDue_ = now + kLoginAnswerLimit;
}

void TRoomHallCore::HandleHallLoginAnswer(const hall::LoginAnswer& answer) {
    loginAnswerDue_.reset();
    o_.View.ShowStatus("正在初始化大厅页面 ");
    const std::string refusal(TrimBlanks(StripAngleChars(answer.Refusal)));
    if (!refusal.empty()) {
        FailAndRestart(refusal);
        return;
    }
    // Uses the id the user logged in with, so it has to run before answer.User replaces o_.User
    // below. A guest, id 0, has nothing saved. Without RememberPwd an empty password is passed on.
    if (const std::uint32_t id = o_.User.UserID(); id != 0) {
        const auto file = o_.LoginInfo.empty() ? LoginInfoFile() : o_.LoginInfo;
        if (!SaveLoginID(file, std::to_string(id))) DebugMsg("cannot save the login id");
        o_.Config.SaveUserPwd(id, o_.Config.RememberPwd ? o_.Config.TypedPwd : std::string());
    }
    o_.Config.MediaRegistration = answer.MediaRegistration;
    o_.Config.ChatFilter = answer.ChatFilter;
    o_.User = answer.User;
    // Set after the assignment above, which overwrites the whole user record.
    o_.User.SetHasCamera(o_.View.HasVideoDevice());
    loggedIn_ = true;
    LoadHallPage(TrimBlanks(answer.PageAddress));
}

std::string TRoomHallCore::RoomBgFolderFor(std::string_view address) {
    std::string folder(address);
    // A page address containing "aspx" is cut at its last slash to leave the folder; any other
    // address is taken as the folder itself.
    if (address.find("aspx") != std::string_view::npos) {
        folder = std::string(address.substr(0, LastPos("/", address)));
    }
    return folder + "/uploads/roombg/";
}

std::string TRoomHallCore::HallPageUrl(std::string_view address, const THallUserInfo& user) {
    if (!StartsWithNoCase(address, "http://") && !StartsWithNoCase(address, "https://")) {
        return {};
    }
    address = address.substr(0, address.find_first_of("?#"));
    const std::string digest = user.PasswordDigest();
    return std::string(address) + "?UserID=" + std::to_string(user.UserID()) +
           "&password=" + (digest.empty() ? std::string("0") : QueryValue(digest)) +
           "&IsHide=" + std::to_string(user.HideLogin());
}

void TRoomHallCore::LoadHallPage(std::string_view address) {
    o_.Config.RoomBgFolder = RoomBgFolderFor(address);
    const std::string url = HallPageUrl(address, o_.User);
    if (url.empty()) {
        DebugMsg("the hall page address is not a web address");
        return;
    }
    o_.View.LoadHallPage(url);
}

// --- keep-alive and restarts ---

void TRoomHallCore::DoTimer() {
    // Guests send no keep-alive, so they get no answers to it and must not reach the silence check
    // either.
    if (!hallAnswered_ || o_.User.UserID() == 0) return;
    SendToHall(hall::KeepAlive(o_.User));
    // Exactly 300000 ms of silence still passes. With a keep-alive every 30000 ms, about ten in a
    // row must go unanswered before the hall counts as lost.
    if (TickDiff(Now(), lastHallHeardTick_) > static_cast<std::int32_t>(kSilenceLimit)) {
        pumpTimer_.Stop();
        FailAndRestart("您因为网络连接超时而退出房间！");
    }
}

void TRoomHallCore::HandleRestartOrder(std::uint32_t userId) {
    if (userId != o_.User.UserID()) return;
    Restart();
}

void TRoomHallCore::FailAndRestart(const std::string& text) {
    // The box is modal: nothing of the hall may run while it is up.
    restarting_ = true;
    StopTimers();
    o_.View.ShowSystemMessage(text);
    Restart();
}

void TRoomHallCore::Restart() {
    restarting_ = true;
    // The restart closes the window on its way out: neither the exit question nor an open
    // room may hold it, or the program would stay, logged out, and never come back.
    askExit_ = false;
    forceClose_ = true;
    StopTimers();
    if (o_.Restart) o_.Restart();
}

// Also drops both one-shot deadlines; otherwise a pending login timeout or room close would remain
// set after the timers stopped.
void TRoomHallCore::StopTimers() {
    pumpTimer_.Stop();
    probeTimer_.Stop();
    keepAliveTimer_.Stop();
    roomCloseTimer_.Stop();
    loginAnswerDue_.reset();
    roomCloseDue_.reset();
}

// With a room open, the close request closes the room and keeps the hall window. With none open,
// the user decides. While a room close is waiting, askExit_ is false, so the answer is no without
// a question. forceClose_ overrides all of these, which lets a restart through.
bool TRoomHallCore::CloseQuery() {
    bool allow = false;
    if (askExit_ && o_.View.IsRoomOpen()) {
        CloseCurrentRoom();
        o_.View.SetCaption(Caption());
    } else if (askExit_) {
        allow = o_.View.AskOkCancel("您确定退出88vox社区吗？", "退出程序");
    }
    return allow || forceClose_;
}

// --- requests of other windows ---

void TRoomHallCore::SendSelfInfo(const TSelfInfoChange& change) {
    SendToHall(hall::SelfInfo(o_.User, change));
}

void TRoomHallCore::SendDeleteFavourite(std::uint32_t roomId) {
    SendToHall(hall::DeleteFavourite(o_.User, roomId));
}

// Other result codes are passed over silently.
void TRoomHallCore::HandleFavouriteDeleted(const hall::FavouriteDeleted& answer) {
    if (answer.Result == 0) {
        o_.View.ShowNotice("删除收藏房间" + std::to_string(answer.RoomID) +
                           "成功！(可能需要几分钟才会刷新)");
    } else if (answer.Result == 1) {
        o_.View.ShowNotice("收藏房间已经删除！");
    }
}

// --- the page and the way into a room ---

bool TRoomHallCore::HandlePageLink(std::string_view address) {
    if (StartsWithNoCase(address, kRoomLink)) {
        const std::string_view rest = address.substr(kRoomLink.size());
        const auto comma = rest.find(',');
        if (comma != std::string_view::npos) {
            // For "kalroomid:1234,2" the room is 1234 and the mode 2. The mode keeps only its low
            // 8 bits, so 258 would also give 2.
            entryMode_ = static_cast<std::uint8_t>(LinkNumber(rest.substr(comma + 1)));
            RequestRoomEntry(LinkNumber(rest.substr(0, comma)), entryMode_);
        }
        // A room link without a comma does nothing, but still counts as handled so the browser
        // does not navigate to it.
        return true;
    }
    if (StartsWithNoCase(address, kDeleteLink)) {
        const std::uint32_t roomId = LinkNumber(address.substr(kDeleteLink.size()));
        if (roomId != 0) SendDeleteFavourite(roomId);
        return true;
    }
    return false;
}

void TRoomHallCore::RequestRoomEntry(std::uint32_t roomId, std::uint8_t entryMode) {
    const std::uint32_t now = Now();
    // A refused click leaves the tick unchanged, so repeated clicking does not prolong the wait.
    if (TickDiff(now, lastEnterClickTick_) < static_cast<std::int32_t>(kEnterClickGap)) {
        o_.View.ShowWarning("登录房间太快，请等一会再登录！", "进入房间");
        return;
    }
    lastEnterClickTick_ = now;
    entryMode_ = entryMode;
    if (o_.View.IsRoomOpen()) {
        if (o_.View.OpenRoomID() == roomId) {
            o_.View.ShowRoomPanel();
        } else if (o_.View.AskOkCancel("已经进入一个房间中,是否退出当前房间?", "提示")) {
            CloseCurrentRoom();
            // A close that waits out the gap enters the room once it is done.
            if (roomCloseDue_) entryAfterClose_ = roomId;
        }
    }
    // Reached with the room gone if it closed at once, and the request goes out now. If the user
    // declined, the room is still open and nothing is sent. If the close is waiting,
    // FinishCloseRoom sends the request instead.
    if (!o_.View.IsRoomOpen() && !roomCloseDue_) {
        SendRoomServerRequest(roomId);
        o_.View.ShowStatus("正在获取服务器信息");
    }
}

void TRoomHallCore::SendRoomServerRequest(std::uint32_t roomId) {
    // A newer request replaces the older room here, so a late answer for the earlier room no
    // longer matches and is dropped.
    roomServerAsked_ = roomId;
    SendToHall(hall::RoomServerRequest(o_.User, roomId));
}

void TRoomHallCore::HandleRoomServerAnswer(const hall::RoomServerAnswer& answer) {
    o_.View.ShowStatus("得到服务器应答");
    if (answer.Result == 0) {
        roomServerAddr_ = hallServerAddr_;
        if (answer.Line >= 1 && answer.Line <= 3) {
            const std::uint16_t port = roomPorts_[answer.Line - 1];
            roomServerPort_ = port;
            // The first attempt carries no password; if the server refuses for that reason,
            // OnRoomPassword repeats the request with the one entered.
            SendEnterRoom(answer.RoomID, {}, port, roomServerAddr_);
        }
        return;
    }
    if (const char* notice = RoomServerRefusal(answer.Result)) o_.View.ShowNotice(notice);
    o_.View.HideStatus();
}

void TRoomHallCore::SendEnterRoom(std::uint32_t roomId, std::string_view roomPassword,
                                  std::uint16_t port, std::uint32_t address) {
    o_.View.ShowStatus("请求得到房间信息");
    SendTo(address, port, hall::EnterRoom(o_.User, roomId, roomPassword, entryMode_));
    o_.View.HideStatus();
}

void TRoomHallCore::OnRoomPassword(std::uint32_t roomId, std::string_view password) {
    SendEnterRoom(roomId, password, roomServerPort_, roomServerAddr_);
}

// Taken by value because PrepareRoomRecord changes the room record in place. An empty refusal
// means entry was granted; otherwise the exact text selects the password dialog, the level notice
// or a plain notice, so these strings must match the server's wording.
void TRoomHallCore::HandleEnterRoomAnswer(hall::EnterRoomAnswer answer) {
    o_.View.ShowStatus("得到房间信息");
    hall::PrepareRoomRecord(answer.Room, roomServerAddr_);
    const std::string refusal(TrimBlanks(answer.Refusal));
    if (refusal.empty()) {
        // A repeated answer must not open a second room over the current one.
        if (o_.View.IsRoomOpen()) return;
        o_.View.ShowStatus("正在初始化房间");
        o_.View.OpenRoom(answer.RoomID, answer.Self, answer.Room);
        o_.View.SetCaption(Caption());
    } else if (refusal == "房间密码错误") {
        o_.View.OpenRoomPassword(answer.RoomID);
    } else if (refusal == "您的等级不够进入该房间") {
        o_.View.ShowLevelTooLow(answer.RoomID);
    } else {
        o_.View.ShowNotice(answer.Refusal);
    }
    o_.View.HideStatus();
}

// Only sets a flag, so the room is not closed from within the room window's own call; tmr1Timer
// does it within about a second.
void TRoomHallCore::OnRoomClosed() { roomClosePending_ = true; }

void TRoomHallCore::tmr1Timer() {
    if (roomClosePending_) CloseCurrentRoom();
    roomClosePending_ = false;
}

void TRoomHallCore::CloseCurrentRoom() {
    if (roomCloseDue_) return;  // a close is already on its way
    // Keeps CloseQuery from asking about exit while the close is under way; FinishCloseRoom sets
    // it back.
    askExit_ = false;
    const std::uint32_t now = Now();
    if (TickDiff(now, lastRoomCloseTick_) < static_cast<std::int32_t>(kRoomCloseGap)) {
        // The wait runs from now, not from the last close: a call 1400 ms after that close is
        // under the 1500 ms gap and finishes at about 2400 ms.
        roomCloseDue_ = now + kRoomCloseWait;
        return;
    }
    FinishCloseRoom();
}

void TRoomHallCore::FinishCloseRoom() {
    if (o_.View.IsRoomOpen()) {
        o_.View.ShowStatus("正在关闭房间....");
        o_.View.CloseRoom();
        o_.View.HideStatus();
        // Only a real close restarts the gap; a call with no room open leaves the tick as it was.
        lastRoomCloseTick_ = Now();
    }
    o_.View.SetRoomName(0, {});
    askExit_ = true;
    // The exchange empties the stored entry as it reads it, so a later close does not request the
    // same room again.
    if (const auto roomId = std::exchange(entryAfterClose_, std::nullopt)) {
        SendRoomServerRequest(*roomId);
        o_.View.ShowStatus("正在获取服务器信息");
    }
}

void TRoomHallCore::RoomJoined() {
    if (o_.View.IsRoomOpen()) o_.View.SetRoomName(o_.View.OpenRoomID(), o_.View.OpenRoomName());
}

// --- sending ---

void TRoomHallCore::SendToHall(hall::Bytes plain) {
    SendTo(hallServerAddr_, hallPort_, std::move(plain));
}

void TRoomHallCore::SendTo(std::uint32_t address, std::uint16_t port, hall::Bytes plain) {
    // Hall and room packets all leave through here, so callers pass plain bytes and must not seal
    // them first.
    o_.Channel.Send(address, port, hall::Seal(o_.Cipher, std::move(plain)));
}

}  // namespace kal::room
