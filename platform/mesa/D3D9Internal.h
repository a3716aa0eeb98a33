#pragma once
// What the resource, D3DX and shader files of the Direct3D-9-shaped layer
// share: the texture storage, the shader blob the compilers hand out and
// the device's resource state.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/D3D9.h"

namespace platform {

bool isDXTFormat(D3DFORMAT format);
// Bytes per pixel of the uncompressed formats the layer stores (0 others).
uint32_t storedPixelBytes(D3DFORMAT format);

// A translated program: GLSL 1.20 text plus how the layer feeds it.
struct ShaderBlob {
    bool pixel = false;
    std::string glsl;
    std::string floatArray;  // uniform vec4 array holding float registers ("" none)
    std::vector<std::pair<uint32_t, uint32_t>> floatSlots;  // register -> array index
    std::string intArray;
    std::vector<std::pair<uint32_t, uint32_t>> intSlots;
    std::vector<std::pair<uint32_t, std::string>> samplers;  // unit -> uniform name
    // Vertex inputs: (usage << 8 | usage index) -> attribute name.
    std::vector<std::pair<uint32_t, std::string>> attributes;
};
// The blob as shader code bytes (what CreateVertexShader/CreatePixelShader
// take) and back; parse fails for anything that is not such a blob.
std::vector<uint8_t> encodeShaderBlob(const ShaderBlob& blob);
bool decodeShaderBlob(const uint32_t* code, ShaderBlob& blob);
// Direct3D shader bytecode to a blob through the assembler's translator;
// false with a message for code it cannot translate.
bool translateBytecode(const uint32_t* code, ShaderBlob& blob, std::string& error);

// Creates a buffer holding the bytes.
ID3DXBuffer* makeBuffer(const void* data, size_t size);

}  // namespace platform
