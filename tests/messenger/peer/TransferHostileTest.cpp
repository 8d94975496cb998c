/*
 * Drives both ends of a file transfer with offers, data records and requests that break one rule
 * at a time, and checks that the refusal leaves files, counters and outgoing traffic as they were.
 * Offers go through Pack and Parse into the receiver's list, while data and request records are
 * handed straight to the fake link. Where a table of bad records is run against one session, a
 * good record follows at the end, which shows that the session was alive and the bad ones were
 * refused for their contents. The last two tests cover the sender's own checks when a file is
 * added and two sessions of one file.
 */
#include <gtest/gtest.h>

#include "TransferRig.h"
#include "kalVCL/kalUdp/MD5.h"

namespace kal::test {
namespace {

namespace fs = std::filesystem;

// Every file under `folder` (none when it does not exist).
std::vector<fs::path> FilesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code overloads keep a missing folder from throwing: ec is set, the loop does not
    // start and the result is empty. Callers rely on that, since an end's folder may not have been
    // created yet.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
    return files;
}

struct OfferRow {
    const char* name;
    std::string fileKey;
    std::string fileName;
    // Signed and 64 bits wide, so that a row can hold both -1 and 2^31.
    std::int64_t size;
    std::uint8_t kind;
    std::string transferKey;
    // True when Add must return an index; false when it must return a negative one and send a
    // decline.
    bool listed;
};

// Keys must be 32 hex digits, in either case, because the key becomes part of a local file name.
// Sizes run up to 2^31 - 1, and kinds 0 and 1 are known. A file name with a path in it is no
// reason to decline: the offer is listed and the path is dropped later, when a save location is
// proposed.
TEST(TransferHostile, OffersThatCannotBeTakenAreDeclinedUnlistedAndTouchNoFile) {
    const std::string key = "0123456789ABCDEF0123456789abcdef";
    const OfferRow rows[] = {
        {"key ..", "..", "a.txt", 10, 0, "t1", false},
        {"key with a path", "../../../../tmp/kal-evil", "a.txt", 10, 0, "t2", false},
        {"key of 31 digits", key.substr(1), "a.txt", 10, 0, "t3", false},
        {"key with a non-digit", "G" + key.substr(1), "a.txt", 10, 0, "t4", false},
        {"size 2^31", key, "a.txt", std::int64_t{1} << 31, 0, "t5", false},
        {"size below 0", key, "a.txt", -1, 0, "t6", false},
        {"unknown kind", key, "a.txt", 10, 2, "t7", false},
        {"no transfer key", key, "a.txt", 10, 0, "", false},
        {"largest size taken", key, "a.txt", (std::int64_t{1} << 31) - 1, 0, "t8", true},
        {"name climbing out", key, "../../x/evil.txt", 10, 0, "t9", true},
    };
    for (const OfferRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row, so that the counts of commands, presets and list entries below
        // start at zero.
        TransferRig rig;
        TFileOffer offer;
        offer.SenderID = kA;
        offer.ReceiverID = kB;
        offer.FileKey = row.fileKey;
        offer.TransferKey = row.transferKey;
        offer.FileName = row.fileName;
        offer.FileSize = row.size;
        offer.Kind = row.kind;
        // Packing and parsing first shows that the record itself can carry these values; the
        // refusal comes from the list, not from Parse.
        const auto parsed = TFileOffer::Parse(offer.Pack(rig.a.user));
        ASSERT_TRUE(parsed);
        std::string error;
        const int index = rig.b.list.Add(
            TTransmitFileArgs::FromOffer(*parsed, "Alice", rig.b.user, TransferEnd::kWindow,
                                         &rig.b.view, &rig.b.window),
            &error);
        EXPECT_EQ(index >= 0, row.listed) << error;
        EXPECT_EQ(rig.b.list.Count(), row.listed ? 1u : 0u);
        if (!row.listed) {
            ASSERT_EQ(rig.b.host.commands.size(), 1u);
            const auto answer = TFileAnswer::Parse(rig.b.host.commands[0]);
            ASSERT_TRUE(answer);
            EXPECT_FALSE(answer->Accept);
            EXPECT_EQ(answer->SenderID, kA);
            // The decline repeats the offer's transfer key even when that key is empty, so the
            // sender can tell which offer was refused.
            EXPECT_EQ(answer->TransferKey, row.transferKey);
            EXPECT_TRUE(rig.b.view.appended.empty());
        } else {
            EXPECT_TRUE(rig.b.host.commands.empty());
            rig.b.window.saveAs.reset();  // the user looks at the dialog and cancels
            // Accepting opens the save dialog, which records the path it was given. With saveAs
            // empty the dialog counts as cancelled, so no file may appear afterwards.
            rig.b.list.AcceptByKey(row.transferKey);
            ASSERT_EQ(rig.b.window.presets.size(), 1u);
            const fs::path preset = rig.b.window.presets[0].first;
            EXPECT_EQ(preset.parent_path(), rig.b.env.Config.ProgramDir);
            // The size tells the two listed rows apart: the one of 10 bytes is "../../x/evil.txt",
            // cut to "evil.txt", and the one of 2^31 - 1 bytes keeps "a.txt".
            EXPECT_EQ(preset.filename(), row.size == 10 ? "evil.txt" : "a.txt");
        }
        EXPECT_TRUE(FilesUnder(rig.root / "b").empty());
        EXPECT_FALSE(fs::exists("/tmp/kal-evil"));
    }
}

// A picture (kind 1) gets its destination without a dialog, so no user sees the path first. The
// name must therefore be made harmless by the session itself, for Unix and Windows separators, a
// drive prefix and control characters alike.
TEST(TransferHostile, APictureNamedToClimbOutStaysInTheSendersScreensFolder) {
    for (const std::string name :
         {"../../../x.jpg", "..", "..\\..\\y.jpg", "a\x01\nb.jpg", "C:evil"}) {
        SCOPED_TRACE(name);
        TransferRig rig;
        TFileOffer offer;
        offer.SenderID = kA;
        offer.ReceiverID = kB;
        offer.FileKey = "0123456789ABCDEF0123456789ABCDEF";
        offer.TransferKey = "pic";
        offer.FileName = name;
        offer.FileSize = 100;
        offer.Kind = 1;
        ASSERT_GE(rig.b.list.Add(TTransmitFileArgs::FromOffer(
                      *TFileOffer::Parse(offer.Pack(rig.a.user)), "Alice", rig.b.user,
                      TransferEnd::kWindow, &rig.b.view, &rig.b.window)),
                  0);
        // The destination is already fixed when the offer is listed; nothing has been accepted
        // here.
        const fs::path dest = rig.Received()->DestPath();
        const fs::path folder = rig.b.env.Config.ScreensDir / std::to_string(kA);
        EXPECT_EQ(dest.parent_path(), folder);
        const std::string file = dest.filename().string();
        // rfind with start 0 can match only at the beginning, so this asks whether the name starts
        // with "R". A prefix also means that a sent name of ".." cannot stand alone as the file
        // name.
        EXPECT_EQ(file.rfind("R", 0), 0u);
        EXPECT_EQ(file.find(".."), std::string::npos);
        EXPECT_EQ(file.find_first_of("/\\\x01\n"), std::string::npos);
    }
}

// A data record as a sender would make it, digest included.
std::vector<std::uint8_t> DataRecord(std::uint32_t receiver, const std::string& key,
                                     std::uint32_t channel, std::int64_t position,
                                     std::uint32_t length) {
    TFileDataRecord d;
    d.ReceiverID = receiver;
    d.TransferKey = key;
    d.Position = position;
    d.Length = length;
    // Data is capped at one block while Length keeps the claimed value, so a claim of 2^32-1
    // allocates 1300 bytes. The digest covers the capped data, which leaves the claimed length as
    // the fault in such a row.
    d.Data.assign(std::min(length, kBlockSize), 0xEE);
    const auto digest = MD5String({reinterpret_cast<const char*>(d.Data.data()), d.Data.size()});
    std::copy(digest.begin(), digest.end(), d.Digest);
    d.Channel = channel;
    return d.Pack();
}

// A record is taken only if key, receiver, channel, position, length and digest all fit the
// session. Channel n covers the window that starts at (n - 1) * 19,500, and its next block must
// start exactly at RecvPos: for channel 2 that is 19,500, so 18,200 is one block behind.
TEST(TransferHostile, DataOutsideAWindowOrTheFileOrForAnotherSessionChangesNothing) {
    TransferRig rig;
    // 98,000 bytes: six windows, the last one [97,500, 98,000) shorter than a block.
    rig.Offer(RandomBytes(98'000, 30));
    rig.Accept();
    TTransmitFile* recv = rig.Received();
    ASSERT_EQ(recv->ChannelCount(), 6u);
    const std::string key = recv->TransferKey();
    const auto before = ReadFile(recv->PartialPath());
    // Accepting has already sent requests, so the loop compares against this count rather than
    // zero. A refused record must not cause a new request.
    const std::size_t asked = rig.link.End(kB)->requests.size();
    struct Row {
        const char* name;
        std::vector<std::uint8_t> record;
    };
    std::vector<Row> rows = {
        {"another key", DataRecord(kB, key + "x", 1, 0, 1300)},
        {"an older session's key",
         DataRecord(kB, "100001_100002_" + recv->FileKey() + "_1", 1, 0, 1300)},
        {"another receiver", DataRecord(kA, key, 1, 0, 1300)},
        {"channel 0", DataRecord(kB, key, 0, 0, 1300)},
        {"channel 7 of 6", DataRecord(kB, key, 7, 0, 1300)},
        {"channel 21", DataRecord(kB, key, 21, 0, 1300)},
        {"channel 2^32-1", DataRecord(kB, key, 0xFFFFFFFF, 0, 1300)},
        {"ahead of the channel", DataRecord(kB, key, 1, 1300, 1300)},
        {"behind the channel", DataRecord(kB, key, 2, 18'200, 1300)},
        {"past the window's end", DataRecord(kB, key, 6, 97'500, 1300)},
        {"far outside the file", DataRecord(kB, key, 1, std::int64_t{1} << 40, 1300)},
        {"negative position", DataRecord(kB, key, 1, -1300, 1300)},
        {"length 0", DataRecord(kB, key, 1, 0, 0)},
        {"length 1301", DataRecord(kB, key, 1, 0, 1301)},
        {"length 2^32-1", DataRecord(kB, key, 1, 0, 0xFFFFFFFF)},
        {"short datagram", std::vector<std::uint8_t>(100, 0)},
    };
    auto spoiled = DataRecord(kB, key, 1, 0, 1300);
    // Flips one bit after the digest was computed, leaving the rest of the record valid.
    spoiled[TFileDataRecord::kOffData + 5] ^= 1;
    rows.push_back({"wrong digest", spoiled});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rig.link.Deliver({kB, true, row.record});
        EXPECT_EQ(recv->Done(), 0);
        EXPECT_EQ(recv->ChannelState(1).RecvPos, 0u);
        EXPECT_EQ(recv->ChannelState(6).RecvPos, 97'500u);
        EXPECT_EQ(rig.link.End(kB)->requests.size(), asked);
    }
    EXPECT_EQ(ReadFile(recv->PartialPath()), before);
    // The same record with everything right is taken.
    rig.link.Deliver({kB, true, DataRecord(kB, key, 6, 97'500, 500)});
    EXPECT_EQ(recv->Done(), 500);
}

// The file of 50,000 bytes has the windows [0, 19,500), [19,500, 39,000) and [39,000, 50,000). A
// request must name a window of at most 19,500 bytes that lies inside the file, and a position
// inside that window, its end excluded. B never accepts in this test, so the data that leaves A
// can only answer the requests delivered by hand.
TEST(TransferHostile, RequestsOutsideTheFileOrAWindowOrForAnotherSessionAreNotAnswered) {
    TransferRig rig;
    rig.Offer(RandomBytes(50'000, 31));
    TTransmitFile* sender = rig.a.Only();
    const std::string key = sender->TransferKey();
    const auto request = [&](std::uint32_t senderId, const std::string& k, std::uint32_t channel,
                             std::int64_t position, std::uint32_t start, std::uint32_t end) {
        TFileRequestRecord q;
        q.SenderID = senderId;
        q.TransferKey = k;
        q.Channel = channel;
        q.Position = position;
        q.WinStart = start;
        q.WinEnd = end;
        return q.Pack();
    };
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> rows = {
        {"another key", request(kA, key + "x", 1, 0, 0, 19'500)},
        {"another sender", request(kB, key, 1, 0, 0, 19'500)},
        {"channel 0", request(kA, key, 0, 0, 0, 19'500)},
        {"channel 21", request(kA, key, 21, 0, 0, 19'500)},
        {"a window too long", request(kA, key, 1, 0, 0, 19'501)},
        {"a window past the file", request(kA, key, 3, 39'000, 39'000, 58'500)},
        {"a window far past the file", request(kA, key, 3, 0xFFFF0000, 0xFFFF0000, 0xFFFF1000)},
        {"ends before it starts", request(kA, key, 1, 100, 19'500, 0)},
        {"position before the window", request(kA, key, 2, 19'000, 19'500, 39'000)},
        {"position at the window's end", request(kA, key, 1, 19'500, 0, 19'500)},
        {"negative position", request(kA, key, 1, -1, 0, 19'500)},
        {"short datagram", std::vector<std::uint8_t>(135, 0)},
    };
    for (const auto& [name, record] : rows) {
        SCOPED_TRACE(name);
        rig.link.Deliver({kA, false, record});
        EXPECT_TRUE(rig.link.End(kA)->data.empty());
    }
    // From 49,000 to the window's end at 50,000 there are 1000 bytes left, so a single short block
    // answers.
    rig.link.Deliver({kA, false, request(kA, key, 3, 49'000, 39'000, 50'000)});
    ASSERT_EQ(rig.link.End(kA)->data.size(), 1u);
    EXPECT_EQ(rig.link.End(kA)->data[0].Length, 1000u);
}

// The size is checked when the session is added, before any command leaves, so the other end never
// hears of a file that cannot be sent.
TEST(TransferHostile, TheSenderRefusesFilesOfTwoGigabytesOrMoreWithAClearMessage) {
    TransferRig rig;
    const fs::path big = rig.root / "big.iso";
    { std::ofstream(big).put('x'); }
    // Exactly 2^31 bytes, the first size refused. Extending the file this way avoids writing two
    // gigabytes.
    fs::resize_file(big, std::uintmax_t{1} << 31);  // sparse
    TTransmitFileArgs args;
    args.SenderId = kA;
    args.ReceiverId = kB;
    args.FilePath = big.string();
    args.OwnUser = rig.a.user;
    args.ChatView = &rig.a.view;
    std::string error;
    EXPECT_EQ(rig.a.list.Add(args, &error), -1);
    EXPECT_NE(error.find("2G"), std::string::npos) << error;
    EXPECT_TRUE(rig.a.host.commands.empty());
    EXPECT_TRUE(rig.a.view.appended.empty());
    args.FilePath = (rig.root / "missing.bin").string();
    EXPECT_EQ(rig.a.list.Add(args, &error), -1);
    EXPECT_NE(error.find("missing.bin"), std::string::npos) << error;
    EXPECT_EQ(rig.a.list.Count(), 0u);
}

// Both sessions derive the same partial file from the same contents, so they must not write to it
// together. Listing the second is allowed; starting it is what fails.
TEST(TransferHostile, ASecondSessionOfTheSameFileGetsStartsErrorBox) {
    TransferRig rig;
    const auto bytes = RandomBytes(40'000, 32);
    rig.Offer(bytes);
    // Offer does not move the clock itself, so without this step both offers would be made at the
    // same clock reading.
    rig.clock.Advance(1);
    rig.Offer(bytes);  // the same file offered again: two sessions, one partial file
    ASSERT_EQ(rig.b.list.Count(), 2u);
    auto* first = dynamic_cast<TTransmitFile*>(rig.b.list.GetItem(0));
    auto* second = dynamic_cast<TTransmitFile*>(rig.b.list.GetItem(1));
    rig.b.list.AcceptByKey(first->TransferKey());
    rig.b.list.AcceptByKey(second->TransferKey());
    EXPECT_TRUE(first->Started());
    EXPECT_FALSE(second->Started());
    ASSERT_EQ(rig.b.window.errors.size(), 1u);
    // The box says "Error" and "this file is being transferred".
    EXPECT_EQ(rig.b.window.errors[0], "错误|此文件正在传输中");
}

}  // namespace
}  // namespace kal::test
