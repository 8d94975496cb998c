// The scripted messaging server as a program, for manual runs and window tests:
// "im_server [token port [account id]]" serves the default world on 127.0.0.1 (token channel
// on the port, 0 for any; command channel on the port after it), prints "PORT <token port>"
// once bound and runs until stdin closes. Lines on stdin: "violations" prints each recorded
// fault as "VIOLATION <text>" and then "END"; "requests" prints "REQUESTS <n>".
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "peers/ImServer.h"

namespace {

void Answer(const std::string& line, const kal::test::ImServer& server) {
    if (line == "violations") {
        for (const auto& v : server.Violations()) std::printf("VIOLATION %s\n", v.c_str());
        std::printf("END\n");
    } else if (line == "requests") {
        std::printf("REQUESTS %zu\n", server.Requests().size());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const auto port =
        argc >= 2 ? static_cast<std::uint16_t>(std::strtoul(argv[1], nullptr, 10)) : 0;
    kal::test::ImWorld world = kal::test::DefaultImWorld();
    if (argc >= 3)
        world.account.UserID = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));

    try {
        kal::test::ImServer server(std::move(world), static_cast<std::uint16_t>(port));
        std::printf("PORT %u\n", server.TokenPort());
        std::fflush(stdout);

        std::string line;
        char c = 0;
        while (::read(0, &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            Answer(line, server);
            line.clear();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "im_server: %s\n", e.what());
        return 1;
    }
    return 0;
}
