/*
 * Plays room members against the scripted room server and checks, byte by byte, what it answers,
 * what it relays to others and which faults it records. A Member holds a client channel and the
 * session that Join stores in it, and later requests carry that session in their header. Packets
 * wait in each member's queue until they are read, so the order in which a test reads them
 * matters. The fixture builds a new server with one scripted member for each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "chatroom/hall/server/OneRoomWorld.h"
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

// A member of the room as a client: its channel and the session the server handed it.
struct Member {
    std::uint32_t id;
    std::uint32_t perLogin;
    PeerClient client{};
    std::uint32_t sessionValue = 0;
    std::uint16_t sessionWord = 0;

    // A request with the room header filled as the client fills it.
    ByteWriter Request(std::uint32_t code, std::size_t size) const {
        // The header ends at 26: five words up to 20, the session value, then the session word. A
        // body therefore starts at 26, and bytes not written count towards the size all the same.
        ByteWriter w(size);
        w.U32(kHallMagic).U32(code).U32(id).U32(kRoom).U32(perLogin);
        w.U32(sessionValue).U16(sessionWord);
        return w;
    }
    // A request whose header stops at +20 (no session fields), as 20092 or 81041 are laid out.
    ByteWriter Bare(std::uint32_t code, std::size_t size) const {
        ByteWriter w(size);
        w.U32(kHallMagic).U32(code).U32(id).U32(kRoom).U32(perLogin);
        return w;
    }
    // The codes of the next `n` packets.
    std::vector<std::uint32_t> Codes(std::size_t n) {
        // Stops at the first timeout, so a missing packet gives a shorter list and the comparison
        // shows what did come. With n of 0 it returns at once without looking at the queue.
        std::vector<std::uint32_t> codes;
        while (codes.size() < n)
            if (auto got = client.Next())
                codes.push_back(got->Code());
            else
                break;
        return codes;
    }
    // The next packet of `code`, passing over others.
    std::optional<PeerClient::Got> NextOf(std::uint32_t code) {
        // Packets passed over are lost to later calls, so ask for codes in the order they arrive.
        // The time limit applies to each packet, not to the whole search.
        while (auto got = client.Next())
            if (got->Code() == code) return got;
        return std::nullopt;
    }
};

// The test installation's packet key, for as long as the fixture lives (its server is built
// with the fixture).
class RoomServerTest : public ::testing::Test {
protected:
    // 20013 as the client sends it; the answers 20111 and 20121 are read.
    void Join(Member& m) {
        // Bytes 20 to 25 stay unwritten, as there is no session yet. Only 20111 is taken from the
        // queue; the member list 20121 is left for the test to read or pass over.
        ByteWriter w(72);
        w.U32(kHallMagic).U32(20013).U32(m.id).U32(kRoom).U32(m.perLogin).At(26);
        Gbk::WriteShort(w, "00AA11BB22CC", 12);
        m.client.Send(server, HallPort::Room3, w.Take());
        const auto joined = m.client.Next();
        // A failed ASSERT ends only Join; the test itself goes on, with the session still at zero.
        ASSERT_TRUE(joined);
        ASSERT_EQ(joined->Code(), 20111u);
        EXPECT_EQ(joined->port, server.Port(HallPort::Room3));
        m.sessionValue = U32(joined->bytes, 20);
        m.sessionWord = U16(joined->bytes, 24);
    }

    void ExpectNoViolations() {
        // front() is reached only when the check fails, so it is not called on an empty list.
        const auto v = server.Violations();
        EXPECT_TRUE(v.empty()) << v.front();
    }

    // Must stay above the server: members are built in order and destroyed in reverse, so the keys
    // outlast it.
    TestKeys keys;
    RoomServer server{OneRoomWorld()};
};

TEST_F(RoomServerTest, AJoinHandsOutTheSessionAndTheMemberListWhichLaterRequestsCarry) {
    Member a{30001, 555};
    Join(a);
    EXPECT_EQ(a.sessionValue, 8001u);
    EXPECT_EQ(a.sessionWord, 81u);
    const auto list = a.client.Next();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Code(), 20121u);
    // The scripted member and a himself. Each record takes 881 bytes from 24 on, so the second
    // starts at 905 and the packet has 1786.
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
    Member b{30002, 556};
    Join(b);
    EXPECT_EQ(b.sessionValue, 8002u);
    EXPECT_EQ(b.sessionWord, 82u);

    // The same member entering from another place: the first place is told to leave.
    Member again{30001, 557};
    Join(again);
    const auto elsewhere = a.NextOf(19004);
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->bytes[20], 10);
    EXPECT_EQ(U32(elsewhere->bytes, 21), a.id);
    // The room keeps one record for the id, and it now holds the second login's value.
    EXPECT_EQ(RoomUserPerLogin(*server.Member(a.id)), 557u);
}

TEST_F(RoomServerTest, ChatIsRelayedAsTheRoomSeesItAndComingAndGoingIsShown) {
    Member a{30001, 555};
    Member b{30002, 556};
    Join(a);
    Join(b);
    const auto entered = a.NextOf(8041);
    ASSERT_TRUE(entered);
    EXPECT_EQ(U32(entered->bytes, 8), b.id);
    EXPECT_EQ(U32(entered->bytes, 20), b.id);

    // Builds 19012. The target is at 26, the time text at 30, the whisper byte at 39, the font at
    // 46, two numbers at 62 and 66, a byte at 70, the text length at 71 and the text at 75. The
    // fixed part is thus 75 bytes.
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
    // The relay's layout is not the request's: the time's length byte is at 20 and its seven
    // characters at 21 to 27.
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
    // NextOf(8041) already removed the member list and b's entry, so anything left here would be
    // an echo.
    EXPECT_EQ(a.client.Count(), 0u);  // the sender hears nothing of his own chat

    b.client.Send(server, HallPort::Room3, b.Request(20015, 26).Take());
    const auto left = a.NextOf(8016);
    ASSERT_TRUE(left);
    EXPECT_EQ(U32(left->bytes, 8), b.id);
    EXPECT_FALSE(server.Member(b.id));
    ExpectNoViolations();
}

TEST_F(RoomServerTest, AGrantedPublicMicrophoneIs11107ToTheMemberAnd8033ToTheRoom) {
    Member a{30001, 555};
    Member b{30002, 556};
    Join(a);
    Join(b);
    server.UpdateRooms([](RoomWorld& w) { w.relayPort = 31555; });
    auto request = a.Request(30001, 31);
    // Type 1 at 26; the gift after it is left unwritten, because a gift with this type is a fault.
    request.At(26).U8(1);
    a.client.Send(server, HallPort::Room3, request.Take());

    const auto granted = a.NextOf(11107);
    ASSERT_TRUE(granted);
    ASSERT_EQ(granted->bytes.size(), 43u);
    EXPECT_EQ(U32(granted->bytes, 32), a.id);
    EXPECT_EQ(granted->bytes[36], 1);
    EXPECT_EQ(U32(granted->bytes, 37), HallLoopback());
    EXPECT_EQ(U16(granted->bytes, 41), 31555u);
    // The change goes to both, the one who asked included; a gets it after his own grant.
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
    Member a{30001, 555};
    Join(a);
    struct Case {
        const char* name;
        HallPort at;
        // A plain function pointer, so the lambdas may capture nothing; the member is passed in
        // for his session values.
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
             // 80 bytes leave 5 for the text after 75, but the length says 6.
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
        // The code is read from the packet itself. build runs twice and gives the same bytes, as
        // it changes nothing in a.
        const auto code = U32(c.build(a), 4);
        a.client.Send(server, c.at, c.build(a));
        // A faulty request is still counted, so the test can wait for it before it reads the
        // faults.
        ASSERT_TRUE(server.WaitForRequest(code, 1, 10s));
        const auto faults = server.Violations();
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
    }

    // A client that never joined is named as such.
    server.ClearRecords();
    PeerClient stranger;
    // The packet has a's id and his valid session but comes from another socket, so the server
    // must judge by the sender's address.
    stranger.Send(server, HallPort::Room3, a.Request(10021, 32).Take());
    ASSERT_TRUE(server.WaitForRequest(10021, 1, 10s));
    ASSERT_FALSE(server.Violations().empty());
    EXPECT_NE(server.Violations()[0].find("has not joined"), std::string::npos);
}

TEST_F(RoomServerTest, ASilentServerAnswersNothingAndAnswersCanComeFromAnotherPort) {
    Member a{30001, 555};
    Join(a);
    // Clears the queue, so that the next packet can only be a keep-alive answer.
    ASSERT_TRUE(a.NextOf(20121));
    server.SetSilent(true);
    a.client.Send(server, HallPort::Room3, a.Request(10021, 32).Take());
    // Without this wait the request could reach the server after the silence is lifted and be
    // answered.
    ASSERT_TRUE(server.WaitForRequest(10021, 1, 10s));
    server.SetSilent(false);
    server.SetAnswerFromWrongPort(true);
    a.client.Send(server, HallPort::Room3, a.Request(10021, 32).Take());
    const auto got = a.client.Next();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Code(), 10022u);  // the silent request's answer never came
    EXPECT_EQ(got->ip, server.Ip());
    // This also tells the two requests apart: a late answer to the first could have come from the
    // usual port.
    EXPECT_NE(got->port, server.Port(HallPort::Room3));
    ExpectNoViolations();
}

TEST_F(RoomServerTest, UnaskedAndHostilePacketsReachTheMembersClient) {
    Member a{30001, 555};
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
        // The packets come in the order of the list. For one sent raw, this also needs a failed
        // Decrypt to leave the bytes as they were.
        EXPECT_EQ(got->bytes, hostile.bytes);
    }
}

TEST_F(RoomServerTest, WhatTheServerSendsUnaskedReachesTheMemberWithAtLeastItsLayout) {
    Member a{30001, 555};
    Join(a);
    ASSERT_TRUE(a.NextOf(20121));
    // Least sizes, not exact ones, because the lists grow with the room: 20121 needs 24 bytes for
    // header and count, and each member adds 881.
    const std::map<std::uint32_t, std::size_t> minimum = {
        {8000, 20},  {8001, 221}, {8002, 20},  {8005, 17},  {8011, 20},  {8032, 24},  {9015, 19},
        {10140, 24}, {19013, 92}, {20121, 24}, {20221, 30}, {21099, 30}, {21100, 55}, {21101, 28}};
    // Together with at() below, which throws for a code not listed, this keeps the table and the
    // server's list of codes in step.
    ASSERT_EQ(RoomServer::UnaskedCodes().size(), minimum.size());
    for (const std::uint32_t code : RoomServer::UnaskedCodes()) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(server.PushUnasked(code, a.id));
        const auto got = a.client.Next();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->Code(), code);
        EXPECT_GE(got->bytes.size(), minimum.at(code));
    }
    EXPECT_FALSE(server.PushUnasked(9013, a.id));   // not sent unasked
    EXPECT_FALSE(server.PushUnasked(8000, 99999));  // nobody

    // The lists follow the room: the scripted member on slot 1 and a in the queue.
    server.UpdateRooms([&](RoomWorld& w) {
        auto& room = w.rooms.at(kRoom);
        room.members[0].slot = 1;
        PutU8(room.members[0].record, roomuser::kMicType, 1);
        room.queue = {a.id};
    });
    const auto mics = server.UnaskedPacket(8000, a.id);
    // One entry of 21 bytes after the 20 of the header: the count is at 16, then the id at 20 and
    // the slot at 24.
    ASSERT_EQ(mics.size(), 20u + 21);
    EXPECT_EQ(U32(mics, 16), 1u);
    EXPECT_EQ(U32(mics, 20), kScripted);
    EXPECT_EQ(U16(mics, 24), 1u);
    const auto queue = server.UnaskedPacket(8011, a.id);
    ASSERT_EQ(queue.size(), 20u + 8);
    EXPECT_EQ(U32(queue, 20), a.id);
}

TEST_F(RoomServerTest, EnteringOnTheRoomsLineHandsOutTheRecordsTheJoinIsCheckedAgainst) {
    PeerClient client;
    ByteWriter entry(88);
    // 777 is the per-login value the server hands back at 75 in the answer and holds the later
    // join to.
    entry.U32(kHallMagic).U32(20010).U32(30001).U32(kRoom).U32(777);
    Gbk::WriteShort(entry, "0123456789abcdef0123456789abcdef", 32);
    client.Send(server, HallPort::Room3, entry.Take());
    const auto answer = client.Next();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->Code(), 20011u);
    // 51 bytes come between the header and the member record, so it starts at 71; the room record
    // follows 881 bytes later at 952.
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

TEST_F(RoomServerTest, EveryRequestIsAnsweredToTheSenderAndShownToTheRoomAsItsLayoutSays) {
    server.UpdateRooms([](RoomWorld& w) {
        // Must be set before Join, which gives a the record his account holds; the balance at the
        // end counts from these 1000 coins.
        w.accounts[30001] = RoomMemberBuilder(30001)
                                .Nick("房主")
                                .Coins(1000)
                                .Level(RoomMemberBuilder::Owner())
                                .Build();
    });
    Member a{30001, 555};
    Member b{30002, 556};
    Join(a);
    Join(b);
    // Empties both queues, so the first case starts with nothing waiting. b is not told of his own
    // entry.
    ASSERT_EQ(a.Codes(2), (std::vector<std::uint32_t>{20121, 8041}));
    ASSERT_EQ(b.Codes(1), (std::vector<std::uint32_t>{20121}));
    using Codes = std::vector<std::uint32_t>;
    struct Case {
        std::uint32_t code;
        std::function<ByteWriter()> build;
        // Expected codes in order of arrival. An empty list checks nothing at once, but a stray
        // packet would show up in the next case that reads from that member.
        Codes toSender, toOther;
    };
    // Wraps a body writer into a function that builds the request later, with the session header.
    // code, size and body are copied because the returned lambda outlives this call; a is held by
    // reference and lives as long as the test.
    auto with = [&](std::uint32_t code, std::size_t size, auto body) {
        return [&a, code, size, body] {
            auto w = a.Request(code, size);
            body(w);
            return w;
        };
    };
    auto bare = [&](std::uint32_t code, std::size_t size, auto body) {
        return [&a, code, size, body] {
            auto w = a.Bare(code, size);
            body(w);
            return w;
        };
    };
    auto none = [](ByteWriter&) {};
    // For requests whose body is just b's id, at an offset that differs from code to code.
    auto memberAt = [&](std::size_t at) { return [&b, at](ByteWriter& w) { w.At(at).U32(b.id); }; };
    RoomInfoScript settings;
    settings.id = kRoom;
    settings.portSelector = 3;
    settings.name = "新名字";
    const std::string notice = "公告内容";
    // The order is part of the test, as the cases share one room. a takes a microphone with 30001
    // before 30021 gives it back; 30031 puts b on one before 30033 and 30011 deal with it; 19003
    // puts b out and so comes last, since he is no longer in the room afterwards.
    const Case cases[] = {
        {19001, with(19001, 30, memberAt(26)), {19002}, {}},
        {20120,
         bare(20120, 30,
              [&](ByteWriter& w) { w.At(20).U32(b.id).U32(a.sessionValue).U16(a.sessionWord); }),
         {20122},
         {}},
        {20022,
         with(20022, 131, [&](ByteWriter& w) { w.At(26).U32(b.id).U32(5); }),
         {20023, 9084},
         {9084}},
        {20098, bare(20098, 21, [](ByteWriter& w) { w.At(20).U8(1); }), {}, {8009}},
        {30001, with(30001, 31, [](ByteWriter& w) { w.At(26).U8(6); }), {11107, 8033}, {8033}},
        {30035,
         with(30035, 40, [&](ByteWriter& w) { w.At(31).U32(a.id).U32(0).U8(2); }),
         {8035},
         {8035}},
        {30021, with(30021, 26, none), {9014}, {9014}},
        {30031, with(30031, 37, memberAt(33)), {30032, 8033}, {11107, 8033}},
        {30033, with(30033, 31, memberAt(26)), {30034, 8034}, {8034}},
        {30011, with(30011, 30, memberAt(26)), {30012, 9014}, {9014}},
        {81014, with(81014, 30, memberAt(26)), {}, {81014}},
        {20020,
         with(20020, 131, [&](ByteWriter& w) { w.At(26).U32(b.id).U32(3).U32(2); }),
         {20021, 9083},
         {9083}},
        {20030,
         with(20030, 63,
              [](ByteWriter& w) {
                  // A length byte and 32 bytes of room bring the next word to 59, and the packet
                  // ends at 63.
                  w.At(26);
                  Gbk::WriteShort(w, "secret", 32);
                  w.At(59).U32(1);
              }),
         {20031},
         {}},
        {21105,
         bare(21105, 43,
              [&](ByteWriter& w) {
                  // The short header leaves the session out, so it follows the three body words,
                  // at 32 and 36.
                  w.At(20).U32(b.id).U32(3).U32(1).U32(a.sessionValue).U16(a.sessionWord);
              }),
         {21106},
         {}},
        {19111, with(19111, 31, memberAt(27)), {19112, 8007}, {8007}},
        {19017, with(19017, 30, memberAt(26)), {9018}, {9018}},
        {19018, with(19018, 30, memberAt(26)), {9019}, {9019}},
        {80012,
         with(80012, 32, [&](ByteWriter& w) { w.At(26).U16(1).U32(b.id); }),
         {80040, 8014},
         {8014}},
        {80006, with(80006, 32, [&](ByteWriter& w) { w.At(26).U16(1).U32(b.id); }), {80013}, {}},
        {80009,
         with(80009, 44,
              [](ByteWriter& w) {
                  w.At(26).U16(1);
                  Gbk::WriteShort(w, "192.0.2.7", 15);
              }),
         {},
         {}},
        {80015, with(80015, 32, [&](ByteWriter& w) { w.At(26).U16(1).U32(b.id); }), {9099}, {9099}},
        {80027, with(80027, 32, [&](ByteWriter& w) { w.At(26).U32(b.id).U16(2); }), {8028}, {8028}},
        {80001, with(80001, 26, none), {80002}, {}},
        {80003,
         with(80003, 1071,
              [&](ByteWriter& w) {
                  // The room record is 1045 bytes long, which with the 26 of the header gives
                  // 1071.
                  w.At(26).Bytes(std::span<const std::uint8_t>(settings.Build()));
              }),
         {8013},
         {8013}},
        {80014,
         with(80014, 127,
              [](ByteWriter& w) {
                  w.At(26);
                  Gbk::WriteShort(w, "font: 12pt", 100);
              }),
         {8013},
         {8013}},
        {80004, with(80004, 26, none), {80005}, {}},
        {80007, with(80007, 26, none), {80008}, {}},
        {80010, with(80010, 26, none), {80011}, {}},
        {80025, with(80025, 26, none), {80026}, {}},
        {80021, bare(80021, 26, none), {80022}, {}},
        {19019, with(19019, 26, none), {19020}, {}},
        {10187,
         with(10187, 34 + notice.size(),
              [&](ByteWriter& w) {
                  // size() counts bytes, not characters, in the packet size and in this length
                  // alike.
                  w.At(30).U32(static_cast<std::uint32_t>(notice.size())).Bytes(notice);
              }),
         {8888},
         {8888}},
        {81018,
         with(81018, 118 + 5,
              [&](ByteWriter& w) {
                  w.At(32);
                  Gbk::WriteShortUtf8(w, "房主", 30);
                  // The name's room ends at 63, where the id follows. The text length is at 114
                  // and the text at 118.
                  w.At(63).U32(a.id).At(114).U32(5).Bytes("<p>hi");
              }),
         {81020, 8003},
         {8003}},
        {81041, bare(81041, 32, none), {8006}, {8006}},
        {19009, bare(19009, 32, [&](ByteWriter& w) { w.At(20).U32(b.id); }), {19010}, {}},
        {19003,
         with(19003, 31, [&](ByteWriter& w) { w.At(26).U8(1).U32(b.id); }),
         {19004, 9005},
         {9005}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        server.ClearRecords();
        a.client.Send(server, HallPort::Room3, c.build().Take());
        ASSERT_TRUE(server.WaitForRequest(c.code, 1, 10s));
        EXPECT_EQ(a.Codes(c.toSender.size()), c.toSender);
        EXPECT_EQ(b.Codes(c.toOther.size()), c.toOther);
        const auto v = server.Violations();
        EXPECT_TRUE(v.empty()) << v.front();
    }
    // What the requests changed: the kicked member is out, the settings and lists stand.
    EXPECT_FALSE(server.Member(b.id));
    const RoomWorld world = server.Rooms();
    EXPECT_EQ(world.rooms.at(kRoom).record[4], settings.Build()[4]);
    ASSERT_EQ(world.blackUsers.size(), 1u);
    EXPECT_EQ(world.blackUsers[0].id, b.id);
    // 80009 got no answer, so this list is the only sign here that it took effect.
    ASSERT_EQ(world.blackIps.size(), 1u);
    EXPECT_EQ(world.blackIps[0].text, "192.0.2.7");
    // 880 coins are left. A new case that costs coins changes this sum.
    EXPECT_EQ(U32(*server.Member(a.id), roomuser::kCoins), 1000u - 2 * 10 - 100);
}

TEST_F(RoomServerTest, PrivateMicrophoneViewingAndRecordingAreRelayedBetweenTheTwoMembers) {
    Member a{30001, 555};
    Member b{30002, 556};
    Join(a);
    Join(b);
    ASSERT_TRUE(a.NextOf(8041));
    auto ask = [&](Member& from, std::uint32_t owner) {
        auto w = from.Request(20091, 33);
        w.At(26).U32(owner);
        from.client.Send(server, HallPort::Room3, w.Take());
    };
    // No private microphone yet: the request fails with reason 1.
    ask(b, a.id);
    const auto failed = b.NextOf(20090);
    ASSERT_TRUE(failed);
    EXPECT_EQ(U32(failed->bytes, 51), a.id);
    EXPECT_EQ(U32(failed->bytes, 55), 1u);

    // A takes a confirm-type private microphone: B's request is put to him.
    auto take = a.Request(30001, 31);
    take.At(26).U8(4);
    a.client.Send(server, HallPort::Room3, take.Take());
    // The wait matters: a and b send from different sockets, so without it b's request could
    // overtake a's.
    ASSERT_TRUE(b.NextOf(8033));
    ask(b, a.id);
    const auto asked = a.NextOf(20091);
    ASSERT_TRUE(asked);
    // Where b wrote the owner's id, the relayed packet has the asker's.
    EXPECT_EQ(U32(asked->bytes, 26), b.id);
    EXPECT_EQ(asked->bytes[32], 1);  // confirmation needed
    auto answer = a.Bare(20092, 25);
    answer.At(20).U32(b.id).U8(1);
    a.client.Send(server, HallPort::Room3, answer.Take());
    const auto accepted = b.NextOf(20092);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(U32(accepted->bytes, 8), b.id);
    EXPECT_EQ(U32(accepted->bytes, 20), a.id);
    EXPECT_EQ(accepted->bytes[24], 1);
    // Next, not NextOf: 20097 must follow the acceptance directly.
    const auto granted = b.client.Next();
    ASSERT_TRUE(granted);
    ASSERT_EQ(granted->Code(), 20097u);
    EXPECT_EQ(U32(granted->bytes, 20), a.id);
    EXPECT_EQ(granted->bytes[24], 4);

    // B stops watching: A learns who.
    auto stop = b.Bare(21098, 61);
    // The owner's id goes out at 57, and the packet comes to a with b's id in the same place.
    stop.At(57).U32(a.id);
    b.client.Send(server, HallPort::Room3, stop.Take());
    const auto stopped = a.NextOf(21098);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(U32(stopped->bytes, 57), b.id);

    // B asks to record A; A's answer reaches B with the ids exchanged.
    auto record = b.Request(81014, 30);
    record.At(26).U32(a.id);
    b.client.Send(server, HallPort::Room3, record.Take());
    const auto recordAsked = a.NextOf(81014);
    ASSERT_TRUE(recordAsked);
    // Unlike 20091, this one is passed on with its ids as sent.
    EXPECT_EQ(U32(recordAsked->bytes, 8), b.id);
    EXPECT_EQ(U32(recordAsked->bytes, 26), a.id);
    ByteWriter recordAnswer(26);
    // Written by hand because neither header helper fits: bytes 16 to 19 are skipped and the body
    // starts at 20 with a single byte, which puts b's id at 21.
    recordAnswer.U32(kHallMagic).U32(81015).U32(a.id).U32(kRoom).At(20).U8(4).U32(b.id).U8(1);
    a.client.Send(server, HallPort::Room3, recordAnswer.Take());
    const auto recordAccepted = b.NextOf(81015);
    ASSERT_TRUE(recordAccepted);
    EXPECT_EQ(U32(recordAccepted->bytes, 8), b.id);
    EXPECT_EQ(U32(recordAccepted->bytes, 21), a.id);
    EXPECT_EQ(recordAccepted->bytes[25], 1);
    ExpectNoViolations();
}

}  // namespace
}  // namespace kal::test
