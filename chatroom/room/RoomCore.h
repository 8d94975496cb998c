#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chatroom/hall/HallPackets.h"
#include "chatroom/hall/RoomPacketQueue.h"
#include "chatroom/room/RoomArea.h"
#include "chatroom/room/RoomContext.h"
#include "chatroom/room/RoomDispatcher.h"
#include "chatroom/room/RoomView.h"
#include "platform/base/Tick.h"

namespace kal::room {

class TEncrypt;
class TkalChatCFG;
class TkalTypeCFG;

// Where the room's packets go out: the room window's acknowledged channel in the program, a
// recording fake in tests. Bytes are enciphered already.
class TRoomChannel {
public:
    virtual ~TRoomChannel() = default;
    virtual void Send(std::uint32_t address, std::uint16_t port, const hall::Bytes& sealed) = 0;
    // Called on every pump tick with the current tick (the channel's resends).
    virtual void Poll(std::uint32_t now) {}
    // Entering makes the channel active (it starts receiving); leaving makes it inactive.
    virtual void Activate() {}
    virtual void Deactivate() {}
};

// The room window's logic: the channel's receive path and queue, the 30 ms pump with the
// keep-alive and the silence limit, entering and leaving the room, the dispatcher and the
// areas that handle the codes. The window owns one, implements its view, calls OnTimer from a
// 30 ms timer and Leave from its destruction.
//
// Main thread only, except OnRoomUdpReceive (the channel's receive thread), which shares only
// the queue (under its lock), the cipher (which locks itself) and the server's address.
class TRoomCore {
public:
    static constexpr std::uint32_t kPumpInterval = 30;
    static constexpr std::size_t kBacklog = 16;
    static constexpr int kPacketsPerTick = 32;
    // How long nothing must have been dropped before the user is told that messages were.
    static constexpr std::uint32_t kDropQuiet = 1000;
    static constexpr int kKeepAliveTicks = 1000;  // the keep-alive leaves on the 1001st tick
    static constexpr std::uint32_t kSilenceLimit = 300000;
    static constexpr std::size_t kKeepAliveSize = 32;
    static constexpr std::size_t kJoinSize = 72;
    static constexpr std::size_t kLeaveSize = 26;
    static constexpr std::size_t kBigGiftSize = 216;
    static constexpr std::size_t kJoinBigGifts = 34;

    using AreaFactory =
        std::function<std::vector<std::unique_ptr<TRoomArea>>(TRoomContext&, TRoomView&)>;

    struct Options {
        TRoomView& View;
        TRoomChannel& Channel;
        TEncrypt& Cipher;
        TkalChatCFG& Config;
        TkalTypeCFG& Levels;
        const Clock& clock = SystemClock::Instance();
        // The first network adapter's address as 12 hex digits (GetMacAddress).
        std::function<std::string()> MacAddress;
        // The areas (MakeRoomAreas when empty).
        AreaFactory MakeAreas;
    };

    explicit TRoomCore(Options options);
    TRoomCore(const TRoomCore&) = delete;
    TRoomCore& operator=(const TRoomCore&) = delete;
    // Leave() is the window's to call while its view still stands.
    ~TRoomCore();

    // Entering with the two records of the admission: set-up, channel and pump on, 20013 sent.
    // A room whose port selector is not 1, 2 or 3 is not entered: the hall's notice says so
    // and the room closes. False then, and on any call after the first.
    bool EnterRoom(const hall::RoomUserRecord& self, const hall::RoomRecord& room);
    // Leaving (the window's destruction): the areas' OnLeave, then 20015; pump and channel off.
    void Leave();
    // One pump tick (every 30 ms).
    void OnTimer(std::uint32_t now);
    // The channel's receive event (any thread): packets only from the room server's address
    // and port are deciphered, checked and queued.
    void OnRoomUdpReceive(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                          std::size_t length);
    // Enciphers a command and hands it to the channel for the room server.
    void SendRoomPacket(const RoomPacket& packet);

    TRoomContext& Context() { return ctx_; }
    TRoomDispatcher& Dispatcher() { return dispatcher_; }
    bool Entered() const { return entered_; }
    bool Pumping() const { return pumping_; }
    int KeepAliveTag() const { return tag_; }
    std::uint32_t LastHeardTick() const { return lastHeardTick_; }
    std::uint32_t ServerAddr() const { return serverAddr_; }
    std::uint16_t ServerPort() const { return serverPort_; }
    std::size_t QueuedPackets() const { return queue_.Size(); }
    std::size_t QueuedBytes() const { return queue_.Bytes(); }
    std::size_t DroppedPackets() const { return queue_.Dropped(); }

private:
    void PumpQueue(std::uint32_t now);
    void TellDropped(std::uint32_t now);
    std::uint16_t PortFor(std::uint16_t selector) const;
    void SendJoin();
    void SendKeepAlive();
    void HandleKeepAliveAnswer(const RoomPacket& packet);
    void HandleJoinAnswer(const RoomPacket& packet);
    void ShowWelcome();
    void ShowChatInterval();
    void InitChat();

    Options o_;
    TRoomContext ctx_;
    TRoomDispatcher dispatcher_;
    std::vector<std::unique_ptr<TRoomArea>> areas_;
    TRoomPacketQueue queue_;

    bool entered_ = false;
    bool active_ = false;
    bool left_ = false;
    bool pumping_ = false;
    bool inTick_ = false;
    bool workingOff_ = false;      // a backlog is being worked off at the fast pace
    std::size_t droppedSeen_ = 0;  // the queue's drops at the last tick
    std::size_t droppedTold_ = 0;  // ... when the user was last told
    std::uint32_t lastDropTick_ = 0;
    int tag_ = 0;
    std::uint32_t lastHeardTick_ = 0;
    std::atomic<std::uint32_t> serverAddr_{0};
    std::atomic<std::uint16_t> serverPort_{0};
};

}  // namespace kal::room
