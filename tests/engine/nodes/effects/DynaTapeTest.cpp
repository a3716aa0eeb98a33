// The dynamic tape's sampling, sub-samples, alpha tail and pause, driven by
// frame times handed to its update.
#include <algorithm>
#include <cmath>

#include "engine/nodes/EffectNodeSupport.h"
#include "engine/nodes/effects/Ndynatape.h"
#include "engine/scene/graph/Ntransform.h"

namespace ferro::test {
namespace {

class DynaTapeTest : public EffectNodeTest {
protected:
    void SetUp() override {
        EffectNodeTest::SetUp();
        carrier = make<Ntransform>("Ntransform");
        trail = make<Ndynatape>("Ndynatape");
        ASSERT_TRUE(trail);
        trail->setCullDistance(-1.0f);
        carrier->addChild(trail.get());
    }
    void TearDown() override {
        carrier->removeAllChildren();
        trail.reset();
        carrier.reset();
        EffectNodeTest::TearDown();
    }
    // A frame at that time with the carrier at height y; the draws queued.
    size_t frameAt(uint32_t milliseconds, float y) {
        carrier->setMatrix(translation(0, y, 0));
        carrier->update(milliseconds, 0.01f);
        RenderQueue queue;
        carrier->cull(view.get(), &queue);
        const size_t queued = queuedDraws(queue);
        queue.reset();
        return queued;
    }
    utils::AutoRef<Ntransform> carrier;
    utils::AutoRef<Ndynatape> trail;
};

TEST_F(DynaTapeTest, SamplesEveryStripOfItsLifeAndDropsThemAfterTheirLife) {
    // StripCount 32, Life 1: a sample at most every 1/32 s. Frames every
    // 32 ms each take one (the node moves 0.15 a frame: one sub-sample
    // that lands on the new position); samples live one second, so the
    // count settles at 32.
    const struct {
        int frames;
        size_t samples;
    } table[] = {{1, 1}, {2, 2}, {10, 10}, {32, 32}, {33, 32}, {60, 32}};
    // Updated but never culled: no samples.
    carrier->update(900, 0.01f);
    EXPECT_TRUE(trail->getSamples().empty());
    int done = 0;
    for (const auto& row : table) {
        for (; done < row.frames; ++done) frameAt(uint32_t(1000 + 32 * done), 0.15f * float(done));
        SCOPED_TRACE(row.frames);
        EXPECT_EQ(trail->getSamples().size(), row.samples);
        EXPECT_EQ(trail->getPairCount(), int32_t(row.samples));
        EXPECT_EQ(trail->primitiveCount, 2 * int32_t(row.samples) - 2);
    }
    // Oldest first: the newest sample is the node's segment now, 1 unit
    // wide along x.
    const auto& newest = trail->getSamples().back();
    EXPECT_NEAR(newest.left.m[0], 0.5f, 1e-5f);
    EXPECT_NEAR(newest.right.m[0], -0.5f, 1e-5f);
    EXPECT_NEAR(newest.left.m[1], 0.15f * 59.0f, 1e-3f);
    EXPECT_NEAR(trail->positions[0].m[1], 0.15f * 59.0f, 1e-3f);
    EXPECT_FLOAT_EQ(trail->texCoords2[0][2].m[0], 1.0f / 33.0f);

    // Frames closer together than 1/32 s take no sample.
    const size_t before = trail->getSamples().size();
    frameAt(1000 + 32 * 59 + 20, 9.5f);
    EXPECT_EQ(trail->getSamples().size(), before);
}

TEST_F(DynaTapeTest, ANodeThatDoesNotMoveKeepsOnlyItsHeadAndDrawsNothing) {
    for (int f = 0; f < 20; ++f) EXPECT_EQ(frameAt(uint32_t(1000 + 40 * f), 2.0f), 0u) << f;
    EXPECT_EQ(trail->getSamples().size(), 1u);
    EXPECT_EQ(trail->primitiveCount, 0);
}

TEST_F(DynaTapeTest, JumpsAreFilledWithSubSamples) {
    const struct {
        float jump;
        size_t added;
    } jumps[] = {{5.0f, 10}, {0.35f, 3}, {0.05f, 0}, {3.0e9f, 10}};
    for (const auto& j : jumps) {
        SCOPED_TRACE(j.jump);
        trail = make<Ndynatape>("Ndynatape");
        trail->setCullDistance(-1.0f);
        carrier->removeAllChildren();
        carrier->addChild(trail.get());
        frameAt(1000, 0.0f);
        frameAt(1040, 0.15f);  // the second sample gives the direction
        ASSERT_EQ(trail->getSamples().size(), 2u);
        frameAt(1080, 0.15f + j.jump);
        ASSERT_EQ(trail->getSamples().size(), 2u + j.added);
        // Straight on: the sub-samples are evenly spaced up to the new one.
        for (size_t i = 0; i < j.added; ++i) {
            const float expected = 0.15f + j.jump * float(i + 1) / float(j.added);
            EXPECT_NEAR(trail->getSamples()[2 + i].left.m[1], expected, std::max(1e-4f, expected * 1e-6f)) << i;
        }
    }
}

TEST_F(DynaTapeTest, TheAlphaFadesTowardsTheTailOnlyWithAlphaTail) {
    trail->setColor(vec4(1.0f, 1.0f, 1.0f, 0.8f));
    for (int f = 0; f < 4; ++f) frameAt(uint32_t(1000 + 40 * f), 0.15f * float(f));
    ASSERT_EQ(trail->getSamples().size(), 4u);
    const uint32_t tail[] = {204, 153, 102, 51};  // 0.8 x 1, 0.75, 0.5, 0.25
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(trail->colors[2 * i] >> 24, tail[i]) << i;
        EXPECT_EQ(trail->colors[2 * i + 1] >> 24, tail[i]) << i;
    }
    trail->setAlphaTail(0);
    frameAt(1160, 0.6f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(trail->colors[2 * i] >> 24, 204u) << i;
}

TEST_F(DynaTapeTest, PausedItTakesNoSamplesButStillDrawsWithItsHeadOnTheNode) {
    for (int f = 0; f < 5; ++f) frameAt(uint32_t(1000 + 40 * f), 0.15f * float(f));
    ASSERT_EQ(trail->getSamples().size(), 5u);
    trail->setPause(1);
    for (int f = 5; f < 10; ++f) EXPECT_EQ(frameAt(uint32_t(1000 + 40 * f), 3.0f + float(f)), 1u) << f;
    EXPECT_EQ(trail->getSamples().size(), 5u);
    EXPECT_NEAR(trail->positions[0].m[1], 12.0f, 1e-4f);
    EXPECT_NEAR(trail->getSamples().back().left.m[1], 12.0f, 1e-4f);
    trail->setPause(0);
    frameAt(1400, 13.0f);
    EXPECT_GT(trail->getSamples().size(), 5u);
}

}  // namespace
}  // namespace ferro::test
