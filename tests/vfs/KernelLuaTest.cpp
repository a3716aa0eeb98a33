// The kernel's whole Lua surface: one-time registration, the XML classes over
// the file tree, and "MountFS" kept inside the game folder.
#include "vfs/KernelLua.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/server/KernelApi.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"
#include "vfs/LuaUtil.h"
#include "vfs/ScriptMounts.h"

using namespace vexel::kernel;
using ferro::test::ScopedLogCapture;
using ferro::test::TempDir;

namespace {

lua_State* state() { return l3Kernel_GetLuaManager()->state(); }

// ASSERT_TRUE leaves only this helper: a chunk that fails is reported with its text, but the
// calling test goes on.
void run(const std::string& text) { ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString(text.c_str())) << text; }

// The value travels through the global __result as text, so nil and booleans compare as "nil",
// "true" and "false". It is copied before the pop because the pointer belongs to Lua. If the
// expression raises an error, __result keeps its earlier value.
std::string eval(const std::string& expression) {
    run("__result = tostring(" + expression + ")");
    lua_getglobal(state(), "__result");
    std::string out = lua_tostring(state(), -1);
    lua_pop(state(), 1);
    return out;
}

class KernelLuaVfsTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerKernelLua();
        ASSERT_TRUE(l3Kernel_CreateDirectory("/xml"));
        ASSERT_TRUE(l3Kernel_Mount("/xml", kMountHostFolder, host.path().string().c_str()));
    }
    void TearDown() override {
        // The root a test sets names a temporary folder, so it must not stay in force for the next
        // test.
        setScriptMountRoot("");
        l3Kernel_Finalize();
    }
    // Mounted at /xml, so what Lua saves can also be read from the disk. As a member it outlives
    // TearDown, and the folder still exists when the kernel ends.
    TempDir host;
};

TEST_F(KernelLuaVfsTest, RegistrationBindsEverythingOnce) {
    for (const char* name : {"class_info", "Matrix44f", "TiXmlDocument", "luaBuffer", "DoFile", "AddTimer",
                             "CustomEvent", "Rand", "CreateObject", "vxOjbect", "stl_vector_int", "LoadPlugin",
                             "MPID"}) {
        EXPECT_NE(eval(name), "nil") << name;
    }
    // A second registration that bound anything again would bring LogInfo back; nil shows that it
    // left the state alone.
    run("LogInfo = nil");
    registerKernelLua();
    EXPECT_EQ(eval("LogInfo"), "nil");
    // Puts a callable LogInfo back, so a later call in this state does not meet nil.
    run("LogInfo = function() end");
}

TEST_F(KernelLuaVfsTest, XmlDocumentsBuiltReadAndWalkedFromLua) {
    // The script goes on with the node InsertEndChild returns, not with the element it passed in.
    run(R"(
        doc = TiXmlDocument()
        root = doc:InsertEndChild(TiXmlElement("config"))
        root:SetAttribute("name", "main")
        root:SetAttributeInt("width", 800)
        root:SetAttributeDbl("scale", 1.5)
        a = root:InsertEndChild(TiXmlElement("item"))
        a:SetAttributeStr("id", "a")
        b = root:InsertEndChild(TiXmlElement("item"))
        b:SetAttributeStr("id", "b")
        root:InsertEndChild(TiXmlText("tail"))
        saved = doc:SaveXml("/xml/out.xml")
    )");
    EXPECT_EQ(eval("saved"), "true");
    // The text looked for ends after width, so the way scale is written is not fixed here.
    EXPECT_NE(host.read("out.xml").find("<config name=\"main\" width=\"800\""), std::string::npos);

    run(R"(
        again = TiXmlDocument()
        opened = again:OpenXml("/xml/out.xml")
        r = again:RootElement()
        first = r:FirstChildElement()
        second = first:NextSiblingElement()
    )");
    EXPECT_EQ(eval("opened"), "true");
    EXPECT_EQ(eval("r.Value"), "config");
    EXPECT_EQ(eval("r:GetAttribute('name')"), "main");
    // A missing attribute reads as nil through the string getter but as 0 through the integer one,
    // which a script cannot tell from a stored 0.
    EXPECT_EQ(eval("r:GetAttributeStr('missing')"), "nil");
    EXPECT_EQ(eval("r:GetAttributeInt('width')"), "800");
    EXPECT_EQ(eval("r:GetAttributeInt('missing')"), "0");
    EXPECT_EQ(eval("r:GetAttributeDbl('scale')"), "1.5");
    EXPECT_EQ(eval("second:GetAttribute('id')"), "b");
    EXPECT_EQ(eval("second:NextSiblingElement()"), "nil");
    EXPECT_EQ(eval("r.LastChild.Value"), "tail");
    EXPECT_EQ(eval("r.FirstChild.NextSibling:GetAttribute('id')"), "b");
    // The last child of all is the text "tail"; the search by name passes over it and gives the
    // second item.
    EXPECT_EQ(eval("r:LastChild_Name('item'):GetAttribute('id')"), "b");
    EXPECT_EQ(eval("r:FirstChild_Name('none')"), "nil");
    EXPECT_EQ(eval("second:PreviousSibling_Name('item'):GetAttribute('id')"), "a");
    EXPECT_EQ(eval("again:FirstChildElement().Value"), "config");
    // SetAttribute takes text only: the number 5 raises a Lua error, which pcall turns into false.
    // Numbers go through SetAttributeInt or SetAttributeDbl.
    EXPECT_EQ(eval("pcall(function() r:SetAttribute('n', 5) end)"), "false");
    // A node kept by a script keeps its document.
    run(R"(
        kept = (function()
            local d = TiXmlDocument()
            d:InsertEndChild(TiXmlElement("lonely"))
            return d:RootElement()
        end)()
        collectgarbage()
    )");
    EXPECT_EQ(eval("kept.Value"), "lonely");
    // The script still holds r, first and second when the document is cleared; the tree must be
    // empty all the same.
    run("kept = nil; r.Value = 'renamed'; again:Clear()");
    EXPECT_EQ(eval("again:RootElement()"), "nil");
    // A file that is not there gives false, not a Lua error, so scripts have to test the result.
    EXPECT_EQ(eval("TiXmlDocument():OpenXml('/xml/none.xml')"), "false");
}

TEST_F(KernelLuaVfsTest, MountFSStaysInsideTheGameFolder) {
    TempDir game;
    std::filesystem::create_directories(game.path() / "packs" / "inner");
    game.write("packs/inner/file.txt", "x");
    setScriptMountRoot(game.path().string());

    // Capturing starts before the accepted mount, so the count at the end also shows that this one
    // was not refused.
    ScopedLogCapture capture;
    const std::string inside = (game.path() / "packs").string();
    run("MountFS('/inside', 2, '" + inside + "')");
    EXPECT_TRUE(l3Kernel_IsDirectory("/inside/inner"));

    TempDir elsewhere;
    // This path begins with the game folder's own text, yet its two ".." steps lead to the folder
    // above it. Comparing the start of the string would let it through; it has to be resolved
    // first.
    const std::string escape = (game.path() / "packs" / ".." / "..").string();
    for (const std::string& target : {elsewhere.path().string(), escape, std::string("/"), std::string("")}) {
        // A refusal is no Lua error: the chunk still succeeds, and only the log and the absent
        // folder tell of it.
        run("MountFS('/outside', 2, '" + target + "')");
        EXPECT_FALSE(l3Kernel_IsDirectory("/outside")) << target;
    }
    // One line for each of the four targets.
    EXPECT_EQ(capture.count("[MountFS] refused target"), 4);
}

}  // namespace
