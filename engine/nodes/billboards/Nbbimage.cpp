#include "engine/nodes/billboards/Nbbimage.h"

#include <cmath>

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/VertexArray.h"

namespace vexel::engine {

namespace {

// The full turn the image sectors divide; kept at this value (not 2 pi),
// it decides which image shows at the sector borders.
constexpr float kFullTurn = 6.283f;

}  // namespace

Nbbimage::Nbbimage() = default;
Nbbimage::~Nbbimage() = default;

void Nbbimage::setRelativePosition(const vec3& position) {
    relativePosition_ = position;
    geometryDirty_ = true;
    invalidateBound(true);
}

void Nbbimage::setSize(const vec3& size) {
    size_ = size;
    geometryDirty_ = true;
    invalidateBound(true);
}

void Nbbimage::setSkinNames(const std::vector<std::string>& names) {
    skinNames_ = names;
    skinsDirty_ = true;
}

bool Nbbimage::load(kernel::l3Object* view, const char* loadPath) {
    if (skinsDirty_) {
        skins_.clear();
        for (const std::string& name : skinNames_) {
            utils::AutoRef<Skin> skin;
            loadSkinFile(skin, view, loadPath, name.c_str(), 0, 0, 0);
            // A skin that fails is left out: the indices shift to the rest.
            if (skin) skins_.push_back(skin);
        }
        skinsDirty_ = false;
    }
    if (!built_ || geometryDirty_) buildQuad();
    loaded_ = true;
    return true;
}

void Nbbimage::buildQuad() {
    releaseStreams();
    clear();
    format = 0;
    indexed = false;
    primitiveCount = 2;
    primitiveType = glrender::PRIM_TRIANGLES;
    usage = 1;
    useSeparatePositions();
    format = glrender::kStreamPosition | glrender::kStreamNormal | glrender::TexCoordMask(0, 2);
    const float w = size_.m[0] * 0.5f, h = size_.m[1] * 0.5f;
    const vec3& r = relativePosition_;
    const vec3 a = r.add3(vec3(-w, -h, 0.0f)), b = r.add3(vec3(w, -h, 0.0f)), c = r.add3(vec3(w, h, 0.0f)),
               d = r.add3(vec3(-w, h, 0.0f));
    for (const vec3& p : {a, b, c, c, d, a}) {
        addVertex(p);
        addNormal(0.0f, 0.0f, 1.0f);
    }
    // Inset by a hundredth so that filtering never reaches the far edge.
    const float uv[6][2] = {{0.01f, 0.99f}, {0.99f, 0.99f}, {0.99f, 0.01f},
                            {0.99f, 0.01f}, {0.01f, 0.01f}, {0.01f, 0.99f}};
    for (const auto& t : uv) addTexCoord(0, t[0], t[1]);
    built_ = true;
    geometryDirty_ = false;
}

int32_t Nbbimage::imageIndex(const vec3& eye, int32_t skinCount) {
    if (skinCount <= 0) return -1;
    if (skinCount == 1) return 0;
    float angle = std::atan2(-eye.m[2], eye.m[0]);
    if (angle < 0.0f) angle += kFullTurn;
    const float sector = kFullTurn / static_cast<float>(skinCount);
    const float half = sector * 0.5f;
    if (angle >= -half && angle <= half) return 0;
    const int32_t index = static_cast<int32_t>(std::floor((angle - half) / sector)) + 1;
    return index >= skinCount ? 0 : index;
}

void Nbbimage::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    load(view, nullptr);
    if (!queue || !queue->camera) return;
    // The eye as the cull context sees it: in the space of the transform
    // the node hangs under.
    const float* eye = queue->eyeCamera()->getMatrix().m;
    const int32_t index = imageIndex(vec3(eye[12], eye[13], eye[14]), static_cast<int32_t>(skins_.size()));
    if (index < 0) return;
    // The camera's rotation, placed at the node's world position: the quad
    // lies in the view plane and its offset runs along the camera's axes.
    mat44 model = queue->camera->getMatrix();
    model.m[3] = model.m[7] = model.m[11] = 0.0f;
    model.m[12] = worldMatrix_.m[12];
    model.m[13] = worldMatrix_.m[13];
    model.m[14] = worldMatrix_.m[14];
    model.m[15] = 1.0f;
    queue->submit(dynamic_cast<glrender::IRenderDevice*>(view), 1, this, model, queue->getProjection(), this,
                  skins_[static_cast<size_t>(index)].get(), 4);
}

void Nbbimage::computeBound() {
    bound_.centre = relativePosition_;
    bound_.halfExtent = vec3(size_.m[0] * 0.5f, size_.m[1] * 0.5f, 1.0f);
    invalidateBound(false);
}

Nbbimage::Nbbimage_ScriptInterface::Nbbimage_ScriptInterface()
    : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    addAttribute(new PersistentAttribAccessor<Nbbimage, const vec3&>(
        "RelativePosition", &Nbbimage::setRelativePosition, &Nbbimage::getRelativePosition, vec3(0, 0, 0),
        "RelativePosition"));
    addAttribute(new PersistentAttribAccessor<Nbbimage, const vec3&>("Size", &Nbbimage::setSize, &Nbbimage::getSize,
                                                                     vec3(0, 0, 0), "Billboard Size"));
    addAttribute(new PersistentAttribAccessor<Nbbimage, const std::vector<std::string>&>(
        "Skins", &Nbbimage::setSkinNames, &Nbbimage::getSkinNames, std::vector<std::string>(),
        "Billboard Textures"));
}

Nbbimage::Nbbimage_ScriptInterface* Nbbimage::Nbbimage_ScriptInterface::instance() {
    static Nbbimage_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
