#include "chatroom/room/RoomCommands.h"

namespace kal::room {

// ---- the member menu ---------------------------------------------------------------------

const std::array<SubMenuItemInfo, kSubMenuCount>& SubMenuItems() {
    static constexpr std::array<SubMenuItemInfo, kSubMenuCount> items{{
        {smeSelectUse, "smeSelectUse", "选中聊天用户", "选中聊天用户"},
        {smeSelectGive, "smeSelectGive", "选中赠送用户", "选中赠送用户"},
        {smeDispInfo, "smeDispInfo", "查看用户资料", "查看用户资料"},
        {smeSeeIP, "smeSeeIP", "查看用户IP", "查看用户IP"},
        {smeAddFreind, "smeAddFreind", "加用户为好友", "加用户为好友"},
        {k1, "k1", "-", "-"},
        {smeDisableChat, "smeDisableChat", "屏蔽文字信息", "取消文字屏蔽"},
        {smeDisableAudio, "smeDisableAudio", "屏蔽音频信息", "取消音频屏蔽"},
        {smeDisableVideo, "smeDisableVideo", "屏蔽视频信息", "取消视频屏蔽"},
        {k2, "k2", "-", "-"},
        {smeReqVideo, "smeReqVideo", "请求单连视频", "请求单连视频"},
        {smeAddCancelMic, "smeAddCancelMic", "邀请用户上麦", "强制用户下麦"},
        {smeForbidUserPriMic, "smeForbidUserPriMic", "禁止用户私麦", "禁止用户私麦"},
        {k3, "k3", "-", "-"},
        {smeAddManager, "smeAddManager", "添加管理员", "添加管理员"},
        {smeAddTempManager, "smeAddTempManager", "添加临时管理", "添加临时管理"},
        {smeDropUser, "smeDropUser", "踢出房间", "踢出房间"},
        {smeDropUserAndBlackUser, "smeDropUserAndBlackUser", "踢出房间且黑用户",
         "踢出房间且黑用户"},
        {smeDropUserAndBlackIP, "smeDropUserAndBlackIP", "踢出房间且黑IP", "踢出房间且黑IP"},
        {smeBannedChat, "smeBannedChat", "对其禁言", "解除禁言"},
        {K4, "K4", "-", "-"},
        {smeAddMicTime, "smeAddMicTime", "添加麦时", "添加麦时"},
        {smeSetMicOrder, "smeSetMicOrder", "调整麦序", "调整麦序"},
    }};
    return items;
}

const std::array<SubMenuEnum, kSubMenuCount>& SubMenuOrder() {
    static constexpr std::array<SubMenuEnum, kSubMenuCount> order{smeSelectUse,
                                                                  smeSelectGive,
                                                                  smeDispInfo,
                                                                  smeSeeIP,
                                                                  smeAddFreind,
                                                                  k1,
                                                                  smeDisableChat,
                                                                  smeDisableAudio,
                                                                  smeDisableVideo,
                                                                  k2,
                                                                  smeReqVideo,
                                                                  smeAddCancelMic,
                                                                  smeForbidUserPriMic,
                                                                  k3,
                                                                  smeAddManager,
                                                                  smeAddTempManager,
                                                                  smeBannedChat,
                                                                  smeDropUser,
                                                                  smeDropUserAndBlackUser,
                                                                  smeDropUserAndBlackIP,
                                                                  K4,
                                                                  smeAddMicTime,
                                                                  smeSetMicOrder};
    return order;
}

bool IsSubMenuSeparator(SubMenuEnum item) {
    return item == k1 || item == k2 || item == k3 || item == K4;
}

const std::array<QueueMenuItem, 4>& QueueMenuItems() {
    static constexpr std::array<QueueMenuItem, 4> items{{
        {"顶级向上", QueueMove::ToTop},
        {"向上", QueueMove::Up},
        {"向下", QueueMove::Down},
        {"顶级向下", QueueMove::ToBottom},
    }};
    return items;
}

namespace {

bool OnAnyMic(std::uint8_t micType) { return micType >= 1 && micType <= 5; }

}  // namespace

TMemberMenu BuildMemberMenu(const TMenuRights& rights, const TMenuMember& member,
                            bool queueHasFocus) {
    TMemberMenu menu;
    for (const SubMenuItemInfo& info : SubMenuItems()) {
        menu[info.Item] = {info.Item, info.Caption, true, true};
    }
    auto enable = [&menu](SubMenuEnum item, bool on) { menu[item].Enabled = on; };
    auto second = [&menu](SubMenuEnum item, bool on) {
        if (on) menu[item].Caption = SubMenuItems()[item].SecondCaption;
    };

    menu[smeSelectGive].Visible = false;
    menu[smeReqVideo].Visible = false;
    menu[smeForbidUserPriMic].Visible = false;

    enable(smeSeeIP, rights.SeeIP);
    enable(smeAddCancelMic, rights.Mic);
    enable(smeAddManager, rights.Manager && member.Role < 13);
    enable(smeAddTempManager, rights.TempManager && member.Role == 0);
    enable(smeDropUser, rights.Kick);
    enable(smeBannedChat, rights.ChatBan);
    enable(smeDropUserAndBlackUser, rights.BlackUser);
    enable(smeDropUserAndBlackIP, rights.BlackIP);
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

}  // namespace kal::room
