/*
 * Runs whole file transfers between two ends over a simulated link: one end offers, the other
 * accepts, and the blocks it asks for are pumped across until the saved file can be compared with
 * the source bytes. The link's drop hook sees datagrams and can lose, repeat or damage them, while
 * its queue and request log let a test replay or inspect traffic. Later tests prepare or leave
 * behind a partial file and its ".point" companion, then check where a new offer resumes. Between
 * Accept and Complete the receiver's windows and positions are open to inspection, so the order of
 * these calls matters.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "TransferRig.h"
#include "messenger/peer/PartialFile.h"

namespace kal::test {
namespace {

namespace fs = std::filesystem;

// Clamps n to the size, so a file that came out too short yields a shorter vector and a failed
// comparison instead of a read past the end.
std::vector<std::uint8_t> Prefix(const std::vector<std::uint8_t>& bytes, std::size_t n) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size()))};
}

// Reads the persisted resume point, a decimal number in a file named after the partial file with
// ".point" appended to the full name. A missing file and one that doesn't start with a number both
// give nullopt.
std::optional<std::int64_t> PointOf(const fs::path& partial) {
    std::ifstream in(fs::path(partial.string() + ".point"));
    std::int64_t p;
    if (!(in >> p)) return std::nullopt;
    return p;
}

// --- the window plan ---

TEST(TransmitFile, StartPlansTheWindowsByFileSize) {
    struct Row {
        std::int64_t size;
        std::uint32_t channels;
        // End of the range already handed out to channels: the smaller of the file size and 20 ×
        // 19'500 = 390'000.
        std::int64_t nextWindow;
        std::uint32_t lastWinStart, lastWinEnd;  // of the last channel in use
        std::size_t firstRequests;
    };
    // The sizes sit on the edges of the plan. 19'500 fills one window exactly, and one byte more
    // opens a second window of a single byte. 390'000 fills the windows of 20 channels, so the
    // last byte of 390'001 has no channel yet. An empty file still has one channel but sends no
    // request.
    for (const Row& r : {Row{0, 1, 0, 0, 0, 0}, Row{19'500, 1, 19'500, 0, 19'500, 1},
                         Row{19'501, 2, 19'501, 19'500, 19'501, 2},
                         Row{390'000, 20, 390'000, 370'500, 390'000, 20},
                         Row{390'001, 20, 390'000, 370'500, 390'000, 20}}) {
        SCOPED_TRACE(r.size);
        TransferRig rig;
        const auto bytes = RandomBytes(static_cast<std::size_t>(r.size), 1);
        rig.Offer(bytes);
        TTransmitFile* recv = rig.Received();
        ASSERT_TRUE(recv);
        rig.b.list.AcceptByKey(recv->TransferKey());
        EXPECT_EQ(recv->ChannelCount(), r.channels);
        EXPECT_EQ(recv->NextWindow(), r.nextWindow);
        const auto last = recv->ChannelState(r.channels);
        EXPECT_EQ(last.WinStart, r.lastWinStart);
        EXPECT_EQ(last.WinEnd, r.lastWinEnd);
        // The partial file is extended over every assigned window at once.
        EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(recv->PartialPath())), r.nextWindow);
        const auto& asked = rig.link.End(TransferRig::kB)->requests;
        ASSERT_EQ(asked.size(), r.firstRequests);
        // Channels count from 1 while windows count from 0, so asked[2] must be channel 3 at 2 ×
        // 19'500 = 39'000.
        for (std::size_t i = 0; i < asked.size(); ++i) {
            EXPECT_EQ(asked[i].Channel, i + 1);
            EXPECT_EQ(asked[i].Position, std::int64_t(i) * 19'500);
            EXPECT_EQ(asked[i].WinStart, asked[i].Position);
        }
        if (r.size == 0) {
            // Nothing to ask for: completion at once.
            rig.b.host.Pump();
            EXPECT_EQ(rig.b.host.Codes(), (std::vector<std::uint32_t>{50002, 50006}));
        }
        ASSERT_TRUE(rig.Complete());
        EXPECT_EQ(ReadFile(*rig.b.window.saveAs), bytes);
        EXPECT_FALSE(fs::exists(recv->PartialPath()));
        if (r.size == 390'001) {
            // The 21st window went to the channel that finished first: one byte, extended then.
            const auto& all = rig.link.End(TransferRig::kB)->requests;
            // Searches the whole log because neither the channel nor the place of this request in
            // the order is fixed.
            EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const TFileRequestRecord& q) {
                return q.WinStart == 390'000 && q.WinEnd == 390'001 && q.Position == 390'000;
            }));
        }
    }
}

TEST(TransmitFile, TheLastBlockOfTheFileIsShortAndEveryOtherIsWhole) {
    TransferRig rig;
    // 20'000 bytes are one full window of 15 × 1300 = 19'500 and a second window holding only the
    // 500-byte rest.
    const auto bytes = RandomBytes(20'000, 2);
    rig.Offer(bytes);
    rig.Accept();
    ASSERT_TRUE(rig.Complete());
    std::map<std::int64_t, std::uint32_t> lengths;  // by position (the timer may ask twice)
    for (const auto& d : rig.link.End(TransferRig::kA)->data) lengths[d.Position] = d.Length;
    ASSERT_EQ(lengths.size(), 16u);  // 15 whole blocks and one of 500 bytes
    for (const auto& [position, length] : lengths)
        EXPECT_EQ(length, position == 19'500 ? 500u : 1300u) << position;
    EXPECT_EQ(ReadFile(*rig.b.window.saveAs), bytes);
}

TEST(TransmitFile, ABlockThatArrivesTwiceIsWrittenOnceAndABadDigestIsFetchedAgain) {
    TransferRig rig;
    const auto bytes = RandomBytes(100'000, 3);
    rig.Offer(bytes);
    rig.Accept();
    int doubled = 0, spoiled = 0;
    // Returning true from the hook withholds the datagram. The first five data datagrams to reach
    // it are doubled and the next five damaged; the counters end both phases so that the transfer
    // can finish.
    rig.link.drop = [&](const Datagram& d) {
        // Requests pass untouched, so what happens here comes from the blocks alone.
        if (!d.data) return false;
        auto copy = d;
        if (doubled < 5) {
            ++doubled;
            rig.link.queue.push_back(copy);  // the same block again, later
            return false;
        }
        if (spoiled < 5) {
            ++spoiled;
            copy.bytes[TFileDataRecord::kOffData] ^= 0xFF;  // its digest no longer matches
            // The damaged copy is delivered in place of the good one. The receiver never sees the
            // intact block from this datagram and has to ask for it again.
            rig.link.Deliver(copy);
            return true;
        }
        return false;
    };
    ASSERT_TRUE(rig.Complete());
    EXPECT_EQ(doubled, 5);
    EXPECT_EQ(spoiled, 5);
    EXPECT_EQ(ReadFile(*rig.b.window.saveAs), bytes);
    // Exactly one answer and one completion: repeated and refetched blocks must not produce
    // further commands.
    EXPECT_EQ(rig.b.host.Codes(), (std::vector<std::uint32_t>{50002, 50006}));
}

TEST(TransmitFile, LostRequestsAndBlocksAreAskedAgainByTheTimerWithoutLimit) {
    TransferRig rig;
    const auto bytes = RandomBytes(60'000, 4);
    rig.Offer(bytes);
    rig.Accept();
    // A fixed seed gives the same sequence of draws in each run. Requests and blocks are lost
    // alike, so one request and its block both get through with a chance of only 0.7 × 0.7 = 0.49,
    // and many positions need several tries.
    std::mt19937 loss(7);
    rig.link.drop = [&](const Datagram&) { return loss() % 100 < 30; };
    ASSERT_TRUE(rig.Complete());
    EXPECT_EQ(ReadFile(*rig.b.window.saveAs), bytes);
}

TEST(TransmitFile, ALateRepeatedFirstRequestOfAnOldWindowDoesNotSpoilTheChannelsNewWindow) {
    TransferRig rig;
    // Must exceed 390'000, the reach of the first 20 windows; otherwise no channel would ever get
    // a second window.
    const auto bytes = RandomBytes(500'000, 5);
    rig.Offer(bytes);
    rig.Accept();
    TTransmitFile* recv = rig.Received();
    // Copied before anything is pumped, while the first request is still at the head of the queue.
    // The assertion below makes sure that it is a request and not a block.
    const auto firstRequest = rig.link.queue.front();  // channel 1, window 0, position 0
    ASSERT_FALSE(firstRequest.data);
    // Channel 1 moves on to the 21st window and receives part of it.
    ASSERT_TRUE(rig.RunUntil([&] {
        const auto ch = recv->ChannelState(1);
        // More than one block into the new window, so the channel is in the middle of it when the
        // old request returns.
        return ch.WinStart == 390'000 && ch.RecvPos > ch.WinStart + 1300;
    }));
    // Now the old first request arrives again: the sender reads window 0 once more; the answer
    // is stale at the receiver, and the next requests of the new window must still get the new
    // window's bytes.
    rig.link.queue.push_front(firstRequest);
    ASSERT_TRUE(rig.Complete());
    EXPECT_EQ(ReadFile(*rig.b.window.saveAs), bytes);
}

TEST(TransmitFile, OfferAndAnswerWaitUntilTheChannelHasRegisteredAndCarryItsAddresses) {
    TransferRig rig;
    rig.link.readyAtStart = false;
    rig.Offer(RandomBytes(10'000, 12), "shot.jpg", 1);
    // Without registered addresses the offer would have nothing to carry, so it is held back
    // rather than sent incomplete.
    EXPECT_TRUE(rig.a.host.commands.empty());
    EXPECT_EQ(rig.a.host.transferStarts, 1);  // the timer runs the registration
    rig.link.End(TransferRig::kA)->ready = true;
    // Setting ready sends nothing by itself; this call makes the list notice it and release the
    // waiting offer.
    rig.a.list.TransmitFileGet(50);
    ASSERT_EQ(rig.a.host.Codes(), std::vector<std::uint32_t>{50001});
    EXPECT_EQ(TFileOffer::Parse(rig.a.host.commands[0])->Addresses,
              rig.link.End(TransferRig::kA)->local);
    rig.Relay();
    // A picture is taken at once, but its answer waits for the receiver's registration too.
    ASSERT_TRUE(rig.Received() && rig.Received()->Started());
    EXPECT_TRUE(rig.b.host.commands.empty());
    // The receiver connects to the addresses from the offer even though its own answer is still
    // held back. The sender learns the receiver's addresses only once that answer is relayed.
    EXPECT_EQ(rig.link.End(TransferRig::kB)->connects, 1);
    EXPECT_EQ(rig.link.End(TransferRig::kB)->peerAddresses, rig.link.End(TransferRig::kA)->local);
    rig.link.End(TransferRig::kB)->ready = true;
    rig.b.list.TransmitFileGet(50);
    ASSERT_EQ(rig.b.host.Codes(), std::vector<std::uint32_t>{50002});
    EXPECT_TRUE(TFileAnswer::Parse(rig.b.host.commands[0])->Accept);
    rig.Relay();
    EXPECT_EQ(rig.link.End(TransferRig::kA)->peerAddresses, rig.link.End(TransferRig::kB)->local);
    ASSERT_TRUE(rig.Complete());
}

// --- resume and crash safety ---

TEST(TransmitFile, AStopAtFortyPercentLeavesExactlyTheResumePointAndASecondOfferResumesThere) {
    TransferRig rig;
    const auto bytes = RandomBytes(1'000'001, 6);
    rig.Offer(bytes);
    rig.Accept();
    TTransmitFile* recv = rig.Received();
    ASSERT_TRUE(rig.RunUntil([&] { return recv->Done() >= 400'000; }));
    const fs::path partial = recv->PartialPath();
    // The path and the point are copied before the stop, because the transfer leaves both lists
    // and recv is not used after that.
    const std::int64_t point = recv->ResumePoint();
    EXPECT_GT(point, 0);
    rig.b.list.StopByKey(recv->TransferKey(), TransferRig::kB);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.b.list.Count() == 0 && rig.a.list.Count() == 0; }));
    // While running, the partial file is extended over assigned windows that may have holes. After
    // the stop it must be cut back to the point, so that its length, the persisted number and the
    // valid bytes agree.
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(partial)), point);
    EXPECT_EQ(PointOf(partial), point);
    EXPECT_EQ(ReadFile(partial), Prefix(bytes, static_cast<std::size_t>(point)));

    // A offers the same file again; B says yes to resuming.
    rig.Offer(bytes);
    TTransmitFile* again = rig.Received();
    ASSERT_TRUE(again);
    rig.Accept();
    EXPECT_EQ(
        rig.b.window.questions,
        std::vector<std::string>{"提示|此文件在上次传输时被中断，是否使用断点续传方式接收？"});
    EXPECT_EQ(again->Done(), point);
    EXPECT_EQ(again->FirstDone(), point);
    const auto& asked = rig.link.End(TransferRig::kB)->requests;
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().Position, point);
    // Requests report the receiver's progress to the sender. Counting from the point here is what
    // lets the sender take the same starting value below.
    for (const auto& q : asked) EXPECT_GE(q.Done, point);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.a.Only() && rig.a.Only()->Done() > 0; }));
    EXPECT_EQ(rig.a.Only()->FirstDone(), point);  // the sender's speed counts from there too
    ASSERT_TRUE(rig.Complete());
    EXPECT_EQ(ReadFile(*rig.b.window.saveAs), bytes);
}

TEST(TransmitFile, SayingNoToResumingStartsFromZeroAndAPartialFileWithoutAPointCountsAsAbsent) {
    for (const bool withPoint : {true, false}) {
        SCOPED_TRACE(withPoint);
        TransferRig rig;
        const auto bytes = RandomBytes(50'000, 8);
        rig.Offer(bytes);
        TTransmitFile* recv = rig.Received();
        fs::create_directories(recv->PartialPath().parent_path());
        // Foreign bytes make a wrong resume visible: if any were kept, the final comparison would
        // fail.
        WriteFile(recv->PartialPath(), RandomBytes(30'000, 9));  // not this file's bytes
        if (withPoint)
            WriteFile(recv->PartialPath().string() + ".point", {'3', '0', '0', '0', '0'});
        // Matters only in the round with a point. Without one no question is asked, and the
        // transfer starts from zero by itself.
        rig.b.window.yes = false;
        rig.Accept();
        EXPECT_EQ(rig.b.window.questions.size(), withPoint ? 1u : 0u);
        EXPECT_EQ(recv->Done(), 0);
        ASSERT_TRUE(rig.Complete());
        EXPECT_EQ(ReadFile(*rig.b.window.saveAs), bytes);
    }
}

TEST(TransmitFile, APartialFileAsLargeAsTheOfferCompletesAtOnceWithoutARequest) {
    TransferRig rig;
    const auto bytes = RandomBytes(40'000, 10);
    rig.Offer(bytes);
    TTransmitFile* recv = rig.Received();
    fs::create_directories(recv->PartialPath().parent_path());
    WriteFile(recv->PartialPath(), bytes);
    // The point equals the offered size, 40'000, so nothing is left to fetch. The answer to the
    // question stays at its default, which accepts resuming.
    WriteFile(recv->PartialPath().string() + ".point", {'4', '0', '0', '0', '0'});
    rig.Accept();
    EXPECT_TRUE(rig.link.End(TransferRig::kB)->requests.empty());
    ASSERT_TRUE(rig.Complete());
    EXPECT_EQ(ReadFile(*rig.b.window.saveAs), bytes);
}

// A receiving process killed without warning at about 40 %: the first P bytes of its partial
// file are the source's, P its persisted point, and the next offer resumes at P.
TEST(TransmitFile, AKilledReceiverLeavesItsPersistedPointOfValidBytesAndResumesThere) {
    // Created before the fork and shared by path, so the second rig finds what the killed process
    // left on disk.
    TempFolder folder;
    const auto bytes = RandomBytes(1'000'001, 11);
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The receiving process: tells each percent it reaches and goes on until it is killed.
        ::close(progress[0]);
        TransferRig inChild(folder.Path());
        inChild.roundMs = 250;  // slow enough that points are persisted on the way to 40 %
        inChild.Offer(bytes);
        inChild.Accept();
        // Starts below zero so that 0 % is reported too; after that only a changed percentage is
        // written.
        int told = -1;
        inChild.RunUntil([&] {
            const int percent = static_cast<int>(inChild.Received()->Done() * 100 / 1'000'001);
            if (percent != told) {
                told = percent;
                if (::write(progress[1], &percent, sizeof percent) != sizeof percent) _exit(3);
            }
            // Never satisfied, so the child doesn't leave on its own account when the file
            // completes; the pause below then holds it until the signal comes.
            return false;
        });
        ::pause();
        // _exit skips destructors and exit handlers, which belong to the parent's test run and
        // would also remove the shared folder.
        _exit(2);
    }
    ::close(progress[1]);
    int percent = 0;
    // Blocks until the child reports 40 % or more. The parent has closed its own write end, so a
    // child that dies early ends the loop through end of file, and the checks below fail instead
    // of hanging.
    while (percent < 40 && ::read(progress[0], &percent, sizeof percent) == sizeof percent) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(progress[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(percent, 40);

    TransferRig rig(folder.Path());
    rig.Offer(bytes);
    TTransmitFile* recv = rig.Received();
    ASSERT_TRUE(recv);
    const auto point = PointOf(recv->PartialPath());
    ASSERT_TRUE(point);
    EXPECT_GT(*point, 0);
    // The point may trail the reported progress but not pass it: at 40 the bound is 1'000'001 × 40
    // / 100 = 400'000.
    EXPECT_LE(*point, 1'000'001 * percent / 100);
    const auto kept = ReadFile(recv->PartialPath());
    // The file may be longer than the point, since it is extended ahead of the data. Only the
    // bytes before the point are promised, so only those are compared.
    ASSERT_GE(kept.size(), static_cast<std::size_t>(*point));
    EXPECT_EQ(Prefix(kept, static_cast<std::size_t>(*point)),
              Prefix(bytes, static_cast<std::size_t>(*point)));

    rig.Accept();
    ASSERT_EQ(rig.b.window.questions.size(), 1u);
    EXPECT_EQ(recv->Done(), *point);
    EXPECT_EQ(rig.link.End(TransferRig::kB)->requests.front().Position, *point);
    ASSERT_TRUE(rig.Complete());
    EXPECT_EQ(ReadFile(*rig.b.window.saveAs), bytes);
}

}  // namespace
}  // namespace kal::test
