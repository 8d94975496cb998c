/*
 * Maps a Qt video frame and lets libswscale resize and convert it in one pass into tightly packed
 * BGR24, bottom row first. The frame's planes, size and colour settings are first gathered into
 * one description, taken either from the mapped memory through a format table or from a decoded
 * JPEG. The scaler context is kept from call to call and replaced when the shape changes, so calls
 * on one object must not overlap.
 */
#include "platform/media/VideoFrameConverter.h"

#include <QImage>
#include <QVideoFrameFormat>
#include <array>
#include <utility>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace kal {
namespace {

using Qt = QVideoFrameFormat;

// Qt's byte-ordered formats and the scaler's names for the same memory layouts; YUV ones
// carry a colour space and range.
struct FormatRow {
    Qt::PixelFormat qt;
    AVPixelFormat av;
    bool yuv;
};
// A premultiplied format shares the scaler format of its straight twin: the output has no alpha,
// so the colour bytes are taken as they stand.
constexpr FormatRow kFormats[] = {
    {Qt::Format_ARGB8888, AV_PIX_FMT_ARGB, false},
    {Qt::Format_ARGB8888_Premultiplied, AV_PIX_FMT_ARGB, false},
    {Qt::Format_XRGB8888, AV_PIX_FMT_0RGB, false},
    {Qt::Format_BGRA8888, AV_PIX_FMT_BGRA, false},
    {Qt::Format_BGRA8888_Premultiplied, AV_PIX_FMT_BGRA, false},
    {Qt::Format_BGRX8888, AV_PIX_FMT_BGR0, false},
    {Qt::Format_ABGR8888, AV_PIX_FMT_ABGR, false},
    {Qt::Format_XBGR8888, AV_PIX_FMT_0BGR, false},
    {Qt::Format_RGBA8888, AV_PIX_FMT_RGBA, false},
    {Qt::Format_RGBX8888, AV_PIX_FMT_RGB0, false},
    {Qt::Format_YUV420P, AV_PIX_FMT_YUV420P, true},
    {Qt::Format_YV12, AV_PIX_FMT_YUV420P, true},  // the chroma planes swapped, below
    {Qt::Format_YUV422P, AV_PIX_FMT_YUV422P, true},
    {Qt::Format_UYVY, AV_PIX_FMT_UYVY422, true},
    {Qt::Format_YUYV, AV_PIX_FMT_YUYV422, true},
    {Qt::Format_NV12, AV_PIX_FMT_NV12, true},
    {Qt::Format_NV21, AV_PIX_FMT_NV21, true},
    {Qt::Format_Y8, AV_PIX_FMT_GRAY8, false},
    {Qt::Format_Y16, AV_PIX_FMT_GRAY16LE, false},
    {Qt::Format_P010, AV_PIX_FMT_P010LE, true},
    {Qt::Format_P016, AV_PIX_FMT_P016LE, true},
    {Qt::Format_YUV420P10, AV_PIX_FMT_YUV420P10LE, true},
};

// Null means the frame cannot be scaled; the caller then gives up on it.
const FormatRow* ScalerFormat(Qt::PixelFormat format) {
    for (const FormatRow& row : kFormats)
        if (row.qt == format) return &row;
    return nullptr;
}

// One picture as the scaler reads it: up to four planes with their row lengths.
struct Planes {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
    std::array<const std::uint8_t*, 4> data{};
    std::array<int, 4> stride{};
    // Stays false for a decoded JPEG, which is already RGB when the scaler sees it.
    bool yuv = false;
    bool fullRange = false;
    bool bt709 = false;
};

}  // namespace

VideoFrameConverter::~VideoFrameConverter() { sws_freeContext(scaler_); }

bool VideoFrameConverter::ToBottomUpBgr(const QVideoFrame& source, int width, int height,
                                        std::vector<std::uint8_t>& bgr) {
    if (width <= 0 || height <= 0 || !source.isValid()) return false;
    // From the successful map on, each return has to unmap the frame first.
    QVideoFrame frame = source;  // a shared handle: mapping does not copy the pixels
    if (!frame.map(QVideoFrame::ReadOnly)) return false;
    Planes in;
    in.width = frame.width();
    in.height = frame.height();
    QImage decoded;  // keeps a decoded JPEG alive while the scaler reads it
    if (frame.pixelFormat() == Qt::Format_Jpeg) {
        decoded = QImage::fromData(frame.bits(0), frame.mappedBytes(0))
                      .convertToFormat(QImage::Format_RGB888);
        // One check covers both steps, because converting a null image gives a null image again.
        if (decoded.isNull()) {
            frame.unmap();
            return false;
        }
        in.format = AV_PIX_FMT_RGB24;
        in.width = decoded.width();
        in.height = decoded.height();
        in.data[0] = decoded.constBits();
        // QImage pads its rows to four bytes, so the stride can exceed width × 3: a 322 pixel wide
        // picture has 966 bytes of pixels in a 968 byte row.
        in.stride[0] = static_cast<int>(decoded.bytesPerLine());
    } else {
        const auto format = ScalerFormat(frame.pixelFormat());
        if (!format || frame.planeCount() < 1) {
            frame.unmap();
            return false;
        }
        in.format = format->av;
        in.yuv = format->yuv;
        // Planes the frame does not have keep a null pointer and a zero stride.
        for (int p = 0; p < frame.planeCount() && p < 4; ++p) {
            in.data[p] = frame.bits(p);
            in.stride[p] = frame.bytesPerLine(p);
        }
        if (frame.pixelFormat() == Qt::Format_YV12) {
            std::swap(in.data[1], in.data[2]);
            std::swap(in.stride[1], in.stride[2]);
        }
        const QVideoFrameFormat surface = frame.surfaceFormat();
        // A range or colour space the frame leaves unspecified ends up as limited range and
        // BT.601.
        in.fullRange = surface.colorRange() == QVideoFrameFormat::ColorRange_Full;
        in.bt709 = surface.colorSpace() == QVideoFrameFormat::ColorSpace_BT709;
    }
    if (in.width <= 0 || in.height <= 0) {
        frame.unmap();
        return false;
    }
    // Returns the old context when sizes, formats and flags match; otherwise it frees that one and
    // makes another. The result must therefore replace scaler_ even when it is null.
    scaler_ = sws_getCachedContext(scaler_, in.width, in.height, in.format, width, height,
                                   AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) {
        frame.unmap();
        return false;
    }
    // Set again for each YUV frame, since the context lookup does not compare colour space or
    // range and these can change while the shape stays. The last three arguments are neutral
    // brightness, contrast and saturation, 1 << 16 being 1.0 in 16.16 fixed point.
    if (in.yuv) {
        const int* coefficients = sws_getCoefficients(in.bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
        sws_setColorspaceDetails(scaler_, coefficients, in.fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    // Rows are not padded. At 320 × 240 a row is 960 bytes and the buffer 230400; writing starts
    // at byte 229440, the last row, and steps back 960 bytes a row.
    const int row = width * 3;
    bgr.resize(static_cast<std::size_t>(row) * static_cast<std::size_t>(height));
    // Written from the last row up: the picture lands bottom row first.
    std::uint8_t* out[4] = {bgr.data() + static_cast<std::size_t>(row) * (height - 1), nullptr,
                            nullptr, nullptr};
    const int outStride[4] = {-row, 0, 0, 0};
    const int rows =
        sws_scale(scaler_, in.data.data(), in.stride.data(), 0, in.height, out, outStride);
    frame.unmap();
    return rows == height;
}

}  // namespace kal
