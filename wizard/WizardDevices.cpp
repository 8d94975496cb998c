/*
 * Answers the wizard's device questions from the system: which cameras and audio devices there
 * are, opened sources and sinks, and the ids behind a number. The listing methods hand out
 * numbers, which are positions in the MediaDevices lists, and the opening and id methods take them
 * back. No list is kept between calls, so each audio method fetches its list anew and checks the
 * number against that one.
 */
#include "wizard/WizardDevices.h"

#include <QAudioDevice>

#include "platform/media/AudioInput.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/MediaDevices.h"
#include "platform/media/PulseMixer.h"
#include "platform/media/QtMediaBackends.h"

namespace kal {
namespace {

// A device whose description cannot be read is left out, but keeps its number: the numbers
// are positions in MediaDevices' lists, as the clients count them.
QList<TDeviceItem> AudioItems(const QList<QAudioDevice>& devices) {
    QList<TDeviceItem> items;
    // The number is the loop index, not the place in items: of three devices whose second has no
    // description, the result carries 0 and 2.
    for (int i = 0; i < devices.size(); ++i)
        if (!devices[i].isNull() && !devices[i].description().isEmpty())
            items.append({devices[i].description(), i});
    return items;
}

template <class List>
bool Within(const List& list, int number) {
    // Refuses TDeviceItem's default of -1 as well as a number past the end; with two devices only
    // 0 and 1 pass.
    return number >= 0 && number < list.size();
}

class SystemDevices final : public TWizardDevices {
public:
    QList<TDeviceItem> Cameras() override {
        QList<TDeviceItem> items;
        const auto cameras = MediaDevices::Cameras();
        for (int i = 0; i < cameras.size(); ++i) items.append({cameras[i].Name, i});
        return items;
    }
    QList<TDeviceItem> AudioInputs() override { return AudioItems(MediaDevices::AudioInputs()); }
    QList<TDeviceItem> AudioOutputs() override { return AudioItems(MediaDevices::AudioOutputs()); }

    std::unique_ptr<AudioSource> OpenAudioInput(int number) override {
        const auto devices = MediaDevices::AudioInputs();
        if (!Within(devices, number)) return nullptr;
        return std::make_unique<AudioInput>(devices[number]);
    }
    std::unique_ptr<AudioSink> OpenAudioOutput(int number) override {
        const auto devices = MediaDevices::AudioOutputs();
        if (!Within(devices, number)) return nullptr;
        return std::make_unique<AudioOutput>(devices[number]);
    }
    std::unique_ptr<FrameSource> OpenCamera(int number) override {
        // Unlike the audio methods this consults no list: a number from zero up goes straight to
        // MakeFrameSource, and its result is returned as it is.
        if (number < 0) return nullptr;
        return QtMediaBackends().MakeFrameSource(number, {});
    }

    std::string AudioInputId(int number) override {
        const auto devices = MediaDevices::AudioInputs();
        return Within(devices, number) ? devices[number].id().toStdString() : std::string();
    }
    std::string AudioOutputId(int number) override {
        const auto devices = MediaDevices::AudioOutputs();
        return Within(devices, number) ? devices[number].id().toStdString() : std::string();
    }
    std::string CameraNode(int number) override {
        const auto cameras = MediaDevices::Cameras();
        // The range check must stand first, since the second operand indexes the list; Device can
        // be null and is dereferenced just below.
        if (!Within(cameras, number) || !cameras[number].Device) return {};
        const std::string id = cameras[number].Device->id().toStdString();
        // An id counts as a device node only when it is a path under /dev/, as "/dev/video0" is;
        // any other id yields the empty string.
        return id.starts_with("/dev/") ? id : std::string();
    }
    // Points at a member, so it is never null here, stays valid only while this object lives and
    // must not be deleted by the caller.
    TDeviceMixer* Mixer() override { return &mixer_; }

private:
    PulseMixer mixer_;
};

}  // namespace

std::unique_ptr<TWizardDevices> SystemWizardDevices() { return std::make_unique<SystemDevices>(); }

}  // namespace kal
