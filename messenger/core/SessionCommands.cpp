/*
 * Acts on the server's packets during a session. Register ties command codes to handlers; a
 * typical handler parses its packet, drops it when parsing fails, updates the core's state and
 * then tells the view. The order at login matters: BeginSession clears friendListHandled_, the
 * groups answer triggers the request for the friend list, and stored messages that arrive before
 * that list wait in held_ until OnFriendList replays them. Answers about the own account are also
 * compared with the logged-in user's id where the packet's parser delivers one.
 */
#include "messenger/core/SessionCommands.h"

#include <mutex>

#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ClientUtils.h"
#include "messenger/core/CommandTable.h"
#include "messenger/core/ContactAnswers.h"
#include "messenger/core/IMRequests.h"
#include "platform/base/DebugMsg.h"

namespace kal {

namespace sessiontext {

namespace {
// Puts the id behind the nickname, since nicknames need not be unique: "Ann" with 10005 becomes
// "Ann(10005)".
std::string Who(const std::string& nickname, std::uint32_t userId) {
    return nickname + "(" + std::to_string(userId) + ")";
}
}  // namespace

std::string AddedYou(const std::string& nickname, std::uint32_t userId) {
    return Who(nickname, userId) + " 把你加为好友";
}
std::string AsksToAdd(const std::string& nickname, std::uint32_t userId) {
    return Who(nickname, userId) + "希望加您为好友";
}
std::string RefusedYou(const std::string& nickname, std::uint32_t userId) {
    return Who(nickname, userId) + " 拒绝把你加为好友";
}

}  // namespace sessiontext

namespace {

// The details answer replaces these fields of a stored user.
void TakeUserDetails(TUserRecord& u, const TUserRecord& from) {
    // Only the fields listed here are taken over. UserID and Status keep their stored values, so a
    // details answer can't change whether a friend shows as online.
    u.NickName = StripTags(from.NickName);
    u.HeadID = from.HeadID;
    u.UserLevel = from.UserLevel;
    u.UserScore = from.UserScore;
    u.Sex = from.Sex;
    u.Age = from.Age;
    u.Note = from.Note;
    u.Country = from.Country;
    u.Province = from.Province;
    u.Phone = from.Phone;
    u.Mobile = from.Mobile;
    u.Email = from.Email;
    u.QQ = from.QQ;
    u.FriendRequestMode = from.FriendRequestMode;
}

// The own details as the server saved them.
void TakeOwnDetails(TUserRecord& own, const TUserRecord& from) {
    // UserLevel and UserScore are not taken over here, unlike in TakeUserDetails, and neither are
    // the own Status, LimitLogin and CoinBalance. A field added to the editable details must be
    // added to this list too, or the saved value won't reach OwnUser.
    own.NickName = StripTags(from.NickName);
    own.HeadID = from.HeadID;
    own.Age = from.Age;
    own.Sex = from.Sex;
    own.Note = from.Note;
    own.Country = from.Country;
    own.Province = from.Province;
    own.Phone = from.Phone;
    own.Mobile = from.Mobile;
    own.Email = from.Email;
    own.QQ = from.QQ;
    own.FriendRequestMode = from.FriendRequestMode;
}

}  // namespace

// Keeps references only, so core and view must outlive this object.
TSessionCommands::TSessionCommands(TChatIMCore& core, TChatIMView& view)
    : core_(core), view_(view) {}

// The registered callbacks capture this, so the object must stay alive and in place for as long as
// the dispatcher can call them.
void TSessionCommands::Register(TPackManage& dispatcher) {
    struct Entry {
        std::uint32_t code;
        void (TSessionCommands::*handler)(Packet);
    };
    using namespace cmd;
    const Entry entries[] = {
        {OwnStatusNotice, &TSessionCommands::OnOwnStatus},
        {FriendStatus, &TSessionCommands::OnFriendStatus},
        {FriendGroupsAnswer, &TSessionCommands::OnFriendGroups},
        {FriendListAnswer, &TSessionCommands::OnFriendList},
        {FindUserAnswer, &TSessionCommands::OnFindUser},
        {AddFriendAnswer, &TSessionCommands::OnAddFriend},
        {PasswordAnswer, &TSessionCommands::OnPasswordChanged},
        {LimitLoginAnswer, &TSessionCommands::OnLimitLogin},
        {UserDetailsAnswer, &TSessionCommands::OnUserDetails},
        {OwnDetailsAnswer, &TSessionCommands::OnOwnDetails},
        {RegisterAnswer, &TSessionCommands::OnRegistered},
        {FriendRequestAnswer, &TSessionCommands::OnFriendRequestSent},
        {OfflineMessagesAnswer, &TSessionCommands::OnStoredMessage},
        {EmotionCatalogueAnswer, &TSessionCommands::OnEmotions},
        {Emotion3DPricesAnswer, &TSessionCommands::OnEmotion3DPrices},
        {FriendNotice, &TSessionCommands::OnFriendNotice},
        {ServerClosed, &TSessionCommands::OnServerClosed},
        {ServerNotice, &TSessionCommands::OnServerNotice},
        {GetAVServerAnswer, &TSessionCommands::OnRelayAddress},
        {RoomCategories, &TSessionCommands::OnRoomCategories},
        {Rooms, &TSessionCommands::OnRooms},
        {FavouriteRooms, &TSessionCommands::OnFavouriteRooms},
        {RoomInvitation, &TSessionCommands::OnRoomInvitation},
    };
    // The minimum size comes from the command table, and the parsers check the length again on
    // their own. The handler pointer is copied into the lambda because entries is gone when
    // Register returns.
    for (const Entry& e : entries)
        dispatcher.Register(e.code, CommandMinSize(e.code),
                            [this, h = e.handler](Packet p) { (this->*h)(p); });
    // Known codes that need no action get an empty handler, so they are registered like the rest
    // instead of being unknown to the dispatcher.
    for (const TCommandCode& known : kCommandCodes)
        if (known.Handling == CommandHandling::Ignored)
            dispatcher.Register(known.Code, known.MinSize, [](Packet) {});
}

// Must run after OwnUser.UserID is set for the new session, as the held messages are compared with
// it.
void TSessionCommands::BeginSession() {
    friendListHandled_ = false;
    // Messages held for another account are dropped; those of the same account stay and are
    // delivered with the next friend list. If 10001 has two waiting and 10002 logs in, both go; if
    // 10001 logs in again, both stay.
    std::erase_if(held_, [&](const HeldMessage& h) { return h.OwnID != core_.OwnUser.UserID; });
}

bool TSessionCommands::IsFriend(std::uint32_t userId) {
    return core_.UserStore.FindFriend(userId).has_value();
}

// --- own and friends' status ------------------------------------------------------------------

void TSessionCommands::OnOwnStatus(Packet p) {
    const auto n = ParseOwnStatusNotice(p);
    // A notice that repeats the current status ends here, so the steps below run only on a real
    // change.
    if (!n || n->Status == core_.OwnUser.Status) return;
    // Stored before the view is called: RefreshOwnPanel gets no argument, so the new status has to
    // be in place by then.
    core_.OwnUser.Status = n->Status;
    // Everyone who writes during the new away period may be answered once.
    if (n->Status == kStatusAway) core_.Sender.BeginAwayPeriod();
    if (n->Status == kStatusOffline) core_.GoOffline();
    view_.RefreshOwnPanel();
    // Comes last, when the status, the connection state and the panel have already been brought up
    // to date.
    if (n->Reason == TOwnStatusNotice::kReasonLoggedInElsewhere)
        view_.ShowMessageBox(sessiontext::kLoggedInElsewhere);
}

void TSessionCommands::OnFriendStatus(Packet p) {
    const auto n = ParseFriendStatusNotice(p);
    if (!n) return;
    // The lambda's result comes back through Edit and tells whether anything changed. The view is
    // called only after Edit has returned, not from inside it.
    const bool changed = core_.UserStore.Edit([&](auto&, TUserFriendManage& friends, auto&) {
        TUserRecord* f = friends.Find(n->UserID);
        // Find gives null for a user who is not a friend. That case and an unchanged status both
        // leave the store and the view alone.
        if (!f || f->Status == n->Status) return false;
        f->Status = n->Status;
        return true;
    });
    if (!changed) return;
    view_.UpdateFriendNode(n->UserID);
    if (n->Status == kStatusOffline) view_.FriendWentOffline(n->UserID);
}

// --- friend groups and friend list ---------------------------------------------------------------

void TSessionCommands::OnFriendGroups(Packet p) {
    // If the answer can't be applied, the friend list isn't requested either, and stored messages
    // go on waiting in held_.
    if (!ApplyFriendGroupsAnswer(p, core_.UserStore)) return;
    view_.RebuildGroupNodes();
    // Asked for only now, so that the groups are already in the store when the friends arrive.
    core_.SendCommand(imreq::HeaderOnly(core_.OwnUser, cmd::FriendList));
}

void TSessionCommands::OnFriendList(Packet p) {
    if (!ApplyFriendListAnswer(p, core_.UserStore)) return;
    // Groups first, then friends, in the same order as the two answers that fill them.
    view_.RebuildGroupNodes();
    view_.RebuildFriendNodes();
    core_.ReloadRecentContacts();
    // Set only after the list is in the store. From here on OnStoredMessage writes straight to the
    // history.
    friendListHandled_ = true;
    std::vector<HeldMessage> held;
    // Swapping leaves held_ empty before the replay starts, so a later friend list can't store the
    // same messages twice. The loop keeps the order in which they arrived.
    held.swap(held_);
    for (const auto& h : held) StoreOfflineMessage(h.Message);
}

// --- search, friend requests, details ----------------------------------------------------------

void TSessionCommands::OnFindUser(Packet p) {
    auto a = ParseFindUserAnswer(p);
    if (!a) return;
    const bool online = a->Kind == TFindUserAnswer::kKindOnline;
    // Kinds other than 10, 11 and 12 are dropped without telling the view.
    if (!online && a->Kind != TFindUserAnswer::kKindById &&
        a->Kind != TFindUserAnswer::kKindByNickName)
        return;
    std::vector<TFindUserRecord> results;
    results.reserve(a->Records.size());
    for (auto& record : a->Records) {
        // Only the list of online users leaves out the own account; a search by id or nickname may
        // still find it. With own id 10001, an online answer holding 10001 and 10002 shows just
        // 10002.
        if (online && record.UserID == core_.OwnUser.UserID) continue;
        record.NickName = StripTags(record.NickName);
        results.push_back(std::move(record));
    }
    // Called for an empty list too, so the view also learns that a search found nobody.
    view_.FindUserResultsArrived(results);
}

void TSessionCommands::OnAddFriend(Packet p) {
    const auto a = ParseAddFriendAnswer(p);
    if (!a) return;
    if (a->Result == TAddFriendAnswer::kRefused) {
        view_.AddFriendFailed(a->FriendID, sessiontext::kAddFailed);
        return;
    }
    // Results other than added and refused are ignored without a message.
    if (a->Result != TAddFriendAnswer::kAdded) return;
    const bool added =
        core_.UserStore.Edit([&](TUserManage& users, TUserFriendManage& friends, auto&) {
            // The order matters: for someone who is already a friend, && stops before AddOrUpdate
            // and the stored record stays untouched. Otherwise the record goes into the users
            // first, and what AddOrUpdate returns is added to the friends.
            return !friends.Find(a->Record.UserID) && friends.Add(users.AddOrUpdate(a->Record));
        });
    if (added) DebugMsg("DoAnsAddFriend" + std::to_string(a->Record.UserID));
    // Also reported when the user already was a friend; added only decides about the debug line.
    view_.AddFriendSucceeded(a->FriendID, sessiontext::kAddSucceeded);
}

void TSessionCommands::OnFriendRequestSent(Packet p) {
    const auto a = ParseFriendRequestAnswer(p);
    if (!a) return;
    view_.FriendRequestSent(a->TargetID, sessiontext::kRequestSent);
}

void TSessionCommands::OnUserDetails(Packet p) {
    const auto a = ParseUserDetailsAnswer(p);
    if (!a || a->Result != 0) return;
    core_.UserStore.Edit([&](TUserManage& users, auto&, auto&) {
        // Only a user already in the store is updated. For an unknown id nothing is added, yet the
        // view is still told that details arrived.
        if (TUserRecord* u = users.Find(a->UserID)) TakeUserDetails(*u, a->Record);
    });
    view_.UserDetailsArrived(a->Record.UserID);
}

void TSessionCommands::OnRegistered(Packet p) {
    const auto a = ParseRegisterAnswer(p);
    if (!a) return;
    // The tags are stripped from the nickname only; the password must reach the user exactly as
    // the server sent it.
    view_.ShowRegisterNotify(a->UserID, StripTags(a->NickName), a->Password);
}

void TSessionCommands::OnFriendNotice(Packet p) {
    const auto n = ParseFriendNotice(p);
    if (!n) return;
    if (core_.UserCFG.SoundOpen) view_.PlaySound(core_.UserCFG.SysSound);
    TFriendRequestNotice notice;
    notice.Type = n->Type;
    // Subject() picks the id by type: for a request (3) it is the one asking, otherwise the user
    // at +69. The tips below rely on this choice.
    notice.UserID = n->Subject();
    notice.NickName = StripTags(n->NickName);
    switch (n->Type) {
        case TFriendNotice::kAddedYou:
            notice.Tip = sessiontext::AddedYou(notice.NickName, notice.UserID);
            // Looked up for this type only, so the view can tell whether the user who added us is
            // already in our own friend list.
            notice.IsFriend = IsFriend(notice.UserID);
            break;
        case TFriendNotice::kAgreed:
            // Sets no tip text; the view gets the type, the id and the nickname.
            break;
        case TFriendNotice::kAsks:
            notice.Tip = sessiontext::AsksToAdd(notice.NickName, notice.UserID);
            notice.RequestText = n->RequestText;
            break;
        case TFriendNotice::kRefused:
            notice.Tip = sessiontext::RefusedYou(notice.NickName, notice.UserID);
            break;
        default:
            // Leaves before the view call below, so a notice of an unknown type is never shown.
            return;
    }
    view_.FriendRequestNotice(notice);
}

// --- own settings ------------------------------------------------------------------------------

void TSessionCommands::OnPasswordChanged(Packet p) {
    const auto a = ParsePasswordAnswer(p);
    if (!a || a->UserID != core_.OwnUser.UserID || a->Result != 0) return;
    // The answer carries only an id and a result, not the password, so what is saved here comes
    // from the core's own state.
    core_.SaveOwnUserInfo();
    view_.PasswordChanged(sessiontext::kPasswordChanged);
}

void TSessionCommands::OnLimitLogin(Packet p) {
    const auto a = ParseLimitLoginAnswer(p);
    if (!a || a->UserID != core_.OwnUser.UserID) return;
    // Stays empty for results other than done and not enough coins. The view is told in each case,
    // so it must cope with an empty tip.
    std::string tip;
    if (a->Result == TLimitLoginAnswer::kDone) {
        tip = sessiontext::kLimitLoginDone;
        core_.OwnUser.LimitLogin = a->LimitLogin;
        // The balance counts only when the limit was switched on. An answer with flag 1 and
        // balance 450 sets the coins to 450; with flag 0 the old balance stays, whatever the
        // packet holds.
        if (a->LimitLogin != 0) {
            core_.OwnUser.CoinBalance = a->CoinBalance;
            view_.PostCoinBalance(a->CoinBalance);
        }
    } else if (a->Result == TLimitLoginAnswer::kNotEnoughCoins) {
        tip = sessiontext::kLimitLoginNoCoins;
    }
    view_.LimitLoginAnswered(tip);
}

void TSessionCommands::OnOwnDetails(Packet p) {
    const auto a = ParseOwnDetailsAnswer(p);
    if (!a || a->UserID != core_.OwnUser.UserID || a->Result != 0) return;
    // The server's copy is taken over, not the values typed in, so the panel refreshed next shows
    // what was really saved.
    TakeOwnDetails(core_.OwnUser, a->Record);
    view_.RefreshOwnPanel();
    view_.DetailsSaved(sessiontext::kDetailsSaved);
}

// --- stored messages and notices ---------------------------------------------------------------

void TSessionCommands::OnStoredMessage(Packet p) {
    auto m = ParseStoredMessage(p);
    if (!m) return;
    // System messages need no friend entry, so they pop up at once, even before the friend list
    // has come, and are not written to the history.
    if (m->SenderID == TStoredMessage::kSystemSender) {
        view_.ShowMsgPopup(StripTags(m->Text));
        return;
    }
    if (!friendListHandled_) {
        // StoreOfflineMessage drops senders it can't find among the friends, so without this wait
        // early messages would be lost. The own id is kept with each one for the check in
        // BeginSession.
        held_.push_back({core_.OwnUser.UserID, std::move(*m)});
        return;
    }
    StoreOfflineMessage(*m);
}

void TSessionCommands::StoreOfflineMessage(const TStoredMessage& m) {
    const std::optional<TUserRecord> f = core_.UserStore.FindFriend(m.SenderID);
    // Messages from people who are not friends, or no longer are, are dropped here.
    if (!f) return;
    const std::string friendName = StripTags(f->NickName);
    const TUserRecord& own = core_.OwnUser;
    try {
        // The history is written before the sender is marked as pending, so a marked sender has
        // the message on record.
        core_.History.AddChatMessage(m.SenderID, friendName, own.UserID, StripTags(own.NickName),
                                     m.Text, m.SendTime, false);
    } catch (const HistoryError& e) {
        DebugMsg("offline message from " + std::to_string(m.SenderID) + ": " + e.Detail());
        // After a failed write the sender isn't marked and the tip timer isn't started, but the
        // replay in OnFriendList goes on with the next message.
        return;
    }
    core_.PendingSenders.Add(m.SenderID);
    view_.EnableTipTimer();
}

void TSessionCommands::OnServerClosed(Packet) {
    // Without a login there is nothing to save or to close, and no message is shown.
    if (!core_.OwnUser.IsLoggedIn()) return;
    // Both saves come before GoOffline, while the session's state is still in place.
    core_.SaveLocalLists();
    core_.SaveOwnUserInfo();
    core_.GoOffline();
    view_.ShowMessageBox(sessiontext::kServerClosed + core_.ChatCFG.AdLink);
    view_.ShowMainWindow();
}

void TSessionCommands::OnServerNotice(Packet p) {
    const auto n = ParseServerNotice(p);
    if (!n) return;
    if (core_.UserCFG.SoundOpen) view_.PlaySound(core_.UserCFG.MsgSound);
    // Other kinds show nothing; they only play the sound, if it is switched on.
    if (n->Kind == TServerNotice::kText) view_.ShowMsgPopup(n->Text);
    if (n->Kind == TServerNotice::kWebPage) view_.ShowWebPage(n->Text);
}

// --- emoticons and the media relay -------------------------------------------------------------

void TSessionCommands::OnEmotions(Packet p) {
    // The whole catalogue is replaced, not merged. A packet that is too short keeps the old one,
    // while a valid answer with no entries empties it.
    if (auto items = ParseEmotionAnswer(p)) core_.Emotions = std::move(*items);
}

void TSessionCommands::OnEmotion3DPrices(Packet p) {
    if (auto prices = ParseEmotion3DPriceAnswer(p)) core_.Emotion3DPrices = std::move(*prices);
}

void TSessionCommands::OnRelayAddress(Packet p) {
    const auto a = ParseRelayAddressAnswer(p);
    // An answer for another user id must not redirect this user's media relay.
    if (!a || a->UserID != core_.OwnUser.UserID) return;
    core_.Sender.SetAVRelayIP(a->RelayIP);
    core_.Sender.SetAVRelayPort(a->RelayPort);
}

// --- rooms -------------------------------------------------------------------------------------

void TSessionCommands::OnRoomCategories(Packet p) {
    const auto entries = ParseRoomCategoryAnswer(p);
    if (!entries) return;
    for (const auto& e : *entries) core_.Rooms.AddCategory(e.Key, e.Name);
    // Once after the loop, not per entry, so the tree is rebuilt a single time however many
    // categories came.
    view_.RebuildRoomNodes();
}

void TSessionCommands::OnRooms(Packet p) {
    const auto entries = ParseRoomAnswer(p);
    if (!entries) return;
    // CategoryKey ties the room to a category from OnRoomCategories. Earlier rooms are not cleared
    // here first.
    for (const auto& e : *entries) core_.Rooms.AddRoom(e.CategoryKey, e.RoomID, e.Name);
    view_.RebuildRoomNodes();
}

void TSessionCommands::OnFavouriteRooms(Packet p) {
    const auto entries = ParseRoomAnswer(p);
    if (!entries) return;
    // Done before the loop, so that the favourites exist even when the list is empty. The entries'
    // CategoryKey isn't used here.
    core_.Rooms.EnsureFavourites();
    for (const auto& e : *entries) core_.Rooms.AddFavourite(e.RoomID, e.Name);
    view_.RebuildRoomNodes();
}

void TSessionCommands::OnRoomInvitation(Packet p) {
    // The invitation goes to the view as it came; nothing in the core changes until the user
    // reacts.
    if (const auto invitation = ParseRoomInvitation(p)) view_.ShowRoomInvitation(*invitation);
}

}  // namespace kal
