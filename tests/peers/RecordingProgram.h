#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kal::test {

// What one run of the stand-in program (recording_program_main.cpp) recorded.
struct ProgramRun {
    pid_t pid = 0;
    pid_t sid = 0;
    std::string fds;  // descriptors open at its start, "0,1,2"
    int argc = -1;    // arguments after argv[0]
    std::vector<std::string> args;
    std::string input;
};

// The stand-in as built (tests link it under the names of the programs it stands in for).
inline std::filesystem::path RecordingProgram() {
    return std::filesystem::path(KAL_TESTS_DIR) / "recording_program";
}

inline std::string FromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The runs of the stand-in placed at `program`, in the order they were recorded.
inline std::vector<ProgramRun> ReadRuns(const std::filesystem::path& program) {
    std::vector<ProgramRun> runs;
    std::ifstream in(program.string() + ".runs");
    for (std::string line; std::getline(in, line);) {
        ProgramRun run;
        std::istringstream fields(line);
        for (std::string field; fields >> field;) {
            const auto eq = field.find('=');
            const std::string name = field.substr(0, eq);
            const std::string value = eq == std::string::npos ? "" : field.substr(eq + 1);
            if (name == "pid") run.pid = std::stoi(value);
            if (name == "sid") run.sid = std::stoi(value);
            if (name == "fds") run.fds = value;
            if (name == "argc") run.argc = std::stoi(value);
            if (name == "stdin") run.input = FromHex(value);
            if (name == "args") {
                std::istringstream list(value);
                for (std::string arg; std::getline(list, arg, ',');)
                    run.args.push_back(FromHex(arg));
            }
        }
        runs.push_back(run);
    }
    return runs;
}

}  // namespace kal::test
