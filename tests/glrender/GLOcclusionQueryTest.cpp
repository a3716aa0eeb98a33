// The OpenGL device's occlusion queries on Mesa: the pixels a draw passes
// are counted, the count is the last ended query's, and with the query
// extensions trimmed from the extension string the device has none.
#include <gtest/gtest.h>

#include "GLDeviceTestSupport.h"
#include "glrender/device/DeviceCaps.h"

namespace ferro::test {
namespace {

using namespace vexel::glrender;

TEST_F(GLDeviceTest, OcclusionQueriesCountThePixelsADrawPasses) {
    ASSERT_TRUE(GetDeviceCaps().occlusionQuery);
    EXPECT_EQ(device->GetOcclusionQueryResult(), 0xFFFFFFFFu) << "no query has ended yet";
    ASSERT_TRUE(device->BeginScene());
    clearBlack();
    identityTransforms();
    IShader* shader = additiveShader("counted", 1);
    IVertexArray* full = quad(200);
    device->SetShader(shader);
    device->SetStreamSource(full, 0);
    ASSERT_TRUE(device->BeginOcclusionQuery());
    device->RenderStreams(PRIM_TRIANGLE_FAN, 2, nullptr);
    device->EndOcclusionQuery();
    EXPECT_EQ(device->GetOcclusionQueryResult(), uint32_t(kSize * kSize));
    // A quarter of the viewport through the scissor box of the viewport.
    device->SetViewport(0, 0, kSize / 2, kSize / 2);
    ASSERT_TRUE(device->BeginOcclusionQuery());
    device->RenderStreams(PRIM_TRIANGLE_FAN, 2, nullptr);
    device->EndOcclusionQuery();
    EXPECT_EQ(device->GetOcclusionQueryResult(), uint32_t(kSize * kSize / 4));
    device->SetShader(nullptr);
    device->FreeVertexArray(full);
    EXPECT_TRUE(device->EndScene());
}

// Each slot is a query of its own: a count taken in one slot is not
// overwritten by a later query in another.
TEST_F(GLDeviceTest, OcclusionQuerySlotsKeepTheirOwnCounts) {
    ASSERT_TRUE(GetDeviceCaps().occlusionQuery);
    ASSERT_TRUE(device->BeginScene());
    clearBlack();
    identityTransforms();
    IShader* shader = additiveShader("counted", 1);
    IVertexArray* full = quad(200);
    device->SetShader(shader);
    device->SetStreamSource(full, 0);
    ASSERT_TRUE(device->BeginOcclusionQuery(3));
    device->RenderStreams(PRIM_TRIANGLE_FAN, 2, nullptr);
    device->EndOcclusionQuery(3);
    device->SetViewport(0, 0, kSize / 2, kSize / 2);
    ASSERT_TRUE(device->BeginOcclusionQuery(1));
    device->RenderStreams(PRIM_TRIANGLE_FAN, 2, nullptr);
    device->EndOcclusionQuery(1);
    EXPECT_EQ(device->GetOcclusionQueryResult(3), uint32_t(kSize * kSize));
    EXPECT_EQ(device->GetOcclusionQueryResult(1), uint32_t(kSize * kSize / 4));
    EXPECT_EQ(device->GetOcclusionQueryResult(2), 0xFFFFFFFFu) << "slot 2 never measured";
    EXPECT_FALSE(device->BeginOcclusionQuery(IRenderDevice::kOcclusionQuerySlots));
    device->SetShader(nullptr);
    device->FreeVertexArray(full);
    EXPECT_TRUE(device->EndScene());
}

TEST_F(GLDeviceTest, TrimmedQueryExtensionsLeaveTheDeviceWithout) {
    render.reset();
    platform::setExtensionTrimForTesting({"GL_ARB_occlusion_query", "GL_ARB_occlusion_query2", "GL_NV_occlusion_query"});
    openDisplay();
    EXPECT_FALSE(GetDeviceCaps().occlusionQuery);
    EXPECT_FALSE(device->BeginOcclusionQuery());
    EXPECT_EQ(device->GetOcclusionQueryResult(), 0u);
}

}  // namespace
}  // namespace ferro::test
