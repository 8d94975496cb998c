#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kal {

// A receiver of a panel that the sender lends the own capture to: the video receiver then
// shows the own picture, the audio receiver the own level, instead of a relay stream.
class TAVLocalReceiver {
public:
    virtual ~TAVLocalReceiver() = default;
    // Called on attach (true) and detach (false).
    virtual void SetLocalSource(bool attached) = 0;
};

// The chat room's sender of the own audio and video to the media relay. Started and stopped
// by reference count, so that the public slot and a private panel can share one capture; it
// can pause the video capture while it stays started. Capture and relay traffic come with
// the media engine; until then the sender keeps its state for the room window to read.
class TkalAVSend {
public:
    TkalAVSend() = default;
    TkalAVSend(const TkalAVSend&) = delete;
    TkalAVSend& operator=(const TkalAVSend&) = delete;
    ~TkalAVSend();

    // The first call starts the media sender, the video capture (from the device when
    // `mediaFile` is empty) and the audio capture towards the relay; later calls only count.
    void Start(std::uint32_t userId, const std::string& nickName, std::uint32_t relayIP,
               std::uint16_t relayPort, int captureDevice, const std::string& mediaFile,
               std::uint32_t registration);
    // Drops one count; at zero stops audio, video and the media sender. Nothing when stopped.
    void Stop();

    // The own microphone capture on or off.
    void EnableAudio(bool on);
    // Video frames stop being taken, and start again, while the sender stays started.
    void PauseCapture();
    void ResumeCapture();

    // A panel's receivers show the own capture while attached. Attaching one twice keeps one
    // entry; detaching one that is not attached does nothing.
    void AttachVideoRecv(TAVLocalReceiver& recv);
    void DetachVideoRecv(TAVLocalReceiver& recv);
    void AttachAudioRecv(TAVLocalReceiver& recv);
    void DetachAudioRecv(TAVLocalReceiver& recv);

    bool Sending() const { return count_ > 0; }
    int Count() const { return count_; }
    bool AudioEnabled() const { return audioEnabled_; }
    bool CapturePaused() const { return capturePaused_; }
    const std::vector<TAVLocalReceiver*>& VideoRecvs() const { return videoRecvs_; }
    const std::vector<TAVLocalReceiver*>& AudioRecvs() const { return audioRecvs_; }

    // What the running sender was started with (kept by the first Start).
    std::uint32_t UserID() const { return userId_; }
    const std::string& NickName() const { return nickName_; }
    std::uint32_t RelayIP() const { return relayIP_; }
    std::uint16_t RelayPort() const { return relayPort_; }
    int CaptureDevice() const { return captureDevice_; }
    const std::string& MediaFile() const { return mediaFile_; }
    std::uint32_t Registration() const { return registration_; }

private:
    static void Attach(std::vector<TAVLocalReceiver*>& list, TAVLocalReceiver& recv);
    static void Detach(std::vector<TAVLocalReceiver*>& list, TAVLocalReceiver& recv);

    int count_ = 0;
    bool audioEnabled_ = false;
    bool capturePaused_ = false;
    std::vector<TAVLocalReceiver*> videoRecvs_;
    std::vector<TAVLocalReceiver*> audioRecvs_;
    std::uint32_t userId_ = 0;
    std::string nickName_;
    std::uint32_t relayIP_ = 0;
    std::uint16_t relayPort_ = 0;
    int captureDevice_ = 0;
    std::string mediaFile_;
    std::uint32_t registration_ = 0;
};

}  // namespace kal
