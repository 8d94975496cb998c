/*
 * Runs one end of a file transfer on a single worker thread that takes the place of a program's
 * main thread. Calls from other threads are queued as tasks, and Loop runs them in order between
 * timer ticks, so the running session list is touched on that thread alone and needs no lock.
 * Local offers and the peer's records both enter through this queue. What the sessions report back
 * is stored under lock_, and the getters return copies of it.
 */
#include "tests/peers/HeadlessTransferEnd.h"

#include <chrono>
#include <future>

#include "messenger/core/CommandCodes.h"
#include "messenger/peer/MySocketFileChannel.h"
#include "platform/base/Tick.h"

namespace kal::test {

namespace {

// Reads the little-endian u32 at offset 4: bytes 10 27 00 00 give 10000. A record too short to
// hold it gives 0.
std::uint32_t CodeOf(const std::vector<std::uint8_t>& record) {
    if (record.size() < 8) return 0;
    return static_cast<std::uint32_t>(record[4]) | static_cast<std::uint32_t>(record[5]) << 8 |
           static_cast<std::uint32_t>(record[6]) << 16 |
           static_cast<std::uint32_t>(record[7]) << 24;
}

}  // namespace

HeadlessTransferEnd::HeadlessTransferEnd(Options options, CommandSink sendCommand)
    : options_(std::move(options)), sendCommand_(std::move(sendCommand)) {
    own_.UserID = options_.ownId;
    own_.NickName = options_.ownNick;
    own_.PublicAddress = options_.serverIp;  // stands in for what the login answer reported
    TTransferConfig config;
    config.PartialDir = options_.dataDir / "Partial";
    config.ScreensDir = options_.dataDir / "Screens";
    config.TransPort = options_.transPort;
    std::filesystem::create_directories(config.PartialDir);
    std::filesystem::create_directories(options_.saveDir);
    env_ = std::make_unique<TTransferEnv>(
        TTransferEnv{*this, SystemClock::Instance(),
                     options_.makeChannel ? options_.makeChannel
                                          : MySocketChannelFactory(SystemClock::Instance()),
                     config});
    manage_ = std::make_unique<TTransmitFileManage>(*env_);
    // Started last, because Loop uses manage_, which must be complete by then.
    main_ = std::jthread([this](std::stop_token stop) { Loop(stop); });
}

// The thread is joined before the sessions are freed, so no task or tick can be using them. Tasks
// still queued are dropped. The notify is sent without lock_; if it falls just before the wait
// begins, the wait still ends at the next tick, at most about 50 ms later.
HeadlessTransferEnd::~HeadlessTransferEnd() {
    main_.request_stop();
    wake_.notify_all();
    main_.join();
    manage_.reset();  // the sessions, their channels and their receive threads
}

void HeadlessTransferEnd::Loop(std::stop_token stop) {
    std::uint32_t nextTick = Tick() + kTimerMs;
    while (!stop.stop_requested()) {
        std::function<void()> task;
        {
            std::unique_lock guard(lock_);
            // The time left until the tick, never negative: with the tick due at 1050, a clock of
            // 1030 waits 20 ms and one of 1060 does not wait.
            const auto wait =
                std::chrono::milliseconds(std::max<std::int32_t>(0, TickDiff(nextTick, Tick())));
            wake_.wait_for(guard, wait, [&] { return stop.stop_requested() || !tasks_.empty(); });
            // One task per pass, so that a long queue cannot keep the timer check below from
            // running.
            if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
        }
        // Run with lock_ released: a task can lead back into PostToMain or the card methods, which
        // take the same non-recursive mutex.
        if (task) task();
        if (TickDiff(Tick(), nextTick) >= 0) {
            // Counted from now and not from the missed time, so a slow task causes one late tick
            // and no burst. Due at 1050 but reached at 1230, it fires once and is next due at
            // 1280.
            nextTick = Tick() + kTimerMs;
            manage_->TransmitFileGet(kTimerMs);
        }
    }
}

void HeadlessTransferEnd::PostToMain(std::function<void()> task) {
    {
        std::lock_guard guard(lock_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

// Must not be called from the main thread, which would wait for a task that only it can run. The
// task must not throw either, since an exception leaving the thread function ends the process.
void HeadlessTransferEnd::RunOnMain(const std::function<void(TTransmitFileManage&)>& task) {
    std::promise<void> done;
    // Capturing by reference works because the caller's frame stays alive until done is set.
    PostToMain([&] {
        task(*manage_);
        done.set_value();
    });
    done.get_future().wait();
}

std::optional<std::string> HeadlessTransferEnd::Offer(const std::filesystem::path& file) {
    std::optional<std::string> result;
    RunOnMain([&](TTransmitFileManage& manage) {
        TTransmitFileArgs args;
        args.Direction = 0;
        args.SenderId = options_.ownId;
        args.SenderNick = options_.ownNick;
        args.ReceiverId = options_.peerId;
        args.ReceiverNick = options_.peerNick;
        args.FilePath = file.string();
        args.ChatWindow = kChatWindow;
        args.ChatView = this;
        args.Window = this;
        args.OwnUser = own_;
        args.RelayServerIP = options_.serverIp;
        std::string error;
        // A negative index is a refusal. It yields a text even when the manager gave none, so an
        // empty optional means success.
        if (manage.Add(args, &error) < 0) result = error.empty() ? "refused" : error;
    });
    return result;
}

// The record moves into the task, which owns the bytes until the main thread gets to them.
void HeadlessTransferEnd::Deliver(std::vector<std::uint8_t> record) {
    PostToMain([this, record = std::move(record)] { Received(record); });
}

void HeadlessTransferEnd::Received(const std::vector<std::uint8_t>& record) {
    // Every record but an offer belongs to an existing session and goes to the manager; an offer
    // has to create its session first.
    if (CodeOf(record) != cmd::FileOffer) {
        manage_->CommandReceived(record);
        return;
    }
    const auto offer = TFileOffer::Parse(record);
    if (!offer) return;
    const auto args =
        TTransmitFileArgs::FromOffer(*offer, options_.peerNick, own_, kChatWindow, this, this);
    if (manage_->Add(args) < 0) return;
    // Comes after Add, since the key can only find a session that is already in the list.
    manage_->AcceptByKey(offer->TransferKey);  // the user clicks "接受"
}

void HeadlessTransferEnd::SendCommand(const std::vector<std::uint8_t>& record) {
    if (sendCommand_) sendCommand_(record);
}

// The key is recorded at once but the session is removed by a later task, so CompletedKeys may
// name a transfer that Count still includes. The task keeps its own copy of the key, as the
// reference may not outlive this call.
void HeadlessTransferEnd::TransferDone(std::uint32_t, const std::string& transferKey) {
    {
        std::lock_guard guard(lock_);
        completed_.push_back(transferKey);
    }
    // A window message in the program: the session leaves the list after this call returns.
    PostToMain([this, transferKey] { manage_->TransferDone(transferKey); });
}

// The four card methods write to one list, so the order of changes across them is kept. A width
// change on "bar" reads "style bar width 40%".
void HeadlessTransferEnd::AppendHtml(const std::string& html) {
    std::lock_guard guard(lock_);
    cards_.push_back("append " + html);
}
void HeadlessTransferEnd::SetInnerHtml(const std::string& id, const std::string& html) {
    std::lock_guard guard(lock_);
    cards_.push_back("inner " + id + " " + html);
}
void HeadlessTransferEnd::SetStyle(const std::string& id, const std::string& property,
                                   const std::string& value) {
    std::lock_guard guard(lock_);
    cards_.push_back("style " + id + " " + property + " " + value);
}
void HeadlessTransferEnd::SetAttribute(const std::string& id, const std::string& name,
                                       const std::string& value) {
    std::lock_guard guard(lock_);
    cards_.push_back("attribute " + id + " " + name + " " + value);
}

std::optional<std::string> HeadlessTransferEnd::ChooseSaveFile(const std::string& presetFile,
                                                               const std::string&) {
    // Only the last path component is used, so "docs/a.txt" is saved as "a.txt" directly in
    // saveDir.
    const auto path = options_.saveDir / std::filesystem::path(presetFile).filename();
    std::lock_guard guard(lock_);
    // Set when the path is chosen, so a value here does not show that the file has been received.
    savedPath_ = path;
    return path.string();
}

bool HeadlessTransferEnd::AskYesNo(const std::string&, const std::string&) { return true; }

void HeadlessTransferEnd::ShowError(const std::string& caption, const std::string& text) {
    std::lock_guard guard(lock_);
    errors_.push_back(caption + ": " + text);
}

std::string HeadlessTransferEnd::RecordOpenFileLink(const std::string&) { return "open"; }
std::string HeadlessTransferEnd::RecordSaveFileLink(const std::string&) { return "save"; }

std::vector<std::string> HeadlessTransferEnd::CompletedKeys() const {
    std::lock_guard guard(lock_);
    return completed_;
}
std::vector<std::string> HeadlessTransferEnd::Errors() const {
    std::lock_guard guard(lock_);
    return errors_;
}
std::vector<std::string> HeadlessTransferEnd::Cards() const {
    std::lock_guard guard(lock_);
    return cards_;
}
std::filesystem::path HeadlessTransferEnd::SavedPath() const {
    std::lock_guard guard(lock_);
    return savedPath_;
}
// Asks on the main thread because lock_ does not guard the list. Tasks queued before this call
// have run by the time it counts.
std::size_t HeadlessTransferEnd::Count() {
    std::size_t n = 0;
    RunOnMain([&](TTransmitFileManage& manage) { n = manage.Count(); });
    return n;
}

}  // namespace kal::test
