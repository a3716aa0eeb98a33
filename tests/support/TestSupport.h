#pragma once
// Helpers shared by the test suites.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/Peers.h"

namespace ferro::test {

// A fresh folder under the system temp folder, removed with everything in it
// when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes a file (creating parent folders) relative to the folder.
    std::filesystem::path write(std::string_view relative, std::string_view bytes) const;
    // Reads a whole file relative to the folder; empty when missing.
    std::string read(std::string_view relative) const;

private:
    std::filesystem::path path_;
    // The process's current folder when this one was made.
    std::filesystem::path startFolder_;
};

// Polls the condition (every millisecond) until it holds or the time-out
// passes; returns its last value. The time-out only bounds a broken case:
// a passing case returns as soon as the condition is seen.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Path of a fixture file under tests/ (FERRO_TEST_DATA, else the source tree).
std::filesystem::path dataPath(std::string_view relative);

}  // namespace ferro::test

// At the top of a test that draws on an X display: gets one (DISPLAY, else
// an Xvfb started for this process) or fails. Xvfb is installed by
// scripts/install-deps.sh, so a missing one is a fault too.
#define FERRO_REQUIRE_DISPLAY()                                                 \
    do {                                                                        \
        std::string ferroDisplayError;                                          \
        if (!::ferro::test::ensureDisplay(nullptr, &ferroDisplayError)) FAIL() << ferroDisplayError; \
    } while (0)

