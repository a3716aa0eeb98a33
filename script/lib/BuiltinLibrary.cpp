#include "script/lib/BuiltinLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/objects/Value.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "platform/CRuntime.h"
#include "script/ScriptTypes.h"
#include "script/lib/MathBuiltins.h"
#include "script/lib/Registration.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"
#include "vfs/ScriptMounts.h"
#include "vfs/VFS.h"

namespace vexel::kernel {

namespace {

using builtin_detail::addConstant;
using builtin_detail::addFunction;

// The kernel learns of the built-ins when this library is loaded; it
// registers them in l3Kernel_Initialize.
[[maybe_unused]] const bool g_installed = (setScriptLibraryRegistrar(&registerScriptLibrary), true);

// A text result of the size-query convention: asked once for the size, then
// once with a buffer of exactly that size.
template <class Query>
std::string queryText(Query&& query) {
    const uint32_t size = query(nullptr, 0u);
    if (size == 0) return std::string();
    std::vector<char> buffer(size, '\0');
    query(buffer.data(), size);
    buffer.back() = '\0';
    return std::string(buffer.data());
}

int32_t truth(bool value) { return value ? 1 : 0; }

// --- output and control ---------------------------------------------------------

void assertion(int32_t) {}

// The scripted "quit game": ends the process the way a normal quit ends
// it. Text written by "_print" is flushed, the kernel is closed (plug-ins
// unloaded, the file tree flushed and dropped, live objects destroyed),
// and exit then runs the process's own clean-up, which closes the log.
[[noreturn]] void exitProcess(int32_t code) {
    logInfo("[_exit] the script ends the process with status %d.\r\n", code);
    std::fflush(nullptr);
    l3Kernel_Finalize();
    std::exit(code);
}

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void println(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The script's text is an argument, never the format: a '%' in it is text.
void output(const std::string& text) { logInfo2("%s", text.c_str()); }
void outputln(const std::string& text) { logInfo2("%s\n", text.c_str()); }

// Gives way to the task manager; outside a task it sleeps the thread. A
// negative time is no time (as an unsigned count it would be weeks).
void suspend(int32_t ms) { l3Kernel_Sleep(ms > 0 ? static_cast<uint32_t>(ms) : 0u); }

// --- objects --------------------------------------------------------------------------

ObjectRef newObject(const std::string& className, const std::string& objectName) {
    return ObjectRef(l3Kernel_CreateObject(className.c_str(), objectName.c_str()));
}

ObjectRef newDummyObject(const std::string& className) {
    return ObjectRef(l3Kernel_CreateObject(className.c_str(), nullptr));
}

// Finds or creates the resource for the path and loads it (in the background
// when the loader is asynchronous); null when it cannot be made.
ObjectRef loadResource(const std::string& className, const std::string& path, int32_t cache) {
    return ObjectRef(l3Kernel_LoadResource(className.c_str(), path.c_str(), cache != 0, 0, false));
}

ObjectRef findObject(const std::string& objectName) { return ObjectRef(l3Kernel_FindObject(objectName.c_str())); }

// --- random numbers and time ---------------------------------------------------------

void seedRandom(int32_t seed) { platform::crtSrand(static_cast<uint32_t>(seed)); }

int32_t nextRandom() { return platform::crtRand(); }

float randomRange(float a, float b) {
    const long double r = platform::crtRand();
    const long double la = a;
    const long double lb = b;
    return static_cast<float>(la + r / 32767.0L * (lb - la));
}

int32_t clockMs() { return static_cast<int32_t>(static_cast<uint32_t>(l3Kernel_GetTimeMs())); }

// --- file system: the kernel's main file system ----------------------------------------

int32_t fileExists(const std::string& path) { return truth(l3Kernel_Exists(path.c_str())); }
int32_t isDirectory(const std::string& path) { return truth(l3Kernel_IsDirectory(path.c_str())); }
int32_t isEmpty(const std::string& path) { return truth(l3Kernel_IsEmpty(path.c_str())); }
int32_t makeDirectory(const std::string& path) { return truth(l3Kernel_CreateDirectory(path.c_str())); }
int32_t removeEntry(const std::string& path) { return truth(l3Kernel_Remove(path.c_str())); }
// The count of removed entries, passed on as it is.
int32_t removeAll(const std::string& path) { return l3Kernel_RemoveAll(path.c_str()); }
// The tree refuses a new name that is empty or holds a '/'.
int32_t renameEntry(const std::string& path, const std::string& newName) {
    return truth(l3Kernel_Rename(path.c_str(), newName.c_str()));
}
int32_t copyFile(const std::string& from, const std::string& to) {
    return truth(l3Kernel_CopyFile(from.c_str(), to.c_str()));
}
int32_t deepCopy(const std::string& from, const std::string& to) {
    return truth(l3Kernel_DeepCopy(from.c_str(), to.c_str(), true));
}

std::string tempDirectory() { return queryText(&l3Kernel_GetTempDirectory); }
std::string tempDirectoryName() { return queryText(&l3Kernel_GetTempFileName); }
std::string currentDirectory() { return queryText(&l3Kernel_GetCurrentDirectory); }
int32_t setCurrentDirectory(const std::string& path) { return truth(l3Kernel_SetCurrentDirectory(path.c_str())); }
void pushDirectory() { l3Kernel_PushDir(); }
void popDirectory() { l3Kernel_PopDir(); }

std::string completePath(const std::string& path) {
    return queryText([&path](char* buffer, uint32_t size) {
        const int32_t n = l3Kernel_NormalizePath(path.c_str(), buffer, size);
        return n > 0 ? static_cast<uint32_t>(n) : 0u;
    });
}

std::string mergePath(const std::string& directory, const std::string& name) {
    return queryText([&directory, &name](char* buffer, uint32_t size) {
        return l3Kernel_MergePath(directory.c_str(), name.c_str(), buffer, size);
    });
}

std::string extractPath(const std::string& path) {
    return queryText([&path](char* buffer, uint32_t size) { return l3Kernel_ExtractPath(path.c_str(), buffer, size); });
}

std::string extractName(const std::string& path) {
    return queryText([&path](char* buffer, uint32_t size) { return l3Kernel_ExtractName(path.c_str(), buffer, size); });
}

int32_t isAbsolute(const std::string& path) { return truth(!path.empty() && path[0] == '/'); }

// Host targets outside the game folder are refused (logged), as for the
// Lua "MountFS": scripts come from the download sites.
int32_t mountHostFolder(const std::string& mountPoint, const std::string& hostFolder) {
    if (!allowScriptMount("_mountphysic", hostFolder.c_str())) return 0;
    return truth(l3Kernel_Mount(mountPoint.c_str(), kMountHostFolder, hostFolder.c_str()));
}

int32_t mountZip(const std::string& mountPoint, const std::string& zipFile) {
    if (!allowScriptMount("_mountzip", zipFile.c_str())) return 0;
    return truth(l3Kernel_Mount(mountPoint.c_str(), kMountZip, zipFile.c_str()));
}

int32_t unmount(const std::string& mountPoint) { return truth(l3Kernel_Unmount(mountPoint.c_str())); }

}  // namespace

void registerSystemLibrary() {
    addFunction("_assert", &assertion);
    addFunction("_exit", &exitProcess);
    addFunction("_print", &print);
    addFunction("_println", &println);
    addFunction("_output", &output);
    addFunction("_outputln", &outputln);
    addFunction("_newobject", &newObject);
    addFunction("_newdummyobject", &newDummyObject);
    addFunction("_loadresource", &loadResource);
    addFunction("_findobject", &findObject);
    addFunction("_srand", &seedRandom);
    addFunction("_rand", &nextRandom);
    addFunction("_rand_range", &randomRange);
    addFunction("_clock", &clockMs);
    addFunction("_fileexists", &fileExists);
    addFunction("_isdir", &isDirectory);
    addFunction("_isempty", &isEmpty);
    addFunction("_mkdir", &makeDirectory);
    addFunction("_remove", &removeEntry);
    addFunction("_removeall", &removeAll);
    addFunction("_rename", &renameEntry);
    addFunction("_filecopy", &copyFile);
    addFunction("_deepcopy", &deepCopy);
    addFunction("_tempdir", &tempDirectory);
    addFunction("_tempdirname", &tempDirectoryName);
    addFunction("_getcwd", &currentDirectory);
    addFunction("_setcwd", &setCurrentDirectory);
    addFunction("_pushcwd", &pushDirectory);
    addFunction("_popcwd", &popDirectory);
    addFunction("_completepath", &completePath);
    addFunction("_mergepath", &mergePath);
    addFunction("_extractpath", &extractPath);
    addFunction("_extractname", &extractName);
    addFunction("_isabsolute", &isAbsolute);
    addFunction("_mountphysic", &mountHostFolder);
    addFunction("_mountzip", &mountZip);
    addFunction("_unmount", &unmount);
    addFunction("_suspend", &suspend);

    addConstant<int32_t>("TRUE", 1);
    addConstant<int32_t>("FALSE", 0);
    addConstant<int32_t>("L3_O_READ", 1);
    addConstant<int32_t>("L3_O_WRITE", 2);
    addConstant<int32_t>("L3_O_APPEND", 4);
    addConstant<int32_t>("L3_O_NODESTROY", 8);
    addConstant<int32_t>("L3_O_TEXT", 16);
    addConstant<int32_t>("L3_VFS_KERNEL", 1);
    addConstant<int32_t>("L3_VFS_PHYSIC", 2);
    addConstant<int32_t>("L3_VFS_ZIP", 3);
}

void registerScriptLibrary() {
    registerMathLibrary();
    registerSystemLibrary();
}

}  // namespace vexel::kernel
