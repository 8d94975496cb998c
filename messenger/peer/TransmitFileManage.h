#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kal {

// One file or picture transfer with a friend, as the manager lists it: who offered it, what it
// carries, its file key (MD5 hex, the key of the links in its card) and the chat window it
// belongs to (a window token of the window registry). The transfer itself, its offer, answer
// and data windows, is the business of the classes derived from this one.
class TTransmitFileSession {
public:
    enum class Direction { OwnOffer = 0, Received = 1 };
    enum class Kind { File = 0, Picture = 1 };

    TTransmitFileSession(Direction direction, Kind kind, std::string fileKey, std::uint32_t window,
                         std::uint32_t partnerId)
        : direction_(direction),
          kind_(kind),
          fileKey_(std::move(fileKey)),
          window_(window),
          partnerId_(partnerId) {}
    virtual ~TTransmitFileSession() = default;
    TTransmitFileSession(const TTransmitFileSession&) = delete;
    TTransmitFileSession& operator=(const TTransmitFileSession&) = delete;

    Direction GetDirection() const { return direction_; }
    Kind GetKind() const { return kind_; }
    const std::string& FileKey() const { return fileKey_; }
    std::uint32_t Window() const { return window_; }
    std::uint32_t PartnerID() const { return partnerId_; }

protected:
    // An own offer learns its key once the file is chosen and digested.
    void SetFileKey(std::string key) { fileKey_ = std::move(key); }

private:
    Direction direction_;
    Kind kind_;
    std::string fileKey_;
    std::uint32_t window_;
    std::uint32_t partnerId_;
};

// The main window's list of transfer sessions. The main window refuses to close while Count()
// is at least 1 and stops its transfer timer when it is 0; the chat windows and the dispatcher
// find a session by its file key (letters compared without regard to case) or by the chat
// window it belongs to. Main thread only.
class TTransmitFileManage {
public:
    TTransmitFileManage() = default;
    TTransmitFileManage(const TTransmitFileManage&) = delete;
    TTransmitFileManage& operator=(const TTransmitFileManage&) = delete;

    // Appends a session; its index in the list (-1 for no session).
    int Add(std::unique_ptr<TTransmitFileSession> session);
    std::size_t Count() const { return sessions_.size(); }
    TTransmitFileSession* GetItem(std::size_t index) const;

    TTransmitFileSession* FindByKey(std::string_view fileKey) const;
    TTransmitFileSession* FindForWindow(std::uint32_t window) const;
    bool ExistsForWindow(std::uint32_t window) const { return FindForWindow(window) != nullptr; }

    // The session leaves the list (and is freed) without any notice; false when none matched.
    bool RemoveByKey(std::string_view fileKey);
    bool RemoveForWindow(std::uint32_t window);

private:
    std::vector<std::unique_ptr<TTransmitFileSession>> sessions_;
};

}  // namespace kal
