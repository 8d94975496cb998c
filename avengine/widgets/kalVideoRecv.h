#pragma once

#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "avengine/VideoCache.h"
#include "avengine/widgets/PanelZones.h"
#include "avengine/widgets/frmKALBigVideo.h"
#include "platform/base/Tick.h"

class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QToolButton;

namespace kal {

class TVideoDisplay;

// The panel on which one user's video is shown in a chat window (142 x 160): the video area
// with its background picture, the small buttons (close, enlarge, video and audio switches,
// snapshot, record), the level gauge and the user's popup menu. It owns the display and the
// jitter buffer and moves the picture into the enlarged window on request.
class TkalVideoRecv : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 142;
    static constexpr int kHeight = 160;
    static constexpr std::size_t kCaptionBytes = 12;
    static constexpr std::uint32_t kJitterDelayMs = 2000;

    explicit TkalVideoRecv(QWidget* parent = nullptr);
    ~TkalVideoRecv() override;

    // Icons from folder/Resource/VideoRecv/<n>.ico, the background from
    // folder/Resource/VideoBack.bmp; snapshots go to the data folder's Picture/.
    virtual void Init(const std::string& folder, int inMicType);
    void Uninit();
    void SetSkin(const QString& skinName);         // "expanel", "panelback"
    void SetCaption(const std::string& nickName);  // cut to 12 GBK bytes

    void StartVideo(std::uint32_t userId, const std::string& nickName, std::uint32_t extra,
                    bool selfFlag, std::uint32_t ip, std::uint16_t port);
    void StopVideo();
    void DisableVideo();
    // A chunk from the relay (receive thread) and a whole own frame (capture thread).
    void AddVideo(const std::uint8_t* chunk, std::size_t size);
    void AddLocal(const std::uint8_t* frame, std::size_t size);

    // The buttons' operations.
    void CloseVideo();
    void SwitchVideo();
    void SwitchAudio();
    void CaptureVideo();
    void RecordVideo();
    void EnlargeVideo();

    // events (std::function, not fired when empty)
    std::function<void(std::uint32_t userId, const std::string& nick, bool enable,
                       const std::string& message)>
        OnCaptureVideo;
    std::function<void(TkalVideoRecv&)> OnHomeVideo, OnCloseVideo;
    std::function<void(TkalVideoRecv&)> OnSelectUser, OnSelectGive, OnDispInfo, OnDisableChat;
    std::function<void(TkalVideoRecv&, bool enable, int micPosition)> OnVideoSwitch, OnAudioSwitch;
    std::function<void(std::uint32_t userId, const std::string&nick, bool enable,
                       const std::string&message)>
        OnReqRecordAV, OnRecordAV;

    QImage ShownPicture() const;  // what the display last drew (tests)
    int FramesShown() const;

    std::uint32_t UserID() const { return userId_; }
    const std::string& NickName() const { return nickName_; }
    QString Caption() const { return caption_; }
    int InMicType() const { return inMicType_; }
    bool VideoActive() const { return videoActive_; }
    bool IsSelf() const { return isSelf_; }
    void SetIsSelf(bool value);
    bool HasMove() const { return hasMove_; }
    void SetHasMove(bool value) { hasMove_ = value; }
    int MicPosition() const { return micPosition_; }
    void SetMicPosition(int value) { micPosition_ = value; }
    void SetVolume(int value);
    int Volume() const;
    // The data folder's Picture/ unless set.
    std::filesystem::path CapPicturePath() const;
    void SetCapPicturePath(std::filesystem::path folder) { capPicturePath_ = std::move(folder); }
    int VideoState() const { return videoState_; }
    int AudioState() const { return audioState_; }

    TVideoDisplay& Display() { return *display_; }
    TVideoCache& VideoCache() { return cache_; }
    TfrmKALBigVideo* BigVideo() const { return bigVideo_; }
    QToolButton* Button(TPanelButton which) const;
    QMenu* PopupMenu() const { return menu_; }
    QWidget* VideoArea() const { return videoArea_; }

protected:
    TkalVideoRecv(QWidget* parent, const Clock& clock);
    // The panel's step timer (every 10 ms while active); the received-stream panel adds its
    // receivers.
    virtual void StepTimer();
    void StepVideo();
    void StartStepTimer();
    void StopStepTimer();

    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildParts();
    void LoadIcons(const std::filesystem::path& folder);
    void LayoutParts();
    void ShowButtonIcon(TPanelButton which, int icon);
    void BigVideoSized(int width, int height);
    void BigVideoClosed();
    void MoveDisplay(QWidget* parent);
    std::filesystem::path SaveSnapshot();

    QTimer* stepTimer_ = nullptr;
    TVideoCache cache_;
    TVideoDisplay* display_ = nullptr;
    QPointer<TfrmKALBigVideo> bigVideo_;

    std::uint32_t userId_ = 0;
    std::string nickName_;
    QString caption_;
    std::uint32_t extra_ = 0;
    bool selfFlag_ = false;
    std::uint32_t ip_ = 0;
    std::uint16_t port_ = 0;
    int inMicType_ = 0;
    std::atomic<bool> videoActive_{false};  // read on the receive and capture threads
    bool isSelf_ = false;
    bool hasMove_ = false;
    int micPosition_ = 0;
    int videoState_ = 1;
    int audioState_ = 1;
    int recordState_ = 0;
    std::string recordName_;
    int snapshotCounter_ = 0;
    std::filesystem::path folder_;
    std::filesystem::path capPicturePath_;
    QString skinName_;

    std::array<QIcon, kPanelIconCount> icons_;
    std::array<QToolButton*, kPanelButtonCount> buttons_{};
    QProgressBar* gauge_ = nullptr;
    QWidget* videoArea_ = nullptr;
    QLabel* background_ = nullptr;
    QMenu* menu_ = nullptr;

    // Moving and resizing with the mouse, emulated for a child widget.
    TPanelZone dragZone_ = TPanelZone::None;
    QPoint dragStart_;
    QRect dragGeometry_;
};

}  // namespace kal
