#pragma once
// GPU programs: vertex or pixel shader programs as kernel resources. The
// file is a Lua script that reaches the program through the load table
// ("vexel_load".gpuprogram2) and fills in its kind, language ("hlsl" or
// "asm"), profile, entry point and source, and declares macros and
// constants; the Direct3D 9 program then compiles or assembles the source
// and creates the device shader on the main thread. The OpenGL device draws
// with fixed-function state only: its programs never finish loading.
#include <cstdint>
#include <map>
#include <string>

#include "kernel/server/Resource.h"
#include "platform/D3D9.h"

namespace vexel::glrender {

class ID3D9Device;

struct GPUConstantDef {
    int32_t kind = -1;
    std::string definition;
    int32_t definitionCount = 0;
    uint32_t asmRegister = 0;
};

class GPUProgram2 : public kernel::l3Resource {
public:
    bool canLoadInBackground() override { return true; }

    virtual void addMacro(const char* name, const char* value);
    virtual void SetInt(const char* name, int32_t value);
    virtual void SetIntArray(const char* name, const int32_t* values, uint32_t count);
    virtual void SetFloat(const char* name, float value);
    virtual void SetFloatArray(const char* name, const float* values, uint32_t count);
    virtual void SetMatrix(const char* name, const float* matrix);
    virtual void SetMatrixArray(const char* name, const float* matrices, uint32_t count);
    // Loaded, without failure, and usable for drawing.
    virtual bool isReady();

    // Declarations made by the script; a later one replaces an earlier one.
    void addConstantDef(const char* name, int32_t kind, const char* definition, int32_t count, uint32_t reg);

    int32_t type = 0;  // 0 vertex program, any other value pixel program
    std::string syntaxCode, profile, entry, source;
    std::map<std::string, GPUConstantDef> constants;

    static const char* scriptClassName() { return "GPUProgram2"; }
};

class D3D9_GPUProgram2 : public GPUProgram2 {
public:
    ~D3D9_GPUProgram2() override;
    bool finish() override { return loadToDevice(); }
    // Also needs its device shader.
    bool isReady() override;

    void addMacro(const char* name, const char* value) override;
    void SetInt(const char* name, int32_t value) override;
    void SetIntArray(const char* name, const int32_t* values, uint32_t count) override;
    void SetFloat(const char* name, float value) override;
    void SetFloatArray(const char* name, const float* values, uint32_t count) override;
    void SetMatrix(const char* name, const float* matrix) override;
    void SetMatrixArray(const char* name, const float* matrices, uint32_t count) override;

    // Runs the script, compiles and creates the device shader.
    bool loadToDevice();

    platform::IDirect3DVertexShader9* GetVertexShader() const { return vertexShader; }
    platform::IDirect3DPixelShader9* GetPixelShader() const { return pixelShader; }
    platform::ID3DXConstantTable* GetConstantTable() const { return constantTable; }
    // The float register of the pixel-centre constant of a wrapped vertex
    // program (PixelCentreWrap.h), -1 for a program compiled as written.
    int32_t GetPixelCentreRegister() const { return pixelCentreRegister; }
    const std::map<std::string, std::string>& GetMacros() const { return macros; }

    static const char* scriptClassName() { return "D3D9_GPUProgram2"; }

private:
    bool pixel() const { return type != 0; }
    // Writes float registers from a number of values, four a register, the
    // last one padded with zeros.
    void writeRegisters(uint32_t first, const float* values, uint32_t count);
    void writeIntRegisters(uint32_t first, const int32_t* values, uint32_t count);
    const GPUConstantDef* constant(const char* name) const;

    ID3D9Device* device = nullptr;
    std::map<std::string, std::string> macros;
    platform::IDirect3DVertexShader9* vertexShader = nullptr;
    platform::IDirect3DPixelShader9* pixelShader = nullptr;
    platform::ID3DXConstantTable* constantTable = nullptr;
    int32_t pixelCentreRegister = -1;
};

class OGL_GPUProgram2 : public GPUProgram2 {
public:
    bool finish() override;
    // The OpenGL device draws with fixed-function state only.
    bool isReady() override { return false; }
    static const char* scriptClassName() { return "OGL_GPUProgram2"; }
};

// The script classes "GPUProgram2", "D3D9_GPUProgram2", "OGL_GPUProgram2"
// (once per process).
void RegisterGPUProgramLua();

}  // namespace vexel::glrender
