#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kalVCL/kalUdp/Udp.h"
#include "platform/base/IntervalTimer.h"
#include "platform/base/Tick.h"

namespace kal {

// Media datagram: +0 u32 magic 0xF1234567, +4 u32 sequence (per channel), +8 u16 payload
// length, +10 u8 channel 1..32, +11 payload. Well-formed only when exactly 11 + length bytes.
inline constexpr std::uint32_t kMediaMagic = 0xF1234567;
inline constexpr std::size_t kMediaHeaderSize = 11;
// Resend request: +0 u32 magic 0xF7654321, +4 u32 missing sequence, +8 u8 channel; 9 bytes.
inline constexpr std::uint32_t kNackMagic = 0xF7654321;
inline constexpr std::size_t kNackSize = 9;
inline constexpr int kMediaChannels = 32;

// A well-formed media datagram, pointing into the bytes it was read from.
struct TMediaDatagram {
    std::uint32_t seq = 0;
    std::uint8_t channel = 0;
    const std::uint8_t* payload = nullptr;
    std::size_t payloadLen = 0;
};
// A 9-byte resend request.
struct TMediaNack {
    std::uint32_t seq = 0;
    std::uint8_t channel = 0;
};

// The media datagram in `data`, or nothing when it is not one (GetData). The channel
// is not judged here.
std::optional<TMediaDatagram> GetData(const std::uint8_t* data, std::size_t len);
// The resend request in `data`, or nothing.
std::optional<TMediaNack> GetNack(const std::uint8_t* data, std::size_t len);
// A media datagram's bytes (header and payload), for peers and tests.
std::vector<std::uint8_t> MakeMediaDatagram(std::uint8_t channel, std::uint32_t seq,
                                            const std::uint8_t* payload, std::size_t len);
std::vector<std::uint8_t> MakeNack(std::uint8_t channel, std::uint32_t seq);

// The endpoint that carries audio and video between a client and the media relay: numbered
// datagrams on channels 1..32 (1 video chunks, 2 audio packets), a ring of what was sent on
// each channel to answer resend requests from, gap detection on receive and resend requests
// for the gaps, asked twice, one scan apart. Numbers run 0..kLastSeq and start over, so they are
// compared modulo kLastSeq + 1, and a gap is recorded only within the window: no datagram can
// make the receive path loop longer than the window under the lock. A number past kLastSeq is
// no sender's and is dropped.
//
// Traffic is exchanged with one peer (the relay's address): media and raw datagrams go there,
// and everything from any other address or port is dropped unseen, so a stranger can neither
// feed media in, nor draw resends toward itself, nor open gaps to be asked for.
//
// Threads: DoRecv on the socket's receive thread; SendData on producer threads; Step on the
// owner's (main) thread; SetPeer and SetActive by one thread at a time (the owner's, or the
// receive thread of the owner's other socket when an answer opens this one).
class TBufferUDP : public TUDP {
public:
    // A delivered media payload; the bytes live only during the call.
    using DataEvent =
        std::function<void(std::uint8_t channel, const std::uint8_t* payload, std::size_t len)>;

    static constexpr std::uint32_t kSlotCount = 200;
    static constexpr std::uint32_t kSlotSize = 2048;
    static constexpr std::uint32_t kScanIntervalMs = 100;
    static constexpr std::uint32_t kResendDelayMs = 500;
    static constexpr std::int32_t kTries = 2;
    static constexpr std::uint32_t kChannelIdleMs = 180000;
    static constexpr std::uint32_t kWindow = 300;
    static constexpr std::uint32_t kMissingEntries = 1000;
    static constexpr int kRingHitLimit = 10;
    static constexpr std::uint32_t kLastSeq = 0xFFFFFFFA;

    explicit TBufferUDP(std::uint32_t slotCount = kSlotCount, std::uint32_t slotSize = kSlotSize,
                        const Clock& clock = SystemClock::Instance());
    ~TBufferUDP() override;

    // The relay's address: where SendData and SendRaw go, and the only sender taken in.
    // 0:0 takes datagrams from anyone (nothing is sent then).
    void SetPeer(std::uint32_t ip, std::uint16_t port);
    std::uint32_t PeerIP() const { return peerIP_.load(); }
    std::uint16_t PeerPort() const { return peerPort_.load(); }

    // Switching on or off clears every channel's sequence state (the rings stay); the scan
    // runs only while on.
    void SetActive(bool value) override;

    // Numbers `len` payload bytes on `channel`, keeps them in the ring and sends them to the
    // peer as one media datagram. False (nothing sent, no number used) for channel 0 or above
    // 32, for a payload that does not fit a ring slot (more than SlotSize - 11 bytes), or when
    // no peer is set.
    bool SendData(std::uint8_t channel, const std::uint8_t* payload, std::size_t len);
    // A raw datagram (registrations, subscriptions) to the peer.
    bool SendRaw(const void* data, std::size_t len);
    std::size_t MaxPayload() const { return slotSize_ - kMediaHeaderSize; }

    // The receive path (see the class comment); raw datagrams from the peer go to OnRecv.
    void DoRecv(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                std::size_t len) override;

    // The 100 ms missing scan, run when due on the owner's timer.
    void Step(std::uint32_t now);

    DataEvent OnData;

    // State, for owners and tests (each read under the lock).
    std::uint32_t NextSendSeq(std::uint8_t channel) const;
    std::uint32_t LastRecvSeq(std::uint8_t channel) const;
    std::size_t MissingCount(std::uint8_t channel) const;
    bool HasRing(std::uint8_t channel) const;
    int RingHits() const;
    // Moves a channel's send counter, so that the wrap can be reached without four billion
    // sends.
    void SetNextSendSeq(std::uint8_t channel, std::uint32_t seq);

private:
    // Plain data, so that the 32 tables are cleared and made by one memset each.
    struct MissingEntry {
        std::uint32_t Seq;  // 0 = empty
        std::uint32_t SenderIP;
        std::uint16_t SenderPort;
        std::int32_t Tries;
        std::uint32_t Time;
    };
    struct Channel {
        std::unique_ptr<std::uint8_t[]> Ring;
        std::uint32_t NextSendSeq = 0;
        std::uint32_t LastRecvSeq = 0;
        std::uint32_t LastRecvTime = 0;
        std::vector<MissingEntry> Missing;
    };

    static bool ValidChannel(std::uint8_t channel) {
        return channel >= 1 && channel <= kMediaChannels;
    }
    Channel& ChannelOf(std::uint8_t channel) { return channels_[channel - 1]; }
    const Channel& ChannelOf(std::uint8_t channel) const { return channels_[channel - 1]; }
    std::uint8_t* Slot(Channel& ch, std::uint32_t seq) const;
    bool SlotHolds(Channel& ch, std::uint32_t seq) const;

    void ClearSequenceState();
    void ResetChannel(Channel& ch, std::uint32_t seq);
    void ReceiveMedia(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                      std::size_t len, const TMediaDatagram& media);
    void AnswerNack(std::uint32_t ip, std::uint16_t port, const TMediaNack& nack);
    void ScanMissing(std::uint32_t now);  // under lock_
    bool FromPeer(std::uint32_t ip, std::uint16_t port) const;
    // How far `to` lies ahead of `from` on the numbers' circle (0..kLastSeq).
    static std::uint32_t SeqDistance(std::uint32_t from, std::uint32_t to);
    // `seq` moved `steps` numbers on (steps <= kWindow), starting over after kLastSeq.
    static std::uint32_t Advance(std::uint32_t seq, std::uint32_t steps) {
        return seq > kLastSeq - steps ? seq - (kLastSeq - steps) - 1 : seq + steps;
    }

    const Clock& clock_;
    const std::uint32_t slotCount_;
    const std::uint32_t slotSize_;
    std::atomic<std::uint32_t> peerIP_{0};
    std::atomic<std::uint16_t> peerPort_{0};

    // Rings, counters and missing tables: the receive thread, the producers and the scan. The
    // scan timer too: an owner may switch the endpoint on from another socket's thread.
    mutable std::mutex lock_;
    std::array<Channel, kMediaChannels> channels_;
    int ringHits_ = 0;
    IntervalTimer scan_{kScanIntervalMs};
    // Producers against switching the socket on and off.
    std::mutex activeLock_;
};

}  // namespace kal
