/*
 * Fills a MediaBackends with factories for the Qt sound and camera classes, so its user gets new
 * objects without naming those classes. Cameras and microphones are looked up when a factory runs,
 * not when the table is built.
 */
#include "platform/media/QtMediaBackends.h"

#include <QMediaDevices>

#include "platform/codec/MediaFileFrameSource.h"
#include "platform/codec/PatternFrameSource.h"
#include "platform/media/AudioInput.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/CameraFrameSource.h"
#include "platform/media/MediaDevices.h"
#include "platform/media/PullAudioOutput.h"

namespace kal {
namespace {

std::unique_ptr<FrameSource> MakeFrameSource(int deviceIndex, const std::string& mediaFile) {
    // A negative index asks for the media file instead of a camera; without a path there is no
    // source.
    if (deviceIndex < 0) {
        if (mediaFile.empty()) return nullptr;
        return std::make_unique<MediaFileFrameSource>(mediaFile);
    }
    const QList<MediaDevices::Camera> cameras = MediaDevices::Cameras();
    // The list is read anew on each call, so an index chosen earlier may now be past its end.
    if (deviceIndex >= cameras.size()) return nullptr;
    const MediaDevices::Camera& camera = cameras[deviceIndex];
    // Tested before the dereference below: an entry without a device gets PatternFrameSource.
    if (!camera.Device) return std::make_unique<PatternFrameSource>();
    return std::make_unique<CameraFrameSource>(*camera.Device);
}

}  // namespace

MediaBackends QtMediaBackends() {
    MediaBackends backends;
    backends.MakeAudioInput = [] { return std::make_unique<AudioInput>(); };
    backends.MakeAudioOutput = [] { return std::make_unique<AudioOutput>(); };
    backends.MakeFrameSource = MakeFrameSource;
    // The chat room's MP3 audio: block capture (nothing without a microphone) and pulled speakers.
    backends.MakeBlockAudioInput = [](std::size_t blockBytes,
                                      int deviceBlocks) -> std::unique_ptr<AudioSource> {
        if (QMediaDevices::audioInputs().isEmpty()) return nullptr;
        auto input = std::make_unique<AudioInput>();
        input->SetBlocks(blockBytes, deviceBlocks);
        return input;
    };
    backends.MakePullAudioOutput = [] { return std::make_unique<PullAudioOutput>(); };
    return backends;
}

}  // namespace kal
