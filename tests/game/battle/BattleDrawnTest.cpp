// The battle as it is drawn on the headless device: the hovered
// combatant's highlight and the hit combatant's white flash. The world is the social fixture's (the user "Ann"
// (5) and "Bo" (21) in view); the players wear the sample hero (look 1),
// the monsters of an empty monster table the sample guard (look 0).
// Expected colours come from the looks' texture colours, the sample
// character material and the highlight's material.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/nodes/MesaFrame.h"
#include "ScenarioTail.h"
#include "engine/scene/skins/Pass2.h"
#include "engine/scene/render/RenderCallbacks.h"
#include "engine/scene/render/RenderQueue.h"
#include "game/battle/Battle.h"
#include "game/world/SocialFixture.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/HostFiles.h"
#include "tools/testserver/RoundReport.h"

namespace ferro::test {
namespace {

using vexel::math::vec3;

// A texture colour as the device keeps it: the OpenGL device at 5-6-5
// bits, the Direct3D 9 one at 8 bits a channel.
uint8_t five(int c) { return static_cast<uint8_t>((c >> 3 << 3) | (c >> 5)); }
uint8_t six(int c) { return static_cast<uint8_t>((c >> 2 << 2) | (c >> 6)); }
Rgb kept(bool direct3D9, int r, int g, int b) {
    if (direct3D9) return Rgb{uint8_t(r), uint8_t(g), uint8_t(b)};
    return Rgb{five(r), six(g), five(b)};
}

// Hung on a character before the white flash, so its before operation sees
// each scripted pass as the script made it and its after operation sees the
// pass once the flash has put it back: it counts the draws after which the
// pass differs.
class PassWatch : public vexel::engine::RenderCallback {
public:
    void beforeShaderDraw(vexel::engine::Node*, vexel::glrender::IRenderDevice*, vexel::glrender::IShader*) override {}
    void afterShaderDraw(vexel::engine::Node*, vexel::glrender::IRenderDevice*, vexel::glrender::IShader*) override {}
    void beforePassDraw(vexel::engine::Node*, vexel::glrender::IRenderDevice*, vexel::engine::Pass2* pass) override {
        if (pass == nullptr) return;
        seen_ = *pass;
    }
    void afterPassDraw(vexel::engine::Node*, vexel::glrender::IRenderDevice*, vexel::engine::Pass2* pass) override {
        if (pass == nullptr) return;
        ++draws;
        if (!same(*pass)) ++changed;
    }
    const char* getName() const override { return "passwatch"; }
    int draws = 0;
    int changed = 0;

private:
    struct Seen {
        vexel::engine::TextureStage stages[vexel::engine::Pass2::kMaxStages];
        int32_t stageCount = 0;
        bool lighting = false;
        vexel::glrender::Material material;
        Seen& operator=(const vexel::engine::Pass2& pass) {
            std::copy(std::begin(pass.stages), std::end(pass.stages), std::begin(stages));
            stageCount = pass._nStageCount;
            lighting = pass._bEnableLight;
            material = pass._Material;
            return *this;
        }
    };
    static bool sameOp(const vexel::engine::ColorOperate& a, const vexel::engine::ColorOperate& b) {
        return a._nOperate == b._nOperate && a._nArg1 == b._nArg1 && a._nArg2 == b._nArg2 && a._nArg3 == b._nArg3 &&
               a._nScaler == b._nScaler;
    }
    bool same(const vexel::engine::Pass2& pass) const {
        for (int i = 0; i < vexel::engine::Pass2::kMaxStages; ++i)
            if (!sameOp(pass.stages[i]._OpColor, seen_.stages[i]._OpColor) ||
                !sameOp(pass.stages[i]._OpAlpha, seen_.stages[i]._OpAlpha))
                return false;
        return pass._nStageCount == seen_.stageCount && pass._bEnableLight == seen_.lighting &&
               std::memcmp(&pass._Material, &seen_.material, sizeof seen_.material) == 0;
    }
    Seen seen_;
};

constexpr const char* kArena = R"(<node class="Ntransform" name="arena" />)";
constexpr const char* kConfig = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <luabattle id="3" battlemap="/data/level/b/arena.3sg" />
</root>)";

class BattleDrawn : public SocialFixture {
protected:
    void SetUp() override {
        SocialFixture::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::create_directories(host_.path() / "level" / "b");
        host_.write("level/b/arena.3sg", kArena);
        host_.write("config/luaBattle.xml", kConfig);
        // The attackers stand on the left at x = -4, the defenders at 4,
        // apart in depth.
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        ASSERT_NE(L, nullptr);
        // The sample's start script holds the character materials.
        std::string entry;
        ASSERT_TRUE(platform::readWholeFile(
            (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/script/client/entry.lua").string(), &entry));
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(entry.data(), entry.size(), "entry.lua"));
        ASSERT_EQ(luaL_dostring(L, "ClientTeam = { getCharV3Pos = function(s) "
                                   "return { s < 15 and -4 or 4, 0, (s % 15) * 2 - 4 } end }"),
                  0);
    }
    void TearDown() override {
        if (scene_) {
            view->getDefaultCamera().resetQueue();
            view->setRootNodePtr(root.get());
            scene_->removeAllChildren();
            scene_.reset();
        }
        if (theBattle().isInBattle()) theBattle().BattleEnd(nullptr, 0, 1);
        vexel::kernel::l3Kernel_GetLuaManager()->DoString(
            "ClientTeam = nil ClientCheck = nil Char = nil OnIdle = nil createSkin2_CharacterTexmap = nil "
            "createSkin2_CharacterNormal = nil");
        SocialFixture::TearDown();
    }
    static CBattle& battle() { return theBattle(); }

    // The user in slot 2 and Bo in 3 against the monsters in 15 and 16,
    // through the server; the battle's scene and combatants become the
    // view's whole scene, seen from the battle's camera offset.
    void startBattle() {
        std::vector<uint8_t> records;
        for (const auto& r : {testserver::buildCombatant(2, 5, 9, BATTLECHAR_PLAYER, 80, 40, 100, 50),
                              testserver::buildCombatant(3, 21, 0, BATTLECHAR_PLAYER, 70, 30, 100, 50),
                              testserver::buildCombatant(15, 400, 0, BATTLECHAR_MOB, 60, 20, 60, 20),
                              testserver::buildCombatant(16, 401, 0, BATTLECHAR_MOB, 60, 20, 60, 20)})
            records.insert(records.end(), r.begin(), r.end());
        send("send game BATTLE_INFO count=4 battle_map=3 tail=\"" + scenarioTail(records, 0) + "\"");
        ASSERT_TRUE(pollUntil([&] { return world().m_nPendingAction == CGame::kBattleStart; }));
        world().Update(0, 1.01f);
        ASSERT_EQ(CBattle::current(), &battle());
        ASSERT_EQ(expectNext("SCENE_READY"), "");
        for (int32_t slot : kSlots) ASSERT_NE(battle().getChar(slot), nullptr) << slot;

        scene_ = TextViewTest::make<vexel::engine::Group>("Group");
        ASSERT_TRUE(scene_);
        scene_->addChild(battle().sceneRoot());
        scene_->addChild(battle().charGroup());
        view->setRootNodePtr(scene_.get());
        eye_ = battle().cameraOffset();
        view->getDefaultCamera().lookAt(eye_, vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f));
    }

    // Column and row of a point, through a camera built here from the eye
    // looking at the origin.
    void project(const vec3& p, int32_t& column, int32_t& row) const { projectFromEye(eye_, p, kW, kH, column, row); }
    // The pixel halfway up a combatant, where it stands now.
    Pixel middleOf(const std::vector<Pixel>& pixels, int32_t slot) const {
        CClientCharBase* c = battle().getChar(slot);
        if (c == nullptr) return Pixel{};
        vec3 p = c->getPosition();
        p[1] += c->getHeight() / 2.0f;
        int32_t column = 0, row = 0;
        project(p, column, row);
        if (column < 0 || column >= kW || row < 0 || row >= kH) return Pixel{};
        return GuiScreenTest::at(pixels, column, row);
    }
    Rgb ownColour(int32_t slot) const { return slot < 15 ? kHero : kGuard; }
    static std::string text(const Pixel& p) {
        return std::to_string(int(p.r)) + "," + std::to_string(int(p.g)) + "," + std::to_string(int(p.b));
    }

    // One frame of dt: the battle, the scene, then the drawing.
    std::vector<Pixel> step(float dt) {
        vexel::kernel::l3Kernel_UpdateFrame();
        battle().update(dt);
        scene_->updateChildren(++stamp_, dt);
        return frame();
    }
    // Frames until every combatant shows its own colour (the looks'
    // textures load in the background).
    bool settle(std::vector<Pixel>& pixels) {
        return eventually(
            [&] {
                pixels = step(0.02f);
                for (int32_t slot : kSlots)
                    if (!near(middleOf(pixels, slot), ownColour(slot), 4)) return false;
                return true;
            },
            std::chrono::seconds(20));
    }

    // Round reports through the server (the tail after the 7 header bytes
    // the scenario line writes itself).
    void sendReport(const testserver::RoundReport& r) {
        const std::vector<uint8_t> bytes = testserver::buildRoundReport(r);
        send("send game ATTACK disturbed=0 effects=" + std::to_string(r.endRecords.size()) +
             " list_a=" + std::to_string(r.listA.size()) + " list_b=" + std::to_string(r.listB.size()) +
             " first_sequence=" + std::to_string(r.firstSequence) + " tail=\"" + scenarioTail(bytes, 7) + "\"");
        ASSERT_TRUE(pollUntil([] { return battle().Stage() == BATTLESTAGE_PLAYBACK; }));
    }

    static constexpr int32_t kSlots[] = {2, 3, 15, 16};
    PassWatch watch_;
    // The hero's texture (200, 40, 40) and the guard's (40, 160, 60).
    const Rgb kHero = kept(GetParam(), 200, 40, 40);
    const Rgb kGuard = kept(GetParam(), 40, 160, 60);
    vexel::utils::AutoRef<vexel::engine::Group> scene_;
    vec3 eye_;
    uint32_t stamp_ = 0;
};

TEST_P(BattleDrawn, TheHoveredCombatantIsHighlightedAndGoesBackWhenLeft) {
    startBattle();
    if (HasFatalFailure()) return;
    std::vector<Pixel> plain;
    ASSERT_TRUE(settle(plain)) << text(middleOf(plain, 16));

    // The sample characters glow a quarter white without taking ambient or
    // diffuse light, and their stage takes the texture four times the lit
    // colour. The highlight lights the model with white ambient and diffuse
    // and a glow of (0.3, 0.3, 0.5): under the scene's ambient colour (no
    // lights here) the lit colour is the glow plus the ambient, at most 1.
    const vexel::engine::RenderQueue* queue = view->getDefaultCamera().peekRenderQueue();
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(queue->lightCount, 0);
    const vec3 ambient = queue->ambient;
    auto glowing = [&](const Rgb& c) {
        auto lit = [](int channel, float glow, float light) {
            const float colour = std::min(1.0f, glow + light);
            return static_cast<uint8_t>(std::min(255L, std::lround(4.0f * float(channel) * colour)));
        };
        return Rgb{lit(c.r, 0.3f, ambient[0]), lit(c.g, 0.3f, ambient[1]), lit(c.b, 0.5f, ambient[2])};
    };
    battle().updateMouseCursor(16);
    ASSERT_EQ(battle().highlighted(), (std::set<uint8_t>{16}));
    std::vector<Pixel> lit = step(0.02f);
    const Pixel before = middleOf(plain, 16), after = middleOf(lit, 16);
    EXPECT_TRUE(near(after, glowing(kGuard), 4)) << text(after) << " from " << text(before);
    EXPECT_NE(text(after), text(before));
    for (int32_t slot : {2, 3, 15})
        EXPECT_TRUE(near(middleOf(lit, slot), ownColour(slot), 4)) << slot << ": " << text(middleOf(lit, slot));

    // A player hovered instead: the monster is plain again, the player glows.
    battle().updateMouseCursor(3);
    lit = step(0.02f);
    EXPECT_TRUE(near(middleOf(lit, 16), kGuard, 4)) << text(middleOf(lit, 16));
    EXPECT_TRUE(near(middleOf(lit, 3), glowing(kHero), 4)) << text(middleOf(lit, 3));

    // Hovering an empty slot leaves nobody highlighted.
    battle().updateMouseCursor(29);
    EXPECT_TRUE(battle().highlighted().empty());
    lit = step(0.02f);
    for (int32_t slot : kSlots)
        EXPECT_TRUE(near(middleOf(lit, slot), ownColour(slot), 4)) << slot << ": " << text(middleOf(lit, slot));
}

TEST_P(BattleDrawn, AHitCombatantFlashesWhiteForTheFlashTimeAndThenShowsItsTextureAgain) {
    startBattle();
    if (HasFatalFailure()) return;
    std::vector<Pixel> plain;
    ASSERT_TRUE(settle(plain)) << text(middleOf(plain, 16));
    // The characters draw through the sample's scripted passes only.
    battle().getChar(16)->addRenderCallback(&watch_);
    plain = step(0.02f);
    ASSERT_GT(watch_.draws, 0);
    ASSERT_EQ(watch_.changed, 0);

    // A round without stages: its one end-of-round record, 30 damage on
    // monster 16, is applied in the first frame of the playback.
    testserver::RoundReport report;
    report.endRecords = {{16, 16, 30, 0}};
    sendReport(report);
    if (HasFatalFailure()) return;

    // With lighting off and no vertex colours the unlit colour is opaque
    // white, and the flash passes it through stage 0 alone.
    const Rgb white{255, 255, 255};
    constexpr float kFrame = 1.0f / 30.0f;
    int whiteFrames = 0, frames = 0;
    bool flashing = true;
    while (flashing && frames < 30) {
        watch_.draws = 0;
        const std::vector<Pixel> pixels = step(kFrame);
        ++frames;
        flashing = battle().slot(16)->fHurtFlash > 0.0f;
        if (frames == 1) {
            ASSERT_EQ(battle().slot(16)->_nHPCur, 30);
            ASSERT_TRUE(flashing);
        }
        const Pixel hit = middleOf(pixels, 16);
        if (flashing) {
            ++whiteFrames;
            EXPECT_TRUE(near(hit, white, 0)) << "frame " << frames << ": " << text(hit);
        } else {
            EXPECT_TRUE(near(hit, kGuard, 4)) << "frame " << frames << ": " << text(hit);
        }
        for (int32_t slot : {2, 3, 15})
            EXPECT_TRUE(near(middleOf(pixels, slot), ownColour(slot), 4))
                << "frame " << frames << ", slot " << slot << ": " << text(middleOf(pixels, slot));
        EXPECT_GT(watch_.draws, 0) << frames;
        EXPECT_EQ(watch_.changed, 0) << "frame " << frames;
    }
    EXPECT_FALSE(flashing);
    // 0.2 s at 30 frames a second: white for six frames, give or take the
    // one the remaining time rounds into.
    EXPECT_NEAR(whiteFrames * kFrame, BattleCharState::kHurtFlash, kFrame + 1e-4f) << whiteFrames;

    // And it stays back to its texture colours.
    const std::vector<Pixel> after = step(kFrame);
    EXPECT_TRUE(near(middleOf(after, 16), kGuard, 4)) << text(middleOf(after, 16));
    EXPECT_EQ(watch_.changed, 0);
    battle().getChar(16)->removeRenderCallback(&watch_);
    EXPECT_EQ(expectNext("ROUND_SHOWN"), "");
}

INSTANTIATE_TEST_SUITE_P(Headless, BattleDrawn, ::testing::Values(false, true));

}  // namespace
}  // namespace ferro::test
