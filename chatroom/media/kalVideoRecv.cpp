#include "chatroom/media/kalVideoRecv.h"

#include <fcntl.h>
#include <unistd.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/base/Gbk.h"
#include "platform/ui/QtText.h"

namespace kal::room {
namespace {

// The picture keeps 4:3 at its smallest; the room window sizes the panels (170 x 164 for a
// private one) and the picture takes what the labels and buttons leave.
constexpr int kVideoWidth = 160;
constexpr int kVideoHeight = 120;
// The name label holds 16 bytes of the nickname in the wire's code page.
constexpr std::size_t kNameBytes = 16;
// Three digits: 000 to 999.
constexpr int kFileNumbers = 1000;

QString CutNickName(const std::string& utf8) {
    return Q(Gbk::ToUtf8(Gbk::Cut(Gbk::FromUtf8(utf8), kNameBytes)));
}

}  // namespace

TkalVideoRecv::TkalVideoRecv(QWidget* parent) : QWidget(parent) {
    setObjectName("kalVideoRecv");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(1);

    auto* title = new QHBoxLayout;
    name_ = new QLabel(this);
    name_->setObjectName("lblName");
    time_ = new QLabel(this);
    time_->setObjectName("lblTime");
    title->addWidget(name_, 1);
    title->addWidget(time_);
    QToolButton* close = AddButton("btnClose", "×", "关闭", false);
    title->addWidget(close);
    column->addLayout(title);

    video_ = new QLabel(this);
    video_->setObjectName("lblVideo");
    video_->setMinimumSize(kVideoWidth, kVideoHeight);
    video_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    video_->setAlignment(Qt::AlignCenter);
    video_->setAutoFillBackground(true);
    QPalette dark = video_->palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    video_->setPalette(dark);
    column->addWidget(video_, 1);

    auto* tools = new QHBoxLayout;
    videoButton_ = AddButton("btnVideo", "视频", "打开/关闭视频", true);
    audioButton_ = AddButton("btnAudio", "声音", "打开/关闭声音", true);
    recordButton_ = AddButton("btnRecord", "录像", "录像", true);
    QToolButton* capture = AddButton("btnCapture", "抓图", "抓图", false);
    QToolButton* home = AddButton("btnHome", "归位", "归位", false);
    for (QToolButton* b : {videoButton_, audioButton_, recordButton_, capture, home}) {
        tools->addWidget(b);
    }
    tools->setSpacing(0);
    tools->addStretch();
    column->addLayout(tools);
    videoButton_->setChecked(true);
    audioButton_->setChecked(true);

    connect(close, &QToolButton::clicked, this, [this] {
        if (OnCloseVideo) OnCloseVideo(*this, UserID());
    });
    connect(videoButton_, &QToolButton::clicked, this, [this](bool on) {
        if (OnVideoSwitch) OnVideoSwitch(*this, UserID(), on, {}, micPosition_);
    });
    connect(audioButton_, &QToolButton::clicked, this, [this](bool on) {
        if (OnAudioSwitch) OnAudioSwitch(*this, UserID(), on, {}, micPosition_);
    });
    connect(recordButton_, &QToolButton::clicked, this, [this] {
        // The button is pressed by the recording itself, not by the click: a click asks.
        recordButton_->setChecked(Recording());
        if (Recording()) {
            StopRecord();
        } else if (UserID() != 0 && OnReqRecordAV) {
            OnReqRecordAV(*this, UserID(), user_.NickName, true);
        }
    });
    connect(capture, &QToolButton::clicked, this, [this] { CaptureVideo(); });
    connect(home, &QToolButton::clicked, this, [this] {
        if (OnHomeVideo) OnHomeVideo(*this, UserID());
    });
    RefreshCaption();
}

TkalVideoRecv::~TkalVideoRecv() = default;

QToolButton* TkalVideoRecv::AddButton(const char* name, const QString& text, const QString& tip,
                                      bool checkable) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tip);
    button->setCheckable(checkable);
    button->setAutoRaise(true);
    button->setContentsMargins(0, 0, 0, 0);
    button->setStyleSheet("QToolButton { padding: 1px; }");
    return button;
}

void TkalVideoRecv::SetMicCaption(bool open) {
    micOpen_ = open;
    RefreshCaption();
}

void TkalVideoRecv::SetMicCanUser(std::int32_t ms) {
    micCanUser_ = ms;
    time_->setVisible(true);
    if (ms > 0) {
        time_->setText(QString("麦时:%1秒").arg(ms / 1000));
    } else {
        time_->clear();
        name_->setText(CutNickName(user_.NickName));
    }
}

void TkalVideoRecv::ShowUser(const TMicPanelUser& user) {
    user_ = user;
    name_->setText(CutNickName(user.NickName));
    RefreshCaption();
}

void TkalVideoRecv::ClearUser() {
    if (Recording()) StopRecord();
    user_ = {};
    name_->clear();
    time_->clear();
    RefreshCaption();
}

void TkalVideoRecv::ShowVideoSwitch(bool on) { videoButton_->setChecked(on); }

void TkalVideoRecv::ShowAudioSwitch(bool on) { audioButton_->setChecked(on); }

void TkalVideoRecv::RefreshCaption() {
    if (user_.UserID != 0) {
        video_->clear();
        return;
    }
    video_->setText(micOpen_ ? "当前无人" : "关 闭");
}

QString TkalVideoRecv::CaptionText() const { return video_->text(); }
QString TkalVideoRecv::NameText() const { return name_->text(); }
QString TkalVideoRecv::TimeText() const { return time_->text(); }

std::filesystem::path TkalVideoRecv::RecordFolder() const {
    if (recordFolder_) return *recordFolder_;
    return Folders::DataDir() / "Video";
}

std::optional<std::filesystem::path> TkalVideoRecv::ClaimFileName(const std::string& extension) {
    std::filesystem::path folder;
    try {
        folder = RecordFolder();
        std::filesystem::create_directories(folder);
    } catch (const std::filesystem::filesystem_error& e) {
        DebugMsg(std::string("media panel: no folder for recordings: ") + e.what());
        return std::nullopt;
    }
    // The nickname comes from another member: reduced to a harmless base name.
    const std::string base = Folders::SafeBaseName(user_.NickName);
    for (int tries = 0; tries < kFileNumbers; ++tries) {
        char number[8];
        std::snprintf(number, sizeof number, "%03d", recordCounter_ % kFileNumbers);
        ++recordCounter_;
        const auto file = Folders::InsideFolder(folder, base + number + extension);
        if (!file) return std::nullopt;
        const int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd < 0) continue;  // taken: the next number
        ::close(fd);
        return file;
    }
    return std::nullopt;
}

void TkalVideoRecv::StartRecord() {
    if (Recording() || UserID() == 0) return;
    const auto file = ClaimFileName(".avi");
    if (!file) return;
    recordFile_ = file->string();
    recordButton_->setChecked(true);
    if (OnRecordAV) OnRecordAV(*this, UserID(), recordFile_, true);
}

void TkalVideoRecv::StopRecord() {
    if (!Recording()) return;
    const std::string file = std::exchange(recordFile_, {});
    recordButton_->setChecked(false);
    if (OnRecordAV) OnRecordAV(*this, UserID(), file, false);
}

void TkalVideoRecv::CaptureVideo() {
    if (UserID() == 0) return;
    const auto file = ClaimFileName(".png");
    if (!file) return;
    if (!video_->grab().save(QPath(*file), "PNG")) {
        DebugMsg("media panel: the picture could not be saved");
        return;
    }
    if (OnCaptureVideo) OnCaptureVideo(*this, UserID(), file->string(), true);
}

void TkalVideoRecv::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (UserID() != 0 && OnSelectUser) OnSelectUser(*this, UserID());
    } else if (event->button() == Qt::RightButton) {
        const QPoint at = event->globalPosition().toPoint();
        if (UserID() != 0 && OnOperateUser) {
            OnOperateUser(*this, UserID(), at.x(), at.y());
        } else if (OnPopupMenu) {
            OnPopupMenu(*this, UserID());
        }
    }
    QWidget::mousePressEvent(event);
}

void TkalVideoRecv::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && UserID() != 0 && OnDispInfo) {
        OnDispInfo(*this, UserID());
    }
    QWidget::mouseDoubleClickEvent(event);
}

}  // namespace kal::room
