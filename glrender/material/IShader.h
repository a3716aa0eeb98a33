#pragma once
// Shaders: a named, ordered list of render passes. Each pass carries a pass
// description and a texture-map group and is drawn by the pass class of the
// active device, so passes are created and destroyed by the device
// (CreateShaderPass / DestroyShaderPass). Each device owns one
// IShaderManager, the registry of its shaders by name, and forwards shader
// allocation, lookup and release to it. Render thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "glrender/material/ShaderPassDesc.h"
#include "glrender/material/ShaderText.h"

namespace vexel::kernel {
struct StreamBuffer;
}

namespace vexel::glrender {

class IRenderDevice;
class TexMapGroup;

class IShaderPass {
public:
    explicit IShaderPass(IRenderDevice* owner) : device(owner) {}
    virtual ~IShaderPass() = default;
    IShaderPass(const IShaderPass&) = delete;
    IShaderPass& operator=(const IShaderPass&) = delete;

    virtual void SetDevice(IRenderDevice* owner) { device = owner; }
    virtual void SetName(const char* name) { desc.SetName(name); }
    virtual const char* GetName() { return desc.GetName(); }
    // Builds what the device pass derives from the description.
    virtual bool Prepare() = 0;
    // Restores the device states the pass changed: lighting, fog and the fog
    // colour saved by BeginPass, then texture layer 0 active and the device's
    // state clean.
    virtual void EndPass();
    // How many times the geometry is drawn for this pass.
    virtual int32_t GetSubPassCount() = 0;
    // Applies the pass before drawing: index is the pass's place in its
    // shader, startTime (ms) goes to the texture maps.
    virtual bool BeginPass(int32_t index, int32_t startTime) = 0;

    IRenderDevice* device;  // not owned
    ShaderPassDesc desc;
    TexMapGroup* texMapGroup = nullptr;  // not owned
    // The device pass must rebuild what it derives from desc.
    bool rebuild = true;

protected:
    // What BeginPass found before it changed them, for EndPass.
    bool savedLighting = false;
    bool savedFog = false;
    float savedFogColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

class IShader {
public:
    IShader(const char* name, IRenderDevice* device);
    // Removes every pass as RemoveAllPasses does.
    virtual ~IShader();
    IShader(const IShader&) = delete;
    IShader& operator=(const IShader&) = delete;

    // Stores the device and hands it to every pass; the number of passes.
    virtual int SetDevice(IRenderDevice* device);
    virtual const char* GetName() { return description.name; }
    // A new pass from the device, appended; null when the device made none.
    virtual IShaderPass* AddPass();
    virtual void RemovePass(int index);
    // Last pass first.
    virtual void RemoveAllPasses();
    virtual int GetPassCount() { return static_cast<int>(passes.size()); }
    virtual IShaderPass* GetPass(int index);
    // The shader text into dst (see ShaderDescription::WriteText): the
    // length of the whole text plus one.
    virtual int GetText(char* dst, int capacity);
    virtual void SetTexMapGroup(int index, TexMapGroup* group);
    virtual TexMapGroup* GetTexMapGroup(int index);

    // Skips a shader stored in its binary form: the pass count, the passes
    // and the description header.
    static bool seek(kernel::StreamBuffer* stream);

    IRenderDevice* device;  // not owned
    std::vector<IShaderPass*> passes;  // destroyed through the device
    // name is the shader's name; passCount and passes are only filled while
    // the text is written.
    ShaderDescription description;

private:
    bool validIndex(int index, const char* operation) const;
};

class IShaderManager {
public:
    explicit IShaderManager(IRenderDevice* device) : device_(device) {}
    // Destroys every shader still registered.
    virtual ~IShaderManager();
    IShaderManager(const IShaderManager&) = delete;
    IShaderManager& operator=(const IShaderManager&) = delete;

    // A new empty shader under the name; null for a null or taken name.
    virtual IShader* AllocShader(const char* name);
    virtual IShader* LookupShader(const char* name);
    // Destroys the shader and drops its entry (when the entry is this
    // shader).
    virtual void FreeShader(IShader* shader);

    int GetShaderCount() const { return static_cast<int>(shaders_.size()); }

private:
    IRenderDevice* device_;  // not owned
    std::map<std::string, IShader*> shaders_;  // owned, by case-sensitive name
};

// The device side of loading a shader text: parses it, refuses a name the
// device already holds ("Shader already exists."), then allocates the
// shader through the device and fills one device pass per text pass. Null
// on any failure; errorLine receives the line of a parse error.
IShader* LoadShaderText(IRenderDevice* device, const char* text, int32_t* errorLine);

}  // namespace vexel::glrender
