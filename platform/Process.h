#pragma once
// Child processes. A process is a handle object (see Wait.h), signalled when
// it has ended; its exit code reads kStillActive (259) while it runs.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Wait.h"

namespace platform {

// Starts program with the arguments (argv[1] onward) directly, never through
// a shell. A program name with a "/" is taken as it is; one without is
// searched in the absolute folders of $PATH only (never the current folder).
// The child inherits the environment but no open files other than stdin,
// stdout and stderr. kNoHandle (logged) when it cannot be started;
// *processId (may be null) gets the system's id of the child.
Handle startProcess(const std::string& program, const std::vector<std::string>& arguments,
                    uint32_t* processId = nullptr);

// The exit code: the child's status, 128 + the signal number when a signal
// ended it, kStillActive while it runs. False for a non-process handle.
bool processExitCode(Handle process, uint32_t* exitCode);

}  // namespace platform
