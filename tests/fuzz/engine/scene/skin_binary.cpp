// Compiled skins from outside (downloaded game files and skins embedded in
// model files): the binary body and the embedded record, read through a
// render device that keeps its texture maps. A record that reads must leave
// the stream inside its bytes; one that does not leaves no skin behind.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/scene/skins/Skin.h"
#include "kernel/util/StreamBuffer.h"
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/FuzzRenderDevice.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::FuzzRenderDevice* fuzzDevice = fuzzing::fuzzRenderDevice();
    if (size == 0) return 0;
    const bool embedded = (data[0] & 1) != 0;
    std::vector<char> bytes(data + 1, data + size);
    kernel::StreamBuffer stream;
    stream.data = bytes.data();
    stream.size = static_cast<uint32_t>(bytes.size());
    if (embedded) {
        utils::AutoRef<engine::Skin> out;
        const bool read = engine::readEmbeddedSkin(out, &stream);
        if (read != static_cast<bool>(out) || stream.position > stream.size) std::abort();
        if (!read && stream.position != 0) std::abort();
        if (out) out->renameObject("");
    } else {
        utils::AutoRef<engine::Skin> skin(kernel::l3Kernel_CreateObject("Skin"));
        const bool read = skin->readBinary(&stream);
        if (!read && skin->getTexMapGroupCount() != 0) std::abort();
        if (stream.position > stream.size) std::abort();
    }
    fuzzDevice->forgetMaps();
    return 0;
}
