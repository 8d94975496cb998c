#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kalVCL/kalUdp/UniqueFd.h"
#include "messenger/core/UserRecord.h"
#include "messenger/peer/TransferCards.h"
#include "messenger/peer/TransferRecords.h"
#include "messenger/peer/TransferView.h"
#include "messenger/peer/TransmitFileManage.h"
#include "platform/base/Tick.h"

namespace kal {

class TPartialFile;
class TMoveFile;

// The part of the peer channel (TMySocket) that a transfer session uses. The program hands the
// sessions TMySocket behind this; tests hand them a fake that records and delivers records.
// OnFileData and OnFileRequest are raised on the channel's receive thread with the record
// without its type byte; destroying the channel ends those events before it returns.
class TFileChannel {
public:
    virtual ~TFileChannel() = default;
    // The other end's addresses (from the offer or the answer); the channel hears the peer only
    // from these IPs, the transfer server and a direct address it punched itself.
    virtual void SetPeerAddresses(const TPeerAddresses& peer) = 0;
    // The own LAN and public addresses, for the offer and the accepting answer.
    virtual TPeerAddresses LocalAddresses() const = 0;
    virtual void Connect() = 0;
    // Registration with the transfer server is over (it answered, or gave up): the own
    // addresses are known and the offer or the accepting answer may go out. A channel that
    // registers before it is handed over is always ready.
    virtual bool Ready() const { return true; }
    // The owner's timer tick: registration, pauses and rate.
    virtual void Step() = 0;
    virtual bool SendFileData(const std::uint8_t* record, std::size_t size) = 0;     // 0x98
    virtual bool SendFileRequest(const std::uint8_t* record, std::size_t size) = 0;  // 0x99
    std::function<void(const std::uint8_t* record, std::size_t size)> OnFileData;
    std::function<void(const std::uint8_t* record, std::size_t size)> OnFileRequest;
};

// Makes the channel of one session: own id, peer id, the relay server's address, the transfer
// server's port.
using TFileChannelFactory = std::function<std::unique_ptr<TFileChannel>(
    std::uint32_t ownId, std::uint32_t peerId, std::uint32_t relayServerIP, std::uint16_t port)>;

// Where the sessions read and write, and what they read of the settings.
struct TTransferConfig {
    std::filesystem::path ProgramDir;  // installed pictures: Images/File.gif, ...
    std::filesystem::path PartialDir;  // partial files and their resume points
    std::filesystem::path ScreensDir;  // received pictures: <ScreensDir>/<sender id>/R<name>
    std::uint16_t TransPort = 7500;    // [ServerTrans] Port
    // The program folder, the data folder's "Partial" and "Screens".
    static TTransferConfig FromFolders(std::uint16_t transPort);
};

// What the sessions of one list share: the main window, the clock, the channel maker and the
// settings. Outlives every session.
struct TTransferEnv {
    TransferHost& Host;
    const Clock& TheClock;
    TFileChannelFactory MakeChannel;
    TTransferConfig Config;
};

// The arguments of TTransmitFile.Create, as TTransmitFileManage.Add takes them.
struct TTransmitFileArgs {
    std::uint8_t Direction = 0;  // 0 this end sends, 1 this end receives
    std::uint32_t SenderId = 0;
    std::string SenderNick;
    std::uint32_t ReceiverId = 0;
    std::string ReceiverNick;
    std::string FilePath;          // sending end: full path; receiving end: the offered name
    std::uint32_t ChatWindow = 0;  // the chat window's token
    TransferCardView* ChatView = nullptr;
    TransferWindow* Window = nullptr;  // the chat window's dialogs (SaveDialog and boxes)
    TUserRecord OwnUser;
    TPeerAddresses PeerAddresses;     // receiving end: the sender's, from the offer
    std::uint32_t RelayServerIP = 0;  // sending end: the messaging server; receiving: the offer's
    std::int64_t FileSize = 0;        // receiving end only
    std::string FileKey;              // receiving end only
    std::string TransferKey;          // receiving end only
    std::uint8_t Kind = 0;            // 0 file, 1 screenshot picture

    // The arguments of a received offer (direction 1) in the window of the sender.
    static TTransmitFileArgs FromOffer(const TFileOffer& offer, const std::string& senderNick,
                                       const TUserRecord& own, std::uint32_t chatWindow,
                                       TransferCardView* view, TransferWindow* window);
};

// A received offer's file key names its partial file: exactly 32 hexadecimal digits.
bool IsFileKey(std::string_view key);
// Why a received offer cannot be taken (it is declined unlisted), or nothing when it can: a
// file key that is not 32 hexadecimal digits, a size below 0 or of 2^31 bytes or more (window
// positions are 32-bit on the wire), an unknown kind, no transfer key.
std::optional<std::string> OfferRefusal(const TTransmitFileArgs& args);

// One file or screenshot moving between two friends, on either end. The receiving end drives
// the exchange: 20 channels each walk a 19,500-byte window block by block; the sending end only
// answers requests. Data and requests arrive on the peer channel's receive thread; everything
// else runs on the main thread. The window state, the partial file and the sender's buffers are
// guarded by one lock per session; card updates due on the receive thread are posted to the
// main thread.
class TTransmitFile : public TTransmitFileSession {
public:
    struct Channel {
        std::uint32_t WinStart = 0;
        std::uint32_t RecvPos = 0;
        std::uint32_t WinEnd = 0;
        std::uint32_t LastTick = 0;
    };

    // Creates a session (TTransmitFile.Create). The sending end opens and digests the file,
    // sends the offer and shows its card; the receiving end connects its channel and shows its
    // card (a picture starts at once). Nothing and an error text when the file cannot be sent
    // or the offer cannot be taken; no offer goes out then.
    static std::unique_ptr<TTransmitFile> Create(TTransferEnv& env, const TTransmitFileArgs& args,
                                                 std::string* error = nullptr);
    ~TTransmitFile() override;

    // Receiving end: the user accepted (or a picture arrived); sending end: the accepting answer
    // arrived. False when the user cancelled the save dialog or the partial file failed.
    bool Start();
    // Receiving end: asks for one block and moves the channel on (TTransmitFile.RequestBlock).
    void RequestBlock(std::uint32_t channel, std::uint32_t position, std::uint32_t windowEnd);
    // The channel's events (receive thread).
    void OnFileData(TransferBytes record);
    void OnFileRequest(TransferBytes record);
    // Sending end: answers one request with one data record.
    void Send(std::uint32_t windowStart, std::uint32_t position, std::uint32_t windowEnd,
              std::uint32_t channel);

    // The endings (Stop and Cancel take effect one second later, in Step; Decline at once).
    void Stop(std::uint32_t stoppedBy);
    void Cancel();
    void Decline();
    // The other end can no longer answer: the session ends at once, its card says why, and
    // nothing goes to the other end. False (nothing done) while the mover runs or once ended.
    bool Lose(TransferCards::Lost why);
    // A Stop or Cancel that waits for its second runs now (the program is closing).
    void EndNow();
    // The sending end's answer arrived: the peer's addresses, then Connect.
    void Answered(const TPeerAddresses& peer);
    // Receiving end: all data is in, or sending end: 50006 arrived. Creates the mover once.
    void Complete();

    // The main window's timer: the channel's step, the endings whose second has passed, and,
    // on the receiving end, a new request for every channel idle longer than intervalMs.
    void Step(std::uint32_t intervalMs);
    // True once a Stop or Cancel has run its course; the list then removes the session.
    bool Ended() const;
    // True while a Stop or Cancel waits for its second.
    bool Ending() const;
    // True while the mover runs; the session is not stopped or removed meanwhile.
    bool MoverRunning() const;
    // Waits for the mover thread (tests, and removal of a session whose window closes).
    void WaitForMover();
    // The window is going away: no more card changes or dialogs.
    void DetachWindow();

    // --- card (main thread) ---
    void ShowCard();
    void ShowProgress();
    void ShowComplete();
    void ShowMoving();

    // --- what the list, the card and the tests read ---
    std::uint8_t Direction() const { return args_.Direction; }
    std::uint8_t Kind() const { return args_.Kind; }
    std::uint32_t SenderId() const { return args_.SenderId; }
    std::uint32_t ReceiverId() const { return args_.ReceiverId; }
    std::uint32_t PeerId() const {
        return args_.Direction == 0 ? args_.ReceiverId : args_.SenderId;
    }
    const std::string& FilePath() const { return args_.FilePath; }
    const std::string& DestPath() const { return destPath_; }
    std::int64_t FileSize() const { return fileSize_; }
    const std::string& FileKey() const { return fileKey_; }
    bool Started() const;
    bool Finished() const;
    bool Moving() const;
    std::int64_t Done() const;
    std::int64_t FirstDone() const;
    std::int64_t ResumePoint() const;
    std::int64_t NextWindow() const;
    std::uint32_t ChannelCount() const;
    Channel ChannelState(std::uint32_t channel) const;  // 1..20
    // The partial file of this session: <PartialDir>/<FileKey>.
    std::filesystem::path PartialPath() const;

    // --- the mover's side (TMoveFile) ---
    // Moving := 1 and the mover started, unless it was already (under the session's lock).
    bool CreateMover();
    // The mover thread's work: the partial file moved into place (receiving end), then the
    // completion handed to the main thread.
    void MoverExecute();

private:
    enum class Pending { None, Stop, Cancel };

    TTransmitFile(TTransferEnv& env, const TTransmitFileArgs& args);
    bool OpenSource(std::string* error);
    void SendOffer();
    void BindChannel();
    TransferCards::Facts CardFacts() const;
    // Receiving end, Start's first step: the destination and the partial file.
    bool PrepareDestination();
    void SetUpWindows();  // under lock_
    void RequestBlockLocked(std::uint32_t c, std::uint32_t position, std::uint32_t windowEnd);
    void SendLocked(std::uint32_t windowStart, std::uint32_t position, std::uint32_t windowEnd,
                    std::uint32_t c);
    bool LoadWindow(std::uint32_t c, std::uint32_t windowStart, std::uint32_t windowEnd);
    std::int64_t ResumePointLocked() const;
    void ProgressDueLocked();  // posts ShowProgress at most every 250 ms
    void AllDataIn();          // main thread: 50006 and the mover
    void RunEnding();          // the Stop or Cancel whose second has passed
    void EndCard(TransferCards::Ending e, const std::string& noticeNick);
    // The card's picture, status and action show an ending; false when there is no file card.
    bool ShowEnded(const std::string& status, const std::string& action);
    void SendCommand(const std::vector<std::uint8_t>& record);
    void PersistPoint();
    void SendAnswer();
    void Post(std::function<void()> task);
    void Finish(bool moved, const std::string& error);
    TransferCardView* View() const { return args_.ChatView; }
    std::uint32_t Now() const { return env_.TheClock.Now(); }

    TTransferEnv& env_;
    TTransmitFileArgs args_;
    std::string fileKey_;
    std::string destPath_;
    std::int64_t fileSize_ = 0;
    // Set when the session is destroyed; tasks posted to the main thread check it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    const std::weak_ptr<bool> weakAlive_ = alive_;  // what other threads copy into their tasks

    mutable std::mutex lock_;  // the window state, the files and the sender's buffers
    bool started_ = false;
    bool finished_ = false;
    bool moving_ = false;
    bool ending_ = false;  // a Stop or Cancel has begun: no more data either way
    std::int64_t done_ = 0;
    std::int64_t firstDone_ = 0;
    std::uint32_t startTick_ = 0;
    bool startTickSet_ = false;
    std::int64_t elapsed_ = 0;
    std::int64_t lastProgress_ = 0;
    bool progressPosted_ = false;
    std::array<Channel, kChannelCount + 1> channels_{};  // 1..20
    std::int64_t nextWindow_ = 0;
    std::uint32_t channelCount_ = 0;
    std::unique_ptr<TPartialFile> partial_;  // receiving end
    UniqueFd source_;                        // sending end
    struct Window {
        std::int64_t Start = -1, End = -1;
        std::array<std::uint8_t, kWindowSize> Bytes;  // filled by each read before use
    };
    std::unique_ptr<std::array<Window, kChannelCount + 1>> buffers_;  // sending end
    // The block exchange's records, written in place for every block (under lock_).
    TTransferKeyField keyField_;  // set once, before the channel's events are bound
    std::array<std::uint8_t, TFileDataRecord::kSize> dataOut_{};
    std::array<std::uint8_t, TFileRequestRecord::kSize> requestOut_{};
    std::int64_t persistedPoint_ = -1;
    std::uint32_t lastPersist_ = 0;

    // Main thread only.
    Pending pending_ = Pending::None;
    std::uint32_t pendingStoppedBy_ = 0;
    std::uint32_t pendingSince_ = 0;
    bool ended_ = false;
    bool moveFailed_ = false;
    bool offerSent_ = false;
    bool answerPending_ = false;

    std::unique_ptr<TFileChannel> peer_;
    std::unique_ptr<TMoveFile> mover_;
    friend class TMoveFile;
};

}  // namespace kal
