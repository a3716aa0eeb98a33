// The view on the OpenGL device of a headless test window.
#include <cstring>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "engine/scene/View.h"
#include "engine/scene/ViewSeams.h"
#include "glrender/device/RenderGL.h"
#include "kernel/AttributeAccess.h"
#include "kernel/LogCapture.h"
#include "kernel/Value.h"
#include "platform/Input.h"
#include "platform/Window.h"

namespace ferro::test {
namespace {

// Four bytes in the order red, green, blue, alpha, so a vector of these can be handed to
// ReadColorBuffer as its raw READTYPE_UINT8 target; the defaulted comparison lets EXPECT_EQ check
// a whole pixel.
struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

class ViewMesaTest : public SceneTest {
protected:
    // The headless backend has to be chosen before a test calls initGfx, which opens the window.
    // useDirect3D9 and the seams are globals, so they are set here rather than taken as an earlier
    // case left them.
    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        glrender::RegisterRenderClasses();
        glrender::useDirect3D9 = false;
        viewSeams() = ViewSeams();
        view = make<View>("View");
    }
    // SetUp can stop at its assertion before the view exists, hence the null check. The view goes
    // before the device flag is put back and the base fixture is taken down.
    void TearDown() override {
        if (view) view->clear();
        view.reset();
        glrender::useDirect3D9 = true;
        SceneTest::TearDown();
    }
    utils::AutoRef<View> view;
};

TEST_F(ViewMesaTest, InitGfxOpensTheDisplayAndSetsUpTheDefaultCamera) {
    ASSERT_TRUE(view->initGfx(64, 48, 32, 24, 8, 0, "view", 0, 0));
    ASSERT_NE(view->getDevice(), nullptr);
    ASSERT_NE(view->getWindow(), nullptr);
    EXPECT_EQ(view->getWidth(), 64);
    EXPECT_EQ(view->getHeight(), 48);
    int32_t viewport[4];
    view->getDefaultCamera().getViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    EXPECT_EQ(std::vector<int32_t>(viewport, viewport + 4), (std::vector<int32_t>{0, 0, 64, 48}));
    // The expected camera is built from the same numbers and compared byte by byte, so a different
    // field of view, aspect or plane distance fails. The angle 1.0472 is 60 degrees in radians and
    // the aspect is 64 / 48.
    Camera expected;
    expected.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
    expected.setPerspective(1.0472f, 64.0f / 48.0f, 0.05f, 500.0f);
    EXPECT_EQ(std::memcmp(&expected.getMatrix(), &view->getDefaultCamera().getMatrix(), sizeof(mat44)), 0);
    EXPECT_EQ(std::memcmp(&expected.getProjectionMatrix(), &view->getDefaultCamera().getProjectionMatrix(),
                          sizeof(mat44)),
              0);

    // "clearcolor" through the kernel's attribute access, then read back.
    kernel::Value colour(vec4(1.0f, 0.0f, 1.0f, 1.0f));
    ASSERT_TRUE(kernel::l3Kernel_SetObjectAttribute(view.get(), "clearcolor", colour));
    const vec4 stored = view->getClearColor();
    EXPECT_FLOAT_EQ(stored[0], 1.0f);
    EXPECT_FLOAT_EQ(stored[1], 0.0f);
    view->frameBegin();
    view->frameClear();
    std::vector<Rgba> pixels(64 * 48);
    // The pixels are read between frameClear and frameEnd. The first and last entries are opposite
    // corners, so both matching shows the clear covered the full 64 by 48 area.
    ASSERT_TRUE(view->getDevice()->ReadColorBuffer(0, 0, 64, 48, 0, glrender::READTYPE_UINT8, pixels.data()));
    view->frameEnd();
    EXPECT_EQ(pixels[0], (Rgba{255, 0, 255, 255}));
    EXPECT_EQ(pixels[64 * 48 - 1], (Rgba{255, 0, 255, 255}));

    ScopedLogCapture log;
    view->clear();
    EXPECT_EQ(view->getDevice(), nullptr);
    EXPECT_EQ(log.count("[View::clear] End"), 1);
    // Without device and window the commands do nothing.
    auto bare = make<View>("View");
    // This view never had initGfx called, so these calls must cope with a null device and window
    // and answer with their defaults.
    bare->frame();
    bare->setClearColor(vec4(1, 1, 1, 1));
    EXPECT_EQ(bare->mainLoop(), 1);
    EXPECT_EQ(bare->pumpMessages(), 0);
    EXPECT_FALSE(bare->isKeyDown(118));
    EXPECT_EQ(bare->getWidth(), 0);
}

TEST_F(ViewMesaTest, CopiedDataSentToTheDirect3D9WindowReachesItsOwnHandler) {
    glrender::useDirect3D9 = true;
    ASSERT_TRUE(view->initGfx(32, 32, 32, 24, 8, 0, "relay", 0, 0));
    const platform::HWND hwnd = view->getWindow()->GetHWND();
    // Packs a message as copied data: its number in the first field, then a block holding w
    // followed by l. The size is passed separately so that a case can announce fewer bytes than
    // the block has.
    auto send = [&](uintptr_t message, uint32_t w, uint32_t l, uint32_t size) {
        const uint32_t block[2] = {w, l};
        platform::CopyDataStruct data{message, size, block};
        platform::sendMessage(hwnd, platform::WM_COPYDATA, 0, reinterpret_cast<platform::LPARAM>(&data));
    };
    // A WM_SIZE carried in the block reaches the window's own handler,
    // which takes the new client size.
    send(platform::WM_SIZE, 0, (30u << 16) | 40u, 8);
    // The low 16 bits of the second word carry the width, 40, and the high 16 bits the height, 30.
    EXPECT_EQ(view->getWidth(), 40);
    EXPECT_EQ(view->getHeight(), 30);
    // A short block and a pointer-carrying message are dropped.
    ScopedLogCapture log;
    // Four bytes cover the first word but not the second, so the 20 by 20 size must not be taken
    // and the width stays 40.
    send(platform::WM_SIZE, 0, (20u << 16) | 20u, 4);
    send(0x000C, 0, 0x1000, 8);
    EXPECT_EQ(view->getWidth(), 40);
    EXPECT_EQ(log.count("holds no message"), 1);
    EXPECT_EQ(log.count("carries pointers"), 1);
}

}  // namespace
}  // namespace ferro::test
