#pragma once

#include <memory>

namespace kal {
class PulseMixer;
class TfrmAudio;
using TAudioSet = TfrmAudio;
}  // namespace kal

namespace kal::room {

// The sound card's mixer and the audio settings that the room window's control panel reaches
// through the free mixer functions (volumes, recording source), installed for the window's
// life. Devices that a test installed before are left as they are.
class TRoomMixer {
public:
    TRoomMixer();
    ~TRoomMixer();
    TRoomMixer(const TRoomMixer&) = delete;
    TRoomMixer& operator=(const TRoomMixer&) = delete;

private:
    std::unique_ptr<PulseMixer> mixer_;
    std::unique_ptr<TAudioSet> audioSet_;
};

}  // namespace kal::room
