#pragma once
// The text nodes' fixture: a headless view on the OpenGL device (or its
// Direct3D-9-shaped form), the font system with DejaVu Sans 16 px and
// WenQuanYi Micro Hei 16 px answered through the font lookup the GUI fills
// in the game, the "text" and "text_noz" shaders (diffuse colour, alpha of
// the glyph page times the diffuse alpha, blended) and a frame helper that
// reads the colour buffer back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "basic/font/FontApi.h"
#include "basic/font/FontFaceCache.h"
#include "basic/font/FontTestSupport.h"
#include "engine/nodes/billboards/CameraNodeClasses.h"
#include "engine/nodes/billboards/CameraNodes.h"
#include "engine/nodes/text/TextNodeClasses.h"
#include "engine/nodes/text/TextSupport.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/MaterialTestSupport.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"
#include "glrender/window/IRenderWindow.h"
#include "kernel/server/Resource.h"
#include "platform/Input.h"
#include "platform/Window.h"

namespace ferro::test {

struct Pixel {
    uint8_t r, g, b, a;
};

// The pixels in which two frames of the same size differ by more than 2 in
// a colour channel; the first few are reported.
inline int32_t framesDiffer(const std::vector<Pixel>& openGL, const std::vector<Pixel>& direct3D9, int32_t width) {
    int32_t bad = 0;
    for (size_t i = 0; i < openGL.size() && i < direct3D9.size(); ++i) {
        const Pixel& a = openGL[i];
        const Pixel& b = direct3D9[i];
        if (std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2) continue;
        if (bad++ < 5)
            ADD_FAILURE() << "pixel " << int32_t(i) % width << "," << int32_t(i) / width << ": " << int(a.r) << ","
                          << int(a.g) << "," << int(a.b) << " on OpenGL, " << int(b.r) << "," << int(b.g) << ","
                          << int(b.b) << " on Direct3D 9";
    }
    return bad;
}

inline vexel::basic::FontHandle*& sansFont() {
    static vexel::basic::FontHandle* font = nullptr;
    return font;
}
inline vexel::basic::FontHandle*& heiFont() {
    static vexel::basic::FontHandle* font = nullptr;
    return font;
}
// "hei" answers the CJK face; any other name, and the default, DejaVu.
inline vexel::basic::FontHandle* testFontLookup(const char* name) {
    if (name && std::strcmp(name, "hei") == 0) return heiFont();
    return sansFont();
}

// Every queued item of the layer, whatever its bucket.
inline size_t queuedItemCount(RenderQueue* queue, int32_t layer) {
    RenderLayer& l = queue->layers[layer];
    size_t count = l.plainItems.size() + l.sortedItems.size() + l.blendedItems.size();
    for (auto& [shader, group] : l.groupedItems)
        for (auto& [node, list] : group->byNode) count += list.size();
    return count;
}

class TextViewTest : public MaterialTest {
protected:
    static constexpr int32_t kPixels = 16;

    void startView(bool direct3D9, int32_t width, int32_t height) {
        MaterialTest::SetUp();
        device = nullptr;  // the real device takes the name "$RenderDevice"
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        glrender::RegisterRenderClasses();
        glrender::useDirect3D9 = direct3D9;
        fillCameraNodeEngineClasses();
        fillTextNodeEngineClasses();
        registerEngineClasses();
        render.reset(dynamic_cast<glrender::l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
        ASSERT_TRUE(render);
        ASSERT_TRUE(render->OpenDisplay(width, height, 32, 24, 8, 0, "text test", true, nullptr));
        gl = render->GetDevice();
        ASSERT_TRUE(gl);
        width_ = width;
        height_ = height;
        camera.setViewport(0, 0, width, height);
        // A head-up root: screen-space nodes are never frustum-culled.
        root = make<Nhud3d>("Nhud3d");
        ASSERT_TRUE(basic::l3Font_Init());
        basic::vxFont_SetInternalCodePage(936);
        ASSERT_TRUE(fonttest::loadFontFile(fonttest::kDejaVuSans, "DejaVuSans.ttf"));
        ASSERT_TRUE(fonttest::loadFontFile(fonttest::kMicroHei, "wqy-microhei.ttc"));
        sansFont() = basic::vxFont_CreateFont("DejaVu Sans", "Book", kPixels, 0);
        heiFont() = basic::vxFont_CreateFont("wqy-microhei.ttc", "Regular", kPixels, 0, nullptr, nullptr);
        ASSERT_NE(sansFont(), nullptr);
        ASSERT_NE(heiFont(), nullptr);
        setTextFontLookup(&testFontLookup);
        ASSERT_NE(makeTextShader(*gl, "text"), nullptr);
        ASSERT_NE(makeTextShader(*gl, "text_noz"), nullptr);
    }
    void TearDown() override {
        // The queue's items hold the nodes: they go while the device lives.
        camera.clear();
        if (root) root->removeAllChildren();
        root = nullptr;
        setTextFontLookup(nullptr);
        sansFont() = heiFont() = nullptr;
        // The page skins first (they hold the pages' texture maps), then
        // the pages, while the device lives.
        kernel::l3Resource_clearCache();
        basic::FontFaceCache::getInstance().clear();
        basic::vxFont_SetCharMargin(4);
        basic::vxFont_SetRenderMode(0);
        if (basic::vxFont_IsInitialized()) basic::vxFont_Shutdown();
        gl.reset();
        render.reset();
        glrender::useDirect3D9 = true;
        MaterialTest::TearDown();
    }

    static glrender::IShader* makeTextShader(glrender::IRenderDevice& d, const char* name) {
        using namespace glrender;
        IShader* shader = d.AllocShader(name);
        IShaderPass* pass = shader ? shader->AddPass() : nullptr;
        if (!pass) return nullptr;
        pass->desc.SetStreamMask(kStreamPosition | kStreamColor0 | TexCoordMask(0, 2));
        pass->desc.SetLightEnable(false);
        pass->desc.SetZTestEnable(false);
        pass->desc.SetCullMode(CULLMODE_NONE);
        pass->desc.SetNoFog(true);
        pass->desc.SetAlphaEnable(true);
        pass->desc.SetAlphaSrcBlend(BLENDFUNC_SRCALPHA);
        pass->desc.SetAlphaDestBlend(BLENDFUNC_INV_SRCALPHA);
        pass->desc.SetNumberStages(1);
        pass->desc.SetColorOp(0, TEXTUREOP_REPLACE, TEXTUREARG_DIFFUSE, TEXTUREARG_NONE, TEXTUREARG_NONE, 1);
        pass->desc.SetAlphaOp(0, TEXTUREOP_MODULATE, TEXTUREARG_TEXTURE, TEXTUREARG_DIFFUSE, TEXTUREARG_NONE, 1);
        return shader;
    }

    // What the device answers as its viewport: the OpenGL device reports
    // its window's size, the Direct3D-9-shaped one the viewport last set.
    void setDeviceViewport(int32_t width, int32_t height) {
        gl->SetViewport(0, 0, width, height);
        if (glrender::IRenderWindow* window = gl->GetWindow()) window->SetViewportFields(0, 0, width, height);
    }

    // Culls the tree into the camera's fresh queue.
    RenderQueue* cull() {
        camera.resetQueue();
        camera.cullInto(root.get(), gl.get());
        return camera.getRenderQueue();
    }

    // One frame over black; the colour buffer, top row first.
    std::vector<Pixel> frame() {
        EXPECT_TRUE(gl->BeginScene());
        gl->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl->Clear(true, true, false);
        cull();
        camera.render(gl.get());
        EXPECT_TRUE(gl->EndScene());
        std::vector<Pixel> pixels(size_t(width_ * height_));
        const int32_t format = glrender::useDirect3D9 ? 4 : 0;  // RGBA bytes on both
        EXPECT_TRUE(gl->ReadColorBuffer(0, 0, width_, height_, format, glrender::READTYPE_UINT8, pixels.data()));
        if (glrender::useDirect3D9) return pixels;  // already top row first
        std::vector<Pixel> flipped(pixels.size());
        for (int32_t row = 0; row < height_; ++row)
            std::memcpy(&flipped[size_t(row * width_)], &pixels[size_t((height_ - 1 - row) * width_)],
                        size_t(width_) * sizeof(Pixel));
        return flipped;
    }

    utils::AutoRef<glrender::l3RenderGL> render;
    utils::AutoRef<glrender::IRenderDevice> gl;
    utils::AutoRef<Group> root;
    Camera camera;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

}  // namespace ferro::test
