/*
 * Runs one login attempt in two timed steps, first token requests to the configured servers, then
 * the enciphered login to the session server that a token answer names. StartAttempt fills the own
 * record and BeginTokenStep clears what an earlier attempt left. Token answers arrive in
 * OnTokenChannel on the receive thread and are posted to the main thread, where TokenAnswer stores
 * the session and opens the login step. OnLoginAnswer closes it, followed by ShowLoggedIn on
 * success or Abandon on refusal. tokenStep_ and loginStep_ decide whether an answer still counts,
 * and targetsLock_ guards what both threads touch.
 */
#include "messenger/core/LoginExchange.h"

#include <algorithm>
#include <cctype>

#include "kalVCL/kalUdp/MD5.h"
#include "kalVCL/kalUdp/kalUDP.h"
#include "messenger/core/ChatIMView.h"
#include "messenger/core/ClientUtils.h"
#include "messenger/core/CommandTable.h"
#include "messenger/core/UserRecord.h"
#include "messenger/core/datChatIM.h"
#include "messenger/core/kalChatCFG.h"
#include "platform/base/ByteIO.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/base/Gbk.h"

namespace kal {
namespace {

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    // Without this return a text of nothing but whitespace would call substr at npos, which throws
    // std::out_of_range.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// At most ten digits reach std::stoull, so it can neither overflow nor throw. The range test is
// still needed: "4294967295" passes, while "4294967296" also has ten digits and gives nothing.
std::optional<std::uint32_t> ParseUserId(const std::string& text) {
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    const unsigned long long value = std::stoull(text);
    if (value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// The fields of the login answer's record that become the own user's; the password, alias,
// machine code, login state and group stay as the client has them.
void CopyLoginFields(const TUserRecord& from, TUserRecord& own) {
    // The nickname is the only field changed on its way into the own record: its tags are removed.
    own.NickName = StripTags(from.NickName);
    own.String99 = from.String99;
    own.HeadID = from.HeadID;
    own.Sex = from.Sex;
    own.Age = from.Age;
    own.Value138 = from.Value138;
    own.CoinBalance = from.CoinBalance;
    own.UserType = from.UserType;
    own.UserScore = from.UserScore;
    own.UserLevel = from.UserLevel;
    own.Country = from.Country;
    own.Province = from.Province;
    own.Phone = from.Phone;
    own.Mobile = from.Mobile;
    own.Email = from.Email;
    own.QQ = from.QQ;
    own.Note = from.Note;
    own.Value663 = from.Value663;
    own.Value665 = from.Value665;
    own.FriendRequestMode = from.FriendRequestMode;
    own.LimitLogin = from.LimitLogin;
    own.Status = from.Status;
    own.LoginValue = from.LoginValue;
    own.PublicAddress = from.PublicAddress;
    own.PublicPort = from.PublicPort;
    own.SessionID = from.SessionID;
    own.Value755 = from.Value755;
}

}  // namespace

// Deps holds references apart from Post, so the record, settings, channels, view and clock must
// outlive the exchange.
TLoginExchange::TLoginExchange(Deps deps) : d_(deps) {}

TLoginExchange::StartResult TLoginExchange::StartAttempt(const std::string& idText,
                                                         const std::string& password,
                                                         bool passwordIsSaved, bool hidden) {
    // Both checks come before the first write, so a rejected text leaves the own record and a
    // running attempt as they were. The password is trimmed only to test whether it is blank; what
    // gets stored keeps its outer blanks.
    const std::string id = Trim(idText);
    if (id.empty() || Trim(password).empty()) {
        d_.View.ShowMessageBox("用户号,密码不能为空");
        return StartResult::EmptyFields;
    }
    const auto userId = ParseUserId(id);
    if (!userId) {
        d_.View.ShowMessageBox("用户号为数字!");
        return StartResult::IdNotNumber;
    }
    d_.OwnUser.UserID = *userId;
    // A saved password is already in the own record and is left there. A typed one is cut in GBK
    // because the capacity is applied to GBK bytes, where a Chinese character takes two, and then
    // goes back to UTF-8 for the record.
    if (!passwordIsSaved)
        d_.OwnUser.UserPwd =
            Gbk::ToUtf8(Gbk::Cut(Gbk::FromUtf8(password), TUserRecord::kPwdCapacity));
    d_.View.SetTrayHint(d_.ChatCFG.SiteName + ": " + id);
    d_.ChatCFG.DBPath = (Folders::DataDir() / id / std::string(kHistoryFileName)).string();
    d_.OwnUser.LoginStatus = hidden ? kStatusHidden : kStatusOnline;
    BeginTokenStep(true);
    return StartResult::Started;
}

void TLoginExchange::BeginTokenStep(bool runAtOnce) {
    loginState_ = kLoggingIn;
    if (runAtOnce) d_.View.ShowLoginState(kLoggingIn);
    tokenPasses_ = 0;
    loginSends_ = 0;
    // This has to come before the first tick: TokenTimerTick takes a session server left over from
    // before as a reason to skip the token requests, and TokenAnswer drops every answer while
    // SessionID is not 0.
    ForgetSession();
    if (channelsUsed_) RestartChannels();
    {
        std::lock_guard guard(targetsLock_);
        // From here on an answer to an earlier attempt's request is refused, until SendCmdToken
        // lists that server again.
        tokenTargets_.clear();
    }
    loginStep_ = false;
    loginTimer_.Stop();
    // The flag must be up before the first tick, since TokenOk does nothing without it. Run at
    // once, the passes fall at about 0, 3 and 6 s and the time-out at 9 s; otherwise all of them
    // come one interval later.
    tokenStep_ = true;
    tokenTime_.Start(d_.clock.Now());
    if (runAtOnce) TokenTimerTick();
}

void TLoginExchange::OnTimer(std::uint32_t now) {
    if (tokenTime_.Due(now)) TokenTimerTick();
    if (loginTimer_.Due(now)) LoginTimerTick();
    std::lock_guard guard(targetsLock_);
    // The unsigned difference stays right when the tick count wraps: a test started at 0xFFFFFF00
    // and looked at when the tick is 0x100 has run for 0x200, or 512 ms.
    if (serverTest_ && now - serverTestStart_ >= kServerTestWait) serverTest_.reset();
}

void TLoginExchange::TokenTimerTick() {
    if (d_.ChatCFG.SessionServer != 0) {
        TokenOk();
        return;
    }
    // The count is tested before sending, so the last pass also gets a full interval in which to
    // be answered.
    if (tokenPasses_ >= kTokenPasses) {
        TimedOut("连接服务器超时, 请稍候再试\rSevrin主页: " + d_.ChatCFG.AdLink);
        return;
    }
    SendCmdToken();
    d_.View.SetTrayIcon(1, true);
    ++tokenPasses_;
}

void TLoginExchange::SendCmdToken() {
    const std::uint16_t port = d_.ChatCFG.TokenPort;
    for (const std::string& server : d_.ServerList) {
        const std::uint32_t address = HostToIP(server);
        // A server whose name gives no address is left out of this pass; the next pass tries it
        // again.
        if (address == 0) continue;
        {
            // The target is listed before the request leaves, because the answer can reach the
            // receive thread before this function goes on. Later passes meet the same targets
            // again, hence the search for duplicates. The lock is released before the send.
            std::lock_guard guard(targetsLock_);
            const Endpoint target{address, port};
            if (std::find(tokenTargets_.begin(), tokenTargets_.end(), target) ==
                tokenTargets_.end())
                tokenTargets_.push_back(target);
        }
        const IMPacket request = imreq::Token(address);
        d_.TokenUdp.SendBuf(address, port, request.data(), request.size(), true);
        DebugMsg("\nCmdToken: " + server + " " + std::to_string(port));
    }
}

void TLoginExchange::OnTokenChannel(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                                    std::size_t len) {
    // The marker and the code take the first eight bytes, so nothing may be read from a shorter
    // datagram.
    if (len < 8) return;
    ByteReader r(buf, len);
    if (r.U32() != kIMMarker) return;
    const std::uint32_t code = r.U32();
    // Anyone can send a datagram from the server's address; only the port that the request
    // went to makes an answer the server's.
    const Endpoint from{ip, port};
    if (code == cmd::ServerTestAnswer) {
        if (TakeServerTestAnswer(from))
            d_.Post([this] { d_.View.ShowMessageBox("服务器连接测试成功！"); });
        return;
    }
    if (code != cmd::TokenAnswer || len < LayoutSize(cmd::TokenAnswer) || !IsTokenTarget(from))
        return;
    const std::uint32_t key = r.U32();
    // The fields lie at offsets 8 (key), 14 (server) and 18 (session); the two bytes at 12 are
    // passed over.
    const std::uint32_t server = r.Skip(2).U32();
    const std::uint32_t session = r.U32();
    // The lambda carries the values and not buf, which belongs to this call. It also holds this,
    // so the exchange must still exist when the main thread runs it.
    d_.Post([this, ip, key, server, session] { TokenAnswer(ip, key, server, session); });
}

bool TLoginExchange::IsTokenTarget(const Endpoint& from) const {
    std::lock_guard guard(targetsLock_);
    return std::find(tokenTargets_.begin(), tokenTargets_.end(), from) != tokenTargets_.end();
}

bool TLoginExchange::TakeServerTestAnswer(const Endpoint& from) {
    std::lock_guard guard(targetsLock_);
    // An empty optional differs from every endpoint, so without a running test this returns false.
    // Comparing and resetting under one lock lets a repeated answer succeed only once.
    if (serverTest_ != from) return false;
    serverTest_.reset();
    return true;
}

bool TLoginExchange::ServerTestRunning() const {
    std::lock_guard guard(targetsLock_);
    return serverTest_.has_value();
}

void TLoginExchange::TokenAnswer(std::uint32_t from, std::uint32_t key, std::uint32_t server,
                                 std::uint32_t session) {
    // Only the running token step takes an answer, and only the first: a cancelled or
    // timed-out attempt cannot complete late.
    if (!tokenStep_ || d_.OwnUser.SessionID != 0) return;
    // The session server is the one named inside the answer, which may differ from the server that
    // sent it; the sender's address goes only into the debug line.
    SetSessionServer(server, session, key);
    DebugMsg("接收AnsToken " + IntToIP(from) + " user " + std::to_string(d_.OwnUser.UserID));
    TokenOk();
}

void TLoginExchange::SetSessionServer(std::uint32_t server, std::uint32_t session,
                                      std::uint32_t key) {
    d_.OwnUser.SessionID = session;
    // The command channel's receive thread reads the key once it sees the server.
    d_.ChatCFG.CipherKey = key;
    d_.ChatCFG.SessionServer = server;
    // The session server's messages reassemble in a share that strangers cannot take.
    d_.CmdUdp.PinPeer(server, d_.ChatCFG.CmdPort);
    channelsUsed_ = true;
}

// A server that restarted numbers its datagrams from 1 again, and channels that still hold
// the numbers of its last run take its first answers for repeats and drop them (the first
// login after a restart timed out so). Switched off and on, a channel forgets what it has
// seen, and it takes a new local port, so the server meets a new client.
void TLoginExchange::RestartChannels() {
    // Cleared here and set again by SetSessionServer, so attempts that never got a token answer
    // keep their channels and local ports.
    channelsUsed_ = false;
    for (TkalUDP* channel : {&d_.TokenUdp, &d_.CmdUdp}) {
        channel->SetActive(false);
        try {
            channel->SetActive(true);
        } catch (const std::exception& e) {
            // A channel that fails to start is only logged, so the loop still reaches the other
            // one and the attempt goes on.
            DebugMsg(std::string("channel restart: ") + e.what());
        }
    }
    // A server test's answer can no longer reach the token channel.
    std::lock_guard guard(targetsLock_);
    serverTest_.reset();
}

void TLoginExchange::TokenOk() {
    // This makes a second call harmless: it cannot start the login step again and set its send
    // count back to 0.
    if (!tokenStep_) return;
    tokenTime_.Stop();
    tokenStep_ = false;
    StartLoginStep();
}

void TLoginExchange::StartLoginStep() {
    loginStep_ = true;
    loginSends_ = 0;
    // The first login goes out at once and the others at about 5, 10, 15 and 20 s; the tick at 25
    // s finds five sends and times out.
    loginTimer_.Start(d_.clock.Now());
    LoginTimerTick();
}

void TLoginExchange::LoginTimerTick() {
    // Between the accepted answer and ShowLoggedIn the timer still runs; this keeps such a tick
    // from sending another login or reporting a time-out.
    if (d_.OwnUser.IsLoggedIn()) return;
    if (loginSends_ >= kLoginSends) {
        TimedOut("连接服务器超时, 请稍候再试\r" + d_.ChatCFG.SiteName + ":" + d_.ChatCFG.AdLink);
        return;
    }
    SendCmdLogin();
    ++loginSends_;
    d_.View.SetTrayIcon(1, true);
}

void TLoginExchange::SendCmdLogin() {
    // The record holds the password in UTF-8, but the digest is taken over its GBK bytes. For a
    // password with Chinese characters the two give different digests, so the conversion must
    // stay.
    const std::string digest = MD5DigestToHex(MD5String(Gbk::FromUtf8(d_.OwnUser.UserPwd)));
    const IMPacket request = imreq::Login(d_.OwnUser.UserID, d_.OwnUser.LoginValue, digest,
                                          d_.OwnUser.LoginStatus, d_.OwnUser.MachineCode);
    d_.CmdUdp.SendEnc(d_.ChatCFG.SessionServer, d_.ChatCFG.CmdPort, request.data(), request.size(),
                      d_.ChatCFG.CipherKey);
    DebugMsg("SendCmdLogin");
}

void TLoginExchange::TimedOut(const std::string& text) {
    d_.View.SetTrayIcon(3, false);
    d_.View.ShowMessageBox(text);
    Abandon();
}

bool TLoginExchange::OnLoginAnswer(std::span<const std::uint8_t> packet) {
    const auto answer = ParseLoginAnswer(packet);
    if (!answer) return false;
    DebugMsg("AnsLogin: " + std::to_string(answer->Result));
    // An answer that comes after a cancel or a time-out is logged and then dropped here.
    if (!loginStep_) return false;
    if (!answer->Accepted()) {
        // Code and text are kept before Abandon, which does not clear them, so FailureCode and
        // FailureText can still be read once the login panel is back.
        failureCode_ = answer->Result;
        failureText_ = answer->FailureText;
        Abandon();
        d_.View.LoginRefused(failureText_);
        d_.View.SetTrayIcon(3, false);
        return false;
    }
    // The login is sent up to five times, so several acceptances may arrive. Only the first
    // returns true; a repeat must not make the caller run the logged-in set-up again.
    if (d_.OwnUser.IsLoggedIn()) return false;
    d_.OwnUser.UserID = answer->UserID;
    CopyLoginFields(answer->Record, d_.OwnUser);
    d_.OwnUser.LoginState = kLoginStateLoggedIn;
    return true;
}

void TLoginExchange::ShowLoggedIn() {
    loginTimer_.Stop();
    // The flag stays up from the accepted answer until here, so AttemptRunning reports true for
    // that whole time.
    loginStep_ = false;
    d_.View.SetTrayIcon(0, false);
    d_.View.SetCaption(std::to_string(d_.OwnUser.UserID));
    loginState_ = kLoggedIn;
    d_.View.ShowLoginState(kLoggedIn);
}

// Lowering both step flags is what makes TokenAnswer and OnLoginAnswer ignore anything that still
// arrives. It may be called with no attempt running, and the tray icon is left to the caller.
void TLoginExchange::Abandon() {
    loginState_ = kLoginPanel;
    d_.View.ShowLoginState(kLoginPanel);
    ForgetSession();
    tokenPasses_ = 0;
    loginSends_ = 0;
    tokenStep_ = false;
    loginStep_ = false;
    tokenTime_.Stop();
    loginTimer_.Stop();
}

void TLoginExchange::ForgetSession() {
    // Unpinning needs the address, so it comes before the server is set to 0. It must name the
    // same port that SetSessionServer pinned, so CmdPort may not change while a session is held.
    if (const std::uint32_t server = d_.ChatCFG.SessionServer; server != 0)
        d_.CmdUdp.UnpinPeer(server, d_.ChatCFG.CmdPort);
    d_.ChatCFG.SessionServer = 0;
    d_.OwnUser.SessionID = 0;
}

void TLoginExchange::Cancel() {
    Abandon();
    d_.View.SetTrayIcon(0, false);
    d_.View.SetTrayHint(d_.ChatCFG.SiteName);
}

void TLoginExchange::SendServerTest(const std::string& addressText, std::uint16_t port) {
    const std::uint32_t address = HostToIP(addressText);
    if (address == 0) return;
    {
        std::lock_guard guard(targetsLock_);
        // Set before the request is sent, for an answer may come in on the receive thread at once.
        serverTest_ = Endpoint{address, port};
        serverTestStart_ = d_.clock.Now();
    }
    const IMPacket request = imreq::ServerTest();
    d_.TokenUdp.SendBuf(address, port, request.data(), request.size(), true);
}

}  // namespace kal
