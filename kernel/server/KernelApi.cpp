/*
 * Turns the kernel's free-function API into calls on the server object, the argument stack, the C
 * heap and the platform layer. Most functions only forward; the work done here is answering for
 * null names, mapping results to bool, 0/1 or null, joining paths and logging failed waits and
 * releases. Attribute queries by name share one look-up, and the mutex calls share two helpers
 * that log under the caller's name. Critical sections live in storage the caller supplies, so
 * l3Kernel_InitCS has to come before any enter or leave, and l3Kernel_DeleteCS last.
 */
#include "kernel/server/KernelApi.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "kernel/objects/ArgStack.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/runtime/Log.h"
#include "platform/Environment.h"
#include "platform/Thread.h"

namespace vexel::kernel {

namespace {

// Null names are answered with null before the server is asked. The queries below turn that, like
// a null from the server, into 0, false or null, so they need no checks of their own on the names.
AttribAccessorBase* apiClassAttribute(const char* className, const char* attributeName) {
    if (className == nullptr || attributeName == nullptr) return nullptr;
    return l3Kernel_GetServer()->getAttribute(className, attributeName);
}

// Passing null for a %s is undefined in printf-style formatting, so the text is replaced before it
// reaches the log.
const char* orNull(const char* text) { return text != nullptr ? text : "(null)"; }

// The Win32 code a release by a thread that does not own the mutex fails
// with.
constexpr int32_t kErrorNotOwner = 288;

// True when the wait took the mutex; logs failures and abandoned mutexes.
bool mutexWaitResult(uint32_t result, uint32_t count, const char* who) {
    if (result == platform::kWaitFailed) {
        logInfo("[%s]: error code= %d.\r\n", who, static_cast<int32_t>(result));
        return false;
    }
    // A timeout is an ordinary outcome and is not logged, unlike a failed wait.
    if (result == platform::kWaitTimeout) return false;
    // An abandoned mutex still passes to the waiter, so this case logs and goes on to return true.
    // The offset from kWaitAbandoned0 is the index of the mutex: with count 3, offsets 0 to 2 are
    // recognised.
    if (result >= platform::kWaitAbandoned0 && result < platform::kWaitAbandoned0 + count) {
        logInfo("[%s]: mutex %u was abandoned by its owner; taken.\r\n", who, result - platform::kWaitAbandoned0);
    }
    return true;
}

// The platform call is only tested for success here, so the logged code is the fixed
// kErrorNotOwner whatever the cause.
bool mutexRelease(platform::Handle mutex, const char* who) {
    if (platform::releaseMutex(mutex)) return true;
    logInfo("[%s]: error code= %d.\r\n", who, kErrorNotOwner);
    return false;
}

platform::CriticalSection* asCS(l3CriticalSection* cs) {
    // The storage is raw bytes in which l3Kernel_InitCS builds the object; std::launder makes the
    // cast pointer valid for that object. Between l3Kernel_DeleteCS and the next l3Kernel_InitCS
    // there is no object to reach.
    return std::launder(reinterpret_cast<platform::CriticalSection*>(cs->storage));
}

}  // namespace

// --- plug-ins and classes -------------------------------------------------------

bool l3Kernel_LoadPlugin(const char* name) { return l3Kernel_GetServer()->LoadPlugin(name); }

void l3Kernel_UnloadPlugin(const char* description) { l3Kernel_GetServer()->UnloadPlugin(description); }

bool l3Kernel_IsPluginLoaded(const char* description) {
    return description != nullptr && l3Kernel_GetServer()->isPluginLoaded(description);
}

void l3Kernel_RegisterClass(const char* className, ObjectCreateFunction create, ObjectDestroyFunction destroy,
                            ScriptInterfaceBase* scriptInterface) {
    l3Kernel_GetServer()->registerClass(className, create, destroy, scriptInterface);
}

void l3Kernel_UnregisterClass(const char* className) { l3Kernel_GetServer()->unregisterClass(className); }

int32_t l3Kernel_IsClassRegistered(const char* className) {
    return l3Kernel_GetServer()->isClassRegistered(className) ? 1 : 0;
}

l3Object* l3Kernel_CreateObject(const char* className, const char* objectName) {
    return l3Kernel_GetServer()->createObject(className, objectName);
}

l3Object* l3Kernel_FindObject(const char* objectName) { return l3Kernel_GetServer()->findObject(objectName); }

// Searches the server only when the names generation differs from the one in lookup: with 7 stored
// and 7 read the stored object is returned, with 8 read the search runs again. A null result is
// stored as well, so a missing object is not searched for on each call. The name is not compared,
// so one lookup must serve one objectName.
l3Object* l3Kernel_FindObject(const char* objectName, l3ObjectLookup& lookup) {
    // Read before the look-up: a change made while it runs leaves the
    // answer stale at once, and the next call asks again.
    const uint64_t generation = l3ObjectFactory::namesGeneration();
    if (generation != lookup.generation) {
        lookup.object = l3Kernel_GetServer()->findObject(objectName);
        lookup.generation = generation;
    }
    return lookup.object;
}

uint32_t l3Kernel_GetObjectCount() { return static_cast<uint32_t>(l3Kernel_GetServer()->getNamedObjectCount()); }

// --- directories, tasks, arguments, memory -------------------------------------------

void l3Kernel_PushDir() { l3Kernel_GetServer()->pushDir(); }
void l3Kernel_PopDir() { l3Kernel_GetServer()->popDir(); }
const char* l3Kernel_GetWorkDir() { return l3Kernel_GetServer()->getWorkDir(); }

void l3Kernel_Sleep(uint32_t ms) { l3Kernel_GetServer()->sleep(ms); }
void l3Kernel_Yield() { l3Kernel_Sleep(0); }

void l3Kernel_PushArg(void* address) { expStackPush(address); }
void l3Kernel_PopArgs(uint32_t count) { expStackPop(count); }
void* l3Kernel_GetArg(uint32_t depth) { return expStackGet(depth); }

// The block comes from the C heap: null on failure, and released with std::free, not delete.
void* l3Kernel_Malloc(size_t size) { return std::malloc(size); }
// One element of size bytes, so the block is zeroed; it is released like that of l3Kernel_Malloc.
void* l3Kernel_Calloc(size_t size) { return std::calloc(1, size); }

// --- attribute reflection ---------------------------------------------------------------

CommandCallerBase* l3Kernel_GetClassCommand(const char* className, const char* commandName) {
    if (className == nullptr || commandName == nullptr) return nullptr;
    return l3Kernel_GetServer()->getCommand(className, commandName);
}

AttribAccessorBase* l3Kernel_GetClassAttribute(const char* className, const char* attributeName) {
    return apiClassAttribute(className, attributeName);
}

uint32_t l3Kernel_GetClassAttributeCount(const char* className) {
    return className != nullptr ? l3Kernel_GetServer()->getAttributeCount(className) : 0;
}

const char* l3Kernel_GetClassAttributeName(const char* className, uint32_t index) {
    if (className == nullptr) return nullptr;
    AttribAccessorBase* accessor = l3Kernel_GetServer()->getAttribute(className, index);
    // A pointer into the string getName returns, not a copy, so the caller must not free it. An
    // index without an accessor gives null.
    return accessor != nullptr ? accessor->getName().c_str() : nullptr;
}

int32_t l3Kernel_GetAttributeType(const char* className, const char* attributeName) {
    AttribAccessorBase* accessor = apiClassAttribute(className, attributeName);
    return accessor != nullptr ? accessor->getType() : 0;
}

const char* l3Kernel_GetAttributeTypeName(const char* className, const char* attributeName) {
    AttribAccessorBase* accessor = apiClassAttribute(className, attributeName);
    return accessor != nullptr ? accessor->getTypeName().c_str() : nullptr;
}

const char* l3Kernel_GetAttributeHint(const char* className, const char* attributeName) {
    AttribAccessorBase* accessor = apiClassAttribute(className, attributeName);
    return accessor != nullptr ? accessor->getHint().c_str() : nullptr;
}

bool l3Kernel_IsAttributeReadOnly(const char* className, const char* attributeName) {
    AttribAccessorBase* accessor = apiClassAttribute(className, attributeName);
    // False also when the attribute is not found, so false alone does not prove that it can be
    // written.
    return accessor != nullptr && accessor->isReadOnly();
}

bool l3Kernel_IsAttributePersistent(const char* className, const char* attributeName) {
    AttribAccessorBase* accessor = apiClassAttribute(className, attributeName);
    return accessor != nullptr && accessor->isPersistent();
}

bool l3Kernel_AttributeHasDefault(const char* className, const char* attributeName) {
    AttribAccessorBase* accessor = apiClassAttribute(className, attributeName);
    return accessor != nullptr && accessor->hasDefault();
}

// --- paths and environment ---------------------------------------------------------

uint32_t l3Kernel_UnitePath(const char* directory, const char* path, char* buffer, uint32_t size) {
    // The result is the number of bytes written with the terminator, or 0 on failure, when the
    // buffer is left untouched.
    if (directory == nullptr || path == nullptr || buffer == nullptr || size == 0) {
        logError("[l3Kernel_UnitePath]: Invalid params.\r\n");
        return 0;
    }
    // For "/data" and "a.txt" the least accepted size is 5 + 5 + 2 = 12, just what "/data/a.txt"
    // and its terminator take.
    const size_t dirLength = std::strlen(directory);
    const size_t pathLength = std::strlen(path);
    // Room for the joining "/" and the terminator: every result fits then.
    if (size < dirLength + pathLength + 2) {
        logError("[l3Kernel_UnitePath]: Buffer size is not enough(nSize < strlen(sDir) + strlen(pBuffer) + 1).\r\n");
        return 0;
    }
    if (dirLength < 1 || pathLength < 1) {
        logError("[l3Kernel_UnitePath]: The length of the param string < 1.\r\n");
        return 0;
    }
    // A path from the root replaces the directory altogether, though the size check above has
    // already counted the directory's length.
    if (path[0] == '/') {
        std::memcpy(buffer, path, pathLength + 1);
        return static_cast<uint32_t>(pathLength + 1);
    }
    std::string base(directory, dirLength);
    // "/data/" and "/data" now join alike, and "/" becomes empty, so that the slash added at the
    // end gives "/a.txt" and not "//a.txt".
    if (base.back() == '/') base.pop_back();
    // Each "../" found anywhere drops the text before it and one level.
    const char* rest = path;
    // Counts the levels to climb while rest moves on to what follows the last "../": "../../b"
    // gives ups 2 and rest "b".
    uint32_t ups = 0;
    for (;;) {
        if (std::strncmp(rest, "./", 2) == 0) rest += 2;
        const char* up = std::strstr(rest, "../");
        if (up == nullptr) break;
        rest = up + 3;
        ++ups;
    }
    // Each round cuts the last folder off base: "/a/c/d" with 2 ups becomes "/a/c", then "/a", and
    // with rest "b" the result is "/a/b".
    for (uint32_t i = 0; i < ups; ++i) {
        const size_t slash = base.rfind('/');
        if (slash != std::string::npos) {
            base.erase(slash);
            continue;
        }
        // With no slash left, the last climb may still use up a one-name directory: "data" with
        // "../x.txt" gives "x.txt" and returns 6. If more climbs are due, as in "../../x.txt", the
        // call fails below.
        if (i + 1 == ups) {
            const size_t restLength = std::strlen(rest);
            std::memcpy(buffer, rest, restLength + 1);
            return static_cast<uint32_t>(restLength + 1);
        }
        logError("[l3Kernel_UnitePath]: up count is more than the deep in sDir.\r\n");
        return 0;
    }
    base += '/';
    base += rest;
    std::memcpy(buffer, base.c_str(), base.size() + 1);
    return static_cast<uint32_t>(base.size() + 1);
}

void l3Kernel_GetFileExtension(const char* path, std::string& extension) {
    // Only the last dot counts, so "a.tar.gz" gives "gz" and "name." gives an empty text. A null
    // path or one without a dot empties the output instead of leaving its old value.
    const char* dot = path != nullptr ? std::strrchr(path, '.') : nullptr;
    extension = dot != nullptr ? dot + 1 : "";
}

void l3Kernel_PutEnv(const char* name, const char* value) {
    if (name == nullptr) {
        logError("[l3Kernel_PutEnv] Invalid variable name: %s.\n", orNull(name));
        return;
    }
    // Only the name is checked here; a null value goes on to the platform layer as it is.
    platform::setEnvironmentVariable(name, value);
}

uint32_t l3Kernel_GetEnv(const char* name, char* buffer, uint32_t size) {
    if (name == nullptr) {
        logInfo("[l3Kernel_GetEnv] Invalid variable name: %s.\n", orNull(name));
        return 0;
    }
    // The buffer and size are passed on unchecked and the platform's count is returned unchanged,
    // whereas a null name gives 0 with the buffer untouched.
    return platform::getEnvironmentVariable(name, buffer, size);
}

// --- frame timing ---------------------------------------------------------------------

void l3Kernel_UpdateFrame() { l3Kernel_GetServer()->updateFrame(); }
// Answers with the server's frame start, not a length of time; the length is
// l3Kernel_GetFrameDuration.
uint32_t l3Kernel_GetLastFrameTime() { return l3Kernel_GetServer()->getFrameStart(); }
uint32_t l3Kernel_GetFrameDuration() { return l3Kernel_GetServer()->getFrameDuration(); }
uint32_t l3Kernel_GetFrameCount() { return l3Kernel_GetServer()->getFrameCount(); }

// --- threads, waits, critical sections, semaphores, mutexes ------------------------

platform::Handle l3Kernel_BeginThread(l3ThreadRoutine start, uint32_t stackSize, void* argument) {
    if (start == nullptr) return platform::kNoHandle;
    // The platform call takes the argument before the stack size, the reverse of this function's
    // order.
    return platform::startThread(start, argument, stackSize);
}

void l3Kernel_EndThread(uint32_t exitCode) { platform::exitThread(exitCode); }

// Closes through the same platform call as l3Kernel_CloseHandle, and differs in logging a failure.
int32_t l3Kernel_CloseHandleThread(platform::Handle thread) {
    if (platform::closeHandle(thread)) return 1;
    logError("[l3Kernel_CloseHandleThread]close %d failed \n", static_cast<int32_t>(thread));
    return 0;
}

int32_t l3Kernel_TerminateThread(platform::Handle thread, uint32_t exitCode) {
    return platform::terminateThread(thread, exitCode) ? 1 : 0;
}

uint32_t l3Kernel_WaitForObject(platform::Handle handle, uint32_t ms) { return platform::waitForObject(handle, ms); }

// Waits for all handles together; waiting for any one of them needs
// l3Kernel_WaitForMultipleObjects, which takes count and handles in the opposite order.
uint32_t l3Kernel_WaitForObjects(const platform::Handle* handles, uint32_t count, uint32_t ms) {
    return platform::waitForAll(handles, count, ms);
}

uint32_t l3Kernel_WaitForMultipleObjects(uint32_t count, const platform::Handle* handles, uint8_t waitAll,
                                         uint32_t ms) {
    return waitAll != 0 ? platform::waitForAll(handles, count, ms) : platform::waitForAny(handles, count, ms);
}

void l3Kernel_InitCS(l3CriticalSection* cs) {
    // Builds the object in place without allocating. A second call without l3Kernel_DeleteCS
    // between would construct over a live object.
    if (cs != nullptr) new (cs->storage) platform::CriticalSection;
}

void l3Kernel_DeleteCS(l3CriticalSection* cs) {
    // Only the destructor runs, since the storage belongs to the caller, who may initialise it
    // again.
    if (cs != nullptr) asCS(cs)->~CriticalSection();
}

// Unlike the two functions above, enter and leave do not check for null: cs must point to an
// initialised section.
void l3Kernel_EnterCS(l3CriticalSection* cs) { asCS(cs)->enter(); }
void l3Kernel_LeaveCS(l3CriticalSection* cs) { asCS(cs)->leave(); }

platform::Handle l3Kernel_CreateSemaphore(int32_t initialCount, int32_t maximumCount) {
    return platform::createSemaphore(initialCount, maximumCount);
}

bool l3Kernel_ReleaseSemaphore(platform::Handle semaphore, int32_t count, int32_t* previousCount) {
    return platform::releaseSemaphore(semaphore, count, previousCount);
}

platform::Handle l3Kernel_CreateMutex() { return platform::createMutex(false); }

int32_t l3Kernel_CloseHandle(platform::Handle handle) { return platform::closeHandle(handle) ? 1 : 0; }

// Waits without a time limit. A true result makes the caller the owner, who gives the mutex back
// with l3Kernel_MutexV or l3Kernel_ReleaseMutex.
bool l3Kernel_MutexP(platform::Handle mutex) {
    return mutexWaitResult(platform::waitForObject(mutex, platform::kInfinite), 1, "l3Kernel_MutexP");
}

// False covers both a timeout and a failed wait; only the failure leaves a line in the log.
bool l3Kernel_WaitForMutex(platform::Handle mutex, uint32_t ms) {
    return mutexWaitResult(platform::waitForObject(mutex, ms), 1, "l3Kernel_WaitForMutex");
}

bool l3Kernel_WaitForMutexes(uint32_t count, const platform::Handle* mutexes, uint8_t waitAll, uint32_t ms) {
    // The count goes along so that an abandoned mutex at any index is recognised, not just the
    // first.
    return mutexWaitResult(l3Kernel_WaitForMultipleObjects(count, mutexes, waitAll, ms), count,
                           "l3Kernel_WaitForMutexes");
}

// Differs from l3Kernel_ReleaseMutex only in the name that a failure is logged under.
bool l3Kernel_MutexV(platform::Handle mutex) { return mutexRelease(mutex, "l3Kernel_MutexV"); }
bool l3Kernel_ReleaseMutex(platform::Handle mutex) { return mutexRelease(mutex, "l3Kernel_ReleaseMutex"); }

}  // namespace vexel::kernel
