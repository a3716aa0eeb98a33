#pragma once
// The render device of the skin fuzz targets: it keeps its texture maps in a
// real manager and makes no textures; registered once as "$RenderDevice"
// together with the render and material classes.
#include <memory>

#include "engine/scene/Skin2.h"
#include "glrender/device/RenderGL.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/texture/ITexMap.h"
#include "kernel/KernelApi.h"
#include "kernel/KernelServer.h"
#include "kernel/ObjectFactory.h"
#include "kernel/ScriptInterface.h"

namespace fuzzing {

class SkinFuzzDevice : public vexel::glrender::IGLDevice {
public:
    using ITexture = vexel::glrender::ITexture;
    using ITexMap = vexel::glrender::ITexMap;
    ITexture* CreateTextureFromDesc(const char*, const vexel::glrender::TextureDesc&) override { return nullptr; }
    ITexture* LookupTexture(const char*) override { return nullptr; }
    ITexMap* AllocTexMap(int32_t kind, const char* name) override { return maps->AllocTexMap(kind, name); }
    ITexMap* LookupTexMap(const char* name) override { return maps->FindTexMap(name); }
    void FreeTexMap(ITexMap* map) override { maps->RemoveTexMap(map); }
    // Drops every map made by the last input.
    void forgetMaps() { maps = std::make_unique<vexel::glrender::ITexMapManager>(this); }

    std::unique_ptr<vexel::glrender::ITexMapManager> maps = std::make_unique<vexel::glrender::ITexMapManager>(this);
};

inline SkinFuzzDevice* skinFuzzDevice() {
    using namespace vexel;
    static SkinFuzzDevice* made = [] {
        kernel::l3Kernel_GetServer();
        glrender::RegisterRenderClasses();
        engine::registerMaterialClasses();
        kernel::l3ObjectFactory::installed()->registerClass(
            "SkinFuzzDevice", [] { return static_cast<kernel::l3Object*>(new SkinFuzzDevice); },
            [](kernel::l3Object* o) { delete o; }, kernel::l3Object_ScriptInterface::instance());
        auto* d = dynamic_cast<SkinFuzzDevice*>(kernel::l3Kernel_CreateObject("SkinFuzzDevice", "$RenderDevice"));
        d->retain();
        return d;
    }();
    return made;
}

}  // namespace fuzzing
