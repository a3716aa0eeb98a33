/*
 * Lets texture and texture-map code run without a GL context while tests see what it asked for. A
 * test makes textures through the fixture, which has the manager create them in the kernel's
 * object factory, set their fields and register them by name; the code under test reaches the same
 * manager through the device. Uploads, creations, binds and frees end up in plain vectors that
 * tests read directly. Time comes from one global variable, set anew for each test. The classes
 * must be registered before the device is created, and the device closed before the server goes
 * down.
 */
#pragma once
// The texture tests' world: the kernel server with its main file tree (a
// host folder mounted at "/game"), a recording texture and texture manager,
// and an OpenGL device (no GL context needed) whose texture and texture-map
// operations go to them. The device is the object "$RenderDevice".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../material/MaterialTestSupport.h"
#include "../../vfs/StreamTestSupport.h"
#include "../RenderTestSupport.h"
#include "glrender/device/RenderGL.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/material/TextureScript.h"
#include "glrender/texture/ITextureManager.h"
#include "glrender/texture/TexMapGroup.h"
#include "glrender/texture/TexMapText.h"
#include "glrender/texture/TexMaps.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/Resource.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/runtime/Time.h"
#include "support/TestSupport.h"
#include "vfs/FileSystem.h"
#include "vfs/KernelFiles.h"
#include "tests/support/RefusingTexture.h"

namespace ferro::test {

// Keeps what the texture layer uploaded into it.
class RecordingTexture : public RefusingTexture {
public:
    // One accepted call of LoadTexImage. The pixels stay empty when the call passed null or a
    // format other than RGB8, so a test must check their size before it reads them.
    struct Upload {
        uint32_t face;
        int32_t width, height, depth, format;
        std::vector<uint8_t> pixels;  // width x height x 3 for format 8
    };

    // The base fields, for tests that build a texture by hand.
    void Set(const char* textureName, uint32_t textureFlags, uint32_t w = 0, uint32_t h = 0) {
        SetName(textureName);
        flags = textureFlags;
        width = w;
        height = h;
    }

    // failUploadAt is the index of the first upload to refuse. A refused call is not recorded, so
    // the count stays there and later calls fail as well: with 3, three uploads are kept and each
    // one after that returns false.
    bool LoadTexImage(const void* pixels, int32_t w, int32_t h, int32_t d, int32_t format) override {
        if (failUploadAt >= 0 && static_cast<int32_t>(uploads.size()) == failUploadAt) return false;
        Upload upload{GetCurrentFace(), w, h, d, format, {}};
        if (pixels != nullptr && format == vexel::glrender::PIXEL_RGB8) {
            const auto* bytes = static_cast<const uint8_t*>(pixels);
            // Copies the bytes, since the caller's buffer may be gone when the test looks. The
            // size leaves out the depth, so of a volume only the first slice is kept; 4 x 4 gives
            // 48 bytes.
            upload.pixels.assign(bytes, bytes + static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
        }
        uploads.push_back(std::move(upload));
        return true;
    }
    bool Bind() override { return true; }

    std::vector<Upload> uploads;
    // A negative value switches the failure off.
    int32_t failUploadAt = -1;
};

// A texture manager whose textures are RecordingTextures made by the
// kernel's object factory.
class RecordingTextureManager : public vexel::glrender::ITextureManager {
public:
    using ITextureManager::ITextureManager;

    vexel::glrender::ITexture* AllocateTexture(const void* pixels, int32_t w, int32_t h, int32_t d, int32_t format,
                                               uint32_t flags, const char* name) override {
        // Refuses before anything is made, so a refused allocation leaves no entry in the table.
        if (refuseAllocation) return nullptr;
        RecordingTexture* texture = make(name, flags, w, h);
        // The result can be ignored: a new texture has failUploadAt at -1, so this upload is not
        // refused.
        if (pixels != nullptr) texture->LoadTexImage(pixels, w, h, d, format);
        return texture;
    }
    // Opens no file. It notes the description in created, then makes an empty 0 x 0 texture with
    // flags that match it, so a test can check which paths a caller built without any image being
    // there.
    vexel::glrender::ITexture* CreateTextureFromDesc(const char* name,
                                                     const vexel::glrender::TextureDesc& desc) override {
        // A description without a type is noted as -1, which keeps it apart from type 0.
        Created entry{name, desc.type ? *desc.type : -1, desc.loadParameter, {}};
        if (desc.files) {
            // A face list gives one entry per face, a single file gives one entry, and a
            // description without files leaves the list empty.
            if (desc.files->kind == vexel::glrender::TextureFiles::kFaces) {
                for (const auto& face : desc.files->faceFiles) entry.files.push_back(face);
            } else {
                entry.files.push_back(desc.files->file);
            }
        }
        created.push_back(entry);
        uint32_t flags = 0;
        // Type 3 gives 0x4, type 0 gives 0x40, type 2 gives 0x100 and any other type 0x80. Without
        // a type no such bit is set.
        if (desc.type) flags |= *desc.type == 3 ? 0x4u : *desc.type == 0 ? 0x40u : *desc.type == 2 ? 0x100u : 0x80u;
        if (desc.flags && desc.flags[vexel::glrender::TextureDesc::NOMIPMAP]) flags |= 0x2;
        // extraFlags lets a test add bits that the description itself does not lead to.
        RecordingTexture* texture = make(name, flags | extraFlags, 0, 0);
        // Only the first file becomes a face name. The other faces of a cube map are found in
        // created, not on the texture.
        texture->SetFaceImageName(0, entry.files.empty() ? nullptr : entry.files[0].c_str());
        return texture;
    }
    void BindTexture(vexel::glrender::ITexture* texture) override { bound.push_back(texture); }
    // The layer is ignored: the answer is the texture bound last on any layer, or null if there
    // was none.
    vexel::glrender::ITexture* GetBoundTexture(int32_t) override { return bound.empty() ? nullptr : bound.back(); }
    void SetTextureFilter(vexel::glrender::ITexture*, int32_t, int32_t) override {}
    void EnableAnisotropicFilter(vexel::glrender::ITexture*, bool) override {}
    void SetTextureWrapping(vexel::glrender::ITexture*, int32_t, int32_t) override {}
    // The name is noted before the base class runs, while the texture can still be asked for it. A
    // null texture is noted as an empty name, so the size of freed counts every call.
    void FreeTexture(vexel::glrender::ITexture* texture) override {
        freed.emplace_back(texture != nullptr ? texture->GetName() : "");
        ITextureManager::FreeTexture(texture);
    }

    // Needs "RecordingTexture" to be registered with the factory, which SetUp does. If the name is
    // already taken, the table keeps its first entry, but the new texture is still returned.
    RecordingTexture* make(const char* name, uint32_t flags, int32_t w, int32_t h) {
        auto* texture = dynamic_cast<RecordingTexture*>(vexel::kernel::l3Kernel_CreateObject("RecordingTexture"));
        texture->Set(name, flags, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
        RegisterTexture(texture);
        return texture;
    }

    struct Created {
        std::string name;
        int32_t type;
        int32_t loadParameter;
        std::vector<std::string> files;
    };
    std::vector<Created> created;
    std::vector<vexel::glrender::ITexture*> bound;
    std::vector<std::string> freed;
    bool refuseAllocation = false;
    uint32_t extraFlags = 0;
};

// Passes the texture and texture-map operations on to its two managers. Close drops the map
// manager while the device object can still be reached, so the map calls check for null and then
// find or do nothing.
class TextureDevice : public vexel::glrender::IGLDevice {
public:
    TextureDevice()
        : textures(std::make_unique<RecordingTextureManager>(this)),
          texMaps(std::make_unique<vexel::glrender::ITexMapManager>(this)) {}

    // The managers hold the maps, which hold the device: closing breaks the
    // cycle.
    void Close() override {
        // The maps go first, so that textures they give up on the way still find the texture
        // manager in place. Then the table is emptied, and the base class closes last.
        texMaps.reset();
        if (textures) textures->FreeAllTextures();
        IGLDevice::Close();
    }

    vexel::glrender::ITexture* AllocateTexture(const char* name, const void* pixels, int32_t w, int32_t h,
                                               int32_t d, int32_t format, uint32_t flags) override {
        // The argument order differs: the device takes the name first, the manager takes it last.
        return textures ? textures->AllocateTexture(pixels, w, h, d, format, flags, name) : nullptr;
    }
    vexel::glrender::ITexture* CreateTextureFromDesc(const char* name,
                                                     const vexel::glrender::TextureDesc& desc) override {
        return textures ? textures->CreateTextureFromDesc(name, desc) : nullptr;
    }
    vexel::glrender::ITexture* LookupTexture(const char* name) override {
        return textures ? textures->LookupTexture(name) : nullptr;
    }
    void FreeTexture(vexel::glrender::ITexture* texture) override {
        if (textures) textures->FreeTexture(texture);
    }
    void ReleaseTexture(vexel::glrender::ITexture* texture) override {
        if (textures) textures->ReleaseTexture(texture);
    }
    void BindTexture(vexel::glrender::ITexture* texture) override {
        if (textures) textures->BindTexture(texture);
    }
    vexel::glrender::ITexMap* AllocTexMap(int32_t kind, const char* name) override {
        return texMaps ? texMaps->AllocTexMap(kind, name) : nullptr;
    }
    vexel::glrender::ITexMap* LoadTexMap(const char* text, int32_t* errorLine) override {
        return vexel::glrender::LoadTexMapText(this, text, errorLine);
    }
    vexel::glrender::ITexMap* LookupTexMap(const char* name) override {
        return texMaps ? texMaps->FindTexMap(name) : nullptr;
    }
    void FreeTexMap(vexel::glrender::ITexMap* map) override {
        if (texMaps) texMaps->RemoveTexMap(map);
    }

    void SetFrames(int32_t count) { frameCount = count; }

    // Members are destroyed in reverse order, so the map manager goes before the texture manager,
    // the same order as in Close.
    std::unique_ptr<RecordingTextureManager> textures;
    std::unique_ptr<vexel::glrender::ITexMapManager> texMaps;
};

// The injectable kernel clock.
inline uint64_t g_testNowMs = 0;
// Time stands still between changes of the variable, so a test can meet a timeout to the
// millisecond without waiting.
inline uint64_t testClock() { return g_testNowMs; }

class TextureTest : public vfstest::TreeServerTest {
protected:
    void SetUp() override {
        // Has to come first: the factory used below belongs to the server that the base class sets
        // up.
        TreeServerTest::SetUp();
        vexel::glrender::RegisterRenderClasses();
        vexel::kernel::l3ObjectFactory* factory = server->getFactory();
        ASSERT_NE(factory, nullptr);
        // The kernel creates and deletes these objects through the two functions given here, so
        // each class must be registered before an object of it is asked for by name.
        factory->registerClass(
            "RecordingTexture", [] { return static_cast<vexel::kernel::l3Object*>(new RecordingTexture); },
            [](vexel::kernel::l3Object* o) { delete o; }, vexel::kernel::l3Resource_ScriptInterface::instance());
        factory->registerClass(
            "TextureDevice", [] { return static_cast<vexel::kernel::l3Object*>(new TextureDevice); },
            [](vexel::kernel::l3Object* o) { delete o; }, vexel::kernel::l3Object_ScriptInterface::instance());
        device.reset(
            dynamic_cast<TextureDevice*>(vexel::kernel::l3Kernel_CreateObject("TextureDevice", "$RenderDevice")));
        ASSERT_TRUE(device);
        // The variable is global and keeps its value from the test before, so it is set before the
        // clock is installed. Starting at 1000 also keeps a real release time apart from 0, which
        // stands for a texture that is not released.
        g_testNowMs = 1000;
        l3Kernel_SetTimeSourceForTesting(&testClock);
    }
    void TearDown() override {
        l3Kernel_SetTimeSourceForTesting(nullptr);
        // This container is shared and outlives a single test. It is emptied while the device is
        // still open, so that no texture of this test is carried into the next.
        vexel::glrender::INormalizationCubeMap::SharedTextures().clear();
        // TearDown also runs after a failed assertion in SetUp, when there may be no device yet.
        if (device) device->Close();
        device.reset();
        TreeServerTest::TearDown();
    }

    RecordingTextureManager& manager() { return *device->textures; }
    // The pointer carries no reference: the count starts at 0. A test that puts an AutoRef on it
    // and lets it go destroys the texture, unless the dirty set or another holder has taken a
    // reference in between.
    RecordingTexture* makeTexture(const char* name, uint32_t flags = 0x80, int32_t w = 4, int32_t h = 4) {
        return manager().make(name, flags, w, h);
    }

    vexel::utils::AutoRef<TextureDevice> device;
    RenderLogCapture log;
};

using namespace vexel::glrender;

// Fills every common field with values other than the defaults.
inline void fillCommon(ITexMap* map, uint32_t seed) {
    map->updateMethod = TEXMAP_UPDATE_TIME;
    // The seed shifts some of the values, so two maps filled with different seeds do not compare
    // equal.
    map->interval = 40 + seed;
    map->address[0] = WRAP_CLAMP;
    map->address[1] = WRAP_CLAMPTOBORDER;
    map->address[2] = WRAP_MIRROREDREPEAT;
    map->filter[0] = FILTER_LINEAR_MIPMAP_NEAREST;
    map->filter[1] = FILTER_NEAREST;
    map->coordSource = 4;
    for (int p = 0; p < 4; ++p) {
        // Gives each of the 16 components its own value, so swapped planes or components show:
        // plane 2, component 3 with seed 1 is 11.5.
        for (int c = 0; c < 4; ++c) map->genPlanes[p][c] = static_cast<float>(p * 4 + c) + 0.5f * seed;
    }
    map->mipmap = 0;
    map->anisotropic = 0;
    map->hasTransform = 1;
    map->projective = 1;
    map->cubemapTracking = 0;
    for (int i = 0; i < 4; ++i) {
        map->textureMatrix[i] = 0.25f * i + seed;
        // Element 0 is -1.5 * 0, a negative zero. The bytewise comparison in expectSameCommon
        // tells it from a positive one, so a stored form has to keep the sign.
        map->projectorMatrix[i] = -1.5f * i;
    }
    DynamicRotation rotation;
    // Curves 0 and 1 stay without keys, curve 2 gets one and curve 3 gets two with linear
    // interpolation, so an empty, a single-key and a longer curve are all covered by one action.
    rotation.values[2].InsertKey(0, 1.0f);
    rotation.values[3]._nInterpType = DynamicVector::Curve::LINEAR;
    rotation.values[3].InsertKey(0, 0.0f).InsertKey(2000, 3.0f);
    DynamicScale scale;
    for (int c = 0; c < 3; ++c) scale.values[c].InsertKey(static_cast<int32_t>(seed), 1.5f);
    // Both actions are locals that end with this function, so the map has to be given copies. The
    // rotation comes before the scale, and expectSameCommon compares the actions in order.
    map->transforms.AppendCopy(&rotation);
    map->transforms.AppendCopy(&scale);
}

inline void expectSameCommon(ITexMap* a, ITexMap* b) {
    EXPECT_STREQ(a->GetName(), b->GetName());
    EXPECT_EQ(a->GetKind(), b->GetKind());
    EXPECT_EQ(a->updateMethod, b->updateMethod);
    EXPECT_EQ(a->interval, b->interval);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a->address[i], b->address[i]);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(a->filter[i], b->filter[i]);
    EXPECT_EQ(a->coordSource, b->coordSource);
    // Compares bytes, not values within a tolerance: a map that was written and read back has to
    // return exactly the same floats.
    EXPECT_EQ(0, std::memcmp(a->genPlanes, b->genPlanes, sizeof a->genPlanes));
    EXPECT_EQ(a->mipmap, b->mipmap);
    EXPECT_EQ(a->anisotropic, b->anisotropic);
    EXPECT_EQ(a->hasTransform, b->hasTransform);
    EXPECT_EQ(a->projective, b->projective);
    EXPECT_EQ(a->cubemapTracking, b->cubemapTracking);
    EXPECT_EQ(0, std::memcmp(a->textureMatrix, b->textureMatrix, 16));
    EXPECT_EQ(0, std::memcmp(a->projectorMatrix, b->projectorMatrix, 16));
    // Stops here if the counts differ, because the loop uses the count of a to index both lists.
    // The assertion leaves only this function; the calling test goes on.
    ASSERT_EQ(a->transforms.GetActionCount(), b->transforms.GetActionCount());
    for (int s = 0; s < a->transforms.GetActionCount(); ++s) {
        const DynamicTransformAction* x = a->transforms.GetAction(s);
        const DynamicTransformAction* y = b->transforms.GetAction(s);
        // The types must match before the curves are compared, since the curve count is taken from
        // x and used to index y as well.
        ASSERT_EQ(x->GetType(), y->GetType());
        for (int c = 0; c < x->CurveCount(); ++c) expectSameCurve(x->CurveAt(c), y->CurveAt(c), "transform curve");
    }
}

}  // namespace ferro::test
