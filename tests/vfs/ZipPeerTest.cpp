// The zip file system against archives made by outside tools: Info-ZIP's
// `zip` (stored, deflated, zip64, streamed) and Python's `zipfile`
// (backslash and duplicate names), each mounted, read, written and
// unmounted, then checked by Info-ZIP's `unzip -t` and `unzip -p`; cut and
// corrupted copies must fail the mount and stay as they were.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

#include "ArchiveTestSupport.h"
#include "VfsTestSupport.h"
#include "kernel/LogCapture.h"
#include "support/TestSupport.h"
#include "vfs/File.h"
#include "vfs/FileSystem.h"
#include "vfs/ZipFS.h"

namespace {

using ferro::test::ScopedLogCapture;
using ferro::test::TempDir;
using vexel::kernel::kMountZip;
using vexel::kernel::kOpenRead;
using vexel::kernel::kOpenUpdate;
using vexel::kernel::kOpenWrite;
using vexel::kernel::l3File;
using vexel::kernel::l3FileSystem;
using vexel::kernel::l3ZipFS;
using vfstest::listing;
using vfstest::readFile;
using vfstest::writeFile;
namespace fs = std::filesystem;

struct Ran {
    int status = -1;
    std::string out;
};

// Runs a shell command line (paths in it are our own temp paths) and
// collects its standard output.
Ran run(const std::string& command) {
    Ran result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char chunk[65536];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.out.append(chunk, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

bool havePeers() {
    return run("command -v zip && command -v unzip && command -v python3").status == 0;
}

// unzip -t over the whole archive: true when every entry tests OK.
bool unzipTests(const fs::path& archive) { return run("unzip -tqq " + quoted(archive) + " >/dev/null 2>&1").status == 0; }

// One entry's bytes through unzip -p (names are matched literally).
std::string unzipBytes(const fs::path& archive, const std::string& name) {
    return run("unzip -p -C " + quoted(archive) + " '" + name + "' 2>/dev/null").out;
}

// Runs a Python snippet with the archive path as sys.argv[1].
Ran python(const std::string& code, const fs::path& archive) {
    return run("python3 -c '" + code + "' " + quoted(archive) + " 2>&1");
}

std::string randomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

class ZipPeers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(havePeers()) << "zip, unzip or python3 is not installed (scripts/install-deps.sh installs them)";
        // The tree the zip tool packs: nested folders, mixed case, a binary
        // file larger than one copy block, a compressible one, an empty one.
        files = {{"Readme.TXT", "top level\r\n"},
                 {"Data/Sub/MiXeD.Txt", "mixed case name"},
                 {"Data/Sub/deeper/noise.bin", randomBytes(70000, 7)},
                 {"Data/text.txt", std::string(100000, 'a') + "tail"},
                 {"Data/empty.txt", ""}};
        for (const auto& [name, bytes] : files) dir.write("src/" + name, bytes);
    }

    // Makes an archive of src with the zip tool; the options go before the
    // archive name.
    fs::path zipTool(const std::string& name, const std::string& options) {
        const fs::path archive = dir.path() / name;
        const Ran made = run("cd " + quoted(dir.path() / "src") + " && zip -q -r " + options + " " + quoted(archive) +
                             " . 2>&1");
        EXPECT_EQ(made.status, 0) << made.out;
        return archive;
    }

    // Mounts the archive, checks every file against the source, changes it
    // (a new file, an updated one, a removed one) and unmounts; then the zip
    // tools check the result.
    void roundTrip(const fs::path& archive, const std::string& label) {
        SCOPED_TRACE(label);
        {
            l3FileSystem tree;
            ASSERT_TRUE(tree.CreateDirectory("/z"));
            ASSERT_TRUE(tree.MountVFS("/z", kMountZip, archive.string().c_str()));
            EXPECT_EQ(listing(tree, "/z/data/SUB"), (std::vector<std::string>{".", "..", "MiXeD.Txt", "deeper"}));
            for (const auto& [name, bytes] : files) EXPECT_EQ(readFile(tree, ("/z/" + name).c_str()), bytes) << name;
            EXPECT_EQ(readFile(tree, "/z/DATA/sub/mixed.txt"), "mixed case name");
            // Reading again costs no more than the first time and gives the same.
            EXPECT_EQ(readFile(tree, "/z/Data/Sub/deeper/noise.bin"), files["Data/Sub/deeper/noise.bin"]);

            ASSERT_TRUE(writeFile(tree, "/z/Data/new.txt", "written through the mount"));
            l3File* update = tree.Open("/z/Readme.TXT", kOpenWrite | kOpenUpdate);
            ASSERT_NE(update, nullptr);
            update->Seek(0, vexel::kernel::kSeekEnd);
            EXPECT_EQ(update->Write("more\r\n", 6), 6);
            tree.Close(update);
            EXPECT_TRUE(tree.Remove("/z/Data/empty.txt"));
            EXPECT_TRUE(tree.UnmountVFS("/z"));
        }
        EXPECT_TRUE(unzipTests(archive));
        EXPECT_EQ(unzipBytes(archive, "Readme.TXT"), "top level\r\nmore\r\n");
        EXPECT_EQ(unzipBytes(archive, "Data/new.txt"), "written through the mount");
        EXPECT_EQ(unzipBytes(archive, "Data/Sub/deeper/noise.bin"), files["Data/Sub/deeper/noise.bin"]);
        EXPECT_EQ(unzipBytes(archive, "Data/text.txt"), files["Data/text.txt"]);
        EXPECT_EQ(unzipBytes(archive, "Data/Sub/MiXeD.Txt"), "mixed case name");
        EXPECT_EQ(run("unzip -Z1 " + quoted(archive) + " 'Data/empty.txt' 2>/dev/null").status, 11);  // no such entry
        // And it mounts again with the same files.
        l3ZipFS again(archive.string().c_str());
        EXPECT_EQ(readFile(again, "/Data/new.txt"), "written through the mount");
        EXPECT_EQ(readFile(again, "/data/text.txt"), files["Data/text.txt"]);
    }

    TempDir dir;
    std::map<std::string, std::string> files;
};

TEST_F(ZipPeers, InfoZipArchivesRoundTrip) {
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"stored.zip", "-0"},
        {"deflated.zip", "-9"},
        {"zip64.zip", "-fz"},        // every entry carries zip64 sizes
        {"zip64-stored.zip", "-fz -0"},
    };
    for (const auto& [name, options] : kinds) roundTrip(zipTool(name, options), name);

    // Written to a pipe: local headers without sizes, data descriptors after the data.
    const fs::path piped = dir.path() / "piped.zip";
    ASSERT_EQ(run("cd " + quoted(dir.path() / "src") + " && zip -q -r -fz - . > " + quoted(piped)).status, 0);
    roundTrip(piped, "piped.zip");
}

TEST_F(ZipPeers, Zip64EntriesAreCheckedAgainstTheirCrc) {
    // With zip64 sizes minizip cannot check the CRC itself; a changed byte in
    // a stored entry is seen by nothing else.
    const fs::path archive = zipTool("zip64-stored.zip", "-fz -0");
    std::string bytes;
    {
        std::ifstream in(archive, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t at = bytes.find("mixed case name");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'M';
    const std::string path = dir.write("changed.zip", bytes).string();
    l3ZipFS zip(path.c_str());
    ScopedLogCapture log;
    EXPECT_EQ(readFile(zip, "/Data/Sub/MiXeD.Txt"), "<none>");
    EXPECT_EQ(log.count("entry <Data/Sub/MiXeD.Txt> is broken"), 1);
    EXPECT_EQ(readFile(zip, "/Data/text.txt"), files["Data/text.txt"]);
}

TEST_F(ZipPeers, StreamedFromStandardInput) {
    // zip names a streamed entry "-" and marks it zip64 (the size is not
    // known in advance).
    const fs::path archive = dir.path() / "stdin.zip";
    const std::string text = files["Data/text.txt"];
    ASSERT_EQ(run("cat " + quoted(dir.path() / "src/Data/text.txt") + " | zip -q " + quoted(archive) + " -").status, 0);
    const fs::path piped = dir.path() / "stdin-piped.zip";
    ASSERT_EQ(run("cat " + quoted(dir.path() / "src/Data/Sub/deeper/noise.bin") + " | zip -q -fz - - > " + quoted(piped))
                  .status,
              0);
    for (const auto& [archivePath, bytes] : std::vector<std::pair<fs::path, std::string>>{
             {archive, text}, {piped, files["Data/Sub/deeper/noise.bin"]}}) {
        SCOPED_TRACE(archivePath.filename().string());
        {
            l3ZipFS zip(archivePath.string().c_str());
            EXPECT_EQ(readFile(zip, "/-"), bytes);
            ASSERT_TRUE(writeFile(zip, "/added.txt", "added"));
            zip.Flush();
            EXPECT_FALSE(zip.lastFlushFailed());
        }
        EXPECT_TRUE(unzipTests(archivePath));
        EXPECT_EQ(unzipBytes(archivePath, "-"), bytes);
        EXPECT_EQ(unzipBytes(archivePath, "added.txt"), "added");
    }
}

TEST_F(ZipPeers, PythonBackslashAndDuplicateNames) {
    const fs::path archive = dir.path() / "py.zip";
    const Ran made = python(
        "import sys, zipfile, warnings\n"
        "warnings.simplefilter(\"ignore\")\n"
        "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr(\"win\\\\dir\\\\file.txt\", \"backslashed\")\n"
        "    z.writestr(\"dup.txt\", \"first\")\n"
        "    z.writestr(\"other.txt\", \"other\")\n"
        "    z.writestr(\"dup.txt\", \"second\")\n"
        "    z.writestr(\"Case.txt\", \"upper\")\n"
        "    z.writestr(\"case.TXT\", \"lower\")\n"
        "    z.writestr(\"../outside.txt\", \"kept, never shown\")\n",
        archive);
    ASSERT_EQ(made.status, 0) << made.out;
    {
        l3FileSystem tree;
        ASSERT_TRUE(tree.CreateDirectory("/p"));
        ScopedLogCapture log;
        ASSERT_TRUE(tree.MountVFS("/p", kMountZip, archive.string().c_str()));
        EXPECT_EQ(log.count("hidden by a later entry"), 2);
        EXPECT_EQ(listing(tree, "/p"), (std::vector<std::string>{".", "..", "win", "dup.txt", "other.txt", "Case.txt"}));
        // Stored as "win\dir\file.txt", found by its tree path.
        EXPECT_EQ(readFile(tree, "/p/win/dir/file.txt"), "backslashed");
        // The later of two entries of one name is the file, as unpacking leaves it.
        EXPECT_EQ(readFile(tree, "/p/dup.txt"), "second");
        EXPECT_EQ(readFile(tree, "/p/CASE.txt"), "lower");
        ASSERT_TRUE(writeFile(tree, "/p/win/new.txt", "new"));
        EXPECT_TRUE(tree.UnmountVFS("/p"));
    }
    EXPECT_TRUE(unzipTests(archive));
    EXPECT_EQ(unzipBytes(archive, "win/dir/file.txt"), "backslashed");
    EXPECT_EQ(unzipBytes(archive, "win/new.txt"), "new");
    // Nothing was dropped: the hidden entries come along, each before the
    // entry that hides it, and the unusable name under its own name.
    const Ran names = python(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist():\n"
        "    if not i.is_dir(): print(i.filename, z.open(i).read().decode())\n",
        archive);
    EXPECT_EQ(names.out,
              "win/dir/file.txt backslashed\n"
              "win/new.txt new\n"
              "dup.txt first\n"
              "dup.txt second\n"
              "other.txt other\n"
              "Case.txt upper\n"
              "Case.txt lower\n"
              "../outside.txt kept, never shown\n");
}

TEST_F(ZipPeers, EntriesOverTheLimitStayRefusedAndAreCarriedOver) {
    // Streamed with zip64 sizes: the real size comes from the extra field
    // and is over the limit.
    const fs::path archive = dir.path() / "big.zip";
    const size_t size = vexel::kernel::kZipMaxEntry + 1000;
    ASSERT_EQ(run("head -c " + std::to_string(size) + " /dev/zero | zip -q -fz " + quoted(archive) + " -").status, 0);
    {
        l3ZipFS zip(archive.string().c_str());
        ScopedLogCapture log;
        EXPECT_EQ(zip.Open("/-", kOpenRead), nullptr);
        EXPECT_EQ(log.count("[l3ZipFS::Open] entry <-> is too large to extract."), 1);
        ASSERT_TRUE(writeFile(zip, "/small.txt", "small"));
        zip.Flush();
        EXPECT_FALSE(zip.lastFlushFailed());
    }
    EXPECT_TRUE(unzipTests(archive));
    EXPECT_EQ(unzipBytes(archive, "small.txt"), "small");
    EXPECT_EQ(run("unzip -p " + quoted(archive) + " - | wc -c").out, std::to_string(size) + "\n");
}

TEST_F(ZipPeers, EmptyArchiveMountsEmpty) {
    const fs::path archive = dir.path() / "empty.zip";
    ASSERT_EQ(python("import sys, zipfile\nzipfile.ZipFile(sys.argv[1], \"w\").close()\n", archive).status, 0);
    {
        l3ZipFS zip(archive.string().c_str());
        EXPECT_EQ(listing(zip, "/"), (std::vector<std::string>{".", ".."}));
        ASSERT_TRUE(writeFile(zip, "/first.txt", "first"));
    }
    EXPECT_TRUE(unzipTests(archive));
    EXPECT_EQ(unzipBytes(archive, "first.txt"), "first");
    // Emptied again, it is an empty archive again.
    {
        l3ZipFS zip(archive.string().c_str());
        EXPECT_TRUE(zip.Remove("/first.txt"));
        zip.Flush();
        EXPECT_FALSE(zip.lastFlushFailed());
        EXPECT_TRUE(writeFile(zip, "/second.txt", "second"));
        EXPECT_EQ(readFile(zip, "/second.txt"), "second");
        EXPECT_TRUE(zip.Remove("/second.txt"));
    }
    EXPECT_EQ(python("import sys, zipfile\nprint(len(zipfile.ZipFile(sys.argv[1]).namelist()))\n", archive).out, "0\n");
}

TEST_F(ZipPeers, CutAndCorruptedCopiesFailTheMountAndStayAsTheyWere) {
    const fs::path deflated = zipTool("deflated.zip", "-9");
    const fs::path zip64 = zipTool("zip64.zip", "-fz");
    for (const fs::path& source : {deflated, zip64}) {
        SCOPED_TRACE(source.filename().string());
        std::string bytes;
        {
            std::ifstream in(source, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        const size_t directory = bytes.find("PK\1\2");
        ASSERT_NE(directory, std::string::npos);
        const size_t second = bytes.find("PK\1\2", directory + 4);
        const size_t end = bytes.rfind("PK\5\6");
        std::vector<std::pair<std::string, std::string>> copies;
        // Every cut into the end records (the zip64 ones included), then
        // every fifth byte of the directory.
        const size_t records = bytes.size() - std::min(end, bytes.find("PK\6\6"));
        for (size_t cut = 1; cut < bytes.size() - directory; cut += cut <= records + 4 ? 1 : 5)
            copies.emplace_back("cut " + std::to_string(cut), bytes.substr(0, bytes.size() - cut));
        auto patched = [&](const char* what, size_t at, char value) {
            std::string copy = bytes;
            copy[at] = value;
            copies.emplace_back(what, copy);
        };
        patched("second record's signature", second + 1, 'X');
        patched("directory offset", end + 16, static_cast<char>(bytes[end + 16] + 1));
        patched("entry counts", end + 8, static_cast<char>(bytes[end + 8] + 1));
        copies.back().second[end + 10] = static_cast<char>(bytes[end + 10] + 1);
        patched("first record's name length", directory + 28, static_cast<char>(bytes[directory + 28] + 3));

        ScopedLogCapture log;
        l3FileSystem tree;
        tree.CreateDirectory("/b");
        for (const auto& [what, copy] : copies) {
            SCOPED_TRACE(what);
            const std::string path = dir.write("broken.zip", copy).string();
            EXPECT_FALSE(tree.MountVFS("/b", kMountZip, path.c_str()));
            EXPECT_EQ(dir.read("broken.zip"), copy);
        }
    }
}

}  // namespace
