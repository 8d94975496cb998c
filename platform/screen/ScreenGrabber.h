#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kal {

// Copies the whole X screen into a buffer that the caller reads in place: 32-bit pixels in
// B, G, R, X byte order, rows BytesPerLine() apart (the server's own stride, which may exceed
// four bytes a pixel times the width). It takes the pixels through a shared-memory segment when
// the server offers MIT-SHM and through a plain GetImage otherwise; either way one Grab() is
// one round trip. Screens of depth 24 or 32 with 32 bits a pixel are served; others fail to
// open. One grabber belongs to one thread (the capture thread, or the main thread for a
// screenshot); no Qt, so it runs on threads that own no widgets.
class ScreenGrabber {
public:
    // display: an X display name; empty means $DISPLAY. Opening failures leave the grabber
    // closed (IsOpen false, Error() says why); nothing throws. useSharedMemory false takes the
    // plain path even where MIT-SHM is offered.
    explicit ScreenGrabber(const std::string& display = {}, bool useSharedMemory = true);
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    bool IsOpen() const;
    const std::string& Error() const { return error_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // True when the pixels come through MIT-SHM.
    bool SharedMemory() const;

    // Takes the screen now; false (Error() set) when the server refused.
    bool Grab();
    // The last grab's pixels (null before the first good Grab) and its row stride in bytes.
    const std::uint8_t* Bits() const { return bits_; }
    int BytesPerLine() const { return bytesPerLine_; }

private:
    struct Connection;
    bool Fail(std::string why);

    std::unique_ptr<Connection> x_;
    std::string error_;
    int width_ = 0;
    int height_ = 0;
    const std::uint8_t* bits_ = nullptr;
    int bytesPerLine_ = 0;
};

// Writes B, G, R, X pixels (rows bytesPerLine apart) as a baseline JPEG file; false when the
// file cannot be written. quality is libjpeg's 1-100.
bool WriteJpeg(const std::string& path, const std::uint8_t* bgrx, int width, int height,
               int bytesPerLine, int quality = 80);

// A JPEG of the whole screen of $DISPLAY at path: true when the file was written.
bool CopyScreenJpg(const std::string& path);

}  // namespace kal
