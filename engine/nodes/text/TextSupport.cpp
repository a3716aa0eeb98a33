/*
 * Holds the font lookup hook, finds the render device by name and makes the skins for glyph pages.
 * Skins are shared by object name: the first request builds one and later requests get that same
 * object.
 */
#include "engine/nodes/text/TextSupport.h"

#include "glrender/device/IRenderDevice.h"
#include "glrender/texture/TexMapGroup.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

namespace {
TextFontLookup g_fontLookup = nullptr;
}

void setTextFontLookup(TextFontLookup lookup) { g_fontLookup = lookup; }

basic::FontHandle* lookupTextFont(const char* name) { return g_fontLookup ? g_fontLookup(name) : nullptr; }

glrender::IRenderDevice* findNamedRenderDevice() {
    return dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
}

utils::AutoRef<Skin> findOrMakeGlyphSkin(const char* skinName, const char* texMapName, const char* shaderName) {
    // An existing skin is returned as it stands; the texture map and shader names passed along are
    // then ignored.
    if (Skin* found = dynamic_cast<Skin*>(kernel::l3Kernel_FindObject(skinName))) return utils::AutoRef<Skin>(found);
    utils::AutoRef<Skin> skin(dynamic_cast<Skin*>(kernel::l3Kernel_CreateObject("Skin", skinName)));
    if (!skin) return skin;
    skin->setShaderName(shaderName);
    skin->setTexMapGroupCount(1);
    if (glrender::TexMapGroup* group = skin->getTexMapGroup(0)) {
        group->SetlayerCount(1);
        group->Setlayer(0, texMapName);
    }
    // Filled in by hand, so it is marked loaded here.
    skin->setState(kernel::vxRes::kStateLoaded);
    return skin;
}

}  // namespace vexel::engine
