/*
 * Runs a messaging session from login to going offline. Datagrams on the command channel pass
 * through the receiver and the packet queue to the drive thread, then to the handlers registered
 * here; the token channel goes straight to the login exchange. An accepted login answer opens the
 * history store, loads the cached lists, wakes the heartbeat and asks the server for fresh data.
 * Going offline saves those lists first, because saving needs the logged-in state that is cleared
 * afterwards. The heartbeat thread shares a locked copy of the request header with the main
 * thread, and store failures are caught so that a session continues without its history.
 */
#include "messenger/core/ChatIMCore.h"

#include <type_traits>

#include "messenger/core/ChatMessage.h"
#include "messenger/core/ClientUtils.h"
#include "messenger/core/CommandTable.h"
#include "messenger/core/ContactAnswers.h"
#include "messenger/core/DateTime.h"
#include "messenger/core/HardwareInfo.h"
#include "messenger/core/RecentContactTree.h"
#include "messenger/core/SavedLogins.h"
#include "platform/base/ByteIO.h"
#include "platform/base/DebugMsg.h"

namespace kal {
namespace {

// The same value goes to the server as the own state and into the Status of the own user and of
// friends.
constexpr std::uint8_t kStateOffline = 3;

// Copies the profile fields between a user record and a stored row (either way: their names
// are the same); the nickname loses its markup.
template <typename From, typename To>
void CopyProfile(const From& from, To& to) {
    // The cast goes to the target's own type, so one template serves both directions even where
    // the integer types of record and row differ. remove_cvref_t is needed because
    // decltype(target) is a reference here.
    const auto copy = [](auto& target, const auto& source) {
        target = static_cast<std::remove_cvref_t<decltype(target)>>(source);
    };
    copy(to.UserID, from.UserID);
    to.NickName = StripTags(from.NickName);
    copy(to.HeadID, from.HeadID);
    copy(to.Sex, from.Sex);
    copy(to.Age, from.Age);
    copy(to.UserType, from.UserType);
    copy(to.UserScore, from.UserScore);
    copy(to.UserLevel, from.UserLevel);
    to.Country = from.Country;
    to.Province = from.Province;
    to.Phone = from.Phone;
    to.Mobile = from.Mobile;
    to.Email = from.Email;
    to.QQ = from.QQ;
    to.Note = from.Note;
}

// The alias and the group are set here rather than in CopyProfile, which also fills the own user's
// row.
FriendInfoRow ToFriendRow(const TUserRecord& u) {
    FriendInfoRow row;
    CopyProfile(u, row);
    row.AliasName = u.AliasName;
    row.FriendGroupID = u.GroupID;
    return row;
}

// A cached friend: the row's fields, offline, every other field zero.
TUserRecord FromFriendRow(const FriendInfoRow& row) {
    TUserRecord u;
    CopyProfile(row, u);
    u.AliasName = row.AliasName;
    u.GroupID = row.FriendGroupID;
    u.CoinBalance = 0;
    u.LoginState = 0;
    u.Status = kStateOffline;
    return u;
}

}  // namespace

// Members are built in the order the class declares them, not in the order written here. UserStore
// therefore exists before Users takes its lock, but o_ and alive_ come after Login, so the posting
// function given to Login must not be called while Login is being built.
TChatIMCore::TChatIMCore(Options options)
    : UserCFG(options.HotKeys),
      Users(options.clock, &UserStore.lock_),
      Recent([this](std::uint32_t id) -> std::optional<RecentFriend> {
          // FindFriend hands back a copy, so the names are read without relying on the store. A
          // user who is no friend yields nothing, which keeps that contact out of the tree until
          // the friend list has it.
          const std::optional<TUserRecord> friendRecord = UserStore.FindFriend(id);
          if (!friendRecord) return std::nullopt;
          return RecentFriend{friendRecord->NickName, friendRecord->AliasName};
      }),
      CmdUdp(options.clock),
      TokenUdp(options.clock),
      Login({OwnUser, ChatCFG, ServerList, TokenUdp, CmdUdp, options.View, options.clock,
             [this](std::function<void()> fn) { PostSafely(std::move(fn)); }}),
      o_(options),
      drive_(PackQueue, PackManage, o_.Post),
      shakeHand_(o_.clock,
                 {.LastAnswerTick = [this] { return ChatCFG.LastAnswerTick.load(); },
                  .SendCmdShakeHand = [this] { SendCmdShakeHand(); },
                  .ConnectionLost = [this] { PostSafely([this] { ConnectionLost(); }); }}) {
    RegisterHandlers();
}

TChatIMCore::~TChatIMCore() {
    *alive_ = false;
    // Both threads end before the channels close, because the heartbeat still sends through CmdUdp
    // until it is terminated. The flag was cleared before that, so calls already queued through
    // PostSafely do nothing when they run.
    shakeHand_.Terminate();
    drive_.Stop();
    CmdUdp.SetActive(false);
    TokenUdp.SetActive(false);
    PackQueue.Clear();
    History.Close();
    UserCFG.UnregisterMsgHotKey();
    UserCFG.UnregisterScrHotKey();
}

// The queued call holds a weak pointer, not the engine's lifetime. It is dropped both when the
// flag reads false, during destruction, and when the flag itself is gone, afterwards.
void TChatIMCore::PostSafely(std::function<void()> fn) {
    o_.Post([alive = std::weak_ptr<bool>(alive_), fn = std::move(fn)] {
        const auto flag = alive.lock();
        if (flag && *flag) fn();
    });
}

void TChatIMCore::Create() {
    OwnUser.LoginState = kLoginStateLoggedOut;
    Users.OnUser = [this](std::uint32_t id) { RequestUserInfo(id); };
    Crowds.OnGetUser = MakeUserLookup(UserStore);
    ChatCFG.Load();
    CmdUdp.OnRecv = [this](TPackUdp&, std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                           std::size_t len) { receiver_.OnRecv(ip, port, buf, len); };
    TokenUdp.OnRecv = [this](TPackUdp&, std::uint32_t ip, std::uint16_t port,
                             const std::uint8_t* buf,
                             std::size_t len) { Login.OnTokenChannel(ip, port, buf, len); };
    CmdUdp.OnGiveUp = [this](TPackUdp&, std::uint32_t ip, std::uint16_t port,
                             std::uint16_t messageId) { OnCommandGiveUp(ip, port, messageId); };
    // The channels start after their callbacks are set, so the first datagram already finds its
    // receiver.
    CmdUdp.SetActive(true);
    TokenUdp.SetActive(true);
    drive_.Start();
    // An unreadable file is logged and creation goes on, so the machine code below is still set.
    try {
        LoadLoginIds(LoginIdsFile(), LoginIds);
    } catch (const std::exception& e) {
        DebugMsg(std::string("Login.dat: ") + e.what());
    }
    OwnUser.MachineCode = THardwareInfo::MachineCode();
}

void TChatIMCore::RegisterHandlers() {
    using namespace cmd;
    // The layout size is the smallest packet accepted for a code, which is what lets the handlers
    // read at fixed offsets.
    PackManage.Register(LoginAnswer, LayoutSize(LoginAnswer), [this](auto p) { OnLoginAnswer(p); });
    PackManage.Register(ShakeHandAnswer, LayoutSize(ShakeHandAnswer),
                        [this](auto p) { OnShakeHandAnswer(p); });
    PackManage.Register(CrowdAnswer, LayoutSize(CrowdAnswer), [this](auto p) { OnCrowd(p); });
    commands_.Register(PackManage);
    chat_.Register(PackManage);
}

void TChatIMCore::OnTimer(std::uint32_t now) {
    Login.OnTimer(now);
    Users.RefreshTimer(now);
    // The first call starts the timer and counts as due through the comma expression, so a resend
    // pass runs at once; later calls wait for the interval.
    if (resendTimer_.Enabled() ? resendTimer_.Due(now) : (resendTimer_.Start(now), true)) {
        CmdUdp.OnResendTimer(now);
        TokenUdp.OnResendTimer(now);
    }
    deliveries_.Expire(now);
}

// Returns true when the attempt really started. With any other result the own user's id and
// password set here stay in place.
bool TChatIMCore::TryAutoLogin() {
    if (!ChatCFG.AutoLogin || LoginIds.empty()) return false;
    const std::string& id = LoginIds.front();
    std::uint32_t userId = 0;
    try {
        // stoul throws for text without leading digits, and that ends the attempt. It stops at the
        // first other character, so "123x" gives 123.
        userId = static_cast<std::uint32_t>(std::stoul(id));
    } catch (const std::exception&) {
        return false;
    }
    std::string password;
    if (!LoadSavedPassword(o_.Secrets, userId, password)) {
        // Without a stored password the setting is switched off, so a later call returns at the
        // first check.
        ChatCFG.AutoLogin = false;
        return false;
    }
    UserCFG.UserID = userId;
    UserCFG.LoadLogin();
    // Set after LoadLogin, so the password stays marked as saved whatever was loaded.
    UserCFG.SavePWD = true;
    OwnUser.UserID = userId;
    OwnUser.UserPwd = password;
    return Login.StartAttempt(id, password, true, UserCFG.HideLogin) ==
           TLoginExchange::StartResult::Started;
}

void TChatIMCore::LoginFromStateMenu(std::uint8_t loginStatus) {
    // The chosen status is kept until the login succeeds; SendPostLoginRequests then sends it as
    // the own status.
    OwnUser.LoginStatus = loginStatus;
    Login.BeginTokenStep(false);
}

void TChatIMCore::SendCommand(const IMPacket& packet) {
    commandChannel_.SendEnc(ChatCFG.SessionServer, ChatCFG.CmdPort, packet, ChatCFG.CipherKey);
}

// OwnUser belongs to the main thread, so the heartbeat reads this copy instead. Call it again
// after changing own-user data that the header carries, or heartbeats go on with the old values.
void TChatIMCore::PublishHeader() {
    std::lock_guard guard(headerLock_);
    shakeHandHeader_ = TIMRequestHeader::From(OwnUser, cmd::ShakeHand);
}

void TChatIMCore::SendCommand(const IMPacket& packet, std::function<void()> onGiveUp) {
    // Address, port and key are read once, so the watch is filed under the same address and port
    // the packet was sent to; a give-up is matched by these and the message id.
    const std::uint32_t ip = ChatCFG.SessionServer, key = ChatCFG.CipherKey;
    const std::uint16_t port = ChatCFG.CmdPort;
    std::uint16_t messageId = 0;
    // When the send fails at once there is no message id to watch, so the callback runs before
    // this function returns. Callers must be ready for that.
    if (CmdUdp.SendEnc(ip, port, packet.data(), packet.size(), key, &messageId))
        deliveries_.Watch(ip, port, messageId, std::move(onGiveUp), o_.clock.Now());
    else if (onGiveUp)
        onGiveUp();
}

// Called by the heartbeat thread. The lock covers the copying of the header and is released before
// the packet is sent.
void TChatIMCore::SendCmdShakeHand() {
    ByteWriter w(TIMRequestHeader::kSize);
    {
        std::lock_guard guard(headerLock_);
        shakeHandHeader_.Write(w);
    }
    SendCommand(w.Take());
}

// --- the login answer and the logged-in set-up ----------------------------------------------

void TChatIMCore::OnLoginAnswer(TPackManage::Packet packet) {
    if (!Login.OnLoginAnswer(packet)) return;
    LoggedIn();
}

void TChatIMCore::LoggedIn() {
    // The room answers of this login fill the tree anew, so nothing from an earlier login
    // stays beside them.
    Rooms.Clear();
    o_.View.RebuildRoomNodes();
    commands_.BeginSession();
    UserStore.Edit([this](TUserManage& users, auto&, auto&) { users.AddOrUpdate(OwnUser); });
    // The heartbeat judges the connection by this tick. It is set before the heartbeat resumes, so
    // a tick left from an earlier session is not taken for a long silence.
    ChatCFG.LastAnswerTick = o_.clock.Now();
    PublishHeader();
    try {
        // A store that cannot be opened is reported and the login continues; the functions that
        // load and save the lists check IsOpen first.
        History.OpenDatabase(OwnUser.UserID);
        ChatCFG.DBPath = History.DBPath().string();
    } catch (const HistoryError& e) {
        o_.View.ShowMessageBox(e.what());
    }
    if (const auto aside = History.TakeSetAside()) {
        o_.View.ShowMessageBox(historytext::SetAside(aside->filename().string()));
    }
    Login.ShowLoggedIn();
    // The id is set before Load, and the hot keys are registered further down, once the settings
    // are loaded.
    UserCFG.UserID = OwnUser.UserID;
    UserCFG.Load();
    try {
        AddLoginId(OwnUser.UserID, LoginIdsFile(), LoginIds);
    } catch (const std::exception& e) {
        DebugMsg(std::string("Login.dat: ") + e.what());
    }
    o_.View.RefreshOwnPanel();
    LoadLocalLists();
    o_.View.RebuildStateMenu();
    UserCFG.RegisterMsgHotKey();
    UserCFG.RegisterScrHotKey();
    Users.StartRefresh();
    o_.View.RunChatRoom();
    DebugMsg("AnsLogin: SendCmdLoginOK");
    SendPostLoginRequests();
}

void TChatIMCore::SendPostLoginRequests() {
    using namespace cmd;
    SendCommand(imreq::OwnStatus(OwnUser, OwnUser.LoginStatus));
    SendCommand(imreq::FriendGroups(OwnUser));
    SendCommand(imreq::Crowds(OwnUser));
    SendCommand(imreq::HeaderOnly(OwnUser, OfflineMessages));
    SendCommand(imreq::HeaderOnly(OwnUser, EmotionCatalogue));
    SendCommand(imreq::HeaderOnly(OwnUser, cmd::Emotion3DPrices));
    // Resumed here because the login has by now set the answer tick and published the header.
    shakeHand_.Resume();
    SendCommand(imreq::RoomList(OwnUser, RoomList2));
    SendCommand(imreq::RoomList(OwnUser, RoomList3));
    SendCommand(imreq::RoomList(OwnUser, RoomList1));
}

// --- session answers --------------------------------------------------------------------------

void TChatIMCore::OnShakeHandAnswer(TPackManage::Packet packet) {
    // The address is read at offset 8, the port follows its four bytes at 12, and the online count
    // stands at 22.
    ByteReader r(packet);
    OwnUser.PublicAddress = r.At(8).U32();
    OwnUser.PublicPort = r.U16();
    ChatCFG.LastAnswerTick = o_.clock.Now();
    OnlineUsers = r.At(22).U32();
    PublishHeader();
    o_.View.OnlineCountChanged(OnlineUsers);
}

void TChatIMCore::OnCrowd(TPackManage::Packet packet) {
    if (!ApplyCrowdAnswer(packet, Crowds)) return;
    o_.View.RebuildCrowdNodes();
}

void TChatIMCore::RequestUserInfo(std::uint32_t userId) {
    // The user store's details walk also calls this through OnUser, so requests made while logged
    // out are dropped here.
    if (!OwnUser.IsLoggedIn()) return;
    SendCommand(imreq::UserDetails(OwnUser, userId));
}

// --- own chat messages ----------------------------------------------------------------------

void TChatIMCore::SendChatMessage(std::uint32_t partnerId, std::string_view partnerName,
                                  std::string_view html, std::uint32_t price,
                                  std::uint64_t lineKey) {
    // One time serves the packet, the tracked message, the recent contact and the history row, so
    // they agree.
    const TDateTime now = NowDateTime();
    TSentChatMessage sent{partnerId, lineKey, StripTags(OwnUser.NickName), std::string(html), now};
    const IMPacket packet = BuildChatMessage(OwnUser, partnerId, html, price, now);
    const std::uint32_t ip = ChatCFG.SessionServer, key = ChatCFG.CipherKey;
    const std::uint16_t port = ChatCFG.CmdPort;
    std::uint16_t messageId = 0;
    // A message that cannot be sent is reported at once but still stored below. `sent` is passed
    // on without a move because its sender name is read again for the history.
    if (CmdUdp.SendEnc(ip, port, packet.data(), packet.size(), key, &messageId)) {
        deliveries_.Track(ip, port, messageId, sent, o_.clock.Now());
    } else {
        MessageNotDelivered(sent);
    }
    try {
        // If this throws, the message is not written to the history either; sending has already
        // been dealt with.
        AddRecentContact(History, Recent, partnerId, ChatCFG.DispNickName, now);
        o_.View.RebuildRecentNodes();
        History.AddChatMessage(OwnUser.UserID, sent.SenderName, partnerId, partnerName, html, now,
                               true);
    } catch (const HistoryError& e) {
        DebugMsg(std::string("chat history: ") + e.Detail());
    }
}

void TChatIMCore::OnCommandGiveUp(std::uint32_t ip, std::uint16_t port, std::uint16_t messageId) {
    // An empty result means that no command is watched under this id, so it may be a chat message.
    // If the tracker knows neither, nothing happens.
    if (const auto watch = deliveries_.TakeWatch(ip, port, messageId)) {
        watch();
        return;
    }
    if (std::optional<TSentChatMessage> sent = deliveries_.GiveUp(ip, port, messageId))
        MessageNotDelivered(std::move(*sent));
}

// An open window marks the message where it stands. Otherwise the message waits for the
// partner's next window, and the partner is announced as an unread one is (tray and tree
// blink), so that the user learns of it without opening every conversation.
void TChatIMCore::MessageNotDelivered(TSentChatMessage message) {
    if (o_.View.MessageNotDelivered(message)) return;
    // Read before the message is moved into the tracker, since the id is needed afterwards.
    const std::uint32_t partnerId = message.PartnerID;
    deliveries_.Hold(std::move(message));
    PendingSenders.Add(partnerId);
    o_.View.EnableTipTimer();
}

// --- going offline ------------------------------------------------------------------------------

void TChatIMCore::OfflineAction() {
    // The saves and the state command come before GoOffline, which clears the login state that the
    // saves check and makes the login forget its session.
    if (!OwnUser.IsLoggedIn()) return;
    SaveLocalLists();
    SaveOwnUserInfo();
    Sender.SendCmdState(kStateOffline);
    GoOffline();
}

void TChatIMCore::ConnectionLost() {
    // The report is queued from the heartbeat, so the user may have gone offline before it runs;
    // then nothing is saved or shown a second time.
    if (!OwnUser.IsLoggedIn()) return;
    SaveLocalLists();
    SaveOwnUserInfo();
    GoOffline();
    o_.View.ShowMessageBox("因网络问题导致掉线");
    o_.View.ShowMainWindow();
}

void TChatIMCore::GoOffline() {
    // The heartbeat is paused before the session data changes, and the header is published again
    // after the reset.
    shakeHand_.Pause();
    OwnUser.Status = kStateOffline;
    OwnUser.LoginState = kLoginStateLoggedOut;
    Login.ForgetSession();
    PublishHeader();
    ChatCFG.Save();
    UserStore.Edit([](auto&, TUserFriendManage& friends, auto&) {
        // LastIndex() is itself a valid index, hence the <= here and in the loops that save the
        // lists.
        for (int i = 0; i <= friends.LastIndex(); ++i) friends.GetItem(i)->Status = kStateOffline;
    });
    o_.View.RefreshOwnPanel();
    o_.View.RebuildFriendNodes();
    o_.View.SessionEnded();
}

// --- local lists --------------------------------------------------------------------------------

void TChatIMCore::LoadLocalLists() {
    if (!History.IsOpen()) return;
    try {
        const auto groups = History.LoadFriendGroups();
        // The store is held while the list is filled and released before the view rebuilds its
        // nodes.
        UserStore.Edit([&](auto&, auto&, TUserGroup& list) {
            list.Clear();
            for (const auto& row : groups) {
                TGroupEntry entry{static_cast<std::int16_t>(row.GroupID), row.GroupName};
                list.Add(entry);
            }
        });
        o_.View.RebuildGroupNodes();
        const auto friends = History.LoadFriendInfo();
        UserStore.Edit([&](TUserManage& users, TUserFriendManage& list, auto&) {
            list.Clear();
            // The user store takes the record first, and the friend list is given what it returns,
            // so both refer to the same user.
            for (const auto& row : friends) list.Add(users.AddOrUpdate(FromFriendRow(row)));
        });
        o_.View.RebuildFriendNodes();
    } catch (const HistoryError& e) {
        DebugMsg(std::string("local lists: ") + e.Detail());
    }
    // Comes after the friends, because the contact lookup finds names among friends alone. It also
    // runs when loading them failed.
    ReloadRecentContacts();
}

void TChatIMCore::ReloadRecentContacts() {
    // Cleared outside the try block, so after a failed read the view is rebuilt without the old
    // contacts.
    Recent.Clear();
    try {
        LoadRecentContacts(History, Recent, ChatCFG.DispNickName);
    } catch (const HistoryError& e) {
        DebugMsg(std::string("recent contacts: ") + e.Detail());
    }
    o_.View.RebuildRecentNodes();
}

void TChatIMCore::SaveLocalLists() {
    if (!OwnUser.IsLoggedIn() || !History.IsOpen()) return;
    std::vector<FriendGroupRow> groups;
    std::vector<FriendInfoRow> friends;
    // The rows are copied under the store's lock and written after its release, so slow disk work
    // does not hold it.
    UserStore.Read([&](auto&, const TUserFriendManage& friendList, const TUserGroup& groupList) {
        for (int i = 0; i <= groupList.LastIndex(); ++i)
            groups.push_back({groupList.GetItem(i)->GroupID, groupList.GetItem(i)->GroupName});
        for (int i = 0; i <= friendList.LastIndex(); ++i)
            friends.push_back(ToFriendRow(*friendList.GetItem(i)));
    });
    try {
        // If saving the groups fails, the friends are not written in this run.
        History.SaveFriendGroups(groups);
        History.SaveFriendInfo(friends);
    } catch (const HistoryError& e) {
        DebugMsg(std::string("local lists: ") + e.Detail());
    }
}

void TChatIMCore::SaveOwnUserInfo() {
    if (!OwnUser.IsLoggedIn() || !History.IsOpen()) return;
    OwnUserInfoRow row;
    // The nickname is stored without its markup, while OwnUser keeps it.
    CopyProfile(OwnUser, row);
    try {
        History.SaveOwnUserInfo(row);
    } catch (const HistoryError& e) {
        DebugMsg(std::string("own user: ") + e.Detail());
    }
}

}  // namespace kal
