#pragma once
// The base set of the script built-ins: output and logging, objects by class
// and name, the classic random generator and the kernel clock, the virtual
// file system (existence, directories, copies, paths, mounts) and the
// suspension of a script task, plus the constants TRUE, FALSE, the open
// flags and the mount kinds.
//
// Built-ins never end the process: `_exit` stops the running script with a
// script error instead. Main thread only.
namespace vexel::kernel {

class l3VFS;

// Registers the functions, then the constants of the base set, in the
// script library. Names already registered are logged and skipped.
void registerSystemLibrary();

// The math set, then the base set: what the kernel registers at start-up.
void registerScriptLibrary();

// The file tree the file built-ins work on; null (the default) means the
// kernel's main file system. Not owned. Tools and tests point the built-ins
// at a tree of their own with it.
void setBuiltinFileSystem(l3VFS* fileSystem);
// The tree in use, or null when there is none (the file built-ins then log
// and yield 0 or an empty text).
l3VFS* builtinFileSystem();

}  // namespace vexel::kernel
