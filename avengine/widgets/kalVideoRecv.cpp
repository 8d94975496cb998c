/*
 * Shows one user's video on a small panel and runs the buttons, menu and mouse dragging around it.
 * Chunks enter through AddVideo, or whole frames through AddLocal, and wait in cache_; the step
 * timer drains the cache, whose callback hands finished frames to display_. The videoActive_ flag
 * gates both entrances. The one display is moved between the panel's video area and the enlarged
 * window, so it must leave that window before the window dies. Most user actions end in an
 * optional callback, which leaves the real decision to the owner.
 */
#include "avengine/widgets/kalVideoRecv.h"

#include <fcntl.h>
#include <unistd.h>

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <cerrno>
#include <cstdio>

#include "avengine/widgets/VideoDisplay.h"
#include "avengine/widgets/frmKALBigVideo.h"
#include "platform/base/Folders.h"
#include "platform/base/Gbk.h"

namespace kal {

namespace {

constexpr int kButtonSize = 18;
constexpr int kStepMs = 10;
// How many chunks one step may release: a frame of several chunks is shown in one step.
constexpr int kChunksPerStep = 16;
// Snapshot numbers tried before giving up on a folder full of them.
constexpr int kSnapshotTries = 1000;

// These numbers index icons_ and name the .ico files. Each switch uses two neighbours, base plus
// state: video off is 4 and on is 5, audio off is 6 and on is 7.
constexpr int kIconShrink = 0;
constexpr int kIconEnlarge = 1;
constexpr int kIconCloseVideo = 2;
constexpr int kIconHome = 3;
constexpr int kIconVideo = 4;
constexpr int kIconAudio = 6;
constexpr int kIconSnapshot = 9;
constexpr int kIconRecord = 10;

QString Path(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

std::size_t Index(TPanelButton b) { return static_cast<std::size_t>(b); }

Qt::CursorShape CursorFor(TPanelZone zone) {
    switch (zone) {
        case TPanelZone::TopLeft:
        case TPanelZone::BottomRight:
            return Qt::SizeFDiagCursor;
        case TPanelZone::TopRight:
        case TPanelZone::BottomLeft:
            return Qt::SizeBDiagCursor;
        case TPanelZone::Left:
        case TPanelZone::Right:
            return Qt::SizeHorCursor;
        case TPanelZone::Top:
        case TPanelZone::Bottom:
            return Qt::SizeVerCursor;
        case TPanelZone::Caption:
            return Qt::SizeAllCursor;
        case TPanelZone::None:
            break;
    }
    return Qt::ArrowCursor;
}

// Claims `file` for a new snapshot: created empty and owner-only, never over something there.
bool ClaimFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // On failure nothing else runs before the return, so errno still holds the reason when
    // SaveSnapshot reads it.
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

TkalVideoRecv::TkalVideoRecv(QWidget* parent) : TkalVideoRecv(parent, SystemClock::Instance()) {}

TkalVideoRecv::TkalVideoRecv(QWidget* parent, const Clock& clock) : QWidget(parent), cache_(clock) {
    setObjectName("kalVideoRecv");
    resize(kWidth, kHeight);
    setMouseTracking(true);
    stepTimer_ = new QTimer(this);
    stepTimer_->setInterval(kStepMs);
    // The call goes through the virtual StepTimer, so a derived panel can step its own receivers
    // on the same tick.
    connect(stepTimer_, &QTimer::timeout, this, [this] { StepTimer(); });
    // The parts come first: the display needs videoArea_ as its parent, and LayoutParts uses the
    // button pointers without checking them.
    BuildParts();
    display_ = new TVideoDisplay(videoArea_);
    cache_.SetOnFrame(
        [this](const std::uint8_t* frame, std::size_t size) { display_->ShowFrame(frame, size); });
    // A hidden widget gets its resize event only when it is about to be shown, so the first layout
    // is done directly.
    LayoutParts();
}

TkalVideoRecv::~TkalVideoRecv() {
    if (bigVideo_) {
        // Disconnecting first keeps the window's signals out of a panel that is being destroyed.
        // The display then leaves the window before the delete; the window has no parent that
        // would free it.
        bigVideo_->disconnect(this);
        MoveDisplay(videoArea_);
        delete bigVideo_.data();
    }
    cache_.Stop();
    // The callback captures this and uses display_, so it is removed before the display is shut
    // down.
    cache_.SetOnFrame(nullptr);
    display_->Uninit();
}

void TkalVideoRecv::BuildParts() {
    struct ButtonRow {
        TPanelButton which;
        int icon;
        const char* hint;
        const char* name;
        void (TkalVideoRecv::*action)();
    };
    // Both switches start with state 1, hence the + 1 on their icons. A null action leaves the
    // button without a click handler.
    const ButtonRow rows[] = {
        {TPanelButton::Shrink, kIconShrink, "缩小视频", "btnShrink", nullptr},
        {TPanelButton::Enlarge, kIconEnlarge, "放大视频", "btnEnlarge",
         &TkalVideoRecv::EnlargeVideo},
        {TPanelButton::Close, kIconHome, "返回原位", "btnClose", &TkalVideoRecv::CloseVideo},
        {TPanelButton::VideoSwitch, kIconVideo + 1, "允许视频", "btnVideo",
         &TkalVideoRecv::SwitchVideo},
        {TPanelButton::AudioSwitch, kIconAudio + 1, "允许音频", "btnAudio",
         &TkalVideoRecv::SwitchAudio},
        {TPanelButton::Snapshot, kIconSnapshot, "视频照像", "btnSnapshot",
         &TkalVideoRecv::CaptureVideo},
        {TPanelButton::Record, kIconRecord, "视频录像", "btnRecord", &TkalVideoRecv::RecordVideo},
    };
    for (const ButtonRow& row : rows) {
        auto* button = new QToolButton(this);
        button->setObjectName(row.name);
        button->setFixedSize(kButtonSize, kButtonSize);
        button->setIconSize(QSize(kButtonSize, kButtonSize));
        button->setAutoRaise(true);
        button->setToolTip(QString::fromUtf8(row.hint));
        // The icon number is kept on the button because the pictures are not loaded until Init;
        // LoadIcons reads it back to set them.
        button->setProperty("iconIndex", row.icon);
        if (row.action) connect(button, &QToolButton::clicked, this, row.action);
        buttons_[Index(row.which)] = button;
    }
    // Shrink occupies the same spot as Enlarge in LayoutParts, so only one of them should be
    // visible at a time.
    Button(TPanelButton::Shrink)->hide();
    Button(TPanelButton::Close)->hide();

    gauge_ = new QProgressBar(this);
    gauge_->setObjectName("gauge");
    gauge_->setOrientation(Qt::Horizontal);
    gauge_->setRange(0, 100);
    gauge_->setValue(0);
    gauge_->setTextVisible(false);
    gauge_->setFixedHeight(12);
    gauge_->setToolTip(QStringLiteral("音量显示"));

    videoArea_ = new QWidget(this);
    videoArea_->setObjectName("pnlVideoArea");
    videoArea_->setAutoFillBackground(true);
    QPalette palette = videoArea_->palette();
    palette.setColor(QPalette::Window, Qt::black);
    videoArea_->setPalette(palette);
    background_ = new QLabel(videoArea_);
    background_->setScaledContents(true);

    menu_ = new QMenu(this);
    auto item = [this](const char* text,
                       std::function<void(TkalVideoRecv&)> TkalVideoRecv::*event) {
        // The pointer to the member is captured, not the function in it, so a handler assigned
        // after construction is still found at the click.
        menu_->addAction(QString::fromUtf8(text), this, [this, event] {
            if (this->*event) (this->*event)(*this);
        });
    };
    item("选中聊天用户", &TkalVideoRecv::OnSelectUser);
    item("选中赠送用户", &TkalVideoRecv::OnSelectGive);
    item("查看用户资料", &TkalVideoRecv::OnDispInfo);
    menu_->addSeparator();
    item("屏蔽文字信息", &TkalVideoRecv::OnDisableChat);
}

// Positions the parts from the current size, and sets which of them show from isSelf_. At 142 x
// 160 the bottom row is at y 139, the gauge is 56 wide and the video area is 136 x 112. The
// std::max calls keep a very small panel from producing negative sizes.
void TkalVideoRecv::LayoutParts() {
    const int w = width();
    const int h = height();
    auto place = [](QWidget* widget, int left, int top) { widget->move(left, top); };
    place(Button(TPanelButton::Shrink), w - 21, 3);
    place(Button(TPanelButton::Enlarge), w - 21, 3);
    place(Button(TPanelButton::Close), 3, 3);
    const int bottomRow = h - 21;
    place(Button(TPanelButton::VideoSwitch), 45, bottomRow);
    place(Button(TPanelButton::AudioSwitch), 62, bottomRow);
    place(Button(TPanelButton::Snapshot), 3, bottomRow);
    place(Button(TPanelButton::Record), 24, bottomRow);
    gauge_->setGeometry(83, h - 18, std::max(w - 86, 0), 12);
    // The own picture's compact panel ends 3 pixels under the video area: no bottom row.
    const int areaHeight = isSelf_ ? h - 25 : h - 48;
    videoArea_->setGeometry(3, 22, std::max(w - 6, 0), std::max(areaHeight, 0));
    background_->setGeometry(videoArea_->rect());
    for (TPanelButton b : {TPanelButton::VideoSwitch, TPanelButton::AudioSwitch,
                           TPanelButton::Snapshot, TPanelButton::Record})
        Button(b)->setVisible(!isSelf_);
    gauge_->setVisible(!isSelf_);
}

QToolButton* TkalVideoRecv::Button(TPanelButton which) const { return buttons_[Index(which)]; }

void TkalVideoRecv::ShowButtonIcon(TPanelButton which, int icon) {
    QToolButton* button = Button(which);
    button->setProperty("iconIndex", icon);
    button->setIcon(icon >= 0 && icon < static_cast<int>(icons_.size()) ? icons_[icon] : QIcon());
}

void TkalVideoRecv::LoadIcons(const std::filesystem::path& folder) {
    // A missing file leaves its image empty.
    for (std::size_t n = 0; n < icons_.size(); ++n) {
        const auto file = folder / "Resource" / "VideoRecv" / (std::to_string(n) + ".ico");
        icons_[n] = std::filesystem::exists(file) ? QIcon(Path(file)) : QIcon();
    }
    // Buttons keep their current icon number, so calling Init again refreshes the pictures without
    // resetting a switch that is off.
    for (std::size_t i = 0; i < kPanelButtonCount; ++i)
        ShowButtonIcon(static_cast<TPanelButton>(i), buttons_[i]->property("iconIndex").toInt());
}

void TkalVideoRecv::Init(const std::string& folder, int inMicType) {
    folder_ = folder;
    inMicType_ = inMicType;
    LoadIcons(folder_);
    // CloseVideo tests the same limit of 2, so the icon and hint chosen here match what the click
    // does for this type.
    const bool closes = inMicType >= 2;
    ShowButtonIcon(TPanelButton::Close, closes ? kIconCloseVideo : kIconHome);
    Button(TPanelButton::Close)
        ->setToolTip(closes ? QStringLiteral("关闭视频") : QStringLiteral("返回原位"));
    const auto back = folder_ / "Resource" / "VideoBack.bmp";
    background_->setPixmap(std::filesystem::exists(back) ? QPixmap(Path(back)) : QPixmap());
    snapshotCounter_ = 0;
    cache_.SetMaxCacheTick(kJitterDelayMs);
    display_->Init(videoArea_);
    LayoutParts();
    if (isSelf_) resize(width(), videoArea_->y() + videoArea_->height() + 3);
}

void TkalVideoRecv::Uninit() {
    cache_.Stop();
    display_->Uninit();
    hasMove_ = false;
}

void TkalVideoRecv::SetSkin(const QString& skinName) {
    skinName_ = skinName;
    setProperty("skin", skinName);
    gauge_->setProperty("skin", QStringLiteral("gauge"));
    update();
}

void TkalVideoRecv::SetCaption(const std::string& nickName) {
    // The limit counts GBK bytes, where a Chinese character takes two: six such characters fit, or
    // twelve ASCII letters. nickName_ keeps the full name.
    const std::string cut = Gbk::Cut(Gbk::FromUtf8(nickName), kCaptionBytes);
    caption_ = QString::fromStdString(Gbk::ToUtf8(cut));
    update();
}

void TkalVideoRecv::SetIsSelf(bool value) {
    // Without this return a repeated call would shrink the panel again, from 137 to 114.
    if (isSelf_ == value) return;
    isSelf_ = value;
    if (isSelf_) {
        // Takes away the bottom row but keeps the video area's height: 160 becomes 22 + 112 + 3 =
        // 137, and LayoutParts then computes 137 - 25 = 112. Switching back restores the fixed
        // kHeight, not an earlier custom height.
        resize(width(), 22 + (height() - 48) + 3);
    } else {
        resize(width(), kHeight);
    }
    LayoutParts();
}

// QProgressBar ignores a value outside its range, so without the clamp 130 would leave the old
// level standing instead of showing a full gauge.
void TkalVideoRecv::SetVolume(int value) { gauge_->setValue(std::clamp(value, 0, 100)); }

int TkalVideoRecv::Volume() const { return gauge_->value(); }

void TkalVideoRecv::StartVideo(std::uint32_t userId, const std::string& nickName,
                               std::uint32_t extra, bool selfFlag, std::uint32_t ip,
                               std::uint16_t port) {
    userId_ = userId;
    nickName_ = nickName;
    extra_ = extra;
    selfFlag_ = selfFlag;
    ip_ = ip;
    port_ = port;
    SetCaption(nickName);
    display_->Start();
    cache_.Start();
    // Set only after the display and the buffer have started, since this flag is what lets other
    // threads add data.
    videoActive_ = true;
    StartStepTimer();
}

void TkalVideoRecv::StopVideo() {
    // Cleared first, so that later AddVideo and AddLocal calls are turned away before the buffer
    // and display stop.
    videoActive_ = false;
    cache_.Stop();
    display_->Stop();
    userId_ = 0;
    nickName_.clear();
    extra_ = 0;
    ip_ = 0;
    port_ = 0;
    inMicType_ = 0;
    SetCaption({});
    StopStepTimer();
}

// Only new input is refused. The timer keeps running, so chunks already queued are still released
// and shown.
void TkalVideoRecv::DisableVideo() { videoActive_ = false; }

void TkalVideoRecv::AddVideo(const std::uint8_t* chunk, std::size_t size) {
    if (videoActive_) cache_.Add(chunk, size);
}

void TkalVideoRecv::AddLocal(const std::uint8_t* frame, std::size_t size) {
    if (videoActive_) cache_.AddLocal(frame, size);
}

void TkalVideoRecv::StartStepTimer() { stepTimer_->start(); }
void TkalVideoRecv::StopStepTimer() { stepTimer_->stop(); }

void TkalVideoRecv::StepTimer() { StepVideo(); }

void TkalVideoRecv::StepVideo() {
    // The buffer releases one chunk a call; a frame's chunks that are due all go now.
    for (int i = 0; i < kChunksPerStep; ++i) {
        const std::size_t before = cache_.Queued();
        cache_.Step();
        // Stops when the queue was empty or did not shrink, meaning nothing more was due. With 5
        // queued and 3 due, the count goes 5, 4, 3, 2 and the fourth call ends the loop. A chunk
        // arriving meanwhile can hide a release; what is left then waits for the next tick.
        if (before == 0 || cache_.Queued() >= before) break;
    }
}

QImage TkalVideoRecv::ShownPicture() const { return display_->ShownPicture(); }

int TkalVideoRecv::FramesShown() const { return display_->FramesShown(); }

void TkalVideoRecv::CloseVideo() {
    // Types below 2 only ask the owner to take the panel home, and the video goes on. For the
    // others an OnCloseVideo handler replaces the built-in stop completely, so that handler has to
    // do the stopping itself.
    if (inMicType_ < 2) {
        if (OnHomeVideo) OnHomeVideo(*this);
        return;
    }
    if (OnCloseVideo) {
        OnCloseVideo(*this);
        return;
    }
    if (videoActive_) StopVideo();
    Uninit();
}

void TkalVideoRecv::SwitchVideo() {
    // Flips between 1 and 0. Only the button changes here; letting the video through or holding it
    // back is left to the OnVideoSwitch handler, which receives true for state 1.
    videoState_ = 1 - videoState_;
    ShowButtonIcon(TPanelButton::VideoSwitch, kIconVideo + videoState_);
    Button(TPanelButton::VideoSwitch)
        ->setToolTip(videoState_ == 1 ? QStringLiteral("允许视频") : QStringLiteral("禁止视频"));
    if (OnVideoSwitch) OnVideoSwitch(*this, videoState_ == 1, micPosition_);
}

void TkalVideoRecv::SwitchAudio() {
    audioState_ = 1 - audioState_;
    ShowButtonIcon(TPanelButton::AudioSwitch, kIconAudio + audioState_);
    Button(TPanelButton::AudioSwitch)
        ->setToolTip(audioState_ == 1 ? QStringLiteral("允许音频") : QStringLiteral("禁止音频"));
    if (OnAudioSwitch) OnAudioSwitch(*this, audioState_ == 1, micPosition_);
}

std::filesystem::path TkalVideoRecv::CapPicturePath() const {
    if (!capPicturePath_.empty()) return capPicturePath_;
    // Snapshots are written, so they go to the data folder, not beside the installed pictures.
    try {
        return Folders::DataDir() / "Picture";
    } catch (const std::filesystem::filesystem_error&) {
        // An empty path tells SaveSnapshot that there is no folder to write to, so the exception
        // does not reach the click handler.
        return {};
    }
}

// The snapshot's file: the first free name from the counter on, claimed and written; empty
// when nothing could be saved (a claimed file is then removed again).
std::filesystem::path TkalVideoRecv::SaveSnapshot() {
    const std::filesystem::path folder = CapPicturePath();
    std::error_code ec;
    // The comma expression creates the folder and then tests ec; a folder that already exists is
    // not an error.
    if (folder.empty() || (std::filesystem::create_directories(folder, ec), ec)) return {};
    // The nickname is another user's text: one harmless name, inside the folder.
    const std::string base = Folders::SafeBaseName(nickName_);
    for (int tries = 0; tries < kSnapshotTries; ++tries) {
        // Counting up before use makes the first number 001. The counter survives between
        // snapshots, so names already tried are not tried again until Init resets it. Padding is a
        // minimum: 7 gives "007" and 1000 gives "1000".
        ++snapshotCounter_;
        char number[16];
        std::snprintf(number, sizeof number, "%.3d", snapshotCounter_);
        const auto file = Folders::InsideFolder(folder, base + number + ".bmp");
        if (!file) return {};
        if (!ClaimFile(*file)) {
            // Only a taken name is worth another try; other failures, such as a folder without
            // write permission, would likely recur with the next number.
            if (errno == EEXIST) continue;  // taken: count on
            return {};
        }
        if (display_->SaveToBmp(*file)) return *file;
        // Removes the empty claimed file so a failed save leaves no blank picture; the ec overload
        // keeps a failed removal from throwing.
        std::filesystem::remove(*file, ec);
        return {};
    }
    return {};
}

void TkalVideoRecv::CaptureVideo() {
    const std::filesystem::path saved = SaveSnapshot();
    // Only a file that was written is reported as saved.
    if (OnCaptureVideo) OnCaptureVideo(userId_, nickName_, !saved.empty(), saved.string());
}

void TkalVideoRecv::RecordVideo() {
    if (recordState_ != 0) {
        display_->StopRecord();
        recordState_ = 0;
        ShowButtonIcon(TPanelButton::Record, kIconRecord);
        const std::string name = std::exchange(recordName_, {});
        if (OnRecordAV) OnRecordAV(userId_, nickName_, false, name);
        return;
    }
    if (OnReqRecordAV) OnReqRecordAV(userId_, nickName_, false, {});
}

void TkalVideoRecv::EnlargeVideo() {
    // Refuses a second window while one is open, as there is only one display to move.
    if (!videoActive_ || bigVideo_) return;
    bigVideo_ = new TfrmKALBigVideo(nullptr);
    connect(bigVideo_, &TfrmKALBigVideo::DisplaySizeChanged, this, &TkalVideoRecv::BigVideoSized);
    connect(bigVideo_, &TfrmKALBigVideo::Closing, this, &TkalVideoRecv::BigVideoClosed);
    MoveDisplay(bigVideo_->pnlVideo());
    bigVideo_->show();
    // Measured after show, when the layout has given the panel its real size; later changes arrive
    // through BigVideoSized.
    display_->SetDisplaySize(bigVideo_->pnlVideo()->width(), bigVideo_->pnlVideo()->height());
}

void TkalVideoRecv::BigVideoSized(int width, int height) {
    display_->SetDisplaySize(width, height);
}

void TkalVideoRecv::BigVideoClosed() {
    // Runs inside the window's closeEvent, so the window is still alive while the display moves
    // back. Clearing the pointer lets EnlargeVideo open a new window at once.
    if (bigVideo_) bigVideo_->disconnect(this);
    bigVideo_ = nullptr;  // the window frees itself
    MoveDisplay(videoArea_);
}

void TkalVideoRecv::MoveDisplay(QWidget* parent) {
    // Read before Stop clears it, so a display that was idle is moved without being started.
    const bool active = display_->Active();
    display_->Stop();
    display_->Init(parent);
    if (active) display_->Start();
}

void TkalVideoRecv::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // "panelback" is the own picture's plainer panel; "expanel" the friend's.
    const bool plain = skinName_ == QStringLiteral("panelback");
    const QColor face = plain ? QColor(0xE4, 0xEA, 0xF2) : QColor(0xCF, 0xDF, 0xF4);
    const QColor edge = plain ? QColor(0xA8, 0xB4, 0xC4) : QColor(0x6F, 0x94, 0xC6);
    painter.fillRect(rect(), face);
    painter.setPen(edge);
    // A one-pixel pen draws the right and bottom lines just outside the given rectangle; the -1
    // keeps them on the panel.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.fillRect(QRect(1, 1, width() - 2, 20), plain ? face.darker(104) : edge.lighter(150));
    painter.setPen(QColor(0x10, 0x20, 0x40));
    // The 24 pixels left free on both sides keep the caption clear of the corner buttons.
    painter.drawText(QRect(24, 3, width() - 48, 16), Qt::AlignCenter, caption_);
}

void TkalVideoRecv::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutParts();
}

void TkalVideoRecv::contextMenuEvent(QContextMenuEvent* event) { menu_->popup(event->globalPos()); }

void TkalVideoRecv::mouseMoveEvent(QMouseEvent* event) {
    if (!hasMove_) return QWidget::mouseMoveEvent(event);
    const QPoint at = event->position().toPoint();
    // With no drag under way this only updates the cursor; mouse tracking, enabled in the
    // constructor, delivers such moves without a pressed button.
    if (dragZone_ == TPanelZone::None || !(event->buttons() & Qt::LeftButton)) {
        setCursor(CursorFor(PanelZoneAt(at.x(), at.y(), width(), height())));
        return;
    }
    // A child widget has no window manager to move or size it: done here, inside the parent.
    const QPoint delta = event->globalPosition().toPoint() - dragStart_;
    // Each move starts again from the geometry at the press and uses global coordinates, because
    // local ones shift as the panel moves. Dragging the left edge by +30 turns a width of 142 into
    // 112, while the right edge stays put.
    QRect g = dragGeometry_;
    switch (dragZone_) {
        case TPanelZone::Caption:
            g.translate(delta);
            break;
        case TPanelZone::Left:
            g.setLeft(g.left() + delta.x());
            break;
        case TPanelZone::Right:
            g.setRight(g.right() + delta.x());
            break;
        case TPanelZone::Top:
            g.setTop(g.top() + delta.y());
            break;
        case TPanelZone::Bottom:
            g.setBottom(g.bottom() + delta.y());
            break;
        case TPanelZone::TopLeft:
            g.setTopLeft(g.topLeft() + delta);
            break;
        case TPanelZone::TopRight:
            g.setTop(g.top() + delta.y());
            g.setRight(g.right() + delta.x());
            break;
        case TPanelZone::BottomLeft:
            g.setBottom(g.bottom() + delta.y());
            g.setLeft(g.left() + delta.x());
            break;
        case TPanelZone::BottomRight:
            g.setBottomRight(g.bottomRight() + delta);
            break;
        case TPanelZone::None:
            break;
    }
    // A result under 54 x 54 is dropped as a whole, so the panel keeps its last accepted geometry.
    if (g.width() >= kButtonSize * 3 && g.height() >= kButtonSize * 3) setGeometry(g);
}

void TkalVideoRecv::mousePressEvent(QMouseEvent* event) {
    // The left button must be the only one held; otherwise the press goes to the base class and no
    // drag begins.
    if (!hasMove_ || event->button() != Qt::LeftButton || event->buttons() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    dragZone_ = PanelZoneAt(at.x(), at.y(), width(), height());
    // Anywhere but an edge moves the panel.
    if (dragZone_ == TPanelZone::None) dragZone_ = TPanelZone::Caption;
    dragStart_ = event->globalPosition().toPoint();
    dragGeometry_ = geometry();
}

void TkalVideoRecv::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing any button ends the drag, not just the left one.
    dragZone_ = TPanelZone::None;
    QWidget::mouseReleaseEvent(event);
}

}  // namespace kal
