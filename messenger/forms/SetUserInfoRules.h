#pragma once

#include <QString>
#include <QStringList>
#include <Qt>
#include <cstdint>
#include <optional>

// The rules of the personal-settings window that need no window: what a key typed into a
// hot-key box gives, what "确认" and "应用" do, and the limits of the typed values.
namespace kal::setuserinfo {

// A key pressed in a hot-key box: the text the box shows ("Ctrl + Alt + K") and the code text
// handed to the per-user settings ("2+1+75"): Ctrl, Alt, Shift in that order, then the key.
// Letters and F1-F12 appear in the text; every key's virtual-key code ends the code text.
struct THotKeyTyped {
    QString Text;
    QString CodeText;
    bool operator==(const THotKeyTyped&) const = default;
};
// Nothing when the key has no virtual-key code.
std::optional<THotKeyTyped> TypedHotKey(Qt::KeyboardModifiers modifiers, int qtKey);

// The code texts of the default combinations: Ctrl + U (fetch a message), Ctrl + Q (screenshot).
inline constexpr const char* kDefaultMsgHotKey = "2+85";
inline constexpr const char* kDefaultScrHotKey = "2+81";

// The panels, in the order of the navigation tree.
enum class TPage { BasicInfo, Contact, Validation, Password, HotKey, Sound, StateText, Security };

// What the window knows when "确认" or "应用" is pressed.
struct TSaveState {
    TPage Page = TPage::BasicInfo;
    bool LoggedIn = false;
    bool LimitChecked = false;  // "限制本机登录"
    bool OwnLimitFlag = false;  // the own user's flag as the server last gave it
    QString MachineCode;        // the own user's
};

// What pressing the button does, in this order: save the changed client settings, then send
// 10058 or 10066 (or show the tip), then close or disable "确认".
struct TSaveOutcome {
    bool Close = false;
    bool SaveClientSettings = false;
    bool SendLimitLogin = false;
    bool SendDetails = false;
    bool DisableOK = false;  // "确认" waits for the answer, which closes the window
    QString Tip;             // shown in lblTip; empty: the tip is emptied
    bool operator==(const TSaveOutcome&) const = default;
};

inline constexpr const char* kTipNotLoggedIn = "你没有登录,无法设置个人信息";
inline constexpr const char* kTipNoMachineCode = "获取机器码失败，请重启再设置";

TSaveOutcome DecideOK(const TSaveState& state);
TSaveOutcome DecideApply(const TSaveState& state);

// The age box takes up to three digits; an empty box is age 0.
inline constexpr int kAgeDigits = 3;
std::uint16_t AgeFromText(const QString& text);

// A state text is kept to its first 15 characters.
inline constexpr int kStateTextLength = 15;
QString CutStateText(const QString& text);

}  // namespace kal::setuserinfo
