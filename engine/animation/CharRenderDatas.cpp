/*
 * Turns a list of (mesh, submesh) pairs of one skeletal model into vertex, index and bone palette
 * arrays, then lets the base class draw them. The vertex data is held in one of two layouts,
 * separate positions or interleaved skinned vertices, and each build first switches to the layout
 * it needs. Render takes the CPU build, while RenderRaw chooses by whether the pass has a vertex
 * program. Edits to the list only set a flag, which the next successful build consumes. The
 * materials come from Lua constructors that fill in a Skin2 object created here.
 */
#include "engine/animation/CharRenderDatas.h"

#include <algorithm>
#include <cstring>

#include "engine/scene/graph/Node.h"
#include "engine/scene/skins/Pass2.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/d3d9/GPUProgram2.h"
#include "glrender/device/VertexArray.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "library/pyxcore/skel/SkMeshInstance.h"
#include "library/pyxcore/skel/SkModel.h"
#include "library/pyxcore/skel/SkModelSkeleton.h"
#include "library/pyxcore/skel/SkRenderAccess.h"

namespace vexel::engine {

namespace {

// Skinning technique type of the character materials.
constexpr int32_t kCharacterTechType = 6;
// 16-bit indices address this many vertices of one render data.
constexpr size_t kMaxVertices = 65536;

template <class T>
void growTo(std::vector<T>& list, size_t size) {
    // Never shrinks, so after a smaller build the tail still holds old vertices or indices;
    // primitiveCount keeps the draw to the part just written.
    if (list.size() < size) list.resize(size);
}

// The position of the attached mesh on that core mesh in the model's list
// (what the renderer access selects by), or -1.
int32_t attachedIndex(SkModel* model, int32_t coreMeshId) {
    SkMeshInstance* instance = model->mesh(coreMeshId);
    // -1 covers both a core mesh that is not attached and an instance missing from the list, so
    // callers need one test.
    if (instance == nullptr) return -1;
    const auto& list = model->meshList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == instance) return static_cast<int32_t>(i);
    return -1;
}

SkMeshPart* meshPart(SkModel* model, int32_t coreMeshId, int32_t submesh) {
    SkMeshInstance* instance = model->mesh(coreMeshId);
    return instance != nullptr ? instance->meshPart(submesh) : nullptr;
}

}  // namespace

CharRenderDatas::CharRenderDatas() {
    usage = 1;
    primitiveType = 2;
    indexed = true;
    format |= glrender::kStreamNormal;
    texCoordSize[0] = 2;
    updateTexCoordFlags(0);
    // -1 ends the palette, so fillPalette uploads nothing until a GPU build has run.
    std::fill(std::begin(palette_), std::end(palette_), -1);
    // This only picks the starting layout. A null name falls to the skinned branch like any name
    // other than "default", and the first build may still switch.
    const char* technique = Skin2Config::getInstance().GetTechName(kCharacterTechType);
    if (technique != nullptr && std::strcmp(technique, "default") == 0) {
        useSeparatePositions();
    } else {
        // One layout bit goes on as the other goes off. switchToCpu and switchToGpu each test a
        // single bit to see whether there is work, so the two must stay exclusive.
        format = (format | glrender::kStreamSkinned) & ~glrender::kStreamPosition;
        if (positionStream) positionStream->SetFormat(glrender::kStreamSkinned);
    }
}

void CharRenderDatas::attach(CharRenderOwner* owner, bool twoSets) {
    owner_ = owner;
    // The base's plain word names the same character, for code that only
    // sees RenderDatas.
    this->owner = owner;
    if (twoSets) {
        // Attaching again with the same choice leaves the existing second set untouched.
        if (!isTexUnitActive(1)) {
            texCoordSize[1] = 2;
            updateTexCoordFlags(1);
            texCoords2[1].resize(static_cast<size_t>(getVertexCount()));
            texCoordsChanged[1] = true;
        }
    } else if (isTexUnitActive(1)) {
        format &= ~glrender::TexCoordMask(1, 3);
        // The builds test this array for emptiness before writing the second set, so clearing it
        // also stops them from filling it.
        texCoords2[1].clear();
    }
}

void CharRenderDatas::addSubmesh(int32_t meshId, int32_t submesh) {
    // Duplicates are kept: a pair added twice is built twice and needs two removals.
    submeshes_.emplace_back(meshId, submesh);
    submeshesChanged_ = true;
}

void CharRenderDatas::removeSubmesh(int32_t meshId, int32_t submesh) {
    auto found = std::find(submeshes_.begin(), submeshes_.end(), std::make_pair(meshId, submesh));
    if (found == submeshes_.end()) return;
    submeshes_.erase(found);
    submeshesChanged_ = true;
}

void CharRenderDatas::switchToCpu() {
    if (format & glrender::kStreamPosition) return;
    // The vertex count is carried over to the new array, so it still matches the normals and
    // texture coordinates, which both layouts share.
    const size_t count = interleaved.size();
    useSeparatePositions();
    interleaved.clear();
    positions.resize(count);
    // The new positions are blank, and the two builds may skip different submeshes, so the indices
    // and texture coordinates cannot be reused either.
    submeshesChanged_ = true;
    // The streams were made for the other layout.
    releaseStreams();
}

void CharRenderDatas::switchToGpu() {
    if (format & glrender::kStreamSkinned) return;
    const size_t count = positions.size();
    format = (format | glrender::kStreamSkinned) & ~glrender::kStreamPosition;
    if (positionStream) positionStream->SetFormat(glrender::kStreamSkinned);
    positions.clear();
    interleaved.resize(count);
    // buildGpu returns early when no change is flagged; without this the freshly sized interleaved
    // array would be drawn blank.
    submeshesChanged_ = true;
    releaseStreams();
}

void CharRenderDatas::buildCpu() {
    switchToCpu();
    SkModel* model = owner_ != nullptr ? owner_->getSkModel() : nullptr;
    // The change flags stay as they are, so a pending rebuild still happens once there is a model.
    if (model == nullptr) {
        primitiveCount = 0;
        return;
    }
    const bool rebuild = lodChanged_ || submeshesChanged_;
    const bool unit1 = isTexUnitActive(1);
    SkRenderAccess access(model);
    // Vertices and indices written so far. A skipped submesh advances neither, so the next one
    // takes its place without a gap.
    size_t base = 0, corner = 0;
    for (const auto& [meshId, submesh] : submeshes_) {
        const int32_t attached = attachedIndex(model, meshId);
        if (attached < 0 || !access.selectPart(attached, submesh)) continue;
        const size_t n = static_cast<size_t>(access.vertexCount());
        const size_t faces = static_cast<size_t>(access.faceCount());
        // With 60000 vertices in place, a submesh of 6000 would reach 66000 and is left out, but a
        // later one of 5000 still fits. Exactly 65536 is allowed, as the highest index is then
        // 65535.
        if (base + n > kMaxVertices) {
            kernel::logInfo("[CharRenderDatas::buildCpu] more than %zu vertices; submesh (%d, %d) not drawn.\r\n",
                            kMaxVertices, meshId, submesh);
            continue;
        }
        // All growth comes before the element addresses are taken below, because a resize may move
        // the storage.
        growTo(positions, base + n);
        growTo(normals, base + n);
        growTo(texCoords2[0], base + n);
        if (unit1) growTo(texCoords2[1], base + n);
        // Engine axes already: the renderer access converts.
        access.verticesAndNormals(positions[base].m, normals[base].m);
        // Texture coordinates and faces do not depend on the pose, so they are rewritten only
        // after a change, unlike positions and normals.
        if (rebuild) {
            access.texCoords(0, texCoords2[0][base].m, 0);
            texCoordsChanged[0] = true;
            if (!texCoords2[1].empty()) {
                access.texCoords(1, texCoords2[1][base].m, 0);
                texCoordsChanged[1] = true;
            }
            growTo(indices, corner + 3 * faces);
            access.faces(indices.data() + corner);
            // Faces are numbered from the submesh's own first vertex. With base 100, index 5
            // becomes 105.
            if (base != 0)
                for (size_t i = corner; i < corner + 3 * faces; ++i) indices[i] = static_cast<uint16_t>(indices[i] + base);
            corner += 3 * faces;
            indicesChanged = true;
        }
        base += n;
    }
    positionsChanged = true;
    normalsChanged = true;
    boundStale = true;
    // Without a rebuild corner is still 0, so the count from the last rebuild has to stay.
    if (rebuild) primitiveCount = static_cast<int32_t>(corner / 3);
    lodChanged_ = submeshesChanged_ = false;
}

void CharRenderDatas::buildGpu() {
    // Must come before the test below, since a change of layout raises the flag that test reads.
    // Vertices here are unskinned, so a new pose alone needs no rebuild; it reaches the draw
    // through fillPalette.
    switchToGpu();
    if (!lodChanged_ && !submeshesChanged_) return;
    SkModel* model = owner_ != nullptr ? owner_->getSkModel() : nullptr;
    if (model == nullptr || model->skeleton() == nullptr) {
        primitiveCount = 0;
        return;
    }
    // One mark per bone of the skeleton: influences naming no bone are
    // skipped, as the skinning itself skips them.
    const uint32_t boneCount = static_cast<uint32_t>(model->skeleton()->boneCount());
    boneUsed_.assign(boneCount, 0);
    size_t vertexTotal = 0, cornerTotal = 0;
    // The first pass only marks bones and adds up sizes, so the limits are checked before any
    // vertex array is touched.
    for (const auto& [meshId, submesh] : submeshes_) {
        SkMeshPart* part = meshPart(model, meshId, submesh);
        if (part == nullptr) continue;
        const auto& vertices = part->part()->vertices();
        const size_t n = std::min(static_cast<size_t>(part->vertexCount()), vertices.size());
        for (size_t v = 0; v < n; ++v)
            for (const auto& influence : vertices[v].influences)
                if (static_cast<uint32_t>(influence.boneId) < boneCount) boneUsed_[size_t(influence.boneId)] = 1;
        vertexTotal += n;
        cornerTotal += 3 * static_cast<size_t>(part->faceCount());
    }
    int32_t used = 0;
    bool idOutOfRange = false;
    boneIndex_.assign(boneCount, 0);
    // Used bones are packed in ascending id order. If bones 3, 7 and 12 are in use, palette_
    // becomes 3, 7, 12, -1 and boneIndex_ maps 3 to 0, 7 to 1 and 12 to 2. Counting goes on past
    // the palette's size so that the log shows the real number.
    for (uint32_t id = 0; id < boneCount; ++id) {
        if (!boneUsed_[id]) continue;
        if (used < kPaletteEntries) palette_[used] = static_cast<int32_t>(id);
        if (used < 256) boneIndex_[id] = static_cast<uint8_t>(used);
        idOutOfRange = idOutOfRange || id >= 256;
        ++used;
    }
    if (used < kPaletteEntries) palette_[used] = -1;
    // 77 bones pass and 78 fail; a used bone with id 256 or above fails even when few bones are in
    // use.
    if (used > kMaxPaletteBones || idOutOfRange || vertexTotal > kMaxVertices) {
        if (vertexTotal > kMaxVertices)
            kernel::logError("[CharRenderDatas::buildGpu] %zu vertices do not fit 16-bit indices.\r\n", vertexTotal);
        else
            kernel::logError("BONE Error:: bone in use = %d.\r\n", used);
        // The whole list is dropped and the flags cleared, so the error is logged once and not on
        // each draw. Setting the same list again differs from the empty one and is tried anew.
        submeshes_.clear();
        palette_[0] = -1;
        primitiveCount = 0;
        lodChanged_ = submeshesChanged_ = false;
        return;
    }
    growTo(interleaved, vertexTotal);
    growTo(normals, vertexTotal);
    growTo(texCoords2[0], vertexTotal);
    if (isTexUnitActive(1)) growTo(texCoords2[1], vertexTotal);
    growTo(indices, cornerTotal);

    size_t base = 0, corner = 0;
    // The second pass must skip the same submeshes and compute the same n as the first, or base
    // and corner would run past the sizes reserved above.
    for (const auto& [meshId, submesh] : submeshes_) {
        SkMeshPart* part = meshPart(model, meshId, submesh);
        if (part == nullptr) continue;
        const SkCoreMeshPart& core = *part->part();
        const auto& vertices = core.vertices();
        const size_t n = std::min(static_cast<size_t>(part->vertexCount()), vertices.size());
        const auto& sets = core.texCoords();
        // A set may be shorter than the vertex list; vertices beyond it keep whatever the array
        // held.
        if (!sets.empty())
            for (size_t v = 0; v < n && v < sets[0].size(); ++v) texCoords2[0][base + v] = {sets[0][v].u, sets[0][v].v};
        if (sets.size() > 1 && !texCoords2[1].empty())
            for (size_t v = 0; v < n && v < sets[1].size(); ++v) texCoords2[1][base + v] = {sets[1][v].u, sets[1][v].v};
        for (size_t v = 0; v < n; ++v) {
            const SkCoreMeshPart::Vertex& source = vertices[v];
            InterleavedVertex& out = interleaved[base + v];
            out.position = {source.position.x, source.position.y, source.position.z};
            const auto& influences = source.influences;
            uint8_t first = 0;
            // Missing influences get weight 0 and repeat the first palette index, so each index
            // names an entry in range. With the palette 3, 7, 12, a vertex on bone 7 at 0.75 and
            // bone 12 at 0.25 gets indices 1, 2, 1, 1 and weights 0.75, 0.25, 0. A fourth
            // influence stores its index but not its weight.
            for (size_t k = 0; k < 4; ++k) {
                const bool present =
                    k < influences.size() && static_cast<uint32_t>(influences[k].boneId) < boneCount;
                const uint8_t index = present ? boneIndex_[size_t(influences[k].boneId)] : first;
                if (k == 0) first = index;
                out.paletteIndices[k] = k == 0 ? index : (present ? index : first);
                if (k < 3) out.weights[k] = present ? influences[k].weight : 0.0f;
            }
            normals[base + v] = {source.normal.x, source.normal.y, source.normal.z};
        }
        const size_t faces = static_cast<size_t>(part->faceCount());
        part->faces(indices.data() + corner);
        for (size_t i = corner; i < corner + 3 * faces; ++i) indices[i] = static_cast<uint16_t>(indices[i] + base);
        corner += 3 * faces;
        base += n;
    }
    indicesChanged = positionsChanged = normalsChanged = true;
    texCoordsChanged[0] = texCoordsChanged[1] = true;
    boundStale = true;
    primitiveCount = static_cast<int32_t>(corner / 3);
    lodChanged_ = submeshesChanged_ = false;
}

uint32_t CharRenderDatas::fillPalette() {
    // Sized for the full palette at once, 256 * 12 = 3072 floats, so later calls do not allocate
    // and the pointer handed to the program is valid even when the count is 0.
    paletteBuffer_.resize(static_cast<size_t>(kPaletteEntries) * kPaletteFloats);
    SkModel* model = owner_ != nullptr ? owner_->getSkModel() : nullptr;
    if (model == nullptr || model->skeleton() == nullptr) return 0;
    const SkModelSkeleton& skeleton = *model->skeleton();
    uint32_t count = 0;
    for (; count < static_cast<uint32_t>(kPaletteEntries) && palette_[count] >= 0; ++count) {
        // The palette may date from a skeleton with more bones; the upload then ends before the
        // first id the current one lacks.
        if (palette_[count] >= skeleton.boneCount()) break;
        const SkSkelBone& bone = *skeleton.bone(palette_[count]);
        const float* m = bone.skinMatrix().e;
        // A translation of (1, 2, 3) is uploaded as (1, 3, -2).
        const SkVec3& t = bone.skinTranslation();
        // Each triple turned from the skeleton's axes to the engine's
        // (x, z, -y): the three columns of the matrix, then the translation.
        const float entry[kPaletteFloats] = {m[0], m[2], -m[1], m[3], m[5], -m[4], m[6], m[8], -m[7], t.x, t.z, -t.y};
        std::memcpy(&paletteBuffer_[size_t(count) * kPaletteFloats], entry, sizeof entry);
    }
    // Counted in floats, not bones: three bones give 36.
    return count * kPaletteFloats;
}

void CharRenderDatas::Render(glrender::IRenderDevice* device) {
    buildCpu();
    RenderDatas::Render(device);
}

void CharRenderDatas::RenderRaw(glrender::IRenderDevice* device, Pass2* pass) {
    glrender::GPUProgram2* program = pass != nullptr ? pass->vertexProgram.get() : nullptr;
    if (program != nullptr) {
        // buildGpu decides which bones the palette lists, so it has to run before fillPalette
        // reads them, and both before the base class draws.
        buildGpu();
        const uint32_t floats = fillPalette();
        program->SetFloatArray("mPalette", paletteBuffer_.data(), floats);
    } else {
        buildCpu();
    }
    RenderDatas::RenderRaw(device, pass);
}

void CharRenderDatas::resetForPool() {
    // The first -1 ends the palette, so the entries behind it need no clearing.
    palette_[0] = -1;
    submeshes_.clear();
    // Nothing is left to build; the next user's addSubmesh or setSubmeshes raises the flag again.
    // The arrays keep their storage for that user, and owner_ stays until attach replaces it.
    lodChanged_ = submeshesChanged_ = false;
    primitiveCount = 0;
    material_.reset();
}

// ---- Materials through Lua ----

void CharRenderDatas::createSkin(const char* function, const char* caller, const char* name0, const char* name1,
                                 int32_t names) {
    kernel::guardedLuaCall(caller, [&](lua_State* L) {
        lua_getglobal(L, function);
        // Leaving before the skin is created is what keeps the old material when the constructor
        // is missing.
        if (!lua_isfunction(L, -1)) return;
        utils::AutoRef<Skin2> skin(kernel::l3Kernel_CreateObject("Skin2"));
        if (!skin) return;
        // Stored before the Lua call, so if the constructor fails the new skin stays in place, as
        // far as the script had set it up.
        material_.reset(skin.get());
        skin->_nType = kCharacterTechType;
        luabind::object table = luabind::newtable(L);
        if (Node* node = owner_ != nullptr ? owner_->getRenderNode() : nullptr) table["node"] = node;
        table["skin2"] = skin.get();
        table.push(L);
        // A null name is passed as an empty string, so the constructor still gets a string in that
        // position.
        lua_pushstring(L, name0 != nullptr ? name0 : "");
        if (names > 1) lua_pushstring(L, name1 != nullptr ? name1 : "");
        // The arguments are the table plus the names: two for a one-texture material, three for a
        // two-texture one.
        if (lua_pcall(L, 1 + names, 0, 0) != 0) kernel::logLuaCallError(L, caller);
    });
}

void CharRenderDatas::CreateSkinNormal(const char* texture) {
    createSkin("createSkin2_CharacterNormal", "CharRenderDatas::CreateSkinNormal", texture, nullptr, 1);
}

void CharRenderDatas::CreateSkinEffect(const char* texture0, const char* texture1) {
    createSkin("createSkin2_CharacterEffect", "CharRenderDatas::CreateSkinEffect", texture0, texture1, 2);
}

void CharRenderDatas::CreateSkinTexmap(const char* texMap) {
    createSkin("createSkin2_CharacterTexmap", "CharRenderDatas::CreateSkinTexmap", texMap, nullptr, 1);
}

void CharRenderDatas::CreateSkinSpecular(const char* texture0, const char* texture1) {
    createSkin("createSkin2_CharacterSpecular", "CharRenderDatas::CreateSkinSpecular", texture0, texture1, 2);
}

}  // namespace vexel::engine
