#pragma once
// Shared memory and named objects shared between processes of this user.
// Named events, named mutexes and named file mappings live in a registry in
// shared memory that counts the handles each process holds; an object is
// gone when the last handle to it is closed or the last process holding one
// has died, so a later open fails. Named objects are handles of Wait.h:
// waitForObject/waitForAny work on them, closeHandle closes them. A wait on
// one named event alone wakes as soon as any process sets it; other waits
// see a change made by another process within a few milliseconds. waitForAll does
// not take named objects atomically against other processes: do not use it
// on them.
//
// Names are case-sensitive texts of 1 to 127 bytes without a zero byte. All
// processes that set the same $FERRO_OBJECT_NAMESPACE (or none) share one
// name space; tests give each run its own so that parallel runs never meet.
// A process holding named objects must not fork without exec.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Wait.h"

namespace platform {

// Creates the named event, or opens it when it exists (then manualReset and
// initiallySignalled are ignored). *existed (may be null) tells which.
// kNoHandle for a bad name, a full registry, or a name used by another kind.
Handle createNamedEvent(std::string_view name, bool manualReset, bool initiallySignalled, bool* existed = nullptr);
// Opens an existing named event; kNoHandle when no live process holds it.
Handle openNamedEvent(std::string_view name);

// Creates the named mutex (owned by the calling thread when initiallyOwned
// and it was created here), or opens it. A mutex whose owning thread ends or
// whose owning process dies is freed, and the next wait that takes it returns
// kWaitAbandoned0 (+ index).
Handle createNamedMutex(std::string_view name, bool initiallyOwned, bool* existed = nullptr);
Handle openNamedMutex(std::string_view name);

// What opening the named event, waiting on it with time-out 0 and closing it
// again would find, without making a handle: Gone when it cannot be opened
// (no live process holds an event of that name), else whether it was
// signalled (an auto-reset signal is taken). Only the processes that hold
// the event are looked at. For a party that watches an event it must not
// hold (its disappearance is what it watches for): *hint (may be null;
// start it at -1) remembers where the event was found, so that the next
// look finds it without a search.
enum class NamedEventLook { Gone, Signalled, NotSignalled };
NamedEventLook lookAtNamedEvent(std::string_view name, int* hint = nullptr);

// Signals / unsignals an event, named or not (Sync.h's setEvent takes only
// unnamed ones). False for any other handle.
bool setNamedEvent(Handle event);
bool resetNamedEvent(Handle event);
// Gives up one level of ownership of a mutex, named or not; fails (no
// effect) unless the calling thread owns it.
bool releaseNamedMutex(Handle mutex);

// Creates a file mapping of size bytes (zero-filled), named or unnamed (empty
// name), or opens the named one when it exists (its own size stays).
Handle createFileMapping(std::string_view name, uint64_t size, bool* existed = nullptr);
// Opens an existing named mapping; kNoHandle when no live process holds it.
Handle openFileMapping(std::string_view name);
// The decimal text that names the mapping to every module of this process,
// whichever copy of this layer it links: the number of the mapping's file
// descriptor (a shared memory file), valid as long as the handle is open.
// Empty for a non-mapping handle.
std::string fileMappingHandleText(Handle mapping);
// A new handle to the mapping named by fileMappingHandleText (how a caller
// hands its block over to another module); kNoHandle, with a line naming
// the text, when it is not a whole decimal number naming an open shared
// memory file of this process.
Handle openFileMappingByText(const char* decimalHandle);
// Size in bytes of the mapping, 0 for a non-mapping handle.
uint64_t fileMappingSize(Handle mapping);

// Maps bytes [0, size) of the mapping for reading and writing (size 0 = all
// of it); null when size passes the mapping's end. A view keeps its mapping
// alive until unmapView, even when every handle is closed.
void* mapView(Handle mapping, size_t size);
// Unmaps a view returned by mapView; false for any other address.
bool unmapView(void* view);

}  // namespace platform
