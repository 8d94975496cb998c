#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "avengine/kalAVSend.h"
#include "chatroom/room/RoomMedia.h"
#include "platform/base/Tick.h"
#include "platform/codec/MediaStreams.h"

namespace kal::room {

// The room's own sender: the engine's sender in its chat-room shape (no start count), with
// the H.264 compressor and the MP3 microphone sender as its parts, taking 320 x 240 pictures
// at 8 a second with a key frame every 15.
std::unique_ptr<TkalAVSend> MakeRoomAVSend(MediaBackends backends,
                                           const Clock& clock = SystemClock::Instance());

// The room window's own sender as the room logic holds it: attaching a panel lends the own
// capture to the panel's two receivers. Panels other than TkalAVRecv have no receivers to lend
// to and are left alone.
class TkalRoomAVSend final : public TRoomAVSend {
public:
    explicit TkalRoomAVSend(TkalAVSend& send) : send_(send) {}

    void Start(std::uint32_t userId, const std::string& nickName, std::uint32_t relayIP,
               std::uint16_t relayPort, int captureDevice, const std::string& mediaFile,
               std::uint32_t registration, bool capturePaused) override {
        send_.Start(userId, nickName, relayIP, relayPort, captureDevice, mediaFile, registration,
                    capturePaused);
    }
    void Stop() override { send_.Stop(); }
    void EnableAudio(bool on) override { send_.EnableAudio(on); }
    void PauseCapture() override { send_.PauseCapture(); }
    void ResumeCapture() override { send_.ResumeCapture(); }
    void Attach(TRoomMicPanel& panel) override;
    void Detach(TRoomMicPanel& panel) override;
    bool Sending() const override { return send_.Sending(); }

private:
    TkalAVSend& send_;
};

}  // namespace kal::room
