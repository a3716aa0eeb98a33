// Pass descriptions and shaders in their binary form, as skin files carry
// them: the input is read as a run of pass records, and skipped as a stored
// shader. Nothing may read outside the input, and a record that reads must
// skip the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "glrender/material/IShader.h"
#include "glrender/material/ShaderPassDesc.h"
#include "kernel/util/StreamBuffer.h"
#include "platform/DebugOutput.h"
#include "tests/fuzz/FuzzQuiet.h"

using vexel::glrender::ShaderPassDesc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    // An exact-size copy, so any over-read is caught.
    std::vector<char> bytes(data, data + size);
    vexel::kernel::StreamBuffer stream;
    stream.data = bytes.data();
    stream.size = static_cast<uint32_t>(bytes.size());
    vexel::kernel::StreamBuffer skipped = stream;
    ShaderPassDesc desc;
    while (!stream.IsEOF()) {
        const uint32_t start = stream.position;
        if (!desc.read(&stream)) break;
        skipped.position = start;
        if (!ShaderPassDesc::seek(&skipped) || skipped.position != stream.position) std::abort();
    }
    vexel::kernel::StreamBuffer shader = stream;
    shader.position = 0;
    vexel::glrender::IShader::seek(&shader);
    if (shader.position > shader.size) std::abort();
    return 0;
}
