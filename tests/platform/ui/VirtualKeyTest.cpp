/*
 * Checks the translation from a Qt key and its modifiers to the numeric code that hot-key settings
 * hold. One test compares codes pair by pair; the other passes the result on to HotKeys::KeysymOf,
 * so the two mappings are tested as a chain. Neither needs a window or a real key event.
 */
#include <gtest/gtest.h>

#include "platform/ui/HotKeys.h"
#include "platform/ui/VirtualKey.h"

namespace kal {
namespace {

TEST(VirtualKey, QtKeysGiveTheCodesThatTheHotKeySettingsStore) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        int vk;
    };
    // Shifted symbols go back to the key that carries them, so Key_Colon and Key_Semicolon both
    // give 0xBA. Function keys count up from F1 at 112, which puts F24 at 112 + 23 = 135.
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, 65},
        {Qt::Key_K, Qt::ShiftModifier, 75},
        {Qt::Key_Z, Qt::NoModifier, 90},
        {Qt::Key_0, Qt::NoModifier, 48},
        {Qt::Key_9, Qt::NoModifier, 57},
        {Qt::Key_F1, Qt::NoModifier, 112},
        {Qt::Key_F5, Qt::NoModifier, 116},
        {Qt::Key_F12, Qt::NoModifier, 123},
        {Qt::Key_F24, Qt::NoModifier, 135},
        {Qt::Key_Home, Qt::NoModifier, 0x24},
        {Qt::Key_Space, Qt::NoModifier, 0x20},
        {Qt::Key_Escape, Qt::NoModifier, 0x1B},
        {Qt::Key_Control, Qt::ControlModifier, 0x11},
        {Qt::Key_Exclam, Qt::ShiftModifier, '1'},    // Shift + 1
        {Qt::Key_Asterisk, Qt::ShiftModifier, '8'},  // Shift + 8
        {Qt::Key_Semicolon, Qt::NoModifier, 0xBA},
        {Qt::Key_Colon, Qt::ShiftModifier, 0xBA},
        {Qt::Key_Minus, Qt::NoModifier, 0xBD},
        // The keypad's keys are its own.
        {Qt::Key_5, Qt::KeypadModifier, 0x65},
        {Qt::Key_Asterisk, Qt::KeypadModifier, 0x6A},
        {Qt::Key_Minus, Qt::KeypadModifier, 0x6D},
        {Qt::Key_Enter, Qt::KeypadModifier, 0x0D},
        // Keys without a code.
        {Qt::Key_VolumeUp, Qt::NoModifier, 0},
        {Qt::Key_unknown, Qt::NoModifier, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(VirtualKeyOf(c.key, c.modifiers), c.vk);
    }
}

// What a hot-key box stores can be grabbed: every code of the table has an X key (the
// modifier keys themselves aside).
TEST(VirtualKey, EveryCodeOfATypedKeyHasAnXKey) {
    for (int key : {Qt::Key_A, Qt::Key_9, Qt::Key_F5, Qt::Key_Home, Qt::Key_Space,
                    Qt::Key_Semicolon, Qt::Key_BracketLeft, Qt::Key_Apostrophe, Qt::Key_Print}) {
        SCOPED_TRACE(key);
        // KeysymOf answers 0 for a code without an X key.
        EXPECT_NE(HotKeys::KeysymOf(VirtualKeyOf(key)), 0u);
    }
}

}  // namespace
}  // namespace kal
