/*
 * Turns widgets into draws on the render queue's screen layer: quads for the skin image, glyph
 * pages for the caption, then the child views. NodeContainerV::cullChildren is the path for each
 * draw: it rebuilds what the widget's dirty flags ask for, refreshes colour and caption, submits
 * image and caption, and descends into the children. The viewport size, centre and half extents
 * found by beginGeometry are shared by the quad building, the image matrix and the model camera's
 * viewport, so geometry comes first. Children sit in one list per window layer, and a child's
 * parent link changes together with its list entry.
 */
#include "engine/gui/display/GuiViews.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "basic/font/FontApi.h"
#include "basic/image/Image.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/widgets/Window.h"
#include "engine/nodes/text/RenderDatasGlyph.h"
#include "engine/nodes/text/TextSupport.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/cameras/CameraPath.h"
#include "engine/scene/cameras/RenderCallbackCamera.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/device/VertexArray.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/ITexture.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "platform/Text.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

namespace {

// Pixel formats of the image a widget skin is made from: the Direct3D
// device takes BGRA bytes, the OpenGL device RGBA bytes.
constexpr int32_t kImageFormatD3D = 4;
constexpr int32_t kImageFormatGL = 0;
// Texture flags of widget images: no mipmaps, kept by name.
constexpr uint32_t kWidgetTextureFlags = 130;

bool isDirect3D9() { return glrender::GetDeviceCaps().isD3D9; }

// Clamping in both texture directions keeps linear filtering at a piece's border from blending in
// texels of the opposite edge.
std::string texMapText(const std::string& name, const std::string& texture) {
    return "!!L3TM\nTexMap \"" + name +
           "\" {\n{\nupdate = FRAME\ninterval = 1\ncoordsrc = IDENTITY\naddress = (CLAMPTOEDGE, CLAMPTOEDGE, "
           "REPEAT)\nfilter = (LINEAR, LINEAR)\nmipmap = FALSE\nanisotropic = FALSE\n}\n{\ntype = NORMAL\ntexture "
           "= \"" +
           texture + "\"\n}\n}\n";
}

// The Skin of that object name, or a new one loaded from skin text.
utils::AutoRef<Skin> findOrLoadSkin(const std::string& name, const char* shader, const char* texMap) {
    // A skin found by name is returned as it is; shader and texMap count only for the first load.
    // The name must therefore stand for one fixed pair of them.
    if (Skin* found = dynamic_cast<Skin*>(kernel::l3Kernel_FindObject(name.c_str()))) return utils::AutoRef<Skin>(found);
    utils::AutoRef<Skin> skin(dynamic_cast<Skin*>(kernel::l3Kernel_CreateObject("Skin", name.c_str())));
    if (!skin) return skin;
    std::string text = std::string("!!L3SKIN\nSkin  {\nshader = \"") + (shader ? shader : "") + "\"\n";
    if (texMap) text += std::string("textures = (\n(\"") + texMap + "\")\n)\n";
    text += "}\n";
    if (!skin->load(text.c_str())) return {};
    return skin;
}

// A skin drawing a device texture with `shader`; the texture map shares the
// skin's name. With an image, the texture is made from its pixels under the
// skin's name when the device lacks it; without one, `textureName` names a
// texture the device already has.
utils::AutoRef<Skin> textureSkin(glrender::IRenderDevice* device, const std::string& skinName, const char* shader,
                                 std::string textureName, basic::l3Image* image) {
    // Returning here skips all texture work, so a caller has to put whatever tells two skins apart
    // into the name. makeView builds it from shader and image path or texture name.
    if (Skin* found = dynamic_cast<Skin*>(kernel::l3Kernel_FindObject(skinName.c_str())))
        return utils::AutoRef<Skin>(found);
    if (image) {
        textureName = skinName;
        // The lookup comes first because CastFormat converts the image object itself, and its
        // pixels, size and format are read back from it afterwards. A texture the device already
        // has leaves the image untouched.
        if (!device->LookupTexture(textureName.c_str())) {
            image->CastFormat(isDirect3D9() ? kImageFormatD3D : kImageFormatGL);
            device->AllocateTexture(textureName.c_str(), image->GetPixels(), image->GetWidth(), image->GetHeight(), 1,
                                    image->GetFormat(), kWidgetTextureFlags);
        }
    }
    if (!device->LookupTexMap(skinName.c_str())) {
        int32_t line = 0;
        device->LoadTexMap(texMapText(skinName, textureName).c_str(), &line);
    }
    return findOrLoadSkin(skinName, shader, skinName.c_str());
}

// Where the next items of the screen layer (3) go: its plain and sorted
// lists' lengths now.
struct QueueMark {
    size_t plain = 0, sorted = 0;
};

constexpr int32_t kScreenLayer = 3;

// Works as long as items are only appended between the mark and boundQueuedSince. With 5 plain and
// 2 sorted items at the mark and one plain item added, only plain item 5 is visited afterwards.
QueueMark markQueue(const RenderQueue* queue) {
    const RenderLayer& layer = queue->layers[kScreenLayer];
    return {layer.plainItems.size(), layer.sortedItems.size()};
}

// Gives the items queued on the screen layer since `mark` the box their
// data's vertices lie in, as `boundOf` finds it (false: none known).
template <class BoundOf>
void boundQueuedSince(RenderQueue* queue, const QueueMark& mark, BoundOf&& boundOf) {
    RenderLayer& layer = queue->layers[kScreenLayer];
    math::vec3 centre, halfExtent;
    for (auto* list : {&layer.plainItems, &layer.sortedItems}) {
        const size_t from = list == &layer.plainItems ? mark.plain : mark.sorted;
        for (size_t i = from; i < list->size(); ++i) {
            RenderItem* item = (*list)[i];
            // An item whose data boundOf does not know keeps the bound it had.
            if (boundOf(item->renderData, centre, halfExtent)) item->setBound(centre, halfExtent);
        }
    }
}

// The box of a caption page's quads as the device will draw them.
bool glyphBound(RenderDatasGlyph* data, glrender::IRenderDevice* device, math::vec3& centre, math::vec3& halfExtent) {
    int32_t primitive = 0;
    // PrepareBatch has to run before the positions are read, as the box must match the quads that
    // will be drawn. A result of 0 or less means there is nothing to bound.
    if (!data || data->PrepareBatch(device, primitive) <= 0) return false;
    const size_t vertices = size_t(data->quadCount) * 4;
    // Four vertices per quad: 2 quads read positions 0 to 7. If the array holds fewer than the
    // count asks for, no box is given instead of reading past its end.
    if (vertices == 0 || vertices > data->vertexPositions.size()) return false;
    math::vec3 lo = data->vertexPositions[0], hi = lo;
    for (size_t i = 1; i < vertices; ++i)
        for (int k = 0; k < 3; ++k) {
            lo.m[k] = std::min(lo.m[k], data->vertexPositions[i].m[k]);
            hi.m[k] = std::max(hi.m[k], data->vertexPositions[i].m[k]);
        }
    for (int k = 0; k < 3; ++k) {
        centre.m[k] = (lo.m[k] + hi.m[k]) * 0.5f;
        halfExtent.m[k] = (hi.m[k] - lo.m[k]) * 0.5f;
    }
    return true;
}

}  // namespace

// Only the low 8 bits of a channel count, so 256 becomes 0 and -1 becomes 255. Red and blue swap
// places between devices: r 255, g 128, b 0, a 255 packs to 0xFFFF8000 on Direct3D 9 and to
// 0xFF0080FF on OpenGL.
uint32_t packGuiColor(const GuiColor& c) {
    const uint32_t r = uint32_t(c.r) & 0xFF, g = uint32_t(c.g) & 0xFF, b = uint32_t(c.b) & 0xFF,
                   a = uint32_t(c.a) & 0xFF;
    const uint32_t rb = isDirect3D9() ? (b | (r << 16)) : (r | (b << 16));
    return (a << 24) | (g << 8) | rb;
}

// --- WidgetV ----------------------------------------------------------------------

WidgetV::~WidgetV() = default;

ContainerV* WidgetV::getParentView() { return dynamic_cast<ContainerV*>(getParent()); }

void WidgetV::setParentView(ContainerV* view) { setParent(view); }

// Sets both directions of the link. Null clears this side only; the widget bound before is not
// told.
bool WidgetV::bindWidget(Widget* widget) {
    widget_ = widget;
    if (widget) widget->setViewNode(this);
    return true;
}

bool WidgetV::measureText(const char16_t* text, int32_t length, const char* fontName, int32_t bounds[4]) {
    return GUIManager::measureText(text, length, fontName, bounds);
}

// --- HelpNodeView -----------------------------------------------------------------

HelpNodeView::HelpNodeView() : renderData_(std::make_unique<RenderDatas>()) {}

HelpNodeView::~HelpNodeView() {
    skin_ = nullptr;
    renderData_.reset();
    lineSkin_ = nullptr;
}

void HelpNodeView::makeView(glrender::IRenderDevice*, RenderQueue*) { resetColor(); }

// --- NodeContainerV ---------------------------------------------------------------

NodeContainerV::NodeContainerV() { renderData_->owner = static_cast<Node*>(this); }

NodeContainerV::~NodeContainerV() {
    // The callback was registered with the bare pointer, so it has to be withdrawn before the
    // camera is freed.
    if (modelCamera_) removeRenderCallback(modelCamera_.get());
    modelCamera_.reset();
    for (auto& list : children_) {
        // A child whose parent is no longer this container is left alone, so its newer parent link
        // survives.
        for (auto& child : list)
            if (child && child->getParent() == this) child->setParentView(nullptr);
        list.clear();
    }
}

ContainerV* NodeContainerV::getParentView() { return dynamic_cast<ContainerV*>(getParent()); }

void NodeContainerV::setParentView(ContainerV* view) { setParent(view); }

// Picks the list by the widget's layer at the time of the call, clamped to the valid range: -1
// gives the first list, kWindowLayers the last. A view without a widget goes to the default layer.
// Removal and raising search that one list, so a widget's layer must still lead to the list its
// view was added to.
bool NodeContainerV::takesLayer(WidgetV* view, std::vector<utils::AutoRef<WidgetV>>*& list) {
    if (!view) return false;
    Widget* w = view->getWidget();
    const int32_t layer = w ? w->getWindowZ() : kDefaultWindowLayer;
    list = &children_[layer < 0 ? 0 : (layer >= kWindowLayers ? kWindowLayers - 1 : layer)];
    return true;
}

bool NodeContainerV::addChildView(WidgetV* view) {
    std::vector<utils::AutoRef<WidgetV>>* list = nullptr;
    if (!takesLayer(view, list)) return false;
    // The old parent's list may hold the last reference, so this one keeps the view alive across
    // the move. Adding a view again to the same container moves it to the end of its list.
    utils::AutoRef<WidgetV> keep(view);
    if (ContainerV* parent = view->getParentView()) parent->removeChildView(view);
    list->emplace_back(view);
    view->setParentView(this);
    return true;
}

bool NodeContainerV::removeChildView(WidgetV* view) {
    std::vector<utils::AutoRef<WidgetV>>* list = nullptr;
    if (!takesLayer(view, list)) return false;
    for (auto it = list->begin(); it != list->end(); ++it) {
        if (it->get() != view) continue;
        // Erasing the entry drops the list's reference, yet the view is still used on the next
        // lines.
        utils::AutoRef<WidgetV> keep(view);
        list->erase(it);
        view->setParentView(nullptr);
        return true;
    }
    return false;
}

// The end of a list is queued last and counts as the front: raising A in A, B, C gives B, C, A. It
// moves within its own layer only, and a view that is not in the list is ignored.
void NodeContainerV::bringChildToFront(WidgetV* view) {
    std::vector<utils::AutoRef<WidgetV>>* list = nullptr;
    if (!takesLayer(view, list) || list->empty() || list->back().get() == view) return;
    utils::AutoRef<WidgetV> keep(view);
    if (removeChildView(view)) {
        list->emplace_back(view);
        view->setParentView(this);
    }
}

// Lists go in ascending layer order, so the views of a higher layer are queued after those of a
// lower one, however recently a lower one was raised.
void NodeContainerV::cullChildViews(kernel::l3Object* view, RenderQueue* queue) {
    // By index, without a copy: drawing does not change the lists, and a
    // list that changed under a draw still ends the walk within bounds.
    for (auto& list : children_)
        for (size_t i = 0; i < list.size(); ++i) list[i]->cull(view, queue);
}

void NodeContainerV::updateChildren(uint32_t milliseconds, float seconds) {
    if (auto* container = dynamic_cast<Container*>(widget_)) container->refreshTopChild();
    for (auto& list : children_) {
        // The copy also holds references, so a view removed by a sibling's update stays valid
        // until this walk ends.
        const auto copy = list;  // an update may move views between lists
        for (auto& child : copy) child->update(milliseconds, seconds);
    }
    if (modelCamera_) {
        // The path takes whole milliseconds, cut off: 0.0167 seconds passes 16.
        modelCamera_->getCamera().updatePath(seconds, static_cast<uint32_t>(seconds * 1000.0f));
        if (Ntransform* scene = modelCamera_->getRoot()) scene->update(milliseconds, seconds);
    }
}

void NodeContainerV::resetColor() {
    if (!widget_) {
        HelpNodeView::resetColor();
        return;
    }
    packedColor_ = packGuiColor(widget_->getImageColor());
    widget_->setImageColorDirty(false);
}

// Recolours the existing vertices in place, so a colour change needs no new geometry. Without
// vertices only packedColor_ changes, and quads added later pick it up.
void NodeContainerV::refreshColor() {
    if (!widget_ || !widget_->isImageColorDirty()) return;
    widget_->setImageColorDirty(false);
    packedColor_ = packGuiColor(widget_->getImageColor());
    RenderDatas& data = *renderData_;
    if (data.colors.empty()) return;
    for (uint32_t& c : data.colors) c = packedColor_;
    data.colorsChanged = true;
}

void NodeContainerV::addQuad(const GuiRect& r, const TexRect& uv, float vw, float vh, float z, bool direct3D9) {
    // Pixel edges lie on whole coordinates on either device (the Direct3D 9
    // device's projection sees to it): a piece drawn at its own size maps
    // texel centres onto pixel centres as it is.
    const float x0 = float(r.x), y0 = float(r.y), x1 = float(r.x + r.w), y1 = float(r.y + r.h);
    const float fx = widthFraction_, fy = heightFraction_;
    // Vertices are relative to the widget's centre, so rotation and scale turn around it. In an
    // 800 x 600 viewport a 200 x 150 widget has both fractions at 0.25; its full rectangle runs
    // from -0.25 to 0.25 in x, and from 0.25 at the top to -0.25 at the bottom, since pixel y
    // grows downwards.
    const float left = 2.0f * x0 / vw - fx, right = 2.0f * x1 / vw - fx;
    const float top = fy - 2.0f * y0 / vh, bottom = fy - 2.0f * y1 / vh;
    RenderDatas& d = *renderData_;
    struct Corner {
        float x, y, u, v;
    };
    const Corner tl{left, top, uv.left, uv.top}, bl{left, bottom, uv.left, uv.bottom},
        br{right, bottom, uv.right, uv.bottom}, tr{right, top, uv.right, uv.top};
    auto put = [&](const Corner& c) {
        d.addVertex(c.x, c.y, z);
        d.addColor(packedColor_);
        d.addTexCoord(0, c.u, c.v);
    };
    // Direct3D 9 has no quad primitive, so the piece becomes two triangles sharing the br and tl
    // corners. The vertex counts, 6 or 4, must agree with primitiveType from beginGeometry and the
    // division in endGeometry.
    if (direct3D9) {
        for (const Corner* c : {&tl, &bl, &br, &br, &tr, &tl}) put(*c);
    } else {
        for (const Corner* c : {&tl, &bl, &br, &tr}) put(*c);
    }
}

// Empties the old geometry before any check, so after a false return submitImage finds no vertices
// and draws nothing. Pieces may be added only after it returned true.
bool NodeContainerV::beginGeometry(glrender::IRenderDevice* device) {
    RenderDatas& d = *renderData_;
    d.clear();
    d.format = glrender::kStreamPosition | glrender::kStreamColor0;
    d.updateTexCoordFlags(0);
    if (!widget_ || !device) return false;
    int32_t x = 0, y = 0;
    widget_->clientToScreen(&x, &y);
    int32_t vx = 0, vy = 0, vw = 0, vh = 0;
    device->GetViewport(vx, vy, vw, vh);
    if (vw <= 0 || vh <= 0) {
        viewportW_ = viewportH_ = 0;
        return false;
    }
    viewportW_ = vw;
    viewportH_ = vh;
    const GuiRect& rect = widget_->getRect();
    const float fw = float(vw), fh = float(vh);
    // The widget's middle in normalized device coordinates. A 200 x 150 widget at the screen's top
    // left in an 800 x 600 viewport gets x = 200 / 800 - 1 = -0.75 and y = 1 - 150 / 600 = 0.75.
    center_ = math::vec3(2.0f * (float(x) + float(rect.w) / 2.0f) / fw - 1.0f,
                         1.0f - 2.0f * (float(y) + float(rect.h) / 2.0f) / fh, 0.5f);
    // Size over viewport is half the widget's extent here, because the normalized range from -1 to
    // 1 is 2 wide.
    widthFraction_ = float(rect.w) / fw;
    heightFraction_ = float(rect.h) / fh;
    d.primitiveType = isDirect3D9() ? glrender::PRIM_TRIANGLES : glrender::PRIM_QUADS;
    return true;
}

// Needs a bound widget. Marking the caption dirty afterwards makes the next caption update fit and
// place the text against the new rectangle.
bool NodeContainerV::remakeWhenDirty(glrender::IRenderDevice* device, RenderQueue* queue) {
    if (!widget_->isDirty()) return false;
    if (widget_->getStyleName().empty()) widget_->applyStyle("default");
    makeView(device, queue);
    Ntextsegment::setDepth(widget_->getDepth());
    widget_->setDirty(false);
    widget_->setCaptionDirty(true);
    return true;
}

// Divides by the viewport size, so it is valid only between a successful beginGeometry and
// endGeometry.
void NodeContainerV::addPartQuad(const GuiRect& rect, const TexRect& uv) {
    addQuad(rect, uv, float(viewportW_), float(viewportH_), widget_->getDepth(), isDirect3D9());
}

void NodeContainerV::endGeometry() {
    RenderDatas& d = *renderData_;
    const int32_t vertices = d.getVertexCount();
    // Nine pieces make 54 vertices and 18 triangles on Direct3D 9, or 36 vertices and 9 quads
    // otherwise.
    d.primitiveCount = isDirect3D9() ? vertices / 3 : vertices / 4;
    d.markVerticesChanged();
}

void NodeContainerV::rebuildGeometry(glrender::IRenderDevice* device) {
    if (!beginGeometry(device)) return;
    auto quad = [&](int32_t i) { addPartQuad(widget_->getPieceRect(i), widget_->getTexRect(i)); };
    const GuiRect& rect = widget_->getRect();
    const int32_t kind = widget_->getRenderMode();
    // A custom image is drawn as one quad over the whole rectangle whatever the skin mode, except
    // kSkinNull, which gets no quads.
    if (kind == kSkinNormal || (widget_->isCustomImage() && kind != kSkinNull)) {
        const int32_t state = widget_->getState();
        // States 0, 1 and 3 have their own texture rectangle; the others share entry 2, so state 4
        // shows entry 2.
        const int32_t entry = (state == 0 || state == 1 || state == 3) ? state : 2;
        addPartQuad(GuiRect{0, 0, rect.w, rect.h}, widget_->getTexRect(entry));
    } else if (kind == kSkinNine) {
        for (int32_t i = 0; i < 9; ++i) quad(i);
    } else if (kind == kSkinWindowCaption) {
        for (int32_t i = 0; i < 12; ++i) quad(i);
    } else if (kind == kSkinThree) {
        // Each group owns three consecutive pieces: group 2 draws 6, 7 and 8.
        const int32_t group = widget_->threePartGroup();
        for (int32_t i = 0; i < 3; ++i) quad(3 * group + i);
    } else if (kind == kSkinThreeNoStretch) {
        for (int32_t i = 0; i < 3; ++i) quad(i);
    }
    endGeometry();
}

void NodeContainerV::makeView(glrender::IRenderDevice* device, RenderQueue*) {
    // Must come before the geometry, as addQuad writes packedColor_ into each vertex. The skin is
    // then taken from the first source present: custom file, image object, texture, or the shared
    // default skins.
    resetColor();
    rebuildGeometry(device);
    if (!widget_ || !device) return;
    const std::string& shader = widget_->getShader();
    if (widget_->isCustomImage() && !widget_->getCustomFile().empty()) {
        utils::AutoRef<Skin> skin;
        loadSkinFile(skin, nullptr, nullptr, widget_->getCustomFile().c_str(), 0, 0, 0);
        skin_ = skin;
        lineSkin_ = nullptr;
    } else if (basic::l3Image* image = widget_->getImageObject()) {
        const std::string path = std::string(image->getBaseDir()) + image->getPath();
        const std::string name = "GUISkin_" + shader + path;
        // Pixels are needed only while no object of that name exists; once the skin is made, an
        // image without pixels still finds it. On failure skin_ stays as it was.
        if (!kernel::l3Kernel_FindObject(name.c_str()) && !image->GetPixels()) {
            kernel::logError("[HelpNodeView::makeView] Load %s failed.\r\n", image->getPath());
            return;
        }
        skin_ = textureSkin(device, name, shader.c_str(), path, image);
        lineSkin_ = nullptr;
    } else if (glrender::ITexture* texture = widget_->getImageTexture()) {
        const char* texName = texture->GetName() ? texture->GetName() : "";
        skin_ = textureSkin(device, "GUISkin_" + shader + texName, shader.c_str(), texName, nullptr);
        lineSkin_ = nullptr;
    } else {
        skin_ = findOrLoadSkin("GUIDefaultSkin", "GUI", nullptr);
        lineSkin_ = findOrLoadSkin("GUIDefaultSkinLine", "GUILine", nullptr);
    }
}

void NodeContainerV::submitImage(glrender::IRenderDevice* device, RenderQueue* queue) {
    if (!skin_ || renderData_->getVertexCount() == 0) return;
    math::mat44 m;
    const float r = widget_->getRotation();
    // Rotation is in radians, and angles up to 0.001 count as none. One unit of x and one of y
    // cover different pixel counts, so the sine terms carry the aspect ratio. At 800 x 600 and a
    // quarter turn, a point at x = 0.25 (100 pixels) goes to y = 0.25 * 4 / 3 = 0.333, again 100
    // pixels, so the picture is not sheared.
    if (std::fabs(r) > 0.001f && viewportW_ > 0 && viewportH_ > 0) {
        const float c = std::cos(r), s = std::sin(r);
        const float aspectHW = float(viewportH_) / float(viewportW_);
        m.m[0] = c;
        m.m[1] = s * (float(viewportW_) / float(viewportH_));
        m.m[4] = -s * aspectHW;
        m.m[5] = c;
    }
    const float scale = widget_->getScale();
    if (scale > 1.001f || scale < 0.99f) {
        m.m[0] *= scale;
        m.m[5] *= scale;
    }
    m.m[12] = center_.m[0];
    m.m[13] = center_.m[1];
    m.m[14] = center_.m[2];
    submitMatrix_ = m;
    // Placed in normalized device coordinates like the captions: the
    // queue's screen-space layer takes the camera pose with the matrix.
    const math::mat44 cameraPose = queue->camera ? queue->camera->getMatrix() : math::mat44();
    // Layer 3 has to stay equal to kScreenLayer: cullChildren marks that layer before this call
    // and would otherwise find no item to give a box to.
    queue->submit(device, 3, renderData_.get(), m, cameraPose, this, skin_.get(), 0);
}

// Measures the text already set on the node, so setTextW and the font come first. The first try
// drops four units and adds three dots: a caption of 9 units becomes 5 plus "...", then 4 plus
// "...", until it fits. The count is signed because short captions start at 0 or below; they
// become "..." at once, which is kept even if it is too wide. The widget's own caption is not
// changed.
void NodeContainerV::fitCaption() {
    int32_t width = 0;
    getTextExtent(nullptr, nullptr, &width, nullptr);
    const GuiRect& rect = widget_->getRect();
    if (width <= rect.w) return;
    const std::u16string& full = widget_->getCaptionW();
    const int64_t n = static_cast<int64_t>(full.size());
    for (int64_t keep = n - 4;; --keep) {
        const std::u16string shorter = (keep > 0 ? full.substr(0, size_t(keep)) : std::u16string()) + u"...";
        setTextW(shorter.c_str());
        if (keep <= 0) break;
        getTextExtent(nullptr, nullptr, &width, nullptr);
        if (width <= rect.w) break;
    }
}

void NodeContainerV::placeCaption() {
    int32_t tw = 0, th = 0;
    getTextExtent(nullptr, nullptr, &tw, &th);
    const GuiRect& rect = widget_->getRect();
    int32_t x = 0, y = 0;
    // 1 aligns to the far edge, 2 centres, other values keep the near edge. A text 40 wide in a
    // widget 100 wide starts at 60 or at 31; one 140 wide, centred, starts at -19 and sticks out
    // on both sides.
    switch (widget_->getAlignH()) {
        case 1: x = rect.w - tw; break;
        case 2: x = (rect.w - tw) / 2 + 1; break;
        default: break;
    }
    switch (widget_->getAlignV()) {
        case 1: y = rect.h - th; break;
        case 2: y = (rect.h - th) / 2 + 1; break;
        default: break;
    }
    widget_->clientToScreen(&x, &y);
    setPosition(x, y);
}

void NodeContainerV::updateCaption() { updateCaptionWith(true); }

void NodeContainerV::refreshCaptionFont() {
    if (!widget_->isFontDirty()) return;
    widget_->setFontDirty(false);
    setFontHandle(GUIManager::getInstance()->getFont(widget_->getFont().c_str()));
}

// The edge is black with the text's alpha, so both fade together. The shadow setting is read here
// as well, so a change to it shows once the caption colour is marked dirty.
void NodeContainerV::refreshCaptionColor() {
    if (!widget_->isCaptionColorDirty()) return;
    widget_->setCaptionColorDirty(false);
    float r = 0, g = 0, b = 0, a = 0;
    widget_->getColorF(r, g, b, a);
    setColor(r, g, b, a);
    setEdgeColor(0.0f, 0.0f, 0.0f, a);
    setEdgeMode(widget_->getShadow());
}

// The font goes first because fitCaption measures with it. captionLayoutDirty_ is also set by the
// rebuild in cullChildren, so a moved widget's text is placed again without being set again.
void NodeContainerV::updateCaptionWith(bool shorten) {
    if (!widget_) return;
    refreshCaptionFont();
    refreshCaptionColor();
    if (widget_->isCaptionDirty()) {
        widget_->setCaptionDirty(false);
        widget_->prepareCaption();
        setTextW(widget_->getCaptionW().c_str());
        if (shorten) fitCaption();
        captionLayoutDirty_ = true;
    }
    if (captionLayoutDirty_) {
        captionLayoutDirty_ = false;
        placeCaption();
    }
}

// modelCameraAdded_ keeps repeated calls from registering the camera twice. Switching off only
// unregisters it; the object stays for the next time.
void NodeContainerV::enableModelView(bool on) {
    if (on) {
        if (!modelCamera_) modelCamera_ = std::make_unique<RenderCallbackCamera>();
        if (!modelCameraAdded_) addRenderCallback(modelCamera_.get());
        modelCameraAdded_ = true;
    } else if (modelCamera_) {
        removeRenderCallback(modelCamera_.get());
        modelCameraAdded_ = false;
    }
}

void NodeContainerV::updateModelView() {
    // With callerManagedModel_ set, the widget's scene name is ignored and its dirty flag left
    // standing, but the camera part below still runs.
    if (!callerManagedModel_ && widget_->isModelDirty()) {
        widget_->setModelDirty(false);
        if (widget_->getModelScene().empty()) {
            if (modelCamera_) {
                removeRenderCallbackByName(modelCamera_->getName());
                modelCameraAdded_ = false;
            }
        } else {
            if (!modelCamera_ || !modelCameraAdded_) {
                enableModelView(true);
                // Makes the block below give the newly shown camera its projection and placement
                // in this same call.
                widget_->setCameraDirty(true);
            }
            if (Ntransform* scene = modelCamera_->getRoot()) {
                // The root is reused, so the former scene has to be emptied out before the new one
                // is loaded into it.
                scene->removeAllChildren();
                SceneIO::getInstance().loadScene(findNamedRenderDevice(), widget_->getModelScene().c_str(), scene);
            }
        }
    }
    if (!modelCamera_) return;
    Camera& camera = modelCamera_->getCamera();
    if (widget_->isCameraDirty()) {
        widget_->setCameraDirty(false);
        camera.setProjectionMatrix(widget_->getCameraProjection());
        camera.setMatrix(widget_->getCameraPlacement());
        if (!widget_->getCameraPath().empty()) {
            utils::AutoRef<CameraPath> path(dynamic_cast<CameraPath*>(
                kernel::l3Kernel_LoadResource("CameraPath", widget_->getCameraPath().c_str(), false, 0, false)));
            if (path) camera.startPath(path.get(), nullptr, math::vec3(0.0f, 0.0f, 0.0f), false, 0, false, 0);
        } else {
            camera.stopPath(false);
        }
    }
    const GuiRect screen = widget_->getScreenRect();
    // Set on each call, so the model follows a moved widget. The viewport counts y from the
    // bottom: with a height of 600, a widget at y 100 and 150 high starts at 600 - 150 - 100 =
    // 350.
    camera.setViewport(screen.x, viewportH_ - screen.h - screen.y, screen.w, screen.h);
}

// The view argument must be the render device, or nothing is drawn. An invisible widget returns
// before its children, which hides the whole subtree.
void NodeContainerV::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    if (!widget_ || !device || !queue || !widget_->isVisible()) return;
    WidgetRef keep(widget_);
    if (widget_->isDirty()) {
        // Cleared before the work, so a change that marks the widget dirty during the rebuild
        // leads to another one at the next draw. The default style is applied only if the widget
        // has neither a style nor an image of its own.
        widget_->setDirty(false);
        if (widget_->getStyleName().empty() && !widget_->getImageObject() && !widget_->isCustomImage() &&
            !widget_->getImageTexture())
            widget_->applyStyle("default");
        makeView(device, queue);
        Ntextsegment::setDepth(widget_->getDepth());
        captionLayoutDirty_ = true;
    }
    refreshColor();
    updateCaption();
    // The image's and the caption's draws carry their boxes, so a batch of
    // one material can take them past the draws of other widgets they do
    // not overlap.
    const QueueMark beforeImage = markQueue(queue);
    if (widget_->getRenderMode() != kSkinNull) submitImage(device, queue);
    boundQueuedSince(queue, beforeImage, [&](RenderDatas* data, math::vec3& centre, math::vec3& halfExtent) {
        // Only this node's quads get the box; other data queued meanwhile is left without one.
        if (data != renderData_.get()) return false;
        data->getBound(centre, halfExtent);
        return true;
    });
    updateModelView();
    if (widget_->isDrawCaption() && !getTextW().empty()) {
        const QueueMark beforeCaption = markQueue(queue);
        Ntextsegment::cullChildren(view, queue);
        boundQueuedSince(queue, beforeCaption, [&](RenderDatas* data, math::vec3& centre, math::vec3& halfExtent) {
            for (const auto& page : getGlyphDatas())
                if (page.get() == data) return glyphBound(page.get(), device, centre, halfExtent);
            return false;
        });
    }
    // Children come last, so they are queued after their parent's image and caption.
    cullChildViews(view, queue);
}

// --- typed views ------------------------------------------------------------------

bool GUIVNode_label::bindWidget(Widget* widget) {
    return dynamic_cast<GUI_label*>(widget) ? NodeContainerV::bindWidget(widget) : false;
}

// A label that does not ask for an ellipsis keeps its full text, even where it is wider than the
// widget.
void GUIVNode_label::updateCaption() { updateCaptionWith(widget_ && widget_->getEllipsis()); }

bool GUIVNode_button::bindWidget(Widget* widget) {
    return dynamic_cast<GUI_button*>(widget) ? NodeContainerV::bindWidget(widget) : false;
}

bool GUIVNode_statictext::bindWidget(Widget* widget) {
    return dynamic_cast<GUI_statictext*>(widget) ? NodeContainerV::bindWidget(widget) : false;
}

bool GUIVNode_window::bindWidget(Widget* widget) {
    return dynamic_cast<GUI_window*>(widget) ? NodeContainerV::bindWidget(widget) : false;
}

bool GUIVNode_desktop::bindWidget(Widget* widget) {
    return dynamic_cast<GUIManager*>(widget) ? NodeContainerV::bindWidget(widget) : false;
}

// The desktop draws nothing of its own and builds no geometry; it only passes the draw on to its
// children, without looking at the manager's visibility or dirty flag.
void GUIVNode_desktop::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (!widget_) return;
    cullChildViews(view, queue);
}

}  // namespace vexel::engine
