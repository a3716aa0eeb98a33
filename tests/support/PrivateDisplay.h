#pragma once
// Test helper: a display for tests that show windows. $DISPLAY is used when
// set; otherwise the process starts its own Xvfb on a free display number
// (Xvfb picks it and writes it to a pipe: -displayfd), sets $DISPLAY, and
// stops it at exit. The display lives as long as the process, since GTK keeps
// its connection until then. Loopback only: no TCP listener.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace ferro::test {

class PrivateDisplay {
public:
    // The process's display, started on first use.
    static const PrivateDisplay& get() {
        static PrivateDisplay display;
        return display;
    }
    bool ready() const { return ready_; }
    // Xvfb is not on this machine (the only reason a display test may skip).
    bool xvfbMissing() const { return xvfbMissing_; }
    const std::string& error() const { return error_; }

    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    ~PrivateDisplay() {
        if (pid_ > 0 && ::getpid() == owner_) {  // a forked child must not stop the parent's display
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

private:
    PrivateDisplay() {
        const char* existing = std::getenv("DISPLAY");
        if (existing && *existing) {
            ready_ = true;
            return;
        }
        const std::string xvfb = "/usr/bin/Xvfb";
        if (!std::filesystem::exists(xvfb)) {
            xvfbMissing_ = true;
            error_ = "Xvfb is not installed";
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            error_ = "no pipe";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                    "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            error_ = "cannot start Xvfb";
            return;
        }
        // Xvfb writes the number once it accepts connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (::poll(&p, 1, 20000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) {
            error_ = "Xvfb did not report its display";
            return;
        }
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        ready_ = true;
    }

    pid_t pid_ = -1;
    pid_t owner_ = ::getpid();
    bool ready_ = false;
    bool xvfbMissing_ = false;
    std::string error_;
};

}  // namespace ferro::test
