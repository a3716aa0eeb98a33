/*
 * Gives the grass soups their fixed cull distance and turns model quads into billboards that the
 * vertex stage expands. On the first cull with a loaded model, Nbbgrass converts each mesh through
 * buildBillboard and keeps the results in billboards_; later culls only refresh the skins and
 * queue those billboards. Billboard i belongs to mesh i and is drawn with Skin2 i, so the order of
 * the list matters.
 */
#include "engine/nodes/soup/GrassNodes.h"

#include <algorithm>

#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/VertexArray.h"

namespace vexel::engine {

// ---------------------------------------------------------------- Nwindgrass

void Nwindgrass::cull(kernel::l3Object* view, RenderQueue* queue) {
    // The distance must be in place before the base cull runs. With the flag at 0 nothing is
    // forced here and the soup's own handling applies.
    if (grass != 0) updateCullDistance();
    Npolygonsoup::cull(view, queue);
}

void Nwindgrass::updateCullDistance() {
    if (grass != 0) {
        autoCullDistance_ = kGrassCullDistance;
        return;
    }
    Npolygonsoup::updateCullDistance();
}

Nwindgrass::Nwindgrass_ScriptInterface::Nwindgrass_ScriptInterface()
    : ClassScriptInterface(Npolygonsoup::Npolygonsoup_ScriptInterface::instance()) {
    addAttribute(new NodeMemberAttribAcccessor<Nwindgrass, int32_t>("grass", &Nwindgrass::grass, int32_t(0)));
}

Nwindgrass::Nwindgrass_ScriptInterface* Nwindgrass::Nwindgrass_ScriptInterface::instance() {
    // Built on the first call, which also brings the parent interface into being before this one.
    static Nwindgrass_ScriptInterface instance;
    return &instance;
}

// ---------------------------------------------------------------- billboards

void buildBillboard(RenderDatas& s, RenderDatas& b) {
    // Set 0 keeps its two components; set 1 needs three, because it carries the sideways offset in
    // front of the source's own pair.
    b.texCoordSize[0] = 2;
    b.texCoordSize[1] = 3;
    b.useSeparatePositions();
    b.format |= glrender::kStreamNormal;
    b.updateTexCoordFlags(0);
    b.updateTexCoordFlags(1);

    // The billboard works on complete groups of four: 10 source vertices give kept = 8, and
    // vertices 8 and 9 are left out.
    const size_t n = s.positions.size();
    // Only whole quads are converted; a remainder is dropped.
    const size_t kept = n - n % 4;
    b.primitiveType = s.primitiveType;
    // The source array may be shorter than its positions, so the copy is capped by both sizes to
    // keep the end iterator inside it.
    b.normals.assign(s.normals.begin(), s.normals.begin() + std::min(s.normals.size(), kept));
    b.texCoords2[0].assign(s.texCoords2[0].begin(), s.texCoords2[0].begin() + std::min(s.texCoords2[0].size(), kept));
    if (s.primitiveType == 2 && !s.indices.empty()) {
        // Triangles that use a dropped vertex go with it.
        b.indices.clear();
        // With kept = 8, triangle (4, 5, 6) is copied and (6, 7, 8) is skipped. The loop condition
        // also ignores one or two stray indices at the end.
        for (size_t t = 0; t + 2 < s.indices.size(); t += 3) {
            const uint16_t* tri = &s.indices[t];
            if (tri[0] >= kept || tri[1] >= kept || tri[2] >= kept) continue;
            b.indices.insert(b.indices.end(), tri, tri + 3);
        }
        // Takes the smaller count, so a source that draws fewer triangles than its indices hold
        // does not start drawing more.
        b.primitiveCount = std::min(s.primitiveCount, int32_t(b.indices.size() / 3));
    } else if (s.indices.empty()) {
        // Plain vertices (a model too large for 16-bit indices) are drawn in
        // order: only primitives made of kept vertices.
        b.indices.clear();
        const int32_t v = int32_t(kept);
        int32_t most = 0;
        // Eight kept vertices allow 2 primitives of type 2, 6 of type 3 or 4, and 4 of type 5; any
        // other type stays at 0.
        if (s.primitiveType == 2) most = v / 3;
        else if (s.primitiveType == 3 || s.primitiveType == 4) most = std::max(v - 2, 0);
        else if (s.primitiveType == 5) most = v / 2;
        b.primitiveCount = std::min(s.primitiveCount, most);
    } else {
        // Other primitives cannot lose single triangles: one that uses a
        // dropped vertex leaves the billboard empty.
        const bool whole = std::all_of(s.indices.begin(), s.indices.end(), [kept](uint16_t i) { return i < kept; });
        b.indices = whole ? s.indices : std::vector<uint16_t>();
        b.primitiveCount = whole ? s.primitiveCount : 0;
    }
    // Indexed drawing needs indices to draw from.
    b.indexed = !b.indices.empty();
    // The source is marked as changed along with the billboard, so this function writes to both
    // arguments.
    for (RenderDatas* d : {&s, &b}) {
        d->indicesChanged = d->normalsChanged = true;
        d->texCoordsChanged[0] = d->texCoordsChanged[1] = true;
        d->markVerticesChanged();
    }

    b.positions.assign(kept, math::vec3(0.0f, 0.0f, 0.0f));
    b.texCoords3[1].assign(kept, math::vec3(0.0f, 0.0f, 0.0f));
    const std::vector<math::vec3>& p = s.positions;
    const std::vector<math::vec2>& t = s.texCoords2[1];
    // A source without texture set 1 reads zeros there.
    auto uv = [&t](size_t k) { return k < t.size() ? t[k] : math::vec2(0.0f, 0.0f); };
    for (size_t q = 0; q < kept; q += 4) {
        // Corners 0 and 1 span the width: x values 2 and 4 give a centre of 3 and a half width of
        // 1. The height comes from corner 1's y less the first component of corner 0's set 1.
        const float cx = (p[q].m[0] + p[q + 1].m[0]) * 0.5f;
        const float cy = p[q + 1].m[1] - uv(q).m[0];
        const float hw = (p[q + 1].m[0] - p[q].m[0]) * 0.5f;
        // Corners 0 and 3 lie on the left and 1 and 2 on the right, so source quads must list
        // their vertices in that order. For a half width of 1 the offsets are -1, 1, 1, -1.
        static constexpr float kSide[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
        for (size_t k = 0; k < 4; ++k) {
            // Only x and y collapse onto the centre; each corner keeps its own z.
            b.positions[q + k] = math::vec3(cx, cy, p[q + k].m[2]);
            const math::vec2 c = uv(q + k);
            b.texCoords3[1][q + k] = math::vec3(kSide[k] * hw, c.m[0], c.m[1]);
        }
    }
}

// ---------------------------------------------------------------- Nbbgrass

Nbbgrass::Nbbgrass() { setCollision(0); }

Nbbgrass::~Nbbgrass() { billboards_.clear(); }

void Nbbgrass::buildBillboards() {
    utils::AutoRef<CoreDrawable> core(getCoreDrawable());
    if (!core) return;
    const int32_t meshes = core->getGroupCount();
    billboards_.clear();
    billboards_.resize(size_t(std::max(meshes, 0)));
    for (int32_t i = 0; i < meshes; ++i) {
        auto billboard = std::make_unique<RenderDatas>();
        billboard->owner = this;
        // A mesh without data still gets an empty billboard, which keeps the later indices in step
        // with the skins.
        if (RenderDatas* source = core->getGroupRenderDatas(i)) buildBillboard(*source, *billboard);
        billboards_[size_t(i)] = std::move(billboard);
    }
}

void Nbbgrass::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    // Leaving here does not set billboardsBuilt_, so the build is tried again on a later cull.
    if (!load(view, getLoadPath()) || getCoreDrawable() == nullptr || !isDrawableBound()) return;
    if (!billboardsBuilt_) {
        buildBillboards();
        billboardsBuilt_ = true;
    }
    applySkinPairs(view);
    rebuildSkin2s();
    // Tested only after the build and skin steps, so a cull without a queue still prepares them.
    if (queue == nullptr) return;
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    const int32_t layer = getRenderOrder() == 0 ? 1 : 0;
    const auto& skins = getSkin2s();
    const mat44& projection = queue->getProjection();
    // Stops at the shorter list, as the number of skins need not equal the number of meshes.
    for (size_t i = 0; i < billboards_.size() && i < skins.size(); ++i) {
        if (!skins[i]) continue;
        // The queue receives plain pointers; billboards_ and the skin list keep ownership.
        queue->push(device, layer, billboards_[i].get(), worldMatrix_, projection, this, skins[i].get(), 1);
    }
}

}  // namespace vexel::engine
