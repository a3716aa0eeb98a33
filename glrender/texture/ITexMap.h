#pragma once
// Texture maps: what a texture layer of a shader pass points at. A named
// object that says which texture to use now and how to sample it: sampler
// settings, an optional animated texture transform, an update rule (every so
// many frames or milliseconds) and, by kind, one texture (INormalTexMap), a
// sequence of textures shown in turn (IAnimatedTexMap), a generated
// normalization cube map (INormalizationCubeMap) or nothing
// (ILightingTexMap); the kinds are in TexMaps.h.
//
// Maps are created and found by name through the render device's
// ITexMapManager, written and read in a binary form inside skin files and
// as "!!L3TM" text (TexMapText.h). Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "glrender/device/IRenderDevice.h"
#include "glrender/texture/DynamicTransform.h"
#include "glrender/texture/ITexture.h"
#include "kernel/objects/Object.h"

namespace vexel::kernel {
class l3File;
class FileStream;
struct StreamBuffer;
}  // namespace vexel::kernel

namespace vexel::glrender {

enum TexMapKind : uint32_t {
    TEXMAP_NORMAL = 0,
    TEXMAP_NORMALIZATIONCUBE = 1,
    TEXMAP_ANIMATED = 2,
    TEXMAP_LIGHTING = 3,
};

enum TexMapUpdate : uint32_t { TEXMAP_UPDATE_FRAME = 0, TEXMAP_UPDATE_TIME = 1 };

enum TexMapLoadState : uint32_t { TEXMAP_LOAD_NONE = 0, TEXMAP_LOAD_PENDING = 1, TEXMAP_LOAD_DONE = 2 };

class ITexMap : public kernel::l3Object {
public:
    ITexMap();
    // Closes pending streams and releases the device.
    ~ITexMap() override;

    // ---- 6..19 ----
    // The fields after kind and name (the common part), then the kind's own.
    virtual bool ReadBinary(kernel::StreamBuffer* stream, int32_t loadParameter);
    // The whole record, kind and name first.
    virtual bool WriteBinary(kernel::l3File* stream);
    // Once per frame from the shader passes: now in ms, start the pass's own
    // start time (0 for none). True when the texture or matrix changed.
    virtual bool Update(uint32_t now, uint32_t start);
    virtual void Apply() = 0;
    virtual void ResetTiming();
    // The "!!L3TM" text: the whole length plus one; copies what fits into
    // buffer (size bytes, zero-terminated). 0 for an update method the text
    // cannot name.
    virtual int32_t WriteToText(char* buffer, int32_t size) = 0;
    virtual ITexture* GetTexture() = 0;
    virtual void SetTexture(ITexture* texture);
    virtual bool Advance(uint32_t elapsed);
    // True once every texture the map needs is there and loaded.
    virtual bool Realize();
    // Slots of single kinds; the base does nothing.
    virtual void SetTextureName(const char* name);
    virtual void SetTextureName(int32_t frame, const char* name);
    virtual void SetTexture(int32_t frame, ITexture* texture);
    virtual void SetInterval(int32_t frame, uint32_t interval);
    virtual void SetFrameCount(uint32_t count);

    // ---- Outside the slot list ----
    const char* GetName() const { return name.c_str(); }
    void SetName(const char* text) { name = text != nullptr ? text : ""; }
    // Null empties.
    void SetBaseDirectory(const char* directory) { baseDirectory = directory != nullptr ? directory : ""; }
    const char* GetBaseDirectory() const { return baseDirectory.c_str(); }
    IRenderDevice* GetDevice() const { return device.get(); }
    void SetDevice(IRenderDevice* owner);
    uint32_t GetKind() const { return kind; }

    // The fields below are read and set directly by the shader passes, the
    // TexMap text and the tests; the binary and text forms carry them.
    uint32_t updateMethod = TEXMAP_UPDATE_FRAME;
    uint32_t interval = 1;  // frames or ms between updates
    uint32_t lastFrame = 0;
    uint32_t lastTime = 0;
    uint32_t startTime = 0;
    uint32_t address[3] = {WRAP_REPEAT, WRAP_REPEAT, WRAP_REPEAT};
    uint32_t filter[2] = {FILTER_LINEAR, FILTER_LINEAR};
    uint32_t coordSource = 0;  // TEXTUREGEN_ values
    float genPlanes[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    uint8_t mipmap = 1;
    uint8_t anisotropic = 1;
    uint8_t hasTransform = 0;
    uint8_t projective = 0;
    uint8_t cubemapTracking = 1;
    DynamicTransform transforms;
    float textureMatrix[16];
    float textureMatrix2[16];
    float projectorMatrix[16];
    uint32_t loadState = TEXMAP_LOAD_NONE;
    // The texture-load flags current at construction, pushed around every
    // texture Realize creates.
    uint32_t loadSetFlags = 0;
    uint32_t loadClearFlags = 0;

    // Items 3 to 7 of the binary form.
    static constexpr uint32_t kCommonBinarySize = 133;

    static const char* scriptClassName() { return "ITexMap"; }

protected:
    explicit ITexMap(uint32_t mapKind);

    // The common part (everything after kind and name).
    bool ReadCommon(kernel::StreamBuffer* stream);
    void WriteCommon(kernel::l3File* stream) const;
    // The text up to the kind block and after it, shared by every kind.
    bool TextHead(std::string& out) const;
    static void TextTail(std::string& out);
    // Copies text as the WriteToText contract says.
    static int32_t CopyText(const std::string& text, char* buffer, int32_t size);

    // Opens "<name>.texture" (or the rooted name) for Realize; null when it
    // cannot be opened.
    kernel::FileStream* OpenTextureStream(const char* textureName);
    // Turns a loaded texture-script stream into the texture, with the map's
    // directory current and its load flags pushed; closes the stream.
    ITexture* LoadTextureStream(kernel::FileStream* stream);
    // A texture counts as ready unless it is deferred and not yet loaded.
    static bool TextureReady(ITexture* texture);
    void ClosePendingStreams();

    std::string name;
    std::string baseDirectory;
    utils::AutoRef<IRenderDevice> device;
    uint32_t kind;
    std::vector<kernel::FileStream*> pendingStreams;  // closed through the kernel
};

// The render device's registry of texture maps by name; holds one
// reference to each.
class ITexMapManager {
public:
    explicit ITexMapManager(IRenderDevice* owner) : device(owner) {}
    virtual ~ITexMapManager();
    ITexMapManager(const ITexMapManager&) = delete;
    ITexMapManager& operator=(const ITexMapManager&) = delete;

    // A new map of the kind (0..3) under the name, created through the
    // kernel's object factory; null with a log line for a null or taken
    // name or an unknown kind.
    ITexMap* AllocTexMap(int32_t kind, const char* name);
    ITexMap* FindTexMap(const char* name);
    // Drops the manager's reference; null does nothing.
    void RemoveTexMap(ITexMap* map);
    // The count through the kernel's debug print, which writes nothing.
    void ReportTexMaps(bool verbose);
    size_t GetTexMapCount() const { return texMaps.size(); }

private:
    IRenderDevice* device;  // not retained
    std::map<std::string, utils::AutoRef<ITexMap>> texMaps;
};

// One texture-map record: an existing map of the name (the stored record
// is skipped) or a new one allocated through the render device and read.
// Null with a log line for a short or malformed record.
ITexMap* ReadTexMap(kernel::StreamBuffer* stream, const char* baseDirectory, int32_t loadParameter);
// Consumes one record; false for a short or malformed one.
bool SkipTexMap(kernel::StreamBuffer* stream);

}  // namespace vexel::glrender
