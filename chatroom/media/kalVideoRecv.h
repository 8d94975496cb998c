#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "avengine/VideoCache.h"
#include "chatroom/media/MicPanelRules.h"
#include "chatroom/media/VideoRecord.h"
#include "chatroom/room/RoomMedia.h"
#include "platform/base/Tick.h"

class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QToolButton;

namespace kal {
class TVideoDisplay;
}

namespace kal::room {

// The chat room's microphone panel: one member's picture (its own jitter buffer with a
// 1000 ms delay and display), a level gauge, his nickname or the slot's state and his
// microphone time, and buttons to record, take a snapshot and enlarge the picture. The panel
// keeps 11:9 sizes from 190 x 198 to 674 x 594 and can be moved and sized with the mouse.
// Buttons and clicks only raise the panel's events; the room window decides. TkalAVRecv adds
// the relay and audio receivers.
//
// Main thread, except AddVideoData (the relay's receive thread) and AddLocalFrame (the own
// capture thread), which only reach the jitter buffer.
class TkalVideoRecv : public QWidget, public TRoomMicPanel {
    Q_OBJECT
public:
    // The buttons' icons in Resource/RoomVideoRecv/ of the program folder.
    enum Icon : int {
        RecordOff = 0,
        RecordOn = 1,
        Snapshot = 2,
        Enlarge = 4,
        Shrink = 5,
    };
    static constexpr std::uint32_t kVideoDelayMs = 1000;

    explicit TkalVideoRecv(QWidget* parent = nullptr, const Clock& clock = SystemClock::Instance());
    ~TkalVideoRecv() override;

    // Builds the contents: icons and background from the program folder `folder`, the display
    // and the jitter buffer. Snapshots and recordings go to the data folder's Picture/.
    void Init(const std::string& folder, std::uint8_t micType) override;
    // Shows `user` (his picture from here on, once the buffer releases it).
    void Start(const TMicPanelUser& user, bool isSelf, std::uint32_t ip, std::uint16_t port);
    void Stop() override;
    void Uninit();
    void ShowBackground();
    void Resume();
    // A received chunk (any thread), or a compressed frame of the own stream (capture thread).
    void AddVideoData(const std::uint8_t* payload, std::size_t size);
    void AddLocalFrame(const std::uint8_t* payload, std::size_t size);
    // The jitter buffer's playout step; the panel's own 3 ms timer calls it while active.
    void StepVideo();

    virtual void SwitchVideo(QObject* sender);
    virtual void SwitchAudio(QObject* sender);
    void StartRecord() override;
    void StopRecord();
    // The snapshot button: the shown picture into the next free .bmp; OnCaptureVideo only when
    // it was written.
    void CaptureVideo();
    // The zoom button: twice the width (at most the largest size), or back to the smallest.
    void Zoom();

    // Properties.
    bool CanMove() const { return canMove_; }
    void SetCanMove(bool value) { canMove_ = value; }
    std::uint32_t UserID() const override { return user_.UserID; }
    const std::string& NickName() const { return user_.NickName; }
    bool IsSelf() const { return isSelf_; }
    std::uint32_t IP() const { return ip_; }
    std::uint16_t Port() const { return port_; }
    std::uint8_t InMicType() const override { return micType_; }
    bool Active() const override { return active_.load(); }
    const std::filesystem::path& CapPicturePath() const { return capPicturePath_; }
    void SetCapPicturePath(std::filesystem::path folder) { capPicturePath_ = std::move(folder); }
    void SetRecordVideoRate(int rate);
    void SetVolume(int value);
    std::int32_t MicCanUser() const { return micCanUser_; }
    void SetMicCanUser(std::int32_t ms) override;
    int MicPosition() const override { return micPosition_; }
    void SetMicPosition(int slot) override { micPosition_ = slot; }
    void SetMicCaption(bool open) override;

    // What a user sees. The caption is the slot's state while nobody is shown.
    QString CaptionText() const;
    QString NameText() const;
    QString TimeText() const;
    bool TimeShown() const;
    int GaugeValue() const;
    QSize VideoAreaSize() const;
    TMicCursor LastCursor() const { return lastCursor_; }
    bool Recording() const { return recorder_.Recording(); }
    const std::string& RecordFile() const { return recordFile_; }
    bool Ready() const { return ready_; }
    QSize sizeHint() const override { return {size_.PanelWidth, size_.PanelHeight}; }

    TVideoDisplay* Display() const { return display_; }
    TVideoCache& Cache() { return cache_; }
    TVideoRecord& Recorder() { return recorder_; }
    // The chat room's H.264 decoder behind the jitter buffer.
    TVideoFrameDecoder& Decoder() { return *decoder_; }

    // The user-menu button's question to the room window: whether the member's chat is hidden
    // and whether he is on a microphone (TOnPopupMenuEvent).
    std::function<void(TRoomMicPanel& panel, std::uint32_t userId, bool& disableChat, bool& inMic)>
        OnPopupMenuState;
    // A recording that could not start: the recorder's text for the user. Unset: a message
    // box.
    std::function<void(const QString& text)> OnMessage;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void BuildContents(const std::string& folder);
    void BuildMenu();
    QToolButton* AddButton(QWidget* parent, const char* name, const QString& hint, int icon);
    void SetButtonIcon(QToolButton* button, int icon);
    void ApplySizeRule(int requestedWidth);
    void LayOut();
    void FrameHandler(const std::uint8_t* frame, std::size_t size);
    void RecordFrame(const std::uint8_t* frame, std::size_t size);
    void ShowMessage(const QString& text);
    void RaiseMenuEvent(const TPMUserMngEvent& event);
    void PopupUserMenu();
    void VideoAreaPressed(QMouseEvent* event);
    // The move-and-size emulation (codes 1..9) for a child widget.
    bool PointerMoved(QWidget* over, QMouseEvent* event);
    void PointerReleased();

    const Clock& clock_;
    TMicPanelUser user_;
    bool isSelf_ = false;
    std::atomic<bool> active_{false};
    bool ready_ = false;
    bool canMove_ = true;
    std::uint32_t ip_ = 0;
    std::uint16_t port_ = 0;
    std::uint8_t micType_ = 0;
    std::int32_t micCanUser_ = 0;
    int micPosition_ = 0;
    std::filesystem::path capPicturePath_;
    std::filesystem::path folder_;

    TMicPanelSize size_;
    bool sizing_ = false;
    int zoomState_ = 0;
    int videoState_ = 1;
    int audioState_ = 1;
    int snapshotCounter_ = 0;
    int recordCounter_ = 0;
    std::string recordFile_;
    TMicCursor lastCursor_ = TMicCursor::Inside;

    // The mouse emulation of the system's move-and-size loop.
    TMicCursor dragCode_ = TMicCursor::Inside;
    bool dragging_ = false;
    QPoint dragStart_;
    QRect dragGeometry_;

    QLabel* background_ = nullptr;
    QWidget* videoFrame_ = nullptr;
    QWidget* videoArea_ = nullptr;
    QWidget* toolBar_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* time_ = nullptr;
    QProgressBar* gauge_ = nullptr;
    QToolButton* recordButton_ = nullptr;
    QToolButton* snapshotButton_ = nullptr;
    QToolButton* zoomButton_ = nullptr;
    QToolButton* videoButton_ = nullptr;
    QToolButton* audioButton_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QTimer* stepTimer_ = nullptr;

    TVideoDisplay* display_ = nullptr;
    std::unique_ptr<TVideoFrameDecoder> decoder_;
    TVideoCache cache_;
    TVideoRecord recorder_;
    // Frames of the own stream decoded on the capture thread reach the recorder through the
    // main thread while this is set.
    std::atomic<bool> recordingFrames_{false};
};

}  // namespace kal::room
