// Shader texts from outside: every input is parsed; a text that parses is
// written back, and the written text must parse again to the same number of
// passes (the writer only emits what the reader accepts).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "glrender/material/ShaderText.h"
#include "platform/DebugOutput.h"
#include "tests/fuzz/FuzzQuiet.h"

using vexel::glrender::ParseShaderText;
using vexel::glrender::ShaderDescription;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    ShaderDescription shader;
    int32_t line = 0;
    if (!ParseShaderText(text.c_str(), shader, &line)) return 0;
    const std::string written = shader.Text();
    ShaderDescription again;
    if (!ParseShaderText(written.c_str(), again, &line) || again.passCount != shader.passCount) std::abort();
    return 0;
}
