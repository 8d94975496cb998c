/*
 * Lists the cameras, audio inputs and audio outputs that Qt reports, asking afresh on each call,
 * and can add a simulated camera.
 */
#include "platform/media/MediaDevices.h"

#include <QMediaDevices>

namespace kal {

bool MediaDevices::PatternCameraEnabled() { return qgetenv(kTestCameraVariable) == "pattern"; }

QList<MediaDevices::Camera> MediaDevices::Cameras() {
    QList<Camera> cameras;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        cameras.append({device.description(), device});
    // Appended last, so that the real cameras keep their indexes.
    if (PatternCameraEnabled()) cameras.append({kPatternCameraName, std::nullopt});
    return cameras;
}

QList<QAudioDevice> MediaDevices::AudioInputs() { return QMediaDevices::audioInputs(); }

QList<QAudioDevice> MediaDevices::AudioOutputs() { return QMediaDevices::audioOutputs(); }

}  // namespace kal
