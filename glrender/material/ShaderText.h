#pragma once
// The shader text ("!!L3CS"): a named shader, the vertex streams it
// declares and one or more passes, each with a States block of render-state
// statements and an optional Stages block of texture-stage statements.
//
// ParseShaderText reads a text into a ShaderDescription; the whole text is
// accepted before anything is converted, so a text that fails changes
// nothing. ShaderDescription::WriteText writes the text back.
//
// Errors go to the kernel log as "Shader parser: Error parsing script at
// line N(...)." lines. Each parse owns its scanner, so nothing carries over
// from one text to the next.
#include <cstdint>
#include <string>

#include "glrender/material/ShaderPassDesc.h"

namespace vexel::kernel {
class l3File;
struct StreamBuffer;
}  // namespace vexel::kernel

namespace vexel::glrender {

struct ShaderDescription {
    ShaderDescription() = default;
    ShaderDescription(const ShaderDescription&) = delete;
    ShaderDescription& operator=(const ShaderDescription&) = delete;
    ~ShaderDescription();

    char* name = nullptr;
    int32_t dynamicStreams = 0;  // 0 "StreamStatic", 1 "StreamDynamic"
    int32_t passCount = 0;
    ShaderPassDesc* passes = nullptr;  // owned array of passCount entries

    void SetName(const char* value);
    // Replaces the passes with count default descriptions.
    void ResetPasses(int32_t count);

    // The text into dst (capacity bytes, truncated and zero-terminated; dst
    // may be null). The result is the length of the whole text plus one.
    int WriteText(char* dst, int capacity) const;
    std::string Text() const;

    // The header of a shader's binary form: the name as a string item, then
    // dynamicStreams and passCount.
    bool WriteHeader(kernel::l3File* file) const;
    static bool SeekHeader(kernel::StreamBuffer* stream);
};

// Reads a shader text into out (its name, stream kind and passes) and
// stores the line the text ends on through lastLine when that is not null.
// On failure out is unchanged, the error is logged and, when errorLine is
// not null, the line of the error is stored there.
bool ParseShaderText(const char* text, ShaderDescription& out, int32_t* errorLine, int32_t* lastLine = nullptr);

}  // namespace vexel::glrender
