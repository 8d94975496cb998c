#pragma once

// Paints the root window of the X server named by DISPLAY, for tests that grab the screen:
// the picture becomes the root's background (no window covers the root on a bare Xvfb).
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace kal::test {

// The painting client's connection. It stays open while the test grabs: the server resets
// (and the root loses its background) when its last client leaves.
struct XRootPainter {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    XRootPainter() = default;
    XRootPainter(const XRootPainter&) = delete;
    XRootPainter& operator=(const XRootPainter&) = delete;
    ~XRootPainter() { xcb_disconnect(c); }

    bool Connected() const { return !xcb_connection_has_error(c); }

    // Every pixel from `pixel(x, y)` as 0x00RRGGBB; returns once the server has drawn it.
    void Paint(const std::function<std::uint32_t(int x, int y)>& pixel) const {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const int w = screen->width_in_pixels;
        const int h = screen->height_in_pixels;
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, w, h);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmap, 0, nullptr);
        // Row bands small enough for one request each.
        const int band = 16;
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * band);
        for (int y0 = 0; y0 < h; y0 += band) {
            const int rows = std::min(band, h - y0);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < w; ++x)
                    pixels[static_cast<std::size_t>(y) * w + x] = pixel(x, y0 + y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, w, rows, 0, y0, 0,
                          screen->root_depth, static_cast<std::uint32_t>(w * rows * 4),
                          reinterpret_cast<const std::uint8_t*>(pixels.data()));
        }
        const std::uint32_t background = pixmap;
        xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &background);
        xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
        // A round trip: every request above has been carried out once its answer is here.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
};

}  // namespace kal::test
