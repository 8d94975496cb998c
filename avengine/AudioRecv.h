#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "avengine/AudioCache.h"
#include "avengine/AudioLevel.h"
#include "avengine/AudioSend.h"
#include "platform/base/IntervalTimer.h"
#include "platform/base/Tick.h"
#include "platform/codec/AudioCodec.h"
#include "platform/codec/MediaStreams.h"

namespace kal {

// The decoder and the speakers of one received stream: each packet's data go through the
// decoder of the stream's format, the PCM to the output and, for the level, to the meter.
// All calls on the owner's thread.
class TAudioReceive {
public:
    using PcmEvent = std::function<void(const std::uint8_t* pcm, std::size_t size, int volume)>;

    explicit TAudioReceive(const MediaBackends& backends);
    ~TAudioReceive();
    TAudioReceive(const TAudioReceive&) = delete;
    TAudioReceive& operator=(const TAudioReceive&) = delete;

    // The compressed format goes to the decoder, whose PCM the output plays; 0, or -1 when no
    // decoder serves it (the receiver then stays silent).
    int SetFormat(const std::string& text);
    // -1 when already open; otherwise opens the output for the decoder's PCM and returns 0.
    int Open();
    // -1 when not open.
    int Close();
    bool IsOpen() const { return open_; }
    void SetAcceptData(bool value) { accept_ = value; }
    void SetFftLength(int samples) { level_.SetLength(static_cast<std::size_t>(samples)); }

    // Decodes and plays one audio packet (header and data) while open and accepting.
    void Play(const std::uint8_t* packet, std::size_t size);

    // The latest decoded samples for the level; nothing before the first packet.
    std::optional<std::vector<std::int16_t>> LevelSamples() const { return level_.Samples(); }
    const TAudioConfig& Config() const { return config_; }
    AudioSink* Output() { return sink_.get(); }

    PcmEvent OnPcm;

private:
    void Decoded(const std::uint8_t* pcm, std::size_t bytes);

    std::unique_ptr<AudioSink> sink_;
    std::unique_ptr<AudioCodec> decoder_;
    AudioFormat pcmFormat_;
    TAudioConfig config_;
    TAudioLevelBuffer level_;
    bool accept_ = false;
    bool open_ = false;
    bool sinkOpen_ = false;
    std::vector<std::uint8_t> pcm_;
};

// One received stream's audio as a panel owns it: packets from the relay receiver (on its
// receive thread) wait in the jitter buffer, then the owner's 10 ms Step decodes and plays the
// due one and, every 100 ms, reports the playback level. Every Start is a fresh decoder, an
// empty buffer and a new time base, always with a 1000 ms delay.
class TkalAudioRecv {
public:
    static constexpr std::uint32_t kStepInterval = TAudioCache::kTimerInterval;
    static constexpr std::uint32_t kLevelInterval = 100;
    static constexpr std::int32_t kPlayoutDelay = 1000;
    static constexpr int kFftLength = 128;

    explicit TkalAudioRecv(MediaBackends backends = {},
                           const Clock& clock = SystemClock::Instance());
    ~TkalAudioRecv();
    TkalAudioRecv(const TkalAudioRecv&) = delete;
    TkalAudioRecv& operator=(const TkalAudioRecv&) = delete;

    void Start(std::uint32_t userId, const std::string& nickName, bool isSelf, std::uint32_t ip,
               std::uint16_t port);
    void Stop();
    // Only gate the data: while paused arriving packets are refused and due ones dropped.
    void Pause() { active_ = false; }
    void Resume() { active_ = true; }

    // From the relay receiver's thread: queues a packet while active; its index or -1.
    int Add(const std::uint8_t* packet, std::size_t size);
    // The owner's timer, every kStepInterval ms: playout, and the level every kLevelInterval.
    void Step();

    // Takes effect on the running buffer; a Start always plays with kPlayoutDelay.
    void SetMaxCacheTick(std::int32_t value);
    std::int32_t MaxCacheTick() const { return maxCacheTick_; }

    bool Active() const { return active_; }
    bool Started() const { return receive_ != nullptr; }
    bool HasAudioData() const { return hasAudioData_; }
    bool IsSelf() const { return isSelf_; }
    std::uint32_t UserID() const { return userId_; }
    const std::string& NickName() const { return nickName_; }
    std::optional<std::vector<std::int16_t>> LevelSamples() const;
    // Packets of the sender's run that never played: gaps in the sequence numbers of the
    // packets played since Start (a restarted sender, numbering from 0 again, opens a new run).
    std::uint32_t LostPackets() const { return lost_; }
    TAudioReceive* Receive() { return receive_.get(); }
    const TAudioCache& Cache() const { return cache_; }

    // Each decoded PCM chunk with the output volume; on the owner's thread.
    std::function<void(const std::uint8_t* pcm, std::size_t size, int volume)> OnAudioOut;
    // The playback level every 100 ms while audio plays (never for the own stream).
    std::function<void(TkalAudioRecv& sender, int volume)> OnVolumeChange;

private:
    void PlayDue(const std::uint8_t* packet, std::size_t size);
    void CountGap(std::uint32_t seq);
    void LevelStep();

    MediaBackends backends_;
    const Clock& clock_;
    std::uint32_t userId_ = 0;
    std::string nickName_;
    std::uint32_t ip_ = 0;
    std::uint16_t port_ = 0;
    bool isSelf_ = false;
    std::int32_t maxCacheTick_ = 0;
    IntervalTimer levelTimer_{kLevelInterval};
    // The buffer lives as long as the receiver, so the receive thread never meets a freed one;
    // Start and Stop empty it.
    TAudioCache cache_;
    std::unique_ptr<TAudioReceive> receive_;
    std::atomic<bool> active_{false};
    std::atomic<bool> hasAudioData_{false};
    // The playout's own (owner's thread).
    bool hasLastSeq_ = false;
    std::uint32_t lastSeq_ = 0;
    std::atomic<std::uint32_t> lost_{0};
};

}  // namespace kal
