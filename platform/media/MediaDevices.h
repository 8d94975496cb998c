#pragma once

#include <QAudioDevice>
#include <QCameraDevice>
#include <QList>
#include <QString>
#include <optional>

namespace kal {

// The one list of cameras, audio inputs and audio outputs that the messaging client, the
// chat-room program and the setup wizard share, in Qt Multimedia's order, so that an index
// (AVSet.ini's VideoDrvIndex, the capture index) means the same device in all three.
// With KAL_TEST_CAMERA=pattern a test pattern camera follows the real ones; without it nothing
// of it exists.
class MediaDevices {
public:
    static constexpr const char* kTestCameraVariable = "KAL_TEST_CAMERA";
    static constexpr const char* kPatternCameraName = "Test pattern camera";

    struct Camera {
        QString Name;
        std::optional<QCameraDevice> Device;  // none for the test pattern
    };

    static QList<Camera> Cameras();
    static QList<QAudioDevice> AudioInputs();
    static QList<QAudioDevice> AudioOutputs();
    static bool PatternCameraEnabled();
};

}  // namespace kal
