// chosen-name-seeds <corpus folder>: writes the fuzz targets' inputs whose
// names share one value of a fixed string hash (tests/support/ChosenNames.h)
// into <corpus folder>/<target>/: packs and zips with names chosen against
// the folder index's old hash and against the standard library's, a
// download list, and a string table. Each input holds as many names as fit
// the fuzz size limit.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChosenNames.h"
#include "tests/vfs/ArchiveTestSupport.h"

namespace {

constexpr size_t kLimit = 256 * 1024;  // the fuzz runs' input size limit

std::vector<std::string> folderNames(size_t count) { return chosen::namesSharingOneHash<chosen::TreeIndexHash>(count); }
std::vector<std::string> pathNames(size_t count, const char* prefix) {
    return chosen::namesSharingOneHash<chosen::StdStringHash>(count, prefix);
}

bool save(const std::filesystem::path& path, const std::string& bytes) {
    if (bytes.size() > kLimit) {
        std::fprintf(stderr, "%s: %zu bytes, more than the limit\n", path.c_str(), bytes.size());
        return false;
    }
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string pack(const std::vector<std::string>& names) {
    std::vector<archivetest::PackEntry> entries;
    for (const std::string& name : names) entries.push_back({"/" + name, "x"});
    return archivetest::buildPack(1, entries);
}

std::string zip(const std::vector<std::string>& names, const std::filesystem::path& scratch) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& name : names) entries.emplace_back(name, "x");
    if (!archivetest::writeZip(scratch.string(), entries)) return {};
    std::ifstream in(scratch, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(scratch);
    return bytes;
}

std::string fileList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += archivetest::fileListRow("/" + name, 1, 1700000000);
    return list;
}

// The string-table target's first byte 0 picks the string table.
std::string stringTable(const std::vector<std::string>& keys) {
    std::string xml(1, '\0');
    xml += "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n";
    for (const std::string& key : keys) xml += "<string id=\"" + key + "\" str=\"x\"/>\n";
    return xml + "</root>\n";
}

// As many of the names as the input built by make can hold within the limit.
template <class Make>
std::string fitted(std::vector<std::string> names, Make make) {
    std::string bytes = make(names);
    while (bytes.size() > kLimit) {
        names.resize(names.size() * kLimit / bytes.size() * 99 / 100);
        bytes = make(names);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: chosen-name-seeds <corpus folder>\n");
        return 2;
    }
    const std::filesystem::path corpus = argv[1];
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "chosen-name-seeds.zip";
    const auto zipped = [&](const std::vector<std::string>& names) { return zip(names, scratch); };
    const bool ok =
        save(corpus / "vfs_pack" / "chosen-names-folder-index", fitted(folderNames(8000), pack)) &&
        save(corpus / "vfs_pack" / "chosen-names-entry-map", fitted(pathNames(8000, "/"), pack)) &&
        save(corpus / "vfs_zip" / "chosen-names-folder-index", fitted(folderNames(3000), zipped)) &&
        save(corpus / "vfs_zip" / "chosen-names-paths", fitted(pathNames(3000, "/"), zipped)) &&
        save(corpus / "remote_filelist" / "chosen-names-folder-index", fitted(folderNames(10000), fileList)) &&
        save(corpus / "game_tables" / "chosen-names-string-keys", fitted(pathNames(8000, ""), stringTable));
    return ok ? 0 : 1;
}
