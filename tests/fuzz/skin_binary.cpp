// Compiled skins from outside (downloaded game files and skins embedded in
// model files): the binary body and the embedded record, read through a
// render device that keeps its texture maps. A record that reads must leave
// the stream inside its bytes; one that does not leaves no skin behind.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FuzzQuiet.h"
#include "engine/scene/Skin.h"
#include "engine/scene/Skin2.h"
#include "glrender/device/RenderGL.h"
#include "glrender/gl/IGLDevice.h"
#include "kernel/KernelApi.h"
#include "kernel/KernelServer.h"
#include "kernel/ObjectFactory.h"
#include "kernel/ScriptInterface.h"
#include "kernel/StreamBuffer.h"

using namespace vexel;

namespace {

// Every texture request is answered with null, while texture maps are really made, found by name
// and removed, all through the one manager in maps.
class FuzzDevice : public glrender::IGLDevice {
public:
    glrender::ITexture* CreateTextureFromDesc(const char*, const glrender::TextureDesc&) override { return nullptr; }
    glrender::ITexture* LookupTexture(const char*) override { return nullptr; }
    glrender::ITexMap* AllocTexMap(int32_t kind, const char* name) override { return maps->AllocTexMap(kind, name); }
    glrender::ITexMap* LookupTexMap(const char* name) override { return maps->FindTexMap(name); }
    void FreeTexMap(glrender::ITexMap* map) override { maps->RemoveTexMap(map); }

    std::unique_ptr<glrender::ITexMapManager> maps = std::make_unique<glrender::ITexMapManager>(this);
};

FuzzDevice* device() {
    // The lambda runs once, on the first input. Classes are registered before the device is
    // created by name, and the retain is never matched by a release, so one device serves all
    // inputs.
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
    if (size == 0) return 0;
    // Only the lowest bit counts: 0x03 picks the embedded record, 0x02 the plain body. The stream
    // then gets size - 1 bytes, borrowed from the vector.
    const bool embedded = (data[0] & 1) != 0;
    std::vector<char> bytes(data + 1, data + size);
    kernel::StreamBuffer stream;
    stream.data = bytes.data();
    stream.size = static_cast<uint32_t>(bytes.size());
    if (embedded) {
        utils::AutoRef<engine::Skin> out;
        const bool read = engine::readEmbeddedSkin(out, &stream);
        // The result and the reference must agree, and a position equal to the size is allowed:
        // all bytes were used.
        if (read != static_cast<bool>(out) || stream.position > stream.size) std::abort();
        // A refused embedded record must also put the stream back at its start.
        if (!read && stream.position != 0) std::abort();
        if (out) out->renameObject("");
    } else {
        utils::AutoRef<engine::Skin> skin(kernel::l3Kernel_CreateObject("Skin"));
        const bool read = skin->readBinary(&stream);
        // The skin exists before the read here, so a failure is judged by its groups: none may
        // remain.
        if (!read && skin->getTexMapGroupCount() != 0) std::abort();
        if (stream.position > stream.size) std::abort();
    }
    // Done after the branches, whose skin references have ended by now, so the next input finds no
    // maps of this one.
    fuzzDevice->maps = std::make_unique<glrender::ITexMapManager>(fuzzDevice);
    return 0;
}
