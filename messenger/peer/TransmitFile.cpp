/*
 * Runs one end of a peer-to-peer transfer of a file (Kind 0) or a screenshot (Kind 1); Direction 0
 * sends and 1 receives. The receiving end drives the exchange: it opens up to 20 windows of the
 * file, asks for one block at a time in each, writes accepted blocks to a partial file and asks
 * for the next. The sending end answers valid requests from a buffered window. Step, called on the
 * main window's timer, sends the offer or answer, repeats overdue requests, saves the resume point
 * and runs delayed endings. State shared with the channel's receive thread is guarded by lock_,
 * and card work that starts there reaches the main thread through Post. A complete file goes to
 * the mover, whose result returns through Finish.
 */
#include "messenger/peer/TransmitFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "kalVCL/kalUdp/MD5.h"
#include "messenger/peer/MoveFile.h"
#include "messenger/peer/PartialFile.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/base/Gbk.h"

namespace kal {
namespace fs = std::filesystem;
namespace cards = TransferCards;

namespace {

// Window positions and the request's received count are 32-bit values on the wire.
constexpr std::int64_t kMaxFileSize = std::int64_t{1} << 31;
// The smallest step between two progress updates of the card; blocks arrive far too often to
// redraw it for each one.
constexpr std::int32_t kProgressEveryMs = 250;
// How long a requested stop or cancel waits in pending_ before Step carries it out.
constexpr std::int32_t kEndingWaitMs = 1000;
constexpr std::int32_t kPersistEveryMs = 1000;

constexpr std::string_view kResumeQuestion = "此文件在上次传输时被中断，是否使用断点续传方式接收？";

// The text after the last "\", "/" or ":": on the receiving end the name comes from the peer.
std::string NamePart(std::string_view path) {
    // "C:\a\b.txt" gives "b.txt", a text without a separator comes back whole, and "dir/" gives an
    // empty name.
    const auto cut = path.find_last_of("\\/:");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string UpperHex(const MD5Digest& digest) {
    std::string hex = MD5DigestToHex(digest);
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

// Local time for the card, such as "09:05:07": eight characters and the terminator, which the 16
// bytes hold.
std::string LongTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// Reads errno when called, so it must follow the failed call before anything else can change it.
std::string Errno(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

// --- configuration and arguments ---

TTransferConfig TTransferConfig::FromFolders(std::uint16_t transPort) {
    TTransferConfig c;
    c.ProgramDir = Folders::ProgramDir();
    c.PartialDir = Folders::DataDir() / "Partial";
    c.ScreensDir = Folders::DataDir() / "Screens";
    c.TransPort = transPort;
    return c;
}

TTransmitFileArgs TTransmitFileArgs::FromOffer(const TFileOffer& offer,
                                               const std::string& senderNick,
                                               const TUserRecord& own, std::uint32_t chatWindow,
                                               TransferCardView* view, TransferWindow* window) {
    // The arguments of the receiving end. FilePath holds the name from the offer here, not a place
    // on this disk; PrepareDestination chooses the real target and keeps it in destPath_. The
    // receiver is the own user, whatever ReceiverID the offer carries. Nothing is checked here;
    // Create passes the result to OfferRefusal.
    TTransmitFileArgs a;
    a.Direction = 1;
    a.SenderId = offer.SenderID;
    a.SenderNick = senderNick;
    a.ReceiverId = own.UserID;
    a.ReceiverNick = own.NickName;
    a.FilePath = offer.FileName;
    a.ChatWindow = chatWindow;
    a.ChatView = view;
    a.Window = window;
    a.OwnUser = own;
    a.PeerAddresses = offer.Addresses;
    a.RelayServerIP = offer.RelayServerIP;
    a.FileSize = offer.FileSize;
    a.FileKey = offer.FileKey;
    a.TransferKey = offer.TransferKey;
    a.Kind = offer.Kind;
    return a;
}

// The key becomes a file name in PartialDir, so only hexadecimal digits, in either case, are
// accepted: they cannot carry a separator or dots.
bool IsFileKey(std::string_view key) {
    return key.size() == 32 && std::all_of(key.begin(), key.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

// Returns the reason to refuse, or nothing when the offer can be taken. An empty file is accepted,
// and the largest size is 2,147,483,647 bytes, so that every position of the file fits the 32-bit
// window fields.
std::optional<std::string> OfferRefusal(const TTransmitFileArgs& args) {
    if (!IsFileKey(args.FileKey)) return "the offer's file key is not 32 hexadecimal digits";
    if (args.FileSize < 0 || args.FileSize >= kMaxFileSize)
        return "the offered size is out of range";
    if (args.Kind > 1) return "the offer's kind is unknown";
    if (args.TransferKey.empty()) return "the offer has no transfer key";
    return std::nullopt;
}

// --- creation ---

TTransmitFile::TTransmitFile(TTransferEnv& env, const TTransmitFileArgs& args)
    : TTransmitFileSession(static_cast<TTransmitFileSession::Direction>(args.Direction),
                           static_cast<TTransmitFileSession::Kind>(args.Kind), args.TransferKey,
                           args.ChatWindow, args.Direction == 0 ? args.ReceiverId : args.SenderId),
      env_(env),
      args_(args) {}

// The only way to a usable session. The steps depend on each other: the keys must exist before
// keyField_ is made from them, and the handlers must be bound before Connect, or early records
// would find no receiver. On failure it returns null, with the reason in error when the caller
// gave one.
std::unique_ptr<TTransmitFile> TTransmitFile::Create(TTransferEnv& env,
                                                     const TTransmitFileArgs& args,
                                                     std::string* error) {
    std::unique_ptr<TTransmitFile> s(new TTransmitFile(env, args));
    if (args.Direction == 0) {
        if (!s->OpenSource(error)) return nullptr;
        // The file key depends on the name in GBK and the size alone: "a.txt" of 1,200 bytes
        // hashes the text "a.txt1200". Offering the same file again therefore gives the same key,
        // under which the receiver finds the partial file to resume from.
        const std::string digestOf =
            Gbk::FromUtf8(NamePart(args.FilePath)) + std::to_string(s->fileSize_);
        s->fileKey_ = UpperHex(MD5String(digestOf));
        // The clock value at the end tells repeated transfers of one file between the same two
        // users apart, while the file key within stays the same.
        s->SetTransferKey(std::to_string(args.SenderId) + "_" + std::to_string(args.ReceiverId) +
                          "_" + s->fileKey_ + "_" + std::to_string(env.TheClock.Now()));
    } else {
        if (const auto refusal = OfferRefusal(args)) {
            if (error) *error = *refusal;
            return nullptr;
        }
        s->fileSize_ = args.FileSize;
        s->fileKey_ = args.FileKey;
    }
    s->peer_ = env.MakeChannel ? env.MakeChannel(args.OwnUser.UserID, s->PeerId(),
                                                 args.RelayServerIP, env.Config.TransPort)
                               : nullptr;
    if (!s->peer_) {
        if (error) *error = "the peer channel could not be opened";
        return nullptr;
    }
    s->keyField_ = TTransferKeyField(s->TransferKey());
    s->BindChannel();
    // The offer already brought the sender's addresses, so the receiving end can connect now. The
    // sending end has to wait for the answer and connects in Answered.
    if (args.Direction == 1) {
        s->peer_->SetPeerAddresses(args.PeerAddresses);
        s->peer_->Connect();
    }
    // The offer leaves on the timer's first step once the channel is ready, never from here: the
    // caller may still end the session at once (a friend who is offline), and an offer already
    // sent would reach the friend for a transfer that shows as ended.
    env.Host.TransferStart();  // the timer steps the channel's registration
    s->ShowCard();
    return s;
}

bool TTransmitFile::OpenSource(std::string* error) {
    const auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    // The size and type are taken from the open descriptor, not from the path, so they belong to
    // the very file that LoadWindow reads later.
    source_.Reset(::open(args_.FilePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source_.Valid()) return fail(Errno(args_.FilePath));
    struct stat st {};
    if (::fstat(source_.Get(), &st) != 0) return fail(Errno(args_.FilePath));
    if (!S_ISREG(st.st_mode)) return fail(args_.FilePath + ": 不是文件");
    if (st.st_size >= kMaxFileSize) return fail("文件大小超过2G, 无法发送此文件");
    fileSize_ = st.st_size;
    // One slot more than there are channels, so that channel numbers 1 to 20 index the array
    // directly. The bytes start uninitialised because LoadWindow fills a window before it is sent.
    buffers_ = std::make_unique_for_overwrite<std::array<Window, kChannelCount + 1>>();
    return true;
}

// The handlers capture this without a liveness test. That holds because the destructor drops the
// channel first.
void TTransmitFile::BindChannel() {
    peer_->OnFileData = [this](const std::uint8_t* p, std::size_t n) { OnFileData({p, n}); };
    peer_->OnFileRequest = [this](const std::uint8_t* p, std::size_t n) { OnFileRequest({p, n}); };
}

void TTransmitFile::SendOffer() {
    // Set first, so that Step sends the offer only once.
    offerSent_ = true;
    TFileOffer o;
    o.RelayServerIP = args_.RelayServerIP;
    o.ReceiverID = args_.ReceiverId;
    o.SenderID = args_.SenderId;
    o.FileKey = fileKey_;
    o.TransferKey = TransferKey();
    o.FileName = NamePart(args_.FilePath);
    o.FileSize = fileSize_;
    o.Kind = args_.Kind;
    o.Addresses = peer_->LocalAddresses();
    // An offer the server never took can never be answered.
    env_.Host.SendWatchedCommand(o.Pack(args_.OwnUser), [this, alive = weakAlive_] {
        // The callback can come after the session is gone, so the liveness test has to stand
        // before Lose, which uses this. Lose returns false when the session is moving or has
        // already ended, and then nothing is left to do.
        if (!alive.lock() || !Lose(TransferCards::Lost::NotDelivered)) return;
        env_.Host.TransferStart();  // the list's timer removes the ended session
    });
}

void TTransmitFile::SendAnswer() {
    // Clears the request that Start leaves for Step when the channel is not ready yet.
    answerPending_ = false;
    TFileAnswer a;
    a.SenderID = args_.SenderId;
    a.Accept = true;
    a.TransferKey = TransferKey();
    a.Addresses = peer_->LocalAddresses();
    SendCommand(a.Pack(args_.OwnUser));
}

void TTransmitFile::SendCommand(const std::vector<std::uint8_t>& record) {
    env_.Host.SendCommand(record);
}

// The order matters: the receive thread and the mover are joined before the partial file is
// touched. With both gone, ResumePointLocked may be called here without taking lock_.
TTransmitFile::~TTransmitFile() {
    peer_.reset();  // joins the channel's receive thread: no event reaches us any more
    if (mover_) mover_->Join();
    alive_.reset();  // tasks still queued for the main thread find the session gone
    if (partial_ && partial_->Fd() >= 0) {
        // Every byte left in the partial file is valid, so a later offer can resume from it.
        const std::int64_t point = ResumePointLocked();
        if (!partial_->CutTo(point)) DebugMsg("TTransmitFile: the partial file was not cut");
    }
}

// --- start ---

bool TTransmitFile::Start() {
    // A repeated call succeeds without effect. When PrepareDestination fails, for example because
    // the user closed the save dialog, started_ stays false and Start can be called again.
    if (Started()) return true;
    if (args_.Direction == 1 && !PrepareDestination()) return false;
    {
        // From here the receive thread sees started_, but channelCount_ is still 0, so OnFileData
        // drops blocks until the windows are set up below.
        std::lock_guard lock(lock_);
        started_ = true;
        startTick_ = Now();
        startTickSet_ = true;
        elapsed_ = 0;
    }
    if (args_.Kind == 0 && View()) {
        const std::string& key = TransferKey();
        View()->SetInnerHtml(TransferCards::PercentId(key),
                             args_.Direction == 0 ? "准备发送文件..." : "准备接受文件...");
        View()->SetInnerHtml(TransferCards::ActionId(key), TransferCards::StopLink(key));
    }
    if (args_.Direction == 0) return true;
    // The answer carries the channel's local addresses, so it waits until the channel is ready;
    // Step sends it then.
    if (peer_->Ready())
        SendAnswer();
    else
        answerPending_ = true;
    {
        // Opens the windows and sends the first request of each under one lock, so a block that
        // comes back at once finds the channels complete. With nothing left to fetch there is a
        // single empty window, and its request leads straight to AllDataIn.
        std::lock_guard lock(lock_);
        SetUpWindows();
        // The partial file has to reach the end of the opened windows, since blocks may arrive in
        // the last window before the first is full.
        partial_->Resize(nextWindow_);
        for (std::uint32_t c = 1; c <= channelCount_; ++c)
            RequestBlockLocked(c, channels_[c].RecvPos, channels_[c].WinEnd);
    }
    env_.Host.TransferStart();
    return true;
}

// Settles the target path and opens the partial file, then publishes both the file and the
// starting count under lock_. A file asks the user for its place; a screenshot goes unasked into a
// folder named by the sender's id. False leaves the session not started.
bool TTransmitFile::PrepareDestination() {
    TransferWindow* window = args_.Window;
    const auto fail = [&](const std::string& why) {
        if (window) window->ShowError("错误", why);
        return false;
    };
    // The name comes from the peer, so it is reduced to its last part and made a valid base name
    // before it joins a path.
    const std::string name = Folders::SafeBaseName(NamePart(args_.FilePath));
    if (args_.Kind == 0) {
        if (!window) return false;
        std::error_code ec;
        const fs::path& program = env_.Config.ProgramDir;
        const std::string preset =
            !program.empty() && fs::is_directory(program, ec) ? (program / name).string() : name;
        std::string ext = fs::path(name).extension().string();
        if (!ext.empty()) ext.erase(0, 1);
        const auto chosen = window->ChooseSaveFile(preset, ext);
        // Closing the dialog is the user's choice, so no error box follows.
        if (!chosen || chosen->empty()) return false;
        destPath_ = *chosen;
    } else {
        const fs::path folder = env_.Config.ScreensDir / std::to_string(args_.SenderId);
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return fail(folder.string() + ": " + ec.message());
        // The target is taken only if it still lies inside the sender's folder.
        const auto inside = Folders::InsideFolder(folder, "R" + name);
        if (!inside) return fail(name + ": 文件名无效");
        destPath_ = inside->string();
    }
    std::string error;
    auto partial = TPartialFile::Open(env_.Config.PartialDir, fileKey_, &error);
    if (!partial) return fail(error);
    std::int64_t resumeAt = 0;
    // A screenshot resumes without a question. For a file, answering No does not give up the
    // transfer: resumeAt stays 0 and it starts from the beginning.
    if (const auto point = partial->SavedPoint(fileSize_); point && *point > 0) {
        const bool resume =
            args_.Kind == 1 || (window && window->AskYesNo("提示", std::string(kResumeQuestion)));
        if (resume) resumeAt = *point;
    }
    // Bytes behind the starting point are cut off, so the file holds only data that counts as
    // received. Starting anew cuts it to nothing.
    if (!partial->CutTo(resumeAt)) return fail(Errno(partial->Path().string()));
    std::lock_guard lock(lock_);
    partial_ = std::move(partial);
    // firstDone_ keeps the resumed part apart from what this run transfers, for the progress
    // figures.
    done_ = firstDone_ = resumeAt;
    persistedPoint_ = resumeAt;
    lastPersist_ = Now();
    return true;
}

// Lays windows of 19,500 bytes side by side from done_ on, one for each channel, until the file or
// the 20 channels are used up. For 50,000 bytes from 0 they are 0 to 19,500, 19,500 to 39,000 and
// 39,000 to 50,000, so channelCount_ is 3 and nextWindow_ is 50,000. The caller holds lock_.
void TTransmitFile::SetUpWindows() {
    nextWindow_ = 0;
    channelCount_ = 0;
    for (std::uint32_t c = 1; c <= kChannelCount; ++c) {
        Channel& ch = channels_[c];
        const std::int64_t start = done_ + std::int64_t{c - 1} * kWindowSize;
        ch = Channel{};
        ch.WinStart = ch.RecvPos = static_cast<std::uint32_t>(start);
        // Strictly less: a window that ends exactly at the end of the file is treated as the last
        // one, so no empty window follows it.
        if (start + kWindowSize < fileSize_) {
            ch.WinEnd = static_cast<std::uint32_t>(start + kWindowSize);
            channelCount_ += 1;
            nextWindow_ = ch.WinEnd;
            continue;
        }
        // The last window may be short, or empty when done_ already equals the file size. It still
        // counts as a channel, so that Start makes one request and completion is noticed.
        ch.WinEnd = static_cast<std::uint32_t>(fileSize_);
        nextWindow_ = fileSize_;
        channelCount_ = c;
        break;
    }
}

// --- the receiving end's exchange ---

void TTransmitFile::RequestBlock(std::uint32_t channel, std::uint32_t position,
                                 std::uint32_t windowEnd) {
    std::lock_guard lock(lock_);
    // Requests from outside are checked here; the Locked variant trusts its caller to hold lock_
    // and to pass an open channel.
    if (args_.Direction != 1 || !started_ || channel < 1 || channel > channelCount_) return;
    RequestBlockLocked(channel, position, windowEnd);
}

// Moves one channel on. An unfinished window gets a request for its next block; a finished one is
// replaced by the next unopened window, if the file has more. When a channel reaches 19,500 of 0
// to 19,500 and nextWindow_ is 390,000, it continues at 390,000. The last byte triggers
// completion.
void TTransmitFile::RequestBlockLocked(std::uint32_t c, std::uint32_t position,
                                       std::uint32_t windowEnd) {
    Channel& ch = channels_[c];
    const auto request = [&](std::uint32_t at) {
        // requestOut_ is one buffer for all channels, so it is filled and sent under lock_. The
        // window fields are read from ch at the time of the call, so a channel given a new window
        // must update them first.
        WriteFileRequest(requestOut_.data(), args_.SenderId, keyField_, at, ch.WinStart, ch.WinEnd,
                         c, static_cast<std::uint32_t>(done_));
        peer_->SendFileRequest(requestOut_.data(), requestOut_.size());
    };
    if (position < windowEnd) request(position);
    if (nextWindow_ < fileSize_ && windowEnd <= position) {
        ch.WinStart = ch.RecvPos = static_cast<std::uint32_t>(nextWindow_);
        ch.WinEnd = static_cast<std::uint32_t>(std::min(nextWindow_ + kWindowSize, fileSize_));
        nextWindow_ = ch.WinEnd;
        if (partial_) partial_->Resize(nextWindow_);
        request(ch.WinStart);
    }
    if (done_ >= fileSize_) {
        // finished_ lets completion be posted once, even if several channels come here with
        // nothing left.
        if (!finished_) {
            finished_ = true;
            // Posted, not called: this may be the receive thread, lock_ is held, and AllDataIn
            // sends a command and starts the mover.
            Post([this] { AllDataIn(); });
        }
        return;
    }
    ProgressDueLocked();
}

void TTransmitFile::OnFileData(TransferBytes record) {
    const auto d = TFileDataView::Read(record);
    // The length is the peer's claim. Checking it first keeps the digest below from reading past
    // the data field, and a zero length would never advance the window.
    if (!d || d->Length == 0 || d->Length > kBlockSize) return;
    MD5Digest digest;
    std::copy(d->Digest, d->Digest + digest.size(), digest.begin());
    // The digest is computed before lock_ is taken, so the main thread does not wait for it. A
    // damaged block is dropped silently and the timer asks for it again.
    if (!MD5DigestsEqual(MD5String({reinterpret_cast<const char*>(d->Data), d->Length}), digest))
        return;
    std::lock_guard lock(lock_);
    if (args_.Direction != 1 || !started_ || finished_ || ending_ || !partial_) return;
    if (d->ReceiverID != args_.ReceiverId ||
        !keyField_.Matches(d->Record, TFileDataRecord::kOffTransferKey))
        return;
    if (d->Channel < 1 || d->Channel > channelCount_) return;
    Channel& ch = channels_[d->Channel];
    // Only the next block of the channel's window, inside the file: a stale, repeated or
    // foreign block is dropped and fetched again by the timer.
    if (d->Position != ch.RecvPos || d->Position + d->Length > ch.WinEnd || ch.WinEnd > fileSize_)
        return;
    // A failed write leaves done_ and RecvPos as they were, so the same block is requested again
    // later.
    if (!partial_->Write(d->Position, d->Data, d->Length)) return;
    done_ += d->Length;
    ch.RecvPos += d->Length;
    // Restarts the channel's waiting time before the next request goes out; Step compares against
    // it.
    ch.LastTick = Now();
    RequestBlockLocked(d->Channel, ch.RecvPos, ch.WinEnd);
}

// The length of the gapless start of the file. With windows ending at 19,500, 39,000 and 50,000
// and channels at 19,500, 20,800 and 40,300, done_ is 22,100 but the point is 20,800: the 1,300
// bytes of the third window lie behind a gap and are fetched again after a resume. Before the
// start no windows exist, so done_ is the answer.
std::int64_t TTransmitFile::ResumePointLocked() const {
    // Below the first gap: windows no channel holds any more are complete, and a channel
    // writes its window in order.
    std::int64_t point = nextWindow_;
    for (std::uint32_t c = 1; c <= channelCount_; ++c)
        if (channels_[c].RecvPos < channels_[c].WinEnd)
            point = std::min<std::int64_t>(point, channels_[c].RecvPos);
    return started_ ? point : done_;
}

void TTransmitFile::ProgressDueLocked() {
    elapsed_ = TickDiff(Now(), startTick_);
    // After an update at 1,000 ms the next is due from 1,251 ms on. The second test covers a start
    // time set anew, when elapsed_ falls below the last update and the difference would stay
    // negative.
    if (elapsed_ - lastProgress_ > kProgressEveryMs || lastProgress_ > elapsed_) {
        lastProgress_ = elapsed_;
        Post([this] { ShowProgress(); });
    }
}

void TTransmitFile::AllDataIn() {
    // The user may have asked for a stop or cancel between the last block and this queued call;
    // that ending then wins and no completion is reported.
    if (pending_ != Pending::None || ended_) return;
    TFileStopOrDone done;
    done.Code = cmd::FileDone;
    done.OtherID = args_.SenderId;
    done.OwnID = args_.ReceiverId;
    done.TransferKey = TransferKey();
    // Completion is reported when the data is in, before the move, so the sender's side does not
    // depend on whether the file can be put in place here.
    SendCommand(done.Pack(args_.OwnUser));
    TMoveFile::Create(*this);
}

// --- the sending end's exchange ---

void TTransmitFile::OnFileRequest(TransferBytes record) {
    // Answers one request of the receiver. Every number in it comes from the peer, so window,
    // position and channel are checked before they select a buffer or an offset in it.
    const auto q = TFileRequestView::Read(record);
    if (!q) return;
    std::lock_guard lock(lock_);
    if (args_.Direction != 0 || finished_ || ending_ || !source_.Valid()) return;
    if (q->SenderID != args_.SenderId ||
        !keyField_.Matches(q->Record, TFileRequestRecord::kOffTransferKey))
        return;
    if (q->Channel < 1 || q->Channel > kChannelCount) return;
    // The order is tested first because the unsigned difference would wrap for a reversed window.
    // The size limit keeps LoadWindow inside its buffer.
    if (q->WinEnd < q->WinStart || q->WinEnd - q->WinStart > kWindowSize || q->WinEnd > fileSize_)
        return;
    if (q->Position < q->WinStart || q->Position >= q->WinEnd) return;
    // This end shows the progress the receiver reports. A resumed transfer already brings a
    // non-zero count with its first request, and that becomes the base for the figures.
    if (firstDone_ == 0) firstDone_ = q->Done;
    done_ = q->Done;
    SendLocked(q->WinStart, static_cast<std::uint32_t>(q->Position), q->WinEnd, q->Channel);
}

void TTransmitFile::Send(std::uint32_t windowStart, std::uint32_t position, std::uint32_t windowEnd,
                         std::uint32_t channel) {
    // The entry for a block chosen by the caller, with the same range checks as OnFileRequest but
    // without touching the progress counts.
    std::lock_guard lock(lock_);
    if (args_.Direction != 0 || !source_.Valid() || channel < 1 || channel > kChannelCount ||
        windowEnd < windowStart || windowEnd - windowStart > kWindowSize || windowEnd > fileSize_ ||
        position < windowStart || position >= windowEnd)
        return;
    SendLocked(windowStart, position, windowEnd, channel);
}

// Reads the whole window into the channel's buffer. The caller has made sure that it is no longer
// than kWindowSize.
bool TTransmitFile::LoadWindow(std::uint32_t c, std::uint32_t windowStart,
                               std::uint32_t windowEnd) {
    Window& w = (*buffers_)[c];
    // Marked as holding nothing until the read succeeds, or a failed read would leave mixed bytes
    // that a later request takes for its window.
    w.Start = w.End = -1;
    std::size_t got = 0;
    const std::size_t want = windowEnd - windowStart;
    while (got < want) {
        const ssize_t n = ::pread(source_.Get(), w.Bytes.data() + got, want - got,
                                  static_cast<off_t>(windowStart + got));
        if (n < 0 && errno == EINTR) continue;
        // Zero means that the file has become shorter than when it was opened. The window then
        // cannot be filled and no block is sent.
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    w.Start = windowStart;
    w.End = windowEnd;
    return true;
}

void TTransmitFile::SendLocked(std::uint32_t windowStart, std::uint32_t position,
                               std::uint32_t windowEnd, std::uint32_t c) {
    Window& w = (*buffers_)[c];
    // One read per window, at its first request; a repeated first request reads again, and so
    // does any request for another window than the one held (a late request of a window the
    // channel has left would otherwise be answered from the wrong bytes).
    const bool loaded = (position != windowStart && w.Start == windowStart && w.End == windowEnd) ||
                        LoadWindow(c, windowStart, windowEnd);
    if (!loaded) {
        DebugMsg("TTransmitFile.Send: " + Errno("read"));
    } else {
        // The last block of a window may be short: in 39,000 to 50,000 the request at 49,400 gets
        // 600 bytes, not 1,300.
        const std::uint32_t length = std::min(kBlockSize, windowEnd - position);
        const std::uint8_t* data = w.Bytes.data() + (position - windowStart);
        const MD5Digest digest = MD5String({reinterpret_cast<const char*>(data), length});
        WriteFileData(dataOut_.data(), args_.ReceiverId, keyField_, windowStart, windowEnd,
                      position, data, length, digest.data(), c);
        peer_->SendFileData(dataOut_.data(), dataOut_.size());
    }
    // A sender that was never started explicitly counts its time from the first block it serves.
    if (!startTickSet_) {
        startTick_ = Now();
        startTickSet_ = true;
    }
    ProgressDueLocked();
}

// --- the main window's timer ---

void TTransmitFile::Step(std::uint32_t intervalMs) {
    // Runs on the main thread. Channel upkeep comes first, so that an offer or answer leaves in
    // the same step in which the channel becomes ready.
    if (ended_) return;  // the list removes it
    if (peer_) peer_->Step();
    if (args_.Direction == 0 && !offerSent_ && peer_ && peer_->Ready()) SendOffer();
    if (answerPending_ && peer_ && peer_->Ready()) SendAnswer();
    if (pending_ != Pending::None && TickDiff(Now(), pendingSince_) >= kEndingWaitMs) RunEnding();
    if (args_.Direction != 1) return;
    std::unique_lock lock(lock_);
    if (!started_ || moving_ || finished_ || ending_ || channelCount_ == 0) return;
    const std::uint32_t now = Now();
    // Only channels with an unfinished window are asked again, so the call repeats a request and
    // never opens a new window here.
    for (std::uint32_t c = 1; c <= channelCount_; ++c) {
        const Channel& ch = channels_[c];
        if (ch.RecvPos < ch.WinEnd && now - ch.LastTick > intervalMs)
            RequestBlockLocked(c, ch.RecvPos, ch.WinEnd);
    }
    if (TickDiff(now, lastPersist_) < kPersistEveryMs) return;
    lastPersist_ = now;
    const std::int64_t point = ResumePointLocked();
    // Persist works on the disk, so lock_ is released first and the receive thread can go on. If
    // it fails, persistedPoint_ keeps its old value and a later step tries again.
    lock.unlock();
    // The mover is created on this thread, so the partial file stays open meanwhile; the
    // receive thread may go on writing, which the sync covers or the point excludes.
    if (point != persistedPoint_ && partial_->Persist(point)) persistedPoint_ = point;
}

// --- endings ---

void TTransmitFile::Stop(std::uint32_t stoppedBy) {
    // The exchange stops at once through ending_, but the card and the command follow only when
    // Step finds the wait over or EndNow is called. A running move or an earlier ending takes
    // precedence, and the call then does nothing.
    if (Moving() || pending_ != Pending::None || ended_) return;
    {
        std::lock_guard lock(lock_);
        ending_ = true;
    }
    pending_ = Pending::Stop;
    pendingStoppedBy_ = stoppedBy;
    pendingSince_ = Now();
    env_.Host.TransferStart();
}

// Deferred in the same way as Stop. RunEnding tells from Direction whose cancel it was: the own
// user's on the sending end, the peer's on the receiving end.
void TTransmitFile::Cancel() {
    if (Moving() || pending_ != Pending::None || ended_) return;
    {
        std::lock_guard lock(lock_);
        ending_ = true;
    }
    pending_ = Pending::Cancel;
    pendingSince_ = Now();
    env_.Host.TransferStart();
}

void TTransmitFile::RunEnding() {
    // pending_ is cleared and ended_ set before anything is shown or sent, so this ending cannot
    // run twice.
    const Pending what = std::exchange(pending_, Pending::None);
    ended_ = true;
    const bool sending = args_.Direction == 0;
    const std::uint32_t own = args_.OwnUser.UserID;
    if (what == Pending::Stop) {
        const bool byOwnUser = pendingStoppedBy_ == own;
        const std::string& nick =
            pendingStoppedBy_ == args_.SenderId ? args_.SenderNick : args_.ReceiverNick;
        if (byOwnUser)
            EndCard(cards::Ending::OwnStop, {});
        else
            EndCard(cards::Ending::PeerStop, nick);
        // The peer that stopped knows it already; only a stop by the own user is sent to the other
        // end.
        if (!byOwnUser) return;
        TFileStopOrDone stop;
        stop.Code = cmd::FileStop;
        stop.OtherID = PeerId();
        stop.OwnID = own;
        stop.TransferKey = TransferKey();
        SendCommand(stop.Pack(args_.OwnUser));
        return;
    }
    if (!sending) {
        EndCard(cards::Ending::PeerCancel, args_.SenderNick);
        return;
    }
    EndCard(cards::Ending::OwnCancel, {});
    TFileCancel cancel;
    cancel.ReceiverID = args_.ReceiverId;
    cancel.TransferKey = TransferKey();
    SendCommand(cancel.Pack(args_.OwnUser));
}

// Takes effect at once, without the wait of Stop and Cancel. On the sending end it shows the
// peer's refusal; on the receiving end it also sends the refusing answer, whose address fields
// stay empty.
void TTransmitFile::Decline() {
    if (Moving() || pending_ != Pending::None || ended_) return;
    {
        std::lock_guard lock(lock_);
        ending_ = true;
    }
    ended_ = true;
    if (args_.Direction == 0) {
        EndCard(cards::Ending::PeerDecline, args_.ReceiverNick);
        return;
    }
    EndCard(cards::Ending::OwnDecline, {});
    TFileAnswer no;
    no.SenderID = args_.SenderId;
    no.Accept = false;
    no.TransferKey = TransferKey();
    SendCommand(no.Pack(args_.OwnUser));
}

// Ends the session without telling the peer. Unlike the other endings it also overrides a waiting
// stop or cancel, whose command is then not sent. True means that this call ended it.
bool TTransmitFile::Lose(TransferCards::Lost why) {
    if (Moving() || ended_) return false;
    {
        std::lock_guard lock(lock_);
        ending_ = true;
    }
    pending_ = Pending::None;
    ended_ = true;
    ShowEnded(TransferCards::LostStatus(why), TransferCards::LostAction());
    return true;
}

void TTransmitFile::EndNow() {
    if (pending_ != Pending::None) RunEnding();
}

void TTransmitFile::EndCard(TransferCards::Ending e, const std::string& noticeNick) {
    // False means there is no card to change, so past this line View() can be used without another
    // test.
    if (!ShowEnded(TransferCards::EndingStatus(e), TransferCards::EndingAction(e))) return;
    if (!TransferCards::EndingNoticeText(e).empty())
        View()->AppendHtml(TransferCards::EndingNotice(CardFacts(), noticeNick, e));
}

bool TTransmitFile::ShowEnded(const std::string& status, const std::string& action) {
    if (args_.Kind != 0 || !View()) return false;
    const std::string& key = TransferKey();
    View()->SetAttribute(TransferCards::ImageId(key), "src",
                         TransferCards::Picture(CardFacts(), "FileClose.gif"));
    View()->SetInnerHtml(TransferCards::PercentId(key), status);
    View()->SetInnerHtml(TransferCards::ActionId(key), action);
    return true;
}

void TTransmitFile::Answered(const TPeerAddresses& peer) {
    // The receiver's answer brings its addresses; they must be set before Connect uses them.
    peer_->SetPeerAddresses(peer);
    peer_->Connect();
}

void TTransmitFile::Complete() {
    {
        std::lock_guard lock(lock_);
        // Makes OnFileRequest and OnFileData ignore further records before the mover starts.
        finished_ = true;
    }
    TMoveFile::Create(*this);
}

bool TTransmitFile::Ended() const { return ended_; }
// True only during the wait; once the ending has run, Ended takes over.
bool TTransmitFile::Ending() const { return pending_ != Pending::None; }
bool TTransmitFile::MoverRunning() const { return mover_ && mover_->Running(); }

void TTransmitFile::WaitForMover() {
    if (mover_) mover_->Join();
}

// Lets the transfer go on after its window has closed: the card methods test View() and Window
// before using them. A file not yet started can no longer be started, since choosing its place
// needs the window.
void TTransmitFile::DetachWindow() {
    args_.ChatView = nullptr;
    args_.Window = nullptr;
}

// --- completion ---

bool TTransmitFile::CreateMover() {
    {
        std::lock_guard lock(lock_);
        // Tested and set under one lock, so a session gets one mover. From then on Stop, Cancel,
        // Decline and Lose are refused and PersistPoint leaves the partial file alone.
        if (moving_) return false;
        moving_ = true;
    }
    mover_ = std::make_unique<TMoveFile>(*this);
    return true;
}

// The mover's work. The sending end has nothing to move and reports success at once. Card changes
// and the result go through Post, and the result is captured by value because these locals are
// gone when it runs.
void TTransmitFile::MoverExecute() {
    bool moved = true;
    std::string error;
    if (args_.Direction == 1) {
        Post([this] { ShowMoving(); });
        // Finished and Moving are set: no other thread touches the partial file any more.
        moved = partial_ && partial_->MoveTo(destPath_, fileSize_, &error);
        if (!moved) DebugMsg("TMoveFile.Execute: " + error);
    }
    Post([this, moved, error] { Finish(moved, error); });
}

// TransferDone is reported after a failed move too, so the chat window can remove the session
// either way.
void TTransmitFile::Finish(bool moved, const std::string& error) {
    moveFailed_ = !moved;
    if (!moved && args_.Window) args_.Window->ShowError("错误", error);
    ShowComplete();
    env_.Host.TransferDone(args_.ChatWindow, TransferKey());
}

void TTransmitFile::ShowMoving() {
    if (args_.Kind != 0 || !View()) return;
    const std::string& key = TransferKey();
    View()->SetStyle(TransferCards::CompletedId(key), "width", "100%");
    View()->SetStyle(TransferCards::UndoneId(key), "width", "0%");
    View()->SetInnerHtml(TransferCards::PercentId(key), "传输完毕（正在移动文件...）");
}

void TTransmitFile::ShowComplete() {
    // Done before the test for a card, so the source file is closed even when no window shows the
    // session.
    source_.Reset();
    if (!View()) return;
    const std::string& key = TransferKey();
    const bool receiving = args_.Direction == 1;
    if (moveFailed_) {
        // The file is not where the user wanted it: the card says so instead of "已完成".
        if (args_.Kind == 0)
            View()->SetInnerHtml(TransferCards::PercentId(key), "传输完毕（移动文件失败）");
        return;
    }
    if (args_.Kind == 1) {
        // The sender's card has shown the picture from the start. The receiver's replaces the
        // progress image with the stored file.
        if (!receiving) return;
        View()->SetAttribute(TransferCards::ImageId(key), "src", destPath_);
        View()->SetStyle(TransferCards::ImageTableId(key), "display", "block");
        return;
    }
    const auto facts = CardFacts();
    View()->SetStyle(TransferCards::CompletedId(key), "width", "100%");
    View()->SetStyle(TransferCards::UndoneId(key), "width", "0%");
    View()->SetInnerHtml(TransferCards::PercentId(key), "已完成");
    std::string folderLink, fileLink;
    // Links are recorded only on the receiving end, where destPath_ is set; otherwise both stay
    // empty.
    if (receiving && args_.Window) {
        folderLink =
            args_.Window->RecordOpenFileLink(fs::path(destPath_).parent_path().string() + "/");
        fileLink = args_.Window->RecordOpenFileLink(destPath_);
    }
    View()->SetInnerHtml(TransferCards::ActionId(key),
                         TransferCards::CompleteAction(facts, folderLink));
    View()->AppendHtml(TransferCards::CompleteNotice(facts, destPath_, fileLink));
}

// --- the card ---

TransferCards::Facts TTransmitFile::CardFacts() const {
    TransferCards::Facts f;
    f.Sending = args_.Direction == 0;
    f.Screenshot = args_.Kind == 1;
    f.TransferKey = TransferKey();
    f.ProgramDir = env_.Config.ProgramDir.string();
    f.SenderNick = args_.SenderNick;
    f.ReceiverNick = args_.ReceiverNick;
    f.FilePath = args_.FilePath;
    f.FileSize = fileSize_;
    // Picture gets f while it is only partly filled, so fields it may need, such as ProgramDir,
    // have to be set above.
    f.ImageSrc = f.Sending ? args_.FilePath : TransferCards::Picture(f, "progress.gif");
    // On the receiving end this reads destPath_, which is why ShowCard starts a picture before it
    // collects the facts.
    if (f.Screenshot && args_.Window)
        f.SaveLink = args_.Window->RecordSaveFileLink(f.Sending ? args_.FilePath : destPath_);
    f.TimeText = LongTimeText();
    return f;
}

void TTransmitFile::ShowCard() {
    // A picture is received without asking: it starts before its card is shown.
    if (args_.Kind == 1 && args_.Direction == 1) Start();
    if (!View()) return;
    // Even if a received picture is complete at once, its completion is only queued, so the card
    // is in the transcript before ShowComplete changes it.
    const auto facts = CardFacts();
    View()->AppendHtml(args_.Kind == 0 ? TransferCards::FileCard(facts)
                                       : TransferCards::ScreenshotCard(facts));
}

void TTransmitFile::ShowProgress() {
    if (args_.Kind != 0 || !View()) return;
    std::int64_t done, firstDone, elapsed;
    {
        // The three values are copied together so that they fit each other, and the card is
        // changed without holding up the receive thread.
        std::lock_guard lock(lock_);
        done = done_;
        firstDone = firstDone_;
        elapsed = elapsed_;
    }
    // Without elapsed time there is no speed to show, and an empty file has no percentage.
    if (elapsed == 0 || fileSize_ <= 0) return;
    const auto p = TransferCards::ProgressOf(done, firstDone, fileSize_, elapsed);
    const std::string& key = TransferKey();
    View()->SetStyle(TransferCards::CompletedId(key), "width", p.CompletedWidth);
    View()->SetStyle(TransferCards::UndoneId(key), "width", p.UndoneWidth);
    View()->SetInnerHtml(TransferCards::PercentId(key), p.Status);
}

void TTransmitFile::Post(std::function<void()> task) {
    // The task may capture this freely: it runs on the main thread and is skipped once the
    // destructor has reset alive_.
    env_.Host.PostToMain([alive = weakAlive_, task = std::move(task)] {
        if (alive.lock()) task();
    });
}

// Saves the resume point now, without the one-second interval of Step. After moving_ is set the
// partial file belongs to the mover, so nothing is written.
void TTransmitFile::PersistPoint() {
    std::int64_t point;
    {
        std::lock_guard lock(lock_);
        if (!partial_ || moving_) return;
        point = ResumePointLocked();
    }
    if (partial_->Persist(point)) persistedPoint_ = point;
}

// --- state ---

bool TTransmitFile::Started() const {
    std::lock_guard lock(lock_);
    return started_;
}
bool TTransmitFile::Finished() const {
    std::lock_guard lock(lock_);
    return finished_;
}
bool TTransmitFile::Moving() const {
    std::lock_guard lock(lock_);
    return moving_;
}
std::int64_t TTransmitFile::Done() const {
    std::lock_guard lock(lock_);
    return done_;
}
std::int64_t TTransmitFile::FirstDone() const {
    std::lock_guard lock(lock_);
    return firstDone_;
}
std::int64_t TTransmitFile::ResumePoint() const {
    std::lock_guard lock(lock_);
    return ResumePointLocked();
}
std::int64_t TTransmitFile::NextWindow() const {
    std::lock_guard lock(lock_);
    return nextWindow_;
}
std::uint32_t TTransmitFile::ChannelCount() const {
    std::lock_guard lock(lock_);
    return channelCount_;
}
TTransmitFile::Channel TTransmitFile::ChannelState(std::uint32_t channel) const {
    std::lock_guard lock(lock_);
    // A number outside 1 to 20 gives an empty state instead of reading beyond the channels.
    return channel >= 1 && channel <= kChannelCount ? channels_[channel] : Channel{};
}
fs::path TTransmitFile::PartialPath() const { return env_.Config.PartialDir / fileKey_; }

}  // namespace kal
