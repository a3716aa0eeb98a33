/*
 * Keeps a shader's pass list, writes it as text, skips its stored form, registers shaders by name
 * and builds a shader from parsed text. Pass objects come from the device and go back to it, so
 * deleting a shader calls into the device, which must still be able to destroy passes at that
 * moment. Loading parses into a local description first, then allocates an empty shader and copies
 * each parsed pass into a device pass. While a shader is in use its passes hold the descriptions;
 * the shader's own description gets copies only for the duration of GetText.
 */
#include "glrender/material/IShader.h"

#include <cstdint>

#include "glrender/device/IRenderDevice.h"
#include "glrender/material/BinaryRecord.h"
#include "kernel/runtime/Log.h"

namespace vexel::glrender {

void IShaderPass::EndPass() {
    device->SetLightingEnable(savedLighting, false);
    device->SetFogEnable(savedFog, false);
    // The flags are read again here, so they must not change between BeginPass and EndPass;
    // otherwise the fog colour could stay overridden or be set from a value that was not saved for
    // this pass.
    if (!desc.noFog && desc.overrideFogColor) {
        device->SetFogColor(savedFogColor[0], savedFogColor[1], savedFogColor[2], savedFogColor[3], false);
    }
    device->ActivateTextureLayer(0);
    device->SetStateDirty(false);
}

namespace {
// Pointers appear in the messages as eight hex digits.
unsigned pointerBits(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

// ---- IShader ----

IShader::IShader(const char* name, IRenderDevice* owner) : device(owner) { description.SetName(name); }

// Virtual calls made from a destructor resolve to this class, so a derived shader's overrides of
// the removal methods do not run here.
IShader::~IShader() { RemoveAllPasses(); }

int IShader::SetDevice(IRenderDevice* owner) {
    device = owner;
    for (IShaderPass* pass : passes) pass->SetDevice(owner);
    return static_cast<int>(passes.size());
}

IShaderPass* IShader::AddPass() {
    IShaderPass* pass = device != nullptr ? device->CreateShaderPass() : nullptr;
    // A null pass is not appended, which lets the loops over the list use its entries unchecked.
    if (pass != nullptr) passes.push_back(pass);
    return pass;
}

bool IShader::validIndex(int index, const char* operation) const {
    if (index >= 0 && index < static_cast<int>(passes.size())) return true;
    kernel::logInfo2("[IShader::%s] Invalid pass index: %d.\n", operation, index);
    return false;
}

void IShader::RemovePass(int index) {
    if (!validIndex(index, "RemovePass")) return;
    IShaderPass* pass = passes[static_cast<size_t>(index)];
    // The entry leaves the list before the device destroys the pass, so the list does not hold a
    // dangling pointer during that call.
    passes.erase(passes.begin() + index);
    if (device != nullptr) device->DestroyShaderPass(pass);
}

void IShader::RemoveAllPasses() {
    while (!passes.empty()) RemovePass(static_cast<int>(passes.size()) - 1);
}

IShaderPass* IShader::GetPass(int index) {
    return validIndex(index, "GetPass") ? passes[static_cast<size_t>(index)] : nullptr;
}

int IShader::GetText(char* dst, int capacity) {
    // The description is borrowed as scratch space: sized to the live passes, filled from them,
    // written out and emptied again. The text therefore reflects the passes as they are now, and
    // the call modifies the shader although it only reports on it.
    description.ResetPasses(static_cast<int32_t>(passes.size()));
    for (size_t i = 0; i < passes.size(); ++i) description.passes[i].CopyFrom(passes[i]->desc);
    const int length = description.WriteText(dst, capacity);
    description.ResetPasses(0);
    return length;
}

void IShader::SetTexMapGroup(int index, TexMapGroup* group) {
    if (validIndex(index, "SetTexMapGroup")) passes[static_cast<size_t>(index)]->texMapGroup = group;
}

TexMapGroup* IShader::GetTexMapGroup(int index) {
    return validIndex(index, "GetTexMapGroup") ? passes[static_cast<size_t>(index)]->texMapGroup : nullptr;
}

bool IShader::seek(kernel::StreamBuffer* stream) {
    // The reader advances the stream's own position, so the pass and header seeks below continue
    // right after the count. A count of 0 goes straight to the header.
    RecordReader in(stream);
    int32_t count = 0;
    if (!in.i32(count, "pass count") || count < 0) {
        kernel::logInfo2("[IShader::seek] Truncated or corrupt record (pass count).\n");
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (!ShaderPassDesc::seek(stream)) return false;
    }
    return ShaderDescription::SeekHeader(stream);
}

// ---- IShaderManager ----

IShaderManager::~IShaderManager() {
    // Each shader hands its passes back through its device, so the registry has to be destroyed
    // while that device still works.
    for (auto& [name, shader] : shaders_) delete shader;
    shaders_.clear();
}

IShader* IShaderManager::AllocShader(const char* name) {
    if (name == nullptr) {
        kernel::logInfo2("[IShaderManager::AllocShader] Invalid arguments: 0x%08X.\n", pointerBits(name));
        return nullptr;
    }
    // Tested before the shader is created, because emplace would keep the existing entry and leave
    // the new shader without an owner.
    if (shaders_.count(name) != 0) {
        kernel::logInfo2("[IShaderManager::AllocShader] Shader <%s> already exists.\n", name);
        return nullptr;
    }
    auto* shader = new IShader(name, device_);
    shaders_.emplace(name, shader);
    return shader;
}

IShader* IShaderManager::LookupShader(const char* name) {
    if (name == nullptr) {
        kernel::logInfo2("[IShaderManager::LookupShader] Invalid arguments: 0x%08X.\n", pointerBits(name));
        return nullptr;
    }
    const auto it = shaders_.find(name);
    return it != shaders_.end() ? it->second : nullptr;
}

void IShaderManager::FreeShader(IShader* shader) {
    if (shader == nullptr) {
        kernel::logInfo2("[IShaderManager::FreeShader] Invalid arguments: 0x%08X.\n", pointerBits(shader));
        return;
    }
    // GetName returns a pointer taken from the shader's description, so the text is copied before
    // the delete for the lookup that follows.
    const std::string name = shader->GetName() != nullptr ? shader->GetName() : "";
    delete shader;
    // Only the entry that is this shader goes.
    const auto it = shaders_.find(name);
    // A shader created outside the registry can share its name with a registered one; comparing
    // the pointers keeps the registered entry in place.
    if (it != shaders_.end() && it->second == shader) shaders_.erase(it);
}

// ---- Loading a shader text ----

IShader* LoadShaderText(IRenderDevice* device, const char* text, int32_t* errorLine) {
    if (device == nullptr || text == nullptr) return nullptr;
    ShaderDescription parsed;
    int32_t lastLine = 1;
    // Parsing fills only the local description, so a syntax error leaves nothing registered with
    // the device.
    if (!ParseShaderText(text, parsed, errorLine, &lastLine)) return nullptr;
    // The name is looked up here, ahead of allocation, so that the message can give the script
    // line.
    if (device->LookupShader(parsed.name) != nullptr) {
        kernel::logInfo2("Shader parser: Error parsing script at line %d(%s).\n", lastLine, "Shader already exists.\n");
        return nullptr;
    }
    IShader* shader = device->AllocShader(parsed.name);
    if (shader == nullptr) return nullptr;
    // The name was already set by the allocation and the passes are copied one by one below, which
    // leaves this setting to be carried over by hand.
    shader->description.dynamicStreams = parsed.dynamicStreams;
    for (int32_t i = 0; i < parsed.passCount; ++i) {
        IShaderPass* pass = shader->AddPass();
        if (pass == nullptr) {
            kernel::logInfo2("[IRenderDevice::LoadShader] Couldn't create pass %d of shader <%s>.\n", i, parsed.name);
            // Freeing undoes the partial load: if pass 2 of three cannot be made, passes 0 and 1
            // go with the shader.
            device->FreeShader(shader);
            return nullptr;
        }
        pass->desc.AssignAll(parsed.passes[i]);
    }
    return shader;
}

}  // namespace vexel::glrender
