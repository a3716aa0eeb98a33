#pragma once
// Ntextpolygon: a line of text as flat quads in the node's own XY plane, so
// the text stands in the world and moves with the node. Each UTF-16 unit
// becomes one TextChar textured with its glyph. The line always fills a
// Width x Height rectangle centred on the origin: characters are stretched
// horizontally by their share of the total glyph texture width, and placed
// vertically by the font's metrics scaled so that one line height equals
// Height.
//
// Setters only mark; the next on-visible step rebuilds what they marked.
// Character objects are pooled on the node. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/graph/Node.h"
#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/skins/Skin.h"

namespace vexel::basic {
struct FontHandle;
}

namespace vexel::engine {

class Ntextpolygon : public Node {
public:
    // One character: a four-corner fan with its own skin on the glyph's
    // page.
    class TextChar : public RenderDatas {
    public:
        TextChar();
        ~TextChar() override;
        void Render(glrender::IRenderDevice* device) override { RenderDatas::Render(device); }

        uint16_t character = 0;
        basic::FontHandle* font = nullptr;
        float s0 = 0.0f, t0 = 0.0f, s1 = 0.0f, t1 = 0.0f;
        std::string texMapName;
        utils::AutoRef<Skin> skin;
        // What the font renderer reported; zero until it did.
        int32_t glyphTop = 0;
        int32_t glyphWidth = 0;
        int32_t glyphHeight = 0;
    };

    Ntextpolygon();
    ~Ntextpolygon() override;

    static const char* scriptClassName() { return "Ntextpolygon"; }

    // Rebuilds what changed; always true.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;
    // One submission per character, in text order.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    // (Width / 2, Height / 2, 0.001) about the origin, whatever the text.
    void computeBound() override;

    const std::string& getText() const { return text_; }
    void setText(const std::string& text);
    const std::string& getFont() const { return fontName_; }
    void setFont(const std::string& name);
    const math::vec4& getColor() const { return color_; }
    void setColor(const math::vec4& colour);
    float getWidth() const { return width_; }
    void setWidth(float width);
    float getHeight() const { return height_; }
    void setHeight(float height);

    const std::u16string& getWideText() const { return wideText_; }
    basic::FontHandle* getFontHandle() const { return font_; }
    const std::vector<std::unique_ptr<TextChar>>& getChars() const { return chars_; }
    size_t getSpareCount() const { return spare_.size(); }
    // Glyph renderings made since construction (for the lazy-work checks).
    int32_t getGlyphPassCount() const { return glyphPasses_; }

    class Ntextpolygon_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Ntextpolygon_ScriptInterface* getInstance();

    private:
        Ntextpolygon_ScriptInterface();
    };

private:
    friend class PolygonRenderCallback;

    void rebuildChars();
    void writeColours();
    void layOut();

    std::string text_;
    std::u16string wideText_;
    bool textChanged_ = false;
    std::string fontName_;
    basic::FontHandle* font_ = nullptr;
    bool fontChanged_ = true;
    int32_t lineHeight_ = 0;
    int32_t ascender_ = 0;
    math::vec4 color_{1.0f, 1.0f, 1.0f, 1.0f};
    bool colorChanged_ = false;
    float width_ = 1.0f;
    float height_ = 0.5f;
    bool layoutChanged_ = true;
    std::vector<std::unique_ptr<TextChar>> chars_;
    std::vector<std::unique_ptr<TextChar>> spare_;
    int32_t glyphPasses_ = 0;
};

}  // namespace vexel::engine
