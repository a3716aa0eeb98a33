// Texture-map records from outside (skin files, which may be downloaded):
// groups and maps of every kind with their embedded texture records, read
// through a render device that keeps its texture maps and can make no
// textures. A record that reads must skip over exactly the same bytes; one
// that does not leaves no map behind.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "glrender/texture/TexMapGroup.h"
#include "kernel/util/StreamBuffer.h"
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/FuzzRenderDevice.h"

using namespace vexel::glrender;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::FuzzRenderDevice* fuzzDevice = fuzzing::fuzzRenderDevice();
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
    fuzzDevice->forgetMaps();
    return 0;
}
