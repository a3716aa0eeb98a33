// The folder name index of the tree: look-ups in any letter case through big
// folders that change (removals, renames, re-creation), listing order; the
// archive entry builder; and what a closed in-memory file keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VfsTestSupport.h"
#include "vfs/AbstractFS.h"
#include "vfs/File.h"

namespace {

using vexel::kernel::kOpenWrite;
using vexel::kernel::l3AbstractFS;
using vexel::kernel::l3File;
using vexel::kernel::TreeNode;
using vfstest::listing;
using vfstest::readFile;
using vfstest::writeFile;
using Names = std::vector<std::string>;

std::string swapCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Names that differ only in a letter's case, and in bytes above 0x7f (CP936
// lead and trail bytes, never folded), in short names and long ones.
std::string nameOf(int i) {
    std::string name = "Entry_" + std::to_string(i);
    if (i % 3 == 0) name += "\xb5\xd8\xcd\xbc";  // two CP936 characters
    if (i % 5 == 0) name += ".Long-Extension-Past-Eight-Bytes";
    return name;
}

TEST(TreeIndex, BigFolderLookupsFollowRemovalsRenamesAndCase) {
    l3AbstractFS tree;
    ASSERT_TRUE(tree.CreateDirectory("/big"));
    constexpr int kCount = 600;
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(writeFile(tree, ("/big/" + nameOf(i)).c_str(), std::to_string(i)));
    for (int i = 0; i < kCount; ++i) {
        const std::string other = "/BIG/" + swapCase(nameOf(i));
        ASSERT_EQ(readFile(tree, other.c_str()), std::to_string(i)) << other;
    }
    // High bytes are compared as they are: A5 is not a folded form of 85.
    EXPECT_FALSE(tree.Exists("/big/Entry_0\x95\xd8\xcd\xbc.Long-Extension-Past-Eight-Bytes"));
    EXPECT_FALSE(tree.Exists("/big/Entry_60"));  // a prefix of a longer name
    EXPECT_FALSE(tree.Exists("/big/Entry_6000"));

    // Remove every fourth, rename every seventh (one only in case).
    for (int i = 0; i < kCount; i += 4) ASSERT_TRUE(tree.Remove(("/big/" + swapCase(nameOf(i))).c_str()));
    for (int i = 7; i < kCount; i += 28) {
        ASSERT_TRUE(tree.Rename(("/big/" + nameOf(i)).c_str(), ("Renamed_" + std::to_string(i)).c_str()));
    }
    ASSERT_TRUE(tree.Rename("/big/entry_1", "ENTRY_1"));
    for (int i = 0; i < kCount; ++i) {
        const bool removed = i % 4 == 0;
        const bool renamed = i % 28 == 7;
        EXPECT_EQ(tree.Exists(("/big/" + nameOf(i)).c_str()), !removed && !renamed) << i;
        if (renamed) {
            EXPECT_TRUE(tree.Exists(("/big/renamed_" + std::to_string(i)).c_str())) << i;
        }
    }
    // A renamed entry frees its old name and holds the new one in any case.
    EXPECT_FALSE(tree.Rename("/big/Entry_2", "renamed_7"));
    EXPECT_TRUE(writeFile(tree, "/big/Entry_7", "again"));
    EXPECT_EQ(readFile(tree, "/big/ENTRY_7"), "again");
    EXPECT_EQ(readFile(tree, "/big/Renamed_7"), "7");

    // Listing order is creation order: survivors in place, renamed ones with
    // their new spelling, re-created names last.
    Names expected{".", ".."};
    for (int i = 0; i < kCount; ++i) {
        if (i % 4 == 0) continue;
        expected.push_back(i == 1 ? "ENTRY_1" : i % 28 == 7 ? "Renamed_" + std::to_string(i) : nameOf(i));
    }
    expected.push_back("Entry_7");
    EXPECT_EQ(listing(tree, "/big"), expected);

    // A removed folder takes its index along; its name can come back.
    ASSERT_TRUE(tree.CreateDirectory("/gone"));
    ASSERT_TRUE(tree.CreateDirectory("/gone/inner"));
    EXPECT_EQ(tree.RemoveAll("/GONE"), 2);
    EXPECT_FALSE(tree.Exists("/gone/inner"));
    ASSERT_TRUE(tree.CreateDirectory("/Gone"));
    EXPECT_EQ(listing(tree, "/gone"), (Names{".", ".."}));
}

// Exposes the archive builder and the nodes it makes.
class ArchiveTree : public l3AbstractFS {
public:
    using l3AbstractFS::addArchiveEntry;
    TreeNode* node(const char* path) { return findNode(completePath(path)); }
};

TEST(TreeIndex, AClosedFileKeepsOnlyItsBytes) {
    ArchiveTree tree;
    l3File* file = tree.Open("/grown.bin", kOpenWrite);
    ASSERT_NE(file, nullptr);
    const std::string chunk(3000, 'g');
    for (int i = 0; i < 40; ++i) ASSERT_EQ(file->Write(chunk.data(), 3000), 3000);
    tree.Close(file);
    TreeNode* node = tree.node("/grown.bin");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->length, 120000u);
    EXPECT_EQ(node->data.size(), 120000u);
    EXPECT_EQ(node->data.capacity(), 120000u);
    EXPECT_EQ(readFile(tree, "/grown.bin"), std::string(120000, 'g'));
}

TEST(TreeIndex, ArchiveEntriesBuildFoldersAndFiles) {
    ArchiveTree tree;
    ASSERT_TRUE(tree.CreateDirectory("/mounted"));
    ASSERT_TRUE(tree.MountVFS("/mounted", 5, "/"));  // an alias: archives never pass through one
    struct Case {
        const char* path;
        uint32_t length;
        bool made;
    };
    const Case cases[] = {
        {"/gui/skin/Panel.dds", 10, true},  // folders on the way
        {"/GUI/Skin/other.dds", 3, true},   // existing folders in any case
        {"/gui/skin/panel.DDS", 42, true},  // an existing file takes the new length
        {"/empty/", 0, true},               // a folder entry
        {"/gui/", 0, true},                 // an existing folder
        {"/gui", 5, false},                 // a folder named as a file
        {"/gui/skin/panel.dds/x", 1, false},  // through a file
        {"/a//b.txt", 1, false},            // an empty part
        {"/a/./b.txt", 1, false},
        {"/a/../b.txt", 1, false},
        {"/mounted/x.txt", 1, false},
        {"relative.txt", 1, false},
        {"/", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TreeNode* made = tree.addArchiveEntry(c.path, c.length);
        EXPECT_EQ(made != nullptr, c.made);
        if (made != nullptr && made->kind == TreeNode::kFile) {
            EXPECT_EQ(made->length, c.length);
        }
    }
    EXPECT_EQ(listing(tree, "/"), (Names{".", "..", "mounted", "gui", "empty", "a"}));
    EXPECT_EQ(listing(tree, "/gui/skin"), (Names{".", "..", "Panel.dds", "other.dds"}));
    ASSERT_NE(tree.node("/gui/skin/PANEL.dds"), nullptr);
    EXPECT_EQ(tree.node("/gui/skin/panel.dds")->length, 42u);
    EXPECT_EQ(tree.node("/gui/skin/panel.dds/x"), nullptr);
    EXPECT_TRUE(tree.IsDirectory("/Empty"));
    EXPECT_EQ(listing(tree, "/a"), (Names{".", ".."}));  // made on the way, kept
    // The ".." of a built folder leads to its parent.
    EXPECT_TRUE(tree.IsDirectory("/gui/skin/../../empty"));
    EXPECT_TRUE(writeFile(tree, "/gui/skin/new.txt", "n"));
    EXPECT_EQ(tree.Open("/gui/skin", kOpenWrite), nullptr);
}

}  // namespace
