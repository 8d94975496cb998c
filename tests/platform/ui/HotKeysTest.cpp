/*
 * Checks global hot keys in two halves. On Qt's offscreen platform registering must fail, and the
 * mapping from virtual keys to X keysyms is compared with a table. The half with real grabs needs
 * an X server, so a test starts this same binary under xvfb-run with an environment variable set.
 * There a second X connection probes which keys are grabbed, while made-up key presses go through
 * Qt's native event filter. The child answers with printed lines and an exit code: 0 passes, 77
 * skips, 1 fails.
 */
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/HotKeys.h"

namespace kal {
namespace {

TEST(HotKeysTest, WithoutX11NothingIsRegistered) {
    ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "offscreen");
    HotKeys keys;
    QSignalSpy spy(&keys, &HotKeys::Activated);
    EXPECT_FALSE(keys.Available());
    EXPECT_FALSE(keys.Register(100, HotKeys::Ctrl | HotKeys::Alt, 'Z'));
    // Id 100 was refused and 12345 was never tried: both calls must pass quietly, without a
    // signal.
    keys.Unregister(100);
    keys.Unregister(12345);
    EXPECT_EQ(spy.count(), 0);
}

TEST(HotKeysTest, VirtualKeysMapToKeysyms) {
    struct Case {
        int vk;
        quint32 keysym;
    };
    // Letters give the lower-case keysym: 'A' is 0x41 and maps to 0x61. The function keys run in
    // step: 123 is 112 + 11, and 0xffc9 is 0xffbe + 11. The rows with 0 have no mapping; 0x10000 +
    // 'A' is among them so that a value is not cut to its low bits and taken for 'A'.
    const Case cases[] = {
        {'A', 0x61},    {'Z', 0x7a},        {'0', 0x30},    {'9', 0x39},  {112, 0xffbe},
        {123, 0xffc9},  {0x60, 0xffb0},     {0x69, 0xffb9}, {0x20, 0x20}, {0x2E, 0xffff},
        {0x1B, 0xff1b}, {0xC0, 0x60},       {0, 0},         {0x07, 0},    {0xFF, 0},
        {-1, 0},        {0x10000 + 'A', 0},
    };
    for (const auto& c : cases) EXPECT_EQ(HotKeys::KeysymOf(c.vk), c.keysym) << "vk " << c.vk;
}

// The real grab needs an X server: the test runs this binary again under a virtual one.
TEST(HotKeysTest, GrabsKeysOnARealXServer) {
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    // xvfb-run is a wrapper that starts Xvfb, so both must be present.
    if (xvfb.isEmpty() || QStandardPaths::findExecutable("Xvfb").isEmpty())
        GTEST_SKIP() << "no xvfb-run/Xvfb on this machine";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KAL_HOTKEYS_X11_CHILD", "1");
    // Replaces the inherited "offscreen", under which the child would have no X connection.
    env.insert("QT_QPA_PLATFORM", "xcb");
    QProcess child;
    QString output;
    // Tests run side by side: another virtual server may take the display number first.
    for (int attempt = 0; attempt < 3; ++attempt) {
        child.setProcessEnvironment(env);
        // Both streams are read as one, so the search below finds the start-up message whichever
        // stream carries it.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(xvfb, {"-a", "-s", "-screen 0 640x480x24 -nolisten tcp",
                           QCoreApplication::applicationFilePath()});
        ASSERT_TRUE(child.waitForFinished(60000)) << "the X11 half did not finish";
        output = QString::fromLocal8Bit(child.readAll());
        // Any other outcome ends the loop, failed checks included, so a real failure is not tried
        // again until it passes.
        if (!output.contains("Xvfb failed to start")) break;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    if (child.exitCode() == 77) GTEST_SKIP() << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}

}  // namespace

namespace test {
namespace {

int failures = 0;

// Counts a failure and goes on, so one run prints the result of every check it reaches.
void Check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

// Another X client, to see from outside whether a key is grabbed: X refuses a second grab of
// the same key and modifiers with BadAccess.
class OtherClient {
public:
    // With null arguments xcb takes the display from DISPLAY, so this client meets the hot keys on
    // the same server. Its grabs are made on the root window of the first screen.
    OtherClient() : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~OtherClient() { xcb_disconnect(c_); }
    // Waits for the server's reply, so the answer is known on return. A grab that succeeds is
    // given back at once, so the probe leaves the key as it was.
    bool CanGrab(xcb_keycode_t code, std::uint16_t mods) {
        xcb_generic_error_t* error =
            xcb_request_check(c_, xcb_grab_key_checked(c_, 0, root_, mods, code,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error) {
            std::free(error);
            return false;
        }
        xcb_ungrab_key(c_, code, root_, mods);
        // Without the flush the release could wait in the output buffer while this client still
        // blocks the key.
        xcb_flush(c_);
        return true;
    }
    // Unlike CanGrab, keeps the grab until the connection closes.
    bool Hold(xcb_keycode_t code, std::uint16_t mods) {
        xcb_generic_error_t* error =
            xcb_request_check(c_, xcb_grab_key_checked(c_, 0, root_, mods, code,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }
    xcb_keycode_t Code(xcb_keysym_t sym) {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, sym);
        // A null list means that no key produces the symbol; 0 is then returned, which is no valid
        // X keycode.
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        return code;
    }
    bool Ok() const { return c_ && !xcb_connection_has_error(c_); }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

// What the X server would deliver for a press of code with these modifier bits.
bool Press(xcb_keycode_t code, std::uint16_t state) {
    xcb_key_press_event_t event{};
    event.response_type = XCB_KEY_PRESS;
    event.detail = code;
    event.state = state;
    qintptr result = 0;
    // Nothing is sent to the server: the event goes straight to the installed native filters, and
    // true means that one of them took it.
    return QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &event,
                                                                   &result);
}

}  // namespace

int RunHotKeysX11Child() {
    HotKeys keys;
    if (!keys.Available()) {
        std::printf("no X11 connection in the child\n");
        return 77;
    }
    OtherClient other;
    if (!other.Ok()) return 77;
    QSignalSpy spy(&keys, &HotKeys::Activated);
    const std::uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    const xcb_keycode_t k = other.Code(0x6b);  // 'k'
    const xcb_keycode_t f5 = other.Code(0xffc2);
    Check(k != 0 && f5 != 0, "the virtual keyboard has k and F5");

    Check(keys.Register(100, HotKeys::Ctrl | HotKeys::Alt, 'K'), "Ctrl+Alt+K registers");
    // X compares the modifier state exactly, so a lock key makes another combination. One hot key
    // therefore needs four grabs: plain, NumLock, CapsLock and both.
    Check(!other.CanGrab(k, ctrlAlt), "Ctrl+Alt+K is grabbed");
    Check(!other.CanGrab(k, ctrlAlt | XCB_MOD_MASK_2), "... also with NumLock on");
    Check(!other.CanGrab(k, ctrlAlt | XCB_MOD_MASK_LOCK), "... also with CapsLock on");
    Check(!other.CanGrab(k, ctrlAlt | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2), "... also with both");
    Check(other.CanGrab(k, XCB_MOD_MASK_CONTROL), "Ctrl+K stays free");

    Check(Press(k, ctrlAlt | XCB_MOD_MASK_2), "the press is taken");
    Check(!Press(k, XCB_MOD_MASK_CONTROL), "another modifier set is not");
    Check(!Press(f5, ctrlAlt), "another key is not");
    // Returns at the next signal or after a second; the result is ignored because the count
    // decides. The spy is not cleared, so later checks expect 2 and then 3.
    spy.wait(1000);
    Check(spy.count() == 1 && spy.at(0).at(0).toInt() == 100, "Activated(100) once");

    // 116 is 112 + 4, which gives keysym 0xffbe + 4 = 0xffc2, the key looked up as f5.
    Check(keys.Register(200, HotKeys::Shift, 116), "Shift+F5 registers");
    Check(Press(f5, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK), "Shift+F5 with CapsLock fires");
    spy.wait(1000);
    Check(spy.count() == 2 && spy.at(1).at(0).toInt() == 200, "Activated(200)");

    // Registering an id again moves it.
    Check(keys.Register(100, HotKeys::Ctrl | HotKeys::Alt, 'J'), "id 100 moves to Ctrl+Alt+J");
    Check(other.CanGrab(k, ctrlAlt), "Ctrl+Alt+K is released");

    Check(!keys.Register(500, HotKeys::Ctrl | HotKeys::Alt, 'J'),
          "a combination that is already a hot key does not register twice");
    const xcb_keycode_t j = other.Code(0x6a);
    Check(Press(j, ctrlAlt), "... and stays with its first id");
    spy.wait(1000);
    Check(spy.count() == 3 && spy.at(2).at(0).toInt() == 100, "Activated(100) for Ctrl+Alt+J");

    keys.Unregister(200);
    Check(other.CanGrab(f5, XCB_MOD_MASK_SHIFT), "Unregister releases Shift+F5");

    Check(other.Hold(f5, XCB_MOD_MASK_CONTROL), "another program holds Ctrl+F5");
    // One refused variant out of the four is enough to fail the whole registration.
    Check(!keys.Register(300, HotKeys::Ctrl, 116), "a held key does not register");
    // The other program holds only the plain variant; the lock variants we got are given back.
    Check(other.CanGrab(f5, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_2),
          "a failed registration leaves no half grab behind");
    // KeysymOf gives 0 for 0x07, so there is no key to grab.
    Check(!keys.Register(400, HotKeys::Ctrl, 0x07), "a key without an X equivalent does not");
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}

}  // namespace test
}  // namespace kal
