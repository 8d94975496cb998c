#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "chatroom/hall/server/PeerClient.h"
#include "peers/RoomServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"
#include "platform/base/Keys.h"

namespace kal::test {
namespace {

using namespace std::chrono_literals;
using hallcheck::U16;
using hallcheck::U32;

constexpr std::uint32_t kRoom = 205;
constexpr std::uint32_t kScripted = 40001;

// A member of the room as a client: its channel and the session the server handed it.
struct Member {
    std::uint32_t id;
    std::uint32_t perLogin;
    PeerClient client;
    std::uint32_t sessionValue = 0;
    std::uint16_t sessionWord = 0;

    // A request with the room header filled as the client fills it.
    ByteWriter Request(std::uint32_t code, std::size_t size) const {
        ByteWriter w(size);
        w.U32(kHallMagic).U32(code).U32(id).U32(kRoom).U32(perLogin);
        w.U32(sessionValue).U16(sessionWord);
        return w;
    }
    // The next packet of `code`, passing over others.
    std::optional<PeerClient::Got> NextOf(std::uint32_t code) {
        while (auto got = client.Next())
            if (got->Code() == code) return got;
        return std::nullopt;
    }
};

// The test installation's packet key, for as long as the fixture lives (its server is built
// with the fixture).
struct TestKeys {
    TestKeys() { Keys::SetFile(KAL_TEST_KEYS); }
    ~TestKeys() { Keys::SetFile({}); }
};

class RoomServerTest : public ::testing::Test {
protected:
    static RoomWorld World() {
        RoomWorld world;
        RoomInfoScript room;
        room.id = kRoom;
        room.portSelector = 3;
        world.rooms[kRoom].record = room.Build();
        RoomMember scripted;
        scripted.record = RoomMemberBuilder(kScripted).Nick("老张").Build();
        world.rooms[kRoom].members.push_back(scripted);
        return world;
    }

    // 20013 as the client sends it; the answers 20111 and 20121 are read.
    void Join(Member& m) {
        ByteWriter w(72);
        w.U32(kHallMagic).U32(20013).U32(m.id).U32(kRoom).U32(m.perLogin).At(26);
        Gbk::WriteShort(w, "00AA11BB22CC", 12);
        m.client.Send(server, HallPort::Room3, w.Take());
        const auto joined = m.client.Next();
        ASSERT_TRUE(joined);
        ASSERT_EQ(joined->Code(), 20111u);
        EXPECT_EQ(joined->port, server.Port(HallPort::Room3));
        m.sessionValue = U32(joined->bytes, 20);
        m.sessionWord = U16(joined->bytes, 24);
    }

    void ExpectNoViolations() {
        const auto v = server.Violations();
        EXPECT_TRUE(v.empty()) << v.front();
    }

    TestKeys keys;
    RoomServer server{World()};
};

TEST_F(RoomServerTest, AJoinHandsOutTheSessionAndTheMemberListWhichLaterRequestsCarry) {
    Member a{30001, 555, {}};
    Join(a);
    EXPECT_EQ(a.sessionValue, 8001u);
    EXPECT_EQ(a.sessionWord, 81u);
    const auto list = a.client.Next();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Code(), 20121u);
    ASSERT_EQ(U32(list->bytes, 20), 2u);
    ASSERT_EQ(list->bytes.size(), 24u + 2 * 881);
    EXPECT_EQ(U32(list->bytes, 24), kScripted);
    EXPECT_EQ(U32(list->bytes, 24 + 881), a.id);
    EXPECT_EQ(U32(list->bytes, 24 + 881 + 4), a.perLogin);

    // Keep-alive on the room's line: 10022 with the same session.
    a.client.Send(server, HallPort::Room3, a.Request(10021, 32).Take());
    const auto alive = a.NextOf(10022);
    ASSERT_TRUE(alive);
    EXPECT_EQ(U32(alive->bytes, 20), a.sessionValue);
    EXPECT_EQ(U16(alive->bytes, 24), a.sessionWord);
    ExpectNoViolations();

    // A second client gets the next session.
    Member b{30002, 556, {}};
    Join(b);
    EXPECT_EQ(b.sessionValue, 8002u);
    EXPECT_EQ(b.sessionWord, 82u);
}

TEST_F(RoomServerTest, ChatIsRelayedAsTheRoomSeesItAndComingAndGoingIsShown) {
    Member a{30001, 555, {}};
    Member b{30002, 556, {}};
    Join(a);
    Join(b);
    const auto entered = a.NextOf(8041);
    ASSERT_TRUE(entered);
    EXPECT_EQ(U32(entered->bytes, 8), b.id);
    EXPECT_EQ(U32(entered->bytes, 20), b.id);

    auto chat = [&](std::uint32_t target, bool whisper, const std::string& text) {
        auto w = a.Request(19012, 75 + text.size());
        w.At(26).U32(target);
        Gbk::WriteShort(w, "9:05:07", 8);
        w.U8(whisper ? 1 : 0).At(46);
        Gbk::WriteShort(w, "宋体", 15);
        w.U32(10).U32(0x0000FF).U8(1).U32(static_cast<std::uint32_t>(text.size())).Bytes(text);
        a.client.Send(server, HallPort::Room3, w.Take());
    };
    chat(0, false, "<b>hello</b>");
    const auto heard = b.NextOf(9013);
    ASSERT_TRUE(heard);
    EXPECT_EQ(U32(heard->bytes, 8), a.id);
    EXPECT_EQ(U32(heard->bytes, 16), 0u);
    EXPECT_EQ(std::string(heard->bytes.begin() + 21, heard->bytes.begin() + 28), "9:05:07");
    EXPECT_EQ(U32(heard->bytes, 48), 10u);
    EXPECT_EQ(U32(heard->bytes, 52), 0x0000FFu);
    EXPECT_EQ(heard->bytes[56], 1);
    ASSERT_EQ(U32(heard->bytes, 57), 12u);
    EXPECT_EQ(std::string(heard->bytes.begin() + 61, heard->bytes.end()), "<b>hello</b>");

    chat(b.id, true, "psst");
    const auto whispered = b.NextOf(19014);
    ASSERT_TRUE(whispered);
    EXPECT_EQ(U32(whispered->bytes, 8), b.id);   // the addressee first
    EXPECT_EQ(U32(whispered->bytes, 16), a.id);  // then the sender
    EXPECT_EQ(whispered->bytes[29], 1);
    ExpectNoViolations();
    EXPECT_EQ(a.client.Count(), 0u);  // the sender hears nothing of his own chat

    b.client.Send(server, HallPort::Room3, b.Request(20015, 26).Take());
    const auto left = a.NextOf(8016);
    ASSERT_TRUE(left);
    EXPECT_EQ(U32(left->bytes, 8), b.id);
    EXPECT_FALSE(server.Member(b.id));
    ExpectNoViolations();
}

TEST_F(RoomServerTest, AGrantedPublicMicrophoneIs11107ToTheMemberAnd8033ToTheRoom) {
    Member a{30001, 555, {}};
    Member b{30002, 556, {}};
    Join(a);
    Join(b);
    server.UpdateRooms([](RoomWorld& w) { w.relayPort = 31555; });
    auto request = a.Request(30001, 31);
    request.At(26).U8(1);
    a.client.Send(server, HallPort::Room3, request.Take());

    const auto granted = a.NextOf(11107);
    ASSERT_TRUE(granted);
    ASSERT_EQ(granted->bytes.size(), 43u);
    EXPECT_EQ(U32(granted->bytes, 32), a.id);
    EXPECT_EQ(granted->bytes[36], 1);
    EXPECT_EQ(U32(granted->bytes, 37), HallLoopback());
    EXPECT_EQ(U16(granted->bytes, 41), 31555u);
    for (Member* m : {&a, &b}) {
        const auto changed = m->NextOf(8033);
        ASSERT_TRUE(changed) << m->id;
        EXPECT_EQ(U32(changed->bytes, 8), a.id);
        EXPECT_EQ(U32(changed->bytes, 16), a.id);  // he asked himself
        EXPECT_EQ(changed->bytes[24], 0);
        EXPECT_EQ(changed->bytes[25], 1);
        EXPECT_EQ(U16(changed->bytes, 26), 0u);  // the first open slot
    }
    EXPECT_EQ(RoomUserMicType(*server.Member(a.id)), 1);

    a.client.Send(server, HallPort::Room3, a.Request(30021, 26).Take());
    const auto left = b.NextOf(9014);
    ASSERT_TRUE(left);
    EXPECT_EQ(U32(left->bytes, 16), a.id);
    EXPECT_EQ(U16(left->bytes, 20), 0u);
    EXPECT_EQ(RoomUserMicType(*server.Member(a.id)), 0);
    ExpectNoViolations();
}

TEST_F(RoomServerTest, AMalformedRequestIsRecordedAsAFaultTheTestCanRead) {
    Member a{30001, 555, {}};
    Join(a);
    struct Case {
        const char* name;
        HallPort at;
        std::vector<std::uint8_t> (*build)(const Member&);
        const char* fault;
    };
    const Case cases[] = {
        {"a stale session", HallPort::Room3,
         [](const Member& m) {
             auto w = m.Request(10021, 32);
             w.At(20).U32(m.sessionValue + 1);
             return w.Take();
         },
         "session value at +20"},
        {"another room's line", HallPort::Room1,
         [](const Member& m) { return m.Request(10021, 32).Take(); }, "came to room port 1"},
        {"a stray byte after the header", HallPort::Room3,
         [](const Member& m) {
             auto w = m.Request(10021, 32);
             w.At(30).U8(9);
             return w.Take();
         },
         "byte +30"},
        {"a gift with a public microphone request", HallPort::Room3,
         [](const Member& m) {
             auto w = m.Request(30001, 31);
             w.At(26).U8(1).U16(101);
             return w.Take();
         },
         "a gift with type 1"},
        {"a chat whose length runs past the text", HallPort::Room3,
         [](const Member& m) {
             auto w = m.Request(19012, 80);
             w.At(30);
             Gbk::WriteShort(w, "9:05:07", 8);
             w.At(71).U32(6);
             return w.Take();
         },
         "text length 6 but 5 bytes follow"},
        {"one byte short", HallPort::Room3,
         [](const Member& m) { return m.Request(20022, 130).Take(); }, "size 130, expected 131"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.ClearRecords();
        const auto code = U32(c.build(a), 4);
        a.client.Send(server, c.at, c.build(a));
        ASSERT_TRUE(server.WaitForRequest(code, 1, 10s));
        const auto faults = server.Violations();
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
    }

    // A client that never joined is named as such.
    server.ClearRecords();
    PeerClient stranger;
    stranger.Send(server, HallPort::Room3, a.Request(10021, 32).Take());
    ASSERT_TRUE(server.WaitForRequest(10021, 1, 10s));
    ASSERT_FALSE(server.Violations().empty());
    EXPECT_NE(server.Violations()[0].find("has not joined"), std::string::npos);
}

TEST_F(RoomServerTest, ASilentServerAnswersNothingAndAnswersCanComeFromAnotherPort) {
    Member a{30001, 555, {}};
    Join(a);
    ASSERT_TRUE(a.NextOf(20121));
    server.SetSilent(true);
    a.client.Send(server, HallPort::Room3, a.Request(10021, 32).Take());
    ASSERT_TRUE(server.WaitForRequest(10021, 1, 10s));
    server.SetSilent(false);
    server.SetAnswerFromWrongPort(true);
    a.client.Send(server, HallPort::Room3, a.Request(10021, 32).Take());
    const auto got = a.client.Next();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Code(), 10022u);  // the silent request's answer never came
    EXPECT_EQ(got->ip, server.Ip());
    EXPECT_NE(got->port, server.Port(HallPort::Room3));
    ExpectNoViolations();
}

TEST_F(RoomServerTest, UnaskedAndHostilePacketsReachTheMembersClient) {
    Member a{30001, 555, {}};
    Join(a);
    ASSERT_TRUE(a.NextOf(20121));
    ASSERT_TRUE(server.PushToMember(a.id, roompackets::CoinBalance(4321)));
    const auto balance = a.client.Next();
    ASSERT_TRUE(balance);
    EXPECT_EQ(balance->Code(), 10140u);
    EXPECT_EQ(U32(balance->bytes, 20), 4321u);
    EXPECT_FALSE(server.PushToMember(kScripted, roompackets::CoinBalance(1)));  // no client

    ASSERT_TRUE(server.PushRoomHostile(a.id));
    for (const auto& hostile : RoomHostilePackets()) {
        SCOPED_TRACE(hostile.what);
        const auto got = a.client.Next();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->bytes, hostile.bytes);
    }
}

TEST_F(RoomServerTest, EnteringOnTheRoomsLineHandsOutTheRecordsTheJoinIsCheckedAgainst) {
    PeerClient client;
    ByteWriter entry(88);
    entry.U32(kHallMagic).U32(20010).U32(30001).U32(kRoom).U32(777);
    Gbk::WriteShort(entry, "0123456789abcdef0123456789abcdef", 32);
    client.Send(server, HallPort::Room3, entry.Take());
    const auto answer = client.Next();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->Code(), 20011u);
    const std::size_t self = 20 + 51, room = self + 881;
    EXPECT_EQ(U32(answer->bytes, self), 30001u);
    EXPECT_EQ(U32(answer->bytes, self + 4), 777u);
    EXPECT_EQ(U32(answer->bytes, room), kRoom);
    EXPECT_EQ(U16(answer->bytes, room + 95), 3u);
    ExpectNoViolations();

    // A join with another per-login value than the one handed out is a fault.
    ByteWriter join(72);
    join.U32(kHallMagic).U32(20013).U32(30001).U32(kRoom).U32(778).At(26);
    Gbk::WriteShort(join, "00AA11BB22CC", 12);
    client.Send(server, HallPort::Room3, join.Take());
    ASSERT_TRUE(server.WaitForRequest(20013, 1, 10s));
    ASSERT_EQ(server.Violations().size(), 1u);
    EXPECT_NE(server.Violations()[0].find("per-login value 778, handed out 777"),
              std::string::npos);
}

}  // namespace
}  // namespace kal::test
