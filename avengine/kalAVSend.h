#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "avengine/AudioSend.h"
#include "avengine/SendClient.h"
#include "avengine/SenderParts.h"
#include "avengine/VideoSend.h"

namespace kal {

// The chat room's sender parts: its H.264 compressor and its MP3 microphone sender.
struct TAVSendParts {
    std::unique_ptr<TSendVideoCompressor> Compressor;
    std::unique_ptr<TSendAudio> Audio;
};

// The sender of the own audio and video to the media relay: video chunks on channel 1, audio
// packets on channel 2, through one registered relay sender. The messaging client's sender is
// started and stopped by count, so that every conversation shares one capture: the first
// Start sets everything up, later ones only count, the last Stop tears it down. The chat
// room's sender (made with its parts) keeps no count: each Start starts afresh, each Stop
// stops.
//
// Start, Stop, Step and the switches run on the owner's thread; the media leave on the
// capture threads.
class TkalAVSend : public TkalVideoSend {
public:
    static constexpr std::uint8_t kVideoChannel = 1;
    static constexpr std::uint8_t kAudioChannel = 2;
    // How often the owner calls Step: the relay's registration retries and its resend scan.
    static constexpr std::uint32_t kStepInterval = 100;

    explicit TkalAVSend(MediaBackends backends = {}, const Clock& clock = SystemClock::Instance());
    // The chat room's sender: its parts, no start count.
    TkalAVSend(TAVSendParts parts, MediaBackends backends,
               const Clock& clock = SystemClock::Instance());
    ~TkalAVSend() override;

    // Starts the relay sender, the video capture (from the device when `mediaFile` is empty)
    // and the audio capture: counted, only the first call; uncounted, every call afresh. With
    // `capturePaused` the capture starts paused, so that not one picture leaves before a
    // ResumeCapture (pausing after the start would let the first pictures through).
    void Start(std::uint32_t userId, const std::string& nickName, std::uint32_t relayIP,
               std::uint16_t relayPort, int captureDevice, const std::string& mediaFile,
               std::uint32_t registration, bool capturePaused = false);
    // Counted: drops one count, and at zero stops audio, video and the relay sender;
    // uncounted: stops them. Nothing when stopped.
    void Stop();
    // The owner's timer, every kStepInterval ms: the relay sender's timers, and the own level
    // for the attached audio receivers.
    void Step();

    // The own microphone capture on or off; true when the microphone is now as asked
    // (switching it on needs a started sender with a microphone).
    bool EnableAudio(bool on);
    // Video frames stop being taken, and start again, while the sender stays started.
    void PauseCapture();
    void ResumeCapture();

    // A panel's receivers show the own capture while attached: the video receiver gets every
    // compressed frame, the audio receiver the own level. Attaching one twice keeps one entry;
    // detaching one that is not attached does nothing.
    void AttachVideoRecv(TAVLocalReceiver& recv);
    void DetachVideoRecv(TAVLocalReceiver& recv);
    void AttachAudioRecv(TAVLocalReceiver& recv);
    void DetachAudioRecv(TAVLocalReceiver& recv);

    bool Counted() const { return counted_; }
    bool Sending() const { return count_ > 0; }
    bool Started() const { return started_; }
    int Count() const { return count_; }
    bool AudioEnabled() const { return audioEnabled_; }
    bool CapturePaused() const { return Paused(); }
    std::vector<TAVLocalReceiver*> VideoRecvs() const { return Listeners(); }
    const std::vector<TAVLocalReceiver*>& AudioRecvs() const { return audioRecvs_; }

    // What the running sender was started with (kept by the first Start).
    std::uint32_t RelayIP() const { return relayIP_; }
    std::uint16_t RelayPort() const { return relayPort_; }
    int CaptureDevice() const { return captureDevice_; }
    const std::string& MediaFile() const { return mediaFile_; }
    std::uint32_t Registration() const { return registration_; }

    TkalSendUDP& SendUDP() { return sendUdp_; }
    TSendAudio& AudioSend() { return *audioSend_; }

private:
    TkalAVSend(TAVSendParts parts, bool counted, MediaBackends backends, const Clock& clock);
    void StartAll(std::uint32_t userId, const std::string& nickName);
    void StopAll();

    TkalSendUDP sendUdp_;
    std::unique_ptr<TSendAudio> audioSend_;
    bool counted_ = true;
    int count_ = 0;
    bool started_ = false;
    bool audioEnabled_ = false;
    std::vector<TAVLocalReceiver*> audioRecvs_;
    std::uint32_t relayIP_ = 0;
    std::uint16_t relayPort_ = 0;
    int captureDevice_ = 0;
    std::string mediaFile_;
    std::uint32_t registration_ = 0;
};

}  // namespace kal
