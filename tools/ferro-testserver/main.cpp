// ferro-testserver: the protocol test server as a program. It opens the
// login, select and game ports on loopback, prints them, runs one scenario
// file and exits 0 when every step passed, 1 when one failed, 2 on bad use.
//   ferro-testserver [--plain] [--expect-timeout MS] <scenario.scn>
// --plain: no scrambling on any role. --expect-timeout: how long an expect
// step waits (10 s unless given).
#include <cstdio>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/testserver/TestServer.h"

int main(int argc, char** argv) {
    testserver::ServerOptions options;
    options.print = true;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--plain") == 0) {
            for (bool& on : options.scramble) on = false;
        } else if (std::strcmp(argv[i], "--expect-timeout") == 0 && i + 1 < argc) {
            options.expectTimeoutMs = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (file == nullptr) {
            file = argv[i];
        } else {
            file = nullptr;
            break;
        }
    }
    if (file == nullptr) {
        std::fprintf(stderr, "usage: ferro-testserver [--plain] [--expect-timeout MS] <scenario.scn>\n");
        return 2;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", file);
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    testserver::Scenario scenario;
    std::string error;
    if (!testserver::parseScenario(text.str(), file, scenario, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    testserver::TestServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "the ports could not be opened\n");
        return 2;
    }
    // Its process id first, so a caller can end it when it no longer waits.
    std::printf("pid %d\n", static_cast<int>(getpid()));
    for (int r = 0; r < testserver::kRoleCount; ++r) {
        const auto role = static_cast<testserver::Role>(r);
        std::printf("%s 127.0.0.1:%u\n", testserver::roleName(role), static_cast<unsigned>(server.port(role)));
    }
    std::fflush(stdout);
    if (!server.run(scenario)) {
        std::fprintf(stderr, "%s\n", server.failure().c_str());
        return 1;
    }
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
