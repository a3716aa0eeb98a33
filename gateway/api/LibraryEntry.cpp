// Load and unload of libDorlink.so. Only the shared library pulls this file
// in; test programs call processAttach/processDetach themselves.
#include "gateway/api/DebugTrace.h"

namespace {

__attribute__((constructor)) void onLibraryLoad() { dorlink::processAttach(); }

__attribute__((destructor)) void onLibraryUnload() { dorlink::processDetach(); }

}  // namespace
