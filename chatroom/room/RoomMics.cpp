/*
 * Turns the server's microphone packets into member records, system lines and panel calls, and
 * sends the own user's requests the other way. Register binds one handler to each packet code, and
 * notices about a member are dropped when ListedMember finds no record for him. The own public
 * microphone runs from ReqMic over OnMicGranted, which starts the sender, and OnMicChanged, which
 * attaches the capture to a panel, to OnMicLeft or OnLeave, which take it back. The audio and
 * video switches belong to slots and outlast their holders, while the blocked sets are keyed by
 * member id. Panels and sender may be null, so state is kept whether or not they exist.
 */
#include "chatroom/room/RoomMics.h"

#include <algorithm>
#include <string_view>

#include "avengine/AVSet.h"
#include "avengine/kalMixer.h"
#include "chatroom/room/RoomContext.h"
#include "chatroom/room/RoomDispatcher.h"
#include "chatroom/room/RoomMedia.h"
#include "chatroom/room/RoomMembers.h"
#include "chatroom/room/RoomPrivateMics.h"
#include "chatroom/room/RoomText.h"
#include "chatroom/room/RoomView.h"
#include "platform/base/Folders.h"
#include "platform/base/Gbk.h"

namespace kal::room {
namespace {

// Microphone entry of 8000 and 20122, 21 bytes.
struct MicEntry {
    // The packed length on the wire: 4+2+1+4+2+4+4 = 21. Padding makes sizeof larger, so list
    // offsets must step by this constant.
    static constexpr std::size_t kSize = 21;
    std::uint32_t UserID;
    std::int16_t Slot;
    std::uint8_t Type;
    std::uint32_t RelayIP;
    std::uint16_t RelayPort;
    std::uint32_t TimeUsed;
    std::uint32_t TimeAllowed;

    // The braces fill the fields in declaration order, so reordering the members would silently
    // change which bytes each one receives.
    static MicEntry Read(const RoomPacketReader& r, std::size_t at) {
        return {r.U32(at),      r.I16(at + 4),  r.U8(at + 6),  r.U32(at + 7),
                r.U16(at + 11), r.U32(at + 13), r.U32(at + 17)};
    }
};

// Indexed by the result of 30002. Result 3 gives the fourth text; 0 is success and its empty text
// is not shown. OnRequestAnswer takes its upper bound from the array size, so a new text belongs
// at the end.
constexpr std::string_view kRequestAnswers[] = {
    "",
    "权限不够",
    "你已在麦序",
    "上麦间隔时间未到",
    "你被禁止上私麦",
    "你已经在私麦上了,并且当前状态和请求的状态一致",
    "本房间未开启自动排麦，麦序已满，请先将麦上用户抱下或有空麦时再上麦",
    "当前麦状态和你请求一样，请求失败！",
    "麦序已满，你已在排麦列表等待",
};

// 9014: the line by reason, around the two name texts.
std::string LeftLine(int reason, const std::string& m, const std::string& o) {
    // Both names arrive already formatted by NameText. Reasons 5 to 12 are moves between kinds of
    // microphone, and OnMicLeft tests that same range for the button caption, so renumbering must
    // touch both places.
    switch (reason) {
        case 1:
            return m + " 因上麦时间到下麦";
        case 2:
            return m + " 因网络通讯差下麦";
        case 3:
            return m + " 被 " + o + " 强制下麦";
        case 4:
            return m + " 因 " + o + " 上麦而下麦";
        case 5:
            return m + " 因为上排麦而下公麦";
        case 6:
            return m + " 因为上排麦而下私麦";
        case 7:
            return m + " 被 " + o + " 强制下私麦，邀请上公麦";
        case 8:
            return m + " 因为上公麦而下私麦";
        case 9:
            return m + " 因为上私麦而下公麦";
        case 10:
            return m + " 因为上私麦而下排麦";
        case 11:
            return m + " 因为上公麦而下排麦";
        case 12:
            return m + " 被 " + o + " 由排麦抱上公麦";
        case 13:
            return m + "因为公麦被关闭而强制下麦";
        default:
            return m + " 下麦成功";
    }
}

// The operator of 9014 when the system acted.
constexpr std::int32_t kSystemRelogin = -2;
// Compared as a signed number before the operator field is used as an id; a system operator has no
// member record and is shown as "系统".
constexpr std::int32_t kSystem = -3;

// Types as the packets carry them. OnMicChanged treats 2 to 5 as private microphones, which makes
// the paid type one of them.
constexpr std::uint8_t kPublicType = 1;
constexpr std::uint8_t kQueueType = 6;
constexpr std::uint8_t kPaidType = 5;
// Exclusive bound in ReqMic: types 1 to 7 go on to the rights test, 8 and above are refused.
constexpr int kMaxRequestType = 8;

TMicPanelUser PanelUser(const TUserInfo_Chat& user) { return {user.UserID(), user.NickName()}; }

}  // namespace

RoomPacketWriter NoSessionPacket(const TRoomContext& context, std::uint32_t code,
                                 std::size_t size) {
    RoomPacketWriter w(size, code);
    w.U32(TRoomPacketHeader::kUserID, context.SelfInfo.UserID())
        .U32(TRoomPacketHeader::kRoomID, context.RoomInfo.RoomID())
        .U32(TRoomPacketHeader::kLoginValue, context.SelfInfo.LoginValue());
    return w;
}

// The existence test comes first so that Find is asked only about listed ids. Callers must check
// for null, which they take as a reason to skip the member.
TUserInfo_Chat* ListedMember(TRoomContext& context, std::uint32_t userId) {
    if (userId == 0 || !context.Members.Exists(userId)) return nullptr;
    return context.Members.Find(userId);
}

TRoomMics::TRoomMics(TRoomContext& context, TRoomView& view) : TRoomArea(context, view) {}

void TRoomMics::Register(TRoomDispatcher& d) {
    // The stored lambda outlives this call, so it holds the handler pointer and `this` by value;
    // this object must live as long as the dispatcher can deliver packets.
    const auto on = [&](std::uint32_t code, void (TRoomMics::*handler)(RoomPacket&)) {
        d.On(code, [this, handler](RoomPacket& p) { (this->*handler)(p); });
    };
    on(30002, &TRoomMics::OnRequestAnswer);
    on(11107, &TRoomMics::OnMicGranted);
    on(8033, &TRoomMics::OnMicChanged);
    on(9014, &TRoomMics::OnMicLeft);
    on(9015, &TRoomMics::OnSlotOpened);
    on(8000, &TRoomMics::OnPublicMicList);
    on(8011, &TRoomMics::OnQueueList);
    on(20122, &TRoomMics::OnMicData);
    on(8009, &TRoomMics::OnVideoSwitched);
    on(8098, &TRoomMics::OnVideoClosed);
    on(30012, &TRoomMics::OnTakeOffAnswer);
    on(30032, &TRoomMics::OnPutOnAnswer);
    on(30034, &TRoomMics::OnAddTimeAnswer);
    on(8034, &TRoomMics::OnMicTimeAdded);
}

std::string TRoomMics::PictureFolder() {
    return (Folders::ProgramDir() / "Picture").string() + "/";
}

// The switches and the own slot are reset before the factory is asked for, so a window without
// media still starts from the same state.
void TRoomMics::OnEnter() {
    ownMicSlot_ = -1;
    sendAudio_ = false;
    playAudio_ = true;
    micAudioOn_.fill(true);
    micVideoOn_.fill(true);
    if (TRoomMembers* members = ctx_.MembersArea) {
        members->MemberLeftHandlers.push_back([this](std::uint32_t id) { MemberLeft(id); });
    }
    TMicPanelFactory* factory = view_.MicPanelFactory();
    if (!factory) return;
    const std::uint32_t slots = ctx_.RoomInfo.MicSlots();
    for (int s = 0; s < kSlots; ++s) {
        TRoomMicPanel* panel = factory->CreateSlotPanel(s);
        micPanels_[s] = panel;
        // A slot whose panel could not be made stays null in the array, which is why later code
        // tests each pointer.
        if (!panel) continue;
        panel->Init(PictureFolder(), kPublicType);
        panel->SetMicPosition(s);
        // Each slot's flag sits at an even index: slots 0, 1, 2 and 3 read flags 0, 2, 4 and 6.
        panel->SetMicCaption(TestRoomFlag(slots, 2 * s));
        BindPanel(*panel);
    }
}

// Serves private panels as well as slot panels. The switch handlers act on the panel they are
// given and record the choice only for a slot number from 0 to 3, so another number cannot write
// outside the arrays.
void TRoomMics::BindPanel(TRoomMicPanel& panel) {
    panel.OnVideoSwitch = [this](TRoomMicPanel& p, std::uint32_t, bool on, const std::string&,
                                 int slot) {
        on ? p.VideoOn() : p.VideoOff();
        if (ValidSlot(slot)) micVideoOn_[slot] = on;
    };
    panel.OnAudioSwitch = [this](TRoomMicPanel& p, std::uint32_t, bool on, const std::string&,
                                 int slot) {
        on ? p.AudioOn() : p.AudioOff();
        if (ValidSlot(slot)) micAudioOn_[slot] = on;
    };
    panel.OnHomeVideo = [this](TRoomMicPanel& p, std::uint32_t) { HomeVideo(p); };
    panel.OnPopupMenu = [](TRoomMicPanel&, std::uint32_t) {};
    // The members' own actions on a panel; other areas may bind more in OnPanelCreated.
    panel.OnSelectUser = [this](TRoomMicPanel&, std::uint32_t id) {
        const TUserInfo_Chat* user = ListedMember(ctx_, id);
        // The own user is not made a target of his own chat, and a panel without a listed member
        // selects nobody.
        if (user && !ctx_.IsOwn(id)) view_.AddTarget(id, user->NickName());
    };
    panel.OnDispInfo = [this](TRoomMicPanel&, std::uint32_t id) {
        if (ctx_.MembersArea && id != 0) ctx_.MembersArea->RequestUserInfo(id);
    };
    panel.OnDisableChat = [this](TRoomMicPanel&, std::uint32_t id) {
        if (ctx_.MembersArea && id != 0) ctx_.MembersArea->ToggleTextBlocked(id);
    };
    // Runs last, so other areas can replace the bindings above, such as the empty popup handler.
    if (OnPanelCreated) OnPanelCreated(panel);
}

// Finds the slot by comparing panel addresses. A panel that is not among the searched slots, a
// private one for example, is left where it is.
void TRoomMics::HomeVideo(TRoomMicPanel& panel) {
    // The room record says how many slots the search covers; never more than exist.
    const int searched = std::clamp<int>(ctx_.RoomInfo.PanelSearchCount(), 0, kSlots);
    for (int s = 0; s < searched; ++s) {
        if (micPanels_[s] == &panel) {
            view_.HomeMicPanel(s);
            return;
        }
    }
}

void TRoomMics::MemberLeft(std::uint32_t userId) {
    for (TRoomMicPanel* panel : micPanels_) {
        // An idle panel reports id 0, so without the zero test a call with id 0 would stop the
        // idle panels.
        if (panel && userId != 0 && panel->UserID() == userId) panel->Stop();
    }
    if (ctx_.PrivateMicsArea) ctx_.PrivateMicsArea->ClosePrivateView(userId);
    audioBlocked_.erase(userId);
    videoBlocked_.erase(userId);
}

// Works in two passes: first the occupied panels are stopped, with the own capture detached before
// its panel stops, then all panels are closed and freed. The sender is stopped last.
void TRoomMics::OnLeave() {
    if (ctx_.PrivateMicsArea) ctx_.PrivateMicsArea->CloseAllOnLeave();
    for (TRoomMicPanel* panel : micPanels_) {
        if (!panel || panel->UserID() == 0) continue;
        if (ctx_.IsOwn(panel->UserID())) DetachOwnCapture(*panel);
        panel->Stop();
        // Called for any occupied panel, not just the own one. ReleaseOwnMic clears the type and
        // slot it tests, so repeated calls find nothing left to give back.
        ReleaseOwnMic(true);
    }
    TMicPanelFactory* factory = view_.MicPanelFactory();
    // Taken by reference so that the array entry itself becomes null; MicPanel then returns
    // nothing instead of a freed panel.
    for (TRoomMicPanel*& panel : micPanels_) {
        if (!panel) continue;
        panel->Close();
        if (factory) factory->FreePanel(panel);
        panel = nullptr;
    }
    // Without a panel that showed him (a queue place, no media) the own microphone is still
    // given back, once.
    ReleaseOwnMic(true);
    if (TRoomAVSend* send = view_.AVSend()) {
        // One Stop may not be enough, so it is repeated while the sender still reports sending.
        // The bound of 64 keeps leaving the room from hanging on a sender that does not finish.
        for (int i = 0; i < 64 && send->Sending(); ++i) send->Stop();
    }
}

// --- the own microphone ---

void TRoomMics::SetOwnMicType(std::uint8_t type) {
    // The entry's copy is written even when the own user is not, or no longer, in the member list.
    ctx_.SelfInfo.SetMicType(type);
    if (TUserInfo_Chat* listed = ListedMember(ctx_, ctx_.OwnID())) {
        listed->SetMicType(type);
    }
}

// A type of 0 or below releases a held microphone. A positive type asks for one, even while
// another is held, and the server's notices then change the state. With nothing held, 0 gives a
// tip and a negative type does nothing.
void TRoomMics::ReqMic(int type) {
    const std::uint8_t own = ctx_.OwnUser().MicType();
    if (own != 0 && type <= 0) {
        ReleaseOwnMic();
        return;
    }
    if (type > 0) {
        // The right for a type is the bit of the same number: type 5 needs bit 5, so rights of
        // 0x20 allow it and 0x1F do not. The range test must come first, as it bounds the shift.
        const bool allowed = type < kMaxRequestType && (ctx_.OwnUser().MicRights() >> type) & 1;
        if (!allowed) {
            Tip(1, kPrivatePane, "您的权限不够！");
            return;
        }
        std::uint16_t gift = 0, count = 0;
        // The dialog opens only for the paid type. Cancelling it, or choosing no gift or a zero
        // count, ends the request before anything is sent; other types send gift and count as 0.
        if (type == kPaidType && (!view_.AskFeeMicGift(gift, count) || gift < 1 || count < 1)) {
            return;
        }
        ctx_.Send(ctx_.Packet(30001, 31)
                      .U8(26, static_cast<std::uint8_t>(type))
                      .U16(27, gift)
                      .U16(29, count));
        // Starts the wait for an answer. OnRequestAnswer and OnMicGranted both end it, under the
        // same code and with the id taken from their packet.
        ctx_.OverTime.Add(30001, static_cast<std::int32_t>(ctx_.OwnID()));
        return;
    }
    if (type == 0 && own == 0) Tip(2, kPrivatePane, "你没有上麦,不能下麦！");
}

void TRoomMics::ReleaseOwnMic(bool quiet) {
    const std::uint8_t own = ctx_.OwnUser().MicType();
    // Either sign is enough to release: a type without a slot (private or queue) or a slot number
    // still held.
    if (own == 0 && ownMicSlot_ < 0) {
        if (!quiet) Tip(2, kPrivatePane, "你没有上麦！");
        return;
    }
    // The state is cleared at once, without waiting for the server. A slot's panel and capture
    // keep running until OnMicLeft handles 9014.
    SetOwnMicType(0);
    ownMicSlot_ = -1;
    ctx_.Send(ctx_.Packet(30021, TRoomPacketHeader::kSize));
}

void TRoomMics::EnableSendAudio(bool on) {
    // Remembered even without a sender or before it starts; OnMicGranted applies the flag once the
    // sender runs.
    sendAudio_ = on;
    if (TRoomAVSend* send = view_.AVSend()) send->EnableAudio(on);
}

void TRoomMics::SetPlayAudio(bool on) {
    playAudio_ = on;
    for (int s = 0; s < kSlots; ++s) {
        // Overwrites what the viewer had chosen for single slots; a slot muted on its own is
        // audible again after the general switch goes on.
        micAudioOn_[s] = on;
        if (micPanels_[s]) on ? micPanels_[s]->AudioOn() : micPanels_[s]->AudioOff();
    }
    if (ctx_.PrivateMicsArea) ctx_.PrivateMicsArea->SwitchAllAudio(on);
}

void TRoomMics::VolumeSend(int value) {
    // The mixer takes 16 bits. Clamping turns 70000 into 65535, where the bare cast would wrap it
    // to 4464, and it turns negative values into 0.
    SetMixerVolume(static_cast<int>(TMixerLine::Microphone),
                   static_cast<std::uint16_t>(std::clamp(value, 0, 65535)));
}

void TRoomMics::VolPlayAudio(int value) {
    SetMixerVolume(static_cast<int>(TMixerLine::Speakers),
                   static_cast<std::uint16_t>(std::clamp(value, 0, 65535)));
}

void TRoomMics::StartVideo(bool on) {
    TRoomAVSend* send = view_.AVSend();
    // Covers the own private panel as well as a slot. Without a panel the capture is left alone,
    // yet 20098 is still sent.
    ForEachPanelOf(ctx_.OwnID(), [&](TRoomMicPanel& panel, int) {
        if (on) {
            if (send) send->ResumeCapture();
            panel.VideoOn();
        } else {
            if (send) send->PauseCapture();
            panel.VideoOff();
        }
    });
    ctx_.Send(NoSessionPacket(ctx_, 20098, 21).U8(20, on ? 1 : 0));
}

void TRoomMics::AttachOwnCapture(TRoomMicPanel& panel) {
    if (TRoomAVSend* send = view_.AVSend()) send->Attach(panel);
}

void TRoomMics::DetachOwnCapture(TRoomMicPanel& panel) {
    TRoomAVSend* send = view_.AVSend();
    // Does nothing unless the sender is running, so a second call after the capture was taken back
    // is harmless.
    if (!send || !send->Sending()) return;
    // The panel lets go of the capture before the sender stops, while the capture it was lent
    // still exists.
    send->Detach(panel);
    send->Stop();
}

// --- answers and notices ---

void TRoomMics::OnRequestAnswer(RoomPacket& p) {
    const RoomPacketReader r(p);
    // Done before the result is looked at, so a refusal ends the wait as well as a success.
    ctx_.OverTime.Remove(30001, static_cast<std::int32_t>(r.U32(8)));
    const std::uint32_t result = r.U32(16);
    if (result == 0 || result >= std::size(kRequestAnswers)) return;
    view_.AddSystemLine(result == 1 ? 1 : 2, kPrivatePane, std::string(kRequestAnswers[result]),
                        "[提示]:");
}

void TRoomMics::OnMicGranted(RoomPacket& p) {
    const RoomPacketReader r(p);
    ctx_.OverTime.Remove(30001, static_cast<std::int32_t>(r.U32(32)));
    // A queue place sends no media, so the sender is not started; the wait for the answer has
    // already been ended above.
    if (r.U8(36) == kQueueType) return;
    TRoomAVSend* send = view_.AVSend();
    if (!send) return;
    // The own video stays off until the member switches it on: the capture starts paused.
    send->Start(0, "0", r.U32(37), r.U16(41), ReadVideoDrvIndex(), "",
                ctx_.Config.MediaRegistration, true);
    // The sender has just been started and knows nothing of the switch, so the remembered choice
    // is applied now.
    send->EnableAudio(sendAudio_);
}

std::string TRoomMics::NameText(std::uint32_t userId, const std::string& nickName) const {
    return MemberLink(userId, nickName, ctx_.OwnID());
}

// `m` is the member who gets the microphone and `o` the one who acted; equal ids mean he took it
// himself. The line is written first, then the new type decides between slot, queue and private
// microphone, and the record is updated last.
void TRoomMics::OnMicChanged(RoomPacket& p) {
    const RoomPacketReader r(p);
    const std::uint32_t m = r.U32(8), o = r.U32(16);
    const std::uint8_t previous = r.U8(24), type = r.U8(25);
    TUserInfo_Chat* member = ListedMember(ctx_, m);
    if (!member) return;
    const std::string mText = NameText(m, member->NickName());
    if (o != m) {
        const TUserInfo_Chat* op = ListedMember(ctx_, o);
        // An unlisted operator drops the whole notice before any state has changed.
        if (!op) return;
        if (previous == kQueueType) view_.RemoveFromQueueTree(m);
        const std::string oText = NameText(o, op->NickName());
        Tip(0, kPublicPane,
            ctx_.IsOwn(m) ? mText + "被" + oText + "允许发言" : oText + "允许" + mText + "发言");
        if (ctx_.IsOwn(m)) view_.SetMicButtonCaption("放麦");
    } else {
        Tip(0, kPublicPane, mText + (type == kQueueType ? "申请了排麦" : "获得了发言权"));
        if (previous == kQueueType) view_.RemoveFromQueueTree(m);
    }

    const std::uint32_t relayIP = r.U32(28);
    const std::uint16_t relayPort = r.U16(32);
    if (type == kPublicType) {
        const int slot = r.I16(26);
        if (!ValidSlot(slot)) {
            view_.AddSystemLine(2, kPublicPane, "获得麦号失败，上麦失败！", "[提示]");
            // Leaves before the record is updated, so the member keeps his former type and times.
            return;
        }
        TakePublicSlot(*member, slot, relayIP, relayPort);
    } else if (type == kQueueType) {
        // Place and type are set before the tree call, because the tree is handed the record
        // itself.
        member->SetQueuePlace(r.I16(42));
        if (ctx_.IsOwn(m)) SetOwnMicType(kQueueType);
        member->SetMicType(kQueueType);
        view_.AddToQueueTree(member);
    } else if (type >= 2 && type <= 5) {
        TakePrivateMic(*member, type, relayIP, relayPort);
    }

    // Reached for types outside 1 to 6 too: no panel is touched for them, but the record still
    // takes the packet's values.
    member->SetMicType(type);
    member->SetMicTimeUsed(r.U32(34));
    member->SetMicTimeAllowed(r.U32(38));
    member->SetQueuePlace(r.I16(42));
    if (ctx_.IsOwn(m)) ctx_.SelfInfo.SetMicType(type);
    ctx_.Members.RefreshViews();
}

// Frees the slot and closes the member's private view before starting him, so that a move from a
// private microphone does not leave him shown twice.
void TRoomMics::TakePublicSlot(TUserInfo_Chat& member, int slot, std::uint32_t relayIP,
                               std::uint16_t relayPort) {
    const std::uint32_t m = member.UserID();
    TRoomMicPanel* panel = micPanels_[slot];
    if (panel && panel->UserID() != 0) panel->Stop();
    if (ctx_.PrivateMicsArea) ctx_.PrivateMicsArea->ClosePrivateView(m);
    if (ctx_.IsOwn(m)) {
        if (panel) {
            panel->Start(PanelUser(member), true, ctx_.Config.MediaRegistration, relayPort,
                         relayIP);
            // Start comes first; the capture is attached to a panel that already shows the own
            // user.
            AttachOwnCapture(*panel);
        }
        ownMicSlot_ = slot;
        SetOwnMicType(kPublicType);
        if (panel) {
            // The switches belong to the slot and may have been set under an earlier holder, so
            // they are applied again after each start.
            micAudioOn_[slot] ? panel->AudioOn() : panel->AudioOff();
            micVideoOn_[slot] ? panel->VideoOn() : panel->VideoOff();
        }
        return;
    }
    StartSlotPanel(slot, member, relayIP, relayPort);
    if (micAudioOn_[slot]) {
        if (panel) panel->AudioOn();
    } else {
        if (panel) panel->AudioOff();
        // The newcomer inherits a muted slot, and the set must say so. If slot 2 is off and member
        // 1001 takes it, he is listed here, and the next SwitchMemberAudio(1001) turns him on;
        // without the entry that first click would mute him again.
        audioBlocked_.insert(m);
    }
    if (micVideoOn_[slot]) {
        if (panel) panel->VideoOn();
    } else {
        if (panel) panel->VideoOff();
        videoBlocked_.insert(m);
    }
}

void TRoomMics::StartSlotPanel(int slot, const TUserInfo_Chat& member, std::uint32_t relayIP,
                               std::uint16_t relayPort) {
    if (TRoomMicPanel* panel = MicPanel(slot)) {
        panel->Start(PanelUser(member), false, ctx_.Config.MediaRegistration, relayPort, relayIP);
    }
}

void TRoomMics::TakePrivateMic(TUserInfo_Chat& member, std::uint8_t type, std::uint32_t relayIP,
                               std::uint16_t relayPort) {
    const std::uint32_t m = member.UserID();
    TRoomPrivateMics* priv = ctx_.PrivateMicsArea;
    if (ctx_.IsOwn(m)) {
        // A panel that already exists is kept, so changing from one private type to another does
        // not start a second one.
        if (priv && !priv->HasPrivatePanel(m)) {
            if (TRoomMicPanel* panel = priv->CreatePrivatePanel(m, type)) {
                panel->Start(PanelUser(member), true, ctx_.Config.MediaRegistration, relayPort,
                             relayIP);
                AttachOwnCapture(*panel);
            }
        }
        SetOwnMicType(type);
        return;
    }
    // For other members only the change to the paid type matters, and only to a viewer who has
    // that member's private panel open.
    if (type == kPaidType && priv && priv->HasPrivatePanel(m)) {
        Tip(0, kPrivatePane,
            "用户" + EscapeHtml(member.NickName()) + "(" + std::to_string(m) + ")" +
                " 转为收费私麦15秒之后开始收费！");
    }
}

// Undoes what OnMicChanged set up. The record is cleared first for all kinds; then a queue place,
// a private microphone (negative slot) and a public slot each get their own cleanup.
void TRoomMics::OnMicLeft(RoomPacket& p) {
    const RoomPacketReader r(p);
    const std::int32_t o = r.I32(8);
    const std::uint32_t m = r.U32(16);
    const int slot = r.I16(20);
    const int reason = r.I16(22);
    const bool system = o == kSystemRelogin || o == kSystem;
    const auto op = static_cast<std::uint32_t>(o);
    TUserInfo_Chat* member = ListedMember(ctx_, m);
    const TUserInfo_Chat* opRecord = system ? nullptr : ListedMember(ctx_, op);
    // A notice needs a listed member, and a listed operator too unless the system acted.
    if (!member || (!system && !opRecord)) return;

    std::string mText = NameText(m, member->NickName());
    if (o == kSystemRelogin) mText += " 因重新登陆房间";
    std::string oText;
    if (op == m) {
        oText = mText;
    } else if (system) {
        oText = "系统";
    } else {
        oText = NameText(op, opRecord->NickName());
    }
    const bool own = ctx_.IsOwn(m);
    // When he moves by himself, reasons 5 to 12, he goes on to another microphone and the caption
    // stays. Reason 8 with op == m keeps it; reason 1, or reason 8 by an operator, changes it back
    // to "申请发言".
    if (own && (op != m || reason < 5 || reason > 12)) view_.SetMicButtonCaption("申请发言");
    Tip(0, kPublicPane, LeftLine(reason, mText, oText));

    // Read before the type is cleared below; afterwards nothing would tell that he was in the
    // queue.
    const std::uint8_t previous = member->MicType();
    member->SetMicType(0);
    member->SetMicTimeUsed(0);
    member->SetMicTimeAllowed(0);
    member->SetQueuePlace(-1);
    if (own) ctx_.SelfInfo.SetMicType(0);
    ctx_.Members.RefreshViews();
    if (previous == kQueueType) {
        view_.RemoveFromQueueTree(m);
        return;
    }

    if (slot < 0) {
        if (ctx_.PrivateMicsArea) ctx_.PrivateMicsArea->ClosePrivateView(m);
        return;
    }
    if (own) ownMicSlot_ = -1;
    TRoomMicPanel* panel = MicPanel(slot);
    // The slot may already show someone else by the time this arrives; his panel must then keep
    // running.
    if (panel && panel->UserID() == m) {
        if (own) {
            DetachOwnCapture(*panel);
            view_.ResetVideoButton();
        }
        panel->Stop();
        // Reason 13 means the slot itself was closed, so its caption changes along with the holder
        // leaving.
        if (reason == 13) panel->SetMicCaption(false);
    }
    // Only the member's blocks go. The slot's own switches stay and pass to the next holder in
    // TakePublicSlot.
    audioBlocked_.erase(m);
    videoBlocked_.erase(m);
}

void TRoomMics::OnSlotOpened(RoomPacket& p) {
    const RoomPacketReader r(p);
    TRoomMicPanel* panel = MicPanel(r.I16(17));
    // An occupied panel keeps its caption; the notice changes idle slots only.
    if (panel && panel->UserID() == 0) panel->SetMicCaption(r.U8(16) != 0);
}

// Fills in the records only and starts no panels; OnMicData and OnMicChanged do that. Entries
// follow each other from offset 20, so entry 2 begins at 20 + 2 * 21 = 62. Unlisted members are
// skipped.
void TRoomMics::OnPublicMicList(RoomPacket& p) {
    const RoomPacketReader r(p);
    const std::size_t n = r.Count(r.U32(16), 20, MicEntry::kSize);
    for (std::size_t i = 0; i < n; ++i) {
        const MicEntry e = MicEntry::Read(r, 20 + i * MicEntry::kSize);
        TUserInfo_Chat* user = ListedMember(ctx_, e.UserID);
        if (!user) continue;
        user->SetMicType(e.Type);
        user->SetMicTimeUsed(e.TimeUsed);
        user->SetMicTimeAllowed(e.TimeAllowed);
    }
    ctx_.Members.RefreshViews();
}

void TRoomMics::OnMicData(RoomPacket& p) {
    const RoomPacketReader r(p);
    const MicEntry e = MicEntry::Read(r, 20);
    TUserInfo_Chat* user = ListedMember(ctx_, e.UserID);
    if (!user) return;
    user->SetMicType(e.Type);
    user->SetMicTimeUsed(e.TimeUsed);
    user->SetMicTimeAllowed(e.TimeAllowed);
    // A slot outside 0 to 3 still updates the record but starts no panel.
    if (ValidSlot(e.Slot)) StartSlotPanel(e.Slot, *user, e.RelayIP, e.RelayPort);
    ctx_.Members.RefreshViews();
}

void TRoomMics::OnQueueList(RoomPacket& p) {
    const RoomPacketReader r(p);
    // The packet replaces the whole queue, so the old tree is emptied first, even when the new
    // list has no entries.
    view_.ClearQueueTree();
    view_.SetQueueTabCaption("麦序");
    constexpr std::size_t kEntry = 8;
    const std::size_t n = r.Count(r.U32(16), 20, kEntry);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t id = r.U32(20 + i * kEntry);
        TUserInfo_Chat* user = ListedMember(ctx_, id);
        if (!user) continue;
        user->SetMicType(kQueueType);
        // The place is the position in the packet, with unlisted members counted: if entry 1 is
        // skipped, its neighbours keep places 0 and 2.
        user->SetQueuePlace(static_cast<std::int16_t>(i));
        view_.AddToQueueTree(user);
        ctx_.Members.RefreshViews();
    }
}

void TRoomMics::ForEachPanelOf(std::uint32_t userId,
                               const std::function<void(TRoomMicPanel&, int)>& f) {
    // Idle panels report id 0 and would otherwise all match.
    if (userId == 0) return;
    for (int s = 0; s < kSlots; ++s) {
        if (micPanels_[s] && micPanels_[s]->UserID() == userId) f(*micPanels_[s], s);
    }
    if (ctx_.PrivateMicsArea) {
        // A private panel is passed with slot -1, so callbacks must test the slot before using it
        // as an index.
        if (TRoomMicPanel* panel = ctx_.PrivateMicsArea->PrivatePanel(userId)) f(*panel, -1);
    }
}

void TRoomMics::OnVideoSwitched(RoomPacket& p) {
    const RoomPacketReader r(p);
    const std::uint32_t m = r.U32(8);
    // The own panels are switched by StartVideo.
    if (ctx_.IsOwn(m)) return;
    const bool on = r.U8(20) != 0;
    ForEachPanelOf(m, [&](TRoomMicPanel& panel, int slot) {
        // A slot whose video the viewer switched off stays off.
        if (slot >= 0 && !micVideoOn_[slot]) return;
        on ? panel.VideoOn() : panel.VideoOff();
    });
}

void TRoomMics::SwitchMemberAudio(std::uint32_t userId) {
    // The direction comes from the blocked set, not from the panel. A member without a slot panel
    // is still toggled in the set, and so reversed by the next call.
    const bool block = !audioBlocked_.contains(userId);
    for (int s = 0; s < kSlots; ++s) {
        TRoomMicPanel* panel = micPanels_[s];
        if (!panel || panel->UserID() != userId || userId == 0) continue;
        // Keeps the slot's switch in step with the member's, since TakePublicSlot and the panels'
        // own buttons work with the slot's.
        micAudioOn_[s] = !block;
        block ? panel->AudioOff() : panel->AudioOn();
    }
    // insert and erase return different types; the casts to void let both stand in one conditional
    // expression.
    block ? (void)audioBlocked_.insert(userId) : (void)audioBlocked_.erase(userId);
}

void TRoomMics::SwitchMemberVideo(std::uint32_t userId) {
    const bool block = !videoBlocked_.contains(userId);
    for (int s = 0; s < kSlots; ++s) {
        TRoomMicPanel* panel = micPanels_[s];
        if (!panel || panel->UserID() != userId || userId == 0) continue;
        // OnVideoSwitched looks at this switch, so a blocked member who turns his video on again
        // does not reappear.
        micVideoOn_[s] = !block;
        block ? panel->VideoOff() : panel->VideoOn();
    }
    block ? (void)videoBlocked_.insert(userId) : (void)videoBlocked_.erase(userId);
}

void TRoomMics::CleanNickName(RoomPacket& packet, std::size_t at, std::size_t capacity) {
    const RoomPacketReader r(packet);
    if (!r.Has(at, 1)) return;
    std::string nick = r.ShortStringGbk(at, capacity);
    // Working byte by byte cannot split a double-byte character: the second byte in GBK is 0x40 or
    // higher, above both brackets and the line breaks.
    std::erase_if(nick, [](char c) { return c == '<' || c == '>'; });
    if (const std::size_t end = nick.find_first_of("\r\n"); end != std::string::npos) {
        nick.resize(end);
    }
    nick = Gbk::Cut(nick, capacity);
    // Written back inside the field and inside the packet's own bytes, the rest zeroed.
    const std::size_t end = std::min(packet.size(), at + 1 + capacity);
    packet[at] = static_cast<std::uint8_t>(nick.size());
    for (std::size_t i = at + 1; i < end; ++i) {
        const std::size_t k = i - at - 1;
        packet[i] = k < nick.size() ? static_cast<std::uint8_t>(nick[k]) : 0;
    }
}

// Only the length byte changes. The bytes behind the cut stay in the packet and are ignored by
// readers that go by the length.
void TRoomMics::CutNickName(RoomPacket& packet, std::size_t at, std::size_t capacity,
                            std::size_t limit) {
    const RoomPacketReader r(packet);
    const std::string nick = Gbk::Cut(r.ShortStringGbk(at, capacity), limit);
    if (!r.Has(at, 1)) return;
    packet[at] = static_cast<std::uint8_t>(nick.size());
}

void TRoomMics::OnVideoClosed(RoomPacket& p) {
    // Must run before the name is read below, since it changes the packet's bytes in place.
    CleanNickName(p, 16, 30);
    const RoomPacketReader r(p);
    const std::uint32_t m = r.U32(8);
    if (ctx_.IsOwn(m)) return;
    Tip(2, kPublicPane, "用户" + MemberLink(m, r.ShortString(16, 30), 0) + "关闭了视频");
}

// These three only send. The id fills the last four bytes of 30011 (26 to 29) and 30031 (33 to
// 36), while 30033 has one more byte after it.
void TRoomMics::TakeOffMic(std::uint32_t userId) { SendMemberCommand(30011, 30, 26, userId); }
void TRoomMics::PutOnMic(std::uint32_t userId) { SendMemberCommand(30031, 37, 33, userId); }
void TRoomMics::AddMicTime(std::uint32_t userId) { SendMemberCommand(30033, 31, 26, userId); }

void TRoomMics::SendMemberCommand(std::uint32_t code, std::size_t size, std::size_t at,
                                  std::uint32_t userId) {
    ctx_.Send(ctx_.Packet(code, size).U32(at, userId));
}

void TRoomMics::OnTakeOffAnswer(RoomPacket& p) {
    const std::uint32_t result = RoomPacketReader(p).U32(16);
    // Results other than 0 and 2 show nothing.
    if (result == 0) Tip(2, kPrivatePane, "成功抱用户下麦");
    if (result == 2) Tip(1, kPrivatePane, "抱用户下麦失败,只能操作比自己等级低的用户");
}

void TRoomMics::OnPutOnAnswer(RoomPacket& p) {
    // Read as signed because one of the answers is -2. Codes without a case, 0 among them, are
    // passed over in silence.
    switch (RoomPacketReader(p).I32(16)) {
        case -2:
            return Tip(2, kPrivatePane, "不能抱游客上麦");
        case 1:
            return Tip(1, kPrivatePane, "抱用户上麦操作失败,只能操作比自己等级低的用户");
        case 3:
            return Tip(2, kPrivatePane, "麦序已满，请先将麦上用户抱下或有空麦时再抱用户上麦");
        case 4:
            return Tip(2, kPrivatePane, "被抱用户不存在");
        case 5:
            return Tip(2, kPrivatePane, "被抱用户已经在公麦");
        case 6:
            return Tip(2, kPrivatePane, "被抱用户已经在私麦");
        default:
            return;
    }
}

void TRoomMics::OnAddTimeAnswer(RoomPacket& p) {
    // The result is a single byte at 30 here, unlike the 32-bit field at 16 in the two answers
    // above.
    switch (RoomPacketReader(p).U8(30)) {
        case 1:
            return Tip(2, kPrivatePane, "被操作用户不存在！");
        case 2:
            return Tip(1, kPrivatePane, "您没有添加麦时的权限，添加麦时操作失败！");
        case 3:
            return Tip(2, kPrivatePane, "被操作用户不在公麦上，操作失败！");
        default:
            return;
    }
}

void TRoomMics::OnMicTimeAdded(RoomPacket& p) {
    // Both names are cut before the reader below uses them. The first field takes 1 + 30 bytes
    // from 16 and so ends at 47, where the receiver's id starts; his name follows at 51.
    CutNickName(p, 16, 30, 30);
    CutNickName(p, 51, 30, 30);
    const RoomPacketReader r(p);
    const std::string oText = NameText(r.U32(8), r.ShortString(16, 30));
    const std::string mText = NameText(r.U32(47), r.ShortString(51, 30));
    Tip(0, kPublicPane, oText + " 给 " + mText + " 增加1分钟麦时");
}

void TRoomMics::Tip(int kind, int pane, const std::string& text) {
    view_.AddTipLine(kind, pane, text);
}

}  // namespace kal::room
