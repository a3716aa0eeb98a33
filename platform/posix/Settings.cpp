/*
 * Keeps named numbers and texts under hierarchical keys, each key being a folder below a root and
 * its values lines of one text file. A write locks out other threads and then other processes,
 * reads the whole file, changes it in memory and puts a new file in its place by rename. A read
 * needs only the in-process mutex, because a rename never shows a half-written file. Helpers that
 * resolve a key to a folder expect g_mutex to be held already; it is not recursive, so they must
 * not take it again.
 */
#include "platform/Settings.h"

#include "platform/DebugOutput.h"
#include "platform/Text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace platform {

namespace {

// Serialises every read-modify-write of a values file within the process;
// other processes only ever see whole files (write to a temp file, rename).
std::mutex g_mutex;
// Guarded by g_mutex; empty means that the environment decides.
std::string g_rootOverride;

// The files inside a key's folder. '#' is escaped in folder names, so no
// subkey can ever be called like them.
constexpr const char* kValuesFile = "#values";
constexpr const char* kHeader = "ferro-settings 1";

void report(const char* method, const std::string& what) {
    std::string line = "[Settings::";
    line += method;
    line += "] ";
    line += what;
    line += "\r\n";
    debugOutput(line.c_str());
}

void appendHex(std::string& out, unsigned char c) {
    static const char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 15];
}

// Splits "a\b/c" into components; empty result for an unacceptable path.
std::vector<std::string_view> splitKey(std::string_view key) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Runs one past the end so that the last component is closed like the others. An empty key, a
    // doubled separator or one at either end yields an empty component and so refuses the whole
    // key. The parts are views into key and live no longer than its text.
    for (size_t i = 0; i <= key.size(); ++i) {
        if (i == key.size() || key[i] == '\\' || key[i] == '/') {
            std::string_view part = key.substr(start, i - start);
            if (part.empty() || part == "." || part == "..") return {};
            for (char c : part)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
            parts.push_back(part);
            start = i + 1;
        }
    }
    return parts;
}

// Folder name of one key component: lower-case ASCII, everything but a few
// harmless characters escaped, so no component can name another place.
std::string folderName(std::string_view part) {
    std::string out;
    for (char ch : part) {
        char c = toLowerAscii(ch);
        unsigned char u = static_cast<unsigned char>(c);
        // '.' can stay plain because splitKey has already refused "." and "..". '%' is escaped
        // too, which keeps different components apart: "A#1" becomes "a%231", while "a%231"
        // becomes "a%25231".
        bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' ||
                     c == ',' || c == '_' || c == '-' || c == '(' || c == ')';
        if (plain)
            out += c;
        else
            appendHex(out, u);
    }
    return out;
}

// Needs g_mutex. The override comes first, then the variables in this order, where an empty one
// counts as unset. Nothing is cached, so a changed environment applies from the next call.
std::string rootFolderLocked() {
    if (!g_rootOverride.empty()) return g_rootOverride;
    if (const char* dir = std::getenv("FERRO_SETTINGS_DIR"); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/ferro/settings";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/ferro/settings";
    return "/tmp/ferro-settings";
}

bool keyFolder(std::string_view key, fs::path& folder) {
    std::vector<std::string_view> parts = splitKey(key);
    if (parts.empty()) return false;
    folder = fs::path(rootFolderLocked());
    // Appending an absolute path would replace the root, but no component can start with a slash
    // after splitKey and folderName.
    for (std::string_view part : parts) folder /= folderName(part);
    return true;
}

// Tokens in the values file: '=' followed by the bytes with '%', blanks,
// control characters and DEL escaped, so an empty text is still a token.
std::string encodeToken(std::string_view text) {
    // "a b" becomes "=a%20b" and an empty text "=". Bytes from 0x80 up pass unchanged, so UTF-8
    // stays readable in the file.
    std::string out = "=";
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '%')
            appendHex(out, u);
        else
            out += c;
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Undoes encodeToken; on false, out may already hold the part decoded so far.
bool decodeToken(std::string_view token, std::string& out) {
    if (token.empty() || token[0] != '=') return false;
    out.clear();
    for (size_t i = 1; i < token.size(); ++i) {
        if (token[i] != '%') {
            out += token[i];
            continue;
        }
        // Both digits must be there: "=%41" has size 4 and gives "A", while "=%4" has size 3 and
        // is refused.
        if (i + 2 >= token.size()) return false;
        int hi = hexValue(token[i + 1]);
        int lo = hexValue(token[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

struct Value {
    std::string name;
    bool isDword = false;
    uint32_t dword = 0;
    std::string text;
};

struct ValuesFile {
    std::vector<Value> values;
    // Lines this build cannot read are kept and written back unchanged, so a
    // newer or damaged file loses nothing through a write.
    std::vector<std::string> unreadable;
};

// Accepts exactly three blank-separated tokens: kind, name and data. On false, value may already
// carry the name, so the caller passes a fresh one for each line.
bool parseLine(const std::string& line, Value& value) {
    std::istringstream in(line);
    std::string kind, name, data, extra;
    if (!(in >> kind >> name >> data) || (in >> extra)) return false;
    if (!decodeToken(name, value.name)) return false;
    std::string decoded;
    if (!decodeToken(data, decoded)) return false;
    if (kind == "D") {
        // Ten digits are enough for 4294967295, and even 9999999999 fits 64 bits, so v cannot
        // overflow before the range check below.
        if (decoded.empty() || decoded.size() > 10) return false;
        uint64_t v = 0;
        for (char c : decoded) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + static_cast<uint64_t>(c - '0');
        }
        if (v > 0xFFFFFFFFull) return false;
        value.isDword = true;
        value.dword = static_cast<uint32_t>(v);
        return true;
    }
    if (kind == "S") {
        value.isDword = false;
        value.text = std::move(decoded);
        return true;
    }
    return false;
}

ValuesFile readValues(const fs::path& folder) {
    ValuesFile file;
    std::ifstream in(folder / kValuesFile, std::ios::binary);
    // No file yet simply means a key without values.
    if (!in) return file;
    std::string line;
    size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Only an exact header on the first line is skipped. Another first line is parsed like the
        // rest and, when it is no value, kept as unreadable.
        if (number == 1 && line == kHeader) continue;
        if (line.empty()) continue;
        Value value;
        if (parseLine(line, value)) {
            file.values.push_back(std::move(value));
        } else {
            file.unreadable.push_back(line);
            report("read", (folder / kValuesFile).string() + ": line " + std::to_string(number) +
                               " is not a value, ignored");
        }
    }
    return file;
}

bool writeValues(const fs::path& folder, const ValuesFile& file) {
    std::string text = std::string(kHeader) + "\n";
    for (const Value& v : file.values) {
        if (v.isDword)
            text += "D " + encodeToken(v.name) + " " + encodeToken(std::to_string(v.dword)) + "\n";
        else
            text += "S " + encodeToken(v.name) + " " + encodeToken(v.text) + "\n";
    }
    // These go after the values, so their place in the file may change though their text does not.
    for (const std::string& line : file.unreadable) text += line + "\n";

    fs::path target = folder / kValuesFile;
    // In the same folder as the target, so that the rename stays within one file system and
    // replaces the old file in one step. The pid keeps the temp files of different processes
    // apart.
    fs::path temp = folder / ("#values." + std::to_string(::getpid()) + ".tmp");
    {
        // The inner block closes the stream before the rename, and the explicit flush brings out
        // write errors while the old file is still in place.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
            report("write", "cannot write " + temp.string());
            std::error_code ignored;
            fs::remove(temp, ignored);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        report("write", "cannot replace " + target.string() + ": " + ec.message());
        // ec is reused for the clean-up; its message has been reported by now.
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// The first match wins, without regard to ASCII case. The pointer goes into file.values and is
// valid only until that vector changes.
Value* findValue(ValuesFile& file, std::string_view name) {
    for (Value& v : file.values)
        if (equalsIgnoreAsciiCase(v.name, name)) return &v;
    return nullptr;
}

bool openFolder(const char* method, std::string_view key, fs::path& folder) {
    if (keyFolder(key, folder)) return true;
    report(method, "refused key \"" + std::string(key) + "\"");
    return false;
}

bool createFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // This test decides rather than the error of the creation, so a folder that was already there
    // counts as success.
    if (fs::is_directory(folder, ec)) return true;
    report("createKey", "cannot create " + folder.string());
    return false;
}

// Holds an exclusive lock on a key's folder against other processes for one
// read-modify-write; the in-process mutex covers threads.
class FolderLock {
public:
    // The folder must exist before this. The lock sits on a file of its own because writeValues
    // replaces the values file: a lock on the old one would not hold back a process that opens the
    // new one.
    explicit FolderLock(const fs::path& folder) {
        fd_ = ::open((folder / "#lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

bool storeValue(const char* method, std::string_view key, const Value& value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    fs::path folder;
    if (!openFolder(method, key, folder) || !createFolder(folder)) return false;
    FolderLock folderLock(folder);
    // Read only after the lock is taken; a copy read earlier could miss another process's write
    // and then undo it.
    ValuesFile file = readValues(folder);
    if (Value* existing = findValue(file, value.name)) {
        // The first spelling of a name stays: writing "volume" over "Volume" changes the value,
        // and its type if need be, but not the stored name.
        std::string keptName = existing->name;
        *existing = value;
        existing->name = keptName;
    } else {
        file.values.push_back(value);
    }
    return writeValues(folder, file);
}

// Returns a copy, since the file's contents go away with this call. Unlike a write, it never
// creates the key's folder.
std::optional<Value> loadValue(const char* method, std::string_view key, std::string_view name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    fs::path folder;
    if (!openFolder(method, key, folder)) return std::nullopt;
    ValuesFile file = readValues(folder);
    if (Value* v = findValue(file, name)) return *v;
    return std::nullopt;
}

}  // namespace

std::string settingsRoot() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return rootFolderLocked();
}

// An empty folder drops the override. Values already stored under the former root are not moved.
void setSettingsRoot(std::string_view folder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_rootOverride = std::string(folder);
}

bool isValidSettingsKey(std::string_view key) { return !splitKey(key).empty(); }

bool createSettingsKey(std::string_view key) {
    std::lock_guard<std::mutex> lock(g_mutex);
    fs::path folder;
    return openFolder("createKey", key, folder) && createFolder(folder);
}

// True for parents too: creating "a/b" makes "a" exist. An unacceptable key is reported as absent,
// without a log line.
bool settingsKeyExists(std::string_view key) {
    std::lock_guard<std::mutex> lock(g_mutex);
    fs::path folder;
    if (!keyFolder(key, folder)) return false;
    std::error_code ec;
    return fs::is_directory(folder, ec);
}

// A text stored under the name gives nullopt, not a conversion; readSettingsString treats a number
// the same way.
std::optional<uint32_t> readSettingsDword(std::string_view key, std::string_view name) {
    std::optional<Value> v = loadValue("readDword", key, name);
    if (!v || !v->isDword) return std::nullopt;
    return v->dword;
}

std::optional<std::string> readSettingsString(std::string_view key, std::string_view name) {
    std::optional<Value> v = loadValue("readString", key, name);
    if (!v || v->isDword) return std::nullopt;
    return v->text;
}

bool writeSettingsDword(std::string_view key, std::string_view name, uint32_t value) {
    Value v;
    v.name = std::string(name);
    v.isDword = true;
    v.dword = value;
    return storeValue("writeDword", key, v);
}

// isDword keeps its default of false, which marks the value as a text.
bool writeSettingsString(std::string_view key, std::string_view name, std::string_view value) {
    Value v;
    v.name = std::string(name);
    v.text = std::string(value);
    return storeValue("writeString", key, v);
}

bool deleteSettingsValue(std::string_view key, std::string_view name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    fs::path folder;
    if (!openFolder("deleteValue", key, folder)) return false;
    std::error_code ec;
    // Checked before locking, so that deleting from a missing key does not create it.
    if (!fs::is_directory(folder, ec)) return false;
    FolderLock folderLock(folder);
    ValuesFile file = readValues(folder);
    for (auto it = file.values.begin(); it != file.values.end(); ++it) {
        if (equalsIgnoreAsciiCase(it->name, name)) {
            file.values.erase(it);
            // Returns at once because erase has invalidated the iterator. When the name is not
            // found, the file is left unwritten.
            return writeValues(folder, file);
        }
    }
    return false;
}

}  // namespace platform
