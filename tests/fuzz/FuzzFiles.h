#pragma once
// Fuzz targets whose input is a file of the kernel's file tree: a temporary
// host folder is mounted once per mount point, and each input is written
// there under the given name, or split into the files of a folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "kernel/server/KernelApi.h"
#include "vfs/KernelFiles.h"

namespace fuzzing {

// The host folder mounted on the mount point (made and mounted on first use).
inline const std::string& fuzzHostFolder(const char* mount) {
    static std::map<std::string, std::string> folders;
    auto found = folders.find(mount);
    if (found != folders.end()) return found->second;
    vexel::kernel::l3Kernel_GetServer();
    char folder[] = "/tmp/fuzz_files_XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    vexel::kernel::l3Kernel_CreateDirectory(mount);
    if (!vexel::kernel::l3Kernel_Mount(mount, vexel::kernel::kMountHostFolder, folder)) std::abort();
    return folders.emplace(mount, folder).first->second;
}

// Writes the bytes to <mount>/<name> and returns that path in the tree.
inline std::string writeFuzzFile(const char* mount, const char* name, const uint8_t* data, size_t size) {
    std::ofstream out(fuzzHostFolder(mount) + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return std::string(mount) + "/" + name;
}

// The input as a folder of files, one input reaching a file and what it
// names: the bytes up to the first "\n#file <name>\n" are the first file
// (firstName), each such line starts another. Names are kept to letters,
// digits, '_', '-' and '.' (not "." or ".."), at most 64 of them; a part
// with another name is dropped. The folder holds nothing else: what an
// earlier input wrote is removed first.
inline void writeFuzzFolder(const char* mount, const char* firstName, const uint8_t* data, size_t size) {
    const std::string& folder = fuzzHostFolder(mount);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kMarker = "\n#file ";
    std::string name = firstName;
    size_t at = 0;
    while (true) {
        const size_t next = all.find(kMarker, at);
        const std::string_view part = all.substr(at, next == std::string_view::npos ? all.npos : next - at);
        const bool named = !name.empty() && name.size() <= 64 && name != "." && name != ".." &&
                           name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                  "0123456789_-.") == std::string::npos;
        if (named) {
            std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
            out.write(part.data(), std::streamsize(part.size()));
        }
        if (next == std::string_view::npos) break;
        const size_t nameStart = next + kMarker.size();
        const size_t nameEnd = all.find('\n', nameStart);
        if (nameEnd == std::string_view::npos) break;
        name.assign(all.substr(nameStart, nameEnd - nameStart));
        at = nameEnd + 1;
    }
}

}  // namespace fuzzing
