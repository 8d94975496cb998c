#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <string>

#include "avengine/AVStreamRecv.h"
#include "avengine/widgets/kalVideoRecv.h"
#include "platform/base/Tick.h"
#include "platform/codec/MediaStreams.h"

namespace kal {

// The panel that shows and plays one user's stream from the media relay: a received-video
// panel with an audio receiver and a relay receiver, whose payloads it routes to them.
class TkalAVRecv : public TkalVideoRecv {
    Q_OBJECT
public:
    // backends empty: QtMediaBackends(); the clock drives the receivers' steps (a QTimer
    // calls Step(clock.Now()) every 10 ms while active; tests may call Step themselves).
    explicit TkalAVRecv(QWidget* parent = nullptr, MediaBackends backends = {},
                        const Clock& clock = SystemClock::Instance());
    ~TkalAVRecv() override;

    void Init(const std::string& pictureFolder, int micType) override;
    void Start(std::uint32_t userId, const std::string& nickName, std::uint32_t value,
               std::uint8_t flag, std::uint32_t relayIP, std::uint16_t relayPort,
               std::uint32_t registration);  // relayIP as TkalAVSend::Start takes it
    void Stop();
    void DisableVideo();
    void PauseAudio();
    void ResumeAudio();
    void Step(std::uint32_t now);
    std::uint32_t UserID() const;
    bool IsSelf() const;
    void SetIsSelf(bool value);
    bool Active() const;

    TkalVideoRecv& kalVideoRecv() { return *this; }
    TkalAudioRecv& kalAudioRecv() { return stream_.AudioRecv(); }
    TAVStreamRecv& Stream() { return stream_; }

protected:
    void StepTimer() override;

private:
    const Clock& clock_;
    TAVStreamRecv stream_;
    std::uint32_t userId_ = 0;
    bool active_ = false;
};

}  // namespace kal
