#pragma once
// Shared libraries loaded at run time (plug-ins). Exports use the C calling
// convention. Each successful open/find/own call takes a reference that one
// closeLibrary gives back.
#include <cstdint>
#include <string>

namespace platform {

struct Library;  // opaque

// Loads a library. A name without an extension gets ".so"; a name with a
// folder is resolved like other host paths ("\" or "/", any case). Null and
// a log line on failure.
Library* openLibrary(const std::string& name);
// The address of an exported symbol, null when missing.
void* librarySymbol(Library* library, const char* symbol);
// Gives back one reference; the library unloads with the last.
bool closeLibrary(Library* library);
// The library of that name when it is already loaded (never loads it), else
// null. Same naming rules as openLibrary.
Library* findLoadedLibrary(const std::string& name);
// The module that contains this code (the engine library, or the program
// when linked in statically).
Library* ownLibrary();
// The file a loaded library came from ("" when unknown).
std::string libraryPath(Library* library);
// How many times this process has asked openLibrary to load something,
// whether or not the load succeeded: lets callers show that a path loads
// nothing.
uint64_t libraryOpenCount();

}  // namespace platform
