/*
 * Decides which texture a map shows, how it is found or loaded, and how it is stored in binary
 * records. A map set by name asks the device for the texture and keeps asking while the lookup
 * fails. Realize can be called repeatedly and moves loadState from none through pending to done,
 * polling file streams as it goes. The normal and animated records share one texture item, so its
 * reader and writer must stay in step. Normalization cube maps hold no texture themselves and pick
 * one by size from a process-wide list.
 */
#include "glrender/texture/TexMaps.h"

#include <cstdio>
#include <cstring>

#include "glrender/texture/TextureRecord.h"
#include "kernel/runtime/Log.h"
#include "kernel/util/StreamBuffer.h"
#include "vfs/FileStream.h"
#include "vfs/StreamApi.h"

namespace vexel::glrender {

namespace {

// An absent name and an empty one are different: null matches only a map without a name, and ""
// matches only a map whose name is set and empty.
bool sameName(bool hasName, const std::string& current, const char* text) {
    if (!hasName || text == nullptr) return !hasName && text == nullptr;
    return current == text;
}

// The texture item of a record: the flag, then the name and the texture.
// An existing texture of the name is taken and the stored one skipped;
// otherwise the stored one is created. texture is null when the record holds
// none or the device could not create it (the record is consumed then too).
bool readTextureItem(kernel::StreamBuffer* stream, const char* baseDirectory, int32_t loadParameter,
                     IRenderDevice* device, bool& present, std::string& name, utils::AutoRef<ITexture>& texture) {
    RecordReader in(stream);
    present = false;
    if (!in.boolean(present, "texture flag")) return false;
    if (!present) return true;
    if (!ReadRecordName(in, name, "texture name")) return false;
    ITexture* existing = device != nullptr ? device->LookupTexture(name.c_str()) : nullptr;
    // SkipTexture runs even when the stored texture is wanted, because it finds where the record
    // ends. An animated map reads its next frame from that point.
    const uint32_t start = stream->position;
    if (!SkipTexture(stream)) return false;
    if (existing != nullptr) {
        texture.reset(existing);
        return true;
    }
    const uint32_t end = stream->position;
    stream->position = start;
    texture.reset(ReadTexture(stream, baseDirectory, loadParameter));
    // Moves to the end found by the skip, wherever ReadTexture stopped, so a texture that could
    // not be created does not shift the fields after it.
    stream->position = end;
    return true;
}

// The flag follows the texture and not the name, so a map whose name was never resolved writes
// only a false flag.
void writeTextureItem(kernel::l3File* stream, bool hasName, const std::string& name, ITexture* texture) {
    RecordWriter out(stream);
    out.boolean(texture != nullptr);
    if (texture == nullptr) return;
    WriteRecordName(out, hasName ? name : std::string(texture->GetName()));
    texture->WriteBinary(stream);
}

}  // namespace

// ---- INormalTexMap ----

INormalTexMap::INormalTexMap() : ITexMap(TEXMAP_NORMAL) { SetName("INormalTexMap"); }

INormalTexMap::~INormalTexMap() {
    if (texture && device) device->ReleaseTexture(texture.get());
}

// A miss leaves needsLookup at 1, so GetTexture and Apply ask the device again on each call until
// a texture of that name exists. After a hit the device is not asked again until the name changes.
void INormalTexMap::lookup() {
    if (!needsLookup) return;
    texture.reset(device && hasName ? device->LookupTexture(textureName.c_str()) : nullptr);
    needsLookup = texture ? 0 : 1;
}

void INormalTexMap::SetTexture(ITexture* newTexture) {
    hasName = newTexture != nullptr;
    textureName = newTexture != nullptr ? newTexture->GetName() : "";
    texture.reset(newTexture);
    needsLookup = 0;
    loadState = TEXMAP_LOAD_DONE;
}

void INormalTexMap::SetTextureName(const char* text) {
    if (sameName(hasName, textureName, text)) return;
    hasName = text != nullptr;
    textureName = text != nullptr ? text : "";
    needsLookup = 1;
    lookup();
    loadState = TEXMAP_LOAD_NONE;
}

ITexture* INormalTexMap::GetTexture() {
    lookup();
    return texture.get();
}

void INormalTexMap::Apply() {
    lookup();
    if (texture && device) device->BindTexture(texture.get());
}

bool INormalTexMap::WriteBinary(kernel::l3File* stream) {
    if (stream == nullptr) return false;
    // Unlike lookup(), a miss here keeps the texture already held, and needsLookup is left as it
    // was.
    if (needsLookup && device && hasName) {
        if (ITexture* found = device->LookupTexture(textureName.c_str())) texture.reset(found);
    }
    WriteCommon(stream);
    writeTextureItem(stream, hasName, textureName, texture.get());
    return true;
}

bool INormalTexMap::ReadBinary(kernel::StreamBuffer* stream, int32_t loadParameter) {
    if (!ReadCommon(stream)) return false;
    bool present = false;
    std::string storedName;
    utils::AutoRef<ITexture> read;
    if (!readTextureItem(stream, baseDirectory.c_str(), loadParameter, device.get(), present, storedName, read)) {
        kernel::logInfo2("[INormalTexMap::ReadBinary] Bad texture map record (texture).\n");
        return false;
    }
    // The stored name is not needed here, since SetTexture takes the name from the texture itself.
    // A record without a texture leaves the current name and texture in place, yet the map counts
    // as done.
    if (read) SetTexture(read.get());
    needsLookup = 0;
    loadState = TEXMAP_LOAD_DONE;
    return true;
}

// Returns false while the file is still loading, so the caller has to call again. A texture the
// device already holds skips the file completely.
bool INormalTexMap::Realize() {
    if (loadState == TEXMAP_LOAD_NONE) {
        ITexture* found = device && hasName ? device->LookupTexture(textureName.c_str()) : nullptr;
        if (found != nullptr) {
            texture.reset(found);
            needsLookup = 0;
            loadState = TEXMAP_LOAD_DONE;
        } else {
            loadState = TEXMAP_LOAD_PENDING;
            ClosePendingStreams();
            // A map without a name gets a null entry, which keeps the pending branch returning
            // false until SetTextureName or SetTexture changes loadState.
            pendingStreams.push_back(hasName ? OpenTextureStream(textureName.c_str()) : nullptr);
        }
    }
    if (loadState == TEXMAP_LOAD_PENDING) {
        kernel::FileStream* stream = pendingStreams.empty() ? nullptr : pendingStreams.front();
        if (stream == nullptr || stream->getState() != kernel::FileStream::kLoaded) return false;
        pendingStreams.clear();
        ITexture* loaded = LoadTextureStream(stream);
        SetTexture(loaded);
        loadState = TEXMAP_LOAD_DONE;
    }
    lookup();
    return TextureReady(texture.get());
}

// ---- IAnimatedTexMap ----

IAnimatedTexMap::IAnimatedTexMap() : ITexMap(TEXMAP_ANIMATED) { SetName("IAnimatedTexMap"); }

IAnimatedTexMap::~IAnimatedTexMap() {
    for (Frame& frame : frames) releaseFrame(frame);
}

void IAnimatedTexMap::releaseFrame(Frame& frame) {
    if (frame.texture && device) device->ReleaseTexture(frame.texture.get());
    frame.texture.reset();
}

bool IAnimatedTexMap::validFrame(int32_t frame, const char* operation) const {
    if (frame >= 0 && static_cast<uint32_t>(frame) < frameCount) return true;
    kernel::logInfo2("[IAnimatedTexMap::%s] Invalid frame index: %d.\n", operation, frame);
    return false;
}

void IAnimatedTexMap::lookup(Frame& frame) {
    if (!frame.needsLookup) return;
    frame.texture.reset(device && frame.hasName ? device->LookupTexture(frame.textureName.c_str()) : nullptr);
    frame.needsLookup = frame.texture ? 0 : 1;
}

void IAnimatedTexMap::SetInterval(int32_t frame, uint32_t value) {
    if (!validFrame(frame, "SetInterval")) return;
    frames[static_cast<size_t>(frame)].interval = value != 0 ? value : 1;
}

void IAnimatedTexMap::SetTextureName(int32_t index, const char* text) {
    if (!validFrame(index, "SetTextureName")) return;
    Frame& frame = frames[static_cast<size_t>(index)];
    if (sameName(frame.hasName, frame.textureName, text)) return;
    frame.hasName = text != nullptr;
    frame.textureName = text != nullptr ? text : "";
    frame.needsLookup = 1;
    lookup(frame);
}

void IAnimatedTexMap::SetTexture(int32_t index, ITexture* newTexture) {
    if (!validFrame(index, "SetTextureName")) return;
    if (newTexture == nullptr) {
        SetTextureName(index, nullptr);
        return;
    }
    Frame& frame = frames[static_cast<size_t>(index)];
    if (frame.texture.get() == newTexture) return;
    frame.hasName = true;
    frame.textureName = newTexture->GetName();
    frame.needsLookup = 0;
    frame.texture.reset(newTexture);
}

// Frames up to the smaller count are moved over and keep their textures; those cut off are
// released while the old vector still holds them. Going from 5 frames to 3 keeps frames 0 to 2,
// releases 3 and 4, and moves currentFrame from 4 to 2. Frames added by growth start without a
// name and with interval 0.
void IAnimatedTexMap::SetFrameCount(uint32_t count) {
    if (count == frameCount) return;
    std::vector<Frame> resized(count);
    const uint32_t kept = count < frameCount ? count : frameCount;
    for (uint32_t i = 0; i < kept; ++i) resized[i] = std::move(frames[i]);
    for (uint32_t i = kept; i < frameCount; ++i) releaseFrame(frames[i]);
    frames = std::move(resized);
    frameCount = count;
    if (currentFrame >= count) currentFrame = count != 0 ? count - 1 : 0;
}

ITexture* IAnimatedTexMap::GetTexture() {
    if (currentFrame >= frameCount) return nullptr;
    Frame& frame = frames[currentFrame];
    lookup(frame);
    return frame.texture.get();
}

void IAnimatedTexMap::Apply() {
    ITexture* texture = GetTexture();
    if (texture != nullptr && device) device->BindTexture(texture);
}

void IAnimatedTexMap::ResetTiming() { currentFrame = 0; }

// Picks the frame from the elapsed time itself, so calls do not add up and may skip frames. With
// intervals 100, 200 and 50 the total is 350: elapsed 500 gives t = 150, frame 0 takes 100 of it,
// and the remaining 50 falls in frame 1. The comparison is strict, so t = 100 still shows frame 0.
// The total is summed afresh on each call, which picks up changed intervals.
bool IAnimatedTexMap::Advance(uint32_t elapsed) {
    totalInterval = 0;
    for (const Frame& frame : frames) totalInterval += frame.interval;
    // The total can be 0 although SetInterval never stores 0, because new frames start at 0 and
    // ReadBinary stores the interval as read.
    if (frameCount == 0 || totalInterval == 0) return true;
    uint32_t t = elapsed % totalInterval;
    uint32_t i = 0;
    while (i < frameCount && frames[i].interval < t) {
        t -= frames[i].interval;
        ++i;
    }
    if (i >= frameCount) return true;
    currentFrame = i;
    return true;
}

bool IAnimatedTexMap::WriteBinary(kernel::l3File* stream) {
    if (stream == nullptr) return false;
    WriteCommon(stream);
    RecordWriter out(stream);
    out.u32(frameCount);
    for (Frame& frame : frames) {
        out.u32(frame.interval);
        if (frame.needsLookup && device && frame.hasName) {
            if (ITexture* found = device->LookupTexture(frame.textureName.c_str())) frame.texture.reset(found);
        }
        writeTextureItem(stream, frame.hasName, frame.textureName, frame.texture.get());
    }
    return true;
}

bool IAnimatedTexMap::ReadBinary(kernel::StreamBuffer* stream, int32_t loadParameter) {
    if (!ReadCommon(stream)) return false;
    RecordReader in(stream);
    uint32_t count;
    // A frame takes at least 5 bytes, a four-byte interval and its texture flag, so a count that
    // cannot fit is refused before SetFrameCount allocates. The product needs 64 bits: 858993460
    // frames times 5 would wrap to 4 in 32 bits and could pass.
    if (!in.u32(count, "frame count") || static_cast<uint64_t>(count) * 5 > in.remaining()) {
        kernel::logInfo2("[IAnimatedTexMap::ReadBinary] Bad texture map record (frame count).\n");
        return false;
    }
    SetFrameCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        Frame& frame = frames[i];
        bool present = false;
        std::string storedName;
        utils::AutoRef<ITexture> read;
        if (!in.u32(frame.interval, "frame interval") ||
            !readTextureItem(stream, baseDirectory.c_str(), loadParameter, device.get(), present, storedName, read)) {
            kernel::logInfo2("[IAnimatedTexMap::ReadBinary] Bad texture map record (frame %u).\n", i);
            return false;
        }
        if (present) {
            frame.hasName = true;
            frame.textureName = read ? std::string(read->GetName()) : storedName;
        }
        frame.texture = read;
        frame.needsLookup = 0;
    }
    loadState = TEXMAP_LOAD_DONE;
    return true;
}

// Each call in the pending state polls the streams once. Loaded textures are put into their frames
// at once, even while others are still waiting, and loadState becomes done when no stream is left
// waiting.
bool IAnimatedTexMap::Realize() {
    if (loadState == TEXMAP_LOAD_NONE) {
        ClosePendingStreams();
        for (Frame& frame : frames) {
            frame.needsLookup = 1;
            lookup(frame);
            // One entry per frame, null where there is nothing to load, keeps an index in
            // pendingStreams equal to the frame index used below.
            pendingStreams.push_back(!frame.texture && frame.hasName ? OpenTextureStream(frame.textureName.c_str())
                                                                     : nullptr);
        }
        loadState = TEXMAP_LOAD_PENDING;
    }
    if (loadState == TEXMAP_LOAD_PENDING) {
        bool waiting = false;
        for (size_t i = 0; i < pendingStreams.size(); ++i) {
            kernel::FileStream* stream = pendingStreams[i];
            if (stream == nullptr) continue;
            const int32_t state = stream->getState();
            if (state == kernel::FileStream::kLoaded) {
                pendingStreams[i] = nullptr;
                ITexture* loaded = LoadTextureStream(stream);
                // SetFrameCount may have cut frames since the streams were opened; a texture for
                // such a frame is not stored.
                if (i < frameCount) SetTexture(static_cast<int32_t>(i), loaded);
            } else if (state == kernel::FileStream::kFailed) {
                // A file that cannot be read never completes; the frame
                // stays without texture.
                pendingStreams[i] = nullptr;
                kernel::l3Kernel_CloseStream(stream);
            } else {
                waiting = true;
            }
        }
        if (waiting) return false;
        pendingStreams.clear();
        loadState = TEXMAP_LOAD_DONE;
    }
    for (Frame& frame : frames) {
        lookup(frame);
        // A frame that ended up without a texture keeps the result false even though loadState is
        // done. If its file could not be read, lookup asks the device again on every call.
        if (!frame.texture) return false;
        if (frame.texture->GetFlags() & TEXFLAG_DEFERRED) return frame.texture->ensureLoaded();
    }
    return true;
}

// ---- INormalizationCubeMap ----

INormalizationCubeMap::INormalizationCubeMap() : ITexMap(TEXMAP_NORMALIZATIONCUBE) {
    SetName("INormalizationCubeMap");
}

std::vector<utils::AutoRef<ITexture>>& INormalizationCubeMap::SharedTextures() {
    static std::vector<utils::AutoRef<ITexture>> shared;
    return shared;
}

// Searches by width first, so a texture made for one map serves the others of that size. With
// widths 256, empty, 128, a request for 128 returns index 2, while 64 finds no match and goes into
// slot 1. Without an empty slot the texture is appended.
int32_t INormalizationCubeMap::realizeTexture() {
    auto& shared = SharedTextures();
    size_t empty = shared.size();
    for (size_t i = 0; i < shared.size(); ++i) {
        if (!shared[i]) {
            empty = i;
        } else if (shared[i]->GetWidth() == size) {
            return static_cast<int32_t>(i);
        }
    }
    if (!device) return -1;
    char textureName[32];
    std::snprintf(textureName, sizeof textureName, "$NCM%d", static_cast<int32_t>(size));
    const auto side = static_cast<int32_t>(size);
    ITexture* texture = device->AllocateTexture(textureName, nullptr, side, side, 0, PIXEL_RGB8, TEXFLAG_CUBEMAP);
    if (texture == nullptr) {
        kernel::logInfo2("[INormalizationCubeMap::RealizeTexture] Couldn't create cubemap texture.\n");
        return -1;
    }
    // The texture enters the shared list only after its faces are generated, so a failure frees it
    // and leaves the list as it was.
    if (!texture->GenNormalizationCubeMap(side)) {
        kernel::logInfo2("[INormalizationCubeMap::RealizeTexture] Generate normalization CubeMap failed.\n");
        device->FreeTexture(texture);
        return -1;
    }
    if (empty == shared.size()) {
        shared.emplace_back(texture);
    } else {
        shared[empty].reset(texture);
    }
    return static_cast<int32_t>(empty);
}

ITexture* INormalizationCubeMap::GetTexture() {
    const int32_t index = realizeTexture();
    return index >= 0 ? SharedTextures()[static_cast<size_t>(index)].get() : nullptr;
}

void INormalizationCubeMap::Apply() {
    ITexture* texture = GetTexture();
    if (texture != nullptr && device) device->BindTexture(texture);
}

// ---- ILightingTexMap ----

ILightingTexMap::ILightingTexMap() : ITexMap(TEXMAP_LIGHTING) {
    SetName("ILightingTexMap");
    kernel::logWarning("Use LightingTexMap, it should only used for generate lightmap skin for 3dmax plugin.\r\n");
}

}  // namespace vexel::glrender
