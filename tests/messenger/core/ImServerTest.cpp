/*
 * Runs the scripted server against a bare client with two UDP channels on the loopback address,
 * then tests the layout checks without sockets. The fixture's LogIn fetches a key and a session id
 * on the token channel and logs in on the command channel under that key, which Ask and the later
 * sends go on using. Replies arrive on the channels' receive threads and pass through an Inbox to
 * the test. The server records each request and its violations, so a test waits for the record or
 * for an answer before it reads the violations. The builders write packets by offset, sound or
 * with one chosen fault.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ImRequestCases.h"
#include "kalVCL/kalUdp/TEACrypt.h"
#include "kalVCL/kalUdp/kalUDP.h"
#include "messenger/core/CommandSender.h"
#include "messenger/core/ContactAnswers.h"
#include "messenger/core/ConversationNotices.h"
#include "peers/ImServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::test {
namespace {

using namespace std::chrono_literals;
using Packet = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

// An upper bound and not a delay: Inbox::Next returns as soon as a packet is there, so the full
// time passes only when an expected packet fails to come.
constexpr auto kAnswerWait = 2000ms;
// Spent in full wherever a test expects no packet, and therefore much shorter than kAnswerWait.
constexpr auto kSilenceWait = 300ms;

// Payloads one channel received, handed from its receive thread to the test.
class Inbox {
public:
    // Runs on the channel's receive thread. The payload is copied into the queue, so it no longer
    // depends on `buf` once the handler returns.
    void Push(const std::uint8_t* buf, std::size_t len) {
        std::lock_guard guard(lock_);
        packets_.emplace_back(buf, buf + len);
        arrived_.notify_all();
    }
    // Takes the oldest packet, or gives nullopt when none comes within `timeout`. The predicate is
    // tested before the first wait, so a packet that arrived earlier is returned at once, and a
    // spurious wake-up goes back to waiting.
    std::optional<Packet> Next(std::chrono::milliseconds timeout) {
        std::unique_lock guard(lock_);
        if (!arrived_.wait_for(guard, timeout, [&] { return !packets_.empty(); }))
            return std::nullopt;
        // Moved out first, because pop_front destroys the element.
        Packet p = std::move(packets_.front());
        packets_.pop_front();
        return p;
    }

private:
    // Guards packets_, which the receive thread fills and the test thread empties.
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<Packet> packets_;
};

// A client made of nothing but the two channels, as the messaging client uses them.
class BareClient {
public:
    // Both handlers are set before either channel is switched on, so a packet cannot arrive while
    // its handler is still missing.
    BareClient() {
        token_.OnRecv = [this](TPackUdp&, std::uint32_t, std::uint16_t, const std::uint8_t* buf,
                               std::size_t len) { tokenIn_.Push(buf, len); };
        command_.OnRecv = [this](TPackUdp&, std::uint32_t, std::uint16_t, const std::uint8_t* buf,
                                 std::size_t len) { commandIn_.Push(buf, len); };
        token_.SetActive(true);
        command_.SetActive(true);
    }

    // The port the server sees this client's commands come from, which tests compare with the port
    // it reports in the login record and the heartbeat answer.
    std::uint16_t CommandPort() const { return command_.BoundPort(); }
    std::uint16_t TokenPort() const { return token_.BoundPort(); }

    // Returns void because ASSERT_TRUE leaves the function with a plain return. A failed send is
    // therefore reported and ends this helper, while the calling test goes on.
    void SendToken(std::uint16_t port, const Packet& p) {
        ASSERT_TRUE(token_.SendBuf(ImLoopback(), port, p.data(), p.size(), true));
    }
    void SendCommand(std::uint16_t port, const Packet& p, std::uint32_t key) {
        ASSERT_TRUE(command_.SendEnc(ImLoopback(), port, p.data(), p.size(), key));
    }
    // Sends on the command channel without enciphering, so that a test can hand the server a
    // payload it cannot decipher.
    void SendCommandPlain(std::uint16_t port, const Packet& p) {
        ASSERT_TRUE(command_.SendBuf(ImLoopback(), port, p.data(), p.size(), true));
    }

    std::optional<Packet> NextToken(std::chrono::milliseconds timeout = kAnswerWait) {
        return tokenIn_.Next(timeout);
    }
    // Returns the bytes as they came, without deciphering. It draws on the same inbox as
    // NextCommand, so a packet taken by one is gone for the other.
    std::optional<Packet> NextCommandRaw(std::chrono::milliseconds timeout = kAnswerWait) {
        return commandIn_.Next(timeout);
    }
    std::optional<Packet> NextCommand(std::uint32_t key,
                                      std::chrono::milliseconds timeout = kAnswerWait) {
        auto p = commandIn_.Next(timeout);
        // Deciphers in place with the TEA key derived from `key`. An empty result means that no
        // packet came in time; a wrong key still yields a packet, with other bytes in it.
        if (p) TEADecryptStream(*p, TeaKeyFromSession(key));
        return p;
    }

private:
    Inbox tokenIn_;
    Inbox commandIn_;
    // Declared after the inboxes: switched off before the inboxes go.
    TkalUDP token_;
    TkalUDP command_;
};

std::uint32_t U32At(const Packet& p, std::size_t offset) { return ByteReader(p).At(offset).U32(); }
std::uint16_t U16At(const Packet& p, std::size_t offset) { return ByteReader(p).At(offset).U16(); }

// Writes 18 bytes: marker, code, and the server address at +14. Moving to +14 leaves +8 to +13
// zero.
Packet TokenRequest(std::uint32_t server) {
    ByteWriter w;
    w.U32(56).U32(19106).At(14).U32(server);
    return w.Take();
}

// Builds the 111-byte login. The defaults are sound values, so a case passes only what it wants to
// vary. The bytes are put together here and not by the client's builder, which lets the tests
// produce digests, states and machine codes that the check has to refuse.
Packet LoginRequest(std::uint32_t userId, std::uint32_t loginValue, std::string_view digest,
                    std::uint8_t status = 0,
                    std::string_view machineCode = "0123456789abcdef0123456789abcdef") {
    ByteWriter w;
    // The move from +22 to +26 leaves four bytes the layout does not name; the malformed-login
    // test puts its stray byte into this gap, at +23.
    w.U32(56).U32(10001).At(14).U32(userId).U32(loginValue).At(26);
    Gbk::WriteShort(w, digest, 32);
    // The digest's field ends at +58, so the status goes to +59 and the machine code follows
    // directly at +60; 60 + 1 + 50 makes 111.
    w.At(59).U8(status);
    Gbk::WriteShort(w, machineCode, 50);
    return w.Take();
}

// What the client's own user record holds after the login answer: the header fields.
struct OwnLogin {
    // The order of these fields matters: LogIn and kOwnLogin fill the struct by position, so
    // moving one would silently put values into the wrong places.
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    std::uint32_t loginValue = 0;
    std::uint32_t userId = 0;
    std::uint32_t sessionId = 0;
};

// Writes the fields without a gap: login value at +14, user id at +18, session id at +22, 26 bytes
// in total. Requests that keep +14 zero or order the ids differently cannot use it and are written
// out in their tests.
Packet HeaderRequest(std::uint32_t code, const OwnLogin& own) {
    ByteWriter w;
    w.U32(56)
        .U32(code)
        .U32(own.address)
        .U16(own.port)
        .U32(own.loginValue)
        .U32(own.userId)
        .U32(own.sessionId);
    return w.Take();
}

const std::string kPassword = "密码123";

// Starts from the default world, which supplies the groups, friends, crowds, details and emotions,
// and overrides the values the tests name. User 12345, login value 4242 and session 777001 are
// also what ImLoggedIn expects, so both halves of the tests speak of the same session.
ImWorld ScriptedWorld() {
    ImWorld world = DefaultImWorld();
    world.cipherKey = 0x13572468;
    world.sessionId = 777001;
    world.loginValue = 4242;
    world.onlineCount = 321;
    world.account.UserID = 12345;
    world.account.NickName = "张三";
    world.account.CoinBalance = 88;
    world.account.Value755 = 7;
    return world;
}

// The own record with another user id in it.
TUserRecord WithUserId(TUserRecord r, std::uint32_t id) {
    r.UserID = id;
    return r;
}

// Gives each test its own server, client and world. The server is built from `world`, so `world`
// has to be declared before it; the client comes after the server and is therefore destroyed
// first.
class ImServerTest : public ::testing::Test {
protected:
    // Token, then login; returns the header fields the client now holds.
    OwnLogin LogIn() {
        client.SendToken(server.TokenPort(), TokenRequest(ImLoopback()));
        const auto token = client.NextToken();
        // EXPECT with an early return stands in for ASSERT, which cannot be used in a function
        // that returns a value. The caller then gets a zeroed OwnLogin and the failure is already
        // reported.
        EXPECT_TRUE(token);
        if (!token) return {};
        // The key has to be stored before the login goes out, since the login and the packets
        // after it are enciphered with it. The token answer has the key at +8 and the session id
        // at +18.
        key = U32At(*token, 8);
        const std::uint32_t session = U32At(*token, 18);

        client.SendCommand(server.CommandPort(),
                           LoginRequest(world.account.UserID, 0, ImPasswordDigest(kPassword)), key);
        const auto answer = client.NextCommand(key);
        EXPECT_TRUE(answer);
        if (!answer) return {};
        ByteReader r(*answer);
        // The user record starts at +47 of the login answer; its session id has to be the one
        // handed out with the token.
        const TUserRecord record = TUserRecord::Read(r.At(47));
        EXPECT_EQ(record.SessionID, session);
        // The user id comes from the answer's own field at +14, the other four values from the
        // record.
        return {record.PublicAddress, record.PublicPort, record.LoginValue, U32At(*answer, 14),
                record.SessionID};
    }

    // Returns the next packet on the command channel, whatever its code, or nullopt after
    // kAnswerWait. It needs LogIn to have set `key`.
    std::optional<Packet> Ask(const Packet& request) {
        client.SendCommand(server.CommandPort(), request, key);
        return client.NextCommand(key);
    }

    ImWorld world = ScriptedWorld();
    ImServer server{world};
    BareClient client;
    std::uint32_t key = 0;
};

TEST_F(ImServerTest, TokenThenLoginHandsOutTheSessionAndTheScriptedRecord) {
    server.ExpectPasswordDigest(ImPasswordDigest(kPassword));
    client.SendToken(server.TokenPort(), TokenRequest(ImLoopback()));
    const auto token = client.NextToken();
    ASSERT_TRUE(token);
    ASSERT_EQ(token->size(), 22u);
    EXPECT_EQ(U32At(*token, 0), 56u);
    EXPECT_EQ(U32At(*token, 4), 19107u);
    EXPECT_EQ(U32At(*token, 8), world.cipherKey);
    EXPECT_EQ(U32At(*token, 14), ImLoopback());
    EXPECT_EQ(U32At(*token, 18), world.sessionId);

    // Enciphers with the key from the scripted world, which the token answer was just shown to
    // carry. Status 2 is passed so that the recorded bytes below differ from a login with the
    // default status.
    client.SendCommand(server.CommandPort(), LoginRequest(12345, 0, ImPasswordDigest(kPassword), 2),
                       world.cipherKey);
    const auto answer = client.NextCommand(world.cipherKey);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 803u);
    EXPECT_EQ(U32At(*answer, 4), 10002u);
    EXPECT_EQ(U32At(*answer, 14), 12345u);
    EXPECT_EQ(U32At(*answer, 18), 0u);
    ByteReader r(*answer);
    const TUserRecord record = TUserRecord::Read(r.At(47));
    // The scripted account does not hold the session's values; the server fills in the login
    // value, the session id and the address and port it saw the client at. With these four
    // replaced, the whole record can be compared at once.
    TUserRecord expected = world.account;
    expected.LoginValue = world.loginValue;
    expected.PublicAddress = ImLoopback();
    expected.PublicPort = client.CommandPort();
    expected.SessionID = world.sessionId;
    EXPECT_EQ(record, expected);

    ASSERT_TRUE(server.WaitForRequest(10001, 1, kAnswerWait));
    const auto logins = server.RequestsOf(10001);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].channel, ImChannel::Command);
    // The server records the deciphered payload, so it has to equal the plain request again, byte
    // for byte.
    EXPECT_EQ(logins[0].bytes, LoginRequest(12345, 0, ImPasswordDigest(kPassword), 2));
    EXPECT_TRUE(server.LoggedIn());
    EXPECT_THAT(server.Violations(), ::testing::IsEmpty());
}

TEST_F(ImServerTest, HeartbeatReportsTheAddressTheClientIsSeenAt) {
    const OwnLogin own = LogIn();
    const auto answer = Ask(HeaderRequest(10021, own));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 26u);
    EXPECT_EQ(U32At(*answer, 4), 10022u);
    // Address and port are those of the packet's sender as the server saw it. The scripted online
    // count, 321, comes back at +22.
    EXPECT_EQ(U32At(*answer, 8), ImLoopback());
    EXPECT_EQ(U16At(*answer, 12), client.CommandPort());
    EXPECT_EQ(U32At(*answer, 22), 321u);
    EXPECT_THAT(server.Violations(), ::testing::IsEmpty());
}

// The answers the contact stores read, read back through the client's own parsers.
TEST_F(ImServerTest, ContactAnswersReadBackThroughTheClientsParsers) {
    const OwnLogin own = LogIn();

    ByteWriter groupsRequest;
    // Written by hand because 10026 leaves +14 to +17 zero: the jump to +18 skips the place where
    // HeaderRequest writes the login value, which the check would report as a stray value.
    groupsRequest.U32(56)
        .U32(10026)
        .U32(own.address)
        .U16(own.port)
        .At(18)
        .U32(own.userId)
        .U32(own.sessionId);
    const auto groups = Ask(groupsRequest.Take());
    ASSERT_TRUE(groups);
    EXPECT_EQ(ParseFriendGroupsAnswer(*groups), world.groups);

    const auto friends = Ask(HeaderRequest(10031, own));
    ASSERT_TRUE(friends);
    // The list is a 26-byte header and 110 bytes for each friend, so two friends would make 246
    // bytes.
    EXPECT_EQ(friends->size(), 26 + 110 * world.friends.size());
    EXPECT_EQ(ParseFriendListAnswer(*friends), world.friends);

    ByteWriter crowdsRequest;
    // Here the session id comes before the user id, the reverse of the common header.
    crowdsRequest.U32(56).U32(11081).At(18).U32(own.sessionId).U32(own.userId);
    const auto crowd = Ask(crowdsRequest.Take());
    ASSERT_TRUE(crowd);
    EXPECT_EQ(ParseCrowdAnswer(*crowd), world.crowds.at(0));

    const TUserRecord& friendDetails = world.details.at(1);
    ByteWriter detailsRequest;
    // The session id sits at +22 and the user asked for at +30; the bytes skipped on the way, +14
    // to +21 and +26 to +29, stay zero.
    detailsRequest.U32(56).U32(10061).U32(own.address).U16(own.port).At(22).U32(own.sessionId);
    detailsRequest.At(30).U32(friendDetails.UserID);
    const auto details = Ask(detailsRequest.Take());
    ASSERT_TRUE(details);
    ASSERT_EQ(details->size(), 30 + TUserRecord::kSize);
    EXPECT_EQ(U32At(*details, 18), 0u);
    EXPECT_EQ(U32At(*details, 22), own.sessionId);  // the request's +22, echoed
    EXPECT_EQ(U32At(*details, 26), friendDetails.UserID);
    ByteReader r(*details);
    EXPECT_EQ(TUserRecord::Read(r.At(30)), friendDetails);

    EXPECT_THAT(server.Violations(), ::testing::IsEmpty());
}

TEST_F(ImServerTest, RefusalCarriesTheCodeAndTheTextVerbatim) {
    server.RefuseLogin(3, "密码错误,请重试");
    // No token is requested first: the key is taken from the scripted world, and a refused login
    // needs nothing else from the token answer.
    client.SendCommand(server.CommandPort(), LoginRequest(12345, 0, ImPasswordDigest("x")),
                       world.cipherKey);
    const auto answer = client.NextCommand(world.cipherKey);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 803u);
    EXPECT_EQ(U32At(*answer, 18), 3u);
    ByteReader r(*answer);
    // The refusal text has the field between the result at +18 and the user record: 22 + 1 + 24 is
    // 47, where the record of an accepted login begins.
    EXPECT_EQ(Gbk::ReadShortUtf8(r.At(22), 24), "密码错误,请重试");
    EXPECT_FALSE(server.LoggedIn());
}

TEST_F(ImServerTest, MalformedLoginsOnTheWireAreRecordedAsViolations) {
    Packet shortLogin = LoginRequest(12345, 0, ImPasswordDigest(kPassword));
    shortLogin.pop_back();
    Packet padded = LoginRequest(12345, 0, ImPasswordDigest(kPassword));
    // Offset 23 lies in the gap between the login value and the digest, so the length is right and
    // the stray byte is the fault.
    padded[23] = 1;

    client.SendCommand(server.CommandPort(), shortLogin, world.cipherKey);
    client.SendCommand(server.CommandPort(), padded, world.cipherKey);
    // Malformed logins still count as requests of 10001, so waiting for two makes sure that both
    // were checked before the violations are read.
    ASSERT_TRUE(server.WaitForRequest(10001, 2, kAnswerWait));
    // ElementsAre fixes both number and order: one violation for each packet, in the order they
    // were sent.
    EXPECT_THAT(server.Violations(),
                ::testing::ElementsAre(HasSubstr("10001: 110 bytes, the layout has 111"),
                                       HasSubstr("names nothing, at +23")));
}

TEST_F(ImServerTest, PayloadThatDoesNotDecipherIsAViolation) {
    client.SendCommandPlain(server.CommandPort(), Packet(10, 0x41));
    // A payload that cannot be deciphered has no readable code and is recorded under code 0.
    ASSERT_TRUE(server.WaitForRequest(0, 1, kAnswerWait));
    EXPECT_THAT(server.Violations(),
                ::testing::ElementsAre(HasSubstr("payload of 10 bytes does not decipher")));
}

TEST_F(ImServerTest, SilentChannelsRecordButAnswerNothing) {
    server.SetTokenSilent(true);
    client.SendToken(server.TokenPort(), TokenRequest(ImLoopback()));
    // Waiting for the record first proves that the request arrived. Without it, the missing answer
    // could just mean that the server had not got to the request yet.
    ASSERT_TRUE(server.WaitForRequest(19106, 1, kAnswerWait));
    EXPECT_FALSE(client.NextToken(kSilenceWait));

    server.SetCommandSilent(true);
    client.SendCommand(server.CommandPort(), LoginRequest(12345, 0, ImPasswordDigest(kPassword)),
                       world.cipherKey);
    ASSERT_TRUE(server.WaitForRequest(10001, 1, kAnswerWait));
    // Read raw, so that a packet under any key, or under none, would count as breaking the
    // silence.
    EXPECT_FALSE(client.NextCommandRaw(kSilenceWait));
    // A login that got no answer does not open a session.
    EXPECT_FALSE(server.LoggedIn());

    server.SetTokenSilent(false);
    client.SendToken(server.TokenPort(), TokenRequest(ImLoopback()));
    EXPECT_TRUE(client.NextToken());
}

TEST_F(ImServerTest, SilentHeartbeatLeavesOtherRequestsAnswered) {
    const OwnLogin own = LogIn();
    server.SetHeartbeatSilent(true);
    // Sent directly and not through Ask, which would wait the whole answer time for a reply that
    // is not coming.
    client.SendCommand(server.CommandPort(), HeaderRequest(10021, own), key);
    ASSERT_TRUE(server.WaitForRequest(10021, 1, kAnswerWait));
    EXPECT_FALSE(client.NextCommandRaw(kSilenceWait));

    const auto friends = Ask(HeaderRequest(10031, own));
    ASSERT_TRUE(friends);
    EXPECT_EQ(U32At(*friends, 4), 10032u);
}

TEST_F(ImServerTest, HeldAnswerGoesOutOnRelease) {
    const OwnLogin own = LogIn();
    server.Hold(10131);
    client.SendCommand(server.CommandPort(), HeaderRequest(10131, own), key);
    ASSERT_TRUE(server.WaitForRequest(10131, 1, kAnswerWait));
    // Nothing of the held answer comes while it is held (a late push of the login may).
    for (auto p = client.NextCommand(key, kSilenceWait); p;
         p = client.NextCommand(key, kSilenceWait))
        EXPECT_NE(U32At(*p, 4), 10132u);

    server.Release(10131);
    std::optional<Packet> answer;
    // Skips packets with other codes. The loop also ends when a wait times out, and the assertion
    // after it then reports the missing answer.
    do answer = client.NextCommand(key);
    while (answer && U32At(*answer, 4) != 10132u);
    ASSERT_TRUE(answer);
    EXPECT_EQ(U32At(*answer, 4), 10132u);
    EXPECT_EQ(U32At(*answer, 22), world.emotions.size());
    ByteReader r(*answer);
    // Moves to the name of the second emotion: 26 bytes of header, one entry of 36 bytes, then 4
    // bytes into the next entry, which is +66.
    r.At(26 + 36 + 4);
    EXPECT_EQ(Gbk::ReadShortUtf8(r, 30), world.emotions.at(1).name);
}

TEST_F(ImServerTest, RawPayloadsReachTheClientPlainOrUnderAnyKey) {
    LogIn();
    // Nine bytes that start like a record, with the marker 56 and the code 0x2722, which is 10018,
    // and stop long before a 26-byte header would end. The server has to pass them on unchanged.
    const Packet hostile{56, 0, 0, 0, 0x22, 0x27, 0, 0, 0xFF};
    ASSERT_TRUE(server.SendRawCommand(hostile, std::nullopt));
    EXPECT_EQ(client.NextCommandRaw(), hostile);

    // The key differs from the session's, and the client deciphers with the same one, so equality
    // shows that the server used the key it was given.
    ASSERT_TRUE(server.SendRawCommand(hostile, 0xDEADBEEFu));
    EXPECT_EQ(client.NextCommand(0xDEADBEEFu), hostile);

    ASSERT_TRUE(server.SendRawToken(hostile));
    EXPECT_EQ(client.NextToken(), hostile);
}

// A relayed multi-person record names the session's user as its sender, whatever the client
// wrote there (here the one account writes to itself).
TEST_F(ImServerTest, RelayedMultiPersonRecordsNameTheSessionsUser) {
    const OwnLogin own = LogIn();
    // The packets are built with the user id 999, while the header session belongs to 12345. The
    // server has to replace the id and leave the forged nickname alone.
    TUserRecord forged;
    forged.UserID = 999;
    forged.NickName = "冒充";
    struct Case {
        std::uint32_t code;
        Packet packet;
        // Offset of the sender's user id, which is a different one in four of the six layouts and
        // 18 in the two 20000 records.
        std::size_t sender;
    };
    const Case cases[] = {
        {20001, BuildMultiChatMessage(forged, "77", own.userId, "hi", 0, 45000), 18},
        {20099, BuildMultiLeave(forged, own.userId, "77", true), 18},
        {50021, BuildAVRequest(forged, own.userId, "77", true, ImLoopback(), 9100), 45},
        {50022, BuildAVCancel(forged, own.userId, "77", true), 44},
        {50023, BuildAVResponse(forged, own.userId, true, "77", true, 0, 0), 41},
        {50024, BuildAVStop(forged, own.userId, "77", true), 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The packets are addressed to the account itself, so the relayed record comes back to
        // this client and can be read as the answer.
        const auto relayed = Ask(c.packet);
        ASSERT_TRUE(relayed);
        EXPECT_EQ(U32At(*relayed, 4), c.code);
        EXPECT_EQ(U32At(*relayed, c.sender), own.userId);
        Packet expected = c.packet;
        // Puts the session's user id into a copy of the sent packet, low byte first: 12345 is
        // 0x3039, so 0x39 goes to the sender offset and 0x30 to the next byte.
        for (std::size_t i = 0; i < 4; ++i)
            expected[c.sender + i] = static_cast<std::uint8_t>(own.userId >> (8 * i));
        EXPECT_EQ(*relayed, expected);  // nothing else changes
    }
}

TEST_F(ImServerTest, OneToOneSignallingIsCheckedAgainstTheRelayItHandedOut) {
    server.UpdateWorld([](ImWorld& w) {
        w.relayIP = ImLoopback();
        w.relayPort = 9100;
    });
    const OwnLogin own = LogIn();
    // The sender has to match the logged-in account in both id and nickname; `other` differs in
    // the nickname alone, so that its case can raise just that fault.
    TUserRecord me = world.account;
    me.UserID = own.userId;
    TUserRecord other = me;
    other.NickName = "别人";
    // Before 19050 an answer names no relay; a request cannot be sent.
    struct Case {
        const char* name;
        Packet packet;
        const char* fault;  // nullptr: sound
    };
    const std::uint32_t friendId = 555;
    // Used twice, before the relay is asked for and again after it has been given back, because
    // the server has to judge both states alike.
    const Case before[] = {
        {"answer without a relay", BuildAVResponse(me, friendId, false, "", false, 0, 0), nullptr},
        {"request without a relay", BuildAVRequest(me, friendId, "", false, ImLoopback(), 9100),
         "before 19050"},
    };
    const Case after[] = {
        {"video request", BuildAVRequest(me, friendId, "", false, ImLoopback(), 9100), nullptr},
        {"audio request", BuildAVAddress(me, friendId, ImLoopback(), 9100), nullptr},
        {"answer", BuildAVResponse(me, friendId, true, "", false, ImLoopback(), 9100), nullptr},
        {"cancel", BuildAVCancel(me, friendId, "", false), nullptr},
        {"stop", BuildAVStop(me, friendId, "", false), nullptr},
        {"another relay", BuildAVRequest(me, friendId, "", false, ImLoopback(), 9101), "relay"},
        {"a session id", BuildAVStop(me, friendId, "77", false), "session id"},
        {"another nickname", BuildAVCancel(other, friendId, "", false), "nickname"},
        {"a forged sender", BuildAVAddress(WithUserId(me, 999), friendId, ImLoopback(), 9100),
         "sender"},
        {"to oneself", BuildAVStop(me, own.userId, "", false), "addressee"},
    };
    const auto check = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        // Several cases share a code, so the records are cleared before each send; otherwise
        // waiting for one request would be satisfied by an earlier case and its violations would
        // be read again.
        server.ClearRecords();
        client.SendCommand(server.CommandPort(), c.packet, key);
        // The cases do not wait for a packet, since user 555 has no client here; the server's
        // record shows that the check has run.
        ASSERT_TRUE(server.WaitForRequest(U32At(c.packet, 4), 1, kAnswerWait));
        const std::vector<std::string> faults = server.Violations();
        if (!c.fault) {
            // front() is evaluated only when the expectation fails, and then the list is not
            // empty.
            EXPECT_TRUE(faults.empty()) << faults.front();
            return;
        }
        // Exactly one fault is demanded, so a case that also breaks a second rule fails here.
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_THAT(faults[0], HasSubstr(c.fault));
    };
    for (const Case& c : before) check(c);
    ASSERT_TRUE(Ask(BuildGetAVServer(me)));
    for (const Case& c : after) check(c);
    // Given back: requests name no relay again.
    client.SendCommand(server.CommandPort(), BuildReleaseAVServer(me), key);
    ASSERT_TRUE(server.WaitForRequest(19055, 1, kAnswerWait));
    for (const Case& c : before) check(c);
}

// A multi-person invitation or answer names the relay that 19051 handed out, or none at all
// when it is no acceptance; an acceptance without it, or another relay, is a violation.
TEST_F(ImServerTest, MultiPersonVideoNamesTheRelayHandedOut) {
    const std::uint32_t relay = ImLoopback();
    server.UpdateWorld([&](ImWorld& w) {
        w.relayIP = relay;
        w.relayPort = 9100;
    });
    const OwnLogin own = LogIn();
    TUserRecord me;
    me.UserID = own.userId;
    struct Case {
        const char* name;
        Packet packet;
        bool sound;
    };
    const Case cases[] = {
        {"invitation with the relay", BuildAVRequest(me, own.userId, "77", true, relay, 9100),
         true},
        {"invitation before 19051", BuildAVRequest(me, own.userId, "77", true, 0, 0), true},
        {"acceptance with the relay",
         BuildAVResponse(me, own.userId, true, "77", true, relay, 9100), true},
        {"refusal before 19051", BuildAVResponse(me, own.userId, false, "77", true, 0, 0), true},
        {"acceptance without a relay", BuildAVResponse(me, own.userId, true, "77", true, 0, 0),
         false},
        {"invitation on another port", BuildAVRequest(me, own.userId, "77", true, relay, 9101),
         false},
        {"acceptance naming another relay",
         BuildAVResponse(me, own.userId, true, "77", true, 0x0200007F, 9100), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.ClearRecords();
        // Each packet is addressed to the own user, so it comes back here. Its arrival also shows
        // that the server has dealt with the request before the violations are read.
        ASSERT_TRUE(Ask(c.packet));  // relayed all the same
        EXPECT_EQ(server.Violations().empty(), c.sound)
            << (server.Violations().empty() ? "" : server.Violations().front());
    }
}

// ---- file transfers: 50001, 50002, 50004-50006 checked before they are relayed ----

// The command header of the transfer records: as HeaderRequest, with the login value 0.
ByteWriter FileHeader(std::uint32_t code, std::size_t size, const OwnLogin& own) {
    // Leaves the writer at +26 of a zero-filled packet of `size` bytes. The login value has to
    // stay 0: a cancel with a 1 at +14 is one of the faulty cases.
    ByteWriter w(size);
    w.U32(56).U32(code).U32(own.address).U16(own.port).U32(0).U32(own.userId).U32(own.sessionId);
    return w;
}

constexpr const char* kFileKey = "0123456789ABCDEF0123456789ABCDEF";

// Joins sender, receiver, file key and a number with underscores; 12345 to 555 starts with
// 12345_555_ and is 47 characters long, well inside the 80-byte field. The order of the two ids
// tells the checks who offered the file.
std::string TransferKey(std::uint32_t sender, std::uint32_t receiver) {
    return std::to_string(sender) + "_" + std::to_string(receiver) + "_" + kFileKey + "_4711";
}

// The defaults make a sound offer, so a case names the one field it wants to change and the fault
// can come from that field alone.
struct OfferFields {
    std::uint32_t relayServer = ImLoopback();
    std::string fileKey = kFileKey;
    std::string name = "报告.txt";
    std::int64_t size = 1000001;
    std::uint8_t kind = 0;
    std::string lanIp = "192.0.2.7";
};

Packet FileOffer(const OwnLogin& own, std::uint32_t to, const OfferFields& f = {}) {
    // The fields follow one another closely: the file key's 33 bytes from +38 end at the transfer
    // key's +71, its 81 bytes at the name's +152, and its 101 bytes at the size's +253. A length
    // changed in one place moves the offsets after it.
    ByteWriter w = FileHeader(50001, 302, own);
    w.At(26).U32(f.relayServer).U32(to).U32(own.userId);
    Gbk::WriteShortUtf8(w.At(38), f.fileKey, 32);
    Gbk::WriteShortUtf8(w.At(71), TransferKey(own.userId, to), 80);
    Gbk::WriteShortUtf8(w.At(152), f.name, 100);
    // The cast keeps the bit pattern, so -1 goes out as eight FF bytes and reaches the check as a
    // negative size. The kind lands at +261, right after the size.
    w.At(253).U64(static_cast<std::uint64_t>(f.size)).U8(f.kind);
    Gbk::WriteShortUtf8(w.At(262), f.lanIp, 15);
    w.At(278).U32(6000);
    Gbk::WriteShortUtf8(w.At(282), "198.51.100.9", 15);
    w.At(298).U32(6001);
    return w.Take();
}

Packet FileAnswer(const OwnLogin& own, std::uint32_t sender, std::uint8_t accept, bool addresses) {
    ByteWriter w = FileHeader(50002, 152, own);
    w.At(26).U32(sender).U8(accept);
    // The answering side is the receiver, so its own id comes second in the transfer key.
    Gbk::WriteShortUtf8(w.At(31), TransferKey(sender, own.userId), 80);
    // Without addresses, +112 to +151 stay zero, as a declining answer needs; passing true with
    // accept 0 makes the faulty one.
    if (addresses) {
        Gbk::WriteShortUtf8(w.At(112), "192.0.2.8", 15);
        w.At(128).U32(7000);
        Gbk::WriteShortUtf8(w.At(132), "203.0.113.4", 15);
        w.At(148).U32(7001);
    }
    return w.Take();
}

// The key is passed in and not derived from `own` and `to`, so that cases can name another sender,
// swap the ids or give text of another form.
Packet FileCancel(const OwnLogin& own, std::uint32_t to, const std::string& key) {
    ByteWriter w = FileHeader(50004, 111, own);
    w.At(26).U32(to);
    Gbk::WriteShortUtf8(w.At(30), key, 80);
    return w.Take();
}

// 50005 (stop) and 50006 (completion) share their layout.
Packet FileEnd(std::uint32_t code, const OwnLogin& own, std::uint32_t to, std::uint32_t self,
               const std::string& key) {
    ByteWriter w = FileHeader(code, 115, own);
    // `self` is separate from own.userId, so that a case can claim somebody else's id at +30 while
    // the header stays correct.
    w.At(26).U32(to).U32(self);
    Gbk::WriteShortUtf8(w.At(34), key, 80);
    return w.Take();
}

TEST_F(ImServerTest, FileTransferRecordsAreCheckedAgainstTheSendingSession) {
    const OwnLogin own = LogIn();
    const std::uint32_t me = own.userId;
    const std::uint32_t peer = 555;
    // The header claims user 999 under the real session id, so the check on the header's user id
    // has something to catch.
    OwnLogin forged = own;
    forged.userId = 999;
    Packet longOffer = FileOffer(own, peer);
    longOffer.push_back(0);
    Packet withLogin = FileCancel(own, peer, TransferKey(me, peer));
    withLogin[14] = 1;
    struct Case {
        const char* name;
        Packet packet;
        const char* fault;  // nullptr: sound
    };
    // Who may send a record depends on the transfer key. A cancel has to name the own user as
    // sender, a completion as receiver, and a stop may come from either; the same keys the other
    // way round give the faults about a key that does not name the right user.
    const Case cases[] = {
        {"offer", FileOffer(own, peer), nullptr},
        {"screenshot offer", FileOffer(own, peer, {.kind = 1}), nullptr},
        {"offer without addresses", FileOffer(own, peer, {.lanIp = ""}), nullptr},
        {"accepting answer", FileAnswer(own, peer, 1, true), nullptr},
        {"declining answer", FileAnswer(own, peer, 0, false), nullptr},
        {"cancel", FileCancel(own, peer, TransferKey(me, peer)), nullptr},
        {"stop by the sender", FileEnd(50005, own, peer, me, TransferKey(me, peer)), nullptr},
        {"stop by the receiver", FileEnd(50005, own, peer, me, TransferKey(peer, me)), nullptr},
        {"completion", FileEnd(50006, own, peer, me, TransferKey(peer, me)), nullptr},
        {"a byte too many", longOffer, "303 bytes"},
        {"a login value", withLogin, "login value"},
        {"a forged own id", FileCancel(forged, peer, TransferKey(999, peer)), "user id at +18"},
        {"another relay server", FileOffer(own, peer, {.relayServer = 0x0200007F}), "relay server"},
        {"a file key the transfer key lacks",
         FileOffer(own, peer, {.fileKey = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"}), "file key at +38"},
        {"a path for a name", FileOffer(own, peer, {.name = "../etc/x"}), "bare name"},
        {"a size of 2^31", FileOffer(own, peer, {.size = std::int64_t{1} << 31}), "file size"},
        {"a negative size", FileOffer(own, peer, {.size = -1}), "file size"},
        {"kind 2", FileOffer(own, peer, {.kind = 2}), "kind"},
        {"a LAN address that is no address", FileOffer(own, peer, {.lanIp = "lan"}), "dotted IPv4"},
        {"declining with addresses", FileAnswer(own, peer, 0, true), "declining"},
        {"accept flag 2", FileAnswer(own, peer, 2, true), "accept flag"},
        {"a cancel of the peer's offer", FileCancel(own, peer, TransferKey(peer, me)),
         "does not name"},
        {"a cancel of a third user's offer", FileCancel(own, peer, TransferKey(777, peer)),
         "does not name"},
        {"a key of another form", FileCancel(own, peer, "../../x"), "sender_receiver"},
        {"a stop for someone else", FileEnd(50005, own, peer, 777, TransferKey(me, peer)),
         "own id at +30"},
        {"a completion by the sender", FileEnd(50006, own, peer, me, TransferKey(me, peer)),
         "does not name"},
        {"to oneself", FileCancel(own, me, TransferKey(me, me)), "addressee"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.ClearRecords();
        client.SendCommand(server.CommandPort(), c.packet, key);
        ASSERT_TRUE(server.WaitForRequest(U32At(c.packet, 4), 1, kAnswerWait));
        const std::vector<std::string> faults = server.Violations();
        if (!c.fault) {
            EXPECT_TRUE(faults.empty()) << faults.front();
            continue;
        }
        // Only the first violation is compared, so its order in the list matters, and further ones
        // may follow it.
        ASSERT_FALSE(faults.empty());
        EXPECT_THAT(faults[0], HasSubstr(c.fault));
    }
}

// A held relay waits for its release: the test can act while the other end has not heard yet.
TEST_F(ImServerTest, AHeldFileRecordReachesTheAddresseeOnRelease) {
    const OwnLogin own = LogIn();
    server.Hold(50006);
    // One account: the completion is addressed to the account itself, whose client is here.
    const Packet done = FileEnd(50006, own, own.userId, own.userId, TransferKey(555, own.userId));
    client.SendCommand(server.CommandPort(), done, key);
    ASSERT_TRUE(server.WaitForRequest(50006, 1, kAnswerWait));
    for (auto p = client.NextCommand(key, kSilenceWait); p;
         p = client.NextCommand(key, kSilenceWait))
        EXPECT_NE(U32At(*p, 4), 50006u);
    server.Release(50006);
    std::optional<Packet> relayed;
    do relayed = client.NextCommand(key);
    while (relayed && U32At(*relayed, 4) != 50006u);
    ASSERT_TRUE(relayed);
    EXPECT_EQ(*relayed, done);
}

// ---- the layout checks on their own ----

const OwnLogin kOwnLogin{ImLoopback(), 40000, 4242, 12345, 777001};

struct CheckCase {
    const char* name;
    ImChannel channel;
    std::function<Packet()> packet;
    // False takes the session out of the expectations, which is how a request sent before a login
    // is tested.
    bool loggedIn;
    const char* fault;  // nullptr: sound
};

// Uses the login value 4242, which ImLoggedIn accepts beside 0; the case with 99 shows that other
// values are refused.
Packet ValidLogin() { return LoginRequest(12345, 4242, ImPasswordDigest(kPassword)); }

TUserRecord MultiSender(std::uint32_t id) {
    TUserRecord r;
    r.UserID = id;
    r.NickName = "用户";
    return r;
}

Packet MultiInvitation(std::uint32_t sender) {
    return BuildAVRequest(MultiSender(sender), 7, "77", true, ImLoopback(), 9100);
}

// Some fault texts list the offsets of the non-zero bytes. The session id 777001 is 0x0BDB29,
// stored as 29 DB 0B 00, so a room list that carries it at +18 is reported at +18, +19 and +20.
// The login value 4242 is 0x1092 and shows at +14 and +15 in the same way.
const CheckCase kCheckCases[] = {
    {"sound login", ImChannel::Command, ValidLogin, false, nullptr},
    {"sound heartbeat", ImChannel::Command, [] { return HeaderRequest(10021, kOwnLogin); }, true,
     nullptr},
    {"login with upper-case digest", ImChannel::Command,
     [] { return LoginRequest(12345, 0, "0123456789ABCDEF0123456789ABCDEF"); }, false,
     "not 32 lower-case hex digits"},
    {"login with short digest", ImChannel::Command,
     [] { return LoginRequest(12345, 0, "0123456789abcdef0123456789abcde"); }, false,
     "has length 31"},
    {"login without machine code", ImChannel::Command,
     [] { return LoginRequest(12345, 0, ImPasswordDigest(kPassword), 0, ""); }, false,
     "machine code at +60 is missing"},
    {"login with status 1", ImChannel::Command,
     [] { return LoginRequest(12345, 0, ImPasswordDigest(kPassword), 1); }, false,
     "login status at +59 is 1"},
    {"login of another account", ImChannel::Command,
     [] { return LoginRequest(54321, 0, ImPasswordDigest(kPassword)); }, false,
     "the scripted account is 12345"},
    {"login with an invented login value", ImChannel::Command,
     [] { return LoginRequest(12345, 99, ImPasswordDigest(kPassword)); }, false,
     "login value at +18 is 99"},
    {"login with the wrong password", ImChannel::Command,
     [] { return LoginRequest(12345, 0, ImPasswordDigest("other")); }, false,
     "differs from the expected digest"},
    {"heartbeat before login", ImChannel::Command, [] { return HeaderRequest(10021, kOwnLogin); },
     false, "sent before a login was accepted"},
    {"heartbeat with another session", ImChannel::Command,
     [] {
         OwnLogin o = kOwnLogin;
         o.sessionId = 1;
         return HeaderRequest(10021, o);
     },
     true, "session id at +22 is 1, expected 777001"},
    {"heartbeat with a stale port", ImChannel::Command,
     [] {
         OwnLogin o = kOwnLogin;
         o.port = 40001;
         return HeaderRequest(10021, o);
     },
     true, "127.0.0.1:40001, the server reported 127.0.0.1:40000"},
    {"heartbeat with a bad marker", ImChannel::Command,
     [] { return With(HeaderRequest(10021, kOwnLogin), 0, 57); }, true, "marker at +0 is 57"},
    {"crowd list in the common order", ImChannel::Command,
     [] {
         ByteWriter w;
         // Swaps the ids that 11081 wants: 12345 lands at +18, where the session id belongs.
         w.U32(56).U32(11081).At(18).U32(12345).U32(777001);
         return w.Take();
     },
     true, "session id at +18 is 12345"},
    {"room list with a session id", ImChannel::Command,
     [] {
         ByteWriter w;
         w.U32(56).U32(30011).At(18).U32(777001).U32(12345);
         return w.Take();
     },
     true, "names nothing, at +18, +19, +20"},
    {"friend groups with a login value", ImChannel::Command,
     [] { return HeaderRequest(10026, kOwnLogin); }, true, "names nothing, at +14, +15"},
    {"details without the asked user", ImChannel::Command,
     [] {
         ByteWriter w;
         // The last move reaches +34 without a write, which extends the packet to its full length
         // and leaves the user asked for at +30 zero.
         w.U32(56).U32(10061).U32(kOwnLogin.address).U16(kOwnLogin.port).At(22).U32(777001).At(34);
         return w.Take();
     },
     true, "user asked for at +30 is 0"},
    {"own status out of range", ImChannel::Command,
     [] {
         ByteWriter w;
         w.U32(56).U32(10006).At(18).U32(12345).U32(777001).U8(9);
         return w.Take();
     },
     true, "status at +26 is 9"},
    {"token request to another server", ImChannel::Token, [] { return TokenRequest(0x0100000A); },
     false, "server address at +14 is 10.0.0.1"},
    {"token request on the command channel", ImChannel::Command,
     [] { return TokenRequest(ImLoopback()); }, false, "belongs on the token channel"},
    {"sound multi-person invitation", ImChannel::Command, [] { return MultiInvitation(12345); },
     true, nullptr},
    {"multi-person invitation naming another sender", ImChannel::Command,
     [] { return MultiInvitation(54321); }, true, "user id at +45 is 54321"},
    {"multi-person answer with accept 2", ImChannel::Command,
     [] { return With(BuildAVResponse(MultiSender(12345), 7, true, "77", true, 0, 0), 76, 2); },
     true, "at +76 is 2"},
    {"multi-person stop with a long session id", ImChannel::Command,
     [] { return With(BuildAVStop(MultiSender(12345), 7, "77", true), 31, 11); }, true,
     "text at +31 claims 11 bytes"},
    {"server test with a stray byte", ImChannel::Token,
     [] {
         ByteWriter w;
         // The byte at +10 falls where the server test names no field, and the move to +22 pads
         // the packet to its right length, so the length check cannot fire instead.
         w.U32(56).U32(19011).At(10).U8(1).At(22);
         return w.Take();
     },
     false, "19011: non-zero bytes where the layout names nothing, at +10"},
};

TEST(ImRequestCheckTest, EachLayoutFaultIsNamed) {
    for (const CheckCase& c : kCheckCases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because the next lines change it and a removed session must
        // not carry over.
        ImExpectations expect = ImLoggedIn();
        expect.passwordDigest = ImPasswordDigest(kPassword);
        if (!c.loggedIn) expect.session.reset();
        const Packet p = c.packet();
        const auto faults = CheckImRequest(c.channel, p, expect);
        if (!c.fault) {
            EXPECT_THAT(faults, ::testing::IsEmpty());
        } else {
            // Contains lets a packet have further faults beside the one named, as a single wrong
            // byte can break more than one rule.
            EXPECT_THAT(faults, ::testing::Contains(HasSubstr(c.fault)));
        }
    }
}

}  // namespace
}  // namespace kal::test
