/*
 * Checks how the chat configuration is loaded from and saved to Config.ini, using a data folder
 * that takes precedence over the program folder. A configuration object is built around a server
 * list owned by the caller, and Load refills that list along with the object's own fields. The
 * tests write ini text, load it, and compare fields, then sometimes save and read the file back to
 * see which keys went out. Server addresses are stored as enciphered hex, so those tests also
 * depend on a usable key file. The last tests cover the values shared between threads and the
 * device choice read from AVSet.ini.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "ConfigFolders.h"
#include "kalVCL/kalUdp/HexCipher.h"
#include "messenger/core/kalChatCFG.h"
#include "platform/base/Gbk.h"
#include "platform/base/IniFile.h"
#include "support/PrivateFiles.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

// Gives the tests short names for the two candidate Config.ini paths and one server list to load
// into. Since the list is a fixture member, it outlives the configuration objects that the test
// bodies build on it.
class ChatConfig : public test::ConfigFolders {
protected:
    // Produces a server entry as the file stores it. Load is never told the start value, so tests
    // pass different ones (0x3C, 0xF0, 0x01) to show that the text alone is enough to decipher it.
    static std::string Enc(const std::string& text, std::uint8_t start = 0x3C) {
        return EncipherHexText(text, kHexKey, start);
    }
    fs::path DataConfig() const { return DataDir() / "Config.ini"; }
    fs::path InstalledConfig() const { return ProgramDir() / "Config.ini"; }

    TServerList servers_;
};

// Compared with the written file as one string, so section order, key order, the blank line
// between sections and the empty URL values are all part of the expectation. A new default key has
// to be added here at its exact position.
constexpr const char* kFreshConfig =
    "[Set]\n"
    "IntervalShakeHand=30000\n"
    "IntervalInRoom=10000\n"
    "AutoLogin=0\n"
    "HideLogin=0\n"
    "SoundNotify=1\n"
    "DispAllFriend=1\n"
    "DispNickName=1\n"
    "SaveChatHistory=1\n"
    "\n"
    "[URL]\n"
    "AdLink=\n"
    "Blog=\n"
    "Game=\n"
    "GetFlash=\n"
    "SelectFlash=\n"
    "Regist=\n";

TEST_F(ChatConfig, AFreshInstallationGetsTheDefaultsAndAConfigIniOfThem) {
    // A stale entry shows that Load empties the list even when there is no file to read servers
    // from.
    servers_ = {"left over"};
    TkalChatCFG cfg(servers_);
    cfg.Load();

    EXPECT_TRUE(servers_.empty());
    EXPECT_EQ(cfg.ServerPort, 40000);
    EXPECT_EQ(cfg.TokenPort.load(), 40000);
    // The command port is derived as the server port plus one, here 40000 + 1; it has no key of
    // its own in these files.
    EXPECT_EQ(cfg.CmdPort.load(), 40001);
    EXPECT_EQ(cfg.TransPort, 7500);
    EXPECT_EQ(cfg.IntervalShakeHand, 30000);
    EXPECT_FALSE(cfg.AutoLogin);
    EXPECT_FALSE(cfg.HideLogin);
    EXPECT_TRUE(cfg.SoundNotify);
    EXPECT_TRUE(cfg.DispAllFriend);
    EXPECT_TRUE(cfg.DispNickName);
    EXPECT_TRUE(cfg.SaveChatHistory);
    EXPECT_EQ(cfg.VideoSingle, 1000);
    EXPECT_EQ(cfg.SiteMark, "0");
    EXPECT_EQ(cfg.SiteName, "88vox");
    EXPECT_EQ(cfg.StateMessages, std::vector<std::string>(5));
    for (const std::string* url : {&cfg.AdLink, &cfg.Blog, &cfg.Game, &cfg.GetFlash,
                                   &cfg.SelectFlash, &cfg.Regist, &cfg.AD, &cfg.upPassWord}) {
        EXPECT_EQ(*url, "");
    }
    EXPECT_EQ(cfg.AutoReplyIndex, -1);
    EXPECT_EQ(cfg.AppDir, ProgramDir().string());
    EXPECT_EQ(cfg.AppPath, ProgramDir().string() + "/");

    // Save is not called in this test: Load itself writes the defaults when neither folder has a
    // file, and puts them in the data folder.
    EXPECT_EQ(Read(DataConfig()), kFreshConfig);
    EXPECT_FALSE(fs::exists(InstalledConfig()));
}

TEST_F(ChatConfig, ReadsEveryKeyOfTheInstalledFile) {
    // Values differ from the defaults throughout, so a key that was not read would show up as its
    // default. The shake-hand interval sits in [Interval], not in [Set], and Msg5 lies past the
    // five messages that are kept.
    const std::string sample =
        "[ServerIM]\nCount=2\nIP0=" + Enc("192.168.7.1") + "\nIP1=" + Enc("im.example.net", 0xF0) +
        "\nPort=41000\n"
        "[ServerTrans]\nPort=7600\n"
        "[Interval]\nIntervalShakeHand=20000\n"
        "[Set]\nAutoLogin=1\nHideLogin=1\nSoundNotify=0\nDispAllFriend=0\nDispNickName=0\n"
        "SaveChatHistory=0\nVideoSingle=1234\nSiteMark=7\nSiteName=演示站\n"
        "[StateMessage]\nMsg0=工作中\nMsg1=吃饭去了\nMsg2=two\nMsg3=three\nMsg4=four\nMsg5=not "
        "read\n"
        "[URL]\nAdLink=http://ad.example/\nBlog=http://blog.example/\nGame=http://game.example/\n"
        "GetFlash=http://flash.example/get/\nSelectFlash=http://flash.example/select\n"
        "Regist=http://reg.example/\nAD=http://ad.example/banner\n"
        "upPassWord=http://pw.example/\n";
    Write(InstalledConfig(), sample);

    TkalChatCFG cfg(servers_);
    cfg.Load();

    EXPECT_EQ(servers_, (TServerList{"192.168.7.1", "im.example.net"}));
    EXPECT_EQ(cfg.ServerPort, 41000);
    EXPECT_EQ(cfg.TokenPort.load(), 41000);
    EXPECT_EQ(cfg.CmdPort.load(), 41001);
    EXPECT_EQ(cfg.TransPort, 7600);
    EXPECT_EQ(cfg.IntervalShakeHand, 20000);
    EXPECT_TRUE(cfg.AutoLogin);
    EXPECT_TRUE(cfg.HideLogin);
    EXPECT_FALSE(cfg.SoundNotify);
    EXPECT_FALSE(cfg.DispAllFriend);
    EXPECT_FALSE(cfg.DispNickName);
    EXPECT_FALSE(cfg.SaveChatHistory);
    EXPECT_EQ(cfg.VideoSingle, 1234);
    EXPECT_EQ(cfg.SiteMark, "7");
    EXPECT_EQ(cfg.SiteName, "演示站");
    EXPECT_EQ(cfg.StateMessages,
              (std::vector<std::string>{"工作中", "吃饭去了", "two", "three", "four"}));
    EXPECT_EQ(cfg.AdLink, "http://ad.example/");
    EXPECT_EQ(cfg.Blog, "http://blog.example/");
    EXPECT_EQ(cfg.Game, "http://game.example/");
    EXPECT_EQ(cfg.GetFlash, "http://flash.example/get/");
    EXPECT_EQ(cfg.SelectFlash, "http://flash.example/select");
    EXPECT_EQ(cfg.Regist, "http://reg.example/");
    EXPECT_EQ(cfg.AD, "http://ad.example/banner");
    EXPECT_EQ(cfg.upPassWord, "http://pw.example/");

    // An existing file is only read.
    EXPECT_FALSE(fs::exists(DataConfig()));
    EXPECT_EQ(Read(InstalledConfig()), sample);
}

TEST_F(ChatConfig, ServerEntriesThatAreMissingOrNoCipherTextAreLeftOut) {
    // 21 GBK bytes: the cut to 20 must not split the last character.
    const std::string gbkHost = "a" + Gbk::FromUtf8("服务器地址一二三四五");
    // One byte for the letter plus ten two-byte characters makes 21, so byte 20 is the first half
    // of the last character. Cutting there has to drop the whole character and leave 19 bytes.
    ASSERT_EQ(gbkHost.size(), 21u);
    Write(DataConfig(),
          "[ServerIM]\n"
          "Count=9\n"
          "IP5=" +
              Enc("a-very-long-host-name.example") +
              "\n"  // keys out of order
              "IP0=" +
              Enc("10.0.0.1") +
              "\n"
              // IP1 missing
              "IP2=127.0.0.1\n"  // the plain text of the old default
              "IP3=ZZ41\n"
              "IP4=\n"
              "IP6=7F\n"  // deciphers to nothing
              "IP7=" +
              Enc(gbkHost, 0x01) +
              "\n"
              "IP08=" +
              Enc("10.0.0.8") +
              "\n"  // not index 8
              "IP9=" +
              Enc("10.0.0.9") +
              "\n"  // beyond Count
              "Port=40000\n"
              "[Set]\nSiteName=after the servers\n");
    TkalChatCFG cfg(servers_);
    cfg.Load();
    // The result follows the index, not the position in the file: IP0, then IP5 cut to 20 bytes,
    // then IP7. A gap or an undecipherable entry is skipped without ending the scan, otherwise IP5
    // and IP7 would be lost after the missing IP1.
    EXPECT_EQ(servers_, (TServerList{"10.0.0.1", "a-very-long-host-nam", "a服务器地址一二三四"}));
    // The limit counts GBK bytes while the list holds UTF-8, hence the conversion before
    // measuring. The third host is 28 bytes in UTF-8 but 19 in GBK.
    for (const auto& s : servers_) EXPECT_LE(Gbk::FromUtf8(s).size(), kServerAddressBytes);
    EXPECT_EQ(cfg.SiteName, "after the servers");
}

TEST_F(ChatConfig, CountDecidesHowManyEntriesAreLookedAt) {
    struct Case {
        const char* count;
        TServerList expected;
    };
    // A count that is zero, negative or not a number gives no servers, and 1 hides the IP1 that is
    // present. The largest 32-bit count must still yield just the two existing entries, so the
    // work cannot grow with the number claimed.
    const Case cases[] = {
        {"0", {}},
        {"-3", {}},
        {"none", {}},
        {"1", {"10.1.1.1"}},
        {"2147483647", {"10.1.1.1", "10.1.1.2"}},  // a corrupt count costs nothing
    };
    for (const Case& c : cases) {
        Write(DataConfig(), std::string("[ServerIM]\nCount=") + c.count +
                                "\nIP0=" + Enc("10.1.1.1") + "\nIP1=" + Enc("10.1.1.2") + "\n");
        // Refilled for each case, so the empty expectations prove that Load cleared the list and
        // did not merely add nothing.
        servers_ = {"from an earlier load"};
        TkalChatCFG cfg(servers_);
        cfg.Load();
        EXPECT_EQ(servers_, c.expected) << "Count=" << c.count;
    }
}

TEST_F(ChatConfig, WithoutAUsableHexKeyNoServerIsKeptAndTheRestLoads) {
    const std::string file =
        "[ServerIM]\nCount=1\nIP0=" + Enc("10.0.0.1") + "\nPort=42000\n[Set]\nSiteName=x\n";
    // Two ways to have no key: HexString is absent, or its value is unusable. Either way the
    // servers are dropped while the port and site name still load, so a key problem does not abort
    // Load.
    for (const char* keys : {"[Keys]\nOther=1\n", "[Keys]\nHexString=short\n"}) {
        SetKeysFile(keys);
        Write(DataConfig(), file);
        TkalChatCFG cfg(servers_);
        cfg.Load();
        EXPECT_TRUE(servers_.empty()) << keys;
        EXPECT_EQ(cfg.CmdPort.load(), 42001) << keys;
        EXPECT_EQ(cfg.SiteName, "x") << keys;
    }
}

TEST_F(ChatConfig, NonNumbersAndUnusablePortsTakeTheDefaults) {
    struct Case {
        const char* text;
        int port, cmdPort, transPort, videoSingle;
    };
    // The server port must leave room for the command port above it: 65534 gives 65535, but 65535
    // would need 65536, which does not fit 16 bits, so the default 40000 is taken. The transfer
    // port has no such follower and accepts 65535. Trailing letters reject a number ("12a" gives
    // 1000), whereas the hexadecimal "0x10" reads as 16.
    const Case cases[] = {
        {"[ServerIM]\nPort=abc\n[ServerTrans]\nPort=\n[Set]\nVideoSingle=12a\n", 40000, 40001, 7500,
         1000},
        {"[ServerIM]\nPort=65535\n[ServerTrans]\nPort=70000\n", 40000, 40001, 7500, 1000},
        {"[ServerIM]\nPort=0\n[ServerTrans]\nPort=-1\n", 40000, 40001, 7500, 1000},
        {"[ServerIM]\nPort=65534\n[ServerTrans]\nPort=65535\n[Set]\nVideoSingle=0x10\n", 65534,
         65535, 65535, 16},
    };
    for (const Case& c : cases) {
        Write(DataConfig(), c.text);
        TkalChatCFG cfg(servers_);
        cfg.Load();
        EXPECT_EQ(cfg.ServerPort, c.port) << c.text;
        EXPECT_EQ(cfg.TokenPort.load(), c.port) << c.text;
        EXPECT_EQ(cfg.CmdPort.load(), c.cmdPort) << c.text;
        EXPECT_EQ(cfg.TransPort, c.transPort) << c.text;
        EXPECT_EQ(cfg.VideoSingle, c.videoSingle) << c.text;
    }
}

TEST_F(ChatConfig, TheDataFolderCopyIsReadBeforeTheInstalledOne) {
    Write(InstalledConfig(), "[Set]\nSiteName=installed\n");
    // The path is chosen from the files present at the time of the call: the same static call
    // gives another answer once the data copy has been written.
    EXPECT_EQ(TkalChatCFG::ReadPath(), InstalledConfig());
    Write(DataConfig(), "[Set]\nSiteName=changed\n");
    EXPECT_EQ(TkalChatCFG::ReadPath(), DataConfig());
    TkalChatCFG cfg(servers_);
    cfg.Load();
    EXPECT_EQ(cfg.SiteName, "changed");
}

TEST_F(ChatConfig, TheFirstSaveStartsTheDataCopyFromTheInstalledFile) {
    const std::string installed = "; installed\n[ServerIM]\nCount=1\nIP0=" + Enc("10.0.0.1") +
                                  "\n[Set]\nSiteName=installed\nAutoLogin=0\n";
    Write(InstalledConfig(), installed);
    TkalChatCFG cfg(servers_);
    cfg.Load();
    cfg.AutoLogin = true;
    // With no data copy yet, Save has to carry over the installed file's content before writing
    // its own keys. Without that step the server entry and the site name, which Save does not
    // write, would be missing from the new file.
    ASSERT_TRUE(cfg.Save());

    EXPECT_EQ(Read(InstalledConfig()), installed);
    const IniFile saved(DataConfig());
    ASSERT_TRUE(saved.Loaded());
    EXPECT_TRUE(saved.ReadBool("Set", "AutoLogin", false));
    EXPECT_EQ(saved.ReadString("Set", "SiteName", ""), "installed");

    // Once the data copy exists it hides the installed file completely, so a later installation
    // changes neither the site name nor the servers seen by this user.
    Write(InstalledConfig(), "[Set]\nSiteName=a later installation\n");
    TServerList again;
    TkalChatCFG reloaded(again);
    reloaded.Load();
    EXPECT_EQ(again, TServerList{"10.0.0.1"});
    EXPECT_TRUE(reloaded.AutoLogin);
    EXPECT_EQ(reloaded.SiteName, "installed");
}

TEST_F(ChatConfig, TheDataCopyIsOwnerOnlyWhateverTheUmaskAndTheFolder) {
    Write(InstalledConfig(), "[Set]\nSiteName=installed\n");
    // The source is readable by everyone, so a copy that inherited its mode would fail the 0600
    // check below.
    ASSERT_EQ(::chmod(InstalledConfig().c_str(), 0644), 0);
    Folders::DataDir();
    // Stays alive to the end of the test, so both Load and Save run under its conditions.
    const test::CarelessUmask careless(DataDir());
    TkalChatCFG cfg(servers_);
    cfg.Load();
    ASSERT_TRUE(cfg.Save());
    EXPECT_EQ(test::ModeOf(DataConfig()), 0600u);
    EXPECT_EQ(IniFile(DataConfig()).ReadString("Set", "SiteName", ""), "installed");
}

TEST_F(ChatConfig, IntervalShakeHandOfSectionIntervalSurvivesEverySave) {
    Write(DataConfig(), "[Interval]\nIntervalShakeHand=45000\n");
    // The second round loads a file that Save has already written, where the interval stands in
    // both sections. It must still read 45000, which shows that [Interval] wins over [Set].
    for (int round = 0; round < 2; ++round) {
        TkalChatCFG cfg(servers_);
        cfg.Load();
        EXPECT_EQ(cfg.IntervalShakeHand, 45000) << round;
        // This change must not reach the file: Save leaves the [Interval] value alone and writes a
        // fixed 30000 under [Set], whatever the field holds.
        cfg.IntervalShakeHand = 1;
        ASSERT_TRUE(cfg.Save());
    }
    const IniFile saved(DataConfig());
    EXPECT_EQ(saved.ReadInteger("Interval", "IntervalShakeHand", 0), 45000);
    EXPECT_EQ(saved.ReadInteger("Set", "IntervalShakeHand", 0), 30000);
    EXPECT_EQ(saved.ReadInteger("Set", "IntervalInRoom", 0), 10000);
}

TEST_F(ChatConfig, SaveWritesTheSwitchesAndSixOfTheAddresses) {
    TkalChatCFG cfg(servers_);
    cfg.Load();
    cfg.AutoLogin = true;
    cfg.HideLogin = true;
    cfg.SoundNotify = false;
    cfg.DispAllFriend = false;
    cfg.DispNickName = false;
    cfg.SaveChatHistory = false;
    cfg.AdLink = "http://a/";
    cfg.Blog = "http://b/";
    cfg.Game = "http://g/";
    cfg.GetFlash = "http://f/";
    cfg.SelectFlash = "http://s/";
    cfg.Regist = "http://r/";
    cfg.AD = "http://not-saved/";
    cfg.upPassWord = "http://not-saved-either/";
    cfg.SiteName = "not saved";
    cfg.VideoSingle = 5;
    ASSERT_TRUE(cfg.Save());

    const IniFile saved(DataConfig());
    // The absent keys matter because Load wrote the default file first: neither that step nor Save
    // may create them. On reloading, AD is therefore empty again and SiteName falls back to its
    // default.
    EXPECT_FALSE(saved.ValueExists("URL", "AD"));
    EXPECT_FALSE(saved.ValueExists("URL", "upPassWord"));
    EXPECT_FALSE(saved.ValueExists("Set", "SiteName"));
    EXPECT_FALSE(saved.ValueExists("Set", "VideoSingle"));

    TkalChatCFG back(servers_);
    back.Load();
    EXPECT_TRUE(back.AutoLogin);
    EXPECT_TRUE(back.HideLogin);
    EXPECT_FALSE(back.SoundNotify);
    EXPECT_FALSE(back.DispAllFriend);
    EXPECT_FALSE(back.DispNickName);
    EXPECT_FALSE(back.SaveChatHistory);
    EXPECT_EQ(back.AdLink, "http://a/");
    EXPECT_EQ(back.Blog, "http://b/");
    EXPECT_EQ(back.Game, "http://g/");
    EXPECT_EQ(back.GetFlash, "http://f/");
    EXPECT_EQ(back.SelectFlash, "http://s/");
    EXPECT_EQ(back.Regist, "http://r/");
    EXPECT_EQ(back.AD, "");
    EXPECT_EQ(back.SiteName, "88vox");
}

TEST_F(ChatConfig, SessionValuesAreAtomicAndLoadClearsTheSessionServer) {
    TkalChatCFG cfg(servers_);
    // Checked at compile time, so turning one of these fields into a plain integer breaks the
    // build instead of quietly introducing a data race. Being lock-free on the platform is
    // required as well.
    static_assert(std::is_same_v<decltype(cfg.SessionServer), std::atomic<std::uint32_t>>);
    static_assert(std::is_same_v<decltype(cfg.CipherKey), std::atomic<std::uint32_t>>);
    static_assert(std::is_same_v<decltype(cfg.CmdPort), std::atomic<std::uint16_t>>);
    static_assert(std::is_same_v<decltype(cfg.TokenPort), std::atomic<std::uint16_t>>);
    static_assert(std::is_same_v<decltype(cfg.LastAnswerTick), std::atomic<std::uint32_t>>);
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
    static_assert(std::atomic<std::uint16_t>::is_always_lock_free);

    // Nonzero values make a reset visible. Load must zero the session server and recompute both
    // ports from the file, while leaving the other two values as they were.
    cfg.SessionServer = 0x0100007F;
    cfg.CipherKey = 0xDEADBEEF;
    cfg.LastAnswerTick = 1234;
    Write(DataConfig(), "[ServerIM]\nPort=43000\n");
    cfg.Load();
    EXPECT_EQ(cfg.SessionServer.load(), 0u);
    EXPECT_EQ(cfg.TokenPort.load(), 43000);
    EXPECT_EQ(cfg.CmdPort.load(), 43001);
    // What the login set is the login's to clear.
    EXPECT_EQ(cfg.CipherKey.load(), 0xDEADBEEFu);
    EXPECT_EQ(cfg.LastAnswerTick.load(), 1234u);
}

TEST_F(ChatConfig, LoadReadsTheWizardsDeviceChoice) {
    Write(DataDir() / "AVSet.ini",
          "[AVSet]\nVideoDrvIndex=2\nAudioInDrvIndex=-1\nOut_MicIndex=3\n");
    TkalChatCFG cfg(servers_);
    // The device file already exists here, yet the field is still 0: constructing the
    // configuration does not read it, Load does.
    EXPECT_EQ(cfg.GuideCFG.VideoDrvIndex, 0);
    cfg.Load();
    EXPECT_EQ(cfg.GuideCFG.VideoDrvIndex, 2);
    EXPECT_EQ(cfg.GuideCFG.AudioInDrvIndex, -1);
    // Keys missing from the file take their defaults, which differ by kind: 0 for the device and
    // mixer numbers, -1 for the line indexes such as Rec_MicIndex. The -1 above was read from the
    // file.
    EXPECT_EQ(cfg.GuideCFG.AudioOutDrvIndex, 0);
    EXPECT_EQ(cfg.GuideCFG.AudioInMixerID, 0);
    EXPECT_EQ(cfg.GuideCFG.Rec_MicIndex, -1);
    EXPECT_EQ(cfg.GuideCFG.Out_MicIndex, 3);
}

TEST_F(ChatConfig, GuideCfgReadsTheNineValuesOfItsFile) {
    const fs::path file = root_ / "AVSet.ini";
    // Nine different numbers, so two keys read into each other's fields would be noticed.
    Write(file,
          "[AVSet]\nAudioInMixerID=1\nAudioOutMixerID=2\nAudioInDrvIndex=3\nAudioOutDrvIndex=4\n"
          "VideoDrvIndex=5\nRec_MicIndex=6\nRec_MixIndex=7\nOut_WaveIndex=8\nOut_MicIndex=9\n");
    const TGuideCFG guide(file);
    EXPECT_EQ(guide.AudioInMixerID, 1);
    EXPECT_EQ(guide.AudioOutMixerID, 2);
    EXPECT_EQ(guide.AudioInDrvIndex, 3);
    EXPECT_EQ(guide.AudioOutDrvIndex, 4);
    EXPECT_EQ(guide.VideoDrvIndex, 5);
    EXPECT_EQ(guide.Rec_MicIndex, 6);
    EXPECT_EQ(guide.Rec_MixIndex, 7);
    EXPECT_EQ(guide.Out_WaveIndex, 8);
    EXPECT_EQ(guide.Out_MicIndex, 9);
    // A file that does not exist is no error; the object simply holds the defaults.
    const TGuideCFG none(root_ / "absent.ini");
    EXPECT_EQ(none.VideoDrvIndex, 0);
    EXPECT_EQ(none.Out_WaveIndex, -1);
}

}  // namespace
}  // namespace kal
