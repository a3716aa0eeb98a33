/*
 * Checks GL contexts on headless windows by drawing with plain GL calls and comparing the pixels
 * that readFrame hands back as RGBA rows, top row first. Most cases go through a fixture whose
 * open() builds a window, gives it a pixel format, creates a context and makes it current, in that
 * order; teardown undoes this and clears the lists that tests use to change formats, extensions
 * and entry points. The OSMesa case runs in a child process instead, because a back end is chosen
 * only once per process.
 */
#include "platform/GLContext.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "platform/Sync.h"
#include "platform/Window.h"
#include "support/FreshChild.h"

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
// Declares a scoped object, so leak reports are off for what is allocated between this line and
// the end of the enclosing block. In builds without the sanitizer the macro expands to nothing.
#define FERRO_LSAN_DISABLER __lsan::ScopedDisabler lsanDisabler
#else
#define FERRO_LSAN_DISABLER
#endif

using namespace platform;

namespace {

// Both the list and the word are padded with spaces, so the first and last names match too and a
// prefix does not: "GL_ARB_vertex" is not found in a list that only has
// "GL_ARB_vertex_buffer_object".
bool hasWord(const char* list, const char* word) {
    std::string padded = std::string(" ") + list + " ";
    return padded.find(std::string(" ") + word + " ") != std::string::npos;
}

// A window with a pixel format chosen the plain way, and its context current.
class GLContextTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(selectWindowBackend(WindowBackend::Headless)); }
    // The context is released from the thread before it is deleted, and the window goes last. The
    // window check is needed because a test may have destroyed its window itself. The empty lists
    // keep one test's overrides from reaching the next.
    void TearDown() override {
        makeCurrent(0, 0);
        if (context_) deleteContext(context_);
        if (isWindow(hwnd_)) destroyWindow(hwnd_);
        setExtensionTrimForTesting({});
        setMissingEntryPointsForTesting({});
        setPixelFormatsForTesting({});
    }
    // The pixel format has to be set before the context is created, since the context is made for
    // the format of its window. The depth and stencil sizes can be changed by the caller, while
    // colour is fixed at 32 bits.
    void open(int32_t width, int32_t height, uint8_t depth = 24, uint8_t stencil = 8) {
        hwnd_ = createWindow(0, "STATIC", "gl", WS_POPUP, 0, 0, width, height, 0);
        ASSERT_NE(hwnd_, 0u);
        hdc_ = getDC(hwnd_);
        ASSERT_EQ(hdc_, hwnd_);
        PixelFormatDescriptor pfd;
        pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        pfd.cColorBits = 32;
        pfd.cDepthBits = depth;
        pfd.cStencilBits = stencil;
        int format = choosePixelFormat(hdc_, &pfd);
        // Format numbers start at 1, so 0 means that nothing suitable was found.
        ASSERT_GT(format, 0);
        ASSERT_TRUE(setPixelFormat(hdc_, format, &pfd));
        context_ = createContext(hdc_);
        ASSERT_NE(context_, 0u);
        ASSERT_TRUE(makeCurrent(hdc_, context_));
    }
    HWND hwnd_ = 0;
    HDC hdc_ = 0;
    HGLRC context_ = 0;
};

TEST_F(GLContextTest, ClearReadsBackExactPixelsTopRowFirst) {
    open(64, 32);
    EXPECT_EQ(getCurrentContext(), context_);
    EXPECT_EQ(getCurrentDC(), hdc_);
    // Each channel is a whole number of 255ths, so it converts to an exact byte (51 / 255 is
    // stored as 51) and the checks below need no tolerance.
    glClearColor(51 / 255.0f, 102 / 255.0f, 204 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // A red block in GL's bottom-left corner must come back in the last rows.
    glEnable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom, so the block's rows 0 to 3 must appear as rows 31 down to 28
    // of the 32-row frame.
    glScissor(0, 0, 8, 4);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    ASSERT_TRUE(swapBuffers(hdc_));

    std::vector<uint8_t> rgba;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(readFrame(rgba, w, h));
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 32);
    ASSERT_EQ(rgba.size(), 64u * 32u * 4u);
    // Copies the four bytes of one pixel. For (7, 28) the offset is (28 * 64 + 7) * 4 = 7196.
    auto at = [&](int x, int y) { return std::vector<uint8_t>(&rgba[(y * w + x) * 4], &rgba[(y * w + x) * 4] + 4); };
    EXPECT_EQ(at(0, 0), (std::vector<uint8_t>{51, 102, 204, 255}));
    // Row 27 is the first one above the red block; (7, 28) and (8, 28) below test the block's
    // corner and the pixel just outside it.
    EXPECT_EQ(at(63, 31 - 4), (std::vector<uint8_t>{51, 102, 204, 255}));
    EXPECT_EQ(at(0, 31), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(at(7, 28), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(at(8, 28), (std::vector<uint8_t>{51, 102, 204, 255}));
    size_t red = 0;
    // Counting over the whole frame catches red pixels that the sampled points would miss. The
    // background has 51 in its red channel, so only the 8 by 4 block counts.
    for (size_t i = 0; i < rgba.size(); i += 4) red += rgba[i] == 255 && rgba[i + 1] == 0;
    EXPECT_EQ(red, 8u * 4u);
}

TEST_F(GLContextTest, CompatibilityProfileDrawsFixedFunction) {
    open(16, 16);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    GLint profile = 0;
    // Bit 0 of the mask marks a core profile, which would not offer the fixed-function calls used
    // below. The variable starts at 0, so a query that writes nothing also passes.
    glGetIntegerv(0x9126 /* GL_CONTEXT_PROFILE_MASK */, &profile);
    EXPECT_EQ(profile & 1, 0) << "not a core profile: " << version;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // With both matrices at identity, vertex coordinates are clip coordinates, and the quad from
    // -1 to 1 covers the whole viewport.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    GLuint list = glGenLists(1);
    // GL_COMPILE only records the commands; nothing is drawn until glCallList runs the list, so a
    // green pixel proves that the list was replayed.
    glNewList(list, GL_COMPILE);
    glBegin(GL_QUADS);
    glColor3ub(0, 255, 0);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    glEndList();
    glCallList(list);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint8_t> rgba;
    int32_t w = 0, h = 0;
    // No buffer swap comes before this read, so readFrame has to deliver drawing that was not yet
    // presented.
    ASSERT_TRUE(readFrame(rgba, w, h));
    // Samples pixel (8, 8) near the middle: its offset is (8 * 16 + 8) * 4 = 544, with green at
    // 545 and red at 544.
    EXPECT_EQ(rgba[(8 * w + 8) * 4 + 1], 255);
    EXPECT_EQ(rgba[(8 * w + 8) * 4 + 0], 0);
}

TEST_F(GLContextTest, ReadBackFollowsTheWindowSize) {
    open(20, 10);
    ASSERT_TRUE(setWindowPos(hwnd_, 0, 0, 0, 40, 30, SWP_NOMOVE | SWP_NOZORDER));
    ASSERT_TRUE(swapBuffers(hdc_));
    glClearColor(0, 1, 0, 1);
    // A clear is not limited by the viewport, so the new area is filled without a glViewport call
    // for the new size.
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint8_t> rgba;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(readFrame(rgba, w, h));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    // The last pixel, (39, 29), lies outside the old 20 by 10 area. Its green byte is at (29 * 40
    // + 39) * 4 + 1 = 4797.
    EXPECT_EQ(rgba[(29 * 40 + 39) * 4 + 1], 255);
}

TEST_F(GLContextTest, ExtensionStringsAreTrimmedByWholeName) {
    open(4, 4);
    // Copied into a string so that its length can still be compared after the second call,
    // whatever that call does with the storage behind the first result.
    std::string full = glExtensionsString();
    ASSERT_TRUE(hasWord(full.c_str(), "GL_ARB_multitexture"));
    ASSERT_TRUE(hasWord(full.c_str(), "GL_ARB_vertex_buffer_object"));
    // One list serves both the GL and the WGL extension strings. "GL_ARB_vertex" is only the
    // beginning of longer names and must therefore remove nothing.
    setExtensionTrimForTesting({"GL_ARB_multitexture", "WGL_ARB_pixel_format", "GL_ARB_vertex"});
    std::string trimmed = glExtensionsString();
    EXPECT_FALSE(hasWord(trimmed.c_str(), "GL_ARB_multitexture"));
    EXPECT_TRUE(hasWord(trimmed.c_str(), "GL_ARB_vertex_buffer_object")) << "only whole names go";
    // Exactly one name and one separating space have gone: 19 + 1 = 20 characters.
    EXPECT_EQ(trimmed.size() + std::strlen("GL_ARB_multitexture") + 1, full.size());
    std::string wgl = wglExtensionsString(hdc_);
    EXPECT_FALSE(hasWord(wgl.c_str(), "WGL_ARB_pixel_format"));
    EXPECT_TRUE(hasWord(wgl.c_str(), "WGL_ARB_extensions_string"));

    makeCurrent(0, 0);
    EXPECT_STREQ(glExtensionsString(), "") << "no context, no extensions";
}

TEST_F(GLContextTest, EntryPointsIncludeWglFunctionsAndTestMissingOnes) {
    open(4, 4);
    EXPECT_NE(getProcAddress("glActiveTextureARB"), nullptr);
    EXPECT_EQ(getProcAddress("wglNoSuchFunction"), nullptr);
    // Only the listed name becomes unavailable; the similar glClientActiveTextureARB must still be
    // found.
    setMissingEntryPointsForTesting({"glActiveTextureARB"});
    EXPECT_EQ(getProcAddress("glActiveTextureARB"), nullptr);
    EXPECT_NE(getProcAddress("glClientActiveTextureARB"), nullptr);

    auto getString = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(getProcAddress("wglGetExtensionsStringARB"));
    ASSERT_NE(getString, nullptr);
    EXPECT_TRUE(hasWord(getString(hdc_), "WGL_ARB_pixel_format"));

    // The attribute list a window asks with at full acceleration.
    auto choose = reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(getProcAddress("wglChoosePixelFormatARB"));
    auto attrib = reinterpret_cast<PFNWGLGETPIXELFORMATATTRIBIVARBPROC>(getProcAddress("wglGetPixelFormatAttribivARB"));
    ASSERT_NE(choose, nullptr);
    ASSERT_NE(attrib, nullptr);
    // The list holds pairs of attribute and wanted value, ended by a single 0.
    const int attributes[] = {WGL_DRAW_TO_WINDOW_ARB, 1, WGL_ACCELERATION_ARB, WGL_FULL_ACCELERATION_ARB,
                              WGL_SUPPORT_OPENGL_ARB, 1, WGL_DOUBLE_BUFFER_ARB, 1, WGL_PIXEL_TYPE_ARB,
                              WGL_TYPE_RGBA_ARB, WGL_COLOR_BITS_ARB, 32, WGL_DEPTH_BITS_ARB, 24,
                              WGL_ACCUM_BITS_ARB, 1, WGL_STENCIL_BITS_ARB, 8, 0};
    int formats[128];
    uint32_t count = 0;
    // A result of 1 only means that the call worked. Whether a format matched is told by the
    // count, which is checked separately.
    ASSERT_EQ(choose(hdc_, attributes, nullptr, 128, formats, &count), 1);
    ASSERT_GT(count, 0u);
    const int queries[] = {WGL_ACCELERATION_ARB, WGL_COLOR_BITS_ARB, WGL_DEPTH_BITS_ARB, WGL_STENCIL_BITS_ARB};
    int values[4] = {};
    ASSERT_EQ(attrib(hdc_, formats[0], 0, 4, queries, values), 1);
    EXPECT_EQ(values[0], WGL_FULL_ACCELERATION_ARB);
    EXPECT_EQ(values[1], 32);
    // Depth and stencil sizes are requested as minimums, so a larger value in the chosen format is
    // accepted.
    EXPECT_GE(values[2], 24);
    EXPECT_GE(values[3], 8);
    EXPECT_EQ(attrib(hdc_, 999, 0, 4, queries, values), 0) << "no such format";
}

// Format numbers are positions in the test list, counted from 1: format 1 is fully accelerated
// without stencil, format 2 is generic with 8 stencil bits, and format 3 has no acceleration. The
// test checks matching, the reported flags and then real use of format 2.
TEST_F(GLContextTest, TestFormatsDriveChoiceByAcceleration) {
    // Full acceleration only without stencil; stencil only at the generic level.
    setPixelFormatsForTesting({{32, 8, 24, 0, 64, true, WGL_FULL_ACCELERATION_ARB},
                               {32, 8, 24, 8, 64, true, WGL_GENERIC_ACCELERATION_ARB},
                               {32, 8, 16, 0, 0, true, WGL_NO_ACCELERATION_ARB}});
    hwnd_ = createWindow(0, "STATIC", "gl", WS_POPUP, 0, 0, 8, 8, 0);
    hdc_ = getDC(hwnd_);
    int withStencil[] = {WGL_ACCELERATION_ARB, WGL_FULL_ACCELERATION_ARB, WGL_STENCIL_BITS_ARB, 8, 0};
    int formats[8];
    // Starts at a value other than 0, so the check below proves that the call wrote the count even
    // though nothing matched.
    uint32_t count = 9;
    ASSERT_TRUE(choosePixelFormatARB(hdc_, withStencil, nullptr, 8, formats, &count));
    EXPECT_EQ(count, 0u);
    // Element 1 is the value that belongs to WGL_ACCELERATION_ARB, so the same request now asks
    // for the generic level and matches format 2 alone.
    withStencil[1] = WGL_GENERIC_ACCELERATION_ARB;
    ASSERT_TRUE(choosePixelFormatARB(hdc_, withStencil, nullptr, 8, formats, &count));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(formats[0], 2);

    PixelFormatDescriptor pfd;
    // The return value is the highest format number, 3 for this list, whichever valid format is
    // described. Asking for number 4 further down gives 0.
    EXPECT_EQ(describePixelFormat(hdc_, 1, sizeof pfd, &pfd), 3);
    // Two flags together encode the acceleration: neither is set for full, both for generic
    // acceleration, and only PFD_GENERIC_FORMAT for none.
    EXPECT_EQ(pfd.dwFlags & (PFD_GENERIC_FORMAT | PFD_GENERIC_ACCELERATED), 0u);
    describePixelFormat(hdc_, 2, sizeof pfd, &pfd);
    EXPECT_EQ(pfd.dwFlags & (PFD_GENERIC_FORMAT | PFD_GENERIC_ACCELERATED), PFD_GENERIC_FORMAT | PFD_GENERIC_ACCELERATED);
    describePixelFormat(hdc_, 3, sizeof pfd, &pfd);
    EXPECT_EQ(pfd.dwFlags & (PFD_GENERIC_FORMAT | PFD_GENERIC_ACCELERATED), PFD_GENERIC_FORMAT);
    EXPECT_EQ(describePixelFormat(hdc_, 4, sizeof pfd, &pfd), 0);

    // The generic format is usable: a context on it draws.
    ASSERT_TRUE(setPixelFormat(hdc_, 2, &pfd));
    EXPECT_FALSE(setPixelFormat(hdc_, 1, &pfd)) << "a window keeps its first format";
    context_ = createContext(hdc_);
    ASSERT_NE(context_, 0u);
    ASSERT_TRUE(makeCurrent(hdc_, context_));
    GLint stencil = 0;
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    EXPECT_GE(stencil, 8);
}

TEST_F(GLContextTest, ContextBelongsToOneThreadAndSurvivesItsWindow) {
    open(4, 4);
    // Starts as true so that the false below can only come from the call. The context is still
    // current on the main thread, which is why the other thread is refused.
    bool otherThread = true;
    std::thread([&] { otherThread = makeCurrent(hdc_, context_); }).join();
    EXPECT_FALSE(otherThread);
    EXPECT_FALSE(deleteContext(context_ + 100));

    // Destroying the window leaves the context; a new window can take it.
    destroyWindow(hwnd_);
    EXPECT_EQ(getPixelFormat(hdc_), 0);
    // The context is still current with the destroyed window, so it is released before it is
    // attached to the new one.
    makeCurrent(0, 0);
    hwnd_ = createWindow(0, "STATIC", "gl", WS_POPUP, 0, 0, 6, 6, 0);
    hdc_ = getDC(hwnd_);
    PixelFormatDescriptor pfd;
    pfd.dwFlags = PFD_SUPPORT_OPENGL | PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 24;
    pfd.cStencilBits = 8;
    // The request has the same colour, depth and stencil sizes as the one in open(), because a
    // context can only be used with a window whose format is compatible with its own.
    ASSERT_TRUE(setPixelFormat(hdc_, choosePixelFormat(hdc_, &pfd), &pfd));
    ASSERT_TRUE(makeCurrent(hdc_, context_));
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint8_t> rgba;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(readFrame(rgba, w, h));
    EXPECT_EQ(w, 6);
    EXPECT_EQ(rgba[0], 255);
    EXPECT_TRUE(makeCurrent(0, 0));
    // Nothing is current any more, so there is no frame to read and the call must report failure.
    EXPECT_FALSE(readFrame(rgba, w, h));
}

// Chooses OSMesa, draws a blue frame through its own entry points and reads
// it back.
void drawThroughOSMesa() {
    // The fixture is not in use here, so the window back end has to be selected first. The GL back
    // end must be settled before the first context is created.
    ASSERT_TRUE(selectWindowBackend(WindowBackend::Headless));
    ASSERT_TRUE(selectGLBackend(GLBackend::OSMesa)) << "no back end can be chosen in a fresh process";
    EXPECT_EQ(activeGLBackend(), GLBackend::OSMesa);
    HWND hwnd = createWindow(0, "STATIC", "gl", WS_POPUP, 0, 0, 10, 6, 0);
    HDC hdc = getDC(hwnd);
    PixelFormatDescriptor pfd;
    pfd.dwFlags = PFD_SUPPORT_OPENGL | PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 16;
    ASSERT_TRUE(setPixelFormat(hdc, choosePixelFormat(hdc, &pfd), &pfd));
    HGLRC context = createContext(hdc);
    ASSERT_NE(context, 0u);
    ASSERT_TRUE(makeCurrent(hdc, context));
    auto clearColor = reinterpret_cast<void (*)(float, float, float, float)>(getProcAddress("glClearColor"));
    auto clear = reinterpret_cast<void (*)(unsigned)>(getProcAddress("glClear"));
    ASSERT_TRUE(clearColor && clear);
    clearColor(0, 0, 1, 1);
    clear(GL_COLOR_BUFFER_BIT);
    EXPECT_NE(std::string(glExtensionsString()), "");
    std::vector<uint8_t> rgba;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(readFrame(rgba, w, h));
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 6);
    // Only the top-left pixel is compared, which is enough for a clear that fills the frame with
    // one colour.
    EXPECT_EQ((std::vector<uint8_t>(rgba.begin(), rgba.begin() + 4)), (std::vector<uint8_t>{0, 0, 255, 255}));
    makeCurrent(0, 0);
    deleteContext(context);
    destroyWindow(hwnd);
}

// The OSMesa fallback carries its own GL: draw through its entry points.
// The GL back end is chosen once per process and holds for every later case
// of it, whose checks call the system library's GL, which does not see an
// OSMesa context: the drawing runs in a fresh start of this program, where
// no back end was chosen yet, and reports through its exit status.
TEST(GLContextOSMesa, ClearsAndReadsBackThroughItsOwnEntryPoints) {
    const ferro::test::ChildResult child = ferro::test::runInFreshChild("", [](const std::string&) {
        // OSMesa keeps per-process state it never frees.
        FERRO_LSAN_DISABLER;
        drawThroughOSMesa();
        // Test failures recorded in the child do not reach the parent's results by themselves, so
        // they are turned into exit status 1. _exit leaves at once, without running exit handlers.
        if (::testing::Test::HasFailure()) _exit(1);
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0) << "the drawing failed in its fresh process (its lines are above)";
}

}  // namespace
