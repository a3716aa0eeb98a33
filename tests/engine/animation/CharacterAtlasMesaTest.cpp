// The player atlas renderers on Mesa, both devices: every skin slot wears a
// solid-colour PNG made by ImageMagick (solid, so the mip a device copies
// from at a lower detail level does not matter); after a render the atlas
// texture read back from the device must show each slot's colour inside
// the slot's layout rectangle, at the atlas size the detail level gives.
// The hair slot is copied tinted by the hair colour; on the Tw layout the
// skin slots (0, 8, 11) by the skin colour and the eye slot (10) by the eye
// colour, weighted by the source's alpha; on the S2 layout the skin colour
// tints nothing.
#include <algorithm>
#include <memory>

#include "AtlasMesaSupport.h"
#include "CharacterNodeSupport.h"
#include "engine/animation/CharacterAtlasRender.h"
#include "glrender/device/DeviceCaps.h"

namespace ferro::test {
namespace {

using vexel::engine::CharacterRenderS2;
using vexel::engine::CharacterRenderTw;
using vexel::engine::CharacterTextureLayout;

// The alpha-weighted tint of one texel: with a = alpha and w = 256 - a,
// each channel becomes trunc((factor a + w) x value) >> 8; what passes 256
// in total is shared out in thirds over the three, each is limited to 255
// and the alpha becomes opaque.
Texel alphaWeighted(Texel t, const vexel::math::vec4& colour) {
    const float factors[3] = {colour.m[0], colour.m[1], colour.m[2]};
    const int32_t in[3] = {t.r, t.g, t.b};
    int32_t out[3];
    int32_t excess = 0;
    for (int c = 0; c < 3; ++c) {
        const float weight = factors[c] * float(t.a) + float(256 - t.a);
        out[c] = int32_t(weight * float(in[c])) >> 8;
        if (out[c] > 256) excess += out[c] - 256;
    }
    Texel r{0, 0, 0, 255};
    uint8_t* channels[3] = {&r.r, &r.g, &r.b};
    for (int c = 0; c < 3; ++c) *channels[c] = uint8_t(std::min(out[c] + excess / 3, 255));
    return r;
}

struct Case {
    bool s2;
    int32_t detail;
};

class CharacterAtlasMesaTest : public CharacterNodeTest, public ::testing::WithParamInterface<std::tuple<bool, Case>> {
protected:
    void SetUp() override {
        CharacterNodeTest::SetUp();
        atlasView.open(std::get<0>(GetParam()), std::get<1>(GetParam()).detail);
        if (HasFatalFailure()) return;
        // The built-in layouts leave the eye and the second skin entry
        // empty; give them room where nothing else lies.
        for (CharacterTextureLayout* l : {&vexel::engine::characterTextureLayout(),
                                          &vexel::engine::characterTwTextureLayout()}) {
            l->setLayoutRect(10, 0.25f, 0.0f, 0.125f, 0.125f);
            l->setLayoutRect(11, 0.25f, 0.25f, 0.125f, 0.125f);
        }
        // Each image has its rectangle's size at full detail, as the game's
        // slot images do; loaded the way a merged slot's textures are.
        const CharacterTextureLayout& layout = std::get<1>(GetParam()).s2 ? vexel::engine::characterTextureLayout()
                                                                          : vexel::engine::characterTwTextureLayout();
        glrender::PushTexLoadParams(Character::kMergedSlotTexLoadParam, 0);
        for (int32_t slot = 0; slot < kSources; ++slot) {
            const std::string name = "slot" + std::to_string(slot);
            writeSolidPng((dir.path() / (name + ".png")).string(), atlasRectSize(layout, slot), atlasSlotColour(slot));
            const std::string script = "!!L3TEX\nTexture \"" + name + "\" {\n\ttype = TEX2D\n\tfile = \"/cc/" + name +
                                       ".png\"\n}";
            sources.emplace_back(atlasView.device->LoadTextureScript(script.c_str(), nullptr));
        }
        glrender::PopTexLoadParams();
        for (const auto& texture : sources) ASSERT_TRUE(texture);
    }
    void TearDown() override {
        sources.clear();
        hero = nullptr;
        atlasView.close();
        vexel::engine::characterTextureLayout().reset();
        vexel::engine::characterTwTextureLayout().reset();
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
            if (from >= kSources) continue;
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
            renderer.render(atlasView.device, nullptr);
            for (const auto& slot : hero->getSkinSlots())
                if (slot.changed) return false;
            return true;
        });
    }

    static constexpr int32_t kSources = 12;
    AtlasView atlasView;
    std::vector<utils::AutoRef<glrender::ITexture>> sources;
    utils::AutoRef<Ncharsimple> hero;
};

TEST_P(CharacterAtlasMesaTest, EverySlotsColourLandsInItsRectangle) {
    const Case c = std::get<1>(GetParam());
    dress(c.s2 ? CharacterRenderS2::kSlots : 12);
    if (HasFatalFailure()) return;
    hero->setHairColor(vexel::math::vec4(0.5f, 1.0f, 1.0f, 1.0f));
    // The S2 layout tints nothing by the skin colour.
    const vexel::math::vec4 skin(0.5f, 0.75f, 1.25f, 1.0f), eye(1.0f, 0.25f, 0.5f, 1.0f);
    hero->setSkinColor(skin);
    hero->setEyeColor(eye);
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
        tw->colorChanged(vexel::engine::CharacterRender::kSkinColor);
        tw->colorChanged(vexel::engine::CharacterRender::kEyeColor);
        tw->colorChanged(vexel::engine::CharacterRender::kHairColor);
        ASSERT_TRUE(renderUntilApplied(*tw));
        atlas = tw->getAtlas(0);
    }
    const CharacterTextureLayout& layout =
        c.s2 ? vexel::engine::characterTextureLayout() : vexel::engine::characterTwTextureLayout();
    const int32_t width = layout.getSize(0) >> c.detail, height = layout.getSize(1) >> c.detail;
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(int32_t(atlas->GetWidth()), width);
    EXPECT_EQ(int32_t(atlas->GetHeight()), height);
    const std::vector<Texel> texels = readAtlas(atlas);
    const Texel hair{128, 255, 255, 255};
    for (int32_t slot = 0; slot < kSources; ++slot) {
        Texel want = slot == 9 ? hair : atlasSlotColour(slot);
        if (!c.s2 && (slot == 0 || slot == 8 || slot == 11)) want = alphaWeighted(want, skin);
        if (!c.s2 && slot == 10) want = alphaWeighted(want, eye);
        expectRectangle(texels, width, height, layout, slot, want, c.s2 ? "S2" : "Tw");
    }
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
