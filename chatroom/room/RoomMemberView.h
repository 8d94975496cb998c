#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kal {
struct TUserRecord;
}

namespace kal::room {

// The items of the member menu (TSubMenu), by their value.
enum SubMenuEnum : std::uint8_t {
    smeSelectUse = 0,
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
    smeDropUser,
    smeDropUserAndBlackUser,
    smeDropUserAndBlackIP,
    smeBannedChat,
    K4,
    smeAddMicTime,
    smeSetMicOrder,
};
inline constexpr std::size_t kSubMenuCount = 23;

// An item's caption, and the one it shows when switched to its opposite ("-" is a separator).
struct SubMenuCaptions {
    std::string_view First;
    std::string_view Second;
};
inline constexpr std::array<SubMenuCaptions, kSubMenuCount> kSubMenuCaptions{{
    {"选中聊天用户", "选中聊天用户"},
    {"选中赠送用户", "选中赠送用户"},
    {"查看用户资料", "查看用户资料"},
    {"查看用户IP", "查看用户IP"},
    {"加用户为好友", "加用户为好友"},
    {"-", "-"},
    {"屏蔽文字信息", "取消文字屏蔽"},
    {"屏蔽音频信息", "取消音频屏蔽"},
    {"屏蔽视频信息", "取消视频屏蔽"},
    {"-", "-"},
    {"请求单连视频", "请求单连视频"},
    {"邀请用户上麦", "强制用户下麦"},
    {"禁止用户私麦", "禁止用户私麦"},
    {"-", "-"},
    {"添加管理员", "添加管理员"},
    {"添加临时管理", "添加临时管理"},
    {"踢出房间", "踢出房间"},
    {"踢出房间且黑用户", "踢出房间且黑用户"},
    {"踢出房间且黑IP", "踢出房间且黑IP"},
    {"对其禁言", "解除禁言"},
    {"-", "-"},
    {"添加麦时", "添加麦时"},
    {"调整麦序", "调整麦序"},
}};
// The order in which the menu shows its items: the chat ban right after the temporary manager.
// clang-format off
inline constexpr std::array<SubMenuEnum, kSubMenuCount> kSubMenuOrder{
    smeSelectUse, smeSelectGive, smeDispInfo, smeSeeIP, smeAddFreind, k1,
    smeDisableChat, smeDisableAudio, smeDisableVideo, k2,
    smeReqVideo, smeAddCancelMic, smeForbidUserPriMic, k3,
    smeAddManager, smeAddTempManager, smeBannedChat, smeDropUser, smeDropUserAndBlackUser,
    smeDropUserAndBlackIP, K4,
    smeAddMicTime, smeSetMicOrder};
// clang-format on
// The submenu of "调整麦序", in its order.
inline constexpr std::array<std::string_view, 4> kQueueMenuCaptions{"顶级向上", "向上", "向下",
                                                                    "顶级向下"};

constexpr bool IsSubMenuSeparator(SubMenuEnum item) {
    return item == k1 || item == k2 || item == k3 || item == K4;
}

// What the members and chat handlers ask of the room window beyond the chat manager's calls.
// Every call comes on the main thread; the defaults do nothing.
class TRoomMemberView {
public:
    virtual ~TRoomMemberView() = default;

    // TV_User is repainted (after the member list and a hidden member's entry).
    virtual void RepaintUserTree() {}
    // The member's node of TV_User is focused, selected and scrolled into view.
    virtual void LocateUser(std::uint32_t userId) {}
    // The member is selected in the trees (the chat manager's OnSelectAddUser).
    virtual void SelectUserInTrees(std::uint32_t userId) {}
    // Whether the room window is the active window; a private line flashes the main window's
    // taskbar button while it is not.
    virtual bool IsWindowActive() const { return true; }
    virtual void FlashWindow() {}
    // The profile window of the user (TfrmUserInfo): refreshed when one is open, else created
    // (owner: the room window) and shown.
    virtual void ShowUserInfo(const TUserRecord& user) {}
};

}  // namespace kal::room
