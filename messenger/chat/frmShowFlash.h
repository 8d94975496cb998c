#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <QUrl>
#include <QWidget>

class QBuffer;
class QMovie;
class QNetworkAccessManager;
class QNetworkReply;

namespace kal {

// The magic emotion player: a frameless window above all others, without a task-bar button,
// in which every pixel of the key colour is see-through. No downloaded code runs: in place of
// the animation at the movie address (a .swf) it shows the picture of the same name ending in
// ".gif", fetched from the web (http or https only, at most kMaxPictureBytes), and closes as the
// animation's end would close it: after one loop of an animated picture, or StillMs after a
// still one. A picture that cannot be fetched or read closes the window at once. Created for
// one use; frees itself when closed.
class TfrmShowFlash : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kKeyColour = 0xFFCECFCE;  // red 206, green 207, blue 206
    static constexpr int kWidth = 455;
    static constexpr int kHeight = 391;
    static constexpr int kLeft = 436;
    static constexpr int kTop = 96;
    static constexpr qint64 kMaxPictureBytes = 4 * 1024 * 1024;

    TfrmShowFlash();
    ~TfrmShowFlash() override;

    // Sets the movie address, starts it and shows the window.
    void Play(const QString& movieUrl);

    // The picture that stands in for a movie address: the same address with ".gif" in place of
    // its ".swf" ending; empty unless it is an http or https address ending in ".swf".
    static QUrl PictureUrl(const QString& movieUrl);

    // How long a still picture stays.
    int StillMs = 5000;
    // Frames drawn so far; the frame on screen.
    int FramesShown() const { return framesShown_; }
    QPixmap CurrentFrame() const { return frame_; }

signals:
    // The animation has ended (or could not be shown); the window closes right after.
    void Ended();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Fetched();
    void StartPicture(const QByteArray& bytes);
    void ShowFrame(int frameNumber);
    void End();

    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QByteArray bytes_;
    QBuffer* buffer_ = nullptr;
    QMovie* movie_ = nullptr;
    QPixmap frame_;
    QPoint frameAt_;
    int framesShown_ = 0;
    bool lastFrameShown_ = false;
    bool ended_ = false;
};

}  // namespace kal
