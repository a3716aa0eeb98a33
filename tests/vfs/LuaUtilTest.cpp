// Script files in the file tree: DoFile, EncryptFile, the script file
// functions and XML documents, over a host folder mounted at "/scripts".
#include "vfs/LuaUtil.h"
#include "vfs/ScriptMounts.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>
#include <string>

#include "../kernel/LogCapture.h"
#include "kernel/bindings/LuaBuffer.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/luahost/LuaScramble.h"
#include "kernel/server/KernelApi.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"
#include "vfs/XmlFile.h"

using namespace vexel::kernel;
using ferro::test::ScopedLogCapture;
using ferro::test::TempDir;

namespace {

// An index past the end reads as 0, so a script cannot read outside the buffer.
uint32_t bufferByte(const luaBuffer& b, uint32_t i) { return i < b.Size() ? b.GetData()[i] : 0; }
// An index past the end is ignored, and the value is cut to its low byte: 300 is stored as 44.
void setBufferByte(luaBuffer& b, uint32_t i, uint32_t v) {
    if (i < b.Size()) b.GetData()[i] = static_cast<uint8_t>(v);
}
uint32_t bufferSize(const luaBuffer& b) { return b.Size(); }

// Tests write files on the host side through host and reach the same files through the tree under
// "/scripts". Scripts report back through globals, which run sets up and global reads as text.
class LuaUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is made first because the mount is placed on it.
        ASSERT_TRUE(l3Kernel_CreateDirectory("/scripts"));
        ASSERT_TRUE(l3Kernel_Mount("/scripts", kMountHostFolder, host.path().string().c_str()));
        L = l3Kernel_GetLuaManager()->state();
        LuaUtil::registerLua(L);
        // The mount root is set outside the fixture object, so TearDown has to reset it or it
        // would stay on this test's folder.
        setScriptMountRoot(host.path().string());
        // The buffer's own Lua class comes with the kernel bindings; the
        // tests need only its size and bytes.
        luabind::module(L)[luabind::class_<luaBuffer>("luaBuffer")
                               .def(luabind::constructor<>())
                               .def(luabind::constructor<uint32_t>())
                               .property("Size", &bufferSize)
                               .def("GetUint8", &bufferByte)
                               .def("SetUint8", &setBufferByte)];
        // With ran cleared, a later value can only come from a script the test ran.
        run("ran = nil");
    }
    void TearDown() override {
        setScriptMountRoot("");
        l3Kernel_Finalize();
    }

    // ASSERT_TRUE returns from run alone. A failing chunk marks the test as failed, but the
    // calling test goes on.
    void run(const std::string& text) { ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString(text.c_str())) << text; }
    // Strings and numbers come back as text, nil as "nil", and other values as their type name. A
    // boolean therefore reads "boolean" whether true or false, so tests turn it into 'yes' or 'no'
    // in Lua first.
    std::string global(const char* name) {
        lua_getglobal(L, name);
        const char* text = lua_tostring(L, -1);
        std::string out = text != nullptr ? text : (lua_isnil(L, -1) ? "nil" : luaL_typename(L, -1));
        lua_pop(L, 1);
        return out;
    }
    // The text is taken by value because scrambling works in place. The header is the 4-byte mark
    // plus 4 reserved bytes. The default literal has three written zeros and its terminator as the
    // fourth, and the explicit lengths keep those zeros in the file.
    void writeScrambled(const std::string& relative, std::string text, const char reserved[4] = "\0\0\0") {
        scrambleScriptText(text.data(), text.size());
        host.write(relative, std::string("#LE#", 4) + std::string(reserved, 4) + text);
    }

    TempDir host;
    lua_State* L = nullptr;
};

}  // namespace

TEST_F(LuaUtilTest, DoFilePrefersTheScrambledTwinOfALuaPath) {
    struct Case {
        const char* files;  // which of plain/le exist: "p", "l", "pl"
        // Chooses whether a.le is written with header and scrambling or as plain text; DoFile has
        // to run both.
        bool scrambled;
        const char* path;
        const char* ran;
    };
    // With both files present the .le one wins, also when the extension is written .LuA. With only
    // a.lua present, DoFile falls back to it.
    const Case cases[] = {
        {"pl", true, "/scripts/a.lua", "le"},   {"pl", false, "/scripts/a.lua", "le"},
        {"p", false, "/scripts/a.lua", "plain"}, {"pl", true, "/scripts/a.LuA", "le"},
        {"pl", true, "/scripts/a.le", "le"},
    };
    for (const Case& c : cases) {
        // Each case starts with neither file, so one left by the case before cannot be picked up.
        // Removing a file that does not exist is no error.
        std::filesystem::remove(host.path() / "a.lua");
        std::filesystem::remove(host.path() / "a.le");
        if (std::string(c.files).find('p') != std::string::npos) host.write("a.lua", "ran = 'plain'");
        if (std::string(c.files).find('l') != std::string::npos) {
            if (c.scrambled) {
                writeScrambled("a.le", "ran = 'le'");
            } else {
                host.write("a.le", "ran = 'le'");
            }
        }
        if (std::string(c.path) == "/scripts/a.LuA") {
            // The host folder matches names without regard to case too.
            std::filesystem::rename(host.path() / "a.lua", host.path() / "a.LuA");
        }
        run("ran = nil");
        EXPECT_TRUE(LuaUtil::DoFile(c.path)) << c.path << " " << c.files;
        EXPECT_EQ(global("ran"), c.ran) << c.path << " " << c.files;
        // On a host with case-sensitive names, removing a.lua at the start of the next case would
        // miss this spelling.
        std::filesystem::remove(host.path() / "a.LuA");
    }
    // Another extension, or none, opens the path unchanged.
    host.write("b.txt", "ran = 'txt'");
    // A decoy: if the twin were looked up for .txt as well, ran would become 'wrong'.
    host.write("b.le", "ran = 'wrong'");
    host.write("noext", "ran = 'noext'");
    EXPECT_TRUE(LuaUtil::DoFile("/scripts/b.txt"));
    EXPECT_EQ(global("ran"), "txt");
    EXPECT_TRUE(LuaUtil::DoFile("/scripts/noext"));
    EXPECT_EQ(global("ran"), "noext");
}

TEST_F(LuaUtilTest, ScrambledFilesIgnoreTheReservedBytesAndShortFilesRunPlain) {
    // The four reserved bytes are 1, 2, 3 and the literal's terminating 0, and the text must still
    // unscramble.
    writeScrambled("r.le", "ran = 'reserved'", "\x01\x02\x03");
    EXPECT_TRUE(LuaUtil::DoFile("/scripts/r.le"));
    EXPECT_EQ(global("ran"), "reserved");
    // Shorter than the header: taken as plain text, which does not compile.
    host.write("short.le", "#LE#x");
    ScopedLogCapture log;
    // "#LE#x" has 5 bytes, fewer than the 8 of a header, although it begins with the mark.
    EXPECT_FALSE(LuaUtil::DoFile("/scripts/short.le"));
    EXPECT_EQ(log.count("[LuaUtil::DoFile]: loading failed! -- \"/scripts/short.le\" \r\n"), 1);
}

TEST_F(LuaUtilTest, DoFileFailuresAreLoggedAndReturnFalse) {
    ScopedLogCapture log;
    EXPECT_FALSE(LuaUtil::DoFile(nullptr));
    EXPECT_FALSE(LuaUtil::DoFile(""));
    EXPECT_FALSE(LuaUtil::DoFile("/scripts/missing.lua"));
    // Neither missing.lua nor a missing.le exists; the message names the path as the caller gave
    // it.
    EXPECT_EQ(log.count("[luaLoadLuaFile]Open failed /scripts/missing.lua.\r\n"), 1);

    host.write("sub/broken.lua", "x = = 2");
    // The stack height is compared around the failing load: a compiler message left behind would
    // make the stack grow with each failure.
    const int top = lua_gettop(L);
    EXPECT_FALSE(LuaUtil::DoFile("/scripts/sub/broken.lua"));
    EXPECT_EQ(lua_gettop(L), top);
    // The chunk is named by its full virtual path.
    EXPECT_EQ(log.count("[LuaManager::DoBuffer]: buffer name(/scripts/sub/broken.lua). error: "
                        "[string \"/scripts/sub/broken.lua\"]:1: unexpected symbol near '='.\r\n"),
              1);
    // One failure gives two messages: the Lua manager reports the compile error, then DoFile
    // reports the file.
    EXPECT_EQ(log.count("[LuaUtil::DoFile]: loading failed! -- \"/scripts/sub/broken.lua\" \r\n"), 1);
}

// Starting from "/tmp", 'helper.lua' can be found beside main.lua only if DoFile enters the
// script's folder while it runs. Afterwards the caller's directory must be back, also with a
// nested DoFile in between.
TEST_F(LuaUtilTest, ScriptsRunInTheirOwnFolderAndLoadNeighboursRelatively) {
    host.write("sub/main.lua", "inner = DoFile('helper.lua') ran = 'main'");
    host.write("sub/helper.lua", "helped = 'yes'");
    ASSERT_TRUE(l3Kernel_SetCurrentDirectory("/tmp"));
    EXPECT_TRUE(LuaUtil::DoFile("/scripts/sub/main.lua"));
    EXPECT_EQ(global("helped"), "yes");
    // Comparing with true also checks that the nested DoFile handed its result to the calling
    // script.
    run("innerOk = (inner == true) and 'yes' or 'no'");
    EXPECT_EQ(global("innerOk"), "yes");
    char current[64] = {};
    l3Kernel_GetCurrentDirectory(current, sizeof current);
    EXPECT_STREQ(current, "/tmp");
}

// Lua's nesting limit ends the recursion with an error in the innermost
// file; each level above sees DoFile give false and carries on.
TEST_F(LuaUtilTest, ScriptThatLoadsItselfEndsAtLuasNestingLimit) {
    // depth is raised before the nested call, so it counts the levels that began to run.
    host.write("loop.lua", "depth = (depth or 0) + 1 DoFile('/scripts/loop.lua')");
    ScopedLogCapture log;
    // The outermost call still succeeds, because the script ignores the false it gets from the
    // level below.
    EXPECT_TRUE(LuaUtil::DoFile("/scripts/loop.lua"));
    EXPECT_GE(log.count("[LuaUtil::DoFile]: loading failed! -- \"/scripts/loop.lua\" \r\n"), 1);
    // The bounds are wide on purpose: the test needs real nesting that ends, not an exact limit.
    run("depthOk = (depth > 10 and depth < 1000) and 'yes' or 'no'");
    EXPECT_EQ(global("depthOk"), "yes");
}

TEST_F(LuaUtilTest, EncryptFileWritesAHeaderAndTheScrambledText) {
    const std::string source = "ran = 'encrypted' -- comment\n";
    host.write("plain.lua", source);
    ASSERT_TRUE(LuaUtil::EncryptFile("/scripts/plain.lua", "/scripts/plain.le"));
    const std::string written = host.read("plain.le");
    // The source has 29 bytes, so the file has 37: scrambling keeps the length and the header adds
    // 8.
    ASSERT_EQ(written.size(), source.size() + 8);
    EXPECT_EQ(written.substr(0, 8), std::string("#LE#\0\0\0\0", 8));
    // The header must be cut off first, as unscrambling applies to the script text alone.
    std::string body = written.substr(8);
    unscrambleScriptText(body.data(), body.size());
    EXPECT_EQ(body, source);
    EXPECT_TRUE(LuaUtil::DoFile("/scripts/plain.lua"));  // runs the .le twin
    EXPECT_EQ(global("ran"), "encrypted");

    // Already scrambled: refused, the target left alone.
    host.write("target.le", "untouched");
    ScopedLogCapture log;
    // target.le is filled beforehand, so opening it for writing before the source is checked would
    // show as lost text.
    EXPECT_FALSE(LuaUtil::EncryptFile("/scripts/plain.le", "/scripts/target.le"));
    EXPECT_EQ(log.count("[LuaUtil::EncryptFile] /scripts/plain.le already encrypted.\r\n"), 1);
    EXPECT_EQ(host.read("target.le"), "untouched");
    EXPECT_FALSE(LuaUtil::EncryptFile("/scripts/none.lua", "/scripts/none.le"));
    EXPECT_EQ(log.count("[LuaUtil::EncryptFile]Open failed /scripts/none.lua.\r\n"), 1);
    // A script that does not compile is refused with the compiler's message
    // and nothing is written.
    host.write("bad.lua", "x = = 1");
    EXPECT_FALSE(LuaUtil::EncryptFile("/scripts/bad.lua", "/scripts/bad.le"));
    // The search text stops before the compiler's message, which the next check finds separately.
    EXPECT_EQ(log.count("[LuaUtil::EncryptFile] /scripts/bad.lua does not compile: "), 1);
    EXPECT_EQ(log.count("unexpected symbol near '='"), 1);
    // A missing target shows that no header or partial script stays behind after the refusal.
    EXPECT_FALSE(std::filesystem::exists(host.path() / "bad.le"));
}

TEST_F(LuaUtilTest, ScriptFileFunctions) {
    // The host path is handed over as a global, since the raw string below cannot take a C++
    // value. MountFS uses it further down.
    lua_pushstring(L, host.path().string().c_str());
    lua_setglobal(L, "HOST");
    // Each check is stored under a name in ok. Writing 2 bytes from offset 3 of a 4-byte buffer
    // gives 0, and so does offset 4294967295, where adding the count would wrap in 32 bits.
    // Reading 2 bytes to offset 3 grows the empty buffer to 3 + 2 = 5. At the last byte, a read of
    // 8 returns 1, yet the buffer is sized for 8. Using a closed file raises an error, while
    // closing it again does not.
    run(R"(
        ok = {}
        ok.constants = OPENFILE_READ == 1 and OPENFILE_WRITE == 2 and OPENFILE_APPEND == 4
            and OPENFILE_NODESTROY == 8 and OPENFILE_TEXT == 16 and SEEK_SET == 0 and SEEK_CUR == 1 and SEEK_END == 2
        ok.mkdir = CreateDirectory('/scripts/made') and IsDirectory('/scripts/made')
            and not IsDirectory('/scripts/nothing')
        local out = luaBuffer(4)
        for i = 0, 3 do out:SetUint8(i, 65 + i) end
        local f = OpenFile('/scripts/made/data.bin', OPENFILE_WRITE)
        ok.written = f:Write(4, out, 0) == 4 and f:Write(2, out, 3) == 0 and f:Write(1, out, 4294967295) == 0
        CloseFile(f)
        ok.closedUse = not pcall(function() return f:Size() end)
        CloseFile(f)
        f = OpenFile('/scripts/made/data.bin', OPENFILE_READ)
        ok.size = f:Size() == 4
        local into = luaBuffer()
        ok.read = f:Read(2, into, 3) == 2 and into.Size == 5 and into:GetUint8(3) == 65 and into:GetUint8(4) == 66
        ok.position = f:GetPosition() == 2 and not f:Eof()
        f:Seek(-1, SEEK_END)
        ok.seek = f:GetPosition() == 3 and f:Read(8, into, 0) == 1 and into:GetUint8(0) == 68 and into.Size == 8
        ok.wrap = f:Read(2, into, 4294967295) == 0
        CloseFile(f)
        ok.missing = OpenFile('/scripts/made/none.bin', OPENFILE_READ) == nil
        ok.badArgs = not pcall(OpenFile, 5) and not pcall(function() return f.Read(nil) end)
        MountFS('/mounted', 2, HOST)
        ok.mount = IsDirectory('/mounted/made')
        summary = ''
        for _, k in ipairs({'constants','mkdir','written','closedUse','size','read','position','seek','wrap',
                            'missing','badArgs','mount'}) do
            if not ok[k] then summary = summary .. k .. ' ' end
        end
    )");
    // summary collects the names of checks that are false or were never set, so a failure prints
    // which ones went wrong.
    EXPECT_EQ(global("summary"), "");
}

TEST_F(LuaUtilTest, XmlDocumentsThroughTheTree) {
    TiXmlDocument document;
    auto* root = new TiXmlElement("config");
    root->SetAttribute("width", 800);
    // LinkEndChild hands root to the document, which deletes it; the test must not.
    document.LinkEndChild(root);
    ASSERT_TRUE(saveXmlDocument("/scripts/config.xml", document));
    EXPECT_NE(host.read("config.xml").find("<config width=\"800\" />"), std::string::npos);

    TiXmlDocument loaded;
    ASSERT_TRUE(loadXmlDocument("/scripts/config.xml", loaded));
    // Stops here on an empty document, as the next line dereferences the root.
    ASSERT_NE(loaded.RootElement(), nullptr);
    EXPECT_STREQ(loaded.RootElement()->Attribute("width"), "800");

    // CRLF line ends from other tools read the same.
    host.write("crlf.xml", "<a>\r\n<b x=\"1\"/>\r\n</a>\r\n");
    TiXmlDocument crlf;
    ASSERT_TRUE(loadXmlDocument("/scripts/crlf.xml", crlf));
    EXPECT_STREQ(crlf.RootElement()->FirstChildElement("b")->Attribute("x"), "1");

    host.write("broken.xml", "<a><b></a>");
    TiXmlDocument broken;
    // Malformed XML still counts as loaded. The parse error is kept in the document, so a caller
    // has to check Error() besides the result.
    EXPECT_TRUE(loadXmlDocument("/scripts/broken.xml", broken));
    EXPECT_TRUE(broken.Error());

    std::string deep;
    // TinyXML parses nested elements by recursion, so 100000 open tags could use up the stack. The
    // load must give false and leave the document without a root.
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    host.write("deep.xml", deep);
    TiXmlDocument tooDeep;
    EXPECT_FALSE(loadXmlDocument("/scripts/deep.xml", tooDeep));
    EXPECT_EQ(tooDeep.RootElement(), nullptr);

    TiXmlDocument missing;
    EXPECT_FALSE(loadXmlDocument("/scripts/none.xml", missing));
    // Saving fails when the target's directory does not exist; it is not created on the way.
    EXPECT_FALSE(saveXmlDocument("/nowhere/x.xml", document));
}
