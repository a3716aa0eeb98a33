/*
 * Turns a string into textured quads that fill a fixed rectangle. Setters store values and raise
 * flags; load() then works through up to three stages: rebuildChars() fetches glyphs,
 * writeColours() fills vertex colours and layOut() places the corners. The first stage raises the
 * flags of the other two, so their order in load() matters. cullChildren() submits whatever quads
 * the last load() left.
 */
#include "engine/nodes/text/Ntextpolygon.h"

#include "basic/font/FontApi.h"
#include "basic/font/FontFaceCache.h"
#include "basic/font/RenderCallback.h"
#include "engine/nodes/text/TextSupport.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/VertexArray.h"
#include "glrender/texture/TexMapGroup.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

// Fills glyph top, width and height of the characters in text order.
class PolygonRenderCallback : public basic::RenderCallback {
public:
    explicit PolygonRenderCallback(Ntextpolygon* node) : node_(node) {}
    // Pairs reports with characters purely by order, so it relies on one call per UTF-16 unit.
    // Reports beyond the last character are ignored.
    void drawGlyph(int32_t width, int32_t rows, int32_t, const uint8_t*, int32_t, int32_t y, bool) override {
        if (index_ >= node_->chars_.size()) return;
        Ntextpolygon::TextChar& c = *node_->chars_[index_++];
        c.glyphTop = y;
        c.glyphWidth = width;
        c.glyphHeight = rows;
    }

private:
    Ntextpolygon* node_;
    size_t index_ = 0;
};

// Sets up everything that does not depend on the glyph, so a pooled object needs only new texture
// coordinates, colours and positions.
Ntextpolygon::TextChar::TextChar() {
    skin.reset(dynamic_cast<Skin*>(kernel::l3Kernel_CreateObject("Skin")));
    if (skin) {
        skin->setShaderName("text");
        skin->setTexMapGroupCount(1);
        if (glrender::TexMapGroup* group = skin->getTexMapGroup(0)) group->SetlayerCount(1);
        skin->setState(kernel::vxRes::kStateLoaded);
    }
    format = glrender::kStreamPosition | glrender::kStreamColor0 | glrender::TexCoordMask(0, 2);
    // Null data only makes room for four corners; the values come later from rebuildChars(),
    // writeColours() and layOut(). Four corners in a fan give the two triangles counted below.
    addVertices(nullptr, 4);
    addTexCoords(0, nullptr, 4);
    addColors(nullptr, 4);
    primitiveType = glrender::PRIM_TRIANGLE_FAN;
    primitiveCount = 2;
}

Ntextpolygon::TextChar::~TextChar() = default;

Ntextpolygon::Ntextpolygon() = default;
Ntextpolygon::~Ntextpolygon() = default;

void Ntextpolygon::setText(const std::string& text) {
    text_ = text;
    // One UTF-16 unit per character, surrogates included.
    const char16_t* wide =
        text.empty() ? u"" : basic::vxFont_ToWide(text.c_str(), static_cast<int32_t>(text.size()), true);
    // A failed conversion counts as empty text. The result is copied into the node's own string.
    wideText_ = wide ? wide : u"";
    textChanged_ = true;
}

void Ntextpolygon::setFont(const std::string& name) {
    fontName_ = name;
    font_ = lookupTextFont(name.c_str());
    fontChanged_ = true;
}

void Ntextpolygon::setColor(const math::vec4& colour) {
    color_ = colour;
    colorChanged_ = true;
}

// Marks the layout alone: resizing moves corners but needs no new glyphs or colours. The bound
// depends on the size, so it is marked as well.
void Ntextpolygon::setWidth(float width) {
    width_ = width;
    layoutChanged_ = true;
    invalidateBound(true);
}

void Ntextpolygon::setHeight(float height) {
    height_ = height;
    layoutChanged_ = true;
    invalidateBound(true);
}

// Recycled quads still hold the colours and corners of their former character, and new ones hold
// none, so both later stages are forced to run.
void Ntextpolygon::rebuildChars() {
    colorChanged_ = layoutChanged_ = true;
    lineHeight_ = ascender_ = 0;
    // Without a font nothing is measured or drawn (see Ntextsegment).
    if (font_) basic::vxFont_GetFontSize(font_, nullptr, &lineHeight_, &ascender_);
    // Everything goes to the pool first and is taken back as needed. Going from five characters to
    // three leaves two spare, with their skins, for a longer text later.
    for (auto& c : chars_) spare_.push_back(std::move(c));
    chars_.clear();
    if (wideText_.empty()) return;
    // These calls name no font, so the settings are made again before any glyph is requested.
    basic::vxFont_SetCharMargin(2);
    basic::vxFont_SetRenderMode(0);
    basic::FontFaceCache& cache = basic::FontFaceCache::getInstance();
    for (char16_t unit : wideText_) {
        std::unique_ptr<TextChar> c;
        if (!spare_.empty()) {
            c = std::move(spare_.back());
            spare_.pop_back();
        } else {
            c = std::make_unique<TextChar>();
            c->owner = this;
        }
        c->character = unit;
        c->font = font_;
        // An empty quad until the renderer reports the glyph.
        c->glyphTop = c->glyphWidth = c->glyphHeight = 0;
        c->s0 = c->t0 = c->s1 = c->t1 = 0.0f;
        basic::GlyphRequest request;
        request.code = unit;
        request.font = font_;
        // The request works both ways: code and font go in, and the glyph's rectangle on the page
        // is read back from it.
        const char* page = cache.getGlyphTexMap(request);
        c->s0 = request.texLeft;
        c->t0 = request.texTop;
        c->s1 = request.texRight;
        c->t1 = request.texBottom;
        c->texMapName = page ? page : "";
        if (c->skin) {
            if (glrender::TexMapGroup* group = c->skin->getTexMapGroup(0)) group->Setlayer(0, c->texMapName.c_str());
        }
        // Corners run top left, top right, bottom right, bottom left. layOut() writes positions in
        // the same order, and changing one alone would twist the glyph.
        c->texCoords2[0][0] = math::vec2(c->s0, c->t0);
        c->texCoords2[0][1] = math::vec2(c->s1, c->t0);
        c->texCoords2[0][2] = math::vec2(c->s1, c->t1);
        c->texCoords2[0][3] = math::vec2(c->s0, c->t1);
        c->texCoordsChanged[0] = true;
        chars_.push_back(std::move(c));
    }
    // Without a font the characters keep their empty quads.
    PolygonRenderCallback callback(this);
    if (font_)
        basic::vxFont_RenderUnicodeString(font_, wideText_.c_str(), static_cast<int32_t>(wideText_.size()), &callback);
    ++glyphPasses_;
}

void Ntextpolygon::writeColours() {
    // Clamps and then truncates: 0.5 becomes 127, and 1.7 becomes 255 instead of spilling into the
    // next byte. Colour (1, 0.5, 0, 1) packs to 0xFF007FFF.
    auto channel = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    // Bytes red, green, blue, alpha in memory.
    const uint32_t packed = channel(color_.m[0]) | (channel(color_.m[1]) << 8) | (channel(color_.m[2]) << 16) |
                            (channel(color_.m[3]) << 24);
    for (auto& c : chars_) {
        for (uint32_t& v : c->colors) v = packed;
        c->colorsChanged = true;
    }
}

// Shares the width by texture width. With Width 1 and glyphs 0.02 and 0.06 wide, the total is
// 0.08, so the quads are 0.25 and 0.75 wide and run from -0.5 to -0.25 to 0.5.
void Ntextpolygon::layOut() {
    float total = 0.0f;
    for (auto& c : chars_) total += c->s1 - c->s0;
    // No usable metrics or no glyph width: nothing to scale by.
    if (lineHeight_ <= 0 || total <= 0.0f) return;
    float x = -width_ * 0.5f;
    const float perPixel = height_ / float(lineHeight_);
    for (auto& c : chars_) {
        const float w = (c->s1 - c->s0) * width_ / total;
        // glyphTop plus the ascender is the distance in pixels below the top of the line. With
        // Height 0.5 and a line height of 20, a pixel is 0.025; glyphTop -12 and ascender 16 put
        // the top at 0.25 - 4 * 0.025 = 0.15.
        const float top = height_ * 0.5f - float(c->glyphTop + ascender_) * perPixel;
        const float h = float(c->glyphHeight) * perPixel;
        c->positions[0] = math::vec3(x, top, 0.0f);
        c->positions[1] = math::vec3(x + w, top, 0.0f);
        c->positions[2] = math::vec3(x + w, top - h, 0.0f);
        c->positions[3] = math::vec3(x, top - h, 0.0f);
        c->markVerticesChanged();
        x += w;
    }
}

// Each flag is cleared before its stage runs. Glyphs must come first, since layOut() reads their
// widths and heights and writeColours() covers only the characters that exist by then.
bool Ntextpolygon::load(kernel::l3Object*, const char*) {
    if (textChanged_ || fontChanged_) {
        textChanged_ = fontChanged_ = false;
        rebuildChars();
    }
    if (colorChanged_) {
        colorChanged_ = false;
        writeColours();
    }
    if (layoutChanged_) {
        layoutChanged_ = false;
        layOut();
    }
    loaded_ = true;
    return true;
}

void Ntextpolygon::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (!queue) return;
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    // Each character is submitted separately because its skin names its own glyph page. All share
    // the node's world matrix.
    for (auto& c : chars_) queue->submit(device, 1, c.get(), worldMatrix_, queue->getProjection(), this, c->skin.get(), 1);
}

void Ntextpolygon::computeBound() {
    // The small depth keeps the box from being completely flat. Only the size is used, so the
    // bound is right even before load() has run.
    bound_.halfExtent = vec3(width_ * 0.5f, height_ * 0.5f, 0.001f);
    invalidateBound(false);
}

// Adds to the Node table. The defaults repeat the members' initial values, so they must be changed
// together.
Ntextpolygon::Ntextpolygon_ScriptInterface::Ntextpolygon_ScriptInterface()
    : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    using P = Ntextpolygon;
    addAttribute(new PersistentAttribAccessor<P, const std::string&>("Text", &P::setText, &P::getText, std::string()));
    addAttribute(new PersistentAttribAccessor<P, const std::string&>("Font", &P::setFont, &P::getFont, std::string()));
    addAttribute(new PersistentAttribAccessor<P, const math::vec4&>("Color", &P::setColor, &P::getColor,
                                                                    math::vec4(1, 1, 1, 1)));
    addAttribute(new PersistentAttribAccessor<P, float>("Width", &P::setWidth, &P::getWidth, 1.0f));
    addAttribute(new PersistentAttribAccessor<P, float>("Height", &P::setHeight, &P::getHeight, 0.5f));
}

Ntextpolygon::Ntextpolygon_ScriptInterface* Ntextpolygon::Ntextpolygon_ScriptInterface::getInstance() {
    static Ntextpolygon_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
