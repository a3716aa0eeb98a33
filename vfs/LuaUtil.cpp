/*
 * Runs Lua script files from the kernel's file tree, writes scrambled copies of them, and gives
 * scripts their own file functions. DoFile and EncryptFile both pull a whole file into memory with
 * readWholeFile. DoFile then unscrambles the text if needed and hands it to the Lua manager, while
 * EncryptFile checks the text and scrambles it. Scripts reach open files through ScriptFile, whose
 * pointer each file method checks before use and scriptCloseFile clears. None of these names exist
 * in a Lua state until registerLua has run on it.
 */
#include "vfs/LuaUtil.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/bindings/LuaBuffer.h"
#include "kernel/luahost/LuaChunk.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/luahost/LuaScramble.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "vfs/File.h"
#include "vfs/KernelFiles.h"
#include "vfs/ScriptMounts.h"

namespace vexel::kernel {

namespace {

// The same values scripts see as OPENFILE_READ and OPENFILE_WRITE in registerLua.
constexpr int kScriptRead = 1, kScriptWrite = 2;
constexpr uint32_t kMaxPath = 260;

// A whole file in memory with a zero byte behind it.
struct FileBytes {
    std::vector<char> bytes;
    // Counts the bytes really read, without the zero behind them; after a short read it is less
    // than bytes.size() - 1.
    size_t length = 0;
};

// Leaves the file open for the caller to close. A zero or negative size, or a failed read, gives
// length 0 with a valid one-byte text. With a size of 10 and only 7 bytes read, bytes holds 11
// elements, length is 7 and bytes[7] is zero.
FileBytes readWholeFile(l3File* file) {
    FileBytes out;
    const int32_t size = file->GetSize();
    out.bytes.assign(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0');
    const int32_t got = size > 0 ? file->Read(out.bytes.data(), size) : 0;
    out.length = static_cast<size_t>(got > 0 ? got : 0);
    out.bytes[out.length] = '\0';
    return out;
}

// ".lua" in any case as the text after the path's last dot.
bool hasLuaExtension(const std::string& path, size_t& dot) {
    // The position goes back to the caller, so DoFile can cut the extension off without searching
    // again.
    dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = path.substr(dot);
    // Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form: 'L' is 0x4C and
    // becomes 0x6C. The size test comes first and keeps the indexes in range.
    return ext.size() == 4 && ext[0] == '.' && (ext[1] | 0x20) == 'l' && (ext[2] | 0x20) == 'u' &&
           (ext[3] | 0x20) == 'a';
}

// --- script file handles -----------------------------------------------------------

// What a script holds for an open file. CloseFile empties it, so a script
// that keeps using a closed file gets a Lua error instead of reaching a
// freed handle. A handle the script never closes stays open, as files
// opened from native code do.
struct ScriptFile {
    l3File* file = nullptr;
};

// The luaFile methods all get their pointer here, so past this call it is not null.
l3File* openFile(ScriptFile& f) {
    if (f.file == nullptr) throw std::runtime_error("luaFile: the file is closed");
    return f.file;
}

// Offsets and counts come from scripts: their sum must not wrap.
bool rangeFits(uint32_t offset, uint32_t count, uint32_t& end) {
    // Unsigned addition wraps on overflow, which shows as an end below the offset: 0xFFFFFFF0 +
    // 0x20 gives 0x10 and is refused. The count has its own limit because l3File takes it as a
    // signed 32-bit number.
    end = offset + count;
    return end >= offset && count <= static_cast<uint32_t>(INT32_MAX);
}

uint32_t fileSize(ScriptFile& f) { return static_cast<uint32_t>(openFile(f)->GetSize()); }
void fileSeek(ScriptFile& f, int32_t offset, int32_t origin) { openFile(f)->Seek(offset, origin); }
uint32_t filePosition(ScriptFile& f) { return static_cast<uint32_t>(openFile(f)->Tell()); }
bool fileEof(ScriptFile& f) { return openFile(f)->IsEOF(); }

// Returns the number of bytes read, which can be less than count. The buffer is resized to offset
// + count whatever the read delivers: offset 4 and count 10 ask for 14 bytes and fill from index
// 4. A count of 0 still resizes.
uint32_t fileRead(ScriptFile& f, uint32_t count, luaBuffer& buffer, uint32_t offset) {
    l3File* file = openFile(f);
    uint32_t end = 0;
    if (buffer.IsReadOnly() || !rangeFits(offset, count, end)) return 0;
    // Must come before GetData, since resizing may move the storage.
    buffer.Resize(end);
    if (count == 0) return 0;
    const int32_t got = file->Read(buffer.GetData() + offset, static_cast<int32_t>(count));
    return got > 0 ? static_cast<uint32_t>(got) : 0;
}

// Unlike fileRead this never resizes: the buffer must already hold offset + count bytes. With 12
// bytes in the buffer, offset 4 and count 10 need 14, so nothing is written and 0 comes back.
uint32_t fileWrite(ScriptFile& f, uint32_t count, luaBuffer& buffer, uint32_t offset) {
    l3File* file = openFile(f);
    uint32_t end = 0;
    if (!rangeFits(offset, count, end) || buffer.Size() < end || count == 0) return 0;
    const int32_t put = file->Write(buffer.GetData() + offset, static_cast<int32_t>(count));
    return put > 0 ? static_cast<uint32_t>(put) : 0;
}

// A null result tells the script that nothing opened. Destroying the ScriptFile does not close the
// kernel's file; only scriptCloseFile does.
std::unique_ptr<ScriptFile> scriptOpenFile(const char* path, int32_t flags) {
    l3File* file = l3Kernel_OpenFile(path, flags);
    if (file == nullptr) return nullptr;
    auto handle = std::make_unique<ScriptFile>();
    handle->file = file;
    return handle;
}

void scriptCloseFile(ScriptFile* f) {
    // A null handle or a second close ends here.
    if (f == nullptr || f->file == nullptr) return;
    l3Kernel_CloseFile(f->file);
    f->file = nullptr;
}

bool scriptDoFile(const char* path) { return LuaUtil::DoFile(path); }

void scriptMountFS(const char* folder, int32_t kind, const char* target) {
    // For these three kinds allowScriptMount decides on the target, and a refusal returns before
    // the folder is created.
    if ((kind == kMountHostFolder || kind == kMountZip || kind == kMountPack) && !allowScriptMount("MountFS", target))
        return;
    // The mount point is created first; the result is not checked, and the mount is tried either
    // way.
    l3Kernel_CreateDirectory(folder);
    l3Kernel_Mount(folder, kind, target);
}

bool scriptCreateDirectory(const char* path) { return l3Kernel_CreateDirectory(path); }
bool scriptIsDirectory(const char* path) { return l3Kernel_IsDirectory(path); }

}  // namespace

bool LuaUtil::DoFile(const char* path) {
    // Unlike the failures below, an empty request is not logged.
    if (path == nullptr || path[0] == '\0') return false;
    const std::string requested = path;
    l3File* file = nullptr;
    size_t dot = 0;
    if (hasLuaExtension(requested, dot)) {
        // The dot is dropped with the old extension, so "ui/Main.LUA" tries "ui/Main.le" first.
        const std::string scrambled = requested.substr(0, dot) + ".le";
        file = l3Kernel_OpenFile(scrambled.c_str(), kScriptRead);
    }
    if (file == nullptr) file = l3Kernel_OpenFile(path, kScriptRead);
    if (file == nullptr) {
        logError("[luaLoadLuaFile]Open failed %s.\r\n", path);
        return false;
    }

    FileBytes data = readWholeFile(file);
    char* text = data.bytes.data();
    size_t length = data.length;
    // A file too short for the header cannot hold a scrambled text and runs
    // as it is.
    if (length >= kScrambledHeaderSize && isScrambledScript(text, length)) {
        // The header is not part of the scrambled text, so both values move past it. The text is
        // unscrambled in place inside data, which must therefore live until DoBuffer returns.
        text += kScrambledHeaderSize;
        length -= kScrambledHeaderSize;
        unscrambleScriptText(text, length);
    }

    // Scripts can call DoFile themselves, so each run saves the current directory and PopDir
    // brings back the caller's.
    l3Kernel_PushDir();
    // The folder and name come from the file object, which is why the file is closed only after
    // the run.
    const char* folder = file->GetVirtualDirectory() != nullptr ? file->GetVirtualDirectory() : file->GetDirectory();
    l3Kernel_SetCurrentDirectory(folder);
    char chunkName[kMaxPath + 1] = {};
    l3Kernel_MakeFullPath(file->GetName(), folder, chunkName, sizeof chunkName);
    const bool ok = l3Kernel_GetLuaManager()->DoBuffer(text, length, chunkName);
    l3Kernel_PopDir();

    l3Kernel_CloseFile(file);
    if (ok) {
        logInfo("[LuaUtil::DoFile]: loading succeed! -- \"%s\" \r\n", path);
    } else {
        logError("[LuaUtil::DoFile]: loading failed! -- \"%s\" \r\n", path);
    }
    return ok;
}

// The target is opened last, after the text has been read, checked and scrambled, so an earlier
// failure leaves it alone. The compile check is skipped when the manager has no Lua state.
bool LuaUtil::EncryptFile(const char* source, const char* target) {
    if (source == nullptr || source[0] == '\0') return false;
    logInfo("[Encrypt] %s.\r\n", source);
    l3File* in = l3Kernel_OpenFile(source, kScriptRead);
    if (in == nullptr) {
        logError("[LuaUtil::EncryptFile]Open failed %s.\r\n", source);
        return false;
    }
    FileBytes data = readWholeFile(in);
    // The text is in memory by now, so the source need not stay open while the target is written.
    l3Kernel_CloseFile(in);
    if (isScrambledScript(data.bytes.data(), data.length)) {
        logError("[LuaUtil::EncryptFile] %s already encrypted.\r\n", source);
        return false;
    }

    // Compiled once only to check it (the bytecode is thrown away): a script
    // that does not compile is refused rather than shipped scrambled.
    if (lua_State* L = l3Kernel_GetLuaManager()->state()) {
        LuaStackGuard stack(L);
        FpuPrecisionGuard fpu;
        try {
            ChunkWriteBuffer chunk;
            if (dumpLuaChunk(L, data.bytes.data(), data.length, &ChunkWriteBuffer::writer, &chunk, 0) != 0) {
                // The compiler's message was dropped with the failed dump;
                // loading the text again gives it back for the log line.
                luaL_loadbuffer(L, data.bytes.data(), data.length, source);
                // The second load leaves its message on top of the stack; anything there that is
                // not a string is logged as empty text.
                logError("[LuaUtil::EncryptFile] %s does not compile: %s\r\n", source,
                         lua_gettop(L) > 0 && lua_isstring(L, -1) ? lua_tostring(L, -1) : "");
                return false;
            }
        } catch (...) {
            // Exceptions luabind reports as Lua's own travel on to the caller; others are logged
            // and count as a refusal.
            if (luabind::detail::is_lua_exception()) throw;
            logError("Error occurred : %s !\r\n", lua_gettop(L) > 0 && lua_isstring(L, -1) ? lua_tostring(L, -1) : "");
            return false;
        }
    }

    // Overwrites the plain text, so it has to follow the compile check.
    scrambleScriptText(data.bytes.data(), data.length);
    if (target == nullptr) {
        logError("[LuaUtil::EncryptFile]write failed %s.\r\n", "(null)");
        return false;
    }
    l3File* out = l3Kernel_OpenFile(target, kScriptWrite);
    if (out == nullptr) {
        logError("[LuaUtil::EncryptFile]write failed %s.\r\n", target);
        return false;
    }
    // Written unscrambled, because DoFile looks for the marker before it unscrambles. DoFile skips
    // the same kScrambledHeaderSize bytes.
    const char header[kScrambledHeaderSize] = {kScrambledMarker[0], kScrambledMarker[1], kScrambledMarker[2],
                                               kScrambledMarker[3], 0, 0, 0, 0};
    out->Write(header, static_cast<int32_t>(sizeof header));
    out->Write(data.bytes.data(), static_cast<int32_t>(data.length));
    l3Kernel_CloseFile(out);
    return true;
}

void LuaUtil::registerLua(lua_State* L) {
    if (L == nullptr) return;
    using luabind::def;
    // A module without a name puts the functions and the luaFile class straight into the global
    // table.
    luabind::module(L)[(
        def("DoFile", &scriptDoFile), def("MountFS", &scriptMountFS), def("CreateDirectory", &scriptCreateDirectory),
        def("IsDirectory", &scriptIsDirectory), def("OpenFile", &scriptOpenFile), def("CloseFile", &scriptCloseFile),
        luabind::class_<ScriptFile>("luaFile")
            .def("Size", &fileSize)
            .def("Seek", &fileSeek)
            .def("Read", &fileRead)
            .def("Write", &fileWrite)
            .def("GetPosition", &filePosition)
            .def("Eof", &fileEof))];
    // The OPENFILE values are single bits and can be added: read and write together are 3. The
    // SEEK values are plain choices.
    const struct {
        const char* name;
        int value;
    } constants[] = {{"OPENFILE_READ", 1},   {"OPENFILE_WRITE", 2}, {"OPENFILE_APPEND", 4},
                     {"OPENFILE_NODESTROY", 8}, {"OPENFILE_TEXT", 16}, {"SEEK_SET", 0},
                     {"SEEK_CUR", 1},        {"SEEK_END", 2}};
    for (const auto& c : constants) {
        lua_pushinteger(L, c.value);
        lua_setglobal(L, c.name);
    }
}

// A manager without a state is harmless here, as the other overload returns on null.
void LuaUtil::registerLua() { registerLua(l3Kernel_GetLuaManager()->state()); }

}  // namespace vexel::kernel
