/*
 * These tests check the user store, which looks records up by id or position, updates them in
 * place and runs a slow refresh that asks for one user per interval. Time comes from a fake clock:
 * a test advances it, calls RefreshTimer with the new time and looks at which ids reached the
 * OnUser callback. Pointers returned by the store are compared across later calls, because callers
 * may hold on to them while the store grows or a record is overwritten. The last test adds a real
 * thread and an outside mutex to check what the refresh does under the lock and what it does after
 * letting go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "messenger/core/UserManage.h"
#include "support/FakeClock.h"
#include "support/WaitFor.h"

namespace kal {
namespace {

// The clock is declared before the store because members are built in that order and the store is
// constructed from the clock. The callback collects the ids in asked, so the order of requests can
// be compared as a list.
class UserManageTest : public ::testing::Test {
protected:
    test::FakeClock clock{1000};
    TUserManage store{clock};
    std::vector<std::uint32_t> asked;

    void SetUp() override {
        store.OnUser = [this](std::uint32_t id) { asked.push_back(id); };
    }

    // Moves the clock one refresh interval and lets the program's timer call in.
    void Tick() {
        clock.Advance(TUserManage::kRefreshInterval);
        store.RefreshTimer(clock.Now());
    }
};

TEST_F(UserManageTest, FindOrAddOfAnUnknownIdAppendsOneBlankRecord) {
    TUserRecord* u = store.FindOrAdd(4711);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(store.Count(), 1u);
    EXPECT_EQ(u->UserID, 4711u);
    // A blank record has no nickname yet, so the decimal text of its id stands in for one.
    EXPECT_EQ(u->NickName, "4711");
    EXPECT_EQ(u->UserType, 1);
    EXPECT_EQ(u->LoginState, kLoginStateLoggedOut);
    EXPECT_EQ(u->Status, kStatusOffline);
    EXPECT_EQ(u->LoginStatus, kStatusOffline);
    EXPECT_EQ(u->GroupID, 0);
    EXPECT_EQ(u->LimitLogin, 0);
    EXPECT_EQ(u->MachineCode, "");

    EXPECT_EQ(store.FindOrAdd(4711), u);
    EXPECT_EQ(store.Count(), 1u);
}

TEST_F(UserManageTest, LooksUpByIdAndIndex) {
    store.AddBlank(10);
    TUserRecord* second = store.AddBlank(20);
    store.AddBlank(30);

    TUserRecord* found = nullptr;
    EXPECT_EQ(store.IndexOf(20, &found), 1);
    EXPECT_EQ(found, second);
    // The miss also resets the output pointer. It still held the record of user 20 from the call
    // before, so a stale hit would show up here.
    EXPECT_EQ(store.IndexOf(99, &found), -1);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(store.Find(20), second);
    EXPECT_EQ(store.Find(99), nullptr);
    EXPECT_EQ(store.GetItem(1), second);
    EXPECT_EQ(store.GetItem(3), nullptr);
    EXPECT_EQ(store.GetItem(-1), nullptr);
}

TEST_F(UserManageTest, AddOrUpdateOverwritesTheWholeRecordInPlace) {
    TUserRecord* held = store.AddBlank(7);
    TUserRecord fresh;
    fresh.UserID = 7;
    fresh.NickName = "新名字";
    fresh.Note = "note";
    fresh.GroupID = 2;
    // The update returns the pointer handed out earlier, so code that holds it sees the new values
    // without another lookup.
    EXPECT_EQ(store.AddOrUpdate(fresh), held);
    EXPECT_EQ(*held, fresh);
    EXPECT_EQ(store.Count(), 1u);

    fresh.UserID = 8;
    TUserRecord* added = store.AddOrUpdate(fresh);
    EXPECT_NE(added, &fresh);  // a copy of its own
    EXPECT_EQ(store.Count(), 2u);
    EXPECT_EQ(store.Find(8), added);
}

TEST_F(UserManageTest, AddOrUpdateNetKeepsThePointerAndClearsTheDetails) {
    TUserRecord full;
    full.UserID = 5;
    full.Country = "country";
    full.Province = "province";
    full.Phone = "phone";
    full.Mobile = "mobile";
    full.Email = "email";
    full.QQ = "qq";
    full.Note = "note";
    full.LimitLogin = 1;
    TUserRecord* held = store.AddOrUpdate(full);

    TNetUserRecord net;
    net.UserID = 5;
    net.NickName = "张三";
    net.Status = kStatusOnline;
    // The short network form has no contact details or note. Updating from it empties those fields
    // in the stored record, but LimitLogin keeps the 1 it had.
    EXPECT_EQ(store.AddOrUpdateNet(net), held);
    EXPECT_EQ(store.Count(), 1u);
    EXPECT_EQ(held->NickName, "张三");
    EXPECT_EQ(held->Status, kStatusOnline);
    for (const auto* text : {&held->Country, &held->Province, &held->Phone, &held->Mobile,
                             &held->Email, &held->QQ, &held->Note}) {
        EXPECT_EQ(*text, "");
    }
    EXPECT_EQ(held->LimitLogin, 1);

    net.UserID = 6;
    TUserRecord* added = store.AddOrUpdateNet(net);
    EXPECT_EQ(store.Count(), 2u);
    EXPECT_EQ(added->UserID, 6u);
    // The new record starts from the default of 0 and takes nothing from user 5, whose LimitLogin
    // is 1.
    EXPECT_EQ(added->LimitLogin, 0);
}

TEST_F(UserManageTest, RecordsNeverMoveWhileTheStoreGrows) {
    TUserRecord* first = store.AddBlank(1);
    // Thousands of additions would force a container with contiguous storage to relocate its
    // elements, which would leave the first pointer dangling.
    for (std::uint32_t id = 2; id <= 5000; ++id) store.AddBlank(id);
    EXPECT_EQ(store.Find(1), first);
    EXPECT_EQ(first->UserID, 1u);
}

TEST_F(UserManageTest, RefreshAsksNobodyBeforeItIsStarted) {
    store.AddBlank(1);
    Tick();
    Tick();
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(store.RefreshEnabled());
}

TEST_F(UserManageTest, RefreshAsksOneUserEveryFifteenMinutes) {
    store.AddBlank(1);
    store.AddBlank(2);
    store.StartRefresh();

    // One millisecond short of 900,000, so the interval has not yet passed. The next step of 1 ms
    // reaches it exactly, and that is enough for a request.
    clock.Advance(15 * 60 * 1000 - 1);
    store.RefreshTimer(clock.Now());
    EXPECT_TRUE(asked.empty()) << "asked before 15 minutes passed";

    clock.Advance(1);
    store.RefreshTimer(clock.Now());
    store.RefreshTimer(clock.Now());  // a second call within the same interval asks nobody
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{1}));

    Tick();
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(UserManageTest, RefreshWalksEveryUserThenRestsOneTick) {
    constexpr std::uint32_t kUsers = 300;
    for (std::uint32_t id = 1; id <= kUsers; ++id) store.AddBlank(id);
    store.StartRefresh();
    // With 300 users, ticks 1 to 300 ask users 1 to 300. Tick 301 only puts the position back to
    // 0, and tick 302 asks user 1 again.
    for (std::uint32_t i = 0; i < kUsers; ++i) Tick();
    ASSERT_EQ(asked.size(), kUsers);
    EXPECT_EQ(asked.front(), 1u);
    EXPECT_EQ(asked.back(), kUsers);

    Tick();  // the pause at the end of the list
    EXPECT_EQ(asked.size(), kUsers);
    EXPECT_EQ(store.RefreshPosition(), 0u);

    Tick();
    ASSERT_EQ(asked.size(), kUsers + 1);
    EXPECT_EQ(asked.back(), 1u);
}

TEST_F(UserManageTest, RefreshOfAnEmptyStoreStaysAtZero) {
    store.StartRefresh();
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(store.RefreshPosition(), 0u);
}

TEST_F(UserManageTest, RefreshReachesUsersAddedDuringTheWalk) {
    store.AddBlank(1);
    store.StartRefresh();
    Tick();
    // The walk already stands at position 1, the end of the list as it was. The new user arrives
    // before the next tick, so that tick asks user 2 where it would otherwise have rested.
    store.AddBlank(2);
    Tick();
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(UserManageTest, RefreshWorksAcrossTheTickWrap) {
    // The clock starts 1000 ms below the 32-bit maximum. After 900,000 ms a 32-bit tick count
    // reads 898,999, which is less than the starting value, so elapsed time has to come from an
    // unsigned difference and not from comparing the two times.
    clock.Set(0xFFFFFFFFu - 1000);
    store.AddBlank(1);
    store.StartRefresh();
    Tick();
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{1}));
}

TEST_F(UserManageTest, StartingTwiceDoesNotPostponeTheNextRequest) {
    store.AddBlank(1);
    store.StartRefresh();
    clock.Advance(TUserManage::kRefreshInterval / 2);
    // The second start comes halfway through the interval. If it restarted the wait, only half an
    // interval would have passed at the timer call below and nobody would be asked.
    store.StartRefresh();
    clock.Advance(TUserManage::kRefreshInterval / 2);
    store.RefreshTimer(clock.Now());
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{1}));
}

TEST(UserManageLock, RefreshPicksTheUserUnderTheStoresLockAndSendsOutsideIt) {
    test::FakeClock clock;
    std::mutex userLock;
    // The store is given an outside mutex here, the one that the callback and this thread also
    // use.
    TUserManage store(clock, &userLock);
    store.AddBlank(1);
    bool lockFreeWhileSending = false;
    store.OnUser = [&](std::uint32_t) {
        // OnUser sends a command; it must be able to take the user store's lock itself.
        lockFreeWhileSending = userLock.try_lock();
        if (lockFreeWhileSending) userLock.unlock();
    };
    store.StartRefresh();

    // While another thread holds that lock, the walk waits for it.
    std::unique_lock<std::mutex> held(userLock);
    std::atomic<bool> started{false};
    std::thread timer([&] {
        clock.Advance(TUserManage::kRefreshInterval);
        // The flag is set just before the call that will block, so the main thread knows that the
        // timer thread has got this far.
        started = true;
        store.RefreshTimer(clock.Now());
    });
    // No event marks "blocked on the lock": once the walk is under way, a short spell gives it
    // the chance to go wrong.
    EXPECT_TRUE(test::WaitFor([&] { return started.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // This thread holds userLock while it reads the position, so RefreshPosition must not take
    // that lock itself. A value of 0 means that the walk has not moved on.
    EXPECT_EQ(store.RefreshPosition(), 0u);
    // The lock has to be released before the join, since the timer thread cannot finish without
    // it. The join also makes the callback's write to lockFreeWhileSending visible here.
    held.unlock();
    timer.join();
    EXPECT_EQ(store.RefreshPosition(), 1u);
    EXPECT_TRUE(lockFreeWhileSending);
}

}  // namespace
}  // namespace kal
