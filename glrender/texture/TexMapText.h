#pragma once
// The TexMap text ("!!L3TM"): the text form of a texture map. Every map kind
// writes it (ITexMap::WriteToText); LoadTexMapText reads one and creates the
// map through the device's AllocTexMap.
//
// Unlike the shader text, a setting given more than once takes its last
// value. The kind block may come before or after the common block. Errors go
// to the kernel log as "TexMap parser: Error parsing script at line N."
// lines; a character that starts no token (a carriage return included) is
// reported that way and skipped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "glrender/texture/DynamicTransform.h"

namespace vexel::glrender {

class IRenderDevice;
class ITexMap;

// What a text holds, before anything is created.
struct TexMapTextContent {
    struct Frame {
        std::string texture;
        uint32_t interval = 1;
    };

    std::string name;
    uint32_t kind = 0;
    uint32_t updateMethod = 0;
    uint32_t interval = 1;
    uint32_t coordSource = 0;
    uint32_t address[3] = {0, 0, 0};
    uint32_t filter[2] = {5, 1};  // LINEAR_MIPMAP_LINEAR, LINEAR
    bool mipmap = true;
    bool anisotropic = true;
    bool hasTransform = false;
    DynamicTransform transform;
    std::string texture;          // NORMAL
    std::vector<Frame> frames;    // ANIMATED
    bool hasSize = false;         // NCUBEMAP
    int32_t size = 256;
};

// Parses size bytes (no terminator needed). On failure out is unchanged,
// the error is logged and its line stored through errorLine (when given).
bool ParseTexMapText(const char* data, size_t size, TexMapTextContent& out, int32_t* errorLine);

// The device side of LoadTexMap: parses the text, refuses a name the device
// already holds, allocates the map through the device and fills it. Null on
// any failure (errorLine is written only for a parse error).
ITexMap* LoadTexMapText(IRenderDevice* device, const char* text, int32_t* errorLine);

}  // namespace vexel::glrender
