/*
 * Turns a string into textured quads and queues them for drawing at a pixel position of the
 * viewport. Setters mostly store values and raise flags; cullChildren has layoutExtent settle the
 * text and its bounds, then rebuildGlyphs make the quads anew, while getTextExtent does the
 * measuring half alone. During a rebuild the font module calls back into drawGlyph, which sorts
 * the quads into pages held by three parallel vectors of glyph data, skin and page name. The
 * finished pages go to the render queue or to doodad batches, edge copies first and plain text
 * last.
 */
#include "engine/nodes/text/Ntextsegment.h"

#include <cmath>
#include <cstring>

#include "basic/font/FontApi.h"
#include "basic/font/RenderCallback.h"
#include "engine/scene/effectbase/AlwaysSavedAttrib.h"
#include "engine/nodes/text/TextSupport.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/render/Doodads.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderGL.h"

namespace vexel::engine {

namespace {

// Depths at or below this draw without depth test ("text_noz").
constexpr float kNoDepthLimit = 0.01f;
// Part of the skin name, so a page can have separate skins with and without depth test; setDepth
// looks for it to tell which one a page holds.
constexpr const char* kNoDepthMark = "#NoZ#";

// The limit itself counts as no depth: 0.01 gives "text_noz", 0.02 gives "text".
const char* shaderForDepth(float depth) { return depth > kNoDepthLimit ? "text" : "text_noz"; }

// Quad corners are 16-bit. Clamping pins far-off text at the border, so 40000 becomes 32767 where
// a bare cast would wrap it to -25536.
int16_t toPixel(int32_t value) {
    return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

}  // namespace

// Places each glyph the font module reports into the glyph data of its
// page, in text order.
class SegmentRenderCallback : public basic::RenderCallback {
public:
    explicit SegmentRenderCallback(Ntextsegment* segment) : segment_(segment) {}

    void drawGlyph(int32_t width, int32_t rows, int32_t, const uint8_t*, int32_t x, int32_t y, bool) override {
        Ntextsegment& s = *segment_;
        // Calls are matched to the requests by count alone, so this relies on one call per
        // character. Surplus calls are dropped.
        if (index_ >= s.glyphs_.size()) return;
        const basic::GlyphRequest& glyph = s.glyphs_[index_++];
        const char* pageName = glyph.texMapName ? glyph.texMapName : "";
        const std::string skinName = s.pageSkinName(pageName);
        // Pages are found by skin name. Without a match, page ends equal to the vector size, which
        // is also the index of the entries pushed below.
        size_t page = 0;
        while (page < s.glyphSkins_.size() && std::strcmp(s.glyphSkins_[page]->getObjectName() ?
                                                                  s.glyphSkins_[page]->getObjectName() : "",
                                                              skinName.c_str()) != 0)
            ++page;
        if (page == s.glyphSkins_.size()) {
            utils::AutoRef<Skin> skin = findOrMakeGlyphSkin(skinName.c_str(), pageName, shaderForDepth(s.depth_));
            // This glyph is left out, but index_ has already moved on, so the following ones still
            // meet their own requests.
            if (!skin) return;
            auto data = std::make_unique<RenderDatasGlyph>();
            data->setTextColor(s.color_);
            data->setEdgeColor(s.edgeColor_);
            data->owner = &s;
            // The three vectors grow together and only once the skin exists; an entry missing in
            // one would pair later pages with the wrong skin or name.
            s.glyphDatas_.push_back(std::move(data));
            s.glyphSkins_.push_back(skin);
            s.glyphPageNames_.emplace_back(pageName);
        }
        RenderDatasGlyph& data = *s.glyphDatas_[page];
        // The old count is the index of the new quad: with 3 quads present the count grows to 4
        // and quad 3 is filled.
        const int32_t quad = data.quadCount;
        data.resizeQuads(quad + 1);
        // A reported y of -9 with an ascender of 12 puts the top row at 3.
        const int32_t top = y + s.fontAscender_;
        data.setQuad(quad, toPixel(x), toPixel(top), toPixel(x + width), toPixel(top + rows), glyph.texLeft,
                     glyph.texTop, glyph.texRight, glyph.texBottom, s.depth_);
    }

private:
    Ntextsegment* segment_;
    size_t index_ = 0;
};

Ntextsegment::Ntextsegment() = default;

Ntextsegment::~Ntextsegment() { releaseGlyphs(); }

// Null counts as empty text. The conversion to UTF-16 waits for layoutExtent, so several changes
// between two draws cost one conversion.
void Ntextsegment::setText(const char* text) {
    textWChanged_ = false;
    const char* value = text ? text : "";
    if (text_ == value) return;
    textChanged_ = true;
    text_ = value;
}

void Ntextsegment::setTextW(const char16_t* text) {
    textChanged_ = false;
    const std::u16string value = text ? std::u16string(text) : std::u16string();
    if (textW_ == value) return;
    textWChanged_ = true;
    textW_ = value;
}

void Ntextsegment::setFont(const char* name) {
    fontName_ = name ? name : "";
    // A null name reaches the lookup as null, the same argument layoutExtent uses to get the
    // default font.
    setFontHandle(lookupTextFont(name));
}

void Ntextsegment::setFontHandle(basic::FontHandle* font) {
    font_ = font;
    // Without a font (none configured: the GUI manager said so once) the
    // segment measures and draws nothing rather than asking the font
    // system about a null handle every frame.
    fontMaxAdvance_ = fontLineHeight_ = fontAscender_ = 0;
    if (font) basic::vxFont_GetFontSize(font, &fontMaxAdvance_, &fontLineHeight_, &fontAscender_);
    // Raised even for the same handle, so the text is measured and placed again at the next use.
    fontChanged_ = true;
}

void Ntextsegment::setPosition(int32_t x, int32_t y) {
    x_ = x;
    y_ = y;
}

void Ntextsegment::getPosition(int32_t* x, int32_t* y) const {
    if (x) *x = x_;
    if (y) *y = y_;
}

void Ntextsegment::getTextExtent(int32_t* left, int32_t* top, int32_t* width, int32_t* height) {
    if (anyChange()) {
        layoutExtent();
        // layoutExtent clears the change flags, so the need for new glyphs is kept here. Otherwise
        // the next cullChildren would see no change and go on drawing the old text.
        rebuild_ = true;
    }
    if (left) *left = extent_[0];
    if (top) *top = extent_[1];
    if (width) *width = extent_[2];
    if (height) *height = extent_[3];
}

void Ntextsegment::setColor(float r, float g, float b, float a) {
    // The same colour again leaves the pages' colour streams as uploaded.
    if (color_.m[0] == r && color_.m[1] == g && color_.m[2] == b && color_.m[3] == a) return;
    color_ = math::vec4(r, g, b, a);
    // Existing pages are recoloured without a rebuild; pages made later take color_ in drawGlyph.
    for (auto& data : glyphDatas_) data->setTextColor(color_);
}

void Ntextsegment::setEdgeColor(float r, float g, float b, float a) {
    edgeColor_ = math::vec4(r, g, b, a);
    for (auto& data : glyphDatas_) data->setEdgeColor(edgeColor_);
}

void Ntextsegment::setDepth(float z) {
    if (std::fabs(z - depth_) < 0.00001f) return;
    rebuild_ = true;
    // Has to be set before the loop, because pageSkinName builds the name from depth_.
    depth_ = z;
    // Every page takes the skin of the new material at once; the rebuild
    // at the next draw places the glyphs at the new depth.
    const char* shader = shaderForDepth(depth_);
    const bool noDepth = std::strcmp(shader, "text_noz") == 0;
    for (size_t page = 0; page < glyphSkins_.size(); ++page) {
        const char* name = glyphSkins_[page] ? glyphSkins_[page]->getObjectName() : nullptr;
        const bool hasMark = name && std::strstr(name, kNoDepthMark) != nullptr;
        // Nothing to do when mark and need agree. Going from 0.5 to 0.005, a page with skin "TxtA"
        // lacks the mark while noDepth is true, so "Txt#NoZ#A" is fetched.
        if (hasMark == noDepth) continue;
        const std::string wanted = pageSkinName(glyphPageNames_[page].c_str());
        utils::AutoRef<Skin> skin = findOrMakeGlyphSkin(wanted.c_str(), glyphPageNames_[page].c_str(), shader);
        // If no skin can be had, the page keeps the one it had.
        if (skin) glyphSkins_[page] = skin;
    }
}

void Ntextsegment::setCharMargin(int32_t pixels) {
    if (pixels == charMargin_) return;
    charMargin_ = pixels;
    // The margin affects the measured bounds as well as the glyph places, hence a change flag and
    // not just rebuild_.
    marginChanged_ = true;
}

void Ntextsegment::setRenderMode(int32_t mode) {
    if (mode != 0 && mode != 1) return;
    renderMode_ = mode;
    // Glyphs are made again with the new mode, but the extent is not measured again.
    rebuild_ = true;
}

std::string Ntextsegment::pageSkinName(const char* texMapName) const {
    std::string name = "Txt";
    if (depth_ <= kNoDepthLimit) name += kNoDepthMark;
    name += texMapName ? texMapName : "";
    return name;
}

// Settles layoutText_ and extent_ from the pending changes. It leaves the glyphs alone, so callers
// must set rebuild_ themselves.
void Ntextsegment::layoutExtent() {
    // The default font is taken without its metrics: the ascender stays as
    // it was (0 for a segment that never had a font).
    if (!font_) font_ = lookupTextFont(nullptr);
    // The setters cancel each other's flag, so at most one text is pending. With neither, only
    // font or margin changed and layoutText_ is measured as it stands.
    if (textChanged_) {
        layoutText_.clear();
        if (!text_.empty()) {
            const char16_t* wide =
                basic::vxFont_ToWide(text_.c_str(), static_cast<int32_t>(text_.size()), true);
            layoutText_ = wide ? wide : u"";
        }
    } else if (textWChanged_) {
        layoutText_ = textW_;
    }
    if (layoutText_.empty() || !font_) {
        std::memset(extent_, 0, sizeof(extent_));
    } else if (anyChange()) {
        // The margin is a global setting of the font module, so it is set right before use;
        // otherwise the value left by another segment would count.
        basic::vxFont_SetCharMargin(charMargin_);
        basic::vxFont_CalcUnicodeStringBounds(font_, layoutText_.c_str(), static_cast<int32_t>(layoutText_.size()),
                                              &extent_[0], &extent_[1], &extent_[2], &extent_[3]);
    }
    // Cleared last, since the measuring branch above asks anyChange() itself.
    textChanged_ = textWChanged_ = marginChanged_ = fontChanged_ = false;
}

void Ntextsegment::releaseGlyphs() {
    glyphDatas_.clear();  // each frees its streams through "$RenderDevice"
    glyphSkins_.clear();
    glyphPageNames_.clear();
}

void Ntextsegment::rebuildGlyphs() {
    releaseGlyphs();
    // Counts calls that end without glyphs too. The old pages are already gone at this point, so
    // cleared text stops being drawn.
    ++rebuildCount_;
    if (layoutText_.empty() || !font_) return;
    basic::vxFont_SetCharMargin(charMargin_);
    basic::vxFont_SetRenderMode(renderMode_);
    // One request per UTF-16 unit, all filled before rendering starts, because drawGlyph picks
    // them by index for page name and texture rectangle.
    glyphs_.assign(layoutText_.size(), basic::GlyphRequest());
    basic::FontFaceCache& cache = basic::FontFaceCache::getInstance();
    for (size_t i = 0; i < layoutText_.size(); ++i) {
        basic::GlyphRequest& glyph = glyphs_[i];
        glyph.code = layoutText_[i];
        glyph.font = font_;
        glyph.texMapName = cache.getGlyphTexMap(glyph);
    }
    SegmentRenderCallback placement(this);
    basic::vxFont_RenderUnicodeString(font_, layoutText_.c_str(), static_cast<int32_t>(layoutText_.size()),
                                      &placement);
}

void Ntextsegment::cull(kernel::l3Object* view, RenderQueue* queue) {
    if (!isShown() || !queue || queue->cullMask != 0) return;
    // layoutText_ is tested too: after the text is cleared it still holds the old characters, and
    // cullChildren must run once more to drop their glyphs.
    if (text_.empty() && textW_.empty() && layoutText_.empty()) return;
    cullChildren(view, queue);
}

void Ntextsegment::submitPass(glrender::IRenderDevice* device, RenderQueue* queue, const math::mat44& transform) {
    const math::mat44 cameraPose = queue->camera ? queue->camera->getMatrix() : math::mat44();
    // Plain bucket: layer 3 then draws the passes in the order submitted,
    // which the glyph data's draw counter relies on.
    for (size_t page = 0; page < glyphDatas_.size(); ++page)
        queue->submit(device, 3, glyphDatas_[page].get(), transform, cameraPose, this, glyphSkins_[page].get(), 0);
}

// The counterpart of submitPass for world depth. The edge flag takes the place of the draw
// counter, and the batch is asked for per page because the request carries the page's skin.
void Ntextsegment::batchPass(glrender::IRenderDevice* device, RenderQueue* queue, const math::mat44& transform,
                             bool edge) {
    for (size_t page = 0; page < glyphDatas_.size(); ++page) {
        DoodadRequest request;
        request.name = "Txt";
        request.skin = glyphSkins_[page].get();
        request.layer = 3;
        request.vertexTransform = &transform;
        request.primitiveType = 2;
        DynamicDoodadsMgr* batch = queue->getDoodadsCollector().getManager(request);
        glyphDatas_[page]->writeBatch(device, batch, transform, edge);
    }
}

void Ntextsegment::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    // The view must also be a render device, since the viewport is read from it; with any other
    // view nothing is drawn.
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    if (!device || !queue || !isShown()) return;
    if (text_.empty() && textW_.empty() && layoutText_.empty()) return;
    if (anyChange()) {
        layoutExtent();
        rebuild_ = true;
    }
    int32_t viewport[4] = {0, 0, 0, 0};
    device->GetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // viewport_ starts as zeros, so the first real viewport counts as a change.
    if (std::memcmp(viewport, viewport_, sizeof(viewport)) != 0) {
        std::memcpy(viewport_, viewport, sizeof(viewport));
        rebuild_ = true;
    }
    // Done before the rebuild, because the quads are written with depth_. A segment left at 0
    // reports 0.01 from getDepth() afterwards.
    if (depth_ < kNoDepthLimit) depth_ = kNoDepthLimit;
    if (rebuild_) {
        rebuild_ = false;
        rebuildGlyphs();
    }
    // Also keeps the divisions below from a zero width or height.
    if (glyphDatas_.empty() || viewport_[2] <= 0 || viewport_[3] <= 0) return;

    // On Direct3D 9 a depth above the limit takes the batch path, and one above 1.0 draws nothing.
    // On other devices the same depth goes through the queue.
    const bool worldDepth = depth_ > kNoDepthLimit && glrender::useDirect3D9;
    if (worldDepth && depth_ > 1.0f) return;

    const float width = float(viewport_[2]), height = float(viewport_[3]);
    math::mat44 base;
    base.m[0] = base.m[5] = base.m[10] = scale_;
    // Maps pixels to clip space, with y turned over: in a 1024 x 768 viewport, x = 256 gives -0.5
    // and y = 192 gives 0.5.
    base.m[12] = 2.0f * float(x_) / width - 1.0f;
    base.m[13] = 1.0f - 2.0f * float(y_) / height;
    // The edge offset is in pixels, and one pixel is 2 / width in clip space: about 0.00195 at
    // width 1024.
    const float ex = 2.0f * edgeOffset_.m[0] / width, ey = 2.0f * edgeOffset_.m[1] / height;
    auto moved = [&](float dx, float dy) {
        math::mat44 m = base;
        m.m[12] += dx;
        m.m[13] += dy;
        return m;
    };
    auto setCounters = [&](uint32_t value) {
        // The value is the number of passes queued per page in this frame: 1 for plain text, 2
        // with one edge copy, 5 with four.
        for (auto& data : glyphDatas_) data->drawCounter = value;
    };

    if (worldDepth) {
        // Clip y grows upwards, so mode 1 puts the edge copy to the right and below, mode 2 to the
        // left and above, and mode 3 on all four sides.
        switch (edgeMode_) {
        case 1: batchPass(device, queue, moved(ex, -ey), true); break;
        case 2: batchPass(device, queue, moved(-ex, ey), true); break;
        case 3:
            batchPass(device, queue, moved(-ex, 0.0f), true);
            batchPass(device, queue, moved(ex, 0.0f), true);
            batchPass(device, queue, moved(0.0f, ey), true);
            batchPass(device, queue, moved(0.0f, -ey), true);
            break;
        default: break;
        }
        batchPass(device, queue, base, false);
        return;
    }

    switch (edgeMode_) {
    case 1:
        submitPass(device, queue, moved(ex, -ey));
        setCounters(2);
        break;
    case 2:
        submitPass(device, queue, moved(-ex, ey));
        setCounters(2);
        break;
    case 3:
        submitPass(device, queue, moved(-ex, 0.0f));
        submitPass(device, queue, moved(ex, 0.0f));
        submitPass(device, queue, moved(0.0f, ey));
        setCounters(5);
        submitPass(device, queue, moved(0.0f, -ey));
        break;
    default: setCounters(1); break;
    }
    // The plain text goes in last so that it lies over its edge copies.
    submitPass(device, queue, base);
}

// Apart from the colour, the declared defaults equal the values of a new segment, so the two have
// to change together.
Ntextsegment::Ntextsegment_ScriptInterface::Ntextsegment_ScriptInterface()
    : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    using S = Ntextsegment;
    addAttribute(new PersistentAttribAccessor<S, const std::string&>("string", &S::setTextAttribute, &S::getText,
                                                                     std::string()));
    addAttribute(new PersistentAttribAccessor<S, int32_t>("x", &S::setX, &S::getX, 0));
    addAttribute(new PersistentAttribAccessor<S, int32_t>("y", &S::setY, &S::getY, 0));
    addAttribute(new PersistentAttribAccessor<S, float>("z", &S::setDepth, &S::getDepth, 0.0f));
    addAttribute(new PersistentAttribAccessor<S, const std::string&>("font", &S::setFontAttribute, &S::getFontName,
                                                                     std::string()));
    // Declared (0, 0, 0, 0), constructed opaque black.
    addAttribute(new AlwaysSavedAttribAccessor<S, const math::vec4&>("color", &S::setColorAttribute, &S::getColor,
                                                               math::vec4(0, 0, 0, 0)));
}

Ntextsegment::Ntextsegment_ScriptInterface* Ntextsegment::Ntextsegment_ScriptInterface::instance() {
    // Built on the first call, which also fetches the Node interface it is chained to.
    static Ntextsegment_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
