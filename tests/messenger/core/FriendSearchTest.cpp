/*
 * Pins the decisions behind a user search dialog as plain functions: which page to show or ask
 * for, what request to send, and what adding the selected user leads to. Pages are counted from 0
 * and hold 20 results, and ranges are half-open positions in the list of results held so far. The
 * paging functions keep no state, so a test carries the page index and the held count from one
 * step to the next itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messenger/core/FriendSearch.h"
#include "messenger/core/UserRecord.h"

namespace kal {
namespace {

// --- paging ---------------------------------------------------------------------------------

struct NextPageCase {
    const char* name;
    std::uint32_t page;       // before "下页"
    std::size_t held;         // results in the list
    // The fields are the page to go to, whether the server must be asked for it, and a flag that
    // is true in these cases for landing on a page above 0.
    TFindPageStep step;       // what "下页" does
    TFindPage shownIfListed;  // the page shown from the list when the server is not asked
};

// The next page comes from the list only when it is held whole. From page 1 the next is page 2,
// which needs 60 results: 65 held are enough, 45 are not, so its partial content is asked for
// again.
TEST(FindUserPaging, NextPageShowsWholeHeldPagesAndAsksForTheRest) {
    const NextPageCase cases[] = {
        {"40 held: the second page comes from the list", 0, 40, {1, false, true}, {20, 40}},
        {"40 held: the third page is asked for", 1, 40, {2, true, true}, {}},
        {"45 held, back on the second page: page 2 is asked for again", 1, 45, {2, true, true}, {}},
        {"20 held: the second page is asked for", 0, 20, {1, true, true}, {}},
        {"nothing held", 0, 0, {1, true, true}, {}},
        {"65 held: the fourth page is partly held, still asked for", 2, 65, {3, true, true}, {}},
        {"65 held: the third page is whole", 1, 65, {2, false, true}, {40, 60}},
    };
    for (const NextPageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TFindPageStep step = FindNextPage(c.page, c.held);
        EXPECT_EQ(step, c.step);
        // A range is checked only without a server request, since the held count would change with
        // the answer.
        if (!step.AskServer) {
            EXPECT_EQ(FindPageRange(step.PageIndex, c.held), c.shownIfListed);
        }
    }
}

TEST(FindUserPaging, AnAnswerForAPartlyHeldPageIsAppendedAndItsPageShown) {
    // Three answers of 20, 20 and 5 make 45; back to the second page, forward again asks for
    // page 2, whose 5 come a second time behind the 45.
    std::size_t held = 45;
    TFindPageStep step = FindPrevPage(2);
    EXPECT_EQ(step, (TFindPageStep{1, false, true}));
    step = FindNextPage(step.PageIndex, held);
    ASSERT_TRUE(step.AskServer);
    EXPECT_EQ(step.PageIndex, 2u);
    held += 5;
    // Page 2 starts at 40 and now ends at 50: the repeated five are shown behind the first five,
    // not merged with them.
    EXPECT_EQ(FindPageRange(step.PageIndex, held), (TFindPage{40, 50}));
    EXPECT_TRUE(FindNextPageEnabled(step.PageIndex, held));
}

TEST(FindUserPaging, PageRangesPreviousPageAndTheNextLabel) {
    // Both ends of a range are clamped to the held count, so page 3 of 45 gives the empty range 45
    // to 45 rather than 60 to 80. The next button stays enabled while page * 20 is at most the
    // held count: page 3 needs 60, which 60 meets and 45 does not.
    const struct {
        std::uint32_t page;
        std::size_t held;
        TFindPage range;
        bool nextEnabled;
    } cases[] = {
        {0, 0, {0, 0}, true},     {0, 7, {0, 7}, true},     {0, 45, {0, 20}, true},
        {2, 45, {40, 45}, true},  {3, 45, {45, 45}, false}, {3, 60, {60, 60}, true},
        {4, 60, {60, 60}, false}, {1, 19, {19, 19}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + " of " + std::to_string(c.held));
        EXPECT_EQ(FindPageRange(c.page, c.held), c.range);
        EXPECT_EQ(FindNextPageEnabled(c.page, c.held), c.nextEnabled);
    }
    EXPECT_EQ(FindPrevPage(2), (TFindPageStep{1, false, true}));
    // Going back stops at page 0, and the third field turns false there; calling it on page 0
    // stays put and does not wrap the unsigned index.
    EXPECT_EQ(FindPrevPage(1), (TFindPageStep{0, false, false}));
    EXPECT_EQ(FindPrevPage(0), (TFindPageStep{0, false, false}));
    EXPECT_EQ(friendtext::PageLabel(0), "当前第 1 页");
    EXPECT_EQ(friendtext::PageLabel(2), "当前第 3 页");
}

TEST(FindUserPaging, LevelPicturesBeginAtTheirScores) {
    // Each threshold belongs to the higher level: 499999 still has no picture (-1), 500000 gets
    // picture 0. The largest 32-bit score must not turn negative on the way.
    const std::pair<std::uint32_t, int> cases[] = {
        {0, -1},      {499999, -1}, {500000, 0},  {1999999, 0},
        {2000000, 1}, {4999999, 1}, {5000000, 2}, {0xFFFFFFFF, 2},
    };
    for (const auto& [score, icon] : cases) EXPECT_EQ(FindLevelIcon(score), icon) << score;
}

// --- the search request ---------------------------------------------------------------------

TEST(FindUserRequest, OnlineListExactIdOrNicknameAndTheEmptyCondition) {
    // The online list ignores both text fields and keeps the page index. A search by ID or
    // nickname starts at page 0 even when page 3 was passed in, and the third field tells the
    // kinds of search apart. With nothing left after trimming, the result is a default request.
    const struct {
        const char* name;
        bool online;
        std::uint32_t page;
        const char* id;
        const char* nick;
        TFindRequest expected;
    } cases[] = {
        {"online list with the page index", true, 3, "123", "x", {true, 3, 10, ""}},
        {"by id, trimmed, page 0", false, 3, " 100234 ", "", {true, 0, 11, "100234"}},
        {"id wins over the nickname", false, 0, "5", "小明", {true, 0, 11, "5"}},
        {"by nickname, trimmed", false, 0, "  ", " 小明 ", {true, 0, 12, "小明"}},
        {"both empty after trimming", false, 0, " ", "\t", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecideFind(c.online, c.page, c.id, c.nick), c.expected);
    }
}

// --- adding the selected user ---------------------------------------------------------------

TEST(AddFoundUser, TheDecisionFollowsSelectionOwnIdFriendListAndMode) {
    using Action = TAddFriendDecision::Action;
    constexpr std::uint32_t kOwn = 10001;
    const auto record = [](std::uint32_t id, std::uint16_t mode) {
        TFindUserRecord r;
        r.UserID = id;
        r.FriendRequestMode = mode;
        return r;
    };
    const TFindUserRecord own = record(kOwn, 0), anyone = record(7, 0), consent = record(8, 1),
                          nobody = record(9, 2), unknown = record(10, 5);
    // The order of the checks matters: the own ID has mode 0 and the listed friend too, yet both
    // end in a tip instead of opening the dialog. A null selection is a valid input, and a mode
    // outside 0 to 2 leads to no action.
    const struct {
        const char* name;
        const TFindUserRecord* selected;
        bool listed;
        TAddFriendDecision expected;
    } cases[] = {
        {"nothing selected", nullptr, false, {Action::Tip, "请选择一个用户"}},
        {"the own id", &own, false, {Action::Tip, "您不能添加自己为好友"}},
        {"already a friend", &anyone, true, {Action::Tip, "此用户你已经添加过,请不要重复添加"}},
        {"mode 0", &anyone, false, {Action::OpenAddFriend, ""}},
        {"mode 1", &consent, false, {Action::OpenSendValidate, ""}},
        {"mode 2", &nobody, false, {Action::Tip, "对方拒绝任何人将他添加为好友"}},
        {"a mode the server never defined", &unknown, false, {Action::Nothing, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecideAddFriend(c.selected, kOwn, c.listed), c.expected);
    }
    EXPECT_EQ(friendtext::WillAdd("小明", 100234), "您将添加 小明(100234) 为好友");
}

TEST(AddFoundUser, TheDialogOffersOwnGroupsAndSendsTheChosenOnesId) {
    const std::vector<TGroupEntry> groups = {
        {0, "我的好友"}, {-2, "陌生人"}, {5, "同学"}, {-3, "黑名单"}, {9, "同事"}};
    const std::vector<TGroupEntry> offered = AddFriendGroups(groups);
    // The groups with negative IDs are dropped and the rest keep their order.
    EXPECT_EQ(offered, (std::vector<TGroupEntry>{{0, "我的好友"}, {5, "同学"}, {9, "同事"}}));
    EXPECT_EQ(AddFriendGroupId(offered, "同学"), 5);
    EXPECT_EQ(AddFriendGroupId(offered, " 同事 "), 9);
    // The lookup runs over the offered groups, so a filtered group is as unknown as a name that
    // does not exist. The answer for that is -1, because 0 is a real group ID.
    EXPECT_EQ(AddFriendGroupId(offered, "陌生人"), -1);
    EXPECT_EQ(AddFriendGroupId(offered, "不存在"), -1);
    EXPECT_EQ(AddFriendGroupId({}, ""), -1);
}

}  // namespace
}  // namespace kal
