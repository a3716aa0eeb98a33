#pragma once
// The kernel server's hold on the main file system. The file tree is built
// by a library that comes after the kernel, so the kernel sees it only
// through this small interface: that library installs a maker before the
// server starts (at load time), the server builds the tree in initialize and
// destroys it in finalize. Without a maker the server runs without a tree:
// the directory stack and the file functions then do nothing.
#include <cstdint>

namespace vexel::kernel {

class l3VFS;  // the file tree's own interface, where the file functions go

class MainFileSystem {
public:
    virtual ~MainFileSystem() = default;

    // The tree the file functions go to.
    virtual l3VFS* getVFS() = 0;
    // The tree's current directory with the file tree's text convention:
    // no buffer -> size needed; a short buffer gets the text cut.
    virtual uint32_t GetCurrentDirectory(char* buffer, uint32_t size) = 0;
    virtual bool SetCurrentDirectory(const char* path) = 0;
    // One level; an existing directory is left as it is.
    virtual bool CreateDirectory(const char* path) = 0;
};

using MainFileSystemMaker = MainFileSystem* (*)();

// Installs (null removes) the maker the next server initialisation uses.
void setMainFileSystemMaker(MainFileSystemMaker maker);
MainFileSystemMaker getMainFileSystemMaker();

}  // namespace vexel::kernel
