// The pack file system: the exact on-disk layout, lookups, shared and
// text-mode reads, streams, refused operations and broken packs.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ArchiveTestSupport.h"
#include "VfsTestSupport.h"
#include "kernel/LogCapture.h"
#include "support/TestSupport.h"
#include "vfs/File.h"
#include "vfs/FileStream.h"
#include "vfs/FileSystem.h"
#include "vfs/LoadJobQueue.h"
#include "vfs/RvpFS.h"

namespace {

using archivetest::buildPack;
using archivetest::PackEntry;
using ferro::test::ScopedLogCapture;
using ferro::test::TempDir;
using vexel::kernel::CRvpFs;
using vexel::kernel::FileStream;
using vexel::kernel::kOpenRead;
using vexel::kernel::kOpenText;
using vexel::kernel::kOpenWrite;
using vexel::kernel::l3File;
using vexel::kernel::l3FileSystem;
using vfstest::listing;
using vfstest::readFile;

class PackFS : public ::testing::Test {
protected:
    // Writes the bytes under the given name and returns the host path. A test that already has a
    // pack in use passes another name, so as not to overwrite the file under it.
    std::string writePack(const std::string& bytes, const char* name = "data.rvp") {
        return dir.write(name, bytes).string();
    }
    bool mount(const std::string& hostPath, const char* at = "/pack") {
        // The result is ignored on purpose: the directory may exist already, and what counts is
        // whether the mount succeeds.
        fs.CreateDirectory(at);
        return fs.MountVFS(at, vexel::kernel::kMountPack, hostPath.c_str());
    }

    // Declared before the tree, so it is destroyed after it: mounted packs are let go before their
    // folder.
    TempDir dir;
    l3FileSystem fs;
};

// A version-0 pack written byte by byte: header with directory offset 100 and
// size 30, one 5-byte file at offset 24, filler, then the one entry.
std::string goldenPack(uint32_t version) {
    // The length is given because these four bytes are raw data, not a terminated string. The
    // numbers that follow are written as 32-bit values.
    std::string pack("HAL\x01", 4);
    archivetest::putU32(pack, version);
    archivetest::putU32(pack, 100);  // directory offset (32-bit in version 0)
    archivetest::putU32(pack, 30);   // directory size
    // Four fields of 4 bytes make 16; these 8 bring the header to 24, which is where the file data
    // starts.
    pack += std::string(8, '\x7f');  // not examined
    pack += "hello";
    // Header and data take 24 + 5 = 29 bytes, so 71 bytes of filler put the directory exactly at
    // offset 100.
    pack += std::string(100 - pack.size(), '#');
    // Length of the name that follows, which has no terminator. The entry takes 4 + 13 + 1 + 4 + 4
    // + 4 = 30 bytes, the directory size in the header.
    archivetest::putU32(pack, 13);
    pack += "/GUI/Pane.DDS";
    pack += '\0';                    // stored
    archivetest::putU32(pack, 24);   // offset
    archivetest::putU32(pack, 5);    // stored size
    archivetest::putU32(pack, 5);    // unpacked size
    // The directory must be found through the header. A reader that counted back from the end of
    // the file would fail on these 34 bytes.
    pack += "trailing bytes after the directory";
    return pack;
}

TEST_F(PackFS, GoldenVersionZeroPack) {
    const std::string golden = goldenPack(0);
    // Directory offset 100 plus size 30, then the 34 trailing bytes. A slip in the layout above
    // shows up here before the reader is involved.
    ASSERT_EQ(golden.size(), 130u + 34u);
    ASSERT_TRUE(mount(writePack(golden)));
    EXPECT_EQ(readFile(fs, "/pack/gui/pane.dds"), "hello");
    EXPECT_EQ(readFile(fs, "/pack/Gui/Pane.dds"), "hello");
    // Unlike directories made in the tree, entries of a pack lose their stored spelling:
    // /GUI/Pane.DDS is listed as pane.dds.
    EXPECT_EQ(listing(fs, "/pack/gui"), (std::vector<std::string>{".", "..", "pane.dds"}));

    ScopedLogCapture log;
    // The same bytes with another version number. The file name differs because data.rvp is still
    // mounted at /pack.
    EXPECT_FALSE(mount(writePack(goldenPack(2), "v2.rvp"), "/v2"));
    EXPECT_EQ(log.count("[GetHeadInfo]No such rvp version: 2!"), 1);
    EXPECT_EQ(log.count("[VFSAttachPack::load]load <packfile> failed, invalid head."), 1);
}

TEST_F(PackFS, EntriesOfBothVersions) {
    const std::string big(95, 'x');
    for (uint32_t version : {0u, 1u}) {
        SCOPED_TRACE(version);
        // Folder and tree are made anew for each version, so nothing of the first pass can answer
        // for the second. The folder is declared first and so outlives the tree.
        TempDir here;
        l3FileSystem tree;
        // Covers a plain and a compressed entry, a name ending in a slash, which makes an empty
        // directory, and a name stored twice, where the later entry replaces the earlier one.
        const std::string path = here.write("p.rvp", buildPack(version, {{"/a.txt", "plain bytes"},
                                                                          {"/sub/Deep/Z.bin", big, true},
                                                                          {"/empty/", ""},
                                                                          {"/a.txt", "second wins"}}))
                                     .string();
        tree.CreateDirectory("/p");
        ASSERT_TRUE(tree.MountVFS("/p", vexel::kernel::kMountPack, path.c_str()));
        EXPECT_EQ(readFile(tree, "/p/a.txt"), "second wins");
        EXPECT_EQ(readFile(tree, "/p/sub/deep/z.bin"), big);
        EXPECT_TRUE(tree.IsDirectory("/p/empty"));
        EXPECT_EQ(listing(tree, "/p/empty"), (std::vector<std::string>{".", ".."}));
        // The replaced a.txt is listed once and keeps the place of its first entry. The
        // directories sub and deep come from the path of a file and have no entries of their own.
        EXPECT_EQ(listing(tree, "/p"), (std::vector<std::string>{".", "..", "a.txt", "sub", "empty"}));
    }
}

TEST_F(PackFS, HandlesShareDecompressedBytesAndTextCopies) {
    const std::string text = "line one\r\nline two\r\nbare\rend\r\n";
    // The pack is opened directly and not mounted, because entryLoaded belongs to this class and
    // shows when the bytes of an entry are held in memory.
    CRvpFs pack(writePack(buildPack(1, {{"/t/notes.txt", text, true}, {"/n.bin", std::string(95, 'n')}})).c_str());

    // A blank after the name is ignored.
    l3File* binary = pack.Open("/T/Notes.TXT ", kOpenRead);
    l3File* textual = pack.Open("/t/notes.txt", kOpenRead | kOpenText);
    ASSERT_NE(binary, nullptr);
    ASSERT_NE(textual, nullptr);
    // Opening does not unpack anything yet; after the reads below the entry is loaded.
    EXPECT_FALSE(pack.entryLoaded("/t/notes.txt"));
    char buffer[64];
    EXPECT_EQ(pack.Read(binary, buffer, sizeof buffer), static_cast<int32_t>(text.size()));
    EXPECT_EQ(std::string(buffer, text.size()), text);
    // Text mode turns a carriage return followed by a line feed into a line feed and leaves a lone
    // carriage return alone. Three pairs shrink the text from 30 to 27 bytes, and GetSize of the
    // text handle reports the shorter length.
    const std::string converted = "line one\nline two\nbare\rend\n";
    EXPECT_EQ(pack.Read(textual, buffer, sizeof buffer), static_cast<int32_t>(converted.size()));
    EXPECT_EQ(std::string(buffer, converted.size()), converted);
    EXPECT_EQ(pack.GetSize(textual), static_cast<int32_t>(converted.size()));
    // The binary and the text handle count as users of one shared entry. Each Close drops one
    // reference, and the last one frees the bytes.
    int32_t references = 0;
    EXPECT_TRUE(pack.entryLoaded("/t/notes.txt", &references));
    EXPECT_EQ(references, 2);
    {
        // A Close that leaves other users behind logs how many remain, here the text handle.
        ScopedLogCapture log;
        pack.Close(binary);
        EXPECT_EQ(log.count("/t/notes.txt still ref by 1"), 1);
    }
    EXPECT_TRUE(pack.entryLoaded("/t/notes.txt"));
    pack.Close(textual);
    EXPECT_FALSE(pack.entryLoaded("/t/notes.txt"));
    EXPECT_EQ(readFile(pack, "/t/notes.txt"), text);  // loads again

    // Positions: a read past the end is short; seeks are clamped.
    l3File* n = pack.Open("/n.bin", kOpenRead);
    ASSERT_NE(n, nullptr);
    // The entry has 95 bytes, so a read of 64 from position 90 returns 5 and stops at 95.
    pack.Seek(n, 90, vexel::kernel::kSeekSet);
    EXPECT_EQ(pack.Read(n, buffer, 64), 5);
    EXPECT_EQ(pack.Tell(n), 95);
    pack.Seek(n, -10, vexel::kernel::kSeekEnd);
    EXPECT_EQ(pack.Tell(n), 85);
    // From 85 this would reach 1085 and is held at the end, 95. The next seek would fall below
    // zero and is held at 0.
    pack.Seek(n, 1000, vexel::kernel::kSeekCur);
    EXPECT_EQ(pack.Tell(n), 95);
    pack.Seek(n, -1000, vexel::kernel::kSeekCur);
    EXPECT_EQ(pack.Tell(n), 0);
    EXPECT_EQ(pack.GetOpenCount(), 1);
    pack.Close(n);
    EXPECT_EQ(pack.GetOpenCount(), 0);
}

TEST_F(PackFS, ReadOnlyAndRefusedOperations) {
    ASSERT_TRUE(mount(writePack(buildPack(1, {{"/a.txt", "abc"}}))));
    ScopedLogCapture log;
    EXPECT_EQ(fs.Open("/pack/a.txt", kOpenWrite), nullptr);
    // The log names the path inside the pack, without the mount point /pack.
    EXPECT_EQ(log.count("[CRvpFs::Open]open </a.txt>(mode:4) failed, can't wirte to rvp"), 1);
    EXPECT_EQ(fs.Open("/pack/missing.txt", kOpenRead), nullptr);
    EXPECT_FALSE(fs.Remove("/pack/a.txt"));
    EXPECT_EQ(fs.RemoveAll("/pack"), 0);
    EXPECT_FALSE(fs.Rename("/pack/a.txt", "b.txt"));
    EXPECT_TRUE(fs.CreateDirectory("/pack/newdir"));  // the tree of the pack only
    EXPECT_EQ(readFile(fs, "/pack/a.txt"), "abc");
    // A second pack under another name, because data.rvp is still mounted in the tree. It is
    // called directly to reach its own refusals.
    CRvpFs pack(writePack(buildPack(1, {{"/a.txt", "abc"}}), "b.rvp").c_str());
    EXPECT_FALSE(pack.MountVFS("/x", 2, "/tmp"));
    EXPECT_EQ(log.count("[CRvpFs::MountVFS] Operation not allowed on this file system."), 1);
    // Filled beforehand, so that the empty text checked below proves that the call wrote a
    // terminator.
    char text[8] = "junk";
    EXPECT_EQ(pack.MountedPathToReal("/a.txt", text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
}

TEST_F(PackFS, Streams) {
    // The first entry is sound; the second claims 4 stored bytes that unpack to 10.
    CRvpFs pack(writePack(buildPack(0, {{"/ok.txt", "a\r\nb", true},
                                        {"/bad.bin", "", true, -1, 4, 10}}))  // 4 bytes that are no zlib stream
                    .c_str());
    // One row per stream: what is opened and how, the state expected after loading, and the bytes,
    // or null where loading has to fail.
    struct Case {
        const char* path;
        uint32_t flags;
        int32_t state;
        const char* bytes;
    };
    const Case cases[] = {{"/ok.txt", kOpenRead, FileStream::kLoaded, "a\r\nb"},
                          {"/ok.txt", kOpenRead | kOpenText, FileStream::kLoaded, "a\nb"},
                          {"/missing.txt", kOpenRead, FileStream::kFailed, nullptr},
                          {"/bad.bin", kOpenRead, FileStream::kFailed, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The last argument is false, so nothing is loaded in the background and the state stays
        // kNotLoaded until LoadStream is called.
        FileStream* stream = pack.OpenStream(c.path, c.flags, 0, false);
        // A stream is returned even for a name that is not in the pack. The failure shows only
        // when it is loaded, so callers must check the state or the result of LoadStream.
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->getState(), FileStream::kNotLoaded);
        EXPECT_EQ(pack.LoadStream(stream), c.state == FileStream::kLoaded);
        EXPECT_EQ(stream->getState(), c.state);
        if (c.bytes != nullptr) {
            EXPECT_EQ(std::string(stream->GetBuffer(), stream->GetSize()), c.bytes);
        }
        // Failed streams have to be closed as well; the open count below must come back to zero.
        pack.CloseStream(stream);
    }
    EXPECT_EQ(pack.GetOpenCount(), 0);
}

TEST_F(PackFS, BackgroundStreamsShareOneEntryAcrossLoaderThreads) {
    std::string big;
    // Each of the 20000 lines ends in one carriage return and line feed pair, so the text form is
    // exactly 20000 bytes shorter.
    for (int i = 0; i < 20000; ++i) big += std::to_string(i) + "\r\n";
    CRvpFs pack(writePack(buildPack(1, {{"/big.txt", big, true}})).c_str());
    std::vector<FileStream*> streams;
    // Streams with an even index are binary and those with an odd index are text, so both forms of
    // one entry are wanted at the same time.
    for (int i = 0; i < 8; ++i)
        streams.push_back(pack.OpenStream("/big.txt", i % 2 ? kOpenRead | kOpenText : kOpenRead, i, true));
    for (size_t i = 0; i < streams.size(); ++i) {
        // The streams load on other threads, so size and contents may be looked at only after this
        // wait.
        ASSERT_TRUE(streams[i]->waitLoaded());
        EXPECT_EQ(streams[i]->GetSize(), i % 2 ? big.size() - 20000 : big.size());
    }
    for (FileStream* stream : streams) pack.CloseStream(stream);
    // The loads shared one entry; with the last stream closed no reference may be left to keep it
    // in memory.
    EXPECT_FALSE(pack.entryLoaded("/big.txt"));
    EXPECT_EQ(pack.GetOpenCount(), 0);
    // The queue is a single instance for the whole process. It is stopped after the streams are
    // closed, so no job still refers to them or to the pack.
    vexel::kernel::LoadJobQueue::instance().terminateAll();
}

TEST_F(PackFS, BrokenPacksFailCleanly) {
    std::string valid = buildPack(1, {{"/a.txt", "abc"}});
    // Overwrites the directory size in the header. In version 1 the directory offset takes 8
    // bytes, 8 to 15, so the size lies at 16 to 19, lowest byte first: 1000 is written as E8 03 00
    // 00.
    auto withDirectorySize = [&](uint32_t size) {
        std::string p = valid;
        for (int i = 0; i < 4; ++i) p[16 + i] = static_cast<char>(size >> (8 * i));
        return p;
    };
    auto withNameLength = [&](uint32_t length) {
        std::string p = valid;
        // The header has 24 bytes and the one file 3, so the directory starts at 27 with the
        // length of the first name.
        const size_t at = 24 + 3;
        for (int i = 0; i < 4; ++i) p[at + i] = static_cast<char>(length >> (8 * i));
        return p;
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* line;
    };
    // Each case damages one thing and names the log line it must produce. A name length of 512 is
    // one over the limit; 30 is within it but reaches past the end of the directory.
    const Case cases[] = {
        {"empty file", "", "[GetHeadInfo]pack head flag not RVP"},
        {"short header", "HAL\0\1", "[GetHeadInfo]pack head flag not RVP"},
        {"wrong magic", "RVP" + valid.substr(3), "[GetHeadInfo]pack head flag not RVP"},
        {"directory beyond the end", withDirectorySize(1000), "the directory lies outside the file"},
        {"directory cut", valid.substr(0, valid.size() - 3), "the directory lies outside the file"},
        {"name longer than 511", withNameLength(512), "broken directory"},
        {"name running past the directory", withNameLength(30), "broken directory"},
        {"negative directory offset", [&] {
             std::string p = valid;
             // Byte 15 is the highest byte of the 64-bit directory offset, so this sets the sign
             // bit.
             p[15] = '\x80';
             return p;
         }(), "the directory lies outside the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedLogCapture log;
        const std::string path = writePack(c.bytes, "broken.rvp");
        EXPECT_THROW(CRvpFs pack(path.c_str()), std::runtime_error);
        // Counted before the mount below, which reads the same pack again while this capture is
        // still active.
        EXPECT_EQ(log.count(c.line), 1);
        l3FileSystem tree;
        tree.CreateDirectory("/b");
        // The constructor throws on a broken pack, but the tree turns that into a plain false, so
        // callers of MountVFS need no handler.
        EXPECT_FALSE(tree.MountVFS("/b", vexel::kernel::kMountPack, path.c_str()));
    }
    ScopedLogCapture log;
    // A file that does not exist ends in the same exception type as a broken one, with its own log
    // line.
    EXPECT_THROW(CRvpFs pack((dir.path() / "none.rvp").c_str()), std::runtime_error);
    EXPECT_EQ(log.count("can't open file"), 1);
}

TEST_F(PackFS, BrokenEntriesAreLeftOut) {
    // One good entry among six bad ones: data past the end of the file, a plain entry whose sizes
    // 3 and 300 differ, a few bytes said to unpack to 200 MiB, a path with two dots, one without a
    // leading slash and one with a single dot. Unlike a broken directory, these do not refuse the
    // pack as a whole.
    const std::string pack = buildPack(1, {{"/good.txt", "fine"},
                                           {"/past-end.txt", "x", false, 1 << 20},
                                           {"/sizes-disagree.txt", "abc", false, -1, 3, 300},
                                           {"/bomb.bin", "tiny", true, -1, -1, 200u << 20},
                                           {"/../escape.txt", "e"},
                                           {"relative.txt", "r"},
                                           {"/a/./b.txt", "d"}});
    ScopedLogCapture log;
    CRvpFs fsOfPack(writePack(pack).c_str());
    EXPECT_EQ(fsOfPack.entryNames(), (std::vector<std::string>{"/good.txt"}));
    EXPECT_EQ(log.count("left out"), 6);
    EXPECT_EQ(readFile(fsOfPack, "/good.txt"), "fine");
    // The path with two dots is dropped, not shortened to a name at the root.
    EXPECT_FALSE(fsOfPack.Exists("/escape.txt"));
}

TEST_F(PackFS, PlainEntriesReadStraightFromThePack) {
    std::string big(300000, '\0');
    // The multiple of 13 alone would repeat after 256 bytes; adding i / 997 shifts the pattern, so
    // that a block read from the wrong place is noticed.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + i / 997);
    CRvpFs pack(writePack(buildPack(1, {{"/big.bin", big}, {"/t.txt", "a\r\nb\r\n"}})).c_str());
    l3File* one = pack.Open("/big.bin", kOpenRead);
    l3File* two = pack.Open("/BIG.bin", kOpenRead);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    std::string got;
    std::string chunk(70000, '\0');
    // Four reads of 70000 bytes and one of 20000 give the 300000 bytes; the sixth returns 0 and
    // ends the loop.
    for (int32_t n; (n = pack.Read(one, chunk.data(), static_cast<int32_t>(chunk.size()))) > 0;) {
        got.append(chunk.data(), static_cast<size_t>(n));
        // Nothing is held in memory for a binary reader of a plain entry.
        EXPECT_FALSE(pack.entryLoaded("/big.bin"));
    }
    EXPECT_EQ(got, big);
    // The other handle keeps its own position.
    pack.Seek(two, -10, vexel::kernel::kSeekEnd);
    // The first handle stands at the end by now, yet this one reads the last ten bytes from its
    // own position. A further read at the end returns 0, not an error.
    EXPECT_EQ(pack.Read(two, chunk.data(), 64), 10);
    EXPECT_EQ(std::string(chunk.data(), 10), big.substr(big.size() - 10));
    EXPECT_EQ(pack.Read(two, chunk.data(), 64), 0);
    pack.Close(one);
    pack.Close(two);

    // A text reader of a plain entry converts a shared copy while it is open.
    l3File* text = pack.Open("/t.txt", kOpenRead | kOpenText);
    ASSERT_NE(text, nullptr);
    // Two line ends lose their carriage return, so 6 stored bytes become 4. This needs a converted
    // copy in memory, which is why the entry counts as loaded here and not for the binary readers
    // above.
    EXPECT_EQ(pack.Read(text, chunk.data(), 64), 4);
    EXPECT_EQ(std::string(chunk.data(), 4), "a\nb\n");
    EXPECT_TRUE(pack.entryLoaded("/t.txt"));
    pack.Close(text);
    EXPECT_FALSE(pack.entryLoaded("/t.txt"));
}

TEST_F(PackFS, APackCutAfterMountingReadsShortWithALogLine) {
    const std::string plain(5000, 'p');
    const std::string packed = buildPack(1, {{"/plain.bin", plain}, {"/z.bin", std::string(4000, 'z'), true}});
    const std::string path = writePack(packed);
    // The directory is read by the constructor, so the entries stay known after the cut below
    // removes the end of the file, where the directory was stored.
    CRvpFs pack(path.c_str());
    // Cut inside the plain entry's data: the compressed one is gone entirely.
    std::filesystem::resize_file(path, 24 + 3000);
    ScopedLogCapture log;
    l3File* file = pack.Open("/plain.bin", kOpenRead);
    ASSERT_NE(file, nullptr);
    std::string chunk(8000, '\0');
    // The plain data starts at 24 and the file now ends at 24 + 3000, so 3000 of the 5000 bytes
    // can still be read. The caller gets those, and the next read returns 0.
    EXPECT_EQ(pack.Read(file, chunk.data(), static_cast<int32_t>(chunk.size())), 3000);
    EXPECT_EQ(pack.Read(file, chunk.data(), static_cast<int32_t>(chunk.size())), 0);
    // Both reads are logged: the short one and the one that found nothing.
    EXPECT_EQ(log.count("[CRvpFs::Read]read </plain.bin> failed, read error."), 2);
    pack.Close(file);
    // The compressed data lay behind the plain entry and is gone, so this entry yields nothing at
    // all and logs the error once.
    EXPECT_EQ(readFile(pack, "/z.bin"), "");
    EXPECT_EQ(log.count("[CRvpFs::Open]open </z.bin> failed, read error."), 1);
}

}  // namespace
