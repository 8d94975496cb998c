#pragma once

#include <QMenu>
#include <functional>
#include <string>
#include <vector>

#include "platform/codec/MixerDevice.h"

namespace kal::room {

// The input lines (ports) of one audio input device as a menu: one checkable item per port,
// checked while the port is on; a click switches the port on or off through the mixer and
// shows what the mixer reports afterwards.
class TAudioInputSet : public QMenu {
    Q_OBJECT
public:
    // The server names of the audio inputs, in the shared enumeration's order (MediaDevices).
    using Inputs = std::function<std::vector<std::string>()>;

    // Without a mixer, the mixer device installed at the time of use serves when it addresses
    // chosen devices (the room window installs one); without inputs, MediaDevices' list.
    explicit TAudioInputSet(QWidget* owner = nullptr, TDeviceMixer* mixer = nullptr,
                            Inputs inputs = {});

    int AudioDriveIndex() const { return audioDriveIndex_; }
    // Stores the index (0 when there is no device at it) and rebuilds the items.
    void SetAudioDriveIndex(int index);

private:
    void Rebuild();
    void Toggle(QAction* item, bool on);
    TDeviceMixer* Mixer() const;

    TDeviceMixer* mixer_;  // given; else the installed one
    Inputs inputs_;
    int audioDriveIndex_ = 0;
    std::string source_;  // the device's server name while items are shown
};

}  // namespace kal::room
