#pragma once
// Test helper: every entry of a zip archive (name -> bytes), read back with
// minizip. Empty when the archive cannot be opened.
#include <minizip/unzip.h>

#include <map>
#include <string>

namespace ferro::test {

inline std::map<std::string, std::string> readZip(const std::string& path) {
    std::map<std::string, std::string> entries;
    unzFile zip = unzOpen(path.c_str());
    if (!zip) return entries;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[1024];
        unz_file_info info{};
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        if (unzOpenCurrentFile(zip) != UNZ_OK) break;
        std::string bytes(info.uncompressed_size, '\0');
        const int got = bytes.empty() ? 0 : unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
        unzCloseCurrentFile(zip);
        if (got >= 0) bytes.resize(static_cast<size_t>(got));
        entries[name] = bytes;
    }
    unzClose(zip);
    return entries;
}

// The first entry whose name ends with the suffix; null when none does.
inline const std::string* findEntry(const std::map<std::string, std::string>& entries, const std::string& suffix) {
    for (const auto& [name, bytes] : entries)
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return &bytes;
    return nullptr;
}

}  // namespace ferro::test
