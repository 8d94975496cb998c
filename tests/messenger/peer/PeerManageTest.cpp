/*
 * Checks the bookkeeping of two session containers, one for file transfers and one for handshake
 * sessions, without any network. Each test fills its own manager with sessions handed over by
 * unique_ptr, then looks them up and in two tests removes them, so later expectations depend on
 * the earlier calls. The two differ in key matching: transfers ignore case, handshake sessions do
 * not.
 */
#include <gtest/gtest.h>

#include <memory>

#include "messenger/peer/ReostHandShakeManage.h"
#include "messenger/peer/TransmitFileManage.h"

namespace kal {
namespace {

using Dir = TTransmitFileSession::Direction;
using Kind = TTransmitFileSession::Kind;

std::unique_ptr<TTransmitFileSession> Transfer(std::string key, std::uint32_t window) {
    return std::make_unique<TTransmitFileSession>(Dir::Received, Kind::File, std::move(key), window,
                                                  100001);
}

TEST(TTransmitFileManage, CountsSessionsAndFindsThemByKeyWithoutRegardToCaseOrByWindow) {
    TTransmitFileManage m;
    EXPECT_EQ(m.Count(), 0u);
    EXPECT_EQ(m.Add(Transfer("0123abcdef", 7)), 0);
    EXPECT_EQ(m.Add(Transfer("FEDCBA9876", 9)), 1);
    // A null session is refused with -1 and takes no slot, so the count stays at 2.
    EXPECT_EQ(m.Add(nullptr), -1);
    EXPECT_EQ(m.Count(), 2u);

    // Fatal on a miss, because the next line dereferences the result.
    ASSERT_NE(m.FindByKey("0123ABCDEF"), nullptr);
    EXPECT_EQ(m.FindByKey("0123ABCDEF")->Window(), 7u);
    EXPECT_EQ(m.FindByKey("fedcba9876"), m.GetItem(1));
    EXPECT_EQ(m.FindByKey("0123abcde"), nullptr);  // a prefix is not the key
    EXPECT_EQ(m.FindByKey("unknown"), nullptr);
    EXPECT_TRUE(m.ExistsForWindow(9));
    EXPECT_FALSE(m.ExistsForWindow(8));
    EXPECT_EQ(m.GetItem(2), nullptr);
}

TEST(TTransmitFileManage, RemovingLeavesTheOtherSessionsAndAMissIsReported) {
    TTransmitFileManage m;
    m.Add(Transfer("aa", 1));
    m.Add(Transfer("bb", 2));
    m.Add(Transfer("cc", 1));
    EXPECT_TRUE(m.RemoveForWindow(1));  // the first of that window
    EXPECT_EQ(m.Count(), 2u);
    EXPECT_EQ(m.FindByKey("aa"), nullptr);
    EXPECT_TRUE(m.ExistsForWindow(1));  // "cc" still belongs to it
    EXPECT_TRUE(m.RemoveByKey("BB"));
    // "BB" above already removed this entry, so the miss comes from its absence, not from the
    // case.
    EXPECT_FALSE(m.RemoveByKey("bb"));
    EXPECT_FALSE(m.RemoveForWindow(2));
    EXPECT_EQ(m.Count(), 1u);
    // Positions close up after removals: "cc" was added at index 2 and is now at 0, so an index
    // from Add must not be kept across a removal.
    EXPECT_EQ(m.GetItem(0)->TransferKey(), "cc");
}

TEST(TReostHandShakeManage, CountsSessionsAndFindsThemByPeerOrKey) {
    using Desk = TReostHandShakeSession;
    TReostHandShakeManage m;
    EXPECT_FALSE(m.Exists(100001));
    EXPECT_EQ(m.Add(std::make_unique<Desk>(Desk::Direction::OwnInvitation, 100001, "k1", 3)), 0);
    EXPECT_EQ(m.Add(std::make_unique<Desk>(Desk::Direction::Received, 100002, "k2", 4)), 1);
    EXPECT_EQ(m.Count(), 2u);
    EXPECT_TRUE(m.Exists(100002));
    ASSERT_NE(m.FindByKey("k1"), nullptr);
    EXPECT_EQ(m.FindByKey("k1")->PeerID(), 100001u);
    // Only the case differs from the stored "k1", and that is enough to miss.
    EXPECT_EQ(m.FindByKey("K1"), nullptr);
    EXPECT_EQ(m.FindByPeer(100002)->Window(), 4u);

    EXPECT_TRUE(m.RemoveByPeer(100001));
    EXPECT_FALSE(m.RemoveByPeer(100001));
    EXPECT_TRUE(m.RemoveByKey("k2"));
    EXPECT_EQ(m.Count(), 0u);
}

}  // namespace
}  // namespace kal
