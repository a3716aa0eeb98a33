/*
 * Holds what texture maps have in common: sampler settings, update timing, the binary record,
 * loading a texture from a script stream, and the registry that keeps maps by name. A record is
 * kind, name, common part, transform steps and the kind's own part; writing, reading and skipping
 * follow that order. When a record is read, a map the device already knows by that name wins and
 * the stored body is skipped. Updates decide when a kind may advance and refresh the texture
 * matrix from an animated transform.
 */
#include "glrender/texture/ITexMap.h"

#include <cstring>

#include "glrender/device/DeviceCaps.h"
#include "glrender/texture/TexMapGroup.h"
#include "glrender/texture/TexMaps.h"
#include "glrender/texture/TextureRecord.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "vfs/FileStream.h"
#include "vfs/KernelFiles.h"
#include "vfs/StreamApi.h"

namespace vexel::glrender {

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Indexed directly by TexMapKind, so the order must match the enum values; AllocTexMap checks the
// range before it looks here.
constexpr const char* kKindClasses[] = {"INormalTexMap", "INormalizationCubeMap", "IAnimatedTexMap",
                                        "ILightingTexMap"};

// Skips the kind's own part of a record (after the common part).
bool skipKindPart(RecordReader& in, uint32_t kind) {
    switch (kind) {
        case TEXMAP_NORMAL: {
            bool hasTexture;
            if (!in.boolean(hasTexture, "texture flag")) return false;
            if (hasTexture && (!SkipRecordName(in, "texture name") || !SkipTexture(in.stream()))) return false;
            return true;
        }
        case TEXMAP_ANIMATED: {
            uint32_t count;
            if (!in.u32(count, "frame count")) return false;
            // Each frame holds at least its interval and texture flag.
            if (static_cast<uint64_t>(count) * 5 > in.remaining()) return in.skip(in.remaining() + 1, "frame count");
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t interval;
                bool hasTexture;
                if (!in.u32(interval, "frame interval") || !in.boolean(hasTexture, "texture flag")) return false;
                if (hasTexture && (!SkipRecordName(in, "texture name") || !SkipTexture(in.stream()))) return false;
            }
            return true;
        }
        case TEXMAP_NORMALIZATIONCUBE:
        case TEXMAP_LIGHTING: return true;
        default: return in.skip(in.remaining() + 1, "kind");
    }
}

// Skips everything after kind and name.
bool skipBody(RecordReader& in, uint32_t kind) {
    // Asking to skip one byte more than remains is a deliberate way to fail the reader, so that
    // the caller's log line can name the reason.
    if (kind > TEXMAP_LIGHTING) return in.skip(in.remaining() + 1, "kind");
    // The 133 bytes are 32 for the eight leading integers, 64 for the planes, 5 for the flags and
    // 32 for two runs of four floats. A field added to ReadCommon must change this size too.
    if (!in.skip(ITexMap::kCommonBinarySize, "common part")) return false;
    // The transform is skipped through a reader of its own, so its failure has to be carried over
    // to this one by hand.
    if (!DynamicTransform::seek(in.stream())) return in.skip(in.remaining() + 1, "transform");
    return skipKindPart(in, kind);
}

}  // namespace

// ---- ITexMap ----

ITexMap::ITexMap() : ITexMap(TEXMAP_NORMAL) {}

ITexMap::ITexMap(uint32_t mapKind) : name("ITexMap"), kind(mapKind) {
    std::memcpy(textureMatrix, kIdentity, sizeof textureMatrix);
    std::memcpy(textureMatrix2, kIdentity, sizeof textureMatrix2);
    std::memcpy(projectorMatrix, kIdentity, sizeof projectorMatrix);
    // The flags are captured now because textures may be loaded later, when others are current;
    // LoadTextureStream pushes these again.
    const TexLoadParams params = GetTexLoadParams();
    loadSetFlags = params.setBits;
    loadClearFlags = params.clearBits;
}

ITexMap::~ITexMap() { ClosePendingStreams(); }

void ITexMap::SetDevice(IRenderDevice* owner) { device.reset(owner); }

void ITexMap::ClosePendingStreams() {
    for (kernel::FileStream* stream : pendingStreams) {
        if (stream != nullptr) kernel::l3Kernel_CloseStream(stream);
    }
    pendingStreams.clear();
}

bool ITexMap::ReadCommon(kernel::StreamBuffer* stream) {
    // Results are not tested one by one: a failure stays in the reader and is caught by the single
    // check before the transform is read.
    RecordReader in(stream);
    in.u32(updateMethod, "update method");
    in.u32(interval, "interval");
    for (auto& mode : address) in.u32(mode, "address");
    for (auto& mode : filter) in.u32(mode, "filter");
    in.u32(coordSource, "coordinate source");
    for (auto& plane : genPlanes) {
        for (float& value : plane) in.f32(value, "planes");
    }
    uint8_t* flags[] = {&mipmap, &anisotropic, &hasTransform, &projective, &cubemapTracking};
    for (uint8_t* flag : flags) {
        bool value = false;
        in.boolean(value, "flags");
        *flag = value ? 1 : 0;
    }
    for (int i = 0; i < 4; ++i) in.f32(textureMatrix[i], "texture matrix");
    for (int i = 0; i < 4; ++i) in.f32(projectorMatrix[i], "projector matrix");
    if (!in.ok()) {
        kernel::logInfo2("[ITexMap::ReadBinary] Bad texture map record (%s).\n", in.failure());
        return false;
    }
    return transforms.read(stream);
}

void ITexMap::WriteCommon(kernel::l3File* stream) const {
    RecordWriter out(stream);
    // Kind and name come first because ReadTexMap needs them to find or create the map before
    // ReadBinary takes the rest.
    out.u32(kind);
    WriteRecordName(out, name);
    out.u32(updateMethod);
    out.u32(interval);
    for (uint32_t mode : address) out.u32(mode);
    for (uint32_t mode : filter) out.u32(mode);
    out.u32(coordSource);
    for (const auto& plane : genPlanes) {
        for (float value : plane) out.f32(value);
    }
    for (uint8_t flag : {mipmap, anisotropic, hasTransform, projective, cubemapTracking}) out.boolean(flag != 0);
    for (int i = 0; i < 4; ++i) out.f32(textureMatrix[i]);
    for (int i = 0; i < 4; ++i) out.f32(projectorMatrix[i]);
    transforms.write(stream);
}

bool ITexMap::ReadBinary(kernel::StreamBuffer* stream, int32_t) { return ReadCommon(stream); }

bool ITexMap::WriteBinary(kernel::l3File* stream) {
    if (stream == nullptr) return false;
    WriteCommon(stream);
    return true;
}

bool ITexMap::Update(uint32_t now, uint32_t start) {
    bool changed = hasTransform != 0;
    // A start time passed in wins on each call; otherwise the first call's time is kept, with 0
    // meaning not yet set.
    if (start != 0) {
        startTime = start;
    } else if (startTime == 0) {
        startTime = now;
    }
    const uint32_t elapsed = now - startTime;
    if (updateMethod == TEXMAP_UPDATE_FRAME) {
        const uint32_t frames = device ? static_cast<uint32_t>(device->GetFrameCount()) : 0;
        // The comparison is strict: with lastFrame 10 and interval 1, frame 11 does nothing and
        // frame 12 advances.
        if (lastFrame + interval < frames) {
            lastFrame = frames;
            changed |= Advance(elapsed);
        }
    } else if (updateMethod == TEXMAP_UPDATE_TIME) {
        if (lastTime == 0) lastTime = now;
        if (now - lastTime >= interval) {
            // Rounding down to a multiple of the interval keeps updates on a fixed grid despite
            // uneven frames: with interval 100 and now 1234, lastTime becomes 1200, so the next
            // update is due at 1300 and not 1334. An interval of 0 advances on each call and must
            // not reach the modulo.
            lastTime = interval != 0 ? now - (now % interval) : now;
            changed |= Advance(elapsed);
        }
    }
    // A static transform (no animated steps) keeps the matrix its owner
    // set; only an animated one is re-evaluated.
    if (hasTransform && transforms.IsAnimated()) {
        std::memcpy(textureMatrix, transforms.Evaluate(static_cast<int32_t>(elapsed)), sizeof textureMatrix);
    }
    return changed;
}

void ITexMap::ResetTiming() {
    lastFrame = 0;
    lastTime = 0;
    startTime = 0;
}

void ITexMap::SetTexture(ITexture*) {}
bool ITexMap::Advance(uint32_t) { return false; }
bool ITexMap::Realize() { return false; }
void ITexMap::SetTextureName(const char*) {}
void ITexMap::SetTextureName(int32_t, const char*) {}
void ITexMap::SetTexture(int32_t, ITexture*) {}
void ITexMap::SetInterval(int32_t, uint32_t) {}
void ITexMap::SetFrameCount(uint32_t) {}

int32_t ITexMap::CopyText(const std::string& text, char* buffer, int32_t size) {
    // The length counts the terminator and is returned whether or not the text fits, so a null
    // buffer just measures. For "abcdef" the result is 7, and a size of 4 stores "abc" and a zero.
    const int32_t length = static_cast<int32_t>(text.size()) + 1;
    if (buffer != nullptr && size > 0) {
        const int32_t copied = length <= size ? length - 1 : size - 1;
        std::memcpy(buffer, text.data(), static_cast<size_t>(copied));
        buffer[copied] = '\0';
    }
    return length;
}

kernel::FileStream* ITexMap::OpenTextureStream(const char* textureName) {
    if (textureName == nullptr || *textureName == '\0') return nullptr;
    // No separator is added, so the base directory must bring its own: "maps/" and "wood" give
    // "maps/wood.texture". A name starting with a slash is used as it stands, without the
    // extension.
    const std::string path =
        textureName[0] == '/' ? std::string(textureName) : baseDirectory + textureName + ".texture";
    return kernel::l3Kernel_OpenStream(path.c_str(), 17, true, 0);
}

ITexture* ITexMap::LoadTextureStream(kernel::FileStream* stream) {
    // Stream data carries no terminator of its own: the script is handed
    // over as a copy of exactly the stream's bytes plus one.
    std::string script(stream->data != nullptr ? stream->data : "", stream->data != nullptr ? stream->size : 0);
    // Directory and load flags are pushed around the load and popped in reverse order, also when
    // there is no device, so the caller gets its own back.
    kernel::l3Kernel_PushDir();
    kernel::l3Kernel_SetCurrentDirectory(baseDirectory.c_str());
    PushTexLoadParams(loadSetFlags, loadClearFlags);
    ITexture* texture = device ? device->LoadTextureScript(script.c_str(), nullptr) : nullptr;
    PopTexLoadParams();
    kernel::l3Kernel_PopDir();
    // The stream is closed even when no texture came out, so it must not stay in pendingStreams,
    // where it would be closed again.
    kernel::l3Kernel_CloseStream(stream);
    return texture;
}

bool ITexMap::TextureReady(ITexture* texture) {
    if (texture == nullptr) return false;
    // A deferred texture gets an ensureLoaded call here, so asking can itself do the loading;
    // others count as ready at once.
    return (texture->GetFlags() & TEXFLAG_DEFERRED) == 0 || texture->ensureLoaded();
}

// ---- ITexMapManager ----

ITexMapManager::~ITexMapManager() { texMaps.clear(); }

ITexMap* ITexMapManager::AllocTexMap(int32_t kind, const char* name) {
    if (name == nullptr) {
        kernel::logInfo2("[ITexMapManager::AllocTexMap] Invalid arguments: %d, 0x%08X.\n", kind, 0u);
        return nullptr;
    }
    if (texMaps.count(name) != 0) {
        kernel::logInfo2("[ITexMapManager::AllocTexMap] TexMap <%s> already exists.\n", name);
        return nullptr;
    }
    if (kind < 0 || kind > static_cast<int32_t>(TEXMAP_LIGHTING)) {
        kernel::logInfo2("[ITexMapManager::AllocTexMap] Unknown texmap type: %d.\n", kind);
        return nullptr;
    }
    utils::AutoRef<ITexMap> map(kernel::l3Kernel_CreateObject(kKindClasses[kind]));
    if (!map) {
        kernel::logInfo2("[ITexMapManager::AllocTexMap] Couldn't create <%s>.\n", kKindClasses[kind]);
        return nullptr;
    }
    map->SetDevice(device);
    map->SetName(name);
    // Taken before the reference moves into the registry. The caller gets a borrowed pointer, good
    // only while the registry or another owner keeps the map.
    ITexMap* result = map.get();
    texMaps.emplace(name, std::move(map));
    return result;
}

ITexMap* ITexMapManager::FindTexMap(const char* name) {
    if (name == nullptr) return nullptr;
    const auto it = texMaps.find(name);
    return it != texMaps.end() ? it->second.get() : nullptr;
}

void ITexMapManager::RemoveTexMap(ITexMap* map) {
    if (map == nullptr) return;
    const auto it = texMaps.find(map->GetName());
    // Comparing the pointer as well keeps a different map of the same name registered. The lookup
    // uses the map's current name, so a registered map must keep the name it was allocated with.
    if (it != texMaps.end() && it->second.get() == map) texMaps.erase(it);
}

void ITexMapManager::ReportTexMaps(bool) {
    KernelDebugPrint("ITexMapMananger::texmap count=%d.\r\n", static_cast<int>(texMaps.size()));
}

// ---- Records ----

ITexMap* ReadTexMap(kernel::StreamBuffer* stream, const char* baseDirectory, int32_t loadParameter) {
    RecordReader in(stream);
    uint32_t kind = 0;
    std::string name;
    if (!in.u32(kind, "kind") || !ReadRecordName(in, name, "name")) {
        kernel::logInfo2("[ITexMap::ReadTexMap] Bad texture map record (%s).\n", in.failure());
        return nullptr;
    }
    if (kind > TEXMAP_LIGHTING) {
        // Nothing tells how long the body of an unknown kind is.
        kernel::logInfo2("[ITexMap::ReadTexMap] Unknown texmap type: %u.\n", kind);
        return nullptr;
    }
    IRenderDevice* device = FindRenderDevice();
    ITexMap* existing = device != nullptr ? device->LookupTexMap(name.c_str()) : nullptr;
    if (existing != nullptr || device == nullptr) {
        // The body must be consumed even when it is not needed, so that the stream stands at the
        // next record. Without a device the result is null even for a well-formed record.
        if (!skipBody(in, kind)) {
            kernel::logInfo2("[ITexMap::ReadTexMap] Bad texture map record (%s).\n", in.failure());
            return nullptr;
        }
        return existing;
    }
    ITexMap* map = device->AllocTexMap(static_cast<int32_t>(kind), name.c_str());
    if (map == nullptr) return nullptr;
    map->SetBaseDirectory(baseDirectory);
    if (!map->ReadBinary(stream, loadParameter)) {
        // A half-read map must not stay registered under its name.
        device->FreeTexMap(map);
        return nullptr;
    }
    return map;
}

bool SkipTexMap(kernel::StreamBuffer* stream) {
    RecordReader in(stream);
    uint32_t kind = 0;
    // The chain stops at the first failure. An unknown kind is rejected inside skipBody, after its
    // name has been consumed.
    if (!in.u32(kind, "kind") || !SkipRecordName(in, "name") || !skipBody(in, kind)) {
        kernel::logInfo2("[ITexMap::SkipTexMap] Bad texture map record (%s).\n", in.failure());
        return false;
    }
    return true;
}

}  // namespace vexel::glrender
