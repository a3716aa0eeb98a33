// The kernel's Lua classes and functions: luaBuffer, MPID, arrays, logging,
// objects and attributes by name, and LoadPlugin with real test libraries.
#include "kernel/bindings/KernelLua.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/KernelFixture.h"
#include "kernel/LogCapture.h"
#include "kernel/bindings/KernelLuaRun.h"
#include "kernel/bindings/LuaBuffer.h"
#include "kernel/bindings/MathLua.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/server/KernelApi.h"

using namespace vexel::kernel;
using ferro::test::KernelTest;
using ferro::test::kernelLuaState;
using ferro::test::runKernelLua;
using ferro::test::ScopedLogCapture;

namespace {

// The value of a Lua expression as its tostring text.
std::string eval(const std::string& expression) {
    // Running a text reports success alone, so the value travels through a global. The string
    // belongs to Lua and is copied before the pop, which also leaves the stack balanced.
    runKernelLua("__result = tostring(" + expression + ")");
    lua_getglobal(kernelLuaState(), "__result");
    std::string out = lua_tostring(kernelLuaState(), -1);
    lua_pop(kernelLuaState(), 1);
    return out;
}

// The flag is never cleared, so this relies on the same Lua state staying in use across tests,
// including those that end and restart the kernel server.
void bindOnce() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    registerMathLua(kernelLuaState());
    registerLuaBufferLua(kernelLuaState());
    registerObjectLua(kernelLuaState());
    registerVectorLua(kernelLuaState());
    registerKernelFunctionsLua(kernelLuaState());
}

class KernelLuaTest : public ::testing::Test {
protected:
    void SetUp() override { bindOnce(); }
};

// Setting Size below the present size is ignored: 8 stays 8 after asking for 2. A write has to fit
// completely or it is refused with false and a log line.
TEST_F(KernelLuaTest, BufferSizeGrowsOnlyAndWritesAreBounded) {
    ScopedLogCapture capture;
    runKernelLua("b = luaBuffer()");
    EXPECT_EQ(eval("b.Size"), "0");
    runKernelLua("b.Size = 8");
    EXPECT_EQ(eval("b.Size"), "8");
    runKernelLua("b.Size = 2");
    EXPECT_EQ(eval("b.Size"), "8");

    runKernelLua("f = luaBuffer(4)");
    EXPECT_EQ(eval("f:SetUint32(0, 0xDEADBEEF)"), "true");
    EXPECT_EQ(eval("f:GetUint32(0)"), "3735928559");
    // In four bytes the last offset is 3. These three writes would need bytes 1 to 4, 4, and 3 to
    // 4, so each passes the end by one.
    EXPECT_EQ(eval("f:SetUint32(1, 1)"), "false");
    EXPECT_EQ(eval("f:SetUint8(4, 1)"), "false");
    EXPECT_EQ(eval("f:SetUint16(3, 1)"), "false");
    EXPECT_EQ(capture.count("[luaBuffer::SetData]overflow!."), 3);
    EXPECT_EQ(eval("f:GetUint32(0)"), "3735928559");  // refused writes change nothing

    // A four-character text fills the buffer without a terminating zero.
    EXPECT_EQ(eval("f:SetString(0, 'abcd')"), "true");
    EXPECT_EQ(eval("f:GetString(0)"), "abcd");
    // Reading starts at the given offset, not at the start of the text that was written.
    EXPECT_EQ(eval("f:GetString(2)"), "cd");
    EXPECT_EQ(eval("f:SetString(1, 'abcd')"), "false");
    EXPECT_EQ(capture.count("[luaBuffer::SetString]overflow!."), 1);
}

// 0x1234 at the odd offset 1 is stored as 0x34 (52), then 0x12 (18). The same bytes read back by
// type: 0xFF is 255 or -1, and -2 in four bytes is 4294967294 unsigned, with a low half that is
// again -2 as a signed 16-bit value.
TEST_F(KernelLuaTest, BufferValuesAreLittleEndianSignedAndUnsigned) {
    runKernelLua("b = luaBuffer(8); b:SetUint16(1, 0x1234); b:SetSint8(0, -1); b:SetSint32(4, -2)");
    EXPECT_EQ(eval("b:GetUint8(1)"), "52");
    EXPECT_EQ(eval("b:GetUint8(2)"), "18");
    EXPECT_EQ(eval("b:GetUint16(1)"), "4660");
    EXPECT_EQ(eval("b:GetUint8(0)"), "255");
    EXPECT_EQ(eval("b:GetSint8(0)"), "-1");
    EXPECT_EQ(eval("b:GetSint32(4)"), "-2");
    EXPECT_EQ(eval("b:GetUint32(4)"), "4294967294");
    EXPECT_EQ(eval("b:GetSint16(4)"), "-2");

    // Copies share the block; CopyFrom checks both ranges.
    runKernelLua("c = luaBuffer(b); c:SetUint8(7, 9); d = luaBuffer(2)");
    EXPECT_EQ(eval("b:GetUint8(7)"), "9");
    // Arguments are target offset, source, source offset and length: bytes 1 and 2 of b hold
    // 0x1234, which is 4660.
    EXPECT_EQ(eval("d:CopyFrom(0, b, 1, 2)"), "true");
    EXPECT_EQ(eval("d:GetUint16(0)"), "4660");
    ScopedLogCapture capture;
    // The first call would write past the two bytes of d, the second would read byte 8 of the
    // eight-byte b.
    EXPECT_EQ(eval("d:CopyFrom(1, b, 0, 2)"), "false");
    EXPECT_EQ(eval("d:CopyFrom(0, b, 7, 2)"), "false");
    EXPECT_EQ(capture.count("[luaBuffer::CopyFrom]overflow!."), 2);
}

// A bad write returns false, but a bad read has no value to give and raises a Lua error.
TEST_F(KernelLuaTest, BufferReadsPastTheEndAreErrors) {
    runKernelLua("b = luaBuffer(4); b:SetString(0, 'wxyz')");
    for (const char* read : {"b:GetUint8(4)", "b:GetUint16(3)", "b:GetUint32(1)", "b:GetSint32(-1)",
                             "b:GetString(4)", "b:GetMPID(0)", "luaBuffer():GetUint8(0)"}) {
        // pcall turns the error into false, and tostring takes just that first result, not the
        // message behind it.
        EXPECT_EQ(eval(std::string("pcall(function() return ") + read + " end)"), "false") << read;
    }
    // A text without a zero byte stops at the end of the buffer.
    EXPECT_EQ(eval("b:GetString(0)"), "wxyz");
    EXPECT_EQ(eval("b:GetString(3)"), "z");
}

// The key is the low half and the index the high half: 1 * 4294967296 + 5 = 4294967301. The large
// values check that the text is made from 64-bit integers, as a double would round
// 9223372036854775793.
TEST_F(KernelLuaTest, MpidFromBufferAndItsExactText) {
    runKernelLua("b = luaBuffer(8); b:SetUint32(0, 5); b:SetUint32(4, 1); id = b:GetMPID(0)");
    EXPECT_EQ(eval("id._Key"), "5");
    EXPECT_EQ(eval("id._Index"), "1");
    EXPECT_EQ(eval("id"), "4294967301");
    EXPECT_EQ(eval("MPID(0xFFFFFFFF, 0xFFFFFFFF)"), "18446744073709551615");
    EXPECT_EQ(eval("MPID(0xFFFFFFF1, 0x7FFFFFFF)"), "9223372036854775793");
    EXPECT_EQ(eval("id == MPID(5, 1)"), "true");
    EXPECT_EQ(eval("id == MPID(id)"), "true");
    EXPECT_EQ(eval("id == MPID(1, 5)"), "false");
    // The halves can be read from scripts but not assigned.
    EXPECT_EQ(eval("pcall(function() id._Key = 3 end)"), "false");
}

// set() takes an index alone and returns the element there, just as get() does. Indexes outside
// the array and impossible sizes raise Lua errors.
TEST_F(KernelLuaTest, ArraysGetAndTheSetThatStoresNothing) {
    runKernelLua("v = stl_vector_int(3); v:push_back(7)");
    EXPECT_EQ(eval("v:size()"), "4");
    EXPECT_EQ(eval("v:get(0)"), "0");
    EXPECT_EQ(eval("v:get(3)"), "7");
    EXPECT_EQ(eval("v:set(3)"), "7");
    EXPECT_EQ(eval("pcall(function() return v:get(4) end)"), "false");
    EXPECT_EQ(eval("pcall(function() return v:get(-1) end)"), "false");
    EXPECT_EQ(eval("pcall(function() return stl_vector_int(-1) end)"), "false");
    EXPECT_EQ(eval("pcall(function() return stl_vector_int(2147483647) end)"), "false");

    LuaStringVector texts{"alpha", "beta"};
    // Lua receives a pointer to this local vector, not a copy. The global therefore has to be
    // cleared before the function returns, or scripts would be left with a dangling pointer.
    luabind::globals(kernelLuaState())["texts"] = &texts;
    runKernelLua("texts:push_back('gamma')");
    EXPECT_EQ(eval("texts:size()"), "3");
    EXPECT_EQ(eval("texts:get(2)"), "gamma");
    EXPECT_EQ(eval("texts:set(0)"), "alpha");
    EXPECT_EQ(eval("pcall(function() return texts:get(3) end)"), "false");
    runKernelLua("texts = nil");
}

// Each line is written with a space and CR LF after the text. The capture accepts all levels, yet
// LogDebug adds no line, with or without its second argument.
TEST_F(KernelLuaTest, LogFunctionsWriteTheirLines) {
    ScopedLogCapture capture;
    runKernelLua("LogInfo('hello'); LogError('bad'); LogDebug('quiet'); LogDebug('quiet', 3)");
    EXPECT_EQ(capture.count("hello \r\n"), 1);
    EXPECT_EQ(capture.count("bad \r\n"), 1);
    EXPECT_EQ(capture.count("quiet"), 0);
    // LogFatal writes its line first and then raises a Lua error, so the script does not continue.
    EXPECT_EQ(eval("pcall(LogFatal, 'the end')"), "false");
    EXPECT_EQ(capture.count("the end \r\n"), 1);
    EXPECT_EQ(eval("type(FrameInterval())"), "number");
    EXPECT_EQ(eval("FrameCount() >= 0 and FrameTick() >= 0"), "true");
}

// At namespace scope so that the lambda below can set it without a capture.
bool g_debugSwitch = false;
TEST_F(KernelLuaTest, EnableDebugGoesToTheInstalledDebugger) {
    runKernelLua("EnableDebug(true)");  // no debugger: nothing happens
    setLuaDebuggerSwitch([](bool on) { g_debugSwitch = on; });
    runKernelLua("EnableDebug(true)");
    EXPECT_TRUE(g_debugSwitch);
    runKernelLua("EnableDebug(false)");
    EXPECT_FALSE(g_debugSwitch);
    // Removes the hook so that later tests run without a debugger again.
    setLuaDebuggerSwitch(nullptr);
}

// --- objects -------------------------------------------------------------------------

class Gadget : public l3Object {
public:
    // Registered as a pair, so what new creates here is released by the matching delete.
    static l3Object* create() { return new Gadget; }
    static void destroy(l3Object* object) { delete object; }

// Makes a zero-initialised public member with its getter and setter. Tests read the member
// directly to check what a script stored through the setter.
#define FIELD(Type, name)                               \
    Type name{};                                        \
    Type get_##name() const { return name; }            \
    void set_##name(const Type& value) { name = value; }
    FIELD(int32_t, count)
    FIELD(float, weight)
    FIELD(std::string, label)
    FIELD(vec3, position)
    FIELD(vec4, colour)
    FIELD(mat44, frame)
    FIELD(mat33, basis)
#undef FIELD

    class Interface : public ClassScriptInterface {
    public:
        Interface() : ClassScriptInterface(l3Object_ScriptInterface::instance()) {
// The attribute takes its script name from the member: ATTR(float, weight) registers "weight"
// through get_weight and set_weight.
#define ATTR(Type, name) \
    addAttribute(new AttribAccessor<Gadget, Type, const Type&>(#name, &Gadget::set_##name, &Gadget::get_##name))
            ATTR(int32_t, count);
            ATTR(float, weight);
            ATTR(std::string, label);
            ATTR(vec3, position);
            ATTR(vec4, colour);
            ATTR(mat44, frame);
            ATTR(mat33, basis);
#undef ATTR
        }
    };
    // Built on first use and then shared by all gadgets, since it describes the class and not an
    // object.
    static Interface* instance() {
        static Interface interface;
        return &interface;
    }
};

class KernelObjectLuaTest : public KernelTest {
protected:
    // The base call comes first because it starts the new server. The class belongs to that server
    // and is registered for each test, while the Lua bindings are made once.
    void SetUp() override {
        KernelTest::SetUp();
        bindOnce();
        l3Kernel_RegisterClass("Gadget", &Gadget::create, &Gadget::destroy, Gadget::instance());
    }
    void TearDown() override {
        // Drops the script's references while the server is still up; the forced collection runs
        // their finalisers now and not after the objects are gone.
        runKernelLua("holder = nil; other = nil; collectgarbage()");
        KernelTest::TearDown();
    }
};

TEST_F(KernelObjectLuaTest, CreateObjectAndAttributesByName) {
    runKernelLua("holder = CreateObject('Gadget', 'g1'); g = holder.pointer");
    EXPECT_EQ(eval("g.class"), "Gadget");
    EXPECT_EQ(eval("g.name"), "g1");
    // Only the holder counts; reading its pointer into g adds no reference.
    EXPECT_EQ(eval("g.reference"), "1");
    auto* gadget = dynamic_cast<Gadget*>(l3Kernel_FindObject("g1"));
    ASSERT_NE(gadget, nullptr);

    runKernelLua("g:SetAttrInt('count', 12); g:SetAttrFloat('weight', 0.25); g:SetAttrStr('label', 'box')");
    EXPECT_EQ(gadget->count, 12);
    EXPECT_EQ(gadget->weight, 0.25f);
    EXPECT_EQ(gadget->label, "box");
    // The text is converted to the attribute's own type, so one call serves floats, integers and
    // vectors. Blanks after the commas are optional.
    runKernelLua("g:SetAttrStr('weight', '2.5'); g:SetAttrStr('count', '41'); g:SetAttrStr('position', '1, 2.5,-3')");
    EXPECT_EQ(gadget->weight, 2.5f);
    EXPECT_EQ(gadget->count, 41);
    EXPECT_EQ(gadget->position.m[1], 2.5f);
    EXPECT_EQ(gadget->position.m[2], -3.0f);
    {
        ScopedLogCapture capture;
        // A matrix cannot be set from text: the call logs one line but raises no error, or
        // runKernelLua would fail.
        runKernelLua("g:SetAttrStr('frame', '1')");
        EXPECT_EQ(capture.count("[luaSetAttribute] not support yet."), 1);
    }

    runKernelLua("v = Vector4f(1, 2, 3, 4); g:SetAttrVec4('colour', v)");
    EXPECT_EQ(gadget->colour.m[3], 4.0f);
    EXPECT_EQ(eval("g:GetAttr('count')"), "41");
    EXPECT_EQ(eval("g:GetAttr('weight')"), "2.5");
    // GetAttr is for numbers: a string attribute gives 0, the same as a missing one. GetAttrStr in
    // turn gives nil for a number.
    EXPECT_EQ(eval("g:GetAttr('label')"), "0");
    EXPECT_EQ(eval("g:GetAttr('missing')"), "0");
    EXPECT_EQ(eval("g:GetAttrStr('label')"), "box");
    EXPECT_EQ(eval("g:GetAttrStr('count')"), "nil");
    EXPECT_EQ(eval("g:GetAttrVec3('position').z"), "-3");
    EXPECT_EQ(eval("g:GetAttrVec3('missing').x"), "1");
    EXPECT_EQ(eval("g:GetAttrVec4('colour').w"), "4");
    // Missing or of another type: the identity matrix.
    runKernelLua("m = g:GetAttrMat44('missing'); n = g:GetAttrMat44('basis')");
    // Two diagonal ones plus an off-diagonal zero make 2.
    EXPECT_EQ(eval("m:get(0, 0) + m:get(3, 3) + m:get(0, 1)"), "2");
    EXPECT_EQ(eval("n:get(1, 1)"), "1");
}

// The object lives as long as some holder points to it: two holders, then one after
// holder:SetEmpty(), then none, at which point it can no longer be found by name.
TEST_F(KernelObjectLuaTest, AutorefHoldsAndDropsReferences) {
    runKernelLua("holder = CreateObject('Gadget', 'g2'); other = AutorefObject(); other.pointer = holder.pointer");
    EXPECT_EQ(eval("holder.pointer.reference"), "2");
    runKernelLua("holder:SetEmpty()");
    EXPECT_EQ(eval("holder.pointer"), "nil");
    EXPECT_EQ(eval("other.pointer.reference"), "1");
    runKernelLua("other:SetEmpty()");
    EXPECT_EQ(l3Kernel_FindObject("g2"), nullptr);
    // An unknown class gives an empty holder, not an error.
    EXPECT_EQ(eval("CreateObject('NoSuchClass', 'x').pointer"), "nil");
}

// --- plug-ins -------------------------------------------------------------------------

class LoadPluginTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        bindOnce();
        // Set for each test because TearDown clears it again.
        setLuaPluginFolder(KERNEL_TEST_PLUGIN_DIR);
    }
    void TearDown() override {
        setLuaPluginFolder("");
        KernelTest::TearDown();
    }
};

TEST_F(LoadPluginTest, LoadsFromThePluginFolderAndCallsTheEntry) {
    // An empty, absent or nil entry name selects the default entry, which registers PluginWidget.
    // A named entry must exist in the library, otherwise the load reports false. Loading the same
    // library again succeeds.
    EXPECT_EQ(eval("LoadPlugin('KernelTestPluginGood', '')"), "true");
    EXPECT_EQ(l3Kernel_IsClassRegistered("PluginWidget"), 1);
    EXPECT_EQ(eval("LoadPlugin('KernelTestPluginGood')"), "true");
    EXPECT_EQ(eval("LoadPlugin('KernelTestPluginGood', nil)"), "true");
    EXPECT_EQ(eval("LoadPlugin('KernelTestPluginGood', 'l3Plugin_GetCount')"), "true");
    EXPECT_EQ(eval("LoadPlugin('KernelTestPluginGood', 'NoSuchEntry')"), "false");
    EXPECT_EQ(eval("LoadPlugin('NoSuchPlugin', '')"), "false");
}

TEST_F(LoadPluginTest, RefusesPathsOutsideTheFolder) {
    ScopedLogCapture capture;
    // Names a library in the test plug-in folder by its full path, so that the form of the name is
    // what gets refused.
    const std::string absolute = std::string(KERNEL_TEST_PLUGIN_DIR) + "/KernelTestPluginEmpty";
    for (const std::string& name :
         {absolute, std::string("../plugin/KernelTestPluginEmpty"), std::string("..\\plugin\\KernelTestPluginEmpty"),
          std::string(".."), std::string(""), std::string(300, 'a')}) {
        EXPECT_EQ(eval("LoadPlugin('" + name + "', '')"), "false") << name;
    }
    // Refusal has to come before the library is loaded, since loading would already run its code.
    EXPECT_FALSE(l3Kernel_IsPluginLoaded("Empty plug-in"));
    EXPECT_GE(capture.count("[LoadPlugin] refused library name"), 5);
}

}  // namespace
