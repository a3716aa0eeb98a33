// The pixel-store state on a real context: saved, changed, restored.
#include "../RenderTestSupport.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/gl/GLCore.h"
#include "glrender/texture/PixelStoreState.h"
#include "glrender/window/IGLWindow.h"

using namespace vexel::glrender;

namespace {

// Checks on a real context that PixelStoreState keeps the values it saved, that SetPackDefaults
// leaves the unpack alignment as it was, and that Restore brings the saved values back. A window
// must be open before the first GL call, and get() asks GL itself, not the saved copy.
class PixelStore : public ferro::test::RenderTest {
protected:
    // Without this reset the member would hold the window until the fixture is destroyed, which is
    // after the base TearDown has run.
    void TearDown() override {
        window.reset();
        RenderTest::TearDown();
    }
    vexel::utils::AutoRef<IGLWindow> window;
};

GLint get(GLenum name) {
    // No value expected below is -1, so a query that writes nothing fails the comparison.
    GLint value = -1;
    vexel::glrender::glGetIntegerv(name, &value);
    return value;
}

TEST_F(PixelStore, SavedValuesComeBackAfterThePackDefaults) {
    window.reset(dynamic_cast<IGLWindow*>(factory.createObject("IGLWindow")));
    DisplayParams params;
    params.width = 16;
    params.height = 16;
    params.depthBits = 16;
    ASSERT_TRUE(window->Open("pixels", params, false, nullptr));
    ASSERT_TRUE(GetDeviceCaps().texture3D);

    vexel::glrender::glPixelStorei(GL_PACK_ALIGNMENT, 8);
    vexel::glrender::glPixelStorei(GL_PACK_ROW_LENGTH, 33);
    vexel::glrender::glPixelStorei(GL_PACK_SKIP_ROWS, 2);
    vexel::glrender::glPixelStorei(GL_PACK_SKIP_IMAGES, 3);
    vexel::glrender::glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    vexel::glrender::glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 5);
    PixelStoreState saved;
    saved.Save();
    // The array holds unpack values before pack values: 1 is the unpack alignment, 7 the pack
    // alignment.
    EXPECT_EQ(saved.values[1], 2);
    EXPECT_EQ(saved.values[2], 5);
    EXPECT_EQ(saved.values[6], 33);
    EXPECT_EQ(saved.values[7], 8);
    EXPECT_EQ(saved.values[10], 3);

    PixelStoreState::SetPackDefaults();
    EXPECT_EQ(get(GL_PACK_ALIGNMENT), 1);
    EXPECT_EQ(get(GL_PACK_ROW_LENGTH), 0);
    EXPECT_EQ(get(GL_PACK_SKIP_ROWS), 0);
    EXPECT_EQ(get(GL_PACK_SKIP_IMAGES), 0);
    EXPECT_EQ(get(GL_UNPACK_ALIGNMENT), 2);

    saved.Restore();
    EXPECT_EQ(get(GL_PACK_ALIGNMENT), 8);
    EXPECT_EQ(get(GL_PACK_ROW_LENGTH), 33);
    EXPECT_EQ(get(GL_PACK_SKIP_ROWS), 2);
    EXPECT_EQ(get(GL_PACK_SKIP_IMAGES), 3);
    EXPECT_EQ(get(GL_UNPACK_IMAGE_HEIGHT), 5);
}

}  // namespace
