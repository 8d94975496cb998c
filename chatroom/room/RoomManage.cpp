/*
 * Carries out the room's management on the client: it sends the kick, mute, manager, settings,
 * notice, loudspeaker, dice and address commands and turns the server's packets into tips, member
 * changes and window updates. Register ties each packet code to a handler, and the handlers read
 * their fields at fixed offsets, usually through a RoomPacketReader. Kick, mute and address
 * requests also leave an entry in ctx_.OverTime under the command code and the member's id, and
 * the matching answer handler takes it out with the same pair. The room record travels in a
 * circle: HandleSettings keeps it in shownRoom_ and fills the window, and ApplyRoomSettings lays
 * the window's edits over that copy and sends it back. Member state lives in ctx_.Members, where
 * role, mute and removal notices change it.
 */
#include "chatroom/room/RoomManage.h"

#include <algorithm>
#include <array>
#include <string>

#include "chatroom/room/Emotion.h"
#include "chatroom/room/RoomContext.h"
#include "chatroom/room/RoomDispatcher.h"
#include "chatroom/room/RoomMembers.h"
#include "chatroom/room/RoomMics.h"
#include "chatroom/room/RoomText.h"
#include "chatroom/room/RoomView.h"
#include "chatroom/room/UserManage.h"
#include "messenger/core/ClientUtils.h"
#include "platform/base/Gbk.h"

namespace kal::room {

using namespace manage;

namespace {

// Pane numbers for AddTipLine and AddSystemLine. In the member notices, a line goes to the private
// pane when the own user is the member or the operator, and to the public one otherwise.
constexpr int kPrivate = 0;
constexpr int kPublic = 1;

// The position is the window's GiftSpeed choice and the value is the interval stored in the room
// record: choice 2 stands for 100. Both directions of the conversion search or index this table,
// so reordering it changes what a choice means.
constexpr std::array<std::uint32_t, 6> kGiftIntervals{200, 125, 100, 70, 50, 30};

// A text field of the room record cleaned as the settings arrive: tags removed, first line.
template <class Get, class Set>
void CleanRoomText(TRoomInfo_Chat& room, Get get, Set set) {
    (room.*set)(StripHtmlTags((room.*get)()));
}

}  // namespace

// Gives a member the role that a packet's user record carries, while the role number itself comes
// from the caller. The handlers pass withRights only for the own user, so another member keeps the
// rights bytes he had.
void TakeRole(TUserInfo_Chat& member, const TUserInfo_Chat& from, std::uint8_t role,
              bool withRights) {
    constexpr std::size_t kRole = TUserInfo_Chat::kRole;
    const std::size_t end = withRights ? kRole + TUserRank::kSize : kRole + kRoleRightsStart;
    // Starts one byte into the role because SetId below supplies the number. Without rights the
    // copy stops at kRoleRightsStart, and with them it runs to the end of the TUserRank.
    std::copy(from.Bytes.begin() + kRole + 1, from.Bytes.begin() + end,
              member.Bytes.begin() + kRole + 1);
    member.Role().SetId(role);
}

// Adds the packet's members to one list of the management window, or does nothing while the window
// is closed. The count stands at 20 and the entries follow from 24.
void FillMemberList(TRoomManageView& view, const RoomPacket& packet, TMngList list) {
    if (!view.IsRoomManageOpen()) return;
    const RoomPacketReader r(packet);
    const std::size_t n = r.Count(r.U32(20), 24, 35);
    for (std::size_t i = 0; i < n; ++i) {
        // An entry is a u32 id and a short string[30], 4 + 1 + 30 = 35 bytes, so entry 2 starts at
        // 24 + 70 = 94 and its name at 98.
        const std::size_t at = 24 + 35 * i;
        view.AddMngListItem(list, std::to_string(r.U32(at)),
                            StripAngleChars(r.ShortString(at + 4, 30)));
    }
}

// ---- settings of the management window ----------------------------------------------------

std::optional<std::uint32_t> GiftIntervalOfChoice(int choice) {
    // The -1 that SettingsFromRoom gives for an interval outside the table ends here as nullopt,
    // and ApplySettings then leaves the room's interval alone.
    if (choice < 0 || choice >= static_cast<int>(kGiftIntervals.size())) return std::nullopt;
    return kGiftIntervals[static_cast<std::size_t>(choice)];
}

// Spreads the packed room record over the window's fields. ApplySettings is the way back, but it
// doesn't write WelcomeStyle or ViceOwners, so those two keep the record's values.
TRoomMngSettings SettingsFromRoom(const TRoomInfo_Chat& room) {
    TRoomMngSettings s;
    s.RoomID = room.RoomID();
    s.RoomName = room.Name();
    s.RoomType = room.Type();
    s.OwnerID = room.Owner();
    s.Password = room.Password();
    s.Note = room.Description();
    s.Welcome = room.Welcome();
    s.WelcomeStyle = room.WelcomeStyle();
    s.MaxUserCount = room.MaxUsers();
    s.MinMoney = room.MinCoins();
    s.FlowerQtyPerMsg = room.GiftsPerLine();
    s.RegisterChatTime = room.ChatInterval();
    const auto speed =
        std::find(kGiftIntervals.begin(), kGiftIntervals.end(), room.GiftShowInterval());
    // An interval of 70 is found at index 3 and becomes choice 3; one that isn't in the table, say
    // 80, becomes -1, meaning no choice.
    s.GiftSpeed =
        speed == kGiftIntervals.end() ? -1 : static_cast<int>(speed - kGiftIntervals.begin());
    // The bit numbers here must match those in ApplySettings: 0 and 1 for logged-in users' public
    // and private chat, 2 and 3 for visitors'.
    const std::uint32_t chat = room.ChatPermissions();
    s.PubChatLogin = TestRoomFlag(chat, 0);
    s.PriChatLogin = TestRoomFlag(chat, 1);
    s.PubChatVisitor = TestRoomFlag(chat, 2);
    s.PriChatVisitor = TestRoomFlag(chat, 3);
    for (unsigned slot = 0; slot < 4; ++slot) {
        GetRoomFlagPair(room.MicSlots(), slot, s.Mic[slot], s.Order[slot]);
    }
    s.MicTime = room.MicTime();
    s.ForbidChatTime = room.UnmuteMinutes();
    for (int i = 0; i < TRoomInfo_Chat::kLinks; ++i) {
        s.UrlName[i] = room.LinkCaption(i);
        s.Url[i] = room.LinkAddress(i);
    }
    // Empty places are skipped, so an index in ViceOwners is not the place number in the record:
    // with only places 0 and 2 taken, the list has two entries.
    for (int i = 0; i < 3; ++i) {
        if (room.ViceOwner(i) != 0) s.ViceOwners.push_back(room.ViceOwner(i));
    }
    return s;
}

// Writes the window's fields over an existing record. The caller must pass a record filled by the
// server, because whatever isn't set here goes back as it stands.
void ApplySettings(const TRoomMngSettings& s, TRoomInfo_Chat& room) {
    room.SetRoomID(s.RoomID);
    room.SetName(s.RoomName);
    room.SetType(s.RoomType);
    room.SetOwner(s.OwnerID);
    room.SetPassword(s.Password);
    room.SetDescription(s.Note);
    room.SetWelcome(s.Welcome);
    room.SetMaxUsers(s.MaxUserCount);
    room.SetMinCoins(s.MinMoney);
    room.SetGiftsPerLine(s.FlowerQtyPerMsg);
    room.SetChatInterval(s.RegisterChatTime);
    // A choice outside the table writes nothing, so an interval the window can't express survives
    // a save.
    if (const auto interval = GiftIntervalOfChoice(s.GiftSpeed)) {
        room.SetGiftShowInterval(*interval);
    }
    // Bits 4 and up of the chat permissions are nobody's here: they keep their values.
    const std::uint32_t chat = (room.ChatPermissions() & ~0xFu) | MakeRoomFlag(0, s.PubChatLogin) |
                               MakeRoomFlag(1, s.PriChatLogin) | MakeRoomFlag(2, s.PubChatVisitor) |
                               MakeRoomFlag(3, s.PriChatVisitor);
    room.SetChatPermissions(chat);
    // The four slots' flag pairs fill the low 8 bits. They are cleared first because the loop only
    // ORs bits in, and a flag switched off in the window would otherwise stay on; the higher bits
    // keep their values.
    std::uint32_t slots = room.MicSlots() & ~0xFFu;
    for (unsigned slot = 0; slot < 4; ++slot) {
        slots |= MakeRoomFlagPair(slot, s.Mic[slot], s.Order[slot]);
    }
    room.SetMicSlots(slots);
    room.SetMicTime(s.MicTime);
    room.SetUnmuteMinutes(s.ForbidChatTime);
    for (int i = 0; i < TRoomInfo_Chat::kLinks; ++i) {
        room.SetLinkCaption(i, s.UrlName[i]);
        room.SetLinkAddress(i, s.Url[i]);
    }
}

// ---- the area ------------------------------------------------------------------------------

TRoomManage::TRoomManage(TRoomContext& context, TRoomView& view) : TRoomArea(context, view) {}

// A location lookup may answer after this area is gone. Its callback holds a weak reference to
// this flag and stops when it is gone or false, before using the captured this.
TRoomManage::~TRoomManage() { *alive_ = false; }

// The handlers registered here capture this, so the area has to live for as long as the dispatcher
// may deliver packets to it.
void TRoomManage::Register(TRoomDispatcher& d) {
    // Captures d by reference, which is enough because the helper is used only during Register;
    // the inner lambda that the dispatcher keeps copies the member pointer.
    auto on = [this, &d](std::uint32_t code, void (TRoomManage::*handler)(RoomPacket&)) {
        d.On(code, [this, handler](RoomPacket& p) { (this->*handler)(p); });
    };
    on(kMuteAnswer, &TRoomManage::HandleMuteAnswer);
    on(kMuteNotice, &TRoomManage::HandleMuteNotice);
    on(kKickAnswer, &TRoomManage::HandleKickAnswer);
    on(kPutOut, &TRoomManage::HandlePutOut);
    // Temporary and permanent managers arrive in the same layout under two codes, so one handler
    // serves both and the flag tells them apart.
    d.On(kTempManagerAdded, [this](RoomPacket& p) { HandleManagerAdded(p, true); });
    d.On(kManagerAdded, [this](RoomPacket& p) { HandleManagerAdded(p, false); });
    on(kManagerChanged, &TRoomManage::HandleManagerChanged);
    on(kManagerOperationAnswer, &TRoomManage::HandleManagerOperationAnswer);
    on(kSettings, &TRoomManage::HandleSettings);
    on(kManagerListAnswer, &TRoomManage::HandleManagerList);
    on(kRoomChanged, &TRoomManage::HandleRoomChanged);
    on(kRoomNoticePublished, &TRoomManage::HandleRoomNoticePublished);
    on(kLoudspeakerMessage, &TRoomManage::HandleLoudspeakerMessage);
    on(kLoudspeakerCharge, &TRoomManage::HandleLoudspeakerCharge);
    on(kAnnouncement, &TRoomManage::HandleAnnouncement);
    on(kRestartNotice, &TRoomManage::HandleRestartNotice);
    on(kDiceThrown, &TRoomManage::HandleDiceThrown);
    on(kAddressAnswer, &TRoomManage::HandleAddressAnswer);
}

// Needs a member record. Handlers whose operator may be absent from the member list call
// MemberLink with the id and the name they have.
std::string TRoomManage::Link(const TUserInfo_Chat& member) const {
    return MemberLink(member.UserID(), member.NickName(), ~0u);
}

void TRoomManage::Tip(int kind, int pane, const std::string& text) {
    view_.AddTipLine(kind, pane, text);
}

// ---- commands ------------------------------------------------------------------------------

void TRoomManage::SendHeaderOnly(std::uint32_t code) {
    ctx_.Send(ctx_.Packet(code, TRoomPacketHeader::kSize));
}

void TRoomManage::SendMemberCommand(std::uint32_t code, std::size_t size, std::size_t at,
                                    std::uint32_t userId) {
    ctx_.Send(ctx_.Packet(code, size).U32(at, userId));
}

void TRoomManage::SendKick(std::uint32_t userId, std::uint8_t kind) {
    ctx_.Send(ctx_.Packet(kKick, kKickSize).U8(26, kind).U32(27, userId));
    // Keyed by the member's id, so kicks of several members can wait at once. HandleKickAnswer
    // removes the entry with the id at 21, and the pair must stay equal on both sides.
    ctx_.OverTime.Add(kKick, static_cast<std::int32_t>(userId));
}

void TRoomManage::SendMute(std::uint32_t userId, bool lift) {
    // Byte 26 is 1 to lift a mute and 0 to set one; the answer tells the same in its byte 20.
    ctx_.Send(ctx_.Packet(kMute, kMuteSize).U8(26, lift ? 1 : 0).U32(27, userId));
    ctx_.OverTime.Add(kMute, static_cast<std::int32_t>(userId));
}

void TRoomManage::SendAddManager(std::uint32_t userId) {
    SendMemberCommand(kAddManager, kAddManagerSize, 26, userId);
}

void TRoomManage::SendAddTempManager(std::uint32_t userId) {
    SendMemberCommand(kAddTempManager, kAddManagerSize, 26, userId);
}

void TRoomManage::SendAddressRequest(std::uint32_t userId) {
    // Magic, code, own id, room id and per-login value; the member where the session would be.
    RoomPacketWriter w = ctx_.Packet(kAddressRequest, kAddressRequestSize);
    // ZeroSession must come first: the member's id goes into the session's place, and zeroing
    // afterwards would wipe it.
    w.ZeroSession().U32(20, userId);
    ctx_.Send(w);
    ctx_.OverTime.Add(kAddressRequest, static_cast<std::int32_t>(userId));
}

void TRoomManage::SendManagerOperation(std::uint16_t operation, std::uint32_t userId) {
    ctx_.Send(
        ctx_.Packet(kManagerOperation, kManagerOperationSize).U16(26, operation).U32(28, userId));
}

// ---- the control panel ---------------------------------------------------------------------

void TRoomManage::OnRoomMng() {
    // The window doesn't open here. Only the settings request goes out, and HandleSettings shows
    // the window when the record arrives.
    if (!ctx_.OwnUser().HasRight(RankFlag::ChangeSettings)) {
        Tip(1, kPrivate, "您没有设置房间信息的权限！");
        return;
    }
    SendHeaderOnly(kSettingsRequest);
}

void TRoomManage::OnRoomBroadcast() {
    if (!ctx_.OwnUser().HasRight(RankFlag::PostNotice)) {
        Tip(1, kPrivate, "您没有发房间公告的权限！");
        return;
    }
    view_.OpenRoomNotify(ctx_.OwnID(), ctx_.RoomInfo.Name(), ctx_.RoomInfo.RoomID());
}

// Throws the dice for a user with the ChangeSettings right, at most once per kDiceIntervalMs. The
// result is not shown here but comes back to HandleDiceThrown.
void TRoomManage::OnDice() {
    if (!ctx_.OwnUser().HasRight(RankFlag::ChangeSettings)) {
        Tip(2, kPrivate, "你的权限不够!");
        return;
    }
    const std::uint32_t now = ctx_.Now();
    if (diceTick_) {
        // Unsigned subtraction stays right when the tick counter wraps: a throw at 0xFFFFFF38 and
        // a try at 100 give 300 ms.
        const std::uint32_t elapsed = now - *diceTick_;
        if (elapsed < kDiceIntervalMs) {
            // Whole seconds are dropped from the elapsed time, which rounds the wait up: after
            // 3200 ms, 3200 / 1000 is 3 and the line says 2 seconds.
            view_.AddSystemLine(
                2, kPublic,
                "骰子时间间隔为5秒，现在还有" + std::to_string(5 - elapsed / 1000) + "秒。",
                "[提示]:");
            return;
        }
    }
    RoomPacketWriter w = ctx_.Packet(kDice, kDiceSize);
    w.ZeroSession();
    ctx_.Send(w);
    // Set only after a throw was sent, so refused tries don't prolong the wait.
    diceTick_ = now;
}

void TRoomManage::OpenLoudspeaker() { view_.OpenLoudspeaker(); }

// ---- events of the management window and the dialogs ----------------------------------------

void TRoomManage::ApplyRoomSettings(const TRoomMngSettings& settings) {
    // Built on the room record the window was filled from (the room's own before any), so that
    // what the window does not edit goes back as the server gave it rather than zeroed.
    TRoomInfo_Chat room = shownRoom_.value_or(ctx_.RoomInfo);
    ApplySettings(settings, room);
    // The whole record goes back, not just the changed fields. ctx_.RoomInfo stays as it is until
    // the server's notice reaches HandleRoomChanged.
    ctx_.Send(ctx_.Packet(kSettingsChange, kSettingsChangeSize).Bytes(26, room.Bytes));
}

// Sends four independent requests; each list has its own code, so the answers need not be awaited
// in turn.
void TRoomManage::UserMngInfo() {
    RequestTempManagers();
    RequestManagers();
    RequestBlackIPs();
    RequestBlackUsers();
}

void TRoomManage::RequestBlackUsers() { SendHeaderOnly(kBlackUserList); }
void TRoomManage::RequestBlackIPs() { SendHeaderOnly(kBlackIPList); }
void TRoomManage::RequestManagers() { SendHeaderOnly(kManagerList); }
void TRoomManage::RequestTempManagers() { SendHeaderOnly(kTempManagerList); }

// Shows the welcome text in the own private pane as it would look; nothing is sent or stored.
// Blank content shows the text for a room without a welcome.
void TRoomManage::PreviewWelcome(std::string_view style, std::string_view content) {
    const std::string_view text = TrimBlanks(content);
    const std::string body =
        text.empty() ? std::string("房主未设置欢迎词!") : "房主欢迎您:" + std::string(text);
    // The style lands inside an attribute, outside the part that SanitizeRoomHtml handles, so it
    // needs its own check by CheckedFontStyle.
    view_.AddPrivateHtml("<FONT STYLE=\"" + CheckedFontStyle(TrimBlanks(style)) + "\">" +
                         SanitizeRoomHtml(body) + "</FONT><BR>");
}

// The style has its own command, apart from the settings record that ApplyRoomSettings sends.
void TRoomManage::ModifyWelcomeStyle(std::string_view style) {
    ctx_.Send(ctx_.Packet(kWelcomeStyle, kWelcomeStyleSize).ShortString(26, style, 100));
}

void TRoomManage::SendRoomNotice(std::string_view text) {
    const std::string_view trimmed = TrimBlanks(text);
    if (trimmed.empty()) return;
    // Converted before the size check because the limit and the length field both count GBK bytes,
    // where a Chinese character takes two. A text of exactly kMaxNoticeBytes is already refused.
    const std::string gbk = Gbk::FromUtf8(StripLinks(trimmed));
    if (gbk.size() >= kMaxNoticeBytes) {
        view_.AddSystemLine(1, kPrivate, "房间公告只允许发送800个字符", "[系统提示]:");
        return;
    }
    // A fixed head followed by the text, so the packet size, the length at 30 and the bytes
    // written must all come from the same converted string.
    ctx_.Send(ctx_.Packet(kRoomNotice, kRoomNoticeHead + gbk.size())
                  .U32(30, static_cast<std::uint32_t>(gbk.size()))
                  .Bytes(kRoomNoticeHead, gbk));
}

// Sends a loudspeaker message with the caller's block of settings. Blank text is dropped silently
// and a text over the limit gets a tip; the charge is reported later to HandleLoudspeakerCharge.
void TRoomManage::SendLoudspeaker(TLoudspeakerBlock block, std::string_view text) {
    const std::string_view trimmed = TrimBlanks(text);
    if (trimmed.empty()) return;
    // Faces must become codes before the tags are stripped, because StripHtmlTags would take their
    // markup away. Without a face table the text goes on as typed.
    const std::string coded =
        faces_ ? HtmlToFaceCodes(std::string(trimmed), *faces_) : std::string(trimmed);
    // The empty paragraph is put in front after stripping, or it would be removed too. Its 7 bytes
    // count towards the limit.
    const std::string gbk = Gbk::FromUtf8("<p></p>" + StripHtmlTags(coded));
    if (gbk.size() >= kMaxNoticeBytes) {
        view_.AddSystemLine(1, kPrivate, "小喇叭只允许发送800个字符", "[系统提示]:");
        return;
    }
    // The sender's id is set here, whatever the caller left in the block; block is a copy, so the
    // caller's own stays unchanged.
    block.UserID = ctx_.OwnID();
    ctx_.Send(ctx_.Packet(kLoudspeaker, kLoudspeakerHead + gbk.size())
                  .ShortString(32, ctx_.OwnUser().NickName(), 30)
                  .Bytes(kLoudspeakerBlock, block.Encode())
                  .U32(114, static_cast<std::uint32_t>(gbk.size()))
                  .Bytes(kLoudspeakerHead, gbk));
}

// ---- handlers ------------------------------------------------------------------------------

void TRoomManage::HandleMuteAnswer(RoomPacket& packet) {
    const RoomPacketReader r(packet);
    // Taken out before the result is looked at, so a refusal ends the wait just as success does.
    ctx_.OverTime.Remove(kMute, static_cast<std::int32_t>(r.U32(21)));
    switch (r.U32(16)) {
        case 0:
            Tip(2, kPrivate, r.U8(20) != 0 ? "解禁操作成功！" : "禁言操作成功！");
            break;
        case 1:
            Tip(2, kPrivate, "你要禁言的用户已经不在房间");
            break;
        case 2:
            Tip(2, kPrivate, " 禁言操作失败，你没有禁该用户的权限");
            break;
        default:
            break;
    }
}

// Updates the member's mute mark and words the notice by who is concerned: the own user as the
// muted one, the own user as the operator, or two others. Operator 0 on a lift means that the mute
// ran out.
void TRoomManage::HandleMuteNotice(RoomPacket& packet) {
    const RoomPacketReader r(packet);
    const std::uint32_t operatorId = r.U32(8);
    const bool lift = r.U8(16) == 1;
    const std::string minutes = std::to_string(r.I16(17));
    const std::uint32_t memberId = r.U32(19);
    TUserInfo_Chat* o = ctx_.Members.Find(operatorId);
    TUserInfo_Chat* m = ctx_.Members.Find(memberId);
    // Both must be found, also for operator 0, so the lines about an expired mute need an entry
    // with id 0 in the member list.
    if (!o || !m) return;
    const std::uint32_t own = ctx_.OwnID();
    if (!lift) {
        if (memberId == own) {
            Tip(1, kPrivate, "你被" + Link(*o) + "禁言" + minutes + "分钟!");
        } else if (operatorId == own) {
            Tip(1, kPrivate, Link(*m) + "被你禁言" + minutes + "分钟!");
        } else {
            Tip(1, kPublic, Link(*m) + "被" + Link(*o) + "禁言" + minutes + "分钟!");
        }
    } else if (memberId == own) {
        Tip(1, kPrivate,
            operatorId != 0 ? "你被" + Link(*o) + "解除禁言!"
                            : std::string("你因为禁言时间过期而被系统解除禁言"));
    } else if (operatorId == own) {
        Tip(1, kPrivate, Link(*m) + "被你解除禁言!");
    } else if (operatorId != 0) {
        Tip(1, kPublic, Link(*m) + "被" + Link(*o) + "解除禁言!");
    } else {
        Tip(1, kPublic, Link(*m) + "因为禁言时间过期而被系统解除禁言!");
    }
    m->SetMuted(lift ? 0 : 1);
}

// Reads two separate fields: byte 20 can order the room closed, and the u32 at 16 gives the result
// of a kick. The value 4 means a closed room in the first and a refused ban of a guest in the
// second.
void TRoomManage::HandleKickAnswer(RoomPacket& packet) {
    const RoomPacketReader r(packet);
    ctx_.OverTime.Remove(kKick, static_cast<std::int32_t>(r.U32(21)));
    switch (r.U8(20)) {
        case 10:
            Tip(2, kPrivate, "你已在其它地方登录此房间");
            view_.RoomClose();
            // Returns so that no kick result is shown once the room is closing.
            return;
        case 4:
            Tip(2, kPrivate, " 房间关闭，请退出房间");
            view_.RoomClose();
            return;
        default:
            break;
    }
    switch (r.U32(16)) {
        case 3:
            Tip(2, kPrivate, " 踢人操作失败,不能踢和自己权限相等或比自己权限高的用户");
            break;
        case 4:
            Tip(2, kPrivate, " 黑用户失败,游客不能被黑用户");
            break;
        default:
            break;
    }
}

// Handles a removal from the room, of the own user or of another member. The operator is read as
// signed because negative ids stand for the system, which has no member record to look up.
void TRoomManage::HandlePutOut(RoomPacket& packet) {
    const RoomPacketReader r(packet);
    const std::int32_t operatorId = r.I32(8);
    const std::uint8_t kind = r.U8(16);
    const std::uint32_t memberId = r.U32(17);
    const std::uint32_t own = ctx_.OwnID();
    const TUserInfo_Chat* o =
        operatorId >= 0 ? ctx_.Members.Find(static_cast<std::uint32_t>(operatorId)) : nullptr;
    // Operators below -2 close the own window whichever member is named. For example, -3 gives the
    // closed-room text, while -5 reaches the last branch and shows an empty name with [-5].
    if (memberId == own || operatorId < -2) {
        std::string notice;
        if (operatorId == -3) {
            notice = "提示: 由于房间关闭，你被系统请出房间";
        } else if (operatorId == -4) {
            notice = "提示:被系统强制请出房间！";
        } else {
            notice = "提示: 你被 " + (o ? o->NickName() : std::string()) + "[" +
                     std::to_string(operatorId) + "] " + "踢出房间";
        }
        view_.ShowHallNotice(notice);
        view_.RoomClose();
        return;
    }
    const TUserInfo_Chat* m = ctx_.Members.Find(memberId);
    if (!m || memberId == 0) return;
    std::string text = Link(*m) + "被";
    const bool byMe = static_cast<std::uint32_t>(operatorId) == own;
    if (!byMe) {
        // The operator may be absent from the list; his link is then made from the id with an
        // empty name.
        text += MemberLink(static_cast<std::uint32_t>(operatorId),
                           o ? o->NickName() : std::string(), ~0u);
    } else {
        text += "你 ";
    }
    // The kind adds what goes with the kick: 1 nothing more, 2 a login ban, 3 an IP block. An
    // unknown kind leaves the line without an ending, but the member is still removed.
    switch (kind) {
        case 1:
            text += "踢出房间";
            break;
        case 2:
            text += "踢出房间并禁止登陆";
            break;
        case 3:
            text += "踢出房间并封闭IP";
            break;
        default:
            break;
    }
    // The text is finished before this step because it is built from m, which must not be used
    // once the member is removed.
    ctx_.Members.Remove(memberId);
    Tip(2, byMe ? kPrivate : kPublic, text);
    // The other areas forget him as they do for a member who left (panels, private views,
    // blocked lists, the gift-opened list).
    if (ctx_.MembersArea) ctx_.MembersArea->MemberGone(memberId);
}

// Raises a member to manager, role 14 when temporary and 13 when permanent. Operator and member
// both have to be in the list, otherwise neither the role nor the views change.
void TRoomManage::HandleManagerAdded(RoomPacket& packet, bool temporary) {
    const RoomPacketReader r(packet);
    const std::uint32_t operatorId = r.U32(8);
    const auto record = TUserInfo_Chat::Read(packet, 16);
    if (!record) return;
    const std::uint32_t memberId = record->UserID();
    TUserInfo_Chat* o = ctx_.Members.Find(operatorId);
    TUserInfo_Chat* m = ctx_.Members.Find(memberId);
    if (!o || !m || memberId == 0) return;
    const std::uint32_t own = ctx_.OwnID();
    TakeRole(*m, *record, temporary ? 14 : 13, memberId == own);
    const std::string what = temporary ? "加为本房间的临时管理员!" : "加为本房间的管理员!";
    const int kind = temporary ? 1 : 2;
    if (memberId == own) {
        Tip(kind, kPrivate, "你被" + Link(*o) + what);
    } else if (operatorId == own) {
        Tip(kind, kPrivate, Link(*m) + "被你" + what);
    } else {
        // The manager text has a stray '>' after the member's id; it is kept as the room
        // servers' other clients show it.
        const std::string member = temporary ? Link(*m)
                                             : EscapeHtml(m->NickName()) + "<a href=\"" +
                                                   MemberTarget(memberId) + "\">[" +
                                                   std::to_string(memberId) + "]></a>";
        Tip(kind, kPublic, member + "被" + Link(*o) + what);
    }
    // Comes after TakeRole so that the member views are rebuilt and redrawn with the new role.
    ctx_.Members.RefreshViews();
    ctx_.Members.RepaintViews();
}

// Handles a manager being added or removed. Only the member has to be in the list; the operator's
// name comes with the packet, so he may be elsewhere.
void TRoomManage::HandleManagerChanged(RoomPacket& packet) {
    // Cleans the names inside the packet itself, so both calls must precede the reads below, which
    // would otherwise pick up the raw names.
    TRoomMics::CleanNickName(packet, 16, 30);
    TRoomMics::CleanNickName(packet, 49 + TUserInfo_Chat::kNickName, 38);
    const RoomPacketReader r(packet);
    const std::uint32_t operatorId = r.U32(8);
    const std::string operatorLink = MemberLink(operatorId, r.ShortString(16, 30), ~0u);
    // The operator's short string[30] takes bytes 16 to 46, so this flag follows at 47 and the
    // user record at 49. Any value but 1 counts as a removal, which sets role 0.
    const bool add = r.U16(47) == 1;
    const auto record = TUserInfo_Chat::Read(packet, 49);
    if (!record) return;
    const std::uint32_t memberId = record->UserID();
    TUserInfo_Chat* m = ctx_.Members.Find(memberId);
    if (!m || memberId == 0) return;
    const std::uint32_t own = ctx_.OwnID();
    TakeRole(*m, *record, add ? 13 : 0, memberId == own);
    if (add) {
        if (memberId == own) {
            Tip(1, kPrivate, "你被" + operatorLink + "加为本房间的管理员");
        } else if (operatorId == own) {
            Tip(1, kPrivate, Link(*m) + "被你加为本房间的管理员!");
            // The open window is extended only when the own user did the adding; a manager added
            // by someone else gives a line in the public pane.
            if (view_.IsRoomManageOpen()) {
                view_.AddMngListItem(TMngList::Manager, std::to_string(memberId), m->NickName());
            }
        } else {
            Tip(1, kPublic, Link(*m) + "被" + operatorLink + "加为本房间的管理员!");
        }
    } else if (memberId == own) {
        Tip(1, kPrivate, "你被" + operatorLink + "取消管理员身份");
    } else if (operatorId == own) {
        Tip(1, kPrivate, Link(*m) + "被你取消管理员身份!");
    } else {
        Tip(1, kPublic, Link(*m) + "被" + operatorLink + "取消管理员身份!");
    }
    ctx_.Members.RefreshViews();
    ctx_.Members.RepaintViews();
}

void TRoomManage::HandleManagerOperationAnswer(RoomPacket& packet) {
    const RoomPacketReader r(packet);
    // Two forms of the name are needed: the escaped one goes into the tips, which are HTML, and
    // the unescaped one into the window's list.
    const std::string nickname = StripAngleChars(r.ShortString(22, 50));
    const std::string shown = EscapeHtml(nickname);
    switch (r.U32(18)) {
        case 1:
            Tip(1, kPrivate, "隐身用户不能添加或者删除管理员, 操作失败！");
            break;
        case 2:
            Tip(1, kPrivate, "您没有添加或者删除管理员权限，操作失败！");
            break;
        case 3:
            Tip(1, kPrivate, "游客不能被加管，操作失败！");
            break;
        case 4:
            Tip(1, kPrivate, "被操作用户已经是管理员，操作失败！");
            break;
        case 5:
            Tip(1, kPrivate, shown + "被你取消了管理员身份！");
            break;
        case 6:
            Tip(1, kPrivate, "该用户不存在！");
            break;
        case 7:
            Tip(1, kPrivate, shown + "被你加为管理员身份！");
            if (!view_.IsRoomManageOpen()) break;
            // The member's id follows the short string[50] that starts at 22: 22 + 1 + 50 = 73.
            view_.AddMngListItem(TMngList::Manager, std::to_string(r.U32(73)),
                                 std::string(TrimBlanks(nickname)));
            break;
        default:
            break;
    }
}

void TRoomManage::HandleSettings(RoomPacket& packet) {
    auto room = TRoomInfo_Chat::Read(packet, 20);
    if (!room) return;
    CleanRoomText(*room, &TRoomInfo_Chat::Name, &TRoomInfo_Chat::SetName);
    CleanRoomText(*room, &TRoomInfo_Chat::Description, &TRoomInfo_Chat::SetDescription);
    CleanRoomText(*room, &TRoomInfo_Chat::WelcomeStyle, &TRoomInfo_Chat::SetWelcomeStyle);
    const TUserInfo_Chat& self = ctx_.OwnUser();
    // Keeps the cleaned record as the base for ApplyRoomSettings, so a save also sends back the
    // cleaned name, description and welcome style.
    shownRoom_ = *room;
    view_.ShowRoomManage(SettingsFromRoom(*room), self.Level().Id(), self.Role().Id());
}

void TRoomManage::HandleManagerList(RoomPacket& packet) {
    FillMemberList(view_, packet, TMngList::Manager);
}

void TRoomManage::HandleRoomChanged(RoomPacket& packet) {
    auto room = TRoomInfo_Chat::Read(packet, 16);
    if (!room) return;
    CleanRoomText(*room, &TRoomInfo_Chat::Description, &TRoomInfo_Chat::SetDescription);
    // The window keeps talking to the server it entered.
    room->SetServerAddr(ctx_.RoomInfo.ServerAddr());
    // Has to be done before the record is stored below, which replaces ctx_.RoomInfo whole and the
    // old address and port with it.
    room->SetServerPort(ctx_.RoomInfo.ServerPort());
    ctx_.RoomInfo = *room;
    view_.SetRoomMemo(room->Description());
    view_.AddSystemLine(2, kPublic, "房间信息已改变", "[房间提示]:");
}

void TRoomManage::HandleRoomNoticePublished(RoomPacket& packet) {
    TRoomMics::CleanNickName(packet, 20, 30);
    const RoomPacketReader r(packet);
    const std::uint32_t publisher = r.U32(8);
    // The publisher's name fills 20 to 50, the text length stands at 51 and the text begins at 55.
    const std::string text = r.Text(55, r.U32(51));
    view_.AddSystemLine(
        5, kPrivate, SanitizeRoomHtml(StripLinks(text)),
        "[提示]: " + MemberLink(publisher, r.ShortString(20, 30), ~0u) + "发布房间公告");
}

void TRoomManage::HandleLoudspeakerMessage(RoomPacket& packet) {
    if (loudspeakerOn_) view_.ShowLoudspeakerPacket(packet);
}

void TRoomManage::HandleLoudspeakerCharge(RoomPacket& packet) {
    const RoomPacketReader r(packet);
    // Charges for other users are ignored, as only the own balance is shown.
    if (r.U32(8) != ctx_.OwnID()) return;
    switch (r.U32(16)) {
        case 0: {
            TUserInfo_Chat& self = ctx_.OwnUser();
            // The packet brings the new balance, not the price, so it is set rather than
            // subtracted. The views are then fed from the updated record.
            self.SetCoins(r.U32(20));
            view_.ShowUserMoney(self.Coins());
            view_.ShowGiftValue(self.GiftValue());
            break;
        }
        case 7:
            Tip(2, kPrivate, "您的实际余额不足！");
            break;
        default:
            break;
    }
}

void TRoomManage::HandleAnnouncement(RoomPacket& packet) {
    const RoomPacketReader r(packet);
    // The announcement's own tags are removed first, so the only markup left for the sanitizer is
    // the font wrapper added here.
    const std::string text = StripHtmlTags(r.Text(221, r.U32(217)));
    view_.AddPrivateHtml(SanitizeRoomHtml(
        "<font style=\"font:10pt 宋体;color:#ff0000\">系统公告：" + text + "</FONT></BR>"));
}

void TRoomManage::HandleRestartNotice(RoomPacket& packet) {
    const RoomPacketReader r(packet);
    // The length byte stands at 16, so the text can use what follows it: a 50-byte packet leaves
    // 50 - 17 = 33 bytes. A blank reason drops out together with its comma.
    const std::string reason(TrimBlanks(r.ShortString(16, packet.size() - 17)));
    Tip(2, kPrivate,
        "由于" + (reason.empty() ? std::string() : EscapeHtml(reason) + ",") +
            "10分钟之后房间重启！");
}

void TRoomManage::HandleDiceThrown(RoomPacket& packet) {
    const RoomPacketReader r(packet);
    const TUserInfo_Chat* m = ctx_.Members.Find(r.U32(8));
    // A throw by someone who isn't in the list is dropped, since the line needs his link.
    if (!m || m->UserID() == 0) return;
    view_.ShowDice("[提示]:" + Link(*m) + "掷出骰子", r.I32(16), r.I32(20), r.I32(24));
}

// Ends the wait for an address request and shows the outcome: -1 for a member who is gone, 0 with
// an address, 1 for a failure. Other values show nothing.
void TRoomManage::HandleAddressAnswer(RoomPacket& packet) {
    const RoomPacketReader r(packet);
    const std::uint32_t memberId = r.U32(20);
    ctx_.OverTime.Remove(kAddressRequest, static_cast<std::int32_t>(memberId));
    const std::string id = std::to_string(memberId);
    const std::string link = "<a href=\"" + MemberTarget(memberId) + "\">[" + id + "]</a>";
    auto show = [this](const std::string& text) {
        view_.AddSystemLine(4, kPrivate, text, "查看IP:");
    };
    switch (r.I32(28)) {
        case -1:
            show("用户" + id + "已退出房间或不存在!");
            break;
        case 0: {
            const std::string address = IntToIP(r.U32(24));
            // The lookup answers later; the line waits for it while the pump goes on.
            view_.LookupLocation(address, [alive = std::weak_ptr<bool>(alive_), show, link,
                                           address](const std::string& location) {
                // The flag is checked before show runs, since show uses view_ through this. The
                // link and the address were copied into the callback because this handler's locals
                // are gone by then.
                const auto still = alive.lock();
                if (!still || !*still) return;
                show("用户" + link + "的IP:" + address + " 地址:" + EscapeHtml(location));
            });
            break;
        }
        case 1:
            show("查看用户" + link + "IP信息失败!");
            break;
        default:
            break;
    }
}

}  // namespace kal::room
