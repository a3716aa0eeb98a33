// Binary model files: data sources, exact layouts, round trips through the
// writer, and damaged files.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "library/pyxcore/skel/SkDataSource.h"
#include "library/pyxcore/skel/SkError.h"
#include "library/pyxcore/skel/SkFileReader.h"
#include "library/pyxcore/skel/SkFileWriter.h"
#include "SkFileFixtures.h"
#include "SkTestFixtures.h"
#include "support/TestSupport.h"

using skfiles::Bytes;

namespace {

// Restores the process-wide loading mode after each test.
class SkBinaryFiles : public ::testing::Test {
protected:
    // Several tests compare the last error code, so an error recorded by an earlier test must not
    // carry over.
    void SetUp() override { sktest::clearError(); }
    void TearDown() override { SkFileReader::setReadFlags(0); }

    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
    // Holds the files a test saves. path() gives the full name for the reader and writer, while
    // dir_.read() takes the bare name.
    ferro::test::TempDir dir_;
};

TEST_F(SkBinaryFiles, StringsAreLengthTextAndZeroAndReadBackFromStreamAndBuffer) {
    std::ostringstream out;
    ASSERT_TRUE(SkPlatform::writeString(out, "abc"));
    const std::string bytes = out.str();
    // The stored length counts the closing zero: 3 + 1 = 4, low byte first. The literal is split
    // because a hex escape would take the following "abc" as further hex digits, and the explicit
    // size 8 keeps the embedded zeros.
    EXPECT_EQ(bytes, std::string("\x04\x00\x00\x00" "abc\0", 8));

    std::istringstream in(bytes);
    SkStreamSource stream(&in);
    std::string text;
    EXPECT_TRUE(stream.readString(text));
    EXPECT_EQ(text, "abc");

    SkBufferSource buffer(bytes.data(), bytes.size());
    EXPECT_TRUE(buffer.readString(text));
    EXPECT_EQ(text, "abc");
    // Four length bytes and four text bytes are used up, so the next read would start right after
    // the closing zero.
    EXPECT_EQ(buffer.offset(), 8u);
}

TEST_F(SkBinaryFiles, SourcesRefuseBadStringsNullBuffersAndExhaustedStreams) {
    // L = -1, and an L longer than what follows.
    for (const std::string& bytes : {Bytes().i32(-1).text(), Bytes().i32(100).raw("ab", 2).text()}) {
        // Both sources must refuse the length before trusting it: -1 has no meaning as a size, and
        // 100 exceeds the two bytes that follow.
        std::string text;
        SkBufferSource buffer(bytes.data(), bytes.size());
        EXPECT_FALSE(buffer.readString(text));
        std::istringstream in(bytes);
        SkStreamSource stream(&in);
        EXPECT_FALSE(stream.readString(text));
    }
    // A string without its zero byte takes all L bytes.
    const std::string noZero = Bytes().i32(2).raw("xy", 2).text();
    // The last byte is dropped only when it is zero. Here L = 2 and both bytes are text, so
    // cutting one off blindly would give "x".
    SkBufferSource plain(noZero.data(), noZero.size());
    std::string text;
    EXPECT_TRUE(plain.readString(text));
    EXPECT_EQ(text, "xy");

    SkBufferSource null(nullptr, 0);
    float f = 0.0f;
    // A null buffer is bad from the start, so reads fail without touching memory, and setError()
    // names the cause as ERR_NULL_BUFFER.
    EXPECT_FALSE(null.ok());
    EXPECT_FALSE(null.readFloat(f));
    null.setError();
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_NULL_BUFFER);

    std::istringstream empty("");
    SkStreamSource exhausted(&empty);
    int32_t i = 0;
    EXPECT_FALSE(exhausted.readInteger(i));
    // Running out of data does not change ok(), so a caller has to check the result of each read.
    // setError() still records a code for the stream, a different one from that of the null
    // buffer.
    EXPECT_TRUE(exhausted.ok());
    exhausted.setError();
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_BAD_HANDLE);
}

TEST_F(SkBinaryFiles, MaterialAndSkeletonFilesHaveTheExactLayout) {
    auto material = skfiles::makeMaterial();
    ASSERT_TRUE(SkFileWriter::saveMaterial(path("m.crf"), material.get()));
    const uint8_t colors[12] = {1, 2, 3, 4, 200, 201, 202, 203, 255, 0, 128, 7};
    Bytes expected;
    // After magic and version come twelve colour bytes, one float, the map count and then that
    // many map names. The bytes are built by hand so that a mistake shared by reader and writer
    // cannot hide, as it could in a round trip.
    expected.magic("CRF").i32(1100).raw(colors, 12).f32(12.5f).i32(2).str("tex\\body.dds").str("");
    EXPECT_EQ(dir_.read("m.crf"), expected.text());
    // Saving also records the path in the material itself.
    EXPECT_EQ(material->getFilename(), path("m.crf"));

    auto skeleton = skfiles::makeTwoBoneSkeleton();
    ASSERT_TRUE(SkFileWriter::saveSkeleton(path("s.csf"), skeleton.get()));
    Bytes bones;
    bones.magic("CSF").i32(1100).i32(2);
    // A bone is its name, two pairs of vector and quaternion, the parent id, the child count and
    // the child ids. The hip has parent -1, which marks a root, and one child with id 1.
    bones.str("hip").vec(0, 0, 0).quat(0, 0, 0, 1).vec(0, 0, 0).quat(0, 0, 0, 1).i32(-1).i32(1).i32(1);
    // The knee names bone 0 as its parent, matching the hip's child list, and its child count of 0
    // is followed by no ids.
    bones.str("knee").vec(0, 0, 1).quat(0, 0, 0, 1).vec(0, 0, -1).quat(0, 0, 0, 1).i32(0).i32(0);
    EXPECT_EQ(dir_.read("s.csf"), bones.text());

    // The reader takes the pinned bytes back.
    auto loaded = SkFileReader::loadSkeleton(bones.data().data(), bones.size());
    ASSERT_TRUE(loaded);
    skfiles::expectSameSkeleton(*skeleton, *loaded);
}

TEST_F(SkBinaryFiles, EveryKindRoundTripsThroughPathStreamAndBuffer) {
    auto skeleton = skfiles::makeTwoBoneSkeleton();
    auto animation = skfiles::makeAnimation();
    auto mesh = skfiles::makeMesh();
    auto material = skfiles::makeMaterial();
    ASSERT_TRUE(SkFileWriter::saveSkeleton(path("a.csf"), skeleton.get()));
    ASSERT_TRUE(SkFileWriter::saveAnimation(path("a.caf"), animation.get()));
    ASSERT_TRUE(SkFileWriter::saveMesh(path("a.cmf"), mesh.get()));
    ASSERT_TRUE(SkFileWriter::saveMaterial(path("a.crf"), material.get()));

    {
        SCOPED_TRACE("path");
        auto s = SkFileReader::loadSkeleton(path("a.csf"));
        auto a = SkFileReader::loadAnimation(path("a.caf"));
        auto m = SkFileReader::loadMesh(path("a.cmf"));
        auto r = SkFileReader::loadMaterial(path("a.crf"));
        // The handles are dereferenced below, so a failed load has to end the test here.
        ASSERT_TRUE(s && a && m && r);
        skfiles::expectSameSkeleton(*skeleton, *s);
        skfiles::expectSameAnimation(*animation, *a);
        skfiles::expectSameMesh(*mesh, *m);
        skfiles::expectSameMaterial(*material, *r);
        EXPECT_EQ(a->getFilename(), path("a.caf"));
        EXPECT_EQ(m->getFilename(), path("a.cmf"));
        EXPECT_EQ(r->getFilename(), path("a.crf"));
    }
    {
        SCOPED_TRACE("stream and buffer");
        const std::string bytes = dir_.read("a.cmf");
        std::istringstream in(bytes);
        // The stream and the buffer get the same bytes that the path load read, so a difference
        // could only come from the way the data is fetched.
        auto fromStream = SkFileReader::loadMesh(in);
        auto fromBuffer = SkFileReader::loadMesh(bytes.data(), bytes.size());
        ASSERT_TRUE(fromStream && fromBuffer);
        skfiles::expectSameMesh(*mesh, *fromStream);
        skfiles::expectSameMesh(*mesh, *fromBuffer);
        // A memory buffer has no path, so the file name stays empty, unlike after a load by path.
        EXPECT_EQ(fromBuffer->getFilename(), "");
        const std::string anim = dir_.read("a.caf");
        auto a = SkFileReader::loadAnimation(anim.data(), anim.size());
        ASSERT_TRUE(a);
        skfiles::expectSameAnimation(*animation, *a);
    }
}

// A file path may use "\" and any case.
TEST_F(SkBinaryFiles, HostPathsAreMatchedWithoutRegardToCase) {
    auto material = skfiles::makeMaterial();
    ASSERT_TRUE(SkFileWriter::saveMaterial(path("Sub.crf"), material.get()));
    // Only the case of the file name differs from the saved one. On a file system that tells case
    // apart, the reader has to search the directory for the match.
    std::string other = path("SUB.CRF");
    EXPECT_TRUE(SkFileReader::loadMaterial(other));
}

// The smallest valid material: a map count of 0, so no names follow. Only the version can make it
// fail. The chained temporary is moved into the result before it dies at the end of the statement.
Bytes materialWithVersion(int32_t version) {
    const uint8_t colors[12] = {};
    return std::move(Bytes().magic("CRF").i32(version).raw(colors, 12).f32(1.0f).i32(0));
}

TEST_F(SkBinaryFiles, VersionsOutside699To1100AreRefused) {
    const struct {
        int32_t version;
        bool loads;
    } cases[] = {{698, false}, {699, true}, {1100, true}, {1101, false}, {-1, false}};
    // The cases sit on both sides of each limit, so an off-by-one in either comparison shows up.
    // -1 also catches a version compared as unsigned only against the lower limit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        sktest::clearError();
        const Bytes file = materialWithVersion(c.version);
        auto material = SkFileReader::loadMaterial(file.data().data(), file.size());
        EXPECT_EQ(static_cast<bool>(material), c.loads);
        // A refused version has its own code, distinct from a malformed file. The code was cleared
        // above, so 0 really means that this load recorded nothing.
        EXPECT_EQ(SkLastError::lastErrorCode(), c.loads ? 0 : SkLastError::ERR_VERSION);
    }
}

// Minimal valid files, for the damage table below.
Bytes skeletonFile(int32_t boneCount, const std::function<void(Bytes&, int32_t)>& bone) {
    // The count goes into the header and also drives the loop, so this helper cannot declare more
    // bones than it writes. The row with a count beyond the file is therefore built by hand. The
    // callback must write one complete bone record per call.
    Bytes b;
    b.magic("CSF").i32(1100).i32(boneCount);
    for (int32_t i = 0; i < boneCount; ++i) bone(b, i);
    return b;
}

// Writes a bone with zero translations and identity rotations, so only the links matter. Parent
// and child ids are written as given, unchecked, which lets the damage table build loops and bad
// references.
void bone(Bytes& b, const char* name, int32_t parent, std::vector<int32_t> children) {
    b.str(name).vec(0, 0, 0).quat(0, 0, 0, 1).vec(0, 0, 0).quat(0, 0, 0, 1).i32(parent);
    b.i32(static_cast<int32_t>(children.size()));
    for (int32_t c : children) b.i32(c);
}

// A mesh of one submesh with three vertices (one influence of `influences`
// count each) and one face.
Bytes meshFile(int32_t influenceCount, int32_t faceId2, int32_t springs = 0, int32_t springId = 1) {
    // The defaults give a mesh without springs. The arguments each bend one field: the influence
    // count of all three vertices, the last id of the face, and the spring count with the second
    // id of each spring.
    Bytes b;
    b.magic("CMF").i32(1100).i32(1);
    // The submesh header: 3 vertices in the second place, 1 face in the third, the spring count in
    // the fifth and 1 texture set in the sixth. The reader needs these counts to size what
    // follows.
    b.i32(0).i32(3).i32(1).i32(0).i32(springs).i32(1);
    const float positions[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (auto& p : positions) {
        // Position and normal come first, then two integers, then one u, v pair because the header
        // promised one texture set. The stored v of 0.25 is what the flag test below expects to
        // see inverted.
        b.vec(p[0], p[1], p[2]).vec(0, 0, -1).i32(-1).i32(0).f32(0.5f).f32(0.25f);
        b.i32(influenceCount);
        // A huge count is written alone: the reader must refuse it unread.
        for (int32_t k = 0; k < influenceCount && k < 4; ++k) b.i32(0).f32(1.0f);
        // With springs, each vertex carries one more float. Writing it without springs would shift
        // everything after it.
        if (springs > 0) b.f32(1.0f);
    }
    // A spring is two vertex ids and two floats. The first id is always valid here, so springId
    // alone decides: with three vertices, 9 is out of range.
    for (int32_t s = 0; s < springs; ++s) b.i32(0).i32(springId).f32(1.0f).f32(1.0f);
    // With vertices 0 to 2, a faceId2 of 2 is the last valid value and 3 the first bad one. 65536
    // would become a valid 0 if it were cut to 16 bits before the range check.
    b.i32(0).i32(1).i32(faceId2);
    return b;
}

// Tracks are identical and share one bone id; each keyframe is a time of 0, a zero translation and
// an identity rotation. A keyCount of 0 still writes the track header, so the file is complete and
// only the count is wrong.
Bytes animationFile(float duration, int32_t trackCount, int32_t boneId = 0, int32_t keyCount = 1) {
    Bytes b;
    b.magic("CAF").i32(1100).f32(duration).i32(trackCount);
    for (int32_t t = 0; t < trackCount; ++t) {
        b.i32(boneId).i32(keyCount);
        for (int32_t k = 0; k < keyCount; ++k) b.f32(0.0f).vec(0, 0, 0).quat(0, 0, 0, 1);
    }
    return b;
}

enum class Kind { Skeleton, Animation, Mesh, Material };

// Reduces the four loaders, which return different handle types, to a plain yes or no. The loaded
// object is released at once, so a caller learns only the result and the recorded error code.
bool loadBuffer(Kind kind, const std::string& bytes) {
    const void* p = bytes.data();
    switch (kind) {
        case Kind::Skeleton: return static_cast<bool>(SkFileReader::loadSkeleton(p, bytes.size()));
        case Kind::Animation: return static_cast<bool>(SkFileReader::loadAnimation(p, bytes.size()));
        case Kind::Mesh: return static_cast<bool>(SkFileReader::loadMesh(p, bytes.size()));
        case Kind::Material: return static_cast<bool>(SkFileReader::loadMaterial(p, bytes.size()));
    }
    return false;
}

// The stream counterpart of loadBuffer. A fresh stream is made for each call, so the read position
// of an earlier load plays no part.
bool loadStream(Kind kind, const std::string& bytes) {
    std::istringstream in(bytes);
    switch (kind) {
        case Kind::Skeleton: return static_cast<bool>(SkFileReader::loadSkeleton(in));
        case Kind::Animation: return static_cast<bool>(SkFileReader::loadAnimation(in));
        case Kind::Mesh: return static_cast<bool>(SkFileReader::loadMesh(in));
        case Kind::Material: return static_cast<bool>(SkFileReader::loadMaterial(in));
    }
    return false;
}

TEST_F(SkBinaryFiles, DamagedFilesFailWithTheirErrorCode) {
    // Bone 0 is the root "a" with child 1, and any later bone is "b" under bone 0. The links agree
    // only for a count of 2; a count of 0 never calls it.
    const auto simple = [](Bytes& b, int32_t i) { bone(b, i == 0 ? "a" : "b", i == 0 ? -1 : 0, i == 0 ? std::vector<int32_t>{1} : std::vector<int32_t>{}); };
    const uint8_t colors[12] = {};
    // Each row is loaded twice, from memory and from a stream. An expected code of 0 also means
    // that the load must succeed, so there is no separate column for that.
    const struct {
        const char* what;
        Kind kind;
        std::string bytes;
        int32_t bufferCode;  // error from a memory buffer
        // Differs from bufferCode in one row only: an influence count of -1 gives 19 from a buffer
        // and 2 from a stream.
        int32_t streamCode;  // error from a stream
    } cases[] = {
        {"valid skeleton", Kind::Skeleton, skeletonFile(2, simple).text(), 0, 0},
        {"fourth magic byte", Kind::Skeleton, Bytes().raw("CSFx", 4).i32(1100).i32(1).text(), 5, 5},
        {"empty file", Kind::Material, "", 5, 5},
        {"bone count 0", Kind::Skeleton, skeletonFile(0, simple).text(), 5, 5},
        {"bone count beyond the file", Kind::Skeleton, Bytes().magic("CSF").i32(1100).i32(INT32_MAX).text(), 5, 5},
        {"negative child count", Kind::Skeleton,
         skeletonFile(1, [](Bytes& b, int32_t) { b.str("a").vec(0, 0, 0).quat(0, 0, 0, 1).vec(0, 0, 0).quat(0, 0, 0, 1).i32(-1).i32(-1); }).text(), 5, 5},
        {"negative child id", Kind::Skeleton, skeletonFile(1, [](Bytes& b, int32_t) { bone(b, "a", -1, {-1}); }).text(), 5, 5},
        {"child id out of range", Kind::Skeleton, skeletonFile(1, [](Bytes& b, int32_t) { bone(b, "a", -1, {7}); }).text(), 5, 5},
        {"parent id out of range", Kind::Skeleton, skeletonFile(1, [](Bytes& b, int32_t) { bone(b, "a", 3, {}); }).text(), 5, 5},
        {"child whose parent is another bone", Kind::Skeleton,
         skeletonFile(3, [](Bytes& b, int32_t i) { bone(b, "x", i == 0 ? -1 : 0, i == 0 ? std::vector<int32_t>{1, 2} : i == 1 ? std::vector<int32_t>{2} : std::vector<int32_t>{}); }).text(), 5, 5},
        {"child listed twice", Kind::Skeleton,
         skeletonFile(2, [](Bytes& b, int32_t i) { bone(b, "x", i == 0 ? -1 : 0, i == 0 ? std::vector<int32_t>{1, 1} : std::vector<int32_t>{}); }).text(), 5, 5},
        {"cycle without a root", Kind::Skeleton,
         skeletonFile(2, [](Bytes& b, int32_t i) { bone(b, "x", 1 - i, {1 - i}); }).text(), 5, 5},
        {"own parent", Kind::Skeleton, skeletonFile(1, [](Bytes& b, int32_t) { bone(b, "a", 0, {0}); }).text(), 5, 5},
        {"duration 0", Kind::Animation, animationFile(0.0f, 1).text(), 9, 9},
        {"track count 0", Kind::Animation, animationFile(1.0f, 0).text(), 5, 5},
        {"negative track bone", Kind::Animation, animationFile(1.0f, 1, -2).text(), 5, 5},
        {"keyframe count 0", Kind::Animation, animationFile(1.0f, 1, 0, 0).text(), 5, 5},
        {"valid mesh", Kind::Mesh, meshFile(1, 2).text(), 0, 0},
        {"influence count -1", Kind::Mesh, meshFile(-1, 2).text(), 19, 2},
        {"influence count beyond the file", Kind::Mesh, meshFile(1 << 28, 2).text(), 5, 5},
        {"face id 65536", Kind::Mesh, meshFile(1, 65536).text(), 5, 5},
        {"face id beyond the vertices", Kind::Mesh, meshFile(1, 3).text(), 5, 5},
        {"negative face id", Kind::Mesh, meshFile(1, -1).text(), 5, 5},
        {"spring id beyond the vertices", Kind::Mesh, meshFile(1, 2, 1, 9).text(), 5, 5},
        {"vertex count beyond the file", Kind::Mesh,
         Bytes().magic("CMF").i32(1100).i32(1).i32(0).i32(1 << 30).i32(0).i32(0).i32(0).i32(0).text(), 5, 5},
        {"negative face count", Kind::Mesh,
         Bytes().magic("CMF").i32(1100).i32(1).i32(0).i32(0).i32(-4).i32(0).i32(0).i32(0).text(), 5, 5},
        {"too many texture sets", Kind::Mesh,
         Bytes().magic("CMF").i32(1100).i32(1).i32(0).i32(0).i32(0).i32(0).i32(0).i32(1 << 30).text(), 5, 5},
        {"negative map count", Kind::Material, Bytes().magic("CRF").i32(1100).raw(colors, 12).f32(1).i32(-1).text(), 5, 5},
        {"map name beyond the file", Kind::Material,
         Bytes().magic("CRF").i32(1100).raw(colors, 12).f32(1).i32(1).i32(INT32_MAX).text(), 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sktest::clearError();
        EXPECT_EQ(loadBuffer(c.kind, c.bytes), c.bufferCode == 0);
        EXPECT_EQ(SkLastError::lastErrorCode(), c.bufferCode);
        // Without this second clearing, the code left by the buffer load could pass for the
        // stream's.
        sktest::clearError();
        EXPECT_EQ(loadStream(c.kind, c.bytes), c.streamCode == 0);
        EXPECT_EQ(SkLastError::lastErrorCode(), c.streamCode);
    }
    sktest::clearError();
    // At this level a null buffer counts as a malformed file: the code is ERR_BAD_FORMAT, not the
    // ERR_NULL_BUFFER that the data source records through its own setError().
    EXPECT_FALSE(SkFileReader::loadMesh(nullptr, 0));
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_BAD_FORMAT);
}

TEST_F(SkBinaryFiles, EveryTruncationFailsCleanly) {
    auto skeleton = skfiles::makeTwoBoneSkeleton();
    auto animation = skfiles::makeAnimation();
    auto mesh = skfiles::makeMesh();
    auto material = skfiles::makeMaterial();
    ASSERT_TRUE(SkFileWriter::saveSkeleton(path("t.csf"), skeleton.get()));
    ASSERT_TRUE(SkFileWriter::saveAnimation(path("t.caf"), animation.get()));
    ASSERT_TRUE(SkFileWriter::saveMesh(path("t.cmf"), mesh.get()));
    ASSERT_TRUE(SkFileWriter::saveMaterial(path("t.crf"), material.get()));
    const std::pair<Kind, const char*> files[] = {
        {Kind::Skeleton, "t.csf"}, {Kind::Animation, "t.caf"}, {Kind::Mesh, "t.cmf"}, {Kind::Material, "t.crf"}};
    for (const auto& [kind, name] : files) {
        const std::string whole = dir_.read(name);
        // The full file has to load first; otherwise the failures below would prove nothing about
        // the cuts.
        ASSERT_TRUE(loadBuffer(kind, whole));
        // Runs from the empty file up to one byte short of the whole. Cuts therefore fall inside
        // the magic, counts, strings and floats alike, and even the last byte must be missed.
        for (size_t size = 0; size < whole.size(); ++size) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(size));
            // A copy of exactly that size, so that the sanitizer sees any
            // read past the end.
            const std::string cut = whole.substr(0, size);
            EXPECT_FALSE(loadBuffer(kind, cut));
            // The stream is tested on the same cut because it finds the end of its data in another
            // way than a buffer, which is given its size.
            EXPECT_FALSE(loadStream(kind, cut));
        }
    }
}

TEST_F(SkBinaryFiles, FirstFaceDecidesTheWindingOfTheWholeSubmesh) {
    // Normals +z: the first face (0, 1, 2) has (p0 - p1) x (p2 - p1) = -z,
    // against them, and keeps its order; with normals -z it is turned.
    for (const float normalZ : {1.0f, -1.0f}) {
        SCOPED_TRACE(normalZ);
        Bytes b;
        // Four vertices, two faces and no springs or texture sets, so the vertex records below
        // hold no u, v pair. Each also has an influence count of 0.
        b.magic("CMF").i32(1100).i32(1).i32(0).i32(4).i32(2).i32(0).i32(0).i32(0);
        const float p[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (auto& q : p) b.vec(q[0], q[1], 0).vec(0, 0, normalZ).i32(-1).i32(0).i32(0);
        // The square is split into (0, 1, 2) and (0, 2, 3), both wound the same way, so one
        // decision fits both.
        b.i32(0).i32(1).i32(2).i32(0).i32(2).i32(3);
        auto mesh = SkFileReader::loadMesh(b.data().data(), b.size());
        ASSERT_TRUE(mesh);
        const auto& faces = mesh->part(0)->faces();
        // Turning a face swaps its last two ids and keeps the first: (0, 1, 2) becomes (0, 2, 1),
        // and the second face (0, 2, 3) becomes (0, 3, 2).
        const bool swapped = normalZ < 0.0f;
        EXPECT_EQ(faces[0].vertexId[1], swapped ? 2 : 1);
        EXPECT_EQ(faces[0].vertexId[2], swapped ? 1 : 2);
        EXPECT_EQ(faces[1].vertexId[1], swapped ? 3 : 2);
        EXPECT_EQ(faces[1].vertexId[2], swapped ? 2 : 3);
    }
}

TEST_F(SkBinaryFiles, ReadFlagsInvertVAndTurnRootBones) {
    // The flags are process-wide and are read while loading, so they have to be set before the
    // load. TearDown puts them back to 0.
    SkFileReader::setReadFlags(SkFileReader::READ_INVERT_V);
    const Bytes mesh = meshFile(1, 2);
    auto m = SkFileReader::loadMesh(mesh.data().data(), mesh.size());
    ASSERT_TRUE(m);
    // Inverting gives 1 - 0.25 = 0.75, a value a float holds exactly, so plain equality is enough.
    EXPECT_EQ(m->part(0)->texCoords()[0][0].v, 0.75f);  // stored 0.25

    SkFileReader::setReadFlags(SkFileReader::READ_ROTATE);
    // Both bones store the same translation (0, 1, 0) and an identity rotation. The parent id i -
    // 1 makes bone 0 the root and bone 1 its child, so any difference after loading comes from
    // being a root.
    const Bytes skeleton = skeletonFile(2, [](Bytes& b, int32_t i) {
        b.str(i ? "child" : "root").vec(0, 1, 0).quat(0, 0, 0, 1).vec(0, 0, 0).quat(0, 0, 0, 1).i32(i - 1);
        b.i32(i ? 0 : 1);
        if (!i) b.i32(1);
    });
    auto s = SkFileReader::loadSkeleton(skeleton.data().data(), skeleton.size());
    ASSERT_TRUE(s);
    // 0.7071 in x and w is the sine and cosine of 45 degrees, a quarter turn about x.
    sktest::expectQuat(s->coreBone(0)->getRotation(), 0.70710677f, 0, 0, 0.70710677f);
    sktest::expectVec(s->coreBone(0)->getTranslation(), 0, 0, -1);  // +y becomes -z
    // The child must stay as stored: its pose is relative to the root, so turning it as well would
    // apply the turn twice.
    sktest::expectQuat(s->coreBone(1)->getRotation(), 0, 0, 0, 1);  // not a root
    sktest::expectVec(s->coreBone(1)->getTranslation(), 0, 1, 0);

    // Keyframes of a root bone's track turn too, when a skeleton is given.
    const Bytes anim = animationFile(1.0f, 1, 0);
    // An animation file holds bone ids but not which bones are roots, so the reader needs the
    // skeleton for that. Without one the keyframes stay as stored, even with the flag set.
    auto withSkeleton = SkFileReader::loadAnimation(anim.data().data(), anim.size(), s.get());
    auto without = SkFileReader::loadAnimation(anim.data().data(), anim.size());
    ASSERT_TRUE(withSkeleton && without);
    sktest::expectQuat(withSkeleton->track(0)->keyframe(0)->getRotation(), 0.70710677f, 0, 0, 0.70710677f);
    sktest::expectQuat(without->track(0)->keyframe(0)->getRotation(), 0, 0, 0, 1);
}

TEST_F(SkBinaryFiles, PathEntriesPickTheFormByExtensionAndReportMissingFiles) {
    auto mesh = skfiles::makeMesh();
    ASSERT_TRUE(SkFileWriter::saveMesh(path("x.cmf"), mesh.get()));
    // The odd spelling checks that the extension is compared without regard to case, in the writer
    // here and in the reader below.
    ASSERT_TRUE(SkFileWriter::saveMesh(path("x.XmF"), mesh.get()));
    EXPECT_TRUE(SkFileReader::loadMesh(path("x.cmf")));
    auto xml = SkFileReader::loadMesh(path("x.XmF"));
    ASSERT_TRUE(xml);
    EXPECT_EQ(xml->getFilename(), "");  // the XML reader sets no file name
    // An animation path ending in xmf is read as binary: the XML is no CAF.
    sktest::clearError();
    EXPECT_FALSE(SkFileReader::loadAnimation(path("x.XmF")));
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_BAD_FORMAT);

    sktest::clearError();
    EXPECT_FALSE(SkFileReader::loadMesh(path("missing.cmf")));
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_NO_FILE);
    // The detail carries the path, so a message can name the file that was not found.
    EXPECT_EQ(SkLastError::lastErrorDetail(), path("missing.cmf"));
    sktest::clearError();
    EXPECT_FALSE(SkFileReader::loadMesh("mf"));  // too short for an extension: binary
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_NO_FILE);
}

TEST_F(SkBinaryFiles, LaterBoneOfTheSameNameWinsAndTracksKeepWhatTheyHold) {
    // Both bones carry one name, with bone 1 a child of bone 0. The file is accepted, and the name
    // then leads to the higher id.
    const Bytes skeleton = skeletonFile(2, [](Bytes& b, int32_t i) { bone(b, "same", i ? 0 : -1, i ? std::vector<int32_t>{} : std::vector<int32_t>{1}); });
    auto s = SkFileReader::loadSkeleton(skeleton.data().data(), skeleton.size());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->coreBoneId("same"), 1);

    // Two tracks on one bone, keyframes outside the duration: all kept.
    Bytes anim;
    anim.magic("CAF").i32(1100).f32(1.0f).i32(2);
    // The keyframes are stored as 2.5 then -1.0, out of order and both outside 0 to 1. Loading
    // sorts them, so -1.0 comes back first below, and neither is clamped or dropped.
    anim.i32(4).i32(2).f32(2.5f).vec(1, 0, 0).quat(0, 0, 0, 1).f32(-1.0f).vec(2, 0, 0).quat(0, 0, 0, 1);
    anim.i32(4).i32(1).f32(0.0f).vec(3, 0, 0).quat(0, 0, 0, 1);
    auto a = SkFileReader::loadAnimation(anim.data().data(), anim.size());
    ASSERT_TRUE(a);
    // Tracks of one bone are not merged: there are two, and a lookup by bone finds the first, with
    // its 2 keyframes rather than 3 in all.
    EXPECT_EQ(a->trackCount(), 2);
    EXPECT_EQ(a->track(4)->keyframeCount(), 2);
    EXPECT_EQ(a->track(4)->keyframe(0)->getTime(), -1.0f);
    EXPECT_EQ(a->track(4)->keyframe(1)->getTime(), 2.5f);
}

TEST_F(SkBinaryFiles, BoneChainsDeeperThan1024AreRefused) {
    // Bone i has parent i - 1 and child i + 1. Bone 0 thus gets -1 and is the root, and the last
    // bone gets no child, so the links are consistent and only the depth can be refused.
    const auto chain = [](int32_t count) {
        return skeletonFile(count, [count](Bytes& b, int32_t i) {
            bone(b, "b", i - 1, i + 1 < count ? std::vector<int32_t>{i + 1} : std::vector<int32_t>{});
        });
    };
    // The root is at depth 0, so a chain of kMaxBoneDepth + 1 bones ends exactly at the limit and
    // loads, while one more bone goes past it.
    const Bytes deep = chain(SkFileReader::kMaxBoneDepth + 2);
    EXPECT_FALSE(SkFileReader::loadSkeleton(deep.data().data(), deep.size()));
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_BAD_FORMAT);
    const Bytes fine = chain(SkFileReader::kMaxBoneDepth + 1);
    auto skeleton = SkFileReader::loadSkeleton(fine.data().data(), fine.size());
    ASSERT_TRUE(skeleton);
    EXPECT_EQ(skeleton->rootBoneIds().size(), 1u);
}

// A stream that cannot seek, such as a pipe: its length is unknown until
// it has been read.
class PipeBuffer : public std::streambuf {
public:
    // The get area must point into this object's own copy, so the bytes are moved into the member
    // before setg takes their address. No seek function is overridden, and the base class versions
    // report failure; reading past the area simply ends the stream.
    explicit PipeBuffer(std::string bytes) : bytes_(std::move(bytes)) {
        setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
    }

private:
    std::string bytes_;
};

TEST_F(SkBinaryFiles, StreamsThatCannotSeekAreReadToo) {
    auto mesh = skfiles::makeMesh();
    ASSERT_TRUE(SkFileWriter::saveMesh(path("p.cmf"), mesh.get()));
    PipeBuffer pipe(dir_.read("p.cmf"));
    std::istream in(&pipe);
    // Checks the premise of the test: -1 means the position is unknown, so the reader cannot
    // measure the length by seeking to the end.
    ASSERT_EQ(in.tellg(), std::streampos(-1));
    auto loaded = SkFileReader::loadMesh(in);
    ASSERT_TRUE(loaded);
    skfiles::expectSameMesh(*mesh, *loaded);

    // Its counts are checked against what it really held.
    PipeBuffer shortPipe(meshFile(1 << 28, 2).text());
    std::istream shortIn(&shortPipe);
    EXPECT_FALSE(SkFileReader::loadMesh(shortIn));
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_BAD_FORMAT);
}

TEST_F(SkBinaryFiles, EmptyMeshAndVersion699ReadLike1100) {
    // The oldest accepted version with a submesh count of 0. An empty mesh is a valid result,
    // unlike a skeleton with no bones or an animation with no tracks.
    const Bytes empty = std::move(Bytes().magic("CMF").i32(699).i32(0));
    auto mesh = SkFileReader::loadMesh(empty.data().data(), empty.size());
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->partCount(), 0);
}

}  // namespace
