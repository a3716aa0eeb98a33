// The GL context of render windows and the extension table: pixel-format
// choice by acceleration level, extension presence from the (trimmable)
// extension string, missing entry points, capabilities.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/window/GLExtensions.h"
#include "glrender/window/GLWindowContext.h"
#include "glrender/window/IGLWindow.h"

using namespace vexel::glrender;
using namespace platform;

namespace {

// Opens real 64 x 64 windows and holds the extension table and the capabilities to what the
// context should report. The table is process-wide state: opening a window fills it,
// LoadGLExtensions fills it again from a given string, and glHasExtension, glExtensionProc,
// glLimits and GetDeviceCaps read the result. The test hooks change what a context offers, so each
// test sets them before the open() that is meant to see them. Tests that look at messages start
// the log capture before that open() too.
class GLExtensionsTest : public ferro::test::RenderTest {
protected:
    // The window goes first, while everything the base class tears down is still there for it.
    void TearDown() override {
        window.reset();
        RenderTest::TearDown();
    }
    // Makes a fresh window and returns whether it opened. A window that failed to open stays in
    // the member, so a test can still ask it for its state.
    bool open(uint8_t stencil = 8) {
        // The old window must go before the new one is made: the argument of the next reset is
        // evaluated first, so without this line both would exist for a moment.
        window.reset();
        window.reset(dynamic_cast<IGLWindow*>(factory.createObject("IGLWindow")));
        DisplayParams params;
        params.width = 64;
        params.height = 64;
        params.depthBits = 16;
        params.stencilBits = stencil;
        return window->Open("gl", params, false, nullptr);
    }
    vexel::utils::AutoRef<IGLWindow> window;
};

TEST_F(GLExtensionsTest, TableDescribesTheDriver) {
    ASSERT_TRUE(open());
    EXPECT_TRUE(glHasExtension(GLExt::ARB_multitexture));
    EXPECT_NE(glExtensionProc("glActiveTextureARB"), nullptr);
    EXPECT_TRUE(glHasExtension(GLExt::ARB_vertex_buffer_object));
    EXPECT_TRUE(glHasExtension(GLExt::WGL_ARB_pixel_format));
    // The absent pbuffer extension is what the two false capabilities further down, pbuffer and
    // renderTexture, go with.
    EXPECT_FALSE(glHasExtension(GLExt::WGL_ARB_pbuffer));
    EXPECT_STREQ(glExtensionName(GLExt::EXT_texture3D), "GL_EXT_texture3D");
    EXPECT_STREQ(glExtensionName(GLExt::WGL_EXT_swap_control), "WGL_EXT_swap_control");
    // An unknown name gives null rather than an error, so a null result alone does not tell a
    // missing function from a misspelt one.
    EXPECT_EQ(glExtensionProc("glNotAFunction"), nullptr);

    const DeviceCaps& caps = GetDeviceCaps();
    EXPECT_FALSE(caps.isD3D9);
    EXPECT_GE(caps.textureUnits, 1u);
    EXPECT_GT(caps.maxTextureSize, 0);
    EXPECT_GT(caps.maxClipPlanes, 0);
    EXPECT_TRUE(caps.vertexBufferObject);
    EXPECT_TRUE(caps.cubeMap);
    EXPECT_FALSE(caps.pbuffer);
    EXPECT_FALSE(caps.renderTexture);
    EXPECT_TRUE(caps.HasVertexProfile("arbvp1"));
    EXPECT_TRUE(caps.HasFragmentProfile("arbfp1"));
    EXPECT_GT(caps.maxVertexConstants, 0);
    EXPECT_GE(caps.maxLineWidth, caps.minLineWidth);
    // Current stack depths, not the maximums.
    EXPECT_EQ(glLimits().modelViewStackDepth, 1);
    EXPECT_EQ(glLimits().projectionStackDepth, 1);
}

TEST_F(GLExtensionsTest, TrimmedExtensionIsAbsentWithItsEntryPoints) {
    setExtensionTrimForTesting({"GL_EXT_blend_color", "GL_ARB_vertex_buffer_object"});
    ASSERT_TRUE(open());
    EXPECT_FALSE(glHasExtension(GLExt::EXT_blend_color));
    EXPECT_EQ(glExtensionProc("glBlendColorEXT"), nullptr);
    // Blend_minmax is not in the trim list: removing one blend extension must leave its neighbour
    // and its function in place.
    EXPECT_TRUE(glHasExtension(GLExt::EXT_blend_minmax));
    EXPECT_NE(glExtensionProc("glBlendEquationEXT"), nullptr);
    // The capabilities follow the trimmed table, not what the driver could really do.
    EXPECT_FALSE(GetDeviceCaps().vertexBufferObject);
    EXPECT_EQ(glExtensionProc("glBindBufferARB"), nullptr);
}

TEST_F(GLExtensionsTest, MissingEntryPointMakesTheWholeExtensionAbsent) {
    // One function of the extension is enough. The extension string still names
    // GL_ARB_multitexture, so only the check of the entry points can make it absent.
    setMissingEntryPointsForTesting({"glMultiTexCoord3svARB"});
    ASSERT_TRUE(open());
    EXPECT_FALSE(glHasExtension(GLExt::ARB_multitexture));
    // The other functions read as null as well, though only one was withheld; callers never get a
    // half-filled extension.
    EXPECT_EQ(glExtensionProc("glActiveTextureARB"), nullptr);
    EXPECT_EQ(glExtensionProc("glMultiTexCoord1fARB"), nullptr);
    // Other extensions keep their own result.
    EXPECT_TRUE(glHasExtension(GLExt::ARB_transpose_matrix));
}

TEST_F(GLExtensionsTest, NamesMatchAsSubstringsAndProgramsShareFunctions) {
    ASSERT_TRUE(open());
    // The longer name alone makes the shorter one present.
    LoadGLExtensions("GL_NV_vertex_program1_1 GL_ARB_fragment_program");
    // "GL_NV_vertex_program" is the beginning of "GL_NV_vertex_program1_1", so a substring search
    // finds it although the string does not list it by itself.
    EXPECT_TRUE(glHasExtension(GLExt::NV_vertex_program));
    EXPECT_TRUE(glHasExtension(GLExt::NV_vertex_program1_1));
    EXPECT_FALSE(glHasExtension(GLExt::ARB_vertex_program));
    // Without the vertex program, the fragment program loads the shared functions itself.
    EXPECT_TRUE(glHasExtension(GLExt::ARB_fragment_program));
    EXPECT_NE(glExtensionProc("glProgramStringARB"), nullptr);
    // The profiles follow the ARB programs one by one: the NV vertex programs present here do not
    // bring arbvp1.
    EXPECT_FALSE(GetDeviceCaps().HasVertexProfile("arbvp1"));
    EXPECT_TRUE(GetDeviceCaps().HasFragmentProfile("arbfp1"));

    // Sharing: the vertex program loaded them; a missing shared function
    // takes both away only through the vertex program's own check.
    setMissingEntryPointsForTesting({"glIsProgramARB"});
    LoadGLExtensions("GL_ARB_vertex_program GL_ARB_fragment_program");
    EXPECT_FALSE(glHasExtension(GLExt::ARB_vertex_program));
    EXPECT_FALSE(glHasExtension(GLExt::ARB_fragment_program));
    EXPECT_EQ(glExtensionProc("glProgramStringARB"), nullptr);

    // An empty string clears what the earlier loads found: each load builds the table anew instead
    // of adding to it.
    LoadGLExtensions("");
    EXPECT_FALSE(glHasExtension(GLExt::ARB_multitexture));
    EXPECT_TRUE(GetDeviceCaps().fragmentProfiles.empty());
    EXPECT_FALSE(GetDeviceCaps().shadingLanguage);
}

TEST_F(GLExtensionsTest, GenericAccelerationWhenFullHasNoStencil) {
    // The fully accelerated format has stencil 0 and the generic one stencil 8. A request for 8
    // bits rules out the first, so the choice must drop a level and finds exactly one match there.
    setPixelFormatsForTesting({{32, 8, 24, 0, 64, true, WGL_FULL_ACCELERATION_ARB},
                               {32, 8, 24, 8, 64, true, WGL_GENERIC_ACCELERATION_ARB}});
    ferro::test::RenderLogCapture log;
    ASSERT_TRUE(open(8));
    EXPECT_EQ(log.count("Found 1 matching pixel formats.\n"), 1);
    EXPECT_EQ(log.count("-- Generic acceleration.\n"), 1);
    // Generic acceleration still counts as accelerated; the software format in the next test does
    // not.
    EXPECT_TRUE(window->GetParams().accelerated);
    EXPECT_EQ(window->GetParams().stencilBits, 8);
}

TEST_F(GLExtensionsTest, GdiSoftwareFormatIsNotAccelerated) {
    // Without this extension the format has to be chosen through plain GDI, which is the path
    // whose message is expected below.
    setExtensionTrimForTesting({"WGL_ARB_pixel_format"});
    setPixelFormatsForTesting({{32, 8, 24, 8, 64, true, WGL_NO_ACCELERATION_ARB}});
    ferro::test::RenderLogCapture log;
    ASSERT_TRUE(open(8));
    EXPECT_FALSE(glHasExtension(GLExt::WGL_ARB_pixel_format));
    EXPECT_EQ(log.count("-- GDI software pixel format.\n"), 1);
    EXPECT_FALSE(window->GetParams().accelerated);
    EXPECT_FALSE(GetDeviceCaps().hardwareAccelerated);
}

TEST_F(GLExtensionsTest, NoFormatAtAnyLevelFailsOpen) {
    // The only format has no stencil and 8 bits are asked for, so no lower level is left to fall
    // back on.
    setPixelFormatsForTesting({{32, 8, 24, 0, 64, true, WGL_FULL_ACCELERATION_ARB}});
    ferro::test::RenderLogCapture log;
    EXPECT_FALSE(open(8));
    EXPECT_EQ(log.count("[CreateGLContext] Couldn't open device: No matching pixel format.\n"), 1);
    EXPECT_FALSE(window->IsOpened());
}

TEST_F(GLExtensionsTest, ContextNeedsAWindow) {
    ferro::test::RenderLogCapture log;
    // A default-made info has no window in it. It and the null pointer are refused with the same
    // message, hence the count of 2.
    GLWindowInfo info;
    EXPECT_FALSE(CreateGLContext(&info, 24, 8));
    EXPECT_FALSE(CreateGLContext(nullptr, 24, 8));
    EXPECT_EQ(log.count("[CreateGLContext] Invalid window.\n"), 2);
}

// A window opened after the first one was closed gets the table the first
// one found, even after the table was overwritten in between, and its
// context works with the entry points in it: they belong to the driver, not
// to the context that first reported them.
TEST_F(GLExtensionsTest, AWindowAfterAClosedOneGetsTheSameTableAndItsEntryPointsWork) {
    ASSERT_TRUE(open());
    // Limits and capabilities are copied by value: a reference could show the later table and make
    // the comparisons below compare it with itself.
    const GLLimits firstLimits = glLimits();
    const DeviceCaps firstCaps = GetDeviceCaps();
    void* const firstActiveTexture = glExtensionProc("glActiveTextureARB");
    window.reset();

    // Wipes the table while no window is open. Without this, entries left over from the first
    // window could pass for ones the second window loaded.
    LoadGLExtensions("");
    ASSERT_FALSE(glHasExtension(GLExt::ARB_multitexture));
    ASSERT_TRUE(open());
    EXPECT_TRUE(glHasExtension(GLExt::ARB_multitexture));
    EXPECT_TRUE(glHasExtension(GLExt::WGL_ARB_pixel_format));
    EXPECT_EQ(glExtensionProc("glActiveTextureARB"), firstActiveTexture);
    EXPECT_EQ(glLimits().maxTextureSize, firstLimits.maxTextureSize);
    EXPECT_EQ(glLimits().maxTextureUnits, firstLimits.maxTextureUnits);
    EXPECT_EQ(GetDeviceCaps().maxVertexConstants, firstCaps.maxVertexConstants);
    EXPECT_EQ(GetDeviceCaps().maxFragmentConstants, firstCaps.maxFragmentConstants);
    // Rules out two equal zeros passing the comparison above.
    EXPECT_GT(GetDeviceCaps().maxFragmentConstants, 0);
    EXPECT_EQ(GetDeviceCaps().vertexBufferObject, firstCaps.vertexBufferObject);

    // The core functions of whichever backend made the context.
    auto getIntegerv = reinterpret_cast<void (*)(GLenum, GLint*)>(getProcAddress("glGetIntegerv"));
    auto clearColor = reinterpret_cast<void (*)(GLclampf, GLclampf, GLclampf, GLclampf)>(getProcAddress("glClearColor"));
    auto clear = reinterpret_cast<void (*)(GLbitfield)>(getProcAddress("glClear"));
    ASSERT_TRUE(getIntegerv && clearColor && clear);
    using ActiveTexture = void (*)(GLenum);
    auto activeTexture = glExtensionProcAs<ActiveTexture>("glActiveTextureARB");
    ASSERT_NE(activeTexture, nullptr);
    // Unit 1 is used because a new context starts on unit 0: reading back unit 1 proves that the
    // call reached this context.
    activeTexture(GL_TEXTURE0 + 1);
    GLint active = 0;
    getIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GLint(GL_TEXTURE0 + 1));
    activeTexture(GL_TEXTURE0);

    clearColor(0.0f, 1.0f, 0.0f, 1.0f);
    clear(GL_COLOR_BUFFER_BIT);
    std::vector<uint8_t> frame;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(readFrame(frame, width, height));
    // Four bytes for each of the 64 x 64 pixels, 16384 in all; the loop below relies on this size
    // when it indexes up to i + 2.
    ASSERT_EQ(frame.size(), size_t(64) * 64 * 4);
    // Steps one pixel at a time and leaves the fourth byte, alpha, unchecked. The first wrong
    // pixel ends the test, so a bad frame does not report thousands of failures.
    for (size_t i = 0; i < frame.size(); i += 4) {
        ASSERT_EQ(frame[i + 0], 0) << i;
        ASSERT_EQ(frame[i + 1], 255) << i;
        ASSERT_EQ(frame[i + 2], 0) << i;
    }
}

// What the platform offers new contexts can change between windows (here
// through the test hooks): the next window sees the change, and sees the
// full table again once it is undone.
TEST_F(GLExtensionsTest, AChangedOfferIsSeenByTheNextWindow) {
    ASSERT_TRUE(open());
    // Shows that the extension is there to begin with; otherwise its absence after the trim would
    // prove nothing.
    ASSERT_TRUE(glHasExtension(GLExt::EXT_blend_color));
    window.reset();

    setExtensionTrimForTesting({"GL_EXT_blend_color"});
    ASSERT_TRUE(open());
    EXPECT_FALSE(glHasExtension(GLExt::EXT_blend_color));
    EXPECT_EQ(glExtensionProc("glBlendColorEXT"), nullptr);
    window.reset();

    // The trim set above is still in force here, so this window sees both changes together.
    setMissingEntryPointsForTesting({"glBlendEquationEXT"});
    ASSERT_TRUE(open());
    EXPECT_FALSE(glHasExtension(GLExt::EXT_blend_minmax));
    window.reset();

    // An empty list replaces the earlier one and so undoes it. Both hooks have to be emptied
    // before the full table can come back.
    setExtensionTrimForTesting({});
    setMissingEntryPointsForTesting({});
    ASSERT_TRUE(open());
    EXPECT_TRUE(glHasExtension(GLExt::EXT_blend_color));
    EXPECT_TRUE(glHasExtension(GLExt::EXT_blend_minmax));
    EXPECT_NE(glExtensionProc("glBlendColorEXT"), nullptr);
}

}  // namespace
