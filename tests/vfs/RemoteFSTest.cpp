// The remote store over fake download hooks: the file list, entry states,
// cache paths, on-demand downloads through the mounted tree, the cache file
// formats and the pre-download thread.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveTestSupport.h"
#include "VfsTestSupport.h"
#include "platform/DebugOutput.h"
#include "platform/HostFiles.h"
#include "kernel/runtime/Logger.h"
#include "support/ChosenNames.h"
#include "support/TestSupport.h"
#include "vfs/FileSystem.h"
#include "vfs/RemoteFS.h"
#include "vfs/VFS.h"

using namespace vexel::kernel;
using ferro::test::eventually;
using ferro::test::TempDir;

namespace {

// A Unix time in seconds. List entries and cached copies are stamped relative to it, so that equal
// means current.
constexpr uint32_t T = 1700000000;

std::string entry(const std::string& name, uint32_t size, uint32_t time) { return archivetest::fileListRow(name, size, time); }

// Builds a compressed cache file: the mark "$CFH", two little-endian 32-bit words and a zlib
// stream. The second of those words is the unpacked size, so "abc" gives 03 00 00 00. A nonzero
// secondWord yields a file that the loader takes as plain bytes.
std::string cfh(const std::string& content, uint32_t secondWord = 0) {
    uLongf n = compressBound(content.size());
    std::string z(n, '\0');
    // On entry n is the upper bound from compressBound, and on return it is the real length, which
    // the resize below cuts to.
    compress(reinterpret_cast<Bytef*>(&z[0]), &n, reinterpret_cast<const Bytef*>(content.data()), content.size());
    z.resize(n);
    std::string out = "$CFH";
    for (uint32_t v : {secondWord, static_cast<uint32_t>(content.size())})
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out + z;
}

// The "sites": remote path -> bytes. The fake download writes them to the
// local path stamped with the list's time, as the download library does.
struct FakeSites {
    // Downloads run on loader threads while the test reads and changes the maps, so both maps are
    // used under this lock.
    std::mutex lock;
    std::map<std::string, std::string> files;
    std::map<std::string, int> downloads;
    std::atomic<int> blockMs{0};
};
// The hook is a plain function pointer and can carry no object, so it finds the sites of the
// running test through this global.
FakeSites* g_sites = nullptr;

bool fakeDownload(const char* remote, const char* local, const RemoteFileStamp* stamp) {
    // The delay comes before the lock is taken, so a slow download does not hold up the others or
    // the test.
    if (g_sites->blockMs) std::this_thread::sleep_for(std::chrono::milliseconds(g_sites->blockMs.load()));
    std::string bytes;
    {
        std::lock_guard<std::mutex> lock(g_sites->lock);
        // Attempts are counted before the look-up, so a download that fails counts as well.
        ++g_sites->downloads[remote];
        auto it = g_sites->files.find(remote);
        if (it == g_sites->files.end()) return false;
        bytes = it->second;
    }
    std::string path(local);
    // Creates each parent folder in turn. Both separators count, because the store's local paths
    // use "\". The scan starts at 1 to skip the leading slash: "/t\a\f" makes "/t" and then
    // "/t\a".
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/' || path[i] == '\\') platform::createFolder(path.substr(0, i));
    }
    auto f = platform::HostFile::open(path, platform::kFileWrite, platform::Disposition::CreateAlways);
    if (!f || !f->write(bytes.data(), bytes.size())) return false;
    // The file is closed before its time is set, so that no late write can replace the stamp.
    f.reset();
    // The list counts seconds and the file time nanoseconds. Without the stamp the copy would
    // carry the present time and be judged out of date.
    if (stamp && stamp->size) platform::setModificationTime(path, int64_t(stamp->timeLow) * 1000000000LL);
    return true;
}

std::atomic<uint32_t> g_speed{0};
std::atomic<int> g_speedQueries{0};
void fakeSpeed(uint32_t* speed) {
    *speed = g_speed;
    // Counting the calls lets a test wait until the thread has really looked at the speed, instead
    // of sleeping and hoping.
    ++g_speedQueries;
}

// Puts the fake download behind hooks that are shared by the whole process, so SetUp and TearDown
// frame each test with them.
class RemoteFSTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process logger starts with the first line logged; a line logged
        // by another thread while it starts is dropped. Downloads log from
        // loader threads, so the logger is started here, before any of them.
        vexel::kernel::l3Kernel_GetLogger();
        g_sites = &sites_;
        RemoteFSUtil::g_pDownload = fakeDownload;
        RemoteFSUtil::g_pCheckUpdate = nullptr;
        // The real comparison is used here, so entry states depend on the size and time of actual
        // files.
        RemoteFSUtil::g_pIsFileOutOfDate = isFileOutOfDate;
        // Without a speed hook the background thread ends by itself, and tests that count
        // downloads are not disturbed by it.
        RemoteFSUtil::g_pGetDownloadSpeed = nullptr;
        platform::createFolder(cache().c_str());
    }
    // Stores created in a test body are already destroyed at this point, so no loader thread is
    // left that could use the cleared hooks.
    void TearDown() override {
        RemoteFSUtil::g_pDownload = nullptr;
        RemoteFSUtil::g_pIsFileOutOfDate = nullptr;
        RemoteFSUtil::g_pGetDownloadSpeed = nullptr;
        g_sites = nullptr;
    }
    std::string cache() const { return (dir_.path() / "cache").string(); }
    void serve(const std::string& name, const std::string& bytes) {
        std::lock_guard<std::mutex> lock(sites_.lock);
        sites_.files["http://site" + name] = bytes;
    }
    int downloads(const std::string& name) {
        std::lock_guard<std::mutex> lock(sites_.lock);
        // A name that was not asked for yet is created with a count of 0.
        return sites_.downloads["http://site" + name];
    }
    // Leaves init to the test, which can first place cached files, serve a list or change the
    // timing.
    std::unique_ptr<RemoteFS> make() {
        auto fs = std::make_unique<RemoteFS>((cache() + "/").c_str());
        return fs;
    }
    // A cached copy as a finished download leaves it.
    void cacheFile(const std::string& name, const std::string& bytes, uint32_t time) {
        dir_.write("cache" + name, bytes);
        // A time equal to the list's makes the copy current, and another time makes it out of
        // date.
        platform::setModificationTime(cache() + name, int64_t(time) * 1000000000LL);
    }

    platform::DebugOutputCapture capture_;
    TempDir dir_;
    FakeSites sites_;
};

TEST_F(RemoteFSTest, FileListBuildsTheTreeAndStates) {
    // Seven rows leave three entries. The names with "..", "." and "\" are refused, and the second
    // "/a/c.txt" replaces the size and time of the first.
    serve("/filelist.bin", entry("/a/b.txt", 5, T) + entry("/a/c.txt", 3, T) + entry("/d.txt", 4, T) +
                               entry("/../evil", 1, T) + entry("/a/./x", 1, T) + entry("/a\\b", 1, T) +
                               entry("/a/c.txt", 6, T + 1));
    // The copy must be there before init, which decides the states. Size 5 and time T match the
    // list, so b.txt becomes ready, while d.txt has no copy and becomes stale.
    cacheFile("/a/b.txt", "12345", T);
    auto fs = make();
    ASSERT_TRUE(fs->init("http://site/"));
    EXPECT_EQ(fs->getRemoteBase(), "http://site");
    EXPECT_EQ(fs->entryCount(), 3u);
    EXPECT_EQ(fs->findEntry("/a/b.txt")->state.load(), RemoteFileInfo::kReady);
    EXPECT_EQ(fs->findEntry("/d.txt")->state.load(), RemoteFileInfo::kStale);
    RemoteFileInfo* c = fs->findEntry("/a/c.txt");
    EXPECT_EQ(c->size, 6u);  // a repeated name updates the entry
    EXPECT_EQ(c->remotePath, "http://site/a/c.txt");
    std::string local = cache() + "/a/c.txt";
    // The entry holds its local path with "\" throughout, so the expected text is converted the
    // same way.
    std::replace(local.begin(), local.end(), '/', '\\');
    EXPECT_EQ(c->localPath, local);
    EXPECT_TRUE(fs->IsDirectory("/a"));
    EXPECT_EQ(vfstest::listing(*fs, "/a"), (std::vector<std::string>{".", "..", "b.txt", "c.txt"}));
    // A look-up ignores case and a trailing space.
    EXPECT_TRUE(fs->Exists("/D.TXT "));
    EXPECT_FALSE(fs->Exists("/evil"));
    EXPECT_NE(capture_.text().find("refused the name \"/../evil\""), std::string::npos);
    // "/../evil" below the cache folder would land right beside it, so that is where the test
    // looks.
    EXPECT_FALSE(platform::fileExists((dir_.path() / "evil").string()));
}

// A site's list of names that shared one value of the folder index's old
// fixed hash: the folder's longest probe run stays short (a count, not a
// time; see ChosenNamesTest.cpp) and every name is found.
TEST_F(RemoteFSTest, FileListWithNamesSharingOneHash) {
    const std::vector<std::string> names = chosen::namesSharingOneHash<chosen::TreeIndexHash>(3000);
    std::string list;
    for (const std::string& name : names) list += entry("/" + name, 1, T);
    serve("/filelist.bin", list);
    auto fs = make();
    ASSERT_TRUE(fs->init("http://site/"));
    EXPECT_EQ(fs->entryCount(), names.size());
    // If the 3000 names still met in one place, a probe run would be thousands long.
    EXPECT_LE(fs->folderLongestProbe("/"), 64u);
    for (const std::string& name : names) ASSERT_TRUE(fs->Exists(("/" + name).c_str())) << name;
}

TEST_F(RemoteFSTest, BadListsFailTheMountAndTruncatedOnesKeepWholeEntries) {
    serve("/filelist.bin", "");
    EXPECT_FALSE(make()->init("http://site"));
    EXPECT_NE(capture_.text().find("loadFileList failed!infoxml_stream.getState() == FILESTREAMSTATE_INVALID"),
              std::string::npos);
    std::string list = entry("/one", 1, T) + entry("/two", 2, T);
    // The compressed stream is whole, but the text in it stops 3 bytes short of a row's end. The
    // complete rows before it only repeat "/one" and "/two", so two entries remain.
    serve("/filelist.bin", cfh(list + list.substr(0, list.size() - 3)));
    auto fs = make();
    ASSERT_TRUE(fs->init("http://site"));
    EXPECT_EQ(fs->entryCount(), 2u);
    // The sites cannot be asked, or the list cannot be fetched.
    {
        std::lock_guard<std::mutex> lock(sites_.lock);
        sites_.files.clear();
    }
    EXPECT_FALSE(make()->init("http://site"));
    EXPECT_NE(capture_.text().find("[RemoteFS::loadFileList]download filelist.bin, failed!"), std::string::npos);
    // The list is not served at this point either, and a check hook that returns false must also
    // end in a failed mount.
    RemoteFSUtil::g_pCheckUpdate = [](const char*, const char*, bool*) { return false; };
    EXPECT_FALSE(make()->init("http://site"));
    // TearDown does not clear this hook, so the test does it itself.
    RemoteFSUtil::g_pCheckUpdate = nullptr;
}

TEST_F(RemoteFSTest, OpensDownloadOnDemandThroughTheMountedTree) {
    serve("/filelist.bin", entry("/a/b.txt", 5, T) + entry("/a/new.txt", 9, T) + entry("/gone.txt", 1, T));
    serve("/a/b.txt", "fresh");
    serve("/a/new.txt", "new\r\nfile");
    // "stale" and "fresh" both have 5 bytes, so only the time, 100 seconds earlier, gives the old
    // copy away.
    cacheFile("/a/b.txt", "stale", T - 100);  // out of date: downloaded again
    l3FileSystem tree;
    tree.CreateDirectory("/data");
    // The mount's store reads the cache root from the tree's "/game" folder.
    ASSERT_TRUE(tree.ForceCreateDir("/game"));
    ASSERT_TRUE(tree.MountVFS("/game", kMountHostFolder, (dir_.path() / "cache").string().c_str()));
    ASSERT_TRUE(tree.MountVFS("/data", kMountRemote, "http://site")) << capture_.text();
    // The open itself waits for the download, and the upper case and trailing space still find the
    // entry.
    EXPECT_EQ(vfstest::readFile(tree, "/data/A/B.TXT "), "fresh");
    EXPECT_EQ(dir_.read("cache/a/b.txt"), "fresh");
    // Text mode changes only what the reader receives. The binary read below gets the "\r\n" back
    // from the cached copy, and the count shows that one download served both.
    EXPECT_EQ(vfstest::readFile(tree, "/data/a/new.txt", kOpenRead | kOpenText), "new\nfile");
    EXPECT_EQ(vfstest::readFile(tree, "/data/a/new.txt"), "new\r\nfile");
    EXPECT_EQ(downloads("/a/new.txt"), 1);
    // The store is read-only through the tree: opening for writing gives null and logs a line, and
    // Remove at the end fails too.
    EXPECT_EQ(tree.Open("/data/a/b.txt", kOpenWrite), nullptr);
    EXPECT_NE(capture_.text().find("write <"), std::string::npos);

    // A failed download stays failed.
    EXPECT_EQ(vfstest::readFile(tree, "/data/gone.txt"), "<none>");
    EXPECT_NE(capture_.text().find("[DownloadAndRead]download failed: http://site/gone.txt"), std::string::npos);
    // The second open reports another message, and the count stays at 1: a failed entry is treated
    // as not listed, and the site is not asked again.
    EXPECT_EQ(vfstest::readFile(tree, "/data/gone.txt"), "<none>");
    EXPECT_NE(capture_.text().find("[RemoteFS::OpenStream]/gone.txt not exist in filelist."), std::string::npos);
    EXPECT_EQ(downloads("/gone.txt"), 1);
    EXPECT_FALSE(tree.Remove("/data/a/b.txt"));
}

TEST_F(RemoteFSTest, TwoOpenersOfOneStaleFileShareOneDownload) {
    serve("/filelist.bin", entry("/s.txt", 6, T));
    serve("/s.txt", "shared");
    auto fs = make();
    ASSERT_TRUE(fs->init("http://site"));
    // The delay starts after init, so it slows only s.txt. It keeps the first download running
    // long enough for the second opener to arrive in the middle of it.
    sites_.blockMs = 100;
    std::string a, b;
    std::thread t1([&] { a = vfstest::readFile(*fs, "/s.txt"); });
    std::thread t2([&] { b = vfstest::readFile(*fs, "/s.txt"); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, "shared");
    EXPECT_EQ(b, "shared");
    // A count of 2 would mean that the second opener had started its own transfer into the same
    // local file.
    EXPECT_EQ(downloads("/s.txt"), 1);
}

TEST_F(RemoteFSTest, RequestsAndPreloadsQueueDownloads) {
    serve("/filelist.bin", entry("/gui/a.xml", 1, T) + entry("/gui/sub/b.xml", 1, T) + entry("/gui/bad.xml", 1, T) +
                               entry("/other.txt", 1, T));
    serve("/gui/a.xml", "a");
    serve("/gui/sub/b.xml", "b");
    serve("/other.txt", "o");
    auto fs = make();
    ASSERT_TRUE(fs->init("http://site"));
    // A first request only queues the download and returns false at once. Asking again later, as
    // the polling below does, gives true when the copy has arrived.
    EXPECT_FALSE(fs->requestFile("/other.txt"));
    EXPECT_FALSE(fs->requestFile("/OTHER.TXT"));  // names are taken as given
    EXPECT_TRUE(eventually([&] { return fs->requestFile("/other.txt"); }));

    std::vector<RemoteFileInfo*> list;
    fs->collectFolder("/gui/", &list);
    // The search goes into subfolders, so a.xml, sub/b.xml and bad.xml are found.
    EXPECT_EQ(list.size(), 3u);
    // One failed file is enough to make the whole call fail.
    EXPECT_FALSE(RemoteFS::PreLoadFiles(list));  // bad.xml is not served
    EXPECT_NE(capture_.text().find("[PreLoadFiles]download http://site/gui/bad.xml failed"), std::string::npos);
    EXPECT_TRUE(RemoteFS::PreLoadFiles({fs->findEntry("/gui/a.xml"), fs->findEntry("/gui/sub/b.xml")}));
    EXPECT_EQ(dir_.read("cache/gui/sub/b.xml"), "b");
    // An empty list has nothing that could fail, so it counts as success.
    EXPECT_TRUE(RemoteFS::PreLoadFiles({}));
}

TEST_F(RemoteFSTest, TheMainTreePreloadsMountedFolders) {
    serve("/filelist.bin", entry("/script/x.lua", 1, T) + entry("/script/y.lua", 1, T));
    serve("/script/x.lua", "x");
    serve("/script/y.lua", "y");
    l3FileSystem tree;
    tree.ForceCreateDir("/game");
    tree.CreateDirectory("/data");
    ASSERT_TRUE(tree.MountVFS("/game", kMountHostFolder, cache().c_str()));
    ASSERT_TRUE(tree.MountVFS("/data", kMountRemote, "http://site"));
    tree.CreateDirectory("/script");
    ASSERT_TRUE(tree.MountVFS("/script", kMountAlias, "/data/script"));
    const char* folders[] = {"/script/"};
    // "/script/" leads through the alias to "/data/script", which is the store's folder "/script".
    // The call returns after the downloads, so the copies can be read straight away.
    EXPECT_TRUE(tree.PreLoadFilesEx(folders, 1));
    EXPECT_EQ(dir_.read("cache/script/y.lua"), "y");
    EXPECT_EQ(downloads("/script/x.lua"), 1);
}

TEST_F(RemoteFSTest, PreDownloadThreadFetchesWhileIdleAndStops) {
    serve("/filelist.bin", entry("/p1", 1, T) + entry("/p2", 1, T));
    serve("/p1", "1");
    serve("/p2", "2");
    {
        // Without a speed hook the thread ends at once and silently.
        auto fs = make();
        ASSERT_TRUE(fs->init("http://site"));
        EXPECT_TRUE(eventually([&] { return !fs->preDownloadRunning(); }));
        EXPECT_EQ(capture_.text().find("predownload thread exit"), std::string::npos);
    }
    RemoteFSUtil::g_pGetDownloadSpeed = fakeSpeed;
    {
        // Busy network: nothing is fetched; destruction stops the thread at once.
        g_speed = 1000;
        auto fs = make();
        // The timing is set before init, so the thread uses it from its first wake.
        fs->setPreDownloadTiming({20, 10, 50000});
        // The counter is shared by the stores of this test, so it is cleared to count only this
        // one's polls.
        g_speedQueries = 0;
        ASSERT_TRUE(fs->init("http://site"));
        // Many wakes, together far longer than the idle time, and still busy.
        ASSERT_TRUE(eventually([] { return g_speedQueries.load() >= 10; }));
        EXPECT_TRUE(fs->preDownloadRunning());
        // Ten polls at a speed of 1000 must not have started a transfer.
        EXPECT_EQ(downloads("/p1"), 0);
    }
    {
        auto fs = make();
        fs->setPreDownloadTiming({20, 10, 50000});
        g_speed = 1000;
        g_speedQueries = 0;
        ASSERT_TRUE(fs->init("http://site"));
        // The thread has seen the busy network before it goes quiet.
        ASSERT_TRUE(eventually([] { return g_speedQueries.load() >= 2; }));
        // A speed of 0 means an idle network, and the thread can now fetch the files and end.
        g_speed = 0;
        EXPECT_TRUE(eventually([&] { return !fs->preDownloadRunning(); }));
        EXPECT_NE(capture_.text().find("done, predownload thread exit.\r\n"), std::string::npos);
        std::vector<RemoteFileInfo*> both{fs->findEntry("/p1"), fs->findEntry("/p2")};
        // The call returns true only when both files are there, so the read that follows finds a
        // finished copy.
        EXPECT_TRUE(RemoteFS::PreLoadFiles(both));
        EXPECT_EQ(dir_.read("cache/p2"), "2");
    }
}

TEST(RemoteCacheFilesTest, CompressedAndPlainFormsAndCarriageReturns) {
    TempDir dir;
    // The cases pair a file's bytes with the text the loader should return. Stripping removes "\r"
    // only in front of "\n", so the final "\r" of "a\r\nb\r" stays. Bytes containing zeros are
    // built with an explicit length, because a plain literal would end at the first one: 12 header
    // bytes and "garbage" make 19. The last header claims 0x7FFFFFFF bytes from a 4-byte body and
    // is rejected.
    struct Case {
        std::string bytes;
        bool strip;
        std::string expect;  // "" = failure
    } cases[] = {
        {cfh("abc"), false, "abc"},
        {cfh("abc", 1), false, cfh("abc", 1)},
        {std::string("a\r\nb\r", 5), true, "a\nb\r"},
        {std::string("a\r\nb\r", 5), false, "a\r\nb\r"},
        {cfh("x\r\ny"), true, "x\ny"},
        {"", false, ""},
        {std::string("$CFH\0\0\0\0\x03\0\0\0garbage", 19), false, ""},
        {std::string("$CFH\0\0\0\0\xff\xff\xff\x7f", 12) + "tiny", false, ""},  // size beyond any deflate ratio
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        std::string path = dir.write("f" + std::to_string(i), cases[i].bytes).string();
        std::unique_ptr<char[]> data;
        size_t n = loadCompressedFile(path.c_str(), cases[i].strip, &data);
        // Failure is a length of 0, possibly with no buffer, hence the check. The text is built
        // with n, so zeros inside the header of the second case are compared as well.
        EXPECT_EQ(std::string(data ? data.get() : "", n), cases[i].expect) << i;
    }
    std::unique_ptr<char[]> data;
    EXPECT_EQ(loadCompressedFile((dir.path() / "missing").string().c_str(), false, &data), 0u);
}

TEST(RemoteCacheFilesTest, OutOfDateComparesSizeAndUnsignedTime) {
    TempDir dir;
    std::string path = dir.write("f", "12345").string();
    // As a signed 32-bit number this time would be negative, so it shows that the comparison is
    // unsigned.
    const uint32_t after2038 = 0x90000000u;
    platform::setModificationTime(path, int64_t(after2038) * 1000000000LL);
    EXPECT_FALSE(isFileOutOfDate(path.c_str(), after2038, 0, 5));
    EXPECT_TRUE(isFileOutOfDate(path.c_str(), after2038, 0, 6));
    // The copy is one second newer than the list says and still counts as out of date: the times
    // must be equal, not merely recent enough.
    EXPECT_TRUE(isFileOutOfDate(path.c_str(), after2038 - 1, 0, 5));
    EXPECT_TRUE(isFileOutOfDate((dir.path() / "none").string().c_str(), after2038, 0, 5));
}


TEST_F(RemoteFSTest, TheTreeTellsReadinessAndMapsStoreFilesToTheirCopies) {
    serve("/filelist.bin", entry("/music/a.ogg", 4, T));
    serve("/music/a.ogg", "ogg!");
    l3FileSystem tree;
    tree.CreateDirectory("/data");
    ASSERT_TRUE(tree.ForceCreateDir("/game"));
    ASSERT_TRUE(tree.MountVFS("/game", kMountHostFolder, (dir_.path() / "cache").string().c_str()));
    ASSERT_TRUE(tree.MountVFS("/data", kMountRemote, "http://site")) << capture_.text();
    // The store's copy, whether it is there yet or not.
    const uint32_t needed = tree.MountedPathToReal("/data/music/a.ogg", nullptr, 0);
    ASSERT_GT(needed, 1u);
    // The size includes the terminator, so the string takes it in and the resize below drops it
    // again.
    std::string real(needed, '\0');
    tree.MountedPathToReal("/data/music/a.ogg", real.data(), needed);
    real.resize(needed - 1);
    std::string expected = cache() + "/music/a.ogg";
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(real, expected);
    // A name that is not in the list has no local path, even though its folder is known.
    EXPECT_EQ(tree.MountedPathToReal("/data/music/unlisted.ogg", nullptr, 0), 0u) << "no host file behind it";

    // Not fetched: the first question starts the download, later ones see it.
    EXPECT_FALSE(tree.IsFileReady("/data/music/a.ogg"));
    EXPECT_TRUE(eventually([&] { return tree.IsFileReady("/data/music/a.ogg"); }));
    // The repeated questions from the polling must join the one download that is under way.
    EXPECT_EQ(downloads("/music/a.ogg"), 1);
    EXPECT_EQ(dir_.read("cache/music/a.ogg"), "ogg!");
    // Everything outside such a store is ready, there or not: opening tells.
    EXPECT_TRUE(tree.IsFileReady("/game/nothing-here.ogg"));
    EXPECT_TRUE(tree.IsFileReady("/data"));
    EXPECT_FALSE(tree.IsFileReady(nullptr));
}

}  // namespace
