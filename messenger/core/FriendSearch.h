#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/core/FindUserRecord.h"
#include "messenger/core/UserGroup.h"

// The rules of the user search and of adding a found user, apart from the windows that show
// them, so that they are tested without a screen.
namespace kal {

namespace friendtext {
inline constexpr const char* kEmptyCondition = "查询条件不能为空";
inline constexpr const char* kSelectUser = "请选择一个用户";
inline constexpr const char* kNotSelf = "您不能添加自己为好友";
inline constexpr const char* kAlreadyFriend = "此用户你已经添加过,请不要重复添加";
inline constexpr const char* kRefusesAll = "对方拒绝任何人将他添加为好友";
inline constexpr const char* kSubmitting = "正在向服务器提交,请等待...";
inline constexpr const char* kSendingRequest = "正在发送验证...请等待";
inline constexpr const char* kAdvancedSearch = "暂时只能使用基本查找功能";

// "您将添加 <nickname>(<id>) 为好友": the add-friend and friend-request dialogs.
std::string WillAdd(std::string_view nickname, std::uint32_t userId);
// "当前第 <n> 页" for a zero-based page index.
std::string PageLabel(std::uint32_t pageIndex);
}  // namespace friendtext

// --- paging of the search results --------------------------------------------------------------

inline constexpr std::size_t kFindPageSize = 20;

// The results a page shows: indexes First up to, not including, End.
struct TFindPage {
    std::size_t First = 0;
    std::size_t End = 0;
    bool operator==(const TFindPage&) const = default;
};
TFindPage FindPageRange(std::uint32_t pageIndex, std::size_t resultCount);

// "下页" is enabled while the list holds at least page index × 20 results.
bool FindNextPageEnabled(std::uint32_t pageIndex, std::size_t resultCount);

// What a paging label does: the new page index, whether the server is asked for that page
// (its answer is appended and shown) rather than the page shown from the list, and whether
// "上页" is enabled afterwards.
struct TFindPageStep {
    std::uint32_t PageIndex = 0;
    bool AskServer = false;
    bool PrevEnabled = false;
    bool operator==(const TFindPageStep&) const = default;
};
// "下页": the server is asked whenever the new index reaches the number of whole pages held,
// so a partly held page is asked for again and its answer appended behind what is held.
TFindPageStep FindNextPage(std::uint32_t pageIndex, std::size_t resultCount);
// "上页": never asks; stays at 0.
TFindPageStep FindPrevPage(std::uint32_t pageIndex);

// The level picture of a result by score (DiamondList): 0 from 500000, 1 from 2000000, 2 from
// 5000000; -1 below 500000 (none).
int FindLevelIcon(std::uint32_t score);

// --- the search request -------------------------------------------------------------------------

// What the main button sends on the basic tab: nothing (an empty exact condition), or 10036
// with its page index, kind and text.
struct TFindRequest {
    bool Send = false;
    std::uint32_t PageIndex = 0;
    std::uint32_t Kind = 0;
    std::string Text;  // trimmed
    bool operator==(const TFindRequest&) const = default;
};
// online: "看谁在线上" chosen, else "精确查找" with the two edits' texts.
TFindRequest DecideFind(bool online, std::uint32_t pageIndex, std::string_view idText,
                        std::string_view nickText);

// --- adding the selected user ------------------------------------------------------------------

struct TAddFriendDecision {
    enum class Action {
        Tip,               // only the tip changes
        OpenAddFriend,     // mode 0: the add-friend dialog
        OpenSendValidate,  // mode 1: the friend-request dialog
        Nothing,           // a mode the server has not defined
    };
    Action What = Action::Nothing;
    std::string Tip;
    bool operator==(const TAddFriendDecision&) const = default;
};
// selected: the record of the selected result, null when nothing is selected. listedFriend:
// the user is in the own friend list in a group other than the strangers'.
TAddFriendDecision DecideAddFriend(const TFindUserRecord* selected, std::uint32_t ownId,
                                   bool listedFriend);

// The groups the add-friend dialog offers, in their order: every own group but the strangers
// and the blacklist.
std::vector<TGroupEntry> AddFriendGroups(const std::vector<TGroupEntry>& groups);
// The id of the offered group of that name (trimmed), -1 when none has it.
std::int32_t AddFriendGroupId(const std::vector<TGroupEntry>& offered, std::string_view name);

}  // namespace kal
