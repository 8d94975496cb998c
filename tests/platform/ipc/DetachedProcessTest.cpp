/*
 * Tests that StartDetached runs a program cut loose from the caller, feeds it the given input and
 * refuses what it cannot start. The fixture gives each test a fresh folder holding a link to a
 * recording program. A test starts that link, then polls the recorded runs until enough have
 * appeared, because a detached program cannot be waited for as a child.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "peers/RecordingProgram.h"
#include "platform/ipc/DetachedProcess.h"
#include "support/WaitFor.h"

namespace kal::test {
namespace {

namespace fs = std::filesystem;

class DetachedProcess : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "kal-detached-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so tmpl holds the real folder name only after this
        // call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        program_ = dir_ / "program";
        fs::create_symlink(RecordingProgram(), program_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Returns the last reading even if the wait gives up early, so callers must check the size
    // before indexing.
    std::vector<ProgramRun> WaitForRuns(std::size_t count) {
        std::vector<ProgramRun> runs;
        WaitFor([&] { return (runs = ReadRuns(program_)).size() >= count; });
        return runs;
    }

    fs::path dir_;
    fs::path program_;
};

TEST_F(DetachedProcess, TheProgramGetsTheInputButNoArgumentsAndNoOtherDescriptor) {
    // A descriptor that would leak into a plainly forked child.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    // Appending the NUL as a char keeps it in the string; input handled as a C string would end
    // there.
    const std::string input = std::string("AB12 CD34\n") + '\0' + "\xff tail";
    ASSERT_TRUE(StartDetached(program_, input));
    ::close(leaky);

    const auto runs = WaitForRuns(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argc, 0);
    EXPECT_EQ(runs[0].input, input);
    EXPECT_EQ(runs[0].fds, "0,1,2");
    EXPECT_NE(runs[0].sid, ::getsid(0)) << "the program leaves our session";
    EXPECT_NE(runs[0].sid, runs[0].pid) << "not a session leader: no terminal can become its own";
}

TEST_F(DetachedProcess, NothingIsLeftForUsToReap) {
    ASSERT_TRUE(StartDetached(program_, {}));
    ASSERT_TRUE(StartDetached(program_, "x"));
    // No child of ours remains, running or dead: the programs belong to init.
    errno = 0;
    // A child still running would give 0 here, and a dead one its pid.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    const auto runs = WaitForRuns(2);
    ASSERT_EQ(runs.size(), 2u);
    // The two runs may be recorded in either order, and joining their inputs gives "x" both ways.
    EXPECT_EQ(runs[0].input + runs[1].input, "x") << "one run had no input, the other one byte";
}

TEST_F(DetachedProcess, StartsNothingItCannotStartAsAsked) {
    struct Case {
        const char* what;
        fs::path program;
        std::string input;
    };
    const fs::path relative = fs::relative(program_, fs::current_path());
    const std::vector<Case> cases = {
        {"relative path", relative, ""},
        {"bare name", "program", ""},
        {"missing file", dir_ / "absent", ""},
        {"not executable", dir_ / "plain", ""},
        {"a folder", dir_, ""},
        {"input larger than a pipe", program_, std::string(kMaxDetachedInput + 1, 'a')},
    };
    // Created before the loop so that this case fails for lack of execute permission, not for a
    // missing file.
    std::ofstream(dir_ / "plain") << "data";
    for (const Case& c : cases) EXPECT_FALSE(StartDetached(c.program, c.input)) << c.what;
    EXPECT_TRUE(StartDetached(program_, std::string(kMaxDetachedInput, 'a')));
    const auto runs = WaitForRuns(1);
    ASSERT_EQ(runs.size(), 1u) << "only the last start ran";
    EXPECT_EQ(runs[0].input.size(), kMaxDetachedInput);
}

}  // namespace
}  // namespace kal::test
