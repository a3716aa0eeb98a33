/*
 * Keeps a table of projected materials and draws each active one over a frame that a main camera
 * has finished. View::renderOne calls renderAll, which hands every active slot to draw. There the
 * projector's matrix goes into the material's texture maps, the scene is culled again into the
 * camera's own queue, and View::render draws that queue. Camera and queue are borrowed, so draw
 * saves their settings first and puts them back afterwards. Removing a slot only marks it free, so
 * the ids of the others stay valid.
 */
#include "engine/scene/view/ProjectedTextureManager.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/view/View.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapGroup.h"

namespace vexel::engine {

ProjectedTextureManager& ProjectedTextureManager::getInstance() {
    static ProjectedTextureManager manager;
    return manager;
}

// Solves the matrix for the planes it was built from. With near 1 and far 101 a perspective matrix
// has -1.01 in elements 10 and 14, so near is -1.01 / -1.01 = 1 and far is -1.01 / -0.01 = 101.
// Elements 0, 5 and 10 are divisors and must not be zero.
ProjectedTextureManager::Frustum ProjectedTextureManager::frustumOf(const mat44& projection) {
    const float* p = projection.m;
    Frustum f;
    f.perspective = p[11] < 0.0f;
    // The cameras' matrices map depth to 0..1: near from P14 / P10 in both
    // forms.
    if (f.perspective) {
        f.nearZ = p[14] / p[10];
        f.farZ = p[14] / (p[10] + 1.0f);
        f.left = (p[8] - 1.0f) * f.nearZ / p[0];
        f.right = (p[8] + 1.0f) * f.nearZ / p[0];
        f.bottom = (p[9] - 1.0f) * f.nearZ / p[5];
        f.top = (p[9] + 1.0f) * f.nearZ / p[5];
    } else {
        // Without a divide by depth the edges lie where x * p[0] + p[12] reaches -1 and 1. For
        // edges -2 and 6, p[0] is 0.25 and p[12] is -0.5, which gives -0.5 / 0.25 = -2 and 1.5 /
        // 0.25 = 6.
        f.left = (-1.0f - p[12]) / p[0];
        f.right = (1.0f - p[12]) / p[0];
        f.bottom = (-1.0f - p[13]) / p[5];
        f.top = (1.0f - p[13]) / p[5];
        f.nearZ = p[14] / p[10];
        f.farZ = (p[14] - 1.0f) / p[10];
    }
    return f;
}

int32_t ProjectedTextureManager::add(const mat44& pose, const mat44& projection, Skin* material, bool once) {
    size_t index = 0;
    while (index < slots_.size() && slots_[index].active) ++index;
    // Growing the vector can move every slot, so a pointer from getSlot must not be kept across
    // add.
    if (index == slots_.size()) slots_.emplace_back();
    Slot& slot = slots_[index];
    slot.pose = pose;
    slot.projection = projection;
    slot.material.reset(material);
    slot.once = once;
    slot.active = true;
    return static_cast<int32_t>(index) + 1;
}

void ProjectedTextureManager::remove(int32_t id) {
    if (id < 1 || id > getSlotCount()) return;
    Slot& slot = slots_[static_cast<size_t>(id - 1)];
    if (!slot.active) return;
    slot.material.reset();
    slot.active = false;
}

const ProjectedTextureManager::Slot* ProjectedTextureManager::getSlot(int32_t id) const {
    return id >= 1 && id <= getSlotCount() ? &slots_[static_cast<size_t>(id - 1)] : nullptr;
}

int32_t ProjectedTextureManager::renderAll(View* view, Camera* camera) {
    if (view == nullptr || camera == nullptr) return getSlotCount();
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].active) draw(slots_[i], view, camera);
        // A slot freed earlier may still have its once flag set; remove ignores it because it is
        // no longer active.
        if (slots_[i].once) remove(static_cast<int32_t>(i) + 1);
    }
    return getSlotCount();
}

void ProjectedTextureManager::draw(Slot& slot, View* view, Camera* camera) {
    Skin* material = slot.material.get();
    glrender::IRenderDevice* device = view->getDevice();
    if (material == nullptr || device == nullptr) return;

    // World -> projector clip space, handed to every map of the material.
    mat44 textureMatrix = slot.pose;
    textureMatrix.invert44();
    textureMatrix.postMultiply(slot.projection);
    for (int32_t g = 0; g < material->getTexMapGroupCount(); ++g) {
        glrender::TexMapGroup* group = material->getTexMapGroup(g);
        if (group == nullptr) continue;
        for (uint32_t layer = 0; layer < group->GetLayerCount(); ++layer) {
            const char* name = group->GetLayerName(layer);
            glrender::ITexMap* map = name != nullptr ? device->LookupTexMap(name) : nullptr;
            if (map == nullptr) continue;
            // Maps are found by layer name, so slots may share one; the matrix is therefore
            // written anew right before each draw.
            std::copy(std::begin(textureMatrix.m), std::end(textureMatrix.m), map->projectorMatrix);
            map->projective = 1;
        }
    }

    // A copy of the camera (sharing its queue) placed at the projector and
    // culling with exactly the projection's matrix.
    Camera projector(*camera);
    projector.setMatrix(slot.pose);
    const Frustum frustum = frustumOf(slot.projection);
    projector.left = frustum.left, projector.right = frustum.right;
    projector.bottom = frustum.bottom, projector.top = frustum.top;
    projector.nearZ = frustum.nearZ, projector.farZ = frustum.farZ;
    projector.perspective = frustum.perspective;
    projector.setProjectionMatrix(slot.projection);

    // Clip plane 0 through the projector, facing along its forward
    // direction flattened to the ground; given in world space.
    const float* pose = slot.pose.m;
    // For a projector at z = 5 looking along (0, -0.8, -0.6), nz becomes -1 and d becomes 5: a
    // point at z = 3 gives 2 and is kept, one at z = 7 gives -2 and is cut. A projector looking
    // straight down has length 0 and skips the division.
    float nx = -pose[8], nz = -pose[10];
    const float length = std::sqrt(nx * nx + nz * nz);
    if (length > 0.0f) nx /= length, nz /= length;
    const float d = -(pose[12] * nx + pose[14] * nz);
    device->PushMatrix(1);
    device->PushMatrix(0);
    mat44 identity;
    identity.setIdentity();
    device->SetTransform(1, &identity);
    device->SetTransform(0, &camera->getMatrix());
    const bool clipWasEnabled = device->IsClipPlaneEnabled(0);
    float kept[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const bool clipKept = device->GetClipPlane(0, kept[0], kept[1], kept[2], kept[3]);
    device->SetClipPlane(0, nx, 0.0f, nz, d);
    device->EnableClipPlane(0, true);
    device->PopMatrix(0);
    device->PopMatrix(1);

    // The camera's override mode: the projector culls, the projection's
    // material replaces every item's own, the frame is not cleared.
    RenderQueue* queue = camera->getRenderQueue();
    Camera* keptAlternate = queue->alternateCamera;
    const int32_t keptCullFlags = queue->cullFlags;
    const int32_t keptMask = camera->getPassMask();
    const int32_t keptItemFlags = camera->getItemFlags();
    const bool keptSkinOverride = camera->skinOverride;
    kernel::ObjectRef keptSkin = camera->overrideSkin;
    const bool keptClearColour = camera->clearColour, keptClearDepth = camera->clearDepth;

    // The mask must be non-zero before view->render below: renderOne calls renderAll for mask 0,
    // so the pass would otherwise start itself again without end.
    camera->setPassMask(kPassMask);
    camera->setItemFlags(kItemFlags);
    camera->setSkinOverride(true);
    camera->setOverrideSkin(material);
    camera->clearColour = camera->clearDepth = false;
    camera->resetQueue();
    // Points at a local object, so it must be set back before this method returns. It is set
    // before cullInto, which has to see the scene from the projector.
    queue->alternateCamera = &projector;
    queue->cullFlags = keptCullFlags | 1;
    Node* scene = camera->getSceneRoot() != nullptr ? camera->getSceneRoot() : view->getRootNode();
    camera->cullInto(scene, device);
    device->SetPolygonOffset(kDepthBias);
    device->EnablePolygonOffset(true);
    view->render(camera);

    device->EnablePolygonOffset(false);
    camera->setSkinOverride(keptSkinOverride);
    camera->setOverrideSkin(keptSkin.get());
    camera->setItemFlags(keptItemFlags);
    camera->setPassMask(keptMask);
    camera->clearColour = keptClearColour;
    camera->clearDepth = keptClearDepth;
    queue->alternateCamera = keptAlternate;
    queue->cullFlags = keptCullFlags;
    if (clipKept) device->SetClipPlane(0, kept[0], kept[1], kept[2], kept[3]);
    device->EnableClipPlane(0, clipWasEnabled);
}

}  // namespace vexel::engine
