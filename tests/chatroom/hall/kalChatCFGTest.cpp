// The chat-room configuration: its hall servers from the key library in the program folder,
// its sections of Config.ini, and the saved password that only the keyring keeps.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "RoomFolders.h"
#include "chatroom/hall/kalChatCFG.h"
#include "messenger/core/FakeSecretStore.h"
#include "messenger/core/SavedLogins.h"
#include "platform/base/IniFile.h"

namespace kal::room::test {
namespace {

namespace fs = std::filesystem;

// inet_addr returns the address in network byte order, the form in which HallServers is compared
// here. Text that is no dotted address would give 0xFFFFFFFF, which is also the filler the first
// test puts into the slots.
std::uint32_t Ip(const char* dotted) { return ::inet_addr(dotted); }

// The variants share one file name and differ by folder, so that a copy lands in the program
// folder under the name that the configuration loads.
fs::path Variant(const std::string& name) {
    return fs::path(KAL_TESTS_DIR) / "keylib" / name / "kalvo_C.key";
}

class RoomConfigTest : public RoomFolders {
protected:
    // overwrite_existing lets a test replace a library that is already there; without it copy_file
    // fails on an existing target.
    void InstallKeyLibrary(const std::string& variant) {
        fs::copy_file(Variant(variant), ProgramFolder() / "kalvo_C.key",
                      fs::copy_options::overwrite_existing);
    }
    // Takes the first ServerCount slots, so the count has to lie between 0 and the size of the
    // array, or the range would run past its end.
    std::vector<std::uint32_t> Servers() const {
        return {config_.HallServers.begin(), config_.HallServers.begin() + config_.ServerCount};
    }

    TkalChatCFG config_;
};

// Each test library against the server list it gives; the ports of Config.ini stay whatever the
// library does.
TEST_F(RoomConfigTest, EachKeyLibraryGivesItsServerListAndPortHallIsKept) {
    struct Case {
        const char* variant;  // empty: no library in the program folder
        std::vector<std::uint32_t> servers;
    };
    const std::uint32_t one = Ip("127.0.0.1");
    const std::vector<Case> cases = {
        {"four", {one, one, Ip("127.0.0.2"), Ip("127.0.0.3")}},
        {"count_minus1", {}},
        {"count_zero", {}},
        {"count_two", {one, one}},
        {"count_nine",
         {one, Ip("127.0.0.2"), Ip("127.0.0.3"), Ip("127.0.0.4"), Ip("127.0.0.5"),
          Ip("127.0.0.6")}},
        {"not_hex", {one, 0, 0, Ip("127.0.0.3")}},
        {"unresolvable", {one, 0, Ip("127.0.0.3")}},
        {"no_export", {}},
        {"", {}},
    };
    WriteText(DataFolder() / "Config.ini", "[ServerHall]\nPortHall=24680\nPortRoom2=24002\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("library: ") + (*c.variant ? c.variant : "none"));
        // Removing a file that is not there is no error for fs::remove, so the first round passes
        // too. The library of the previous round has to go, or the case without one would still
        // find it.
        fs::remove(ProgramFolder() / "kalvo_C.key");
        if (*c.variant) InstallKeyLibrary(c.variant);
        // The filler makes a slot that Load leaves untouched show up: with two servers, the slots
        // from index 2 on must have been set to 0. The same object is loaded in each round, so the
        // count also has to drop from 4 to 0 between the first two cases.
        config_.HallServers.fill(0xFFFFFFFF);
        config_.Load();
        EXPECT_EQ(Servers(), c.servers);
        for (std::size_t i = c.servers.size(); i < config_.HallServers.size(); ++i)
            EXPECT_EQ(config_.HallServers[i], 0u);
        EXPECT_EQ(config_.PortHall, 24680);
        EXPECT_EQ(config_.PortRoom2, 24002);
    }
}

TEST_F(RoomConfigTest, TheKeyLibraryIsLoadedByAbsolutePathOnly) {
    InstallKeyLibrary("four");
    EXPECT_TRUE(TkalChatCFG::CallKeyClient(ProgramFolder() / "kalvo_C.key"));
    const fs::path before = fs::current_path();
    // From inside the program folder both relative names point to the file that was just loaded by
    // its full path. The two refusals therefore come from the form of the path, not from a missing
    // file.
    fs::current_path(ProgramFolder());
    EXPECT_FALSE(TkalChatCFG::CallKeyClient("kalvo_C.key"));
    EXPECT_FALSE(TkalChatCFG::CallKeyClient("./kalvo_C.key"));
    // The current folder belongs to the whole process, so later tests would inherit it. The checks
    // above are EXPECT, not ASSERT, so a failure still reaches this line.
    fs::current_path(before);
}

TEST_F(RoomConfigTest, WithoutTheKeyLibraryKeyNoServerIsRead) {
    InstallKeyLibrary("four");
    // This file has a RoomPacket entry and nothing for the key library. The library itself is in
    // place, so the empty list comes from the key alone.
    WriteText(ProgramFolder() / "Keys.ini", "[Keys]\nRoomPacket=0123456789abcdef\n");
    Keys::SetFile(ProgramFolder() / "Keys.ini");
    config_.Load();
    EXPECT_EQ(config_.ServerCount, 0);
}

TEST_F(RoomConfigTest, MissingSettingsTakeTheirDefaultsAndTheMediaValueStartsAtZero) {
    WriteText(ProgramFolder() / "Config.ini",
              "[ServerHall]\nPortRoom1=0\nPortRoom3=70000\nHallURLID=x\n");
    // A planted value, since a field that already held 0 could not show that loading resets it.
    config_.MediaRegistration = 77;
    config_.Load();
    config_.LoadLoginSet();
    EXPECT_EQ(config_.ProgramDir, ProgramFolder().string() + "/");
    EXPECT_EQ(config_.PortHall, 23456);
    EXPECT_EQ(config_.PortRoom1, 20011);  // 0 is no port
    EXPECT_EQ(config_.PortRoom2, 20022);
    EXPECT_EQ(config_.PortRoom3, 20033);  // nor is 70000
    // "x" is not a number, so the value falls back to 0 as if the entry were absent.
    EXPECT_EQ(config_.HallURLID, 0);
    EXPECT_EQ(config_.MediaRegistration, 0u);
    EXPECT_FALSE(config_.PayPageUrl.empty());
    EXPECT_EQ(config_.IPLookupHost, "");  // no location look-ups
    EXPECT_FALSE(config_.SavePwd);
    EXPECT_FALSE(config_.Regist.empty());
    EXPECT_EQ(config_.Regist.back(), '/');
}

// The data folder's copy wins over the installed one, as for the messaging client, and the first
// write starts that copy from the installed file, so that the messaging client's sections stay.
TEST_F(RoomConfigTest, SettingsAreReadFromTheDataCopyElseTheInstalledFileAndWrittenToTheCopy) {
    WriteText(ProgramFolder() / "Config.ini",
              "[ServerIM]\nCount=1\n[ServerHall]\nPortHall=30000\nHallURLID=3\n"
              "IPLookupHost=127.0.0.1:8080\n"
              "[HallLoginSet]\nRegist=http://reg.example/\n");
    config_.Load();
    config_.LoadLoginSet();
    EXPECT_EQ(config_.PortHall, 30000);
    EXPECT_EQ(config_.HallURLID, 3);
    EXPECT_EQ(config_.IPLookupHost, "127.0.0.1:8080");
    EXPECT_EQ(config_.Regist, "http://reg.example/");

    // The data folder has no Config.ini up to here, so this write is the one that creates it.
    // Count=1 in the copy shows that it began as the installed file, which itself gains no
    // SavePwd.
    ASSERT_TRUE(config_.SetSavePwd(true));
    const IniFile copy(DataFolder() / "Config.ini");
    EXPECT_TRUE(copy.ReadBool("HallLoginSet", "SavePwd", false));
    EXPECT_EQ(copy.ReadInteger("ServerIM", "Count", 0), 1);
    EXPECT_FALSE(IniFile(ProgramFolder() / "Config.ini").ValueExists("HallLoginSet", "SavePwd"));

    // A second object knows nothing of the first, so a true SavePwd can have come from the file
    // alone.
    TkalChatCFG again;
    again.LoadLoginSet();
    EXPECT_TRUE(again.SavePwd);
    // Both folders now have a PortHall, 31000 here and 30000 in the installed file, which makes
    // the order of preference visible.
    WriteText(DataFolder() / "Config.ini", "[ServerHall]\nPortHall=31000\n");
    again.Load();
    EXPECT_EQ(again.PortHall, 31000);
}

// No file under the data folder holds the password, in any form that a reader could undo.
void ExpectNoFileHolds(const fs::path& folder, const std::string& secret) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string text = ReadText(entry.path());
        EXPECT_EQ(text.find(secret), std::string::npos) << entry.path();
    }
}

TEST_F(RoomConfigTest, ARememberedPasswordGoesToTheKeyringOnlyAndTheUserFolderIsStillMade) {
    kal::test::FakeSecretStore keyring;
    config_.SetSecretStore(&keyring);
    bool stored = false;
    // The outcome arrives through the callback. With the in-memory keyring it has been called by
    // the time SaveUserPwd returns, so the flag can be checked at once. Outer blanks are cut from
    // the password, and the inner one stays.
    config_.SaveUserPwd(1234, " secret pw ", [&](bool ok) { stored = ok; });
    EXPECT_TRUE(stored);
    EXPECT_EQ(keyring.secrets.at(SavedPasswordKey(1234)), "secret pw");
    const fs::path userConfig = DataFolder() / "1234" / "Config.ini";
    ASSERT_TRUE(fs::exists(userConfig));
    const IniFile ini(userConfig);
    EXPECT_TRUE(ini.ValueExists("Set", "UserPwd"));
    // The default "x" would come back if the entry were absent, so "" proves an entry that is
    // present and empty.
    EXPECT_EQ(ini.ReadString("Set", "UserPwd", "x"), "");
    // Searching for "secret" instead of the whole password also finds a part of it.
    ExpectNoFileHolds(DataFolder(), "secret");

    config_.LoadUserPwd(1234);
    EXPECT_EQ(config_.SavedPwd, "secret pw");

    // Not ticked: the hall saves an empty password, which forgets the kept one.
    config_.SaveUserPwd(1234, "");
    // Forgetting means that the entry is gone from the keyring, not that an empty password is kept
    // there.
    EXPECT_EQ(keyring.secrets.count(SavedPasswordKey(1234)), 0u);
    config_.LoadUserPwd(1234);
    EXPECT_EQ(config_.SavedPwd, "");
}

TEST_F(RoomConfigTest, AUserWithoutAFolderHasNoSavedPasswordAndTheKeyringIsNotAsked) {
    kal::test::FakeSecretStore keyring;
    // The keyring has an entry for 99 but the data folder has no folder 99. The missing folder
    // decides, so the entry is not handed out.
    keyring.secrets[SavedPasswordKey(99)] = "left over";
    config_.SetSecretStore(&keyring);
    config_.SavedPwd = "stale";
    bool done = false;
    config_.LoadUserPwd(99, [&] { done = true; });
    // The callback has to run on this short path too, or a caller waiting for it would hang.
    EXPECT_TRUE(done);
    EXPECT_EQ(config_.SavedPwd, "");
    EXPECT_TRUE(keyring.calls.empty());
}

}  // namespace
}  // namespace kal::room::test
