/*
 * Checks the member menu as a pure result of three inputs: the own rights, the state of the member
 * clicked on, and whether the queue tree has the focus. Tables of cases compare the enabled items,
 * the captions and the visibility of what BuildMemberMenu returns. Queue moves are the exception:
 * they are recognised from the caption text of the item.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "chatroom/room/RoomCommands.h"

namespace kal::room {
namespace {

// The items whose enabled state depends on a right or on the member; the others are always
// enabled.
const std::set<SubMenuEnum> kGated{
    smeSeeIP,       smeAddCancelMic, smeAddManager,           smeAddTempManager,
    smeDropUser,    smeBannedChat,   smeDropUserAndBlackUser, smeDropUserAndBlackIP,
    smeSetMicOrder, smeAddMicTime,   smeDisableAudio,         smeDisableVideo};

// Returns a set, so one comparison catches both a missing item and one enabled by mistake.
std::set<SubMenuEnum> EnabledGated(const TMemberMenu& menu) {
    std::set<SubMenuEnum> out;
    for (SubMenuEnum item : kGated) {
        if (menu[item].Enabled) out.insert(item);
    }
    return out;
}

// The enabled set must be complete for the gated items: an item left out of it is expected to be
// disabled.
struct EnableCase {
    const char* name;
    TMenuRights rights;
    TMenuMember member;
    bool queueFocus;
    std::set<SubMenuEnum> enabled;
};

// Takes a pointer to a member, so a case can name the one right it sets while the rest keep their
// defaults.
TMenuRights Only(bool TMenuRights::*right) {
    TMenuRights r;
    r.*right = true;
    return r;
}

// The list is kept by hand; a right added to TMenuRights stays at its default here until it is
// added too.
TMenuRights All() {
    TMenuRights r;
    for (bool TMenuRights::*right :
         {&TMenuRights::SeeIP, &TMenuRights::Mic, &TMenuRights::Manager, &TMenuRights::TempManager,
          &TMenuRights::Kick, &TMenuRights::ChatBan, &TMenuRights::BlackUser, &TMenuRights::BlackIP,
          &TMenuRights::Queue, &TMenuRights::MicTime}) {
        r.*right = true;
    }
    return r;
}

// The defaults describe a member with no role and no microphone, which is the state that most
// cases start from.
TMenuMember Member(std::uint8_t role = 0, std::uint8_t micType = 0) {
    TMenuMember m;
    m.UserID = 5000;
    m.Role = role;
    m.MicType = micType;
    return m;
}

TEST(MemberMenu, EachRightEnablesItsOwnItemsOnly) {
    // The cases sit on the borders of the rules. The manager item is open for role 12 and closed
    // for 13, and the temporary manager item is open for role 0 and closed for 5. Microphone type
    // 1 opens the audio and video items without any right, while 2 does not. With all rights, role
    // 13 and type 6, four of the twelve gated items therefore stay disabled.
    const std::vector<EnableCase> cases{
        {"no rights", {}, Member(), false, {}},
        {"kick alone", Only(&TMenuRights::Kick), Member(), false, {smeDropUser}},
        {"black user alone",
         Only(&TMenuRights::BlackUser),
         Member(),
         false,
         {smeDropUserAndBlackUser}},
        {"black IP alone", Only(&TMenuRights::BlackIP), Member(), false, {smeDropUserAndBlackIP}},
        {"see IP", Only(&TMenuRights::SeeIP), Member(), false, {smeSeeIP}},
        {"microphone", Only(&TMenuRights::Mic), Member(), false, {smeAddCancelMic}},
        {"chat ban", Only(&TMenuRights::ChatBan), Member(), false, {smeBannedChat}},
        {"microphone time", Only(&TMenuRights::MicTime), Member(), false, {smeAddMicTime}},
        {"manager, member role 12",
         Only(&TMenuRights::Manager),
         Member(12),
         false,
         {smeAddManager}},
        {"manager, member already a manager", Only(&TMenuRights::Manager), Member(13), false, {}},
        {"temporary manager, member without role",
         Only(&TMenuRights::TempManager),
         Member(0),
         false,
         {smeAddTempManager}},
        {"temporary manager, member with a role",
         Only(&TMenuRights::TempManager),
         Member(5),
         false,
         {}},
        {"queue right without the queue tree's focus",
         Only(&TMenuRights::Queue),
         Member(),
         false,
         {}},
        {"queue right in the queue tree",
         Only(&TMenuRights::Queue),
         Member(),
         true,
         {smeSetMicOrder}},
        {"member on the public microphone",
         {},
         Member(0, 1),
         false,
         {smeDisableAudio, smeDisableVideo}},
        {"member on a private microphone", {}, Member(0, 2), false, {}},
        {"all rights, a manager in the queue tree",
         All(),
         Member(13, 6),
         true,
         {smeSeeIP, smeAddCancelMic, smeDropUser, smeBannedChat, smeDropUserAndBlackUser,
          smeDropUserAndBlackIP, smeSetMicOrder, smeAddMicTime}},
    };
    for (const EnableCase& c : cases) {
        const TMemberMenu menu = BuildMemberMenu(c.rights, c.member, c.queueFocus);
        EXPECT_EQ(EnabledGated(menu), c.enabled) << c.name;
        for (std::size_t i = 0; i < kSubMenuCount; ++i) {
            // Items outside the gated set must be enabled in every case, even with no rights at
            // all.
            if (!kGated.contains(static_cast<SubMenuEnum>(i))) {
                EXPECT_TRUE(menu[i].Enabled) << c.name << " item " << i;
            }
        }
    }
}

TEST(MemberMenu, KickRightAloneShowsTheKickItemAsTheOnlyEnabledMemberOperation) {
    // The two blacklist items also drop the user, yet the kick right must not open them; each
    // needs a right of its own.
    const TMemberMenu menu = BuildMemberMenu(Only(&TMenuRights::Kick), Member(), false);
    EXPECT_TRUE(menu[smeDropUser].Enabled);
    EXPECT_EQ(menu[smeDropUser].Caption, "踢出房间");
    EXPECT_FALSE(menu[smeDropUserAndBlackUser].Enabled);
    EXPECT_FALSE(menu[smeDropUserAndBlackIP].Enabled);
}

struct CaptionCase {
    const char* name;
    TMenuMember member;
    std::vector<std::pair<SubMenuEnum, std::string>> captions;
};

TEST(MemberMenu, CaptionsTurnToTheirOppositeForTheMembersState) {
    // Type 1 is set along with the three blocks, so the same case also covers the caption for
    // taking the member off the microphone.
    TMenuMember blocked = Member(0, 1);
    blocked.TextBlocked = blocked.AudioBlocked = blocked.VideoBlocked = true;
    TMenuMember muted = Member();
    muted.Muted = true;
    // The microphone caption depends on the type: 1 and 5 offer to take the member down, while 0
    // and 6 offer the invitation, since a place in the queue is not yet a microphone.
    const std::vector<CaptionCase> cases{
        {"plain member",
         Member(),
         {{smeDisableChat, "屏蔽文字信息"},
          {smeDisableAudio, "屏蔽音频信息"},
          {smeDisableVideo, "屏蔽视频信息"},
          {smeAddCancelMic, "邀请用户上麦"},
          {smeBannedChat, "对其禁言"}}},
        {"blocked on the public microphone",
         blocked,
         {{smeDisableChat, "取消文字屏蔽"},
          {smeDisableAudio, "取消音频屏蔽"},
          {smeDisableVideo, "取消视频屏蔽"},
          {smeAddCancelMic, "强制用户下麦"}}},
        {"private microphone 5", Member(0, 5), {{smeAddCancelMic, "强制用户下麦"}}},
        {"in the queue only", Member(0, 6), {{smeAddCancelMic, "邀请用户上麦"}}},
        {"muted", muted, {{smeBannedChat, "解除禁言"}}},
    };
    for (const CaptionCase& c : cases) {
        const TMemberMenu menu = BuildMemberMenu(All(), c.member, false);
        // Only the captions listed for a case are compared, so the "muted" case says nothing about
        // the other items.
        for (const auto& [item, caption] : c.captions) {
            EXPECT_EQ(menu[item].Caption, caption) << c.name << " item " << int(item);
        }
    }
}

TEST(MemberMenu, GiftPrivateViewAndPrivateBanItemsAreHiddenAndTheRestShown) {
    const TMemberMenu menu = BuildMemberMenu(All(), Member(0, 1), true);
    for (std::size_t i = 0; i < kSubMenuCount; ++i) {
        const auto item = static_cast<SubMenuEnum>(i);
        // These three stay hidden although the menu is built with all rights and the queue focus,
        // so no right brings them back.
        const bool hidden =
            item == smeSelectGive || item == smeReqVideo || item == smeForbidUserPriMic;
        EXPECT_EQ(menu[i].Visible, !hidden) << i;
        EXPECT_EQ(menu[i].Item, item);
        // The member has microphone type 1, which changes the caption of this item. Every other
        // visible item must show the first caption from the table.
        if (!hidden && item != smeAddCancelMic) {
            EXPECT_EQ(menu[i].Caption, kSubMenuCaptions[i].First) << i;
        }
    }
}

TEST(MemberMenu, QueueItemsMoveByTheirCaption) {
    EXPECT_EQ(QueueMoveOfCaption("顶级向上"), QueueMove::ToTop);
    EXPECT_EQ(QueueMoveOfCaption("向上"), QueueMove::Up);
    EXPECT_EQ(QueueMoveOfCaption("向下"), QueueMove::Down);
    EXPECT_EQ(QueueMoveOfCaption("顶级向下"), QueueMove::ToBottom);
    // The caption of the parent item is not a move and must give an empty result. Since the
    // caption decides the move, rewording a queue item means changing QueueMoveOfCaption as well.
    EXPECT_FALSE(QueueMoveOfCaption("调整麦序"));
}

}  // namespace
}  // namespace kal::room
