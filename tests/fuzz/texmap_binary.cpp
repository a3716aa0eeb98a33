// Texture-map records from outside (skin files, which may be downloaded):
// groups and maps of every kind with their embedded texture records, read
// through a render device that keeps its texture maps and can make no
// textures. A record that reads must skip over exactly the same bytes; one
// that does not leaves no map behind.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "FuzzQuiet.h"
#include "glrender/device/RenderGL.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/texture/TexMapGroup.h"
#include "kernel/KernelApi.h"
#include "kernel/KernelServer.h"
#include "kernel/ObjectFactory.h"
#include "kernel/ScriptInterface.h"
#include "kernel/StreamBuffer.h"

using namespace vexel::glrender;

namespace {

class FuzzDevice : public IGLDevice {
public:
    ITexture* CreateTextureFromDesc(const char*, const TextureDesc&) override { return nullptr; }
    ITexture* LookupTexture(const char*) override { return nullptr; }
    ITexMap* AllocTexMap(int32_t kind, const char* name) override { return maps->AllocTexMap(kind, name); }
    ITexMap* LookupTexMap(const char* name) override { return maps->FindTexMap(name); }
    void FreeTexMap(ITexMap* map) override { maps->RemoveTexMap(map); }

    std::unique_ptr<ITexMapManager> maps = std::make_unique<ITexMapManager>(this);
};

FuzzDevice* device() {
    static FuzzDevice* made = [] {
        vexel::kernel::l3Kernel_GetServer();
        RegisterRenderClasses();
        vexel::kernel::l3ObjectFactory::installed()->registerClass(
            "FuzzDevice", [] { return static_cast<vexel::kernel::l3Object*>(new FuzzDevice); },
            [](vexel::kernel::l3Object* o) { delete o; }, vexel::kernel::l3Object_ScriptInterface::instance());
        auto* d = dynamic_cast<FuzzDevice*>(vexel::kernel::l3Kernel_CreateObject("FuzzDevice", "$RenderDevice"));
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
    // The first byte picks a group or a run of maps.
    const bool group = (data[0] & 1) != 0;
    std::vector<char> bytes(data + 1, data + size);
    vexel::kernel::StreamBuffer stream;
    stream.data = bytes.data();
    stream.size = static_cast<uint32_t>(bytes.size());
    vexel::kernel::StreamBuffer skip = stream;
    if (group) {
        TexMapGroup* read = ReadTexMapGroup(&stream, "/fuzz", 0);
        const bool skipped = TexMapGroup::seek(&skip);
        if (read != nullptr) {
            if (!skipped || skip.position != stream.position) std::abort();
            read->retain();
            read->release();
        }
    } else {
        for (int i = 0; i < 8; ++i) {
            const size_t before = fuzzDevice->maps->GetTexMapCount();
            skip.position = stream.position;
            ITexMap* map = ReadTexMap(&stream, "/fuzz", 0);
            const bool skipped = SkipTexMap(&skip);
            if (map == nullptr) {
                if (fuzzDevice->maps->GetTexMapCount() != before) std::abort();
                break;
            }
            if (!skipped || skip.position != stream.position) std::abort();
        }
    }
    fuzzDevice->maps = std::make_unique<ITexMapManager>(fuzzDevice);
    return 0;
}
