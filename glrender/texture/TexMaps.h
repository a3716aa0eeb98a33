#pragma once
// The four kinds of texture map (see ITexMap.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "glrender/texture/ITexMap.h"

namespace vexel::glrender {

// One texture, looked up by name through the device until it exists, or
// loaded from "<name>.texture" by Realize.
class INormalTexMap : public ITexMap {
public:
    INormalTexMap();
    // Hands a held texture to the device's ReleaseTexture before dropping it.
    ~INormalTexMap() override;

    bool ReadBinary(kernel::StreamBuffer* stream, int32_t loadParameter) override;
    bool WriteBinary(kernel::l3File* stream) override;
    void Apply() override;
    int32_t WriteToText(char* buffer, int32_t size) override;
    ITexture* GetTexture() override;
    // Takes the texture and its name; needsLookup 0, loadState done.
    void SetTexture(ITexture* texture) override;
    using ITexMap::SetTexture;
    bool Realize() override;
    // An equal name changes nothing; otherwise the texture is looked up at
    // once and loading starts over.
    void SetTextureName(const char* name) override;
    using ITexMap::SetTextureName;

    const char* GetTextureName() const { return textureName.empty() && !hasName ? nullptr : textureName.c_str(); }
    bool NeedsLookup() const { return needsLookup != 0; }

private:
    void lookup();

    std::string textureName;
    bool hasName = false;
    utils::AutoRef<ITexture> texture;
    uint8_t needsLookup = 0;
};

// A sequence of textures, each shown for its interval (ms of the elapsed
// animation time; frames of the FRAME update only pace the updates).
class IAnimatedTexMap : public ITexMap {
public:
    struct Frame {
        std::string textureName;
        bool hasName = false;
        uint32_t interval = 0;
        utils::AutoRef<ITexture> texture;
        uint8_t needsLookup = 0;
    };

    IAnimatedTexMap();
    ~IAnimatedTexMap() override;

    bool ReadBinary(kernel::StreamBuffer* stream, int32_t loadParameter) override;
    bool WriteBinary(kernel::l3File* stream) override;
    void Apply() override;
    void ResetTiming() override;
    int32_t WriteToText(char* buffer, int32_t size) override;
    ITexture* GetTexture() override;
    bool Advance(uint32_t elapsed) override;
    bool Realize() override;
    void SetTextureName(int32_t frame, const char* name) override;
    using ITexMap::SetTextureName;
    void SetTexture(int32_t frame, ITexture* texture) override;
    using ITexMap::SetTexture;
    // 0 is stored as 1.
    void SetInterval(int32_t frame, uint32_t interval) override;
    void SetFrameCount(uint32_t count) override;

    uint32_t GetFrameCount() const { return frameCount; }
    uint32_t GetCurrentFrame() const { return currentFrame; }
    const Frame* GetFrame(uint32_t index) const { return index < frameCount ? &frames[index] : nullptr; }
    uint32_t GetTotalInterval() const { return totalInterval; }

private:
    bool validFrame(int32_t frame, const char* operation) const;
    void lookup(Frame& frame);
    void releaseFrame(Frame& frame);

    std::vector<Frame> frames;
    uint32_t frameCount = 0;
    uint32_t currentFrame = 0;
    uint32_t totalInterval = 0;
};

// A generated normalization cube map of size x size faces, shared by every
// map of the process that asks for that size.
class INormalizationCubeMap : public ITexMap {
public:
    INormalizationCubeMap();

    void Apply() override;
    int32_t WriteToText(char* buffer, int32_t size) override;
    ITexture* GetTexture() override;

    uint32_t size = 256;

    // The shared textures (an empty slot is reused); for tests and for the
    // device's shutdown.
    static std::vector<utils::AutoRef<ITexture>>& SharedTextures();

private:
    // The index of the shared texture of this size, made when missing; -1
    // when it cannot be made.
    int32_t realizeTexture();
};

// A map that stands for the light map of a surface; only the light-map
// tools use it.
class ILightingTexMap : public ITexMap {
public:
    ILightingTexMap();

    void Apply() override {}
    int32_t WriteToText(char* buffer, int32_t size) override;
    ITexture* GetTexture() override { return nullptr; }
    bool Realize() override { return true; }
};

}  // namespace vexel::glrender
