#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <string>

#include "platform/codec/MediaStreams.h"
#include "platform/codec/MixerDevice.h"

namespace kal {

// One device of a list: its name and its own number in the shared enumeration (MediaDevices),
// which is what the wizard opens and stores, whatever its position in the list.
struct TDeviceItem {
    QString Name;
    int Number = -1;
};

// Where the wizard's devices come from. The system's is MediaDevices with the sound server's
// mixer; tests put their own in its place.
class TWizardDevices {
public:
    virtual ~TWizardDevices() = default;
    virtual QList<TDeviceItem> Cameras() = 0;
    virtual QList<TDeviceItem> AudioInputs() = 0;
    virtual QList<TDeviceItem> AudioOutputs() = 0;

    // The device of that number, or nullptr when there is none.
    virtual std::unique_ptr<AudioSource> OpenAudioInput(int number) = 0;
    virtual std::unique_ptr<AudioSink> OpenAudioOutput(int number) = 0;
    virtual std::unique_ptr<FrameSource> OpenCamera(int number) = 0;

    // The sound server's name of an audio device, which the mixer addresses; empty: unknown.
    virtual std::string AudioInputId(int number) = 0;
    virtual std::string AudioOutputId(int number) = 0;
    // The camera's V4L2 device node ("/dev/video0"); empty when it has none.
    virtual std::string CameraNode(int number) = 0;
    // The mixer of the chosen devices; nullptr when there is none.
    virtual TDeviceMixer* Mixer() = 0;
};

// MediaDevices' lists in their order, the camera at a position as the clients open it
// (QtMediaBackends), and the sound server's mixer.
std::unique_ptr<TWizardDevices> SystemWizardDevices();

}  // namespace kal
