#pragma once
// l3FileSystem: the kernel's main file system, the one tree every virtual
// path of the engine is resolved through. The kernel server creates it at
// start-up and keeps it for the life of the process; start-up mounts the
// game's folders and aliases on it.
#include "vfs/AbstractFS.h"

namespace vexel::kernel {

class l3FileSystem : public l3AbstractFS {
public:
    l3FileSystem() = default;
    ~l3FileSystem() override = default;
    int32_t GetType() override { return kFSTypeMain; }
};

}  // namespace vexel::kernel
