// Text drawn through a view on the OpenGL device of a headless window, then
// the view torn down the way the game does it: the glyph pages, their
// texture maps, the page skins and the device's textures must all go
// without a texture freed twice or read after it is gone (the test build
// runs under AddressSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "TextTestSupport.h"
#include "engine/nodes/text/Ntextsegment.h"
#include "engine/scene/view/View.h"
#include "engine/scene/view/ViewSeams.h"
#include "kernel/server/Resource.h"

namespace ferro::test {
namespace {

constexpr int32_t kViewWidth = 128;
constexpr int32_t kViewHeight = 64;

class TextViewTeardownTest : public TextViewTest {
protected:
    void SetUp() override {
        MaterialTest::SetUp();
        device = nullptr;  // the view's device takes the name "$RenderDevice"
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        glrender::RegisterRenderClasses();
        glrender::useDirect3D9 = false;
        fillCameraNodeEngineClasses();
        fillTextNodeEngineClasses();
        registerEngineClasses();
        view = make<View>("View");
        ASSERT_TRUE(view);
        ASSERT_TRUE(view->initGfx(kViewWidth, kViewHeight, 32, 24, 8, 0, "text teardown", 0, 0));
        ASSERT_NE(view->getDevice(), nullptr);
        ASSERT_TRUE(basic::l3Font_Init());
        ASSERT_TRUE(fonttest::loadFontFile(fonttest::kDejaVuSans, "DejaVuSans.ttf"));
        sansFont() = basic::vxFont_CreateFont("DejaVu Sans", "Book", 16, 0);
        ASSERT_NE(sansFont(), nullptr);
        setTextFontLookup(&testFontLookup);
        ASSERT_NE(makeTextShader(*view->getDevice(), "text"), nullptr);
        ASSERT_NE(makeTextShader(*view->getDevice(), "text_noz"), nullptr);
    }
    void TearDown() override {
        // Only what the view's teardown leaves: the view itself and the
        // font module's settings.
        view.reset();
        setTextFontLookup(nullptr);
        sansFont() = heiFont() = nullptr;
        basic::vxFont_SetCharMargin(4);
        basic::vxFont_SetRenderMode(0);
        if (basic::vxFont_IsInitialized()) basic::vxFont_Shutdown();
        glrender::useDirect3D9 = true;
        MaterialTest::TearDown();
    }

    // Puts "Hello" under a head-up root of the view and draws one frame
    // through the view's default camera; the count of inked pixels. The
    // view's root holds the only reference to the tree afterwards.
    int32_t drawHello() {
        auto root = make<Nhud3d>("Nhud3d");
        auto segment = make<Ntextsegment>("Ntextsegment");
        segment->setFont(nullptr);
        segment->setText("Hello");
        segment->setPosition(10, 20);
        segment->setColor(1, 1, 1, 1);
        root->addChild(segment.get());
        view->setRootNodePtr(root.get());
        view->getDefaultCamera().setViewport(0, 0, kViewWidth, kViewHeight);
        view->setClearColor(vec4(0.0f, 0.0f, 0.0f, 1.0f));
        view->frameBegin();
        view->frameClear();
        view->cullCameras(nullptr, nullptr);
        view->render(nullptr);
        std::vector<Pixel> pixels(size_t(kViewWidth * kViewHeight));
        EXPECT_TRUE(
            view->getDevice()->ReadColorBuffer(0, 0, kViewWidth, kViewHeight, 0, glrender::READTYPE_UINT8, pixels.data()));
        view->frameEnd();
        return int32_t(std::count_if(pixels.begin(), pixels.end(), [](const Pixel& p) { return p.g > 128; }));
    }

    // The page texture's name the font face cache made for the sans face.
    static std::string firstPageTexture() {
        auto* pages = basic::FontFaceCache::getInstance().getPages(sansFont());
        return pages && !pages->empty() ? (*pages)[0]->getTextureName() : std::string();
    }

    utils::AutoRef<View> view;
};

TEST_F(TextViewTeardownTest, ClearAfterDrawingTextFreesEveryPageOnceAndTheViewGoesAfter) {
    EXPECT_GT(drawHello(), 20) << "the text was drawn";
    ASSERT_GT(basic::FontFaceCache::getInstance().getPageCount(), 0u);
    const std::string texture = firstPageTexture();
    ASSERT_FALSE(texture.empty());
    utils::AutoRef<glrender::IRenderDevice> device(view->getDevice());
    ASSERT_NE(device->LookupTexture(texture.c_str()), nullptr);

    view->clear();
    EXPECT_EQ(view->getDevice(), nullptr);
    EXPECT_EQ(basic::FontFaceCache::getInstance().getPageCount(), 0u);
    // The page's texture left the device's list when it was destroyed.
    EXPECT_EQ(device->LookupTexture(texture.c_str()), nullptr);
    device.reset();
    view.reset();
}

TEST_F(TextViewTeardownTest, FaceCacheClearedBeforeTheViewIsClearedIsTornDownAsCleanly) {
    EXPECT_GT(drawHello(), 20) << "the text was drawn";
    const std::string texture = firstPageTexture();
    ASSERT_FALSE(texture.empty());
    utils::AutoRef<glrender::IRenderDevice> device(view->getDevice());

    // The pages go while the segment's skins still hold their texture maps.
    basic::FontFaceCache::getInstance().clear();
    EXPECT_EQ(basic::FontFaceCache::getInstance().getPageCount(), 0u);
    view->clear();
    EXPECT_EQ(view->getDevice(), nullptr);
    EXPECT_EQ(device->LookupTexture(texture.c_str()), nullptr);
    device.reset();
    view.reset();
}

TEST_F(TextViewTeardownTest, DestroyingTheViewWithoutClearTearsTheTextDown) {
    EXPECT_GT(drawHello(), 20) << "the text was drawn";
    ASSERT_GT(basic::FontFaceCache::getInstance().getPageCount(), 0u);
    view.reset();  // the view's destruction clears it
    EXPECT_EQ(basic::FontFaceCache::getInstance().getPageCount(), 0u);
}

}  // namespace
}  // namespace ferro::test
