// Linked into every test binary: the environment that CTest gives each test (the program folder,
// the offscreen platform, the web engine's flags), set here for whatever of it is missing, so that
// a test binary run by hand finds the programs and runs as under CTest instead of skipping.
#include <stdlib.h>

#include <string>
#include <string_view>

namespace {

struct TestEnvironmentDefaults {
    TestEnvironmentDefaults() {
        // "NAME=value|NAME=value", from the build (KAL_TEST_ENVIRONMENT in CMakeLists.txt).
        std::string_view rest = KAL_TEST_ENVIRONMENT;
        while (!rest.empty()) {
            const std::string_view entry = rest.substr(0, rest.find('|'));
            rest.remove_prefix(entry.size() < rest.size() ? entry.size() + 1 : entry.size());
            const std::size_t equals = entry.find('=');
            if (equals == std::string_view::npos) continue;
            const std::string name(entry.substr(0, equals));
            const std::string value(entry.substr(equals + 1));
            ::setenv(name.c_str(), value.c_str(), 0);  // what the caller set stays
        }
    }
} testEnvironmentDefaults;

}  // namespace
