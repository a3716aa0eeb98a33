#include "engine/nodes/lensflare/Nlensflare.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "engine/nodes/SharedDrawing.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/VertexArray.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/ITexture.h"
#include "glrender/texture/TexMapGroup.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

namespace {

using glrender::IRenderDevice;

constexpr int32_t kFan = 4;           // triangle fan
constexpr int32_t kMaxHalfBox = 10;   // the box is at most 21 x 21 pixels
constexpr int32_t kReadFloat = 6;     // depth read-back as floats

// One lens flare's measurement: its own query slot on the device, so that
// two flares on screen never read each other's counts, and the last count
// taken (one per node and cull; all flares of one node share it).
struct FlareOcclusion {
    uint32_t slot = 0;
    bool issued = false;  // a query of this slot is in flight on this device
    int32_t left = 0, top = 0, width = 0, height = 0;
    uint32_t stamp = 0;
    int32_t result = -1;
};

// What every lens flare shares: the quad drawn for the occlusion queries
// and each node's measurement. Kept until the view's teardown, which lets
// the quad's arrays go through its device.
struct SharedOcclusion {
    IRenderDevice* device = nullptr;
    RenderDatas* quad = nullptr;  // see quadFor
    std::map<const Nlensflare*, FlareOcclusion> flares;
    std::vector<uint32_t> freeSlots;  // slots of destroyed nodes
    uint32_t nextSlot = 1;            // slot 0 is the device's default query
};

SharedOcclusion& shared() {
    static SharedOcclusion instance;
    return instance;
}

// Deletes the quad and forgets the device and the measurement. The quad's
// teardown frees its arrays through "$RenderDevice", which must be
// `current` for that; a quad of another device holds arrays which that
// device's own teardown frees: they are forgotten, never freed through a
// device not theirs.
void dropQuad(IRenderDevice* current) {
    SharedOcclusion& s = shared();
    if (s.quad && s.device != current) {
        s.quad->positionStream = nullptr;
        s.quad->indexArray = nullptr;
    }
    delete s.quad;
    s = SharedOcclusion();
}

// The shared quad of this device.
RenderDatas* quadFor(IRenderDevice* device) {
    SharedOcclusion& s = shared();
    if (s.quad && s.device == device) return s.quad;
    dropQuad(nullptr);
    fillNodesTeardownSlot();
    s.quad = new RenderDatas;
    s.quad->format = glrender::kStreamPosition;
    s.quad->primitiveType = kFan;
    s.quad->primitiveCount = 2;
    s.quad->indexed = false;
    s.device = device;
    return s.quad;
}

// The node's measurement, with a query slot of its own; null when every
// slot is taken (the flare is then drawn unmeasured).
FlareOcclusion* occlusionOf(const Nlensflare* owner) {
    SharedOcclusion& s = shared();
    auto found = s.flares.find(owner);
    if (found != s.flares.end()) return &found->second;
    uint32_t slot = 0;
    if (!s.freeSlots.empty()) {
        slot = s.freeSlots.back();
        s.freeSlots.pop_back();
    } else if (s.nextSlot < IRenderDevice::kOcclusionQuerySlots) {
        slot = s.nextSlot++;
    } else {
        return nullptr;
    }
    return &s.flares.emplace(owner, FlareOcclusion{slot}).first->second;
}

glrender::IShader* occlusionShader(IRenderDevice* device) {
    if (glrender::IShader* found = device->LookupShader("LensFlareOcclusion")) return found;
    glrender::IShader* shader = device->AllocShader("LensFlareOcclusion");
    glrender::IShaderPass* pass = shader ? shader->AddPass() : nullptr;
    if (!pass) return shader;
    // Counted, never seen: zero times the source plus the frame as it is.
    pass->desc.SetStreamMask(glrender::kStreamPosition);
    pass->desc.SetAlphaEnable(true);
    pass->desc.SetAlphaSrcBlend(glrender::BLENDFUNC_ZERO);
    pass->desc.SetAlphaDestBlend(glrender::BLENDFUNC_ONE);
    pass->desc.SetZTestEnable(true);
    pass->desc.SetZWriteEnable(false);
    pass->desc.SetLightEnable(false);
    pass->desc.SetCullMode(glrender::CULLMODE_NONE);
    return shader;
}

// The first name of the pattern ("...%d") that the lookup does not know.
template <class Lookup>
std::string freeName(const char* pattern, Lookup lookup) {
    char name[64];
    for (int32_t i = 0;; ++i) {
        std::snprintf(name, sizeof(name), pattern, int(i));
        if (!lookup(name)) return name;
    }
}

}  // namespace

void releaseLensFlareShared() {
    dropQuad(dynamic_cast<IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice")));
}

// ---------------------------------------------------------------- box

LensFlareBox lensFlareBox(int32_t px, int32_t py, int32_t width, int32_t height, bool query) {
    LensFlareBox box;
    // A light pixel on (or, with x or y exactly 1, past) the viewport's edge
    // leaves no margin: half size 0, intensity 0, nothing read back.
    // Rows from the top for the query's quad: the light's own row is
    // height - 1 - py, so that the box is centred on the light pixel as on
    // the read-back path.
    const int32_t row = query ? height - 1 - py : py;
    box.m = std::max(0, std::min({px, width - px - 1, kMaxHalfBox}));
    box.n = std::max(0, std::min({row, height - row - 1, kMaxHalfBox}));
    box.factor = static_cast<float>(box.m * box.n) / (query ? 150.0f : 100.0f);
    box.left = px - box.m;
    box.row = row - box.n;
    box.width = 2 * box.m + 1;
    box.height = 2 * box.n + 1;
    return box;
}

// ---------------------------------------------------------------- render data

LensFlareRenderDatas::LensFlareRenderDatas(Nlensflare* owner) : owner_(owner) {
    this->owner = owner;
    format = glrender::kStreamPosition;
    texCoordSize[0] = 2;
    updateTexCoordFlags(0);
    indexed = false;
    primitiveType = kFan;
    primitiveCount = 2;
    for (const auto& uv : {std::pair{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}})
        addTexCoord(0, uv.first, uv.second);
}

LensFlareRenderDatas::~LensFlareRenderDatas() = default;

bool LensFlareRenderDatas::BeginRender(IRenderDevice* device) {
    if (!device || !owner_) return RenderDatas::BeginRender(device);
    float intensity = owner_->getIntensity();
    int32_t vx = 0, vy = 0, w = 0, h = 0;
    device->GetViewport(vx, vy, w, h);
    const bool query = glrender::GetDeviceCaps().occlusionQuery;
    const LensFlareBox box = lensFlareBox(lightPixelX, lightPixelY, w, h, query);
    intensity *= box.factor;
    const int32_t total = box.width * box.height;
    RenderDatas* quad = intensity > 0.0f && query ? quadFor(device) : nullptr;
    if (FlareOcclusion* s = quad ? occlusionOf(owner_) : nullptr) {
        const bool same = s->left == box.left && s->top == box.row && s->width == box.width &&
                          s->height == box.height && s->stamp == cullStamp && s->result != -1;
        if (!same) {
            s->left = box.left, s->top = box.row, s->width = box.width, s->height = box.height;
            s->stamp = cullStamp;
            // The query this node issued for an earlier draw: the
            // measurement is one frame late.
            s->result = s->issued ? static_cast<int32_t>(device->GetOcclusionQueryResult(s->slot)) : -1;
            s->issued = false;
            glrender::IShader* shader = occlusionShader(device);
            if (shader && device->BeginOcclusionQuery(s->slot)) {
                // The quad covers exactly the box's pixels. Both devices
                // put pixel centres at halves here: the Direct3D 9 device
                // already cancels its whole-coordinate centres itself, so a
                // shift of our own would drop the box's first column.
                const float x0 = float(box.left) * 2.0f / float(w) - 1.0f;
                const float x1 = float(box.left + box.width) * 2.0f / float(w) - 1.0f;
                const float y0 = 1.0f - float(box.row) * 2.0f / float(h);
                const float y1 = 1.0f - float(box.row + box.height) * 2.0f / float(h);
                quad->clearVertices();
                quad->addVertex(x0, y0, 0.9999f);
                quad->addVertex(x0, y1, 0.9999f);
                quad->addVertex(x1, y1, 0.9999f);
                quad->addVertex(x1, y0, 0.9999f);
                glrender::IShader* previous = device->GetShader();
                // The quad's corners are device coordinates of the viewport.
                for (int32_t kind : {glrender::TRANSFORM_CAMERA, glrender::TRANSFORM_WORLD,
                                     glrender::TRANSFORM_PROJECTION}) {
                    device->PushMatrix(kind);
                    device->LoadIdentity(kind);
                }
                device->SetShader(shader);
                quad->Render(device);
                device->SetShader(previous);
                for (int32_t kind : {glrender::TRANSFORM_PROJECTION, glrender::TRANSFORM_WORLD,
                                     glrender::TRANSFORM_CAMERA})
                    device->PopMatrix(kind);
                device->EndOcclusionQuery(s->slot);
                s->issued = true;
            }
        }
        if (s->result >= 0 && s->result <= total)
            intensity *= static_cast<float>(s->result) / static_cast<float>(total);
    } else if (intensity > 0.0f && !query) {
        float depth[(2 * kMaxHalfBox + 1) * (2 * kMaxHalfBox + 1)] = {};
        int32_t clear = 0;
        if (device->ReadDepthBuffer(vx + box.left, vy + box.row, box.width, box.height, kReadFloat, depth)) {
            for (int32_t i = 0; i < total; ++i)
                if (depth[i] >= 1.0f) ++clear;
        }
        intensity *= static_cast<float>(clear) / static_cast<float>(total);
    }
    if (!(intensity > 0.0f)) return false;
    const auto& flares = owner_->getFlares();
    const auto& skins = owner_->getSkins();
    for (size_t j = 0; j < skins.size() && j < flares.size(); ++j) {
        if (!skins[j]) continue;
        glrender::IShader* shader = device->LookupShader(skins[j]->getShaderName());
        glrender::IShaderPass* pass = shader ? shader->GetPass(0) : nullptr;
        if (!pass) continue;
        const float t = flares[j].trans * intensity;
        pass->desc.SetBlendColor(t, t, t, t);
        pass->desc.SetStateDirty(true);
        pass->desc.SetStateChanged(true);
    }
    return primitiveCount > 0;
}

// ---------------------------------------------------------------- node

Nlensflare::Nlensflare() = default;

Nlensflare::~Nlensflare() {
    SharedOcclusion& s = shared();
    auto found = s.flares.find(this);
    if (found == s.flares.end()) return;
    s.freeSlots.push_back(found->second.slot);
    s.flares.erase(found);
}

bool Nlensflare::loadAttribute(TiXmlElement* element) {
    const char* file = element ? element->Attribute("file") : nullptr;
    if (!file) return false;
    file_ = file;
    if (const char* position = element->Attribute("position")) {
        float v[3] = {lightPosition_.m[0], lightPosition_.m[1], lightPosition_.m[2]};
        std::sscanf(position, "%f, %f, %f", &v[0], &v[1], &v[2]);
        lightPosition_ = vec3(v[0], v[1], v[2]);
    }
    if (const char* scale = element->Attribute("scale")) scale_ = static_cast<float>(std::atof(scale));
    return Node::loadAttribute(element);
}

bool Nlensflare::writeAttribute(TiXmlElement* element) {
    if (element) {
        element->SetAttribute("file", file_.c_str());
        char text[128];
        std::snprintf(text, sizeof(text), "%f, %f, %f", double(lightPosition_.m[0]), double(lightPosition_.m[1]),
                      double(lightPosition_.m[2]));
        element->SetAttribute("position", text);
        std::snprintf(text, sizeof(text), "%f", double(scale_));
        element->SetAttribute("scale", text);
    }
    return Node::writeAttribute(element);
}

bool Nlensflare::readFlares(const char* text, size_t size, const char* path, std::vector<Flare>& out) {
    TiXmlDocument document;
    TiXmlElement* root = nullptr;
    if (text && SceneIO::parseDocument(document, text, size, "Nlensflare::load") && !document.Error())
        root = document.FirstChildElement("lensflare");
    if (!root) {
        kernel::logError("[Nlensflare::load]: file %s is invalid lensflare file.\r\n", path ? path : "");
        return false;
    }
    for (TiXmlElement* e = root->FirstChildElement("flare"); e; e = e->NextSiblingElement("flare")) {
        const char* texture = e->Attribute("texture");
        if (!texture) {
            kernel::logError("[Nlensflare::load]: <flare> has no attribute texture.\r\n");
            return false;
        }
        // Missing numbers are 0, never whatever the previous flare had.
        Flare flare;
        flare.textureFile = texture;
        e->QueryFloatAttribute("dis", &flare.dis);
        e->QueryFloatAttribute("trans", &flare.trans);
        e->QueryFloatAttribute("size", &flare.size);
        int light = 0;
        e->QueryIntAttribute("light", &light);
        flare.light = light != 0;
        out.push_back(std::move(flare));
    }
    return true;
}

bool Nlensflare::load(kernel::l3Object*, const char*) {
    std::string text;
    if (file_.empty() || !readTreeFile(file_.c_str(), text)) {
        kernel::logError("[Nlensflare::load]Can't open file %s\r\n", file_.c_str());
        return false;
    }
    return readFlares(text.c_str(), text.size(), file_.c_str(), flares_);
}

bool Nlensflare::computeScreenPosition(const mat44& camera, const mat44& projection, int32_t width,
                                       int32_t height) {
    visible_ = false;
    mat44 view;
    if (!mat44::invert44(view, camera)) return false;
    const vec3 eye = view.transformPoint44(lightPosition_);
    if (eye.m[2] > 0.0f) return false;  // behind the camera
    const vec3 ndc = projection.transformPoint44(eye);
    const float x = ndc.m[0], y = ndc.m[1];
    if (!(x >= -1.0f && x <= 1.0f && y >= -1.0f && y <= 1.0f)) return false;
    intensity_ = 0.5f + 0.5f * (1.0f - std::sqrt((x * x + y * y) * 0.5f));
    lightPixelX_ = static_cast<int32_t>((x + 1.0f) * float(width) * 0.5f);
    lightPixelY_ = static_cast<int32_t>((y + 1.0f) * float(height) * 0.5f);
    visible_ = true;
    for (size_t i = 0; i < flares_.size(); ++i) {
        Flare& f = flares_[i];
        if (static_cast<int32_t>(i) == lightFlareIndex_) {
            f.x = x, f.y = y;
        } else {
            f.x = x + f.dis * (-x - x);
            f.y = y + f.dis * (-y - y);
        }
    }
    return true;
}

glrender::ITexture* Nlensflare::createFlareTexture(IRenderDevice* device, const char* file) {
    if (glrender::ITexture* found = device->LookupTexture(file)) return found;
    if (glrender::ITexture* loaded = device->LoadTexture(file, file, 128, 0)) return loaded;
    if (auto* gl = dynamic_cast<glrender::IGLDevice*>(device)) return gl->LoadTextureFile(file, file, 0);
    return nullptr;
}

bool Nlensflare::prepareSkins(IRenderDevice* device) {
    for (Flare& flare : flares_) {
        if (flare.texture) continue;
        flare.texture.reset(createFlareTexture(device, flare.textureFile.c_str()));
        if (!flare.texture) return false;
    }
    if (!skins_.empty()) return true;
    for (const Flare& flare : flares_) {
        const std::string shaderName =
            freeName("$lfShader%d", [&](const char* n) { return device->LookupShader(n) != nullptr; });
        glrender::IShader* shader = device->AllocShader(shaderName.c_str());
        glrender::IShaderPass* pass = shader ? shader->AddPass() : nullptr;
        if (!pass) return false;
        glrender::ShaderPassDesc& d = pass->desc;
        d.SetStreamMask(0x80000001u);  // positions and two coordinates of unit 0
        d.SetNumberStages(1);
        d.SetColorOp(0, glrender::TEXTUREOP_REPLACE, glrender::TEXTUREARG_TEXTURE, glrender::TEXTUREARG_PREVIOUS,
                     glrender::TEXTUREARG_NONE, 1);
        d.SetLightEnable(false);
        d.SetAlphaEnable(true);
        d.SetAlphaSrcBlend(glrender::BLENDFUNC_CONSTALPHA);
        d.SetAlphaDestBlend(glrender::BLENDFUNC_ONE);
        d.SetZTestEnable(false);
        d.SetZWriteEnable(false);
        d.SetBlendColor(1.0f, 1.0f, 1.0f, flare.trans);

        const std::string mapName =
            freeName("$lfTexmap%d", [&](const char* n) { return device->LookupTexMap(n) != nullptr; });
        glrender::ITexMap* map = device->AllocTexMap(glrender::TEXMAP_NORMAL, mapName.c_str());
        if (!map) return false;
        map->SetTexture(flare.texture.get());
        map->address[0] = map->address[1] = glrender::WRAP_CLAMPTOEDGE;
        map->filter[0] = map->filter[1] = glrender::FILTER_LINEAR;
        map->anisotropic = 0;

        utils::AutoRef<Skin> skin(kernel::l3Kernel_CreateObject("Skin"));
        if (!skin) return false;
        skin->setShaderName(shaderName.c_str());
        skin->setTexMapGroupCount(1);
        glrender::TexMapGroup* group = skin->getTexMapGroup(0);
        if (!group) return false;
        group->SetlayerCount(1);
        group->SetLayerMap(0, map);
        skin->setState(kernel::vxRes::kStateLoaded);
        skins_.push_back(skin);
    }
    return true;
}

void Nlensflare::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    auto* device = dynamic_cast<IRenderDevice*>(view);
    Camera* camera = queue ? queue->camera : nullptr;
    if (!device || !camera) return;
    const mat44 c = camera->getMatrix();
    int32_t vx = 0, vy = 0, w = 0, h = 0;
    device->GetViewport(vx, vy, w, h);
    if (!computeScreenPosition(c, camera->getProjectionMatrix(), w, h)) return;
    if (!prepareSkins(device)) {
        // Made again on the next visible frame.
        skins_.clear();
        return;
    }
    if (renderDatas_.empty()) {
        for (size_t i = 0; i < flares_.size(); ++i) renderDatas_.push_back(std::make_unique<LensFlareRenderDatas>(this));
    }
    ++cullStamp_;
    const float half = scale_ * 0.5f;
    for (size_t i = 0; i < flares_.size() && i < renderDatas_.size(); ++i) {
        LensFlareRenderDatas& data = *renderDatas_[i];
        data.lightPixelX = lightPixelX_;
        data.lightPixelY = lightPixelY_;
        data.cullStamp = cullStamp_;
        const Flare& f = flares_[i];
        const float hs = f.size * half;
        data.clearVertices();
        data.addVertex(f.x - hs, f.y + hs, 0.01f);
        data.addVertex(f.x - hs, f.y - hs, 0.01f);
        data.addVertex(f.x + hs, f.y - hs, 0.01f);
        data.addVertex(f.x + hs, f.y + hs, 0.01f);
        // The camera matrix as the world matrix cancels the view: the
        // corners act as normalised device coordinates.
        queue->submit(device, 1, &data, c, mat44::identity44(), this, i < skins_.size() ? skins_[i].get() : nullptr, 1);
    }
}

// ---------------------------------------------------------------- script interface

Nlensflare::Nlensflare_ScriptInterface::Nlensflare_ScriptInterface()
    : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {
    addAttribute(new kernel::AttribAccessor<Nlensflare, const vec3&>(
        "LightPosition", &Nlensflare::setLightPosition, &Nlensflare::getLightPosition,
        "light position, make it far from origin..."));
    addAttribute(
        new kernel::AttribAccessor<Nlensflare, float>("Scale", &Nlensflare::setScale, &Nlensflare::getScale, "scale"));
}

Nlensflare::Nlensflare_ScriptInterface* Nlensflare::Nlensflare_ScriptInterface::instance() {
    static Nlensflare_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
