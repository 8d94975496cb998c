#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "chatroom/hall/RegisterInfo.h"
#include "chatroom/hall/RoomPacketQueue.h"
#include "chatroom/hall/kalEncrypt.h"
#include "kalVCL/kalUdp/PackUdp.h"
#include "platform/base/IntervalTimer.h"
#include "platform/base/Tick.h"

namespace kal::room {

// The number registration's conversation with the hall servers, on a channel of its own (the
// hall does not exist yet when a new user registers). The request goes to one server every
// 2000 ms, in list order, until one answers; after the last one has had its 2000 ms the
// registration has failed.
//
// The owner calls Pump every 100 ms on its thread; everything but the receive filter runs there.
class TRegisterExchange {
public:
    static constexpr std::uint32_t kScheduleMs = 2000;
    static constexpr std::uint32_t kResendMs = 500;

    // One 10001 as it went out.
    struct Sent {
        std::uint32_t tick;
        std::uint32_t ip;
        std::uint16_t port;
    };

    // `servers` in list order (0 for a slot that did not resolve: its turn passes unsent).
    TRegisterExchange(TEncrypt& cipher, std::vector<std::uint32_t> servers, std::uint16_t portHall,
                      const Clock& clock = SystemClock::Instance());
    ~TRegisterExchange();
    TRegisterExchange(const TRegisterExchange&) = delete;
    TRegisterExchange& operator=(const TRegisterExchange&) = delete;

    // Starts the schedule: the first server's turn comes kScheduleMs from now.
    void Start(const TRegisterInfo& info);
    void Stop() { schedule_.Stop(); }
    bool Running() const { return schedule_.Enabled(); }

    // The schedule, the channel's resends, then the oldest packet received.
    void Pump();

    // A 10002 from a server that this registration asked, on the hall port.
    std::function<void(const TRegisterAnswer&)> OnAnswer;
    // Every server had its turn without an answer.
    std::function<void()> OnNoAnswer;

    const std::vector<Sent>& Sends() const { return sends_; }
    // 10002s refused: from a server not asked, or not from the hall port.
    std::size_t Ignored() const { return ignored_; }
    std::uint16_t LocalPort() const { return channel_->BoundPort(); }

private:
    void ScheduleTick();
    void HandlePacket(const TRoomPacket& packet);

    TEncrypt& cipher_;
    const std::vector<std::uint32_t> servers_;
    const std::uint16_t portHall_;
    const Clock& clock_;
    TRoomPacketQueue queue_;
    std::unique_ptr<TPackUdp> channel_;
    IntervalTimer schedule_{kScheduleMs};
    IntervalTimer resend_{kResendMs};
    std::size_t tag_ = 1;  // 1-based: the server whose turn comes next
    std::vector<std::uint8_t> request_;
    std::set<std::uint32_t> asked_;
    std::vector<Sent> sends_;
    std::size_t ignored_ = 0;
};

}  // namespace kal::room
