/*
 * Shows one microphone slot's video in a panel with buttons, a volume gauge and a name bar, and
 * lets the user drag, resize, photograph and record it. Payloads enter cache_, which decodes them
 * and calls FrameHandler; from there a picture goes to the display and, during a recording, to the
 * recorder on the panel's thread. Init builds the widgets and has to come before Start for a
 * picture to appear; methods that may run earlier check for null widgets. Every size change goes
 * through ApplySizeRule, which fixes the height from the width and then lays out the parts.
 */
#include "chatroom/media/kalVideoRecv.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <vector>

#include "avengine/widgets/VideoDisplay.h"
#include "chatroom/media/VideoCompress.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/ui/QtText.h"

namespace kal::room {
namespace {

constexpr int kButtonSize = 18;
constexpr int kButtonGap = 5;
constexpr int kMargin = 6;
constexpr int kTopRow = 25;
constexpr int kToolBarHeight = 21;
constexpr int kGaugeHeight = 6;
// SetButtonIcon looks for a file only for numbers below this; from 6 up the button stays without a
// picture.
constexpr int kIconCount = 6;
constexpr const char* kEmptySlot = "当前无人";
constexpr const char* kClosedSlot = "关 闭";

// Opposite edges and opposite corners share a shape, since both resize along the same line. Inside
// means moving the panel and keeps the plain arrow.
Qt::CursorShape CursorShapeOf(TMicCursor code) {
    switch (code) {
        case TMicCursor::Left:
        case TMicCursor::Right:
            return Qt::SizeHorCursor;
        case TMicCursor::Top:
        case TMicCursor::Bottom:
            return Qt::SizeVerCursor;
        case TMicCursor::TopLeft:
        case TMicCursor::BottomRight:
            return Qt::SizeFDiagCursor;
        case TMicCursor::TopRight:
        case TMicCursor::BottomLeft:
            return Qt::SizeBDiagCursor;
        case TMicCursor::Inside:
            break;
    }
    return Qt::ArrowCursor;
}

// The room's H.264 decompressor in the jitter buffer's decoder slot.
class TRoomFrameDecoder final : public TVideoFrameDecoder {
public:
    void Open() override { decompress_.Open(); }
    void Close() override { decompress_.Close(); }
    bool Decode(const std::uint8_t* frame, std::size_t size, std::size_t& outLen,
                const std::uint8_t*& outFrame) override {
        return decompress_.Decode(frame, size, outLen, outFrame);
    }

private:
    TVideoDecompress decompress_;
};

}  // namespace

TkalVideoRecv::TkalVideoRecv(QWidget* parent, const Clock& clock)
    : QWidget(parent),
      clock_(clock),
      decoder_(std::make_unique<TRoomFrameDecoder>()),
      cache_(clock) {
    // The cache gets a bare pointer and decoder_ keeps the ownership, so the decoder has to exist
    // for as long as the cache may decode.
    cache_.SetDecoder(decoder_.get());
    setObjectName("pnl_video");
    setMouseTracking(true);
    cache_.SetMaxCacheTick(kVideoDelayMs);
    cache_.SetOnFrame(
        [this](const std::uint8_t* frame, std::size_t size) { FrameHandler(frame, size); });
    stepTimer_ = new QTimer(this);
    stepTimer_->setInterval(static_cast<int>(TVideoCache::kStepMs));
    connect(stepTimer_, &QTimer::timeout, this, [this] { StepVideo(); });
    resize(size_.PanelWidth, size_.PanelHeight);
}

TkalVideoRecv::~TkalVideoRecv() {
    // The picture and a recording stop before what they use goes.
    active_ = false;
    stepTimer_->stop();
    cache_.Stop();
    // A recording still running is closed and reported through OnRecordAV here, so that handler
    // must still be callable while the panel is being destroyed.
    StopRecord();
    if (display_) display_->Stop();
}

// ---- contents ------------------------------------------------------------------------

QToolButton* TkalVideoRecv::AddButton(QWidget* parent, const char* name, const QString& hint,
                                      int icon) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setIconSize(QSize(kButtonSize, kButtonSize));
    // With tracking on, moves arrive without a pressed button, and the filter sees them;
    // eventFilter needs both to take the sizing cursor away over a button.
    button->setMouseTracking(true);
    button->installEventFilter(this);
    SetButtonIcon(button, icon);
    return button;
}

void TkalVideoRecv::SetButtonIcon(QToolButton* button, int icon) {
    // Stored even when no file is found, so the chosen number can still be read from the widget.
    button->setProperty("iconIndex", icon);
    // A missing icon file leaves the button empty.
    const auto file = folder_ / "Resource" / "RoomVideoRecv" / (std::to_string(icon) + ".ico");
    button->setIcon(icon < kIconCount && std::filesystem::exists(file) ? QIcon(QPath(file))
                                                                       : QIcon());
}

void TkalVideoRecv::BuildMenu() {
    menu_ = new QMenu(this);
    // Takes a pointer to the member, not the handler itself, and reads it when the item is
    // triggered. A handler assigned or replaced after the menu was built is therefore the one that
    // gets called.
    const auto item = [this](const QString& caption, TPMUserMngEvent TRoomMicPanel::*event) {
        QAction* action = menu_->addAction(caption);
        connect(action, &QAction::triggered, this, [this, event] { RaiseMenuEvent(this->*event); });
        return action;
    };
    item("选中聊天用户", &TRoomMicPanel::OnSelectUser);
    item("查看用户资料", &TRoomMicPanel::OnDispInfo);
    menu_->addSeparator();
    // PopupUserMenu finds the item by this object name to change its caption, so the two strings
    // have to match.
    item("屏蔽文字信息", &TRoomMicPanel::OnDisableChat)->setObjectName("miDisableChat");
    item("抱用户下麦", &TRoomMicPanel::OnCancelMic);
    item("添加麦时", &TRoomMicPanel::OnAddMicTime);
}

void TkalVideoRecv::RaiseMenuEvent(const TPMUserMngEvent& event) {
    // User id 0 marks an empty slot; there is nobody to act on, so no handler runs.
    if (UserID() != 0 && event) event(*this, UserID());
}

void TkalVideoRecv::BuildContents(const std::string& folder) {
    // Has to be set before the first AddButton, because SetButtonIcon builds the icon path from
    // it.
    folder_ = folder;
    BuildMenu();

    recordButton_ = AddButton(this, "btnRecord", "录像", RecordOff);
    snapshotButton_ = AddButton(this, "btnSnapshot", "照相", Snapshot);
    zoomButton_ = AddButton(this, "btnZoom", "放大视频", Enlarge);
    gauge_ = new QProgressBar(this);
    gauge_->setObjectName("gauge");
    gauge_->setRange(0, 100);
    gauge_->setValue(0);
    gauge_->setTextVisible(false);
    gauge_->setToolTip("音量显示");
    gauge_->setStyleSheet(
        "QProgressBar { background: white; border: none; }"
        "QProgressBar::chunk { background: #2eaa54; }");
    gauge_->setMouseTracking(true);
    gauge_->installEventFilter(this);

    videoFrame_ = new QWidget(this);
    videoFrame_->setObjectName("pnl_AVdb");
    videoArea_ = new QWidget(videoFrame_);
    videoArea_->setObjectName("pnl_VideoArea");
    videoArea_->setMouseTracking(true);
    videoArea_->installEventFilter(this);
    background_ = new QLabel(videoArea_);
    background_->setObjectName("imgBackground");
    background_->setScaledContents(true);
    // The label covers the whole video area. Without this it would take the mouse events itself
    // and the filter on videoArea_ would miss presses and drags.
    background_->setAttribute(Qt::WA_TransparentForMouseEvents);
    const auto back = folder_ / "Resource" / "VideoBack.bmp";
    if (std::filesystem::exists(back)) background_->setPixmap(QPixmap(QPath(back)));

    toolBar_ = new QWidget(this);
    toolBar_->setObjectName("pnl_AVtool");
    toolBar_->setMouseTracking(true);
    toolBar_->installEventFilter(this);
    name_ = new QLabel(kEmptySlot, toolBar_);
    name_->setObjectName("lblName");
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);
    time_ = new QLabel(toolBar_);
    time_->setObjectName("lblTime");
    time_->setAttribute(Qt::WA_TransparentForMouseEvents);
    time_->hide();
    // Built but shown by nobody: the room window switches video and audio by its menus.
    videoButton_ = AddButton(toolBar_, "btnVideoSwitch", "允许视频", 5);
    audioButton_ = AddButton(toolBar_, "btnAudioSwitch", "允许音频", 7);
    closeButton_ = AddButton(toolBar_, "btnClose", "关闭视频", -1);
    menuButton_ = AddButton(toolBar_, "btnUserMenu", "用户菜单", -1);
    for (QToolButton* b : {videoButton_, audioButton_, closeButton_, menuButton_}) b->hide();

    // A click stops a running recording directly, but to begin one it only asks through
    // OnReqRecordAV; recording starts when StartRecord is called.
    connect(recordButton_, &QToolButton::clicked, this, [this] {
        if (UserID() == 0) return;
        if (Recording()) {
            StopRecord();
        } else if (OnReqRecordAV) {
            OnReqRecordAV(*this, UserID(), std::string(), false);
        }
    });
    connect(snapshotButton_, &QToolButton::clicked, this, [this] { CaptureVideo(); });
    connect(zoomButton_, &QToolButton::clicked, this, [this] { Zoom(); });
    connect(videoButton_, &QToolButton::clicked, this, [this] { SwitchVideo(videoButton_); });
    connect(audioButton_, &QToolButton::clicked, this, [this] { SwitchAudio(audioButton_); });
    connect(closeButton_, &QToolButton::clicked, this, [this] { SetMicCanUser(-1); });
    connect(menuButton_, &QToolButton::clicked, this, [this] { PopupUserMenu(); });
    // The room window shows a panel as it places it, before Init builds these; children
    // added to a widget already shown stay hidden until shown themselves.
    for (QWidget* part : std::initializer_list<QWidget*>{
             recordButton_, snapshotButton_, zoomButton_, gauge_, videoFrame_, toolBar_})
        part->show();
    LayOut();
}

void TkalVideoRecv::LayOut() {
    // Resizes can arrive before Init has built the parts, the constructor's own included.
    if (!videoFrame_) return;
    const int w = width();
    const int h = height();
    int x = kMargin;
    for (QToolButton* b : {recordButton_, snapshotButton_, zoomButton_}) {
        b->move(x, 3);
        x += kButtonSize + kButtonGap;
    }
    // The gauge fills the rest of the top row. Three buttons take 3 * (18 + 5) from x = 6, so it
    // begins at 75; in a panel 200 wide it gets 200 - 75 - 6 = 119 pixels, at y = (25 - 6) / 2 =
    // 9.
    gauge_->setGeometry(x, (kTopRow - kGaugeHeight) / 2, w - x - kMargin, kGaugeHeight);
    const QSize video = VideoAreaSize();
    // The frame is two pixels larger each way, which leaves a one-pixel border around the video
    // area placed at (1, 1).
    videoFrame_->setGeometry(kMargin, kTopRow, video.width() + 2, video.height() + 2);
    videoArea_->setGeometry(1, 1, video.width(), video.height());
    background_->setGeometry(videoArea_->rect());
    // The bar sits three pixels below the frame unless that would push it past the bottom edge.
    // With a video 144 high it wants 25 + 144 + 2 + 3 = 174; a panel 200 high allows 179, so 174
    // stands, while one 190 high pulls it up to 169.
    const int toolTop = std::min(kTopRow + video.height() + 2 + 3, h - kToolBarHeight);
    toolBar_->setGeometry(kMargin, toolTop, w - 2 * kMargin, kToolBarHeight);
    name_->adjustSize();
    name_->setGeometry(6, 4, name_->width(), 16);
    time_->adjustSize();
    time_->setGeometry(toolBar_->width() - time_->width() - 6, 4, time_->width(), 16);
    menuButton_->move(toolBar_->width() - kButtonSize, 1);
}

QSize TkalVideoRecv::VideoAreaSize() const { return {size_.VideoWidth, size_.VideoHeight}; }

// ---- lifecycle -----------------------------------------------------------------------

void TkalVideoRecv::Init(const std::string& folder, std::uint8_t micType) {
    // Init may run again: the widgets and the display are built once and reused, so the folder of
    // the first call is the one that counts for icons and background.
    if (!videoFrame_) BuildContents(folder);
    micType_ = micType;
    if (!display_) display_ = new TVideoDisplay(videoArea_);
    display_->Init(videoArea_);
    display_->SetPassMouseToParent(true);
    // Snapshots and recordings are written, so they go to the data folder, not beside the
    // program.
    capPicturePath_ = Folders::DataDir() / "Picture";
    snapshotCounter_ = 0;
    recordCounter_ = 0;
    ready_ = true;
}

void TkalVideoRecv::Uninit() {
    cache_.Stop();
    if (display_) display_->Uninit();
    // Keeps resizeEvent from placing the display until Init has run again.
    ready_ = false;
}

void TkalVideoRecv::Start(const TMicPanelUser& user, bool isSelf, std::uint32_t ip,
                          std::uint16_t port) {
    user_ = user;
    isSelf_ = isSelf;
    ip_ = ip;
    port_ = port;
    if (name_) {
        name_->setText(Q(CutMicNickName(user.NickName)));
        LayOut();
    }
    if (display_) display_->Start();
    cache_.Start();
    stepTimer_->start();
    // Set only after the display and the cache have started, because FrameHandler and the Add
    // methods drop everything while it is false.
    active_ = true;
    micCanUser_ = -1;
}

void TkalVideoRecv::Stop() {
    // Comes first because it reports the user's id to OnRecordAV, and user_ is emptied further
    // down.
    StopRecord();
    active_ = false;
    stepTimer_->stop();
    cache_.Stop();
    if (display_) display_->Stop();
    ip_ = 0;
    port_ = 0;
    user_ = {};
    isSelf_ = false;
    micType_ = 0;
    if (!gauge_) return;
    gauge_->setValue(0);
    name_->setText(kEmptySlot);
    time_->hide();
    LayOut();
}

// Frames are dropped while active_ is false, and hiding the display uncovers the background label
// in the same area. The cache and the timer are not stopped, so Resume can carry on without a new
// Start.
void TkalVideoRecv::ShowBackground() {
    active_ = false;
    if (display_) display_->hide();
}

void TkalVideoRecv::Resume() {
    active_ = true;
    // A display that was never started, or was stopped, stays hidden, so an empty slot keeps its
    // background.
    if (display_ && display_->Active()) display_->show();
}

// ---- video ---------------------------------------------------------------------------

void TkalVideoRecv::AddVideoData(const std::uint8_t* payload, std::size_t size) {
    if (active_) cache_.Add(payload, size);
}

void TkalVideoRecv::AddLocalFrame(const std::uint8_t* payload, std::size_t size) {
    if (active_) cache_.AddLocal(payload, size);
}

void TkalVideoRecv::StepVideo() {
    if (active_) cache_.Step();
}

// The jitter buffer's picture: from the playout step (main thread) or the own stream's
// capture thread.
void TkalVideoRecv::FrameHandler(const std::uint8_t* frame, std::size_t size) {
    if (!active_ || !display_) return;
    display_->ShowFrame(frame, size);
    // A null frame still reaches the display but has nothing to record. The flag lets the capture
    // thread decide this without touching recorder_, which is used on the panel's thread.
    if (!frame || !recordingFrames_) return;
    if (QThread::currentThread() == thread()) {
        RecordFrame(frame, size);
        return;
    }
    // The frame belongs to the caller and may be gone by the time the queued call runs, so the
    // pixels are copied; the shared pointer keeps them alive until then. With the panel as context
    // object, Qt drops the call if the panel is destroyed first.
    auto copy = std::make_shared<std::vector<std::uint8_t>>(frame, frame + size);
    QMetaObject::invokeMethod(
        this, [this, copy] { RecordFrame(copy->data(), copy->size()); }, Qt::QueuedConnection);
}

void TkalVideoRecv::RecordFrame(const std::uint8_t* frame, std::size_t size) {
    // Asked again because a queued frame can arrive after StopRecord.
    if (recorder_.Recording()) recorder_.AddFrame(frame, size);
}

// ---- properties ----------------------------------------------------------------------

void TkalVideoRecv::SetRecordVideoRate(int rate) { recorder_.SetFrameRate(rate); }

void TkalVideoRecv::SetVolume(int value) {
    if (gauge_) gauge_->setValue(std::clamp(GaugeValueFor(value), 0, 100));
}

int TkalVideoRecv::GaugeValue() const { return gauge_ ? gauge_->value() : 0; }

void TkalVideoRecv::SetMicCanUser(std::int32_t ms) {
    micCanUser_ = ms;
    if (!time_) return;
    time_->show();
    if (ms < 1) {
        name_->setText(Q(CutMicNickName(user_.NickName)));
    } else {
        time_->setText(Q(MicTimeText(ms)));
    }
    // Labels are sized to their text and the time is aligned to the right, so a changed text needs
    // a new layout.
    LayOut();
}

void TkalVideoRecv::SetMicCaption(bool open) {
    if (!name_) return;
    name_->setText(open ? kEmptySlot : kClosedSlot);
    LayOut();
}

// In an empty slot the name label carries the caption set by SetMicCaption; in a taken one it
// holds the nickname, so the caption is empty.
QString TkalVideoRecv::CaptionText() const { return UserID() == 0 ? NameText() : QString(); }
QString TkalVideoRecv::NameText() const { return name_ ? name_->text() : QString(); }
QString TkalVideoRecv::TimeText() const { return time_ ? time_->text() : QString(); }
// Asks isHidden, not isVisible, so the answer does not turn false merely because the window around
// the panel is not shown.
bool TkalVideoRecv::TimeShown() const { return time_ && !time_->isHidden(); }

// ---- buttons -------------------------------------------------------------------------

void TkalVideoRecv::SwitchVideo(QObject* sender) {
    if (UserID() == 0 || !videoButton_) return;
    // Toggles between 1 (allowed) and 0. From 1 a click gives state 0, icon 4 and false for the
    // handler; the next gives state 1, icon 5 and true.
    videoState_ = videoState_ == 1 ? 0 : 1;
    SetButtonIcon(videoButton_, videoState_ + 4);
    videoButton_->setToolTip(videoState_ == 1 ? "允许视频" : "禁止视频");
    if (OnVideoSwitch) OnVideoSwitch(*this, UserID(), videoState_ == 1, {}, micPosition_);
    (void)sender;
}

void TkalVideoRecv::SwitchAudio(QObject* sender) {
    if (UserID() == 0 || !audioButton_) return;
    audioState_ = audioState_ == 1 ? 0 : 1;
    SetButtonIcon(audioButton_, audioState_ + 6);
    audioButton_->setToolTip(audioState_ == 1 ? "允许音频" : "禁止音频");
    if (OnAudioSwitch) OnAudioSwitch(*this, UserID(), audioState_ == 1, {}, micPosition_);
    (void)sender;
}

void TkalVideoRecv::CaptureVideo() {
    if (!display_) return;
    const auto file = ClaimNumberedFile(capPicturePath_, user_.NickName, snapshotCounter_, ".bmp");
    // Reported only when the picture is really there.
    if (!file || !display_->SaveToBmp(*file)) {
        // The claimed name may already exist on disk, so a failed save removes it and leaves no
        // broken picture behind.
        if (file) std::filesystem::remove(*file);
        DebugMsg("microphone panel: the snapshot could not be written");
        return;
    }
    if (OnCaptureVideo) OnCaptureVideo(*this, UserID(), file->string(), true);
}

void TkalVideoRecv::StartRecord() {
    if (UserID() == 0 || Recording()) return;
    const auto file = ClaimNumberedFile(capPicturePath_, user_.NickName, recordCounter_, ".avi");
    try {
        // Thrown inside the try so that a missing file name takes the same path as a recorder that
        // fails to start: one message and no change of state.
        if (!file) throw TVideoRecordError(TVideoRecord::kFileFailed);
        recorder_.Start(*file);
    } catch (const TVideoRecordError& e) {
        if (file) std::filesystem::remove(*file);
        ShowMessage(QString::fromUtf8(e.what()));
        return;
    }
    recordFile_ = file->string();
    // Raised only after the recorder has started, so frames are not sent to it while it is still
    // opening the file.
    recordingFrames_ = true;
    recordButton_->setProperty("state", 1);
    SetButtonIcon(recordButton_, RecordOn);
    if (OnRecordAV) OnRecordAV(*this, UserID(), recordFile_, true);
}

void TkalVideoRecv::StopRecord() {
    if (!Recording()) return;
    // Lowered before the recorder closes, so that FrameHandler stops copying and queuing frames
    // for it.
    recordingFrames_ = false;
    recorder_.Stop();
    if (recordButton_) {
        recordButton_->setProperty("state", 0);
        SetButtonIcon(recordButton_, RecordOff);
    }
    // The member is emptied before the handler runs. If the handler starts a new recording, its
    // file name is not wiped afterwards.
    const std::string file = std::exchange(recordFile_, {});
    if (OnRecordAV) OnRecordAV(*this, UserID(), file, false);
}

void TkalVideoRecv::ShowMessage(const QString& text) {
    if (OnMessage) {
        OnMessage(text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Unlike exec, open returns at once, so timers and video go on in the same event loop; the box
    // deletes itself when closed.
    box->open();
}

void TkalVideoRecv::Zoom() {
    // An enlarged panel can cover its neighbours, so it has to lie on top of them.
    raise();
    if (zoomState_ == 0) {
        // Doubles the current width up to the maximum: 200 asks for 400, or for the limit if that
        // is smaller. The second click goes to the minimum width, not back to the width before the
        // first.
        ApplySizeRule(std::min(2 * size_.PanelWidth, kMicPanelMaxWidth));
        zoomState_ = 1;
        SetButtonIcon(zoomButton_, Shrink);
        zoomButton_->setToolTip("缩小视频");
    } else {
        ApplySizeRule(kMicPanelMinWidth);
        zoomState_ = 0;
        SetButtonIcon(zoomButton_, Enlarge);
        zoomButton_->setToolTip("放大视频");
    }
}

void TkalVideoRecv::PopupUserMenu() {
    // Without an OnPopupMenuState handler this stays false, and the menu offers to block the
    // user's text.
    bool disableChat = false;
    bool inMic = false;
    if (OnPopupMenu) OnPopupMenu(*this, UserID());
    if (OnPopupMenuState) OnPopupMenuState(*this, UserID(), disableChat, inMic);
    if (auto* item = menu_->findChild<QAction*>("miDisableChat")) {
        item->setText(disableChat ? "恢复文字信息" : "屏蔽文字信息");
    }
    menu_->popup(menuButton_->mapToGlobal(menuButton_->rect().center()));
}

// ---- size rule -----------------------------------------------------------------------

void TkalVideoRecv::ApplySizeRule(int requestedWidth) {
    size_ = MicPanelSizeFor(requestedWidth);
    const QSize wanted(size_.PanelWidth, size_.PanelHeight);
    if (size() != wanted) {
        // For a visible panel, resize calls resizeEvent before it returns; the flag keeps that
        // event from entering this method again.
        sizing_ = true;
        resize(wanted);
        sizing_ = false;
    }
    LayOut();
}

// Every size change passes the rule: the width decides, the height follows.
void TkalVideoRecv::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A size set from outside, such as by a parent layout, is corrected here: its width is kept as
    // the request and its height is replaced by the rule's.
    if (!sizing_) ApplySizeRule(width());
    if (ready_ && display_) display_->setGeometry(videoArea_->rect());
}

// ---- mouse ---------------------------------------------------------------------------

void TkalVideoRecv::VideoAreaPressed(QMouseEvent* event) {
    if (UserID() == 0 || isSelf_) return;
    // Compares the whole set of held buttons, so pressing one while another is down does nothing.
    if (event->buttons() == Qt::RightButton) {
        const QPoint origin = mapToGlobal(QPoint(0, 0));
        // The position is relative to the video area, which starts below the top row, so kTopRow
        // is added to y. With the panel at (300, 200) on screen, a press at (40, 30) is reported
        // as (340, 255).
        const QPoint at = origin + event->position().toPoint();
        if (OnOperateUser) OnOperateUser(*this, UserID(), at.x(), at.y() + kTopRow);
    } else if (event->buttons() == Qt::LeftButton) {
        if (OnSelectUser) OnSelectUser(*this, UserID());
    }
}

// Returns true when it carried on a drag. Otherwise it picks the cursor for the spot and, if the
// left button alone is held, begins a drag that takes effect with the next move.
bool TkalVideoRecv::PointerMoved(QWidget* over, QMouseEvent* event) {
    if (dragging_) {
        // Global coordinates, because the panel moves under the pointer and local ones would move
        // with it. Each step starts again from the geometry saved at the drag's start, so rounding
        // and size limits do not add up.
        const QPoint delta = event->globalPosition().toPoint() - dragStart_;
        QRect r = dragGeometry_;
        switch (dragCode_) {
            case TMicCursor::Inside:
                move(r.topLeft() + delta);
                return true;
            case TMicCursor::Left:
            case TMicCursor::TopLeft:
            case TMicCursor::BottomLeft:
                r.setLeft(r.left() + delta.x());
                break;
            case TMicCursor::Right:
            case TMicCursor::TopRight:
            case TMicCursor::BottomRight:
                r.setRight(r.right() + delta.x());
                break;
            default:
                break;
        }
        if (dragCode_ == TMicCursor::Top || dragCode_ == TMicCursor::TopLeft ||
            dragCode_ == TMicCursor::TopRight)
            r.setTop(r.top() + delta.y());
        if (dragCode_ == TMicCursor::Bottom || dragCode_ == TMicCursor::BottomLeft ||
            dragCode_ == TMicCursor::BottomRight)
            r.setBottom(r.bottom() + delta.y());
        // A pure height drag asks for a width that keeps the picture's shape.
        int wantedWidth = r.width();
        // At a corner the width decides alone. For a top or bottom edge it is derived: a 200 x 220
        // panel pulled to a height of 330 asks for 330 * 200 / 220 = 300.
        if (dragCode_ == TMicCursor::Top || dragCode_ == TMicCursor::Bottom)
            wantedWidth = r.height() * size_.PanelWidth / size_.PanelHeight;
        ApplySizeRule(wantedWidth);
        // The edge that is not dragged stays where it was.
        const int x = r.left() == dragGeometry_.left() ? r.left() : r.right() + 1 - width();
        const int y = r.top() == dragGeometry_.top() ? r.top() : r.bottom() + 1 - height();
        move(x, y);
        return true;
    }
    if (!canMove_) return false;
    // The move may come from a child, while MicCursorAt measures against the whole panel.
    const QPoint at = over->mapTo(this, event->position().toPoint());
    lastCursor_ = MicCursorAt(at.x(), at.y(), width(), height());
    const Qt::CursorShape shape = CursorShapeOf(lastCursor_);
    setCursor(shape);
    // A child's own cursor hides the panel's, so the widget under the pointer needs the shape too.
    if (over != this) over->setCursor(shape);
    if (event->buttons() == Qt::LeftButton) {
        dragging_ = true;
        dragCode_ = lastCursor_;
        dragStart_ = event->globalPosition().toPoint();
        dragGeometry_ = geometry();
    }
    return false;
}

void TkalVideoRecv::PointerReleased() { dragging_ = false; }

bool TkalVideoRecv::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return QWidget::eventFilter(watched, event);
    // Only these two areas can start a drag through the filter; the panel's bare parts do so
    // through mouseMoveEvent.
    const bool zone = widget == videoArea_ || widget == toolBar_;
    if (type == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (zone) {
            PointerMoved(widget, mouse);
        } else if (QWidget* parent = widget->parentWidget()) {
            // Over a button or the gauge the sizing cursor of what is around goes.
            parent->setCursor(Qt::ArrowCursor);
        }
    } else if (type == QEvent::MouseButtonPress && widget == videoArea_) {
        VideoAreaPressed(static_cast<QMouseEvent*>(event));
    } else if (type == QEvent::MouseButtonRelease && zone) {
        PointerReleased();
    }
    // Watches without consuming: the base filter returns false, so buttons still get their clicks.
    return QWidget::eventFilter(watched, event);
}

void TkalVideoRecv::mouseMoveEvent(QMouseEvent* event) {
    PointerMoved(this, event);
    QWidget::mouseMoveEvent(event);
}

void TkalVideoRecv::mouseReleaseEvent(QMouseEvent* event) {
    PointerReleased();
    QWidget::mouseReleaseEvent(event);
}

}  // namespace kal::room
