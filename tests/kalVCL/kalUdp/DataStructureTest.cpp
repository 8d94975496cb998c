#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kalVCL/kalUdp/DataStructure.h"

namespace kal {
namespace {

void* asPointer(std::uintptr_t v) { return reinterpret_cast<void*>(v); }

// Keys from first to last along Next, and from last to first along Prev.
template <class V>
std::vector<std::uint32_t> forwardKeys(const THashList<V>& list) {
    std::vector<std::uint32_t> keys;
    for (auto* n = list.First(); n != nullptr; n = n->Next) keys.push_back(n->Key);
    return keys;
}

template <class V>
std::vector<std::uint32_t> backwardKeys(const THashList<V>& list) {
    std::vector<std::uint32_t> keys;
    for (auto* n = list.Last(); n != nullptr; n = n->Prev) keys.push_back(n->Key);
    return keys;
}

using Keys = std::vector<std::uint32_t>;

TEST(DataStructure, ZeroBucketsAreRefused) {
    EXPECT_THROW(TNumHashList<int>{0}, std::invalid_argument);
    EXPECT_THROW(THashList<int>{0}, std::invalid_argument);
    EXPECT_THROW(TStrHash{0}, std::invalid_argument);
}

// ---- TThreadStack ----

TEST(ThreadStack, PopsInReverseOrderAndReportsEmpty) {
    TThreadStack stack;
    void* v = asPointer(0x77);
    EXPECT_FALSE(stack.Pop(v));
    EXPECT_EQ(v, asPointer(0x77));

    for (std::uintptr_t i = 1; i <= 3; ++i) stack.Push(asPointer(i));
    EXPECT_EQ(stack.Count(), 3u);
    for (std::uintptr_t i = 3; i >= 1; --i) {
        ASSERT_TRUE(stack.Pop(v));
        EXPECT_EQ(v, asPointer(i));
    }
    EXPECT_EQ(stack.Count(), 0u);
    EXPECT_FALSE(stack.Pop(v));
}

TEST(ThreadStack, LockSerialisesOwners) {
    TThreadStack stack;
    constexpr int kThreads = 4;
    constexpr std::uintptr_t kPushes = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&stack, t] {
            for (std::uintptr_t i = 0; i < kPushes; ++i) {
                stack.Lock();
                stack.Push(asPointer(t * kPushes + i + 1));
                stack.Unlock();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(stack.Count(), kThreads * kPushes);
    std::set<void*> seen;
    void* v = nullptr;
    while (stack.Pop(v)) seen.insert(v);
    EXPECT_EQ(seen.size(), kThreads * kPushes);
}

// ---- TNumHashList ----

TEST(NumHashList, FindsAndRemovesKeysThatShareABucket) {
    TNumHashList<int> list(7);
    const Keys keys{3, 10, 17, 24};  // all in bucket 3
    for (std::uint32_t k : keys) list.Add(k, static_cast<int>(k) * 2);
    EXPECT_EQ(list.Count(), 4u);
    for (std::uint32_t k : keys) {
        int v = 0;
        EXPECT_TRUE(list.Find(k, v)) << k;
        EXPECT_EQ(v, static_cast<int>(k) * 2);
    }

    EXPECT_TRUE(list.Remove(17));
    EXPECT_FALSE(list.Remove(17));
    EXPECT_FALSE(list.Remove(31));  // same bucket, never added
    EXPECT_EQ(list.Count(), 3u);
    int v = 0;
    EXPECT_FALSE(list.Find(17, v));
    for (std::uint32_t k : {3u, 10u, 24u}) EXPECT_TRUE(list.Find(k, v)) << k;
}

TEST(NumHashList, KeysAboveTheSignedRangeUseUnsignedBuckets) {
    TNumHashList<int> list(1000);
    list.Add(0xFFFFFFFFu, 1);
    list.Add(0x80000000u, 2);
    int v = 0;
    EXPECT_TRUE(list.Find(0xFFFFFFFFu, v));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(list.Find(0x80000000u, v));
    EXPECT_EQ(v, 2);
}

TEST(NumHashList, SameKeyTwiceKeepsBothAndFindsTheNewerFirst) {
    TNumHashList<int> list(16);
    list.Add(5, 100);
    list.Add(5, 200);
    EXPECT_EQ(list.Count(), 2u);
    int v = 0;
    ASSERT_TRUE(list.Find(5, v));
    EXPECT_EQ(v, 200);
    ASSERT_TRUE(list.Remove(5));
    ASSERT_TRUE(list.Find(5, v));
    EXPECT_EQ(v, 100);
    ASSERT_TRUE(list.Remove(5));
    EXPECT_FALSE(list.Find(5, v));
    EXPECT_EQ(list.Count(), 0u);
}

TEST(NumHashList, OnDeleteHearsEveryRemovedValue) {
    std::vector<int> deleted;
    {
        TNumHashList<int> list(4);
        list.OnDelete = [&deleted](int v) { deleted.push_back(v); };
        for (int i = 1; i <= 5; ++i) list.Add(static_cast<std::uint32_t>(i), i * 10);

        EXPECT_TRUE(list.Remove(2));
        EXPECT_FALSE(list.Remove(99));
        EXPECT_EQ(deleted, std::vector<int>{20});

        list.Clear();
        EXPECT_EQ(list.Count(), 0u);
        EXPECT_EQ(std::multiset<int>(deleted.begin(), deleted.end()),
                  (std::multiset<int>{10, 20, 30, 40, 50}));
        int v = 0;
        for (std::uint32_t k = 1; k <= 5; ++k) EXPECT_FALSE(list.Find(k, v));

        deleted.clear();
        list.Add(7, 70);
    }
    EXPECT_EQ(deleted, std::vector<int>{70});  // the destructor clears too
}

TEST(NumHashList, NodeIsOutOfTheTableWhenOnDeleteRuns) {
    TNumHashList<int> list(4);
    bool foundDuringDelete = true;
    list.OnDelete = [&](int) {
        int v = 0;
        foundDuringDelete = list.Find(9, v);
    };
    list.Add(9, 1);
    EXPECT_TRUE(list.Remove(9));
    EXPECT_FALSE(foundDuringDelete);
    list.OnDelete = nullptr;
}

TEST(NumHashList, ClearWithoutHandlerEmptiesAndStaysUsable) {
    TNumHashList<void*> list(3);
    for (std::uint32_t k = 0; k < 50; ++k) list.Add(k, asPointer(k + 1));
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    list.Add(4, asPointer(44));
    void* v = nullptr;
    ASSERT_TRUE(list.Find(4, v));
    EXPECT_EQ(v, asPointer(44));
}

// ---- THashList ----

TEST(HashList, KeepsInsertionOrderBothWays) {
    THashList<int> list(1000);
    for (std::uint32_t k : {30u, 10u, 20u}) list.Add(k, static_cast<int>(k));
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(forwardKeys(list), (Keys{30, 10, 20}));
    EXPECT_EQ(backwardKeys(list), (Keys{20, 10, 30}));
    EXPECT_EQ(list.First()->Prev, nullptr);
    EXPECT_EQ(list.Last()->Next, nullptr);
}

TEST(HashList, AddOfAKnownKeyChangesTheValueAndKeepsItsPlace) {
    THashList<int> list(2);
    for (std::uint32_t k : {1u, 2u, 3u}) list.Add(k, 0);
    list.Add(1, 111);
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(forwardKeys(list), (Keys{1, 2, 3}));
    int v = 0;
    ASSERT_TRUE(list.Find(1, v));
    EXPECT_EQ(v, 111);
    EXPECT_EQ(list.First()->Value, 111);
}

struct RemoveCase {
    std::uint32_t key;
    Keys after;
    std::uint32_t first;
    std::uint32_t last;
};

class HashListRemove : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(HashListRemove, RelinksNeighboursAndEnds) {
    const RemoveCase c = GetParam();
    THashList<int> list(3);
    for (std::uint32_t k : {1u, 2u, 3u, 4u}) list.Add(k, static_cast<int>(k));
    ASSERT_TRUE(list.Remove(c.key));
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(forwardKeys(list), c.after);
    EXPECT_EQ(backwardKeys(list), Keys(c.after.rbegin(), c.after.rend()));
    EXPECT_EQ(list.First()->Key, c.first);
    EXPECT_EQ(list.Last()->Key, c.last);
    int v = 0;
    EXPECT_FALSE(list.Find(c.key, v));
    EXPECT_FALSE(list.Remove(c.key));
}

INSTANTIATE_TEST_SUITE_P(Positions, HashListRemove,
                         ::testing::Values(RemoveCase{1, {2, 3, 4}, 2, 4},
                                           RemoveCase{4, {1, 2, 3}, 1, 3},
                                           RemoveCase{2, {1, 3, 4}, 1, 4},
                                           RemoveCase{3, {1, 2, 4}, 1, 4}));

TEST(HashList, RemovingTheOnlyNodeEmptiesTheList) {
    THashList<int> list(8);
    list.Add(5, 50);
    ASSERT_TRUE(list.Remove(5));
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
    EXPECT_EQ(list.Count(), 0u);

    list.Add(6, 60);  // a removed list takes new keys as a fresh one
    EXPECT_EQ(list.First(), list.Last());
    EXPECT_EQ(list.First()->Key, 6u);
}

TEST(HashList, ReAddAfterRemoveGoesToTheEnd) {
    THashList<int> list(8);
    for (std::uint32_t k : {1u, 2u, 3u}) list.Add(k, 0);
    list.Remove(1);
    list.Add(1, 9);
    EXPECT_EQ(forwardKeys(list), (Keys{2, 3, 1}));
}

TEST(HashList, FindAndSetValueOnlyKnowKnownKeys) {
    THashList<void*> list(16);
    void* v = asPointer(0x1);
    EXPECT_FALSE(list.Find(3, v));
    EXPECT_FALSE(list.SetValue(3, asPointer(0x2)));
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(v, asPointer(0x1));

    list.Add(3, asPointer(0x30));
    EXPECT_TRUE(list.SetValue(3, asPointer(0x31)));
    ASSERT_TRUE(list.Find(3, v));
    EXPECT_EQ(v, asPointer(0x31));
    EXPECT_EQ(list.Count(), 1u);
}

TEST(HashList, ValueRewrittenThroughANodeIsWhatFindSees) {
    THashList<int> list(16);
    list.Add(1, 1);
    list.Add(2, 2);
    list.Last()->Value = 22;
    int v = 0;
    ASSERT_TRUE(list.Find(2, v));
    EXPECT_EQ(v, 22);
}

TEST(HashList, ClearResetsEverything) {
    THashList<int> list(1);  // every key collides in the index
    for (std::uint32_t k = 0; k < 100; ++k) list.Add(k, static_cast<int>(k));
    list.Clear();
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
    EXPECT_EQ(list.Count(), 0u);
    int v = 0;
    EXPECT_FALSE(list.Find(50, v));

    list.Add(50, 5);
    EXPECT_EQ(forwardKeys(list), (Keys{50}));
    ASSERT_TRUE(list.Find(50, v));
    EXPECT_EQ(v, 5);
}

// ---- TStrHash ----

struct HashCase {
    std::string key;
    std::uint32_t hash;
};

class StrHashOf : public ::testing::TestWithParam<HashCase> {};

TEST_P(StrHashOf, RotatesLeftByTwoAndXorsEachByte) {
    TStrHash hash(256);
    EXPECT_EQ(hash.HashOf(GetParam().key), GetParam().hash);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, StrHashOf,
    ::testing::Values(HashCase{"", 0}, HashCase{"a", 0x61}, HashCase{"ab", 0x1E6},
                      HashCase{"abc", 0x7FB},
                      // 0xC3 turned 15 times by 2 bits = 30 bits: its low two bits wrap to the
                      // top; a plain shift, or a sign-extended byte, gives something else.
                      HashCase{std::string("\xC3") + std::string(15, '\0'), 0xC0000030u}));

TEST(StrHash, AbsentKeyIsMinusOne) {
    TStrHash hash(256);
    EXPECT_EQ(hash.ValueOf("nothing"), -1);
    hash.Add("something", 5);
    EXPECT_EQ(hash.ValueOf("nothing"), -1);
    EXPECT_EQ(hash.ValueOf("something"), 5);
}

TEST(StrHash, SameKeyTwiceLeavesTwoNodesAndTheNewerWins) {
    TStrHash hash(256);
    hash.Add("key", 1);
    hash.Add("key", 2);
    EXPECT_EQ(hash.Count(), 2u);
    EXPECT_EQ(hash.ValueOf("key"), 2);
    hash.Remove("key");
    EXPECT_EQ(hash.Count(), 1u);
    EXPECT_EQ(hash.ValueOf("key"), 1);
    hash.Remove("key");
    EXPECT_EQ(hash.Count(), 0u);
    EXPECT_EQ(hash.ValueOf("key"), -1);
}

TEST(StrHash, KeysCompareExactly) {
    TStrHash hash(1);  // one bucket: only the comparison tells keys apart
    hash.Add("Key", 1);
    hash.Add("ab", 2);
    hash.Add(std::string("a\0b", 3), 3);
    EXPECT_EQ(hash.ValueOf("key"), -1);
    EXPECT_EQ(hash.ValueOf("Key"), 1);
    EXPECT_EQ(hash.ValueOf("abc"), -1);
    EXPECT_EQ(hash.ValueOf("a"), -1);
    EXPECT_EQ(hash.ValueOf("ab"), 2);
    EXPECT_EQ(hash.ValueOf(std::string("a\0b", 3)), 3);
}

TEST(StrHash, RemoveOfAnAbsentKeyChangesNothing) {
    TStrHash hash(8);
    hash.Add("one", 1);
    hash.Remove("two");
    EXPECT_EQ(hash.Count(), 1u);
    EXPECT_EQ(hash.ValueOf("one"), 1);
}

TEST(StrHash, HashAboveTheSignedRangePicksAValidBucket) {
    TStrHash hash(7);
    const std::string key = std::string("\xC3") + std::string(15, '\0');
    hash.Add(key, 42);
    EXPECT_EQ(hash.ValueOf(key), 42);
}

// Filter-sized load with the keys the datagram layer makes: every key stays reachable while
// others come and go.
TEST(StrHash, ManyKeysStayReachableThroughRemovals) {
    TStrHash hash(256);
    auto keyOf = [](std::uint32_t i) {
        char text[21];
        std::snprintf(text, sizeof text, "%08X%04X%08X", 0x0100007Fu, 4000u, i);
        return std::string(text);
    };
    constexpr std::uint32_t kKeys = 5001;
    for (std::uint32_t i = 0; i < kKeys; ++i) hash.Add(keyOf(i), static_cast<std::int32_t>(i));
    EXPECT_EQ(hash.Count(), kKeys);
    for (std::uint32_t i = 0; i < kKeys; i += 2) hash.Remove(keyOf(i));
    EXPECT_EQ(hash.Count(), kKeys / 2);
    for (std::uint32_t i = 0; i < kKeys; ++i) {
        const std::int32_t expected = i % 2 == 0 ? -1 : static_cast<std::int32_t>(i);
        ASSERT_EQ(hash.ValueOf(keyOf(i)), expected) << i;
    }
}

TEST(StrHash, ClearEmptiesAndStaysUsable) {
    TStrHash hash(16);
    for (int i = 0; i < 40; ++i) hash.Add("k" + std::to_string(i), i);
    hash.Clear();
    EXPECT_EQ(hash.Count(), 0u);
    EXPECT_EQ(hash.ValueOf("k3"), -1);
    hash.Add("k3", 3);
    EXPECT_EQ(hash.ValueOf("k3"), 3);
}

// A derived hash decides the buckets: here every key lands in bucket 5 of 8, which the
// counting override proves was asked for each operation.
class FixedStrHash : public TStrHash {
public:
    FixedStrHash() : TStrHash(8) {}
    std::uint32_t HashOf(std::string_view) const override {
        ++calls;
        return 5;
    }
    mutable int calls = 0;
};

TEST(StrHash, OperationsUseTheVirtualHash) {
    FixedStrHash hash;
    hash.Add("x", 1);
    hash.Add("y", 2);
    EXPECT_EQ(hash.ValueOf("x"), 1);
    EXPECT_EQ(hash.ValueOf("y"), 2);
    hash.Remove("x");
    EXPECT_EQ(hash.ValueOf("x"), -1);
    EXPECT_EQ(hash.calls, 6);
}

}  // namespace
}  // namespace kal
