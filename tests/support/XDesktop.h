#pragma once

// A desktop of a test's own, as a person has one: an X server (Xvfb) of the size asked for, a
// real window manager (openbox) framing and stacking the windows, and the person's hands and
// eyes: the mouse through xdotool, window properties through xprop, pictures of the screen.
#include <xcb/xcb.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "support/WaitFor.h"

namespace kal::test {

// A tool run against the X server `display`; its standard output (empty when it failed).
inline QString RunOnDisplay(const QString& display, const QString& tool, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    p.setProcessEnvironment(env);
    p.start(tool, args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A window's frame on the screen of `display`: its client area (where xwininfo finds it on the
// root) widened by the frame the window manager says it drew (_NET_FRAME_EXTENTS).
inline std::optional<QRect> FrameOnDisplay(const QString& display, const QString& window) {
    const QString info = RunOnDisplay(display, "xwininfo", {"-id", window});
    const auto value = [&](const char* label) {
        const QRegularExpression re(
            QStringLiteral("^\\s*%1:\\s*(-?\\d+)$").arg(QLatin1String(label)),
            QRegularExpression::MultilineOption);
        const auto m = re.match(info);
        return m.hasMatch() ? std::optional<int>(m.captured(1).toInt()) : std::nullopt;
    };
    const auto x = value("Absolute upper-left X"), y = value("Absolute upper-left Y");
    const auto w = value("Width"), h = value("Height");
    const auto extents =
        QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"))
            .match(RunOnDisplay(display, "xprop", {"-id", window, "_NET_FRAME_EXTENTS"}));
    if (!x || !y || !w || !h || !extents.hasMatch()) return std::nullopt;
    const int left = extents.captured(1).toInt(), right = extents.captured(2).toInt();
    const int top = extents.captured(3).toInt(), bottom = extents.captured(4).toInt();
    return QRect(*x - left, *y - top, *w + left + right, *h + top + bottom);
}

class XDesktop {
public:
    // Starts the server and the window manager and waits (bounded) until the manager runs;
    // Ready() tells whether it did, Why() what went wrong.
    explicit XDesktop(QSize size) : size_(size) {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                why_ = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
                return;
            }
        }
        xvfb_.setProcessChannelMode(QProcess::SeparateChannels);
        xvfb_.start(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
             QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!xvfb_.waitForStarted(10000)) {
            why_ = QStringLiteral("Xvfb did not start");
            return;
        }
        // The display number, once the server listens.
        WaitFor(
            [&] {
                xvfb_.waitForReadyRead(100);
                return xvfb_.canReadLine();
            },
            std::chrono::seconds(20));
        const QString number = QString::fromLatin1(xvfb_.readLine()).trimmed();
        if (number.isEmpty()) {
            why_ = QStringLiteral("Xvfb named no display: ") + xvfb_.readAllStandardError();
            return;
        }
        display_ = ":" + number;
        wm_.setProcessEnvironment(Env());
        wm_.setProcessChannelMode(QProcess::MergedChannels);
        wm_.start(QStringLiteral("openbox"), {});
        // Running once it has put up its check window on the root.
        const bool managing = WaitFor(
            [&] {
                return Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
            },
            std::chrono::seconds(20));
        if (!managing) {
            why_ = QStringLiteral("openbox did not start: ") + wm_.readAll();
            return;
        }
        connection_ = xcb_connect(display_.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(connection_)) {
            why_ = QStringLiteral("no connection to ") + display_;
            return;
        }
        ready_ = true;
    }
    ~XDesktop() {
        if (connection_) xcb_disconnect(connection_);
        for (QProcess* p : {&wm_, &xvfb_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    bool Ready() const { return ready_; }
    QString Why() const { return why_; }
    QString Display() const { return display_; }
    QSize Size() const { return size_; }

    // What a program on this desktop gets: the display, the X platform plugin and what the web
    // engine needs in this sandbox.
    QProcessEnvironment Env() const {
        QProcessEnvironment env;
        env.insert("DISPLAY", display_);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        return env;
    }

    // A tool run against this desktop; its standard output (empty when it failed).
    QString Run(const QString& tool, const QStringList& args) const {
        return RunOnDisplay(display_, tool, args);
    }

    // The pointer to that place of the screen, and a click of the left button there.
    void MoveTo(QPoint at) const {
        Run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    }
    void Click(QPoint at) const {
        MoveTo(at);
        Run("xdotool", {"click", "1"});
    }
    void DoubleClick(QPoint at) const {
        MoveTo(at);
        Run("xdotool", {"click", "--repeat", "2", "--delay", "80", "1"});
    }

    // The visible windows of that WM_CLASS, as xdotool names them.
    QStringList Windows(const QString& windowClass) const {
        return Run("xdotool", {"search", "--onlyvisible", "--class", windowClass})
            .split('\n', Qt::SkipEmptyParts);
    }
    QStringList WindowsNamed(const QString& name) const {
        return Run("xdotool", {"search", "--onlyvisible", "--name", name})
            .split('\n', Qt::SkipEmptyParts);
    }

    // A property of a window as xprop prints it ("WM_CLASS(STRING) = ...").
    QString Property(const QString& window, const QString& name) const {
        return Run("xprop", {"-id", window, name}).trimmed();
    }

    // The window's frame on the screen (FrameOnDisplay).
    std::optional<QRect> Frame(const QString& window) const {
        return FrameOnDisplay(display_, window);
    }

    // The whole screen as a person sees it.
    QImage Grab() const {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const int w = screen->width_in_pixels, h = screen->height_in_pixels;
        QImage image(w, h, QImage::Format_RGB32);
        // Bands small enough for one reply each.
        const int band = 64;
        for (int y0 = 0; y0 < h; y0 += band) {
            const int rows = std::min(band, h - y0);
            auto* reply = xcb_get_image_reply(
                connection_,
                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0,
                              static_cast<std::int16_t>(y0), static_cast<std::uint16_t>(w),
                              static_cast<std::uint16_t>(rows), ~0u),
                nullptr);
            if (!reply) return {};
            const std::uint8_t* data = xcb_get_image_data(reply);
            const int length = xcb_get_image_data_length(reply);
            if (length >= w * rows * 4) {
                for (int y = 0; y < rows; ++y)
                    std::memcpy(image.scanLine(y0 + y), data + static_cast<std::size_t>(y) * w * 4,
                                static_cast<std::size_t>(w) * 4);
            }
            std::free(reply);
        }
        return image;
    }

private:
    QSize size_;
    QProcess xvfb_;
    QProcess wm_;
    QString display_;
    xcb_connection_t* connection_ = nullptr;
    bool ready_ = false;
    QString why_;
};

}  // namespace kal::test
