/*
 * Plays one animated or still picture in a see-through window at a fixed place and then removes
 * itself. Play turns the movie address into a picture address and starts the download; Fetched
 * checks the result, StartPicture hands the bytes to a QMovie, and ShowFrame takes over each frame
 * and shapes the window to it. Every outcome, good or bad, leads to End, which emits Ended once
 * and closes the window.
 */
#include "messenger/chat/frmShowFlash.h"

#include <QBitmap>
#include <QBuffer>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QRegion>
#include <QTimer>

#include "platform/html/WebLinks.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

namespace {

constexpr auto kMovieEnding = ".swf";
constexpr auto kPictureEnding = ".gif";

}  // namespace

TfrmShowFlash::TfrmShowFlash()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
    setObjectName(QStringLiteral("TfrmShowFlash"));
    setWindowTitle(QStringLiteral("显示魔法表情"));
    setAttribute(Qt::WA_DeleteOnClose);
    setGeometry(kLeft, kTop, kWidth, kHeight);
    setAutoFillBackground(false);
    network_ = new QNetworkAccessManager(this);
    WindowRegistry::Instance().Register(this, QString());
}

// A fetch still under way ends without a word to this window, which is going.
TfrmShowFlash::~TfrmShowFlash() {
    if (!reply_) return;
    // abort() emits finished() straight away. Without the disconnect, Fetched and End would run on
    // a window in the middle of its destruction.
    disconnect(reply_, nullptr, this, nullptr);
    reply_->abort();
}

QUrl TfrmShowFlash::PictureUrl(const QString& movieUrl) {
    QUrl url(movieUrl);
    const QString path = url.path();
    if (!WebLinks::IsWebUrl(url) ||
        !path.endsWith(QLatin1String(kMovieEnding), Qt::CaseInsensitive))
        return {};
    // The 4 is the length of ".swf": "/anim/12.swf" becomes "/anim/12.gif". Only the path changes,
    // so a query stays in the address.
    url.setPath(path.left(path.size() - 4) + QLatin1String(kPictureEnding));
    return url;
}

void TfrmShowFlash::Play(const QString& movieUrl) {
    show();
    const QUrl picture = PictureUrl(movieUrl);
    if (picture.isEmpty()) {
        End();
        return;
    }
    QNetworkRequest request(picture);
    // A redirect may not leave the web.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // The total is -1 while the size is unknown, so the bytes received are checked as well.
        // abort() leads to Fetched with an error set, and from there to End.
        if (received > kMaxPictureBytes || total > kMaxPictureBytes) reply_->abort();
    });
    connect(reply_, &QNetworkReply::finished, this, &TfrmShowFlash::Fetched);
}

void TfrmShowFlash::Fetched() {
    QNetworkReply* reply = reply_;
    if (!reply) return;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // url() is the address after any redirects, so this checks where the data really came from.
    const bool web = WebLinks::IsWebUrl(reply->url());
    if (reply->error() != QNetworkReply::NoError || status != 200 || !web) {
        End();
        return;
    }
    // Asking for one byte over the limit is enough to recognise an oversized picture without
    // reading the rest.
    const QByteArray bytes = reply->read(kMaxPictureBytes + 1);
    if (bytes.size() > kMaxPictureBytes) {
        End();
        return;
    }
    StartPicture(bytes);
}

void TfrmShowFlash::StartPicture(const QByteArray& bytes) {
    // The buffer only points at bytes_, and the movie reads from it frame by frame, so the data is
    // kept in the member and must not change during playback.
    bytes_ = bytes;
    buffer_ = new QBuffer(&bytes_, this);
    buffer_->open(QIODevice::ReadOnly);
    movie_ = new QMovie(buffer_, QByteArray("gif"), this);
    if (!movie_->isValid()) {
        End();
        return;
    }
    // Connected before jumpToFrame below, because a still picture also reaches the screen through
    // frameChanged and ShowFrame.
    connect(movie_, &QMovie::frameChanged, this, &TfrmShowFlash::ShowFrame);
    connect(movie_, &QMovie::finished, this, &TfrmShowFlash::End);
    if (movie_->frameCount() <= 1) {
        // A still picture stays as long as a short animation would.
        if (!movie_->jumpToFrame(0) || movie_->currentPixmap().isNull()) {
            End();
            return;
        }
        // Tied to this window, so the timer is dropped if the window is destroyed earlier.
        QTimer::singleShot(StillMs, this, &TfrmShowFlash::End);
        return;
    }
    movie_->start();
}

// One loop: the animation ends when it comes back to its first frame after its last.
void TfrmShowFlash::ShowFrame(int frameNumber) {
    if (ended_) return;
    if (frameNumber == 0 && lastFrameShown_) {
        End();
        return;
    }
    const QPixmap pixmap = movie_->currentPixmap();
    if (pixmap.isNull()) {
        End();
        return;
    }
    // In a picture of three frames, frame 2 sets the flag and the following frame 0 ends the
    // playback. A picture that does not loop ends through the movie's finished signal instead.
    if (frameNumber == movie_->frameCount() - 1) lastFrameShown_ = true;
    ++framesShown_;
    frame_ = pixmap;
    // Centres the frame: 300 x 200 in the 455 x 391 window lies at (77, 95).
    frameAt_ = QPoint((width() - pixmap.width()) / 2, (height() - pixmap.height()) / 2);
    // Every pixel of the key colour is see-through, and so is all around the picture.
    QRegion shown(
        QBitmap(pixmap.createMaskFromColor(QColor::fromRgb(kKeyColour), Qt::MaskInColor)));
    shown.translate(frameAt_);
    // Qt takes an empty region as no mask at all, which would show the whole window in the key
    // colour; a single pixel stands in for a frame with nothing to show.
    setMask(shown.isEmpty() ? QRegion(0, 0, 1, 1) : shown);
    update();
}

void TfrmShowFlash::End() {
    if (ended_) return;
    // Set before the signal and close(), so that a late timer, a finished movie or a slot of Ended
    // cannot end it twice.
    ended_ = true;
    if (movie_) movie_->stop();
    emit Ended();
    close();
}

void TfrmShowFlash::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgb(kKeyColour));
    if (!frame_.isNull()) painter.drawPixmap(frameAt_, frame_);
}

}  // namespace kal
