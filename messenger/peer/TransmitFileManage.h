#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/peer/TransferCards.h"
#include "messenger/peer/TransferRecords.h"

namespace kal {

class TTransmitFile;
struct TTransferEnv;
struct TTransmitFileArgs;

// One file or picture transfer with a friend, as the manager lists it: who offered it, what it
// carries, its transfer key (the key of every command and of the links in its card) and the
// chat window it belongs to (a window token of the window registry). TTransmitFile is the
// transfer itself.
class TTransmitFileSession {
public:
    enum class Direction { OwnOffer = 0, Received = 1 };
    enum class Kind { File = 0, Picture = 1 };

    TTransmitFileSession(Direction direction, Kind kind, std::string transferKey,
                         std::uint32_t window, std::uint32_t partnerId)
        : direction_(direction),
          kind_(kind),
          key_(std::move(transferKey)),
          window_(window),
          partnerId_(partnerId) {}
    virtual ~TTransmitFileSession() = default;
    TTransmitFileSession(const TTransmitFileSession&) = delete;
    TTransmitFileSession& operator=(const TTransmitFileSession&) = delete;

    Direction GetDirection() const { return direction_; }
    Kind GetKind() const { return kind_; }
    const std::string& TransferKey() const { return key_; }
    std::uint32_t Window() const { return window_; }
    std::uint32_t PartnerID() const { return partnerId_; }

protected:
    // An own offer learns its key once the file is chosen and digested.
    void SetTransferKey(std::string key) { key_ = std::move(key); }

private:
    Direction direction_;
    Kind kind_;
    std::string key_;
    std::uint32_t window_;
    std::uint32_t partnerId_;
};

// The main window's list of transfer sessions, both directions mixed, in the order of Add. The
// list owns its sessions: one that leaves it is destroyed. The main window refuses to close
// while Count() is at least 1 and stops its transfer timer when it is 0; the chat windows and
// the dispatcher find a session by its transfer key (letters compared without regard to case)
// or by the chat window it belongs to. Main thread only.
class TTransmitFileManage {
public:
    // A list whose sessions are only listed (no transfers can be added through Add(args)).
    TTransmitFileManage();
    // A list that creates transfers in `env`, which outlives it.
    explicit TTransmitFileManage(TTransferEnv& env);
    ~TTransmitFileManage();
    TTransmitFileManage(const TTransmitFileManage&) = delete;
    TTransmitFileManage& operator=(const TTransmitFileManage&) = delete;

    // Appends a session; its index in the list (-1 for no session).
    int Add(std::unique_ptr<TTransmitFileSession> session);
    // TTransmitFileManage.Add: creates the transfer (an own offer sends 50001 and shows its
    // card; a received one shows its card) and appends it. -1, with the reason in `error`, when
    // it could not be created: a file that cannot be read or is 2 GB or larger (own offer), or
    // a received offer that the list declined with 50002 (a key that is not 32 hexadecimal
    // digits, a size below 0 or of 2 GB or more, an unknown kind).
    int Add(const TTransmitFileArgs& args, std::string* error = nullptr);
    std::size_t Count() const { return sessions_.size(); }
    TTransmitFileSession* GetItem(std::size_t index) const;

    TTransmitFileSession* FindByKey(std::string_view transferKey) const;
    TTransmitFileSession* FindForWindow(std::uint32_t window) const;
    bool ExistsForWindow(std::uint32_t window) const { return FindForWindow(window) != nullptr; }
    // The transfer with that key, nothing for none (or a session that is only listed).
    TTransmitFile* FindTransfer(std::string_view transferKey) const;

    // The session leaves the list (and is freed) without any notice; false when none matched.
    // A session whose mover runs leaves once the move has ended.
    bool RemoveByKey(std::string_view transferKey);
    bool RemoveForWindow(std::uint32_t window);

    // --- the operations of the links, the commands and the windows ---
    // The card links (and the other callers): "TFAccept_" starts the receiving session;
    // "TFCancel_" cancels an own offer; "TFdecline_" declines a received one; "TFStop_" stops
    // a transfer under way (stoppedBy = the own id). Stop and Cancel take effect one second
    // later (the timer), after which the session leaves the list; a declined session leaves
    // at once. A session whose mover runs is not stopped: it is completing.
    void AcceptByKey(std::string_view transferKey);
    void CancelByKey(std::string_view transferKey);
    void DeclineByKey(std::string_view transferKey);
    void StopByKey(std::string_view transferKey, std::uint32_t stoppedBy);
    // The sending end's completion (Finished and one mover, however often it is called).
    void CompleteByKey(std::string_view transferKey);
    // A command 50002, 50004, 50005 or 50006 as the dispatcher hands it over. It acts only on a
    // session whose peer sent it (+18): 50002 and 50006 on a sending session, 50004 on a
    // receiving one, 50005 on either when +30 names the peer too. Anything else is dropped.
    void CommandReceived(TransferBytes record);
    // 50002: a decline shows the refusal and removes the session; an accept starts it.
    void AnswerReceived(TransferBytes record);
    // The chat window closes: every session of the window ends (a started one is stopped with
    // ownId, an own unanswered offer cancelled, a received unanswered offer declined) and leaves
    // the list; the window's view is not touched any more.
    void StopForWindow(std::uint32_t window, std::uint32_t ownId);
    // The other end of these sessions can no longer answer (TTransmitFile::Lose): the friend
    // peerId went offline, or (Lost) the own session ended for all of them. The sessions end
    // at once, their cards say why, and they leave the list; one whose mover runs completes.
    void LoseForPeer(std::uint32_t peerId, TransferCards::Lost why);
    void LoseAll(TransferCards::Lost why);
    // The program closes: every session ends as its window's closing would end it, at once.
    void EndAll(std::uint32_t ownId);
    // WM_CHAT_TRANSFER_DONE: the completed session leaves the list.
    void TransferDone(std::string_view transferKey) { RemoveByKey(transferKey); }

    // The 50 ms timer: channel steps, endings that are due (and their removal), and new
    // requests for overdue blocks of every started receiving session.
    void TransmitFileGet(std::uint32_t intervalMs);

private:
    std::vector<std::unique_ptr<TTransmitFileSession>>::iterator Find(std::string_view key);
    void Erase(std::vector<std::unique_ptr<TTransmitFileSession>>::iterator it);
    // Ends the sessions that `match` selects with `end` (true: the session has ended) and
    // removes them.
    void EndWhere(const std::function<bool(const TTransmitFileSession&)>& match,
                  const std::function<bool(TTransmitFile&)>& end);

    TTransferEnv* env_ = nullptr;
    std::vector<std::unique_ptr<TTransmitFileSession>> sessions_;
};

}  // namespace kal
