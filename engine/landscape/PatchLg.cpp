/*
 * Carries a terrain patch through its load and through each frame. Loading runs open, read,
 * finish: open gathers the streams, read turns their bytes into a pending result, and finish moves
 * that result into vertices, collision, material and child objects. Per frame, cull picks a level
 * from the eye distance and queues the patch with its skin, and RenderRaw later draws it with an
 * index list shared by level and seam. A global stamp ties this together: packed cull records copy
 * patch state, and a change that could make a copy stale moves the stamp so the record is taken
 * again.
 */
#include "engine/landscape/PatchLg.h"

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "basic/image/Image.h"
#include "basic/image/PixelFormat.h"
#include "engine/landscape/PatchIndices.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/skins/Pass2.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/files/SceneIO.h"
#include "glrender/d3d9/GPUProgram2.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/device/VertexArray.h"
#include "engine/landscape/TerrainMaterial.h"
#include "kernel/server/KernelApi.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/ResourceFiles.h"
#include "vfs/FileStream.h"
#include "vfs/KernelFiles.h"
#include "vfs/RWops.h"
#include "vfs/ResLoader.h"
#include "vfs/XmlFile.h"

namespace vexel::engine::landscape {

namespace {

constexpr uint32_t kReadFlags = 1;             // script open flags: read, raw
constexpr uint32_t kLightMapFlags = 128;
constexpr int32_t kPatchDrawLayer = 1;
constexpr int32_t kPatchDrawKind = 1;

// Read and moved on the main thread, where the cull records live; atomic
// only because a patch whose last reference a loading job drops goes on
// that thread, taking its objects off. Starts above 0, which marks a record
// never taken.
std::atomic<uint32_t> g_cullStamp{1};

// fetch_add returns the old count, so the test sees the new one. When 0xFFFFFFFF wraps to 0 the
// count is put to 1, because a record with stamp 0 must always compare as behind.
void moveCullStamp() {
    if (g_cullStamp.fetch_add(1, std::memory_order_relaxed) + 1 == 0)
        g_cullStamp.store(1, std::memory_order_relaxed);
}

uint32_t currentCullStamp() { return g_cullStamp.load(std::memory_order_relaxed); }

// Looks the device up by name on each call. The cast gives null when there is no such object or it
// is not a device, so callers test the result.
glrender::IRenderDevice* renderDevice() {
    return dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
}

// Layer 2 gives folder + "alpha2.png". open() and loadAlpha() both build the name here, and
// loadAlpha() finds its stream by comparing the whole string.
std::string alphaPath(const std::string& folder, size_t k) {
    char name[32];
    std::snprintf(name, sizeof(name), "alpha%zu.png", k);
    return folder + name;
}

// One byte per texel from a decoded image: grey and alpha formats as they
// are, others by their alpha (or, without alpha, their red).
bool singleChannel(const basic::BaseImage& image, OwnedAlpha& out) {
    const int32_t format = image.GetFormat();
    const basic::PixelFormatDesc* desc = basic::GetPixelFormatDesc(format);
    const uint8_t* pixels = image.GetPixels();
    // Pixels are stepped in whole bytes below, so formats with a partial byte per pixel are
    // refused, as are empty images. out is still untouched at this point.
    if (!desc || desc->bitsPerPixel == 0 || desc->bitsPerPixel % 8 != 0 || !pixels || image.GetWidth() <= 0 ||
        image.GetHeight() <= 0)
        return false;
    out.width = image.GetWidth();
    out.height = image.GetHeight();
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    // Source rows are pitch bytes apart and may carry padding; the output is packed, exactly width
    // bytes per row.
    const uint32_t pitch = image.GetPitch();
    const uint32_t bytes = desc->bitsPerPixel / 8;
    for (int32_t y = 0; y < out.height; ++y) {
        const uint8_t* row = pixels + size_t(y) * pitch;
        uint8_t* target = out.pixels.data() + size_t(y) * size_t(out.width);
        if (format == basic::A8 || format == basic::L8) {
            std::memcpy(target, row, size_t(out.width));
            continue;
        }
        for (int32_t x = 0; x < out.width; ++x) {
            uint8_t rgba[4];
            basic::UnpackPixel(format, row + size_t(x) * bytes, rgba);
            // The mask belongs to the format, not to the pixel: an image with an alpha channel
            // uses it even where it is fully opaque.
            target[x] = desc->alphaMask != 0 ? rgba[3] : rgba[0];
        }
    }
    return true;
}

// The 32 x 32 alpha map the material packs: a larger image sampled as the
// surface grid samples it, a smaller or missing one all zero (the layer
// has no weights, as in the grid).
utils::AutoRef<basic::l3Image> materialAlpha(const OwnedAlpha& source) {
    constexpr int32_t n = SplattingLg::kAlphaSize;
    std::vector<uint8_t> texels(size_t(n * n), 0);
    // These tests keep the sampling index inside the source. With a 48 texel wide source, column
    // 31 reads 31 * 48 / 32 = 46, and with 64 it reads 62, so the last column or row is never
    // passed.
    if (source.width >= n && source.height >= n &&
        source.pixels.size() >= size_t(source.width) * size_t(source.height)) {
        for (int32_t r = 0; r < n; ++r)
            for (int32_t c = 0; c < n; ++c)
                texels[size_t(r * n + c)] =
                    source.pixels[size_t(r * source.height / n) * size_t(source.width) + size_t(c * source.width / n)];
    }
    utils::AutoRef<basic::l3Image> image(kernel::l3Kernel_CreateObject("l3Image"));
    // A failed Init drops the image, so the caller gets null rather than an image without texels.
    if (image && !image->Init(n, n, basic::A8, texels.data())) image.reset();
    // Made from memory: loaded as far as the material's readiness check goes.
    if (image) image->setState(kernel::vxRes::kStateLoaded);
    return image;
}

}  // namespace

bool decodePatchAlpha(const uint8_t* bytes, size_t size, const std::string& path, OwnedAlpha& out) {
    if (!bytes || size == 0) return false;
    kernel::IRWopsMem source(const_cast<uint8_t*>(bytes), size);
    basic::BaseImage decoded;
    // The order matters: out is written only after the decode has succeeded. It receives its own
    // copy of the texels, so neither the input bytes nor the decoded image need to outlive the
    // call.
    return basic::DecodeImage(decoded, &source, basic::kCodecPng, path.c_str()) && singleChannel(decoded, out);
}

// ---- PatchLgChildren ----

void PatchLgChildren::getWorldMatrix(mat44& out, Node* relativeTo) {
    // patch is null once the patch has been destroyed, and the terrain or its node may be missing
    // too, so each link is tested before it is followed.
    PatchTerrain* terrain = patch ? patch->getTerrain() : nullptr;
    if (Node* owner = terrain ? terrain->getOwnerNode() : nullptr) owner->getWorldMatrix(out, relativeTo);
}

void PatchLgChildren::addChild(Node* node) {
    Group::addChild(node);
    moveCullStamp();
}

bool PatchLgChildren::removeChild(Node* node) {
    const bool removed = Group::removeChild(node);
    // The stamp moves even when nothing was removed. That costs one more refill of the records and
    // cannot leave one stale.
    moveCullStamp();
    return removed;
}

void PatchLgChildren::removeAllChildren() {
    Group::removeAllChildren();
    moveCullStamp();
}

dxSpace* PatchLgChildren::getODESpace() {
    PatchTerrain* terrain = patch ? patch->getTerrain() : nullptr;
    Node* owner = terrain ? terrain->getOwnerNode() : nullptr;
    return owner ? owner->getODESpace() : nullptr;
}

// ---- PatchLg ----

PatchLg::PatchLg() {
    // The shared list is built by the first construction, on the main thread.
    (void)patchFullIndices();
    // The group is created by its registered class name, which must match the one in
    // fillPatchEngineClasses(). Creation can yield null, so later uses test children_ first.
    children_.reset(dynamic_cast<PatchLgChildren*>(kernel::l3Kernel_CreateObject("landscape::PatchLgChildren")));
    if (children_) children_->patch = this;
}

PatchLg::~PatchLg() {
    if (children_) {
        // The back pointer is cleared before the children go, so a matrix or space query made
        // during the removal finds no patch instead of one half destroyed. The group is reference
        // counted and may live on after this.
        children_->patch = nullptr;
        children_->removeAllChildren();
    }
    closeSideStreams();
}

bool PatchLg::init(int32_t x, int32_t z, PatchTerrain* terrain) {
    x_ = x;
    z_ = z;
    terrain_ = terrain;
    // Without a terrain the scales stay 1, the level count stays 5 and the folder is built from an
    // empty root.
    if (terrain) {
        scaleX_ = terrain->getScaleX();
        scaleZ_ = terrain->getScaleZ();
        levels_ = terrain->getLevelCount();
        material_.owner = terrain;
    }
    folder_ = patchFolder(terrain ? terrain->getPatchRoot() : std::string(), x, z);
    setPath((folder_ + "patch.xml").c_str());
    owner = ownerNode();
    moveCullStamp();
    return true;
}

// Changes only whom the patch asks from now on. The folder, the scales and the level count stay as
// init() took them, so a terrain with other values needs a new init() and load.
void PatchLg::setTerrain(PatchTerrain* terrain) {
    if (terrain == terrain_) return;
    terrain_ = terrain;
    material_.owner = terrain;
    owner = ownerNode();
    moveCullStamp();
}

// Sets one direction only; the caller links the other patch back. The pointer is not owned and
// seamKey() follows it, so it must be set to null before the neighbour is destroyed. An index
// outside 0 to 3 is ignored.
void PatchLg::setNeighbour(int32_t index, PatchLg* patch) {
    if (index >= 0 && index < 4) neighbours_[size_t(index)] = patch;
}

// ---- resource steps ----

void PatchLg::closeSideStreams() {
    kernel::ResourceFiles* files = kernel::getResourceFiles();
    auto close = [&](kernel::FileStream*& stream) {
        if (stream && files) files->closeStream(stream);
        // Cleared whether or not it could be closed, which makes repeated calls harmless: open(),
        // finish() and the destructor each call this without knowing who came before.
        stream = nullptr;
    };
    close(heightStream_);
    for (kernel::FileStream*& stream : alphaStreams_) close(stream);
}

bool PatchLg::open() {
    // Every load starts here, on the main thread, right after the state
    // left "loaded": cull records that say loaded are taken again.
    moveCullStamp();
    // An earlier load may have stopped between its steps. Its streams and its result go now, so
    // that finish() cannot apply data from before this open.
    closeSideStreams();
    pending_.reset();
    if (!l3Resource::open()) return false;
    // The loading thread may not look files up in the tree: every file the
    // read step needs is opened here, the optional ones only when present.
    kernel::ResourceFiles* files = kernel::getResourceFiles();
    // Without the file service the side streams stay null, and the read step goes on without
    // heights or alpha maps from files.
    if (!files) return true;
    const std::string heights = folder_ + "patch.hm";
    if (kernel::l3Kernel_Exists(heights.c_str()))
        heightStream_ = files->openStream(heights.c_str(), kReadFlags, false, getPriority());
    // Starts at 1 because layer 0 is the base and has no alpha map; slot 0 stays null.
    for (size_t k = 1; k < kPatchMaxLayers; ++k) {
        const std::string path = alphaPath(folder_, k);
        if (kernel::l3Kernel_Exists(path.c_str()))
            alphaStreams_[k] = files->openStream(path.c_str(), kReadFlags, false, getPriority());
    }
    return true;
}

// Callback for readPatchFolder(), with the patch as self. It opens nothing: the path is matched
// against the names of the streams open() prepared, so "alpha2.png" in the patch folder is served
// from slot 2. A path without a stream, or a stream not yet complete, gives false.
bool PatchLg::loadAlpha(void* self, const std::string& path, OwnedAlpha& image) {
    auto* patch = static_cast<PatchLg*>(self);
    kernel::ResourceFiles* files = kernel::getResourceFiles();
    for (size_t k = 1; k < kPatchMaxLayers; ++k) {
        kernel::FileStream* stream = patch->alphaStreams_[k];
        if (!stream || path != alphaPath(patch->folder_, k)) continue;
        if (!files || !files->isStreamComplete(stream) || !stream->GetBuffer()) return false;
        return decodePatchAlpha(reinterpret_cast<const uint8_t*>(stream->GetBuffer()), stream->GetSize(), path, image);
    }
    return false;
}

bool PatchLg::read() {
    kernel::FileStream* stream = getStream();
    // The XML is required, unlike the height file below: without it there is no document to take
    // layers and objects from.
    if (!stream || !isStreamReady() || !stream->GetBuffer()) {
        kernel::logInfo("[PatchLg::read] %spatch.xml could not be read.\r\n", folder_.c_str());
        return false;
    }
    const uint8_t* hm = nullptr;
    size_t hmSize = 0;
    kernel::ResourceFiles* files = kernel::getResourceFiles();
    // A missing or incomplete height stream is not an error here. hm stays null with size 0, and
    // readPatchFolder() decides what that means.
    if (heightStream_ && files && files->isStreamComplete(heightStream_) && heightStream_->GetBuffer()) {
        hm = reinterpret_cast<const uint8_t*>(heightStream_->GetBuffer());
        hmSize = heightStream_->GetSize();
    }
    // Built aside and handed over only on success. A failed read therefore leaves pending_ empty,
    // which is how finish() learns of the failure.
    auto result = std::make_unique<PatchReadResult>();
    if (!readPatchFolder(folder_, stream->GetBuffer(), stream->GetSize(), hm, hmSize, scaleX_, scaleZ_, levels_,
                         &PatchLg::loadAlpha, this, *result))
        return false;
    pending_ = std::move(result);
    return true;
}

// Copies the flat float arrays into vectors, three floats per vertex in row order. Vertex 34,
// which is column 1 of row 1 in the 33 wide grid, comes from floats 102 to 104. Both arrays must
// hold 3 * kPatchVertices values.
void PatchLg::applyRead(PatchReadResult& result) {
    positions.resize(kPatchVertices);
    normals.resize(kPatchVertices);
    const float* p = result.heights.positions.data();
    const float* n = result.heights.normals.data();
    for (size_t i = 0; i < size_t(kPatchVertices); ++i) {
        positions[i] = vec3(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
        normals[i] = vec3(n[3 * i], n[3 * i + 1], n[3 * i + 2]);
    }
    format |= glrender::kStreamPosition | glrender::kStreamNormal;
    useSeparatePositions();
    // The patch has no index list of its own; RenderRaw() draws with the shared one for its level
    // and seams.
    indexed = false;
    primitiveType = glrender::PRIM_TRIANGLES;
    markVerticesChanged();
    normalsChanged = true;
    box_ = result.heights.box;
    // The box holds the centre first and the half-extents after it, the order in which cull() also
    // rebuilds it.
    setBound(vec3(box_[0], box_[1], box_[2]), vec3(box_[3], box_[4], box_[5]));
    layers_ = result.layers;
    vertexX0_ = result.vertexX0;
    vertexZ0_ = result.vertexZ0;
    thresholds_ = result.thresholds;
}

void PatchLg::loadLightMap() {
    if (lightMap_) {
        // A light map kept from an earlier load is read again.
        kernel::ResLoader::instance().reload(lightMap_.get());
        return;
    }
    const std::string path = folder_ + "lightmap.dds";
    glrender::IRenderDevice* device = renderDevice();
    if (!device || !kernel::l3Kernel_Exists(path.c_str())) return;
    // A texture already known under this path is used before a new one is loaded. If neither gives
    // one, lightMap_ ends up null and the material is set up without a light map.
    glrender::ITexture* texture = device->LookupTexture(path.c_str());
    if (!texture) texture = LoadTerrainTexture(device, path.c_str(), path.c_str(), kLightMapFlags);
    if (texture) texture->setPriority(getPriority());
    lightMap_.reset(texture);
}

bool PatchLg::finish() {
    // Taking the result out empties pending_, so a second finish without a read in between fails
    // instead of applying the same data twice.
    std::unique_ptr<PatchReadResult> result = std::move(pending_);
    if (!result) {
        closeSideStreams();
        closeStream();
        return false;
    }
    applyRead(*result);
    // The collision library's objects are made here, on the main thread.
    if (!collision_.build(result->heights.positions, result->grid, scaleX_, scaleZ_))
        kernel::logInfo("[PatchLg::finish] %s: no collision mesh.\r\n", folder_.c_str());

    // Must come before the material setup below, which is given the light map pointer.
    loadLightMap();
    std::vector<DetailLayer> detail(layers_.size());
    for (size_t k = 0; k < layers_.size(); ++k) {
        detail[k].textureName = layers_[k].texture;
        detail[k].alphaImageName = layers_[k].alpha;
        detail[k].tile = layers_[k].tile;
        // Layer 0 gets no alpha image, being the base the others blend over. For the rest, a map
        // missing or too small still gives an all-zero image, so the layer stays in place with no
        // weight.
        if (k >= 1) detail[k].alphaImage = materialAlpha(result->alphas[k]);
    }
    textureMatrix_ = patchTextureMatrix(vertexX0_, vertexZ0_, scaleX_, scaleZ_);
    mat44 m;
    std::memcpy(m.m, textureMatrix_.data(), sizeof(m.m));
    material_.setup(detail, terrain_, lightMap_.get(), m, m);
    material_.gridX = patchOfVertex(vertexX0_);
    material_.gridZ = patchOfVertex(vertexZ0_);
    // The skin from an earlier load was built from the old layers. Dropping it makes the next
    // getCachedSkin() build one from the setup above.
    material_.cachedSkin.reset();
    glrender::IRenderDevice* device = renderDevice();
    // In a synchronous load the skin is built at once. During asynchronous loading this is put
    // off, and the first cull that finds the patch in view builds it.
    if (!kernel::l3Kernel_IsAsyncLoading() && device) {
        if (Skin2* skin = material_.getCachedSkin(device)) skin->loadAsync(ownerNode());
    }

    if (children_) {
        // On a reload the objects of the earlier load are still here; without this they would
        // stand beside the new ones.
        children_->removeAllChildren();
        TiXmlElement* patch = result->document.RootElement();
        TiXmlElement* objects = patch ? patch->FirstChildElement("childobjs") : nullptr;
        if (objects) {
            // Without a device the patch itself is passed as the view.
            kernel::l3Object* view = device ? static_cast<kernel::l3Object*>(device) : static_cast<l3Resource*>(this);
            SceneIO::getInstance().loadChildren(view, objects, folder_.c_str(), children_.get());
        }
    }
    // The element pointers above point into this document and are dead from here on.
    result.reset();  // the document goes with it
    closeSideStreams();
    closeStream();
    // A new box, thresholds and material.
    moveCullStamp();
    return true;
}

bool PatchLg::ensureLoaded() { return vxRes::ensureLoaded() && !isLoadFailed(); }

// ---- per frame ----

void PatchLg::updateODEGeom() {
    Node* node = ownerNode();
    dxSpace* space = node ? node->getODESpace() : nullptr;
    const mat44 world = getDrawMatrix();
    // Without a landscape node the matrix is identity and the space null. The child objects come
    // after, once the ground is in place.
    collision_.place(world, space, x_, z_);
    space_ = space;
    if (children_) children_->updateODEGeom();
}

mat44 PatchLg::getDrawMatrix() const {
    mat44 world;
    world.setIdentity();
    if (Node* node = ownerNode()) world = node->getCachedWorldMatrix();
    return world;
}

int32_t PatchLg::selectLevel(const vec3& eye) {
    // Goes through storeLevel(), so the cull stamp moves only when the choice differs from the
    // current level.
    storeLevel(choosePatchLevel(box_.data(), thresholds_.data(), levels_,
                                terrain_ ? terrain_->getForcedLevel() : -1, eye));
    return level_;
}

uint32_t PatchLg::seamKey() const {
    // Same order as neighbours_; -1 stands for no neighbour as well as for one not loaded.
    int32_t levels[4];
    for (size_t i = 0; i < 4; ++i) {
        const PatchLg* n = neighbours_[i];
        // A neighbour still loading has no level yet: no stitching towards it.
        levels[i] = n && n->isPatchLoaded() ? n->level_ : -1;
    }
    return patchSeamKey(level_, levels);
}

glrender::IIndexArray* PatchLg::indexBuffer(glrender::IRenderDevice* device, int32_t* count) {
    // The seam key is worked out at each call and not kept, because a neighbour may change its
    // level without telling this patch.
    return PatchIndexCache::instance().get(device, level_, seamKey(), count);
}

void PatchLg::setGpuConstants(Pass2* pass) {
    glrender::GPUProgram2* program = pass ? pass->vertexProgram.get() : nullptr;
    if (!program) return;
    // Entries 0 and 9 scale x and z to texture coordinates, 12 and 13 shift them. A layer
    // multiplies these by its tile count: with tile 4 and m[12] = 0.25 the offset in x is 1.
    const std::array<float, 16>& m = textureMatrix_;
    // The corner vertex in terrain units: first column 64 at a scale of 2 gives x = 128.
    const float leftTop[4] = {float(vertexX0_) * scaleX_, 0.0f, float(vertexZ0_) * scaleZ_, 0.0f};
    program->SetFloatArray("vPosLeftTop", leftTop, 4);
    const float alphaScale[2] = {m[0], m[9]};
    program->SetFloatArray("vAlpha_Scale", alphaScale, 2);
    const size_t count = std::min(material_.layers.size(), kPatchMaxLayers);
    for (size_t k = 0; k < count; ++k) {
        const auto tile = float(material_.layers[k].tile);
        char name[48];
        const float scale[2] = {tile * m[0], tile * m[9]};
        std::snprintf(name, sizeof(name), "vDetail%zu_Scale", k);
        program->SetFloatArray(name, scale, 2);
        // Layer 0 repeats from the patch corner; the others follow the
        // patch's place in the grid.
        const float offset[2] = {k == 0 ? 0.0f : tile * m[12], k == 0 ? 0.0f : tile * m[13]};
        std::snprintf(name, sizeof(name), "vDetail%zu_Offset", k);
        program->SetFloatArray(name, offset, 2);
    }
}

void PatchLg::RenderRaw(glrender::IRenderDevice* device, Pass2* pass) {
    if (!device) {
        kernel::logInfo("[PatchLg::draw] Invalid arguments: %p.\r\n", static_cast<void*>(device));
        return;
    }
    prepare(device);
    setGpuConstants(pass);
    int32_t count = 0;
    glrender::IIndexArray* array = indexBuffer(device, &count);
    // Fewer than three indices make no triangle. The draw call takes a triangle count, so 6144
    // indices, two triangles for each cell of a 32 x 32 grid, are passed as 2048.
    if (!array || count < 3) return;
    device->RenderStreamsIndexed(array, glrender::PRIM_TRIANGLES, count / 3, 0, boundStreamMask);
}

uint32_t patchCullStamp() { return currentCullStamp(); }

PatchCullFrame::PatchCullFrame(kernel::l3Object* view, RenderQueue& queue) : view(view), queue(queue) { refresh(); }

void PatchCullFrame::refresh() {
    device = dynamic_cast<glrender::IRenderDevice*>(view);
    // Everything taken from the queue is reset first, so a refresh without cameras leaves no
    // planes or eye choice behind. Clearing terrain makes the next cull ask it again for its
    // forced level and node.
    planes = nullptr;
    chooseLevel = false;
    terrain = nullptr;
    // Flag 4 turns the frustum test off, leaving planes null so that nothing is rejected.
    // Otherwise flag 8 selects the queue's own planes over those of the cull camera.
    if (!(queue.cullFlags & 4)) {
        Camera* camera = queue.cullCamera();
        planes = (queue.cullFlags & 8) ? queue.planes : camera ? camera->getFrustum() : nullptr;
    }
    // Other cull masks leave chooseLevel false, and patches are then queued at the level they
    // already have.
    if (queue.cullMask == 0) {
        // The eye in the terrain's frame: the local cameras when a
        // transform is in effect, the alternate camera when there is one.
        Camera* eyeCamera = queue.alternateCamera
                                ? (queue.localAlternateCamera ? queue.localAlternateCamera : queue.alternateCamera)
                                : queue.eyeCamera();
        if (eyeCamera) {
            // Elements 12 to 14 of the camera matrix are its position.
            const float* e = eyeCamera->getMatrix().m;
            eye = vec3(e[12], e[13], e[14]);
            chooseLevel = true;
        }
    }
}

int32_t choosePatchLevel(const float* centre, const float* thresholds, int32_t top, int32_t forced,
                         const vec3& eye) {
    // A forced level is not limited by top, only by 5, so a forced 7 gives 5.
    if (forced >= 0) return std::min(forced, 5);
    const float dx = eye.m[0] - centre[0], dy = eye.m[1] - centre[1], dz = eye.m[2] - centre[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    // Thresholds are squared distances, which saves the root, and the walk goes from coarse to
    // fine so the highest one reached wins. With 0, 100, 400, 1600, 6400, 25600 and top 5, an eye
    // 25 units from the centre has d2 = 625 and gets level 2. An eye below every threshold gets 0.
    for (int32_t i = std::clamp(top, 0, 5); i >= 0; --i)
        if (d2 >= thresholds[i]) return i;
    return 0;
}

void PatchLg::storeLevel(int32_t level) {
    // An unchanged level must not move the stamp, or every record would be refilled for nothing.
    if (level == level_) return;
    level_ = level;
    moveCullStamp();
}

void PatchLg::takeCullData(PatchCullData& data) const {
    std::copy_n(box_.begin(), 6, data.box.begin());
    // Six of the sixteen thresholds are enough, one for each level from 0 to 5.
    std::copy_n(thresholds_.begin(), 6, data.thresholds.begin());
    // The record needs a patch it can change: the static cull() writes the level through it and
    // may load it.
    data.patch = const_cast<PatchLg*>(this);
    // A plain pointer, good only while the stamp holds. finish() drops the cached skin and then
    // moves the stamp, which retires this copy.
    data.skin = material_.cachedSkin.get();
    data.terrain = terrain_;
    data.children = children_ && children_->getChildCount() != 0 ? children_.get() : nullptr;
    data.stamp = currentCullStamp();
    data.top = static_cast<int8_t>(std::clamp(levels_, 0, 5));
    data.level = static_cast<int8_t>(level_);
    data.loaded = isPatchLoaded();
}

void PatchLg::cull(kernel::l3Object* view, RenderQueue* queue) {
    if (!queue) return;
    PatchCullData data;
    data.patch = this;
    PatchCullFrame frame(view, *queue);
    // The record above is temporary with stamp 0, so the static cull always fills it. That cull
    // writes a new level without moving the stamp, hence the comparison afterwards.
    const int32_t level = level_;
    cull(data, frame);
    // A packed record elsewhere may hold the level this cull replaced.
    if (level_ != level) moveCullStamp();
}

void PatchLg::cull(PatchCullData& data, PatchCullFrame& frame) {
    PatchLg& patch = *data.patch;
    // Checked before any other field is read, since even the loaded flag may be out of date.
    if (data.stamp != currentCullStamp()) patch.takeCullData(data);
    if (!data.loaded) {
        // Finishing the load moves the stamp: the record is taken again.
        if (!patch.ensureLoaded()) return;
        patch.takeCullData(data);
    }
    RenderQueue& queue = frame.queue;
    // A result of 1 means the box lies wholly outside the planes; a box that is partly inside is
    // still queued.
    if (!frame.planes || classifyBox(Box{vec3(data.box[0], data.box[1], data.box[2]),
                                         vec3(data.box[3], data.box[4], data.box[5])},
                                     frame.planes) != 1) {
        // Neighbouring records mostly share a terrain, so its virtual calls are made only when it
        // changes. The second test matters after refresh(), which clears the terrain but not the
        // forced level or node: a patch without terrain would otherwise inherit them.
        if (data.terrain != frame.terrain || !frame.terrain) {
            frame.terrain = data.terrain;
            frame.forcedLevel = data.terrain ? data.terrain->getForcedLevel() : -1;
            frame.ownerNode = data.terrain ? data.terrain->getOwnerNode() : nullptr;
        }
        if (frame.chooseLevel) {
            const int32_t level =
                choosePatchLevel(data.box.data(), data.thresholds.data(), data.top, frame.forcedLevel, frame.eye);
            // Written through, without moving the stamp: this record is the
            // patch's only one and stays in step.
            if (level != data.level) {
                patch.level_ = level;
                data.level = static_cast<int8_t>(level);
            }
        }
        // The device is only needed to build the material; once built, the
        // kernel's name look-up is not paid again on every cull.
        if (!data.skin)
            data.skin = patch.material_.getCachedSkin(frame.device ? frame.device : renderDevice());
        // Without a skin the patch is left out for this frame, and the next cull tries to build it
        // again.
        if (data.skin)
            queue.push(frame.device, kPatchDrawLayer, &patch, queue.cullMatrix, queue.getProjection(),
                       frame.ownerNode, data.skin, kPatchDrawKind);
    }
    // Tested with the group's own bound and outside the ground test, because objects can rise into
    // view while the ground below them is out of it.
    if (data.children && (!frame.planes || classifyBox(data.children->getBound(), frame.planes) != 1)) {
        data.children->cullChildren(frame.view, &queue);
        frame.refresh();
    }
}

void PatchLg::updateChildren(uint32_t milliseconds, float seconds) {
    if (children_ && isPatchLoaded()) children_->updateChildren(milliseconds, seconds);
}

bool PatchLg::savePatchXml() {
    // Saving an unloaded patch would replace the file with one lacking its layers and objects.
    if (!isPatchLoaded()) return false;
    TiXmlDocument document;
    TiXmlElement patch("patch");
    writePatchDetails(&patch, layers_);
    TiXmlElement objects("childobjs");
    if (children_)
        for (size_t i = 0; i < children_->getChildCount(); ++i)
            SceneIO::getInstance().writeNode(children_->getChild(i), &objects, true);
    // InsertEndChild stores a copy, so an element must be complete before it goes in: objects into
    // patch, then patch into the document. Children added to objects after this would not be
    // written.
    patch.InsertEndChild(objects);
    document.InsertEndChild(patch);
    const std::string path = folder_ + "patch.xml";
    if (!kernel::saveXmlDocument(path.c_str(), document)) {
        kernel::logInfo("[PatchLg::savePatchXml] %s could not be written.\r\n", path.c_str());
        return false;
    }
    return true;
}

void fillPatchEngineClasses() {
    // These names are what the kernel creates objects by; the constructor above relies on the
    // second one.
    setEngineClass<PatchLg>("landscape::PatchLg", kernel::l3Resource_ScriptInterface::instance());
    setEngineClass<PatchLgChildren>("landscape::PatchLgChildren", Group::Group_ScriptInterface::instance());
}

namespace {
// Built during static initialisation, it hands over the fill function without a call from
// elsewhere in this code.
const EngineClassFillAtLoad g_fillAtLoad(&fillPatchEngineClasses);
}  // namespace

}  // namespace vexel::engine::landscape
