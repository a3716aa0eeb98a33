// GPU program files from outside (game data, downloads): the input is a
// program's Lua file, loaded as the Direct3D 9 device loads it ("vexel_load"
// .gpuprogram2 filled in by the script), so its source is compiled (HLSL)
// or assembled; there is no device of the engine, so the loader makes no
// shader. What the script chose is then compiled or assembled again here,
// the resulting code goes through the decoder the device's shader creation
// uses, and a shader made from it draws one quad on a small layer device,
// so the driver's compile and link of the translated program are fuzzed
// too. Both HLSL compiles take the client's own path: the layer's
// contained compile worker, whose faults come back as compile errors. A
// budget of Lua instructions bounds the script; nothing crashes whatever it
// chose.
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
#include "platform/D3D9.h"
#include "platform/Window.h"
#include "platform/mesa/D3D9Internal.h"
#include "tests/support/D3D9QuadVertices.h"

using namespace vexel;

namespace {

// The program's code as the device's shader creation reads it: a blob of
// the HLSL compiler, else assembled bytecode. False when neither reads it;
// else `pixel` says which stage the code is for.
bool decode(const std::vector<uint32_t>& words, bool& pixel) {
    platform::ShaderBlob blob;
    std::string error;
    if (!platform::decodeShaderBlob(words.data(), blob) && !platform::translateBytecode(words.data(), blob, error))
        return false;
    pixel = blob.pixel;
    return true;
}

// The layer device the programs draw on: 8 x 8 pixels on a headless
// window (when the replay made no windows of another kind before), with a
// quad's vertices set, made once.
platform::IDirect3DDevice9* drawDevice() {
    using namespace platform;
    static IDirect3DDevice9* device = []() -> IDirect3DDevice9* {
        selectWindowBackend(WindowBackend::Headless);
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        const HWND window = createWindow(0, "STATIC", "gpu program", WS_POPUP, 0, 0, 8, 8, 0);
        if (!d3d || !window) return nullptr;
        D3DPRESENT_PARAMETERS params{};
        params.BackBufferWidth = 8;
        params.BackBufferHeight = 8;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.BackBufferCount = 1;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.hDeviceWindow = window;
        params.Windowed = 1;
        IDirect3DDevice9* made = nullptr;
        if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &made) != D3D_OK)
            return nullptr;
        IDirect3DVertexBuffer9* buffer = nullptr;
        void* data = nullptr;
        if (made->CreateVertexBuffer(sizeof ferro::test::kQuadStrip, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr) != D3D_OK ||
            buffer->Lock(0, 0, &data, 0) != D3D_OK)
            return nullptr;
        std::memcpy(data, ferro::test::kQuadStrip, sizeof ferro::test::kQuadStrip);
        buffer->Unlock();
        IDirect3DVertexDeclaration9* declaration = nullptr;
        if (made->CreateVertexDeclaration(ferro::test::kQuadElements, &declaration) != D3D_OK) return nullptr;
        made->SetVertexDeclaration(declaration);
        made->SetStreamSource(0, buffer, 0, sizeof(ferro::test::QuadVertex));
        made->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        made->SetRenderState(D3DRS_LIGHTING, 0);
        declaration->Release();  // the device holds both
        buffer->Release();
        return made;
    }();
    return device;
}

// One draw of the quad with a shader made from the code, then the shader
// unbound and released.
void draw(const std::vector<uint32_t>& words, bool pixel) {
    using namespace platform;
    IDirect3DDevice9* device = drawDevice();
    if (!device) return;
    IDirect3DVertexShader9* vertex = nullptr;
    IDirect3DPixelShader9* fragment = nullptr;
    if ((pixel ? device->CreatePixelShader(words.data(), &fragment)
               : device->CreateVertexShader(words.data(), &vertex)) != D3D_OK)
        return;
    device->SetPixelShader(fragment);
    device->SetVertexShader(vertex);
    device->BeginScene();
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    device->EndScene();
    device->Present(nullptr, nullptr, 0, nullptr);
    device->SetPixelShader(nullptr);
    device->SetVertexShader(nullptr);
    if (fragment) fragment->Release();
    if (vertex) vertex->Release();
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
            // Copied with an end token and a NUL behind it, as every code
            // the layer's own compilers hand out ends.
            std::vector<uint32_t> words((code->GetBufferSize() + 3) / 4 + 2, 0);
            std::memcpy(words.data(), code->GetBufferPointer(), code->GetBufferSize());
            words[words.size() - 2] = 0x0000FFFFu;
            bool pixel = false;
            if (decode(words, pixel)) draw(words, pixel);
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
