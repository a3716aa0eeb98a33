/*
 * Lets material code run without a GPU and leaves a test something to compare. State calls made on
 * the device become short text lines appended to one list in the order they arrive, while lookups
 * answer from maps keyed by name. Textures and shaders enter those maps through the device's own
 * create and load calls, whereas programs and clip plane values have to be put there by the test.
 * The fixture registers the classes first, then creates the device under the name passes look it
 * up by, and at the end closes it before dropping its own reference.
 */
#pragma once
// Shared pieces of the material tests: a render device without a context
// that keeps texture maps in a real manager and records texture creations
// and the state calls of a pass, registered as "$RenderDevice".
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/device/RenderGL.h"
#include "glrender/material/TextureScript.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapText.h"
#include "glrender/texture/TexMaps.h"
#include "kernel/LogCapture.h"
#include "glrender/material/IShader.h"
#include "vfs/KernelFiles.h"
#include "tests/support/RefusingTexture.h"

namespace ferro::test {

// A texture the device hands out by name; ready unless told otherwise.
class NamedTexture : public RefusingTexture {
public:
    // The name set here is what BindTexture later prints, so a "bind" line identifies the texture.
    explicit NamedTexture(const std::string& n) { SetName(n.c_str()); }
    // Pixel data is ignored and success reported, so code that uploads an image carries on as if
    // it had worked.
    bool LoadTexImage(const void*, int32_t, int32_t, int32_t, int32_t) override { return true; }
    bool LoadTexImageFromDDS(const void*, uint32_t) override { return true; }
    bool Bind() override { return true; }
};

// A GPU program the device hands out by name; ready when told so. Records
// the parameters it is given.
class StandInProgram : public glrender::GPUProgram2 {
public:
    // False until a test sets the flag, which lets one program object play both the waiting and
    // the finished state.
    bool isReady() override { return ready; }
    void SetFloatArray(const char* name, const float* values, uint32_t count) override {
        // assign replaces what was there, so only the last values given under a name can be
        // checked, not how often they were set.
        floats[name].assign(values, values + count);
    }
    // Takes 16 floats from the pointer and shares the map with SetFloatArray, so a matrix and an
    // array under one name overwrite each other.
    void SetMatrix(const char* name, const float* matrix) override { floats[name].assign(matrix, matrix + 16); }
    bool ready = false;
    std::map<std::string, std::vector<float>> floats;
};

class MaterialDevice : public RecordingDevice {
public:
    glrender::ITexMap* AllocTexMap(int32_t kind, const char* name) override {
        // maps is null once Close has run; the check here and in the next two methods lets a late
        // call come back empty-handed instead of dereferencing it.
        return maps ? maps->AllocTexMap(kind, name) : nullptr;
    }
    glrender::ITexMap* LookupTexMap(const char* name) override { return maps ? maps->FindTexMap(name) : nullptr; }
    void FreeTexMap(glrender::ITexMap* map) override {
        if (maps) maps->RemoveTexMap(map);
    }
    // The maps hold the device: closing lets them go, as a real device's
    // close does, so the device goes with its last holder.
    void Close() override {
        maps.reset();
        RecordingDevice::Close();
    }
    glrender::ITexMap* LoadTexMap(const char* text, int32_t* line) override {
        return glrender::LoadTexMapText(this, text, line);
    }
    glrender::ITexture* LookupTexture(const char* name) override {
        // A null name is looked up as the empty string, since building a std::string from null is
        // undefined.
        auto found = textures.find(name ? name : "");
        return found == textures.end() ? nullptr : found->second.get();
    }
    glrender::ITexture* CreateTextureFromDesc(const char* name, const glrender::TextureDesc& desc) override {
        // Recorded before the failure switch is read, so refused creations are listed too.
        created.push_back(name ? name : "");
        // Exactly one entry is added per call, an empty one when there are no files, so created[i]
        // and createdFiles[i] describe the same call. A set of faces is represented by its first
        // file alone.
        createdFiles.push_back(desc.files ? (desc.files->kind == glrender::TextureFiles::kFaces
                                                 ? desc.files->faceFiles[0]
                                                 : desc.files->file)
                                          : std::string());
        // A refused creation adds nothing to textures, so a later LookupTexture under that name
        // does not find it either.
        if (failCreation) return nullptr;
        return addTexture(name ? name : "");
    }
    // The device owns its textures; the extra reference keeps the holders'
    // releases from ever destroying one.
    glrender::ITexture* addTexture(const std::string& name) {
        // Asking again for a known name returns the same object, so pointers handed out earlier
        // stay valid.
        auto& slot = textures[name];
        if (!slot) {
            slot = std::make_unique<NamedTexture>(name);
            slot->retain();
        }
        return slot.get();
    }
    // Releases are counted and nothing else: the texture stays in the map and can still be looked
    // up.
    void ReleaseTexture(glrender::ITexture*) override { ++released; }

    // The state calls of a pass, one line each.
    void note(const std::string& line) { calls.push_back(line); }
    static std::string b(bool v) { return v ? "1" : "0"; }
    // As in the other setters here, the trailing bool is left out of the line, so a test cannot
    // tell from calls how it was passed.
    void SetCullMode(int32_t m, bool) override { note("cull " + std::to_string(m)); }
    void SetFillMode(int32_t m, bool) override { note("fill " + std::to_string(m)); }
    void SetZWriteEnable(bool e, bool) override { note("zwrite " + b(e)); }
    void SetZTestEnable(bool e, bool) override { note("ztest " + b(e)); }
    void SetZFunc(int32_t f, bool) override { note("zfunc " + std::to_string(f)); }
    // std::to_string writes floats with six decimals, so an expected line for 0.5 reads "zbias
    // 0.500000". The alpha reference and the texture constant are printed the same way.
    void SetZBias(float v, bool) override { note("zbias " + std::to_string(v)); }
    void SetFogEnable(bool e, bool) override { note("fog " + b(e)); }
    void SetAlphaBlendEnable(bool e, bool) override { note("blend " + b(e)); }
    void SetBlendOp(int32_t op, bool) override { note("blendop " + std::to_string(op)); }
    void SetBlendFunc(int32_t s, int32_t d, bool) override {
        note("blendfunc " + std::to_string(s) + " " + std::to_string(d));
    }
    void SetAlphaTestEnable(bool e, bool) override { note("alphatest " + b(e)); }
    void SetAlphaFunc(int32_t f, float r, bool) override {
        note("alphafunc " + std::to_string(f) + " " + std::to_string(r));
    }
    void SetTextureConst(float r, float g, float bl, float a, bool) override {
        note("tconst " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(bl) + " " +
             std::to_string(a));
    }
    void ActivateTextureLayer(int32_t layer) override { note("layer " + std::to_string(layer)); }
    void SetTextureBlendColorOp(int32_t op, int32_t a1, int32_t a2, int32_t a3, float scale, bool) override {
        // The scale is cut to a whole number: 2.0 is written as 2, but 1.5 would appear as 1.
        note("colorop " + std::to_string(op) + " " + std::to_string(a1) + " " + std::to_string(a2) + " " +
             std::to_string(a3) + " " + std::to_string(static_cast<int>(scale)));
    }
    void SetTextureBlendAlphaOp(int32_t op, int32_t a1, int32_t a2, int32_t a3, float scale, bool) override {
        note("alphaop " + std::to_string(op) + " " + std::to_string(a1) + " " + std::to_string(a2) + " " +
             std::to_string(a3) + " " + std::to_string(static_cast<int>(scale)));
    }
    // Unbinding is visible as well: a null texture gives "bind none".
    void BindTexture(glrender::ITexture* t) override { note(std::string("bind ") + (t ? t->GetName() : "none")); }
    void SetTextureTransformFlags(int32_t layer, uint32_t flags) override {
        note("ttflags " + std::to_string(layer) + " " + std::to_string(flags));
    }
    void SetTextureGenMode(int32_t c, int32_t mode, bool) override {
        note("genmode " + std::to_string(c) + " " + std::to_string(mode));
    }
    void EnableTextureGen(int32_t c, bool e, bool) override { note("gen " + std::to_string(c) + " " + b(e)); }
    void SetBumpMapping_HeightMapPara(float, float, float, float, float, float) override { note("bump"); }
    // The texture itself is not in the line, nor is it for wrapping and filtering below; the lines
    // show the setting and not what it was applied to.
    void EnableAnisotropicFilter(glrender::ITexture*, bool e, bool) override { note("aniso " + b(e)); }
    void SetTextureWrapping(glrender::ITexture*, int32_t axis, int32_t mode, bool) override {
        note("wrap " + std::to_string(axis) + " " + std::to_string(mode));
    }
    void SetTextureFilter(glrender::ITexture*, int32_t which, int32_t mode, bool) override {
        note("filter " + std::to_string(which) + " " + std::to_string(mode));
    }
    void UnbindGPUProgram(int32_t kind) override { note("unbindprogram " + std::to_string(kind)); }
    // User clip plane 0 as plain state.
    bool GetClipPlane(int32_t index, float& a, float& b, float& c, float& d) override {
        // For other planes the four outputs are left untouched, so a caller must look at the
        // result before using them.
        if (index != 0) return false;
        a = clip[0], b = clip[1], c = clip[2], d = clip[3];
        return true;
    }
    bool IsClipPlaneEnabled(int32_t index) override { return index == 0 && clipEnabled; }
    glrender::GPUProgram2* CreateGPUProgram(const char* name) override {
        // Despite the name nothing is created: the test places a program in programs beforehand,
        // and a missing entry gives null, which acts as a failed creation.
        auto found = programs.find(name ? name : "");
        return found == programs.end() ? nullptr : found->second.get();
    }
    bool BindGPUProgram(glrender::GPUProgram2* program) override {
        note("bindprogram " + std::string(program ? program->getPath() : "none"));
        return true;
    }
    void SetLightingEnable(bool e, bool) override { note("lighting " + b(e)); }
    void SetMaterial(const glrender::Material&, bool) override { note("material"); }
    void SetTextureFactor(uint32_t c) override {
        char text[16];
        // Eight hex digits padded with zeros, so 0x80FF becomes "tfactor 000080FF"; with the
        // terminator that takes 9 of the 16 bytes.
        std::snprintf(text, sizeof(text), "%08X", c);
        note(std::string("tfactor ") + text);
    }
    void SetSpecularEnable(bool e, bool) override { note("specular " + b(e)); }

    // Shaders by the first quoted name of their text.
    glrender::IShader* LoadShader(const char* text, int32_t*) override {
        const std::string t = text ? text : "";
        // For the text shader "abc" the quotes are at 7 and 11, and the name is the 3 characters
        // from 8. Without an opening quote close takes the same npos, so the one test below covers
        // both a missing first and a missing second quote.
        const size_t open = t.find('"'), close = open == std::string::npos ? open : t.find('"', open + 1);
        if (close == std::string::npos) return nullptr;
        auto& slot = shaders[t.substr(open + 1, close - open - 1)];
        // Loading a name again destroys the earlier shader, so a pointer obtained before the
        // reload must not be used after it.
        slot = std::make_unique<glrender::IShader>(t.substr(open + 1, close - open - 1).c_str(), this);
        return slot.get();
    }
    glrender::IShader* LookupShader(const char* name) override {
        auto found = shaders.find(name ? name : "");
        return found == shaders.end() ? nullptr : found->second.get();
    }
    // Light-map images: a texture named by the file, when the file exists.
    glrender::ITexture* LoadTexture(const char* file, const char* name, uint32_t, int32_t) override {
        // Noted before the file is checked, so attempts on missing files show up here too.
        loadedImages.push_back(file ? file : "");
        // The given name wins over the file name, and loads that share a name share one texture.
        return file && kernel::l3Kernel_Exists(file) ? addTexture(name ? name : file) : nullptr;
    }

    std::map<std::string, std::unique_ptr<glrender::IShader>> shaders;
    // Each entry holds a reference, which keeps a program alive while callers use the raw pointer
    // from CreateGPUProgram.
    std::map<std::string, utils::AutoRef<StandInProgram>> programs;
    float clip[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool clipEnabled = false;
    std::vector<std::string> loadedImages;
    // Exists from construction until Close, which a test may call early to see the map calls
    // return null.
    std::unique_ptr<glrender::ITexMapManager> maps = std::make_unique<glrender::ITexMapManager>(this);
    std::map<std::string, std::unique_ptr<NamedTexture>> textures;
    std::vector<std::string> created, createdFiles;
    // Affects CreateTextureFromDesc only; LoadTexture and addTexture still deliver textures while
    // it is set.
    bool failCreation = false;
    int released = 0;
};

// A scene fixture whose "$RenderDevice" is a Device made by the factory,
// with the material classes and the stand-in GPU program registered.
template <class Device>
class DeviceTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        glrender::RegisterRenderClasses();
        registerMaterialClasses();
        // Device needs a default constructor and must derive from l3Object. The cast fixes the
        // lambda's return type to the base pointer rather than Device*.
        kernel::l3ObjectFactory::installed()->registerClass(
            "TestRenderDevice", [] { return static_cast<kernel::l3Object*>(new Device); },
            [](kernel::l3Object* o) { delete o; }, kernel::l3Object_ScriptInterface::instance());
        kernel::l3ObjectFactory::installed()->registerClass(
            "StandInProgram", [] { return static_cast<kernel::l3Object*>(new StandInProgram); },
            [](kernel::l3Object* o) { delete o; }, kernel::l3Object_ScriptInterface::instance());
        // Has to follow the registration above, because the object is made from its class name.
        device = utils::AutoRef<Device>(kernel::l3Kernel_CreateObject("TestRenderDevice", "$RenderDevice"));
        // A fatal failure here skips the test body, but TearDown still runs, hence its null check.
        ASSERT_TRUE(device);
    }
    void TearDown() override {
        // Must precede dropping the reference: the texture maps hold the device, and it would
        // otherwise outlive the fixture.
        if (device) device->Close();
        device = nullptr;
        // Each fixture registers its own device class under this name; a
        // registration left behind would make the next fixture's device.
        kernel::l3ObjectFactory::installed()->unregisterClass("TestRenderDevice");
        // The base goes last, mirroring SetUp, where it came first.
        SceneTest::TearDown();
    }

    utils::AutoRef<Device> device;
};

// The fixture for tests content with the plain recording device; one that needs other behaviour
// can pass its own device class to DeviceTest.
class MaterialTest : public DeviceTest<MaterialDevice> {};

}  // namespace ferro::test
