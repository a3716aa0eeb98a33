// Skin texts from outside: whatever the text holds, the parse ends with an
// answer (never the process), and a failed parse leaves the next one as it
// would be on a fresh start.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzQuiet.h"
#include "engine/scene/Skin.h"
#include "engine/scene/Skin2.h"
#include "engine/scene/SkinParser.h"
#include "glrender/device/RenderGL.h"
#include "glrender/gl/IGLDevice.h"
#include "kernel/KernelApi.h"
#include "kernel/KernelServer.h"
#include "kernel/ObjectFactory.h"
#include "kernel/ScriptInterface.h"

using namespace vexel;

namespace {

// The skins' texture maps live in the manager held here, so a name allocated during one parse can
// be found again by a later lookup. Textures are never available.
class FuzzDevice : public glrender::IGLDevice {
public:
    glrender::ITexture* CreateTextureFromDesc(const char*, const glrender::TextureDesc&) override { return nullptr; }
    glrender::ITexture* LookupTexture(const char*) override { return nullptr; }
    glrender::ITexMap* AllocTexMap(int32_t kind, const char* name) override { return maps->AllocTexMap(kind, name); }
    glrender::ITexMap* LookupTexMap(const char* name) override { return maps->FindTexMap(name); }
    void FreeTexMap(glrender::ITexMap* map) override { maps->RemoveTexMap(map); }

    std::unique_ptr<glrender::ITexMapManager> maps = std::make_unique<glrender::ITexMapManager>(this);
};

// Built on first use and then shared by all inputs. The factory must know the class before the
// object can be created by its name, and the retained reference is kept for good.
FuzzDevice* device() {
    static FuzzDevice* made = [] {
        kernel::l3Kernel_GetServer();
        glrender::RegisterRenderClasses();
        engine::registerMaterialClasses();
        kernel::l3ObjectFactory::installed()->registerClass(
            "FuzzDevice", [] { return static_cast<kernel::l3Object*>(new FuzzDevice); },
            [](kernel::l3Object* o) { delete o; }, kernel::l3Object_ScriptInterface::instance());
        auto* d = dynamic_cast<FuzzDevice*>(kernel::l3Kernel_CreateObject("FuzzDevice", "$RenderDevice"));
        d->retain();
        return d;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    FuzzDevice* fuzzDevice = device();
    // The parser is given no length, so the copy supplies the closing zero. A zero byte inside the
    // input ends the text early: of "ab", zero, "cd" only "ab" is seen.
    const std::string text(reinterpret_cast<const char*>(data), size);
    utils::AutoRef<engine::Skin> skin(kernel::l3Kernel_CreateObject("Skin"));
    int32_t line = 0;
    // A failed parse must report a line counted from 1. As line starts at 0, a failure that never
    // sets it also aborts.
    if (!engine::parseSkinText(skin.get(), text.c_str(), &line, "/fuzz/") && line < 1) std::abort();
    // The next parse starts fresh whatever the last one did.
    utils::AutoRef<engine::Skin> next(kernel::l3Kernel_CreateObject("Skin"));
    // This fixed text must parse whatever came before, into a new skin, so only state kept outside
    // the skin could spoil it. Null is passed because no line number is wanted.
    if (!engine::parseSkinText(next.get(), "!!L3SKIN Skin { shader = \"s\" }", nullptr, "")) std::abort();
    // Drops the manager that served both parses, so map names do not carry over to the next input.
    fuzzDevice->maps = std::make_unique<glrender::ITexMapManager>(fuzzDevice);
    return 0;
}
