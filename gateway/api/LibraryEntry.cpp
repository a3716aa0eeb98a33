// Load and unload of libDorlink.so. Only the shared library pulls this file
// in; test programs call processAttach/processDetach themselves.
#include "gateway/api/DebugTrace.h"
#include "platform/Process.h"

namespace {

// The gateway asks for no contained worker: its hosts get no helper process
// (whose copy would also run this library's load again).
__attribute__((constructor(101))) void forgoHelper() { platform::forgoWorkerHelper(); }

__attribute__((constructor)) void onLibraryLoad() { dorlink::processAttach(); }

__attribute__((destructor)) void onLibraryUnload() { dorlink::processDetach(); }

}  // namespace
