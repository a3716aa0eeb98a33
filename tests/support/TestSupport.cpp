/*
 * Gives tests a scratch folder with file access, a bounded wait and the location of fixture files.
 * A TempDir claims its folder and remembers the process's current folder on construction; write
 * and read then work below that folder, and destruction may move the process out before deleting
 * it. The current folder is shared by the whole process, so that move affects every thread.
 */
#include "support/TestSupport.h"
#include "support/TestPaths.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ferro::test {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // create_directory returns false for a name that already exists, so a folder made by
        // another process is never adopted; the loop draws a new number instead.
        auto candidate = base / ("ferro-test-" + std::to_string(rd()));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            startFolder_ = std::filesystem::current_path(ec);
            if (ec) startFolder_ = base;
            return;
        }
    }
    throw std::runtime_error("TempDir: cannot create a temp folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // A host folder mounted in the file tree takes the process's current
    // folder along when the tree's current directory enters it: leave the
    // folder before it goes, or every later child process (and getcwd)
    // starts in a removed folder.
    const std::filesystem::path current = std::filesystem::current_path(ec);
    if (!ec) {
        // Compares whole path components: with path_ /tmp/ferro-test-7, a current folder of
        // /tmp/ferro-test-7/a uses up path_ and counts as inside, while /tmp/ferro-test-71 does
        // not.
        const auto [inFolder, inCurrent] = std::mismatch(path_.begin(), path_.end(), current.begin(), current.end());
        if (inFolder == path_.end()) std::filesystem::current_path(startFolder_, ec);
    }
    // The error_code form is needed because an exception leaving a destructor would end the
    // process.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view bytes) const {
    auto target = path_ / std::filesystem::path(std::string(relative));
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return target;
}

std::string TempDir::read(std::string_view relative) const {
    std::ifstream in(path_ / std::filesystem::path(std::string(relative)), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // One last check after the deadline, since the condition may have come true while this
        // thread slept.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::filesystem::path dataPath(std::string_view relative) {
    const char* root = std::getenv("FERRO_TEST_DATA");
    std::filesystem::path base = root ? root : buildPath(BuildPath::TestData);
    return base / std::filesystem::path(std::string(relative));
}

}  // namespace ferro::test
