/*
 * Replaces the wizard's hardware with plain in-memory state. Opening a device notes the number
 * asked for and returns a small object that points back to the fake. Starting that object parks
 * its callback in the fake, where the test calls it, and stopping it clears the callback again.
 * Sound written to the speakers gathers in one buffer for the test to compare. The fake has to
 * outlive the devices it hands out, since they keep a bare pointer to it.
 */
#pragma once

#include <QList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/FakeDeviceMixer.h"
#include "wizard/WizardDevices.h"

namespace kal::test {

// The wizard's devices as the test sets them up. Opened devices are driven by the test: it
// feeds the microphone's blocks and the camera's frames itself, from its own thread, as the
// devices' threads would.
class FakeWizardDevices final : public TWizardDevices {
public:
    struct Microphone final : AudioSource {
        FakeWizardDevices* owner;
        explicit Microphone(FakeWizardDevices* o) : owner(o) {}
        bool Start(const AudioFormat& format, OnPcm onPcm) override {
            owner->micFormat = format;
            // There is one slot for the callback, so a second microphone that starts takes over
            // from the first, and stopping either one clears it.
            owner->mic = std::move(onPcm);
            return true;
        }
        void Stop() override { owner->mic = nullptr; }
    };
    struct Speakers final : AudioSink {
        FakeWizardDevices* owner;
        explicit Speakers(FakeWizardDevices* o) : owner(o) {}
        // The single equals sign is meant: it marks the speakers open and returns true.
        bool Open(const AudioFormat&) override { return owner->speakersOpen = true; }
        void Write(const std::uint8_t* pcm, std::size_t bytes) override {
            // Appends across openings; neither Open nor Close empties the buffer.
            owner->played.insert(owner->played.end(), pcm, pcm + bytes);
        }
        void Close() override { owner->speakersOpen = false; }
    };
    struct Camera final : FrameSource {
        FakeWizardDevices* owner;
        explicit Camera(FakeWizardDevices* o) : owner(o) {}
        bool Start(int, int, int, OnFrame onFrame) override {
            owner->camera = std::move(onFrame);
            return true;
        }
        void Stop() override { owner->camera = nullptr; }
    };

    QList<TDeviceItem> Cameras() override { return cameras; }
    QList<TDeviceItem> AudioInputs() override { return inputs; }
    QList<TDeviceItem> AudioOutputs() override { return outputs; }

    std::unique_ptr<AudioSource> OpenAudioInput(int number) override {
        // Numbers are kept in the order of opening, repeats included, and are not checked against
        // the lists.
        openedInputs.push_back(number);
        return std::make_unique<Microphone>(this);
    }
    std::unique_ptr<AudioSink> OpenAudioOutput(int number) override {
        openedOutputs.push_back(number);
        return std::make_unique<Speakers>(this);
    }
    std::unique_ptr<FrameSource> OpenCamera(int number) override {
        openedCameras.push_back(number);
        return std::make_unique<Camera>(this);
    }
    std::string AudioInputId(int number) override { return "in" + std::to_string(number); }
    std::string AudioOutputId(int number) override { return "out" + std::to_string(number); }
    std::string CameraNode(int) override { return {}; }
    TDeviceMixer* Mixer() override { return &mixer; }

    // One block of 16-bit mono samples, all of this value, into the microphone.
    void Speak(std::int16_t sample, std::size_t samples = 80) {
        std::vector<std::uint8_t> pcm;
        for (std::size_t i = 0; i < samples; ++i) {
            // Low byte first: -2 becomes FE FF. The default 80 samples make 160 bytes, whatever
            // format the microphone was started with.
            pcm.push_back(static_cast<std::uint8_t>(sample & 0xFF));
            pcm.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xFF));
        }
        // Before Start and after Stop the slot is empty and the block is dropped.
        if (mic) mic(pcm.data(), pcm.size());
    }

    QList<TDeviceItem> cameras, inputs, outputs;
    std::vector<int> openedInputs, openedOutputs, openedCameras;
    AudioSource::OnPcm mic;
    AudioFormat micFormat;
    FrameSource::OnFrame camera;
    bool speakersOpen = false;
    std::vector<std::uint8_t> played;
    FakeDeviceMixer mixer;
};

}  // namespace kal::test
