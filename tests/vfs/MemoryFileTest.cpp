// In-memory files of the tree and the operations that edit the tree.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/DebugOutput.h"
#include "vfs/FileSystem.h"
#include "VfsTestSupport.h"

namespace {

using vexel::kernel::kOpenAppend;
using vexel::kernel::kOpenRead;
using vexel::kernel::kOpenText;
using vexel::kernel::kOpenUpdate;
using vexel::kernel::kOpenWrite;
using vexel::kernel::l3File;
using vexel::kernel::l3FileSystem;
using vfstest::listing;
using vfstest::readFile;
using vfstest::RecordingFS;
using vfstest::writeFile;
using Names = std::vector<std::string>;

// Each test has its own file system holding the empty directory "/var/pool" and the ten-byte file
// "/var/ten.bin". The digits in that file equal their offsets, so a result shows directly which
// bytes were read or replaced.
class MemoryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Creates both levels, "/var" and "/var/pool", which CreateDirectory would not do in one
        // call.
        ASSERT_TRUE(fs.ForceCreateDir("/var/pool"));
        ASSERT_TRUE(writeFile(fs, "/var/ten.bin", "0123456789"));
    }
    l3FileSystem fs;
};

TEST_F(MemoryFiles, OpenModesAndTheOpenOnceRule) {
    {
        // The inner block ends the capture before the remaining checks. Read, write and append
        // exclude each other, and each of the three pairs is refused.
        platform::DebugOutputCapture log;
        EXPECT_EQ(fs.Open("/var/ten.bin", kOpenRead | kOpenWrite), nullptr);
        EXPECT_EQ(fs.Open("/var/ten.bin", kOpenAppend | kOpenRead), nullptr);
        EXPECT_EQ(fs.Open("/var/ten.bin", kOpenAppend | kOpenWrite), nullptr);
        EXPECT_NE(log.text().find("[l3AbstractFS::Open] Wrong open mode.\n"), std::string::npos);
    }
    l3File* first = fs.Open("/var/ten.bin", kOpenRead);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(fs.Open("/VAR/TEN.BIN", kOpenRead), nullptr);  // open once at a time
    EXPECT_TRUE(fs.IsOpen("/var/ten.bin"));
    // The path is resolved before the comparison: "/var/pool/../ten.bin" becomes "/var/ten.bin".
    EXPECT_TRUE(fs.IsOpen("/var/pool/../ten.bin"));
    // Unlike Open, which finds the file in either case, IsOpen needs the exact spelling. A false
    // from it does not prove that Open will succeed.
    EXPECT_FALSE(fs.IsOpen("/VAR/TEN.BIN"));  // compared byte for byte
    // The refused second open has not been counted.
    EXPECT_EQ(fs.GetOpenCount(), 1);
    EXPECT_STREQ(first->GetName(), "ten.bin");
    EXPECT_STREQ(first->GetDirectory(), "/var");
    EXPECT_EQ(first->GetVirtualDirectory(), nullptr);
    EXPECT_EQ(first->GetSize(), 10);
    fs.Close(first);
    EXPECT_EQ(fs.GetOpenCount(), 0);
    EXPECT_FALSE(fs.IsOpen("/var/ten.bin"));

    EXPECT_EQ(fs.Open("/var/missing", kOpenRead), nullptr);
    EXPECT_EQ(fs.Open("/var/pool", kOpenRead), nullptr);     // a directory
    EXPECT_EQ(fs.Open("/var/no/x", kOpenWrite), nullptr);    // one level only
    EXPECT_EQ(fs.Open("/var/ten.bin/x", kOpenWrite), nullptr);
    EXPECT_EQ(fs.Open(nullptr, kOpenRead), nullptr);
    // None of the failed opens may leave an entry behind, or the name would stay blocked.
    EXPECT_EQ(fs.GetOpenCount(), 0);
}

// A new file joins its directory when it is closed. Until then its name is reserved, without
// regard to case, against a second writer and a directory, and its parent cannot be removed.
TEST_F(MemoryFiles, NewFileExistsFromItsCloseAndReadsBack) {
    l3File* file = fs.Open("/var/pool/Obj.txt", kOpenWrite);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(fs.Exists("/var/pool/obj.txt"));
    EXPECT_EQ(fs.Open("/var/pool/OBJ.TXT", kOpenWrite), nullptr);  // one writer per new name
    EXPECT_FALSE(fs.CreateDirectory("/var/pool/obj.txt"));
    EXPECT_FALSE(fs.Remove("/var/pool"));  // it will receive the file
    // Two lines of 5 letters, each with CR and LF: 2 * 7 = 14 bytes.
    EXPECT_EQ(file->Write("hello\r\nworld\r\n", 14), 14);
    fs.Close(file);
    EXPECT_TRUE(fs.Exists("/var/pool/obj.txt"));
    // Lookups ignore case, but the listing keeps the spelling used when the file was created.
    EXPECT_EQ(listing(fs, "/var/pool"), (Names{".", "..", "Obj.txt"}));

    EXPECT_EQ(readFile(fs, "/var/pool/obj.txt"), "hello\r\nworld\r\n");
    EXPECT_EQ(readFile(fs, "/var/pool/obj.txt", kOpenRead | kOpenText), "hello\nworld\n");
    l3File* text = fs.Open("/var/pool/obj.txt", kOpenRead | kOpenText);
    ASSERT_NE(text, nullptr);
    // In text mode each CR LF becomes one LF, so the size is 14 - 2 = 12 and matches what can be
    // read.
    EXPECT_EQ(text->GetSize(), 12);
    fs.Close(text);
    EXPECT_EQ(readFile(fs, "/var/pool/obj.txt"), "hello\r\nworld\r\n");  // the node kept its bytes
    EXPECT_FALSE(fs.IsEmpty("/var/pool/obj.txt"));
    ASSERT_TRUE(writeFile(fs, "/var/pool/empty", ""));
    EXPECT_TRUE(fs.IsEmpty("/var/pool/empty"));
}

// A directory waiting for a new file keeps its place even after it became an
// alias; the file lands there when it is closed.
TEST_F(MemoryFiles, PendingFileOutlivesRemovalAttempts) {
    ASSERT_TRUE(fs.CreateDirectory("/var/a"));
    l3File* file = fs.Open("/var/a/f", kOpenWrite);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(fs.MountVFS("/var/a", 5, "/var/pool"));
    EXPECT_FALSE(fs.Remove("/var/a"));
    // RemoveAll gives the number of entries removed, and those still in use are passed over
    // instead of ending the run.
    EXPECT_EQ(fs.RemoveAll("/"), 1);  // only /var/ten.bin: the alias waits, its target is linked
    file->Write("x", 1);
    fs.Close(file);
    // While the alias is in place, "/var/a" leads to "/var/pool". Unmounting uncovers the
    // directory itself, where the file has landed.
    EXPECT_TRUE(fs.UnmountVFS("/var/a"));
    EXPECT_EQ(readFile(fs, "/var/a/f"), "x");
}

TEST_F(MemoryFiles, WriteTruncationAndUpdate) {
    // Without update the file starts empty: 3 bytes at 0 leave a 3-byte file.
    ASSERT_TRUE(writeFile(fs, "/var/ten.bin", "abc"));
    EXPECT_EQ(readFile(fs, "/var/ten.bin"), "abc");

    ASSERT_TRUE(writeFile(fs, "/var/ten.bin", "0123456789"));
    // With update the old bytes stay: "ab" replaces offsets 0 and 1, and "23456789" remains.
    ASSERT_TRUE(writeFile(fs, "/var/ten.bin", "ab", kOpenWrite | kOpenUpdate));
    EXPECT_EQ(readFile(fs, "/var/ten.bin"), "ab23456789");

    // A writer that seeks back to patch a header keeps what follows.
    l3File* file = fs.Open("/var/ten.bin", kOpenWrite);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->Write("HDR:payload", 11), 11);
    // Truncation happens on opening, not on writing. After seeking to 0, three bytes replace "HDR"
    // and the size stays 11.
    file->Seek(0, 0);
    ASSERT_EQ(file->Write("hdr", 3), 3);
    EXPECT_EQ(file->GetSize(), 11);
    fs.Close(file);
    EXPECT_EQ(readFile(fs, "/var/ten.bin"), "hdr:payload");

    // Appending writes at the end, with or without text.
    ASSERT_TRUE(writeFile(fs, "/var/ten.bin", "+1", kOpenAppend));
    ASSERT_TRUE(writeFile(fs, "/var/ten.bin", "+2", kOpenAppend | kOpenText));
    EXPECT_EQ(readFile(fs, "/var/ten.bin"), "hdr:payload+1+2");

    // Growth well past the first capacity.
    std::string big(100000, 'x');
    // The letters repeat every 26 bytes, while a block of 999 is 38 * 26 + 11. A block that was
    // lost or copied to the wrong place would therefore break the pattern.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    l3File* grow = fs.Open("/var/big", kOpenWrite);
    ASSERT_NE(grow, nullptr);
    // 100 full blocks make 99900 bytes, and min cuts the last one to the remaining 100.
    for (size_t at = 0; at < big.size(); at += 999)
        ASSERT_EQ(grow->Write(big.data() + at, static_cast<int32_t>(std::min<size_t>(999, big.size() - at))),
                  static_cast<int32_t>(std::min<size_t>(999, big.size() - at)));
    fs.Close(grow);
    EXPECT_EQ(readFile(fs, "/var/big"), big);
}

// The result of Seek tells whether the position is now at the end, not whether the move worked.
// Positions outside the file are moved to the nearest end: -5 becomes 0, and 50 becomes 10 in this
// ten-byte file.
TEST_F(MemoryFiles, SeekReadAndTheEndFlag) {
    l3File* file = fs.Open("/var/ten.bin", kOpenRead);
    ASSERT_NE(file, nullptr);
    char buffer[100];
    EXPECT_FALSE(file->Seek(-5, 0));
    EXPECT_EQ(file->Tell(), 0);
    EXPECT_TRUE(file->Seek(50, 0));
    EXPECT_EQ(file->Tell(), 10);
    EXPECT_TRUE(file->IsEOF());
    EXPECT_FALSE(file->Seek(0, 0));  // a non-empty file: not at the end, flag cleared
    EXPECT_FALSE(file->IsEOF());
    file->Seek(4, 0);
    file->Seek(100, 3);  // unknown origin: nothing moves
    EXPECT_EQ(file->Tell(), 4);
    // Origin 1 counts from the current position, 4 - 2 = 2; origin 2 counts from the end, 10 - 3 =
    // 7.
    file->Seek(-2, 1);
    EXPECT_EQ(file->Tell(), 2);
    file->Seek(-3, 2);
    EXPECT_EQ(file->Tell(), 7);

    file->Seek(6, 0);
    EXPECT_EQ(file->Read(buffer, 0), 0);
    EXPECT_FALSE(file->IsEOF());  // a zero-length read leaves the flag
    // From offset 6 four bytes are left. A read that gets fewer bytes than asked for sets the end
    // flag.
    EXPECT_EQ(file->Read(buffer, 100), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_TRUE(file->IsEOF());
    EXPECT_EQ(file->Read(buffer, 100), 0);
    EXPECT_EQ(fs.Read(file, nullptr, 5), 0);
    fs.Close(file);

    // A handle this file system never opened.
    l3File stranger(&fs);
    // The handle names this file system but was never opened by it. Position and size queries
    // answer -1, transfers move 0 bytes, and Seek and Close leave the open count alone.
    EXPECT_EQ(fs.Tell(&stranger), -1);
    EXPECT_EQ(fs.GetSize(&stranger), -1);
    EXPECT_EQ(fs.Read(&stranger, buffer, 4), 0);
    EXPECT_EQ(fs.Write(&stranger, buffer, 4), 0);
    fs.Seek(&stranger, 1, 0);
    fs.Close(&stranger);
    EXPECT_EQ(fs.GetOpenCount(), 0);
    EXPECT_EQ(fs.Tell(nullptr), -1);
}

TEST_F(MemoryFiles, CreateDirectoryLevels) {
    // "/var/a" does not exist yet and CreateDirectory adds a single level, so this fails where
    // ForceCreateDir succeeds.
    EXPECT_FALSE(fs.CreateDirectory("/var/a/b"));
    EXPECT_TRUE(fs.ForceCreateDir("/var/a/b"));
    EXPECT_TRUE(fs.IsDirectory("/var/a"));
    EXPECT_TRUE(fs.IsDirectory("/var/a/b"));
    // False also means that nothing had to be created. A caller that just needs the directory
    // should ask IsDirectory afterwards.
    EXPECT_FALSE(fs.ForceCreateDir("/var/a/b"));  // it exists
    EXPECT_FALSE(fs.CreateDirectory("/var/a"));
    EXPECT_FALSE(fs.CreateDirectory("/var/ten.bin/x"));  // below a file
    EXPECT_FALSE(fs.ForceCreateDir("/var/ten.bin/x/y"));
    // An empty path component is refused, not skipped.
    EXPECT_FALSE(fs.CreateDirectory("/var//x"));
    EXPECT_FALSE(fs.CreateDirectory("/"));
    EXPECT_FALSE(fs.CreateDirectory(nullptr));
    // The ".." is resolved first, so the new directory is "/var/c".
    EXPECT_TRUE(fs.CreateDirectory("/var/a/../c"));
    EXPECT_TRUE(fs.IsDirectory("/var/c"));
    EXPECT_TRUE(fs.IsEmpty("/var/c"));
    EXPECT_FALSE(fs.IsEmpty("/var"));
}

// First each reason for a refusal is set up and tried, then it is lifted and the same removals
// succeed. This shows that the refusal came from that reason and left the entry intact.
TEST_F(MemoryFiles, RemoveRefusals) {
    ASSERT_TRUE(fs.ForceCreateDir("/var/full/inner"));
    ASSERT_TRUE(fs.CreateDirectory("/var/cwd"));
    ASSERT_TRUE(fs.CreateDirectory("/var/listed"));
    ASSERT_TRUE(fs.CreateDirectory("/var/target"));
    ASSERT_TRUE(fs.CreateDirectory("/var/alias"));
    ASSERT_TRUE(fs.MountVFS("/var/alias", 5, "/var/target"));

    EXPECT_FALSE(fs.Remove("/"));
    EXPECT_FALSE(fs.Remove("/var/full"));     // not empty
    EXPECT_FALSE(fs.Remove("/var/target"));   // an alias links to it
    EXPECT_FALSE(fs.Remove("/var/missing"));
    // The current directory protects itself and the directories above it, so it has to go back to
    // "/" before the removals below.
    ASSERT_TRUE(fs.SetCurrentDirectory("/var/cwd"));
    EXPECT_FALSE(fs.Remove("/var/cwd"));
    EXPECT_FALSE(fs.Remove("/var"));
    ASSERT_TRUE(fs.SetCurrentDirectory("/"));
    int32_t handle = 0;
    // An unfinished search holds its directory until FindClose releases the handle.
    ASSERT_NE(fs.FindFirst("/var/listed", &handle), nullptr);
    EXPECT_FALSE(fs.Remove("/var/listed"));
    fs.FindClose(handle);
    l3File* open = fs.Open("/var/ten.bin", kOpenRead);
    EXPECT_FALSE(fs.Remove("/var/ten.bin"));
    fs.Close(open);

    EXPECT_TRUE(fs.Remove("/var/listed"));
    EXPECT_TRUE(fs.Remove("/var/ten.bin"));
    // The alias must go before its target. Removing it also drops its mount point, which frees
    // "/var/target".
    EXPECT_TRUE(fs.Remove("/var/alias"));
    EXPECT_TRUE(fs.mountPoints().empty());
    EXPECT_TRUE(fs.Remove("/var/target"));
    EXPECT_TRUE(fs.Remove("/var/full/inner"));
    EXPECT_TRUE(fs.Remove("/var/FULL"));
}

TEST_F(MemoryFiles, RemoveAllCountsAndKeepsWhatIsInUse) {
    ASSERT_TRUE(fs.ForceCreateDir("/r/c"));
    for (const char* f : {"/r/a", "/r/b", "/r/c/d"}) ASSERT_TRUE(writeFile(fs, f, "x"));
    // Counts files and directories alike: a, b, d, c and "/r" itself.
    EXPECT_EQ(fs.RemoveAll("/r"), 5);
    EXPECT_FALSE(fs.Exists("/r"));

    ASSERT_TRUE(fs.ForceCreateDir("/r/c"));
    for (const char* f : {"/r/a", "/r/c/open", "/r/c/d"}) ASSERT_TRUE(writeFile(fs, f, "x"));
    l3File* open = fs.Open("/r/c/open", kOpenRead);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(fs.RemoveAll("/r"), 2);  // a and d; c and r hold the open file
    EXPECT_EQ(listing(fs, "/r/c"), (Names{".", "..", "open"}));
    // An entry in use gives 0, the same as when there was nothing to remove.
    EXPECT_EQ(fs.RemoveAll("/r/c/open"), 0);
    fs.Close(open);
    // With the file closed, open, c and "/r" can go.
    EXPECT_EQ(fs.RemoveAll("/r"), 3);

    // Mount points keep their place; their contents go through their file system.
    ASSERT_TRUE(fs.ForceCreateDir("/r/m"));
    auto store = std::make_unique<RecordingFS>();
    // The raw pointer is taken before ownership moves to fs. It stays usable because the mount
    // remains in place for the rest of the test.
    RecordingFS* mounted = store.get();
    ASSERT_TRUE(fs.mountFileSystem("/r/m", std::move(store), "/sub"));
    // Filled directly through the store, so the paths are the store's own: "/sub/deep/f" there is
    // "/r/m/deep/f" in the tree.
    ASSERT_TRUE(mounted->ForceCreateDir("/sub/deep"));
    ASSERT_TRUE(writeFile(*mounted, "/sub/deep/f", "x"));
    EXPECT_EQ(fs.RemoveAll("/r"), 3);  // /sub, deep and f; /r/m and /r stay
    // The mount point still counts as a directory although the "/sub" it leads to has been
    // removed.
    EXPECT_TRUE(fs.IsDirectory("/r/m"));
    EXPECT_FALSE(mounted->Exists("/sub"));
    // The root stays, and so do the mount point and its parent.
    EXPECT_EQ(fs.RemoveAll("/"), 3);  // /var/ten.bin, /var/pool, /var
    EXPECT_EQ(listing(fs, "/"), (Names{".", "..", "r"}));
    EXPECT_TRUE(fs.IsDirectory("/r/m"));
}

TEST_F(MemoryFiles, Rename) {
    ASSERT_TRUE(writeFile(fs, "/var/other.txt", "o"));
    // The second argument is a new name within the same directory, not a path. That is why "a/b",
    // "." and ".." are refused below.
    EXPECT_TRUE(fs.Rename("/var/ten.bin", "Eleven.bin"));
    EXPECT_EQ(readFile(fs, "/var/eleven.bin"), "0123456789");
    // The renamed file keeps its place in the listing, between pool and other.txt, and shows the
    // new spelling.
    EXPECT_EQ(listing(fs, "/var"), (Names{".", "..", "pool", "Eleven.bin", "other.txt"}));
    EXPECT_FALSE(fs.Rename("/var/eleven.bin", "OTHER.txt"));  // the name is taken
    // The name check ignores case but must leave out the file itself, or changing only the case
    // would look like a clash.
    EXPECT_TRUE(fs.Rename("/var/eleven.bin", "ELEVEN.BIN"));  // its own name in another case
    for (const char* bad : {"", "a/b", ".", ".."}) EXPECT_FALSE(fs.Rename("/var/other.txt", bad)) << bad;
    EXPECT_FALSE(fs.Rename("/var/other.txt", nullptr));
    l3File* open = fs.Open("/var/other.txt", kOpenRead);
    EXPECT_FALSE(fs.Rename("/var/other.txt", "x"));
    fs.Close(open);
    ASSERT_TRUE(fs.SetCurrentDirectory("/var/pool"));
    // The current directory lies below "/var", so renaming "/var" would change the path that leads
    // to it.
    EXPECT_FALSE(fs.Rename("/var", "x"));
    EXPECT_FALSE(fs.Rename("/", "x"));
    ASSERT_TRUE(fs.SetCurrentDirectory("/"));
    ASSERT_TRUE(fs.CreateDirectory("/var/m"));
    ASSERT_TRUE(fs.mountFileSystem("/var/m", std::make_unique<RecordingFS>(), "/"));
    EXPECT_FALSE(fs.Rename("/var/m", "n"));
    EXPECT_FALSE(fs.Rename("/var", "x"));  // it holds a mount point
    EXPECT_FALSE(fs.Rename("/var/missing", "x"));
}

TEST_F(MemoryFiles, CopyAndDeepCopy) {
    EXPECT_TRUE(fs.CopyFile("/var/ten.bin", "/var/copy.bin"));
    EXPECT_EQ(readFile(fs, "/var/copy.bin"), "0123456789");
    EXPECT_FALSE(fs.CopyFile("/var/missing", "/var/x"));
    EXPECT_FALSE(fs.CopyFile("/var/ten.bin", "/nowhere/x"));
    EXPECT_FALSE(fs.CopyFile("/var/ten.bin", "/VAR/./ten.bin"));  // onto itself
    // If the copy opened its target for writing before noticing that both paths name one file, the
    // contents would be lost here.
    EXPECT_EQ(readFile(fs, "/var/ten.bin"), "0123456789");
    // Refused copies must close whatever they had opened.
    EXPECT_EQ(fs.GetOpenCount(), 0);

    // Across file systems: into a mounted store and back.
    ASSERT_TRUE(fs.CreateDirectory("/data"));
    auto owned = std::make_unique<RecordingFS>();
    RecordingFS* store = owned.get();
    ASSERT_TRUE(fs.mountFileSystem("/data", std::move(owned), "/"));
    std::string big(70000, 'q');
    ASSERT_TRUE(writeFile(fs, "/var/big", big));
    EXPECT_TRUE(fs.CopyFile("/var/big", "/data/big"));
    // Read from the store itself, where "/data/big" is "/big", to show that the bytes went there
    // and not into the directory under the mount.
    EXPECT_EQ(readFile(*store, "/big"), big);
    EXPECT_EQ(fs.GetOpenCount(), 0);

    ASSERT_TRUE(fs.ForceCreateDir("/src/sub/deeper"));
    ASSERT_TRUE(writeFile(fs, "/src/a", "A"));
    ASSERT_TRUE(writeFile(fs, "/src/sub/b", "B"));
    ASSERT_TRUE(writeFile(fs, "/src/sub/deeper/c", "C"));
    ASSERT_TRUE(fs.CreateDirectory("/flat"));
    // Without recursion only the files directly in the source are copied, and sub is not created
    // either.
    EXPECT_TRUE(fs.DeepCopy("/src", "/flat", false));
    EXPECT_EQ(listing(fs, "/flat"), (Names{".", "..", "a"}));
    // Missing directories are created along the way, here sub and sub/deeper inside the mounted
    // store.
    EXPECT_TRUE(fs.DeepCopy("/src", "/data", true));
    EXPECT_EQ(readFile(fs, "/data/sub/deeper/c"), "C");
    EXPECT_EQ(readFile(*store, "/sub/b"), "B");

    platform::DebugOutputCapture log;
    EXPECT_FALSE(fs.DeepCopy("/src", "/src/sub", true));  // into itself
    ASSERT_TRUE(fs.CreateDirectory("/up"));
    // "/up" leads to the root, so "/up/data/sub" is really "/data/sub". Comparing the path texts
    // alone would not reveal that the target lies inside the source.
    ASSERT_TRUE(fs.MountVFS("/up", 5, "/"));
    EXPECT_FALSE(fs.DeepCopy("/up", "/", true));  // the root into itself through an alias
    EXPECT_FALSE(fs.DeepCopy("/data", "/up/data/sub", true));
    EXPECT_FALSE(fs.DeepCopy("/src", "/missing", true));
    EXPECT_NE(log.text().find("[l3AbstractFS::DeepCopy] Invalid path: /src, /missing.\n"), std::string::npos);
    EXPECT_FALSE(fs.DeepCopy(nullptr, "/src", true));
    // The search stops after the second "0x", since the digits that follow depend on where the
    // literal lies in memory.
    EXPECT_NE(log.text().find("[l3AbstractFS::DeepCopy] Invalid arguments: 0x00000000, 0x"), std::string::npos);
    // A file can be open once at a time, so holding the target makes the copy of a fail.
    l3File* blocker = fs.Open("/flat/a", kOpenRead);
    EXPECT_FALSE(fs.DeepCopy("/src", "/flat", false));  // a cannot be written while open
    EXPECT_NE(log.text().find("[l3AbstractFS::DeepCopy] Error copying file from /src/a to /flat/a.\n"),
              std::string::npos);
    fs.Close(blocker);
}

// A loader thread reads one file through its handle while the main thread
// opens and closes others, which grows and reuses the open-file table.
TEST_F(MemoryFiles, BackgroundReadWhileTheMainThreadOpensFiles) {
    std::string contents(20000, '\0');
    // Since 7 and 256 have no common factor, the bytes repeat only after 256 steps, and a chunk
    // read from the wrong place shows up.
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(writeFile(fs, "/var/stream", contents));
    l3File* handle = fs.Open("/var/stream", kOpenRead);
    ASSERT_NE(handle, nullptr);
    std::string read;
    std::thread loader([&] {
        // Three bytes at a time take 6667 reads for 20000 bytes, which gives the two threads many
        // chances to overlap.
        char c[3];
        const int32_t size = fs.GetSize(handle);
        while (static_cast<int32_t>(read.size()) < size) {
            const int32_t got = fs.Read(handle, c, sizeof c);
            // Ends the loop on a failed read instead of spinning; the comparison at the end then
            // reports the short text.
            if (got <= 0) break;
            read.append(c, static_cast<size_t>(got));
        }
    });
    for (int i = 0; i < 300; ++i) {
        const std::string name = "/var/pool/f" + std::to_string(i % 40);
        l3File* other = fs.Open(name.c_str(), kOpenWrite);
        // The names repeat after 40 rounds and some handles are kept, so Open may refuse one.
        // Round 0 leaves f0 open, and round 40 gets nullptr for it.
        if (other != nullptr) {
            other->Write("x", 1);
            // Every third round keeps its handle if it got one. The table thus grows, while the
            // closed handles free entries for reuse.
            if (i % 3 != 0) fs.Close(other);
        }
    }
    // The thread must have finished before its handle is closed and before read is looked at, as
    // no lock guards that string.
    loader.join();
    fs.Close(handle);
    EXPECT_EQ(read, contents);
}

}  // namespace
