// The packet cipher: the TEA stream format under the first 16 bytes of the room packet key.
#include <gtest/gtest.h>

#include <numeric>
#include <span>
#include <thread>
#include <vector>

#include "RoomFolders.h"
#include "chatroom/hall/kalEncrypt.h"

namespace kal::room::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kKeyText = "0123456789abcdefTHE-REST-IS-NOT-USED";

// The values wrap from 255 to 0, so the longer buffers run through all byte values.
Bytes Counting(std::size_t n, std::uint8_t from = 1) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), from);
    return b;
}

// Reads exactly 16 bytes from the start of the text, so the text must be at least that long.
TeaKey BareKey(std::string_view text) {
    return TeaKeyFromBytes(
        std::span<const std::uint8_t, 16>(reinterpret_cast<const std::uint8_t*>(text.data()), 16));
}

TEST(TEncryptTest, RoundTripsKeepTheirLengthsAndMatchTheBareStreamUnderTheFirst16KeyBytes) {
    TEncrypt cipher(kKeyText);
    TEncrypt sameFirst16("0123456789abcdef-something-else-entirely");
    for (const std::size_t n : {0u, 1u, 8u, 26u, 1997u, 4096u}) {
        SCOPED_TRACE(n);
        const Bytes plain = Counting(n);
        Bytes buf = plain;
        // The length is rounded up to whole 8-byte blocks, then 4 bytes are added for the trailer
        // with the plain length. 26 bytes give 32 + 4 = 36, 8 give 12, and an empty packet gives
        // the 4 trailer bytes alone.
        EXPECT_EQ(cipher.Encrypt(buf), (n + 7) / 8 * 8 + 4);
        EXPECT_EQ(buf.size(), (n + 7) / 8 * 8 + 4);

        Bytes bare = plain;
        TEAEncryptStream(bare, BareKey(kKeyText));
        EXPECT_EQ(buf, bare);
        Bytes other = plain;
        sameFirst16.Encrypt(other);
        EXPECT_EQ(other, buf);

        // The trailer tells how much of the last block is padding, which is how 26 comes back from
        // 36 bytes.
        EXPECT_EQ(cipher.Decrypt(buf), n);
        EXPECT_EQ(buf, plain);
    }
    Bytes packet = Counting(26);
    EXPECT_EQ(cipher.Encrypt(packet), 36u);
    EXPECT_EQ(cipher.Decrypt(packet), 26u);
}

// What a hostile or broken sender can put in a datagram: the call fails, the buffer keeps the
// received bytes, and the next good packet deciphers as if nothing had happened.
TEST(TEncryptTest, DecryptRejectsMalformedBlocksAndLeavesTheBufferAsReceived) {
    TEncrypt cipher(kKeyText);
    Bytes good = Counting(20);
    cipher.Encrypt(good);  // 24 bytes of blocks + trailer 20
    Bytes claimsTooMuch = good;
    claimsTooMuch[24] = 25;  // more than the 24 block bytes hold
    Bytes claimsHuge = good;
    // Byte 27 is the top byte of the trailer, so the claimed length becomes 0xFF000014, which a
    // signed 32-bit reading would take as negative.
    claimsHuge[27] = 0xFF;
    Bytes noTrailer = {1, 2, 3};
    Bytes notBlocks = good;
    // One byte in front makes 29 in all. The 25 before the trailer are not a multiple of 8, and
    // the trailer itself still says 20.
    notBlocks.insert(notBlocks.begin(), 0x42);
    for (const Bytes& bad : {claimsTooMuch, claimsHuge, noTrailer, notBlocks, Bytes{}}) {
        Bytes buf = bad;
        EXPECT_THROW(cipher.Decrypt(buf), TeaError);
        EXPECT_EQ(buf, bad);
    }
    // Uses the same cipher object that has just thrown five times, so a failed call must leave no
    // state behind in it.
    Bytes again = good;
    EXPECT_EQ(cipher.Decrypt(again), 20u);
    EXPECT_EQ(again, Counting(20));
}

TEST(TEncryptTest, ThreadsSharingTheCipherEachGetTheirOwnPackets) {
    TEncrypt cipher(kKeyText);
    // Each worker has its own buffers and its own flag; the cipher is the one thing shared. Seeds
    // 1, 50 and 99 give packets of 101, 150 and 199 bytes, so a mix-up between threads would
    // change length or content.
    auto worker = [&cipher](std::uint8_t seed, bool& ok) {
        const Bytes plain = Counting(100 + seed, seed);
        Bytes sealed = plain;
        cipher.Encrypt(sealed);
        for (int i = 0; i < 2000 && ok; ++i) {
            Bytes buf = sealed;
            ok = cipher.Decrypt(buf) == plain.size() && buf == plain;
            Bytes again = plain;
            cipher.Encrypt(again);
            ok = ok && again == sealed;
        }
    };
    bool ok1 = true, ok2 = true, ok3 = true;
    std::thread a(worker, 1, std::ref(ok1));
    std::thread b(worker, 50, std::ref(ok2));
    worker(99, ok3);
    // The flags of the other two threads may be read after these joins, not before.
    a.join();
    b.join();
    EXPECT_TRUE(ok1 && ok2 && ok3);
}

class TEncryptKeyTest : public RoomFolders {};

TEST_F(TEncryptKeyTest, TheKeyComesFromKeysIniAndAMissingOrShortKeyIsRefusedWithoutShowingIt) {
    TEncrypt installed;  // the tests' Keys.ini
    Bytes buf = Counting(26);
    installed.Encrypt(buf);
    Bytes bare = Counting(26);
    // The stored key is longer than 16 bytes, and the bare stream under its first 16 gives the
    // same packet.
    TEAEncryptStream(bare, BareKey("T3st-R00m-Pack3t-key-of-the-tests"));
    EXPECT_EQ(buf, bare);

    WriteText(ProgramFolder() / "Keys.ini", "[Keys]\nRoomPacket=short-secret\n");
    Keys::SetFile(ProgramFolder() / "Keys.ini");
    try {
        TEncrypt shortKey;
        ADD_FAILURE() << "a 12-byte key was taken";
    } catch (const KeyMissing& e) {
        // The text of the exception can end up in a log or a message box, so it must not contain
        // the key.
        EXPECT_EQ(std::string(e.what()).find("short-secret"), std::string::npos);
    }
    WriteText(ProgramFolder() / "Keys.ini", "[Keys]\nHexString=x\n");
    Keys::SetFile(ProgramFolder() / "Keys.ini");
    EXPECT_THROW(TEncrypt(), KeyMissing);
    // A key text passed in directly raises invalid_argument when it is too short, while a missing
    // or short entry in Keys.ini raises KeyMissing.
    EXPECT_THROW(TEncrypt("too short"), std::invalid_argument);
}

}  // namespace
}  // namespace kal::room::test
