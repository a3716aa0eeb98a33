/*
 * Implements three groups that replace the usual child walk. The load helper polls its scene on
 * each cull, and once the scene is built or has failed it passes its children to the parent and
 * asks to be removed. The texture group culls its children into a private queue and renders that
 * queue at once, inside the cull, putting the device's viewport back afterwards. The sequence
 * keeps one index into its children: updates advance it, culls follow it, and a change of the
 * children clears it.
 */
#include "engine/nodes/screeneffects/GroupHelperNodes.h"

#include <limits>
#include <vector>

#include "basic/image/PixelFormat.h"
#include "engine/nodes/particles/EmitterSupport.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/texture/ITexture.h"
#include "kernel/runtime/Log.h"

namespace vexel::engine {

namespace {

// Creation flag that also hands the node's clear colour to the target.
constexpr int32_t kClearWithNodeColour = 4;
// Large enough that no frustum culls the helper before its scene exists.
constexpr float kLoadHelperExtent = 9999.0f;

}  // namespace

// ---- Nsceneloadhelper ----

Nsceneloadhelper::~Nsceneloadhelper() = default;

// The view is kept as a bare pointer until the scene is built, so it must outlive the wait. Set
// the resource before the first cull under a parent: a helper without one hands over its children
// and leaves straight away.
void Nsceneloadhelper::setSceneResource(SceneResource* resource, kernel::l3Object* view) {
    resource_.reset(resource);
    loadView_ = view;
}

void Nsceneloadhelper::cullChildren(kernel::l3Object* view, RenderQueue*) {
    if (resource_) {
        if (resource_->isLoadFailed()) {
            // A scene that cannot be read would keep the helper waiting for
            // ever; it hands over what it has instead.
            kernel::logError("[Nsceneloadhelper::cullChildren] can't load scene \"%s\".\r\n", resource_->getPath());
            resource_ = nullptr;
        } else if (resource_->ensureLoaded()) {
            SceneIO::getInstance().loadResource(loadView_ ? loadView_ : view, resource_.get(), this);
            kernel::logInfo("[loadSceneFromXml]load complete.(%s)\r\n", resource_->getPath());
            resource_ = nullptr;
        }
    }
    // While the scene is pending, or while there is no parent group to receive the children, the
    // helper stays in place and tries again on the next cull.
    Group* parent = dynamic_cast<Group*>(getParent());
    if (resource_ || !parent) return;
    // Keeps this node alive until the function returns, whatever references the parent lets go of.
    utils::AutoRef<Nsceneloadhelper> hold(this);
    std::vector<utils::AutoRef<Node>> handed;
    // Swapping empties children_ before any child changes parent, and the references in the local
    // list keep each child alive between the two owners.
    handed.swap(children_);
    for (auto& child : handed) {
        child->setParent(nullptr);
        parent->appendDeferred(child.get());
    }
    parent->removeDeferred(this);
}

void Nsceneloadhelper::computeBound() {
    bound_.halfExtent = vec3(kLoadHelperExtent, kLoadHelperExtent, kLoadHelperExtent);
    invalidateBound(false);
}

// ---- Nrendertotexture ----

size_t Nrendertotexture::textureBytes(int32_t width, int32_t height, uint32_t bitsPerPixel) {
    // Dividing the limit instead of multiplying the sizes keeps the test itself from overflowing.
    // A 256 x 128 texture at 32 bits has 32768 pixels and gives 131072 bytes.
    if (width <= 0 || height <= 0 || bitsPerPixel == 0) return 0;
    const size_t w = size_t(width), h = size_t(height);
    const size_t limit = std::numeric_limits<size_t>::max() / 8;
    if (w > limit / h || w * h > limit / bitsPerPixel) return 0;
    return w * h * bitsPerPixel / 8;
}

void Nrendertotexture::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    if (!device || !queue || textureName_.empty()) return;
    glrender::ITexture* texture = device->LookupTexture(textureName_.c_str());
    if (texture) {
        // A texture already registered under this name is reused only at exactly the node's size;
        // otherwise nothing is drawn this frame.
        if (int64_t(texture->GetWidth()) != width_ || int64_t(texture->GetHeight()) != height_) return;
    } else {
        // An unknown format counts as 0 bits, so it ends in the same early return as a size that
        // was not set.
        const basic::PixelFormatDesc* desc = basic::GetPixelFormatDesc(format_);
        const size_t bytes = textureBytes(width_, height_, desc ? desc->bitsPerPixel : 0);
        if (bytes == 0) return;
        // Zeroed: the target starts black rather than with stale memory.
        std::vector<uint8_t> scratch(bytes, 0);
        texture = device->AllocateTexture(textureName_.c_str(), scratch.data(), width_, height_, 0, format_,
                                          uint32_t(flags_));
        if (!texture) return;
        device->BindTexture(texture);
    }
    // Saved before the target changes and put back on both paths, including when the device
    // refuses the target.
    int32_t saved[4] = {0, 0, 0, 0};
    device->GetViewport(saved[0], saved[1], saved[2], saved[3]);
    if (device->SetRenderTarget(texture)) {
        // A queue of its own keeps the children's draws out of the caller's queue, so they end up
        // in the texture alone.
        RenderQueue local;
        local.cullMatrix = queue->cullMatrix;
        local.camera = queue->camera;
        local.localCamera = queue->cullCamera() ? queue->cullCamera() : queue->camera;
        Group::cullChildren(view, &local);
        float r = 0, g = 0, b = 0, a = 0;
        // The clear colour is device state shared with other drawing, so it is read first and
        // restored after the render.
        const bool ownColour = (flags_ & kClearWithNodeColour) != 0;
        if (ownColour) {
            device->GetClearColor(r, g, b, a);
            device->SetClearColorPacked(clearColour_);
        }
        device->SetViewport(0, 0, width_, height_);
        device->Clear(true, true, true);
        local.render(device);
        device->SetRenderTarget(nullptr);
        if (ownColour) device->SetClearColor(r, g, b, a);
    }
    device->SetViewport(saved[0], saved[1], saved[2], saved[3]);
}

// ---- Nsequence ----

void Nsequence::updateChildren(uint32_t, float seconds) {
    applyPending();
    // Only whole steps count and the remainder is not carried over: rate 10 over 0.25 s gives 2
    // steps.
    int32_t steps = emitters::truncToInt32(rate_ * seconds);
    if (steps <= 0) return;
    if (children_.empty()) {
        kernel::logInfo("l3Warning[Nsequence::update]: There is no child in this Nsequence node. pointer= %p\r\n",
                        static_cast<void*>(this));
        return;
    }
    const size_t count = children_.size();
    // With no current child, the first step goes to child 0 and the rest move on from there. With
    // 3 children and 5 steps, one step selects child 0 and the other 4 end on child 1.
    if (current_ >= count) {
        current_ = 0;
        --steps;
    }
    // Whole rounds change nothing: a rate of millions steps in O(1).
    current_ = (current_ + size_t(steps) % count) % count;
}

void Nsequence::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    // Pending changes go first so that the index is tested against the settled list. kNoChild is
    // larger than any index, so nothing is shown until the first step.
    applyPending();
    if (current_ < children_.size()) {
        utils::AutoRef<Node> child = children_[current_];
        child->cullChildren(view, queue);
    }
}

void Nsequence::addChild(Node* node) {
    Group::addChild(node);
    current_ = kNoChild;
}

bool Nsequence::removeChild(Node* node) {
    const bool removed = Group::removeChild(node);
    // Removing a node that is not a child leaves the sequence where it was.
    if (removed) current_ = kNoChild;
    return removed;
}

void Nsequence::removeAllChildren() {
    Group::removeAllChildren();
    current_ = kNoChild;
}

}  // namespace vexel::engine
