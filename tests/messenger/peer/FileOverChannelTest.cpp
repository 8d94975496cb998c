// Whole files between two transfer ends on real channels through the scripted transfer server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "tests/peers/TransServer.h"
#include "tests/peers/TransferPair.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"

namespace kal {
namespace {

using test::TransServer;

TEST(FileOverChannel,
     AMillionAndOneRandomBytesArriveIdenticalRelayedThroughAServerDroppingTenPercent) {
    test::TransServerKnobs knobs;
    knobs.seed = 7;
    knobs.dropForwarded = 0.10;
    // No punch answer passes: both channels stay relayed, as behind symmetric NATs.
    knobs.dropRule = [](std::uint8_t type, const test::TransPacket&) { return type == 0xAF; };
    TransServer server(knobs);
    test::TempFolder dir("kal-peer-file");
    const auto source = dir.Path() / "随机.bin";
    test::WriteRandomFile(source, 1'000'001, 2026);
    test::TransferPair pair(server.Ip(), server.Port(), dir.Path());

    ASSERT_EQ(pair.a->Offer(source), std::nullopt);
    ASSERT_TRUE(
        test::WaitFor([&] { return !pair.b->CompletedKeys().empty(); }, std::chrono::seconds(240)))
        << "errors: " << (pair.b->Errors().empty() ? "" : pair.b->Errors().front());
    EXPECT_EQ(pair.b->SavedPath().filename(), "随机.bin");
    EXPECT_TRUE(test::FileBytes(pair.b->SavedPath()) == test::FileBytes(source));
    const auto stats = server.Stats();
    EXPECT_GT(stats.dropped, 0);
    EXPECT_GE(stats.forwarded.at(0x98), 770);  // every block came through the server
    EXPECT_EQ(stats.forwarded.count(0xAF), 0u);
    EXPECT_TRUE(server.Violations().empty()) << server.Violations().front();
    EXPECT_TRUE(pair.a->Errors().empty());
}

}  // namespace
}  // namespace kal
