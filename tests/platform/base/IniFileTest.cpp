/*
 * Checks how IniFile parses, looks up, edits and writes back INI text. The plain tests build an
 * IniFile from a string with FromText and compare what its readers and ToText give. The
 * IniFileOnDisk tests hand it a path instead and look at Loaded, Save and at the bytes, mode or
 * kind of what lies on the disk afterwards. Both follow one cycle: load, change in memory, write
 * back. The tests at the end put things that cannot be read at the path and expect Save to refuse
 * and leave them as they were.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/base/IniFile.h"
#include "support/PrivateFiles.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class IniFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "kal-ini-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in the buffer it is given, so the template must be a
        // writable string, and the real folder name is known only after the call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path WriteFile(const std::string& name, const std::string& bytes) {
        // The unnamed stream closes at the end of this statement, so the bytes are on the disk
        // before the path is returned. Binary mode keeps "\r\n" as given.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return dir_ / name;
    }
    static std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

TEST(IniFile, MatchesSectionsAndKeysWithoutRegardToCase) {
    // The spaces around "UserName" and after "Alice" are there on purpose: neither the key nor the
    // value may carry them.
    const IniFile ini = IniFile::FromText("[Login]\nUserName = Alice \nServer=1.2.3.4\n");
    EXPECT_EQ(ini.ReadString("login", "USERNAME", "x"), "Alice");
    EXPECT_EQ(ini.ReadString("LOGIN", "server", "x"), "1.2.3.4");
    EXPECT_TRUE(ini.SectionExists("lOgIn"));
    EXPECT_TRUE(ini.ValueExists("Login", "username"));
    EXPECT_FALSE(ini.ValueExists("Login", "Password"));
    EXPECT_FALSE(ini.ValueExists("Other", "UserName"));
}

TEST(IniFile, KeepsValuesAsWritten) {
    // A line is split at its first "=" only, so Equals gives "x=y==z". Quotes are part of the
    // value, and a ";" starts no comment once a value has begun.
    const IniFile ini = IniFile::FromText(
        "[S]\nQuoted=\"a b\"\nEquals=x=y==z\nComment=a ; not a comment\nEmpty=\n"
        "Tabs=\t v \t\n");
    EXPECT_EQ(ini.ReadString("S", "Quoted", ""), "\"a b\"");
    EXPECT_EQ(ini.ReadString("S", "Equals", ""), "x=y==z");
    EXPECT_EQ(ini.ReadString("S", "Comment", ""), "a ; not a comment");
    // A key that is there with nothing after the "=" counts as present, so the default is not
    // used.
    EXPECT_EQ(ini.ReadString("S", "Empty", "def"), "");
    EXPECT_EQ(ini.ReadString("S", "Tabs", ""), "v");
}

TEST(IniFile, ReadsDefaultsForWhatIsMissing) {
    const IniFile ini = IniFile::FromText("[S]\nA=1\n");
    EXPECT_EQ(ini.ReadString("S", "B", "def"), "def");
    EXPECT_EQ(ini.ReadString("T", "A", "def"), "def");
    EXPECT_EQ(ini.ReadInteger("S", "B", 42), 42);
    EXPECT_TRUE(ini.ReadBool("T", "A", true));
    EXPECT_TRUE(ini.ReadSection("T").empty());
}

TEST(IniFile, ReadsIntegers) {
    // The second field is what ReadInteger must return when -9 is the default, so -9 marks a text
    // that is refused as a whole: "12abc" does not read as 12. Hex may use all 32 bits and wraps
    // to negative, so 0xFFFFFFFF is -1, while decimal 2147483648 is out of range. The smallest int
    // is written as a subtraction because 2147483648 is no int literal.
    const std::pair<std::string, int> cases[] = {
        {"0", 0},
        {"123", 123},
        {"-45", -45},
        {"+7", 7},
        {"0x1F", 31},
        {"0XfF", 255},
        {"0xFFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"", -9},
        {"abc", -9},
        {"12abc", -9},
        {"1 2", -9},
        {"0x", -9},
        {"0x1G", -9},
        {"2147483648", -9},
        {"0x100000000", -9},
        {"--1", -9},
        {"+-1", -9},
        {"1.5", -9},
    };
    for (const auto& [text, expected] : cases) {
        const IniFile ini = IniFile::FromText("[S]\nN=" + text + "\n");
        EXPECT_EQ(ini.ReadInteger("S", "N", -9), expected) << '"' << text << '"';
    }
}

TEST(IniFile, ReadsBools) {
    // 1 and 0 are the values to be read; -1 marks a text that is no bool, for which the caller's
    // default comes back, whichever it is.
    const std::pair<std::string, int> cases[] = {
        {"1", 1},    {"0", 0}, {"true", 1}, {"TRUE", 1}, {"False", 0},
        {"yes", -1}, {"", -1}, {"2", -1},   {"01", -1},
    };
    for (const auto& [text, expected] : cases) {
        const IniFile ini = IniFile::FromText("[S]\nB=" + text + "\n");
        if (expected < 0) {
            EXPECT_TRUE(ini.ReadBool("S", "B", true)) << text;
            EXPECT_FALSE(ini.ReadBool("S", "B", false)) << text;
        } else {
            // The default passed is the opposite of the expected value, so a reader that fell back
            // to it would fail: for "TRUE" the default is false and the answer must be true.
            EXPECT_EQ(ini.ReadBool("S", "B", !expected), expected == 1) << text;
        }
    }
}

TEST(IniFile, FirstOfDuplicateKeysAndSectionsWins) {
    // "k" repeats "K", and "[s]" repeats "[S]". Lookups stop at the first section of the name, so
    // "Only" in the second one is out of reach, and both lists name a duplicate once.
    IniFile ini = IniFile::FromText("[S]\nK=first\nk=second\n[s]\nK=third\nOnly=here\n");
    EXPECT_EQ(ini.ReadString("S", "K", ""), "first");
    EXPECT_FALSE(ini.ValueExists("S", "Only"));
    EXPECT_EQ(ini.ReadSection("S"), std::vector<std::string>{"K"});
    EXPECT_EQ(ini.Sections(), std::vector<std::string>{"S"});

    // A write changes the line that a read would find and no other; the later duplicates stay in
    // the text.
    ini.WriteString("s", "k", "new");
    EXPECT_EQ(ini.ReadString("S", "K", ""), "new");
    EXPECT_EQ(ini.ToText(), "[S]\nK=new\nk=second\n[s]\nK=third\nOnly=here\n");

    // Had only the first line gone, "k=second" would now come up as the value of K.
    ini.DeleteKey("S", "K");
    EXPECT_FALSE(ini.ValueExists("S", "K")) << "every line of the key goes";
    // Had only the first section gone, "[s]" would now answer to the name S.
    ini.EraseSection("S");
    EXPECT_FALSE(ini.SectionExists("S")) << "every section of the name goes";
    EXPECT_EQ(ini.ToText(), "");
}

TEST(IniFile, WritesBackOrderCommentsAndBlankLines) {
    const std::string text =
        "; top comment\n"
        "\n"
        "[First]\n"
        "# hash comment\n"
        "B = 2\n"
        "A=1\n"
        "not a key line\n"
        "\n"
        "[Second]\n"
        "Z=26\n";
    IniFile ini = IniFile::FromText(text);
    EXPECT_EQ(ini.ToText(), text);
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"First", "Second"}));
    // Keys come in the order of the file, not sorted, and "not a key line" is not among them
    // because it has no "=".
    EXPECT_EQ(ini.ReadSection("first"), (std::vector<std::string>{"B", "A"}));

    // The three writes cover three cases. The line "A=1" becomes "A=5", keeping the key as spelled
    // in the file and not as in the call. "C" is new and goes right after the last key of its
    // section, ahead of the line that is no key. "Third" is a new section and goes to the end with
    // a blank line before it.
    ini.WriteInteger("First", "a", 5);
    ini.WriteString("First", "C", "new");
    ini.WriteBool("Third", "Flag", true);
    EXPECT_EQ(ini.ToText(),
              "; top comment\n"
              "\n"
              "[First]\n"
              "# hash comment\n"
              "B = 2\n"
              "A=5\n"
              "C=new\n"
              "not a key line\n"
              "\n"
              "[Second]\n"
              "Z=26\n"
              "\n"
              "[Third]\n"
              "Flag=1\n");
}

TEST(IniFile, StartsAnEmptyFileWithoutABlankLine) {
    IniFile ini;
    // The blank line only parts a new section from text above it, and here there is none.
    ini.WriteString("S", "K", "v");
    ini.WriteString("S", "L", "w");
    EXPECT_EQ(ini.ToText(), "[S]\nK=v\nL=w\n");
}

TEST(IniFile, NewKeyInASectionWithoutKeysFollowsItsComments) {
    // The new key goes below the last line of the section that is not blank, so the blank line
    // still parts [S] from [T].
    IniFile ini = IniFile::FromText("[S]\n; about S\n\n[T]\n");
    ini.WriteString("S", "K", "v");
    EXPECT_EQ(ini.ToText(), "[S]\n; about S\nK=v\n\n[T]\n");
}

TEST(IniFile, LineBreaksInWrittenTextCannotAddLines) {
    IniFile ini;
    // Each line break character becomes one space: "\n" gives one and "\r\n" gives two, hence the
    // double space before HexString. Written as it came, the value would have opened a section
    // [Keys] with a key of its own.
    ini.WriteString("S", "Nick", "evil\n[Keys]\r\nHexString=x");
    EXPECT_EQ(ini.Sections(), std::vector<std::string>{"S"});
    EXPECT_EQ(ini.ReadSection("S"), std::vector<std::string>{"Nick"});
    EXPECT_EQ(ini.ReadString("S", "Nick", ""), "evil [Keys]  HexString=x");
    // What counts is the text that a later load sees, so the result is parsed once more.
    const IniFile reread = IniFile::FromText(ini.ToText());
    EXPECT_EQ(reread.Sections(), std::vector<std::string>{"S"});
    EXPECT_EQ(reread.ReadString("S", "Nick", ""), "evil [Keys]  HexString=x");
}

TEST(IniFile, KeysBeforeAnySectionAreKeptButNotRead) {
    // The stray key belongs to no section, and the empty section name does not reach it either,
    // yet a save must not lose the line.
    IniFile ini = IniFile::FromText("Stray=1\n[S]\nK=v\n");
    EXPECT_FALSE(ini.ValueExists("", "Stray"));
    EXPECT_EQ(ini.ToText(), "Stray=1\n[S]\nK=v\n");
}

TEST(IniFile, ReadsCrlfAndSkipsTheBom) {
    // The byte order mark and the carriage returns are gone after a save. "L = w " keeps its
    // spaces in the text, since an untouched line is written as it stood; only the value read from
    // it is trimmed.
    const IniFile ini = IniFile::FromText("\xEF\xBB\xBF[S]\r\nK=v\r\nL = w \r\n");
    EXPECT_EQ(ini.Sections(), std::vector<std::string>{"S"});
    EXPECT_EQ(ini.ReadString("S", "K", ""), "v");
    EXPECT_EQ(ini.ReadString("S", "L", ""), "w");
    EXPECT_EQ(ini.ToText(), "[S]\nK=v\nL = w \n");
}

// A line that ends in more than one carriage return reads as it will read after a save:
// otherwise each save took one away, and a section "[\r" became "[" with another name.
TEST(IniFile, CarriageReturnsAtTheLineEndAreTheLineBreak) {
    // Without its carriage returns the last line is a lone "[", which still opens a section
    // although no "]" closes it.
    const IniFile ini = IniFile::FromText("[S]\r\r\nK=v\r\r\n[\r\r\n");
    EXPECT_EQ(ini.ReadString("S", "K", ""), "v");
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"S", ""}));
    EXPECT_EQ(ini.ToText(), "[S]\nK=v\n[\n");
    // Loading and saving again must change nothing more.
    EXPECT_EQ(IniFile::FromText(ini.ToText()).ToText(), ini.ToText());
}

TEST(IniFile, ReadsTextThatIsNotUtf8AsGbk) {
    // D6 would start a two-byte UTF-8 character, but D0 cannot continue one, so the text is not
    // valid UTF-8 and is taken as GBK. ASCII such as "Name" is the same in both.
    const IniFile ini =
        IniFile::FromText("[\xD6\xD0\xCE\xC4]\nName=\xC3\xDC\xC2\xEB\n");  // 中文, 密码
    EXPECT_EQ(ini.ReadString("中文", "Name", ""), "密码");
}

TEST_F(IniFileOnDisk, MissingFileIsEmptyAndSaveCreatesIt) {
    // Loaded is false here as it is for an unreadable file, but a file that does not exist may be
    // created by Save.
    IniFile ini(dir_ / "New.ini");
    EXPECT_FALSE(ini.Loaded());
    EXPECT_TRUE(ini.Sections().empty());
    ini.WriteString("用户", "昵称", "小明");
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(ReadFile(dir_ / "New.ini"), "[用户]\n昵称=小明\n");

    const IniFile again(dir_ / "New.ini");
    EXPECT_TRUE(again.Loaded());
    EXPECT_EQ(again.ReadString("用户", "昵称", ""), "小明");
}

TEST_F(IniFileOnDisk, GbkFileIsSavedAsUtf8) {
    // The comment line holds GBK too: the conversion covers the whole text and not just names and
    // values, or the saved file would mix two encodings.
    const fs::path path =
        WriteFile("Old.ini", "; \xD6\xD0\xCE\xC4\r\n[Room]\r\nName=\xC3\xDC\xC2\xEB\r\n");
    IniFile ini(path);
    ASSERT_TRUE(ini.Loaded());
    EXPECT_EQ(ini.ReadString("Room", "Name", ""), "密码");
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(ReadFile(path), "; 中文\n[Room]\nName=密码\n");
}

TEST_F(IniFileOnDisk, SaveReplacesTheFileKeepingItsModeAndLeavesNoTemporaries) {
    const fs::path path = WriteFile("Config.ini", "[S]\nK=old\n");
    // 0640 differs from the 0600 that a new file gets, so the check below tells a kept mode from a
    // fresh one.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    IniFile ini(path);
    ini.WriteString("S", "K", "new");
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(ReadFile(path), "[S]\nK=new\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Config.ini must be the only entry in the folder, so a temporary file left behind would make
    // this 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
}

TEST_F(IniFileOnDisk, SaveFailsWhereItCannotWrite) {
    // Save does not create the folder that the file should lie in.
    IniFile noFolder(dir_ / "missing" / "A.ini");
    noFolder.WriteString("S", "K", "v");
    EXPECT_FALSE(noFolder.Save());

    // An IniFile made from text has no path to save to.
    IniFile noPath = IniFile::FromText("[S]\n");
    EXPECT_FALSE(noPath.Save());
}

TEST_F(IniFileOnDisk, SomethingUnreadableIsNeverOverwritten) {
    const fs::path folder = dir_ / "Folder.ini";
    fs::create_directory(folder);
    // The inner folder is the witness: it would be gone if Save had put a file in the place of
    // Folder.ini.
    fs::create_directory(folder / "inside");
    IniFile ini(folder);
    EXPECT_FALSE(ini.Loaded());
    ini.WriteString("S", "K", "v");
    EXPECT_FALSE(ini.Save());
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
}

TEST_F(IniFileOnDisk, ANewFileIsOwnerOnlyWhateverTheUmask) {
    // A named object and not a temporary, so that it lives to the end of the test and is still in
    // force when Save creates the file.
    const test::CarelessUmask careless(dir_);
    IniFile ini(dir_ / "User.dat");
    ini.WriteString("Sound", "IsOpen", "1");
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(test::ModeOf(dir_ / "User.dat"), 0600u);
}

// Unreadable by what the thing is, not by its mode bits, so that root meets these too.
TEST_F(IniFileOnDisk, UnreadableThingsAreNeverOverwritten) {
    struct Case {
        const char* what;
        // The makers return void because ASSERT_EQ can only be used in such functions; when it
        // fails it leaves the maker, not the test.
        std::function<void(const fs::path&)> make;
        fs::file_type type;  // what must still be there afterwards
    };
    // Each entry fails at another point. A socket node cannot be opened at all, and a link that
    // points to itself cannot be resolved. A plain blocking open of a FIFO for reading waits until
    // a writer comes. /proc/self/mem opens, but a read at offset 0 fails because nothing is mapped
    // there.
    const Case cases[] = {
        {"a socket (cannot be opened)",
         [](const fs::path& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             // The address was zeroed, and the copy leaves out the last byte, so the path is
             // terminated even if it had to be cut.
             std::strncpy(addr.sun_path, p.c_str(), sizeof(addr.sun_path) - 1);
             // Binding creates the socket node in the folder, and it stays there after the
             // descriptor is closed.
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
             ::close(fd);
         },
         fs::file_type::socket},
        {"a FIFO nobody writes to (must not hang either)",
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, fs::file_type::fifo},
        {"a link to a file whose reads fail",
         [](const fs::path& p) { fs::create_symlink("/proc/self/mem", p); },
         fs::file_type::symlink},
        {"a link that loops", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
         fs::file_type::symlink},
    };
    for (const Case& c : cases) {
        const fs::path path = dir_ / "Odd.ini";
        // Clears what the case before left. It removes a link itself and not its target, and in
        // the first round, with nothing there, it just returns false.
        fs::remove(path);
        c.make(path);
        IniFile ini(path);
        EXPECT_FALSE(ini.Loaded()) << c.what;
        ini.WriteString("S", "K", "v");
        EXPECT_FALSE(ini.Save()) << c.what;
        // symlink_status looks at the link itself. Following it would report the target's type, or
        // fail on the loop.
        EXPECT_EQ(fs::symlink_status(path).type(), c.type) << c.what;
    }
}

// Reads and saves a file its user may write but not read: 0 when nothing was loaded and the save
// was refused, a nonzero code otherwise.
int LoadAndSaveUnreadable(const fs::path& path) {
    IniFile ini(path);
    if (ini.Loaded()) return 1;
    ini.WriteString("S", "Other", "x");
    return ini.Save() ? 2 : 0;
}

// The same as another user: root reads every file, so under root the check runs in a child that
// has become the unprivileged user "nobody", owner of the folder and of the file.
int LoadAndSaveUnreadableAsNobody(const fs::path& dir, const fs::path& path) {
    constexpr uid_t kNobody = 65534;
    // This must happen while the process is still root. mkdtemp makes the folder for its owner
    // alone, so without owning it "nobody" could not even reach the file, and the refusal would
    // not come from the file's own mode.
    if (::chown(dir.c_str(), kNobody, kNobody) != 0 || ::chown(path.c_str(), kNobody, kNobody) != 0)
        return 10;
    const pid_t child = ::fork();
    if (child < 0) return 11;
    if (child == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. The child leaves through _exit, so it never runs the rest of the tests or the
        // parent's exit handlers.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(12);
        ::_exit(LoadAndSaveUnreadable(path));
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // With WNOHANG the call returns 0 while the child still runs, so this polls every 5 ms for up
    // to 20 s. A child that hangs is killed and then waited for, so that it does not stay behind
    // as a zombie.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return 13;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The child's own code is passed on: 0 to 2 from the check, 12 if it could not change user. 14
    // stands for an end by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 14;
}

TEST_F(IniFileOnDisk, UnreadableFileIsNeverOverwritten) {
    const fs::path path = WriteFile("Locked.ini", "[S]\nK=keep\n");
    // Write permission without read permission: the file could be overwritten, but its content
    // cannot be known.
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    // 1: it was read; 2: the save went through; 10 and up: the child could not run the check.
    const int outcome =
        ::geteuid() == 0 ? LoadAndSaveUnreadableAsNobody(dir_, path) : LoadAndSaveUnreadable(path);
    EXPECT_EQ(outcome, 0);
    // Without this, an ordinary user could not read the file back to compare it.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(path), "[S]\nK=keep\n");
}

}  // namespace
}  // namespace kal
