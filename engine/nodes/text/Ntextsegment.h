#pragma once
// Ntextsegment: one line of text drawn on the screen at an integer pixel
// position. The font module rasterises each character once onto a glyph
// page; the segment draws one textured quad per character, grouped into one
// glyph data per page. Every GUI view node derives from it. Lines are not
// wrapped here: a caption of several lines is several segments.
//
// Work is lazy: setters only store and mark; the glyphs are laid out again
// at the first draw after a change of text, font, margin, render mode or
// depth, and whenever the viewport changed. Main thread only: the font
// module's conversions and settings are its global state.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basic/font/FontFaceCache.h"
#include "engine/nodes/text/RenderDatasGlyph.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/skins/Skin.h"

namespace vexel::engine {

class Ntextsegment : public Node {
public:
    Ntextsegment();
    ~Ntextsegment() override;

    static const char* scriptClassName() { return "Ntextsegment"; }

    // Shown, a camera without layer mask and some text: submit. No distance
    // or frustum test: the text is placed in pixels.
    void cull(kernel::l3Object* view, RenderQueue* queue) override;
    // Lays out what changed and queues every page into layer 3.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    // A hook the GUI view nodes override; nothing here.
    virtual void onSegmentHook(void* argument) { (void)argument; }

    // Each setter cancels the other kind's pending text; the stored value
    // again changes nothing else.
    void setText(const char* text);
    void setTextW(const char16_t* text);
    const std::string& getText() const { return text_; }
    const std::u16string& getTextW() const { return textW_; }
    const std::u16string& getLayoutText() const { return layoutText_; }

    // The GUI's font of that name, through the font lookup.
    void setFont(const char* name);
    void setFontHandle(basic::FontHandle* font);
    basic::FontHandle* getFontHandle() const { return font_; }
    const std::string& getFontName() const { return fontName_; }
    int32_t getFontAscender() const { return fontAscender_; }
    int32_t getFontLineHeight() const { return fontLineHeight_; }
    int32_t getFontMaxAdvance() const { return fontMaxAdvance_; }

    void setPosition(int32_t x, int32_t y);
    void getPosition(int32_t* x, int32_t* y) const;
    // Lays the text out first when something changed; any pointer may be
    // null.
    void getTextExtent(int32_t* left, int32_t* top, int32_t* width, int32_t* height);

    void setColor(float r, float g, float b, float a);
    const math::vec4& getColor() const { return color_; }
    void setEdgeColor(float r, float g, float b, float a);
    const math::vec4& getEdgeColor() const { return edgeColor_; }
    void setEdgeMode(int32_t mode) { edgeMode_ = mode; }
    int32_t getEdgeMode() const { return edgeMode_; }
    void setEdgeOffset(float dx, float dy) { edgeOffset_ = math::vec2(dx, dy); }
    void setDepth(float z);
    float getDepth() const { return depth_; }
    void setCharMargin(int32_t pixels);
    int32_t getCharMargin() const { return charMargin_; }
    // 0 anti-aliased, 1 monochrome; other values are refused.
    void setRenderMode(int32_t mode);
    int32_t getRenderMode() const { return renderMode_; }
    void setScale(float scale) { scale_ = scale; }
    float getScale() const { return scale_; }

    // The pages in use: glyph data i draws with skin i.
    const std::vector<std::unique_ptr<RenderDatasGlyph>>& getGlyphDatas() const { return glyphDatas_; }
    const std::vector<utils::AutoRef<Skin>>& getGlyphSkins() const { return glyphSkins_; }
    const std::vector<basic::GlyphRequest>& getGlyphs() const { return glyphs_; }
    // Layouts made since construction (for the lazy-work checks).
    int32_t getRebuildCount() const { return rebuildCount_; }

    // Attribute forms.
    int32_t getX() const { return x_; }
    void setX(int32_t x) { setPosition(x, y_); }
    int32_t getY() const { return y_; }
    void setY(int32_t y) { setPosition(x_, y); }
    void setTextAttribute(const std::string& text) { setText(text.c_str()); }
    void setFontAttribute(const std::string& name) { setFont(name.c_str()); }
    void setColorAttribute(const math::vec4& c) { setColor(c.m[0], c.m[1], c.m[2], c.m[3]); }

    class Ntextsegment_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Ntextsegment_ScriptInterface* instance();

    private:
        Ntextsegment_ScriptInterface();
    };

protected:
    friend class SegmentRenderCallback;

    bool anyChange() const { return textChanged_ || textWChanged_ || marginChanged_ || fontChanged_; }
    void layoutExtent();
    void rebuildGlyphs();
    void releaseGlyphs();
    // The skin name of a page at the current depth.
    std::string pageSkinName(const char* texMapName) const;
    void submitPass(glrender::IRenderDevice* device, RenderQueue* queue, const math::mat44& transform);
    void batchPass(glrender::IRenderDevice* device, RenderQueue* queue, const math::mat44& transform, bool edge);

    std::string text_;
    std::u16string textW_;
    std::u16string layoutText_;
    basic::FontHandle* font_ = nullptr;
    std::string fontName_;
    math::vec4 color_{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t fontMaxAdvance_ = 0;
    int32_t fontLineHeight_ = 0;
    int32_t fontAscender_ = 0;
    float depth_ = 0.0f;
    int32_t x_ = 0;
    int32_t y_ = 0;
    bool textChanged_ = false;
    bool textWChanged_ = false;
    bool marginChanged_ = false;
    bool fontChanged_ = false;
    bool rebuild_ = false;
    int32_t charMargin_ = 0;
    int32_t extent_[4] = {0, 0, 0, 0};
    int32_t renderMode_ = 0;
    int32_t viewport_[4] = {0, 0, 0, 0};
    std::vector<std::unique_ptr<RenderDatasGlyph>> glyphDatas_;
    math::vec4 edgeColor_{0.0f, 0.0f, 0.0f, 0.8f};
    math::vec2 edgeOffset_{1.0f, 1.0f};
    int32_t edgeMode_ = 0;
    std::vector<utils::AutoRef<Skin>> glyphSkins_;
    std::vector<std::string> glyphPageNames_;  // texture map of each page
    std::vector<basic::GlyphRequest> glyphs_;
    float scale_ = 1.0f;
    int32_t rebuildCount_ = 0;
};

}  // namespace vexel::engine
