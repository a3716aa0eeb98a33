/*
 * Gathers a frame's small geometry into one manager per key and draws each manager with a single
 * device call. A node gets its manager from the collector, appends positions, texture coordinates,
 * colours and a primitive count, and a later render call uploads those arrays and clears them. The
 * appending methods write through an owner pointer that a manager aims at itself. Skins, arrays
 * and device streams outlive the frame and are reused; only the contents go.
 */
#include "engine/scene/render/Doodads.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "glrender/device/IRenderDevice.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

namespace {

// Used both to allocate the texture coordinate stream and to unbind it, so both places name the
// same stream.
constexpr uint32_t kTexCoordStream = glrender::TexCoordMask(0, 2);

glrender::IRenderDevice* namedDevice() {
    return dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
}

// Null for a missing device or skin, which callers treat as nothing to draw.
glrender::IShader* skinShader(glrender::IRenderDevice* device, Skin* skin) {
    return device && skin ? device->LookupShader(skin->getShaderName()) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- doodad

void DynamicDoodad::addPosition(float x, float y, float z) {
    if (!owner_) return;
    if (hasTransform_) {
        const float* m = transform_.m;
        // Translation sits in m[12..14]. A result of (2, 4, 6) with w = 2 is stored as (1, 2, 3);
        // with w = 0 it is stored undivided.
        const float w = m[3] * x + m[7] * y + m[11] * z + m[15];
        const float inv = w != 0.0f ? 1.0f / w : 1.0f;
        owner_->positions.emplace_back((m[0] * x + m[4] * y + m[8] * z + m[12]) * inv,
                                       (m[1] * x + m[5] * y + m[9] * z + m[13]) * inv,
                                       (m[2] * x + m[6] * y + m[10] * z + m[14]) * inv);
        return;
    }
    owner_->positions.emplace_back(x, y, z);
}

void DynamicDoodad::addTexCoord(float u, float v) {
    if (owner_) owner_->texCoords.emplace_back(u, v);
}

void DynamicDoodad::addColor(uint32_t packed) {
    if (owner_) owner_->colors.push_back(packed);
}

// Render passes this sum on as it stands and never derives it from the positions, so it must agree
// with the vertices added.
void DynamicDoodad::addPrimitives(int32_t count) {
    if (owner_) owner_->primitiveCount += count;
}

void DynamicDoodad::removeLastPositions(int32_t n) {
    if (!owner_ || n <= 0) return;
    auto& positions = owner_->positions;
    // With 5 positions held and n = 8, min gives 5 and the array ends empty instead of the size
    // wrapping round. Texture coordinates, colours and the primitive count are not touched.
    positions.resize(positions.size() - std::min(positions.size(), static_cast<size_t>(n)));
}

void DynamicDoodad::setVertexTransform(const math::mat44* transform) {
    hasTransform_ = transform != nullptr;
    // The matrix is copied, so the caller's may go away afterwards.
    if (transform) transform_ = *transform;
}

// ---------------------------------------------------------------- manager

DynamicDoodadsMgr::DynamicDoodadsMgr(std::string key, Skin* skin, int32_t primitiveType, int32_t layer,
                                     bool noDraw)
    : primitiveType(primitiveType), noDraw(noDraw), skin_(skin), key_(std::move(key)), layer_(layer) {
    // Until this is set the inherited add methods do nothing; from here they fill this manager's
    // own arrays.
    owner_ = this;
}

DynamicDoodadsMgr::~DynamicDoodadsMgr() { releaseStreams(nullptr); }

bool DynamicDoodadsMgr::isBlended(glrender::IRenderDevice* device) {
    glrender::IShader* shader = skinShader(device, skin_.get());
    if (!shader || shader->GetPassCount() == 0) return false;
    glrender::IShaderPass* first = shader->GetPass(0);
    return first && first->desc.GetAlphaEnable();
}

void DynamicDoodadsMgr::releaseStreams(glrender::IRenderDevice* device) {
    // Returns before the device lookup when no stream was ever made.
    if (!positionStream_ && !colorStream_ && !texCoordStream_) return;
    if (!device) device = namedDevice();
    // Without a device the handles went with it; nothing is left to free.
    if (device) {
        for (glrender::IVertexArray* stream : {positionStream_, colorStream_, texCoordStream_})
            if (stream) device->FreeVertexArray(stream);
    }
    positionStream_ = colorStream_ = texCoordStream_ = nullptr;
    capacity_ = 0;
}

// Clearing the vectors keeps their memory for the next frame, and empty positions are what lets
// getManager take new camera and projection matrices.
void DynamicDoodadsMgr::clearFrame() {
    primitiveCount = 0;
    positions.clear();
    texCoords.clear();
    colors.clear();
}

void DynamicDoodadsMgr::ensureStreams(glrender::IRenderDevice* device, int32_t vertexCount) {
    if (!positionStream_ || capacity_ < vertexCount) {
        releaseStreams(device);
        // Rounds up to a whole step: 2049 vertices give 3072, while 100 give the minimum of 2048.
        // This must follow releaseStreams, which resets the capacity to 0.
        capacity_ = std::max(kMinCapacity, (vertexCount + kCapacityStep - 1) / kCapacityStep * kCapacityStep);
    }
    if (!positionStream_) positionStream_ = device->AllocVertexArray(glrender::kStreamPosition, capacity_, 1);
    // Colour and texture coordinate streams are made when first needed, at the current capacity.
    // Growth frees all three together, so their sizes stay equal.
    if (!colorStream_ && !colors.empty())
        colorStream_ = device->AllocVertexArray(glrender::kStreamColor0, capacity_, 1);
    if (!texCoordStream_ && !texCoords.empty())
        texCoordStream_ = device->AllocVertexArray(kTexCoordStream, capacity_, 1);
}

void DynamicDoodadsMgr::upload(glrender::IRenderDevice* device, glrender::IVertexArray* stream, const void* source,
                               size_t bytes) {
    if (void* target = stream->Lock(glrender::LOCK_WRITEONLY)) {
        if (bytes) std::memcpy(target, source, std::min(bytes, static_cast<size_t>(stream->GetSize())));
        stream->Unlock();
    } else {
        kernel::logInfo("[DynamicDoodadsMgr::Render] Lock Discard faild.\n");
    }
    // Leaves the stream bound, so Render only has to unbind the streams it does not use.
    device->SetStreamSource(stream, 0);
}

void DynamicDoodadsMgr::Render(glrender::IRenderDevice* device) {
    const size_t n = positions.size();
    if (!device || primitiveCount <= 0 || n == 0) return;
    // Colours and texture coordinates are optional, but when present there must be one per
    // position, since n sizes every upload.
    if ((!texCoords.empty() && texCoords.size() != n) || (!colors.empty() && colors.size() != n)) return;
    glrender::IShader* shader = skinShader(device, skin_.get());
    if (!shader) return;
    if (!noDraw) ensureStreams(device, static_cast<int32_t>(n));
    const int passCount = shader->GetPassCount();
    // Passes beyond the skin's groups get null, so no map set earlier on the shader stays in use.
    for (int i = 0; i < passCount; ++i)
        shader->SetTexMapGroup(i, i < skin_->getTexMapGroupCount() ? skin_->getTexMapGroup(i) : nullptr);
    device->SetShader(shader);
    math::mat44 identity;
    identity.setIdentity();
    for (int32_t kind : {glrender::TRANSFORM_CAMERA, glrender::TRANSFORM_WORLD, glrender::TRANSFORM_PROJECTION})
        device->PushMatrix(kind);
    device->SetTransform(glrender::TRANSFORM_WORLD, &identity);
    device->SetTransform(glrender::TRANSFORM_CAMERA, &cameraMatrix);
    device->SetTransform(glrender::TRANSFORM_PROJECTION, &projectionMatrix);
    // With noDraw the shader and matrices are still set and the frame still emptied, but nothing
    // is uploaded or drawn.
    if (!noDraw && positionStream_) {
        upload(device, positionStream_, positions.data(), n * sizeof(math::vec3));
        if (colorStream_ && !colors.empty()) {
            upload(device, colorStream_, colors.data(), n * sizeof(uint32_t));
        } else {
            // Unbinds the stream so the draw does not read colours left bound by an earlier one.
            device->SetStreamSource(nullptr, glrender::kStreamColor0);
        }
        if (texCoordStream_ && !texCoords.empty()) {
            upload(device, texCoordStream_, texCoords.data(), n * sizeof(math::vec2));
        } else {
            device->SetStreamSource(nullptr, kTexCoordStream);
        }
        device->SetStreamSource(nullptr, glrender::kStreamNormal);
        device->RenderStreams(primitiveType, primitiveCount, static_cast<void*>(nullptr));
    }
    // Pops in the reverse of the push order, giving the caller back its own matrices.
    for (int32_t kind : {glrender::TRANSFORM_PROJECTION, glrender::TRANSFORM_WORLD, glrender::TRANSFORM_CAMERA})
        device->PopMatrix(kind);
    clearFrame();
}

// ---------------------------------------------------------------- collector

DoodadsCollector::~DoodadsCollector() = default;

DynamicDoodadsMgr* DoodadsCollector::getManager(const DoodadRequest& request) {
    // Name followed by the skin object's address: one manager per name and
    // skin object, even for two skins of one name.
    char key[320];
    const int length = std::snprintf(key, sizeof key, "%s%p", request.name ? request.name : "",
                                     static_cast<const void*>(request.skin));
    // snprintf returns the untruncated length, or a negative value on error; the clamp keeps the
    // view inside the buffer.
    const std::string_view keyView(key, static_cast<size_t>(std::clamp(length, 0, int(sizeof key) - 1)));
    auto found = managers_.find(keyView);
    if (found == managers_.end()) {
        // Primitive type, layer and noDraw are taken only here; later requests with the same key
        // do not change them.
        auto manager = std::make_unique<DynamicDoodadsMgr>(std::string(keyView), request.skin,
                                                           request.primitiveType, request.layer, request.noDraw);
        found = managers_.emplace(std::string(keyView), std::move(manager)).first;
    }
    DynamicDoodadsMgr* manager = found->second.get();
    // These matrices apply to the whole draw, so changing them later would move vertices already
    // stored. The vertex transform is applied as each point is added and can differ between
    // requests.
    if (manager->positions.empty()) {
        if (request.cameraMatrix) {
            manager->cameraMatrix = *request.cameraMatrix;
        } else {
            manager->cameraMatrix.setIdentity();
        }
        if (request.projectionMatrix) {
            manager->projectionMatrix = *request.projectionMatrix;
        } else {
            manager->projectionMatrix.setIdentity();
        }
    }
    // A null transform clears the one left by the previous request.
    manager->setVertexTransform(request.vertexTransform);
    return manager;
}

void DoodadsCollector::render(glrender::IRenderDevice* device, int32_t layer, bool blended) {
    // A manager without a shader counts as not blended; its Render returns early and the data
    // waits for clearFrame.
    for (auto& [key, manager] : managers_)
        if (manager->getLayer() == layer && manager->isBlended(device) == blended) manager->Render(device);
}

void DoodadsCollector::clearFrame() {
    for (auto& [key, manager] : managers_) manager->clearFrame();
}

}  // namespace vexel::engine
