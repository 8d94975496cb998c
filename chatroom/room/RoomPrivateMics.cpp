/*
 * Runs private microphone views from the request to the end. A request is sent and noted in
 * OverTime, the grant packet creates and starts a panel, and a click, a closing packet or leaving
 * the room ends in FreeEntry. The queries and closing paths share panels_, while pendingCloses_
 * holds the users whose panels a click closed, until OnTick frees them. OnEnter hands three of the
 * methods to the gift area, and a paid view in turn adds its owner to that area's automatic gifts.
 */
#include "chatroom/room/RoomPrivateMics.h"

#include <algorithm>

#include "chatroom/room/RoomContext.h"
#include "chatroom/room/RoomDispatcher.h"
#include "chatroom/room/RoomGifts.h"
#include "chatroom/room/RoomMedia.h"
#include "chatroom/room/RoomMics.h"
#include "chatroom/room/RoomText.h"
#include "chatroom/room/RoomView.h"

namespace kal::room {
namespace {

// A view request opens the question dialog only while the own microphone has this type.
constexpr std::uint8_t kConfirmType = 4;
// Views of this type start automatic gifts to the owner unless the own user holds the
// private-microphone right.
constexpr std::uint8_t kPaidType = 5;

std::string Id(std::uint32_t id) { return std::to_string(id); }

}  // namespace

TRoomPrivateMics::TRoomPrivateMics(TRoomContext& context, TRoomView& view)
    : TRoomArea(context, view) {}

void TRoomPrivateMics::Register(TRoomDispatcher& d) {
    const auto on = [&](std::uint32_t code, void (TRoomPrivateMics::*handler)(RoomPacket&)) {
        // The stored handler keeps this, so the area must live as long as the dispatcher may call
        // it.
        d.On(code, [this, handler](RoomPacket& p) { (this->*handler)(p); });
    };
    on(20091, &TRoomPrivateMics::OnViewRequest);
    on(20092, &TRoomPrivateMics::OnOwnerAnswer);
    on(20090, &TRoomPrivateMics::OnRequestFailed);
    on(20097, &TRoomPrivateMics::OnViewGranted);
    on(21099, &TRoomPrivateMics::OnViewEnded);
    on(21100, &TRoomPrivateMics::OnViewerJoined);
    on(19013, &TRoomPrivateMics::OnCoinsRanOut);
    on(8032, &TRoomPrivateMics::OnClosedByManager);
    // A viewer stopped watching the own private microphone: nothing to show.
    d.On(21098, [](RoomPacket&) {});
}

void TRoomPrivateMics::OnEnter() {
    // The gift area is optional; without it the views still work, but nothing is hooked up. The
    // hooks keep this, so they must not be called once this area is gone.
    TRoomGifts* gifts = ctx_.GiftsArea;
    if (!gifts) return;
    gifts->PrivateViews.IsWatching = [this](std::uint32_t owner, std::uint8_t type) {
        return IsWatching(owner, type);
    };
    gifts->PrivateViews.StopPaidView = [this](std::uint32_t owner) { StopPaidView(owner); };
    gifts->PrivateViews.RequestPrivateView = [this](std::uint32_t owner) {
        RequestPrivateView(owner);
    };
}

// --- the panels ---

std::vector<TRoomPrivateMics::Entry>::iterator TRoomPrivateMics::Find(std::uint32_t userId) {
    // Gives the first match or end(), so callers compare with end() before using it. Adding or
    // erasing an entry makes the iterator invalid.
    return std::find_if(panels_.begin(), panels_.end(),
                        [userId](const Entry& e) { return e.UserID == userId; });
}

bool TRoomPrivateMics::HasPrivatePanel(std::uint32_t userId) const {
    return std::any_of(panels_.begin(), panels_.end(),
                       [userId](const Entry& e) { return e.UserID == userId; });
}

bool TRoomPrivateMics::IsWatching(std::uint32_t ownerId, std::uint8_t type) const {
    return std::any_of(panels_.begin(), panels_.end(), [&](const Entry& e) {
        // Type 0 matches a view of any type. The own panel is in the same list but never counts as
        // watching.
        return e.UserID == ownerId && !ctx_.IsOwn(ownerId) && (type == 0 || e.Type == type);
    });
}

void TRoomPrivateMics::StopPaidView(std::uint32_t ownerId) {
    // The entry's type is not checked, so a view of any type ends here. The panel is freed at
    // once, unlike in CloseVideo, so this must not run inside that panel's own click handler.
    if (!HasPrivatePanel(ownerId) || ctx_.IsOwn(ownerId)) return;
    ctx_.Send(NoSessionPacket(ctx_, 21098, 61).U32(57, ownerId));
    ClosePrivateView(ownerId);
}

TRoomMicPanel* TRoomPrivateMics::PrivatePanel(std::uint32_t userId) const {
    for (const Entry& e : panels_) {
        // Null can mean no entry or an entry without a panel; HasPrivatePanel tells the two apart.
        if (e.UserID == userId) return e.Panel;
    }
    return nullptr;
}

TRoomMicPanel* TRoomPrivateMics::CreatePrivatePanel(std::uint32_t userId, std::uint8_t type) {
    TMicPanelFactory* factory = view_.MicPanelFactory();
    TRoomMicPanel* panel = factory ? factory->CreatePrivatePanel(userId) : nullptr;
    // The entry is added even when no panel could be made, so the view still counts as open and
    // can be closed later. That is why other code tests Panel before using it. Duplicates are not
    // checked here: a caller asks HasPrivatePanel first, as OnViewGranted does.
    panels_.push_back({userId, panel, type});
    if (!panel) return nullptr;
    panel->Init(TRoomMics::PictureFolder(), type);
    panel->OnCloseVideo = [this](TRoomMicPanel& p, std::uint32_t id) { CloseVideo(p, id); };
    if (ctx_.MicsArea) ctx_.MicsArea->BindPanel(*panel);
    return panel;
}

void TRoomPrivateMics::FreeEntry(std::vector<Entry>::iterator it) {
    // The pointer is copied out first because erasing the entry makes the iterator invalid. The
    // entry leaves the list before the panel is stopped, so a lookup made during the shutdown no
    // longer finds it.
    TRoomMicPanel* panel = it->Panel;
    panels_.erase(it);
    if (!panel) return;
    panel->Stop();
    panel->Close();
    if (TMicPanelFactory* factory = view_.MicPanelFactory()) factory->FreePanel(panel);
}

void TRoomPrivateMics::ClosePrivateView(std::uint32_t userId) {
    const auto it = Find(userId);
    if (it == panels_.end()) return;
    RemoveAutoGift(userId);
    // The own capture has to let go of the panel while it still exists, so this comes before
    // FreeEntry.
    if (ctx_.IsOwn(userId) && it->Panel && ctx_.MicsArea) {
        ctx_.MicsArea->DetachOwnCapture(*it->Panel);
    }
    FreeEntry(it);
}

// Runs from the panel's own close click, so it queues the panel instead of freeing it. For another
// member's view the notice goes out at once, but the entry stays until OnTick, and IsWatching
// stays true until then. For the own panel, queuing depends on a running transmission, while the
// microphone is released either way.
void TRoomPrivateMics::CloseVideo(TRoomMicPanel& panel, std::uint32_t userId) {
    const auto it = Find(userId);
    if (it == panels_.end()) return;
    if (!ctx_.IsOwn(userId)) {
        ctx_.Send(NoSessionPacket(ctx_, 21098, 61).U32(57, userId));
        if (it->Type == kPaidType) RemoveAutoGift(userId);
        pendingCloses_.push_back(userId);
        return;
    }
    TRoomAVSend* send = view_.AVSend();
    if (send && send->Sending()) {
        // Detach comes before Stop, while the panel is still alive; OnTick frees it later.
        send->Detach(panel);
        send->Stop();
        pendingCloses_.push_back(userId);
    }
    if (ctx_.MicsArea) ctx_.MicsArea->ReleaseOwnMic();
}

void TRoomPrivateMics::SwitchAllAudio(bool on) {
    for (const Entry& e : panels_) {
        if (e.Panel) on ? e.Panel->AudioOn() : e.Panel->AudioOff();
    }
}

void TRoomPrivateMics::OnTick() {
    // Freed here, never inside the panel's own click handler.
    for (const std::uint32_t userId : std::exchange(pendingCloses_, {})) {
        const auto it = Find(userId);
        if (it != panels_.end()) FreeEntry(it);
    }
}

void TRoomPrivateMics::CloseAllOnLeave() {
    // The loop below frees every panel, so the queued closes have nothing left to do.
    pendingCloses_.clear();
    while (!panels_.empty()) {
        // Taking entries from the back means that no other entry has to move.
        const auto last = std::prev(panels_.end());
        if (ctx_.IsOwn(last->UserID) && ctx_.MicsArea) {
            if (last->Panel) ctx_.MicsArea->DetachOwnCapture(*last->Panel);
            if (last->Panel) last->Panel->Stop();
            // The own microphone is released even when its entry has no panel.
            ctx_.MicsArea->ReleaseOwnMic(true);
        }
        FreeEntry(last);
    }
}

// --- asking to watch ---

void TRoomPrivateMics::RequestPrivateView(std::uint32_t ownerId) {
    ctx_.Send(ctx_.Packet(20091, 33).U32(26, ownerId));
    // The pair of code and owner id is the key: OnRequestFailed and OnViewGranted must remove the
    // same pair, or the request stays registered.
    ctx_.OverTime.Add(20091, static_cast<std::int32_t>(ownerId));
    Tip(2, kPrivatePane, "请求单连操作成功，等待连接中。。。");
}

void TRoomPrivateMics::OnViewRequest(RoomPacket& p) {
    const RoomPacketReader r(p);
    const std::uint32_t asker = r.U32(26);
    // Without the confirming type, or with a zero byte at 32, the request is dropped without an
    // answer. An asker who is not in the member list is still shown, with an empty name.
    if (ctx_.OwnUser().MicType() != kConfirmType || r.U8(32) == 0) return;
    const TUserInfo_Chat* user = ListedMember(ctx_, asker);
    view_.ShowReqVideo(asker, user ? user->NickName() : std::string());
}

void TRoomPrivateMics::AnswerReqVideo(std::uint32_t userId, const std::string&, bool accepted) {
    // The packet is one byte shorter than the full header: the asker's id at 20 and the answer at
    // 24 take the place of the session fields.
    ctx_.Send(NoSessionPacket(ctx_, 20092, 25).U32(20, userId).U8(24, accepted ? 1 : 0));
}

void TRoomPrivateMics::OnOwnerAnswer(RoomPacket& p) {
    const RoomPacketReader r(p);
    const std::uint32_t owner = r.U32(20);
    const TUserInfo_Chat* ownerRecord = ListedMember(ctx_, owner);
    // The answer is shown only if it is meant for the own user and both members are listed; this
    // also guards the use of ownerRecord below.
    if (!ctx_.IsOwn(r.U32(8)) || !ListedMember(ctx_, ctx_.OwnID()) || !ownerRecord) return;
    // The request stays registered: only 20090 or 20097 end it.
    const std::string who = "用户" + MemberLink(owner, ownerRecord->NickName(), 0);
    Tip(2, kPrivatePane, who + (r.U8(24) != 0 ? "同意你的单连视频请求" : "拒绝你的单连视频请求"));
}

void TRoomPrivateMics::OnRequestFailed(RoomPacket& p) {
    const RoomPacketReader r(p);
    // Removed before the reason is looked at, so a reason without a message ends the request too.
    ctx_.OverTime.Remove(20091, static_cast<std::int32_t>(r.U32(51)));
    switch (r.U32(55)) {
        case 1:
            return Tip(2, kPrivatePane, "被请求用户已不再线，单连请求操作失败");
        case 2:
            return Tip(2, kPrivatePane, "请求对方好友私麦操作失败，请确认自己是否是对方好友");
        default:
            return;
    }
}

void TRoomPrivateMics::OnViewGranted(RoomPacket& p) {
    const RoomPacketReader r(p);
    const std::uint32_t owner = r.U32(20);
    // The request ends here even if the checks below turn the grant away.
    ctx_.OverTime.Remove(20091, static_cast<std::int32_t>(owner));
    if (!ctx_.IsOwn(r.U32(8))) return;
    // A second grant for the same owner must not add a second entry, since Find would reach only
    // the first.
    if (HasPrivatePanel(owner)) {
        Tip(2, kPrivatePane, "你已经打开了该用户的私麦！");
        return;
    }
    Tip(2, kPrivatePane, "单连视频成功！");
    const std::uint8_t type = r.U8(24);
    const TUserInfo_Chat* user = ListedMember(ctx_, owner);
    TRoomMicPanel* panel = CreatePrivatePanel(owner, type);
    // An owner missing from the member list still gets an entry and perhaps a panel, but it is not
    // started.
    if (panel && user) {
        panel->Start({owner, user->NickName()}, false, ctx_.Config.MediaRegistration, r.U16(29),
                     r.U32(25));
    }
    // The private-microphone right spares its holder the paying.
    if (type != kPaidType || ctx_.OwnUser().HasRight(RankFlag::PrivateMic)) return;
    if (user) {
        Tip(2, kPrivatePane,
            "您打开用户" + EscapeHtml(user->NickName()) + "(" + Id(owner) + ")" +
                "的收费私麦，15秒后自动送礼！每分钟10朵鲜花");
    }
    // Depends on the type and the own right, not on the owner being listed; only the message above
    // needs the name.
    AddAutoGift(owner);
}

// --- the owner's side and the ends of a view ---

void TRoomPrivateMics::OnViewerJoined(RoomPacket& p) {
    const RoomPacketReader r(p);
    // Any value but 1 shows nothing.
    if (r.U32(16) != 1) return;
    Tip(0, kPrivatePane,
        "[提示]:您不能禁止用户 " + EscapeHtml(r.ShortString(24, 30)) + "(" + Id(r.U32(20)) +
            ") 观看您的私麦");
}

void TRoomPrivateMics::OnViewEnded(RoomPacket& p) {
    const RoomPacketReader r(p);
    if (!ctx_.IsOwn(r.U32(8))) return;
    const std::uint32_t owner = r.U32(26);
    // Closed before the name is looked up, so the view ends even if its owner has left the list.
    ClosePrivateView(owner);
    const TUserInfo_Chat* user = ListedMember(ctx_, owner);
    if (!user) return;
    Tip(2, kPrivatePane,
        "用户 " + EscapeHtml(user->NickName()) + "(" + Id(owner) + ") 禁止你观看他(她)的私麦");
}

void TRoomPrivateMics::OnCoinsRanOut(RoomPacket& p) {
    // The names are cleaned inside the packet itself, so this must come before the name at 61 is
    // read for the message.
    TRoomMics::CleanNickName(p, 12, 30);
    TRoomMics::CleanNickName(p, 61, 30);
    const RoomPacketReader r(p);
    if (!ctx_.IsOwn(r.U32(8))) return;
    const std::uint32_t owner = r.U32(57);
    ClosePrivateView(owner);
    Tip(2, kPrivatePane,
        "用户因虚拟币不够而无法继续观看" + EscapeHtml(r.ShortString(61, 30)) + "[" + Id(owner) +
            "的收费私麦");
}

void TRoomPrivateMics::OnClosedByManager(RoomPacket& p) {
    const RoomPacketReader r(p);
    const std::uint32_t op = r.U32(8), owner = r.U32(16), result = r.U32(20);
    const TUserInfo_Chat* opRecord = ListedMember(ctx_, op);
    TUserInfo_Chat* ownerRecord = ListedMember(ctx_, owner);
    // With a nonzero result the view stays open and no microphone type changes; only the member
    // who tried the operation gets a message.
    if (result != 0) {
        if (!ctx_.IsOwn(op)) return;
        std::string text;
        if (result == 2) text = "被操作用户已不在线,取消私麦操作失败";
        if (result == 3) text = "被操作用户上的不是私麦,取消私麦操作失败";
        if (result == 4) text = "不能操作与自己权限相等或者比自己权限高的用户";
        Tip(1, kPublicPane, text);
        return;
    }
    // A line names both members; about members not in the list it shows nothing.
    if (opRecord && ownerRecord) {
        const auto named = [](const TUserInfo_Chat& user) {
            return EscapeHtml(user.NickName()) + "(" + Id(user.UserID()) + ")";
        };
        std::string text;
        if (ctx_.IsOwn(owner)) {
            text = "你被 " + named(*opRecord) + " 抱下私麦!";
        } else if (ctx_.IsOwn(op)) {
            text = "用户 " + named(*ownerRecord) + " 被你抱下私麦!";
        } else {
            text = "用户 " + named(*ownerRecord) + " 被用户 " + named(*opRecord) + " 抱下私麦!";
        }
        // The line goes to the private pane when the own user is either of the two members,
        // otherwise to the public one.
        Tip(2, ctx_.IsOwn(op) || ctx_.IsOwn(owner) ? kPrivatePane : kPublicPane, text);
    }
    // This stands outside the block above, so the view closes even when a member is not listed and
    // no line was shown. The panel goes first, which detaches the own capture, and the types are
    // reset afterwards. For the own user, both the listed record and the type held by the
    // microphone area are set.
    ClosePrivateView(owner);
    if (ownerRecord) ownerRecord->SetMicType(0);
    if (ctx_.IsOwn(owner) && ctx_.MicsArea) ctx_.MicsArea->SetOwnMicType(0);
}

void TRoomPrivateMics::AddAutoGift(std::uint32_t ownerId) {
    if (ctx_.GiftsArea) ctx_.GiftsArea->AutoGifts().Add(ownerId);
}

void TRoomPrivateMics::RemoveAutoGift(std::uint32_t ownerId) {
    if (ctx_.GiftsArea) ctx_.GiftsArea->AutoGifts().Remove(ownerId);
}

void TRoomPrivateMics::Tip(int kind, int pane, const std::string& text) {
    view_.AddTipLine(kind, pane, text);
}

}  // namespace kal::room
