// The scripted media relay judges what the clients send; these rows show that it catches each
// fault of a layout, and answers only what it should, before the clients' tests rely on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kalVCL/kalUdp/HexCipher.h"
#include "platform/base/ByteIO.h"
#include "support/UdpCapture.h"
#include "tests/avengine/RelayRig.h"

namespace kal {
namespace {

using test::MediaRelayKnobs;
using test::RelayRig;
using test::UdpCapture;
using Bytes = std::vector<std::uint8_t>;

// The relay must decipher with this same key: a value enciphered under it is accepted below, and
// the same value under another key is a fault.
constexpr char kKey[] = "testhexkey123";

// Lays out a registration: the code at +0, the text's length at +4, the text from +5, the user at
// +25. Between +5 and +25 there is room for 20 characters, which is where the limit of 20 in the
// rows comes from. The final resize gives exactly the size asked for, so a row can be one byte
// short (32) or one too long (34) with its fields still in place.
Bytes Registration(std::uint32_t code, const std::string& text, std::uint32_t user = 10001,
                   std::size_t size = 33) {
    ByteWriter w(size);
    w.U32(code).U8(static_cast<std::uint8_t>(text.size())).Bytes(text).At(25).U32(user);
    Bytes b = w.Take();
    b.resize(size);
    return b;
}

// Each row goes to a relay of its own. The rows with a fault start from a good registration or
// differ from it in one respect, so the single fault expected can be put down to that change. A
// registration of the right size is answered even when it is faulty, with status 1; one of the
// wrong size gets a fault and no answer is waited for.
TEST(MediaRelayPeer, RegistrationsAreCheckedByteByByte) {
    const std::string good = EncipherHexText("1000", kKey, 0x42);
    struct Row {
        const char* what;
        Bytes bytes;
        const char* fault;  // empty: none
        int answerStatus;   // 3001's status byte; -1: no answer
    };
    // The first byte behind the text. The fault names it as +15, that is 5 for the code and the
    // length byte plus 10 characters of enciphered text.
    Bytes trailing = Registration(3000, good);
    trailing[5 + good.size()] = 'x';
    Bytes reserved = Registration(3000, good);
    reserved[30] = 1;
    // Only the length byte changes: 21 is the first value that no longer fits before the user at
    // +25.
    Bytes longText = Registration(3000, good);
    longText[4] = 21;
    const Row rows[] = {
        {"a good one", Registration(3000, good), "", 0},
        {"another value", Registration(3000, EncipherHexText("1001", kKey, 7)), "decipher", 1},
        {"another key", Registration(3000, EncipherHexText("1000", "otherkey12345", 7)), "decipher",
         1},
        {"not hex", Registration(3000, "ZZ0011223344"), "decipher", 1},
        {"a byte after the text", trailing, "non-zero byte at +15", 1},
        {"+29 not zero", reserved, "+29", 1},
        {"text length 21", longText, "above 20", 1},
        {"32 bytes", Registration(3000, good, 10001, 32), "not 33", -1},
        {"34 bytes", Registration(3000, good, 10001, 34), "not 33", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RelayRig relay;
        UdpCapture client;
        client.SendTo(relay.ControlPort(), row.bytes);
        // The faults may be read only after the relay has counted the datagram; it arrives on a
        // socket, not by a call.
        ASSERT_TRUE(relay->WaitUntil([](const auto& s) { return s.arrivals == 1; }));
        const auto faults = relay->Violations();
        if (*row.fault == '\0') {
            // The message after the check is evaluated only when the check fails, so front() is
            // not reached on an empty list.
            EXPECT_TRUE(faults.empty()) << faults.front();
        } else {
            ASSERT_EQ(faults.size(), 1u);
            EXPECT_NE(faults[0].find(row.fault), std::string::npos) << faults[0];
        }
        if (row.answerStatus < 0) continue;
        const auto answer = client.Receive(10000);
        ASSERT_TRUE(answer);
        // The answer is 13 bytes: the code at +0, the status at +4, the user at +5, and four bytes
        // that stay zero.
        EXPECT_EQ(answer->bytes, ByteWriter(13)
                                     .U32(3001)
                                     .U8(static_cast<std::uint8_t>(row.answerStatus))
                                     .U32(10001)
                                     .Take());
        EXPECT_EQ(answer->port, relay.ControlPort());
    }
}

TEST(MediaRelayPeer, MediaPortFaultsAreRecordedAndStrangersGetNothing) {
    struct Row {
        const char* what;
        Bytes bytes;
        const char* fault;
    };
    // A well-formed request has 9 bytes: the code, a 32-bit number and the channel at +8. The row
    // for channel 0 has the right size but leaves +8 at zero. The next one is complete, number 1
    // on channel 2, and is at fault only for its source, which has not subscribed.
    const Row rows[] = {
        {"1001 of 11 bytes", ByteWriter(11).U32(1001).Take(), "not 12"},
        {"1002 of 9 bytes", ByteWriter(9).U32(1002).Take(), "not 8"},
        {"a request of 10 bytes", ByteWriter(10).U32(0xF7654321).Take(), "not 9"},
        {"a request on channel 0", ByteWriter(9).U32(0xF7654321).Take(), "channel 0"},
        {"a request from no subscriber", ByteWriter(9).U32(0xF7654321).U32(1).U8(2).Take(),
         "not a subscriber"},
        {"something else", Bytes{1, 2, 3}, "unknown"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RelayRig relay;
        UdpCapture client;
        client.SendTo(relay.MediaPort(), row.bytes);
        ASSERT_TRUE(relay->WaitUntil([](const auto& s) { return s.arrivals == 1; }));
        const auto faults = relay->Violations();
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_NE(faults[0].find(row.fault), std::string::npos) << faults[0];
        EXPECT_FALSE(client.Receive(0));
    }
}

TEST(MediaRelayPeer, MediaFromAnUnregisteredSourceIsAFaultAndGoesNowhere) {
    RelayRig relay;
    UdpCapture stranger, watcher;
    // Mask 3 has the bits of channels 1 and 2, so the watcher would be due the channel 2 media
    // below if the relay passed it on.
    watcher.SendTo(relay.MediaPort(), ByteWriter(12).U32(1001).U32(10001).U32(3).Take());
    ASSERT_TRUE(relay->WaitUntil([](const auto& s) { return s.subscriptions == 1; }));
    // Correct in its layout, so that the source is its one fault: 11 bytes of header with the
    // payload length 3 in it, then three payload bytes, 14 in all.
    Bytes media = ByteWriter(14).U32(0xF1234567).U32(0).U16(3).U8(2).Take();
    stranger.SendTo(relay.ControlPort(), media);
    ASSERT_TRUE(relay->WaitUntil([](const auto& s) { return s.violations == 1; }));
    EXPECT_NE(relay->Violations()[0].find("not a registered sender"), std::string::npos);
    EXPECT_EQ(relay->Stats().forwarded, 0);
    EXPECT_FALSE(watcher.Receive(0));
}

// The chat room's senders register as user 0 with the media value of their own hall login; the
// relay knows each by that value as the member the test named, and the members' receivers
// register with their own values.
TEST(MediaRelayPeer, ARoomSenderAsUser0IsKnownByItsValueAsItsMember) {
    MediaRelayKnobs knobs;
    knobs.roomMembers = {{31, 20001}, {32, 20002}};
    // One relay serves all the rows, so its sender entries add up from row to row.
    RelayRig relay(knobs);
    struct Row {
        const char* what;
        std::string value;
        std::uint32_t user;
        int status;
        std::uint32_t knownAs;  // the relay's sender entry; ~0u: none
    };
    // The fourth row registers member 20001 a second time, from a new socket. The entry from the
    // first row must then hold the new port.
    const Row rows[] = {
        {"member A's value", "31", 0, 0, 20001},
        {"member B's value", "32", 0, 0, 20002},
        {"the installation's value as user 0", "1000", 0, 0, 0},
        {"a member's value under his own id", "31", 20001, 0, 20001},
        {"a value nobody was given", "33", 0, 1, ~0u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        UdpCapture client;
        client.SendTo(relay.ControlPort(),
                      Registration(3000, EncipherHexText(row.value, kKey, 9), row.user));
        const auto answer = client.Receive(10000);
        ASSERT_TRUE(answer);
        EXPECT_EQ(
            answer->bytes,
            ByteWriter(13).U32(3001).U8(static_cast<std::uint8_t>(row.status)).U32(row.user).Take())
            << "the answer is for the id the sender gave";
        // ~0u marks the row without an entry because 0 is itself an entry looked for, in the third
        // row.
        if (row.knownAs == ~0u) continue;
        const auto senders = relay->Senders();
        const auto entry = senders.find(row.knownAs);
        ASSERT_NE(entry, senders.end());
        EXPECT_EQ(entry->second.second, client.Port());
    }
    UdpCapture watcher;
    // In a receiver's registration the id at +25 is the user to be watched, while the value tells
    // who asks: here the value of member 20002 comes with the id 20001.
    watcher.SendTo(relay.ControlPort(), Registration(1501, EncipherHexText("32", kKey, 5), 20001));
    const auto answer = watcher.Receive(10000);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->bytes.size(), 218u);
    // The media address stands at +12 of the answer, and an address of 0 there would be a refusal.
    EXPECT_NE(ByteReader(answer->bytes).At(12).U32(), 0u) << "a member's receiver is accepted";
}

}  // namespace
}  // namespace kal
