/*
 * Holds the decisions behind the user search as plain functions: they take the current state as
 * arguments and return what to do, keeping nothing between calls. DecideFind turns the inputs into
 * a request, the paging functions choose between the held results and a new server request, and
 * DecideAddFriend picks the dialog or tip for the selected result. The group functions supply the
 * choices for the add-friend dialog and turn a chosen name back into an id.
 */
#include "messenger/core/FriendSearch.h"

#include <algorithm>

#include "messenger/core/SessionAnswers.h"
#include "messenger/core/UserRecord.h"

namespace kal {
namespace {

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

namespace friendtext {

std::string WillAdd(std::string_view nickname, std::uint32_t userId) {
    return "您将添加 " + std::string(nickname) + "(" + std::to_string(userId) + ") 为好友";
}

std::string PageLabel(std::uint32_t pageIndex) {
    // Widened before adding 1, so the highest 32-bit index does not wrap to page 0.
    return "当前第 " + std::to_string(std::uint64_t{pageIndex} + 1) + " 页";
}

}  // namespace friendtext

TFindPage FindPageRange(std::uint32_t pageIndex, std::size_t resultCount) {
    // With 45 results page 2 gives 40 to 45; page 3 would start at 60, is cut to 45 and comes out
    // empty.
    const std::size_t first = std::min(std::size_t{pageIndex} * kFindPageSize, resultCount);
    return {first, std::min(first + kFindPageSize, resultCount)};
}

bool FindNextPageEnabled(std::uint32_t pageIndex, std::size_t resultCount) {
    return resultCount >= std::size_t{pageIndex} * kFindPageSize;
}

TFindPageStep FindNextPage(std::uint32_t pageIndex, std::size_t resultCount) {
    const std::uint32_t next = pageIndex + 1;
    // With 45 results two whole pages are held: going to index 1 uses the list, going to index 2
    // asks the server.
    return {next, next >= resultCount / kFindPageSize, true};
}

TFindPageStep FindPrevPage(std::uint32_t pageIndex) {
    const std::uint32_t prev = pageIndex == 0 ? 0 : pageIndex - 1;
    return {prev, false, prev > 0};
}

int FindLevelIcon(std::uint32_t score) {
    if (score >= 5000000) return 2;
    if (score >= 2000000) return 1;
    if (score >= 500000) return 0;
    return -1;
}

TFindRequest DecideFind(bool online, std::uint32_t pageIndex, std::string_view idText,
                        std::string_view nickText) {
    if (online) return {true, pageIndex, TFindUserAnswer::kKindOnline, {}};
    const std::string_view id = Trim(idText);
    const std::string_view nick = Trim(nickText);
    if (id.empty() && nick.empty()) return {};
    // An id wins over a nickname when both are filled in; an exact search starts at page 0
    // whatever pageIndex says.
    if (!id.empty()) return {true, 0, TFindUserAnswer::kKindById, std::string(id)};
    return {true, 0, TFindUserAnswer::kKindByNickName, std::string(nick)};
}

TAddFriendDecision DecideAddFriend(const TFindUserRecord* selected, std::uint32_t ownId,
                                   bool listedFriend) {
    using Action = TAddFriendDecision::Action;
    // Has to come first, as the checks below read through the pointer.
    if (!selected) return {Action::Tip, friendtext::kSelectUser};
    if (selected->UserID == ownId) return {Action::Tip, friendtext::kNotSelf};
    if (listedFriend) return {Action::Tip, friendtext::kAlreadyFriend};
    switch (selected->FriendRequestMode) {
        case 0:
            return {Action::OpenAddFriend, {}};
        case 1:
            return {Action::OpenSendValidate, {}};
        case 2:
            return {Action::Tip, friendtext::kRefusesAll};
        default:
            return {};
    }
}

std::vector<TGroupEntry> AddFriendGroups(const std::vector<TGroupEntry>& groups) {
    std::vector<TGroupEntry> offered;
    std::copy_if(groups.begin(), groups.end(), std::back_inserter(offered),
                 [](const TGroupEntry& g) {
                     return g.GroupID != kGroupStranger && g.GroupID != kGroupBlacklist;
                 });
    return offered;
}

std::int32_t AddFriendGroupId(const std::vector<TGroupEntry>& offered, std::string_view name) {
    const std::string_view wanted = Trim(name);
    // The first group wins if two share the name.
    const auto it = std::find_if(offered.begin(), offered.end(),
                                 [&](const TGroupEntry& g) { return g.GroupName == wanted; });
    return it == offered.end() ? -1 : it->GroupID;
}

}  // namespace kal
