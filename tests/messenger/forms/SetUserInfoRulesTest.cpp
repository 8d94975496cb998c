/*
 * Checks, with plain values and no window or server, the rules behind the personal settings: the
 * text and code text of a typed hot key, what OK and Apply lead to, and how ages and state texts
 * are limited. The first two tests walk a table whose rows pair an input with its full expected
 * result. Rows share no state, so they can be added or reordered freely. The window tests drive
 * some of the same cases through the widgets, so a changed rule can need a change there too.
 */
#include <gtest/gtest.h>

#include "messenger/forms/SetUserInfoRules.h"

namespace kal::setuserinfo {
namespace {

// The code text joins the modifier numbers (Ctrl 2, Alt 1, Shift 4) and then the key's own code
// with plus signs. That last code is not always Qt's key value: F5 gives 116, and the keypad's 1
// gives 97 although Qt::Key_1 is 49.
TEST(SetUserInfoRules, AKeyTypedIntoAHotKeyBoxGivesItsTextAndItsCodeText) {
    struct Case {
        Qt::KeyboardModifiers modifiers;
        int key;
        const char* text;
        const char* codeText;
    };
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    const Case cases[] = {
        {ctrlAlt, Qt::Key_K, "Ctrl + Alt + K", "2+1+75"},
        {Qt::ShiftModifier, Qt::Key_F5, "Shift + F5", "4+116"},
        // The modifiers keep their order whatever was pressed first.
        {Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, Qt::Key_F12,
         "Ctrl + Alt + Shift + F12", "2+1+4+123"},
        {Qt::ControlModifier, Qt::Key_U, "Ctrl + U", "2+85"},
        // Keys without text still give their code.
        {Qt::NoModifier, Qt::Key_Home, "", "36"},
        {Qt::ControlModifier, Qt::Key_5, "Ctrl + ", "2+53"},
        {Qt::NoModifier, Qt::Key_F13, "", "124"},
        {Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_1, "Ctrl + ", "2+97"},
        // Holding a modifier alone shows it while the combination is being typed.
        {Qt::ControlModifier, Qt::Key_Control, "Ctrl + ", "2+17"},
    };
    for (const Case& c : cases) {
        // The code text labels the row because it is unique, while the texts "" and "Ctrl + "
        // occur in several rows.
        SCOPED_TRACE(c.codeText);
        const auto typed = TypedHotKey(c.modifiers, c.key);
        // Stops the test before an empty result is dereferenced below.
        ASSERT_TRUE(typed);
        EXPECT_EQ(typed->Text, QString::fromUtf8(c.text));
        EXPECT_EQ(typed->CodeText, QString::fromUtf8(c.codeText));
    }
    // A key with no code gives no result at all, even with Ctrl held, unlike Home, which has an
    // empty text but still a code.
    EXPECT_FALSE(TypedHotKey(Qt::ControlModifier, Qt::Key_VolumeUp));
}

// The two buttons by page, login, binding check box, own flag and machine code.
TEST(SetUserInfoRules, OkAndApplyByPageLoginBindingAndMachineCode) {
    enum class Button { OK, Apply };
    struct Case {
        const char* name;
        Button button;
        TSaveState state;
        TSaveOutcome outcome;
    };
    // Fields left out keep their defaults and are compared too, so each row also states what must
    // not happen.
    const TSaveOutcome sendDetails{.SaveClientSettings = true, .SendDetails = true};
    // OK does not ask to close here: the window waits for the server's answer with the button
    // disabled.
    const TSaveOutcome sendDetailsAndWait{
        .SaveClientSettings = true, .SendDetails = true, .DisableOK = true};
    const TSaveOutcome sendBinding{.SaveClientSettings = true, .SendLimitLogin = true};
    // The missing machine code stops only the sending; the client settings are still saved.
    const TSaveOutcome noMachineCode{.SaveClientSettings = true, .Tip = kTipNoMachineCode};
    const TSaveOutcome settingsOnly{.SaveClientSettings = true};
    // On the security page, checked differing from own means the binding was changed: true against
    // false sends the binding, true against true sends the details. Other pages ignore the
    // difference.
    const auto state = [](TPage page, bool loggedIn, bool checked, bool own, const char* code) {
        return TSaveState{page, loggedIn, checked, own, QString::fromUtf8(code)};
    };
    const Case cases[] = {
        {"OK logged out closes",
         Button::OK,
         state(TPage::BasicInfo, false, false, false, "M"),
         {.Close = true}},
        {"OK logged out on security closes",
         Button::OK,
         state(TPage::Security, false, true, false, ""),
         {.Close = true}},
        {"Apply logged out tips",
         Button::Apply,
         state(TPage::BasicInfo, false, false, false, "M"),
         {.Tip = kTipNotLoggedIn}},
        {"OK basic sends details and waits", Button::OK,
         state(TPage::BasicInfo, true, false, false, "M"), sendDetailsAndWait},
        {"OK hot keys sends details", Button::OK, state(TPage::HotKey, true, true, false, ""),
         sendDetailsAndWait},
        {"Apply contact sends details", Button::Apply,
         state(TPage::Contact, true, false, false, "M"), sendDetails},
        {"OK password sends nothing", Button::OK, state(TPage::Password, true, false, false, "M"),
         settingsOnly},
        {"Apply password sends nothing", Button::Apply,
         state(TPage::Password, true, true, false, "M"), settingsOnly},
        {"OK security switched on", Button::OK, state(TPage::Security, true, true, false, "M"),
         sendBinding},
        {"OK security switched off", Button::OK, state(TPage::Security, true, false, true, ""),
         sendBinding},
        {"OK security on without machine code", Button::OK,
         state(TPage::Security, true, true, false, " \t"), noMachineCode},
        {"OK security unchanged sends details", Button::OK,
         state(TPage::Security, true, true, true, "M"), sendDetailsAndWait},
        {"Apply security switched on", Button::Apply,
         state(TPage::Security, true, true, false, "M"), sendBinding},
        {"Apply security on without machine code", Button::Apply,
         state(TPage::Security, true, true, false, ""), noMachineCode},
        {"Apply security unchanged sends details", Button::Apply,
         state(TPage::Security, true, false, false, ""), sendDetails},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TSaveOutcome got = c.button == Button::OK ? DecideOK(c.state) : DecideApply(c.state);
        EXPECT_EQ(got.Close, c.outcome.Close);
        EXPECT_EQ(got.SaveClientSettings, c.outcome.SaveClientSettings);
        EXPECT_EQ(got.SendLimitLogin, c.outcome.SendLimitLogin);
        EXPECT_EQ(got.SendDetails, c.outcome.SendDetails);
        EXPECT_EQ(got.DisableOK, c.outcome.DisableOK);
        EXPECT_EQ(got.Tip.toStdString(), c.outcome.Tip.toStdString());
    }
}

TEST(SetUserInfoRules, AgeAndStateTextLimits) {
    EXPECT_EQ(AgeFromText(""), 0);
    EXPECT_EQ(AgeFromText("0"), 0);
    EXPECT_EQ(AgeFromText("27"), 27);
    // Three digits are the most the age box accepts, so the largest such number must survive.
    EXPECT_EQ(AgeFromText("999"), 999);
    EXPECT_EQ(AgeFromText("abc"), 0);
    EXPECT_EQ(AgeFromText("65535"), 0);  // never the "no value" of the record

    // Twenty characters become fifteen; the limit counts characters, not UTF-8 bytes, of which
    // these fifteen take 45.
    EXPECT_EQ(CutStateText("一二三四五六七八九十一二三四五六七八九十"),
              "一二三四五六七八九十一二三四五");
    EXPECT_EQ(CutStateText("short"), "short");
    // A character outside the basic plane is kept whole or left out, never halved.
    const QString wide = QString(14, 'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + "b";
    // The wide character fills UTF-16 units 15 and 16, so a cut at 15 would split it; the result
    // ends at 14 and the "b" does not move up.
    EXPECT_EQ(CutStateText(wide), QString(14, 'a'));
}

}  // namespace
}  // namespace kal::setuserinfo
