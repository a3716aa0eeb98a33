// GPU program files from outside (game data, downloads): the input is a
// program's Lua file, loaded as the Direct3D 9 device loads it ("vexel_load"
// .gpuprogram2 filled in by the script), so its source is compiled (HLSL)
// or assembled; there is no device, so no shader is made. What the script
// chose is then compiled or assembled again here and the resulting code
// goes through the decoder the device's shader creation uses. Both HLSL
// compiles take the client's own path: the layer's contained compile
// worker, whose faults come back as compile errors. A budget of Lua
// instructions bounds the script; nothing crashes whatever it chose.
#include "tests/fuzz/EngineFuzzClasses.h"
#include "tests/fuzz/FuzzFiles.h"
#include "tests/fuzz/FuzzLua.h"
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "glrender/d3d9/GPUProgram2.h"
#include "glrender/device/RenderGL.h"
#include "platform/mesa/D3D9Internal.h"

using namespace vexel;

namespace {

// The program's code as the device's shader creation reads it: a blob of
// the HLSL compiler, else assembled bytecode. The code buffer is copied
// with an end token and a NUL behind it, as every code the layer's own
// compilers hand out ends.
void decode(platform::ID3DXBuffer* code) {
    std::vector<uint32_t> words((code->GetBufferSize() + 3) / 4 + 2, 0);
    std::memcpy(words.data(), code->GetBufferPointer(), code->GetBufferSize());
    words[words.size() - 2] = 0x0000FFFFu;
    platform::ShaderBlob blob;
    std::string error;
    if (!platform::decodeShaderBlob(words.data(), blob)) platform::translateBytecode(words.data(), blob, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        fuzzing::engineFuzzLua();
        glrender::RegisterRenderClasses();
        fuzzing::fuzzHostFolder("/fuzzgpu");
        fuzzing::keepLiveObjects();
        return true;
    }();
    (void)ready;
    fuzzing::resetLuaBudget();
    const std::string path = fuzzing::writeFuzzFile("/fuzzgpu", "program.lua", data, size);
    utils::AutoRef<kernel::l3Resource> resource(
        kernel::l3Kernel_LoadResource("D3D9_GPUProgram2", path.c_str(), false, 0, true));
    auto* program = dynamic_cast<glrender::D3D9_GPUProgram2*>(resource.get());
    if (program && !program->source.empty()) {
        std::vector<platform::D3DXMACRO> macros;
        for (const auto& [name, value] : program->GetMacros()) macros.push_back({name.c_str(), value.c_str()});
        macros.push_back({nullptr, nullptr});
        platform::ID3DXBuffer *code = nullptr, *errors = nullptr;
        platform::ID3DXConstantTable* table = nullptr;
        if (program->syntaxCode == "hlsl") {
            platform::D3DXCompileShader(program->source.c_str(), uint32_t(program->source.size()), macros.data(),
                                        nullptr, program->entry.c_str(), program->profile.c_str(), 0, &code,
                                        &errors, &table);
        } else if (program->syntaxCode == "asm") {
            platform::D3DXAssembleShader(program->source.c_str(), uint32_t(program->source.size()), macros.data(),
                                         nullptr, 0, &code, &errors);
        }
        if (code) {
            decode(code);
            code->Release();
        }
        if (errors) errors->Release();
        if (table) table->Release();
    }
    resource = nullptr;
    fuzzing::destroyObjectsOfThisInput();
    lua_settop(fuzzing::engineFuzzLua(), 0);
    return 0;
}
