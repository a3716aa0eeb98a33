#pragma once
// The Error and Warning lines a road may show: a written list in the
// repository (allowed-lines.txt beside this file), one entry a line,
//
//   text the line contains | why it is allowed (the issue it belongs to)
//
// Blank lines and lines starting with "#" are comments. The launcher reads
// the client's log and the test server's output after a road and fails the
// run on every Error, Warning or Fatal line (every FAIL line of the server,
// and the start-up failures the client logs at Info) that contains no
// entry's text, printing each such line.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace launcher {

class AllowedLines {
public:
    struct Entry {
        std::string text;
        std::string reason;
    };

    // Reads the list; false with the file and line in *error when it cannot
    // be read or an entry has no text or no reason.
    bool load(const std::string& path, std::string* error) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            *error = "the allowed lines " + path + " cannot be read";
            return false;
        }
        std::stringstream all;
        all << in.rdbuf();
        return parse(all.str(), path, error);
    }

    bool parse(const std::string& text, const std::string& source, std::string* error) {
        entries_.clear();
        std::istringstream lines(text);
        int number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string bare = trimmed(line);
            if (bare.empty() || bare[0] == '#') continue;
            const size_t bar = line.rfind(" | ");
            Entry entry;
            if (bar != std::string::npos) {
                entry.text = trimmed(line.substr(0, bar));
                entry.reason = trimmed(line.substr(bar + 3));
            }
            if (entry.text.empty() || entry.reason.empty()) {
                *error = source + ":" + std::to_string(number) + ": an entry is \"text | reason\": " + bare;
                return false;
            }
            entries_.push_back(std::move(entry));
        }
        return true;
    }

    // Whether a line of the client's log or the server's output is one the
    // list speaks about: an Error, Warning or Fatal line, a FAIL line, or
    // one of the start-up failures the client logs at Info (its audio
    // device, a table that could not be opened): a road that starts without
    // them is not the game a player meets.
    static bool isErrorLine(const std::string& line) {
        for (const char* mark : {"<Error>", "<Warning>", "<Fatal>"}) {
            if (line.find(mark) != std::string::npos) return true;
        }
        for (const char* failure : {"init audio failed.", "IAudioDevice initalize failed", "]Create failed, open "}) {
            if (line.find(failure) != std::string::npos) return true;
        }
        return line.rfind("FAIL", 0) == 0;
    }

    // The error lines of the text (split at line ends) that no entry allows,
    // each once, in the order they first came.
    std::vector<std::string> unlisted(const std::string& text) const {
        std::vector<std::string> out;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            if (!isErrorLine(line) || allows(line)) continue;
            bool seen = false;
            for (const std::string& known : out) seen = seen || sameMessage(known, line);
            if (!seen) out.push_back(line);
        }
        return out;
    }

    bool allows(const std::string& line) const {
        for (const Entry& entry : entries_) {
            if (line.find(entry.text) != std::string::npos) return true;
        }
        return false;
    }

    const std::vector<Entry>& entries() const { return entries_; }

private:
    static std::string trimmed(const std::string& text) {
        const size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos) return std::string();
        const size_t last = text.find_last_not_of(" \t");
        return text.substr(first, last - first + 1);
    }
    // Two log lines of the same message at other times ("<Error> MMDD-hhmmss text").
    static bool sameMessage(const std::string& a, const std::string& b) { return message(a) == message(b); }
    static std::string message(const std::string& line) {
        const size_t close = line.find("> ");
        if (close == std::string::npos) return line;
        const size_t stamp = line.find(' ', close + 2);
        return stamp == std::string::npos ? line : line.substr(0, close + 1) + line.substr(stamp);
    }

    std::vector<Entry> entries_;
};

}  // namespace launcher
