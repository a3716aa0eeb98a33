// A paged-terrain patch folder's read step: the input is "patch.xml"
// (length in the first two bytes, little-endian) followed by "patch.hm".
#include "tests/fuzz/FuzzQuiet.h"

#include <tinyxml.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/landscape/PatchData.h"
#include "engine/scene/files/SceneIO.h"

using namespace vexel::engine::landscape;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size < 2) return 0;
    const size_t xmlSize = std::min<size_t>(data[0] | (size_t(data[1]) << 8), size - 2);
    const std::string xml(reinterpret_cast<const char*>(data + 2), xmlSize);
    // Parsed as the read step parses it (a text nested too deep is refused).
    TiXmlDocument document;
    vexel::engine::SceneIO::parseDocument(document, xml.c_str(), xml.size(), "PatchLg::read");
    const TiXmlElement* patch = document.RootElement();
    if (patch && std::string(patch->Value()) != "patch") patch = nullptr;
    std::vector<PatchLayer> layers = parsePatchDetails(patch, "f/");
    if (layers.size() > kPatchMaxLayers) std::abort();

    // Alpha weights taken from the height bytes, so the grid sees real data.
    const uint8_t* hm = data + 2 + xmlSize;
    const size_t hmSize = size - 2 - xmlSize;
    std::array<AlphaImage, kPatchMaxLayers> alphas{};
    if (hmSize >= 32 * 32)
        for (size_t k = 1; k < kPatchMaxLayers; ++k) alphas[k] = {hm, 32, 32};
    if (buildSurfaceGrid(layers, alphas).size() != 1024) std::abort();

    PatchHeights heights;
    const bool read = decodePatchHeights(hm, hmSize, heights);
    if (read != (hmSize == kPatchHeightBytes)) std::abort();
    if (read) {
        auto t = patchThresholds(heights.positions.data(), heights.box, 5);
        (void)t;
        patchTextureMatrix(patchVertexIndex(heights.positions[0], 1.0f), patchVertexIndex(heights.positions[2], 1.0f),
                           1.0f, 1.0f);
    }
    // The combined read step, the XML text handed over as raw bytes.
    PatchReadResult result;
    if (readPatchFolder("f/", reinterpret_cast<const char*>(data + 2), xmlSize, hm, hmSize, 1.0f, 1.0f, 5, nullptr,
                        nullptr, result) &&
        result.grid.size() != 1024)
        std::abort();
    return 0;
}
