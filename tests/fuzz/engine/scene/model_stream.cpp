// Model files from outside (downloaded with the game data): a static or a
// key-frame model read from memory. A read either fails leaving the stream
// at its start and the model as it was, or succeeds; what was read writes
// out and reads back to the same bytes, and the drawable's builds from it
// (indexed or plain, with faces checked against their lists) keep every
// index inside the arrays they build.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/models/CoreDrawable.h"
#include "engine/scene/models/ModelFiles.h"
#include "kernel/util/StreamBuffer.h"
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/support/MemoryFile.h"

using namespace vexel;
using namespace vexel::engine;

namespace {

using ferro::test::MemoryFile;

template <class Model>
std::string writeOut(const Model& model) {
    MemoryFile file;
    if (!model.write(&file)) std::abort();
    return file.bytes;
}

template <class Model>
void check(const uint8_t* data, size_t size) {
    std::vector<char> bytes(data, data + size);
    kernel::StreamBuffer stream;
    stream.data = bytes.data();
    stream.size = static_cast<uint32_t>(bytes.size());
    Model model;
    model.records.push_back({{7, 7, 7, 7}});
    if (!model.load(&stream)) {
        if (stream.position != 0 || model.records.size() != 1 || !model.meshes.empty()) std::abort();
        return;
    }
    if (stream.position > stream.size) std::abort();
    const std::string first = writeOut(model);
    std::string copy = first;
    kernel::StreamBuffer again;
    again.data = copy.data();
    again.size = static_cast<uint32_t>(copy.size());
    Model reread;
    if (!reread.load(&again) || again.position != again.size || writeOut(reread) != first) std::abort();

    CoreDrawable::Parsed parsed;
    buildModelGroups(model, parsed);
    for (const CoreDrawable::GroupArrays& group : parsed.groups) {
        for (uint16_t index : group.indices)
            if (index >= group.positions.size()) std::abort();
        if (!group.normals.empty() && group.normals.size() != group.positions.size()) std::abort();
        if (!group.unit0.empty() && group.unit0.size() != group.positions.size()) std::abort();
        if (!group.unit1.empty() && group.unit1.size() != group.positions.size()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size == 0) return 0;
    // The first byte chooses the model kind.
    if (data[0] & 1)
        check<KeyframeModel>(data + 1, size - 1);
    else
        check<SimpleModel>(data + 1, size - 1);
    return 0;
}
