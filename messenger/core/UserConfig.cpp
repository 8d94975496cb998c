#include "messenger/core/UserConfig.h"

#include <charconv>
#include <system_error>

#include "messenger/core/IndexedKeys.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/base/IniFile.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileName = "User.dat";
constexpr std::string_view kDefaultMsgHot = "2-85";
constexpr std::string_view kDefaultScrHot = "2-81";

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string JoinCodes(const std::vector<int>& codes) {
    std::string out;
    for (const int code : codes) {
        if (!out.empty()) out += '-';
        out += std::to_string(code);
    }
    return out;
}

std::string CodeText(int code) {
    switch (code) {
        case kHotKeyAlt:
            return "ALT";
        case kHotKeyCtrl:
            return "CTRL";
        case kHotKeyShift:
            return "SHIFT";
        default:
            break;
    }
    if (code >= 'A' && code <= 'Z') return std::string(1, static_cast<char>(code));
    if (code >= 112 && code <= 123) return "F" + std::to_string(code - 111);
    return {};
}

std::vector<int> CodesOrDefault(const IniFile& ini, std::string_view key, std::string_view def) {
    const std::string text = ini.ReadString("HotKey", key, def);
    if (auto codes = TUserConfig::ParseHotKeyCodes(text, '-')) return *codes;
    DebugMsg("User.dat: [HotKey] " + std::string(key) + " is not a key code list; default used");
    return *TUserConfig::ParseHotKeyCodes(def, '-');
}

bool Write(IniFile& ini) {
    if (ini.Save()) return true;
    DebugMsg("User.dat: cannot write " + ini.Path().string());
    return false;
}

}  // namespace

TUserConfig::TUserConfig(HotKeyHost* host)
    : host_(host),
      defaultMsgSound_((Folders::ProgramDir() / "Music" / "消息.wav").string()),
      defaultSysSound_((Folders::ProgramDir() / "Music" / "按键.wav").string()) {
    MsgSound = defaultMsgSound_;
    SysSound = defaultSysSound_;
}

// The data folder is made when missing, the user's folder is not: reading leaves no trace.
fs::path TUserConfig::FilePath() const {
    return Folders::DataDir() / std::to_string(UserID) / kFileName;
}

void TUserConfig::LoadLogin() {
    SavePWD = false;
    HideLogin = false;
    try {
        const IniFile ini(FilePath());
        if (!ini.Loaded()) return;
        SavePWD = ini.ReadBool("Login", "SavePWD", false);
        HideLogin = ini.ReadBool("Login", "HideLogin", false);
    } catch (const fs::filesystem_error& e) {
        DebugMsg(std::string("User.dat: ") + e.what());
    }
}

bool TUserConfig::SaveLogin() const {
    try {
        IniFile ini(Folders::UserDir(UserID) / kFileName);
        ini.WriteBool("Login", "SavePWD", SavePWD);
        ini.WriteBool("Login", "HideLogin", HideLogin);
        return Write(ini);
    } catch (const fs::filesystem_error& e) {
        DebugMsg(std::string("User.dat: ") + e.what());
        return false;
    }
}

void TUserConfig::Load() {
    IniFile ini;
    try {
        ini = IniFile(FilePath());
    } catch (const fs::filesystem_error& e) {
        DebugMsg(std::string("User.dat: ") + e.what());  // read as an empty file: defaults
    }
    SoundOpen = ini.ReadBool("Sound", "IsOpen", true);
    MsgSound = ini.ReadString("Sound", "Msg", defaultMsgSound_);
    SysSound = ini.ReadString("Sound", "Sys", defaultSysSound_);

    MsgHotType = ini.ReadBool("HotKey", "MsgHotType", true);
    ScrHotType = ini.ReadBool("HotKey", "ScrHotType", true);
    MsgHotKeys = CodesOrDefault(ini, "MsgHot", kDefaultMsgHot);
    ScrHotKeys = CodesOrDefault(ini, "ScrHot", kDefaultScrHot);

    // Keys missing inside the count read as empty texts; none are made up past the last key.
    StateMessages.clear();
    const auto texts =
        ReadIndexedKeys(ini, "StateMessage", "Msg", ini.ReadInteger("StateMessage", "Count", 0));
    if (texts.empty()) return;
    StateMessages.resize(static_cast<std::size_t>(texts.rbegin()->first) + 1);
    for (const auto& [index, text] : texts) StateMessages[static_cast<std::size_t>(index)] = text;
}

bool TUserConfig::Save() const {
    try {
        IniFile ini(Folders::UserDir(UserID) / kFileName);
        ini.WriteBool("Sound", "IsOpen", SoundOpen);
        ini.WriteString("Sound", "Msg", MsgSound);
        ini.WriteString("Sound", "Sys", SysSound);
        ini.WriteBool("HotKey", "MsgHotType", MsgHotType);
        ini.WriteBool("HotKey", "ScrHotType", ScrHotType);
        ini.WriteString("HotKey", "MsgHot", JoinCodes(MsgHotKeys));
        ini.WriteString("HotKey", "ScrHot", JoinCodes(ScrHotKeys));
        ini.WriteInteger("StateMessage", "Count", static_cast<int>(StateMessages.size()));
        for (std::size_t i = 0; i < StateMessages.size(); ++i) {
            ini.WriteString("StateMessage", "Msg" + std::to_string(i), StateMessages[i]);
        }
        return Write(ini);
    } catch (const fs::filesystem_error& e) {
        DebugMsg(std::string("User.dat: ") + e.what());
        return false;
    }
}

std::optional<std::vector<int>> TUserConfig::ParseHotKeyCodes(std::string_view text,
                                                              char separator) {
    std::vector<int> codes;
    for (;;) {
        const auto cut = text.find(separator);
        const std::string_view part = TrimBlanks(text.substr(0, cut));
        int code = -1;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), code);
        if (part.empty() || ec != std::errc{} || end != part.data() + part.size() || code < 0 ||
            code > 255) {
            return std::nullopt;
        }
        codes.push_back(code);
        if (cut == std::string_view::npos) return codes;
        text.remove_prefix(cut + 1);
    }
}

bool TUserConfig::SetMsgHotKey(std::string_view text) {
    auto codes = ParseHotKeyCodes(text, '+');
    if (!codes) return false;
    MsgHotKeys = std::move(*codes);
    return true;
}

bool TUserConfig::SetScrHotKey(std::string_view text) {
    auto codes = ParseHotKeyCodes(text, '+');
    if (!codes) return false;
    ScrHotKeys = std::move(*codes);
    return true;
}

std::string TUserConfig::HotKeyText(const std::vector<int>& codes) {
    std::string out;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i > 0) out += " + ";
        out += CodeText(codes[i]);
    }
    return out;
}

bool TUserConfig::Register(int id, const std::vector<int>& codes) const {
    if (!host_ || codes.empty()) return false;
    int modifiers = 0;
    for (std::size_t i = 0; i + 1 < codes.size(); ++i) modifiers |= codes[i];
    return host_->RegisterHotKey(id, modifiers, codes.back());
}

void TUserConfig::UnregisterMsgHotKey() const {
    if (host_) host_->UnregisterHotKey(kMsgHotKeyId);
}

void TUserConfig::UnregisterScrHotKey() const {
    if (host_) host_->UnregisterHotKey(kScrHotKeyId);
}

}  // namespace kal
