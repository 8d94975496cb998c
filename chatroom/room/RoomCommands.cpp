/*
 * Carries out what the own user does through the member menu, the management window and the
 * control panel, and applies the server's answers. A click usually checks rights and sends a
 * packet; the handlers set up in Register later update members, lists and tip lines. Some steps
 * need an earlier one: OpenMemberMenu stores the queue entry that SendQueueMove uses, and OnEnter
 * binds the microphone panels whose events drive recording. Members are looked up by id again when
 * a click or an answer arrives, since they may have left meanwhile.
 */
#include "chatroom/room/RoomCommands.h"

#include <charconv>

#include "chatroom/room/RoomContext.h"
#include "chatroom/room/RoomDispatcher.h"
#include "chatroom/room/RoomManage.h"
#include "chatroom/room/RoomMembers.h"
#include "chatroom/room/RoomMics.h"
#include "chatroom/room/RoomPrivateMics.h"
#include "chatroom/room/RoomText.h"
#include "chatroom/room/RoomView.h"
#include "chatroom/room/UserManage.h"

namespace kal::room {

// ---- the member menu ------------------------------------------------------------------

std::optional<QueueMove> QueueMoveOfCaption(std::string_view caption) {
    // The index of the caption is cast to the move, so the order of kQueueMenuCaptions must follow
    // the values of QueueMove; reordering one alone would send a different move from the one
    // clicked.
    for (std::size_t i = 0; i < kQueueMenuCaptions.size(); ++i) {
        if (kQueueMenuCaptions[i] == caption) return static_cast<QueueMove>(i);
    }
    return std::nullopt;
}

namespace {

bool OnAnyMic(std::uint8_t micType) { return micType >= 1 && micType <= 5; }

}  // namespace

// Starts with every item visible, enabled and under its first caption, then hides, disables or
// recaptions some from the rights and the member's state. The menu is indexed by SubMenuEnum, so
// its values must run from 0 without gaps. UserMenuClick computes the rights again when the click
// comes.
TMemberMenu BuildMemberMenu(const TMenuRights& rights, const TMenuMember& member,
                            bool queueHasFocus) {
    TMemberMenu menu;
    for (std::size_t i = 0; i < kSubMenuCount; ++i) {
        menu[i] = {static_cast<SubMenuEnum>(i), kSubMenuCaptions[i].First, true, true};
    }
    auto enable = [&menu](SubMenuEnum item, bool on) { menu[item].Enabled = on; };
    // Only switches to the second caption; when off, the first one set by the loop stays, so the
    // loop has to run before these calls.
    auto second = [&menu](SubMenuEnum item, bool on) {
        if (on) menu[item].Caption = kSubMenuCaptions[item].Second;
    };

    menu[smeSelectGive].Visible = false;
    menu[smeReqVideo].Visible = false;
    menu[smeForbidUserPriMic].Visible = false;

    enable(smeSeeIP, rights.SeeIP);
    enable(smeAddCancelMic, rights.Mic);
    // Managers can be added among members whose role is below 13, temporary managers only among
    // those with role 0. With both rights, a member of role 12 has the first item enabled and the
    // second disabled.
    enable(smeAddManager, rights.Manager && member.Role < 13);
    enable(smeAddTempManager, rights.TempManager && member.Role == 0);
    enable(smeDropUser, rights.Kick);
    enable(smeBannedChat, rights.ChatBan);
    enable(smeDropUserAndBlackUser, rights.BlackUser);
    enable(smeDropUserAndBlackIP, rights.BlackIP);
    // The queue item needs the focus as well as the right, because OpenMemberMenu stores the place
    // to move only for a menu opened from the queue.
    enable(smeSetMicOrder, rights.Queue && queueHasFocus);
    enable(smeAddMicTime, rights.MicTime);
    enable(smeDisableAudio, member.MicType == 1);
    enable(smeDisableVideo, member.MicType == 1);

    second(smeDisableChat, member.TextBlocked);
    second(smeDisableAudio, member.AudioBlocked);
    second(smeDisableVideo, member.VideoBlocked);
    second(smeAddCancelMic, OnAnyMic(member.MicType));
    second(smeBannedChat, member.Muted);
    return menu;
}

TMenuRights MenuRightsOf(const TUserInfo_Chat& self) {
    TMenuRights r;
    r.SeeIP = self.HasRight(RankSet::SeeIP);
    r.Mic = self.HasRight(RankSet::ForceMic);
    r.Manager = self.HasRight(RankSet::Managers);
    r.TempManager = self.HasRight(RankSet::TempManagers);
    r.Kick = self.HasRight(RankSet::Kick);
    r.ChatBan = self.HasRight(RankSet::ForbidChat);
    r.BlackUser = self.HasRight(RankSet::RemoveBlackUsers);
    r.BlackIP = self.HasRight(RankSet::BlackIP);
    r.Queue = self.HasRight(RankFlag::ArrangeQueue);
    r.MicTime = self.HasRight(RankFlag::AddMicTime);
    return r;
}

// ---- the area ------------------------------------------------------------------------------

using namespace commands;

namespace {

constexpr int kPrivate = 0;
constexpr int kPublic = 1;

// The whole trimmed text must be one decimal number: from_chars stops at the first other
// character, and the end test then rejects the text. "123a", an empty text, "-5" and "4294967296",
// which overflows 32 bits, all give nothing, while "0" is accepted.
std::optional<std::uint32_t> ParseUserID(std::string_view text) {
    text = TrimBlanks(text);
    std::uint32_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return id;
}

std::string Link(const TUserInfo_Chat& member) {
    return MemberLink(member.UserID(), member.NickName(), ~0u);
}

}  // namespace

TRoomCommands::TRoomCommands(TRoomContext& context, TRoomView& view) : TRoomArea(context, view) {}

// Has no null test, unlike the uses of the other areas, so ManageArea must be set before a command
// runs. MakeRoomAreas makes that area before this one.
TRoomManage& TRoomCommands::Manage() { return *ctx_.ManageArea; }

// Handlers that read fixed offsets rely on packets having at least the size the room code table
// lists. The lambdas hold this, so the area must outlive the dispatcher's use of them.
void TRoomCommands::Register(TRoomDispatcher& d) {
    d.On(kBlackUserListAnswer,
         [this](RoomPacket& p) { FillMemberList(view_, p, TMngList::BlackUser); });
    d.On(kTempManagerListAnswer,
         [this](RoomPacket& p) { FillMemberList(view_, p, TMngList::TempManager); });
    d.On(kBlackIPListAnswer, [this](RoomPacket& p) { HandleBlackIPList(p); });
    d.On(kBlackUserResult, [this](RoomPacket& p) { HandleBlackUserResult(p); });
    d.On(kSealResult, [this](RoomPacket& p) { HandleSealResult(p); });
    d.On(kTempManagerRemoved, [this](RoomPacket& p) { HandleTempManagerRemoved(p); });
    d.On(kViceOwnerChanged, [this](RoomPacket& p) { HandleViceOwner(p); });
    d.On(kQueueMoved, [this](RoomPacket& p) { HandleQueueMoved(p); });
    d.On(kQueueRefused, [this](RoomPacket& p) { HandleQueueRefused(p); });
    d.On(kBookmarkAnswer, [this](RoomPacket& p) { HandleBookmarkAnswer(p); });
    d.On(kCoinsCredited, [this](RoomPacket& p) { HandleCoinsCredited(p); });
    d.On(kRecordRequest, [this](RoomPacket& p) { DoCmdReqRecordAV(p); });
    d.On(kRecordAnswer, [this](RoomPacket& p) { DoAnsReqRecordAV(p); });
}

void TRoomCommands::Tip(int kind, int pane, const std::string& text) {
    view_.AddTipLine(kind, pane, text);
}

// ---- the member menu -----------------------------------------------------------------------

std::optional<TMemberMenu> TRoomCommands::OpenMemberMenu(std::uint32_t userId, bool queueHasFocus,
                                                         std::uint32_t queuePlace) {
    const TUserInfo_Chat& self = ctx_.OwnUser();
    const TUserInfo_Chat* m = ctx_.Members.Find(userId);
    if (userId == 0 || userId == self.UserID() || !m) return std::nullopt;
    TMenuMember member;
    member.UserID = userId;
    member.Role = m->Role().Id();
    member.MicType = m->MicType();
    member.Muted = m->Muted() != 0;
    if (const TRoomMembers* members = ctx_.MembersArea) {
        member.TextBlocked = members->IsTextBlocked(userId);
    }
    if (const TRoomMics* mics = ctx_.MicsArea) {
        member.AudioBlocked = mics->AudioBlocked(userId);
        member.VideoBlocked = mics->VideoBlocked(userId);
    }
    // The member and place are kept for SendQueueMove, which runs from a later click;
    // QueueMenuClick ignores the id it is given. A menu opened outside the queue leaves the
    // earlier pair as it was.
    if (queueHasFocus) {
        queueUserID_ = userId;
        queuePlace_ = queuePlace;
    }
    return BuildMemberMenu(MenuRightsOf(self), member, queueHasFocus);
}

void TRoomCommands::UserMenuClick(std::uint32_t userId, SubMenuEnum item) {
    TUserInfo_Chat* m = ctx_.Members.Find(userId);
    // Only the mute item tells the user that the member is gone; the next test drops other clicks
    // silently. Past both, m is valid throughout the switch.
    if (item == smeBannedChat && (!m || userId == 0)) {
        Tip(2, kPrivate, "你要禁言的用户已经不在本房间！");
        return;
    }
    if (!m || userId == 0) return;
    TRoomMembers* members = ctx_.MembersArea;
    TRoomMics* mics = ctx_.MicsArea;
    const TUserInfo_Chat& self = ctx_.OwnUser();
    const TMenuRights rights = MenuRightsOf(self);
    switch (item) {
        case smeSelectUse:
            view_.AddTarget(userId, m->NickName());
            break;
        case smeDispInfo:
            if (members) members->RequestUserInfo(userId);
            break;
        case smeSeeIP:
            Manage().SendAddressRequest(userId);
            break;
        case smeAddFreind:
            view_.ProposeFriend(userId, m->NickName());
            break;
        case smeDisableChat:
            if (members) members->ToggleTextBlocked(userId);
            break;
        case smeDisableAudio:
            if (mics) mics->SwitchMemberAudio(userId);
            break;
        case smeDisableVideo:
            if (mics) mics->SwitchMemberVideo(userId);
            break;
        case smeReqVideo:
            RequestPrivateView(*m);
            break;
        case smeAddCancelMic:
            if (!rights.Mic) {
                Tip(1, kPrivate, "您的权限不够！");
            } else if (userId != self.UserID() && mics) {
                if (m->MicType() >= mt_PubMic && m->MicType() <= mt_ChaPriMic) {
                    mics->TakeOffMic(userId);
                } else {
                    mics->PutOnMic(userId);
                }
            }
            break;
        case smeAddManager:
            if (ctx_.Members.IsVisitorWithoutRole(userId)) {
                Tip(1, kPrivate, "游客不能被加管！");
            } else if (!rights.Manager) {
                Tip(1, kPrivate, "您没有添加管理员的权限！");
            } else {
                Manage().SendAddManager(userId);
            }
            break;
        case smeAddTempManager:
            if (ctx_.Members.IsVisitorWithoutRole(userId)) {
                Tip(1, kPrivate, "游客不能被加临管！");
            } else if (!rights.TempManager) {
                Tip(1, kPrivate, "您没有添加临时管理员的权限！");
            } else if (m->Role().Id() != 0) {
                Tip(1, kPrivate, "添加失败,该用户是临管或是临管以上的级别！");
            } else {
                Manage().SendAddTempManager(userId);
            }
            break;
        case smeDropUser:
            if (rights.Kick) {
                // The second argument picks the variant: 1 is a plain kick, 2 and 3 come from the
                // items that also blacklist the user or his address. Those two need the kick right
                // besides their own, although the menu enables them without it.
                Manage().SendKick(userId, 1);
            } else {
                Tip(1, kPrivate, "您没有踢人的权限！");
            }
            break;
        case smeDropUserAndBlackUser:
            if (m->Level().Id() == kVisitorLevel) {
                Tip(1, kPrivate, "游客不能被黑用户！");
            } else if (rights.Kick && rights.BlackUser) {
                Manage().SendKick(userId, 2);
            } else {
                Tip(1, kPrivate, "您的权限不够！");
            }
            break;
        case smeDropUserAndBlackIP:
            if (rights.Kick && rights.BlackIP) {
                Manage().SendKick(userId, 3);
            } else {
                Tip(1, kPrivate, "您的权限不够！");
            }
            break;
        case smeBannedChat:
            if (!rights.ChatBan) {
                Tip(1, kPrivate, "你没有禁言该用户的权限！");
            } else {
                // Any muted byte but 0 means muted: the server is asked to lift it.
                Manage().SendMute(userId, m->Muted() != 0);
            }
            break;
        case smeAddMicTime:
            if (!rights.MicTime) {
                Tip(1, kPrivate, "您的权限不够！");
            } else if (m->MicTimeAllowed() >= kFreeMicTime) {
                Tip(1, kPrivate, "此麦是非自由麦，添加麦时操作失败");
            } else {
                if (mics) mics->AddMicTime(userId);
            }
            break;
        default:
            break;
    }
}

// Works down a list of refusals and asks for the view only when none applies. The order decides
// the tip: with a panel already open for the member, that tip wins even if he is on the public
// microphone.
void TRoomCommands::RequestPrivateView(const TUserInfo_Chat& m) {
    TRoomPrivateMics* privateMics = ctx_.PrivateMicsArea;
    const TUserInfo_Chat& self = ctx_.OwnUser();
    if (privateMics && privateMics->HasPrivatePanel(m.UserID())) {
        Tip(2, kPrivate, "你已经打开了该用户的私麦！");
    } else if (self.IsRegisteredOrVisitor() && self.Role().Id() == 0 &&
               m.MicType() == mt_ChePriMic) {
        Tip(2, kPrivate, "您是注册用户，不能连接需确认可连接的麦！");
    } else if (m.MicType() == mt_PubMic) {
        Tip(2, kPrivate, "该用户已经上了公麦！");
    } else if (privateMics) {
        privateMics->RequestPrivateView(m.UserID());
    }
}

void TRoomCommands::QueueMenuClick(std::uint32_t, std::string_view caption) {
    if (const auto move = QueueMoveOfCaption(caption)) SendQueueMove(*move);
}

void TRoomCommands::SendQueueMove(QueueMove move) {
    // Places count from 0. With 3 members queued, place 0 cannot go up and place 2 cannot go down,
    // so no packet is sent for them. Returning for fewer than 2 also keeps count - 1 from wrapping
    // when the queue is empty.
    const std::size_t count = QueueCount();
    if (count < 2) return;
    const bool upwards = move == QueueMove::ToTop || move == QueueMove::Up;
    if (upwards && queuePlace_ == 0) return;
    if (!upwards && queuePlace_ >= count - 1) return;
    ctx_.Send(ctx_.Packet(kQueueMove, kQueueMoveSize)
                  .U32(31, queueUserID_)
                  .U32(35, queuePlace_)
                  .U8(39, static_cast<std::uint8_t>(move)));
}

// ---- the management window's member operations ------------------------------------------------

void TRoomCommands::SendMemberOperation(std::uint32_t code, std::uint16_t operation,
                                        std::uint32_t userId) {
    // The operation stands at 26 and the id at 28. SendTempManager has the same packet size but
    // the reverse order, id at 26 and operation at 30, so it cannot go through here.
    ctx_.Send(ctx_.Packet(code, kMemberOperationSize).U16(26, operation).U32(28, userId));
}

void TRoomCommands::SendBlackUser(std::uint16_t operation, std::uint32_t userId) {
    SendMemberOperation(kBlackUser, operation, userId);
}

void TRoomCommands::SendViceOwner(std::uint16_t operation, std::uint32_t userId) {
    SendMemberOperation(kViceOwner, operation, userId);
}

void TRoomCommands::SendBlackIP(std::uint16_t operation, std::string_view address) {
    // 15 characters hold the longest dotted address: four groups of three digits and three dots, 4
    // * 3 + 3.
    ctx_.Send(ctx_.Packet(kBlackIP, kBlackIPSize).U16(26, operation).ShortString(28, address, 15));
}

void TRoomCommands::SendTempManager(std::uint32_t userId, std::uint16_t operation) {
    ctx_.Send(ctx_.Packet(kTempManager, kMemberOperationSize).U32(26, userId).U16(30, operation));
}

// The settings right alone is not enough: the level must be 1 to 4 or the role 5 to 11. A vice
// owner, whose role HandleViceOwner sets to 12, therefore passes only through his level.
bool TRoomCommands::MayChangeViceOwners() const {
    const TUserInfo_Chat& self = ctx_.OwnUser();
    const std::uint8_t level = self.Level().Id();
    const std::uint8_t role = self.Role().Id();
    return self.HasRight(RankFlag::ChangeSettings) &&
           ((level >= 1 && level <= 4) || (role >= 5 && role <= 11));
}

// The text is an address for the two address operations and a user id for the others, so the
// address branch must come before ParseUserID, which would reject dotted text.
void TRoomCommands::RoomMngOperate(int operation, std::string_view text) {
    const TUserInfo_Chat& self = ctx_.OwnUser();
    if (operation == kAddBlackIP || operation == kRemoveBlackIP) {
        if (!self.HasRight(RankSet::BlackIP)) {
            Tip(1, kPrivate, "您没有黑用户IP的权限，操作失败！");
            return;
        }
        const std::string address(TrimBlanks(text));
        if (address.empty()) return;
        SendBlackIP(operation == kAddBlackIP ? 1 : 2, address);
        if (operation == kAddBlackIP) {
            view_.AddMngListItem(TMngList::BlackIP, address, {});
        } else {
            view_.RemoveSelectedMngListItem(TMngList::BlackIP);
        }
        return;
    }
    const auto id = ParseUserID(text);
    // Text that is not a number and the own id are both dropped without a tip, so nobody can act
    // on himself here.
    if (!id || *id == self.UserID()) return;
    switch (operation) {
        case kAddBlackUser:
            // No list entry is made yet: the server's verdict reaches HandleBlackUserResult, which
            // adds the entry on success.
            SendBlackUser(1, *id);
            break;
        case kRemoveBlackUser:
            if (!self.HasRight(RankSet::RemoveBlackUsers)) {
                Tip(1, kPrivate, "您没有删除黑名单的权限，操作失败！");
                return;
            }
            SendBlackUser(2, *id);
            view_.RemoveSelectedMngListItem(TMngList::BlackUser);
            break;
        case kAddManagerOp:
            if (!self.HasRight(RankSet::Managers)) {
                Tip(1, kPrivate, "您没有添加管理员的权限，操作失败！");
                return;
            }
            Manage().SendManagerOperation(1, *id);
            break;
        case kRemoveManagerOp:
            if (!self.HasRight(RankSet::Managers)) {
                Tip(1, kPrivate, "您没有删除管理员权限，操作失败！");
                return;
            }
            Manage().SendManagerOperation(2, *id);
            view_.RemoveSelectedMngListItem(TMngList::Manager);
            break;
        case kRemoveTempManagerOp:
            if (!self.HasRight(RankSet::TempManagers)) return;
            SendTempManager(*id, 2);
            view_.RemoveSelectedMngListItem(TMngList::TempManager);
            break;
        case kAddViceOwner: {
            // A full list is refused before any right is looked at.
            const std::vector<std::uint32_t> vice = view_.ViceOwnerList();
            if (vice.size() >= kMaxViceOwners) {
                Tip(1, kPrivate, "副房主已满，添加失败");
                return;
            }
            if (!MayChangeViceOwners()) {
                Tip(1, kPrivate, "您没有添加或者删除副房主的权限！");
                return;
            }
            // Somebody already listed is not sent again. The new entry itself is made by
            // HandleViceOwner once the server confirms.
            if (std::find(vice.begin(), vice.end(), *id) != vice.end()) return;
            SendViceOwner(1, *id);
            break;
        }
        case kRemoveViceOwner:
            // The entry goes at once, so HandleViceOwner has nothing to take off the list when the
            // removal is confirmed.
            view_.RemoveViceOwner(*id);
            SendViceOwner(2, *id);
            break;
        default:
            break;
    }
}

// ---- the control panel -----------------------------------------------------------------------

void TRoomCommands::OnCollectRoom() { ctx_.Send(ctx_.Packet(kBookmarkRoom, 26)); }

void TRoomCommands::OnSealRoom() {
    if (!ctx_.OwnUser().HasRight(RankFlag::SealRoom)) {
        Tip(1, kPrivate, "您没有查封房间的权限！");
        return;
    }
    if (!view_.AskOkCancel("确定要查封此房间吗？", "查封房间")) return;
    RoomPacketWriter w = ctx_.Packet(kSealRoom, 26);
    w.ZeroSession();
    ctx_.Send(w);
}

// These switches pass the flag on without inverting it, so its meaning rests with the receiver and
// not with the names here. The loudspeaker switch goes to the management area, the others to the
// view.
void TRoomCommands::SetForbidPubView(bool on) { view_.SetPublicScroll(on); }
void TRoomCommands::SetForbidPriView(bool on) { view_.SetPrivateScroll(on); }
void TRoomCommands::SetForbidPubMsg(bool on) { view_.SetDisReceChat(on); }
void TRoomCommands::SetForbidGiftMsg(bool on) { view_.SetDisReceGiveInfo(on); }
void TRoomCommands::SetForbidInOutmsg(bool on) { view_.SetDisReceComeAndOut(on); }
void TRoomCommands::SetForbidLabaMsg(bool on) { Manage().SetLoudspeakerOn(on); }

// ---- recording -------------------------------------------------------------------------------

void TRoomCommands::OnTick() {
    const std::uint32_t now = ctx_.Now();
    // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFF00 to 0x100 gives
    // 0x200, that is 512.
    const std::uint32_t elapsed = now - micTimeTick_;
    if (elapsed < kMicTimeStep) return;
    micTimeTick_ = now;
    TRoomMics* mics = ctx_.MicsArea;
    for (int slot = 0; mics && slot < 4; ++slot) {
        TRoomMicPanel* panel = mics->MicPanel(slot);
        if (!panel || !panel->Active() || panel->UserID() == 0) continue;
        TUserInfo_Chat* m = ctx_.Members.Find(panel->UserID());
        if (!m) continue;
        const std::uint32_t allowed = m->MicTimeAllowed();
        // An allowance of 0 or of all bits set is not counted down, and the member's used time
        // stays unchanged.
        if (allowed == 0 || allowed == 0xFFFFFFFFu) continue;
        // Adds the time that really passed, not a fixed step, so late ticks lose nothing. With
        // 60000 allowed and 59500 used, 1000 more makes 60500, and the panel gets -500: the cast
        // turns the wrapped difference negative.
        m->SetMicTimeUsed(m->MicTimeUsed() + elapsed);
        panel->SetMicCanUser(static_cast<std::int32_t>(allowed - m->MicTimeUsed()));
    }
}

void TRoomCommands::OnEnter() {
    // Sets the start for OnTick; with an older value the first step would charge members for time
    // before the room was entered.
    micTimeTick_ = ctx_.Now();
    TRoomMics* mics = ctx_.MicsArea;
    if (!mics) return;
    // Other areas may bind their own panel events too: theirs run first.
    mics->OnPanelCreated = [this,
                            previous = std::move(mics->OnPanelCreated)](TRoomMicPanel& panel) {
        // The earlier handler was moved into this one and is called first; assigning without it
        // would cut off whichever area had set it.
        if (previous) previous(panel);
        BindRecording(panel);
    };
    // The hook above reaches only panels created from now on; those that already exist are bound
    // here.
    for (int slot = 0; slot < 4; ++slot) {
        if (TRoomMicPanel* panel = mics->MicPanel(slot)) BindRecording(*panel);
    }
}

// Assigns the three events, so binding a panel twice still leaves one handler for each. The
// lambdas hold this, so the area must live as long as the panels can raise events.
void TRoomCommands::BindRecording(TRoomMicPanel& panel) {
    panel.OnReqRecordAV = [this](TRoomMicPanel& p, std::uint32_t userId, const std::string&, bool) {
        RecvReqRecordAV(p, userId);
    };
    panel.OnCaptureVideo = [this](TRoomMicPanel&, std::uint32_t, const std::string& path, bool) {
        RecvOnCaptureVideo(path);
    };
    panel.OnRecordAV = [this](TRoomMicPanel&, std::uint32_t, const std::string& path,
                              bool started) { RecvOnRecordAV(path, started); };
}

void TRoomCommands::RecvReqRecordAV(TRoomMicPanel& panel, std::uint32_t userId) {
    if (userId == 0) return;
    // The own video needs no consent, so recording starts directly. For another member a request
    // is sent, and StartRecord waits for DoAnsReqRecordAV.
    if (userId == ctx_.OwnID()) {
        panel.StartRecord();
        return;
    }
    ctx_.Send(ctx_.Packet(kRecordRequest, kRecordRequestSize).U32(26, userId));
    if (const TUserInfo_Chat* m = ctx_.Members.Find(userId)) {
        Tip(0, kPrivate, "你请求录制用户" + Link(*m) + "的视频，请等待应答！");
    }
}

void TRoomCommands::RecvOnCaptureVideo(std::string_view path) {
    view_.AddSystemLine(2, kPrivate, "你抓的图片被保存在 " + EscapeHtml(path), "提示:");
}

void TRoomCommands::RecvOnRecordAV(std::string_view path, bool started) {
    // Only the end of a recording is reported. The path is escaped so that a "&" in it is not read
    // as markup.
    if (!started) Tip(0, kPrivate, "提示：你的录像文件被保存在 " + EscapeHtml(path));
}

void TRoomCommands::DoCmdReqRecordAV(RoomPacket& packet) {
    // The server relays the request as its sender wrote it; the swap puts the addressee at +8
    // and the requester at +26 (the minimum size keeps both inside the packet).
    for (std::size_t i = 0; i < 4; ++i) std::swap(packet[8 + i], packet[26 + i]);
    const RoomPacketReader r(packet);
    const std::uint32_t addressee = r.U32(8);
    const std::uint32_t requesterId = r.U32(26);
    const TUserInfo_Chat& self = ctx_.OwnUser();
    const TUserInfo_Chat* requester = ctx_.Members.Find(requesterId);
    // Requests from people not in the room, or meant for another user, get no answer; past this
    // line one is sent, even for a refusal.
    if (!requester || requesterId == 0 || addressee != self.UserID()) return;
    bool accepted = false;
    // Policy 0 accepts, 1 asks the user, and any other value leaves accepted false, which refuses
    // without a question.
    switch (view_.RecordingPolicy()) {
        case 0:
            accepted = true;
            break;
        case 1:
            accepted = view_.AskYesNo(requester->NickName() + "[" + std::to_string(requesterId) +
                                          "]请求录制你的视频,是否同意?",
                                      "提示");
            break;
        default:
            break;
    }
    // The byte at +20 is the own microphone type, which DoAnsReqRecordAV on the requester's side
    // tests before it starts recording.
    RoomPacketWriter w(kRecordAnswerSize, kRecordAnswer);
    w.U32(8, addressee)
        .U32(12, ctx_.RoomInfo.RoomID())
        .U8(20, self.MicType())
        .U32(21, requesterId)
        .U8(25, accepted ? 1 : 0);
    ctx_.Send(w);
}

void TRoomCommands::DoAnsReqRecordAV(RoomPacket& packet) {
    const RoomPacketReader r(packet);
    // The ids are read the other way round from how DoCmdReqRecordAV wrote them: +8 is the
    // requester, who must be the own user, and +21 the member who answered.
    if (r.U32(8) != ctx_.OwnID()) return;
    const std::uint32_t memberId = r.U32(21);
    const TUserInfo_Chat* m = ctx_.Members.Find(memberId);
    if (!m || memberId == 0) return;
    if (r.U8(25) == 0) {
        Tip(0, kPrivate, "用户" + Link(*m) + "拒绝你的录制视频请求！");
    } else if (r.U8(20) == 1) {
        // The panel is searched for now, not remembered from the request, since the member may
        // have changed slot while the answer was pending.
        for (int slot = 0; slot < 4 && ctx_.MicsArea; ++slot) {
            TRoomMicPanel* panel = ctx_.MicsArea->MicPanel(slot);
            if (panel && panel->Active() && panel->UserID() == memberId) {
                panel->StartRecord();
                break;
            }
        }
        view_.AddSystemLine(
            2, kPrivate, "用户" + Link(*m) + "同意你的录制视频请求，视频已经开始录制！", "提示:");
    }
}

// ---- answers ---------------------------------------------------------------------------------

void TRoomCommands::HandleBlackIPList(RoomPacket& packet) {
    if (!view_.IsRoomManageOpen()) return;
    const RoomPacketReader r(packet);
    // The announced number is limited to the entries that arrived. Each takes 16 bytes, a length
    // byte and 15 of text, so a packet of 72 bytes yields at most (72 - 24) / 16 = 3.
    const std::size_t n = r.Count(r.U32(20), 24, 16);
    for (std::size_t i = 0; i < n; ++i) {
        view_.AddMngListItem(TMngList::BlackIP, r.ShortString(24 + 16 * i, 15), {});
    }
}

void TRoomCommands::HandleBlackUserResult(RoomPacket& packet) {
    const RoomPacketReader r(packet);
    const std::uint32_t id = r.U32(28);
    // The nickname takes the rest of the packet: its length byte is at 32, so a packet of 45 bytes
    // leaves 12 for the text. The minimum size of 33 in the code table keeps the subtraction from
    // wrapping.
    const std::string nickname = StripAngleChars(r.ShortString(32, packet.size() - 33));
    switch (r.I16(26)) {
        case -2:
            Tip(0, kPrivate, "被操作用户" + std::to_string(id) + "是游客，不能被黑用户！");
            break;
        case -1:
            Tip(0, kPrivate, "你的权限不够，操作失败！");
            break;
        case 0:
            // The list entry that RoomMngOperate left out is made here, if the window is still
            // open. The list gets the plain nickname, the tip the escaped one.
            if (view_.IsRoomManageOpen()) {
                view_.AddMngListItem(TMngList::BlackUser, std::to_string(id), nickname);
            }
            Tip(0, kPrivate, EscapeHtml(nickname) + "被你加为黑名单！");
            break;
        case 1:
            Tip(0, kPrivate, "用户不存在！");
            break;
        case 3:
            Tip(0, kPrivate, EscapeHtml(nickname) + "被你取消黑名单！");
            break;
        default:
            break;
    }
}

void TRoomCommands::HandleSealResult(RoomPacket& packet) {
    const RoomPacketReader r(packet);
    std::string text;
    switch (r.I32(16)) {
        case -2:
            text = "查封房间失败！";
            break;
        case -1:
            text = "您的权限不够！";
            break;
        case 0:
            text = "查封房间成功！";
            break;
        default:
            break;
    }
    view_.ShowMessage(text, "查封房间");
}

void TRoomCommands::HandleTempManagerRemoved(RoomPacket& packet) {
    const RoomPacketReader r(packet);
    const std::uint32_t operatorId = r.U32(8);
    const std::uint32_t memberId = r.U32(47);
    TUserInfo_Chat* m = ctx_.Members.Find(memberId);
    if (!m || memberId == 0) return;
    m->Role().SetId(0);
    // Names come from the packet, so the operator need not be in the member list. Each is a short
    // string of 1 + 30 bytes; the second ends at 55 + 31 = 86, the minimum size in the code table.
    const std::string o = MemberLink(operatorId, StripAngleChars(r.ShortString(16, 30)), ~0u);
    const std::string member = MemberLink(memberId, StripAngleChars(r.ShortString(55, 30)), ~0u);
    const std::uint32_t own = ctx_.OwnID();
    if (memberId == own) {
        Tip(1, kPrivate, "你被" + o + "取消临时管理员身份！");
    } else if (operatorId == own) {
        Tip(1, kPrivate, member + "被你取消临时管理员身份！");
    } else {
        Tip(1, kPublic, member + "被" + o + "取消临时管理员身份！");
    }
    ctx_.Members.RepaintViews();
}

void TRoomCommands::HandleViceOwner(RoomPacket& packet) {
    const RoomPacketReader r(packet);
    // The refusal text shares the packet with the success fields, so it is looked at first; when
    // there is one, nothing else is applied.
    const std::string refusal = StripHtmlTags(r.ShortString(899, 50));
    if (!refusal.empty()) {
        Tip(1, kPrivate, EscapeHtml(refusal));
        return;
    }
    const auto record = TUserInfo_Chat::Read(packet, 16);
    if (!record) return;
    const std::uint32_t operatorId = r.U32(8);
    const std::uint32_t memberId = record->UserID();
    // The member record starts at 16 and is 881 bytes long, as in the member list, so the
    // operation byte follows at 16 + 881 = 897.
    const std::uint8_t operation = r.U8(897);
    const std::uint32_t own = ctx_.OwnID();
    const std::string nickname = EscapeHtml(StripAngleChars(record->NickName()));
    // The list is changed only on the operator's side, and only for an addition; for a removal
    // RoomMngOperate took the entry out already, so just the tip remains.
    if (operatorId == own) {
        if (operation == 1 && memberId != 0) {
            view_.AddViceOwner(memberId);
            Tip(1, kPrivate, nickname + "被你加为本房副房主");
        } else if (operation == 2) {
            Tip(1, kPrivate, nickname + "被你取消本房副房主身份");
        }
    }
    TUserInfo_Chat* m = ctx_.Members.Find(memberId);
    // Operation 1 gives role 12 and operation 2 sets role 0, for the own user as for others in the
    // room; other values change no role.
    if (m && memberId != 0 && (operation == 1 || operation == 2)) {
        TakeRole(*m, *record, operation == 1 ? 12 : 0, memberId == own);
        ctx_.Members.RefreshViews();
    }
    ctx_.Members.RepaintViews();
}

void TRoomCommands::HandleQueueMoved(RoomPacket& packet) {
    const RoomPacketReader r(packet);
    const std::uint32_t operatorId = r.U32(8);
    const TUserInfo_Chat* o = ctx_.Members.Find(operatorId);
    // Both the operator and the member at +27 must be in the room, or the whole new order is
    // ignored.
    if (!o || operatorId == 0 || !ctx_.Members.Find(r.U32(27))) return;
    // The queue is rebuilt from the list the packet carries: every listed member takes the
    // place of his entry.
    const std::size_t n = r.Count(r.U32(36), 40, 8);
    std::vector<std::uint32_t> queue;
    queue.reserve(n);
    // Entries are 8 bytes with the id in the first 4; the other 4 are not read, since the place
    // follows from the order.
    for (std::size_t i = 0; i < n; ++i) queue.push_back(r.U32(40 + 8 * i));
    RebuildQueue(queue);
    if (operatorId != ctx_.OwnID()) {
        Tip(2, kPublic, "用户" + Link(*o) + "调整麦序成功！");
    } else {
        Tip(2, kPrivate, "调整麦序成功！");
    }
}

std::size_t TRoomCommands::QueueCount() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < ctx_.Members.Count(); ++i) {
        const TUserInfo_Chat* m = ctx_.Members.Get(i);
        if (m->UserID() != 0 && m->MicType() == mt_SetterMic) ++n;
    }
    return n;
}

void TRoomCommands::RebuildQueue(const std::vector<std::uint32_t>& queue) {
    view_.ClearQueueTree();
    std::size_t shown = 0;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        TUserInfo_Chat* m = ctx_.Members.Find(queue[i]);
        if (!m || queue[i] == 0) continue;
        m->SetMicType(mt_SetterMic);
        // The place is the index in the packet's list, even when an earlier id was skipped: for 5,
        // 9, 7 with 9 not in the room, 5 gets place 0 and 7 gets place 2, while the caption shows
        // 2.
        m->SetQueuePlace(static_cast<std::int16_t>(i));
        view_.AddToQueueTree(m);
        ++shown;
    }
    view_.SetQueueTabCaption("麦序(" + std::to_string(shown) + ")");
    ctx_.Members.RepaintViews();
}

void TRoomCommands::HandleQueueRefused(RoomPacket&) {
    Tip(1, kPrivate, "您的权限不够， 调整麦序失败！");
}

void TRoomCommands::HandleBookmarkAnswer(RoomPacket& packet) {
    const RoomPacketReader r(packet);
    Tip(1, kPrivate,
        "收藏房间" + std::to_string(r.U32(12)) + (r.U32(16) == 0 ? "成功！" : "失败！"));
}

void TRoomCommands::HandleCoinsCredited(RoomPacket& packet) {
    const RoomPacketReader r(packet);
    TUserInfo_Chat& self = ctx_.OwnUser();
    const std::int32_t amount = r.I32(26);
    // The amount is added to the balance and is not a new total: 100 coins and 50 credited give
    // 150. Zero and negative amounts are dropped, which also makes the cast to unsigned exact.
    if (r.U32(8) != self.UserID() || amount <= 0) return;
    self.SetCoins(self.Coins() + static_cast<std::uint32_t>(amount));
    view_.ShowUserMoney(self.Coins());
}

}  // namespace kal::room
