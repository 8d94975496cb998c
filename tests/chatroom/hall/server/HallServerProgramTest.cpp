/*
 * Runs the hall server as a separate process and drives it from two sides: commands on its
 * standard input and packets from a client. The ports come from its first output line, so that is
 * read before anything is sent. The client then joins room 205, and each later command is checked
 * by its text answer and, where it concerns the room, by the packet the client receives. Packets
 * are taken in order, so every expected one must be read before the next command's.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "chatroom/hall/server/OneRoomWorld.h"
#include "chatroom/hall/server/PeerClient.h"
#include "peers/RoomServerRecords.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"
#include "platform/base/Keys.h"
#include "support/ChildProcess.h"

// The hall_server program as scripts/try starts it: its chat room has members, and its room
// lines are driven from its standard input.
#ifdef KAL_HALL_SERVER_PROGRAM
namespace kal::test {
namespace {

using hallcheck::U32;

// Collects lines up to and including the closing word, so a one-line answer compares as "OK\n". An
// empty read also ends the loop, which keeps a silent server from hanging the test.
std::string Ask(ChildProcess& server, const std::string& line) {
    server.WriteLine(line);
    std::string out, got;
    while (!(got = server.ReadLine(10000)).empty()) {
        out += got + "\n";
        if (got == "END" || got == "OK" || got == "SENT" || got == "NOCLIENT" || got == "BAD")
            break;
    }
    return out;
}

TEST(HallServerProgramTest, TheTryRoomHasTwoMembersAndItsLinesMoveThem) {
    TestKeys keys;
    ChildProcess server({KAL_HALL_SERVER_PROGRAM, "--keys", KAL_TEST_KEYS});
    std::istringstream ports(server.ReadLine(30000));
    std::string word;
    unsigned hall = 0, room1 = 0, room2 = 0;
    ASSERT_TRUE(ports >> word >> hall >> room1 >> room2) << "no PORTS line";

    PeerClient client;
    ByteWriter join(72);
    // Five 32-bit values fill bytes 0 to 19, then At moves on to offset 26 for the text.
    join.U32(kHallMagic).U32(20013).U32(10001).U32(205).U32(1).At(26);
    Gbk::WriteShort(join, "00AA11BB22CC", 12);
    client.SendTo(HallLoopback(), static_cast<std::uint16_t>(room2), join.Take());
    const auto joined = client.Next();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->Code(), 20111u);
    const auto list = client.Next();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Code(), 20121u);
    // The count at offset 20 and the total size are asserted before record() cuts its slices: a
    // 24-byte head, then three records.
    ASSERT_EQ(U32(list->bytes, 20), 3u);
    ASSERT_EQ(list->bytes.size(), 24u + 3 * kRoomUserSize);
    auto record = [&](std::size_t i) {
        return std::span<const std::uint8_t>(list->bytes)
            .subspan(24 + i * kRoomUserSize, kRoomUserSize);
    };
    EXPECT_EQ(RoomUserId(record(0)), 50001u);
    EXPECT_EQ(RoomUserMicType(record(0)), 1);
    EXPECT_EQ(RoomUserId(record(1)), 50002u);
    EXPECT_EQ(RoomUserId(record(2)), 10001u);
    EXPECT_EQ(RoomUserNick(record(2)), Gbk::FromUtf8("用户一"));

    EXPECT_EQ(Ask(server, "members"),
              "MEMBER 50001 205 0 1\nMEMBER 50002 205 0 0\nMEMBER 10001 205 1 0\nEND\n");
    EXPECT_EQ(Ask(server, "come 50003 小王"), "OK\n");
    const auto came = client.Next();
    ASSERT_TRUE(came);
    EXPECT_EQ(came->Code(), 8041u);
    EXPECT_EQ(U32(came->bytes, 8), 50003u);
    EXPECT_EQ(Ask(server, "push 10140 10001"), "SENT\n");
    const auto pushed = client.Next();
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->Code(), 10140u);
    EXPECT_EQ(Ask(server, "push 10140 50002"), "NOCLIENT\n");  // no client behind him
    EXPECT_EQ(Ask(server, "go 50003"), "OK\n");
    const auto went = client.Next();
    ASSERT_TRUE(went);
    EXPECT_EQ(went->Code(), 8016u);
    EXPECT_EQ(Ask(server, "violations"), "END\n");
}

}  // namespace
}  // namespace kal::test
#endif
