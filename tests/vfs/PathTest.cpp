// Normalisation, merging and splitting of virtual paths, and the text-result
// convention, on a bare tree.
#include <gtest/gtest.h>

#include "platform/DebugOutput.h"
#include "vfs/FileSystem.h"
#include "VfsTestSupport.h"

namespace {

using vexel::kernel::l3FileSystem;
using vfstest::textOf;

std::string complete(l3FileSystem& fs, const char* path) {
    return textOf([&](char* b, uint32_t s) { return fs.CompletePath(path, b, s); });
}

TEST(VfsPath, CompletePathTable) {
    l3FileSystem fs;
    ASSERT_TRUE(fs.CreateDirectory("/x"));
    // "/x" is made current so that relative inputs have a visible base: "a/./b/../c" is joined to
    // "/x/a/./b/../c" and reduces to "/x/a/c". Only "/x" was created, so the table also shows that
    // completion works on the text and needs no matching folder.
    ASSERT_TRUE(fs.SetCurrentDirectory("/x"));
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a/./b/../c", "/x/a/c"},
        {"", "/x"},
        {"/a/b/", "/a/b"},
        {"/a/b/..", "/a"},
        {"/..", "/"},
        {"/a/../..", "/"},
        {"/a/..b", "/a/..b"},
        {"/a/b/../../c/./d/..", "/c"},
        {" \t/a \t", "/a"},
        {"/a/././b", "/a/b"},
        {"/a//b", "/a//b"},    // a double slash stays
        {"/a//", "/a//"},      // a "/" after "/" is not trailing
        {"a\\b", "/x/a\\b"},   // "\" is an ordinary byte here
        {"/a/.hidden", "/a/.hidden"},
        {"..", "/"},
        {"../y", "/y"},
        {"/A/B", "/A/B"},      // no case folding
        {"/.", "/"},
        {"./", "/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(complete(fs, c.in), c.out) << "input \"" << c.in << "\"";

    // With the root current, the join must not double the slash: "a" has to give "/a", not "//a".
    ASSERT_TRUE(fs.SetCurrentDirectory("/"));
    EXPECT_EQ(complete(fs, "a"), "/a");
    EXPECT_EQ(complete(fs, ""), "/");
}

TEST(VfsPath, MergeExtractTable) {
    l3FileSystem fs;
    auto merge = [&](const char* d, const char* n) {
        return textOf([&](char* b, uint32_t s) { return fs.MergePath(d, n, b, s); });
    };
    EXPECT_EQ(merge("/a/", "/b"), "/a/b");
    EXPECT_EQ(merge("", "b"), "/b");
    EXPECT_EQ(merge("/", ""), "/");
    EXPECT_EQ(merge("/a", "b/"), "/a/b");
    EXPECT_EQ(merge("/a", "b"), "/a/b");
    EXPECT_EQ(merge("a", "b"), "a/b");  // nothing is normalised
    // A null buffer asks for the size including the terminator: "/a/b" has 4 characters, hence 5.
    EXPECT_EQ(fs.MergePath("/a/", "/b", nullptr, 0), 5u);
    // The size is an upper bound here: "/a/b/" and its terminator take 6 bytes, while the text
    // written for the same parts, "/a/b", takes 5.
    EXPECT_EQ(fs.MergePath("/a", "b/", nullptr, 0), 6u);  // the query counts the trailing "/"
    EXPECT_EQ(fs.MergePath(nullptr, "b", nullptr, 0), 0u);
    EXPECT_EQ(fs.MergePath("/a", nullptr, nullptr, 0), 0u);

    char small[4] = "zzz";
    // Four bytes hold three characters and the terminator, so "/abc/def" is cut to "/ab". The
    // result is 0, so it does not report the cut.
    EXPECT_EQ(fs.MergePath("/abc", "def", small, sizeof small), 0u);
    EXPECT_STREQ(small, "/ab");
    // Size 0 with a real buffer is no size query: the result is 0 and the buffer keeps its text.
    EXPECT_EQ(fs.MergePath("/abc", "def", small, 0), 0u);
    EXPECT_STREQ(small, "/ab");

    auto path = [&](const char* p) { return textOf([&](char* b, uint32_t s) { return fs.ExtractPath(p, b, s); }); };
    auto name = [&](const char* p) { return textOf([&](char* b, uint32_t s) { return fs.ExtractName(p, b, s); }); };
    EXPECT_EQ(path("/a/b.txt"), "/a/");
    EXPECT_EQ(path("/b.txt"), "/");
    // The path is normalised to "/a/b.txt" before it is split, and the folder part keeps its
    // trailing slash.
    EXPECT_EQ(path("/a/./c/../b.txt"), "/a/");
    EXPECT_EQ(name("/a/b.txt"), "b.txt");
    EXPECT_EQ(name("/"), "");
    EXPECT_EQ(fs.ExtractName(nullptr, nullptr, 0), 0u);
}

TEST(VfsPath, TextResultsFollowTheSizeQueryConvention) {
    l3FileSystem fs;
    EXPECT_EQ(fs.GetTempDirectory(nullptr, 0), 5u);
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(fs.GetTempDirectory(buffer, 0), 0u);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(fs.GetTempDirectory(buffer, 3), 0u);
    EXPECT_STREQ(buffer, "/t");
    // A complete write returns 0, just as the cut one above did, so a caller who needs the whole
    // text has to ask for the size first.
    EXPECT_EQ(fs.GetTempDirectory(buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "/tmp");

    // "/tmp/" is 5 characters, "tmp" 3 and the number 8 digits, which makes 16 and the terminator.
    EXPECT_EQ(fs.GetTempFileName(nullptr, 0), 17u);
    EXPECT_EQ(textOf([&](char* b, uint32_t s) { return fs.GetTempFileName(b, s); }), "/tmp/tmp00000000");
    ASSERT_TRUE(fs.CreateDirectory("/tmp"));
    // Taking the first name forces the next call to move its number on to 00000001.
    ASSERT_TRUE(vfstest::writeFile(fs, "/tmp/tmp00000000", "x"));
    EXPECT_EQ(textOf([&](char* b, uint32_t s) { return fs.GetTempFileName(b, s); }), "/tmp/tmp00000001");
    EXPECT_FALSE(fs.Exists("/tmp/tmp00000001"));  // nothing is created
}

TEST(VfsPath, IsParentOfComparesBytesOfNormalisedPaths) {
    l3FileSystem fs;
    ASSERT_TRUE(fs.ForceCreateDir("/a/b"));
    EXPECT_TRUE(fs.IsParentOf("/a", "/a/b"));
    // The second path reduces to "/a/b/c". That file does not exist, so only the parent has to.
    EXPECT_TRUE(fs.IsParentOf("/a/", "/a/b/../b/c"));
    EXPECT_TRUE(fs.IsParentOf("/", "/a"));
    EXPECT_FALSE(fs.IsParentOf("/a", "/a"));
    // "/ab" begins with the bytes of "/a", but a match must end at a slash.
    EXPECT_FALSE(fs.IsParentOf("/a", "/ab"));
    EXPECT_FALSE(fs.IsParentOf("/A", "/a/b"));  // case matters here, unlike look-ups
    EXPECT_FALSE(fs.IsParentOf("/missing", "/missing/x"));

    platform::DebugOutputCapture log;
    EXPECT_FALSE(fs.IsParentOf(nullptr, "/a"));
    // The null argument prints as eight zeros. The other is a real address that changes between
    // runs, so the search stops at its "0x".
    EXPECT_NE(log.text().find("[l3AbstractFS::IsParentOf] Invalid arguments: 0x00000000, 0x"), std::string::npos);
}

TEST(VfsPath, AbsoluteAndRootedPaths) {
    l3FileSystem fs;
    EXPECT_TRUE(fs.IsAbsolutePath("/x"));
    EXPECT_FALSE(fs.IsAbsolutePath("x/y"));
    EXPECT_FALSE(fs.IsAbsolutePath(""));
    EXPECT_FALSE(fs.IsAbsolutePath(nullptr));
    EXPECT_TRUE(fs.IsRootedPath("/"));
    EXPECT_FALSE(fs.IsRootedPath("C:/x"));
    EXPECT_EQ(fs.GetType(), 1);
    EXPECT_EQ(vexel::kernel::l3AbstractFS().GetType(), 0);
}

}  // namespace
