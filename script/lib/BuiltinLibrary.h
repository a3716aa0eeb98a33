#pragma once
// The base set of the script built-ins: output and logging, objects by class
// and name, the classic random generator and the kernel clock, the virtual
// file system (existence, directories, copies, paths, mounts) and the
// suspension of a script task, plus the constants TRUE, FALSE, the open
// flags and the mount kinds.
//
// Objects, files, directories and the suspension go through the kernel C
// API (the kernel server, its factory and main file system, its task
// manager). `_exit` alone ends the process: it logs the status, finalises
// the kernel and exits with that status. Main thread only.
//
// Loading this library installs registerScriptLibrary as the kernel's
// script-library registrar, so l3Kernel_Initialize registers both sets.
namespace vexel::kernel {

// Registers the functions, then the constants of the base set, in the
// script library. Names already registered are logged and skipped.
void registerSystemLibrary();

// The math set, then the base set.
void registerScriptLibrary();

}  // namespace vexel::kernel
