// Mounts made by scripts: "_mountzip" over an archive made by the zip tool,
// and the one game-folder check that both script languages go through.
#include "vfs/ScriptMounts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kernel/luahost/LuaManager.h"
#include "kernel/server/KernelServer.h"
#include "tests/kernel/LogCapture.h"
#include "tests/script/BuiltinTestSupport.h"
#include "tests/support/TestSupport.h"
#include "vfs/File.h"
#include "vfs/KernelFiles.h"
#include "vfs/LuaUtil.h"

namespace ferro::test {
namespace {

using namespace vexel::kernel;
namespace fs = std::filesystem;
using I = int32_t;
using S = std::string;

// Mounts folders and archives through the script builtins and through Lua's MountFS, then reads
// files back over the virtual paths. The fixture writes a small folder tree, packs it with the
// system's zip command and creates separate mount points for the two languages. The game folder is
// set as the mount root, and targets that resolve outside it must be refused and logged. The
// kernel has to be running before mount points can be created, and it is finalized after each
// test.
std::string shellQuoted(const fs::path& path) {
    std::string out = "'";
    // Inside single quotes the shell treats only the apostrophe specially, so it is written as a
    // closing quote, an escaped apostrophe and a new opening quote: it's becomes 'it'\''s'.
    for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// An archive of `folder`'s files made by the zip tool.
bool zipFolder(const fs::path& folder, const fs::path& archive) {
    // Changing into the folder first makes the entry names relative, so the archive holds
    // sub/b.txt and not a host path. The archive path must be absolute, since a relative one would
    // resolve inside the folder.
    const std::string command = "cd " + shellQuoted(folder) + " && zip -q -r " + shellQuoted(archive) + " .";
    return std::system(command.c_str()) == 0 && fs::exists(archive);
}

std::string readVirtual(const char* path) {
    l3File* file = l3Kernel_OpenFile(path, 1);
    // The marker keeps a file that cannot be opened apart from an empty one, which reads as "".
    if (file == nullptr) return "(missing)";
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    file->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    l3Kernel_CloseFile(file);
    return bytes;
}

class ScriptMounts : public ::testing::Test {
protected:
    void SetUp() override {
        ensureBuiltins();
        ASSERT_TRUE(l3Kernel_GetServer()->isInitialized());
        setScriptMountRoot(game.path().string());
        LuaUtil::registerLua(l3Kernel_GetLuaManager()->state());
        game.write("loose/a.txt", "alpha");
        game.write("loose/sub/b.txt", "beta");
        // Inside the game folder, so mounting is allowed, but outside "loose", so the zip command
        // does not pack its own output.
        archive = game.path() / "packs" / "data.zip";
        fs::create_directories(archive.parent_path());
        ASSERT_TRUE(zipFolder(game.path() / "loose", archive));
        for (const char* point : {"/z", "/lz", "/p", "/lp"}) ASSERT_TRUE(l3Kernel_CreateDirectory(point));
    }
    void TearDown() override {
        // The mount root lives outside the fixture, so it is cleared here to keep the next test
        // from inheriting a temporary folder that is gone.
        setScriptMountRoot("");
        l3Kernel_Finalize();
    }

    // A failed assertion leaves only this helper; the calling test is marked as failed but runs
    // on.
    void lua(const std::string& text) { ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString(text.c_str())) << text; }

    TempDir game;
    TempDir elsewhere;
    fs::path archive;
};

TEST_F(ScriptMounts, MountZipReadsAnArchiveMadeByTheZipTool) {
    ASSERT_EQ(callBuiltin<I>("_mountzip", S("/z"), S(archive.string())), 1);
    EXPECT_EQ(readVirtual("/z/a.txt"), "alpha");
    EXPECT_EQ(readVirtual("/z/sub/b.txt"), "beta");
    EXPECT_EQ(callBuiltin<I>("_isdir", S("/z/sub")), 1);
    EXPECT_EQ(callBuiltin<I>("_unmount", S("/z")), 1);
    // After unmounting, the file must be gone from the virtual path, which shows it came from the
    // archive.
    EXPECT_EQ(callBuiltin<I>("_fileexists", S("/z/a.txt")), 0);

    // The same archive through Lua, its path spelled with "\" and in
    // another case.
    std::string spelled = archive.string();
    for (char& c : spelled) c = c == '/' ? '\\' : c;
    // Searching from the end hits the file name even if a parent folder contains the same text; 8
    // is the length of "data.zip".
    const size_t name = spelled.rfind("data.zip");
    spelled.replace(name, 8, "DATA.ZIP");
    // The long brackets keep Lua from reading the backslashes in the path as escapes.
    lua("MountFS('/lz', 3, [[" + spelled + "]])");
    EXPECT_EQ(readVirtual("/lz/sub/b.txt"), "beta");
}

TEST_F(ScriptMounts, BothLanguagesRefuseTargetsOutsideTheGameFolder) {
    // A valid archive and a real folder are placed outside, so those mounts fail because of where
    // they lie and not because nothing is there.
    fs::copy_file(archive, elsewhere.path() / "outside.zip");
    elsewhere.write("secret.txt", "secret");
    // The link's path begins with the game folder but leads out of it, so comparing the path text
    // alone would let it through.
    fs::create_symlink(elsewhere.path(), game.path() / "link");

    struct Target {
        const char* what;
        std::string folder;   // for host-folder mounts
        std::string zip;      // for archive mounts
    };
    const fs::path g = game.path();
    const Target targets[] = {
        {"another folder", elsewhere.path().string(), (elsewhere.path() / "outside.zip").string()},
        {"up from inside", (g / "packs" / ".." / "..").string(),
         (g / "packs" / ".." / ".." / elsewhere.path().filename() / "outside.zip").string()},
        {"the root", "/", "/outside.zip"},
        {"nothing", "", ""},
        {"a link out of the game folder", (g / "link").string(), (g / "link" / "outside.zip").string()},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.what);
        // A new capture for each target makes the counts below start at zero.
        ScopedLogCapture log;
        EXPECT_EQ(callBuiltin<I>("_mountphysic", S("/p"), t.folder), 0);
        EXPECT_EQ(callBuiltin<I>("_mountzip", S("/z"), t.zip), 0);
        lua("MountFS('/lp', 2, [[" + t.folder + "]])");
        lua("MountFS('/lz', 3, [[" + t.zip + "]])");
        for (const char* point : {"/p", "/z", "/lp", "/lz"}) {
            // The mount points must still be empty, so a refusal may not leave a partial mount
            // behind.
            EXPECT_EQ(callBuiltin<I>("_isempty", S(point)), 1) << point;
        }
        EXPECT_EQ(log.count("[_mountphysic] refused target"), 1);
        EXPECT_EQ(log.count("[_mountzip] refused target"), 1);
        // Two, because the folder and the archive mount of Lua log under the same name.
        EXPECT_EQ(log.count("[MountFS] refused target"), 2);
    }

    // Inside the game folder both mount.
    EXPECT_EQ(callBuiltin<I>("_mountphysic", S("/p"), S((g / "loose").string())), 1);
    EXPECT_EQ(readVirtual("/p/a.txt"), "alpha");
    // "LOOSE" differs in case from the folder on disk and must still count as inside the game
    // folder.
    lua("MountFS('/lp', 2, [[" + (g / "LOOSE" / "sub").string() + "]])");
    EXPECT_EQ(readVirtual("/lp/b.txt"), "beta");
}

}  // namespace
}  // namespace ferro::test
