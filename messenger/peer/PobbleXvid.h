#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kal {

// XviD's version word: a.b.c packed one byte each, major highest.
constexpr std::uint32_t MakeVersion(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return ((a & 255) << 16) | ((b & 255) << 8) | (c & 255);
}

// The soname of the codec library, loaded at run time: without it the desktop stream still
// negotiates, the capture loop waits and the viewer never decodes.
inline constexpr const char* kXvidLibrary = "libxvidcore.so.4";

// The desktop stream's MPEG-4 codec: one encoder (sharer) and one decoder (viewer), created
// together, over xvidcore loaded by its soname. The library stays loaded for the rest of the
// run once a first Open found it. Encoding takes the screen as the grabber hands it (32-bit
// B, G, R, X rows top-down at their own stride); decoding writes the same layout, so the
// viewer draws it without conversion. One lock guards the instances: Close on the main thread
// never frees an encoder or decoder that another thread is inside.
class TPobbleXVIDReostClass {
public:
    // The capture loop's frame settings.
    static constexpr int kQuantiser = 8;
    static constexpr int kVolFlags = 4;
    static constexpr int kVopFlags = 0x1A;
    static constexpr int kMotionFlags = 0x2080;
    static constexpr int kProfile = 0x91;
    static constexpr int kMaxKeyInterval = 300;
    // Screens beyond this are refused before a buffer is sized from them.
    static constexpr int kMaxSide = 8192;

    explicit TPobbleXVIDReostClass(std::string library = kXvidLibrary);
    ~TPobbleXVIDReostClass();
    TPobbleXVIDReostClass(const TPobbleXVIDReostClass&) = delete;
    TPobbleXVIDReostClass& operator=(const TPobbleXVIDReostClass&) = delete;

    // Creates encoder and decoder for width × height (closing first when open); false when the
    // library or an export is missing or a codec cannot be created.
    bool Open(int width, int height);
    // A new encoder for width × height (the old one destroyed); false when not initialised.
    bool ReopenEncoder(int width, int height);
    void Close();

    bool Opened() const;
    std::uint32_t Version() const { return version_; }
    int Width() const;
    int Height() const;

    // Encodes one screen (BGRX rows top-down, `stride` bytes apart, Width × Height) into
    // EncodedBuffer; the encoded length, or ≤ 0 when nothing was produced.
    int Encode(const std::uint8_t* bgrx, int stride, bool keyFrame);
    const std::uint8_t* EncodedBuffer() const { return encoded_.data(); }

    // Decodes one whole frame: the decoder is called again while bytes remain, since a key
    // frame opens with a VOL header after which the first call returns no picture. True when
    // a picture of width × height was written to PictureBuffer (BGRX, top-down, width × 4
    // bytes a row).
    bool Decode(const std::uint8_t* bits, std::size_t length, int width, int height);
    // A copy of the last decoded picture and its size (empty before the first).
    std::vector<std::uint8_t> Picture(int* width, int* height) const;

    // The loaded library and its entries (one per name, for the whole run).
    struct Library;

private:
    bool CreateEncoder(int width, int height);
    bool CreateDecoder();
    void DestroyLocked();

    const std::string libraryName_;
    const std::uint32_t version_ = MakeVersion(1, 0, 0);
    mutable std::mutex lock_;
    const Library* library_ = nullptr;
    bool opened_ = false;
    void* encoder_ = nullptr;
    void* decoder_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> encoded_;
    std::vector<std::uint8_t> picture_;
    // The size the decoder last announced in a VOL header, and that of the picture kept.
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
    int shownWidth_ = 0;
    int shownHeight_ = 0;
};

}  // namespace kal
