#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/peer/DesktopRecords.h"

namespace kal {

class DesktopCardView;
struct TDesktopEnvironment;

// One desktop-viewing session with a friend, as the manager lists it: who invited, the peer's
// user id, the session key of the links in its card and the chat window it belongs to (a
// window token of the window registry). The negotiation and the viewer are the business of
// the classes derived from this one.
class TReostHandShakeSession {
public:
    enum class Direction { OwnInvitation = 0, Received = 1 };

    TReostHandShakeSession(Direction direction, std::uint32_t peerId, std::string sessionKey,
                           std::uint32_t window)
        : direction_(direction), peerId_(peerId), key_(std::move(sessionKey)), window_(window) {}
    virtual ~TReostHandShakeSession() = default;
    TReostHandShakeSession(const TReostHandShakeSession&) = delete;
    TReostHandShakeSession& operator=(const TReostHandShakeSession&) = delete;

    Direction GetDirection() const { return direction_; }
    std::uint32_t PeerID() const { return peerId_; }
    const std::string& SessionKey() const { return key_; }
    std::uint32_t Window() const { return window_; }

    // The negotiation (TReostHandShake); a bare session only lists.
    // Accepted: false when the session ended instead (the program's stream is taken).
    virtual bool Start() { return true; }
    virtual void Decline() {}
    virtual void Cancel() {}
    virtual void Stop(std::uint32_t stopperId) {}
    // The answerer's channel addresses: the channel connects.
    virtual void TakeAnswer(const TDesktopAnswer& answer) {}
    virtual bool Running() const { return false; }

private:
    Direction direction_;
    std::uint32_t peerId_;
    std::string key_;
    std::uint32_t window_;
};

// The main window's list of desktop-viewing sessions. The main window refuses to close while
// Count() is at least 1; the chat windows and the dispatcher find a session by the peer's user
// id or by the session key of its links. Main thread only.
class TReostHandShakeManage {
public:
    TReostHandShakeManage() = default;
    TReostHandShakeManage(const TReostHandShakeManage&) = delete;
    TReostHandShakeManage& operator=(const TReostHandShakeManage&) = delete;

    // Appends a session; its index in the list (-1 for no session).
    int Add(std::unique_ptr<TReostHandShakeSession> session);
    // What the sessions that Add creates share; set by the main window before the first Add.
    void SetEnvironment(const TDesktopEnvironment* env) { env_ = env; }
    // Creates a session (TReostHandShake) and appends it; its index, -1 when nothing was made.
    // A received invitation comes with its 50015 record and the server address at its +26; an
    // own invitation (empty record) goes out with the configured messaging server address.
    int Add(TReostHandShakeSession::Direction direction, std::uint32_t peerId, std::string peerNick,
            DesktopCardView& chatView, std::uint32_t chatWindow, DesktopBytes invitation,
            std::uint32_t serverAddress);
    std::size_t Count() const { return sessions_.size(); }
    TReostHandShakeSession* GetItem(std::size_t index) const;

    TReostHandShakeSession* FindByPeer(std::uint32_t peerId) const;
    TReostHandShakeSession* FindByKey(std::string_view sessionKey) const;
    bool Exists(std::uint32_t peerId) const { return FindByPeer(peerId) != nullptr; }

    // The session leaves the list and is freed; false when none matched.
    bool RemoveByPeer(std::uint32_t peerId);
    bool RemoveByKey(std::string_view sessionKey);

    // The card's links. Each does nothing when no session has the key.
    void AcceptByKey(std::string_view sessionKey);
    void DeclineByKey(std::string_view sessionKey);
    void CancelByKey(std::string_view sessionKey);
    void StopByKey(std::string_view sessionKey, std::uint32_t stopperId);
    // The first session with the peer ends; the chat window uses it with the own id as stopper.
    void StopByPeer(std::uint32_t peerId, std::uint32_t stopperId);

    // Received commands, whole. Each acts only when the sender at +18 is the user the record
    // names, and only on a session that the command can mean: 50016 on a received invitation
    // not yet accepted, 50017 on an own invitation not yet running (a repeated answer for a
    // running session changes nothing), 50018 on the peer's first session.
    void CancelReceived(DesktopBytes record);
    void AnswerReceived(DesktopBytes record);
    void StopReceived(DesktopBytes record);

private:
    void Remove(const TReostHandShakeSession* session);
    std::vector<std::unique_ptr<TReostHandShakeSession>> sessions_;
    const TDesktopEnvironment* env_ = nullptr;
};

}  // namespace kal
