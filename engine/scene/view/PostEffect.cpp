/*
 * Runs full-screen filters over the finished frame. PostEffectQueue keeps the effects sorted by
 * order, and its apply copies the frame into a power-of-two texture before each one, so every
 * filter sees the result of those before it. A filter calls back into its owner: setTarget places
 * the quad, setQuadTexture binds the copy, drawQuad draws. These callbacks rely on the device and
 * viewport that the queue's apply stores first.
 */
#include "engine/scene/view/PostEffect.h"

#include <algorithm>
#include <cstring>

#include "engine/scene/graph/Node.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/VertexArray.h"
#include "glrender/texture/ITexture.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

namespace {

// createEffect and destroyEffect are registered as a pair for the same T, which is what makes the
// static_cast before the delete valid.
template <class T>
kernel::l3Object* createEffect() {
    return new T;
}
template <class T>
void destroyEffect(kernel::l3Object* object) {
    delete static_cast<T*>(object);
}

// A null name on either side counts as no match, so looking up a null class name finds nothing.
bool sameName(const kernel::l3Object* object, const char* className) {
    const char* name = object->getClassName();
    return name != nullptr && className != nullptr && std::strcmp(name, className) == 0;
}

}  // namespace

// Returns the smallest power of two not below n: 0 gives 1, 800 gives 1024, 1024 stays 1024.
// Anything above 2^30 gives 2^31, the largest that fits.
uint32_t nextPowerOfTwo(uint32_t n) {
    for (uint32_t i = 0; i < 31; ++i)
        if ((uint32_t(1) << i) >= n) return uint32_t(1) << i;
    return uint32_t(1) << 31;
}

// ---- filters ----

void PostEffectCommon::apply(glrender::IRenderDevice* device) {
    // remove and clearEffects set owner to null, so an effect taken out during the queue's run
    // does nothing when its turn comes.
    if (owner == nullptr || device == nullptr) return;
    // The material is built on first use and kept; while it is still null, each later call tries
    // again.
    if (!skin) Skin2::CreateSkin2(skin, kConstructor, 0, nullptr, nullptr);
    Technique2* technique = skin ? skin->getTech(techniqueName()) : nullptr;
    Pass2* pass = technique ? technique->getPass(0) : nullptr;
    if (pass == nullptr) return;
    // No target and no rectangle means the quad covers the whole stored viewport.
    owner->setTarget(nullptr, nullptr, 0.5f);
    static const RenderItem noItem;
    pass->prepare(nullptr, nullptr);
    pass->apply(noItem);
    // The frame goes to stage 0 after the pass's own textures, so a script
    // stage without a texture cannot unbind it. Only the viewport's corner
    // of the power-of-two copy holds the frame.
    const int32_t* viewport = owner->getViewport();
    // An 800 x 600 frame in a 1024 x 1024 copy gives texture coordinates up to 800 / 1024 =
    // 0.78125 and 600 / 1024 = 0.5859375.
    const int32_t used[4] = {0, 0, viewport[2], viewport[3]};
    owner->setQuadTexture(0, owner->getCopyTexture(), used);
    // Filters read neighbouring texels: at the frame's edges they must read
    // the edge again, never the opposite edge.
    for (int32_t axis = 0; axis < 2; ++axis)
        device->SetTextureWrapping(owner->getCopyTexture(), axis, glrender::WRAP_CLAMPTOEDGE, false);
    owner->drawQuad(pass);
}

// ---- queue ----

PostEffectQueue::PostEffectQueue(RenderQueue* owner) : renderQueue(owner) {}

PostEffectQueue::~PostEffectQueue() {
    quad.reset();
    effects.clear();
    releaseCopyTexture();
    device = nullptr;
}

// Returns 0 in every case, including a duplicate or a failed creation; use find to learn whether
// the effect is present. Each class can be in the queue once.
int32_t PostEffectQueue::addPostEffect(const char* className) {
    if (find(className) != nullptr) return 0;
    utils::AutoRef<PostEffect> effect(className ? kernel::l3Kernel_CreateObject(className) : nullptr);
    if (!effect) {
        // The factory made an object of another kind, or none.
        kernel::logError("[PostEffectQueue::addPostEffect] create %s failed.\r\n", className ? className : "");
        return 0;
    }
    effect->owner = this;
    // The order is read once and stored in the entry, so a later change in the effect does not
    // move it.
    const int32_t order = effect->order();
    // After every effect of the same order: scripts that add two filters of
    // equal order get both, drawn in the order they were added.
    auto at = std::upper_bound(effects.begin(), effects.end(), order,
                               [](int32_t value, const Entry& entry) { return value < entry.order; });
    // With orders 1, 2, 2, 5 in the queue, a new effect of order 2 goes in at index 3, just before
    // the 5.
    effects.insert(at, Entry{order, effect});
    return 0;
}

PostEffect* PostEffectQueue::find(const char* className) const {
    for (const Entry& entry : effects)
        if (sameName(entry.effect.get(), className)) return entry.effect.get();
    return nullptr;
}

void PostEffectQueue::remove(const char* className) {
    for (auto it = effects.begin(); it != effects.end(); ++it) {
        if (sameName(it->effect.get(), className)) {
            // The effect may outlive its entry, for instance in the list that apply walks, so its
            // link to the queue is cut before the erase. Stopping at the first match is enough, as
            // addPostEffect admits no duplicates.
            it->effect->owner = nullptr;
            effects.erase(it);
            return;
        }
    }
}

void PostEffectQueue::clearEffects() {
    for (Entry& entry : effects) entry.effect->owner = nullptr;
    effects.clear();
}

void PostEffectQueue::clear() {
    // Effects go first, then the texture, then the device pointer. The quad's geometry is kept for
    // the next apply.
    clearEffects();
    releaseCopyTexture();
    device = nullptr;
}

std::vector<PostEffect*> PostEffectQueue::getEffects() const {
    // The pointers are in drawing order and add no references; they are good only while the
    // effects stay in the queue.
    std::vector<PostEffect*> out;
    for (const Entry& entry : effects) out.push_back(entry.effect.get());
    return out;
}

void PostEffectQueue::releaseCopyTexture() {
    // The texture goes back through the device that allocated it, which may differ from the one
    // now in use.
    glrender::ReleaseHeldTexture(copyTextureDevice, copyTexture);
    copyTextureDevice = nullptr;
}

void PostEffectQueue::buildQuad() {
    // Corners run top left, bottom left, bottom right, top right, and the fan makes triangles
    // 0-1-2 and 0-2-3. setTarget and setQuadTexture rewrite positions and coordinates in this same
    // order, so all three must change together.
    quad.useSeparatePositions();
    quad.positions = {vec3(-1.0f, 1.0f, 0.5f), vec3(-1.0f, -1.0f, 0.5f), vec3(1.0f, -1.0f, 0.5f),
                      vec3(1.0f, 1.0f, 0.5f)};
    quad.positionsChanged = true;
    quad.boundStale = true;
    quad.texCoordSize[0] = 2;
    quad.updateTexCoordFlags(0);
    quad.texCoords2[0] = {math::vec2(0.0f, 0.0f), math::vec2(0.0f, 1.0f), math::vec2(1.0f, 1.0f),
                          math::vec2(1.0f, 0.0f)};
    quad.texCoordsChanged[0] = true;
    quad.primitiveCount = 2;
    quad.primitiveType = 4;  // triangle fan
}

void PostEffectQueue::apply(glrender::IRenderDevice* d) {
    // Stored even when there is nothing to draw, since setTarget, setQuadTexture and drawQuad use
    // this member.
    device = d;
    if (effects.empty() || d == nullptr) return;
    int32_t x = 0, y = 0, width = 0, height = 0;
    d->GetViewport(x, y, width, height);
    d->GetTransform(7, savedTransform7);
    d->GetTransform(2, savedTransform2);
    mat44 camera;
    d->GetTransform(0, camera);
    // The copy is made anew when the viewport's size or the device changes; a 1280 x 720 view gets
    // 2048 x 1024. After a failed allocation copyTextureDevice is null and so differs from d,
    // which makes the next frame try again.
    if (width != viewport[2] || height != viewport[3] || copyTextureDevice != d) {
        releaseCopyTexture();
        copyTexture = d->AllocateTexture(nullptr, nullptr, int32_t(nextPowerOfTwo(uint32_t(std::max(width, 1)))),
                                         int32_t(nextPowerOfTwo(uint32_t(std::max(height, 1)))), 1, 0,
                                         kCopyTextureFlags);
        if (copyTexture) copyTexture->retain();
        copyTextureDevice = copyTexture ? d : nullptr;
    }
    // Stored only after the comparison above, which needs the previous size. Effects read these
    // values through getViewport and setTarget.
    viewport[0] = x;
    viewport[1] = y;
    viewport[2] = width;
    viewport[3] = height;
    if (quad.primitiveCount == 0) buildQuad();
    // The quad's corners are already in normalised device coordinates, so no transform may move
    // them.
    const mat44 identity;
    d->SetTransform(1, &identity);
    d->SetTransform(0, &identity);
    d->SetTransform(2, &identity);
    // Effects may remove themselves while running: walk a copy.
    std::vector<utils::AutoRef<PostEffect>> running;
    // The copied references also keep a removed effect alive until the loop ends.
    for (const Entry& entry : effects) running.push_back(entry.effect);
    for (auto& effect : running) {
        // Without a copy texture no effect runs, but the target, viewport and transforms below are
        // still put back.
        if (copyTexture == nullptr) break;
        const int32_t rect[4] = {0, 0, width, height};
        glrender::StretchRectDesc copy;
        copy.sourceRect = rect;
        copy.destination = copyTexture;
        copy.destinationRect = rect;
        copy.filter = glrender::FILTER_LINEAR;
        // The frame is copied again for each effect, which is how filters chain. If the copy
        // fails, the effect is skipped and does not read an outdated frame.
        if (d->StretchRect(copy)) {
            copyEdges(d, width, height);
            effect->apply(d);
        }
    }
    // An effect may have left its own target and viewport set, so both are restored here before
    // the transforms.
    d->SetRenderTarget(nullptr);
    d->SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    d->SetTransform(0, &camera);
    d->SetTransform(2, &savedTransform2);
}

void PostEffectQueue::copyEdges(glrender::IRenderDevice* d, int32_t width, int32_t height) {
    // The copy is a power of two: the frame fills its corner, and a texel
    // read just past the frame's last column or row would be whatever the
    // rest of the texture holds. The frame's last column, last row and
    // corner pixel are repeated there.
    const int32_t textureWidth = int32_t(copyTexture->GetWidth()), textureHeight = int32_t(copyTexture->GetHeight());
    // A side that fills the texture exactly has no room for a border and needs none, as clamping
    // already repeats its edge.
    const bool column = width > 0 && width < textureWidth, row = height > 0 && height < textureHeight;
    auto copy = [&](int32_t x, int32_t y, int32_t w, int32_t h, int32_t toX, int32_t toY) {
        // StretchRect takes left, top, right and bottom, unlike setQuadTexture and setTarget,
        // which take x, y, width and height. For an 800 x 600 frame the column copy reads 799, 0,
        // 800, 600 and writes 800, 0, 801, 600.
        const int32_t from[4] = {x, y, x + w, y + h};
        const int32_t to[4] = {toX, toY, toX + w, toY + h};
        glrender::StretchRectDesc edge;
        edge.sourceRect = from;
        edge.destination = copyTexture;
        edge.destinationRect = to;
        edge.filter = glrender::FILTER_NEAREST;
        d->StretchRect(edge);
    };
    if (column) copy(width - 1, 0, 1, height, width, 0);
    if (row) copy(0, height - 1, width, 1, 0, height);
    if (column && row) copy(width - 1, height - 1, 1, 1, width, height);
}

void PostEffectQueue::setQuadTexture(int32_t unit, glrender::ITexture* texture, const int32_t* rect) {
    if (unit < 0 || unit >= RenderDatas::kTexUnits) return;
    if (texture == nullptr) {
        // Only the unit's texture coordinates are taken out of the vertex format; the texture
        // bound on the device is left as it is.
        quad.format &= ~glrender::TexCoordMask(unit, 3);
        return;
    }
    quad.texCoordSize[unit] = 2;
    quad.updateTexCoordFlags(unit);
    quad.texCoordsChanged[unit] = true;
    // The rectangle is in texels and is divided by the texture's full size; without one the
    // coordinates run from 0 to 1.
    const float w = float(texture->GetWidth()), h = float(texture->GetHeight());
    const float rx = rect ? float(rect[0]) : 0.0f, ry = rect ? float(rect[1]) : 0.0f;
    const float rw = rect ? float(rect[2]) : w, rh = rect ? float(rect[3]) : h;
    quad.texCoords2[unit] = {math::vec2(rx / w, ry / h), math::vec2(rx / w, (ry + rh) / h),
                             math::vec2((rx + rw) / w, (ry + rh) / h), math::vec2((rx + rw) / w, ry / h)};
    if (device) {
        // Enabling and binding act on the active unit, so the unit must be selected first. With no
        // device only the coordinates change.
        device->ActivateTextureLayer(unit);
        // The OpenGL device samples a unit only while its target is on.
        device->EnableTexture(glrender::TEXTURE_2D, true);
        device->BindTexture(texture);
    }
}

void PostEffectQueue::setTarget(glrender::ITexture* target, const int32_t* rect, float depth) {
    // Sizes are measured against the target, or against the stored viewport when the frame itself
    // is the target.
    const float W = target ? float(target->GetWidth()) : float(viewport[2]);
    const float H = target ? float(target->GetHeight()) : float(viewport[3]);
    const float x = rect ? float(rect[0]) : 0.0f, y = rect ? float(rect[1]) : 0.0f;
    const float w = rect ? float(rect[2]) : W, h = rect ? float(rect[3]) : H;
    // Normalised device coordinates shifted by a quarter pixel, so that
    // texel centres meet pixel centres on a device whose pixel centres lie
    // at whole coordinates.
    const float x0 = (2.0f * x - 0.5f) / W - 1.0f;
    const float y0 = (0.5f - 2.0f * y) / H + 1.0f;
    const float sx = 2.0f * w / W, sy = 2.0f * h / H;
    if (quad.positions.size() != 4) quad.positions.resize(4);
    quad.positions[0] = vec3(x0, y0, depth);
    quad.positions[1] = vec3(x0, y0 - sy, depth);
    quad.positions[2] = vec3(x0 + sx, y0 - sy, depth);
    quad.positions[3] = vec3(x0 + sx, y0, depth);
    // Both flags mark the rewritten corners as changed; without them the quad could be drawn from
    // its earlier data.
    quad.positionsChanged = true;
    quad.boundStale = true;
    if (!device) return;
    device->SetRenderTarget(target);
    if (target)
        device->SetViewport(0, 0, int32_t(target->GetWidth()), int32_t(target->GetHeight()));
    else
        device->SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void PostEffectQueue::drawQuad(Pass2* pass) {
    if (!device) return;
    // EndRender is paired with a successful BeginRender only; when that fails, nothing is drawn.
    if (quad.BeginRender(device.get())) {
        quad.RenderRaw(device.get(), pass);
        quad.EndRender(device.get());
    }
}

// Has to run before addPostEffect can create these filters by name. The queue finds and removes
// effects by getClassName, so the names registered here should agree with what that returns.
void registerPostEffectClasses() {
    auto* interface = kernel::l3Object_ScriptInterface::instance();
    kernel::l3Kernel_RegisterClass("PostEffectGray", &createEffect<PostEffectGray>, &destroyEffect<PostEffectGray>,
                                   interface);
    kernel::l3Kernel_RegisterClass("PostEffectEmboss", &createEffect<PostEffectEmboss>,
                                   &destroyEffect<PostEffectEmboss>, interface);
    kernel::l3Kernel_RegisterClass("PostEffectMosaic", &createEffect<PostEffectMosaic>,
                                   &destroyEffect<PostEffectMosaic>, interface);
    kernel::l3Kernel_RegisterClass("PostEffectSmooth", &createEffect<PostEffectSmooth>,
                                   &destroyEffect<PostEffectSmooth>, interface);
    kernel::l3Kernel_RegisterClass("PostEffectSharpen", &createEffect<PostEffectSharpen>,
                                   &destroyEffect<PostEffectSharpen>, interface);
    kernel::l3Kernel_RegisterClass("PostEffectWaterColor", &createEffect<PostEffectWaterColor>,
                                   &destroyEffect<PostEffectWaterColor>, interface);
    kernel::l3Kernel_RegisterClass("PostEffectInvertColor", &createEffect<PostEffectInvertColor>,
                                   &destroyEffect<PostEffectInvertColor>, interface);
}

}  // namespace vexel::engine
