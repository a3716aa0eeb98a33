/*
 * Reads "engine.xml" and distributes its settings. initialize() applies the render settings, loads
 * the file and passes the text to initializeFromText, which checks the root before readElements
 * goes through the sections. Fonts and the shader table stay in this object, while the cull
 * distance is also copied to the scene settings, the code page goes to the installed setter and
 * the rectangles go to the two shared layouts. The destructor takes down the "/data" mount.
 */
#include "engine/scene/config/Config.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/scene/config/CharacterTextureLayout.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/graph/SceneTypes.h"
#include "engine/scene/skins/Skin2.h"
#include "basic/font/FontApi.h"
#include "basic/font/FontFaceCache.h"
#include "glrender/device/RenderGL.h"
#include "kernel/server/KernelServer.h"
#include "kernel/runtime/Log.h"
#include "vfs/KernelFiles.h"
#include "vfs/VFS.h"

namespace vexel::engine {

namespace {

// The material type of the characters' skins.
constexpr int32_t kCharacterSkinTechType = 6;

// The largest font size "engine.xml" may configure. The GUI draws text from
// glyph pages of this side, so a larger font cannot be drawn whole however
// it is made; the sample's fonts are 12 to 24 pixels. Sizes far beyond it
// cost gigabytes of glyphs for a few letters.
constexpr int32_t kMaxConfiguredFontSize = basic::TextMap::kPageSize;

// The font system takes "internal_cp" unless a caller installs another.
FontCodePageSetter g_codePageSetter = &basic::vxFont_SetInternalCodePage;

// A missing attribute gives an empty string, because a std::string must not be built from a null
// pointer.
std::string text(const TiXmlElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value ? value : "";
}

// The fallback covers both a missing attribute and one that is not a number.
float number(const TiXmlElement* element, const char* name, float fallback) {
    double value = 0.0;
    return element->QueryDoubleAttribute(name, &value) == TIXML_SUCCESS ? static_cast<float>(value) : fallback;
}

void readLayout(const TiXmlElement* element, CharacterTextureLayout& layout) {
    if (!element) return;
    for (const TiXmlElement* component = element->FirstChildElement("component"); component;
         component = component->NextSiblingElement("component")) {
        int id = 0;
        // Without a usable id there is no entry to write. Otherwise the whole rectangle is
        // replaced: a component that gives only "x" and "y" gets zero width and height.
        if (component->QueryIntAttribute("id", &id) != TIXML_SUCCESS) continue;
        layout.setLayoutRect(id, number(component, "x", 0.0f), number(component, "y", 0.0f),
                             number(component, "w", 0.0f), number(component, "h", 0.0f));
    }
    if (const char* size = element->Attribute("size")) {
        int w0 = 0, h0 = 0, w1 = 0, h1 = 0;
        // All four numbers are needed: "512,512,1024" converts only three and leaves the sizes
        // unchanged.
        if (std::sscanf(size, "%d,%d,%d,%d", &w0, &h0, &w1, &h1) == 4) layout.setLayoutSize(w0, h0, w1, h1);
    }
}

}  // namespace

// Passing null turns the hand-over off; readElements then skips the code page.
void setFontCodePageSetter(FontCodePageSetter setter) { g_codePageSetter = setter; }

Config& Config::getInstance() {
    static Config instance;
    return instance;
}

// Publishes the default factor, so the scene settings agree with this object before any file is
// read.
Config::Config() { sceneSettings().cullDistanceFactor = cullDistanceFactor; }

Config::~Config() {
    // The shared instance is destroyed at program exit, when the server or its file system may
    // already be gone, so each is checked before use.
    kernel::l3KernelServer* server = kernel::l3Kernel_PeekServer();
    if (server && server->getFileSystem() && server->getFileSystem()->Exists("/data")) {
        // Unmounted, never emptied: a host folder mounted there keeps its files.
        kernel::l3Kernel_Unmount("/data");
        server->getFileSystem()->Remove("/data");
    }
}

void Config::applyRenderSettings() {
    // Reads a store variable as an integer, with 0 for one that is absent.
    auto value = [this](const char* name) {
        int32_t v = 0;
        return getInt(name, &v) ? v : 0;
    };
    glrender::ApplyRenderConfig(value("OpenGL"), value("TextureDetailLevel"), value("TextureFilterLevel"),
                                value("TextureAnisotropy"));
    // GPU skinning: the character materials pick their technique by this
    // type's name, and the character meshes their vertex layout. Zero
    // leaves the name as it is ("default" unless a script chose another).
    if (value("OptiCharGPU") != 0) Skin2Config::getInstance().SetTechName(kCharacterSkinTechType, "gpu");
}

bool Config::initialize() {
    applyRenderSettings();
    // The parts are simply joined, so configFolder has to end with a slash: "/data/config/" gives
    // "/data/config/engine.xml".
    const std::string path = configFolder + "engine.xml";
    std::string contents;
    if (!readTreeFile(path.c_str(), contents)) {
        kernel::logError("[Config::initialize] open engine.xml failed.\r\n");
        return false;
    }
    return initializeFromText(contents.c_str(), contents.size());
}

bool Config::initializeFromText(const char* contents, size_t size) {
    TiXmlDocument document;
    if (!contents || !SceneIO::parseDocument(document, contents, size, "Config::initialize")) return false;
    TiXmlElement* root = document.RootElement();
    // This comparison is case-sensitive, so a root named "Engine" is refused.
    if (!root || std::string(root->Value() ? root->Value() : "") != "engine") {
        kernel::logInfo("[Config::initialize]: Parse the file <engine.xml> failed, root != \"engine\".\r\n");
        return false;
    }
    readElements(root);
    return true;
}

// Every section is optional, and a missing one leaves its settings alone. For each section name
// only the first element under the root is read. Fonts are appended, so reading a second text adds
// to the list instead of replacing it.
void Config::readElements(TiXmlElement* root) {
    if (const TiXmlElement* e = root->FirstChildElement("culldis")) {
        cullDistanceFactor = number(e, "value", cullDistanceFactor);
        sceneSettings().cullDistanceFactor = cullDistanceFactor;
    }
    if (const TiXmlElement* e = root->FirstChildElement("internal_cp")) {
        int codePage = 0;
        if (e->QueryIntAttribute("value", &codePage) == TIXML_SUCCESS && g_codePageSetter) g_codePageSetter(codePage);
    }
    if (const TiXmlElement* e = root->FirstChildElement("configfont")) {
        for (const TiXmlElement* font = e->FirstChildElement("font"); font; font = font->NextSiblingElement("font")) {
            // Fonts without a name are skipped and take no slot, so an index for getFontConfig
            // counts accepted fonts, not elements in the file.
            if (!font->Attribute("name")) continue;
            FontConfig record;
            record.name = text(font, "name");
            // The match is exact; any other charset, or none, gives 1.
            record.charset = text(font, "charset") == "CC_CP950" ? 2 : 1;
            record.file = text(font, "file");
            record.family = text(font, "family");
            record.style = text(font, "style");
            int noAdvance = 0;
            // The attribute is negative and the field positive: only a non-zero integer turns
            // advance off, while a missing, zero or unreadable value leaves it on.
            record.advance = !(font->QueryIntAttribute("noadvance", &noAdvance) == TIXML_SUCCESS && noAdvance != 0);
            record.replaceAscii = text(font, "replaceascii");
            record.replaceAsciiStyle = text(font, "replaceasciistyle");
            int fontSize = 0;
            if (font->QueryIntAttribute("size", &fontSize) == TIXML_SUCCESS) record.size = fontSize;
            // A font exactly at the limit is kept. Only the upper bound is tested, and a font
            // without a readable size keeps 0 and passes.
            if (record.size > kMaxConfiguredFontSize) {
                kernel::logError("[Config::initialize] engine.xml: font <%s> asks for size %d, more than the %d "
                                 "pixels a glyph page holds; the font is left out.\r\n",
                                 record.name.c_str(), static_cast<int>(record.size),
                                 static_cast<int>(kMaxConfiguredFontSize));
                continue;
            }
            fonts.push_back(std::move(record));
        }
    }
    readLayout(root->FirstChildElement("config_character_texture_layout"), characterTextureLayout());
    readLayout(root->FirstChildElement("config_character_tw_texture_layout"), characterTwTextureLayout());
    if (const TiXmlElement* e = root->FirstChildElement("shader_skin2")) {
        // The pair elements may have any name, since only their two attributes count. When a
        // shader is listed twice, the later entry wins.
        for (const TiXmlElement* pair = e->FirstChildElement(); pair; pair = pair->NextSiblingElement()) {
            const char* shader = pair->Attribute("shader");
            const char* skin2 = pair->Attribute("skin2");
            if (shader && skin2) shaderSkin2[shader] = skin2;
        }
    }
}

const char* Config::getShaderSkin2(const char* shader) const {
    if (!shader) return nullptr;
    auto it = shaderSkin2.find(shader);
    // The pointer refers to the string inside the table, so it holds only until that entry is
    // changed or removed; copy it to keep it longer.
    return it == shaderSkin2.end() ? nullptr : it->second.c_str();
}

}  // namespace vexel::engine
