/*
 * Checks the scripted hall server from a client's side: a registration goes out over a loopback
 * channel, and the test reads the answer that comes back and the faults the server recorded. Each
 * test builds its own HallServer and PeerClient after SetUp has set the key file. Requests travel
 * asynchronously, so a test waits with WaitForRequest or Next before it changes the server's
 * script or reads its records.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "chatroom/hall/RegisterInfo.h"
#include "chatroom/hall/server/PeerClient.h"
#include "peers/HallServer.h"
#include "platform/base/Keys.h"

namespace kal::test {
namespace {

using namespace std::chrono_literals;

using Client = PeerClient;

class HallServerTest : public ::testing::Test {
protected:
    void SetUp() override { Keys::SetFile(KAL_TEST_KEYS); }
    void TearDown() override { Keys::SetFile({}); }

    // A registration the server finds no fault in: a nickname of six GBK bytes, 32 lower-case hex
    // digits and age 25. The fault cases spoil or drop one byte of it, so the defaults left in the
    // other fields must be acceptable too.
    static room::TRegisterInfo NewUser() {
        room::TRegisterInfo info;
        info.NickName = "新用户";
        info.PasswordDigest = "0123456789abcdef0123456789abcdef";
        info.Age = 25;
        info.Note = "你好";
        return info;
    }
};

TEST_F(HallServerTest, ASoundRegistrationIsAnsweredWithTheNewIdFromTheHallPort) {
    HallServer server;
    server.UpdateWorld([](HallWorld& w) { w.newUserId = 31234; });
    Client client;
    client.Send(server, HallPort::Hall, room::BuildRegisterRequest(NewUser()));

    const auto got = client.Next();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->port, server.Port(HallPort::Hall));
    const auto answer = room::ParseRegisterAnswer(got->bytes);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Result, 0);
    EXPECT_EQ(answer->UserID, 31234u);
    EXPECT_TRUE(server.Violations().empty()) << server.Violations().front();
    ASSERT_EQ(server.RequestCount(10001), 1u);
    EXPECT_EQ(server.RequestsOf(10001)[0].bytes.size(), 573u);
}

TEST_F(HallServerTest, FaultsOfARequestAreRecordedOneLineEach) {
    HallServer server;
    Client client;
    struct Case {
        const char* name;
        void (*spoil)(std::vector<std::uint8_t>&);
        const char* fault;
    };
    // Offsets count from the record at byte 20. The nickname's length byte is at 24 and may hold
    // at most 30, so 31 is one too many. The note's length is at 320 and its four GBK bytes fill
    // 321 to 324, which puts byte 330 after the text. Age is a little-endian word at 92, where 17
    // replaces 25.
    const Case cases[] = {
        {"a stray byte in the gap", [](auto& b) { b[10] = 1; }, "before the record"},
        {"a length beyond the capacity", [](auto& b) { b[20 + 4] = 31; }, "nickname: length"},
        {"text after the length", [](auto& b) { b[20 + 300 + 10] = 'x'; }, "note after its text"},
        {"an upper-case digest", [](auto& b) { b[20 + 36] = 'A'; }, "password digest"},
        {"age 17", [](auto& b) { b[20 + 72] = 17; }, "age 17"},
        {"a trailing word", [](auto& b) { b[572] = 1; }, "trailing word"},
        {"one byte short", [](auto& b) { b.pop_back(); }, "size 572"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the faults of earlier cases would add up and the count of one below would
        // fail.
        server.ClearRecords();
        auto bytes = room::BuildRegisterRequest(NewUser());
        c.spoil(bytes);
        client.Send(server, HallPort::Hall, bytes);
        ASSERT_TRUE(server.WaitForRequest(10001, 1, 10s));
        const auto faults = server.Violations();
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
    }
    client.Send(server, HallPort::Room2, room::BuildRegisterRequest(NewUser()));
    // The last case was not cleared, so this request is the second one recorded and its fault is
    // the last in the list.
    ASSERT_TRUE(server.WaitForRequest(10001, 2, 10s));
    EXPECT_NE(server.Violations().back().find("came to room port 2"), std::string::npos);
}

TEST_F(HallServerTest, SilentHeldAndWrongPortAnswersBehaveAsScripted) {
    HallServer server;
    Client client;
    server.SetSilent(true);
    client.Send(server, HallPort::Hall, room::BuildRegisterRequest(NewUser()));
    // Waits until the server has the request while it is still silent; lifting the silence earlier
    // could let it be answered.
    ASSERT_TRUE(server.WaitForRequest(10001, 1, 10s));
    server.SetSilent(false);
    server.Hold(10001);
    client.Send(server, HallPort::Hall, room::BuildRegisterRequest(NewUser()));
    ASSERT_TRUE(server.WaitForRequest(10001, 2, 10s));
    EXPECT_EQ(client.Count(), 0u);  // the silent one answered nothing, the held one not yet
    // Set while the answer is still held: the port is settled on release, so the held answer
    // leaves from the wrong one.
    server.SetAnswerFromWrongPort(true);
    server.Release(10001);
    const auto got = client.Next();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->ip, server.Ip());
    EXPECT_NE(got->port, server.Port(HallPort::Hall));
    EXPECT_TRUE(room::ParseRegisterAnswer(got->bytes));
    EXPECT_EQ(client.Count(), 0u);
}

TEST_F(HallServerTest, ASecondServerOnAnotherLoopbackAddressSharesTheHallPort) {
    HallServer first;
    HallServer second({}, {first.Port(HallPort::Hall)}, HallLoopback(2));
    second.UpdateWorld([](HallWorld& w) { w.registerResult = 3; });
    Client client;
    client.Send(second, HallPort::Hall, room::BuildRegisterRequest(NewUser()));
    const auto got = client.Next();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->ip, HallLoopback(2));
    const auto answer = room::ParseRegisterAnswer(got->bytes);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Result, 3);
    EXPECT_EQ(answer->UserID, 0u);
    EXPECT_EQ(first.RequestCount(10001), 0u);
}

TEST_F(HallServerTest, HostilePacketsReachTheClientAsTheyAreMeant) {
    HallServer server;
    Client client;
    client.Send(server, HallPort::Hall, room::BuildRegisterRequest(NewUser()));
    // Takes the ordinary answer out of the queue, so the loop below starts at the first hostile
    // packet.
    ASSERT_TRUE(client.Next());
    ASSERT_TRUE(server.PushHostile(10002));
    const auto hostile = HallHostilePackets(10002);
    std::size_t deciphered = 0;
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        const auto got = client.Next();
        ASSERT_TRUE(got) << i;
        if (!got->deciphered) continue;
        ++deciphered;
        EXPECT_FALSE(room::ParseRegisterAnswer(got->bytes));
    }
    // The enciphered ones decipher and still are no answer; the raw ones do not decipher.
    EXPECT_EQ(deciphered, 4u);
}

}  // namespace
}  // namespace kal::test
