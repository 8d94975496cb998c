/*
 * Checks the one-line handover by which the client passes a user id and the password's digest to
 * the chat room. MakeLaunchWords enciphers the two under separate keys, Line joins the words, and
 * ReadLaunchWords splits and deciphers them into an identity again. The fixture sets both keys
 * before each test, since making and reading the words depend on them. InputPipe plays the chat
 * room's input, so that ReadLaunchWordsWaiting meets waiting, absent and ended input.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ConfigFolders.h"
#include "kalVCL/kalUdp/AESString.h"
#include "kalVCL/kalUdp/Crypt.h"
#include "messenger/core/LaunchWords.h"
#include "platform/base/Gbk.h"
#include "platform/base/Keys.h"

namespace kal::test {
namespace {

constexpr const char* kIdKey = "idkeytwelve!";  // 12 characters, as the installation's
constexpr const char* kPwdKey = "pwkey6";       // 6 characters

class LaunchWords : public ConfigFolders {
protected:
    void SetUp() override {
        ConfigFolders::SetUp();
        SetKeysFile(std::string("[Keys]\nLaunchIdWord=") + kIdKey + "\nLaunchPwdWord=" + kPwdKey +
                    "\n");
    }
    // True for an empty string as well, so the size checks have to stay beside it.
    static bool UpperHex(const std::string& s) {
        return s.find_first_not_of("0123456789ABCDEF") == std::string::npos;
    }
};

TEST_F(LaunchWords, ASixDigitIdAndAPasswordGiveWordsOf48And80UpperCaseHexDigits) {
    const TLaunchWords words = MakeLaunchWords(123456, "secret");
    EXPECT_EQ(words.IdWord.size(), 48u);
    EXPECT_EQ(words.PwdWord.size(), 80u);
    EXPECT_TRUE(UpperHex(words.IdWord) && UpperHex(words.PwdWord));
    // The id takes only 6 of the 24 bytes that 48 hex digits hold, so the deciphered text is cut
    // at its first zero byte before comparing.
    EXPECT_EQ(UpToFirstZero(AESDecryptHex(words.IdWord, kIdKey)), "123456");
    EXPECT_EQ(UpToFirstZero(AESDecryptHex(words.PwdWord, kPwdKey)), TCrypt::MD5Hex("secret"));
    EXPECT_EQ(words.Line(), words.IdWord + " " + words.PwdWord + "\n");
}

TEST_F(LaunchWords, ThePasswordIsDigestedOverItsGbkBytesAsTheLoginDoes) {
    const TLaunchWords words = MakeLaunchWords(10000, "密码abc");
    // GBK gives each Chinese character two bytes and UTF-8 three, so 7 bytes are digested, not 9;
    // the UTF-8 digest would differ from the login's.
    EXPECT_EQ(UpToFirstZero(AESDecryptHex(words.PwdWord, kPwdKey)),
              TCrypt::MD5Hex(Gbk::FromUtf8("密码abc")));
}

TEST_F(LaunchWords, TheChatRoomReadsBackWhatTheClientWrote) {
    struct Case {
        std::uint32_t id;
        const char* password;
    };
    // Covers both ends of the 32-bit id range. An empty password still yields a digest, so it does
    // not read back as a missing one.
    for (const Case c : {Case{123456, "secret"}, Case{0, "0"}, Case{4294967295u, ""}}) {
        const auto identity = ReadLaunchWords(MakeLaunchWords(c.id, c.password).Line());
        ASSERT_TRUE(identity) << c.id;
        EXPECT_EQ(identity->UserID, c.id);
        EXPECT_EQ(identity->PasswordDigest, TCrypt::MD5Hex(c.password)) << c.id;
    }
}

TEST_F(LaunchWords, OnlyALineOfExactlyTwoWordsCarriesAnIdentity) {
    const TLaunchWords w = MakeLaunchWords(777, "pw");
    for (const std::string& line : {std::string(), std::string("\n"), w.IdWord + "\n",
                                    w.IdWord + " " + w.PwdWord + " " + w.PwdWord + "\n"}) {
        EXPECT_FALSE(ReadLaunchWords(line)) << line;
    }
    // Runs of blanks and tabs count as one separator, and a CR LF ending is no third word.
    const auto spaced = ReadLaunchWords("  " + w.IdWord + "\t " + w.PwdWord + " \r\n");
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->UserID, 777u);
}

TEST_F(LaunchWords, WordsThatDoNotDecipherMakeAGuestWithoutADigest) {
    const TLaunchWords w = MakeLaunchWords(777, "pw");
    const std::string notANumber = AESEncryptHex("12ab", kIdKey);
    struct Case {
        std::string line;
        std::uint32_t id;
        bool digest;
    };
    // Each word fails on its own: a bad id word gives id 0 but keeps the digest, a bad password
    // word keeps id 777. "12ab" deciphers well and fails only as a number; 40 digits are half of
    // the 80-digit word.
    for (const Case& c :
         {Case{"zz " + w.PwdWord, 0, true}, Case{notANumber + " " + w.PwdWord, 0, true},
          Case{w.IdWord + " 0011", 777, false},
          Case{w.IdWord + " " + w.PwdWord.substr(0, 40), 777, false}}) {
        const auto identity = ReadLaunchWords(c.line);
        ASSERT_TRUE(identity) << c.line;
        EXPECT_EQ(identity->UserID, c.id) << c.line;
        EXPECT_EQ(identity->PasswordDigest.empty(), !c.digest) << c.line;
    }
}

TEST_F(LaunchWords, TheGameLobbyGetsTheIdAndTheTrimmedPasswordInClear) {
    // Only the ends are trimmed. The password may hold a blank itself, so the first blank alone
    // divides id from password.
    EXPECT_EQ(GameLobbyLine(123456, " pass word\t"), "123456 pass word\n");
    EXPECT_EQ(GameLobbyLine(7, ""), "7 \n");
}

// A pipe whose write end the test keeps open or closes, as the chat room's input.
class InputPipe {
public:
    InputPipe() { EXPECT_EQ(::pipe(fds_), 0); }
    ~InputPipe() {
        ::close(fds_[0]);
        CloseWriteEnd();
    }
    void Write(const std::string& bytes) {
        EXPECT_EQ(::write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void CloseWriteEnd() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        // Marks the end as closed, so the destructor does not close the descriptor a second time.
        fds_[1] = -1;
    }
    int ReadEnd() const { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
};

TEST_F(LaunchWords, TheChatRoomTakesOnlyTheWordsAlreadyWaitingOnItsInput) {
    const TLaunchWords w = MakeLaunchWords(123456, "secret");
    {
        InputPipe in;
        in.Write(w.Line());  // the writer stays open, as an inherited input might
        EXPECT_EQ(ReadLaunchWordsWaiting(in.ReadEnd()),
                  (TLaunchIdentity{123456, TCrypt::MD5Hex("secret")}));
    }
    {
        InputPipe in;  // nothing written, nothing closed: no wait, no identity
        EXPECT_EQ(ReadLaunchWordsWaiting(in.ReadEnd()), std::nullopt);
    }
    {
        InputPipe in;
        in.CloseWriteEnd();
        EXPECT_EQ(ReadLaunchWordsWaiting(in.ReadEnd()), std::nullopt);
    }
    {
        InputPipe in;  // a flood is not a line of ours
        in.Write(std::string(2000, 'A'));
        EXPECT_EQ(ReadLaunchWordsWaiting(in.ReadEnd()), std::nullopt);
    }
}

TEST_F(LaunchWords, AMissingKeyIsReportedNotGuessed) {
    SetKeysFile("[Keys]\nLaunchIdWord=x\n");
    EXPECT_THROW(MakeLaunchWords(1, "p"), KeyMissing);
    // Two words get past the word count, so the absent LaunchPwdWord shows as an exception and not
    // as a guest.
    EXPECT_THROW(ReadLaunchWords("A B"), KeyMissing);
}

}  // namespace
}  // namespace kal::test
