// Opening the display: the OpenGL path end to end (a frame cleared,
// presented and read back), its defaults, the Direct3D 9 switch, the class
// registry and the configuration switches.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#endif

#include "RenderTestSupport.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/d3d9/GPUProgram2.h"
#include "glrender/d3d9/ID3D9CubeTexture.h"
#include "glrender/d3d9/ID3D9Device.h"
#include "glrender/d3d9/ID3D9Texture.h"
#include "glrender/device/RenderClasses.h"
#include "glrender/device/RenderGL.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/gl/IGLTexture.h"
#include "glrender/texture/TexMapGroup.h"
#include "glrender/texture/TexMaps.h"
#include "glrender/window/ID3D9Window.h"
#include "glrender/window/IGLWindow.h"
#include "kernel/objects/ScriptInterface.h"
#include "glrender/window/GLExtensions.h"
#include "glrender/window/IRenderWindow.h"
#include "platform/D3D9.h"

using namespace vexel::glrender;
namespace math = vexel::math;

namespace {

// Opens displays through an l3RenderGL made by the factory and offers helpers for checking the
// resulting pixels. The opener is held in render, so letting go of it also takes down its window
// and device if nobody else holds them.
class DisplayTest : public ferro::test::RenderTest {
protected:
    void TearDown() override {
        // Releases the opener, and with it a display that is still open, before the base fixture
        // is taken down.
        render.reset();
        RenderTest::TearDown();
    }
    // Any opener held before is released and replaced. The returned pointer is owned by render and
    // must not outlive it.
    l3RenderGL* makeRender() {
        render.reset(dynamic_cast<l3RenderGL*>(factory.createObject("l3RenderGL")));
        return render.get();
    }
    // Makes a new opener on every call. Tests that reopen the same one after closing or failing
    // therefore call OpenDisplay on render directly.
    bool open(int32_t width = 64, int32_t height = 48, const platform::HWND* host = nullptr) {
        return makeRender()->OpenDisplay(width, height, 32, 24, 8, 0, "display test", true, host);
    }
    // Every pixel of the window's colour buffer, read through the device.
    std::vector<uint8_t> readBack(IRenderDevice* device, int32_t width, int32_t height) {
        std::vector<uint8_t> pixels(size_t(width * height * 4), 0);
        // EXPECT is used because the fatal form cannot appear in a function that returns a value.
        // A failed read is reported and the buffer is still returned.
        EXPECT_TRUE(device->ReadColorBuffer(0, 0, width, height, 0, READTYPE_UINT8, pixels.data()));
        return pixels;
    }

    // Whether every RGBA pixel has these values; names the first that does not.
    static ::testing::AssertionResult everyPixelIs(const std::vector<uint8_t>& pixels, uint8_t r, uint8_t g, uint8_t b,
                                                   uint8_t a) {
        // The bound of i + 3 keeps the four-byte access inside the buffer even if its size is not
        // a multiple of four.
        for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
            if (pixels[i] != r || pixels[i + 1] != g || pixels[i + 2] != b || pixels[i + 3] != a)
                return ::testing::AssertionFailure() << "pixel " << i / 4 << " is " << int(pixels[i]) << ","
                                                     << int(pixels[i + 1]) << "," << int(pixels[i + 2]) << ","
                                                     << int(pixels[i + 3]);
        }
        // With no pixels the loop finds nothing wrong, so an empty buffer has to be turned into a
        // failure explicitly.
        if (pixels.empty()) return ::testing::AssertionFailure() << "no pixels";
        return ::testing::AssertionSuccess();
    }

    vexel::utils::AutoRef<l3RenderGL> render;
};

TEST_F(DisplayTest, OpenGLFrameClearsPresentsAndReadsBack) {
    ASSERT_TRUE(open(64, 48));
    // A reference of its own keeps the device alive for the whole case, whatever the opener does.
    vexel::utils::AutoRef<IRenderDevice> device = render->GetDevice();
    ASSERT_TRUE(device);
    // The device and the window are also reachable through the factory by fixed names, which other
    // tests expect to be free again after closing.
    EXPECT_EQ(factory.findObject("$RenderDevice"), device.get());
    ASSERT_TRUE(render->GetWindow());
    EXPECT_EQ(factory.findObject("render window"), render->GetWindow().get());

    ASSERT_TRUE(device->BeginScene());
    device->SetClearColorPacked(0xFF996633u);  // red in the low byte
    device->Clear(true, true, true);
    ASSERT_TRUE(device->EndScene());
    device->SwapBuffers();
    EXPECT_EQ(device->GetFrameCount(), 1);

    const std::vector<uint8_t> pixels = readBack(device.get(), 64, 48);
    // The packed value 0xFF996633 splits from the low byte up into red 0x33, green 0x66, blue 0x99
    // and alpha 0xFF.
    ASSERT_TRUE(everyPixelIs(pixels, 0x33, 0x66, 0x99, 0xFF));
    // The platform sees the same frame; BGRA read-back swaps the channels.
    std::vector<uint8_t> frame;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(platform::readFrame(frame, width, height));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    // The whole frame is one colour, so this equality confirms size and channel order but says
    // nothing about row order.
    EXPECT_EQ(frame, pixels);
    uint8_t bgra[4] = {};
    // Format 4 is the BGRA order: byte 0 is the blue 0x99 and byte 2 the red 0x33, the reverse of
    // the read above.
    ASSERT_TRUE(device->ReadColorBuffer(3, 3, 1, 1, 4, READTYPE_UINT8, bgra));
    EXPECT_EQ(bgra[0], 0x99);
    EXPECT_EQ(bgra[2], 0x33);

    ferro::test::RenderLogCapture log;
    // An unsupported format or type makes the read return false and log the number it was given,
    // each with its own message.
    EXPECT_FALSE(device->ReadColorBuffer(0, 0, 1, 1, 2, READTYPE_UINT8, bgra));
    EXPECT_FALSE(device->ReadColorBuffer(0, 0, 1, 1, 0, 7, bgra));
    EXPECT_EQ(log.count("[IGLDevice::ReadColorBuffer] Invalid format: 2.\n"), 1);
    EXPECT_EQ(log.count("[IGLDevice::ReadColorBuffer] Invalid type: 7.\n"), 1);
}

// The OSMesa fallback (taken when EGL cannot start) draws for real: the
// device's own GL calls reach the OSMesa context, not libGL's empty dispatch.
TEST_F(DisplayTest, OSMesaFallbackClearsAndReadsBackThroughTheDevice) {
#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
    __lsan::ScopedDisabler lsanDisabler;  // OSMesa keeps per-process state it never frees
#endif
    // The back end is chosen once per process, before the first context, and
    // holds for every later case of the process, whose checks read GL state
    // through the system library, which does not see an OSMesa context. So
    // the case always runs again alone in a process of its own and reports
    // through its exit status.
    if (std::getenv("FERRO_CASE_ALONE") == nullptr) {
        // On Linux this link resolves to the running test binary, so the child runs the same
        // program whatever the working directory or the name it was started under.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        // Without the runner's sharding, which could leave the child nothing
        // to run, and without its report file, which the child would replace.
        const std::string command = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX -u GTEST_OUTPUT "
                                    "FERRO_CASE_ALONE=1 '" + self +
                                    "' --gtest_filter=DisplayTest.OSMesaFallbackClearsAndReadsBackThroughTheDevice";
        // Zero means that the child ran and its checks passed; a failed check there gives the test
        // program a non-zero exit status.
        EXPECT_EQ(std::system(command.c_str()), 0);
        // The parent must stop here. Going on would try to choose the back end in a process that
        // other cases share.
        return;
    }
    // Has to come before open, because the choice is fixed once the first context exists.
    ASSERT_TRUE(platform::selectGLBackend(platform::GLBackend::OSMesa)) << "no back end can be chosen in a fresh process";
    ASSERT_TRUE(open(24, 16));
    // Confirms that the display really opened on the chosen back end; otherwise the pixel checks
    // below could pass on another one.
    ASSERT_EQ(platform::activeGLBackend(), platform::GLBackend::OSMesa);
    vexel::utils::AutoRef<IRenderDevice> device = render->GetDevice();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->BeginScene());
    device->SetClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    device->Clear(true, true, true);
    ASSERT_TRUE(device->EndScene());
    device->SwapBuffers();
    const std::vector<uint8_t> pixels = readBack(device.get(), 24, 16);
    ASSERT_TRUE(everyPixelIs(pixels, 255, 0, 0, 255));
    // The platform reads the OSMesa buffer itself: the same red frame.
    std::vector<uint8_t> frame;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(platform::readFrame(frame, width, height));
    EXPECT_EQ(frame, pixels);
    // The device's state queries answer from the same context.
    EXPECT_EQ(device->GetCullMode(), CULLMODE_BACK);
}

TEST_F(DisplayTest, FramesRunThroughTheMessageLoop) {
    ASSERT_TRUE(open(32, 32));
    vexel::utils::AutoRef<IRenderWindow> window = render->GetWindow();
    // Carries the loop's state to the handler. Both pointers are plain, which works because render
    // and the local window reference outlast MainLoop.
    struct Frame {
        IRenderDevice* device;
        IRenderWindow* window;
        int frames = 0;
    } frame{render->GetDevice().get(), window.get()};
    // The handler is a lambda without captures, passed as a plain function, so everything it needs
    // travels through the context pointer. That points at the local frame, which stays in scope
    // while the loop runs.
    window->connect(
        "idle",
        [](vexel::kernel::Signaler*, void*, void* context, uint32_t) {
            auto* f = static_cast<Frame*>(context);
            f->device->BeginScene();
            f->device->SetClearColor(0.0f, 1.0f, 0.0f, 1.0f);
            f->device->Clear(true, true, false);
            f->device->EndScene();
            f->device->SwapBuffers();
            // The count goes up before the comparison, so quitting is requested during the third
            // frame, after it has been presented. Without this the loop would have no reason to
            // end.
            if (++f->frames == 3) f->window->Quit(0);
            return int32_t(1);
        },
        &frame, 0);
    EXPECT_EQ(window->MainLoop(), 0);
    EXPECT_EQ(frame.frames, 3);
    EXPECT_EQ(frame.device->GetFrameCount(), 3);
    // The last frame is still readable after the loop has ended, and green alone is at full
    // strength.
    const std::vector<uint8_t> pixels = readBack(frame.device, 32, 32);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[1], 255);
    EXPECT_EQ(pixels[2], 0);
}

TEST_F(DisplayTest, OpenGLPathSetsItsDefaults) {
    ASSERT_TRUE(open(80, 40));
    vexel::utils::AutoRef<IRenderDevice> device = render->GetDevice();
    EXPECT_EQ(device->GetCullMode(), CULLMODE_BACK);
    EXPECT_EQ(device->GetFrontFace(), FRONTFACE_CCW);
    EXPECT_EQ(device->GetFillMode(), FILLMODE_SOLID);
    // These checks ask OpenGL itself rather than the device, so they show what was really set and
    // not just what the device remembers. They need the display's context to be current.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_FALSE(glIsEnabled(0x809D));  // multisampling
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GL_LEQUAL);

    float r, g, b, a;
    device->GetClearColor(r, g, b, a);
    EXPECT_EQ(r + g + b, 0.0f);
    EXPECT_EQ(a, 1.0f);
    int32_t x, y, w, h;
    device->GetViewport(x, y, w, h);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 40);

    math::mat44 expected, projection;
    // The angle is 60 degrees in radians, and the ratio of 2.0 comes from the 80 x 40 display, so
    // a different size in open needs a different value here.
    expected.setPerspective(1.0471975f, 2.0f, 1.0f, 1000.0f);
    ASSERT_TRUE(device->GetTransform(TRANSFORM_PROJECTION, projection));
    EXPECT_TRUE(projection.equals44(expected));
    GLfloat glProjection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, glProjection);
    // Comparing element by element in storage order shows that the matrix reaches OpenGL without
    // being transposed.
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(glProjection[i], expected.m[i]) << i;

    // Every texture unit: texturing and coordinate generation off, and the
    // first unit active again.
    const int32_t units = int32_t(GetDeviceCaps().textureUnits);
    using ActiveTexture = void (*)(GLenum);
    // The function is looked up at run time because it belongs to an extension.
    auto active = glExtensionProcAs<ActiveTexture>("glActiveTextureARB");
    ASSERT_NE(active, nullptr);
    // Checks the units the device reported, but at most eight of them.
    for (int32_t unit = 0; unit < std::min(units, 8); ++unit) {
        // Unit names are consecutive, so unit 3 is 0x84C0 + 3 = 0x84C3. The enable checks that
        // follow apply to whichever unit is active.
        active(0x84C0 + GLenum(unit));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << unit;
        for (GLenum gen : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q}) {
            EXPECT_FALSE(glIsEnabled(gen)) << unit;
        }
    }
    // The loop switched units without the device knowing, so the first one is made active again to
    // match what the device believes.
    active(0x84C0);
    EXPECT_EQ(device->GetActiveTextureLayer(), 0);
}

TEST_F(DisplayTest, OpenAndCloseAreNotRepeated) {
    ASSERT_TRUE(open());
    ferro::test::RenderLogCapture log;
    // The second attempt is refused and logged, and the first display is left open for the steps
    // below.
    EXPECT_FALSE(render->OpenDisplay(64, 48, 32, 24, 8, 0, nullptr, false, nullptr));
    EXPECT_EQ(log.count("[l3RenderGL::OpenDisplay] Display already opened.\n"), 1);

    // The handle is saved first because the window can no longer be asked for it once the display
    // is closed.
    const platform::HWND hwnd = render->GetWindow()->GetHWND();
    render->CloseDisplay();
    EXPECT_FALSE(render->GetDevice());
    EXPECT_FALSE(render->GetWindow());
    EXPECT_EQ(factory.findObject("$RenderDevice"), nullptr);
    EXPECT_EQ(factory.findObject("render window"), nullptr);
    EXPECT_FALSE(platform::isWindow(hwnd));
    // Closing a second time changes nothing and just logs a message.
    render->CloseDisplay();
    EXPECT_EQ(log.count("[l3RenderGL::CloseDisplay] Display not opened.\n"), 1);

    // Closed, it opens again.
    EXPECT_TRUE(render->OpenDisplay(32, 32, 32, 24, 8, 0, nullptr, false, nullptr));
}

// Someone else may still hold the device (a pass, an effect manager):
// closing the display must still free both names for the next display of
// the process, and the device goes with its last holder.
TEST_F(DisplayTest, AClosedDisplayLeavesNoDeviceUnderItsNames) {
    for (const bool direct3D9 : {false, true}) {
        SCOPED_TRACE(direct3D9 ? "Direct3D 9" : "OpenGL");
        // Set before opening, since this switch decides which device and window classes
        // OpenDisplay creates.
        useDirect3D9 = direct3D9;
        ASSERT_TRUE(open(32, 32));
        // Stands in for the other holder: with this reference, CloseDisplay cannot be the one that
        // destroys the device.
        vexel::utils::AutoRef<IRenderDevice> stale = render->GetDevice();
        // A plain pointer, so the device can be identified later without being kept alive by the
        // test.
        IRenderDevice* first = stale.get();
        render->CloseDisplay();
        EXPECT_EQ(factory.findObject("$RenderDevice"), nullptr);
        EXPECT_EQ(factory.findObject("render window"), nullptr);

        ASSERT_TRUE(render->OpenDisplay(32, 32, 32, 24, 8, 0, nullptr, false, nullptr));
        // The first device still exists at this point, so the new one cannot share its address and
        // the comparison is meaningful.
        EXPECT_NE(render->GetDevice().get(), first);
        EXPECT_EQ(factory.findObject("$RenderDevice"), render->GetDevice().get());
        // The last reference goes here, after a second display is already open. The old device
        // must disappear without disturbing the new one's registered name, which was checked just
        // before.
        stale.reset();
        EXPECT_FALSE(factory.isAlive(first));
        render->CloseDisplay();
    }
}

TEST_F(DisplayTest, DisplayInsideAHostWindow) {
    const platform::HWND host =
        platform::createWindow(0, "STATIC", "launcher", platform::WS_OVERLAPPED, 0, 0, 200, 150, 0);
    ASSERT_NE(host, 0u);
    // The requested size is 0 x 0, and the display takes its size from the host window instead.
    ASSERT_TRUE(open(0, 0, &host));
    EXPECT_EQ(render->GetWindow()->GetHWND(), host);
    // Asked for rather than assumed to be 200 x 150, because a window's client area may be smaller
    // than the size it was created with.
    platform::Rect client;
    platform::getClientRect(host, client);
    int32_t x, y, w, h;
    render->GetDevice()->GetViewport(x, y, w, h);
    EXPECT_EQ(w, client.width());
    EXPECT_EQ(h, client.height());
    render->CloseDisplay();
    // The display did not create this window, so closing leaves it standing and the test destroys
    // it itself.
    EXPECT_TRUE(platform::isWindow(host));
    platform::destroyWindow(host);
}

TEST_F(DisplayTest, Direct3D9FrameClearsPresentsAndReadsBackExactly) {
    useDirect3D9 = true;
    ASSERT_TRUE(open(64, 48));
    vexel::utils::AutoRef<IRenderDevice> device = render->GetDevice();
    ASSERT_TRUE(device);
    EXPECT_STREQ(device->getClassName(), "ID3D9Device");
    ASSERT_TRUE(render->GetWindow());
    EXPECT_STREQ(render->GetWindow()->getClassName(), "ID3D9Window");
    EXPECT_TRUE(GetDeviceCaps().isD3D9);
    EXPECT_EQ(GetDeviceCaps().stencilBits, 8);  // D32 usable: the device runs D24S8

    ASSERT_TRUE(device->BeginScene());
    device->SetClearColorPacked(0xFF996633u);  // red in the low byte
    device->Clear(true, true, true);
    ASSERT_TRUE(device->EndScene());
    device->SwapBuffers();
    EXPECT_EQ(device->GetFrameCount(), 1);

    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    // Read through the platform rather than the device, so this shows what was actually presented.
    // The loop compares the three colour bytes and leaves alpha out.
    ASSERT_TRUE(platform::readFrame(pixels, w, h));
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i], 0x33) << i;
        ASSERT_EQ(pixels[i + 1], 0x66) << i;
        ASSERT_EQ(pixels[i + 2], 0x99) << i;
    }
    // The local reference must go before the display closes; otherwise the device would still be
    // alive and the count of live devices below would not reach zero.
    device.reset();
    render->CloseDisplay();
    EXPECT_EQ(factory.findObject("render window"), nullptr);
    EXPECT_EQ(platform::liveD3D9DevicesForTesting(), 0u);
}

TEST_F(DisplayTest, Direct3D9DeviceThatCannotBeMadeReleasesDeviceAndWindow) {
    useDirect3D9 = true;
    platform::D3D9AdapterDescription broken;
    // The single adapter is found but refuses to create a device, so opening fails at that step
    // and has to undo what it had already made.
    broken.createResult = platform::D3DERR_NOTAVAILABLE;
    platform::setD3D9AdaptersForTesting({broken});
    ferro::test::RenderLogCapture log;
    EXPECT_FALSE(open());
    EXPECT_EQ(log.count("[l3RenderGL::_OpenD3D9Diplay] CreateDevice failed.\n"), 1);
    EXPECT_FALSE(render->GetDevice());
    EXPECT_FALSE(render->GetWindow());
    // The display stays closed: a later attempt opens it.
    platform::setD3D9AdaptersForTesting({});
    EXPECT_TRUE(render->OpenDisplay(32, 32, 32, 24, 8, 0, nullptr, false, nullptr));
    EXPECT_TRUE(render->GetDevice());
}

TEST_F(DisplayTest, FailedWindowLeavesNothingBehind) {
    ferro::test::RenderLogCapture log;
    // Fullscreen and resizable together are refused, so the failure comes while the window is
    // being set up, before there is a device.
    EXPECT_FALSE(makeRender()->OpenDisplay(64, 48, 32, 24, 8, DISPLAY_FULLSCREEN | DISPLAY_RESIZABLE, nullptr,
                                           false, nullptr));
    EXPECT_EQ(log.count("[l3RenderGL::OpenDisplay] Couldn't setup display mode.\n"), 1);
    EXPECT_FALSE(render->GetDevice());
    EXPECT_EQ(factory.findObject("render window"), nullptr);
}

TEST_F(DisplayTest, BlendFactorNeedsItsExtension) {
    // Hidden before the display opens, so that the opener already finds the extension missing.
    platform::setExtensionTrimForTesting({"GL_EXT_blend_color"});
    ferro::test::RenderLogCapture log;
    ASSERT_TRUE(open());
    // The opener leaves the blend factor alone without the extension.
    EXPECT_EQ(log.count("SetBlendFactor"), 0);
    vexel::utils::AutoRef<IRenderDevice> device = render->GetDevice();
    // The blend operation can be set without a complaint and marks the state dirty, while the
    // explicit blend factor below is refused with a message.
    device->SetBlendOp(BLENDOP_MAX, true);
    EXPECT_EQ(log.count("SetBlendOp"), 0);
    EXPECT_TRUE(device->IsStateDirty());
    device->SetBlendFactor(1, 1, 1, 1, true);
    EXPECT_EQ(log.count("[IGLDevice::SetBlendFactor] Need extension GL_EXT_blend_color.\n"), 1);
}

// Every row of the class table, in order: created by name as its own class
// (abstract rows give nothing), with the script interface of l3Object or of
// l3Resource.
TEST_F(DisplayTest, ClassRegistryHasEveryRenderClassInOrder) {
    using vexel::kernel::l3Object;
    // The expected table. A class name alone would not prove that the right type was built, so
    // each row brings its own test of the created object.
    const struct {
        const char* name;
        bool (*isClass)(l3Object*);  // null: abstract
        bool resource;
    } rows[] = {
        {"l3RenderGL", [](l3Object* o) { return dynamic_cast<l3RenderGL*>(o) != nullptr; }, false},
        {"IGLWindow", [](l3Object* o) { return dynamic_cast<IGLWindow*>(o) != nullptr; }, false},
        {"IGLDevice", [](l3Object* o) { return dynamic_cast<IGLDevice*>(o) != nullptr; }, false},
        {"ID3D9Window", [](l3Object* o) { return dynamic_cast<ID3D9Window*>(o) != nullptr; }, false},
        {"ID3D9Device", [](l3Object* o) { return dynamic_cast<ID3D9Device*>(o) != nullptr; }, false},
        {"ID3D9Texture",
         [](l3Object* o) { return dynamic_cast<ID3D9Texture*>(o) && !dynamic_cast<ID3D9CubeTexture*>(o); }, true},
        {"ID3D9CubeTexture", [](l3Object* o) { return dynamic_cast<ID3D9CubeTexture*>(o) != nullptr; }, true},
        {"TexMapGroup", [](l3Object* o) { return dynamic_cast<TexMapGroup*>(o) != nullptr; }, false},
        {"ITexMap", nullptr, false},
        {"INormalTexMap", [](l3Object* o) { return dynamic_cast<INormalTexMap*>(o) != nullptr; }, false},
        {"IAnimatedTexMap", [](l3Object* o) { return dynamic_cast<IAnimatedTexMap*>(o) != nullptr; }, false},
        {"INormalizationCubeMap", [](l3Object* o) { return dynamic_cast<INormalizationCubeMap*>(o) != nullptr; },
         false},
        {"ILightingTexMap", [](l3Object* o) { return dynamic_cast<ILightingTexMap*>(o) != nullptr; }, false},
        {"ITexture", nullptr, true},
        {"IGLTexture",
         [](l3Object* o) {
             // A dynamic_cast also accepts derived classes, so the two specialised textures are
             // ruled out by name to show that the plain class was made.
             return dynamic_cast<IGLTexture*>(o) && !dynamic_cast<TextureDDS*>(o) && !dynamic_cast<Pbuffer*>(o);
         },
         true},
        {"TextureDDS", [](l3Object* o) { return dynamic_cast<TextureDDS*>(o) != nullptr; }, true},
        {"Pbuffer", [](l3Object* o) { return dynamic_cast<Pbuffer*>(o) != nullptr; }, true},
        {"OGL_GPUProgram2", [](l3Object* o) { return dynamic_cast<OGL_GPUProgram2*>(o) != nullptr; }, true},
        {"D3D9_GPUProgram2", [](l3Object* o) { return dynamic_cast<D3D9_GPUProgram2*>(o) != nullptr; }, true},
    };
    size_t count = 0;
    const RenderClassRow* table = RenderClassTable(count);
    // Fatal on purpose: the loop uses one index for both tables and would run past the shorter one
    // if their sizes differed.
    ASSERT_EQ(count, std::size(rows));
    vexel::kernel::ScriptInterfaceBase* object = vexel::kernel::l3Object_ScriptInterface::instance();
    vexel::kernel::ScriptInterfaceBase* resource = vexel::kernel::l3Resource_ScriptInterface::instance();
    for (size_t i = 0; i < count; ++i) {
        const auto& row = rows[i];
        EXPECT_STREQ(table[i].name, row.name) << "row " << i;
        ASSERT_TRUE(factory.isClassRegistered(row.name)) << row.name;
        EXPECT_EQ(factory.getScriptInterface(row.name), row.resource ? resource : object) << row.name;
        l3Object* created = factory.createObject(row.name);
        if (!row.isClass) {
            // An abstract class is registered like the others but yields null, so there is nothing
            // to test or destroy and the loop moves on.
            EXPECT_EQ(created, nullptr) << row.name;
            continue;
        }
        ASSERT_NE(created, nullptr) << row.name;
        EXPECT_TRUE(row.isClass(created)) << row.name;
        EXPECT_STREQ(created->getClassName(), row.name);
        // Destroyed at once, so the count that follows shows whether this class left an object
        // behind.
        factory.destroyObject(created);
        EXPECT_EQ(factory.getLiveObjectCount(row.name), 0u) << row.name;
    }
}

TEST_F(DisplayTest, LightsOfAnyHandleTakeHardwareSlots) {
    ASSERT_TRUE(open());
    vexel::utils::AutoRef<IRenderDevice> device = render->GetDevice();
    LightDesc light;
    light.type = 3;
    light.diffuse[1] = 0.5f;
    int32_t handle = 0;
    // Ten lights are added, so the last handle is 10, beyond the eight hardware slots. None has
    // been enabled yet, which leaves the first slot free.
    for (int i = 0; i < 10; ++i) handle = device->AddLight(&light);
    ASSERT_EQ(handle, 10);
    // A handle past the number of hardware lights still gets the first free slot.
    EXPECT_TRUE(device->EnableLight(handle));
    // Slots follow the order of enabling, not the handle, so light 10 ends up on the first OpenGL
    // light.
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    GLfloat diffuse[4] = {};
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    EXPECT_FLOAT_EQ(diffuse[1], 0.5f);
    GLfloat position[4] = {};
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    // For a directional light OpenGL stores the direction towards the source with w at 0, so
    // shining along (-1, 0, 0) reads back as (1, 0, 0).
    EXPECT_FLOAT_EQ(position[0], 1.0f);  // shines along (-1, 0, 0)
    EXPECT_FLOAT_EQ(position[3], 0.0f);
    EXPECT_TRUE(device->DisableLight(handle));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    // Handle 11 was never given out, so enabling it fails even though slots are free.
    EXPECT_FALSE(device->EnableLight(11));
}

TEST_F(DisplayTest, FactoryTearDownInAnyOrder) {
    ASSERT_TRUE(open());
    const platform::HWND hwnd = render->GetWindow()->GetHWND();
    // Plain pointers and handles are kept so that nothing here holds the opener when render lets
    // go of it.
    vexel::kernel::l3Object* opener = render.get();
    render.reset();  // the factory still holds nothing else; the opener went with it
    EXPECT_FALSE(factory.isAlive(opener));
    EXPECT_FALSE(platform::isWindow(hwnd));

    // Everything destroyed at once, regardless of references and order.
    ASSERT_TRUE(open());
    // Held across destroyAll, which removes objects even while they are referenced. Clearing both
    // references afterwards exercises letting go of objects that no longer exist.
    vexel::utils::AutoRef<IRenderWindow> window = render->GetWindow();
    factory.destroyAll();
    EXPECT_EQ(factory.getLiveObjectCount(), 0u);
    window = nullptr;
    render = nullptr;
}

TEST(RenderConfig, OpenGLSwitchAndTextureSettings) {
    // The settings are the process's: the ones this case leaves would be the
    // starting point of any case after it (an anisotropy of 0 keeps the last).
    struct Restore {
        // The initialisers copy the current settings when restore is constructed, before the first
        // change. The destructor puts them back however the case ends.
        bool direct3D9 = useDirect3D9;
        int32_t detail = textureDetailLevel, filter = textureFilterLevel;
        float anisotropy = maxAnisotropy;
        ~Restore() {
            useDirect3D9 = direct3D9;
            textureDetailLevel = detail;
            textureFilterLevel = filter;
            maxAnisotropy = anisotropy;
        }
    } restore;
    // A known starting value, so that the 0 passed next can be seen to leave it alone.
    maxAnisotropy = 16.0f;
    // A first argument of 0 selects Direct3D 9 and 1 selects OpenGL. The level arguments are not
    // stored as given: neither the 5 here nor the -1 and 9 further down reach the settings.
    ApplyRenderConfig(0, 5, 0, 0);
    EXPECT_TRUE(useDirect3D9);
    EXPECT_EQ(textureDetailLevel, 2);
    EXPECT_EQ(textureFilterLevel, 3);
    EXPECT_EQ(maxAnisotropy, 16.0f);
    ApplyRenderConfig(1, 2, 1, 4);
    EXPECT_FALSE(useDirect3D9);
    EXPECT_EQ(textureDetailLevel, 0);  // outside Direct3D 9 mode
    EXPECT_EQ(textureFilterLevel, 2);
    EXPECT_EQ(maxAnisotropy, 4.0f);
    ApplyRenderConfig(0, -1, 9, 0);
    EXPECT_TRUE(useDirect3D9);
    EXPECT_EQ(textureDetailLevel, 0);
    EXPECT_EQ(textureFilterLevel, 3);
    // Still the 4 from the previous call, because this call again passed 0.
    EXPECT_EQ(maxAnisotropy, 4.0f);
}

}  // namespace
