#pragma once
// Terrain: the small, single-height-map terrain resource (class "Terrain").
// One square height map of 2^k + 1 samples, cut into patches of 32 x 32
// cells; each patch carries a chain of five level records (vertex steps 1,
// 2, 4, 8, 16) with their vertical errors, its detail layers, its
// potentially visible sets and its material. The terrain owns the
// full-resolution collision mesh and the index lists every patch shares:
// one strip per level and the seam fans that close the cracks towards a
// coarser neighbour.
//
// Loading happens in the finish step on the main thread (no background
// read); the device objects come later, with BuildRenderData. Destroying
// the object through either base destroys all of it: convert between the
// bases only with static_cast or dynamic_cast.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basic/image/Image.h"
#include "engine/landscape/HeightField.h"
#include "engine/landscape/TerrainMaterial.h"
#include "engine/scene/graph/BitArray.h"
#include "kernel/math/LineBox.h"
#include "kernel/server/Resource.h"

namespace vexel::glrender {
class IIndexArray;
class IRenderDevice;
class IShader;
class ITexMap;
class ITexture;
class TexMapGroup;
}  // namespace vexel::glrender

namespace vexel::engine {

class CollideTriMesh;
class Quadtree;
class QuadtreeBase;
class RenderQueue;
class Terrain;

// One detail layer of a patch.
struct TerrainDetailLayer {
    std::string textureFile;  // lower-cased
    std::string alphaFile;    // lower-cased
    int32_t tiling = 10;
    int32_t surfaceCode = 0;  // the "collide" value
    utils::AutoRef<basic::l3Image> alphaImage;
};

// One level record of a patch. The level-0 record is the patch itself; it
// owns the coarser records down to level 4.
class TerrainPatch {
public:
    enum Edge : int32_t { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };
    static constexpr int32_t kCells = 32;
    static constexpr int32_t kSide = kCells + 1;  // vertex row stride of a patch buffer
    static constexpr int32_t kLevels = 5;

    TerrainPatch(int32_t cells, int32_t patchesPerSide, int32_t index, int32_t level, float scaleX, float scaleZ);
    ~TerrainPatch();
    TerrainPatch(const TerrainPatch&) = delete;
    TerrainPatch& operator=(const TerrainPatch&) = delete;

    // Computes this record's error and centre, then makes the coarser
    // records until cells < 3: five records, cells 32 down to 2.
    void BuildLevels(const HeightField& terrain);
    // The largest vertical distance between the full-resolution vertices of
    // the patch and the surface of this level (0 at level 0).
    float ComputeError(const HeightField& terrain) const;
    // Replaces the bit arrays by the terrain's slab count of all-set arrays
    // of one bit per patch.
    void ResetPvs(const Terrain& terrain);

    int32_t getColumn() const { return patchesPerSide > 0 ? index % patchesPerSide : 0; }
    int32_t getRow() const { return patchesPerSide > 0 ? index / patchesPerSide : 0; }

    int32_t patchesPerSide = 0;
    int32_t index = 0;
    int32_t level = 0;
    int32_t cells = kCells;
    uint32_t chosenLevel = 0;
    float error = 0.0f;
    vec3 centre;
    std::unique_ptr<TerrainPatch> coarser;
    TerrainPatch* finer = nullptr;
    // Level-0 records of the patches beside this one, by Edge; null at the
    // border.
    std::array<TerrainPatch*, 4> neighbours{};
    QuadtreeBase* node = nullptr;  // not owning
    landscape::TerrainPatchMaterial material;
    std::vector<std::unique_ptr<BitArray>> pvs;
    bool materialBuilt = false;
};

// What SelectLevel hands the landscape node for one patch.
struct TerrainDrawItem {
    TerrainPatch* patch = nullptr;
    float distance2 = 0.0f;
    uint32_t level = 0;
};

// ---- readers of outside data, usable without a terrain ----

struct TerrainDetailDesc {
    std::string textureFile;
    std::string alphaFile;
    int32_t tiling = 10;
    int32_t surfaceCode = 0;
};

// The "terrain" description. Without "allpatch" nothing past the names is
// described (hasPatches false).
struct TerrainDescription {
    std::string heightMap;
    std::string lightMap;
    std::string baseMap;  // lower-cased; empty without "basemap"
    std::string pvs;
    float scale[3] = {1.0f, 1.0f, 1.0f};
    bool hasPatches = false;
    std::vector<std::vector<TerrainDetailDesc>> patches;
};

// Parses the description; false with the load's log line when a required
// element or attribute is missing or the text is no XML.
bool ReadTerrainDescription(const char* text, size_t size, TerrainDescription& out);

// Reads a PVS file's bytes for patchCount patches into slabs[patch][slab]
// (slabCount comes from the file). A slab count below 1 or above what the
// bytes can hold, or bytes that end early, answer false and leave slabs
// empty; a byte count past the array reads what fits and skips the rest.
bool ReadTerrainPvs(const uint8_t* bytes, size_t size, int32_t patchCount, int32_t& slabCount,
                    std::vector<std::vector<std::unique_ptr<BitArray>>>& slabs);

// The shared index lists of a 33 x 33 patch vertex buffer.
// Strip of a level: 2n^2 + 4n - 2 indices (n = 32 >> level), drawn as a
// triangle strip.
std::vector<uint16_t> BuildTerrainStrip(int32_t level);
// Seam fan of one segment: F + 3 indices (F = 2^d) drawn as a fan of F + 1
// triangles; empty for arguments outside the table.
std::vector<uint16_t> BuildTerrainSeam(int32_t edge, int32_t level, int32_t d, int32_t segment);
// Segments per edge at (level, d): n / 2^d, 0 outside the table.
int32_t TerrainSeamSegments(int32_t level, int32_t d);

class Terrain : public HeightField, public kernel::l3Resource {
public:
    static constexpr int32_t kDefaultSlabCount = 16;

    Terrain();
    ~Terrain() override;

    static const char* scriptClassName() { return "Terrain"; }

    // ---- resource ----
    bool canLoadInBackground() override { return false; }
    // The finishing step: Load, then the stream is closed.
    bool finish() override;
    // Parses the resource's stream and loads what it names.
    bool Load();

    // HeightField::Init, then the collision mesh, the patch records and
    // their neighbour links.
    void Init(int32_t size, const uint8_t* samples, float scaleX, float scaleY, float scaleZ, bool eightBit) override;

    // After loading: the patch quadtree (boxes, level chains, materials'
    // layers), then, once a render device exists, the index lists, the
    // base-map resources and the patch vertex buffers.
    void BuildRenderData();

    // The nearest hit of the ray on the terrain's triangles (in the
    // terrain's space), or null; the distance is in units of the ray's
    // direction. Needs the quadtree.
    QuadtreeBase* Pick(const math::LineSegment& ray);
    QuadtreeBase* GetPickHit() const { return pickHit_; }
    float GetPickDistance() const { return pickDistance_; }

    // ---- index lists (after BuildRenderData) ----
    glrender::IIndexArray* GetStripIndexBuffer(int32_t level) const;
    uint16_t GetStripIndexCount(int32_t level) const;
    glrender::IIndexArray* GetSeamIndexBuffer(int32_t edge, int32_t level, int32_t d1, int32_t segment) const;
    int32_t GetSeamSegmentCount(int32_t edge, int32_t level, int32_t d1) const;

    // ---- patches ----
    int32_t GetPatchCount() const { return int32_t(patches_.size()); }
    TerrainPatch* GetPatch(int32_t index) const;
    int32_t GetPatchesPerSide() const { return patchesPerSide_; }
    const std::vector<TerrainDetailLayer>& GetDetailLayers(int32_t index) const;

    // Chooses the patch's level from its centre's squared distance to the
    // camera (translation of cameraMatrix): the coarsest level before the
    // last whose error * factor stays below that distance.
    void SelectLevel(float factor, TerrainDrawItem& item, TerrainPatch* patch, const mat44& cameraMatrix);

    // ---- light map and base map ----
    bool LoadLightmap(const char* file);
    void SetLightmapImage(basic::l3Image* image);
    glrender::ITexture* GetLightmapTexture();
    basic::l3Image* GetLightmapImage() const { return lightmapImage_.get(); }
    basic::l3Image* GetBasemapImage() const { return basemapImage_.get(); }
    glrender::ITexture* GetBasemapTexture() const { return basemapTexture_.get(); }
    glrender::ITexMap* GetBasemapTexMap() const { return basemapTexMap_; }
    glrender::TexMapGroup* GetBasemapGroup() const { return basemapGroup_.get(); }
    glrender::IShader* GetBasemapShader() const { return basemapShader_; }

    // ---- potentially visible sets ----
    // An empty path or a file that cannot be opened or is damaged leaves
    // every patch visible from everywhere.
    void LoadPvs(const char* path);
    int32_t GetSlabCount() const { return slabCount_; }
    // The set for the camera of the cull context; null culls nothing.
    BitArray* GetVisibleSet(RenderQueue* context) const;
    BitArray* GetVisibleSetAt(const vec3& position) const;
    // The patch under a world position (y unused); -1 outside the terrain.
    int32_t GetPatchIndex(float x, float y, float z) const;

    // ---- names and collision ----
    const std::string& GetHeightmapFile() const { return heightmapFile_; }
    const std::string& GetLightmapFile() const { return lightmapFile_; }
    const std::string& GetBasemapFile() const { return basemapFile_; }
    const std::string& GetPvsFile() const { return pvsFile_; }
    CollideTriMesh* GetCollideGeom() const { return collideGeom_.get(); }
    const std::vector<uint32_t>& GetTriangleList() const { return triangles_; }
    Quadtree* GetQuadtree() const { return quadtree_.get(); }

private:
    void _AddDetailLayer(int32_t patch, const std::string& alpha, const std::string& texture, int32_t tiling,
                         int32_t surfaceCode);
    bool _LoadBaseMapImage(const std::string& path);
    void _BuildIndexLists(glrender::IRenderDevice* device);
    void _CreateBaseMap(glrender::IRenderDevice* device);
    void _ReleaseDeviceObjects();
    void _ResetAllPvs();
    void _CreateQuadtree();

    std::unique_ptr<Quadtree> quadtree_;
    QuadtreeBase* pickHit_ = nullptr;
    float pickDistance_ = 0.0f;
    int32_t slabCount_ = kDefaultSlabCount;
    int32_t patchesPerSide_ = 0;
    std::vector<std::unique_ptr<TerrainPatch>> patches_;
    std::array<glrender::IIndexArray*, TerrainPatch::kLevels> strips_{};
    std::array<uint16_t, TerrainPatch::kLevels> stripCounts_{};
    // [edge][level][d - 1][segment]
    std::array<std::vector<std::vector<std::vector<glrender::IIndexArray*>>>, 4> seams_;
    bool indexListsBuilt_ = false;
    std::vector<std::vector<TerrainDetailLayer>> detailLayers_;
    utils::AutoRef<basic::l3Image> lightmapImage_;
    utils::AutoRef<basic::l3Image> basemapImage_;
    glrender::IShader* basemapShader_ = nullptr;
    utils::AutoRef<glrender::ITexture> basemapTexture_;
    utils::AutoRef<glrender::ITexture> lightmapTexture_;
    glrender::ITexMap* basemapTexMap_ = nullptr;
    utils::AutoRef<glrender::TexMapGroup> basemapGroup_;
    glrender::IRenderDevice* device_ = nullptr;  // the device the lists were made on
    std::string lightmapFile_;
    std::string heightmapFile_;
    std::string basemapFile_;
    std::string pvsFile_;
    std::unique_ptr<CollideTriMesh> collideGeom_;
    // 32-bit: maps above 129 x 129 samples address more vertices than 16
    // bits reach.
    std::vector<uint32_t> triangles_;
};

// Fills the engine class row "Terrain".
void fillTerrainEngineClasses();

}  // namespace vexel::engine
