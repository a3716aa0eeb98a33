#pragma once
// The records of l3AbstractFS's open-file and find tables. Internal.
#include <cstdint>
#include <memory>
#include <vector>

#include "vfs/AbstractFS.h"
#include "vfs/File.h"

namespace vexel::kernel {

// One open in-memory file. The record holds the contents while the file is
// open (a text-mode read holds a converted copy instead) and hands them back
// to the node when it is closed.
struct l3AbstractFS::OpenRecord {
    TreeNode* node = nullptr;  // null for a new file until it is closed
    TreeNode* parent = nullptr;
    uint32_t flags = 0;
    int32_t position = 0;
    std::vector<char> data;  // size() is the capacity
    uint32_t length = 0;
    std::unique_ptr<l3File> file;
};

// One directory enumeration: of a tree directory (node and current entry),
// or forwarded to a mounted file system (the mount point or alias, the file
// system and its handle).
struct l3AbstractFS::FindRecord {
    TreeNode* node = nullptr;
    TreeNode* current = nullptr;
    l3VFS* fs = nullptr;
    int32_t handle = 0;
};

}  // namespace vexel::kernel
