/*
 * Decodes a terrain patch from bytes in memory into layers, heights, a surface-code grid and
 * level-of-detail distances; it also builds the texture matrix and writes layers back to XML.
 * readPatchFolder drives the reading: XML first, then heights, then the range check on the first
 * vertex, and only then layers, alpha images, grid and thresholds. A failure in the first three
 * ends the read, while an unusable alpha image merely costs its layer its weights.
 */
#include "engine/landscape/PatchData.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/landscape/PatchIndices.h"
#include "engine/scene/files/SceneIO.h"
#include "kernel/runtime/Log.h"

namespace vexel::engine::landscape {

std::string patchFolder(const std::string& terrainFolder, int32_t x, int32_t z) {
    char tail[48];
    std::snprintf(tail, sizeof(tail), "patch.%d.%d/", x, z);
    return terrainFolder + tail;
}

std::vector<PatchLayer> parsePatchDetails(const TiXmlElement* patch, const std::string& folder) {
    std::vector<PatchLayer> layers;
    const TiXmlElement* details = patch ? patch->FirstChildElement("details") : nullptr;
    if (!details) return layers;
    // Declared outside the loop because QueryIntAttribute leaves its target alone when the
    // attribute is missing. Collide values 5, none, 7 therefore read as 5, 5, 7.
    int32_t tile = 0, collide = 0;
    bool warned = false;
    for (const TiXmlElement* d = details->FirstChildElement("detail"); d; d = d->NextSiblingElement("detail")) {
        // Inherited values carry on even past details that are not layers.
        d->QueryIntAttribute("tile", &tile);
        d->QueryIntAttribute("collide", &collide);
        const char* texture = d->Attribute("texture");
        if (!texture) continue;
        if (layers.size() == kPatchMaxLayers) {
            if (!warned) {
                kernel::logWarning("[PatchLg::read] %s: more than %zu detail layers; the rest are ignored.\r\n",
                                   folder.c_str(), kPatchMaxLayers);
                warned = true;
            }
            continue;
        }
        PatchLayer layer;
        layer.texture = texture;
        if (!layers.empty()) {
            char name[32];
            // The number is the layer's slot, not the element's place in the XML: if the second
            // detail has no texture, the third one becomes layer 1 and uses alpha1.png.
            std::snprintf(name, sizeof(name), "alpha%zu.png", layers.size());
            layer.alpha = folder + name;
        }
        layer.tile = tile;
        layer.collide = collide;
        layers.push_back(std::move(layer));
    }
    return layers;
}

// InsertEndChild stores a clone, so the stack elements may go out of scope here. Alpha names are
// not written, since parsing derives them again from the layer order.
void writePatchDetails(TiXmlElement* patch, const std::vector<PatchLayer>& layers) {
    TiXmlElement details("details");
    for (const PatchLayer& layer : layers) {
        TiXmlElement detail("detail");
        detail.SetAttribute("tile", layer.tile);
        detail.SetAttribute("collide", layer.collide);
        detail.SetAttribute("texture", layer.texture.c_str());
        details.InsertEndChild(detail);
    }
    patch->InsertEndChild(details);
}

bool decodePatchHeights(const uint8_t* data, size_t size, PatchHeights& out) {
    static_assert(sizeof(float) == 4, "heights are raw float32");
    // 1089 * 3 * 4 = 13,068 bytes per array; two arrays and the 24-byte box give 26,160.
    constexpr size_t kArray = static_cast<size_t>(kPatchVertices) * 3 * sizeof(float);
    static_assert(2 * kArray + 6 * sizeof(float) == kPatchHeightBytes, "the record layout");
    if (!data || size != kPatchHeightBytes) return false;
    out.positions.resize(static_cast<size_t>(kPatchVertices) * 3);
    out.normals.resize(static_cast<size_t>(kPatchVertices) * 3);
    std::memcpy(out.positions.data(), data, kArray);
    std::memcpy(out.normals.data(), data + kArray, kArray);
    std::memcpy(out.box.data(), data + 2 * kArray, sizeof(float) * 6);
    return true;
}

namespace {
// The unrounded vertex position; double, so that no float rounding moves a
// coordinate across the limit or across a half.
double vertexPosition(float coordinate, float scale) { return std::floor(double(coordinate / scale) + 0.5); }
}  // namespace

bool patchVertexInRange(float coordinate, float scale) {
    const double v = vertexPosition(coordinate, scale);
    // Both comparisons are false for NaN, so it is refused without a test of its own.
    return v >= -double(kPatchVertexLimit) && v <= double(kPatchVertexLimit);
}

int32_t patchVertexIndex(float coordinate, float scale) {
    // Truncation would move every negative vertex one column towards zero.
    const double v = vertexPosition(coordinate, scale);
    // clamp would pass NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -double(kPatchVertexLimit), double(kPatchVertexLimit)));
}

// Adding 31 before dividing the negated value rounds away from zero: -1 and -32 give patch -1, and
// -33 gives -(64 / 32) = -2. Plain division would put -1 into patch 0.
int32_t patchOfVertex(int32_t v) {
    // Wide: the least int has no negation in an int.
    return v >= 0 ? v / kPatchCells : static_cast<int32_t>(-((-int64_t(v) + kPatchCells - 1) / kPatchCells));
}

std::vector<uint8_t> buildSurfaceGrid(const std::vector<PatchLayer>& layers,
                                      const std::array<AlphaImage, kPatchMaxLayers>& alphas) {
    std::vector<uint8_t> grid(kPatchCells * kPatchCells, 0);
    const uint8_t base = layers.empty() ? 0 : static_cast<uint8_t>(layers[0].collide & 0xFF);
    // Settled once per layer before the cell loops, so a small image is logged once and not for
    // each cell.
    std::array<bool, kPatchMaxLayers> usable{};
    for (size_t k = 1; k < std::min(layers.size(), kPatchMaxLayers); ++k) {
        const AlphaImage& a = alphas[k];
        if (!a.pixels) continue;
        if (a.width < kPatchCells || a.height < kPatchCells) {
            kernel::logWarning("[PatchLg::read] %s is %dx%d, smaller than 32x32; the layer has no weights.\r\n",
                               layers[k].alpha.c_str(), a.width, a.height);
            continue;
        }
        usable[k] = true;
    }
    for (int32_t r = 0; r < kPatchCells; ++r) {
        for (int32_t c = 0; c < kPatchCells; ++c) {
            uint8_t code = base;
            // Runs from the highest layer down to 1 and stops at the first hit. With four layers k
            // takes 3, 2, 1; with one or none the base code stays.
            for (size_t k = std::min(layers.size(), kPatchMaxLayers); k-- > 1;) {
                if (!usable[k]) continue;
                const AlphaImage& a = alphas[k];
                // As c is at most 31, x stays below the width. A 64-pixel row is read at 0, 2, 4
                // up to 62, one sample per cell without averaging.
                const size_t x = static_cast<size_t>(c) * a.width / kPatchCells;
                const size_t y = static_cast<size_t>(r) * a.height / kPatchCells;
                if (a.pixels[y * a.width + x] >= 128) {
                    code = static_cast<uint8_t>(layers[k].collide & 0xFF);
                    break;
                }
            }
            grid[r * kPatchCells + c] = code;
        }
    }
    return grid;
}

namespace {

struct V3 {
    double x, y, z;
};

V3 vertexOf(const float* positions, int32_t c, int32_t r) {
    const float* p = positions + 3 * (r * kPatchSide + c);
    return {p[0], p[1], p[2]};
}

// The plane through p1, p2, p3 as height = a x + b z + c; flat (the
// height of p1) when the points are in line or the plane is vertical.
struct HeightPlane {
    double a = 0.0, b = 0.0, c = 0.0;
    double at(double x, double z) const { return a * x + b * z + c; }
};

// The cross product of two edges gives the normal, whose length cancels in the final ratios. For
// (0,0,0), (0,0,1), (1,2,0) the normal is along (-2,1,0), so a = 2, b = 0 and the height is 2x.
HeightPlane planeThrough(V3 p1, V3 p2, V3 p3) {
    V3 u{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z}, v{p3.x - p1.x, p3.y - p1.y, p3.z - p1.z};
    V3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len == 0.0 || n.y == 0.0) return {0.0, 0.0, p1.y};
    n = {n.x / len, n.y / len, n.z / len};
    // -(n.x x + n.z z - n.p1) / n.y
    return {-n.x / n.y, -n.z / n.y, (n.x * p1.x + n.y * p1.y + n.z * p1.z) / n.y};
}

}  // namespace

std::array<float, 16> patchThresholds(const float* positions, const std::array<float, 6>& box, int32_t levels) {
    std::array<float, 16> t{};
    // Four times the squared half-diagonal is the squared full diagonal of the box. It is level
    // 0's entry and the floor for the other levels: half-extents 16, 2, 16 give 4 * 516 = 2064.
    const float t0 = 4.0f * (box[3] * box[3] + box[4] * box[4] + box[5] * box[5]);
    t[0] = t0;
    levels = std::clamp(levels, 0, 15);
    for (int32_t i = 1; i <= levels; ++i) {
        const int32_t s = std::min(1 << std::min(i, 5), kPatchCells);
        double e = 0.0;
        for (int32_t r = 0; r < kPatchCells; r += s) {
            for (int32_t c = 0; c < kPatchCells; c += s) {
                const V3 a = vertexOf(positions, c, r), b = vertexOf(positions, c + s, r);
                const V3 d = vertexOf(positions, c, r + s), f = vertexOf(positions, c + s, r + s);
                // The block's two triangles, each plane made once.
                const HeightPlane first = planeThrough(a, d, b), second = planeThrough(b, d, f);
                for (int32_t j = 0; j < s; ++j) {
                    for (int32_t k = 0; k < s; ++k) {
                        const V3 v = vertexOf(positions, c + k, r + j);
                        // The shared diagonal runs from b to d, where k + j equals s.
                        // buildPatchIndices splits its cells the same way, so the error is
                        // measured against the triangles of that level's list.
                        const double h = k + j <= s ? first.at(v.x, v.z) : second.at(v.x, v.z);
                        e = std::max(e, std::fabs(v.y - h));
                    }
                }
            }
        }
        // e is the level's largest height error found. With t0 = 2064, an error of 0.5 gives 7.5 *
        // 0.25 * 2064 = 3870, while 0.1 gives 154.8 and is raised to 2064.
        t[i] = std::max(static_cast<float>(7.5 * e * e * t0), t0);
    }
    return t;
}

// For a row vector, x and z become the first two outputs and the height passes to the third
// through m[6]. With scale 2 and vertexX0 = -32 the patch is -1, so u = x / 64 + 1 and x from -64
// to 0 maps to 0..1.
std::array<float, 16> patchTextureMatrix(int32_t vertexX0, int32_t vertexZ0, float scaleX, float scaleZ) {
    std::array<float, 16> m{};
    m[0] = 1.0f / (kPatchCells * scaleX);
    m[6] = 1.0f;
    m[9] = 1.0f / (kPatchCells * scaleZ);
    m[12] = static_cast<float>(-patchOfVertex(vertexX0));
    m[13] = static_cast<float>(-patchOfVertex(vertexZ0));
    m[15] = 1.0f;
    return m;
}

bool readPatchFolder(const std::string& folder, const char* xml, size_t xmlSize, const uint8_t* hm, size_t hmSize,
                     float scaleX, float scaleZ, int32_t levels, AlphaLoader loadAlpha, void* context,
                     PatchReadResult& out) {
    TiXmlDocument& document = out.document;
    document.Clear();
    const std::string text(xml ? xml : "", xml ? xmlSize : 0);
    // Deeply nested text would exhaust a loading thread's stack.
    if (!SceneIO::parseDocument(document, text.c_str(), text.size(), "PatchLg::read")) return false;
    const TiXmlElement* patch = document.RootElement();
    if (document.Error() || !patch || std::strcmp(patch->Value(), "patch") != 0) {
        kernel::logInfo("[PatchLg::read] %spatch.xml: no \"patch\" element.\r\n", folder.c_str());
        return false;
    }
    if (!decodePatchHeights(hm, hmSize, out.heights)) {
        kernel::logInfo("[PatchLg::read] %spatch.hm: %zu bytes, not %zu.\r\n", folder.c_str(), hmSize,
                        kPatchHeightBytes);
        return false;
    }
    const float firstX = out.heights.positions[0], firstZ = out.heights.positions[2];
    // Must precede patchVertexIndex below, which would clamp a far vertex to the limit and quietly
    // place the patch there.
    if (!patchVertexInRange(firstX, scaleX) || !patchVertexInRange(firstZ, scaleZ)) {
        kernel::logInfo("[PatchLg::read] %spatch.hm: the first vertex (%g, %g) lies outside the terrain.\r\n",
                        folder.c_str(), double(firstX), double(firstZ));
        return false;
    }
    out.layers = parsePatchDetails(patch, folder);
    std::array<AlphaImage, kPatchMaxLayers> views{};
    for (size_t k = 1; k < out.layers.size(); ++k) {
        OwnedAlpha& image = out.alphas[k];
        // On a skip views[k] keeps its null pixels, which buildSurfaceGrid takes as a layer
        // without weights, so the read goes on.
        if (!loadAlpha || !loadAlpha(context, out.layers[k].alpha, image)) continue;
        if (image.width <= 0 || image.height <= 0 ||
            image.pixels.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
            continue;
        // The view borrows the pixels held in out.alphas, so that vector must not change until the
        // grid is built.
        views[k] = {image.pixels.data(), image.width, image.height};
    }
    out.grid = buildSurfaceGrid(out.layers, views);
    out.vertexX0 = patchVertexIndex(firstX, scaleX);
    out.vertexZ0 = patchVertexIndex(firstZ, scaleZ);
    out.thresholds = patchThresholds(out.heights.positions.data(), out.heights.box, levels);
    return true;
}

}  // namespace vexel::engine::landscape
