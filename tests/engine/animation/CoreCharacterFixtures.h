#pragma once
// The fixture character of the core-character and render-data tests, built
// in code: a skeleton "0root" -> "hip" -> "hand" -> "weapon", a one-submesh
// mesh, a two-submesh mesh (material threads 0 and 3) and two animations
// (1.5 s and 2 s). Files are written by the skeletal library's writer into a
// temporary host folder that the fixture mounts at "/cc".
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/animation/CoreCharacter.h"
#include "engine/animation/Nluamodel.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/files/EngineClasses.h"
#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkFileWriter.h"
#include "library/pyxcore/skel/SkModel.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"
#include "vfs/VFS.h"

namespace ferro::test {

namespace charfix {

// Bone i sits one unit above bone i - 1 along the model's z; the bone-space
// transforms undo the rest pose, so the rest pose deforms nothing.
inline RefHandle<SkCoreSkeleton> makeSkeleton(int32_t count = 4) {
    static const char* const kNames[] = {"0root", "hip", "hand", "weapon"};
    RefHandle<SkCoreSkeleton> skeleton(new SkCoreSkeleton());
    for (int32_t i = 0; i < count; ++i) {
        auto bone = std::make_unique<SkCoreSkelBone>(i < 4 ? kNames[i] : "bone" + std::to_string(i));
        bone->setCoreSkeleton(skeleton.get());
        bone->setParentId(i - 1);
        if (i + 1 < count) bone->addChild(i + 1);
        bone->setTranslation(SkVec3(0.0f, 0.0f, i == 0 ? 0.0f : 1.0f));
        bone->setBoneSpaceTranslation(SkVec3(0.0f, 0.0f, -static_cast<float>(i)));
        skeleton->addBone(std::move(bone));
    }
    skeleton->computeState();
    return skeleton;
}

struct Vertex {
    SkVec3 position;
    std::vector<SkCoreMeshPart::Influence> influences;
};

// A submesh of the given vertices (normal +x, coordinates of set 0 from the
// position, of set 1 mirrored) and faces.
inline std::unique_ptr<SkCoreMeshPart> makePart(const std::vector<Vertex>& vertices,
                                                const std::vector<std::array<uint16_t, 3>>& faces, int32_t thread = 0,
                                                int32_t sets = 1) {
    auto part = std::make_unique<SkCoreMeshPart>();
    part->setCoreMaterialThreadId(thread);
    part->reserve(static_cast<int32_t>(vertices.size()), sets, static_cast<int32_t>(faces.size()), 0);
    for (size_t i = 0; i < vertices.size(); ++i) {
        SkCoreMeshPart::Vertex v;
        v.position = vertices[i].position;
        v.normal = SkVec3(1.0f, 0.0f, 0.0f);
        v.influences = vertices[i].influences;
        part->setVertex(static_cast<int32_t>(i), v);
        for (int32_t set = 0; set < sets; ++set) {
            const float u = vertices[i].position.x, w = vertices[i].position.z;
            part->setTexCoord(static_cast<int32_t>(i), set, set == 0 ? SkCoreMeshPart::TexCoord{u, w}
                                                                     : SkCoreMeshPart::TexCoord{w, u});
        }
    }
    for (size_t f = 0; f < faces.size(); ++f) {
        SkCoreMeshPart::Face face;
        for (int k = 0; k < 3; ++k) face.vertexId[k] = faces[f][size_t(k)];
        part->setFace(static_cast<int32_t>(f), face);
    }
    return part;
}

// Mesh "body": one triangle on "hip" and "hand".
inline RefHandle<SkCoreMesh> makeBody() {
    RefHandle<SkCoreMesh> mesh(new SkCoreMesh());
    mesh->addPart(makePart({{{0, 0, 1}, {{1, 1.0f}}}, {{1, 0, 2}, {{2, 1.0f}}}, {{0, 1, 1.5f}, {{1, 0.5f}, {2, 0.5f}}}},
                           {{0, 1, 2}}));
    return mesh;
}

// Mesh "sword": submesh 0 (thread 0) and submesh 1 (thread 3, two sets).
inline RefHandle<SkCoreMesh> makeSword() {
    RefHandle<SkCoreMesh> mesh(new SkCoreMesh());
    mesh->addPart(makePart({{{0, 0, 2}, {{2, 1.0f}}}, {{0, 0, 3}, {{3, 1.0f}}}, {{1, 0, 3}, {{3, 1.0f}}}}, {{0, 1, 2}},
                           0));
    mesh->addPart(makePart({{{0, 0, 3}, {{3, 1.0f}}}, {{1, 0, 3}, {{3, 1.0f}}}, {{1, 0, 4}, {{3, 1.0f}}},
                            {{0, 0, 4}, {{3, 1.0f}}}},
                           {{0, 1, 2}, {0, 2, 3}}, 3, 2));
    return mesh;
}

// Every bone turned a quarter about the model's x over the duration.
inline RefHandle<SkCoreAnimation> makeAnimation(float duration) {
    RefHandle<SkCoreAnimation> animation(new SkCoreAnimation());
    animation->setDuration(duration);
    for (int32_t bone = 0; bone < 4; ++bone) {
        auto track = std::make_unique<SkCoreTrack>();
        track->setTrackBone(bone);
        const SkVec3 rest(0.0f, 0.0f, bone == 0 ? 0.0f : 1.0f);
        track->addKeyframe(std::make_unique<SkCoreKeyframe>(0.0f, rest, SkQuat()));
        track->addKeyframe(
            std::make_unique<SkCoreKeyframe>(duration, rest, SkQuat(0.70710677f, 0.0f, 0.0f, 0.70710677f)));
        animation->addTrack(std::move(track));
    }
    return animation;
}

// Writes the Skel files of the fixture character into the folder.
inline void writeFiles(const std::filesystem::path& folder) {
    ASSERT_TRUE(SkFileWriter::saveSkeleton((folder / "hero.csf").string(), makeSkeleton().get()));
    ASSERT_TRUE(SkFileWriter::saveMesh((folder / "body.cmf").string(), makeBody().get()));
    ASSERT_TRUE(SkFileWriter::saveMesh((folder / "sword.cmf").string(), makeSword().get()));
    ASSERT_TRUE(SkFileWriter::saveAnimation((folder / "walk.caf").string(), makeAnimation(1.5f).get()));
    ASSERT_TRUE(SkFileWriter::saveAnimation((folder / "wave.caf").string(), makeAnimation(2.0f).get()));
}

// The finish steps of one frame are refused once the frame budget is
// spent; a clock that says each finish took 200 ms spends it at once.
inline uint64_t g_fakeMs = 0;
inline uint64_t slowClock() { return g_fakeMs += 200; }

class Spent : public vexel::kernel::vxRes {
public:
    bool open() override { return true; }
    bool read() override { return true; }
    bool finish() override { return true; }
};

}  // namespace charfix

// The scene test fixture with the character classes registered and a
// temporary folder mounted at "/cc"; background loading off unless a case
// turns it on.
class CoreCharacterTest : public SceneTest {
protected:
    void SetUp() override {
        kernel::installMainFileSystem();
        SceneTest::SetUp();
        fillCharacterEngineClasses();
        registerEngineClasses();
        fs = server->getFileSystem();
        ASSERT_NE(fs, nullptr);
        fs->CreateDirectory("/cc");
        ASSERT_TRUE(fs->MountVFS("/cc", kernel::kMountHostFolder, dir.path().string().c_str()));
        previousAsync = kernel::l3Kernel_SetAsyncLoading(false);
        charfix::writeFiles(dir.path());
    }
    void TearDown() override {
        kernel::l3Kernel_SetAsyncLoading(previousAsync);
        kernel::stopResourceLoading();
        // Cached resources may still hold a file of the folder open.
        emptyResourceCache();
        if (fs) fs->UnmountVFS("/cc");
        SceneTest::TearDown();
    }

    void write(const std::string& name, const std::string& text) { dir.write(name, text); }

    // Drops every cached resource, as a view's teardown does; the cache
    // keeps its limit.
    static void emptyResourceCache() {
        const bool cacheEnabled = kernel::l3Resource_isCacheEnabled();
        kernel::l3Resource_clearCache();
        if (cacheEnabled) kernel::l3Resource_setCacheLimit(kernel::l3Resource_getCacheLimit());
    }

    template <class T>
    utils::AutoRef<T> load(const char* className, const std::string& path, bool synchronous = true) {
        kernel::l3Resource* resource = kernel::l3Kernel_LoadResource(className, path.c_str(), true, 0, synchronous);
        return utils::AutoRef<T>(resource != nullptr ? dynamic_cast<T*>(resource) : nullptr);
    }

    TempDir dir;
    kernel::l3VFS* fs = nullptr;
    bool previousAsync = true;
};

}  // namespace ferro::test
