#include "chatroom/room/chat/ShowFlash.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include "chatroom/room/Gift.h"
#include "platform/ui/QtText.h"

namespace kal::room {

namespace {

// The still picture of a flash gift in a frameless, stay-on-top window in the middle of the
// screen; it closes itself after showMs and reports the end from the event loop.
class StillFlashPlayer : public TFlashPlayer {
public:
    explicit StillFlashPlayer(int showMs) : showMs_(showMs) {}

    void Play(const QString& file, std::function<void()> ended) override {
        window_ = std::make_unique<QLabel>(nullptr, Qt::Tool | Qt::FramelessWindowHint |
                                                        Qt::WindowStaysOnTopHint |
                                                        Qt::WindowDoesNotAcceptFocus);
        window_->setObjectName(QStringLiteral("FlashGiftWindow"));
        window_->setAttribute(Qt::WA_ShowWithoutActivating);
        window_->setAttribute(Qt::WA_TranslucentBackground);
        const QPixmap still(FlashStillPicture(file));
        window_->setPixmap(still);
        window_->adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window_->rect();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
        // A gift without a readable picture still takes its turn, unseen.
        if (!still.isNull()) window_->show();
        QTimer::singleShot(showMs_, window_.get(), [this, ended = std::move(ended)] {
            // Hidden at once: the next gift's window may show before this one is deleted.
            window_->hide();
            window_.release()->deleteLater();
            ended();
        });
    }

private:
    int showMs_;
    std::unique_ptr<QLabel> window_;
};

}  // namespace

std::unique_ptr<TFlashPlayer> MakeStillFlashPlayer(int showMs) {
    return std::make_unique<StillFlashPlayer>(showMs);
}

QString FlashStillPicture(const QString& file) {
    const QFileInfo info(file);
    const QString base =
        info.suffix().isEmpty() ? file : file.left(file.size() - info.suffix().size() - 1);
    return base + QStringLiteral(".gif");
}

TShowFlash::TShowFlash(QString path, std::unique_ptr<TFlashPlayer> player)
    : path_(std::move(path)),
      player_(player ? std::move(player) : MakeStillFlashPlayer()),
      alive_(std::make_shared<bool>(true)) {}

TShowFlash::~TShowFlash() { *alive_ = false; }

int TShowFlash::Add(const TGiftRecord* gift) {
    if (gift == nullptr) return -1;
    files_.append(path_ + QStringLiteral("Gift30/") + Q(gift->Picture));
    return static_cast<int>(files_.size()) - 1;
}

void TShowFlash::Play(int index) {
    if (files_.isEmpty()) return;
    // Numbers come back from the page's links: one that no Add gave plays nothing.
    if (index < 0 || index >= files_.size()) return;
    pending_.append(QString::number(index));
    PlayNext();
}

void TShowFlash::PlayNext() {
    if (pending_.isEmpty() || busy_) return;
    const int n = pending_.first().toInt();
    pending_.removeFirst();
    busy_ = true;
    PlayFile(files_.at(n));
}

void TShowFlash::PlayFile(const QString& file) {
    // The player may outlive the queue's interest (a new chat manager forgets the queue).
    player_->Play(file, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto flag = alive.lock(); flag && *flag) Ended();
    });
}

void TShowFlash::Ended() {
    busy_ = false;
    PlayNext();
}

std::unique_ptr<TShowFlash>& ProgramFlashQueue() {
    static std::unique_ptr<TShowFlash> queue;
    return queue;
}

}  // namespace kal::room
