/*
 * Publishes the kernel to Lua through luabind: byte buffers, identifiers, objects with their
 * attributes, two array types, and plug-in, frame and log functions. The small wrappers adapt
 * script arguments to the kernel calls and check offsets, indices and names first; a bad read or
 * index throws, which luabind turns into a Lua error. Attribute getters share one static value,
 * while text setters look up the declared type and parse accordingly. The register functions at
 * the end bind it all to a state and do nothing for a null one. MPID must be registered before a
 * script calls GetMPID.
 */
#include "kernel/bindings/KernelLua.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "kernel/bindings/LuaBuffer.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/math/BaseMatrix.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/objects/Object.h"
#include "kernel/objects/Value.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/WorkDir.h"
#include "kernel/server/KernelApi.h"
#include "kernel/util/MPID.h"
#include "platform/DynamicLibrary.h"

namespace vexel::kernel {

namespace {

using math::mat44;
using math::vec3;
using math::vec4;
using ObjectHolder = utils::AutoRef<l3Object>;

// --- luaBuffer ---------------------------------------------------------------------

// A read that leaves the buffer is a Lua error: scripts take offsets from
// message fields, and a wrong one must never read past the message.
template <class T>
T readValue(const luaBuffer& buffer, uint32_t offset) {
    uint8_t bytes[sizeof(T)];
    // The whole range is checked in one call, so a value that only partly fits is refused: a
    // 4-byte read at offset 6 of an 8-byte buffer throws.
    if (!buffer.GetBytes(offset, bytes, sizeof(T))) {
        throw std::out_of_range("luaBuffer: read of " + std::to_string(sizeof(T)) + " byte(s) at offset " +
                                std::to_string(offset) + " past the end (size " + std::to_string(buffer.Size()) +
                                ")");
    }
    // Assembled low byte first, whatever the host's byte order: bytes 34 12 (hex) give 0x1234. The
    // final cast to T sets the sign, so a single FF byte reads as 255 through uint8_t and as -1
    // through int8_t.
    uint32_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return static_cast<T>(value);
}

uint32_t getUint8(const luaBuffer& b, uint32_t offset) { return readValue<uint8_t>(b, offset); }
// The narrow signed result widens with its sign, so scripts see -1 and not 255.
int32_t getSint8(const luaBuffer& b, uint32_t offset) { return readValue<int8_t>(b, offset); }
uint32_t getUint16(const luaBuffer& b, uint32_t offset) { return readValue<uint16_t>(b, offset); }
int32_t getSint16(const luaBuffer& b, uint32_t offset) { return readValue<int16_t>(b, offset); }
uint32_t getUint32(const luaBuffer& b, uint32_t offset) { return readValue<uint32_t>(b, offset); }
int32_t getSint32(const luaBuffer& b, uint32_t offset) { return readValue<int32_t>(b, offset); }

std::string getString(const luaBuffer& b, uint32_t offset) {
    std::string text;
    // A failed read throws and does not return an empty string, so a script can tell a wrong
    // offset from text that is really empty.
    if (!b.GetString(offset, text)) {
        throw std::out_of_range("luaBuffer: text at offset " + std::to_string(offset) + " past the end (size " +
                                std::to_string(b.Size()) + ")");
    }
    return text;
}

rvMPID getMPID(const luaBuffer& b, uint32_t offset) {
    rvMPID id;
    if (!b.GetMPID(offset, id)) {
        throw std::out_of_range("luaBuffer: identifier at offset " + std::to_string(offset) + " past the end (size " +
                                std::to_string(b.Size()) + ")");
    }
    return id;
}

// Only the low bytes are stored, so any integer (negative ones included)
// keeps its two's-complement low bytes.
uint32_t lowWord(int64_t value) { return static_cast<uint32_t>(static_cast<uint64_t>(value)); }
// The last argument is the width in bytes. For -2 the low word is FFFFFFFE, so width 1 stores FE
// and width 2 stores FFFE. Unlike the getters, the setters hand the buffer's bool back to the
// script and do not throw.
bool setData1(luaBuffer& b, uint32_t offset, int64_t value) { return b.SetData(offset, lowWord(value), 1); }
bool setData2(luaBuffer& b, uint32_t offset, int64_t value) { return b.SetData(offset, lowWord(value), 2); }
bool setData4(luaBuffer& b, uint32_t offset, int64_t value) { return b.SetData(offset, lowWord(value), 4); }
bool setString(luaBuffer& b, uint32_t offset, const char* text) { return b.SetString(offset, text); }
bool copyFrom(luaBuffer& b, uint32_t offset, const luaBuffer& source, uint32_t sourceOffset, uint32_t count) {
    return b.CopyFrom(offset, source, sourceOffset, count);
}
uint32_t bufferSize(const luaBuffer& b) { return b.Size(); }
void bufferResize(luaBuffer& b, uint32_t size) { b.Resize(size); }

// --- MPID --------------------------------------------------------------------------

uint32_t mpidKey(const rvMPID& id) { return id.Key; }
uint32_t mpidIndex(const rvMPID& id) { return id.Index; }
bool mpidEquals(const rvMPID& a, const rvMPID& b) { return a == b; }
// Exact for every identifier: the number itself may exceed what a Lua
// number holds.
std::string mpidText(const rvMPID& id) { return std::to_string(id.value()); }

// --- objects -----------------------------------------------------------------------

// The last attribute read by a getter; kept until the next read.
Value& sharedAttributeValue() {
    // One value serves every getter, so a reference from readAttribute() holds good only until the
    // next read, and the getters must stay on one thread. Each getter copies its result out before
    // returning.
    static Value value;
    return value;
}

ObjectHolder createObject(const char* className, const char* objectName) {
    return ObjectHolder(l3Kernel_CreateObject(className, objectName));
}

l3Object* holderPointer(const ObjectHolder& holder) { return holder.get(); }
void holderSetPointer(ObjectHolder& holder, l3Object* object) { holder = ObjectHolder(object); }
void holderSetEmpty(ObjectHolder& holder) { holder.reset(); }

const char* objectClass(const l3Object& object) { return object.getClassName(); }
const char* objectName(const l3Object& object) { return object.getObjectName(); }
int32_t objectReference(const l3Object& object) { return object.getRefCount(); }

template <class T>
void setAttr(l3Object& object, const char* name, T value) {
    // The value takes its type from the C++ argument, with no look at the attribute's declared
    // type. Only the text setter goes through luaSetAttribute(), which converts to that type.
    Value v(value);
    l3Kernel_SetObjectAttribute(&object, name, v);
}
void setAttrInt(l3Object& o, const char* name, int32_t value) { setAttr(o, name, value); }
void setAttrFloat(l3Object& o, const char* name, float value) { setAttr(o, name, value); }
void setAttrStr(l3Object& o, const char* name, const char* text) { luaSetAttribute(&o, name, text); }
void setAttrVec3(l3Object& o, const char* name, const vec3& value) { setAttr(o, name, value); }
void setAttrVec4(l3Object& o, const char* name, const vec4& value) { setAttr(o, name, value); }
void setAttrMat44(l3Object& o, const char* name, const mat44& value) { setAttr(o, name, value); }

// Reads into the shared value; its type code tells what was read (empty
// when the attribute is missing).
Value& readAttribute(l3Object& object, const char* name) {
    Value& value = sharedAttributeValue();
    // Cleared first, so a null name or a failed read leaves an empty value and not the result of
    // the previous getter.
    value = Value();
    if (name != nullptr) l3Kernel_GetObjectAttribute(&object, name, value);
    return value;
}

luabind::object getAttrStr(l3Object& o, const char* name, lua_State* L) {
    Value& value = readAttribute(o, name);
    // Numbers are not turned into text: anything but a string attribute comes back as nil.
    if (const std::string* text = value.get<std::string>()) return luabind::object(L, *text);
    // The nil is pushed only to build an object from it. The object keeps its own reference, so
    // the pop restores the stack without losing the result.
    lua_pushnil(L);
    luabind::object nil(luabind::from_stack(L, -1));
    lua_pop(L, 1);
    return nil;
}

// Reads integer and float attributes alike; a double holds both exactly. Any other type, or a
// missing attribute, gives 0, which a script cannot tell from a stored 0.
double getAttr(l3Object& o, const char* name) {
    Value& value = readAttribute(o, name);
    if (const int32_t* i = value.get<int32_t>()) return *i;
    if (const float* f = value.get<float>()) return *f;
    return 0;
}

vec3 getAttrVec3(l3Object& o, const char* name) {
    Value& value = readAttribute(o, name);
    if (const vec3* v = value.get<vec3>()) return *v;
    // Returned when the attribute is missing or of another type. Each component is written, so the
    // result does not depend on what the default constructor sets.
    vec3 fallback;
    fallback.m[0] = 1;
    fallback.m[1] = 0;
    fallback.m[2] = 0;
    return fallback;
}

vec4 getAttrVec4(l3Object& o, const char* name) {
    Value& value = readAttribute(o, name);
    if (const vec4* v = value.get<vec4>()) return *v;
    vec4 fallback;
    fallback.m[0] = 1;
    fallback.m[1] = 0;
    fallback.m[2] = 0;
    fallback.m[3] = 0;
    return fallback;
}

mat44 getAttrMat44(l3Object& o, const char* name) {
    Value& value = readAttribute(o, name);
    if (const mat44* m = value.get<mat44>()) return *m;
    mat44 identity;
    identity.setIdentity();
    return identity;
}

// Up to `count` comma-separated numbers; missing ones stay 0.
template <size_t N>
void parseComponents(const char* text, float (&out)[N]) {
    // Clearing first gives the missing numbers their 0: "1,2" into three floats yields 1, 2, 0.
    for (float& f : out) f = 0;
    const char* p = text;
    for (size_t i = 0; i < N && p != nullptr && *p != '\0'; ++i) {
        // strtod stops at the comma by itself, and strchr then finds the start of the next field.
        // An empty field counts as 0, so "1,,3" gives 1, 0, 3. Numbers beyond N are ignored, and
        // without a further comma p becomes null and ends the loop.
        out[i] = static_cast<float>(std::strtod(p, nullptr));
        p = std::strchr(p, ',');
        if (p != nullptr) ++p;
    }
}

// --- arrays ------------------------------------------------------------------------

// Scripts pass any number as a count or index; one outside the array is
// refused before it can reach memory or the allocator.
constexpr int32_t kMaxScriptArray = 1 << 24;

size_t checkedIndex(size_t size, int32_t index) {
    // Indices start at 0, so an array of 3 accepts 0 to 2 and an empty one accepts none. The sign
    // is tested before the cast, which would turn -1 into a huge unsigned number.
    if (index < 0 || static_cast<size_t>(index) >= size) {
        throw std::out_of_range("index " + std::to_string(index) + " outside the array of " + std::to_string(size));
    }
    return static_cast<size_t>(index);
}

void intPush(LuaIntVector& v, int32_t value) {
    // Checked before the push, so a script can grow the array to 16777216 entries and no further;
    // the size then still fits the int32_t that intSize() returns.
    if (v.size() >= static_cast<size_t>(kMaxScriptArray)) throw std::length_error("stl_vector_int: too long");
    v.push_back(value);
}
int32_t intSize(const LuaIntVector& v) { return static_cast<int32_t>(v.size()); }
int32_t intGet(const LuaIntVector& v, int32_t index) { return v[checkedIndex(v.size(), index)]; }
void stringPush(LuaStringVector& v, const char* value) {
    if (v.size() >= static_cast<size_t>(kMaxScriptArray)) throw std::length_error("stl_vector_cstr: too long");
    // A null pointer is stored as an empty string, because building a std::string from null is
    // undefined.
    v.push_back(value != nullptr ? value : "");
}
int32_t stringSize(const LuaStringVector& v) { return static_cast<int32_t>(v.size()); }
std::string stringGet(const LuaStringVector& v, int32_t index) { return v[checkedIndex(v.size(), index)]; }

// --- kernel functions --------------------------------------------------------------

std::string& pluginFolderSetting() {
    // A function-local static is built on first use, so the folder can be set even while other
    // statics are being initialised.
    static std::string folder;
    return folder;
}

LuaDebuggerSwitch g_debuggerSwitch = nullptr;

void enableDebug(bool enable) {
    // Without an installed switch the script call does nothing.
    if (g_debuggerSwitch != nullptr) g_debuggerSwitch(enable);
}

// A library name from a script: one plain file name inside the plug-in
// folder, never a path or a way out of it.
bool isPlainLibraryName(const char* name) {
    // Takes a name that is not null; loadPlugin() tests that first. Only the exact names "." and
    // ".." are refused, so "a..b" passes while "a/b" does not.
    const size_t length = std::strlen(name);
    if (length == 0 || length > 255) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not turn negative and count
        // as control characters.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

// Loads a plug-in by bare name and then, if an entry name is given, calls that function with no
// arguments. Returns true only when the load, the lookup and any requested entry all succeeded.
bool loadPlugin(const char* name, const char* entry) {
    if (name == nullptr || !isPlainLibraryName(name)) {
        logError("[LoadPlugin] refused library name \"%s\": only a file of the plug-in folder.\r\n",
                 name != nullptr ? name : "(null)");
        return false;
    }
    if (entry != nullptr && std::strlen(entry) > 255) return false;
    const std::string path = luaPluginFolder() + "/" + name;
    if (!l3Kernel_LoadPlugin(path.c_str())) return false;
    // The loader gets the path without an extension, while this lookup adds it: name "foo" is
    // searched as "foo.so" under the plug-in folder.
    platform::Library* module = platform::findLoadedLibrary(path + ".so");
    if (module == nullptr) return false;
    bool called = true;
    // A null or empty entry name means load only, and that counts as success.
    if (entry != nullptr && entry[0] != '\0') {
        using Entry = void (*)();
        auto function = reinterpret_cast<Entry>(platform::librarySymbol(module, entry));
        if (function != nullptr) {
            function();
        } else {
            // The plug-in has already been loaded by now, so false can also mean that only the
            // entry was not found.
            called = false;
        }
    }
    // Reached whether or not the entry was found, so the handle from the lookup is given back in
    // both cases.
    platform::closeLibrary(module);
    return called;
}

bool loadPluginOnly(const char* name) { return loadPlugin(name, nullptr); }
// A nil (or any other non-text) entry counts as none.
bool loadPluginAnyEntry(const char* name, const luabind::object& entry) {
    // The temporary string lives until the full expression ends, so its c_str() stays valid
    // throughout loadPlugin().
    if (luabind::type(entry) == LUA_TSTRING) return loadPlugin(name, luabind::object_cast<std::string>(entry).c_str());
    return loadPlugin(name, nullptr);
}

uint32_t frameCount() { return l3Kernel_GetFrameCount(); }
uint32_t frameTick() { return l3Kernel_GetLastFrameTime(); }
// Scaled by 0.001, so a frame duration of 16 reaches the script as 0.016.
float frameInterval() { return static_cast<float>(l3Kernel_GetFrameDuration()) * 0.001f; }

// Script text is passed as an argument and never as the format, so a '%' in it is printed as it
// stands.
void luaLogInfo(const char* text) { logInfo("%s \r\n", text != nullptr ? text : ""); }
void luaLogError(const char* text) { logError("%s \r\n", text != nullptr ? text : ""); }
// logFatal() throws once the line is written, so this call does not return normally.
void luaLogFatal(const char* text) { logFatal("%s \r\n", text != nullptr ? text : ""); }
// The kernel's debug log writes nothing.
void luaLogDebug(const char*) {}
// Takes the extra number so that scripts may call LogDebug with one argument or two.
void luaLogDebugId(const char*, int32_t) {}

}  // namespace

LuaIntVector::LuaIntVector(int32_t count) {
    // Accepts 0 to 16777216. The test comes before the cast, since a negative count would become
    // an enormous size.
    if (count < 0 || count > kMaxScriptArray) throw std::length_error("stl_vector_int: bad count");
    resize(static_cast<size_t>(count));
}

// Sets an attribute from text, with the type declared for the object's class deciding how the text
// is read. Null text is treated as empty, which gives 0 for numbers and zeros for vectors.
void luaSetAttribute(l3Object* object, const char* attributeName, const char* text) {
    if (object == nullptr || attributeName == nullptr) return;
    if (text == nullptr) text = "";
    Value value;
    const int32_t code = l3Kernel_GetAttributeType(object->getClassName(), attributeName);
    switch (code) {
        case VT_INT:
            // Parsing stops at the first character that does not fit: "12abc" gives 12 and "abc"
            // gives 0.
            value = Value(static_cast<int32_t>(std::atol(text)));
            break;
        case VT_FLOAT:
            value = Value(static_cast<float>(std::strtod(text, nullptr)));
            break;
        case VT_STRING:
            value = Value(text);
            break;
        case VT_VEC3: {
            float c[3];
            // Fills all three floats even for short text, so v has no unset component: "5" becomes
            // 5, 0, 0.
            parseComponents(text, c);
            vec3 v;
            for (int i = 0; i < 3; ++i) v.m[i] = c[i];
            value = Value(v);
            break;
        }
        case VT_VEC4: {
            float c[4];
            parseComponents(text, c);
            vec4 v;
            for (int i = 0; i < 4; ++i) v.m[i] = c[i];
            value = Value(v);
            break;
        }
        case 9: case 10: case 11: case 12: case 13: case 14: case 16: case 17: case 19: case 20: case 21:
            logError("[luaSetAttribute] not support yet.\r\n");
            break;
        default:
            break;
    }
    // Shared by all the cases; where none of them parsed the text, the value passed on is still
    // empty.
    l3Kernel_SetObjectAttribute(object, attributeName, value);
}

void setLuaPluginFolder(const std::string& folder) { pluginFolderSetting() = folder; }

std::string luaPluginFolder() {
    const std::string& folder = pluginFolderSetting();
    // An empty setting means the working directory, so setting "" returns to that default. The
    // result is a copy and stays valid when the folder is changed later.
    return folder.empty() ? workDir() : folder;
}

// Null removes the switch again, after which EnableDebug has no effect.
void setLuaDebuggerSwitch(LuaDebuggerSwitch debuggerSwitch) { g_debuggerSwitch = debuggerSwitch; }

void registerLuaBufferLua(lua_State* L) {
    if (L == nullptr) return;
    using luabind::constructor;
    // Assigning Size in a script calls Resize. The signed and unsigned setters of one width share
    // a function, because the stored bytes are the same; the getters differ, because reading has
    // to choose the sign.
    luabind::module(L)[luabind::class_<luaBuffer>("luaBuffer")
                           .def(constructor<>())
                           .def(constructor<const luaBuffer&>())
                           .def(constructor<uint32_t>())
                           .property("Size", &bufferSize, &bufferResize)
                           .def("CopyFrom", &copyFrom)
                           .def("GetUint8", &getUint8)
                           .def("GetSint8", &getSint8)
                           .def("GetUint16", &getUint16)
                           .def("GetSint16", &getSint16)
                           .def("GetUint32", &getUint32)
                           .def("GetSint32", &getSint32)
                           .def("GetString", &getString)
                           .def("GetMPID", &getMPID)
                           .def("SetUint8", &setData1)
                           .def("SetSint8", &setData1)
                           .def("SetUint16", &setData2)
                           .def("SetSint16", &setData2)
                           .def("SetUint32", &setData4)
                           .def("SetSint32", &setData4)
                           .def("SetString", &setString)];
}

void registerObjectLua(lua_State* L) {
    if (L == nullptr) return;
    using luabind::class_;
    // CreateObject returns a holder, not the object itself; scripts reach the attribute methods
    // through its pointer property. The quoted names are the script interface, so changing one
    // breaks scripts that use it.
    luabind::module(L)[(luabind::def("CreateObject", &createObject),
                        class_<ObjectHolder>("AutorefObject")
                            .def(luabind::constructor<>())
                            .property("pointer", &holderPointer, &holderSetPointer)
                            .def("SetEmpty", &holderSetEmpty),
                        class_<l3Object>("vxOjbect")
                            .property("class", &objectClass)
                            .property("name", &objectName)
                            .property("reference", &objectReference)
                            .def("SetAttrInt", &setAttrInt)
                            .def("SetAttrFloat", &setAttrFloat)
                            .def("SetAttrStr", &setAttrStr)
                            .def("SetAttrVec3", &setAttrVec3)
                            .def("SetAttrVec4", &setAttrVec4)
                            .def("SetAttrMat44", &setAttrMat44)
                            .def("GetAttrStr", &getAttrStr)
                            .def("GetAttr", &getAttr)
                            .def("GetAttrVec3", &getAttrVec3)
                            .def("GetAttrVec4", &getAttrVec4)
                            .def("GetAttrMat44", &getAttrMat44))];
}

void registerVectorLua(lua_State* L) {
    if (L == nullptr) return;
    using luabind::class_;
    // The string array has no constructor here, so scripts can only use one handed to them from
    // C++, while the integer array can be created with a count.
    luabind::module(L)[(class_<LuaStringVector>("stl_vector_cstr")
                            .def("push_back", &stringPush)
                            .def("size", &stringSize)
                            .def("get", &stringGet)
                            .def("set", &stringGet),
                        class_<LuaIntVector>("stl_vector_int")
                            .def(luabind::constructor<int32_t>())
                            .def("push_back", &intPush)
                            .def("size", &intSize)
                            .def("get", &intGet)
                            .def("set", &intGet))];
}

void registerKernelFunctionsLua(lua_State* L) {
    if (L == nullptr) return;
    using luabind::def;
    // LoadPlugin and LogDebug are each defined twice, and luabind picks the overload by the
    // arguments given.
    luabind::module(L)[(def("EnableDebug", &enableDebug), def("LoadPlugin", &loadPluginAnyEntry),
                        def("LoadPlugin", &loadPluginOnly), def("FrameCount", &frameCount),
                        def("FrameTick", &frameTick), def("FrameInterval", &frameInterval),
                        def("LogInfo", &luaLogInfo), def("LogError", &luaLogError), def("LogFatal", &luaLogFatal),
                        def("LogDebug", &luaLogDebug), def("LogDebug", &luaLogDebugId))];
    // Brings in MPID as well, so a state set up through this function needs no separate call for
    // it.
    registerMPIDLua(L);
}

void registerMPIDLua(lua_State* L) {
    if (L == nullptr) return;
    // Lua compares userdata by identity unless __eq is defined; with it, two separate copies of
    // the same identifier compare equal.
    luabind::module(L)[luabind::class_<rvMPID>("MPID")
                           .def(luabind::constructor<uint32_t, uint32_t>())
                           .def(luabind::constructor<const rvMPID&>())
                           .property("_Key", &mpidKey)
                           .property("_Index", &mpidIndex)
                           .def("__eq", &mpidEquals)
                           .def("__tostring", &mpidText)];
}

}  // namespace vexel::kernel
