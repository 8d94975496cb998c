#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kal {

// Hot-key ids of the main window.
inline constexpr int kMsgHotKeyId = 100;  // fetch the oldest unread message
inline constexpr int kScrHotKeyId = 200;  // take a screenshot

// Hot-key codes: modifiers (or-ed together), then the virtual key code.
inline constexpr int kHotKeyAlt = 1;
inline constexpr int kHotKeyCtrl = 2;
inline constexpr int kHotKeyShift = 4;

// What grabs system-wide hot keys for the main window (the window layer provides it).
class HotKeyHost {
public:
    virtual ~HotKeyHost() = default;
    virtual bool RegisterHotKey(int id, int modifiers, int virtualKey) = 0;
    virtual void UnregisterHotKey(int id) = 0;
};

// The per-user settings of User.dat in the user's folder of the data folder: login options,
// sounds, the two hot keys and the user's state (automatic reply) texts. Main thread only.
class TUserConfig {
public:
    // host may be null (no hot keys are grabbed then). The sound files default to the installed
    // ones of the program folder.
    explicit TUserConfig(HotKeyHost* host = nullptr);

    // The user whose file is read and written.
    std::uint32_t UserID = 0;
    std::filesystem::path FilePath() const;

    // [Login]. LoadLogin clears both flags, then reads them if the file exists; SaveLogin
    // creates the user's folder when it is missing. SaveLogin and Save return false when the
    // file could not be written.
    void LoadLogin();
    bool SaveLogin() const;

    // [Sound], [HotKey] and [StateMessage]. A hot-key text that is not a code list takes the
    // default combination.
    void Load();
    bool Save() const;

    // Replace a code list from the settings window's text ("2+85"); false, and the list kept,
    // when the text is not a list of codes 0-255.
    bool SetMsgHotKey(std::string_view text);
    bool SetScrHotKey(std::string_view text);

    // "CTRL + U" and the like.
    std::string MsgHotKeyText() const { return HotKeyText(MsgHotKeys); }
    std::string ScrHotKeyText() const { return HotKeyText(ScrHotKeys); }

    bool RegisterMsgHotKey() const { return Register(kMsgHotKeyId, MsgHotKeys); }
    bool RegisterScrHotKey() const { return Register(kScrHotKeyId, ScrHotKeys); }
    void UnregisterMsgHotKey() const;
    void UnregisterScrHotKey() const;

    // The parts joined by " + ": 1 "ALT", 2 "CTRL", 4 "SHIFT", 65-90 the letter, 112-123 "F1" to
    // "F12"; any other code shows as nothing.
    static std::string HotKeyText(const std::vector<int>& codes);
    // Decimal codes 0-255 separated by `separator`; nothing when any part is not one.
    static std::optional<std::vector<int>> ParseHotKeyCodes(std::string_view text, char separator);

    bool SavePWD = false;
    bool HideLogin = false;
    bool SoundOpen = true;   // [Sound] IsOpen
    std::string MsgSound;    // a friend's message
    std::string SysSound;    // a system message
    bool MsgHotType = true;  // the message hot key is the default combination
    bool ScrHotType = true;
    std::vector<int> MsgHotKeys{kHotKeyCtrl, 'U'};
    std::vector<int> ScrHotKeys{kHotKeyCtrl, 'Q'};
    std::vector<std::string> StateMessages;

private:
    bool Register(int id, const std::vector<int>& codes) const;

    HotKeyHost* host_;
    std::string defaultMsgSound_;
    std::string defaultSysSound_;
};

}  // namespace kal
