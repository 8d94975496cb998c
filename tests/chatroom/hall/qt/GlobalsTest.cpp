// The chat-room program's shared objects and its skins: Skin/Skin.ini names a style sheet for
// each skin, the chosen one is put on the whole application and remembered in Config.ini.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "chatroom/hall/RoomFolders.h"
#include "chatroom/hall/uGlobal.h"
#include "messenger/core/FakeSecretStore.h"
#include "platform/base/IniFile.h"

namespace kal::room::test {
namespace {

namespace fs = std::filesystem;

class GlobalsTest : public RoomFolders {
protected:
    void SetUp() override {
        RoomFolders::SetUp();
        qApp->setStyleSheet({});
        SkinName() = "默认";
    }
    void WriteSkins(std::string_view ini) { WriteText(ProgramFolder() / "Skin" / "Skin.ini", ini); }
    void WriteSheet(const std::string& file, std::string_view sheet) {
        WriteText(ProgramFolder() / "Skin" / file, sheet);
    }
    std::string SavedSkinIndex() const {
        return IniFile(DataFolder() / "Config.ini").ReadString("Set", "SkinIndex", "<none>");
    }
};

TEST_F(GlobalsTest, ApplyingANamedSkinStylesTheApplicationAndRemembersTheName) {
    WriteSkins("[Skin]\n默认=kalroom.qss\n蓝天=sky.qss\n");
    WriteSheet("kalroom.qss", "QWidget { color: #3a1f14; }");
    WriteSheet("sky.qss", "QWidget { color: blue; }");
    WriteText(ProgramFolder() / "Config.ini", "[ServerIM]\nPort=40000\n");

    ASSERT_TRUE(ApplySkin("蓝天"));
    EXPECT_EQ(qApp->styleSheet(), "QWidget { color: blue; }");
    EXPECT_EQ(SkinName(), "蓝天");
    EXPECT_EQ(SavedSkinIndex(), "蓝天");
    // The copy in the data folder started from the installed file.
    EXPECT_EQ(IniFile(DataFolder() / "Config.ini").ReadInteger("ServerIM", "Port", 0), 40000);

    LoadSkinList(ProgramFolder());
    EXPECT_EQ(SkinList(), (QStringList{"默认", "蓝天"}));
    EXPECT_EQ(SkinName(), "蓝天");
}

// A name that Skin.ini does not list falls back to kalroom.qss; when that sheet is missing too,
// or a listed file is no style sheet, nothing changes, Config.ini included.
TEST_F(GlobalsTest, ASkinWithoutItsSheetChangesNothing) {
    WriteSkins("[Skin]\n旧皮肤=old.skn\n空=missing.qss\n");
    WriteSheet("old.skn", "QWidget { color: red; }");
    for (const char* name : {"旧皮肤", "空", "未列出"}) {
        EXPECT_FALSE(ApplySkin(name)) << name;
        EXPECT_TRUE(qApp->styleSheet().isEmpty());
        EXPECT_EQ(SkinName(), "默认");
    }
    EXPECT_FALSE(fs::exists(DataFolder() / "Config.ini"));

    WriteSheet("kalroom.qss", "QWidget { color: #3a1f14; }");
    EXPECT_TRUE(ApplySkin("未列出"));
    EXPECT_EQ(qApp->styleSheet(), "QWidget { color: #3a1f14; }");
}

TEST_F(GlobalsTest, WithoutSkinIniTheListIsEmptyAndTheNameIsTheDefault) {
    SkinList() = {"stale"};
    SkinName() = "stale";
    LoadSkinList(ProgramFolder());
    EXPECT_TRUE(SkinList().isEmpty());
    EXPECT_EQ(SkinName(), "默认");
}

TEST_F(GlobalsTest, TheInstalledDefaultSkinIsTheRoomStyleSheet) {
    Folders::SetProgramDir(std::getenv("KAL_TEST_BIN_DIR"));
    LoadSkinList(Folders::ProgramDir());
    EXPECT_TRUE(SkinList().contains("默认"));
    ASSERT_TRUE(ApplySkin("默认"));
    EXPECT_TRUE(qApp->styleSheet().contains("kalroom"));
}

// The objects exist, loaded, before any window: the configuration with its servers, the login
// settings, the cipher under the installation's key and the skin of Config.ini.
TEST_F(GlobalsTest, InitGlobalsMakesAndLoadsEveryObjectBeforeAnyWindow) {
    fs::copy_file(fs::path(KAL_TESTS_DIR) / "keylib" / "four" / "kalvo_C.key",
                  ProgramFolder() / "kalvo_C.key");
    WriteSkins("[Skin]\n默认=kalroom.qss\n蓝天=sky.qss\n");
    WriteSheet("kalroom.qss", "QWidget { color: #3a1f14; }");
    WriteSheet("sky.qss", "QWidget { color: blue; }");
    WriteText(ProgramFolder() / "Config.ini",
              "[ServerHall]\nPortHall=25000\n[HallLoginSet]\nSavePwd=1\n[Set]\nSkinIndex=蓝天\n");
    kal::test::FakeSecretStore keyring;

    InitGlobals(keyring);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    EXPECT_EQ(RoomConfig().ServerCount, 4);
    EXPECT_EQ(RoomConfig().PortHall, 25000);
    EXPECT_TRUE(RoomConfig().SavePwd);
    EXPECT_EQ(SkinName(), "蓝天");
    EXPECT_EQ(qApp->styleSheet(), "QWidget { color: blue; }");
    EXPECT_EQ(HallUser().UserID(), 0u);
    std::vector<std::uint8_t> packet(26, 7);
    EXPECT_EQ(RoomEncrypt().Encrypt(packet), 36u);
    EXPECT_EQ(RoomEncrypt().Decrypt(packet), 26u);

    RoomConfig().SaveUserPwd(5, "pw");
    EXPECT_EQ(keyring.secrets.size(), 1u);
    RoomConfig().SetSecretStore(nullptr);  // the keyring ends with this test
}

}  // namespace
}  // namespace kal::room::test
