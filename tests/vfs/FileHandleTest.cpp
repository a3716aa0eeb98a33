// l3File's end flag and the three byte adaptors.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/TestSupport.h"
#include "vfs/FileSystem.h"
#include "vfs/RWops.h"
#include "VfsTestSupport.h"

namespace {

using vexel::kernel::IRWops;
using vexel::kernel::IRWops_Close;
using vexel::kernel::IRWops_FromFile;
using vexel::kernel::IRWops_FromMemory;
using vexel::kernel::IRWops_FromVFS;
using vexel::kernel::l3File;
using vexel::kernel::l3FileSystem;

// Lets unique_ptr release an adaptor through IRWops_Close. A null pointer never reaches this
// deleter, so a factory's null result can be held as well.
struct OpsCloser {
    void operator()(IRWops* ops) const { IRWops_Close(ops); }
};
using Ops = std::unique_ptr<IRWops, OpsCloser>;

TEST(FileHandle, ReadPastTheEndSetsTheFlag) {
    l3FileSystem fs;
    ASSERT_TRUE(vfstest::writeFile(fs, "/f", std::string(200, 'x')));
    l3File* file = fs.Open("/f", vexel::kernel::kOpenRead);
    ASSERT_NE(file, nullptr);
    char buffer[100];
    // Origin 2 counts from the end: 200 - 40 leaves 40 bytes, so the read of 100 comes up short,
    // and that raises the flag.
    file->Seek(-40, 2);
    EXPECT_FALSE(file->IsEOF());
    EXPECT_EQ(file->Read(buffer, 100), 40);
    EXPECT_TRUE(file->IsEOF());
    // The result of Seek is not a success value: going to the start gives false and going to the
    // end gives true.
    EXPECT_FALSE(file->Seek(0, 0));
    // Asking for no bytes must not raise the end flag.
    EXPECT_EQ(file->Read(buffer, 0), 0);
    EXPECT_FALSE(file->IsEOF());
    EXPECT_TRUE(file->Seek(0, 2));
    fs.Close(file);
}

TEST(RWops, MemoryBlock) {
    char block[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    Ops ops(IRWops_FromMemory(block, sizeof block));
    char out[16] = {};
    EXPECT_EQ(ops->Read(out, 3, 4), 3u);  // 12 bytes asked, 3 whole items there
    EXPECT_TRUE(ops->IsEOF());
    // The position moves by whole items only, so it stands at 9 with one byte unread, although the
    // short read has already set the end flag.
    EXPECT_EQ(ops->Tell(), 9);
    EXPECT_EQ(std::string(out, 9), "012345678");
    // Positions are held within 0 to 10: a seek to 20 stops at 10 and one to -5 at 0, and the
    // result is the position reached.
    EXPECT_EQ(ops->Seek(20, 0), 10);
    EXPECT_TRUE(ops->IsEOF());
    EXPECT_EQ(ops->Seek(-5, 0), 0);
    EXPECT_FALSE(ops->IsEOF());
    // An unknown origin gives -1 and leaves the position alone, as the following Tell shows.
    EXPECT_EQ(ops->Seek(1, 7), -1);
    EXPECT_EQ(ops->Tell(), 0);
    EXPECT_EQ(ops->Seek(-2, 2), 8);
    EXPECT_EQ(ops->Seek(1, 1), 9);
    EXPECT_EQ(ops->GetChar(), '9');
    EXPECT_EQ(ops->GetChar(), -1);
    EXPECT_TRUE(ops->IsEOF());

    ops->Seek(7, 0);
    // From position 7 there is room for 3 bytes, so one 2-byte item fits. It lands on 7 and 8, and
    // the '9' stays.
    EXPECT_EQ(ops->Write("abcdef", 2, 3), 1u);  // writing never grows the block
    EXPECT_EQ(std::string(block, 10), "0123456ab9");
    EXPECT_TRUE(ops->IsEOF());
    ops->Seek(0, 0);
    EXPECT_EQ(ops->Read(out, 0, 5), 0u);
    EXPECT_EQ(ops->Read(out, SIZE_MAX, 2), 0u);  // a size that overflows reads nothing
    EXPECT_EQ(ops->Tell(), 0);
    // The extreme offsets must be held to the block's ends like any other, without wrapping round.
    EXPECT_EQ(ops->Seek(INT64_MAX, 1), 10);
    EXPECT_EQ(ops->Seek(INT64_MIN, 1), 0);

    // A null block counts as empty whatever size is given, so the seek to 3 ends at 0.
    Ops empty(IRWops_FromMemory(nullptr, 5));
    EXPECT_EQ(empty->Read(out, 1, 1), 0u);
    EXPECT_EQ(empty->Seek(3, 0), 0);
}

TEST(RWops, HostFile) {
    ferro::test::TempDir dir;
    dir.write("Image.bin", "ABC");
    const std::string path = (dir.path() / "image.bin").string();  // another case
    // A read mode needs an existing file; a missing one or a null path gives null instead of an
    // object.
    EXPECT_EQ(IRWops_FromFile((dir.path() / "missing").c_str(), "rb"), nullptr);
    EXPECT_EQ(IRWops_FromFile(nullptr, "rb"), nullptr);

    Ops read(IRWops_FromFile(path.c_str(), "rb"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetChar(), 'A');
    char out[8];
    EXPECT_EQ(read->Read(out, 1, 8), 2u);
    EXPECT_TRUE(read->IsEOF());
    EXPECT_EQ(read->GetChar(), -1);
    EXPECT_EQ(read->Seek(1, 0), 1);
    EXPECT_EQ(read->Tell(), 1);
    EXPECT_EQ(read->Seek(0, 9), -1);

    // A mode that writes: the object comes back even without a file.
    Ops nowhere(IRWops_FromFile((dir.path() / "no/such/folder/x").c_str(), "wb"));
    // Without a file each operation reports its own failure value, and the end flag stays down
    // because no end was ever reached.
    ASSERT_NE(nowhere, nullptr);
    EXPECT_EQ(nowhere->Tell(), -1);
    EXPECT_EQ(nowhere->Seek(0, 0), -1);
    EXPECT_EQ(nowhere->Write("x", 1, 1), 0u);
    EXPECT_EQ(nowhere->Read(out, 1, 1), 0u);
    EXPECT_EQ(nowhere->GetChar(), -1);
    EXPECT_FALSE(nowhere->IsEOF());

    {
        // The inner scope closes the adaptor before the file is read back, so all written bytes
        // have reached the disk.
        Ops write(IRWops_FromFile((dir.path() / "out.bin").c_str(), "wb"));
        ASSERT_NE(write, nullptr);
        EXPECT_EQ(write->Write("12345678", 4, 2), 2u);
    }
    EXPECT_EQ(dir.read("out.bin"), "12345678");
    IRWops_Close(nullptr);
}

TEST(RWops, VirtualFile) {
    l3FileSystem fs;
    l3File* file = fs.Open("/img", vexel::kernel::kOpenWrite);
    ASSERT_NE(file, nullptr);
    {
        // The adaptor does not own the l3File. The test closes the file itself through the file
        // system, here after the adaptor is gone.
        Ops ops(IRWops_FromVFS(file));
        EXPECT_EQ(ops->Write("abcdefgh", 4, 2), 2u);
        EXPECT_EQ(ops->Write("x", 0, 1), 0u);
        EXPECT_EQ(ops->Tell(), 8);
    }
    fs.Close(file);
    file = fs.Open("/img", vexel::kernel::kOpenRead);
    ASSERT_NE(file, nullptr);
    Ops ops(IRWops_FromVFS(file));
    char out[8];
    EXPECT_EQ(ops->Read(out, 3, 4), 2u);  // 6 of 8 bytes as whole items, then the rest is short
    EXPECT_TRUE(ops->IsEOF());
    EXPECT_EQ(ops->Seek(1, 0), 1);
    // The refused origin keeps the position at 1, which is why the next character is 'b'.
    EXPECT_EQ(ops->Seek(0, 5), -1);
    EXPECT_EQ(ops->GetChar(), 'b');
    EXPECT_EQ(ops->Seek(-1, 2), 7);
    EXPECT_EQ(ops->GetChar(), 'h');
    EXPECT_EQ(ops->GetChar(), -1);
    EXPECT_TRUE(ops->IsEOF());
    fs.Close(file);

    // An adaptor over a null file can still be made, and it answers like the host adaptor without
    // a file.
    Ops none(IRWops_FromVFS(nullptr));
    EXPECT_EQ(none->Tell(), -1);
    EXPECT_EQ(none->Seek(0, 0), -1);
    EXPECT_EQ(none->Read(out, 1, 1), 0u);
    EXPECT_FALSE(none->IsEOF());
}

}  // namespace
