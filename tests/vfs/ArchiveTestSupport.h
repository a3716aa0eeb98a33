#pragma once
// Helpers for the pack and zip tests: a pack file writer (exact header and
// directory bytes), a zip writer and lister over minizip, and the rows of a
// download list.
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace archivetest {

inline void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}
inline void putU64(std::string& out, uint64_t v) {
    putU32(out, static_cast<uint32_t>(v));
    putU32(out, static_cast<uint32_t>(v >> 32));
}

// One row of a download list ("filelist.bin"): the name's length (16
// bits), the name, the file's size and time.
inline std::string fileListRow(const std::string& name, uint32_t size, uint32_t time) {
    std::string row;
    row += static_cast<char>(name.size() & 0xFF);
    row += static_cast<char>(name.size() >> 8);
    row += name;
    putU32(row, size);
    putU32(row, time);
    return row;
}

inline std::string deflated(const std::string& bytes) {
    uLongf size = compressBound(bytes.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    out.resize(size);
    return out;
}

struct PackEntry {
    std::string name;
    std::string bytes;     // the file's bytes (before compression)
    bool compress = false;
    // Overrides for broken entries (-1: computed).
    int64_t offset = -1;
    int64_t stored = -1;
    int64_t unpacked = -1;
};

// A whole pack: header, the data areas, then the directory.
inline std::string buildPack(uint32_t version, const std::vector<PackEntry>& entries) {
    std::string data;
    std::string directory;
    for (const PackEntry& e : entries) {
        const std::string stored = e.compress ? deflated(e.bytes) : e.bytes;
        const uint64_t offset = e.offset >= 0 ? uint64_t(e.offset) : 24 + data.size();
        data += stored;
        putU32(directory, static_cast<uint32_t>(e.name.size()));
        directory += e.name;
        directory += static_cast<char>(e.compress ? 1 : 0);
        if (version == 0)
            putU32(directory, static_cast<uint32_t>(offset));
        else
            putU64(directory, offset);
        putU32(directory, static_cast<uint32_t>(e.stored >= 0 ? e.stored : int64_t(stored.size())));
        putU32(directory, static_cast<uint32_t>(e.unpacked >= 0 ? e.unpacked : int64_t(e.bytes.size())));
    }
    std::string pack = "HAL";
    pack += '\0';
    putU32(pack, version);
    const uint64_t directoryOffset = 24 + data.size();
    if (version == 0) {
        putU32(pack, static_cast<uint32_t>(directoryOffset));
        putU32(pack, static_cast<uint32_t>(directory.size()));
        putU64(pack, 0);
    } else {
        putU64(pack, directoryOffset);
        putU32(pack, static_cast<uint32_t>(directory.size()));
        putU32(pack, 0);
    }
    return pack + data + directory;
}

// Writes a zip archive with the given entries (a name ending in "/" is a folder).
inline bool writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return false;
    bool ok = true;
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info{};
        ok = ok && zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       Z_DEFAULT_COMPRESSION) == ZIP_OK;
        if (ok && !bytes.empty()) ok = zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
        ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Every entry of an archive with its bytes, in archive order; empty when it
// does not open.
inline std::vector<std::pair<std::string, std::string>> readZip(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> out;
    unzFile zip = unzOpen(path.c_str());
    if (zip == nullptr) return out;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        char name[260];
        unz_file_info info;
        unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        std::string bytes;
        if (unzOpenCurrentFile(zip) == UNZ_OK) {
            char chunk[4096];
            for (int got; (got = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0;) bytes.append(chunk, size_t(got));
            unzCloseCurrentFile(zip);
        }
        out.emplace_back(name, bytes);
    }
    unzClose(zip);
    return out;
}

}  // namespace archivetest
