// Temporary bodies so that the interface builds; replaced piece by piece.
#include "glrender/texture/TexMapGroup.h"
#include "glrender/texture/TexMapText.h"
#include "glrender/texture/TexMaps.h"

namespace vexel::glrender {

// Delegates to the constructor below, so the kind is set in one place; the default is a normal
// map.
ITexMap::ITexMap() : ITexMap(TEXMAP_NORMAL) {}
ITexMap::ITexMap(uint32_t mapKind) : kind(mapKind) {}
ITexMap::~ITexMap() = default;
bool ITexMap::ReadBinary(kernel::StreamBuffer*, int32_t) { return false; }
bool ITexMap::WriteBinary(kernel::l3File*) { return false; }
bool ITexMap::Update(uint32_t, uint32_t) { return false; }
void ITexMap::ResetTiming() {}
void ITexMap::SetTexture(ITexture*) {}
bool ITexMap::Advance(uint32_t) { return false; }
bool ITexMap::Realize() { return false; }
void ITexMap::SetTextureName(const char*) {}
void ITexMap::SetTextureName(int32_t, const char*) {}
void ITexMap::SetTexture(int32_t, ITexture*) {}
void ITexMap::SetInterval(int32_t, uint32_t) {}
void ITexMap::SetFrameCount(uint32_t) {}
// Hands the device to the holder member, replacing the one set before; null leaves the map without
// a device.
void ITexMap::SetDevice(IRenderDevice* owner) { device.reset(owner); }
ITexMapManager::~ITexMapManager() = default;
ITexMap* ITexMapManager::AllocTexMap(int32_t, const char*) { return nullptr; }
ITexMap* ITexMapManager::FindTexMap(const char*) { return nullptr; }
void ITexMapManager::RemoveTexMap(ITexMap*) {}
void ITexMapManager::ReportTexMaps(bool) {}
// Null counts as a bad record for ReadTexMapGroup, which then gives up the whole group and not
// just the layer.
ITexMap* ReadTexMap(kernel::StreamBuffer*, const char*, int32_t) { return nullptr; }
// TexMapGroup::seek returns false on this result, but asks only for layers whose map flag is set.
bool SkipTexMap(kernel::StreamBuffer*) { return false; }
void RegisterTextureClasses() {}

INormalTexMap::INormalTexMap() : ITexMap(TEXMAP_NORMAL) {}
INormalTexMap::~INormalTexMap() = default;
bool INormalTexMap::ReadBinary(kernel::StreamBuffer*, int32_t) { return false; }
bool INormalTexMap::WriteBinary(kernel::l3File*) { return false; }
void INormalTexMap::Apply() {}
// The buffer stays untouched; zero is also the text writers' result for a setting that has no word
// in the format.
int32_t INormalTexMap::WriteToText(char*, int32_t) { return 0; }
ITexture* INormalTexMap::GetTexture() { return nullptr; }
void INormalTexMap::SetTexture(ITexture*) {}
bool INormalTexMap::Realize() { return false; }
void INormalTexMap::SetTextureName(const char*) {}

IAnimatedTexMap::IAnimatedTexMap() : ITexMap(TEXMAP_ANIMATED) {}
IAnimatedTexMap::~IAnimatedTexMap() = default;
bool IAnimatedTexMap::ReadBinary(kernel::StreamBuffer*, int32_t) { return false; }
bool IAnimatedTexMap::WriteBinary(kernel::l3File*) { return false; }
void IAnimatedTexMap::Apply() {}
void IAnimatedTexMap::ResetTiming() {}
int32_t IAnimatedTexMap::WriteToText(char*, int32_t) { return 0; }
ITexture* IAnimatedTexMap::GetTexture() { return nullptr; }
// Reports true where the base class reports false, whatever time is passed in; no frame changes
// here.
bool IAnimatedTexMap::Advance(uint32_t) { return true; }
bool IAnimatedTexMap::Realize() { return false; }
void IAnimatedTexMap::SetTextureName(int32_t, const char*) {}
void IAnimatedTexMap::SetTexture(int32_t, ITexture*) {}
void IAnimatedTexMap::SetInterval(int32_t, uint32_t) {}
void IAnimatedTexMap::SetFrameCount(uint32_t) {}

// The kind given to the base must match the class: LoadTexMapText casts to this class on the
// strength of TEXMAP_NORMALIZATIONCUBE alone.
INormalizationCubeMap::INormalizationCubeMap() : ITexMap(TEXMAP_NORMALIZATIONCUBE) {}
void INormalizationCubeMap::Apply() {}
int32_t INormalizationCubeMap::WriteToText(char*, int32_t) { return 0; }
ITexture* INormalizationCubeMap::GetTexture() { return nullptr; }
std::vector<utils::AutoRef<ITexture>>& INormalizationCubeMap::SharedTextures() {
    // Built on the first call and kept until the program ends. The caller gets a reference, so all
    // callers work on the same vector, and a texture in it stays referenced until its entry is
    // removed.
    static std::vector<utils::AutoRef<ITexture>> shared;
    return shared;
}

ILightingTexMap::ILightingTexMap() : ITexMap(TEXMAP_LIGHTING) {}
int32_t ILightingTexMap::WriteToText(char*, int32_t) { return 0; }

// Both arguments go unused: the header's initialisers leave eight empty layers and a layer count
// of zero.
TexMapGroup::TexMapGroup(uint32_t, const char* const*) {}
TexMapGroup::~TexMapGroup() = default;
void TexMapGroup::SetlayerCount(uint32_t) {}
void TexMapGroup::Setlayer(uint32_t, const char*) {}
void TexMapGroup::SetLayerMap(uint32_t, ITexMap*) {}
ITexMap* TexMapGroup::GetLayer(uint32_t) { return nullptr; }
bool TexMapGroup::checkLayers() { return false; }
bool TexMapGroup::HasLightmapLayer() const { return false; }
bool TexMapGroup::WriteBinary(kernel::l3File*) { return false; }
bool TexMapGroup::seek(kernel::StreamBuffer*) { return false; }
TexMapGroup* ReadTexMapGroup(kernel::StreamBuffer*, const char*, int32_t) { return nullptr; }

// Neither output is written, so after false the caller must not rely on the content or the error
// line.
bool ParseTexMapText(const char*, size_t, TexMapTextContent&, int32_t*) { return false; }
ITexMap* LoadTexMapText(IRenderDevice*, const char*, int32_t*) { return nullptr; }
void RegisterDynamicTransformLua() {}

}  // namespace vexel::glrender
