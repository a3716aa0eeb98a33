#pragma once
// The sample start script's check of the game's Lua names: it writes one
// line, "[GameCheck] game names: complete" or "... missing <names>", into
// the client's log. The launcher reads the logs of a run that reached the
// start script and fails the run when the line is absent or names
// something missing.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace launcher {

// Empty when the log text holds the complete line; otherwise why not.
inline std::string gameNamesProblem(const std::string& logText) {
    static const std::string kMark = "[GameCheck] game names: ";
    const size_t at = logText.find(kMark);
    if (at == std::string::npos) return "the start script wrote no game names line";
    const size_t from = at + kMark.size();
    size_t end = logText.find_first_of("\r\n", from);
    if (end == std::string::npos) end = logText.size();
    std::string verdict = logText.substr(from, end - from);
    while (!verdict.empty() && (verdict.back() == ' ' || verdict.back() == '\t')) verdict.pop_back();
    return verdict == "complete" ? std::string() : verdict;
}

// Every log file of a game folder's log folder, one after another.
inline std::string gameLogText(const std::filesystem::path& gameFolder) {
    std::string text;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(gameFolder / "system" / "log", failed)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        text += all.str();
    }
    return text;
}

}  // namespace launcher
