// Load and unload of libDorlink.so. Only the shared library pulls this file
// in; test programs call processAttach/processDetach themselves.
#include "gateway/api/DebugTrace.h"
#include "platform/Process.h"

namespace {

// The platform layer's worker helper runs the library's initialisers again
// in its own copy of the process: the load (which empties the trace file
// and writes to it) belongs to this process alone.
__attribute__((constructor)) void onLibraryLoad() {
    if (!platform::inWorkerHelper()) dorlink::processAttach();
}

__attribute__((destructor)) void onLibraryUnload() { dorlink::processDetach(); }

}  // namespace
