/*
 * Implements the device-independent half of a texture: names, flags, the render bracket, cube-map
 * filling, height-map conversion and the binary record. Filling a cube map selects each face with
 * ActivateFace and hands its pixels to the derived class through LoadTexImage. WriteBinary lays a
 * record down as name, flags, six face names and a fixed tail; ReadTexture and SkipTexture take it
 * apart in the same order, so the three must change together. ReadTexture returns a texture the
 * render device already knows by name, or has the device create one from a TextureDesc.
 */
#include "glrender/texture/ITexture.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "glrender/device/IRenderDevice.h"
#include "glrender/material/BinaryRecord.h"
#include "glrender/material/TextureScript.h"
#include "glrender/texture/TextureRecord.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "kernel/util/StreamBuffer.h"
#include "vfs/File.h"

namespace vexel::glrender {

namespace {

constexpr const char* kLightMapMarker = "$LM-";

// Everything from the last '.' on becomes ".dds"; names without '.' stay.
std::string withDdsExtension(const std::string& text) {
    const size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(0, dot) + ".dds";
}

// "wall.dds" with base "data" gives "data/wall.dds"; a separator already ending the base is not
// doubled. A null or empty base counts as the root, giving "/wall.dds", and a file that starts
// with '/' ignores the base.
std::string joinBase(const std::string& file, const char* baseDirectory) {
    if (!file.empty() && file[0] == '/') return file;
    std::string base = baseDirectory != nullptr ? baseDirectory : "";
    if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
    if (base.empty()) base = "/";
    return base + file;
}

// At this size one RGB face takes 8192 * 8192 * 3 = 201326592 bytes, so the int32_t texel offsets
// in NormalizationCubeFace still fit.
constexpr int32_t kMaxCubeSize = 8192;

}  // namespace

bool ReadRecordName(RecordReader& in, std::string& out, const char* what) {
    uint32_t length;
    if (!in.u32(length, what)) return false;
    // The length counts the terminating zero, so 0 is malformed. Testing it against the bytes left
    // before the vector is built keeps a corrupt length from causing a huge allocation.
    if (length < 1 || length > in.remaining()) {
        in.skip(in.remaining() + 1, what);  // marks the reader failed
        return false;
    }
    std::vector<char> bytes(length);
    if (!in.bytes(bytes.data(), length, what)) return false;
    // Ends the text even when the stored last byte is not zero. The assign then stops at the first
    // zero, so anything after an embedded one is dropped.
    bytes[length - 1] = '\0';
    out.assign(bytes.data());
    return true;
}

bool SkipRecordName(RecordReader& in, const char* what) {
    uint32_t length;
    if (!in.u32(length, what)) return false;
    // A zero length has to fail here as it does in ReadRecordName, so that both reject such a
    // record.
    if (length < 1) return in.skip(in.remaining() + 1, what);
    return in.skip(length, what);
}

void WriteRecordName(RecordWriter& out, const std::string& text) {
    // The terminator is counted and written: "abc" becomes length 4 and four bytes. An empty text
    // has length 1, which keeps it apart from the 0 that the readers reject.
    out.u32(static_cast<uint32_t>(text.size()) + 1);
    out.bytes(text.c_str(), static_cast<uint32_t>(text.size()) + 1);
}

void KernelDebugPrint(const char*, ...) {}

IRenderDevice* FindRenderDevice() {
    // A missing object and one that is not an IRenderDevice both end as null, so callers must test
    // the result.
    return dynamic_cast<IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
}

ITexture::ITexture() = default;

ITexture::~ITexture() {
    if (!freed) {
        // The manager must forget the name before the object goes, or its
        // table would keep a dangling entry.
        if (IRenderDevice* device = FindRenderDevice()) {
            // The derived parts are already destroyed here, so virtual calls made on this object
            // during FreeTexture reach the ITexture versions. GetName still works because the name
            // member outlives the destructor body.
            freed = 1;
            device->FreeTexture(this);
        }
    }
}

const char* ITexture::getDisplayText() { return name.c_str(); }

const char* ITexture::GetName() { return name.c_str(); }
uint32_t ITexture::GetFlags() { return flags; }
uint32_t ITexture::GetWidth() { return width; }
uint32_t ITexture::GetHeight() { return height; }
uint32_t ITexture::GetDepth() { return depth; }
uint32_t ITexture::GetCurrentFace() { return currentFace; }
void ITexture::ActivateFace(uint32_t face) { currentFace = face; }
void ITexture::SetLOD(uint32_t) {}
bool ITexture::SaveToFile(const char*) { return false; }

void ITexture::SetFaceImageName(uint32_t face, const char* text) {
    if (face >= kCubeFaceCount) {
        kernel::logInfo2("[ITexture::SetFaceImageName] Invalid face: %u.\n", face);
        return;
    }
    faceImageNames[face] = text != nullptr ? text : "";
}

const char* ITexture::GetFaceImageName(uint32_t face) {
    if (face >= kCubeFaceCount) {
        kernel::logInfo2("[ITexture::GetFaceImageName] Invalid face: %u.\n", face);
        return nullptr;
    }
    // The pointer refers to the stored string and holds only until that face's name is next
    // changed.
    return faceImageNames[face].empty() ? nullptr : faceImageNames[face].c_str();
}

bool ITexture::BeginRender() {
    if (!(flags & TEXFLAG_RENDERTARGET)) {
        kernel::logInfo2("[ITexture::BeginRender] Not a rendertarget.\n");
        return false;
    }
    if (renderActive) {
        kernel::logInfo2("[ITexture::BeginRender] Already activated for rendering.\n");
        return false;
    }
    renderActive = 1;
    return true;
}

void ITexture::EndRender() { renderActive = 0; }

bool ITexture::GenCubeMap(const void* const* images, int32_t faceWidth, int32_t faceHeight, int32_t format) {
    if (!(flags & TEXFLAG_CUBEMAP)) {
        kernel::logInfo2("[ITexture::GenCubeMap] Not a cube map texture.\n");
        return false;
    }
    if (images == nullptr) {
        kernel::logInfo2("[ITexture::GenCubeMap] Invalid arguments: 0x%08X.\n", 0u);
        return false;
    }
    // All six pointers are checked before the first upload, so a missing image leaves the texture
    // untouched.
    for (uint32_t face = 0; face < kCubeFaceCount; ++face) {
        if (images[face] == nullptr) {
            kernel::logInfo2("[ITexture::GenCubeMap] Invalid arguments: 0x%08X.\n",
                             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(images)));
            return false;
        }
    }
    if (faceWidth != faceHeight) {
        kernel::logInfo2("[ITexture::GenCubeMap] Invalid images.\n");
        return false;
    }
    for (uint32_t face = 0; face < kCubeFaceCount; ++face) {
        ActivateFace(face);
        // A failed upload ends the loop with the earlier faces already replaced and the failing
        // face still active. After success the last face, 5, is the active one.
        if (!LoadTexImage(images[face], faceWidth, faceHeight, 0, format)) return false;
    }
    return true;
}

void NormalizationCubeTexel(uint32_t face, int32_t x, int32_t y, int32_t size, uint8_t out[3]) {
    // Texel centres are mapped into -1..1: with size 2, x = 0 gives 2 * 0.5 / 2 - 1 = -0.5 and x =
    // 1 gives 0.5.
    const float s = 2.0f * (static_cast<float>(x) + 0.5f) / static_cast<float>(size) - 1.0f;
    const float t = 2.0f * (static_cast<float>(y) + 0.5f) / static_cast<float>(size) - 1.0f;
    float v[3];
    // The face's own axis is fixed at 1 or -1, while s and t fill the other two with the signs of
    // the usual cube-map face layout. Any face number above 4 is treated as -Z.
    switch (face) {
        case 0: v[0] = 1.0f, v[1] = -t, v[2] = -s; break;
        case 1: v[0] = -1.0f, v[1] = -t, v[2] = s; break;
        case 2: v[0] = s, v[1] = 1.0f, v[2] = t; break;
        case 3: v[0] = s, v[1] = -1.0f, v[2] = -t; break;
        case 4: v[0] = s, v[1] = -t, v[2] = 1.0f; break;
        default: v[0] = -s, v[1] = -t, v[2] = -1.0f; break;
    }
    const float inverse = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A component of -1 becomes 1, 0 becomes 128 and 1 becomes 255, so the result fits a byte.
    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(static_cast<int32_t>(127.0f * (v[c] * inverse) + 128.0f));
}

void NormalizationCubeFace(uint32_t face, int32_t size, uint8_t* out) {
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) NormalizationCubeTexel(face, x, y, size, out + 3 * (y * size + x));
    }
}

bool ITexture::GenNormalizationCubeMap(int32_t size) {
    // Sizes come from texture-map texts; no device makes cube faces beyond
    // kMaxCubeSize, and the face buffer must stay allocatable.
    if (size <= 0 || size > kMaxCubeSize) {
        kernel::logInfo2("[ITexture::GenNormalizationCubeMap] Invalid size: %d.\n", size);
        return false;
    }
    std::vector<uint8_t> face(static_cast<size_t>(size) * static_cast<size_t>(size) * 3);
    bool result = false;
    for (uint32_t f = 0; f < kCubeFaceCount; ++f) {
        // One buffer is refilled for each face, so LoadTexImage must be done with the pixels
        // before it returns.
        NormalizationCubeFace(f, size, face.data());
        ActivateFace(f);
        result = LoadTexImage(face.data(), size, size, 0, PIXEL_RGB8);
        if (!result) break;
    }
    return result;
}

bool HeightMapToNormalMap(const uint8_t* source, int32_t format, int32_t w, int32_t h, uint8_t* out) {
    if (source == nullptr || out == nullptr || (format != PIXEL_RGB8 && format != PIXEL_RGBA8) || w < 2 || h < 2) {
        kernel::logInfo2("[HeightMapToNormalMap] Invalid arguments.\n");
        return false;
    }
    const int32_t stride = format == PIXEL_RGB8 ? 3 : 4;
    const int32_t channel = format == PIXEL_RGB8 ? 0 : 3;
    auto height = [&](int32_t x, int32_t y) {
        return static_cast<float>(source[static_cast<size_t>(y * w + x) * stride + channel]);
    };
    // Only inner texels have neighbours on both sides; the outer rim is left to the copies below.
    for (int32_t y = 1; y <= h - 2; ++y) {
        for (int32_t x = 1; x <= w - 2; ++x) {
            // The differences span two texels, hence the length 2 along the axis in both tangent
            // vectors. A flat spot gives (0, 0, 4), normalised to (0, 0, 1) and stored as the
            // bytes 127, 127, 255.
            const float dx = (height(x + 1, y) - height(x - 1, y)) / 255.0f;
            const float dy = (height(x, y + 1) - height(x, y - 1)) / 255.0f;
            // (2, 0, dx) x (0, 2, dy)
            math::vec3 n(0.0f * dy - dx * 2.0f, dx * 0.0f - 2.0f * dy, 2.0f * 2.0f - 0.0f * 0.0f);
            n.Normalize();
            uint8_t* texel = out + static_cast<size_t>(y * w + x) * 3;
            for (int c = 0; c < 3; ++c) texel[c] = static_cast<uint8_t>(static_cast<int32_t>((n[c] + 1.0f) * 127.5f));
        }
    }
    const size_t row = static_cast<size_t>(w) * 3;
    std::memcpy(out, out + row, row);
    std::memcpy(out + row * static_cast<size_t>(h - 1), out + row * static_cast<size_t>(h - 2), row);
    // The column copies also settle the corners: texel (0, 0) takes (1, 0), which the row copy
    // took from (1, 1).
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* line = out + row * static_cast<size_t>(y);
        std::memcpy(line, line + 3, 3);
        std::memcpy(line + 3 * (w - 1), line + 3 * (w - 2), 3);
    }
    return true;
}

void ITexture::BinaryNames(std::string& outName, std::string outFaceNames[kCubeFaceCount]) const {
    outName = name;
    for (uint32_t f = 0; f < kCubeFaceCount; ++f) outFaceNames[f] = faceImageNames[f];
    // With the marker, "a$LM-room.tga" is stored as "room.dds", and face 0 gets the same name.
    // Without it the texture name is stored unchanged and only the face names switch to ".dds".
    const size_t marker = name.find(kLightMapMarker);
    if (marker != std::string::npos) {
        outName = withDdsExtension(name.substr(marker + std::strlen(kLightMapMarker)));
        outFaceNames[0] = outName;
    }
    for (uint32_t f = 0; f < kCubeFaceCount; ++f) outFaceNames[f] = withDdsExtension(outFaceNames[f]);
}

bool ITexture::WriteBinary(kernel::l3File* stream) {
    if (stream == nullptr) {
        kernel::logInfo2("[ITexture::WriteBinary] Invalid arguments.\n");
        return false;
    }
    std::string storedName;
    std::string storedFaces[kCubeFaceCount];
    BinaryNames(storedName, storedFaces);
    RecordWriter out(stream);
    WriteRecordName(out, storedName);
    out.u32(flags);
    for (const auto& face : storedFaces) WriteRecordName(out, face);
    // From here on the fields form the fixed tail: four 4-byte numbers, one byte for the boolean
    // and a 4-byte float make 21. A field added here must also change kBinaryTailSize, or readers
    // lose their place in the stream.
    out.u32(width);
    out.u32(height);
    out.u32(depth);
    out.u32(currentFace);
    out.boolean(renderActive != 0);
    out.f32(releaseTimeout);
    if (!out.ok()) kernel::logInfo2("[ITexture::WriteBinary] Write failed.\n");
    return out.ok();
}

bool SkipTexture(kernel::StreamBuffer* stream) {
    RecordReader in(stream);
    uint32_t flags;
    // Nothing is looked up or created, so a record can be passed over without a render device.
    if (SkipRecordName(in, "name") && in.u32(flags, "flags")) {
        for (uint32_t f = 0; f < kCubeFaceCount && in.ok(); ++f) SkipRecordName(in, "face name");
        in.skip(ITexture::kBinaryTailSize, "tail");
    }
    if (!in.ok()) kernel::logInfo2("[ITexture::SkipTexture] Bad texture record (%s).\n", in.failure());
    return in.ok();
}

ITexture* ReadTexture(kernel::StreamBuffer* stream, const char* baseDirectory, int32_t loadParameter) {
    RecordReader in(stream);
    std::string name;
    if (!ReadRecordName(in, name, "name")) {
        kernel::logInfo2("[ITexture::ReadTexture] Bad texture record (%s).\n", in.failure());
        return nullptr;
    }
    IRenderDevice* device = FindRenderDevice();
    if (ITexture* existing = device != nullptr ? device->LookupTexture(name.c_str()) : nullptr) {
        uint32_t flags;
        // The rest of the record must still be consumed so that the stream stands at whatever
        // follows. Its values are dropped and the existing texture stays as it is.
        in.u32(flags, "flags");
        for (uint32_t f = 0; f < kCubeFaceCount && in.ok(); ++f) SkipRecordName(in, "face name");
        in.skip(ITexture::kBinaryTailSize, "tail");
        if (!in.ok()) {
            kernel::logInfo2("[ITexture::ReadTexture] Bad texture record (%s).\n", in.failure());
            return nullptr;
        }
        return existing;
    }
    uint32_t flags = 0;
    std::string faces[kCubeFaceCount];
    if (in.u32(flags, "flags")) {
        for (uint32_t f = 0; f < kCubeFaceCount && in.ok(); ++f) ReadRecordName(in, faces[f], "face name");
        // The stored size, current face, render state and release timeout are not restored from
        // the record.
        in.skip(ITexture::kBinaryTailSize, "tail");
    }
    if (!in.ok()) {
        kernel::logInfo2("[ITexture::ReadTexture] Bad texture record (%s).\n", in.failure());
        return nullptr;
    }
    // Tested only after the whole record is read, so the stream is past the record even when no
    // device exists.
    if (device == nullptr) {
        kernel::logInfo2("[ITexture::ReadTexture] No render device.\n");
        return nullptr;
    }

    TextureDesc desc;
    desc.present = TextureDesc::kType | TextureDesc::kFlags | TextureDesc::kFiles;
    desc.flags = std::make_unique<uint8_t[]>(5);
    desc.flags[TextureDesc::NOMIPMAP] = (flags & TEXFLAG_NOMIPMAP) ? 1 : 0;
    desc.flags[TextureDesc::COMPRESSED] = (flags & TEXFLAG_COMPRESSED) ? 1 : 0;
    // A render-target bit in the record is not carried over to the new texture.
    desc.flags[TextureDesc::RENDERABLE] = 0;
    desc.flags[TextureDesc::NORMALMAP] = (flags & TEXFLAG_NORMALMAP) ? 1 : 0;
    desc.flags[TextureDesc::LOWQUALITY] = (flags & TEXFLAG_LOWQUALITY) ? 1 : 0;
    int32_t type;
    // The first matching bit decides, so the order matters: 0x40004 (DDS and cube map) becomes
    // CUBEMAP, 0x40000 alone TEXDDS, and a word with no kind bit TEX2D.
    if (flags & TEXFLAG_TEX1D) {
        type = TextureDesc::TEX1D;
    } else if (flags & TEXFLAG_TEX2D) {
        type = TextureDesc::TEX2D;
    } else if (flags & TEXFLAG_TEX3D) {
        type = TextureDesc::TEX3D;
    } else if (flags & TEXFLAG_CUBEMAP) {
        type = TextureDesc::CUBEMAP;
    } else if (flags & TEXFLAG_DDS) {
        // A texture loaded whole from a DDS file carries no kind bit.
        type = TextureDesc::TEXDDS;
    } else {
        type = TextureDesc::TEX2D;
    }
    desc.type = std::make_unique<int32_t>(type);
    desc.loadParameter = loadParameter;
    desc.files = std::make_unique<TextureFiles>();
    if (type == TextureDesc::CUBEMAP) {
        desc.files->kind = TextureFiles::kFaces;
        for (uint32_t f = 0; f < kCubeFaceCount; ++f) desc.files->faceFiles[f] = joinBase(faces[f], baseDirectory);
    } else {
        desc.files->kind = TextureFiles::kSingle;
        // Outside cube maps only the first face name is used; the other five were read merely to
        // advance the stream.
        desc.files->file = joinBase(faces[0], baseDirectory);
    }
    ITexture* texture = device->CreateTextureFromDesc(name.c_str(), desc);
    if (texture == nullptr) {
        kernel::logInfo2("[ITexture::ReadTexture] Couldn't create texture <%s>.\n", name.c_str());
        return nullptr;
    }
    texture->setBaseDir(baseDirectory);
    return texture;
}

}  // namespace vexel::glrender
