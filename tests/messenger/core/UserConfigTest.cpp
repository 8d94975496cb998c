/*
 * Checks how one user's settings travel between a TUserConfig object, the User.dat file in that
 * user's folder and the window layer's hot key calls. The fixture tests write a file, either
 * through Save and SaveLogin or as raw text, and then load it to see which values come back, which
 * fall back to defaults and what stays on disk. Save and SaveLogin write different sections of the
 * same file, so neither may lose what the other wrote. The later tests need no file: they cover
 * hot key text, parsing of codes, and registration against a recording host.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ConfigFolders.h"
#include "messenger/core/UserConfig.h"
#include "platform/base/IniFile.h"
#include "support/PrivateFiles.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

// Records what the settings ask of the window layer.
class RecordingHotKeyHost : public HotKeyHost {
public:
    bool RegisterHotKey(int id, int modifiers, int virtualKey) override {
        registered.emplace_back(id, modifiers, virtualKey);
        // The call is recorded even when it is refused, so a test can set accept to false and
        // still see the attempt.
        return accept;
    }
    void UnregisterHotKey(int id) override { unregistered.push_back(id); }

    bool accept = true;
    std::vector<std::tuple<int, int, int>> registered;
    std::vector<int> unregistered;
};

class UserSettings : public test::ConfigFolders {
protected:
    static constexpr std::uint32_t kUser = 10042;
    // The folder name is kUser spelled out as text, so the two must be changed together.
    fs::path UserFile() const { return DataDir() / "10042" / "User.dat"; }
    TUserConfig Made() const {
        TUserConfig cfg;
        cfg.UserID = kUser;
        return cfg;
    }
};

TEST_F(UserSettings, DefaultsWithoutAFile) {
    TUserConfig cfg = Made();
    const std::string music = (ProgramDir() / "Music").string();
    // The first pass ends with a Load that finds no file, so the second pass proves that loading
    // nothing leaves the defaults standing.
    for (int pass = 0; pass < 2; ++pass) {  // as made, and after loading no file
        EXPECT_TRUE(cfg.SoundOpen);
        EXPECT_EQ(cfg.MsgSound, music + "/消息.wav");
        EXPECT_EQ(cfg.SysSound, music + "/按键.wav");
        EXPECT_TRUE(cfg.MsgHotType);
        EXPECT_TRUE(cfg.ScrHotType);
        EXPECT_EQ(cfg.MsgHotKeys, (std::vector<int>{2, 85}));
        EXPECT_EQ(cfg.ScrHotKeys, (std::vector<int>{2, 81}));
        EXPECT_EQ(cfg.MsgHotKeyText(), "CTRL + U");
        EXPECT_EQ(cfg.ScrHotKeyText(), "CTRL + Q");
        EXPECT_TRUE(cfg.StateMessages.empty());
        cfg.Load();
    }
    EXPECT_EQ(cfg.FilePath(), UserFile());
    EXPECT_FALSE(fs::exists(UserFile().parent_path()));  // reading makes no user folder
}

TEST_F(UserSettings, SaveAndLoadGiveBackEverySetting) {
    TUserConfig cfg = Made();
    cfg.SavePWD = true;
    cfg.HideLogin = true;
    // The sound, hot key and state settings here all differ from the defaults, so a value that was
    // never written or read back shows up as a mismatch below.
    cfg.SoundOpen = false;
    cfg.MsgSound = "/home/me/sounds/ding.wav";
    cfg.SysSound = "/home/me/sounds/系统.wav";
    cfg.MsgHotType = false;
    cfg.ScrHotType = false;
    cfg.MsgHotKeys = {1, 4, 112};
    cfg.ScrHotKeys = {2, 1, 75};
    // The empty text in the middle must keep its place: Count is 3, and the third text may not
    // move up to second.
    cfg.StateMessages = {"开会中", "", "back at five"};
    ASSERT_TRUE(cfg.Save());
    ASSERT_TRUE(cfg.SaveLogin());

    // Reading the file directly pins its notation, codes joined by dashes, which a save and load
    // that were both wrong in the same way would not reveal.
    const IniFile raw(UserFile());
    EXPECT_EQ(raw.ReadString("HotKey", "MsgHot", ""), "1-4-112");
    EXPECT_EQ(raw.ReadString("HotKey", "ScrHot", ""), "2-1-75");
    EXPECT_EQ(raw.ReadInteger("StateMessage", "Count", 0), 3);

    // A fresh object is loaded, so what it holds can't be left over from cfg.
    TUserConfig back = Made();
    back.Load();
    back.LoadLogin();
    EXPECT_TRUE(back.SavePWD);
    EXPECT_TRUE(back.HideLogin);
    EXPECT_FALSE(back.SoundOpen);
    EXPECT_EQ(back.MsgSound, "/home/me/sounds/ding.wav");
    EXPECT_EQ(back.SysSound, "/home/me/sounds/系统.wav");
    EXPECT_FALSE(back.MsgHotType);
    EXPECT_FALSE(back.ScrHotType);
    EXPECT_EQ(back.MsgHotKeys, (std::vector<int>{1, 4, 112}));
    EXPECT_EQ(back.ScrHotKeys, (std::vector<int>{2, 1, 75}));
    EXPECT_EQ(back.MsgHotKeyText(), "ALT + SHIFT + F1");
    EXPECT_EQ(back.StateMessages, cfg.StateMessages);

    // Another user's file is another file.
    TUserConfig other;
    other.UserID = kUser + 1;
    other.Load();
    other.LoadLogin();
    EXPECT_TRUE(other.SoundOpen);
    EXPECT_FALSE(other.SavePWD);
}

TEST_F(UserSettings, TheFileIsOwnerOnlyWhateverTheUmaskAndTheFolder) {
    Folders::DataDir();
    // Held in a named variable so that it is still alive when Save creates the file.
    const test::CarelessUmask careless(DataDir());
    const TUserConfig cfg = Made();
    ASSERT_TRUE(cfg.Save());
    // Octal 0600 is read and write for the owner, with no bits for group or others.
    EXPECT_EQ(test::ModeOf(UserFile()), 0600u);
}

TEST_F(UserSettings, LoginFlagsAreClearedAndReadOnlyFromAnExistingFile) {
    TUserConfig cfg = Made();
    // Both flags start true, so finding them false afterwards shows that LoadLogin clears them
    // even when there is no file to read.
    cfg.SavePWD = true;
    cfg.HideLogin = true;
    cfg.LoadLogin();
    EXPECT_FALSE(cfg.SavePWD);
    EXPECT_FALSE(cfg.HideLogin);
    EXPECT_FALSE(fs::exists(UserFile().parent_path()));

    cfg.HideLogin = true;
    ASSERT_TRUE(cfg.SaveLogin());  // makes the user's folder
    // Memory now disagrees with the file, so the true seen after LoadLogin can only have come from
    // disk.
    cfg.HideLogin = false;
    cfg.LoadLogin();
    EXPECT_TRUE(cfg.HideLogin);
    EXPECT_FALSE(cfg.SavePWD);
}

TEST_F(UserSettings, EachSaveKeepsTheSectionsOfTheOther) {
    TUserConfig cfg = Made();
    cfg.SavePWD = true;
    ASSERT_TRUE(cfg.SaveLogin());
    cfg.SoundOpen = false;
    ASSERT_TRUE(cfg.Save());
    // This second SaveLogin has to replace the old login value and still leave the Sound section
    // that Save wrote in between.
    cfg.SavePWD = false;
    ASSERT_TRUE(cfg.SaveLogin());

    const IniFile raw(UserFile());
    // The fallback passed here is true, so a missing key fails the check just as a wrong value
    // would.
    EXPECT_FALSE(raw.ReadBool("Login", "SavePWD", true));
    EXPECT_FALSE(raw.ReadBool("Sound", "IsOpen", true));
}

TEST_F(UserSettings, StateTextsFollowCountAndTheKeysPresent) {
    struct Case {
        const char* section;
        std::vector<std::string> expected;
    };
    // Count is an upper limit and the keys present decide the rest. With Count=3 and Msg1 absent,
    // the gap becomes an empty text; with Count=2, Msg2 is ignored; a zero, negative or missing
    // Count gives no texts. The largest 32-bit count with two keys gives just two texts, so the
    // list must not be sized from Count.
    const Case cases[] = {
        {"Count=3\nMsg0=a\nMsg2=c\n", {"a", "", "c"}},
        {"Count=2\nMsg0=a\nMsg1=b\nMsg2=c\n", {"a", "b"}},
        {"Count=0\nMsg0=a\n", {}},
        {"Count=-1\nMsg0=a\n", {}},
        {"Msg0=a\n", {}},
        {"Count=2147483647\nMsg0=a\nMsg1=b\n", {"a", "b"}},
    };
    for (const Case& c : cases) {
        Write(UserFile(), std::string("[StateMessage]\n") + c.section);
        TUserConfig cfg = Made();
        // A text already in memory must be replaced by Load, also in the cases that expect an
        // empty list.
        cfg.StateMessages = {"old"};
        cfg.Load();
        EXPECT_EQ(cfg.StateMessages, c.expected) << c.section;
    }
}

TEST_F(UserSettings, AHotKeyTextThatIsNoCodeListTakesTheDefault) {
    Write(UserFile(), "[HotKey]\nMsgHot=Ctrl+U\nScrHot=2-\n");
    TUserConfig cfg = Made();
    // Neither list holds its default beforehand, which tells falling back to the default apart
    // from keeping the old codes.
    cfg.MsgHotKeys = {1, 65};
    cfg.ScrHotKeys = {1, 66};
    cfg.Load();
    EXPECT_EQ(cfg.MsgHotKeys, (std::vector<int>{2, 85}));
    EXPECT_EQ(cfg.ScrHotKeys, (std::vector<int>{2, 81}));

    Write(UserFile(), "[HotKey]\nMsgHot=2-81\nScrHot=4-90\n");
    cfg.Load();
    EXPECT_EQ(cfg.MsgHotKeys, (std::vector<int>{2, 81}));
    EXPECT_EQ(cfg.ScrHotKeys, (std::vector<int>{4, 90}));
}

TEST(HotKeyText, ShowsEachCodeByTheTable) {
    // Codes are shown in list order, so {2, 1, 75} puts CTRL before ALT. The cases sit on the
    // edges of the ranges: 65 and 90 are A and Z, 112 and 123 are F1 and F12, while 111 and 124
    // just outside give no name but keep the separator.
    const std::pair<std::vector<int>, const char*> cases[] = {
        {{2, 85}, "CTRL + U"},
        {{2, 81}, "CTRL + Q"},
        {{1, 4, 112}, "ALT + SHIFT + F1"},
        {{2, 1, 75}, "CTRL + ALT + K"},
        {{4, 123}, "SHIFT + F12"},
        {{2, 65}, "CTRL + A"},
        {{2, 90}, "CTRL + Z"},
        {{2, 124}, "CTRL + "},  // F13 and other keys show nothing
        {{2, 48}, "CTRL + "},
        {{2, 111}, "CTRL + "},
        {{2, 97}, "CTRL + "},
        {{}, ""},
    };
    for (const auto& [codes, text] : cases) EXPECT_EQ(TUserConfig::HotKeyText(codes), text);
}

TEST(HotKeyCodes, SetFromTheSettingsWindowsText) {
    // An empty optional means the setter must refuse the text. Spaces around a code are accepted,
    // and so is a single code with no modifier, but an empty part, a negative number or 256
    // rejects the whole text.
    const std::pair<const char*, std::optional<std::vector<int>>> cases[] = {
        {"2+85", std::vector<int>{2, 85}},
        {"2+1+75", std::vector<int>{2, 1, 75}},
        {" 4 + 123 ", std::vector<int>{4, 123}},
        {"85", std::vector<int>{85}},
        {"", std::nullopt},
        {"2+", std::nullopt},
        {"+85", std::nullopt},
        {"2+x", std::nullopt},
        {"2+256", std::nullopt},
        {"-1+85", std::nullopt},
        {"2-85", std::nullopt},  // the file's notation is not the window's
    };
    for (const auto& [text, expected] : cases) {
        TUserConfig cfg;
        EXPECT_EQ(cfg.SetMsgHotKey(text), expected.has_value()) << text;
        EXPECT_EQ(cfg.SetScrHotKey(text), expected.has_value()) << text;
        // Since cfg is new for each case, a refused text must leave the default codes untouched,
        // with no partly parsed list.
        EXPECT_EQ(cfg.MsgHotKeys, expected.value_or(std::vector<int>{2, 85})) << text;
        EXPECT_EQ(cfg.ScrHotKeys, expected.value_or(std::vector<int>{2, 81})) << text;
    }
}

TEST(HotKeyRegistration, ModifiersAreTheOrOfAllButTheLastCode) {
    RecordingHotKeyHost host;
    TUserConfig cfg(&host);
    ASSERT_TRUE(cfg.SetMsgHotKey("2+1+75"));
    EXPECT_TRUE(cfg.RegisterMsgHotKey());
    EXPECT_TRUE(cfg.RegisterScrHotKey());
    ASSERT_TRUE(cfg.SetScrHotKey("112"));
    EXPECT_TRUE(cfg.RegisterScrHotKey());
    // Each entry is id, modifiers, key. For "2+1+75" the modifiers are 2 | 1 = 3 and the key is
    // 75; "112" has nothing before its last code, so its modifiers are 0. Id 100 belongs to the
    // message key and 200 to the screen key, which is registered twice under the same id.
    EXPECT_EQ(host.registered,
              (std::vector<std::tuple<int, int, int>>{{100, 3, 75}, {200, 2, 81}, {200, 0, 112}}));

    cfg.UnregisterMsgHotKey();
    cfg.UnregisterScrHotKey();
    EXPECT_EQ(host.unregistered, (std::vector<int>{100, 200}));

    host.accept = false;  // the key is grabbed by another program
    // The host's refusal has to reach the caller as the return value.
    EXPECT_FALSE(cfg.RegisterMsgHotKey());
}

TEST(HotKeyRegistration, WithoutAHostNothingIsRegistered) {
    TUserConfig cfg;
    EXPECT_FALSE(cfg.RegisterMsgHotKey());
    EXPECT_FALSE(cfg.RegisterScrHotKey());
    cfg.UnregisterMsgHotKey();  // harmless
}

}  // namespace
}  // namespace kal
