/*
 * Exercises the folder and file helpers against the real file system: which data folder is chosen
 * and how it is created, how a received name is cut to one component, and how private files are
 * created and replaced. The fixtures give each of their tests a fresh temporary folder and delete
 * it afterwards. The data folder tests steer the code only through environment variables, and one
 * test sets a program folder override; both are process-wide, so each has to be put back before
 * the next test. Permission bits are compared in octal throughout.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/base/Folders.h"
#include "support/PrivateFiles.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

// Masking with 07777 drops the file type, so a regular file's 0100600 comes back as 0600. A failed
// stat gives 0, which makes a missing path fail the comparison with an expected mode. Links are
// followed, so the mode is that of the target.
unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Points the data folder variables at a fresh temporary folder, and puts them back after.
class DataDirEnv : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "kal-folders-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, hence the writable buffer and the copy to root_
        // only after the call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        // The old values must be saved before the lines below change them.
        Save("KAL_DATA_DIR", savedData_);
        Save("XDG_DATA_HOME", savedXdg_);
        Save("HOME", savedHome_);
        ::unsetenv("KAL_DATA_DIR");
        ::unsetenv("XDG_DATA_HOME");
        ::setenv("HOME", (root_ / "home").c_str(), 1);
    }
    void TearDown() override {
        Restore("KAL_DATA_DIR", savedData_);
        Restore("XDG_DATA_HOME", savedXdg_);
        Restore("HOME", savedHome_);
        fs::remove_all(root_);
    }

    fs::path root_;

private:
    static void Save(const char* name, std::optional<std::string>& slot) {
        // The value is copied because the pointer from getenv may go stale once the variable is
        // changed. An unset variable leaves the slot empty, which differs from one set to an empty
        // string.
        if (const char* v = std::getenv(name)) slot = v;
    }
    static void Restore(const char* name, const std::optional<std::string>& slot) {
        // An empty slot means the variable was not set before, so it is removed again instead of
        // being set to "".
        if (slot) {
            ::setenv(name, slot->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::optional<std::string> savedData_, savedXdg_, savedHome_;
};

TEST_F(DataDirEnv, KalDataDirComesFirstAndIsCreatedOwnerOnly) {
    ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    ::setenv("KAL_DATA_DIR", (root_ / "a" / "data").c_str(), 1);
    // Neither "a" nor "a/data" exists yet, so the call has to create the parent as well.
    const fs::path dir = Folders::DataDir();
    EXPECT_EQ(dir, root_ / "a" / "data");
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(ModeOf(dir), 0700u);
    // The folder of the variable that lost must not be created as a side effect.
    EXPECT_FALSE(fs::exists(root_ / "xdg"));
}

TEST_F(DataDirEnv, FallsBackToXdgDataHomeThenHome) {
    ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    // "kal" is appended below XDG_DATA_HOME and below the home folder, while KAL_DATA_DIR is taken
    // as it is.
    EXPECT_EQ(Folders::DataDir(), root_ / "xdg" / "kal");
    EXPECT_EQ(ModeOf(root_ / "xdg" / "kal"), 0700u);

    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    // A relative XDG_DATA_HOME counts as unset, so the result does not depend on the working
    // directory.
    EXPECT_EQ(Folders::DataDir(), root_ / "home" / ".local" / "share" / "kal");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(Folders::DataDir(), root_ / "home" / ".local" / "share" / "kal");
    EXPECT_EQ(ModeOf(root_ / "home" / ".local" / "share" / "kal"), 0700u);
}

TEST_F(DataDirEnv, LeavesTheModeOfAnExistingFolderAlone) {
    fs::create_directory(root_ / "shared");
    // Set explicitly because the mode from create_directory depends on the umask. 0750 also
    // differs from the 0700 given to new folders, so a changed mode would show.
    fs::permissions(root_ / "shared", fs::perms(0750), fs::perm_options::replace);
    ::setenv("KAL_DATA_DIR", (root_ / "shared").c_str(), 1);
    EXPECT_EQ(Folders::DataDir(), root_ / "shared");
    EXPECT_EQ(ModeOf(root_ / "shared"), 0750u);
}

TEST_F(DataDirEnv, UserDirIsTheIdInsideTheDataFolder) {
    ::setenv("KAL_DATA_DIR", (root_ / "data").c_str(), 1);
    const fs::path dir = Folders::UserDir(4000123u);
    EXPECT_EQ(dir, root_ / "data" / "4000123");
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(ModeOf(dir), 0700u);
    // Id 0 has no special meaning and gets a folder like other ids.
    EXPECT_EQ(Folders::UserDir(0), root_ / "data" / "0");
}

TEST_F(DataDirEnv, ReportsADataFolderThatCannotBeMade) {
    const fs::path file = root_ / "file";
    std::ofstream(file) << "not a folder";
    ::setenv("KAL_DATA_DIR", (file / "data").c_str(), 1);
    // The parent is a regular file, so no folder can be made below it; the caller gets an
    // exception, not an unusable path.
    EXPECT_THROW(Folders::DataDir(), fs::filesystem_error);
}

TEST(Folders, ProgramDirIsTheExecutablesFolderUnlessSet) {
    const fs::path exeDir = fs::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(Folders::ProgramDir(), exeDir);
    Folders::SetProgramDir("/opt/somewhere");
    EXPECT_EQ(Folders::ProgramDir(), fs::path("/opt/somewhere"));
    // An empty path clears the override. Without this, later tests in the same process would still
    // see /opt/somewhere.
    Folders::SetProgramDir({});
    EXPECT_EQ(Folders::ProgramDir(), exeDir);
}

TEST(Folders, SafeBaseNameKeepsOneHarmlessComponent) {
    // Both slash kinds separate, and control bytes are dropped before the check for "", "." and
    // "..": ".\x01." first becomes ".." and only then "_". With the checks the other way round it
    // would slip through as "..". The NUL case passes its length because a plain literal would end
    // at the NUL, and the \x7F literal is split so that the escape does not swallow the "d".
    const std::pair<std::string, std::string> cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"小明的文件.txt", "小明的文件.txt"},
        {"../x", "x"},
        {"a/../../b", "b"},
        {"..\\..\\c", "c"},
        {"C:\\Windows\\win.ini", "win.ini"},
        {"/etc/passwd", "passwd"},
        {"dir/", "_"},
        {"", "_"},
        {".", "_"},
        {"..", "_"},
        {"x/..", "_"},
        {".\x01.", "_"},
        {"a\tb\nc\x7F"
         "d",
         "abcd"},
        {".hidden", ".hidden"},
        {"...", "..."},
        {std::string("nul\0byte", 8), "nulbyte"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(Folders::SafeBaseName(name), expected) << name;
    }
}

TEST(Folders, SafeBaseNameCapsLengthOnAUtf8Boundary) {
    // The cap counts bytes, not characters.
    EXPECT_EQ(Folders::SafeBaseName(std::string(250, 'a')), std::string(200, 'a'));
    // 67 three-byte characters are 201 bytes; the 67th would be split at byte 200.
    std::string wide;
    for (int i = 0; i < 67; ++i) wide += "中";
    const std::string capped = Folders::SafeBaseName(wide);
    // 66 whole characters remain, 66 * 3 = 198 bytes.
    EXPECT_EQ(capped.size(), 198u);
    EXPECT_EQ(capped, wide.substr(0, 198));
}

TEST(Folders, InsideFolderStaysInside) {
    const fs::path folder = "/data/kal/123";
    const std::string hostile[] = {"../x", "a/../../b", "..\\..\\c", "", "/etc/passwd", "..", "."};
    for (const auto& name : hostile) {
        // Even an empty name or ".." yields a path, since it becomes "_" first; the parent must
        // then be exactly the given folder.
        const auto path = Folders::InsideFolder(folder, name);
        ASSERT_TRUE(path.has_value()) << name;
        EXPECT_EQ(path->parent_path(), folder) << name;
        EXPECT_EQ(path->filename().string(), Folders::SafeBaseName(name)) << name;
    }
    // A trailing slash adds no extra component, and the "." in the next case stays: the folder is
    // joined as written, not normalised.
    EXPECT_EQ(Folders::InsideFolder("/data/kal/123/", "f.txt"), fs::path("/data/kal/123/f.txt"));
    EXPECT_EQ(Folders::InsideFolder("rel/./dir", "f.txt"), fs::path("rel/./dir/f.txt"));
}

// A file that cannot be opened reads as an empty string, so it shows up as a mismatch rather than
// an exception.
std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Counts direct entries, hidden ones included, so a leftover temporary is noticed whatever its
// name.
std::size_t EntriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator{}));
}

// A folder of the test's own for the file writers.
class PrivateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "kal-private-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(PrivateFiles, NewFilesAreOwnerOnlyWhateverTheUmaskAndTheFolder) {
    // 0277 would leave even the owner unable to write; 0 would open the file to everyone.
    for (const mode_t mask : {0000, 0022, 0277}) {
        // An existing file is left as it is by CreatePrivateFile, so one from the previous round
        // would hide the effect of the new mask.
        fs::remove_all(dir_ / "x");
        const test::CarelessUmask careless(dir_);
        ::umask(mask);
        ASSERT_TRUE(Folders::ReplaceFile(dir_ / "Login.dat", "1\r\n")) << mask;
        // Under mask 0277 a file opened with 0600 would end up as 0400, so asking for the mode at
        // creation is not enough.
        EXPECT_EQ(ModeOf(dir_ / "Login.dat"), 0600u) << mask;
        EXPECT_EQ(Contents(dir_ / "Login.dat"), "1\r\n");
        ASSERT_TRUE(Folders::CreatePrivateFile(dir_ / "x")) << mask;
        EXPECT_EQ(ModeOf(dir_ / "x"), 0600u) << mask;
        EXPECT_EQ(fs::file_size(dir_ / "x"), 0u);
        // ReplaceFile keeps the mode of an existing file; without the removal, later rounds would
        // only see the first round's mode.
        fs::remove(dir_ / "Login.dat");
    }
}

TEST_F(PrivateFiles, AReplacedFileKeepsItsModeAndNoTemporaryIsLeft) {
    std::ofstream(dir_ / "Config.ini") << "old";
    // 0640 is not the mode of a new file, so finding it afterwards proves it was carried over.
    ASSERT_EQ(::chmod((dir_ / "Config.ini").c_str(), 0640), 0);
    ASSERT_TRUE(Folders::ReplaceFile(dir_ / "Config.ini", "new"));
    EXPECT_EQ(Contents(dir_ / "Config.ini"), "new");
    EXPECT_EQ(ModeOf(dir_ / "Config.ini"), 0640u);
    EXPECT_EQ(EntriesIn(dir_), 1u);

    EXPECT_FALSE(Folders::ReplaceFile(dir_ / "missing" / "A.ini", "x"));
    fs::create_directory(dir_ / "Folder.ini");
    EXPECT_FALSE(Folders::ReplaceFile(dir_ / "Folder.ini", "x"));
    EXPECT_TRUE(fs::is_directory(dir_ / "Folder.ini"));
    // The two entries are Config.ini and Folder.ini.
    EXPECT_EQ(EntriesIn(dir_), 2u) << "a failed write leaves no temporary";
}

TEST_F(PrivateFiles, CreatingLeavesWhatIsThereAndFollowsNoLink) {
    std::ofstream(dir_ / "history.db") << "rows";
    ASSERT_EQ(::chmod((dir_ / "history.db").c_str(), 0644), 0);
    // An existing regular file counts as success, with its rows and its wider mode untouched.
    EXPECT_TRUE(Folders::CreatePrivateFile(dir_ / "history.db"));
    EXPECT_EQ(Contents(dir_ / "history.db"), "rows");
    EXPECT_EQ(ModeOf(dir_ / "history.db"), 0644u);

    // A link planted where the store will be must not make us create or open its target.
    fs::create_symlink(dir_ / "elsewhere", dir_ / "planted.db");
    // The link dangles, so an open that followed it would create "elsewhere"; the next check looks
    // for exactly that.
    EXPECT_FALSE(Folders::CreatePrivateFile(dir_ / "planted.db"));
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
    fs::create_directory(dir_ / "folder.db");
    EXPECT_FALSE(Folders::CreatePrivateFile(dir_ / "folder.db"));
    EXPECT_FALSE(Folders::CreatePrivateFile(dir_ / "missing" / "a.db"));
}

}  // namespace
}  // namespace kal
