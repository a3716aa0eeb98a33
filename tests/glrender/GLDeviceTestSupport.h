/*
 * Google Test fixture that gives each test a running kernel, a headless 32 by 32 window and a live
 * OpenGL device, then takes them down again. SetUp starts the kernel before opening the display,
 * because the renderer is created by name through the kernel's factory. Tests then draw with the
 * scene helpers and check results through pixel read-back or direct GL state queries. The switch
 * between Direct3D 9 and OpenGL is a global, so it is changed for the test and put back
 * afterwards.
 */
#pragma once
// A display opened on the OpenGL path for the device's tests: a small
// window, the device, pixel read-back and a few scene helpers.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "RenderTestSupport.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/material/IShader.h"
#include "kernel/server/KernelServer.h"

namespace ferro::test {

using namespace vexel::glrender;
namespace math = vexel::math;

constexpr int kSize = 32;

class GLDeviceTest : public RenderTest {
protected:
    // The kernel server's own factory: textures and texture maps are made
    // through the kernel's object functions, which use it.
    void SetUp() override {
        startKernel();
        openDisplay();
    }
    // Order matters: the renderer reference is dropped while the factory still exists, the
    // factory's remaining objects go next, and the kernel is finalized last.
    void TearDown() override {
        render.reset();
        if (vexel::kernel::l3ObjectFactory* objects = server->getFactory()) objects->destroyAll();
        vexel::kernel::l3Kernel_Finalize();
        platform::Msg msg;
        // The empty body is deliberate: PM_REMOVE takes one message off per call, so the loop ends
        // once the queue is drained and nothing leaks into the next test.
        while (platform::peekMessage(msg, 0, 0, 0, platform::PM_REMOVE)) {
        }
        resetPlatform();
        vexel::glrender::useDirect3D9 = true;
    }
    void startKernel() {
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        resetPlatform();
        server = vexel::kernel::l3Kernel_GetServer();
        vexel::kernel::l3ObjectFactory::install(server->getFactory());
        vexel::glrender::RegisterRenderClasses();
        vexel::glrender::useDirect3D9 = false;
    }
    void openDisplay() {
        render.reset(dynamic_cast<l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
        ASSERT_TRUE(render->OpenDisplay(kSize, kSize, 32, 24, 8, 0, "gl device test", true, nullptr));
        device = dynamic_cast<IGLDevice*>(render->GetDevice().get());
        ASSERT_NE(device, nullptr);
    }
    static GLint integer(GLenum name) {
        // Some state names write several values, GL_VIEWPORT four of them, so the buffer has room
        // for that though only the first is returned.
        GLint v[4] = {};
        glGetIntegerv(name, v);
        return v[0];
    }
    static float real(GLenum name, int index = 0) {
        // Sixteen floats hold a whole matrix; with GL_MODELVIEW_MATRIX, which is column-major,
        // index 12 is the x translation.
        GLfloat v[16] = {};
        glGetFloatv(name, v);
        return v[index];
    }
    static bool enabled(GLenum cap) { return glIsEnabled(cap) != 0; }
    std::vector<uint8_t> pixel(int x, int y) {
        std::vector<uint8_t> p(4, 0);
        // A failed read is recorded without stopping the test.
        EXPECT_TRUE(device->ReadColorBuffer(x, y, 1, 1, 0, READTYPE_UINT8, p.data()));
        return p;
    }
    // A screen-filling quad in normalised device coordinates.
    void identityTransforms() {
        device->SetTransform(TRANSFORM_CAMERA, &math::mat44::identity44());
        device->SetTransform(TRANSFORM_WORLD, &math::mat44::identity44());
        device->SetTransform(TRANSFORM_PROJECTION, &math::mat44::identity44());
    }
    IVertexArray* quad(uint8_t grey) {
        struct V {
            float x, y, z;
            uint8_t c[4];
        };
        // Corners run counter-clockwise around the square, an order that suits a fan or quad but
        // not a strip.
        const V v[4] = {{-1, -1, 0, {grey, grey, grey, 255}},
                        {1, -1, 0, {grey, grey, grey, 255}},
                        {1, 1, 0, {grey, grey, grey, 255}},
                        {-1, 1, 0, {grey, grey, grey, 255}}};
        IVertexArray* array = device->AllocVertexArray(kStreamPosition | kStreamColor0, 4, USAGE_STATIC);
        EXPECT_NE(array, nullptr);
        EXPECT_TRUE(array->UpdateData(v, sizeof(v)));
        return array;
    }
    // A shader of n passes that each add the vertex colour to the frame.
    IShader* additiveShader(const char* name, int passes) {
        IShader* shader = device->AllocShader(name);
        EXPECT_NE(shader, nullptr);
        for (int i = 0; i < passes; ++i) {
            IShaderPass* pass = shader->AddPass();
            pass->desc.SetStreamMask(kStreamPosition | kStreamColor0);
            pass->desc.SetLightEnable(false);
            pass->desc.SetZTestEnable(false);
            pass->desc.SetCullMode(CULLMODE_NONE);
            pass->desc.SetAlphaEnable(true);
            // ONE with ONE sums source and frame: grey 40 over black in three passes gives 120,
            // and an 8-bit target clamps at 255.
            pass->desc.SetAlphaSrcBlend(BLENDFUNC_ONE);
            pass->desc.SetAlphaDestBlend(BLENDFUNC_ONE);
            pass->desc.SetNoFog(true);
        }
        return shader;
    }
    void clearBlack() {
        device->SetClearColor(0, 0, 0, 1);
        device->Clear(true, true, true);
    }

    vexel::kernel::l3KernelServer* server = nullptr;
    vexel::utils::AutoRef<l3RenderGL> render;
    // Borrowed from render, so use it only while render holds the renderer.
    IGLDevice* device = nullptr;
};

}  // namespace ferro::test
