#pragma once
// The texture script ("!!L3TEX"): one named texture with its kind, image
// file or six cube faces, creation flags and dimensions. The parser builds
// the TextureDesc from which a device creates the texture; the binary
// texture reader builds the same record.
//
// Errors go to the kernel log as "Texture parser: Error parsing script at
// line N." lines. A carriage return is not a blank here: each one is
// reported and skipped (it does not fail the script by itself).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vexel::glrender {

// The image files of a texture.
struct TextureFiles {
    enum : uint32_t { kSingle = 0x10, kFaces = 0x20 };
    uint32_t kind = 0;  // kSingle when "file" was given, kFaces for "files"
    std::string file;
    std::string faceFiles[6];
    int32_t fileType = 0;  // image codec kind of file, from its extension
    int32_t faceFileTypes[6] = {};
};

struct TextureDesc {
    enum : uint32_t { kType = 1, kFlags = 2, kFiles = 4, kDimension = 8 };
    enum : int32_t { TEX1D = 0, TEX2D = 1, TEX3D = 2, CUBEMAP = 3, TEXDDS = 4 };
    enum { NOMIPMAP = 0, COMPRESSED = 1, RENDERABLE = 2, NORMALMAP = 3, LOWQUALITY = 4 };

    uint32_t present = 0;  // which of the parts below were given
    std::unique_ptr<int32_t> type;
    std::unique_ptr<uint8_t[]> flags;  // 5 entries, 0 or 1, by the flag numbers above
    std::unique_ptr<TextureFiles> files;
    std::unique_ptr<int32_t[]> dimension;  // width, height, depth
    // 0 from a script; the binary texture reader stores its caller's value.
    int32_t loadParameter = 0;
};

// The image codec kind of a file name. The codecs sit above this layer, so
// they install the mapping; until then every file gets the kind that lets
// the codecs probe the data (5).
using TextureFileTypeResolver = int32_t (*)(const char* path);
void SetTextureFileTypeResolver(TextureFileTypeResolver resolver);
// The kind the installed resolver gives the path (5 without one).
int32_t TextureFileTypeOf(const char* path);

// Parses size bytes of script text (no terminator needed). On success name
// and desc hold the texture and lastLine (when not null) the line the
// script ends on; on failure they are untouched, the error is logged and
// its line stored through errorLine when that is not null.
bool ParseTextureScript(const char* data, size_t size, std::string& name, TextureDesc& desc, int32_t* errorLine,
                        int32_t* lastLine = nullptr);

}  // namespace vexel::glrender
