#pragma once
// Shared pieces of the material tests: a render device without a context
// that keeps texture maps in a real manager and records texture creations
// and the state calls of a pass, registered as "$RenderDevice".
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "engine/scene/Skin.h"
#include "engine/scene/Skin2.h"
#include "glrender/device/RenderGL.h"
#include "glrender/material/TextureScript.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapText.h"
#include "glrender/texture/TexMaps.h"
#include "kernel/LogCapture.h"

namespace ferro::test {

// A texture the device hands out by name; ready unless told otherwise.
class NamedTexture : public glrender::ITexture {
public:
    explicit NamedTexture(const std::string& n) { SetName(n.c_str()); }
    bool LoadTexImage(const void*, int32_t, int32_t, int32_t, int32_t) override { return true; }
    bool LoadTexImageFromDDS(const void*, uint32_t) override { return true; }
    bool UpdateTexImage(ITexture*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
        return false;
    }
    bool UpdateTexImage(const void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
        return false;
    }
    bool CopyTexImage(int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
    bool CopySubTexImage(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
    bool GetTexImage(int32_t&, int32_t&, int32_t&, const void*&) override { return false; }
    bool GetTexImage(int32_t, void*, int32_t) override { return false; }
    void SetFilter(int32_t, int32_t) override {}
    void SetWrapping(int32_t, int32_t) override {}
    bool Bind() override { return true; }
    bool UpdateTexImageColor(ITexture*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const float*,
                             bool) override {
        return false;
    }
    bool ReadDepthData(void*, int32_t&, int32_t&, int32_t&) override { return false; }
};

class MaterialDevice : public RecordingDevice {
public:
    glrender::ITexMap* AllocTexMap(int32_t kind, const char* name) override { return maps->AllocTexMap(kind, name); }
    glrender::ITexMap* LookupTexMap(const char* name) override { return maps->FindTexMap(name); }
    void FreeTexMap(glrender::ITexMap* map) override { maps->RemoveTexMap(map); }
    glrender::ITexMap* LoadTexMap(const char* text, int32_t* line) override {
        return glrender::LoadTexMapText(this, text, line);
    }
    glrender::ITexture* LookupTexture(const char* name) override {
        auto found = textures.find(name ? name : "");
        return found == textures.end() ? nullptr : found->second.get();
    }
    glrender::ITexture* CreateTextureFromDesc(const char* name, const glrender::TextureDesc& desc) override {
        created.push_back(name ? name : "");
        createdFiles.push_back(desc.files ? (desc.files->kind == glrender::TextureFiles::kFaces
                                                 ? desc.files->faceFiles[0]
                                                 : desc.files->file)
                                          : std::string());
        if (failCreation) return nullptr;
        return addTexture(name ? name : "");
    }
    // The device owns its textures; the extra reference keeps the holders'
    // releases from ever destroying one.
    glrender::ITexture* addTexture(const std::string& name) {
        auto& slot = textures[name];
        if (!slot) {
            slot = std::make_unique<NamedTexture>(name);
            slot->retain();
        }
        return slot.get();
    }
    void ReleaseTexture(glrender::ITexture*) override { ++released; }

    std::unique_ptr<glrender::ITexMapManager> maps = std::make_unique<glrender::ITexMapManager>(this);
    std::map<std::string, std::unique_ptr<NamedTexture>> textures;
    std::vector<std::string> created, createdFiles;
    bool failCreation = false;
    int released = 0;
};

class MaterialTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        glrender::RegisterRenderClasses();
        registerMaterialClasses();
        kernel::l3ObjectFactory::installed()->registerClass(
            "MaterialDevice", [] { return static_cast<kernel::l3Object*>(new MaterialDevice); },
            [](kernel::l3Object* o) { delete o; }, kernel::l3Object_ScriptInterface::instance());
        device = utils::AutoRef<MaterialDevice>(kernel::l3Kernel_CreateObject("MaterialDevice", "$RenderDevice"));
        ASSERT_TRUE(device);
    }
    void TearDown() override {
        device = nullptr;
        SceneTest::TearDown();
    }

    utils::AutoRef<MaterialDevice> device;
};

}  // namespace ferro::test
