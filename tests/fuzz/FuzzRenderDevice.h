#pragma once
// The one render device of the fuzz targets, registered as "$RenderDevice"
// together with the render and material classes. It keeps texture maps in a
// real manager and makes no textures. Every target that needs a device, or
// just an object of that name, uses this one: the targets replay one after
// another in one process, so a device of a target's own would clash with an
// earlier target's. The device is kept (keptObjects), so a target that
// destroys what an input left behind never destroys it.
#include <memory>

#include "FuzzKept.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/device/RenderGL.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/texture/ITexMap.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

namespace fuzzing {

class FuzzRenderDevice : public vexel::glrender::IGLDevice {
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

inline FuzzRenderDevice* fuzzRenderDevice() {
    using namespace vexel;
    static FuzzRenderDevice* made = [] {
        kernel::l3Kernel_GetServer();
        glrender::RegisterRenderClasses();
        engine::registerMaterialClasses();
        kernel::l3ObjectFactory::installed()->registerClass(
            "FuzzRenderDevice", [] { return static_cast<kernel::l3Object*>(new FuzzRenderDevice); },
            [](kernel::l3Object* o) { delete o; }, kernel::l3Object_ScriptInterface::instance());
        auto* d = dynamic_cast<FuzzRenderDevice*>(kernel::l3Kernel_CreateObject("FuzzRenderDevice", "$RenderDevice"));
        if (d == nullptr) std::abort();  // another object took the name: a target made a device of its own
        d->retain();
        keptObjects().insert(d);
        return d;
    }();
    return made;
}

}  // namespace fuzzing
