// The white flash: a pass comes out of the callback with its own stage
// operations and lighting, the stage-0 constant white and the stages past
// its own count switched off; one shared instance named "white".
#include <gtest/gtest.h>

#include "game/app/RenderCallbackWhite.h"

namespace {

using vexel::glrender::ShaderPassDesc;

struct Op {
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
    pass.SetStateDirty(false);
    white->whiten(pass);
    EXPECT_EQ(colorOf(pass, 0), (Op{1, 1, 4, 0, 1}));
    EXPECT_EQ(alphaOf(pass, 0), (Op{1, 1, 4, 0, 1}));
    for (int stage = 1; stage < ShaderPassDesc::kMaxStages; ++stage) {
        EXPECT_EQ(colorOf(pass, stage), (Op{0, 0, 0, 0, 1})) << stage;
        EXPECT_EQ(alphaOf(pass, stage), (Op{0, 0, 0, 0, 1})) << stage;
    }
    const float* constant = pass.stages[0].GetConst();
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
    EXPECT_EQ(pass.stages[0].GetConstR(), 1.0f);
    EXPECT_EQ(pass.stages[0].GetConstA(), 1.0f);

    // Lighting that was off stays off.
    pass.SetLightEnable(false);
    white->whiten(pass);
    white->restore(pass);
    EXPECT_FALSE(pass.GetLightEnable());
}

}  // namespace
