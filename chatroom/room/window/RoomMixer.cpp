/*
 * Installs a mixer device and an audio set where none is installed yet, and on destruction takes
 * back only those it put in itself.
 */
#include "chatroom/room/window/RoomMixer.h"

#include "avengine/AudioSet.h"
#include "avengine/kalMixer.h"
#include "platform/media/PulseMixer.h"

namespace kal::room {

TRoomMixer::TRoomMixer() {
    if (!InstalledMixerDevice()) {
        mixer_ = std::make_unique<PulseMixer>();
        InstallMixerDevice(mixer_.get());
    }
    if (!InstalledAudioSet()) {
        audioSet_ = std::make_unique<TAudioSet>(AudioConfigPath());
        InstallAudioSet(audioSet_.get());
    }
}

TRoomMixer::~TRoomMixer() {
    // Both run before the members are freed, so neither installed pointer outlives its object.
    if (audioSet_ && InstalledAudioSet() == audioSet_.get()) InstallAudioSet(nullptr);
    if (mixer_ && InstalledMixerDevice() == mixer_.get()) InstallMixerDevice(nullptr);
}

}  // namespace kal::room
