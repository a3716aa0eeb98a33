// Texture scripts from outside (texture-map files hand them over as stream
// data without a terminator): the input is parsed from an exact-size copy,
// and a script that parses must hold the parts its present bits announce.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "glrender/material/TextureScript.h"
#include "platform/DebugOutput.h"
#include "tests/fuzz/FuzzQuiet.h"

using vexel::glrender::TextureDesc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::vector<char> bytes(data, data + size);
    std::string name;
    TextureDesc desc;
    if (!vexel::glrender::ParseTextureScript(bytes.data(), bytes.size(), name, desc, nullptr)) return 0;
    if (((desc.present & TextureDesc::kType) != 0) != (desc.type != nullptr)) std::abort();
    if (((desc.present & TextureDesc::kFlags) != 0) != (desc.flags != nullptr)) std::abort();
    if (((desc.present & TextureDesc::kFiles) != 0) != (desc.files != nullptr)) std::abort();
    if (((desc.present & TextureDesc::kDimension) != 0) != (desc.dimension != nullptr)) std::abort();
    return 0;
}
