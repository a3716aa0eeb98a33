/*
 * Draws a private scene with its own camera once the shader it is attached to has been drawn, and
 * answers whether a shader or pass is blended. The constructor creates the scene root and gives it
 * to the camera; each draw then culls from that root and renders. Device state is saved before the
 * draw and put back after it.
 */
#include "engine/scene/cameras/RenderCallbackCamera.h"

#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/material/IShader.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

namespace {

bool (*g_passBlended)(Pass2*) = nullptr;

}  // namespace

// The first pass alone decides; alpha on later passes has no effect on the answer.
bool RenderCallback::isShaderBlended(glrender::IShader* shader) {
    if (!shader || shader->GetPassCount() == 0) return false;
    glrender::IShaderPass* first = shader->GetPass(0);
    return first && first->desc.GetAlphaEnable();
}

// Until setPassBlendedQuery has installed a function, every pass counts as not blended.
bool RenderCallback::isPassBlended(Pass2* pass) { return pass && g_passBlended ? g_passBlended(pass) : false; }

void RenderCallback::setPassBlendedQuery(bool (*query)(Pass2*)) { g_passBlended = query; }

RenderCallbackCamera::RenderCallbackCamera() {
    root_.reset(dynamic_cast<Ntransform*>(kernel::l3Kernel_CreateObject("Ntransform")));
    camera_.setSceneRoot(root_.get());
}

RenderCallbackCamera::~RenderCallbackCamera() = default;

void RenderCallbackCamera::afterShaderDraw(Node*, glrender::IRenderDevice* device, glrender::IShader*) {
    if (!device) return;
    device->PushMatrix(0);
    device->PushMatrix(2);
    int32_t viewport[4] = {0, 0, 0, 0};
    device->GetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    camera_.resetQueue();
    // Read before the override, so that the outer scene gets its own ambient colour back after the
    // private one is rendered.
    const uint32_t ambient = device->GetAmbientColor();
    device->SetAmbientColor(0xddddddddu, true);
    camera_.cullInto(root_.get(), device);
    camera_.render(device);
    device->SetAmbientColor(ambient, true);
    device->PopMatrix(0);
    device->PopMatrix(2);
    device->SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

}  // namespace vexel::engine
