#pragma once
// Skin: the old-style material of a drawable, a glrender shader name and one
// texture-map group per shader pass. Loaded from a "!!L3SKIN" text or its
// compiled binary form (the text path with "b" appended); after loading it
// resolves the texture maps its groups name through "$RenderDevice", the
// ".texmap" files arriving in the background. Skin files may come from
// outside: every count of the binary form is bounded by the bytes left and
// a short record leaves the skin unloaded. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "glrender/texture/TexMapGroup.h"
#include "kernel/server/Resource.h"

namespace vexel::kernel {
class FileStream;
class KernelConfig;
struct StreamBuffer;
}  // namespace vexel::kernel
namespace vexel::glrender {
class IRenderDevice;
class IShader;
}  // namespace vexel::glrender

namespace vexel::engine {

class Skin : public kernel::l3Resource {
public:
    // Takes the texture-load parameters loadSkinFile is loading with.
    Skin();
    // Closes the texture-map streams still pending.
    ~Skin() override;

    bool canLoadInBackground() override { return true; }
    // The base's budgeted finish; once loaded, whether every layer resolved.
    bool ensureLoaded() override;
    bool read() override;
    bool finish() override;

    // Parses skin text against the skin's directory; loaded on success.
    bool load(const char* text);

    const char* getShaderName() const { return shaderName.c_str(); }
    void setShaderName(const char* name) { shaderName = name ? name : ""; }
    int32_t getTexMapGroupCount() const { return static_cast<int32_t>(texMapGroups.size()); }
    glrender::TexMapGroup* getTexMapGroup(int32_t index) const;
    void setTexMapGroup(int32_t index, glrender::TexMapGroup* group);
    void clearTexMapGroup(int32_t index) { setTexMapGroup(index, nullptr); }
    // Shrinking releases, growing adds fresh "TexMapGroup" objects.
    void setTexMapGroupCount(int32_t count);

    // The binary body from the shader name on. False, with the groups read so
    // far dropped, on a short or malformed record.
    bool readBinary(kernel::StreamBuffer* stream);
    bool prepareTexMaps(glrender::IRenderDevice* device);
    // Turns completed texture-map streams into maps; true when every layer
    // of every group has a ready map. A stream that failed is closed; its
    // layer stays unresolved.
    bool resolveTexMaps();

    std::string sourceName;
    std::string shaderName;
    std::vector<utils::AutoRef<glrender::TexMapGroup>> texMapGroups;
    std::vector<std::vector<kernel::FileStream*>> pendingTexMaps;
    std::string reserved;
    int32_t texLoadParamA = 0;
    int32_t texLoadParamB = 0;

    static const char* scriptClassName() { return "Skin"; }

private:
    void closePending();
};

// Registers "Skin" (and the classes of the Lua-built materials) with the
// object factory and installs the node skin loader.
void registerSkinClasses();

// Finds or loads a skin; out stays null when nothing was found or loaded.
// The current directory is restored on every outcome.
void loadSkinFile(utils::AutoRef<Skin>& out, kernel::l3Object* object, const char* baseDir, const char* path,
                  int32_t priority, int32_t texLoadParamA, int32_t texLoadParamB);
// An embedded skin (u32 count and name, then the binary body); an existing
// object of that name is taken and the body skipped. False on a short or
// malformed record (out then stays as it was). A new skin resolves the
// names inside its body against baseDir (none when null), given explicitly:
// the process-wide current directory is never changed for it.
bool readEmbeddedSkin(utils::AutoRef<Skin>& out, kernel::StreamBuffer* stream, const char* baseDir = nullptr);

glrender::IShader* loadShader(glrender::IRenderDevice* device, const char* baseDir, const char* name);
bool preloadShaders(glrender::IRenderDevice* device, const char* directory);

// The configuration that locates "shader" and "texmap" files; null (the
// default) means one over the main file system.
void setSkinFileConfig(kernel::KernelConfig* config);
kernel::KernelConfig& skinFileConfig();

}  // namespace vexel::engine
