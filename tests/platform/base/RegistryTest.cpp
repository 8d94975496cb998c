/*
 * Checks the registry that is kept as an INI file in the folder named by KAL_DATA_DIR. The fixture
 * points the variable at a folder of its own, so each test starts without a Registry.ini, and puts
 * the old setting back afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/base/Registry.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "kal-registry-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        // Copied before setenv, which may invalidate the pointer from getenv. An empty optional
        // means the variable was not set, so that TearDown removes it instead of setting it to
        // nothing.
        if (const char* v = std::getenv("KAL_DATA_DIR")) saved_ = v;
        ::setenv("KAL_DATA_DIR", (dir_ / "data").c_str(), 1);
    }
    void TearDown() override {
        if (saved_) {
            ::setenv("KAL_DATA_DIR", saved_->c_str(), 1);
        } else {
            ::unsetenv("KAL_DATA_DIR");
        }
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::optional<std::string> saved_;
};

TEST_F(RegistryTest, LivesInTheDataFolderAndAMissingFileIsAnEmptyRegistry) {
    EXPECT_EQ(Registry::File(), dir_ / "data" / "Registry.ini");
    const Registry empty;
    EXPECT_FALSE(empty.KeyExists("Software\\KALGame\\Joynest"));
    EXPECT_EQ(empty.ReadString("Software\\KALGame\\Joynest", "InstallPath"), std::nullopt);
}

TEST_F(RegistryTest, KeysAndValuesAreFoundWithoutRegardToCase) {
    // The test makes no "data" folder itself, so this write succeeds only if File() has seen to it
    // that the folder exists.
    std::ofstream(Registry::File()) << "[Software\\KALGame\\Joynest]\nInstallPath=/opt/games\n"
                                       "[Software\\Empty]\n";
    const Registry reg;
    EXPECT_TRUE(reg.KeyExists("software\\kalgame\\JOYNEST"));
    EXPECT_EQ(reg.ReadString("SOFTWARE\\KALGame\\Joynest", "installpath"), "/opt/games");
    EXPECT_TRUE(reg.KeyExists("Software\\Empty")) << "a key without values opens";
    EXPECT_EQ(reg.ReadString("Software\\Empty", "InstallPath"), std::nullopt);
    // Names are compared whole: the front part of an existing key is no key in itself.
    EXPECT_FALSE(reg.KeyExists("Software\\KALGame"));
}

TEST_F(RegistryTest, WrittenValuesSurviveASave) {
    Registry reg;
    reg.WriteString("Software\\KALGame\\Joynest", "InstallPath", "/opt/游戏");
    ASSERT_TRUE(reg.Save());
    // A second Registry has only the file to go by, so this shows what was saved and not what was
    // still in memory.
    EXPECT_EQ(Registry().ReadString("Software\\KALGame\\Joynest", "InstallPath"), "/opt/游戏");
}

}  // namespace
}  // namespace kal
