/*
 * Handles the chat packets that the dispatcher delivers: one-to-one, crowd and multi-person
 * messages, magic emoticons, and the notices that negotiate calls, file transfers and desktop
 * sessions. Register ties the command codes to the handlers and must run before packets can reach
 * them. A handler parses its packet, drops it when the parse fails, then updates the stores of the
 * core where needed and tells the view. Negotiation notices are also kept as raw bytes, the latest
 * one per code, for Slot to return.
 */
#include "messenger/core/ChatCommands.h"

#include <cstdio>
#include <mutex>

#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ChatMessage.h"
#include "messenger/core/ClientUtils.h"
#include "messenger/core/CommandTable.h"
#include "messenger/core/RecentContactTree.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Gbk.h"

namespace kal {

namespace chattext {

// Inserts the nickname as given; OnMagicEmotion strips its tags before calling.
std::string MagicEmotionReceived(std::string_view nickname, std::string_view name) {
    return "你收到来自 " + std::string(nickname) + " 的魔法表情 " + std::string(name);
}

// The limit counts GBK bytes, where a Chinese character takes two. The fixed words and spaces take
// 21 of the 71, which leaves 50 for the nickname and the emoticon's name together. The text goes
// to GBK for the cut and back to UTF-8 afterwards.
std::string MultiMagicEmotionReceived(std::string_view nickname, std::string_view name) {
    constexpr std::size_t kLimit = 71;
    const std::string text =
        "收到来自 " + std::string(nickname) + " 的魔法表情 " + std::string(name);
    return Gbk::ToUtf8(Gbk::Cut(Gbk::FromUtf8(text), kLimit));
}

// An empty optional means that the result code has no tip, and the callers then show nothing. The
// name is used for success only; the failure texts are fixed.
std::optional<std::string> MagicEmotionResult(std::uint32_t result, std::string_view name,
                                              bool multi) {
    constexpr std::string_view kPrefix = "魔法表情 ";
    // The multi-person window keeps the prefix and the name within 29 GBK bytes.
    constexpr std::size_t kMultiLimit = 29;
    switch (result) {
        case magicresult::Sent: {
            std::string shown(name);
            if (multi) {
                // The prefix is four Chinese characters and a space, 9 GBK bytes, so the name gets
                // 29 - 9 = 20 bytes, or ten Chinese characters. The closing words are not counted
                // in the limit.
                const std::size_t room = kMultiLimit - Gbk::FromUtf8(kPrefix).size();
                shown = Gbk::ToUtf8(Gbk::Cut(Gbk::FromUtf8(name), room));
            }
            return std::string(kPrefix) + shown + " 发送成功";
        }
        case magicresult::FriendOffline:
            return "魔法表情发送失败, 该好友不在线";
        case magicresult::NoSuchEmotion:
            return "魔法表情发送失败, 指定的魔法表情不存在";
        case magicresult::NotEnoughCoins:
            return "魔法表情发送失败, 余额不足请充值";
        default:
            return std::nullopt;
    }
}

// The number is padded to at least four digits: 7 gives "0007.swf" and 12345 gives "12345.swf".
// Nothing is put between getFlash and the digits, so getFlash must bring its own separator.
std::string MagicEmotionUrl(std::string_view getFlash, std::uint32_t number) {
    // The largest 32-bit number has ten digits, so with the terminating zero it fits.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%.4u", number);
    return std::string(getFlash) + digits + ".swf";
}

}  // namespace chattext

TChatCommands::TChatCommands(TChatIMCore& core, TChatIMView& view) : core_(core), view_(view) {}

// The registered functions capture this object's address, so it must exist for as long as the
// dispatcher may call them.
void TChatCommands::Register(TPackManage& dispatcher) {
    struct Entry {
        std::uint32_t code;
        void (TChatCommands::*handler)(Packet);
    };
    using namespace cmd;
    // The four crowd administration and membership codes share one handler, which reads the code
    // from the packet again to tell them apart. A code added here also needs its minimum size in
    // CommandMinSize.
    const Entry entries[] = {
        {SingleChat, &TChatCommands::OnChatMessage},
        {MagicEmotion, &TChatCommands::OnMagicEmotion},
        {MagicEmotionResult, &TChatCommands::OnMagicEmotionResult},
        {CrowdCreated, &TChatCommands::OnCrowdCreated},
        {CrowdAdminSet, &TChatCommands::OnCrowdMemberAnswer},
        {CrowdAdminRemoved, &TChatCommands::OnCrowdMemberAnswer},
        {CrowdMemberAdded, &TChatCommands::OnCrowdMemberAnswer},
        {CrowdMemberRemoved, &TChatCommands::OnCrowdMemberAnswer},
        {CrowdInfoChanged, &TChatCommands::OnCrowdInfoChanged},
        {CrowdLeft, &TChatCommands::OnCrowdLeft},
        {CrowdMessage, &TChatCommands::OnCrowdMessage},
        {MultiMessage, &TChatCommands::OnMultiMessage},
        {MultiJoin, &TChatCommands::OnMultiJoin},
        {MultiLeave, &TChatCommands::OnMultiLeave},
        {MultiMagicEmotion, &TChatCommands::OnMultiMagicEmotionResult},
        {MultiMagicEmotionReceived, &TChatCommands::OnMultiMagicEmotion},
    };
    // The member pointer is copied into the lambda, because the table is a local that is gone when
    // packets arrive.
    for (const Entry& e : entries)
        dispatcher.Register(e.code, CommandMinSize(e.code),
                            [this, h = e.handler](Packet p) { (this->*h)(p); });
    // Walks the whole code range, both ends included, and registers the codes for which a size
    // table gives a non-zero size. A notice code outside FileOffer to MultiAVStop would not be
    // registered here, even with a size of its own.
    for (std::uint32_t code = FileOffer; code <= MultiAVStop; ++code) {
        if (const std::size_t size = AVNoticeSize(code))
            dispatcher.Register(code, size, [this](Packet p) { OnAVNotice(p); });
        if (const std::size_t size = PeerNoticeSize(code))
            dispatcher.Register(code, size, [this](Packet p) { OnPeerNotice(p); });
    }
}

// Null until a notice with this code has been kept. The pointer leads to the stored bytes
// themselves, so the next notice with the same code changes what it shows; copy them if they must
// last.
const std::vector<std::uint8_t>* TChatCommands::Slot(std::uint32_t code) const {
    const auto it = slots_.find(code);
    return it == slots_.end() ? nullptr : &it->second;
}

// Keeps the first size bytes under the packet's code and overwrites the previous notice of that
// code. The size is limited to the packet's length because taking a longer prefix of the span
// would be undefined.
void TChatCommands::KeepInSlot(Packet p, std::size_t size) {
    const auto record = p.first(std::min(size, p.size()));
    slots_[PacketCode(p)].assign(record.begin(), record.end());
}

// A user the store does not find is no friend, and neither is one in a group below -1. The test is
// on the group number, so a new special group must be numbered with this limit in mind.
bool TChatCommands::IsFriend(std::uint32_t userId) {
    const std::optional<TUserRecord> f = core_.UserStore.FindFriend(userId);
    return f && f->GroupID >= -1;
}

TUserRecord* TChatCommands::ListMultiMember(const TUserRecord& announced) {
    return core_.UserStore.AddStranger(announced).Record;
}

// --- one-to-one messages ---------------------------------------------------------------------

TChatCommands::Sender TChatCommands::ClassifySender(std::uint32_t userId,
                                                    const std::string& nickname) {
    // Classifying also lists the sender: an unknown one is added to the store here, so a second
    // call for the same user no longer returns New. Call it once per message.
    const TUserStore::Stranger listed = core_.UserStore.AddStranger(userId, nickname, true);
    // Must be tested before the groups, as a sender just added has a group too and would otherwise
    // be reported as already known.
    if (listed.Added) return Sender::New;
    if (listed.GroupID == kGroupBlacklist) return Sender::Blacklisted;
    if (listed.GroupID == kGroupStranger) return Sender::Stranger;
    return Sender::Friend;
}

// The log gets every failure passed in, but the user is told only when the history's
// TakeNotSavedNotice allows it, so a run of failures need not bring a notice for each message.
void TChatCommands::HistoryNotStored(const HistoryError& error, const std::string& what) {
    DebugMsg(what + " not stored: " + error.Detail());
    if (core_.History.TakeNotSavedNotice()) view_.HistoryNotSaved(chattext::kHistoryNotSaved);
}

bool TChatCommands::StoreChatMessage(const TChatMessage& m, const std::string& senderName,
                                     bool recent) {
    // The row names both ends of the conversation, with the own user as receiver. The own nickname
    // is stripped of tags here; the sender's name arrives already stripped.
    const TUserRecord& own = core_.OwnUser;
    ChatMessageRow row{m.SenderID, senderName, own.UserID, StripTags(own.NickName),
                       m.Text,     m.SendTime, false};
    try {
        // A time is passed only when the sender's recent-contact row should be written as well;
        // without it the message is stored alone. The current time is used for that row, while the
        // message keeps its own SendTime.
        return core_.History.StoreReceivedMessage(
            row, recent ? std::optional<TDateTime>(NowDateTime()) : std::nullopt);
    } catch (const HistoryError& e) {
        // The store keeps the message in memory, so its window still shows it.
        HistoryNotStored(e, "message from " + std::to_string(m.SenderID));
        // False here means no new recent contact, so the caller adds no node to the recent tree
        // for it.
        return false;
    }
}

void TChatCommands::OnChatMessage(Packet p) {
    const auto m = ParseChatMessage(p);
    if (!m) {
        DebugMsg("10086 dropped: its lengths do not fit its " + std::to_string(p.size()) +
                 " bytes");
        return;
    }
    const std::uint32_t sender = m->SenderID;
    // The own id as sender would put the own user into the friend list as a stranger.
    if (sender == core_.OwnUser.UserID) return;
    // Stripped once, then used for the store, the history and the automatic reply alike.
    const std::string senderName = StripTags(m->SenderName);
    // Has to come before storing, because the kind decides whether the recent-contact row is
    // written.
    const Sender kind = ClassifySender(sender, senderName);
    // A blacklisted sender's message stays in the history and is announced nowhere; anyone
    // else's is stored together with the sender's recent-contact row.
    const bool newContact = StoreChatMessage(*m, senderName, kind != Sender::Blacklisted);
    if (kind == Sender::Blacklisted) return;
    // Entered before the view's arrival calls below, so a view that looks for waiting senders
    // during those calls finds this one.
    core_.PendingSenders.Add(sender);
    if (core_.UserCFG.SoundOpen) view_.PlaySound(core_.UserCFG.MsgSound);
    // Friends and strangers are announced through different view calls.
    switch (kind) {
        case Sender::Friend:
            view_.ChatMessageArrived(sender);
            break;
        case Sender::Stranger:
            view_.TempChatMessageArrived(sender);
            break;
        // ClassifySender has just listed this sender, so the friend nodes are rebuilt to show the
        // entry, and the user's details are requested because so far only the id and the name from
        // the message are known.
        case Sender::New:
            DebugMsg("DoCmdSingleChat" + std::to_string(sender));
            view_.RebuildFriendNodes();
            core_.RequestUserInfo(sender);
            break;
        case Sender::Blacklisted:
            break;
    }
    view_.EnableTipTimer();
    // Only a contact that was new to the history gets a tree entry; for one already known the
    // recent nodes are not rebuilt.
    if (newContact) {
        core_.Recent.AddRecentToTree(sender, core_.ChatCFG.DispNickName);
        view_.RebuildRecentNodes();
    }
    // Reached only after the own id and blacklisted senders have been turned away, so neither gets
    // an automatic reply.
    if (core_.OwnUser.Status == kStatusAway) core_.Sender.SendCmdAutoReply(sender, senderName);
}

// --- magic emoticons ---------------------------------------------------------------------------

void TChatCommands::OnMagicEmotion(Packet p) {
    const auto n = ParseMagicEmotionNotice(p);
    if (!n) return;
    // Only the blacklist is shut out. A sender the store does not know passes, unlike in IsFriend,
    // and is not added to the store here.
    const std::optional<TUserRecord> f = core_.UserStore.FindFriend(n->SenderID);
    if (f && f->GroupID == kGroupBlacklist) return;
    view_.ShowMagicEmotion(chattext::MagicEmotionUrl(core_.ChatCFG.GetFlash, n->EmotionID));
    view_.ShowChatTip(n->SenderID,
                      chattext::MagicEmotionReceived(StripTags(n->SenderName), n->EmotionName));
}

void TChatCommands::OnMagicEmotionResult(Packet p) {
    const auto r = ParseMagicEmotionResult(p);
    if (!r) return;
    // False selects the full name, without the shortening used for the multi-person window. An
    // unlisted result code shows no tip.
    if (const auto tip = chattext::MagicEmotionResult(r->Result, r->Name, false))
        view_.ShowChatTip(r->FriendID, *tip);
}

// --- crowds ------------------------------------------------------------------------------------

void TChatCommands::OnCrowdCreated(Packet p) {
    const auto a = ParseCrowdCreatedAnswer(p);
    if (!a) return;
    // The answer carries no member list, so the record is filled with what holds for a new crowd:
    // the own user is its owner and its single member. MemberCount must agree with the filled part
    // of Members.
    TCrowdRecord record;
    record.CrowdID = a->CrowdID;
    record.OwnerID = core_.OwnUser.UserID;
    record.Name = a->Name;
    record.Introduction = a->Introduction;
    record.MemberCount = 1;
    record.Members[0] = core_.OwnUser.UserID;
    // The member lookup takes the user store's lock: none is held here.
    if (core_.Crowds.Add(record) == 0) view_.RebuildCrowdNodes();
    // Posted whatever Add returned, so the window named in the answer hears of the new crowd even
    // when the nodes were not rebuilt.
    view_.PostCrowdMessage(a->Window, WM_CROWD_CREATED, a->CrowdID, 0);
}

void TChatCommands::OnCrowdMemberAnswer(Packet p) {
    const auto a = ParseCrowdMemberAnswer(p);
    if (!a) return;
    const std::uint32_t code = PacketCode(p);
    // Null when the server's result is not 0 or the crowd is not in the own list. The cases below
    // then change no member list, but still choose the message to post.
    TCrowd* crowd = a->Result == 0 ? core_.Crowds.Find(a->CrowdID) : nullptr;
    std::uint32_t message = 0;
    switch (code) {
        case cmd::CrowdAdminSet:
            message = WM_CROWD_ADMIN_SET;
            if (crowd) crowd->AddManager(a->UserID);
            break;
        case cmd::CrowdAdminRemoved:
            message = WM_CROWD_ADMIN_CANCELLED;
            if (crowd) crowd->RemoveManager(a->UserID);
            break;
        case cmd::CrowdMemberAdded:
            message = WM_CROWD_MEMBER_ADDED;
            if (crowd) {
                // The user is looked up or added inside Edit, and AddMember starts only after Edit
                // has returned with the record.
                crowd->AddMember(core_.UserStore.Edit(
                    [&](TUserManage& users, auto&, auto&) { return users.FindOrAdd(a->UserID); }));
            }
            break;
        case cmd::CrowdMemberRemoved:
            message = WM_CROWD_MEMBER_REMOVED;
            if (crowd) crowd->RemoveMember(a->UserID);
            break;
        default:
            return;
    }
    // The result travels with the message, so the window learns of a refusal as well as of a
    // success. UserID tells it which member was meant.
    view_.PostCrowdMessage(a->Window, message, a->Result, a->UserID);
}

void TChatCommands::OnCrowdInfoChanged(Packet p) {
    // Posts the crowd id where OnCrowdMemberAnswer posts the result; a receiver must read the
    // parameter according to the message.
    if (const auto a = ParseCrowdMemberAnswer(p))
        view_.PostCrowdMessage(a->Window, WM_CROWD_INFO_CHANGED, a->CrowdID, 0);
}

void TChatCommands::OnCrowdLeft(Packet p) {
    const auto a = ParseCrowdMemberAnswer(p);
    // The node goes only when leaving succeeded; after any other result the crowd stays shown.
    if (a && a->Result == 0) view_.RemoveCrowdNode(a->CrowdID);
}

void TChatCommands::OnCrowdMessage(Packet p) {
    const auto m = ParseCrowdMessage(p);
    if (!m) return;
    TCrowd* crowd = core_.Crowds.Find(m->CrowdID);
    // A crowd the own crowd list does not hold has no window to read it.
    if (!crowd) return;
    // A failed store must not end the handler: the message still counts as unread and is still
    // announced.
    try {
        core_.History.StoreCrowdMessage(
            {m->CrowdID, m->SenderID, StripTags(m->SenderName), m->Text, m->SendTime, false});
    } catch (const HistoryError& e) {
        // Held in memory by the store: the crowd window still shows it.
        HistoryNotStored(e, "crowd message " + std::to_string(m->CrowdID));
    }
    // Raised before the view is told, so a count read during the arrival call includes this
    // message.
    ++crowd->UnreadCount;
    view_.EnableCrowdTimer();
    view_.CrowdMessageArrived(m->CrowdID);
}

// --- multi-person chats -----------------------------------------------------------------------

void TChatCommands::OnMultiMessage(Packet p) {
    const auto m = ParseMultiChatMessage(p);
    if (!m) return;
    DebugMsg("收到多人聊天信息");
    if (core_.UserCFG.SoundOpen) view_.PlaySound(core_.UserCFG.MsgSound);
    // Unlike one-to-one and crowd messages, this one is not written to the history here; the
    // parsed message goes to the view as a whole.
    view_.MultiChatMessageArrived(*m);
}

void TChatCommands::OnMultiJoin(Packet p) {
    if (const auto n = ParseMultiJoinNotice(p)) view_.RouteMultiJoin(*n);
}

void TChatCommands::OnMultiLeave(Packet p) {
    if (const auto n = ParseMultiLeaveNotice(p)) view_.RouteMultiLeave(*n);
}

void TChatCommands::OnMultiMagicEmotionResult(Packet p) {
    const auto r = ParseMagicEmotionResult(p);
    if (!r) return;
    // True shortens the name for the narrower tip, and the tip is addressed by session instead of
    // by friend.
    if (const auto tip = chattext::MagicEmotionResult(r->Result, r->Name, true))
        view_.ShowMultiTip(r->SessionID, *tip);
}

void TChatCommands::OnMultiMagicEmotion(Packet p) {
    const auto n = ParseMultiMagicEmotion(p);
    if (!n) return;
    // The URL is built here from the configured location, so the view gets the notice and a ready
    // address together.
    view_.RouteMultiMagicEmotion(*n,
                                 chattext::MagicEmotionUrl(core_.ChatCFG.GetFlash, n->EmotionID));
}

// --- negotiations ------------------------------------------------------------------------------

void TChatCommands::OnAVNotice(Packet p) {
    const auto n = ParseAVNotice(p);
    if (!n) return;
    // Kept before the friend test below, so Slot can return a notice even when its sender opened
    // no window.
    KeepInSlot(p, n->Record.size());
    // Only the address and the request of a one-to-one call depend on friendship. The multi-person
    // notices and the remaining codes go on to the view whoever sent them.
    switch (n->Code) {
        case cmd::AVAddress:
        case cmd::AVRequest:
            // Strangers and blacklisted users open no window.
            if (!IsFriend(n->SenderID)) return;
            break;
        case cmd::MultiAVRequest:
            DebugMsg("DoMultiVideoRequest");
            break;
        case cmd::MultiAVCancel:
            DebugMsg("DoMultiVideoCancel");
            break;
        case cmd::MultiAVResponse:
            DebugMsg("DoMultiVideoResponse");
            break;
        case cmd::MultiAVStop:
            DebugMsg("DoMultiVideoStop");
            break;
        default:
            break;
    }
    view_.AVNotice(*n);
}

void TChatCommands::OnPeerNotice(Packet p) {
    const auto n = ParsePeerNotice(p);
    if (!n) return;
    // Comes before the switch so that codes which return without telling the view are still kept.
    KeepInSlot(p, n->Record.size());
    switch (n->Code) {
        // This notice is for the slot alone: its bytes can be read through Slot, and the view
        // hears nothing.
        case cmd::Kept50008:
            return;
        // An offer or an invitation starts something new, so it must come from a friend. The later
        // steps below, such as cancel, stop and answer, are passed on without that test.
        case cmd::FileOffer:
            if (IsFriend(n->SenderID)) view_.FileTransferNotice(*n);
            return;
        case cmd::DesktopInvite:
            if (IsFriend(n->SenderID)) view_.DesktopNotice(*n);
            return;
        case cmd::DesktopCancel:
            DebugMsg("正在处理ReostCancel");
            view_.DesktopNotice(*n);
            return;
        case cmd::DesktopStop:
            DebugMsg("处理ReostStop");
            view_.DesktopNotice(*n);
            return;
        case cmd::DesktopAnswer:
            view_.DesktopNotice(*n);
            return;
        // The other registered peer codes are treated as steps of a file transfer. A new peer code
        // of another kind needs its own case, or it would end up here.
        default:
            view_.FileTransferNotice(*n);
            return;
    }
}

}  // namespace kal
