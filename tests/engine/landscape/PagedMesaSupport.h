#pragma once
#include <functional>
// The Mesa frame of the paged-terrain tests: both devices in turn (the
// parameter is true for Direct3D 9), a headless 32 x 32 view with a tree
// under it, test skin constructors that draw only the light map, and one
// frame read back.
#include <vector>

#include "PatchTestSupport.h"
#include "engine/landscape/PatchIndices.h"
#include "engine/scene/MaterialTestSupport.h"
#include "engine/scene/view/View.h"
#include "platform/Input.h"
#include "platform/Window.h"

namespace ferro::test {

struct Rgba {
    uint8_t r, g, b, a;
};
inline std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

// Every layer count builds one unlit pass showing the light map (the last
// texture name).
constexpr const char* kLightMapOnly = R"(
for _, kind in ipairs({'D1', 'D2', 'D3', 'D4'}) do
  _G['createSkin2_Terrain' .. kind] = function(names, ...)
    local p = vexel_load.skin2:addNewTech('default'):addPass()
    p._bEnableLight = false p._bEnableFog = false p._nCullMode = CULLMODE_NONE
    p._nStageCount = 1
    local s = p:getStage(0)
    s._OpColor._nOperate = TEXTUREOP_REPLACE s._OpColor._nArg1 = TEXTUREARG_TEXTURE
    s._OpAlpha._nOperate = TEXTUREOP_REPLACE s._OpAlpha._nArg1 = TEXTUREARG_TEXTURE
    local d = p:getTextureDef(0) d:addFile(names[#names]) d._bMipmap = false
  end
end
)";
constexpr const char* kForgetLightMapOnly =
    "for _, kind in ipairs({'D1', 'D2', 'D3', 'D4'}) do _G['createSkin2_Terrain' .. kind] = nil end";

template <class Base>
class PagedMesaFixture : public Base, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr int32_t kSize = 32;
    void SetUp() override {
        Base::SetUp();
        glrender::RegisterRenderClasses();
        registerMaterialClasses();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        glrender::useDirect3D9 = GetParam();
        ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(kLightMapOnly));
        scene = this->template make<View>("View");
        ASSERT_TRUE(scene->initGfx(kSize, kSize, 32, 24, 8, 0, "patch", 0, 0));
        tree = this->template make<Group>("Group");
        scene->setRootNodePtr(tree.get());
    }
    void TearDown() override {
        if (scene) {
            scene->getDefaultCamera().resetQueue();
            scene->setRootNodePtr(nullptr);
        }
        if (tree) tree->removeAllChildren();
        tree = nullptr;
        // The view's teardown frees the shared index arrays with the device.
        if (scene) scene->clear();
        EXPECT_EQ(vexel::engine::landscape::PatchIndexCache::instance().size(), 0u);
        scene = nullptr;
        glrender::useDirect3D9 = true;
        // The Lua state outlives the case: later terrains in the process
        // would get these light-map skins, which their devices may not
        // prepare, and never be queued.
        kernel::l3Kernel_GetLuaManager()->DoString(kForgetLightMapOnly);
        Base::TearDown();
    }
    // One frame as the device reads it back: the Direct3D 9 device reads
    // its shown frame top row first after presenting, the OpenGL one the
    // drawn frame bottom row first before. `afterCull` runs between the
    // cull and the draw (levels are chosen in the cull, index lists at the
    // draw).
    std::vector<Rgba> drawFrame(const std::function<void()>& afterCull = {}) {
        std::vector<Rgba> pixels(size_t(kSize * kSize));
        glrender::IRenderDevice* d = scene->getDevice();
        kernel::l3Kernel_UpdateFrame();
        scene->setClearColor(vec4(0, 0, 0, 1));
        scene->frameBegin();
        scene->frameClear();
        scene->cullCameras(nullptr, nullptr);
        if (afterCull) afterCull();
        scene->render(nullptr);
        if (GetParam()) {
            scene->frameEnd();
            EXPECT_TRUE(d->ReadColorBuffer(0, 0, kSize, kSize, 4, glrender::READTYPE_UINT8, pixels.data()));
        } else {
            EXPECT_TRUE(d->ReadColorBuffer(0, 0, kSize, kSize, 0, glrender::READTYPE_UINT8, pixels.data()));
            scene->frameEnd();
        }
        return pixels;
    }
    // The frame with its top row first on both devices.
    std::vector<Rgba> drawFrameTopFirst(const std::function<void()>& afterCull = {}) {
        std::vector<Rgba> pixels = drawFrame(afterCull);
        if (GetParam()) return pixels;
        std::vector<Rgba> flipped(pixels.size());
        for (int y = 0; y < kSize; ++y)
            std::copy_n(&pixels[size_t((kSize - 1 - y) * kSize)], kSize, &flipped[size_t(y * kSize)]);
        return flipped;
    }
    static bool near(const Rgba& c, int r, int g, int b) {
        return std::abs(c.r - r) <= 2 && std::abs(c.g - g) <= 2 && std::abs(c.b - b) <= 2;
    }

    utils::AutoRef<View> scene;
    utils::AutoRef<Group> tree;
};

inline std::string deviceName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Direct3D9" : "OpenGL";
}

}  // namespace ferro::test
