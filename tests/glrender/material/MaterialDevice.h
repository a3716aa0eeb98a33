#pragma once
// The OpenGL device with a shader manager, recording passes and an
// in-memory texture table in place of the texture layer; it runs without a
// GL context.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../RenderTestSupport.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/material/IShader.h"
#include "glrender/material/TextureScript.h"
#include "kernel/objects/ScriptInterface.h"

namespace ferro::test {

class MaterialDevice : public vexel::glrender::IGLDevice {
public:
    class Pass : public vexel::glrender::IShaderPass {
    public:
        using IShaderPass::IShaderPass;
        bool Prepare() override { return true; }
        void EndPass() override {}
        int32_t GetSubPassCount() override { return 1; }
        bool BeginPass(int32_t, int32_t) override { return true; }
    };

    // What CreateTextureFromDesc was handed.
    struct Created {
        std::string name;
        uint32_t present;
        // -1 when the description gave no type; fileType below does the same when there are no
        // files.
        int32_t type;
        std::string file;
        int32_t fileType;
    };

    MaterialDevice() : shaders(this) {}

    // Passes are named "1", "2" and so on, so entries in destroyed can be matched to them. A
    // refused pass uses up no number.
    vexel::glrender::IShaderPass* CreateShaderPass() override {
        if (refusePasses) return nullptr;
        auto* pass = new Pass(this);
        pass->desc.SetName(std::to_string(++passSerial).c_str());
        return pass;
    }
    void DestroyShaderPass(vexel::glrender::IShaderPass* pass) override {
        // The name is copied before the delete; a pass without one is logged as an empty string.
        destroyed.push_back(pass->GetName() ? pass->GetName() : "");
        delete pass;
    }
    vexel::glrender::IShader* AllocShader(const char* name) override { return shaders.AllocShader(name); }
    vexel::glrender::IShader* LookupShader(const char* name) override { return shaders.LookupShader(name); }
    void FreeShader(vexel::glrender::IShader* shader) override { shaders.FreeShader(shader); }
    vexel::glrender::IShader* LoadShader(const char* text, int32_t* errorLine) override {
        return vexel::glrender::LoadShaderText(this, text, errorLine);
    }

    vexel::glrender::ITexture* LookupTexture(const char* name) override {
        const auto it = textures.find(name);
        return it != textures.end() ? token(it->second) : nullptr;
    }
    vexel::glrender::ITexture* CreateTextureFromDesc(const char* name,
                                                     const vexel::glrender::TextureDesc& desc) override {
        // Optional parts of the description arrive as pointers, so each is tested before it is
        // read. Only the first file entry is kept.
        created.push_back({name, desc.present, desc.type ? *desc.type : -1, desc.files ? desc.files->file : "",
                           desc.files ? desc.files->fileType : -1});
        // The index is the log's size after the push, so the first texture gets 1. Creating a name
        // again gives it a new address and a second log entry.
        textures[name] = static_cast<int>(created.size());
        return token(textures[name]);
    }
    // Textures are opaque here: a distinct address per texture.
    vexel::glrender::ITexture* token(int index) {
        // The address serves only for comparison and must not be dereferenced as a texture. The
        // index has to stay below 64, the size of tokens.
        return reinterpret_cast<vexel::glrender::ITexture*>(&tokens[static_cast<size_t>(index)]);
    }

    // Set by a test to make CreateShaderPass return null.
    bool refusePasses = false;
    int passSerial = 0;
    std::vector<std::string> destroyed;
    std::map<std::string, int> textures;
    std::vector<Created> created;
    char tokens[64] = {};
    // Last, so that it goes first: its shaders hand their passes back to
    // the members above.
    vexel::glrender::IShaderManager shaders;
};

class MaterialDeviceTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        factory.registerClass(
            "MaterialDevice", [] { return static_cast<vexel::kernel::l3Object*>(new MaterialDevice); },
            [](vexel::kernel::l3Object* o) { delete o; }, vexel::kernel::l3Object_ScriptInterface::instance());
        // The factory returns the base type; a failed creation or cast leaves null, which the
        // assert below catches.
        device.reset(dynamic_cast<MaterialDevice*>(factory.createObject("MaterialDevice")));
        ASSERT_TRUE(device);
    }
    void TearDown() override {
        // Goes before the base TearDown, so the device is let go while the base fixture is still
        // set up.
        device.reset();
        RenderTest::TearDown();
    }

    vexel::utils::AutoRef<MaterialDevice> device;
};

}  // namespace ferro::test
