// The player atlas renderers on Mesa, both devices: every skin slot wears a
// solid-colour PNG made by ImageMagick (solid, so the mip a device copies
// from at a lower detail level does not matter); after a render the atlas
// texture read back from the device must show each slot's colour inside
// the slot's layout rectangle, at the atlas size the detail level gives.
// The hair slot is copied tinted by the hair colour; on the S2 layout the
// skin colour tints nothing.
#include <memory>

#include "CharacterNodeSupport.h"
#include "basic/MediaClasses.h"
#include "basic/image/ImageCodec.h"
#include "engine/character/CharRenderDatas.h"
#include "engine/character/CharacterAtlasRender.h"
#include "engine/nodes/MesaFrame.h"
#include "engine/scene/CharacterTextureLayout.h"
#include "engine/scene/Skin2.h"
#include "engine/scene/View.h"
#include "engine/scene/ViewSeams.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderGL.h"
#include "glrender/texture/ITexture.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "support/Peers.h"

namespace ferro::test {
namespace {

using vexel::engine::CharacterRenderS2;
using vexel::engine::CharacterRenderTw;
using vexel::engine::CharacterTextureLayout;

struct Texel {
    uint8_t r, g, b, a;
};

// The slot's solid colour; slot 9 (hair) is white so the tint shows.
Texel colourOf(int32_t slot) {
    if (slot == 9) return {255, 255, 255, 255};
    return {uint8_t(20 + 20 * slot), uint8_t(240 - 17 * slot), uint8_t((60 + 53 * slot) % 256), 255};
}

struct Case {
    bool s2;
    int32_t detail;
};

class CharacterAtlasMesaTest : public CharacterNodeTest, public ::testing::WithParamInterface<std::tuple<bool, Case>> {
protected:
    void SetUp() override {
        CharacterNodeTest::SetUp();
        glrender::RegisterRenderClasses();
        registerMaterialClasses();
        basic::RegisterMediaClasses();
        basic::InstallTextureImageCodecs();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        glrender::useDirect3D9 = std::get<0>(GetParam());
        vexel::engine::Config::getInstance().setInt("TextureDetailLevel", std::get<1>(GetParam()).detail);
        viewSeams() = ViewSeams();
        view3d = make<View>("View");
        ASSERT_TRUE(view3d->initGfx(16, 16, 32, 24, 8, 0, "atlas", 0, 0));
        device = dynamic_cast<glrender::IRenderDevice*>(view3d->getDevice());
        ASSERT_NE(device, nullptr);

        const std::string convert = findProgram("convert");
        ASSERT_FALSE(convert.empty()) << "ImageMagick's convert is not installed";
        // Each image has its rectangle's size at full detail, as the game's
        // slot images do; loaded the way a merged slot's textures are.
        const CharacterTextureLayout& layout = std::get<1>(GetParam()).s2 ? vexel::engine::characterTextureLayout()
                                                                          : vexel::engine::characterTwTextureLayout();
        glrender::PushTexLoadParams(Character::kMergedSlotTexLoadParam, 0);
        for (int32_t slot = 0; slot < 10; ++slot) {
            const Texel c = colourOf(slot);
            const std::string name = "slot" + std::to_string(slot);
            const vexel::engine::LayoutRect r = layout.getLayoutRect(slot);
            const std::string size = std::to_string(int32_t(r.w * float(layout.getSize(0)))) + "x" +
                                     std::to_string(int32_t(r.h * float(layout.getSize(1))));
            ASSERT_EQ(runProgram({convert, "-size", size,
                                  "xc:rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                                      std::to_string(c.b) + ")",
                                  "PNG32:" + (dir.path() / (name + ".png")).string()}),
                      0);
            const std::string script = "!!L3TEX\nTexture \"" + name + "\" {\n\ttype = TEX2D\n\tfile = \"/cc/" + name +
                                       ".png\"\n}";
            sources.emplace_back(device->LoadTextureScript(script.c_str(), nullptr));
        }
        glrender::PopTexLoadParams();
        for (const auto& texture : sources) ASSERT_TRUE(texture);
    }
    void TearDown() override {
        sources.clear();
        hero = nullptr;
        vexel::engine::releaseCharacterShared();
        if (view3d) view3d->clear();
        view3d = nullptr;
        glrender::useDirect3D9 = true;
        vexel::engine::Config::getInstance().setInt("TextureDetailLevel", 0);
        CharacterNodeTest::TearDown();
    }

    // A character with `count` slots, slot i wearing source i (12 and 13
    // repeat hands and feet, as the player copies them).
    void dress(int32_t count) {
        hero = make<Ncharsimple>("Ncharsimple");
        ASSERT_TRUE(hero);
        auto& slots = hero->getSkinSlots();
        slots.resize(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            const int32_t from = i == 12 ? 4 : i == 13 ? 5 : i;
            if (from >= 10) continue;
            slots[size_t(i)].texture0 = sources[size_t(from)];
            slots[size_t(i)].changed = true;
            slots[size_t(i)].state = -1;  // as a slot being set is marked
        }
    }

    // Renders until every slot's image is loaded and copied.
    template <class Renderer>
    bool renderUntilApplied(Renderer& renderer) {
        return eventually([&] {
            kernel::l3Kernel_UpdateFrame();
            renderer.render(view3d->getDevice(), nullptr);
            for (const auto& slot : hero->getSkinSlots())
                if (slot.changed) return false;
            return true;
        });
    }

    std::vector<Texel> readAtlas(glrender::ITexture* atlas, int32_t width, int32_t height) {
        std::vector<Texel> texels(size_t(width) * size_t(height));
        EXPECT_TRUE(atlas->GetTexImage(0, texels.data(), 0));
        return texels;
    }

    // Every texel two inside the rectangle of layout entry `entry` is within
    // 2 of `want`.
    static void expectRectangle(const std::vector<Texel>& texels, int32_t width, int32_t height,
                                const CharacterTextureLayout& layout, int32_t entry, Texel want, const char* what) {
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
                        ADD_FAILURE() << what << " entry " << entry << " texel " << x << "," << y << " = "
                                      << int(t.r) << "," << int(t.g) << "," << int(t.b) << " want " << int(want.r)
                                      << "," << int(want.g) << "," << int(want.b);
                }
            }
        }
        EXPECT_GT(seen, 0) << what << " entry " << entry;
        EXPECT_EQ(wrong, 0) << what << " entry " << entry;
    }

    utils::AutoRef<View> view3d;
    glrender::IRenderDevice* device = nullptr;
    std::vector<utils::AutoRef<glrender::ITexture>> sources;
    utils::AutoRef<Ncharsimple> hero;
};

TEST_P(CharacterAtlasMesaTest, EverySlotsColourLandsInItsRectangle) {
    const Case c = std::get<1>(GetParam());
    dress(c.s2 ? CharacterRenderS2::kSlots : 12);
    if (HasFatalFailure()) return;
    hero->setHairColor(vexel::math::vec4(0.5f, 1.0f, 1.0f, 1.0f));
    // The S2 layout tints nothing by the skin colour.
    if (c.s2) hero->setSkinColor(vexel::math::vec4(0.25f, 0.25f, 0.25f, 1.0f));
    std::unique_ptr<CharacterRenderS2> s2;
    std::unique_ptr<CharacterRenderTw> tw;
    glrender::ITexture* atlas = nullptr;
    if (c.s2) {
        s2 = std::make_unique<CharacterRenderS2>(hero.get());
        s2->colorChanged(vexel::engine::CharacterRender::kSkinColor);
        s2->colorChanged(vexel::engine::CharacterRender::kHairColor);
        ASSERT_TRUE(renderUntilApplied(*s2));
        atlas = s2->getAtlas(0);
        // One-layer slots need no effect render data.
        EXPECT_EQ(s2->getEffect(), nullptr);
        for (int32_t slot = 0; slot < 10; ++slot) EXPECT_EQ(s2->getSlotLayers(slot), 1) << slot;
    } else {
        tw = std::make_unique<CharacterRenderTw>(hero.get());
        ASSERT_TRUE(renderUntilApplied(*tw));
        atlas = tw->getAtlas(0);
    }
    const CharacterTextureLayout& layout =
        c.s2 ? vexel::engine::characterTextureLayout() : vexel::engine::characterTwTextureLayout();
    const int32_t width = layout.getSize(0) >> c.detail, height = layout.getSize(1) >> c.detail;
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(int32_t(atlas->GetWidth()), width);
    const std::vector<Texel> texels = readAtlas(atlas, width, height);
    const Texel hair{128, 255, 255, 255};
    for (int32_t slot = 0; slot < 10; ++slot)
        expectRectangle(texels, width, height, layout, slot, slot == 9 ? hair : colourOf(slot), c.s2 ? "S2" : "Tw");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CharacterAtlasMesaTest,
    ::testing::Combine(::testing::Values(false, true), ::testing::Values(Case{false, 0}, Case{true, 0}, Case{false, 1}, Case{true, 1})),
    [](const ::testing::TestParamInfo<std::tuple<bool, Case>>& info) {
        const Case c = std::get<1>(info.param);
        return std::string(std::get<0>(info.param) ? "Direct3D9" : "OpenGL") + (c.s2 ? "_S2" : "_Tw") + "_Level" +
               std::to_string(c.detail);
    });

}  // namespace
}  // namespace ferro::test
