/*
 * Gives water surfaces their materials and draws the refraction and reflection images those
 * materials sample. Within a frame, beginFrame comes first, then registerWater collects surfaces,
 * prepare groups them by plane into contexts and culls the scene for both images, and renderImages
 * draws what was culled. Contexts outlive the frame, so their textures, cameras and skins are
 * reused; inUse_ tells how many of them, counted from the front, belong to the current frame. The
 * materials themselves are filled in by Lua functions. clear gives the textures back to the
 * device.
 */
#include "engine/scene/view/WaterManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/scene/graph/Node.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/skins/Skin2.h"
#include "engine/scene/view/View.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/texture/ITexture.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

void bindSkinLoadTable(Skin2* skin);

namespace {

// Exact comparison, without tolerance: surfaces share a context only when their four plane values
// are equal, so a tiny height difference costs another pair of images.
bool samePlane(const float a[4], const float b[4]) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// Calls the Lua global `name` with the material bound as
// "vexel_load".skin2, when it is a function; a Lua error is logged under
// the caller's name.
template <class... A>
void callWaterScript(const char* name, const char* caller, Skin2* skin, const A&... args) {
    kernel::guardedLuaCall(caller, [&](lua_State* L) {
        const luabind::object function = luabind::globals(L)[name];
        // A script that doesn't define the function is no error: the skin just stays as it was.
        if (luabind::type(function) != LUA_TFUNCTION) return;
        bindSkinLoadTable(skin);
        luabind::call_function<void>(function, args...);
    });
}

// Points of a view-space polygon whose signed distance beyond the near
// plane (-z - near) is at least kNearMargin; at most one point more than
// it had.
constexpr float kNearMargin = 0.001f;

// Walks the polygon's edges, keeping points in front and adding one where an edge crosses the
// limit. With nearZ 1, a point at z = -3 has distance 1.999 and stays; one at z = -0.5 is dropped.
std::vector<vec3> clipAgainstNear(const vec3* points, int count, float nearZ) {
    std::vector<vec3> out;
    auto distance = [nearZ](const vec3& p) { return -p.m[2] - nearZ - kNearMargin; };
    for (int i = 0; i < count; ++i) {
        const vec3& current = points[i];
        const vec3& next = points[(i + 1) % count];
        const float dc = distance(current), dn = distance(next);
        if (dc >= 0.0f) out.push_back(current);
        if ((dc >= 0.0f) != (dn >= 0.0f)) {
            // The signs differ here, so the divisor can't be zero. For dc = 3 and dn = -1, t is
            // 0.75, three quarters of the way to the next point.
            const float t = dc / (dc - dn);
            out.emplace_back(current.m[0] + t * (next.m[0] - current.m[0]),
                             current.m[1] + t * (next.m[1] - current.m[1]),
                             current.m[2] + t * (next.m[2] - current.m[2]));
        }
    }
    return out;
}

// The reflection through the plane a*x + b*y + c*z + d = 0 (unit normal).
mat44 reflectionThrough(const float p[4]) {
    // Stored by columns, with the translation in elements 12 to 14. For the plane y = 5, given as
    // (0, 1, 0, -5), element 5 becomes -1 and element 13 becomes 10, so a point at y = 7 lands at
    // y = 3.
    mat44 m;
    const float n[3] = {p[0], p[1], p[2]};
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) m.m[row + 4 * column] = (row == column ? 1.0f : 0.0f) - 2.0f * n[row] * n[column];
        m.m[3 + 4 * column] = 0.0f;
    }
    for (int row = 0; row < 3; ++row) m.m[12 + row] = -2.0f * p[3] * n[row];
    m.m[15] = 1.0f;
    return m;
}

}  // namespace

// ---- materials of a context ----

Skin2* WaterManager::context::addSkin() {
    utils::AutoRef<Skin2> skin(kernel::l3Kernel_CreateObject("Skin2"));
    if (skin) {
        skin->_nType = kWaterType;
        skin->_nCollideMask = 9;
        // The scripts sample the images by the names the device gave them.
        const std::string refractionOwn = refraction ? refraction->GetName() : "";
        const std::string reflectionOwn = reflection ? reflection->GetName() : "";
        callWaterScript("createSkin2_Water", "WaterManager::context::addSkin", skin.get(), refractionOwn,
                        reflectionOwn);
    }
    // The slot is added even when the skin could not be created; getSkin then returns null for it.
    skins.push_back(WaterSkinSlot{false, vec4(1.0f, 1.0f, 1.0f, 1.0f), skin});
    return skin.get();
}

// Used slots form an unbroken run at the front, because prepare frees them together and they are
// taken in order. The search may therefore stop at the first free slot without missing an equal
// colour behind it. Colours A, B, A take slot 0, slot 1, then slot 0 again.
Skin2* WaterManager::context::getSkin(const vec4& colour) {
    WaterSkinSlot* taken = nullptr;
    for (WaterSkinSlot& slot : skins) {
        if (!slot.used) {
            taken = &slot;
            break;
        }
        if (slot.colour.m[0] == colour.m[0] && slot.colour.m[1] == colour.m[1] && slot.colour.m[2] == colour.m[2] &&
            slot.colour.m[3] == colour.m[3])
            return slot.skin.get();
    }
    if (taken == nullptr) {
        addSkin();
        taken = &skins.back();
    }
    taken->used = true;
    taken->colour = colour;
    // A reused slot may still carry another colour from an earlier frame, so the script sets it
    // each time the slot is taken.
    if (taken->skin) callWaterScript("setWaterSkin2Color", "WaterManager::context::getSkin", taken->skin.get(), colour);
    return taken->skin.get();
}

// ---- the manager ----

WaterManager& WaterManager::getInstance() {
    static WaterManager instance;
    return instance;
}

WaterManager::WaterManager() = default;

WaterManager::~WaterManager() = default;

// Switches the image work on or off by the technique chosen for water skins. Without it prepare
// still hands out skins, but no cameras are set up and nothing is drawn.
bool WaterManager::imagesWanted() {
    const char* name = Skin2Config::getInstance().GetTechName(kWaterType);
    return name != nullptr && std::strcmp(name, kImageTechnique) == 0;
}

// Ignores null and nodes that are not water surfaces. A node registered twice in a frame keeps its
// first plane.
void WaterManager::registerWater(const float plane[4], Node* node) {
    auto* surface = dynamic_cast<IWaterSurface*>(node);
    if (surface == nullptr) return;
    for (const WaterEntry& entry : entries_)
        if (entry.node.get() == node) return;
    WaterEntry entry;
    entry.node.reset(node);
    entry.surface = surface;
    std::copy_n(plane, 4, entry.plane);
    entries_.push_back(std::move(entry));
}

void WaterManager::beginFrame() {
    inUse_ = 0;
    entries_.clear();
}

// Without a device the images stay null, and setUpCameras tries again later. The device is
// remembered because clear has to release the textures through it.
void WaterManager::createImages(context& c, glrender::IRenderDevice* device, bool named) {
    if (device == nullptr) return;
    device_.reset(device);
    c.refraction = device->AllocateTexture(named ? c.refractionName.c_str() : nullptr, nullptr, kImageSize,
                                           kImageSize, 1, kImageFormat, kImageFlags);
    c.reflection = device->AllocateTexture(named ? c.reflectionName.c_str() : nullptr, nullptr, kImageSize,
                                           kImageSize, 1, kImageFormat, kImageFlags);
}

void WaterManager::createContext(glrender::IRenderDevice* device) {
    auto c = std::make_unique<context>();
    // The index is the count before adding, so texture names differ between contexts: the third
    // one gets the suffix 2.
    const int index = int(contexts_.size());
    char name[64];
    std::snprintf(name, sizeof name, "%s_refl_%d", kTexturePrefix, index);
    c->reflectionName = name;
    std::snprintf(name, sizeof name, "%s_refr_%d", kTexturePrefix, index);
    c->refractionName = name;
    createImages(*c, device, false);
    c->reflectionCamera.setViewport(0, 0, kImageSize, kImageSize);
    c->refractionCamera.setViewport(0, 0, kImageSize, kImageSize);
    c->reflectionCamera.setPassMask(1);
    c->reflectionCamera.setItemFlags(1);
    c->refractionCamera.setPassMask(2);
    c->refractionCamera.setItemFlags(2);
    contexts_.push_back(std::move(c));
}

// Surfaces with planes P, Q, P get contexts 0, 1, 0, and the bound of context 0 grows to cover
// both of its surfaces.
void WaterManager::prepare(View* view, Camera* camera) {
    inUse_ = 0;
    glrender::IRenderDevice* device = view ? view->getDevice() : nullptr;
    for (size_t i = 0; i < entries_.size(); ++i) {
        WaterEntry& entry = entries_[i];
        const Box bound = entry.node->getWorldBound(nullptr);
        const vec4 colour = entry.surface->getWaterColour();
        context* match = nullptr;
        for (int32_t k = 0; k < inUse_ && match == nullptr; ++k) {
            if (samePlane(contexts_[size_t(k)]->plane, entry.plane)) {
                match = contexts_[size_t(k)].get();
                entry.context = k;
                match->bound.merge(bound);
            }
        }
        if (match == nullptr) {
            // Grows the pool only when all existing contexts are taken in this frame.
            if (inUse_ == int32_t(contexts_.size())) createContext(device);
            entry.context = inUse_;
            match = contexts_[size_t(inUse_++)].get();
            std::copy_n(entry.plane, 4, match->plane);
            match->bound = bound;
            // Freed once, when the context is first claimed in the frame; doing it for each
            // surface would let a later colour overwrite a skin already given out.
            for (WaterSkinSlot& slot : match->skins) slot.used = false;
        }
        entry.surface->setWaterSkin(match->getSkin(colour));
    }
    if (!imagesWanted() || view == nullptr || camera == nullptr) return;
    for (int32_t k = 0; k < inUse_; ++k) setUpCameras(view, *camera, *contexts_[size_t(k)]);
}

// Finds the screen rectangle the water covers, aims a narrow camera at it for culling, then fills
// the queues of both passes. The early returns leave the pass cameras as they were.
void WaterManager::setUpCameras(View* view, Camera& camera, context& c) {
    if (!c.reflection) createImages(c, view->getDevice(), true);
    const mat44 world = camera.getMatrix();
    const mat44& viewMatrix = camera.getViewMatrix();
    const mat44 projection = camera.getProjectionMatrix();
    const float nearZ = camera.getNear(), farZ = camera.getFar();

    // The water rectangle at the height of the bound's centre, in view space.
    const vec3& centre = c.bound.centre;
    const vec3& half = c.bound.halfExtent;
    const float y = centre.m[1];
    const vec3 corners[4] = {vec3(centre.m[0] - half.m[0], y, centre.m[2] - half.m[2]),
                             vec3(centre.m[0] + half.m[0], y, centre.m[2] - half.m[2]),
                             vec3(centre.m[0] + half.m[0], y, centre.m[2] + half.m[2]),
                             vec3(centre.m[0] - half.m[0], y, centre.m[2] + half.m[2])};
    vec3 inView[4];
    for (int i = 0; i < 4; ++i) inView[i] = viewMatrix.transformPoint44(corners[i]);
    // Clipping must come before the division by depth below, which would fail or flip sign for
    // points at or behind the eye.
    const std::vector<vec3> clipped = clipAgainstNear(inView, 4, nearZ);
    if (clipped.empty()) return;  // behind the camera

    // Every point moved along its eye ray to one depth, then projected:
    // the water's rectangle on the screen.
    const float k = -(nearZ + farZ) / 2.0f;
    float xmin = 99999.0f, xmax = -99999.0f, ymin = 99999.0f, ymax = -99999.0f;
    for (const vec3& p : clipped) {
        const float s = k / p.m[2];
        const vec3 screen = projection.transformPoint44(vec3(p.m[0] * s, p.m[1] * s, p.m[2] * s));
        xmin = std::min(xmin, screen.m[0]), xmax = std::max(xmax, screen.m[0]);
        ymin = std::min(ymin, screen.m[1]), ymax = std::max(ymax, screen.m[1]);
    }
    xmin = std::clamp(xmin, -1.0f, 1.0f), xmax = std::clamp(xmax, -1.0f, 1.0f);
    ymin = std::clamp(ymin, -1.0f, 1.0f), ymax = std::clamp(ymax, -1.0f, 1.0f);
    // A rectangle wholly to one side collapses onto the border when clamped: x from 1.2 to 1.8
    // becomes 1 to 1 and is rejected here.
    if (xmin >= 1.0f || xmax <= -1.0f || ymin >= 1.0f || ymax <= -1.0f) return;  // off screen

    // Half the rectangle's size is also its share of the screen, as the screen spans -1 to 1.
    // Water from -0.5 to 0.5 gives 0.5, which halves the culling frustum.
    const float sx = (xmax - xmin) / 2.0f, sy = (ymax - ymin) / 2.0f;
    mat44 unproject = projection;
    unproject.invertFull44();
    const vec4 eyePoint = unproject.transformVec4(vec4(xmin + sx, ymin + sy, 0.5f, 1.0f));
    const vec4 target = world.transformVec4(eyePoint);
    // The unprojected point has not been divided by w yet; that happens in the look-at call, and a
    // zero w is replaced by 1.
    const float w = target.m[3] != 0.0f ? target.m[3] : 1.0f;
    mat44 look;
    look.MakeLookAt(world.m[12], world.m[13], world.m[14], target.m[0] / w, target.m[1] / w, target.m[2] / w,
                    world.m[4], world.m[5], world.m[6]);

    // Culled with the narrow frustum, drawn with the main camera's matrices.
    auto place = [&](Camera& pass) {
        pass.setMatrix(look);
        pass.setProjectionBounds(camera.isPerspective(), camera.getLeft() * sx, camera.getRight() * sx,
                                 camera.getBottom() * sy, camera.getTop() * sy, nearZ, farZ);
        pass.setProjectionOverride(true);
        pass.setOverrideProjection(projection);
        pass.setCameraOverride(true);
        pass.setOverrideCamera(world);
    };
    place(c.refractionCamera);
    view->cullCameras(&c.refractionCamera, nullptr);

    // The mirrored scene: the view's root culled under the reflection
    // through the plane, as a pass camera without a scene root of its own
    // is culled by the view.
    place(c.reflectionCamera);
    c.mirror = reflectionThrough(c.plane);
    sceneSettings().nodeFrameCounter = 0;
    // Items left from a cull that was never drawn must not join this frame's reflection.
    c.reflectionCamera.resetQueue();
    c.reflectionCamera.cullPlacedInto(view->getRootNode(), view->getDevice(), c.mirror, c.mirroredCamera);
}

// Needs prepare to have run for this frame, since it draws the queues filled there.
void WaterManager::renderImages(View* view) {
    if (view == nullptr || !imagesWanted()) return;
    glrender::IRenderDevice* device = view->getDevice();
    if (device == nullptr) return;
    for (int32_t k = 0; k < inUse_; ++k) {
        context& c = *contexts_[size_t(k)];
        // Without its targets a context would draw into the frame itself.
        if (!c.refraction || !c.reflection) continue;
        glrender::ITexture* kept = device->GetRenderTarget();
        device->SetRenderTarget(c.refraction.get());
        // Only what lies below the surface, or less than 0.1 above it.
        device->SetClipPlane(0, -c.plane[0], -c.plane[1], -c.plane[2], 0.1f - c.plane[3]);
        device->EnableClipPlane(0, true);
        view->render(&c.refractionCamera);
        // The mirrored scene turns its triangles round.
        device->SetRenderTarget(c.reflection.get());
        device->FlipFrontFace();
        view->render(&c.reflectionCamera);
        // The second flip restores the winding for whatever is drawn next.
        device->FlipFrontFace();
        device->SetRenderTarget(kept);
        device->EnableClipPlane(0, false);
        // Emptied after drawing, so a context whose setup returns early next frame doesn't repeat
        // old items.
        c.reflectionCamera.resetQueue();
        c.refractionCamera.resetQueue();
    }
}

// Tests the world box of each registered surface, extended downwards by its depth; borders count
// as inside. A flat surface at y = 5 with depth 3 covers y from 2 to 5.
bool WaterManager::isInside(const vec3& point) {
    for (const WaterEntry& entry : entries_) {
        const Box box = entry.node->getWorldBound(nullptr);
        const float* c = box.centre.m;
        const float* h = box.halfExtent.m;
        const float depth = entry.surface->getWaterDepth();
        if (point.m[0] >= c[0] - h[0] && point.m[0] <= c[0] + h[0] && point.m[2] >= c[2] - h[2] &&
            point.m[2] <= c[2] + h[2] && point.m[1] <= c[1] + h[1] && point.m[1] >= c[1] - h[1] - depth)
            return true;
    }
    return false;
}

void WaterManager::clear() {
    inUse_ = 0;
    entries_.clear();
    for (auto& c : contexts_) {
        for (auto* texture : {&c->reflection, &c->refraction}) {
            // Textures must be released before the references to them and to the device are
            // dropped.
            if (*texture && device_) device_->ReleaseTexture(texture->get());
            *texture = nullptr;
        }
    }
    contexts_.clear();
    device_ = nullptr;
}

}  // namespace vexel::engine
