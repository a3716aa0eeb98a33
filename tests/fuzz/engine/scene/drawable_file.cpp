// Drawable files from outside: the optimised form ("OPT_PGS", with or
// without embedded skins) or a plain model stream, loaded from memory the
// way the resource does. Whatever the bytes, a load either fails keeping
// nothing or gives groups whose indices stay inside their vertices and
// whose vertex lists agree in length; tangent frames and the optimised
// writer then run on what was loaded, and what they write loads again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/scene/models/CoreDrawable.h"
#include "kernel/server/KernelApi.h"
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/FuzzRenderDevice.h"
#include "tests/support/MemoryFile.h"

using namespace vexel;
using namespace vexel::engine;

namespace {

using ferro::test::MemoryFile;

void checkGroups(const CoreDrawable& drawable) {
    for (const auto& group : drawable.groups) {
        const size_t vertices = group->positions.size();
        for (uint16_t index : group->indices)
            if (index >= vertices) std::abort();
        if (!group->normals.empty() && group->normals.size() != vertices) std::abort();
        for (int unit = 0; unit < 2; ++unit)
            if (!group->texCoords2[unit].empty() && group->texCoords2[unit].size() != vertices) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::FuzzRenderDevice* device = fuzzing::fuzzRenderDevice();
    static const bool registered = [] {
        registerDrawableClasses();
        return true;
    }();
    (void)registered;
    std::vector<char> bytes(data, data + size);
    {
        utils::AutoRef<CoreDrawable> drawable(kernel::l3Kernel_CreateObject("CoreDrawable"));
        if (!drawable) std::abort();
        if (!drawable->loadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
            if (drawable->getGroupCount() != 0) std::abort();
        } else {
            checkGroups(*drawable);
            for (int32_t g = 0; g < drawable->getGroupCount() && g < 4; ++g)
                if (!drawable->prepareTangentSpace(g)) std::abort();
            MemoryFile file;
            if (!drawable->writeOptimised(&file)) std::abort();
            utils::AutoRef<CoreDrawable> again(kernel::l3Kernel_CreateObject("CoreDrawable"));
            if (!again->loadFromMemory(file.bytes.data(), static_cast<uint32_t>(file.bytes.size())) ||
                again->getGroupCount() != drawable->getGroupCount())
                std::abort();
        }
        // Embedded skins are named objects: their names must not reach the
        // next input.
        std::vector<utils::AutoRef<Skin>> parts;
        drawable->bindSkins(nullptr, parts);
        for (auto& part : parts)
            if (part) part->renameObject("");
    }
    device->forgetMaps();
    return 0;
}
