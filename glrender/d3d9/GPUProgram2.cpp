/*
 * Loads shader programs that are described by Lua scripts and feeds constants to the resulting
 * Direct3D 9 shaders. The script runs with the program placed in the load table, and its property
 * writes and declarations fill the fields that loadToDevice then compiles or assembles into a
 * vertex or pixel shader. Later the setters send values either through the constant table the
 * compiler made or, when there is none, to the registers the script declared. Both the shader kind
 * and the choice of setter calls follow the program's type, so the script must have set it before
 * compilation.
 */
#include "glrender/d3d9/GPUProgram2.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "glrender/d3d9/ID3D9Device.h"
#include "glrender/d3d9/PixelCentreWrap.h"
#include "kernel/luahost/LoadTable.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "library/luabind/luabind.h"
#include "vfs/FileStream.h"

namespace vexel::glrender {

using namespace platform;

// ---------------------------------------------------------------- base

void GPUProgram2::addMacro(const char*, const char*) {}
// The base setters drop their values. OGL_GPUProgram2 overrides none of them, so setting a
// constant on it has no effect.
void GPUProgram2::SetInt(const char*, int32_t) {}
void GPUProgram2::SetIntArray(const char*, const int32_t*, uint32_t) {}
void GPUProgram2::SetFloat(const char*, float) {}
void GPUProgram2::SetFloatArray(const char*, const float*, uint32_t) {}
void GPUProgram2::SetMatrix(const char*, const float*) {}
void GPUProgram2::SetMatrixArray(const char*, const float*, uint32_t) {}

// The order matters: the failure flag is read after ensureLoaded has returned, so it covers a load
// done by that call.
bool GPUProgram2::isReady() { return ensureLoaded() && !isLoadFailed(); }

// The whole entry is replaced, so declaring a name again keeps nothing of the earlier kind, text,
// count or register. A null name is ignored and a null definition is kept as empty text.
void GPUProgram2::addConstantDef(const char* name, int32_t kind, const char* definition, int32_t count,
                                 uint32_t reg) {
    if (!name) return;
    constants[name] = GPUConstantDef{kind, definition ? definition : "", count, reg};
}

// The stream is closed even though nothing is read from it; returning false reports the load as
// unsuccessful.
bool OGL_GPUProgram2::finish() {
    closeStream();
    return false;
}

// ---------------------------------------------------------------- script classes

namespace {

std::string getType(const GPUProgram2& p) { return std::to_string(p.type); }
int32_t getTypeNumber(const GPUProgram2& p) { return p.type; }
void setType(GPUProgram2& p, int32_t value) { p.type = value; }
// The getters return pointers into the program's own strings, which stay valid only until the
// string is next assigned or the program is destroyed. The setters turn null into empty text.
const char* getSyntax(const GPUProgram2& p) { return p.syntaxCode.c_str(); }
void setSyntax(GPUProgram2& p, const char* v) { p.syntaxCode = v ? v : ""; }
const char* getProfile(const GPUProgram2& p) { return p.profile.c_str(); }
void setProfile(GPUProgram2& p, const char* v) { p.profile = v ? v : ""; }
const char* getEntry(const GPUProgram2& p) { return p.entry.c_str(); }
void setEntry(GPUProgram2& p, const char* v) { p.entry = v ? v : ""; }
const char* getSource(const GPUProgram2& p) { return p.source.c_str(); }
void setSource(GPUProgram2& p, const char* v) { p.source = v ? v : ""; }

// The four script forms share one member function and fill what they lack with empty text or zero.
// For example addConstantAsm with name "c", kind 1 and register 12 stores kind 1, no definition,
// count 0 and register 12.
void addConstant(GPUProgram2& p, const char* name, int32_t kind) { p.addConstantDef(name, kind, "", 0, 0); }
void addConstantDef(GPUProgram2& p, const char* name, int32_t kind, const char* def, int32_t count) {
    p.addConstantDef(name, kind, def, count, 0);
}
void addConstantAsm(GPUProgram2& p, const char* name, int32_t kind, uint32_t reg) {
    p.addConstantDef(name, kind, "", 0, reg);
}
void addConstantAsmDef(GPUProgram2& p, const char* name, int32_t kind, const char* def, int32_t count, uint32_t reg) {
    p.addConstantDef(name, kind, def, count, reg);
}
// Goes through the virtual addMacro, so the Direct3D program keeps the macro while the base class
// ignores it.
void addMacroScript(GPUProgram2& p, const char* name, const char* value) { p.addMacro(name, value); }

}  // namespace

void RegisterGPUProgramLua() {
    static bool done = false;
    if (done) return;
    lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
    if (!L) return;
    // Set only once a Lua state has been found, so a call made before that registers nothing and a
    // later one can still succeed.
    done = true;
    using luabind::bases;
    using luabind::class_;
    (void)getType;
    // The base class comes first because the two derived classes name it in bases; through that
    // link a script can use the base properties and methods on a derived program.
    luabind::module(L)[(class_<GPUProgram2>("GPUProgram2")
                            .property("_nType", &getTypeNumber, &setType)
                            .property("_sSyntaxCode", &getSyntax, &setSyntax)
                            .property("_sProfile", &getProfile, &setProfile)
                            .property("_sEntry", &getEntry, &setEntry)
                            .property("_sSource", &getSource, &setSource)
                            .def("addConstant", &addConstant)
                            .def("addConstantDef", &addConstantDef)
                            .def("addConstantAsm", &addConstantAsm)
                            .def("addConstantAsmDef", &addConstantAsmDef)
                            .def("addMacro", &addMacroScript),
                        class_<D3D9_GPUProgram2, bases<GPUProgram2>>("D3D9_GPUProgram2"),
                        class_<OGL_GPUProgram2, bases<GPUProgram2>>("OGL_GPUProgram2"))];
}

// ---------------------------------------------------------------- Direct3D 9

bool D3D9_GPUProgram2::isReady() {
    // Only the shader matching the current type counts; a vertex shader does not make a pixel
    // program ready.
    return GPUProgram2::isReady() && (pixel() ? pixelShader != nullptr : vertexShader != nullptr);
}

D3D9_GPUProgram2::~D3D9_GPUProgram2() {
    if (vertexShader) vertexShader->Release();
    if (pixelShader) pixelShader->Release();
    if (constantTable) constantTable->Release();
}

// A null name is ignored, a null value defines the macro as empty, and a repeated name takes the
// latest value.
void D3D9_GPUProgram2::addMacro(const char* name, const char* value) {
    if (name) macros[name] = value ? value : "";
}

bool D3D9_GPUProgram2::loadToDevice() {
    kernel::FileStream* stream = getStream();
    if (!stream) return false;
    // The classes must be known to luabind before a program pointer can be stored in the load
    // table below.
    RegisterGPUProgramLua();
    std::string chunkName = std::string(getBaseDir()) + getPath();
    // Only the name given to Lua for the chunk is cut, to 260 characters; the stream is already
    // open and is not affected.
    if (chunkName.size() > 260) chunkName.resize(260);
    lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
    if (L) {
        // Stays false when the load table is not a table or the guarded call stops early. The
        // script is then not run, since it would have no program to fill in.
        bool prepared = false;
        kernel::guardedLuaCall("D3D9_GPUProgram2::loadToDevice", [&](lua_State*) {
            luabind::object table = engine::PrepareLoad();
            if (luabind::type(table) != LUA_TTABLE) return;
            table["gpuprogram2"] = this;
            prepared = true;
        });
        if (prepared) {
            kernel::l3Kernel_GetLuaManager()->DoBuffer(stream->GetBuffer(), stream->GetSize(), chunkName.c_str());
            // Clears the entry after the script, so that a later script does not find this program
            // in the table.
            kernel::guardedLuaCall("D3D9_GPUProgram2::loadToDevice", [&](lua_State*) {
                luabind::object table = engine::PrepareLoad();
                if (luabind::type(table) == LUA_TTABLE) table["gpuprogram2"] = luabind::object();
            });
        }
    }
    // The script text is read straight from the stream's buffer, so the stream can be closed only
    // after DoBuffer has returned.
    closeStream();

    // Nothing to compile: the script set no source, or its text begins with
    // a NUL byte (code pasted where text belongs), where the kept text
    // ends. Said like every other failed program, naming the file.
    if (source.empty()) {
        kernel::logError("[D3D9_GPUProgram2::loadToDevice](%s) no source to compile (empty, or it begins with a "
                         "NUL byte).\r\n",
                         getDisplayText());
        return false;
    }
    std::vector<D3DXMACRO> list;
    // The list holds pointers into the map's strings, not copies, so macros must not change until
    // the compiler has returned. D3DX finds the end of the list by the pair of nulls.
    for (const auto& [name, value] : macros) list.push_back({name.c_str(), value.c_str()});
    if (!list.empty()) list.push_back({nullptr, nullptr});
    const D3DXMACRO* defines = list.empty() ? nullptr : list.data();

    ID3DXBuffer *code = nullptr, *errors = nullptr;
    ID3DXConstantTable* table = nullptr;
    HRESULT hr = 0;
    // Reset on each load, so a program now compiled as written does not keep the register of an
    // earlier wrapped one.
    pixelCentreRegister = -1;
    bool wrappedEntry = false;
    if (syntaxCode == "hlsl") {
        // A vertex program's position goes through the wrapper that moves it
        // onto the device's pixel centres; a signature the wrapper does not
        // know, or a wrapper the compiler refuses, compiles as written.
        std::string wrapped, wrappedName;
        if (!pixel() && wrapVertexEntry(source, entry, wrapped, wrappedName)) {
            hr = D3DXCompileShader(wrapped.c_str(), uint32_t(wrapped.size()), defines, nullptr, wrappedName.c_str(),
                                   profile.c_str(), 0, &code, &errors, &table);
            wrappedEntry = hr >= 0;
            // Releases what the refused attempt produced before the second compile writes to the
            // same three pointers. Its messages are dropped, so any error logged below concerns
            // the script's own source.
            if (!wrappedEntry) {
                if (errors) errors->Release();
                if (table) table->Release();
                if (code) code->Release();
                errors = nullptr, table = nullptr, code = nullptr;
            }
        }
        if (!wrappedEntry) {
            hr = D3DXCompileShader(source.c_str(), uint32_t(source.size()), defines, nullptr, entry.c_str(),
                                   profile.c_str(), 0, &code, &errors, &table);
        }
    } else if (syntaxCode == "asm") {
        // Assembling yields no constant table, so table stays null and the setters fall back to
        // the declared registers.
        hr = D3DXAssembleShader(source.c_str(), uint32_t(source.size()), defines, nullptr, 0, &code, &errors);
    } else {
        kernel::logError("[D3D9_GPUProgram2::loadToDevice](%s), unsupported type = %s.\r\n", getDisplayText(),
                         syntaxCode.c_str());
        return false;
    }
    if (hr < 0) {
        if (errors) {
            kernel::logError("[D3D9_GPUProgram2::loadToDevice](%s)failed(%s), result = 0x%8X.\r\n", getDisplayText(),
                             static_cast<const char*>(errors->GetBufferPointer()), uint32_t(hr));
            errors->Release();
        } else {
            kernel::logError("[D3D9_GPUProgram2::loadToDevice](%s)failed(no error msg), result = 0x%8X.\r\n",
                             getDisplayText(), uint32_t(hr));
        }
        if (table) table->Release();
        return false;
    }
    // A successful compile can also return a message buffer, for instance with warnings, and it
    // needs releasing too.
    if (errors) errors->Release();
    if (constantTable) constantTable->Release();
    // Takes over the compiler's reference to the table. For assembled code this stores null, which
    // is what selects the register path in the setters.
    constantTable = table;
    if (wrappedEntry && table) {
        D3DXCONSTANT_DESC desc{};
        uint32_t count = 1;
        const D3DXHANDLE handle = table->GetConstantByName(nullptr, kPixelCentreConstant);
        // The register stays -1 when the compiled program does not list the constant.
        if (handle && table->GetConstantDesc(handle, &desc, &count) >= 0) pixelCentreRegister = int32_t(desc.RegisterIndex);
    }
    // Looked up once and kept, because the setters need the same device for every later write.
    if (!device) device = dynamic_cast<ID3D9Device*>(kernel::l3Kernel_FindObject("$RenderDevice"));
    IDirect3DDevice9* dev = device ? device->GetD3DDevice() : nullptr;
    // Starts as a failure, so a missing device is logged and returned like a refused shader.
    HRESULT created = D3DERR_INVALIDCALL;
    if (dev) {
        const auto* function = static_cast<const uint32_t*>(code->GetBufferPointer());
        if (pixel()) {
            // A reload replaces the shader. The pointer is cleared first, so a failed creation
            // leaves null and isReady answers false.
            if (pixelShader) pixelShader->Release();
            pixelShader = nullptr;
            created = dev->CreatePixelShader(function, &pixelShader);
            if (created == D3D_OK) nameD3D9Shader(pixelShader, getDisplayText());
        } else {
            if (vertexShader) vertexShader->Release();
            vertexShader = nullptr;
            created = dev->CreateVertexShader(function, &vertexShader);
            if (created == D3D_OK) nameD3D9Shader(vertexShader, getDisplayText());
        }
    }
    // The device keeps its own copy of the byte code, so the buffer is released whether or not
    // creation worked.
    code->Release();
    if (created != D3D_OK) {
        kernel::logError("[D3D9_GPUProgram2::loadToDevice](%s) CreateShader failed, result=0x%8X.\r\n",
                         getDisplayText(), uint32_t(created));
        if (created == D3DERR_INVALIDCALL) kernel::logError("D3DERR_INVALIDCALL\r\n");
        if (created == D3DERR_OUTOFVIDEOMEMORY) kernel::logError("D3DERR_OUTOFVIDEOMEMORY\r\n");
    }
    return created == D3D_OK;
}

// Null stands for both a null name and an undeclared one. The pointer leads into the map and stays
// valid while that entry exists.
const GPUConstantDef* D3D9_GPUProgram2::constant(const char* name) const {
    if (!name) return nullptr;
    const auto found = constants.find(name);
    return found == constants.end() ? nullptr : &found->second;
}

// Six values written from register 10 put the first four in register 10 and the last two in
// register 11, followed by two zeros. Without the min, the last copy would read past the caller's
// array.
void D3D9_GPUProgram2::writeRegisters(uint32_t first, const float* values, uint32_t count) {
    IDirect3DDevice9* dev = device ? device->GetD3DDevice() : nullptr;
    if (!dev || !values) return;
    for (uint32_t i = 0; i < count; i += 4) {
        float reg[4] = {0, 0, 0, 0};
        std::memcpy(reg, values + i, sizeof(float) * std::min(4u, count - i));
        pixel() ? dev->SetPixelShaderConstantF(first + i / 4, reg, 1) : dev->SetVertexShaderConstantF(first + i / 4, reg, 1);
    }
}

void D3D9_GPUProgram2::writeIntRegisters(uint32_t first, const int32_t* values, uint32_t count) {
    IDirect3DDevice9* dev = device ? device->GetD3DDevice() : nullptr;
    if (!dev || !values) return;
    for (uint32_t i = 0; i < count; i += 4) {
        int32_t reg[4] = {0, 0, 0, 0};
        std::memcpy(reg, values + i, sizeof(int32_t) * std::min(4u, count - i));
        pixel() ? dev->SetPixelShaderConstantI(first + i / 4, reg, 1) : dev->SetVertexShaderConstantI(first + i / 4, reg, 1);
    }
}

void D3D9_GPUProgram2::SetInt(const char* name, int32_t value) { SetIntArray(name, &value, 1); }

// A compiled program finds the constant by name in its table; an assembled one uses the register
// from the script and ignores names the script did not declare. ensureLoaded comes first because
// loading is what fills in the table and the device.
void D3D9_GPUProgram2::SetIntArray(const char* name, const int32_t* values, uint32_t count) {
    if (!ensureLoaded()) return;
    IDirect3DDevice9* dev = device ? device->GetD3DDevice() : nullptr;
    if (constantTable) {
        if (dev) constantTable->SetIntArray(dev, name, values, count);
    } else if (const GPUConstantDef* c = constant(name)) {
        writeIntRegisters(c->asmRegister, values, count);
    }
}

void D3D9_GPUProgram2::SetFloat(const char* name, float value) { SetFloatArray(name, &value, 1); }

void D3D9_GPUProgram2::SetFloatArray(const char* name, const float* values, uint32_t count) {
    if (!ensureLoaded()) return;
    IDirect3DDevice9* dev = device ? device->GetD3DDevice() : nullptr;
    if (constantTable) {
        if (dev) constantTable->SetFloatArray(dev, name, values, count);
    } else if (const GPUConstantDef* c = constant(name)) {
        writeRegisters(c->asmRegister, values, count);
    }
}

void D3D9_GPUProgram2::SetMatrix(const char* name, const float* matrix) { SetMatrixArray(name, matrix, 1); }

void D3D9_GPUProgram2::SetMatrixArray(const char* name, const float* matrices, uint32_t count) {
    if (!ensureLoaded() || !matrices) return;
    IDirect3DDevice9* dev = device ? device->GetD3DDevice() : nullptr;
    if (constantTable) {
        if (dev) constantTable->SetMatrixArray(dev, name, reinterpret_cast<const D3DMATRIX*>(matrices), count);
    } else if (const GPUConstantDef* c = constant(name)) {
        // A matrix is 16 floats and so takes four registers. Two matrices declared at register 4
        // make 32 floats and fill registers 4 to 11, in the order they lie in memory.
        writeRegisters(c->asmRegister, matrices, count * 16);
    }
}

}  // namespace vexel::glrender
