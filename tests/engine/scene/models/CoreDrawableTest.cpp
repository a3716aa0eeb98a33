// The drawable resource: both file forms through the loader, the indexed and
// plain builds, the optimised writer, embedded skins, damaged files,
// tangent frames, collision meshes under real ODE rays and the group skins.
#include <cmath>
#include <cstring>

#include "engine/scene/ModelTestSupport.h"
#include "engine/scene/RayCastSupport.h"
#include "engine/scene/models/Drawable.h"
#include "kernel/LogCapture.h"
#include "kernel/util/StreamBuffer.h"
#include "vfs/ResLoader.h"

namespace ferro::test {
namespace {

// The stored form of a skin without texture groups: what a compiled skin
// file holds and what an embedded skin carries after its name.
std::string skinBody(const std::string& source) {
    // Both strings and list counts are raw four-byte numbers copied straight from memory, so the
    // text is appended by length and may hold zero bytes.
    std::string out;
    auto counted = [&](const std::string& text) {
        // The count includes the closing zero: "floor" is stored as 6, five letters and the zero,
        // ten bytes in all with the count itself.
        const uint32_t n = static_cast<uint32_t>(text.size() + 1);
        out.append(reinterpret_cast<const char*>(&n), 4);
        out += text;
        out += '\0';
    };
    counted(source);
    counted("plain");
    counted("");
    out.append(4, '\0');
    out += '\0';
    return out;
}

// A one-mesh model of group 0 from corner lists (indices into the lists).
struct CornerCase {
    // Label printed with a failed expectation, since the cases all run through the same lines.
    const char* what;
    // A list left empty stands for a mesh without that attribute. uv0 and uv1 are three-component
    // here, though the drawable keeps two components of each.
    std::vector<math::vec3> positions, normals, uv0, uv1;
    std::vector<std::array<uint32_t, 9>> faces;  // vertex, texcoord0, texcoord1
    // The index list the build must produce, numbering distinct corners in the order they are
    // first met.
    std::vector<uint16_t> indices;
    // How many vertices must remain once equal corners are shared, which can be more than
    // positions.size() when a position is used with different coordinates.
    size_t vertices;
};

// Returned by pointer because the caller passes the model to load() by reference; in
// load(*modelOf(c)) the temporary lives until the end of that full expression, so the drawable may
// read it during the call.
std::unique_ptr<SimpleModel> modelOf(const CornerCase& c) {
    auto made = std::make_unique<SimpleModel>();
    SimpleModel& model = *made;
    SimpleMesh mesh;
    mesh.positions = c.positions;
    mesh.normals = c.normals;
    mesh.texcoords0 = c.uv0;
    mesh.texcoords1 = c.uv1;
    for (const auto& f : c.faces) {
        // A face has separate indices for position and each coordinate unit. Entries 0-2 of the
        // corner list are positions, 3-5 the first unit, 6-8 the second. No index is set for
        // normals, so the cases give one normal per position.
        SimpleMeshFace face;
        for (int k = 0; k < 3; ++k) {
            face.vertex[k] = f[size_t(k)];
            face.texcoord0[k] = f[size_t(3 + k)];
            face.texcoord1[k] = f[size_t(6 + k)];
        }
        mesh.faces.push_back(face);
    }
    model.meshes.push_back(mesh);
    // One reference with an empty list of skin names: it is enough for a group to be built, as
    // load() refuses a model with no references at all.
    model.skinRefs.push_back({"g", {}});
    return made;
}

// The tolerance absorbs the rounding of normalised vectors such as 1 / sqrt 5. The label tells
// which vector of a frame was wrong, because the callers check three per corner.
void expectVec(const math::vec3& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.m[0], x, 1e-5) << what;
    EXPECT_NEAR(v.m[1], y, 1e-5) << what;
    EXPECT_NEAR(v.m[2], z, 1e-5) << what;
}

using CoreDrawableTest = ModelFileTest;

// Three inputs that end with no groups must still count as loaded. The log check at the end covers
// all three, so an empty result has to come without any complaint from the drawable.
TEST_F(CoreDrawableTest, EmptyOptimisedFileJunkAfterOptPgAndEmptyModelLoadEmpty) {
    fixtures({"empty.opt", "junk.model", "empty.model"});
    // The size fixes the smallest optimised file: the skin reference count starts at byte 35, as
    // in the damage test below, and with no references or blocks only two four-byte counts follow,
    // 35 + 4 + 4 = 43.
    ASSERT_EQ(bytesOf("empty.opt").size(), 43u);
    ScopedLogCapture log;
    auto empty = loadNow("empty.opt");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->waitLoaded());
    EXPECT_FALSE(empty->isLoadFailed());
    EXPECT_TRUE(empty->isOptimised());
    EXPECT_EQ(empty->getGroupCount(), 0);

    // "OPT_PG" and then anything else is a model stream (here a readable,
    // empty one whose centre comes from the letters).
    auto junk = loadNow("junk.model");
    ASSERT_TRUE(junk);
    EXPECT_TRUE(junk->waitLoaded());
    EXPECT_EQ(junk->versionTag, 0u);
    EXPECT_FALSE(junk->isOptimised());
    // The first four bytes of the file seen as a float. Finding them in centre.m[0] shows that the
    // model reader starts again at byte 0 and not after the letters already examined.
    float letters;
    std::memcpy(&letters, "OPT_", 4);
    EXPECT_EQ(junk->centre.m[0], letters);

    auto model = loadNow("empty.model");
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->waitLoaded());
    EXPECT_EQ(model->getGroupCount(), 0);
    EXPECT_EQ(log.count("[CoreDrawable::"), 0);
}

// Checks the write path from both sides: a separate Python reader parses the file, then the
// drawable's own loader reads it back, so a mistake shared by writer and loader would still show
// in the first check.
TEST_F(CoreDrawableTest, TwoGroupModelIsBuiltIndexedAndItsOptimisedFormLoadsBackEqual) {
    fixtures({"two_group.model"});
    auto drawable = loadNow("two_group.model");
    ASSERT_TRUE(drawable && drawable->waitLoaded());
    ASSERT_EQ(drawable->getGroupCount(), 2);
    EXPECT_EQ(drawable->versionTag, 0u);
    const RenderDatas* quad = drawable->getGroupRenderDatas(0);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->owner, drawable.get());
    EXPECT_TRUE(quad->indexed);
    EXPECT_EQ(quad->primitiveCount, 2);
    EXPECT_EQ(quad->getVertexCount(), 4);  // the diagonal's corners are shared
    // Two triangles have six corners but four distinct ones. The second triangle takes 0 and 2
    // from the first and adds 3.
    EXPECT_EQ(quad->indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(quad->getNormalCount(), 4);
    EXPECT_EQ(quad->getTexCoordCount(0), 4);
    EXPECT_EQ(quad->getTexCoordCount(1), 4);
    EXPECT_EQ(quad->texCoords2[1][2].m[0], 0.5f);
    EXPECT_EQ(drawable->getGroupRenderDatas(1)->getVertexCount(), 3);
    // Group numbers outside 0 to count - 1 give null instead of reading past the list.
    EXPECT_EQ(drawable->getGroupRenderDatas(2), nullptr);
    EXPECT_EQ(drawable->getGroupRenderDatas(-1), nullptr);

    std::filesystem::create_directories(dir.path() / "newfile");
    {
        // The inner block closes the file before the Python reader and the second load open it;
        // data still buffered in the open file could otherwise be missing for them.
        OpenFile out("/game/newfile/two_group.opt", 2);
        ASSERT_NE(out.file, nullptr);
        ASSERT_TRUE(drawable->writeOptimised(out.file));
    }
    // Writing changes the drawable's own state too: after a successful write it counts as
    // optimised, without a reload.
    EXPECT_TRUE(drawable->isOptimised());
    int status = -1;
    const std::string summary = parseWithPython("opt", "newfile/two_group.opt", &status);
    ASSERT_EQ(status, 0) << summary;
    // Each block line gives the position, normal and two coordinate counts, then the indices. The
    // quad has 4 of each and the triangle 3, matching the counts checked on the drawable above.
    EXPECT_NE(summary.find("tag b'\\x01\\x00\\x00\\x00'\ncentre (1.5,0.5,0.5) size (3,1,1)\n"
                           "ref floor: floor.skin\nref ledge: skins/ledge.skin /abs/ledge2.skin\n"
                           "block 4 4 4 4 0 1 2 0 2 3\nblock 3 3 3 3 0 1 2"),
              std::string::npos)
        << summary;

    auto again = loadNow("newfile/two_group.opt");
    ASSERT_TRUE(again && again->waitLoaded());
    EXPECT_TRUE(again->isOptimised());
    EXPECT_EQ(again->centre.m[0], 1.5f);
    EXPECT_EQ(again->size.m[0], 3.0f);
    ASSERT_EQ(again->skinRefs.size(), 2u);
    for (size_t g = 0; g < 2; ++g) {
        EXPECT_EQ(again->skinRefs[g].name, drawable->skinRefs[g].name);
        EXPECT_EQ(again->skinRefs[g].names, drawable->skinRefs[g].names);
        const RenderDatas& a = *again->groups[g];
        const RenderDatas& b = *drawable->groups[g];
        EXPECT_EQ(a.indices, b.indices);
        EXPECT_EQ(a.indexed, b.indexed);
        EXPECT_EQ(a.primitiveCount, b.primitiveCount);
        EXPECT_EQ(a.format, b.format);
        // Must stop the test on a mismatch, because the memcmp below reads a.positions.size()
        // entries from both lists.
        ASSERT_EQ(a.positions.size(), b.positions.size());
        // Compared as bytes, so the floats must survive the file unchanged to the last bit. A
        // position takes 12 bytes (three floats) and a coordinate pair 8 (two floats).
        EXPECT_EQ(std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * 12), 0);
        EXPECT_EQ(std::memcmp(a.texCoords2[1].data(), b.texCoords2[1].data(), a.texCoords2[1].size() * 8), 0);
    }
}

// Byte equality holds the writer to the stored form of each block: group 1 is a plain list without
// normals and must not be turned into an indexed one or given an empty attribute list in another
// form.
TEST_F(CoreDrawableTest, OptimisedFileReadThenWrittenGivesTheSameBytes) {
    fixtures({"two_group.opt"});
    auto drawable = loadNow("two_group.opt");
    ASSERT_TRUE(drawable && drawable->waitLoaded());
    EXPECT_TRUE(drawable->isOptimised());
    ASSERT_EQ(drawable->getGroupCount(), 2);
    EXPECT_FALSE(drawable->groups[1]->indexed);
    EXPECT_EQ(drawable->groups[1]->primitiveCount, 1);
    EXPECT_EQ(drawable->groups[1]->getNormalCount(), 0);
    {
        OpenFile out("/game/again.opt", 2);
        ASSERT_NE(out.file, nullptr);
        ASSERT_TRUE(drawable->writeOptimised(out.file));
    }
    EXPECT_EQ(bytesOf("again.opt"), bytesOf("two_group.opt"));
    // The file form of the loader reads the same.
    auto fromFile = make<CoreDrawable>("CoreDrawable");
    // Reads the copy just written, whose bytes were found equal to the fixture's. Here
    // loadFromFile is called directly on an object, and it leaves the collision meshes unmade.
    OpenFile in("/game/again.opt", 1);
    ASSERT_TRUE(fromFile->loadFromFile(in.file));
    EXPECT_EQ(fromFile->getGroupCount(), 2);
    EXPECT_TRUE(fromFile->collisionMeshes.empty());
}

// The choice between indexed and plain depends on the number of positions first, then on the
// number of distinct corners. 3 * 21845 is 65535, the largest 16-bit value.
TEST_F(CoreDrawableTest, IndexedBelow21845PositionsPlainFromThereAndWhenCornersOverflow) {
    fixtures({"vertices_21844.model", "vertices_21845.model", "key_overflow.model"});
    struct Case {
        const char* file;
        bool indexed;
        int32_t vertices;
        int32_t primitives;
    };
    // In the first two cases 7281 triangles give 21843 corners and the same vertex count either
    // way, so the flag and the index count are what tell the two forms apart. In the third, 21846
    // * 3 = 65538 corners do not fit into the 65536 values of an index.
    for (const Case& c : {Case{"vertices_21844.model", true, 21843, 7281},
                          Case{"vertices_21845.model", false, 21843, 7281},
                          // 3 positions, 65,538 distinct corners: 16-bit
                          // indices would wrap, so the list is plain.
                          Case{"key_overflow.model", false, 65538, 21846}}) {
        auto drawable = loadNow(c.file);
        ASSERT_TRUE(drawable && drawable->waitLoaded()) << c.file;
        const RenderDatas* group = drawable->getGroupRenderDatas(0);
        ASSERT_NE(group, nullptr) << c.file;
        EXPECT_EQ(group->indexed, c.indexed) << c.file;
        EXPECT_EQ(group->getVertexCount(), c.vertices) << c.file;
        EXPECT_EQ(group->primitiveCount, c.primitives) << c.file;
        // An indexed group has three indices per triangle, 3 * 7281 = 21843; a plain one has none,
        // as its vertices already stand in drawing order.
        EXPECT_EQ(group->getIndexCount(), c.indexed ? 3 * c.primitives : 0) << c.file;
    }
}

// Corners are matched by the values their indices lead to, not by the index numbers, and each case
// changes one field to see whether the corner splits.
TEST_F(CoreDrawableTest, CornerKeysShareIndicesOnlyWhenEveryFieldIsEqual) {
    const std::vector<math::vec3> quad = {math::vec3(0, 0, 0), math::vec3(1, 0, 0), math::vec3(1, 0, 1),
                                          math::vec3(0, 0, 1)};
    const std::vector<math::vec3> up(4, math::vec3(0, 1, 0));
    // Entry 4 repeats the u and v of entry 0 and differs in z alone. Since two components are
    // kept, a corner using it must still share the vertex of entry 0.
    const std::vector<math::vec3> uv = {math::vec3(0, 0, 0), math::vec3(1, 0, 0), math::vec3(1, 1, 0),
                                        math::vec3(0, 1, 0), math::vec3(0, 0, 7)};
    std::vector<math::vec3> uvSecond = uv;
    uvSecond.push_back(math::vec3(0.5f, 0, 0));  // index 5: differs from 0 in u only
    // Where a field differs at the second triangle's first corner, that corner becomes vertex 3,
    // corner 2 is still shared, and the last corner becomes 4: indices 0 1 2 3 2 4 and five
    // vertices.
    const std::vector<CornerCase> cases = {
        {"shared diagonal", quad, up, uv, uv, {{0, 1, 2, 0, 1, 2, 0, 1, 2}, {0, 2, 3, 0, 2, 3, 0, 2, 3}},
         {0, 1, 2, 0, 2, 3}, 4},
        {"second unit differs at one corner", quad, up, uv, uvSecond,
         {{0, 1, 2, 0, 1, 2, 0, 1, 2}, {0, 2, 3, 0, 2, 3, 5, 2, 3}}, {0, 1, 2, 3, 2, 4}, 5},
        {"same position, other first-unit corner", quad, up, uv, uv,
         {{0, 1, 2, 0, 1, 2, 0, 1, 2}, {0, 2, 3, 3, 2, 3, 0, 2, 3}}, {0, 1, 2, 3, 2, 4}, 5},
        {"an unused z of the coordinates does not count", quad, up, uv, uv,
         {{0, 1, 2, 0, 1, 2, 0, 1, 2}, {0, 2, 3, 4, 2, 3, 0, 2, 3}}, {0, 1, 2, 0, 2, 3}, 4},
        {"no normals: corners still share", quad, {}, uv, {}, {{0, 1, 2, 0, 1, 2, 0, 0, 0}, {2, 1, 0, 2, 1, 0, 0, 0, 0}},
         {0, 1, 2, 2, 1, 0}, 3},
    };
    for (const CornerCase& c : cases) {
        auto drawable = make<CoreDrawable>("CoreDrawable");
        ASSERT_TRUE(drawable->load(*modelOf(c))) << c.what;
        const RenderDatas* group = drawable->getGroupRenderDatas(0);
        ASSERT_NE(group, nullptr) << c.what;
        EXPECT_EQ(group->indices, c.indices) << c.what;
        EXPECT_EQ(group->positions.size(), c.vertices) << c.what;
        // A missing list stays empty and is not padded; a present one has exactly one entry per
        // vertex, so the lists can be read with the same index.
        EXPECT_EQ(group->normals.size(), c.normals.empty() ? 0 : c.vertices) << c.what;
        EXPECT_EQ(group->texCoords2[1].size(), c.uv1.empty() ? 0 : c.vertices) << c.what;
    }
    // Lists come only when the last mesh has them: a first mesh with
    // normals followed by one without gives no normals.
    CornerCase withNormals = cases[0];
    std::unique_ptr<SimpleModel> made = modelOf(withNormals);
    SimpleModel& model = *made;
    SimpleMesh bare;
    bare.positions = quad;
    // The added mesh has positions but no faces, so it contributes no corners and the group keeps
    // the quad's four vertices; what it changes is which attribute lists the group gets.
    model.meshes.push_back(bare);
    auto drawable = make<CoreDrawable>("CoreDrawable");
    ASSERT_TRUE(drawable->load(model));
    EXPECT_TRUE(drawable->groups[0]->normals.empty());
    EXPECT_TRUE(drawable->groups[0]->texCoords2[0].empty());
    EXPECT_EQ(drawable->groups[0]->positions.size(), 4u);
    // Without skin references there is nothing to build.
    model.skinRefs.clear();
    // The same drawable was filled just above, so this also shows that a refused load drops the
    // earlier groups and does not leave them in place.
    EXPECT_FALSE(drawable->load(model));
    EXPECT_EQ(drawable->getGroupCount(), 0);
}

// Covers the older form whose skins are stored inside the file: one is new and must be created
// from the embedded data, the other has the name of an object that already exists.
TEST_F(CoreDrawableTest, Ext0FileLogsAndFillsSkinSlotZeroOfEveryGroupFromItsEmbeddedSkins) {
    fixtures({"ext0.opt"});
    // Made before the load and held for the whole test, so that the loader can find it by name.
    // Were it made later, the load would have had to create its own object.
    auto known = make<Skin>("Skin", "ext/known.skin");
    char before[260] = {};
    // Taken to compare with the directory after the load and the skin calls, since the current
    // directory is shared state that later relative paths depend on.
    kernel::l3Kernel_GetCurrentDirectory(before, sizeof before);
    ScopedLogCapture log;
    auto drawable = loadNow("ext0.opt");
    ASSERT_TRUE(drawable && drawable->waitLoaded());
    EXPECT_FALSE(drawable->isLoadFailed());
    EXPECT_EQ(log.count("Version Old1. /game/ext0.opt\r\n"), 1);
    EXPECT_FALSE(drawable->isOptimised());
    EXPECT_EQ(drawable->versionTag, CoreDrawable::kVersionExt0);
    EXPECT_EQ(drawable->getGroupCount(), 2);
    Skin* fresh = drawable->getSkin(nullptr, 0, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh->getObjectName(), "ext/fresh.skin");
    EXPECT_STREQ(fresh->getBaseDir(), drawable->getBaseDir());
    // The embedded data is enough to finish the skin: it is loaded at once, with no skin file
    // among the fixtures.
    EXPECT_EQ(fresh->getState(), kernel::vxRes::kStateLoaded);
    // Group 1 names no skin file, but its slot 0 holds the embedded one:
    // the existing object of that name.
    EXPECT_EQ(drawable->getSkin(nullptr, 1, 0), known.get());
    std::vector<utils::AutoRef<Skin>> parts;
    // Gives one entry per group, here slot 0 of each, in group order. Both entries come from the
    // embedded skins, even for the group that names no skin file.
    drawable->bindSkins(nullptr, parts);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].get(), fresh);
    EXPECT_EQ(parts[1].get(), known.get());
    char after[260] = {};
    kernel::l3Kernel_GetCurrentDirectory(after, sizeof after);
    EXPECT_STREQ(after, before);
}

// Four kinds of damage: an index past the vertices, a file that ends early, counts far too large,
// and model faces with bad corners. The first three fail the whole load, while the last loses only
// the faces concerned.
TEST_F(CoreDrawableTest, DamagedFilesFailTheLoadWithOneLogLine) {
    fixtures({"bad_index.opt", "two_group.opt", "ext0.opt", "bad_corners.model"});
    {
        ScopedLogCapture log;
        auto bad = loadNow("bad_index.opt");
        ASSERT_TRUE(bad);
        EXPECT_FALSE(bad->waitLoaded());
        EXPECT_TRUE(bad->isLoadFailed());
        // A failed load leaves no partly read group behind, so a caller that goes on after the
        // failure finds an empty drawable.
        EXPECT_EQ(bad->getGroupCount(), 0);
        EXPECT_EQ(log.count("[CoreDrawable::read] /game/bad_index.opt: render-data block with an index past its "
                            "vertices.\r\n"),
                  1);
    }
    // Every cut of an optimised file (plain and with embedded skins) fails;
    // nothing of it is kept.
    for (const char* name : {"two_group.opt", "ext0.opt"}) {
        const std::string whole = bytesOf(name);
        // Starts at 0, the empty input, and ends one byte short of the whole file, so every field
        // is cut at each of its bytes and a missing last byte counts as damage as well.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            std::string part = whole.substr(0, cut);
            auto drawable = make<CoreDrawable>("CoreDrawable");
            ScopedLogCapture log;
            EXPECT_FALSE(drawable->loadFromMemory(part.data(), static_cast<uint32_t>(part.size())))
                << name << " cut at " << cut;
            EXPECT_EQ(drawable->getGroupCount(), 0);
            // Exactly one line per cut: a failure must not be silent, and the readers of the inner
            // parts must not each add their own message.
            EXPECT_EQ(log.count("[CoreDrawable::"), 1) << name << " cut at " << cut;
        }
    }
    // Counts of 2^31: skin references (offset 35), render-data blocks, the
    // first block's position count.
    const std::string whole = bytesOf("two_group.opt");
    // Walks over the reference list: a count, then for each group its name, a name count and the
    // skin names. Strings have a two-byte length and a closing zero, so "floor" takes 2 + 6 and
    // "floor.skin" 2 + 11. The sum is 114, where the block count stands.
    const size_t refsEnd = 35 + 4 + (2 + 6) + 4 + (2 + 11) + (2 + 6) + 4 + (2 + 17) + (2 + 17);
    // The last offset passes the four-byte block count and the five bytes that open a block before
    // its position count: 114 + 4 + 5 = 123.
    for (size_t offset : {size_t(35), refsEnd, refsEnd + 4 + 5}) {
        std::string damaged = whole;
        const uint32_t huge = 0x80000000u;
        // Copied by memcpy because the offsets, such as 35 and 123, are not multiples of four.
        std::memcpy(damaged.data() + offset, &huge, 4);
        auto drawable = make<CoreDrawable>("CoreDrawable");
        EXPECT_FALSE(drawable->loadFromMemory(damaged.data(), static_cast<uint32_t>(damaged.size()))) << offset;
    }
    // A face with a corner past its list is dropped, once logged; the rest
    // of the model loads. Group 1 keeps no face, so it has no positions and
    // no collision geometry.
    ScopedLogCapture log;
    auto corners = loadNow("bad_corners.model");
    ASSERT_TRUE(corners && corners->waitLoaded());
    ASSERT_EQ(corners->getGroupCount(), 2);
    EXPECT_EQ(corners->groups[0]->primitiveCount, 1);
    EXPECT_EQ(corners->groups[1]->primitiveCount, 0);
    EXPECT_EQ(log.count("2 faces with a corner outside its list dropped"), 1);
    // The list keeps an entry for the group without faces, a null one, so that a group number
    // still selects its own mesh.
    ASSERT_EQ(corners->collisionMeshes.size(), 2u);
    EXPECT_NE(corners->getCollisionMesh(0), nullptr);
    EXPECT_EQ(corners->getCollisionMesh(1), nullptr);
}

// Frames are checked on loaded models because the vectors are summed per shared vertex, after
// equal corners have been joined.
TEST_F(CoreDrawableTest, TangentFramesOfAUnitQuadAndASkewedTriangle) {
    const std::vector<math::vec3> up(4, math::vec3(0, 1, 0));
    CornerCase quad{"quad",
                    {math::vec3(0, 0, 0), math::vec3(1, 0, 0), math::vec3(1, 0, 1), math::vec3(0, 0, 1)},
                    up,
                    {math::vec3(0, 0, 0), math::vec3(1, 0, 0), math::vec3(1, 1, 0), math::vec3(0, 1, 0)},
                    {},
                    {{0, 1, 2, 0, 1, 2, 0, 0, 0}, {0, 2, 3, 0, 2, 3, 0, 0, 0}},
                    {},
                    4};
    auto drawable = make<CoreDrawable>("CoreDrawable");
    ASSERT_TRUE(drawable->load(*modelOf(quad)));
    // The model has one group, so 1 and -1 are both out of range; they are refused and the later
    // call for group 0 is unaffected.
    EXPECT_FALSE(drawable->prepareTangentSpace(1));
    EXPECT_FALSE(drawable->prepareTangentSpace(-1));
    ASSERT_TRUE(drawable->prepareTangentSpace(0));
    RenderDatas& data = *drawable->groups[0];
    // The frame is stored in coordinate units 1 to 3 as three-component lists: tangent, binormal
    // and third vector, each with one entry per vertex.
    for (int unit = 1; unit <= 3; ++unit) {
        EXPECT_TRUE(data.isTexUnitActive(unit));
        EXPECT_EQ(data.texCoordSize[unit], 3);
        ASSERT_EQ(data.texCoords3[unit].size(), 4u);
    }
    // Both triangles: T = e1 * dv2 - e2 * dv1 = (1, 0, 0); B = T x N =
    // (0, 0, 1); C = B x T = (0, 1, 0). Corners 0 and 2 sum two equal frames.
    for (size_t k = 0; k < 4; ++k) {
        expectVec(data.texCoords3[1][k], 1, 0, 0, "tangent");
        expectVec(data.texCoords3[2][k], 0, 0, 1, "binormal");
        expectVec(data.texCoords3[3][k], 0, 1, 0, "third");
    }
    // A second call changes nothing.
    data.texCoords3[1][0] = math::vec3(9, 9, 9);
    ASSERT_TRUE(drawable->prepareTangentSpace(0));
    expectVec(data.texCoords3[1][0], 9, 9, 9, "kept");

    // e1 = (2, 0, 0), e2 = (0, 0, 1), dv1 = dv2 = 1: T = (2, 0, -1) / sqrt 5,
    // B = T x (0, 1, 0) = (1, 0, 2) / sqrt 5, C = B x T = (0, 1, 0).
    CornerCase skewed{"skewed",
                      {math::vec3(0, 0, 0), math::vec3(2, 0, 0), math::vec3(0, 0, 1)},
                      {math::vec3(0, 1, 0), math::vec3(0, 1, 0), math::vec3(0, 1, 0)},
                      {math::vec3(0, 0, 0), math::vec3(1, 1, 0), math::vec3(0, 1, 0)},
                      {},
                      {{0, 1, 2, 0, 1, 2, 0, 0, 0}},
                      {},
                      3};
    auto second = make<CoreDrawable>("CoreDrawable");
    ASSERT_TRUE(second->load(*modelOf(skewed)));
    ASSERT_TRUE(second->prepareTangentSpace(0));
    // The length of (2, 0, -1) is sqrt 5, so the tangent is about (0.894, 0, -0.447). Leaving out
    // the normalising would show here, as the quad's single triangle vectors already have length
    // 1.
    const float r5 = 1.0f / std::sqrt(5.0f);
    for (size_t k = 0; k < 3; ++k) {
        expectVec(second->groups[0]->texCoords3[1][k], 2 * r5, 0, -r5, "tangent");
        expectVec(second->groups[0]->texCoords3[2][k], r5, 0, 2 * r5, "binormal");
        expectVec(second->groups[0]->texCoords3[3][k], 0, 1, 0, "third");
    }
}

// Local geometry is tested through a world placement, so a ray has to be turned back into the
// mesh's space to hit. Rays beside the shape and at its unplaced position must miss.
TEST_F(CoreDrawableTest, CollisionMeshesAnswerRaysWherePlacedByATransform) {
    fixtures({"two_group.model", "vertices_70000.model"});
    auto drawable = loadNow("two_group.model");
    ASSERT_TRUE(drawable && drawable->waitLoaded());
    ASSERT_EQ(drawable->collisionMeshes.size(), 2u);
    // Declared before the loop because the wrapped geometries refer to it by pointer, as the last
    // check in the loop shows; it has to live longer than they do.
    CollidePropertyPolygonsoup property;
    property.setCode(5);
    // Translated by (5, 2, 0), then rotated 90 degrees about y so that x
    // turns to -z and z to x: a local point (x, y, z) lands at
    // (z, y + 2, -x - 5).
    kernel::mat44 world;
    // Points are row vectors, so the last row is the translation. Local (0.25, 0, 0.75) gives x =
    // 0.75, y = 0 + 2 and z = -0.25 - 5 = -5.25, the first ray below.
    const float rows[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 2, -5, 1};
    std::memcpy(world.m, rows, sizeof rows);
    struct Ray {
        int32_t group;
        double x, z;
        bool hit;
        double depth;
    };
    // Depth is measured from the ray's start down to the surface. The quad lies at height 0 + 2
    // and the triangle at 1 + 2, so the triangle's depth is one less: 7 against 8.
    const Ray rays[] = {
        {0, 0.75, -5.25, true, 8.0},  // local (0.25, 0, 0.75) on the quad
        {0, 0.5, -6.5, false, 0},     // local x 1.5: beside the quad
        {0, 0.25, 0.75, false, 0},    // where the quad would be untransformed
        {1, 0.25, -7.25, true, 7.0},  // local (2.25, 1, 0.25) on the triangle
        {1, 0.9, -7.9, false, 0},     // local (2.9, 1, 0.9): past the hypotenuse
    };
    for (const Ray& ray : rays) {
        CollideTriMesh* mesh = drawable->getCollisionMesh(ray.group);
        ASSERT_NE(mesh, nullptr);
        // The wrapper ends with each pass, before the next ray wraps the same mesh again. The mesh
        // itself stays with the drawable, which outlives every wrapper made here.
        std::unique_ptr<CollideGeom> placed = wrapCollideMesh(mesh->getGeom(), &property, nullptr, world);
        ASSERT_NE(placed, nullptr);
        const RayHit hit = castDown(placed->getGeom(), ray.x, ray.z);
        EXPECT_EQ(hit.hit, ray.hit) << ray.x << " " << ray.z;
        if (hit.hit && ray.hit) {
            EXPECT_NEAR(hit.depth, ray.depth, 1e-4);
            EXPECT_EQ(collidePropertyOf(hit.geom), &property);
        }
    }

    // A plain list of 69,999 corners collides through 32-bit indices: its
    // last triangle (x 23332 .. 23332.5) is where it belongs.
    auto big = loadNow("vertices_70000.model");
    ASSERT_TRUE(big && big->waitLoaded());
    ASSERT_FALSE(big->groups[0]->indexed);
    CollideTriMesh* mesh = big->getCollisionMesh(0);
    ASSERT_NE(mesh, nullptr);
    // A plain group has no indices of its own, so the collision mesh is given one per corner:
    // 23333 triangles * 3 = 69999. In 16 bits the last ones would wrap to about 4462 and name a
    // triangle near the start.
    EXPECT_EQ(mesh->getIndexCount(), 69999u);
    const RayHit last = castDown(mesh->getGeom(), 23332.1, 0.1);
    EXPECT_TRUE(last.hit);
    EXPECT_NEAR(last.depth, kRayTop, 1e-3);
    // One unit further on there is no triangle, and the next ray passes just beyond the end at
    // 23332.5; both misses show that the last triangle is neither repeated nor stretched.
    EXPECT_FALSE(castDown(mesh->getGeom(), 23333.1, 0.1).hit);
    EXPECT_FALSE(castDown(mesh->getGeom(), 23332.6, 0.1).hit);
}

// The drawable is loaded in the background, then its skins are fetched on request, which lets the
// test compare path, priority and reference counts of each.
TEST_F(CoreDrawableTest, LoadsThroughTheLoaderThreadAndLoadsEachSkinOnceAtItsPriorityAndPath) {
    fixtures({"two_group.model"});
    // Written before anything is loaded; the third skin the model names, "/abs/ledge2.skin", is
    // left out on purpose to get a null slot.
    writeBytes("floor.skin", skinBody("floor"));
    std::filesystem::create_directories(dir.path() / "skins");
    writeBytes("skins/ledge.skin", skinBody("ledge"));
    kernel::l3Kernel_SetAsyncLoading(true);
    utils::AutoRef<kernel::l3Resource> resource(
        kernel::l3Kernel_LoadResource("CoreDrawable", "/game/two_group.model", true, 20000, false));
    auto drawable = utils::AutoRef<CoreDrawable>(dynamic_cast<CoreDrawable*>(resource.get()));
    ASSERT_TRUE(drawable);
    // The load runs on another thread, so the state is polled until it is ready. The group count
    // and the collision mesh are read only after that.
    ASSERT_TRUE(eventually([&] { return drawable->ensureLoaded(); }));
    EXPECT_FALSE(drawable->isLoadFailed());
    EXPECT_EQ(drawable->getGroupCount(), 2);
    EXPECT_NE(drawable->getCollisionMesh(0), nullptr);
    // The setting belongs to the kernel and not to this drawable, so it is put back before the
    // skins are requested.
    kernel::l3Kernel_SetAsyncLoading(false);

    Skin* floor = drawable->getSkin(nullptr, 0, 0);
    ASSERT_NE(floor, nullptr);
    EXPECT_STREQ(floor->getBaseDir(), "/game/");
    EXPECT_STREQ(floor->getPath(), "floor.skin");
    // A skin takes its priority from the drawable, lowered by a fixed step, so the 20000 passed to
    // the loader above reaches it reduced.
    EXPECT_EQ(floor->getPriority(), 20000 - CoreDrawable::kSkinPriorityDrop);
    EXPECT_EQ(drawable->getSkin(nullptr, 0, 0), floor);
    Skin* ledge = drawable->getSkin(nullptr, 1, 0);
    ASSERT_NE(ledge, nullptr);
    // The folder in the reference "skins/ledge.skin" moves into the base directory and the path
    // keeps the bare file name, so files the skin names itself can be found beside it.
    EXPECT_STREQ(ledge->getBaseDir(), "/game/skins/");
    EXPECT_STREQ(ledge->getPath(), "ledge.skin");
    EXPECT_EQ(drawable->getSkin(nullptr, 1, 1), nullptr);  // "/abs/ledge2.skin" does not exist
    // Group 1 names two skins, so slot 2 is past its list; the two lines after it try a group past
    // the end and a negative one. All give null.
    EXPECT_EQ(drawable->getSkin(nullptr, 1, 2), nullptr);
    EXPECT_EQ(drawable->getSkin(nullptr, 2, 0), nullptr);
    EXPECT_EQ(drawable->getSkin(nullptr, -1, 0), nullptr);
    // getSkin returns a plain pointer and the drawable keeps the reference. A repeated call must
    // leave the count alone, or each lookup would keep the skin alive for good.
    const int32_t floorRefs = floor->getRefCount();
    EXPECT_EQ(drawable->getSkin(nullptr, 0, 0), floor);
    EXPECT_EQ(floor->getRefCount(), floorRefs);

    Drawable node;
    // Fills the node's parts with one skin per group, taken from slot 0, and these are the same
    // objects getSkin returned, not second copies.
    node.bindSkin(drawable.get());
    ASSERT_EQ(node.getParts().size(), 2u);
    EXPECT_EQ(node.getParts()[0].get(), floor);
    EXPECT_EQ(node.getParts()[1].get(), ledge);
}

}  // namespace
}  // namespace ferro::test
