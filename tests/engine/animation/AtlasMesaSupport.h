#pragma once
// What the atlas Mesa tests share: a headless view on the chosen device
// with the classes the character renderers draw with, solid-colour PNG
// images made by ImageMagick (solid, so the mip a device copies from at a
// lower detail level does not matter), and the check that an atlas read
// back shows a colour inside a layout rectangle.
#include <optional>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basic/MediaClasses.h"
#include "basic/image/ImageCodec.h"
#include "engine/animation/CharRenderDatas.h"
#include "engine/scene/config/CharacterTextureLayout.h"
#include "engine/scene/config/Config.h"
#include "engine/scene/skins/Skin2.h"
#include "engine/scene/view/View.h"
#include "engine/scene/view/ViewSeams.h"
#include "engine/scene/ViewSeamsScope.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderGL.h"
#include "glrender/texture/ITexture.h"
#include "kernel/server/KernelApi.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "support/Peers.h"
#include "kernel/objects/Object.h"

namespace ferro::test {

struct Texel {
    uint8_t r, g, b, a;
};

// Slot i's solid colour; slot 9 (hair) is white so its tint shows.
inline Texel atlasSlotColour(int32_t slot) {
    if (slot == 9) return {255, 255, 255, 255};
    return {uint8_t(20 + 20 * slot), uint8_t(240 - 17 * slot), uint8_t((60 + 53 * slot) % 256), 255};
}

// The size at full detail of layout entry `entry` in atlas texture 0.
inline std::string atlasRectSize(const vexel::engine::CharacterTextureLayout& layout, int32_t entry) {
    const vexel::engine::LayoutRect r = layout.getLayoutRect(entry);
    return std::to_string(int32_t(r.w * float(layout.getSize(0)))) + "x" +
           std::to_string(int32_t(r.h * float(layout.getSize(1))));
}

// A PNG of `size` ("WxH") in one colour.
inline void writeSolidPng(const std::string& path, const std::string& size, Texel c) {
    const std::string convert = findProgram("convert");
    ASSERT_FALSE(convert.empty()) << "ImageMagick's convert is not installed";
    ASSERT_EQ(runProgram({convert, "-size", size,
                          "xc:rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")",
                          "PNG32:" + path}),
              0)
        << path;
}

// A headless view on OpenGL or Direct3D 9 with the texture detail level
// set; close() gives the character pools' textures back before the view
// goes.
class AtlasView {
public:
    void open(bool direct3D, int32_t detail) {
        vexel::glrender::RegisterRenderClasses();
        vexel::engine::registerMaterialClasses();
        vexel::basic::RegisterMediaClasses();
        vexel::basic::InstallTextureImageCodecs();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        vexel::glrender::useDirect3D9 = direct3D;
        vexel::engine::Config::getInstance().setInt("TextureDetailLevel", detail);
        seamsScope.emplace();
        vexel::engine::viewSeams() = vexel::engine::ViewSeams();
        view = vexel::utils::AutoRef<vexel::engine::View>(vexel::kernel::l3Kernel_CreateObject("View"));
        ASSERT_TRUE(view);
        ASSERT_TRUE(view->initGfx(16, 16, 32, 24, 8, 0, "atlas", 0, 0));
        device = view->getDevice();
        ASSERT_NE(device, nullptr);
    }
    void close() {
        vexel::engine::releaseCharacterShared();
        if (view) view->clear();
        view.reset();
        device = nullptr;
        vexel::glrender::useDirect3D9 = true;
        vexel::engine::Config::getInstance().setInt("TextureDetailLevel", 0);
    }

    std::optional<ViewSeamsScope> seamsScope;
    vexel::utils::AutoRef<vexel::engine::View> view;
    vexel::glrender::IRenderDevice* device = nullptr;
};

// The atlas's level 0 read back as red-first texels.
inline std::vector<Texel> readAtlas(vexel::glrender::ITexture* atlas) {
    std::vector<Texel> texels(size_t(atlas->GetWidth()) * size_t(atlas->GetHeight()));
    EXPECT_TRUE(atlas->GetTexImage(0, texels.data(), 0));
    return texels;
}

// Every texel two inside the rectangle of layout entry `entry`, scaled to
// the atlas's size, is within 2 of `want`.
inline void expectRectangle(const std::vector<Texel>& texels, int32_t width, int32_t height,
                            const vexel::engine::CharacterTextureLayout& layout, int32_t entry, Texel want,
                            const std::string& what) {
    const vexel::engine::LayoutRect r = layout.getLayoutRect(entry);
    const auto x0 = int32_t(r.x * float(width)), y0 = int32_t(r.y * float(height));
    const auto x1 = x0 + int32_t(r.w * float(width)), y1 = y0 + int32_t(r.h * float(height));
    int wrong = 0, seen = 0;
    for (int32_t y = y0 + 2; y < y1 - 2; ++y) {
        for (int32_t x = x0 + 2; x < x1 - 2; ++x) {
            const Texel& t = texels[size_t(y) * size_t(width) + size_t(x)];
            ++seen;
            if (std::abs(t.r - want.r) > 2 || std::abs(t.g - want.g) > 2 || std::abs(t.b - want.b) > 2) {
                if (++wrong <= 3)
                    ADD_FAILURE() << what << " entry " << entry << " texel " << x << "," << y << " = " << int(t.r)
                                  << "," << int(t.g) << "," << int(t.b) << " want " << int(want.r) << ","
                                  << int(want.g) << "," << int(want.b);
            }
        }
    }
    EXPECT_GT(seen, 0) << what << " entry " << entry;
    EXPECT_EQ(wrong, 0) << what << " entry " << entry;
}

}  // namespace ferro::test
