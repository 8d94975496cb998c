/*
 * Gives the program system-wide hot keys on X11 by grabbing them on the root window. Register
 * turns a Windows virtual key into a keysym with KeysymOf; the Grabber finds the keycodes for it
 * and grabs them. Presses then arrive in Qt's X event stream, where the Grabber's native event
 * filter matches them against keys_ and queues the Activated signal. Without a usable X11
 * connection grabber_ stays null, Register returns false and Unregister does nothing. Destroying
 * the HotKeys object destroys the Grabber, which gives all keys back.
 */
#include "platform/ui/HotKeys.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

namespace kal {
namespace {

constexpr xcb_keysym_t kNumLockKeysym = 0xff7f;
// The modifiers a hot key is defined by; lock states (Caps, Num, Scroll) are not among them.
constexpr std::uint16_t kSignificantMods =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Alt and Win go to Mod1 and Mod4, where keyboard maps usually put them; each bit used here must
// also be in kSignificantMods, or the key would never match a press.
std::uint16_t XModifiers(int modifiers) {
    std::uint16_t mods = 0;
    if (modifiers & HotKeys::Alt) mods |= XCB_MOD_MASK_1;
    if (modifiers & HotKeys::Ctrl) mods |= XCB_MOD_MASK_CONTROL;
    if (modifiers & HotKeys::Shift) mods |= XCB_MOD_MASK_SHIFT;
    if (modifiers & HotKeys::Win) mods |= XCB_MOD_MASK_4;
    return mods;
}

// Owns the connection's key symbol table; copying is forbidden because two owners would free it
// twice.
struct KeySymbols {
    explicit KeySymbols(xcb_connection_t* c) : symbols(xcb_key_symbols_alloc(c)) {}
    ~KeySymbols() {
        if (symbols) xcb_key_symbols_free(symbols);
    }
    KeySymbols(const KeySymbols&) = delete;
    KeySymbols& operator=(const KeySymbols&) = delete;

    // Gives the keycodes that produce a keysym, each once, though the keyboard map may list a key
    // several times. Empty when the table could not be made or no key has the symbol.
    std::vector<xcb_keycode_t> Codes(xcb_keysym_t sym) const {
        std::vector<xcb_keycode_t> codes;
        if (!symbols) return codes;
        xcb_keycode_t* list = xcb_key_symbols_get_keycode(symbols, sym);
        if (!list) return codes;
        for (xcb_keycode_t* k = list; *k != XCB_NO_SYMBOL; ++k)
            if (std::find(codes.begin(), codes.end(), *k) == codes.end()) codes.push_back(*k);
        std::free(list);
        return codes;
    }

    xcb_key_symbols_t* symbols;
};

// The modifier bit the keyboard map gives NumLock (Mod2 on almost every keyboard).
std::uint16_t NumLockMask(xcb_connection_t* c) {
    const auto lockCodes = KeySymbols(c).Codes(kNumLockKeysym);
    if (lockCodes.empty()) return XCB_MOD_MASK_2;
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (!reply) return XCB_MOD_MASK_2;
    std::uint16_t mask = XCB_MOD_MASK_2;
    const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    // The map is 8 rows of perModifier keycodes, in the order Shift, Lock, Control, Mod1 to Mod5.
    // With 4 per row, a NumLock code at position 17 is in row 4, which gives 1 << 4, the Mod2 bit.
    for (int mod = 0; mod < 8; ++mod)
        for (int i = 0; i < perModifier; ++i)
            if (std::find(lockCodes.begin(), lockCodes.end(), map[mod * perModifier + i]) !=
                lockCodes.end())
                mask = static_cast<std::uint16_t>(1u << mod);
    std::free(reply);
    return mask;
}

// Waits until the server has handled everything sent so far, so that a released key is free for
// other programs by the time we return.
void Sync(xcb_connection_t* c) {
    // The answer itself is of no interest. The server handles a client's requests in order, so a
    // reply to this one means the earlier ones are done.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

xcb_window_t RootWindow(xcb_connection_t* c) {
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    // A null name means the DISPLAY variable; the call returns 0 when it cannot parse it, and the
    // first screen is used.
    if (!xcb_parse_display(nullptr, &host, &display, &screen)) screen = 0;
    std::free(host);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Stops at the last screen if the number is too high, since stepping past it would leave no
    // valid data.
    for (int i = 0; i < screen && it.rem > 1; ++i) xcb_screen_next(&it);
    if (it.rem <= 0) return XCB_WINDOW_NONE;
    return it.data->root;
}

}  // namespace

// Holds the grabs and watches Qt's X event stream for their key presses.
class HotKeys::Grabber : public QAbstractNativeEventFilter {
public:
    Grabber(HotKeys* owner, xcb_connection_t* c, xcb_window_t root)
        : owner_(owner), c_(c), root_(root), numLock_(NumLockMask(c)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~Grabber() override {
        for (const Key& key : keys_) Ungrab(key);
        // The ungrab requests only wait in the output buffer until this flush sends them.
        xcb_flush(c_);
        // The application object may already be gone when a late owner is destroyed.
        if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    }
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;

    // Grabs a key in all its variants or not at all; false when the keyboard lacks it, it is
    // already ours, or the server refuses any part.
    bool Add(int id, std::uint16_t mods, xcb_keysym_t sym) {
        Key key{id, mods, KeySymbols(c_).Codes(sym)};
        if (key.codes.empty()) return false;
        // X lets a client grab the same key twice; Windows refuses a combination that is
        // already a hot key, and so do we (unregistering one would free the other).
        if (Taken(key)) return false;
        std::vector<xcb_void_cookie_t> cookies;
        for (xcb_keycode_t code : key.codes)
            for (std::uint16_t lock : LockVariants())
                cookies.push_back(xcb_grab_key_checked(c_, 0, root_, mods | lock, code,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool ok = true;
        // The loop goes on after a failure, so that every cookie is checked and every error freed.
        for (const auto& cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(c_, cookie)) {
                ok = false;
                std::free(error);
            }
        }
        if (!ok) {
            // Another program holds (part of) it; give back the variants we did get. Ungrabbing
            // one we did not get is harmless: X ungrabs only our own.
            Ungrab(key);
            Sync(c_);
            return false;
        }
        keys_.push_back(std::move(key));
        return true;
    }

    void Remove(int id) {
        const auto it =
            std::find_if(keys_.begin(), keys_.end(), [id](const Key& k) { return k.id == id; });
        // An unknown id is ignored, which lets Register call this for a first registration too.
        if (it == keys_.end()) return;
        Ungrab(*it);
        Sync(c_);
        keys_.erase(it);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || !message) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only marks an event sent by a client, so it is masked out of the type.
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
        const auto* press = static_cast<const xcb_key_press_event_t*>(message);
        // The state also carries lock and mouse button bits. Ctrl with NumLock on Mod2 arrives as
        // 0x14 and is reduced to 0x04, the value stored in the key.
        const std::uint16_t mods = press->state & kSignificantMods;
        for (const Key& key : keys_) {
            if (key.mods != mods) continue;
            if (std::find(key.codes.begin(), key.codes.end(), press->detail) == key.codes.end())
                continue;
            // Delivered after Qt is done with this X event: a slot may open windows or
            // unregister the key.
            QMetaObject::invokeMethod(
                owner_, [owner = owner_, id = key.id] { emit owner->Activated(id); },
                Qt::QueuedConnection);
            // Ends the handling of this event, so Qt does not also treat it as typing. The queued
            // call holds its own copy of the id, because the key may be removed before it runs.
            return true;
        }
        return false;
    }

private:
    struct Key {
        int id;
        std::uint16_t mods;
        // Kept from the time of the grab, so that Ungrab names the same keycodes even if the
        // keyboard map has changed since.
        std::vector<xcb_keycode_t> codes;
    };

    // One shared keycode under the same modifiers is enough to clash.
    bool Taken(const Key& wanted) const {
        for (const Key& key : keys_) {
            if (key.mods != wanted.mods) continue;
            for (xcb_keycode_t code : wanted.codes)
                if (std::find(key.codes.begin(), key.codes.end(), code) != key.codes.end())
                    return true;
        }
        return false;
    }
    std::array<std::uint16_t, 4> LockVariants() const {
        return {0, XCB_MOD_MASK_LOCK, numLock_,
                static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock_)};
    }
    // Only queues the requests; callers follow with Sync or a flush.
    void Ungrab(const Key& key) {
        for (xcb_keycode_t code : key.codes)
            for (std::uint16_t lock : LockVariants())
                xcb_ungrab_key(c_, code, root_, key.mods | lock);
    }

    HotKeys* owner_;
    xcb_connection_t* c_;
    xcb_window_t root_;
    // Read once at construction, so grabs and ungrabs use the same lock variants.
    std::uint16_t numLock_;
    std::vector<Key> keys_;
};

HotKeys::HotKeys(QObject* parent) : QObject(parent) {
    auto* app = qGuiApp;
    if (!app) return;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || xcb_connection_has_error(c)) return;
    const xcb_window_t root = RootWindow(c);
    if (root == XCB_WINDOW_NONE) return;
    grabber_ = std::make_unique<Grabber>(this, c, root);
}

HotKeys::~HotKeys() = default;

bool HotKeys::Register(int id, int modifiers, int virtualKey) {
    if (!grabber_) return false;
    // Looked up before Remove, so an unknown virtual key leaves the id's present hot key in place.
    const quint32 sym = KeysymOf(virtualKey);
    if (sym == 0) return false;
    // The id's old key has to go first, or Add would find the same combination taken by itself. If
    // Add then fails, the id is left without a hot key.
    grabber_->Remove(id);
    return grabber_->Add(id, XModifiers(modifiers), sym);
}

void HotKeys::Unregister(int id) {
    if (grabber_) grabber_->Remove(id);
}

bool HotKeys::Available() const { return grabber_ != nullptr; }

quint32 HotKeys::KeysymOf(int vk) {
    // Letters map to the lower-case keysym: 'C' (0x43) gives 'c' (0x63). Digits have the same code
    // on both sides.
    if (vk >= 'A' && vk <= 'Z') return static_cast<quint32>('a' + (vk - 'A'));
    if (vk >= '0' && vk <= '9') return static_cast<quint32>(vk);
    // Both ranges run in step: F5 is 0x74, so 0xffbe + 4 = 0xffc2.
    if (vk >= 0x70 && vk <= 0x87) return 0xffbeu + static_cast<quint32>(vk - 0x70);  // F1-F24
    if (vk >= 0x60 && vk <= 0x69) return 0xffb0u + static_cast<quint32>(vk - 0x60);  // keypad 0-9
    static constexpr std::pair<int, quint32> kNamed[] = {
        {0x08, 0xff08},  // Backspace
        {0x09, 0xff09},  // Tab
        {0x0D, 0xff0d},  // Return
        {0x13, 0xff13},  // Pause
        {0x1B, 0xff1b},  // Escape
        {0x20, 0x0020},  // Space
        {0x21, 0xff55},  // Page Up
        {0x22, 0xff56},  // Page Down
        {0x23, 0xff57},  // End
        {0x24, 0xff50},  // Home
        {0x25, 0xff51},  // Left
        {0x26, 0xff52},  // Up
        {0x27, 0xff53},  // Right
        {0x28, 0xff54},  // Down
        {0x2C, 0xff61},  // Print Screen
        {0x2D, 0xff63},  // Insert
        {0x2E, 0xffff},  // Delete
        {0x6A, 0xffaa},  // keypad *
        {0x6B, 0xffab},  // keypad +
        {0x6D, 0xffad},  // keypad -
        {0x6E, 0xffae},  // keypad .
        {0x6F, 0xffaf},  // keypad /
        {0xBA, 0x003b},  // ;
        {0xBB, 0x003d},  // =
        {0xBC, 0x002c},  // ,
        {0xBD, 0x002d},  // -
        {0xBE, 0x002e},  // .
        {0xBF, 0x002f},  // /
        {0xC0, 0x0060},  // `
        {0xDB, 0x005b},  // [
        {0xDC, 0x005c},  // backslash
        {0xDD, 0x005d},  // ]
        {0xDE, 0x0027},  // '
    };
    for (const auto& [code, sym] : kNamed)
        if (code == vk) return sym;
    // 0 stands for a virtual key without a counterpart here, and Register refuses it.
    return 0;
}

}  // namespace kal
