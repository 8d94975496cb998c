#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kal {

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
    std::size_t Count() const { return sessions_.size(); }
    TReostHandShakeSession* GetItem(std::size_t index) const;

    TReostHandShakeSession* FindByPeer(std::uint32_t peerId) const;
    TReostHandShakeSession* FindByKey(std::string_view sessionKey) const;
    bool Exists(std::uint32_t peerId) const { return FindByPeer(peerId) != nullptr; }

    // The session leaves the list and is freed; false when none matched.
    bool RemoveByPeer(std::uint32_t peerId);
    bool RemoveByKey(std::string_view sessionKey);

private:
    std::vector<std::unique_ptr<TReostHandShakeSession>> sessions_;
};

}  // namespace kal
