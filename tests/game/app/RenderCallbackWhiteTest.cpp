// The white flash: a pass comes out of the callback with its own stage
// operations and lighting, the stage-0 constant white and the stages past
// its own count switched off; one shared instance named "white". A
// scripted pass gets the same around each of its draws and comes back
// as it was, material untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/scene/skins/Pass2.h"

#include "game/app/RenderCallbackWhite.h"

namespace {

using vexel::glrender::ShaderPassDesc;

// Checks the white callback on two kinds of pass, the renderer's ShaderPassDesc and the scripted
// Pass2, by calling whiten and then restore and reading the pass after each call. Stage operations
// are reduced to Op values, so that both kinds are compared with the same expected numbers. The
// callback object is shared by the tests and carries what restore needs from whiten, so the two
// calls are made in pairs on the same pass. The last test breaks that pairing on purpose and
// expects no effect.
struct Op {
    // The order matters, because expected values are written by position: Op{1, 1, 4, 0, 1} means
    // op 1, arg1 1, arg2 4, arg3 0 and scale 1.
    int op, arg1, arg2, arg3, scale;
    bool operator==(const Op&) const = default;
};
Op colorOf(const ShaderPassDesc& pass, int stage) {
    Op o{};
    pass.GetColorOp(stage, &o.op, &o.arg1, &o.arg2, &o.arg3, &o.scale);
    return o;
}
Op alphaOf(const ShaderPassDesc& pass, int stage) {
    Op o{};
    pass.GetAlphaOp(stage, &o.op, &o.arg1, &o.arg2, &o.arg3, &o.scale);
    return o;
}

TEST(RenderCallbackWhite, WhitensAPassAndGivesBackItsOperationsAndLighting) {
    ShaderPassDesc pass;
    pass.stageCount = 2;
    // The four settings of stages 0 and 1 all differ, so a restore that swapped the stages, or
    // colour with alpha, would fail the comparison with the copy taken below.
    pass.SetColorOp(0, 2, 1, 3, 0, 1);
    pass.SetAlphaOp(0, 4, 3, 1, 0, 2);
    pass.SetColorOp(1, 7, 2, 3, 5, 4);
    pass.SetAlphaOp(1, 3, 1, 2, 0, 1);
    pass.SetColorOp(2, 2, 1, 3, 0, 1);  // past the count: comes back off
    pass.SetAlphaOp(2, 2, 1, 3, 0, 1);
    pass.SetConst(0, 0.2f, 0.3f, 0.4f, 0.5f);
    pass.SetLightEnable(true);
    const ShaderPassDesc before = pass;

    RenderCallbackWhite* white = RenderCallbackWhite::getInstance();
    ASSERT_EQ(white, RenderCallbackWhite::getInstance());
    EXPECT_STREQ(white->getName(), "white");
    // Cleared here and again before restore, so that each later dirty check can only pass if the
    // call itself set the flag.
    pass.SetStateDirty(false);
    white->whiten(pass);
    EXPECT_EQ(colorOf(pass, 0), (Op{1, 1, 4, 0, 1}));
    EXPECT_EQ(alphaOf(pass, 0), (Op{1, 1, 4, 0, 1}));
    for (int stage = 1; stage < ShaderPassDesc::kMaxStages; ++stage) {
        EXPECT_EQ(colorOf(pass, stage), (Op{0, 0, 0, 0, 1})) << stage;
        EXPECT_EQ(alphaOf(pass, stage), (Op{0, 0, 0, 0, 1})) << stage;
    }
    const float* constant = pass.stages[0].GetConst();
    // Four channels of 1 add up to 4; the constant set above would give 0.2 + 0.3 + 0.4 + 0.5 =
    // 1.4.
    EXPECT_EQ(constant[0] + constant[1] + constant[2] + constant[3], 4.0f);
    EXPECT_FALSE(pass.GetLightEnable());
    EXPECT_TRUE(pass.IsStateDirty());

    pass.SetStateDirty(false);
    white->restore(pass);
    for (int stage = 0; stage < 2; ++stage) {
        EXPECT_EQ(colorOf(pass, stage), colorOf(before, stage)) << stage;
        EXPECT_EQ(alphaOf(pass, stage), alphaOf(before, stage)) << stage;
    }
    EXPECT_EQ(colorOf(pass, 2), (Op{0, 0, 0, 0, 1}));
    EXPECT_TRUE(pass.GetLightEnable());
    EXPECT_TRUE(pass.IsStateDirty());
    // The constant is not part of what restore puts back: red was 0.2 before whiten and stays 1.
    EXPECT_EQ(pass.stages[0].GetConstR(), 1.0f);
    EXPECT_EQ(pass.stages[0].GetConstA(), 1.0f);

    // Lighting that was off stays off.
    pass.SetLightEnable(false);
    // The first round on this shared instance saved lighting as on, so a whiten that kept that old
    // value would make restore switch it on here.
    white->whiten(pass);
    white->restore(pass);
    EXPECT_FALSE(pass.GetLightEnable());
}

bool sameOp(const vexel::engine::ColorOperate& a, const Op& b) {
    return Op{a._nOperate, a._nArg1, a._nArg2, a._nArg3, a._nScaler} == b;
}

TEST(RenderCallbackWhite, WhitensAScriptedPassAroundItsDrawAndPutsEveryValueBack) {
    using vexel::engine::Pass2;
    RenderCallbackWhite* white = RenderCallbackWhite::getInstance();
    // Stage counts 0 (stage 0 would not be set at all), 2 and all 8.
    for (int32_t count : {0, 2, Pass2::kMaxStages}) {
        for (bool lit : {true, false}) {
            SCOPED_TRACE(testing::Message() << "stages " << count << ", lit " << lit);
            Pass2 pass;
            pass._nStageCount = count;
            for (int stage = 0; stage < Pass2::kMaxStages; ++stage) {
                // The operation varies with the stage, 2 to 9 for colour and 3 to 10 for alpha,
                // and the arguments differ between the two, so a value put back in the wrong place
                // shows.
                pass.stages[stage]._OpColor = {2 + stage, 2, 3, 5, 4};
                pass.stages[stage]._OpAlpha = {3 + stage, 3, 1, 2, 2};
            }
            pass._bEnableLight = lit;
            pass._Material._Diffuse[1] = 0.25f;
            pass._Material._Emission[2] = 0.5f;
            const Pass2 before = pass;

            white->whiten(pass);
            EXPECT_TRUE(sameOp(pass.stages[0]._OpColor, Op{1, 1, 4, 0, 1}));
            EXPECT_TRUE(sameOp(pass.stages[0]._OpAlpha, Op{1, 1, 4, 0, 1}));
            for (int stage = 1; stage < Pass2::kMaxStages; ++stage) {
                EXPECT_TRUE(sameOp(pass.stages[stage]._OpColor, Op{0, 0, 0, 0, 1})) << stage;
                EXPECT_TRUE(sameOp(pass.stages[stage]._OpAlpha, Op{0, 0, 0, 0, 1})) << stage;
            }
            // A count of 0 is raised to 1 so that stage 0 takes effect; 2 and 8 stay as they are.
            EXPECT_EQ(pass._nStageCount, std::max(count, 1));
            EXPECT_FALSE(pass._bEnableLight);
            EXPECT_EQ(std::memcmp(&pass._Material, &before._Material, sizeof pass._Material), 0);

            white->restore(pass);
            // Unlike the ShaderPassDesc case, stages past the count must come back too: with a
            // count of 2, stages 2 to 7 are still compared with their old values.
            for (int stage = 0; stage < Pass2::kMaxStages; ++stage) {
                const auto& c = before.stages[stage]._OpColor;
                const auto& a = before.stages[stage]._OpAlpha;
                EXPECT_TRUE(sameOp(pass.stages[stage]._OpColor, Op{c._nOperate, c._nArg1, c._nArg2, c._nArg3,
                                                                   c._nScaler}))
                    << stage;
                EXPECT_TRUE(sameOp(pass.stages[stage]._OpAlpha, Op{a._nOperate, a._nArg1, a._nArg2, a._nArg3,
                                                                   a._nScaler}))
                    << stage;
            }
            EXPECT_EQ(pass._nStageCount, count);
            EXPECT_EQ(pass._bEnableLight, lit);
            EXPECT_EQ(std::memcmp(&pass._Material, &before._Material, sizeof pass._Material), 0);
        }
    }
}

TEST(RenderCallbackWhite, LeavesAScriptedPassAloneWithoutANodeOrDeviceAndRestoresOnlyWhatItChanged) {
    using vexel::engine::Pass2;
    RenderCallbackWhite* white = RenderCallbackWhite::getInstance();
    Pass2 pass;
    pass._nStageCount = 1;
    pass.stages[0]._OpColor = {4, 2, 3, 0, 1};
    pass._bEnableLight = true;
    // No node and no device: nothing drawn, nothing changed.
    white->beforePassDraw(nullptr, nullptr, &pass);
    // Had the pass been whitened, this would read 1, 1, 4, 0, 1 and the light would be off.
    EXPECT_TRUE(sameOp(pass.stages[0]._OpColor, Op{4, 2, 3, 0, 1}));
    EXPECT_TRUE(pass._bEnableLight);
    // An after operation with no whitened pass before it writes nothing.
    Pass2 other;
    // Count and lighting differ from those of the first pass, so values saved for this one would
    // show up there as 3 and false.
    other._nStageCount = 3;
    other._bEnableLight = false;
    white->restore(pass);
    white->whiten(other);
    white->restore(other);
    // By now the saved values have been used up by the other pass, so this call must find nothing
    // to write.
    white->restore(pass);
    EXPECT_TRUE(sameOp(pass.stages[0]._OpColor, Op{4, 2, 3, 0, 1}));
    EXPECT_EQ(pass._nStageCount, 1);
    EXPECT_TRUE(pass._bEnableLight);
}

}  // namespace
