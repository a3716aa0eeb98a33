// Model files: the byte layouts against the Python generator, read -> write
// byte equality, files written here parsed back by the Python script, and
// damaged files (cut at every offset, huge counts) failing cleanly.
#include <cstring>

#include "engine/scene/ModelTestSupport.h"
#include "kernel/LogCapture.h"
#include "kernel/util/StreamBuffer.h"

namespace ferro::test {
namespace {

// The stream borrows the string's memory instead of copying it, so the string must outlive the
// stream and keep its size while a load runs. The non-const reference keeps temporaries out, since
// a temporary cannot bind to it.
kernel::StreamBuffer bufferOver(std::string& bytes) {
    kernel::StreamBuffer stream;
    stream.data = bytes.data();
    stream.size = static_cast<uint32_t>(bytes.size());
    return stream;
}

// Writes through a file of the "/game" folder and returns the bytes.
class ModelFilesTest : public ModelFileTest {
protected:
    // The inner scope destroys the OpenFile before bytesOf reads the same name back. A failed open
    // records a failure and returns an empty string. EXPECT is used here because gtest's ASSERT
    // macros need a function that returns void.
    template <class Writable>
    std::string written(const Writable& object, const std::string& name) {
        {
            OpenFile out("/game/" + name, 2);
            EXPECT_NE(out.file, nullptr);
            if (out.file == nullptr) return {};
            EXPECT_TRUE(object.write(out.file));
        }
        return bytesOf(name);
    }
};

TEST_F(ModelFilesTest, FixedSizesOfTheEmptyModelAndTheOneFaceMesh) {
    fixtures({"empty.model", "one_face.mesh", "blocks.mesh"});
    std::string empty = bytesOf("empty.model");
    // 24 bytes for centre and size (six floats), then three 4-byte counts of zero: meshes, records
    // and skin references.
    ASSERT_EQ(empty.size(), 36u);
    std::string oneFace = bytesOf("one_face.mesh");
    // Two bytes for the empty name, four counts, the face count, one face and the extra-set count.
    // A face is 146 bytes: a 2-byte group and three blocks of 48.
    ASSERT_EQ(oneFace.size(), 2u + 16u + 4u + 146u + 4u);

    SimpleModel model;
    // Set to something other than zero first, so the zero checked below can only come from the
    // file.
    model.centre = math::vec3(7.0f, 7.0f, 7.0f);
    kernel::StreamBuffer stream = bufferOver(empty);
    ASSERT_TRUE(model.load(&stream));
    // The load has to consume the file exactly, with the position resting on the end.
    EXPECT_EQ(stream.position, 36u);
    EXPECT_EQ(model.centre.m[0], 0.0f);
    EXPECT_TRUE(model.meshes.empty());
    EXPECT_EQ(written(model, "empty.again"), empty);

    SimpleMesh mesh;
    stream = bufferOver(oneFace);
    ASSERT_TRUE(mesh.load(&stream));
    ASSERT_EQ(mesh.faces.size(), 1u);
    EXPECT_TRUE(mesh.positions.empty());
    EXPECT_EQ(written(mesh, "one_face.again"), oneFace);

    // Three different blocks on disk: the third is the one kept, and the
    // writer repeats it three times.
    std::string blocks = bytesOf("blocks.mesh");
    stream = bufferOver(blocks);
    // The mesh still holds the face from one_face.mesh, so this load must replace it. An appended
    // face would make the file written below 146 bytes longer than blocks.mesh.
    ASSERT_TRUE(mesh.load(&stream));
    EXPECT_EQ(mesh.name, "blocks");
    const SimpleMeshFace& face = mesh.faces.at(0);
    EXPECT_EQ(face.vertex[0], 0u);
    EXPECT_EQ(face.vertex[2], 2u);
    EXPECT_EQ(face.texcoord0[1], 4u);
    EXPECT_EQ(face.texcoord1[2], 8u);
    EXPECT_EQ(face.extra[2], 0.75f);
    const std::string again = written(mesh, "blocks.again");
    ASSERT_EQ(again.size(), blocks.size());
    // This is 31: the name takes a 2-byte length, six letters and one closing byte. The three
    // blocks then start at 31, 79 and 127, so the first comparison sets the written block at 31
    // against the one on disk at 127.
    const size_t faceStart = 2 + 7 + 16 + 4 + 2;  // name "blocks", four counts, face count, group
    EXPECT_EQ(again.substr(faceStart, 48), blocks.substr(faceStart + 96, 48));
    EXPECT_EQ(again.substr(faceStart + 48, 48), again.substr(faceStart + 96, 48));
}

TEST_F(ModelFilesTest, TwoGroupModelReadsItsFieldsAndWritesTheSameBytesThroughBothSources) {
    fixtures({"two_group.model"});
    std::string bytes = bytesOf("two_group.model");
    SimpleModel fromBuffer, fromFile;
    kernel::StreamBuffer stream = bufferOver(bytes);
    ASSERT_TRUE(fromBuffer.load(&stream));
    {
        OpenFile in("/game/two_group.model", 1);
        ASSERT_NE(in.file, nullptr);
        ASSERT_TRUE(fromFile.load(in.file));
    }
    // Both sources must give the same model, so one set of checks runs on each.
    for (const SimpleModel* model : {&fromBuffer, &fromFile}) {
        EXPECT_EQ(model->centre.m[0], 1.5f);
        EXPECT_EQ(model->size.m[0], 3.0f);
        ASSERT_EQ(model->meshes.size(), 1u);
        const SimpleMesh& mesh = model->meshes[0];
        EXPECT_EQ(mesh.name, "body");
        EXPECT_EQ(mesh.positions.size(), 7u);
        EXPECT_EQ(mesh.normals.size(), 7u);
        EXPECT_EQ(mesh.texcoords1.size(), 7u);
        EXPECT_EQ(mesh.texcoords1[2].m[0], 0.5f);
        ASSERT_EQ(mesh.faces.size(), 3u);
        EXPECT_EQ(mesh.faces[2].group, 1u);
        ASSERT_EQ(mesh.extraSets.size(), 1u);
        EXPECT_EQ(mesh.extraSets[0][0].m[1], 9.0f);
        ASSERT_EQ(model->records.size(), 1u);
        EXPECT_EQ(model->records[0].values[3], 4u);
        ASSERT_EQ(model->skinRefs.size(), 2u);
        EXPECT_EQ(model->skinRefs[1].name, "ledge");
        // Relative and absolute skin paths come back as the text in the file; loading does not
        // resolve or join them.
        EXPECT_EQ(model->skinRefs[1].names, (std::vector<std::string>{"skins/ledge.skin", "/abs/ledge2.skin"}));
        EXPECT_EQ(model->getVertexCount(), 7u);
    }
    // Byte equality also covers the fields that the loop above does not check by name.
    EXPECT_EQ(written(fromBuffer, "a.model"), bytes);
    EXPECT_EQ(written(fromFile, "b.model"), bytes);

    // A copy carries every field; clearing keeps the centre.
    SimpleModel copy;
    // Copied field by field: equal bytes afterwards show that these five members are all that
    // write takes from a model.
    copy.meshes = fromBuffer.meshes;
    copy.records = fromBuffer.records;
    copy.skinRefs = fromBuffer.skinRefs;
    copy.centre = fromBuffer.centre;
    copy.size = fromBuffer.size;
    EXPECT_EQ(written(copy, "c.model"), bytes);
    // clear() empties the lists and zeroes the size but leaves the centre, so code that reuses a
    // model must set the centre itself.
    copy.clear();
    EXPECT_TRUE(copy.meshes.empty() && copy.skinRefs.empty() && copy.records.empty());
    EXPECT_EQ(copy.size.m[0], 0.0f);
    EXPECT_EQ(copy.centre.m[0], 1.5f);
}

TEST_F(ModelFilesTest, KeyframeModelRoundTripsAndARepeatedAnimationNameKeepsTheLast) {
    fixtures({"keyframe.model", "keyframe_repeat.model"});
    std::string bytes = bytesOf("keyframe.model");
    KeyframeModel model;
    kernel::StreamBuffer stream = bufferOver(bytes);
    ScopedLogCapture log;
    ASSERT_TRUE(model.load(&stream));
    EXPECT_EQ(log.count("KeyframeModel::load\r\n"), 1);
    EXPECT_EQ(model.centre.m[2], 3.0f);
    ASSERT_EQ(model.frames.size(), 2u);
    ASSERT_EQ(model.frames[1].size(), 1u);
    EXPECT_EQ(model.frames[1][0].positions[0].m[1], 1.0f);
    ASSERT_EQ(model.animations.size(), 2u);
    // The reserved value has no other check here, yet it must survive loading, or the rewritten
    // bytes would differ.
    EXPECT_EQ(model.animations.at("idle").reserved, 7u);
    EXPECT_EQ(written(model, "k.again"), bytes);

    KeyframeModel fromFile;
    {
        OpenFile in("/game/keyframe_repeat.model", 1);
        ASSERT_NE(in.file, nullptr);
        ASSERT_TRUE(fromFile.load(in.file));
    }
    // The file names "walk" twice, but the map holds one entry per name, so two animations remain
    // and the later "walk" supplies the values below.
    ASSERT_EQ(fromFile.animations.size(), 2u);
    const AnimationRange& walk = fromFile.animations.at("walk");
    EXPECT_EQ(walk.firstKey, 1u);
    EXPECT_EQ(walk.frameCount, 20u);
    EXPECT_EQ(walk.framesPerKey, 4u);
    EXPECT_EQ(walk.framesPerSecond, 24.0f);
    // Written in name order, one entry per name: the generator's file of
    // unique names with the later "walk" in place.
    std::string expected = bytes;
    // First key, reserved, frame count and frames per key, 8 bytes in all; the float rate makes it
    // 12. "walk" sorts after "idle", so its range is the end of the file. The values are copied in
    // host byte order, which therefore has to match the file's.
    const uint16_t walkFields[4] = {1, 0, 20, 4};
    const float walkRate = 24.0f;
    std::memcpy(expected.data() + expected.size() - 12, walkFields, 8);
    std::memcpy(expected.data() + expected.size() - 4, &walkRate, 4);
    EXPECT_EQ(written(fromFile, "k2.again"), expected);
}

TEST_F(ModelFilesTest, FilesWrittenHereParseInPython) {
    SimpleModel model;
    model.centre = math::vec3(1.0f, 2.0f, 3.0f);
    model.size = math::vec3(0.5f, 0.25f, 2.0f);
    SimpleMesh mesh;
    mesh.name = "\xd6\xd0\xce\xc4";  // CP936 text
    mesh.positions = {math::vec3(0, 0, 0), math::vec3(1, 0, 0), math::vec3(0, 1, 0)};
    // One texture coordinate beside three positions: the lists have separate counts and need not
    // be equally long.
    mesh.texcoords0 = {math::vec3(0, 0, 0)};
    SimpleMeshFace face;
    face.group = 0;
    face.vertex[1] = 1;
    face.vertex[2] = 2;
    mesh.faces.push_back(face);
    mesh.extraSets.push_back({math::vec3(4, 4, 4)});
    model.meshes.push_back(mesh);
    model.records.push_back({{1, 2, 3, 4}});
    // The empty second skin name must be written too. In the summary it shows up as the space
    // between "a.skin" and the line end.
    model.skinRefs.push_back({"g", {"a.skin", ""}});
    written(model, "mine.model");
    // Starts as a failure, so a status that is not filled in cannot pass for success.
    int status = -1;
    std::string summary = parseWithPython("model", "mine.model", &status);
    ASSERT_EQ(status, 0) << summary;
    EXPECT_NE(summary.find("centre (1,2,3) size (0.5,0.25,2)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("ref g: a.skin \n"), std::string::npos) << summary;
    // The counts in file order: three positions, no normals, one entry in the first texture set
    // and none in the second.
    EXPECT_NE(summary.find(" 3 0 1 0 faces 1 extra 1"), std::string::npos) << summary;
    EXPECT_NE(summary.find("records 1"), std::string::npos) << summary;

    KeyframeModel keys;
    keys.meshes = model.meshes;
    keys.frames = {model.meshes, model.meshes};
    // Added as "run", then "jump", but expected the other way round below, because the map is
    // written in name order.
    keys.animations["run"] = AnimationRange{2, 0, 9, 3, 12.5f};
    keys.animations["jump"] = AnimationRange{0, 1, 4, 1, 30.0f};
    written(keys, "mine.keys");
    summary = parseWithPython("keyframe", "mine.keys", &status);
    ASSERT_EQ(status, 0) << summary;
    EXPECT_NE(summary.find("animation jump 0 1 4 1 30\nanimation run 2 0 9 3 12.5\nframes 2"), std::string::npos)
        << summary;
}

TEST_F(ModelFilesTest, AModelCutAtAnyOffsetFailsAndLeavesTheTargetAsItWas) {
    fixtures({"two_group.model", "keyframe.model"});
    for (const char* name : {"two_group.model", "keyframe.model"}) {
        const std::string whole = bytesOf(name);
        // Starts with an empty buffer and stops one byte short of the whole file, which is the one
        // length that would load.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            std::string part = whole.substr(0, cut);
            kernel::StreamBuffer stream = bufferOver(part);
            KeyframeModel keys;
            SimpleModel plain;
            // A marker entry: a load that cleared or partly filled its target before noticing the
            // cut would lose it or add to it.
            plain.skinRefs.push_back({"kept", {}});
            keys.skinRefs.push_back({"kept", {}});
            // One body serves both types through the base reference. The call to load has to reach
            // the KeyframeModel version for the second file, since the base type knows nothing of
            // frames and animations.
            SimpleModel& target = std::strcmp(name, "keyframe.model") == 0 ? keys : plain;
            ASSERT_FALSE(target.load(&stream)) << name << " cut at " << cut;
            // A failed load leaves the stream at its start, not at the place where the data ran
            // out.
            EXPECT_EQ(stream.position, 0u);
            ASSERT_EQ(target.skinRefs.size(), 1u);
            EXPECT_EQ(target.skinRefs[0].name, "kept");
            EXPECT_TRUE(target.meshes.empty());
        }
    }
    // Through a file too: the last byte missing.
    const std::string whole = bytesOf("two_group.model");
    writeBytes("short.model", whole.substr(0, whole.size() - 1));
    SimpleModel model;
    OpenFile in("/game/short.model", 1);
    ASSERT_NE(in.file, nullptr);
    EXPECT_FALSE(model.load(in.file));
    EXPECT_TRUE(model.meshes.empty());
}

TEST_F(ModelFilesTest, HugeCountsFailBeforeAnythingIsSized) {
    // Each count position of a small model replaced by 2^31 (and by
    // 0xFFFFFFFF): mesh count, position count, face count, extra-set count,
    // record count, skin reference count.
    SimpleModel model;
    SimpleMesh mesh;
    mesh.positions = {math::vec3(0, 0, 0)};
    model.meshes.push_back(mesh);
    model.skinRefs.push_back({"s", {}});
    const std::string bytes = written(model, "small.model");
    // Offsets: mesh count 24; mesh at 28: name 2, positions count 30, one
    // position, normals 46, tc0 50, tc1 54, faces 58, extra sets 62;
    // records 66, skin references 70.
    for (size_t offset : {24u, 30u, 46u, 58u, 62u, 66u, 70u}) {
        // Both values also catch size checks done in 32 bits. With 12-byte elements, 0x80000000 *
        // 12 wraps to 0, which would seem to fit into any buffer, and 0xFFFFFFFF + 1 wraps to 0 as
        // well.
        for (uint32_t huge : {0x80000000u, 0xFFFFFFFFu}) {
            std::string damaged = bytes;
            std::memcpy(damaged.data() + offset, &huge, 4);
            kernel::StreamBuffer stream = bufferOver(damaged);
            SimpleModel target;
            EXPECT_FALSE(target.load(&stream)) << offset;
            KeyframeModel keys;
            // A fresh stream, so the second load does not depend on where the first one left the
            // position.
            stream = bufferOver(damaged);
            EXPECT_FALSE(keys.load(&stream)) << offset;
        }
    }
    // The key-frame parts: frame count and animation count.
    KeyframeModel keys;
    keys.animations["a"] = AnimationRange{};
    std::string keyBytes = written(keys, "k.model");
    // From the end: the range (12), the name "a" (4), the animation count,
    // the frame count.
    for (size_t offset : {keyBytes.size() - 24, keyBytes.size() - 20}) {
        std::string damaged = keyBytes;
        const uint32_t huge = 0x80000000u;
        std::memcpy(damaged.data() + offset, &huge, 4);
        kernel::StreamBuffer stream = bufferOver(damaged);
        KeyframeModel target;
        EXPECT_FALSE(target.load(&stream)) << offset;
    }
}

TEST_F(ModelFilesTest, MissingArgumentsAreLoggedAndRefused) {
    ScopedLogCapture log;
    SimpleModel model;
    SimpleMesh mesh;
    KeyframeModel keys;
    EXPECT_FALSE(model.write(nullptr));
    // load has a stream and a file overload, so a bare nullptr would be ambiguous; the casts pick
    // one. write needs no cast.
    EXPECT_FALSE(model.load(static_cast<kernel::StreamBuffer*>(nullptr)));
    EXPECT_FALSE(model.load(static_cast<kernel::l3File*>(nullptr)));
    EXPECT_FALSE(mesh.write(nullptr));
    EXPECT_FALSE(mesh.load(static_cast<kernel::StreamBuffer*>(nullptr)));
    EXPECT_FALSE(keys.write(nullptr));
    EXPECT_FALSE(keys.load(static_cast<kernel::l3File*>(nullptr)));
    EXPECT_EQ(log.count("l3Error[SimpleModel::write]: You must appoint a VFS file to write.\r\n"), 1);
    // Two, because both overloads log the same text. The write count above stays at one although
    // keys.write(nullptr) ran too: KeyframeModel refuses with its own message before any base
    // class write.
    EXPECT_EQ(log.count("l3Error[SimpleModel::load]: You must appoint a VFS file to load.\r\n"), 2);
    EXPECT_EQ(log.count("l3Error[SimpleMesh::write]: You must appoint a VFS file to write.\r\n"), 1);
    EXPECT_EQ(log.count("l3Error[SimpleMesh::load]: You must appoint a VFS file to load.\r\n"), 1);
    EXPECT_EQ(log.count("[KeyframeModel::write]: Invalid params.\r\n"), 1);
    EXPECT_EQ(log.count("[KeyframeModel::load]: Invalid params.\r\n"), 1);
}

}  // namespace
}  // namespace ferro::test
