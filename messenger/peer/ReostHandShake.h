#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messenger/core/UserRecord.h"
#include "messenger/peer/DesktopRecords.h"
#include "messenger/peer/DesktopStreamControl.h"
#include "messenger/peer/MySocket.h"
#include "messenger/peer/ReostHandShakeManage.h"
#include "messenger/peer/TransferView.h"
#include "platform/base/Tick.h"

namespace kal {

// The transcript of a chat window as a desktop session's card uses it: the transfer card's
// operations and one more. Main thread only.
class DesktopCardView : public TransferCardView {
public:
    // In one step of the page: the element's inner HTML := its current inner text (as text)
    // followed by html, so that its links disappear and nothing runs in between.
    virtual void MarkText(const std::string& id, const std::string& html) = 0;
};

// What every desktop session of the program shares: the own user, the configuration's parts it
// reads, the command sender, the one stream and the channels' transports. The main window owns
// it; tests fill it with recording fakes.
struct TDesktopEnvironment {
    const TUserRecord* OwnUser = nullptr;
    std::string ProgramDir;             // the folder that holds Images/ (no final separator)
    std::uint32_t MessagingServer = 0;  // the configured server address, network order
    std::uint32_t TransferPort = 0;     // ServerTrans port
    // A command record (50015-50018) enciphered to the messaging server (TkalUDP.SendEnc).
    std::function<void(const std::vector<std::uint8_t>&)> SendCommand;
    DesktopStreamControl* Stream = nullptr;
    const Clock* Time = &SystemClock::Instance();
    // The socket of a new session channel; empty for the program's UDP transport.
    std::function<std::unique_ptr<PeerTransport>()> MakeTransport;
};

// One desktop session on one side: sharer (own invitation) or viewer (invitation received).
// It negotiates through the messaging server, keeps its card in the chat transcript up to date
// and owns the session's peer channel. Created, found and freed by TReostHandShakeManage.
class TReostHandShake final : public TReostHandShakeSession {
public:
    // `invitation` is the received 50015 for a viewer (the sharer's addresses and screen);
    // nothing for an own invitation, which goes out to `serverAddress` at once.
    TReostHandShake(const TDesktopEnvironment& env, Direction direction, std::uint32_t peerId,
                    std::string peerNick, DesktopCardView& chatView, std::uint32_t chatWindow,
                    const TDesktopInvite& invitation, std::uint32_t serverAddress);
    ~TReostHandShake() override;

    // The session key: "V", the peer id, "_" and the tick count.
    static std::string MakeSessionKey(std::uint32_t peerId, std::uint32_t tick);
    // The card and the notices, as they are appended.
    std::string CardHtml() const;
    std::string NoticeHtml(bool accepted, const std::string& closingText) const;

    bool Start() override;
    void Decline() override;
    void Cancel() override;
    void Stop(std::uint32_t stopperId) override;
    void TakeAnswer(const TDesktopAnswer& answer) override;
    bool Running() const override { return running_; }

    std::uint32_t PeerScreenWidth = 0;
    std::uint32_t PeerScreenHeight = 0;
    std::string ImageElementId() const { return "Image_" + SessionKey(); }
    std::string ActionElementId() const { return "Action" + SessionKey(); }
    std::uint32_t ServerAddress() const { return serverAddress_; }
    TMySocket& Socket() { return *socket_; }

private:
    std::uint32_t OwnId() const { return env_.OwnUser->UserID; }
    bool Sharer() const { return GetDirection() == Direction::OwnInvitation; }
    std::string Picture(const char* name) const;
    std::string Nick() const;
    TPeerAddresses OwnAddresses() const;
    void SendInvitation();
    void SendAnswer(bool accept);
    void SendCancelOrStop(std::uint32_t code);
    void ClosePicture();
    void Mark(const char* marker);
    void AppendNotice(bool accepted, const char* closingText);

    const TDesktopEnvironment& env_;
    const std::string peerNick_;
    DesktopCardView& view_;
    const std::uint32_t serverAddress_;
    std::unique_ptr<TMySocket> socket_;
    bool running_ = false;
    bool ownsStream_ = false;  // this session started the program's stream and must end it
};

}  // namespace kal
