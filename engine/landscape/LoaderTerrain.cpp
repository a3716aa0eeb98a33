/*
 * Builds a terrain in stages, handing results on through member fields. The open step parses the
 * description and opens the height map, the read step decodes it into the height field, and finish
 * gives the streams back. After that, repeated ensureLoaded calls on the main thread make the
 * light map, the base map and the patch grid, with one done flag for each stage. The flags carry
 * the control flow: a stage whose flag is set is not run again, even if it produced nothing.
 * Patches are held by reference count, and buildOctree passes them on as plain pointers.
 */
#include "engine/landscape/LoaderTerrain.h"

#include <tinyxml.h>

#include <cmath>
#include <cstring>

#include "basic/image/Image.h"
#include "basic/image/ImageCodec.h"
#include "basic/image/PixelFormat.h"
#include "engine/landscape/Octree.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneIO.h"
#include "glrender/device/IRenderDevice.h"
#include "engine/landscape/TerrainMaterial.h"
#include "glrender/texture/ITexture.h"
#include "kernel/runtime/XmlText.h"
#include "kernel/server/KernelApi.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/ResourceFiles.h"
#include "vfs/FileStream.h"
#include "vfs/KernelFiles.h"
#include "vfs/RWops.h"

namespace vexel::engine::landscape {

namespace {

constexpr uint32_t kReadFlags = 1;  // script open flags: read, raw
constexpr uint32_t kLightMapFlags = 128;
constexpr uint32_t kBaseMapFlags = 146;

// Null when the object is missing or is not a render device, so callers test the result before
// using it.
glrender::IRenderDevice* renderDevice() {
    return dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
}

// The device's texture by name, made from the file when it has none: the
// OpenGL device loads files only through its own entry.
glrender::ITexture* loadTexture(glrender::IRenderDevice* device, const std::string& path, uint32_t flags) {
    // The normalised path serves as the texture's name, while the file is still opened by the path
    // as given. If normalising yields nothing, the path is used for both.
    char buffer[1024];
    const std::string name =
        kernel::l3Kernel_NormalizePath(path.c_str(), buffer, sizeof(buffer)) > 0 ? std::string(buffer) : path;
    return LoadTerrainTexture(device, name.c_str(), path.c_str(), flags);
}

// "base.dds" -> "base512.dds"; a name without a '.' gets "512" at its end.
std::string baseMap512(const std::string& file) {
    // A dot counts only after the last slash: "maps.v2/base" has its dot in the folder part and
    // becomes "maps.v2/base512".
    const size_t dot = file.rfind('.');
    const size_t slash = file.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return file + "512";
    return file.substr(0, dot) + "512" + file.substr(dot);
}

}  // namespace

bool ReadLoaderTerrainDescription(const char* text, size_t size, TerrainDescription& out) {
    if (!ReadTerrainDescription(text, size, out)) return false;
    // The shared reader lower-cases the base map; this terrain keeps every
    // path as written.
    TiXmlDocument document;
    // Parses the text a second time, only to fetch the base map's name with its case intact. A
    // missing element or attribute gives an empty name, which loadBasemap takes as no base map.
    kernel::parseXmlText(document, text, size);
    const TiXmlElement* terrain = document.FirstChildElement("terrain");
    const TiXmlElement* basemap = terrain ? terrain->FirstChildElement("basemap") : nullptr;
    const char* file = basemap ? basemap->Attribute("file") : nullptr;
    out.baseMap = file ? file : "";
    return true;
}

Terrain::Terrain() {
    settings_.morphStart = 0.1f;
    setRaw(false);
}

Terrain::~Terrain() {
    closeHeightStream();
    dropPatches();
}

// Clearing the pointer makes repeated calls harmless, which matters because open, finish and the
// destructor all come through here.
void Terrain::closeHeightStream() {
    if (!heightStream_) return;
    if (kernel::ResourceFiles* files = kernel::getResourceFiles()) files->closeStream(heightStream_);
    heightStream_ = nullptr;
}

// Gives up the one reference per patch that _InitPatchDetails took with retain. Clearing the list
// afterwards leaves no stale pointers, so a second call does nothing.
void Terrain::dropPatches() {
    for (Patch* patch : patches_) {
        patch->detach();
        patch->release();
    }
    patches_.clear();
}

bool Terrain::open() {
    closeHeightStream();
    // Reset before anything can fail, so that after a failed open Load refuses to work from an
    // earlier description.
    described_ = false;
    if (!l3Resource::open()) return false;
    kernel::FileStream* stream = getStream();
    if (!stream || !isStreamReady() || !stream->GetBuffer()) {
        kernel::logInfo("[Terrain::Load] %s could not be read.\r\n", getPath());
        return false;
    }
    // Parsed into a local first: a bad description returns before any of the terrain's own fields
    // have changed.
    TerrainDescription description;
    if (!ReadLoaderTerrainDescription(stream->GetBuffer(), stream->GetSize(), description)) return false;
    heightMapFile_ = description.heightMap;
    lightMapFile_ = description.lightMap;
    baseMapFile_ = description.baseMap;
    std::memcpy(scale_, description.scale, sizeof(scale_));
    details_ = std::move(description.patches);
    described_ = true;
    // The height map is looked up here; the read step only decodes it.
    kernel::ResourceFiles* files = kernel::getResourceFiles();
    // A height map that is not found does not fail the open step. The stream stays null, and
    // _InitHeightField reports it during the read step.
    if (files && !heightMapFile_.empty() && kernel::l3Kernel_Exists(heightMapFile_.c_str()))
        heightStream_ = files->openStream(heightMapFile_.c_str(), kReadFlags, false, getPriority());
    return true;
}

bool Terrain::Load() {
    l3Resource::read();
    if (!getStream() || !described_) return false;
    // The result is not passed on: Load answers true once there is a description, and ensureLoaded
    // looks at heightFieldReady_ instead.
    _InitHeightField(scale_[0], scale_[1], scale_[2]);
    return true;
}

bool Terrain::_InitHeightField(float scaleX, float scaleY, float scaleZ) {
    kernel::logInfo("[Terrain::_InitHeightField]%s.\r\n", heightMapFile_.c_str());
    basic::BaseImage image;
    bool decoded = false;
    kernel::ResourceFiles* files = kernel::getResourceFiles();
    if (heightStream_ && files && files->isStreamComplete(heightStream_) && heightStream_->GetBuffer() &&
        heightStream_->GetSize() != 0) {
        kernel::IRWopsMem bytes(heightStream_->GetBuffer(), heightStream_->GetSize());
        decoded = basic::DecodeImage(image, &bytes, basic::GetTypeFromFileName(heightMapFile_.c_str()),
                                     heightMapFile_.c_str()) &&
                  image.GetPixels() && image.GetWidth() > 0 && image.GetHeight() > 0;
    }
    if (!decoded) {
        kernel::logError("[Terrain::_InitHeightField]load %s failed.\r\n", heightMapFile_.c_str());
        // Set on this failure too, with the height field left as it was, so that ensureLoaded can
        // move on to the maps and patches instead of waiting for heights that will not come.
        heightFieldReady_ = true;
        return false;
    }
    const int32_t width = image.GetWidth();
    if (width != image.GetHeight()) {
        kernel::logInfo("[Terrain::_InitHeightField]height map width != height\n");
        return false;
    }
    // Cells per side, one fewer than the samples. The bit test accepts powers of two only: width
    // 513 gives 512, and 512 & 511 is 0; width 512 gives 511, and 511 & 510 is 510, so it is
    // refused. Width 1 gives 0 and is caught separately.
    const uint32_t size = uint32_t(width - 1);
    if (size == 0 || (size & (size - 1)) != 0) {
        kernel::logInfo("[Terrain::_InitHeightField]height map width != 2^n - 1\n");
        return false;
    }
    const int32_t format = image.GetFormat();
    if (format != basic::A8 && format != basic::L8 && format != basic::L16) image.CastFormat(basic::L8);
    // Asked after the cast, since the cast may have changed the format.
    const bool eightBit = image.GetFormat() != basic::L16;
    // The samples row by row, whatever the image's pitch.
    const size_t rowBytes = size_t(width) * (eightBit ? 1 : 2);
    // A pitch shorter than a row would make the copy below read past the row, and past the pixels
    // on the last one.
    if (image.GetPitch() < rowBytes) {
        kernel::logError("[Terrain::_InitHeightField]load %s failed.\r\n", heightMapFile_.c_str());
        heightFieldReady_ = true;
        return false;
    }
    // HeightField::Init indexes its samples without padding. With 513 one-byte samples and a pitch
    // of 516, row 1 moves from byte 516 to byte 513.
    std::vector<uint8_t> packed(rowBytes * size_t(width));
    for (int32_t r = 0; r < width; ++r)
        std::memcpy(packed.data() + size_t(r) * rowBytes, image.GetPixels() + size_t(r) * image.GetPitch(), rowBytes);
    heightField_.Init(int32_t(size), packed.data(), scaleX, scaleY, scaleZ, eightBit);
    // Counted in cells, not vertices; _InitPatchDetails divides it by the patches per side.
    settings_.size = int32_t(size);
    heightFieldReady_ = true;
    return true;
}

bool Terrain::finish() {
    // The height map's bytes are needed only until the read step has decoded them, so this must
    // not run before Load.
    closeHeightStream();
    return closeStream();
}

bool Terrain::ensureLoaded() {
    // The readiness test has to come first, because the patch grid relies on the settings_.size
    // and the height field that the read step writes.
    if (!vxRes::ensureLoaded() || isLoadFailed() || !heightFieldReady_) return false;
    if (!lightMapDone_) loadLightmap();
    if (!baseMapDone_) loadBasemap();
    if (!patchDetailsDone_) _InitPatchDetails(details_);
    return lightMapDone_ && baseMapDone_ && patchDetailsDone_;
}

// The first call requests the texture and later calls only poll it. With no device, file name or
// texture the stage counts as done and the light map stays null, so the terrain is not held up.
void Terrain::loadLightmap() {
    if (!maps_.lightMap) {
        glrender::IRenderDevice* device = renderDevice();
        glrender::ITexture* texture =
            device && !lightMapFile_.empty()
                ? loadTexture(device, lightMapFile_, kLightMapFlags)
                : nullptr;
        if (!texture) {
            lightMapDone_ = true;
            return;
        }
        texture->setPriority(getPriority());
        maps_.lightMap.reset(texture);
    }
    lightMapDone_ = maps_.lightMap->ensureLoaded();
}

bool Terrain::loadBasemap() {
    // Set before the early returns, so the base map is tried once. Unlike the light map, the
    // texture's own loading is not waited for here.
    baseMapDone_ = true;
    // Only the 512-texel base map is drawn; without it the terrain has none.
    if (baseMapFile_.empty()) return false;
    const std::string name = baseMap512(baseMapFile_);
    if (!kernel::l3Kernel_Exists(name.c_str())) return false;
    glrender::IRenderDevice* device = renderDevice();
    if (!device) return false;
    glrender::ITexture* texture = loadTexture(device, name, kBaseMapFlags);
    if (texture) texture->setPriority(getPriority());
    maps_.baseMap.reset(texture);
    return true;
}

bool Terrain::_InitPatchDetails(const std::vector<std::vector<TerrainDetailDesc>>& details) {
    patchDetailsDone_ = true;
    dropPatches();
    const size_t n = details.size();
    if (n == 0) {
        kernel::logInfo("[Terrain::_InitPatchDetails] no patch described.\r\n");
        return false;
    }
    // The root is truncated and then squared again as the test: 256 lists give 16 and pass, while
    // 15 give 3, and 9 is not 15.
    const auto side = static_cast<int32_t>(std::sqrt(double(n)));
    if (size_t(side) * size_t(side) != n) {
        kernel::logInfo("[Terrain::_InitPatchDetails] Terrain's width != Terrian's height\n");
        return false;
    }
    // For example, 512 cells over 16 patches per side give tiles of 32 cells, which must equal
    // settings_.tileSize.
    const int32_t tile = settings_.size / side;
    if (tile != settings_.tileSize) {
        kernel::logInfo("[Terrain::_InitPatchDetails] Tile's pixel size != Tile Size\n");
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        auto* patch = new Patch;
        // This is the reference dropPatches releases. The patch joins the list before Init runs,
        // so a patch whose Init fails is released along with the earlier ones.
        patch->retain();
        patches_.push_back(patch);
        // Patches run row by row along x. With side 16 and tile 32, patch 18 is column 2, row 1,
        // and starts at cell x 64, z 32.
        const int32_t x0 = int32_t(i % size_t(side)) * tile;
        const int32_t z0 = int32_t(i / size_t(side)) * tile;
        // A patch that cannot be set up leaves the terrain empty: the
        // message is the patch's own.
        if (!patch->Init(x0, z0, int32_t(i), details[i], this)) {
            dropPatches();
            return false;
        }
    }
    // Linking waits until all patches exist. Each pair is joined in both directions from its lower
    // index, so no pair is visited twice: with side 4, patch 5 links to 9 in the next row and 6 in
    // the next column. Patches on the border get no link on their outer side.
    std::vector<Patch*>& patches = patches_;
    for (int32_t j = 0; j < side; ++j) {
        for (int32_t k = 0; k < side; ++k) {
            const size_t e = size_t(j) * size_t(side) + size_t(k);
            if (j + 1 < side) {
                patches[e]->setNeighbour(Patch::kNextRow, patches[e + size_t(side)]);
                patches[e + size_t(side)]->setNeighbour(Patch::kPrevRow, patches[e]);
            }
            if (k + 1 < side) {
                patches[e]->setNeighbour(Patch::kNextColumn, patches[e + 1]);
                patches[e + 1]->setNeighbour(Patch::kPrevColumn, patches[e]);
            }
        }
    }
    settings_.patchesPerSide = side;
    return true;
}

void Terrain::setNodeColor(const vec4& colour) {
    // Reaches only the patches that exist now; the colour is not stored, so patches made later do
    // not receive it.
    for (Patch* patch : patches_) patch->setNodeColor(colour);
}

void Terrain::buildOctree(Octree* octree) {
    if (!octree) return;
    // Copies pointers without taking references, so the patches must outlive the octree's use of
    // them. LandscapeImpl ensures this by destroying its octree before its terrain reference goes.
    const std::vector<Node*> objects(patches_.begin(), patches_.end());
    octree->InitStaticObjects(objects);
}

void fillLoaderTerrainEngineClasses() {
    // LandscapeImpl::load creates its terrain through the kernel by this same class name, so the
    // two strings must stay equal.
    setEngineClass<Terrain>("landscape::Terrain", kernel::l3Resource_ScriptInterface::instance());
}

namespace {
// Constructed during static initialisation, which hands over the fill function without any
// explicit call.
const EngineClassFillAtLoad g_fillAtLoad(&fillLoaderTerrainEngineClasses);
}  // namespace

}  // namespace vexel::engine::landscape
