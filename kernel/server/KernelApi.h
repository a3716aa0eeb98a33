#pragma once
// The kernel's flat API: functions named l3Kernel_ followed by the operation,
// through which code outside the kernel reaches the kernel server, its object
// factory and plug-ins, the task manager, the script argument stack and
// attribute reflection, plus path joining, environment variables, frame
// timing and thin wrappers over threads, waits and mutexes.
//
// Every function that needs the kernel server gets it through
// l3Kernel_GetServer (creating it on first use). All but the thread, wait,
// mutex, environment and last-error functions are for the main thread.
//
// Members of the family declared elsewhere: l3Kernel_GetServer,
// l3Kernel_Initialize, l3Kernel_Finalize (KernelServer.h);
// l3Kernel_ReleaseObject (Object.h); l3Kernel_SetLastError,
// l3Kernel_GetLastError (LastError.h); l3Kernel_GetTimeMs, l3Kernel_GetTime
// (Time.h); l3Kernel_GetLogger (Logger.h); l3Kernel_GetCoreConfig
// (CoreConfig.h); the attribute value functions (AttributeAccess.h); and the
// file functions, defined with the file tree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelServer.h"
#include "platform/Sync.h"
#include "platform/Wait.h"

namespace vexel::kernel {

// --- plug-ins and classes -------------------------------------------------------

bool l3Kernel_LoadPlugin(const char* name);
// Takes the plug-in's description.
void l3Kernel_UnloadPlugin(const char* description);
bool l3Kernel_IsPluginLoaded(const char* description);

void l3Kernel_RegisterClass(const char* className, ObjectCreateFunction create, ObjectDestroyFunction destroy,
                            ScriptInterfaceBase* scriptInterface);
void l3Kernel_UnregisterClass(const char* className);
// 1 or 0.
int32_t l3Kernel_IsClassRegistered(const char* className);
l3Object* l3Kernel_CreateObject(const char* className, const char* objectName = nullptr);
l3Object* l3Kernel_FindObject(const char* objectName);
// A caller's remembered answer for one name, for look-ups made every frame.
struct l3ObjectLookup {
    uint64_t generation = 0;
    l3Object* object = nullptr;
};
// l3Kernel_FindObject, asked again only once names changed since the
// remembered answer was taken. Always the same name with one lookup; a
// lookup is used by one thread.
l3Object* l3Kernel_FindObject(const char* objectName, l3ObjectLookup& lookup);
// Number of named objects.
uint32_t l3Kernel_GetObjectCount();

// --- directories, tasks, arguments, memory -------------------------------------------

void l3Kernel_PushDir();
void l3Kernel_PopDir();
const char* l3Kernel_GetWorkDir();

// The kernel sleep (see taskSleep in Task.h); Yield is Sleep(0).
void l3Kernel_Sleep(uint32_t ms);
void l3Kernel_Yield();

void l3Kernel_PushArg(void* address);
void l3Kernel_PopArgs(uint32_t count);
void* l3Kernel_GetArg(uint32_t depth);

// The C heap; free with free().
void* l3Kernel_Malloc(size_t size);
// Zeroed.
void* l3Kernel_Calloc(size_t size);

// --- attribute reflection by class name -------------------------------------------
// A class that is not registered, or an attribute it lacks, yields 0, null
// or false.

CommandCallerBase* l3Kernel_GetClassCommand(const char* className, const char* commandName);
AttribAccessorBase* l3Kernel_GetClassAttribute(const char* className, const char* attributeName);
uint32_t l3Kernel_GetClassAttributeCount(const char* className);
// Own attributes first, then the bases'.
const char* l3Kernel_GetClassAttributeName(const char* className, uint32_t index);
int32_t l3Kernel_GetAttributeType(const char* className, const char* attributeName);
const char* l3Kernel_GetAttributeTypeName(const char* className, const char* attributeName);
const char* l3Kernel_GetAttributeHint(const char* className, const char* attributeName);
bool l3Kernel_IsAttributeReadOnly(const char* className, const char* attributeName);
bool l3Kernel_IsAttributePersistent(const char* className, const char* attributeName);
bool l3Kernel_AttributeHasDefault(const char* className, const char* attributeName);

// --- paths and environment ---------------------------------------------------------

// Joins a virtual directory and a path: a path beginning with "/" is taken
// as it is; otherwise leading "./" are skipped and each "../" removes one
// level of the directory. Returns the length of the result with its
// terminator, or 0 (logged) for null arguments, a buffer shorter than both
// texts plus 2, an empty text or more "../" than the directory has levels.
uint32_t l3Kernel_UnitePath(const char* directory, const char* path, char* buffer, uint32_t size);
// The text after the last "." anywhere in the path; empty without one.
void l3Kernel_GetFileExtension(const char* path, std::string& extension);

// Sets a process environment variable (a null value removes it).
void l3Kernel_PutEnv(const char* name, const char* value);
// Length copied; the size needed (terminator included) when the buffer is too
// small; 0 when the variable does not exist or the name is null.
uint32_t l3Kernel_GetEnv(const char* name, char* buffer, uint32_t size);

// --- frame timing ---------------------------------------------------------------------

void l3Kernel_UpdateFrame();
// Start of the current frame in ms.
uint32_t l3Kernel_GetLastFrameTime();
uint32_t l3Kernel_GetFrameDuration();
uint32_t l3Kernel_GetFrameCount();

// --- threads, waits, critical sections, semaphores, mutexes ------------------------
// Handles and wait results are those of platform/Wait.h (Win32 numbers).

using l3ThreadRoutine = uint32_t (*)(void* argument);

// Starts the routine at once on a new thread (stack size 0 = default).
platform::Handle l3Kernel_BeginThread(l3ThreadRoutine start, uint32_t stackSize, void* argument);
// Ends the calling thread (one started by l3Kernel_BeginThread).
void l3Kernel_EndThread(uint32_t exitCode);
// Non-zero on success; 0 (logged) for a handle that does not close.
int32_t l3Kernel_CloseHandleThread(platform::Handle thread);
// There is no forced termination: asks the thread to stop (it must poll
// platform::threadStopRequested) and returns 0; the owner still joins it.
int32_t l3Kernel_TerminateThread(platform::Handle thread, uint32_t exitCode);

uint32_t l3Kernel_WaitForObject(platform::Handle handle, uint32_t ms);
// Waits for all of them.
uint32_t l3Kernel_WaitForObjects(const platform::Handle* handles, uint32_t count, uint32_t ms);
uint32_t l3Kernel_WaitForMultipleObjects(uint32_t count, const platform::Handle* handles, uint8_t waitAll,
                                         uint32_t ms);

// Caller-owned storage of a recursive lock: unusable until l3Kernel_InitCS,
// and again after l3Kernel_DeleteCS.
struct l3CriticalSection {
    alignas(platform::CriticalSection) unsigned char storage[sizeof(platform::CriticalSection)];
};
void l3Kernel_InitCS(l3CriticalSection* cs);
void l3Kernel_DeleteCS(l3CriticalSection* cs);
void l3Kernel_EnterCS(l3CriticalSection* cs);
void l3Kernel_LeaveCS(l3CriticalSection* cs);

platform::Handle l3Kernel_CreateSemaphore(int32_t initialCount, int32_t maximumCount);
bool l3Kernel_ReleaseSemaphore(platform::Handle semaphore, int32_t count, int32_t* previousCount);
// Unnamed, not owned.
platform::Handle l3Kernel_CreateMutex();
int32_t l3Kernel_CloseHandle(platform::Handle handle);

// The mutex functions answer true when the caller took (or gave back) the
// mutex: a mutex abandoned by a thread that ended is taken (logged), a
// time-out answers false, a failure answers false with a log line.
bool l3Kernel_MutexP(platform::Handle mutex);
bool l3Kernel_WaitForMutex(platform::Handle mutex, uint32_t ms);
bool l3Kernel_WaitForMutexes(uint32_t count, const platform::Handle* mutexes, uint8_t waitAll, uint32_t ms);
bool l3Kernel_MutexV(platform::Handle mutex);
bool l3Kernel_ReleaseMutex(platform::Handle mutex);

}  // namespace vexel::kernel
