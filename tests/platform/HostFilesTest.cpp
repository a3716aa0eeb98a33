/*
 * Tests a file layer that accepts paths in any letter case and with either separator on a
 * case-sensitive disk. The fixture fills a temporary folder with mixed-case names; tests reach it
 * through the layer with other spellings, then check the exact names and contents on the disk
 * directly through TempDir or std::filesystem. The cases cover lookup and its cache, whole-file
 * operations, open files with buffered and positioned access, and folders. Where diagnostics
 * matter, a DebugOutputCapture collects them for the time it is in scope.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/DebugOutput.h"
#include "platform/Environment.h"
#include "platform/HostFiles.h"
#include "platform/Thread.h"
#include "platform/Wait.h"
#include "support/TestSupport.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Gives a path the separators of a Windows caller. The letter case stays as it is, so a test
// combines this with its own spelling.
std::string backslashes(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// Each test starts with a fresh tree of three files whose names mix upper and lower case. Writing
// through tmp bypasses the layer under test, which lets a test play the part of another program.
class HostFiles : public ::testing::Test {
protected:
    void SetUp() override {
        root = tmp.path().string();
        tmp.write("Data/Scripts/Main.LUA", "main");
        tmp.write("Data/readme.txt", "readme");
        tmp.write("MiXeD/SubDir/File.Txt", "file");
    }
    // Joins text only. The relative part may use any spelling or separator, so the result serves
    // both as a query and as the expected real path.
    std::string at(const std::string& relative) const { return root + "/" + relative; }

    ferro::test::TempDir tmp;
    std::string root;
};

// Sets a folder's modification time an hour back, so its cached listing is
// trusted (the timestamp lies well before the listing was read).
void ageFolder(const std::string& folder) {
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // Drops the fraction of a second, steps back 3600 seconds and converts to nanoseconds, the
    // unit that setModificationTime takes.
    int64_t ns = (static_cast<int64_t>(st.st_mtim.tv_sec) - 3600) * 1000000000ll;
    ASSERT_TRUE(setModificationTime(folder, ns));
}

// Joins every thread; each must have ended with exit code 0.
void expectAllEndWithZero(std::vector<UniqueHandle>& threads) {
    for (auto& t : threads) {
        // The join comes first because an exit code is final only after the thread has ended. The
        // code starts at 9, so a call that writes nothing fails the check.
        joinThread(t.get());
        uint32_t code = 9;
        threadExitCode(t.get(), &code);
        EXPECT_EQ(code, 0u);
    }
}

}  // namespace

TEST_F(HostFiles, CaseInsensitiveLookupWithEitherSeparator) {
    struct Case {
        const char* query;
        const char* expected;  // relative to the root, real spelling
    };
    const Case cases[] = {
        {"Data/Scripts/Main.LUA", "Data/Scripts/Main.LUA"},
        {"data/scripts/main.lua", "Data/Scripts/Main.LUA"},
        {"DATA\\SCRIPTS\\MAIN.lua", "Data/Scripts/Main.LUA"},
        {"mixed\\subdir/file.txt", "MiXeD/SubDir/File.Txt"},
        {"MIXED\\.\\SubDir\\..\\SUBDIR\\FILE.TXT", "MiXeD/SubDir/File.Txt"},
        // Missing parts keep the given spelling below the resolved folders.
        {"data\\New\\Thing.txt", "Data/New/Thing.txt"},
    };
    for (const Case& c : cases) {
        // The query has backslashes in its root as well, yet the result is expected with forward
        // slashes throughout.
        EXPECT_EQ(resolvePath(backslashes(root) + "\\" + c.query), at(c.expected)) << c.query;
    }
    FileAttributes a = fileAttributes(backslashes(root) + "\\DATA\\scripts\\MAIN.LUA");
    EXPECT_TRUE(a.exists);
    EXPECT_FALSE(a.isDirectory);
    // Four bytes is the length of "main", which shows that the attributes belong to the file with
    // the other spelling.
    EXPECT_EQ(a.size, 4u);
    EXPECT_TRUE(isDirectory(at("MIXED/subdir")));
    EXPECT_FALSE(fileExists(at("data/scripts/other.lua")));
    std::string text;
    ASSERT_TRUE(readWholeFile(at("DATA/README.TXT"), &text));
    EXPECT_EQ(text, "readme");
}

// Three names that differ only in case sit in one folder. Upper-case letters have smaller byte
// values, so the order is ABC, Abc, abc, and a query for "aBC", which matches none exactly, has to
// give ABC each time.
TEST_F(HostFiles, ExactSpellingWinsAndAmbiguityIsStable) {
    tmp.write("Twin/abc", "lower");
    tmp.write("Twin/ABC", "upper");
    tmp.write("Twin/Abc", "mixed");
    EXPECT_EQ(resolvePath(at("twin/Abc")), at("Twin/Abc"));
    EXPECT_EQ(resolvePath(at("twin/abc")), at("Twin/abc"));
    // No exact match: the byte-wise smallest spelling.
    EXPECT_EQ(resolvePath(at("twin/aBC")), at("Twin/ABC"));
}

TEST_F(HostFiles, CacheSeesChangesMadeHereAndElsewhere) {
    // A folder that was changed a moment ago would not have its listing trusted, and the cache
    // would then go untested. Every change inside the folder renews its time, so the ageing is
    // repeated before each of the following steps.
    ageFolder(at("Data"));
    EXPECT_FALSE(fileExists(at("data/NEW.TXT")));  // listing of Data is now cached
    // Created behind this layer's back: the folder's time moves on.
    tmp.write("Data/New.txt", "x");
    EXPECT_EQ(resolvePath(at("data/NEW.TXT")), at("Data/New.txt"));

    ageFolder(at("Data"));
    EXPECT_EQ(resolvePath(at("DATA/readme.TXT")), at("Data/readme.txt"));
    // Both paths name the folder in other spellings. The target's folder is resolved to Data,
    // while the new last part, which does not exist yet, keeps the spelling given here.
    ASSERT_TRUE(renameFile(at("data/README.txt"), at("DATA/Notes.md")));
    EXPECT_FALSE(fileExists(at("data/readme.txt")));
    EXPECT_EQ(resolvePath(at("data/NOTES.MD")), at("Data/Notes.md"));

    ageFolder(at("Data"));
    // This miss reads the listing of Data while it has no Sub. The folder created next must be
    // found all the same, so creating it has to make that listing out of date.
    EXPECT_FALSE(isDirectory(at("data/sub")));
    ASSERT_TRUE(createFolder(at("DATA\\Sub")));
    EXPECT_EQ(resolvePath(at("data/SUB")), at("Data/Sub"));
    auto file = HostFile::open(at("data/sub/Made.bin"), kFileWrite, Disposition::CreateNew);
    ASSERT_TRUE(file);
    // Closes the file before it is looked up on the disk and deleted.
    file.reset();
    // std::filesystem compares names exactly, so this proves that the file went into the existing
    // Data/Sub and not into a second folder called data/sub.
    EXPECT_TRUE(fs::exists(at("Data/Sub/Made.bin")));
    ASSERT_TRUE(deleteFile(at("DATA/SUB/made.BIN")));
    EXPECT_FALSE(fileExists(at("data/sub/made.bin")));
    ASSERT_TRUE(removeFolder(at("data/sub")));
    EXPECT_FALSE(fs::exists(at("Data/Sub")));
}

TEST_F(HostFiles, ListingHasDotsFirstThenCaseFoldedOrder) {
    for (const char* name : {"b.txt", "A.txt", "C2", "_x", "a.TXT"}) tmp.write(std::string("List/") + name, "12");
    // A folder made among the files shows that folders are not grouped apart: it sorts between
    // "b.txt" and "C2" by name alone.
    fs::create_directory(at("List/c"));
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(listFolder(backslashes(at("LIST")), &entries));
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    // Names compare as if in lower case, which puts "_" before the letters. "A.txt" and "a.TXT"
    // are then equal, and their bytes decide, upper case first. "c" precedes "C2" because it is
    // the shorter of two names with the same beginning.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "_x", "A.txt", "a.TXT", "b.txt", "c", "C2"}));
    EXPECT_TRUE(entries[0].isDirectory);
    EXPECT_TRUE(entries[1].isDirectory);
    EXPECT_TRUE(entries[6].isDirectory);
    EXPECT_FALSE(entries[5].isDirectory);
    EXPECT_EQ(entries[5].size, 2u);
    DebugOutputCapture capture;
    // The vector still holds the eight entries from before, so the next check shows that a failed
    // listing empties it.
    EXPECT_FALSE(listFolder(at("NoSuchFolder"), &entries));
    EXPECT_TRUE(entries.empty());
}

TEST_F(HostFiles, RenameFailsWhenTheTargetExists) {
    DebugOutputCapture capture;
    tmp.write("r/one.txt", "1");
    tmp.write("r/Two.txt", "2");
    EXPECT_FALSE(renameFile(at("r/one.txt"), at("r/Two.txt")));
    EXPECT_FALSE(renameFile(at("r/one.txt"), at("R/TWO.TXT")));  // exists in another case
    // Both files must keep their contents, since a plain POSIX rename would have silently replaced
    // the target.
    EXPECT_EQ(tmp.read("r/one.txt"), "1");
    EXPECT_EQ(tmp.read("r/Two.txt"), "2");
    EXPECT_FALSE(renameFile(at("r/missing.txt"), at("r/x.txt")));
    // A change of case of the same entry is allowed.
    ASSERT_TRUE(renameFile(at("r/one.txt"), at("r/ONE.txt")));
    EXPECT_TRUE(fs::exists(at("r/ONE.txt")));
    EXPECT_FALSE(fs::exists(at("r/one.txt")));
    // Moving a folder into another.
    ASSERT_TRUE(createFolder(at("r/Target")));
    // The target folder is found under its real name Target, the new last part stays "Moved", and
    // everything below the moved folder goes with it.
    ASSERT_TRUE(renameFile(at("MIXED"), at("r/target/Moved")));
    EXPECT_EQ(tmp.read("r/Target/Moved/SubDir/File.Txt"), "file");
    EXPECT_NE(capture.text().find("[platform::renameFile] target exists"), std::string::npos);
}

TEST_F(HostFiles, ReplaceContentsSwapsTheWholeFileOrNothing) {
    DebugOutputCapture capture;
    // An existing file found in another case spelling is replaced in place.
    ASSERT_TRUE(replaceFileContents(at("DATA/README.TXT"), "new text"));
    EXPECT_EQ(tmp.read("Data/readme.txt"), "new text");
    // Empty contents are valid and still have to create the file.
    ASSERT_TRUE(replaceFileContents(at("Data/fresh.xml"), ""));
    EXPECT_TRUE(fs::exists(at("Data/fresh.xml")));
    // A missing folder: nothing written, no temporary file left behind.
    EXPECT_FALSE(replaceFileContents(at("Nowhere/file.txt"), "x"));
    std::vector<std::string> names;
    // The iterator gives no fixed order, hence the sort, which compares bytes and so puts
    // "Scripts" before the lower-case names. Exactly three names means that the two successful
    // replacements left no helper file in Data.
    for (const auto& entry : fs::directory_iterator(at("Data"))) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Scripts", "fresh.xml", "readme.txt"}));
}

TEST_F(HostFiles, CopyOverwritesAndKeepsTheModificationTime) {
    tmp.write("c/src.bin", std::string(100000, 'a'));
    // The target has other contents and another spelling than the one used in the copy, so a wrong
    // lookup would leave this file untouched and make a second one.
    tmp.write("c/Dst.bin", "old contents that are longer than nothing");
    // 1,500,000,000 seconds in nanoseconds is 1.5e18, which fits into a signed 64-bit number.
    const int64_t when = 1500000000ll * 1000000000ll;
    ASSERT_TRUE(setModificationTime(at("c/src.bin"), when));
    ASSERT_TRUE(copyFile(at("C/SRC.BIN"), at("c/dst.bin")));
    EXPECT_EQ(tmp.read("c/Dst.bin"), std::string(100000, 'a'));
    EXPECT_FALSE(fs::exists(at("c/dst.bin")));  // the existing spelling was used
    EXPECT_EQ(fileAttributes(at("c/dst.bin")).modifiedNs, when);
    ASSERT_TRUE(copyFile(at("c/src.bin"), at("c/New.bin")));
    EXPECT_EQ(fileAttributes(at("c/new.bin")).size, 100000u);
    DebugOutputCapture capture;
    // Opening the target of such a copy for writing would empty the source before it was read; the
    // unchanged size afterwards shows that the refusal came first.
    EXPECT_FALSE(copyFile(at("c/src.bin"), at("C/Src.Bin")));  // the same file
    EXPECT_EQ(fileAttributes(at("c/src.bin")).size, 100000u);
    EXPECT_FALSE(copyFile(at("c/none.bin"), at("c/x.bin")));
    EXPECT_FALSE(copyFile(at("c"), at("c/x.bin")));  // folders are not copied
}

TEST_F(HostFiles, MakeWritableAddsTheOwnersWriteBitOnly) {
    tmp.write("w/ro.txt", "x");
    ASSERT_EQ(::chmod(at("w/ro.txt").c_str(), 0444), 0);
    ASSERT_TRUE(makeWritable(at("W/RO.TXT")));  // found whatever its spelling
    struct stat st {};
    ASSERT_EQ(::stat(at("w/ro.txt").c_str(), &st), 0);
    // The mask removes the file type and leaves the permission bits. From 0444 only the owner's
    // write bit, 0200, is added, which gives 0644; group and others get nothing.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_TRUE(makeWritable(at("w/ro.txt")));  // already writable
    ASSERT_EQ(::stat(at("w/ro.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_FALSE(makeWritable(at("w/none.txt")));
    EXPECT_FALSE(makeWritable(at("w")));  // folders are left alone
}

TEST_F(HostFiles, TextModeTurnsCrLfIntoLf) {
    // "\r\n" pairs, a lone '\r', "\r\r\n", and a '\r' as the last byte.
    const std::string raw = "a\r\nb\r\r\nc\rd\n\r\ne\r";
    // Only a '\r' directly before a '\n' is dropped, and only one of them: "b\r\r\n" becomes
    // "b\r\n". The lone '\r' after "c" and the one at the very end stay.
    const std::string expected = "a\nb\r\nc\rd\n\ne\r";
    tmp.write("t.txt", raw);
    std::string text;
    ASSERT_TRUE(readWholeFile(at("T.TXT"), &text, true));
    EXPECT_EQ(text, expected);
    ASSERT_TRUE(readWholeFile(at("t.txt"), &text, false));
    EXPECT_EQ(text, raw);
    // Every read size, so pairs straddle reads.
    for (size_t chunk = 1; chunk <= 4; ++chunk) {
        // With a chunk of 1 no call has room for a whole pair: a read that meets the '\r' has to
        // look at the next byte and hand out the '\n' in its place.
        auto file = HostFile::openMode(at("t.txt"), "rt");
        ASSERT_TRUE(file);
        std::string got;
        char buf[8];
        while (size_t n = file->read(buf, chunk)) got.append(buf, n);
        EXPECT_EQ(got, expected) << "chunk " << chunk;
        // The loop stops at the first read that returns 0, and only then must the end be reported.
        EXPECT_TRUE(file->atEnd());
    }
    // A pair across the internal 64 KiB buffer boundary.
    std::string big(65535, 'x');
    // The '\r' lands at offset 65535, the last byte of the first 64 KiB, and its '\n' at 65536,
    // the first byte of the next block.
    big += "\r\nend";
    tmp.write("big.txt", big);
    ASSERT_TRUE(readWholeFile(at("big.txt"), &text, true));
    EXPECT_EQ(text, std::string(65535, 'x') + "\nend");
}

TEST_F(HostFiles, OpenModes) {
    struct Case {
        const char* mode;
        bool opens;
    };
    // The '+' and the 'b' or 't' may come in either order. A mode is refused when it is empty,
    // starts with an unknown letter or carries one further on.
    const Case cases[] = {{"rb", true}, {"rt", true}, {"r", true}, {"r+b", true}, {"rb+", true},
                          {"wb", true}, {"w+t", true}, {"w+", true}, {"a+b", true}, {"a+t", true},
                          {"", false}, {"x", false}, {"rq", false}};
    DebugOutputCapture capture;
    for (const Case& c : cases) {
        // Written anew for each case, because the "w" modes empty the file.
        tmp.write("m.txt", "abc");
        auto file = HostFile::openMode(at("M.txt"), c.mode);
        EXPECT_EQ(file != nullptr, c.opens) << c.mode;
    }
    tmp.write("m.txt", "abc");
    {
        // The inner block closes the file at its end, so the contents are checked after everything
        // has been written out.
        auto file = HostFile::openMode(at("m.txt"), "a+b");
        ASSERT_TRUE(file->write("de", 2));
        EXPECT_FALSE(file->writeAt(0, "z", 1));  // append mode only appends
    }
    EXPECT_EQ(tmp.read("m.txt"), "abcde");
    {
        auto file = HostFile::openMode(at("m.txt"), "r+b");
        char c = 0;
        ASSERT_EQ(file->read(&c, 1), 1u);
        EXPECT_EQ(c, 'a');
        EXPECT_EQ(file->tell(), 1);
        // Reading one byte may have filled a larger buffer, yet the write must go to offset 1,
        // where the caller stands. "abcde" therefore becomes "aXcde", with the position at 2.
        ASSERT_TRUE(file->write("X", 1));  // at the position after the read
        EXPECT_EQ(file->tell(), 2);
    }
    EXPECT_EQ(tmp.read("m.txt"), "aXcde");
    { auto file = HostFile::openMode(at("m.txt"), "wb"); }
    EXPECT_EQ(tmp.read("m.txt"), "");
    EXPECT_FALSE(HostFile::openMode(at("nothere.txt"), "rb"));
    EXPECT_FALSE(HostFile::open(at("Data"), kFileRead, Disposition::OpenExisting));
}

TEST_F(HostFiles, DispositionsPositionedWritesAndEndOfFile) {
    DebugOutputCapture capture;
    // OpenExisting must not create the file. OpenAlways then does, and CreateNew is refused
    // afterwards because p.bin already exists, though in another spelling.
    EXPECT_FALSE(HostFile::open(at("p.bin"), kFileWrite, Disposition::OpenExisting));
    auto file = HostFile::open(at("p.bin"), kFileRead | kFileWrite, Disposition::OpenAlways);
    ASSERT_TRUE(file);
    EXPECT_FALSE(HostFile::open(at("P.BIN"), kFileWrite, Disposition::CreateNew));
    // A write past 4 GiB makes a sparse file with a 64-bit size.
    const uint64_t far = (1ull << 32) + 10;
    // The offset is 4294967306; cut to 32 bits it would be 10, and the size check below would
    // fail.
    ASSERT_TRUE(file->writeAt(far, "xyz", 3));
    EXPECT_EQ(file->size(), static_cast<int64_t>(far + 3));
    EXPECT_EQ(file->tell(), 0);  // positioned writes leave the position alone
    // Positioned reads: fewer bytes at the end, none past it, position kept.
    char window[8] = {};
    // Eight bytes are asked for, but only the two at far + 1 and far + 2 remain before the end.
    EXPECT_EQ(file->readAt(far + 1, window, sizeof window), 2u);
    EXPECT_EQ(std::string(window, 2), "yz");
    EXPECT_EQ(file->readAt(far + 3, window, sizeof window), 0u);
    EXPECT_EQ(file->tell(), 0);
    ASSERT_TRUE(file->seek(static_cast<int64_t>(far), SeekOrigin::Begin));
    char got[3] = {};
    ASSERT_EQ(file->read(got, 3), 3u);
    EXPECT_EQ(std::string(got, 3), "xyz");
    ASSERT_TRUE(file->seek(4, SeekOrigin::Begin));
    // The end of the file moves to the current position, so the seek before it decides the size: 4
    // cuts the large file down, and 100 later extends it.
    ASSERT_TRUE(file->setEndOfFile());
    EXPECT_EQ(file->size(), 4);
    ASSERT_TRUE(file->seek(0, SeekOrigin::End));
    EXPECT_EQ(file->tell(), 4);
    ASSERT_TRUE(file->seek(100, SeekOrigin::Begin));
    ASSERT_TRUE(file->setEndOfFile());  // extends
    EXPECT_EQ(file->size(), 100);
    // Set through the open file and checked after closing, so closing must not replace the time.
    ASSERT_TRUE(file->setModificationTime(1234567890ll * 1000000000ll));
    file.reset();
    EXPECT_EQ(fileAttributes(at("p.bin")).modifiedNs, 1234567890ll * 1000000000ll);
    auto truncated = HostFile::open(at("p.bin"), kFileWrite, Disposition::CreateAlways);
    ASSERT_TRUE(truncated);
    // CreateAlways opens the existing file and empties it: its size goes from 100 to 0.
    EXPECT_EQ(truncated->size(), 0);
}

TEST_F(HostFiles, DisjointRangesFromSeveralThreads) {
    constexpr int kThreads = 4;
    constexpr size_t kRange = 50000;
    // The file has to exist before the threads start, since each of them opens it with
    // OpenExisting.
    auto create = HostFile::open(at("ranges.bin"), kFileWrite, Disposition::CreateAlways);
    ASSERT_TRUE(create);
    std::vector<UniqueHandle> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(startThread([this, t] {
            // Every thread has its own HostFile and writes 50 blocks of 1000 bytes at explicit
            // offsets. Thread 2, for example, fills bytes 100000 to 149999 with 'c'. Exit code 1
            // means a failed open, 2 a failed write.
            auto file = HostFile::open(at("ranges.bin"), kFileWrite, Disposition::OpenExisting);
            if (!file) return 1u;
            std::string block(1000, static_cast<char>('a' + t));
            for (size_t off = 0; off < kRange; off += block.size())
                if (!file->writeAt(t * kRange + off, block.data(), block.size())) return 2u;
            return 0u;
        }));
    }
    expectAllEndWithZero(threads);
    std::string all = tmp.read("ranges.bin");
    // The exact size and one unbroken letter per range show that no block was lost or written over
    // a neighbour's range.
    ASSERT_EQ(all.size(), kThreads * kRange);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(all.substr(t * kRange, kRange), std::string(kRange, static_cast<char>('a' + t)));
}

TEST_F(HostFiles, FoldersAndPaths) {
    DebugOutputCapture capture;
    EXPECT_FALSE(createFolder(at("data")));              // exists (as "Data")
    EXPECT_FALSE(createFolder(at("none/deeper")));       // parent missing
    EXPECT_FALSE(removeFolder(at("data")));              // not empty
    EXPECT_FALSE(deleteFile(at("data")));                // a folder
    EXPECT_FALSE(deleteFile(at("data/missing.txt")));
    // The current directory belongs to the whole process, so it is saved here and put back at the
    // end; otherwise later tests would start inside a temporary folder.
    const std::string before = currentDirectory();
    ASSERT_TRUE(setCurrentDirectory(backslashes(at("mixed\\SUBDIR"))));
    EXPECT_EQ(currentDirectory(), at("MiXeD/SubDir"));
    struct Case {
        const char* in;
        std::string out;
    };
    const Case cases[] = {
        {"x.txt", at("MiXeD/SubDir/x.txt")},
        {"a\\b\\..\\c", at("MiXeD/SubDir/a/c")},
        {"..\\..", root},
        {"/x/./y/../z/", "/x/z"},
        {"\\..\\..", "/"},
        {"", ""},
        // Absolute paths: ones already in the result's form come back as
        // they are, the others are folded.
        {"/", "/"},
        {"/a/b.txt", "/a/b.txt"},
        {"/a/.hidden/..x/x..", "/a/.hidden/..x/x.."},
        {"/a//b", "/a/b"},
        {"/a/b/", "/a/b"},
        {"/a/b/.", "/a/b"},
        {"/a/b/..", "/a"},
        {"/./a", "/a"},
        {"/a\\b", "/a/b"},
    };
    // fullPath works on the text of the path: most of the names in the table do not exist.
    // Relative paths are joined to the current directory, ".." at the top stays at "/", and names
    // such as "..x" or ".hidden" are ordinary names, not steps.
    for (const Case& c : cases) EXPECT_EQ(fullPath(c.in), c.out) << c.in;
    // Unlike fullPath, resolvePath also corrects the letter case, here for a relative name in the
    // current directory.
    EXPECT_EQ(resolvePath("FILE.TXT"), at("MiXeD/SubDir/File.Txt"));
    ASSERT_TRUE(setCurrentDirectory(before));
    EXPECT_FALSE(setCurrentDirectory(at("nowhere")));
}

// A caller that makes its folder each time it writes there (a screenshot,
// say) finds it there the second time: that is a false result, never a
// diagnostic line. A file in the folder's place, or a missing parent, is a
// real failure and says so.
TEST_F(HostFiles, AFolderThatIsThereAlreadyFailsQuietly) {
    {
        // This capture covers only the calls of the inner block, so the comparison with an empty
        // text is strict: one line from any of the three calls would fail it.
        DebugOutputCapture capture;
        ASSERT_TRUE(createFolder(at("Shots")));
        EXPECT_FALSE(createFolder(at("Shots")));
        EXPECT_FALSE(createFolder(at("SHOTS\\")));  // in another spelling
        EXPECT_EQ(capture.text(), "");
    }
    EXPECT_TRUE(isDirectory(at("shots")));
    struct Case {
        const char* path;
        const char* said;
    };
    const Case failures[] = {
        {"data/readme.txt", "readme.txt: File exists"},
        {"none/deeper", "none/deeper: No such file or directory"},
    };
    for (const Case& c : failures) {
        // A new capture for each case ties the message to this one call. Both the prefix and the
        // system's reason must be there, so the two kinds of failure can be told apart.
        DebugOutputCapture one;
        EXPECT_FALSE(createFolder(at(c.path))) << c.path;
        EXPECT_NE(one.text().find("[platform::createFolder] "), std::string::npos) << c.path;
        EXPECT_NE(one.text().find(c.said), std::string::npos) << one.text();
    }
}

TEST(HostFolders, WellKnownFolders) {
    auto saved = [](const char* name) { return environmentVariable(name); };
    // A variable that was not set before is saved as an empty optional and restored with a null
    // pointer, which removes it again. Setting it to an empty string would not be the same state.
    auto restore = [](const char* name, const std::optional<std::string>& v) {
        setEnvironmentVariable(name, v ? v->c_str() : nullptr);
    };
    auto tmpdir = saved("TMPDIR");
    auto xdg = saved("XDG_DATA_HOME");
    auto home = saved("HOME");
    setEnvironmentVariable("TMPDIR", "/var/tmp");
    // The temporary folder comes back with a slash at its end, whether or not the variable had
    // one, while the application data folder loses a trailing slash.
    EXPECT_EQ(tempFolder(), "/var/tmp/");
    setEnvironmentVariable("TMPDIR", nullptr);
    EXPECT_EQ(tempFolder(), "/tmp/");
    setEnvironmentVariable("XDG_DATA_HOME", "/srv/data/");
    EXPECT_EQ(appDataFolder(), "/srv/data");
    // A relative path in this variable does not count, so the result falls back to a folder below
    // HOME.
    setEnvironmentVariable("XDG_DATA_HOME", "relative/ignored");
    setEnvironmentVariable("HOME", "/home/someone");
    EXPECT_EQ(appDataFolder(), "/home/someone/.local/share");
    restore("TMPDIR", tmpdir);
    restore("XDG_DATA_HOME", xdg);
    restore("HOME", home);

    EXPECT_EQ(fontsFolder(), "/usr/share/fonts");
    setFontsFolder("/opt/fonts\\TTF");
    EXPECT_EQ(fontsFolder(), "/opt/fonts/TTF");
    setFontsFolder("");
    EXPECT_EQ(fontsFolder(), "/usr/share/fonts");

    std::string exe = executablePath();
    // Tied to the name of the test program: if the executable is renamed, this line has to follow.
    EXPECT_EQ(fs::path(exe).filename(), "test_platform");
    EXPECT_TRUE(fileExists(exe));
}

TEST_F(HostFiles, LearnedFolderSpellingsFollowRenamesHereAndElsewhere) {
    // These two lookups teach the layer the real spelling of Data/Scripts, once through a file
    // that exists and once through a missing one. The rest of the test makes that knowledge out of
    // date in different ways.
    EXPECT_EQ(resolvePath(at("data/scripts/MAIN.lua")), at("Data/Scripts/Main.LUA"));
    EXPECT_EQ(resolvePath(at("DATA/SCRIPTS/new.lua")), at("Data/Scripts/new.lua"));  // a missing leaf
    // Renamed behind this layer's back: the learned spelling is gone, and a
    // fresh walk finds what is there now.
    fs::rename(at("Data/Scripts"), at("Data/Code"));
    // Data is still found and corrected, but nothing matches "scripts" any more, so the rest of
    // the path keeps the caller's spelling.
    EXPECT_EQ(resolvePath(at("data/scripts/MAIN.lua")), at("Data/scripts/MAIN.lua"));
    EXPECT_FALSE(fileExists(at("data/scripts/main.lua")));
    EXPECT_EQ(resolvePath(at("data/CODE/main.lua")), at("Data/Code/Main.LUA"));
    // Renamed through this layer.
    ASSERT_TRUE(renameFile(at("DATA/code"), at("data/Lua")));
    // After a rename through the layer the old name must stop resolving at once.
    EXPECT_FALSE(fileExists(at("data/code/main.lua")));
    EXPECT_EQ(resolvePath(at("data/lua/main.lua")), at("Data/Lua/Main.LUA"));
    // A folder removed and made again with another spelling.
    ASSERT_TRUE(deleteFile(at("data/lua/main.lua")));
    // Only an empty folder can be removed, which is why the file in it is deleted first.
    ASSERT_TRUE(removeFolder(at("data/LUA")));
    // Made outside the layer as "LUA", where the folder was "Lua" before. A remembered spelling
    // would lead to a path that no longer exists.
    fs::create_directory(at("Data/LUA"));
    tmp.write("Data/LUA/Other.lua", "o");
    EXPECT_EQ(resolvePath(at("data/lua/other.LUA")), at("Data/LUA/Other.lua"));
}

TEST_F(HostFiles, BinaryReadsMixTheBufferWithDirectReadsAndPositionalReads) {
    std::string bytes(20000, '\0');
    // i * 7 alone would repeat every 256 bytes; adding i / 256 shifts each page by one, so data
    // from a wrong block is noticed. Byte 0 is 0, for example, and byte 256 is 1.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
    tmp.write("Data/blob.bin", bytes);
    auto file = HostFile::openMode(at("DATA/BLOB.BIN"), "rb");
    ASSERT_TRUE(file);
    std::string got(20000, '\0');
    ASSERT_EQ(file->read(got.data(), 10), 10u);
    ASSERT_EQ(file->read(got.data() + 10, 5000), 5000u);  // the rest of the buffered block
    EXPECT_EQ(got.substr(0, 5010), bytes.substr(0, 5010));
    EXPECT_EQ(file->tell(), 5010);
    ASSERT_TRUE(file->seek(100, SeekOrigin::Begin));
    ASSERT_EQ(file->read(got.data(), 8192), 8192u);  // straight into the caller's memory
    EXPECT_EQ(got.substr(0, 8192), bytes.substr(100, 8192));
    // The position is counted from the seek: 100 + 8192 = 8292.
    EXPECT_EQ(file->tell(), 8292);
    // Positional reads leave the position alone, stop at the end.
    char at[64];
    EXPECT_EQ(file->readAt(19990, at, sizeof at), 10u);
    EXPECT_EQ(std::string(at, 10), bytes.substr(19990));
    EXPECT_EQ(file->readAt(20000, at, sizeof at), 0u);
    // 2^63 does not fit into a signed 64-bit file offset. The call must answer with no bytes, just
    // as for any position past the end.
    EXPECT_EQ(file->readAt(uint64_t(1) << 63, at, sizeof at), 0u);
    EXPECT_EQ(file->tell(), 8292);
    // Asks for 20000 bytes, but only 11708 are left after position 8292.
    ASSERT_EQ(file->read(got.data(), got.size()), 20000u - 8292u);  // short at the end
    EXPECT_EQ(got.substr(0, 20000 - 8292), bytes.substr(8292));
    EXPECT_EQ(file->read(got.data(), got.size()), 0u);
    EXPECT_TRUE(file->atEnd());

    // One object, positional reads from several threads at once.
    std::vector<UniqueHandle> threads;
    for (int t = 0; t < 4; ++t) {
        // file and bytes are captured by reference, so the threads must be joined before either
        // goes out of scope, while t is copied because the loop changes it. Thread 3 reads bytes
        // 15000 to 19999, the last range. Exit code 1 means a short read, 2 wrong contents.
        threads.emplace_back(startThread([&file, &bytes, t] {
            std::string part(5000, '\0');
            for (int round = 0; round < 50; ++round) {
                if (file->readAt(uint64_t(t) * 5000, part.data(), part.size()) != part.size()) return 1u;
                if (part != bytes.substr(size_t(t) * 5000, 5000)) return 2u;
            }
            return 0u;
        }));
    }
    expectAllEndWithZero(threads);
}

TEST_F(HostFiles, OpeningWithAnotherSpellingNeverMakesASecondFile) {
    DebugOutputCapture capture;
    // OpenAlways creates what it cannot find, so a lookup by exact spelling would put a new
    // README.TXT beside readme.txt. The listing below counts the entries to rule that out.
    auto update = HostFile::open(at("DATA/README.TXT"), kFileRead | kFileWrite, Disposition::OpenAlways);
    ASSERT_TRUE(update);
    // The mode does not append, so without this seek the "!" would go to the current position and
    // not after the existing text.
    ASSERT_TRUE(update->seek(0, SeekOrigin::End));
    ASSERT_TRUE(update->write("!", 1));
    update.reset();
    EXPECT_EQ(tmp.read("Data/readme.txt"), "readme!");
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(listFolder(at("data"), &entries));
    EXPECT_EQ(entries.size(), 4u);  // ".", "..", readme.txt, Scripts
    // A folder is not a file to open.
    EXPECT_FALSE(HostFile::openMode(at("data/scripts"), "rb"));
    EXPECT_NE(capture.text().find("is a folder"), std::string::npos);
}
