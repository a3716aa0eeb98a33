// Binary skins and the small records of skin files: a writer in the test
// builds the bytes, and every cut of them must fail cleanly.
#include <cstring>

#include "engine/scene/MaterialTestSupport.h"
#include "engine/scene/skins/SkinFiles.h"
#include "kernel/util/StreamBuffer.h"
#include "vfs/File.h"

namespace ferro::test {
namespace {

// A file that keeps what is written and reads it back.
class BytesFile : public kernel::l3File {
public:
    BytesFile() : l3File(nullptr) {}
    int32_t Write(const void* data, int32_t length) override {
        // Writing appends at the end and leaves position alone, so a file just written is read
        // from its first byte without a seek.
        const auto* b = static_cast<const char*>(data);
        bytes.insert(bytes.end(), b, b + length);
        return length;
    }
    int32_t Read(void* buffer, int32_t length) override {
        // Clamped to the bytes left: with 6 bytes stored and position 4, a request for 10 returns
        // 2. At the end it returns 0 and position stays put.
        const int32_t n = std::min<int32_t>(length, static_cast<int32_t>(bytes.size()) - position);
        if (n > 0) std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
        position += std::max(n, 0);
        return std::max(n, 0);
    }
    int32_t Tell() override { return position; }
    int32_t GetSize() override { return static_cast<int32_t>(bytes.size()); }
    std::vector<char> bytes;
    int32_t position = 0;
};

// The compiled skin form, written the way the producer writes it.
class SkinWriter {
public:
    void u32(uint32_t v) {
        // Lowest byte first, whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    }
    void text(const std::string& s) {
        // The count includes the terminator, so "s" takes six bytes: 2, 0, 0, 0, 's', 0.
        u32(static_cast<uint32_t>(s.size() + 1));
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back('\0');
    }
    void group(const std::vector<std::string>& layers) {
        // A group has eight slots whatever its layer count, and an unused slot still takes two
        // zero bytes. For {"m1", "m2"} that is 2 x 9 bytes, 6 x 2 bytes and the 4-byte count, 34
        // in all. Pass at most eight layers, or the count would exceed the slots written.
        for (size_t i = 0; i < 8; ++i) {
            if (i < layers.size()) {
                bytes.push_back(1);
                u32(static_cast<uint32_t>(layers[i].size() + 1));
                bytes.insert(bytes.end(), layers[i].begin(), layers[i].end());
                bytes.push_back('\0');
            } else {
                bytes.push_back(0);
            }
            bytes.push_back(0);  // no embedded map
        }
        u32(static_cast<uint32_t>(layers.size()));
    }
    // The body from the shader name on.
    void body(const std::string& shader, const std::vector<std::vector<std::string>>& groups) {
        // The skin's own name is not part of the body. An embedded record writes it first with
        // text(), as the embedded case does.
        text(shader);
        text("reserved");
        u32(static_cast<uint32_t>(groups.size()));
        for (const auto& g : groups) group(g);
        bytes.push_back(0);  // no tail
    }
    std::vector<char> bytes;
};

// The stream points into the vector without copying, so the vector must outlive it and must not
// grow while it is in use. A size below the vector's own makes a cut.
kernel::StreamBuffer over(std::vector<char>& bytes, size_t size) {
    kernel::StreamBuffer s;
    s.data = bytes.data();
    s.size = static_cast<uint32_t>(size);
    return s;
}

class SkinBinaryTest : public MaterialTest {};

TEST_F(SkinBinaryTest, ReadBinaryTakesTheWholeBodyAndRefusesEveryCut) {
    SkinWriter w;
    w.body("shaderA", {{"m1", "m2"}, {"m3"}});
    auto skin = make<Skin>("Skin");
    // One skin takes all the cuts in turn, so a failed read must leave nothing behind, and the
    // full read afterwards must still succeed on the same object.
    for (size_t cut = 0; cut < w.bytes.size(); ++cut) {
        kernel::StreamBuffer s = over(w.bytes, cut);
        EXPECT_FALSE(skin->readBinary(&s)) << "cut at " << cut;
        EXPECT_EQ(skin->getTexMapGroupCount(), 0) << "cut at " << cut;
        EXPECT_STREQ(skin->getShaderName(), "") << "cut at " << cut;
    }
    kernel::StreamBuffer whole = over(w.bytes, w.bytes.size());
    ASSERT_TRUE(skin->readBinary(&whole));
    EXPECT_EQ(whole.position, whole.size);
    EXPECT_STREQ(skin->getShaderName(), "shaderA");
    // Length 9 takes in the literal's terminator: the reserved block is kept as raw bytes, eight
    // letters and the zero.
    EXPECT_EQ(skin->reserved, std::string("reserved", 9));
    ASSERT_EQ(skin->getTexMapGroupCount(), 2);
    EXPECT_STREQ(skin->getTexMapGroup(0)->GetLayerName(1), "m2");
    EXPECT_EQ(skin->getTexMapGroup(1)->GetLayerCount(), 1u);
}

TEST_F(SkinBinaryTest, CountsBeyondTheBytesLeftAreRefusedBeforeAllocating) {
    // Close to the top of the unsigned range, and -16 if taken as a signed 32-bit value, so a
    // careless bounds check could let it through.
    const uint32_t huge = 0xFFFFFFF0u;
    struct Case {
        const char* name;
        std::function<void(SkinWriter&)> write;
    } cases[] = {
        {"shader byte count", [&](SkinWriter& w) { w.u32(huge); }},
        {"reserved byte count", [&](SkinWriter& w) { w.text("s"), w.u32(huge); }},
        {"group count", [&](SkinWriter& w) { w.text("s"), w.text("r"), w.u32(huge), w.group({"a"}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkinWriter w;
        c.write(w);
        // The padding leaves 64 bytes after the count, so the refusal must come from comparing the
        // count with what is left, not from a stream that ends there.
        w.bytes.resize(w.bytes.size() + 64, 0);
        auto skin = make<Skin>("Skin");
        kernel::StreamBuffer s = over(w.bytes, w.bytes.size());
        EXPECT_FALSE(skin->readBinary(&s));
        EXPECT_EQ(skin->getTexMapGroupCount(), 0);
    }
}

TEST_F(SkinBinaryTest, EmbeddedSkinNewAndExisting) {
    SkinWriter w;
    w.text("embedded/one");
    w.body("shaderE", {{"x"}});
    // Taken before the 'Z' is added, so a position equal to end shows that the reader stops at the
    // record and does not touch what follows.
    const size_t end = w.bytes.size();
    w.bytes.push_back('Z');  // what follows the record
    for (size_t cut = 0; cut < end; ++cut) {
        utils::AutoRef<Skin> out;
        kernel::StreamBuffer s = over(w.bytes, cut);
        EXPECT_FALSE(readEmbeddedSkin(out, &s)) << "cut at " << cut;
        EXPECT_FALSE(out) << "cut at " << cut;
        // A failed read gives the stream back at the record's start, not at the point where it ran
        // out.
        EXPECT_EQ(s.position, 0u);
    }
    utils::AutoRef<Skin> first;
    kernel::StreamBuffer s = over(w.bytes, w.bytes.size());
    ASSERT_TRUE(readEmbeddedSkin(first, &s));
    EXPECT_EQ(s.position, end);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sourceName, "embedded/one");
    EXPECT_STREQ(first->getShaderName(), "shaderE");
    EXPECT_EQ(first->getState(), kernel::vxRes::kStateLoaded);

    // The same name again: the live skin, the body skipped.
    SkinWriter other;
    other.text("embedded/one");
    other.body("shaderOther", {{"y"}, {"z"}});
    utils::AutoRef<Skin> second;
    kernel::StreamBuffer s2 = over(other.bytes, other.bytes.size());
    ASSERT_TRUE(readEmbeddedSkin(second, &s2));
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(s2.position, s2.size);
    EXPECT_STREQ(second->getShaderName(), "shaderE");
    // These cuts begin after the name's four count bytes and run through name and body: even a
    // body that is only skipped must be complete.
    for (size_t cut = 4; cut < other.bytes.size(); ++cut) {
        utils::AutoRef<Skin> out;
        kernel::StreamBuffer s3 = over(other.bytes, cut);
        EXPECT_FALSE(readEmbeddedSkin(out, &s3)) << "cut at " << cut;
    }
}

TEST_F(SkinBinaryTest, String16AndSkinRefRoundTrips) {
    BytesFile empty;
    ASSERT_TRUE(writeString("", &empty));
    // An empty string is just a zero 16-bit count with no terminator. Reading it succeeds but
    // leaves the target as it was, which is why "kept" survives both readers.
    EXPECT_EQ(empty.bytes, (std::vector<char>{0, 0}));
    std::string target = "kept";
    ASSERT_TRUE(readStringFromFile(target, &empty));
    EXPECT_EQ(target, "kept");
    kernel::StreamBuffer emptyStream = over(empty.bytes, empty.bytes.size());
    ASSERT_TRUE(readStringFromBuffer(target, &emptyStream));
    EXPECT_EQ(target, "kept");

    BytesFile file;
    ASSERT_TRUE(writeString("abc", &file));
    // Here the count is 16 bits and leaves out the terminator, unlike SkinWriter::text, where it
    // is 32 bits and includes it.
    EXPECT_EQ(file.bytes, (std::vector<char>{3, 0, 'a', 'b', 'c', 0}));
    for (size_t cut = 1; cut < file.bytes.size(); ++cut) {
        std::string t = "x";
        kernel::StreamBuffer s = over(file.bytes, cut);
        EXPECT_FALSE(readStringFromBuffer(t, &s)) << cut;
        EXPECT_EQ(t, "x");
    }

    // The empty middle name checks that an entry with no text still keeps its place, so "ccc"
    // comes back third.
    SkinRef ref{"skin", {"a", "", "ccc"}};
    BytesFile refFile;
    ASSERT_TRUE(ref.write(&refFile));
    SkinRef fromFile;
    ASSERT_TRUE(fromFile.read(&refFile));
    EXPECT_EQ(fromFile.name, "skin");
    EXPECT_EQ(fromFile.names, ref.names);
    SkinRef fromBuffer;
    kernel::StreamBuffer s = over(refFile.bytes, refFile.bytes.size());
    ASSERT_TRUE(fromBuffer.read(&s));
    EXPECT_EQ(fromBuffer.names, ref.names);
    for (size_t cut = 0; cut < refFile.bytes.size(); ++cut) {
        SkinRef cutRef;
        kernel::StreamBuffer c = over(refFile.bytes, cut);
        EXPECT_FALSE(cutRef.read(&c)) << cut;
        EXPECT_TRUE(cutRef.names.empty());
    }
    ScopedLogCapture log;
    EXPECT_FALSE(ref.write(nullptr));
    // The cast picks the overload, since a bare nullptr would fit both the file and the buffer
    // version of read.
    EXPECT_FALSE(fromFile.read(static_cast<kernel::l3File*>(nullptr)));
    EXPECT_EQ(log.count("You must appoint a VFS file to write."), 1);
    EXPECT_EQ(log.count("You must appoint a VFS file to load."), 1);
}

}  // namespace
}  // namespace ferro::test
