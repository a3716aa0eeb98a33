/*
 * Draws a textured box that stays centred on the camera. The setters only store values and raise a
 * rebuild flag; the next cull with a camera and a device builds one shared shader, six skins and
 * six meshes, then queues each face. Textures, bounds and the faces built from them belong
 * together, so a change to either setting rebuilds everything. What was built lives in the device
 * and is given back through release, which runs before each rebuild, after a failed one and on
 * destruction.
 */
#include "engine/nodes/billboards/Nskybox.h"

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/ITexture.h"
#include "kernel/server/KernelApi.h"
#include "vfs/KernelFiles.h"
#include "vfs/RWops.h"

namespace vexel::engine {

namespace {

// The codec kind that probes every supported image format.
constexpr int32_t kAnyImageCodec = 5;
// The C API's read flag of l3Kernel_OpenFile.
constexpr int kOpenFileRead = 1;
// The reflection pass draws the scene mirrored.
constexpr int32_t kMirroredPass = 1;

glrender::IRenderDevice* findDevice() {
    return dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
}

}  // namespace

Nskybox::Nskybox() = default;

// No device is passed in here, so it is looked up by name; if none is found, only the node's own
// references are dropped.
Nskybox::~Nskybox() { release(findDevice()); }

void Nskybox::setTextures(const std::vector<std::string>& names) {
    textures_ = names;
    rebuild_ = true;
}

void Nskybox::setBounds(const vec3& halfExtents) {
    bounds_ = halfExtents;
    rebuild_ = true;
    // The bound is the box itself.
    invalidateBound(true);
}

void Nskybox::computeBound() {
    bound_.centre = vec3(0.0f, 0.0f, 0.0f);
    bound_.halfExtent = bounds_;
    invalidateBound(false);
}

// Skips any test of the bound: the box is drawn around the eye, while the bound stays centred on
// the node's origin.
void Nskybox::cull(kernel::l3Object* view, RenderQueue* queue) { cullChildren(view, queue); }

void Nskybox::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (!queue || !queue->camera) return;
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    mat44 model;
    // The mirrored pass flips the box in y. The eye position is written into the translation
    // afterwards, so it is not flipped itself.
    if (queue->cullMask & kMirroredPass) model.setScale44(1.0f, -1.0f, 1.0f);
    const float* eye = queue->camera->getMatrix().m;
    model.m[12] = eye[12];
    model.m[13] = eye[13];
    model.m[14] = eye[14];
    if (rebuild_) {
        // A failed build leaves rebuild_ set, so the next cull tries again and nothing is queued
        // meanwhile.
        if (!build(device)) return;
        rebuild_ = false;
    }
    for (int32_t face = 0; face < kFaceCount; ++face) {
        if (!meshes_[face]) continue;
        queue->submit(device, 0, meshes_[face].get(), model, queue->getProjection(), this, skins_[face].get(), 1);
    }
}

bool Nskybox::build(glrender::IRenderDevice* device) {
    // Tested before the release, so a list that does not name exactly six textures leaves the
    // earlier faces allocated, though they are not drawn while the rebuild is pending.
    if (textures_.size() != static_cast<size_t>(kFaceCount) || !device) return false;
    release(device);
    glrender::IShader* shader = device->AllocShader(nullptr);
    glrender::IShaderPass* pass = shader ? shader->AddPass() : nullptr;
    if (!pass) {
        if (shader) device->FreeShader(shader);
        return false;
    }
    // One stage that takes the texture as it is; the sky is drawn behind
    // everything, so it tests depth but never writes it.
    pass->desc.SetNumberStages(1);
    pass->desc.SetColorOp(0, glrender::TEXTUREOP_REPLACE, glrender::TEXTUREARG_TEXTURE,
                          glrender::TEXTUREARG_PREVIOUS, glrender::TEXTUREARG_NONE, 1);
    pass->desc.SetZTestEnable(true);
    pass->desc.SetZWriteEnable(false);
    // The skins name the shader, so its name must outlive a failed face.
    const std::string shaderName = shader->GetName();
    for (int32_t face = 0; face < kFaceCount; ++face) {
        if (!buildFace(device, face, shaderName.c_str())) {
            // If face 3 fails, the skin of face 0 already names the shader and release frees it.
            // If face 0 fails, no skin exists and release frees nothing, which is why the lookup
            // below is needed.
            release(device);
            // The shader goes too when no skin holds its name yet.
            if (glrender::IShader* left = device->LookupShader(shaderName.c_str())) device->FreeShader(left);
            return false;
        }
    }
    buildMeshes();
    return true;
}

// Gives the face its texture, map and skin. Until the skin is stored in skins_, release cannot
// reach the map and texture, so each failure on the way has to free them itself.
bool Nskybox::buildFace(glrender::IRenderDevice* device, int32_t face, const char* shaderName) {
    kernel::l3File* file = kernel::l3Kernel_OpenFile(textures_[static_cast<size_t>(face)].c_str(), kOpenFileRead);
    if (!file) return false;
    glrender::ITexture* texture = nullptr;
    {
        kernel::IRWopsVFS stream(file);
        texture = device->Create2DTexture(nullptr, &stream, kAnyImageCodec, false, false, false, true);
    }
    kernel::l3Kernel_CloseFile(file);
    if (!texture) return false;

    glrender::ITexMap* map = device->AllocTexMap(glrender::TEXMAP_NORMAL, nullptr);
    if (!map) {
        device->FreeTexture(texture);
        return false;
    }
    // Clamping keeps filtering at a face's border from blending in the opposite edge, which would
    // show as seams along the box.
    map->address[0] = map->address[1] = glrender::WRAP_CLAMPTOEDGE;
    map->filter[0] = glrender::FILTER_LINEAR_MIPMAP_LINEAR;
    map->filter[1] = glrender::FILTER_LINEAR;
    map->anisotropic = 1;
    map->SetTexture(texture);

    utils::AutoRef<Skin> skin(kernel::l3Kernel_CreateObject("Skin"));
    if (!skin) {
        device->FreeTexMap(map);
        device->FreeTexture(texture);
        return false;
    }
    skin->setShaderName(shaderName);
    skin->setTexMapGroupCount(1);
    glrender::TexMapGroup* group = skin->getTexMapGroup(0);
    if (!group) {
        device->FreeTexMap(map);
        device->FreeTexture(texture);
        return false;
    }
    group->SetlayerCount(1);
    group->SetLayerMap(0, map);
    // The skin was filled in by hand, so it is marked as loaded instead of being read from a file.
    skin->setState(kernel::vxRes::kStateLoaded);
    skins_[face] = skin;
    return true;
}

// The faces follow the order of the texture list: -z, +z, -x, +x, +y, -y. With bounds of 100, face
// 0 starts at (-100, 100, -100), goes down, across to x = 100 and up again. Its first corner has
// texture coordinate (0, 0), so v grows downwards. The fan turns the four corners into the
// triangles 0-1-2 and 0-2-3.
void Nskybox::buildMeshes() {
    const float x = bounds_.m[0], y = bounds_.m[1], z = bounds_.m[2];
    // Each face wound counter-clockwise as seen from the inside.
    const vec3 corners[kFaceCount][4] = {
        {{-x, y, -z}, {-x, -y, -z}, {x, -y, -z}, {x, y, -z}},
        {{x, y, z}, {x, -y, z}, {-x, -y, z}, {-x, y, z}},
        {{-x, y, z}, {-x, -y, z}, {-x, -y, -z}, {-x, y, -z}},
        {{x, y, -z}, {x, -y, -z}, {x, -y, z}, {x, y, z}},
        {{-x, y, z}, {-x, y, -z}, {x, y, -z}, {x, y, z}},
        {{-x, -y, -z}, {-x, -y, z}, {x, -y, z}, {x, -y, -z}},
    };
    const float uv[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    for (int32_t face = 0; face < kFaceCount; ++face) {
        auto mesh = std::make_unique<RenderDatas>();
        mesh->useSeparatePositions();
        mesh->format = glrender::kStreamPosition | glrender::TexCoordMask(0, 2);
        mesh->indexed = false;
        mesh->primitiveType = glrender::PRIM_TRIANGLE_FAN;
        mesh->primitiveCount = 2;
        for (int32_t k = 0; k < 4; ++k) {
            mesh->addVertex(corners[face][k]);
            mesh->addTexCoord(0, uv[k][0], uv[k][1]);
        }
        meshes_[face] = std::move(mesh);
    }
}

// Can run on a partly built or empty box, since missing skins are skipped. Without a device the
// references are still dropped, but no device object is freed.
void Nskybox::release(glrender::IRenderDevice* device) {
    for (auto& skin : skins_) {
        if (skin && device) {
            // The six skins share one shader: the first frees it, the rest
            // find it gone.
            if (glrender::IShader* shader = device->LookupShader(skin->getShaderName())) device->FreeShader(shader);
            glrender::TexMapGroup* group = skin->getTexMapGroup(0);
            if (glrender::ITexMap* map = group ? group->GetLayer(0) : nullptr) {
                // Read before the map is freed, because the texture is reached only through it.
                glrender::ITexture* texture = map->GetTexture();
                device->FreeTexMap(map);
                if (texture) device->FreeTexture(texture);
            }
        }
        skin = nullptr;
    }
    for (auto& mesh : meshes_) mesh.reset();
}

// Saving leaves out values equal to the defaults recorded here, so a new node has to start with
// the same ones or a reload would change it.
Nskybox::Nskybox_ScriptInterface::Nskybox_ScriptInterface()
    : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    addAttribute(new PersistentAttribAccessor<Nskybox, const std::vector<std::string>&>(
        "textures", &Nskybox::setTextures, &Nskybox::getTextures, std::vector<std::string>()));
    addAttribute(new PersistentAttribAccessor<Nskybox, const vec3&>("bounds", &Nskybox::setBounds,
                                                                    &Nskybox::getBounds, vec3(100, 100, 100)));
}

Nskybox::Nskybox_ScriptInterface* Nskybox::Nskybox_ScriptInterface::instance() {
    static Nskybox_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
