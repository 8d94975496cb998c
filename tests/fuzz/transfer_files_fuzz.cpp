// Feeds the file transfer sessions' handlers with hostile input, in an order the input picks:
// data records to a receiving session, requests to a sending one (well-formed records with
// chosen fields as well as raw bytes), commands 50002-50006 and offers to the lists, card
// links, timer steps and the link's own deliveries. Nothing may crash or read outside a record;
// a receiving session never counts more bytes than its file, never keeps a resume point past
// it and never grows its partial file beyond it; a picture lands in its sender's folder.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kalVCL/kalUdp/MD5.h"
#include "messenger/peer/TransferFakes.h"

namespace {

namespace fs = std::filesystem;
using namespace kal;
using namespace kal::test;

// kA owns the file and the sending session, kB the receiving one. The record builders use these
// ids when a field should match the session under test.
constexpr std::uint32_t kA = 100001, kB = 100002;
constexpr std::size_t kFileSize = 60'000;  // four windows, the last one short

// Empty until LLVMFuzzerInitialize sets it. Afterwards it holds the run's temporary directory,
// with source.bin and one folder for each end.
fs::path& Root() {
    static fs::path root;
    return root;
}

// Calls abort itself rather than assert, so the checks still stop the run in a build with NDEBUG,
// and libFuzzer keeps the input.
void Check(bool ok) {
    if (!ok) std::abort();
}

// Returns the session's own key or a near miss, so that both matching and failing look-ups are
// reached. For "abc" that is "abc", an unrelated string of up to 100 characters, "abc" with up to
// four more, or "cba". The suffix may be empty, which gives the real key again.
std::string PickKey(FuzzedDataProvider& in, const std::string& real) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return real;
        case 1:
            return in.ConsumeRandomLengthString(100);
        case 2:
            return real + in.ConsumeRandomLengthString(4);
        default:
            return std::string(real.rbegin(), real.rend());
    }
}

// Returns the expected position, one up to 2600 bytes to either side, or any 64-bit value. Around
// 0 the second choice can already be negative, for example -2600.
std::int64_t PickPosition(FuzzedDataProvider& in, std::int64_t near) {
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0:
            return near;
        case 1:
            return near + in.ConsumeIntegralInRange<std::int64_t>(-2600, 2600);
        default:
            return in.ConsumeIntegral<std::int64_t>();
    }
}

// Starts from the live state of one receiving channel, so that a record can get past the checks on
// key, window and position, then spoils single fields as the input says. Without a session the key
// is empty and the channel state is the default one.
std::vector<std::uint8_t> DataRecord(FuzzedDataProvider& in, TTransmitFile* recv) {
    TFileDataRecord d;
    const std::uint32_t channel = in.ConsumeIntegralInRange<std::uint32_t>(0, 22);
    const auto state = recv ? recv->ChannelState(channel) : TTransmitFile::Channel{};
    d.ReceiverID = in.ConsumeBool() ? kB : in.ConsumeIntegral<std::uint32_t>();
    d.TransferKey = PickKey(in, recv ? recv->TransferKey() : "");
    // When this keeps the channel, the window and position below belong to the channel the record
    // names; otherwise they come from a different one.
    d.Channel = in.ConsumeBool() ? channel : in.ConsumeIntegral<std::uint32_t>();
    d.WinStart = state.WinStart;
    d.WinEnd = in.ConsumeBool() ? state.WinEnd : in.ConsumeIntegral<std::uint32_t>();
    d.Position = PickPosition(in, state.RecvPos);
    d.Length = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint32_t>(0, 1400)
                                : in.ConsumeIntegral<std::uint32_t>();
    // Length may claim far more than the record carries: 1,000,000 still brings only kBlockSize
    // bytes. ConsumeBytes returns fewer bytes when the input runs out, so the resize pads with
    // zeros up to the size meant.
    d.Data = in.ConsumeBytes<std::uint8_t>(std::min(d.Length, kBlockSize));
    d.Data.resize(std::min(d.Length, kBlockSize));
    // A correct digest lets the data through to the code behind the digest check. It has to be
    // taken after the resize, since it covers the padding too.
    if (in.ConsumeBool()) {
        const auto digest =
            MD5String({reinterpret_cast<const char*>(d.Data.data()), d.Data.size()});
        std::copy(digest.begin(), digest.end(), d.Digest);
    }
    return d.Pack();
}

std::vector<std::uint8_t> RequestRecord(FuzzedDataProvider& in, TTransmitFile* sender) {
    TFileRequestRecord q;
    q.SenderID = in.ConsumeBool() ? kA : in.ConsumeIntegral<std::uint32_t>();
    q.TransferKey = PickKey(in, sender ? sender->TransferKey() : "");
    q.Channel = in.ConsumeIntegralInRange<std::uint32_t>(0, 22);
    // Either a multiple of the window size, from 0 to 4 windows in, or any value, which need not
    // lie on a window boundary.
    q.WinStart = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint32_t>(0, 4) * kWindowSize
                                  : in.ConsumeIntegral<std::uint32_t>();
    // An end picked on its own may lie before the start, or far beyond the file.
    q.WinEnd = in.ConsumeBool() ? q.WinStart + in.ConsumeIntegralInRange<std::uint32_t>(0, 20'000)
                                : in.ConsumeIntegral<std::uint32_t>();
    q.Position = PickPosition(in, q.WinStart);
    q.Done = in.ConsumeIntegral<std::uint32_t>();
    return q.Pack();
}

// Builds an answer, a cancel, or a stop or done command. The packing user and the ids inside the
// record are chosen separately, so a command can contradict its own sender. Choices 2 and 3 both
// lead to the stop or done record.
std::vector<std::uint8_t> Command(FuzzedDataProvider& in, const std::string& key,
                                  const TUserRecord& a, const TUserRecord& b) {
    const TUserRecord& from = in.ConsumeBool() ? a : b;
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            TFileAnswer r;
            r.SenderID = in.ConsumeIntegral<std::uint32_t>();
            r.Accept = in.ConsumeBool();
            r.TransferKey = PickKey(in, key);
            r.Addresses.LanIP = in.ConsumeRandomLengthString(20);
            r.Addresses.PublicIP = in.ConsumeRandomLengthString(20);
            return r.Pack(from);
        }
        case 1: {
            TFileCancel r;
            r.TransferKey = PickKey(in, key);
            return r.Pack(from);
        }
        default: {
            TFileStopOrDone r;
            r.Code = in.ConsumeBool() ? cmd::FileStop : cmd::FileDone;
            r.OwnID = in.ConsumeBool() ? from.UserID : in.ConsumeIntegral<std::uint32_t>();
            r.TransferKey = PickKey(in, key);
            return r.Pack(from);
        }
    }
}

// Copies the genuine offer, so that fields the input leaves alone stay plausible. Kind and
// transfer key are replaced each time; the size may become negative or huge, and the path any
// text.
TTransmitFileArgs Offer(FuzzedDataProvider& in, const TTransmitFileArgs& real) {
    TTransmitFileArgs o = real;
    if (in.ConsumeBool()) o.FileKey = in.ConsumeRandomLengthString(40);
    if (in.ConsumeBool()) o.FilePath = in.ConsumeRandomLengthString(120);
    if (in.ConsumeBool()) o.FileSize = in.ConsumeIntegral<std::int64_t>();
    o.Kind = in.ConsumeIntegralInRange<std::uint8_t>(0, 3);
    o.TransferKey = in.ConsumeRandomLengthString(80);
    return o;
}

// Every listed receiving session keeps within its file, and a picture within the sender's
// screenshot folder.
void CheckBounds(const TTransmitFileManage& list, const fs::path& screens) {
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const auto* t = dynamic_cast<const TTransmitFile*>(list.GetItem(i));
        // Skips entries that are not TTransmitFile and sessions that are not receiving; direction
        // 1 marks a receiver.
        if (!t || t->Direction() != 1) continue;
        Check(t->Done() >= 0 && t->Done() <= t->FileSize());
        Check(t->ResumePoint() >= 0 && t->ResumePoint() <= t->FileSize());
        std::error_code ec;
        const auto size = fs::file_size(t->PartialPath(), ec);
        // A partial file that does not exist sets ec, which passes. A size above the file's is
        // accepted only while the session reports that it is moving.
        Check(ec || static_cast<std::int64_t>(size) <= t->FileSize() || t->Moving());
        // The paths are compared as text, so the picture must sit directly in the sender's folder:
        // a further subfolder or a ".." in the path fails.
        if (t->Kind() == 1 && !t->DestPath().empty())
            Check(fs::path(t->DestPath()).parent_path() == screens / std::to_string(t->SenderId()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The sessions sync their partial files; on a memory file system that costs nothing.
    std::string pattern = fs::is_directory("/dev/shm") ? "/dev/shm/kal-transfer-fuzz-XXXXXX"
                                                       : "/tmp/kal-transfer-fuzz-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real directory name only
    // after this call.
    Check(::mkdtemp(pattern.data()) != nullptr);
    Root() = pattern;
    WriteFile(Root() / "source.bin", RandomBytes(kFileSize, 1));
    // Registered after the first call of Root(), so it runs before that static path is destroyed.
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(Root(), ec);
    });
    return 0;
}

// Sets up two ends on one link and one clock, passes a genuine offer from a to b, then lets the
// input choose each further step.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::error_code ec;
    // Both folders go before each input, so no partial file of an earlier one changes the result
    // and a finding replays alone. source.bin lies outside them and stays.
    fs::remove_all(Root() / "b", ec);
    fs::remove_all(Root() / "a", ec);
    {
        // The start time comes from the input, so the tick counter may wrap during the run.
        FakeClock clock(in.ConsumeIntegral<std::uint32_t>());
        FakeLink link;
        TransferEnd a(link, clock, Root() / "a", User(kA, "Alice"));
        TransferEnd b(link, clock, Root() / "b", User(kB, "Bob"));
        b.window.saveAs = (Root() / "b" / "saved.bin").string();
        b.window.yes = in.ConsumeBool();

        TTransmitFileArgs own;
        own.SenderId = kA;
        own.SenderNick = "Alice";
        own.ReceiverId = kB;
        own.ReceiverNick = "Bob";
        own.FilePath = (Root() / "source.bin").string();
        own.ChatWindow = TransferEnd::kWindow;
        own.ChatView = &a.view;
        own.Window = &a.window;
        own.OwnUser = a.user;
        Check(a.list.Add(own) == 0);
        auto* sender = a.Only();
        a.list.TransmitFileGet(50);  // the offer leaves on the timer's first step
        const auto offer = TFileOffer::Parse(a.host.commands.at(0));
        Check(offer.has_value());
        // Built from the parsed command, not from own, so b knows only what the offer carried.
        const auto offered = TTransmitFileArgs::FromOffer(*offer, "Alice", b.user,
                                                          TransferEnd::kWindow, &b.view, &b.window);
        b.list.Add(offered);
        // A copy, which stays usable for later commands when the session has left the list.
        const std::string key = sender->TransferKey();
        // Without this, records reach a session whose offer is still open; case 6 can accept it
        // later.
        if (in.ConsumeBool()) b.list.AcceptByKey(key);

        while (in.remaining_bytes() > 0) {
            // Looked up again on each round, because the previous step may have removed or
            // replaced the session. The builders accept null.
            auto* recv =
                b.list.Count() > 0 ? dynamic_cast<TTransmitFile*>(b.list.GetItem(0)) : nullptr;
            auto* send =
                a.list.Count() > 0 ? dynamic_cast<TTransmitFile*>(a.list.GetItem(0)) : nullptr;
            switch (in.ConsumeIntegralInRange(0, 9)) {
                case 0:
                    link.Deliver({kB, true, DataRecord(in, recv)});
                    break;
                case 1:
                    link.Deliver({kA, false, RequestRecord(in, send)});
                    break;
                case 2:
                    link.Deliver(
                        {kB, true,
                         in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 1500))});
                    break;
                case 3:
                    link.Deliver(
                        {kA, false,
                         in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 200))});
                    break;
                case 4:
                    (in.ConsumeBool() ? a : b)
                        .list.CommandReceived(Command(in, key, a.user, b.user));
                    break;
                case 5:
                    // Adds further sessions beside the first, so the lists also run with several
                    // entries.
                    b.list.Add(Offer(in, offered));
                    break;
                case 6: {
                    TransferEnd& end = in.ConsumeBool() ? a : b;
                    const std::string k = PickKey(in, key);
                    switch (in.ConsumeIntegralInRange(0, 5)) {
                        case 0:
                            end.list.AcceptByKey(k);
                            break;
                        case 1:
                            end.list.CancelByKey(k);
                            break;
                        case 2:
                            end.list.DeclineByKey(k);
                            break;
                        case 3:
                            end.list.StopByKey(k, in.ConsumeIntegral<std::uint32_t>());
                            break;
                        case 4:
                            end.list.StopForWindow(TransferEnd::kWindow, end.user.UserID);
                            break;
                        default:
                            end.list.TransferDone(k);
                            break;
                    }
                    break;
                }
                case 7:
                    clock.Advance(in.ConsumeIntegralInRange<std::uint32_t>(0, 2000));
                    a.list.TransmitFileGet(50);
                    b.list.TransmitFileGet(50);
                    break;
                case 8:
                    link.Pump(in.ConsumeIntegralInRange<std::size_t>(0, 64));
                    break;
                default:
                    a.host.Pump();
                    b.host.Pump();
                    break;
            }
            // Checked after every step, so a failure points to the step that caused it.
            CheckBounds(b.list, b.env.Config.ScreensDir);
        }
        // Waits for the movers while both ends still exist, before the last pumps and before the
        // next input deletes the folders.
        for (TransferEnd* end : {&a, &b})
            for (std::size_t i = 0; i < end->list.Count(); ++i)
                if (auto* t = dynamic_cast<TTransmitFile*>(end->list.GetItem(i))) t->WaitForMover();
        a.host.Pump();
        b.host.Pump();
    }
    return 0;
}
