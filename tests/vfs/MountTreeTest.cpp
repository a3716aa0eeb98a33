// Look-ups, enumeration, mounting, aliases and the translation of paths to
// mounted file systems.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/DebugOutput.h"
#include "support/TestSupport.h"
#include "vfs/FileSystem.h"
#include "VfsTestSupport.h"

namespace {

using vexel::kernel::kOpenRead;
using vexel::kernel::kOpenWrite;
using vexel::kernel::l3File;
using vexel::kernel::l3FileSystem;
using vfstest::listing;
using vfstest::readFile;
using vfstest::RecordingFS;
using vfstest::textOf;
using vfstest::writeFile;
using Names = std::vector<std::string>;

// The main tree with the start-up layout over a recording store at "/data".
class MountTree : public ::testing::Test {
protected:
    // Plain tree directories come first because a mount needs an existing directory to sit on. The
    // store then goes on /data and receives its folders, and the three aliases are added last,
    // each leading to a path below /data.
    void SetUp() override {
        for (const char* dir : {"/data", "/script", "/skingui", "/local", "/var", "/var/log"})
            ASSERT_TRUE(fs.CreateDirectory(dir)) << dir;
        auto owned = std::make_unique<RecordingFS>();
        // The raw pointer has to be taken before the move, which leaves owned empty. From the
        // mount on the tree owns the store.
        store = owned.get();
        ASSERT_TRUE(fs.mountFileSystem("/data", std::move(owned), "/"));
        // Calls made on the store use its own paths, without the mount point: /script/client/local
        // here is /data/script/client/local in the tree.
        ASSERT_TRUE(store->ForceCreateDir("/script/client/local"));
        ASSERT_TRUE(store->ForceCreateDir("/skin/image/gui"));
        ASSERT_TRUE(writeFile(*store, "/script/client/entry.lua", "print(1)"));
        ASSERT_TRUE(fs.MountVFS("/script", 5, "/data/script"));
        ASSERT_TRUE(fs.MountVFS("/skingui", 5, "/data/skin/image/gui"));
        ASSERT_TRUE(fs.MountVFS("/local", 5, "/data/script/client/local"));
        // Drops what the set-up itself recorded, so that a test can compare the whole call list
        // with its own operations.
        store->calls.clear();
    }

    l3FileSystem fs;
    // Not owned. It points into the tree and may be used only while the store from SetUp is still
    // mounted at /data.
    RecordingFS* store = nullptr;
};

TEST_F(MountTree, LookupsIgnoreCaseAndKeepTheCreatedSpelling) {
    ASSERT_TRUE(fs.CreateDirectory("/var/Config"));
    EXPECT_TRUE(fs.Exists("/VAR/config"));
    EXPECT_TRUE(fs.IsDirectory("/Var/CONFIG/"));
    EXPECT_FALSE(fs.CreateDirectory("/var/CONFIG"));  // the name is taken whatever its case
    ASSERT_TRUE(fs.SetCurrentDirectory("/VAR/config"));
    // The directory was entered as /VAR/config, yet the answer has the spelling given at creation,
    // so the path is rebuilt from the nodes and not copied from the argument.
    EXPECT_EQ(textOf([&](char* b, uint32_t s) { return fs.GetCurrentDirectory(b, s); }), "/var/Config");
    EXPECT_EQ(listing(fs, "/var"), (Names{".", "..", "log", "Config"}));
    // A name has to match in full; the first five letters of Config find nothing.
    EXPECT_FALSE(fs.Exists("/var/Confi"));
    EXPECT_FALSE(fs.Exists("/var//Config"));  // an empty component names nothing
}

TEST_F(MountTree, EnumerationOfTreeDirectories) {
    ASSERT_TRUE(fs.CreateDirectory("/var/b"));
    ASSERT_TRUE(fs.CreateDirectory("/var/a"));
    ASSERT_TRUE(writeFile(fs, "/var/c", "x"));
    // b stands before a, so the listing follows the order of creation and is not sorted.
    EXPECT_EQ(listing(fs, "/var"), (Names{".", "..", "log", "b", "a", "c"}));
    EXPECT_EQ(listing(fs, "/"), (Names{".", "..", "data", "script", "skingui", "local", "var"}));
    EXPECT_EQ(listing(fs, "/var/c"), Names{});  // a file
    EXPECT_EQ(listing(fs, "/nothing"), Names{});

    // Enumeration handles are slot numbers that start at 1, which leaves 0 free to mean that no
    // enumeration was started.
    int32_t first = 0;
    ASSERT_STREQ(fs.FindFirst("/var", &first), ".");
    EXPECT_EQ(first, 1);
    int32_t second = 0;
    ASSERT_STREQ(fs.FindFirst("/var/b", &second), ".");
    EXPECT_EQ(second, 2);
    fs.FindClose(first);
    EXPECT_EQ(fs.FindNext(first), nullptr);  // closed
    int32_t reused = 0;
    fs.FindFirst("/var", &reused);
    EXPECT_EQ(reused, 1);  // the empty slot is taken again
    // Zero, a negative number and a number beyond the slots must each end in a null result and not
    // index the table.
    for (int32_t bad : {0, -1, 99}) EXPECT_EQ(fs.FindNext(bad), nullptr);
    // Closing a handle that was never given out has to be harmless; the two live handles are
    // closed after it.
    fs.FindClose(99);
    fs.FindClose(reused);
    fs.FindClose(second);
    // first still holds 1 from the earlier search, so the 0 checked next shows that a failed
    // FindFirst resets the handle.
    EXPECT_EQ(fs.FindFirst(nullptr, &first), nullptr);
    EXPECT_EQ(first, 0);
}

TEST_F(MountTree, MountPointsAndAliasesForwardTranslatedPaths) {
    EXPECT_TRUE(fs.Exists("/script/client/entry.lua"));
    EXPECT_TRUE(fs.Exists("/SCRIPT/Client/ENTRY.lua"));
    EXPECT_FALSE(fs.Exists("/script/client/missing.lua"));
    EXPECT_TRUE(fs.Exists("/skingui/a.xml") == false);
    // The store sees one call per look-up. The alias part takes the spelling of the mount target,
    // while the rest passes through as the caller wrote it: /SCRIPT/Client/ENTRY.lua arrives as
    // /script/Client/ENTRY.lua. Ignoring case below the mount is therefore the store's job.
    EXPECT_EQ(store->calls, (Names{"Exists /script/client/entry.lua", "Exists /script/Client/ENTRY.lua",
                                   "Exists /script/client/missing.lua", "Exists /skin/image/gui/a.xml"}));

    store->calls.clear();
    l3File* file = fs.Open("/script/client/entry.lua", kOpenRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(store->calls, Names{"Open /script/client/entry.lua"});
    // The file belongs to the file system that opened it, not to the tree through which it was
    // asked for.
    EXPECT_EQ(file->GetOwner(), store);
    EXPECT_STREQ(file->GetVirtualDirectory(), "/script/client/");
    EXPECT_STREQ(file->GetDirectory(), "/script/client");
    // The tree counts files opened through it even when they live in a mounted store, although
    // IsOpen below looks at its own table alone.
    EXPECT_EQ(fs.GetOpenCount(), 1);
    // Sixteen zeroed bytes leave a terminator behind the eight that are read, which the string
    // comparison relies on.
    char bytes[16] = {};
    EXPECT_EQ(file->Read(bytes, sizeof bytes), 8);
    EXPECT_STREQ(bytes, "print(1)");
    EXPECT_FALSE(fs.IsOpen("/script/client/entry.lua"));  // open in the store, not in this table
    EXPECT_TRUE(store->IsOpen("/script/client/entry.lua"));
    // Closing through the tree must also close the file in its owner; both counts are back at zero
    // afterwards.
    fs.Close(file);
    EXPECT_EQ(fs.GetOpenCount(), 0);
    EXPECT_EQ(store->GetOpenCount(), 0);

    // An alias of an alias, and the enumeration of a mount point.
    ASSERT_TRUE(fs.CreateDirectory("/lib"));
    // Two aliases are followed in turn: /lib/entry.lua becomes /script/client/entry.lua, then
    // /data/script/client/entry.lua, and the store finally reads /script/client/entry.lua.
    ASSERT_TRUE(fs.MountVFS("/lib", 5, "/script/client"));
    EXPECT_EQ(readFile(fs, "/lib/entry.lua"), "print(1)");
    EXPECT_EQ(listing(fs, "/data/script/client"), (Names{".", "..", "local", "entry.lua"}));
    EXPECT_EQ(listing(fs, "/lib"), (Names{".", "..", "local", "entry.lua"}));
    EXPECT_EQ(listing(fs, "/data"), (Names{".", "..", "script", "skin"}));

    // Creating below a mount point happens in the mounted file system.
    store->calls.clear();
    // /local leads to /data/script/client/local, so the new directory is made in the store, under
    // the path recorded below.
    EXPECT_TRUE(fs.CreateDirectory("/local/cache"));
    EXPECT_EQ(store->calls, Names{"CreateDirectory /script/client/local/cache"});
    EXPECT_TRUE(store->IsDirectory("/script/client/local/cache"));
    EXPECT_TRUE(fs.IsEmpty("/data"));  // a mount point answers for its own tree directory
}

TEST_F(MountTree, MountedPathToRealAndBack) {
    // The real path of a mount point or alias itself.
    EXPECT_EQ(fs.MountedPathToReal("/script", nullptr, 0), 7u);
    char buffer[64];
    // The result counts the terminator: script has six characters, so 7. A null buffer of size 0
    // gives the same number and can be used to ask for the size.
    EXPECT_EQ(fs.MountedPathToReal("/script", buffer, sizeof buffer), 7u);
    EXPECT_STREQ(buffer, "script");
    // A short buffer gets a cut but terminated string: size 4 holds scr and the zero, and the
    // result is the 4 bytes written. With a real buffer of size 0 the result is 0, unlike the
    // query with a null buffer.
    EXPECT_EQ(fs.MountedPathToReal("/script", buffer, 4), 4u);
    EXPECT_STREQ(buffer, "scr");
    EXPECT_EQ(fs.MountedPathToReal("/script", buffer, 0), 0u);
    EXPECT_EQ(fs.MountedPathToReal("/var", buffer, sizeof buffer), 0u);  // a plain directory
    // Below one: the translated path.
    EXPECT_EQ(fs.MountedPathToReal("/local/x.lua", buffer, sizeof buffer), 0u);
    // For a path below a mount point the result is 0 although the buffer was filled, so callers
    // have to look at the text. x.lua was never created, which shows that the translation does not
    // ask whether the file exists.
    EXPECT_STREQ(buffer, "/script/client/local/x.lua");

    platform::DebugOutputCapture log;
    EXPECT_EQ(fs.MountedPathToReal(nullptr, buffer, sizeof buffer), 0u);
    EXPECT_NE(log.text().find("[l3AbstractFS::MountedPathToReal] Invalid argument: 0x00000000.\n"), std::string::npos);
    EXPECT_EQ(fs.RealPathToMounted(nullptr, buffer, sizeof buffer), 0u);
    // The match stops after the second 0x because the address of the buffer follows and differs
    // from run to run.
    EXPECT_NE(log.text().find("[l3AbstractFS::RealPathToMounted] Invalid arguments: 0x00000000, 0x"),
              std::string::npos);
}

TEST_F(MountTree, AliasOfATreeDirectoryStaysInTheTree) {
    ASSERT_TRUE(fs.CreateDirectory("/logs"));
    ASSERT_TRUE(fs.MountVFS("/logs", 5, "/var/log"));
    // No mounted file system takes part here. The alias leads to a directory of the tree itself,
    // so the file is stored in /var/log and can be seen under both paths.
    ASSERT_TRUE(writeFile(fs, "/logs/today.txt", "line"));
    EXPECT_TRUE(fs.Exists("/var/log/today.txt"));
    EXPECT_EQ(readFile(fs, "/logs/today.txt"), "line");
    EXPECT_EQ(listing(fs, "/logs"), (Names{".", "..", "today.txt"}));
    EXPECT_EQ(fs.GetOpenCount(), 0);
    EXPECT_FALSE(fs.Remove("/var/log"));  // an alias links to it
    // Removing through the alias deletes the one real file, so it is gone from /var/log as well.
    EXPECT_TRUE(fs.Remove("/logs/today.txt"));
    EXPECT_FALSE(fs.Exists("/var/log/today.txt"));
}

TEST_F(MountTree, MountRefusals) {
    platform::DebugOutputCapture log;
    EXPECT_FALSE(fs.MountVFS("/nothing", 5, "/var"));  // not a directory
    EXPECT_FALSE(fs.MountVFS("/data/script", 5, "/var"));  // below another mount point
    EXPECT_FALSE(fs.MountVFS("/", 5, "/var"));
    // /var/log and /var are both valid here, so the unknown kind is the one reason left for
    // refusing.
    for (int kind : {0, 1, 7, 255}) EXPECT_FALSE(fs.MountVFS("/var/log", static_cast<uint8_t>(kind), "/var"));
    EXPECT_FALSE(fs.MountVFS(nullptr, 5, "/var"));
    EXPECT_FALSE(fs.MountVFS("/var/log", 5, nullptr));
    EXPECT_FALSE(fs.MountVFS("/var/log", 5, "var"));  // the target must be absolute

    // Aliases that would lead back to themselves.
    ASSERT_TRUE(fs.CreateDirectory("/p"));
    ASSERT_TRUE(fs.CreateDirectory("/q"));
    ASSERT_TRUE(fs.CreateDirectory("/q/inner"));
    ASSERT_TRUE(fs.MountVFS("/p", 5, "/q"));
    // /p already leads to /q. With this alias a look-up would go from /q to /p and back without
    // end.
    EXPECT_FALSE(fs.MountVFS("/q", 5, "/p"));
    EXPECT_FALSE(fs.MountVFS("/q/inner", 5, "/q/inner"));
    // A target below the alias itself would grow at each step: /q/f would become /q/inner/x/f,
    // which starts with /q again.
    EXPECT_FALSE(fs.MountVFS("/q", 5, "/q/inner/x"));
    // The alias from /p to /q is still in place after the refusals, and a missing name behind it
    // is simply not found.
    EXPECT_FALSE(fs.Exists("/p/anything"));
    EXPECT_EQ(fs.GetOpenCount(), 0);
}

// Targets that are not normalised can still lead an alias back to itself
// through the tree; every operation then fails instead of recursing.
TEST_F(MountTree, AliasesLeadingBackThroughTheTreeFailCleanly) {
    ASSERT_TRUE(fs.ForceCreateDir("/var/a"));
    ASSERT_TRUE(fs.CreateDirectory("/var/b"));
    ASSERT_TRUE(fs.MountVFS("/var/a", 5, "//var/a"));        // the empty component stops at the root
    ASSERT_TRUE(fs.MountVFS("/var/b", 5, "/var/x/../b/y"));  // ".." passes a missing name
    // Covers the alias itself, a path below it and a path below the second alias. Even the listing
    // of /var/a is empty, without the two dot entries, because the alias cannot be resolved to a
    // directory.
    for (const char* path : {"/var/a", "/var/a/f", "/var/b/f"}) {
        EXPECT_EQ(listing(fs, path), Names{}) << path;
        EXPECT_FALSE(fs.Exists((std::string(path) + "/g").c_str())) << path;
        // Opening for writing could create the file, so it too must fail without leaving an entry
        // in the table of open files.
        EXPECT_EQ(fs.Open((std::string(path) + "/g").c_str(), kOpenWrite), nullptr) << path;
        EXPECT_FALSE(fs.CreateDirectory((std::string(path) + "/g").c_str())) << path;
    }
    EXPECT_FALSE(fs.SetCurrentDirectory("/var/a/f"));
    EXPECT_EQ(fs.GetOpenCount(), 0);
}

TEST_F(MountTree, SecondMountWarnsAndReplacesUnlessInUse) {
    auto second = std::make_unique<RecordingFS>();
    RecordingFS* replacement = second.get();
    ASSERT_TRUE(writeFile(*replacement, "/new.txt", "new"));

    // The open file, reached through the alias /script, keeps the first store in use and blocks
    // its replacement.
    l3File* open = fs.Open("/script/client/entry.lua", kOpenRead);
    ASSERT_NE(open, nullptr);
    {
        platform::DebugOutputCapture log;
        EXPECT_FALSE(fs.mountFileSystem("/data", std::move(second), "/"));
        EXPECT_NE(log.text().find("<Warning> "), std::string::npos);
        EXPECT_NE(log.text().find("</data> has already mounted. \r\n"), std::string::npos);
    }
    EXPECT_TRUE(fs.Exists("/data/script/client/entry.lua"));  // the first one still serves
    fs.Close(open);

    // The refused call was handed the first replacement by std::move, so a new store with the same
    // marker file is built for the second try.
    second = std::make_unique<RecordingFS>();
    replacement = second.get();
    ASSERT_TRUE(writeFile(*replacement, "/new.txt", "new"));
    // The mount point is found whatever its case. The old store belonged to the tree, so the
    // fixture's pointer must not be used from here on.
    ASSERT_TRUE(fs.mountFileSystem("/DATA", std::move(second), "/"));
    EXPECT_EQ(readFile(fs, "/data/new.txt"), "new");
    EXPECT_FALSE(fs.Exists("/script/client/entry.lua"));  // aliases now reach the new store
    // /data and its three aliases: the second mount replaced an entry and added none.
    EXPECT_EQ(fs.mountPoints().size(), 4u);
}

TEST_F(MountTree, UnmountRules) {
    // An open file, a running enumeration and the current directory each keep a file system
    // mounted. They are tried one after the other, and each is released before the next, so that
    // every refusal has a single cause.
    l3File* open = fs.Open("/data/script/client/entry.lua", kOpenRead);
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(fs.UnmountVFS("/data"));
    fs.Close(open);

    int32_t handle = 0;
    ASSERT_NE(fs.FindFirst("/data/script", &handle), nullptr);
    EXPECT_FALSE(fs.UnmountVFS("/data"));  // an enumeration runs in it
    fs.FindClose(handle);

    // The current directory may lie inside a mounted file system. It is still reported as a path
    // of the whole tree, and relative names are completed from it.
    ASSERT_TRUE(fs.SetCurrentDirectory("/data/script"));
    EXPECT_EQ(textOf([&](char* b, uint32_t s) { return fs.GetCurrentDirectory(b, s); }), "/data/script");
    EXPECT_EQ(textOf([&](char* b, uint32_t s) { return fs.CompletePath("client", b, s); }), "/data/script/client");
    EXPECT_FALSE(fs.UnmountVFS("/data"));
    // Moving back to the root gives up the last use of the store; without this step the unmount
    // below would be refused.
    ASSERT_TRUE(fs.SetCurrentDirectory("/"));

    EXPECT_FALSE(fs.UnmountVFS("/var"));  // nothing mounted there
    EXPECT_TRUE(fs.UnmountVFS("/Data"));
    EXPECT_FALSE(fs.UnmountVFS("/data"));
    // The aliases now lead into the empty tree directory; nothing dangles.
    EXPECT_FALSE(fs.Exists("/script/client/entry.lua"));
    EXPECT_EQ(listing(fs, "/data"), (Names{".", ".."}));

    EXPECT_FALSE(fs.Remove("/data"));  // aliases link to it
    // An alias that another alias points at stays too.
    ASSERT_TRUE(fs.CreateDirectory("/lib"));
    // The target does not have to exist: /data is unmounted by now, so /script/client leads
    // nowhere, and the alias is accepted all the same.
    ASSERT_TRUE(fs.MountVFS("/lib", 5, "/script/client"));
    EXPECT_FALSE(fs.Remove("/script"));
    EXPECT_EQ(fs.RemoveAll("/script"), 0);
    // Removing /lib first is what frees /script, which can then be unmounted.
    EXPECT_TRUE(fs.Remove("/lib"));
    EXPECT_TRUE(fs.UnmountVFS("/script"));
    EXPECT_TRUE(fs.Remove("/skingui"));  // an alias goes by itself
    EXPECT_TRUE(fs.UnmountVFS("/local"));
    // Works now because the three aliases that led into /data are gone: /script and /local were
    // unmounted and /skingui was removed.
    EXPECT_TRUE(fs.Remove("/data"));
    EXPECT_TRUE(fs.mountPoints().empty());
}

TEST_F(MountTree, FlushVisitsMountsInMountSetOrder) {
    // Outlives the tree, which flushes once more when it goes.
    static std::vector<std::string> flushed;
    // The list is static, so it would still hold the entries of an earlier run of this test in the
    // same process.
    flushed.clear();
    store->flushLog = &flushed;
    store->label = "/data";
    const char* more[] = {"/m1", "/zz", "/b", "/mount"};
    for (const char* point : more) {
        ASSERT_TRUE(fs.CreateDirectory(point));
        auto other = std::make_unique<RecordingFS>();
        other->flushLog = &flushed;
        other->label = point;
        ASSERT_TRUE(fs.mountFileSystem(point, std::move(other), "/"));
    }
    fs.Flush();
    // The walk order is the hash set's, not the order of mounting.
    Names expected;
    // mountPoints also lists the aliases. They have no file system of their own to flush, so they
    // are left out of the expected order.
    for (const std::string& key : fs.mountPoints())
        if (key != "/script" && key != "/skingui" && key != "/local") expected.push_back(key);
    EXPECT_EQ(flushed, expected);
    EXPECT_EQ(flushed.size(), 5u);
    // Guards the comparison above: if the set happened to walk in mounting order, the test could
    // not tell the two orders apart.
    EXPECT_NE(flushed, (Names{"/data", "/m1", "/zz", "/b", "/mount"}));
}

TEST_F(MountTree, OverlongTranslationsFailCleanly) {
    std::string path = "/script/";
    // Makes a path of 308 characters, 8 for the prefix and 300 for the name.
    path += std::string(300, 'a');
    EXPECT_FALSE(fs.Exists(path.c_str()));
    EXPECT_EQ(fs.Open(path.c_str(), kOpenWrite), nullptr);
    EXPECT_FALSE(fs.CreateDirectory(path.c_str()));
    EXPECT_EQ(listing(fs, path.c_str()), Names{});
    EXPECT_EQ(fs.GetOpenCount(), 0);
    // A recorded call with the full name would have at least 300 characters, so the limit shows
    // that the overlong path was never passed on to the store.
    for (const std::string& call : store->calls) EXPECT_LT(call.size(), 300u) << call;
}

// A host folder mounted under the tree: real paths map both ways.
TEST(MountHost, HostFolderMountAndRealPaths) {
    ferro::test::TempDir dir;
    dir.write("Sub/File.TXT", "hello");
    l3FileSystem fs;
    ASSERT_TRUE(fs.CreateDirectory("/game"));
    // A host folder has to exist when it is mounted; a refused mount must leave no entry among the
    // mount points.
    EXPECT_FALSE(fs.MountVFS("/game", 2, (dir.path() / "missing").c_str()));
    EXPECT_TRUE(fs.mountPoints().empty());

    // The target is given with backslashes while root keeps the forward slashes, so the checks
    // below show that the separators are converted at mounting.
    std::string target = dir.path().string();
    for (char& c : target)
        if (c == '/') c = '\\';
    ASSERT_TRUE(fs.MountVFS("/game", 2, target.c_str()));
    const std::string root = dir.path().string();
    char buffer[512];
    EXPECT_EQ(fs.MountedPathToReal("/game", buffer, sizeof buffer), root.size() + 1);
    EXPECT_EQ(buffer, root);
    // The real path keeps the caller's spelling, sub/file.txt, although the file on disk is
    // Sub/File.TXT. The read below finds it regardless of case.
    EXPECT_EQ(fs.MountedPathToReal("/game/sub/file.txt", buffer, sizeof buffer), 0u);
    EXPECT_EQ(std::string(buffer), root + "/sub/file.txt");
    EXPECT_EQ(readFile(fs, "/GAME/sub/file.txt"), "hello");

    EXPECT_EQ(fs.RealPathToMounted((root + "/Sub/File.TXT").c_str(), buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "/game/Sub/File.TXT");
    // Real paths may use a backslash too; it becomes a forward slash in the mounted path.
    EXPECT_EQ(fs.RealPathToMounted((root + "\\Sub").c_str(), buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "/game/Sub");
    EXPECT_EQ(fs.RealPathToMounted(root.c_str(), buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "/game");
    // A host file that does not exist has no mounted path. The result is 0 here as it is on
    // success, so only the empty text tells the two apart.
    EXPECT_EQ(fs.RealPathToMounted((root + "/nothing").c_str(), buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(fs.RealPathToMounted(root.c_str(), buffer, 0), 0u);
}

}  // namespace
