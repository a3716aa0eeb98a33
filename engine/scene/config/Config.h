#pragma once
// Config: the engine's process-wide configuration. Three folders the engine
// and the game find their files in, the automatic cull distance factor,
// the configured fonts, the character texture layouts and the shader to
// Skin2 table, read from "engine.xml" in the configuration folder; and the
// render settings ("OpenGL", "TextureDetailLevel", "TextureFilterLevel",
// "TextureAnisotropy") from the base store's variables, handed to the render
// layer. Other variables of the store stay there for their subsystems.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vfs/KernelConfig.h"

class TiXmlElement;

namespace vexel::engine {

struct FontConfig {
    std::string name;
    int32_t charset = 1;  // 2 for "CC_CP950", else 1
    std::string file;
    std::string family;
    std::string style;
    int32_t size = 0;  // pixels; engine.xml leaves out a font larger than a glyph page (512)
    bool advance = true;  // false when "noadvance" is a non-zero integer
    std::string replaceAscii;
    std::string replaceAsciiStyle;
};

// What "engine.xml" hands to the font system, which comes in a later
// library; an empty slot is skipped.
using FontCodePageSetter = void (*)(int32_t codePage);
void setFontCodePageSetter(FontCodePageSetter setter);

class Config : public kernel::KernelConfig {
public:
    static Config& getInstance();

    Config();
    // Unmounts "/data" while the file tree still exists.
    ~Config() override;

    // Reads configFolder + "engine.xml"; false (fields kept) when it is
    // missing or its root is not "engine". Applies the render settings of
    // the store first, whatever the file holds.
    bool initialize();
    // The same from a text already read (no file access).
    bool initializeFromText(const char* text, size_t size);
    // The store's "OpenGL", "TextureDetailLevel", "TextureFilterLevel" and
    // "TextureAnisotropy" (absent counts as 0) through the render layer;
    // a non-zero "OptiCharGPU" names the characters' skin technique "gpu".
    void applyRenderSettings();

    float getCullDistanceFactor() const { return cullDistanceFactor; }
    const FontConfig* getFontConfig(size_t index) const { return index < fonts.size() ? &fonts[index] : nullptr; }
    void addFontConfig(const FontConfig& record) { fonts.push_back(record); }
    size_t getFontCount() const { return fonts.size(); }
    // The Skin2 file that replaces a shader; null when none.
    const char* getShaderSkin2(const char* shader) const;

    std::vector<FontConfig> fonts;
    float cullDistanceFactor = 50.0f;
    std::string guiFolder = "/data/gui/";
    std::string configFolder = "/data/config/";
    std::string gameConfigFolder = "/game/config/";
    int32_t runMode = 0;
    bool regionClip = false;
    float region[4] = {0.0f, 0.0f, 1000.0f, 1000.0f};
    float preloadDistance = 40.0f;
    float unloadDistance = 80.0f;
    std::map<std::string, std::string> shaderSkin2;

private:
    void readElements(TiXmlElement* root);
};

}  // namespace vexel::engine
