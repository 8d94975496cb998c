#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "chatroom/hall/HallPackets.h"
#include "chatroom/hall/HallUserInfo.h"
#include "chatroom/hall/RoomHallView.h"
#include "chatroom/hall/RoomPacketQueue.h"
#include "platform/base/IntervalTimer.h"
#include "platform/base/Tick.h"

namespace kal::room {

class TEncrypt;
class TkalChatCFG;

// Where the hall's packets go out: the hall's acknowledged channel in the program, a recording
// fake in tests. Bytes are enciphered already.
class THallChannel {
public:
    virtual ~THallChannel() = default;
    virtual void Send(std::uint32_t address, std::uint16_t port, const hall::Bytes& sealed) = 0;
    // Called from every timer pass with the current tick (the channel's resends).
    virtual void Poll(std::uint32_t now) {}
};

// The room hall's logic: finds a hall server, logs in, keeps the hall alive, restarts the
// program when the hall is lost, carries the hall requests of other windows and the way into
// a room. The hall window owns one, shows its state through TRoomHallView and turns clicks
// into calls; tests drive it headless on a fake clock.
//
// Main thread only, except OnHallUdpReceive (the channel's receive thread), which shares only
// the queue (under its lock) and the cipher (which locks itself).
class TRoomHallCore {
public:
    static constexpr std::uint32_t kPumpInterval = 100;
    static constexpr std::uint32_t kProbeInterval = 3000;
    static constexpr std::uint32_t kKeepAliveInterval = 30000;
    static constexpr std::uint32_t kRoomCloseInterval = 1000;
    static constexpr std::uint32_t kSilenceLimit = 300000;
    static constexpr std::uint32_t kLoginAnswerLimit = 12000;
    static constexpr std::uint32_t kEnterClickGap = 3000;
    static constexpr std::uint32_t kRoomCloseGap = 1500;
    static constexpr std::uint32_t kRoomCloseWait = 1000;
    static constexpr int kProbePasses = 3;

    struct Options {
        TRoomHallView& View;
        THallChannel& Channel;
        TEncrypt& Cipher;
        TkalChatCFG& Config;
        THallUserInfo& User;
        // Where a registered user's id is kept after the login; empty: LoginInfo.dat in the
        // data folder.
        std::filesystem::path LoginInfo;
        // Ends the program and starts it again without arguments.
        std::function<void()> Restart;
        const Clock& clock = SystemClock::Instance();
    };

    explicit TRoomHallCore(Options options);
    TRoomHallCore(const TRoomHallCore&) = delete;
    TRoomHallCore& operator=(const TRoomHallCore&) = delete;

    // Window creation: state, timers (pump, keep-alive, room close) and the caption.
    void Create();
    // First showing: the probes start.
    void Show();
    // The window's destruction: the logout when a hall server answered. Nothing runs after it.
    void Destroy();
    // The program's one timer, called often (every 50 ms) with the current tick.
    void OnTimer(std::uint32_t now);

    // The channel's receive event (any thread): deciphers, checks and queues one datagram.
    void OnHallUdpReceive(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                          std::size_t length);

    // "房间大厅(<id>)", or "房间大厅(游客登录)" for a guest.
    std::string Caption() const;
    // The page links: true when the address is one of ours (and navigation must not happen).
    bool HandlePageLink(std::string_view address);
    // A room click (or the messaging client's request) with the entry mode to send.
    void RequestRoomEntry(std::uint32_t roomId, std::uint8_t entryMode);
    void SendDeleteFavourite(std::uint32_t roomId);
    // The own-details window's change (19021).
    void SendSelfInfo(const TSelfInfoChange& change);
    // The room password dialog's OK.
    void OnRoomPassword(std::uint32_t roomId, std::string_view password);
    // The room window asks to be closed; done by the next room-close tick.
    void OnRoomClosed();
    // Leaves the open room; waits first (without blocking) when a room closed moments ago.
    void CloseCurrentRoom();
    // The window asks whether it may close.
    bool CloseQuery();
    // The room window has joined its room (1927): the page learns the open room.
    void RoomJoined();

    bool HallAnswered() const { return hallAnswered_; }
    bool LoggedIn() const { return loggedIn_; }
    std::uint32_t HallServerAddr() const { return hallServerAddr_; }
    std::uint16_t HallPort() const { return hallPort_; }
    std::uint32_t RoomServerAddr() const { return roomServerAddr_; }
    std::uint16_t RoomServerPort() const { return roomServerPort_; }
    std::uint32_t LoginToken() const { return loginToken_; }
    bool AskExit() const { return askExit_; }
    std::size_t QueuedPackets() const;

    // The page address with exactly the three query keys (any query or fragment of the
    // server's address dropped); empty when the address is not http or https.
    static std::string HallPageUrl(std::string_view address, const THallUserInfo& user);
    // The room background folder for a page address.
    static std::string RoomBgFolderFor(std::string_view address);

private:
    void PumpHallQueue();
    void HandleHallPacket(const TRoomPacket& packet);
    bool FromHallServer(const TRoomPacket& packet) const;
    bool IsListedHallServer(std::uint32_t address) const;

    void ProbeTimerTick();
    void SendProbe();
    void HandleProbeAnswer(const TRoomPacket& packet);
    void SendHallLogin();
    void HandleHallLoginAnswer(const hall::LoginAnswer& answer);
    void LoadHallPage(std::string_view address);
    void DoTimer();
    void HandleRestartOrder(std::uint32_t userId);
    void HandleFavouriteDeleted(const hall::FavouriteDeleted& answer);

    void SendRoomServerRequest(std::uint32_t roomId);
    void HandleRoomServerAnswer(const hall::RoomServerAnswer& answer);
    void SendEnterRoom(std::uint32_t roomId, std::string_view roomPassword, std::uint16_t port,
                       std::uint32_t address);
    void HandleEnterRoomAnswer(hall::EnterRoomAnswer answer);
    void FinishCloseRoom();
    void tmr1Timer();

    void SendToHall(hall::Bytes plain);
    void SendTo(std::uint32_t address, std::uint16_t port, hall::Bytes plain);
    // A message box, then the restart; nothing of the hall runs after it.
    void FailAndRestart(const std::string& text);
    void Restart();
    void StopTimers();
    std::uint32_t Now() const { return o_.clock.Now(); }

    Options o_;

    TRoomPacketQueue queue_{o_.Cipher};

    IntervalTimer pumpTimer_{kPumpInterval};
    IntervalTimer probeTimer_{kProbeInterval};
    IntervalTimer keepAliveTimer_{kKeepAliveInterval};
    IntervalTimer roomCloseTimer_{kRoomCloseInterval};
    int probeTag_ = 0;

    bool hallAnswered_ = false;
    bool loggedIn_ = false;
    bool restarting_ = false;
    bool destroyed_ = false;
    std::uint32_t hallServerAddr_ = 0;
    std::uint16_t hallPort_ = 0;
    std::array<std::uint16_t, 3> roomPorts_{};
    std::uint32_t lastHallHeardTick_ = 0;
    std::uint32_t loginToken_ = 0;
    std::optional<std::uint32_t> loginAnswerDue_;
    bool askExit_ = true;
    bool forceClose_ = false;

    std::uint32_t roomServerAddr_ = 0;
    std::uint16_t roomServerPort_ = 0;
    std::uint8_t entryMode_ = 0;
    // The room of the last 20007 until its 20008 came.
    std::optional<std::uint32_t> roomServerAsked_;
    std::uint32_t lastEnterClickTick_ = 0;
    std::uint32_t lastRoomCloseTick_ = 0;
    bool roomClosePending_ = false;
    // A room close waiting out the gap after the last one, and the entry asked for with it.
    std::optional<std::uint32_t> roomCloseDue_;
    std::optional<std::uint32_t> entryAfterClose_;
};

}  // namespace kal::room
