/*
 * Asks the X server, over the connection Qt already holds, where other programs' always-on-top
 * windows lie and whether the left mouse button is down. Both public functions start from
 * Connection() and the root window of the first screen, and give a fixed answer when either is
 * lacking. The window search reads the client list from the root, then each window's properties
 * and geometry, so it waits for several replies per window. Nothing is kept between calls.
 */
#include "platform/ui/DesktopWindows.h"

#include <QtGui/qguiapplication_platform.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/MallocPtr.h"

namespace kal {

namespace {

template <typename T>
using Reply = MallocPtr<T>;

// The 1 asks only for an atom that already exists, so a name nobody has interned gives
// XCB_ATOM_NONE instead of being created.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

// A property of 32-bit values (a list of windows, atoms or numbers); empty when it is not set.
std::vector<std::uint32_t> Values(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                  xcb_atom_t type) {
    // The limit of 4096 counts 32-bit units, so a longer list is cut there.
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 4096), nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length comes in bytes: 12 bytes make 3 values.
    return {v, v + xcb_get_property_value_length(reply.get()) / 4};
}

bool Has(const std::vector<std::uint32_t>& values, std::uint32_t value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The window's frame on the root: its client area widened by the frame the manager drew.
std::optional<QRect> FrameOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t w,
                             xcb_atom_t extentsAtom) {
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    // The geometry's own x and y are relative to the parent, which may be the manager's frame, so
    // the client's corner (0, 0) is translated to the root instead.
    const Reply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr));
    // A window can close between the listing and these requests; it then has no frame.
    if (!geometry || !at) return std::nullopt;
    QRect frame(at->dst_x, at->dst_y, geometry->width, geometry->height);
    const std::vector<std::uint32_t> e = Values(c, w, extentsAtom, XCB_ATOM_CARDINAL);
    if (e.size() == 4) {
        // The extents come as left, right, top, bottom: a 200x150 client at (100, 100) with 1, 1,
        // 24, 1 becomes 202x175 at (99, 76).
        frame.adjust(-static_cast<int>(e[0]), -static_cast<int>(e[2]), static_cast<int>(e[1]),
                     static_cast<int>(e[3]));
    }
    return frame;
}

xcb_connection_t* Connection() {
    auto* app = qGuiApp;
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    return c && !xcb_connection_has_error(c) ? c : nullptr;
}

}  // namespace

QList<QRect> OtherProgramsOnTopFrames() {
    xcb_connection_t* c = Connection();
    if (!c) return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return {};
    const xcb_window_t root = screen->root;
    const xcb_atom_t clients = Atom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
    const xcb_atom_t above = Atom(c, "_NET_WM_STATE_ABOVE");
    const xcb_atom_t hidden = Atom(c, "_NET_WM_STATE_HIDDEN");
    const xcb_atom_t pid = Atom(c, "_NET_WM_PID");
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    QList<QRect> frames;
    for (const std::uint32_t w : Values(c, root, clients, XCB_ATOM_WINDOW)) {
        const std::vector<std::uint32_t> owner = Values(c, w, pid, XCB_ATOM_CARDINAL);
        // A window that sets no process id counts as another program's.
        if (!owner.empty() && owner[0] == static_cast<std::uint32_t>(::getpid())) continue;
        const std::vector<std::uint32_t> states = Values(c, w, state, XCB_ATOM_ATOM);
        if (!Has(states, above) || Has(states, hidden)) continue;
        // A pixel more all round: the toolkit of that program may count its frame's edge a
        // pixel further out than the manager's extents say, and windows must not touch it.
        if (const std::optional<QRect> frame = FrameOf(c, root, w, extents))
            frames << frame->adjusted(-1, -1, 1, 1);
    }
    return frames;
}

bool LeftButtonHeld() {
    xcb_connection_t* c = Connection();
    if (!c) return true;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return true;
    const Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr));
    // A query without a reply counts as held, like a desktop without X11.
    return !pointer || (pointer->mask & XCB_BUTTON_MASK_1) != 0;
}

}  // namespace kal
