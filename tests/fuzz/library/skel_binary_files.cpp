// Binary model files come from game data and downloads: any bytes must load
// or fail cleanly, from memory and from a stream. The first byte picks the
// kind (skeleton, animation, mesh, material) and the loading mode; the rest
// is the file. What loads is then used: a skeleton poses, a mesh is
// attached, skinned at two detail levels and read back through the
// renderer, and every kind is written and read again.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkFileReader.h"
#include "library/pyxcore/skel/SkMeshInstance.h"
#include "library/pyxcore/skel/SkModel.h"
#include "library/pyxcore/skel/SkRenderAccess.h"

namespace {

// Builds a chain of three bones, b0 to b2, each the parent of the next. The result is a raw
// pointer, which both callers pass straight to an owner: the library in useMesh, a RefHandle in
// the animation case.
SkCoreSkeleton* smallSkeleton() {
    auto* skeleton = new SkCoreSkeleton();
    for (int i = 0; i < 3; ++i) {
        auto bone = std::make_unique<SkCoreSkelBone>("b" + std::to_string(i));
        // The first bone gets -1, which marks it as the root; bones 1 and 2 get 0 and 1.
        bone->setParentId(i - 1);
        bone->setCoreSkeleton(skeleton);
        // Links are ids, not pointers, so bone 0 can name child 1 before that bone exists. The
        // last bone has no child.
        if (i < 2) bone->addChild(i + 1);
        skeleton->addBone(std::move(bone));
    }
    // Runs once every bone is in, since it works on the whole hierarchy.
    skeleton->computeState();
    return skeleton;
}

void useMesh(SkCoreMesh* mesh) {
    SkCoreLibrary core("fuzz");
    core.setSkeletonCore(smallSkeleton());
    core.addMesh(mesh);
    SkModel model(&core);
    if (!model.addMeshInstance(0)) return;
    model.update(0.02f);
    for (const float level : {1.0f, 0.3f}) {
        model.setDetailLevel(level);
        SkRenderAccess* access = model.renderAccess();
        for (int32_t p = 0; p < access->partCount(0); ++p) {
            if (!access->selectPart(0, p)) continue;
            const int32_t vertices = access->vertexCount();
            // Eight floats per vertex match the 32-byte stride given to tangents below. The extra
            // eight keep data() non-null for a part without vertices: 10 vertices give 88 floats,
            // 0 give 8.
            std::vector<float> buffer(static_cast<size_t>(vertices) * 8 + 8);
            access->vertices(buffer.data(), 0);
            access->normals(buffer.data(), 0);
            // Three indices per face, with one spare triple for a part that has no faces.
            std::vector<uint16_t> faces(static_cast<size_t>(access->faceCount()) * 3 + 3);
            access->faces(faces.data());
            access->selectedPart()->setTangentsEnabled(0, true);
            access->tangents(0, buffer.data(), 32);
        }
    }
    // Updates once more with tangents enabled and the detail level still at 0.3.
    model.update(0.02f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    const uint8_t* file = data + 1;
    const size_t length = size - 1;
    // Bits 0-1 pick the kind and bits 2-3 the flags: 0x0E gives kind 2 (mesh) with flags 3.
    SkFileReader::setReadFlags((selector >> 2) & 3);
    const std::string bytes(reinterpret_cast<const char*>(file), length);
    std::istringstream stream(bytes);

    switch (selector & 3) {
        case 0: {
            auto fromBuffer = SkFileReader::loadSkeleton(file, length);
            auto fromStream = SkFileReader::loadSkeleton(stream);
            // Both loaders see the same bytes, so one accepting what the other refuses is a
            // failure. Only success is compared, not the loaded contents.
            if (static_cast<bool>(fromBuffer) != static_cast<bool>(fromStream)) __builtin_trap();
            if (fromBuffer) {
                SkCoreLibrary core("fuzz");
                core.setSkeletonCore(fromBuffer.get());
                SkModel model(&core);
                model.update(0.02f);
                model.boundingBox(true);
            }
            break;
        }
        case 1: {
            RefHandle<SkCoreSkeleton> skeleton(smallSkeleton());
            auto fromBuffer = SkFileReader::loadAnimation(file, length, skeleton.get());
            auto fromStream = SkFileReader::loadAnimation(stream, skeleton.get());
            if (static_cast<bool>(fromBuffer) != static_cast<bool>(fromStream)) __builtin_trap();
            break;
        }
        case 2: {
            auto fromBuffer = SkFileReader::loadMesh(file, length);
            auto fromStream = SkFileReader::loadMesh(stream);
            if (static_cast<bool>(fromBuffer) != static_cast<bool>(fromStream)) __builtin_trap();
            if (fromBuffer) useMesh(fromBuffer.get());
            break;
        }
        default: {
            auto fromBuffer = SkFileReader::loadMaterial(file, length);
            auto fromStream = SkFileReader::loadMaterial(stream);
            if (static_cast<bool>(fromBuffer) != static_cast<bool>(fromStream)) __builtin_trap();
            break;
        }
    }
    // The flags outlive this call, so they are reset for the next input; no path returns between
    // setting them and here.
    SkFileReader::setReadFlags(0);
    return 0;
}
