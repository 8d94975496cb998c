#include "messenger/forms/SetUserInfoRules.h"

#include "platform/ui/VirtualKey.h"

namespace kal::setuserinfo {

std::optional<THotKeyTyped> TypedHotKey(Qt::KeyboardModifiers modifiers, int qtKey) {
    const int vk = VirtualKeyOf(qtKey, modifiers);
    if (vk == 0) return std::nullopt;
    THotKeyTyped typed;
    struct Part {
        Qt::KeyboardModifier modifier;
        const char* text;
        const char* code;
    };
    for (const Part& part :
         {Part{Qt::ControlModifier, "Ctrl + ", "2+"}, Part{Qt::AltModifier, "Alt + ", "1+"},
          Part{Qt::ShiftModifier, "Shift + ", "4+"}}) {
        if (!modifiers.testFlag(part.modifier)) continue;
        typed.Text += part.text;
        typed.CodeText += part.code;
    }
    if (vk >= 'A' && vk <= 'Z') typed.Text += QChar(vk);
    if (vk >= 0x70 && vk <= 0x7B) typed.Text += 'F' + QString::number(vk - 0x70 + 1);
    typed.CodeText += QString::number(vk);
    return typed;
}

namespace {

// Step 3 of both buttons: the password page sends nothing (the password is changed on the web
// page); the security page with a changed binding sends 10058, or refuses without a machine
// code. True when the step ended the button's work.
bool PasswordOrBinding(const TSaveState& state, TSaveOutcome& out) {
    if (state.Page == TPage::Password) return true;
    if (state.Page != TPage::Security || state.LimitChecked == state.OwnLimitFlag) return false;
    if (state.LimitChecked && state.MachineCode.trimmed().isEmpty())
        out.Tip = kTipNoMachineCode;
    else
        out.SendLimitLogin = true;
    return true;
}

}  // namespace

TSaveOutcome DecideOK(const TSaveState& state) {
    TSaveOutcome out;
    if (!state.LoggedIn) {
        out.Close = true;
        return out;
    }
    out.SaveClientSettings = true;
    if (PasswordOrBinding(state, out)) return out;
    out.SendDetails = true;
    out.DisableOK = true;
    return out;
}

TSaveOutcome DecideApply(const TSaveState& state) {
    TSaveOutcome out;
    if (!state.LoggedIn) {
        out.Tip = kTipNotLoggedIn;
        return out;
    }
    out.SaveClientSettings = true;
    if (PasswordOrBinding(state, out)) return out;
    out.SendDetails = true;
    return out;
}

std::uint16_t AgeFromText(const QString& text) {
    bool ok = false;
    const uint age = text.trimmed().toUInt(&ok);
    return ok && age <= 0xFFFE ? static_cast<std::uint16_t>(age) : 0;
}

QString CutStateText(const QString& text) {
    if (text.size() <= kStateTextLength) return text;
    int cut = kStateTextLength;
    // Never half a character: a pair of surrogates stays whole or goes.
    if (text.at(cut - 1).isHighSurrogate()) --cut;
    return text.left(cut);
}

}  // namespace kal::setuserinfo
