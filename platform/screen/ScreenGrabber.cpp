/*
 * Fetches the root window's pixels over an xcb connection and can write such pixels to a JPEG file
 * with libjpeg. Opening checks the pixel format and works out stride and image size once; each
 * grab then relies on these, whether the server writes into a shared segment or sends the image in
 * a reply. The pixels handed out live in the connection's memory, so they last no longer than the
 * grabber and are replaced by a later grab. The JPEG writer works on its own and takes any buffer
 * of the same pixel layout.
 */
#include "platform/screen/ScreenGrabber.h"

#include <jpeglib.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/base/MallocPtr.h"

namespace kal {

namespace {

// xcb allocates replies with malloc and leaves it to the caller to free them.
template <typename T>
using Reply = MallocPtr<T>;

// The pixmap format of the root depth: bits a pixel and the scanline pad.
const xcb_format_t* FormatOfDepth(const xcb_setup_t* setup, std::uint8_t depth) {
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth) return it.data;
    return nullptr;
}

// The screen names its root visual only by id; the colour masks are in the visual's own record,
// listed under one of the depths.
const xcb_visualtype_t* RootVisual(const xcb_screen_t* screen) {
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual) return v.data;
    return nullptr;
}

}  // namespace

// The server connection, the root window and, with MIT-SHM, the segment the server writes
// into. The segment is marked for removal as soon as both sides are attached, so it goes away
// with the process even when the process dies.
struct ScreenGrabber::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    // The stride and total size the server is expected to deliver, fixed at opening.
    int bytesPerLine = 0;
    std::size_t imageSize = 0;
    xcb_shm_seg_t seg = 0;
    // Non-null only after a complete attach; it also tells Grab which path to take and the
    // destructor whether seg is valid.
    void* shm = nullptr;
    Reply<xcb_get_image_reply_t> image;  // the plain path's last reply

    ~Connection() {
        if (shm) {
            // The detach request is only queued, hence the flush. The connection has to be closed
            // last, as the detach still needs it.
            xcb_shm_detach(c, seg);
            xcb_flush(c);
            shmdt(shm);
        }
        image.reset();
        if (c) xcb_disconnect(c);
    }

    // Sets up the shared segment; false (and nothing left behind) when the server lacks
    // MIT-SHM or cannot reach the segment (a server on another host).
    bool AttachSharedMemory() {
        // Each early return leaves shm null, which selects the plain path.
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
        if (!ext || !ext->present) return false;
        Reply<xcb_shm_query_version_reply_t> version(
            xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
        if (!version) return false;
        const int id = shmget(IPC_PRIVATE, imageSize, IPC_CREAT | 0600);
        if (id < 0) return false;
        void* at = shmat(id, nullptr, 0);
        if (at == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        const xcb_shm_seg_t s = xcb_generate_id(c);
        // The checked form waits for the server's verdict; an unchecked attach would report a
        // failure only later, as a stray error. The final 0 means not read-only, since the server
        // has to write into the segment.
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_shm_attach_checked(c, s, static_cast<std::uint32_t>(id), 0));
        // Done on success and failure alike. The mark frees the segment only at the last detach,
        // so it stays usable while attached, and after a refused attach the shmdt below ends it.
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            std::free(error);
            shmdt(at);
            return false;
        }
        seg = s;
        shm = at;
        return true;
    }
};

ScreenGrabber::ScreenGrabber(const std::string& display, bool useSharedMemory) {
    auto x = std::make_unique<Connection>();
    int screenNumber = 0;
    x->c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    // xcb_connect returns a connection object even on failure, so the error state has to be asked
    // for. On this and the later early returns x closes the connection and x_ stays null, which is
    // what IsOpen tests.
    if (xcb_connection_has_error(x->c)) {
        Fail("cannot connect to the X display");
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(x->c);
    auto it = xcb_setup_roots_iterator(setup);
    // The screen number comes from the display name: ":0.1" gives 1, so one step is taken from the
    // first screen.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        Fail("the display has no such screen");
        return;
    }
    const xcb_screen_t* screen = it.data;
    const xcb_format_t* format = FormatOfDepth(setup, screen->root_depth);
    const xcb_visualtype_t* visual = RootVisual(screen);
    // B, G, R, X in memory: 32 bits a pixel, least significant byte first, blue in the low byte.
    if (!format || format->bits_per_pixel != 32 || !visual ||
        setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || visual->red_mask != 0xFF0000 ||
        visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF) {
        Fail("the screen's pixel format is not 32-bit BGRX");
        return;
    }
    x->root = screen->root;
    // Read once: later grabs keep asking for this area.
    width_ = screen->width_in_pixels;
    height_ = screen->height_in_pixels;
    const int pad = format->scanline_pad;
    // Rounds the row up to a whole number of pad units in bits, then turns it into bytes. For 1366
    // pixels and a pad of 32 that is 43712 bits or 5464 bytes; with 768 rows the image takes
    // 4196352 bytes.
    x->bytesPerLine = (width_ * 32 + pad - 1) / pad * pad / 8;
    x->imageSize = static_cast<std::size_t>(x->bytesPerLine) * static_cast<std::size_t>(height_);
    // The result may be ignored, as a failure just leaves the plain path in use.
    if (useSharedMemory) x->AttachSharedMemory();
    x_ = std::move(x);
}

// Defined here, where Connection is a complete type, as the unique_ptr needs to delete it.
ScreenGrabber::~ScreenGrabber() = default;

bool ScreenGrabber::IsOpen() const { return x_ != nullptr; }

bool ScreenGrabber::SharedMemory() const { return x_ && x_->shm; }

bool ScreenGrabber::Grab() {
    if (!x_) return false;
    xcb_connection_t* c = x_->c;
    const auto w = static_cast<std::uint16_t>(width_);
    const auto h = static_cast<std::uint16_t>(height_);
    xcb_generic_error_t* error = nullptr;
    if (x_->shm) {
        // The pixels land in the segment at offset 0 and overwrite the previous grab; the reply
        // itself carries only their size. The mask ~0u asks for all planes.
        Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, x_->root, 0, 0, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, x_->seg, 0),
            &error));
        std::free(error);
        // A shorter image would let a reader of height rows run past the delivered pixels.
        if (!reply || reply->size < x_->imageSize)
            return Fail("the server refused the screen image");
        bits_ = static_cast<const std::uint8_t*>(x_->shm);
        bytesPerLine_ = x_->bytesPerLine;
        return true;
    }
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x_->root, 0, 0, w, h, ~0u), &error));
    std::free(error);
    if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < x_->imageSize)
        return Fail("the server refused the screen image");
    // Kept only after the checks, so a refused grab leaves the previous picture readable. The move
    // frees the old reply, and pointers from earlier Bits() calls die with it.
    x_->image = std::move(reply);
    bits_ = xcb_get_image_data(x_->image.get());
    bytesPerLine_ = x_->bytesPerLine;
    return true;
}

// Returns false so that callers can report and return in one statement. The text stays until the
// next failure; a good grab does not clear it.
bool ScreenGrabber::Fail(std::string why) {
    error_ = std::move(why);
    return false;
}

// --- JPEG ---------------------------------------------------------------------------------------

namespace {

// libjpeg reports fatal errors through a callback that must not return: it jumps back here.
struct JpegError {
    // Must stay the first member: JpegFail gets a pointer to it and casts that to the whole
    // JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf back;
};

[[noreturn]] void JpegFail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->back, 1);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool WriteJpeg(const std::string& path, const std::uint8_t* bgrx, int width, int height,
               int bytesPerLine, int quality) {
    // A stride below four bytes a pixel would make the rows overlap; a larger one is fine, the
    // padding is skipped.
    if (!bgrx || width <= 0 || height <= 0 || bytesPerLine < width * 4) return false;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    jpeg_compress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = JpegFail;
    // Nothing with a destructor lives between here and the jump target.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    // Gives 0 when first passed and 1 when JpegFail jumps back. It has to come before
    // jpeg_create_compress, which can already fail; destroying the zeroed struct is harmless then.
    if (setjmp(error.back)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file.get());
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space set above, and they would overwrite a quality
    // set earlier.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
    while (info.next_scanline < info.image_height) {
        const std::uint8_t* src =
            bgrx + static_cast<std::size_t>(info.next_scanline) * bytesPerLine;
        for (int x = 0; x < width; ++x) {
            // Reverses blue and red and drops the fourth byte: 10, 20, 30, 0 becomes 30, 20, 10.
            row[x * 3 + 0] = src[x * 4 + 2];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 0];
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Flushed here because the closer discards the result of fclose; a full disk would otherwise
    // go unreported.
    return std::fflush(file.get()) == 0 && !std::ferror(file.get());
}

bool CopyScreenJpg(const std::string& path) {
    ScreenGrabber grabber;
    // Also covers a display that failed to open, where Grab returns false at once. The grabber has
    // to live until WriteJpeg returns, as the pixels are read from its memory.
    if (!grabber.Grab()) return false;
    return WriteJpeg(path, grabber.Bits(), grabber.Width(), grabber.Height(),
                     grabber.BytesPerLine());
}

}  // namespace kal
