#pragma once
// OpenGL rendering contexts in WGL's shape, over Mesa: a compatibility
// profile context (fixed function, immediate mode and display lists work).
// Headless windows draw into an EGL pbuffer of their client size
// (surfaceless Mesa platform), windows on X11 through GLX; OSMesa is the
// fallback when EGL cannot start. A device context (HDC) is the window's
// own: its value is the window handle. Contexts, pixel formats and the
// current context follow WGL: a context is current on one thread at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace platform {

using HDC = uint32_t;    // 0: none
using HGLRC = uint32_t;  // 0: none

// The 40-byte pixel format descriptor.
struct PixelFormatDescriptor {
    uint16_t nSize = 40;
    uint16_t nVersion = 1;
    uint32_t dwFlags = 0;
    uint8_t iPixelType = 0;
    uint8_t cColorBits = 0;
    uint8_t cRedBits = 0, cRedShift = 0, cGreenBits = 0, cGreenShift = 0, cBlueBits = 0, cBlueShift = 0;
    uint8_t cAlphaBits = 0, cAlphaShift = 0;
    uint8_t cAccumBits = 0, cAccumRedBits = 0, cAccumGreenBits = 0, cAccumBlueBits = 0, cAccumAlphaBits = 0;
    uint8_t cDepthBits = 0;
    uint8_t cStencilBits = 0;
    uint8_t cAuxBuffers = 0;
    uint8_t iLayerType = 0;
    uint8_t bReserved = 0;
    uint32_t dwLayerMask = 0;
    uint32_t dwVisibleMask = 0;
    uint32_t dwDamageMask = 0;
};
static_assert(sizeof(PixelFormatDescriptor) == 40, "WGL descriptor layout");

constexpr uint32_t PFD_DOUBLEBUFFER = 0x00000001, PFD_STEREO = 0x00000002, PFD_DRAW_TO_WINDOW = 0x00000004,
                   PFD_DRAW_TO_BITMAP = 0x00000008, PFD_SUPPORT_GDI = 0x00000010,
                   PFD_SUPPORT_OPENGL = 0x00000020, PFD_GENERIC_FORMAT = 0x00000040,
                   PFD_GENERIC_ACCELERATED = 0x00001000;
constexpr uint8_t PFD_TYPE_RGBA = 0, PFD_TYPE_COLORINDEX = 1, PFD_MAIN_PLANE = 0;

// Attributes of choosePixelFormatARB / getPixelFormatAttribivARB.
constexpr int WGL_NUMBER_PIXEL_FORMATS_ARB = 0x2000, WGL_DRAW_TO_WINDOW_ARB = 0x2001,
              WGL_DRAW_TO_BITMAP_ARB = 0x2002, WGL_ACCELERATION_ARB = 0x2003, WGL_SUPPORT_GDI_ARB = 0x200F,
              WGL_SUPPORT_OPENGL_ARB = 0x2010, WGL_DOUBLE_BUFFER_ARB = 0x2011, WGL_STEREO_ARB = 0x2012,
              WGL_PIXEL_TYPE_ARB = 0x2013, WGL_COLOR_BITS_ARB = 0x2014, WGL_RED_BITS_ARB = 0x2015,
              WGL_GREEN_BITS_ARB = 0x2017, WGL_BLUE_BITS_ARB = 0x2019, WGL_ALPHA_BITS_ARB = 0x201B,
              WGL_ACCUM_BITS_ARB = 0x201D, WGL_DEPTH_BITS_ARB = 0x2022, WGL_STENCIL_BITS_ARB = 0x2023,
              WGL_AUX_BUFFERS_ARB = 0x2024, WGL_NO_ACCELERATION_ARB = 0x2025,
              WGL_GENERIC_ACCELERATION_ARB = 0x2026, WGL_FULL_ACCELERATION_ARB = 0x2027,
              WGL_TYPE_RGBA_ARB = 0x202B, WGL_TYPE_COLORINDEX_ARB = 0x202C, WGL_DRAW_TO_PBUFFER_ARB = 0x202D,
              WGL_SAMPLE_BUFFERS_ARB = 0x2041, WGL_SAMPLES_ARB = 0x2042;

// ---- Device contexts and pixel formats ----
// The window's device context (0 when no window).
HDC getDC(HWND hwnd);
int releaseDC(HWND hwnd, HDC hdc);
// The best format for the descriptor (1-based), 0 when none supports it.
int choosePixelFormat(HDC hdc, const PixelFormatDescriptor* pfd);
// Sets the window's format once; a different second one fails.
bool setPixelFormat(HDC hdc, int format, const PixelFormatDescriptor* pfd);
int getPixelFormat(HDC hdc);
// Fills pfd (when given and bytes >= 40) and returns the number of formats;
// 0 for a bad format number.
int describePixelFormat(HDC hdc, int format, uint32_t bytes, PixelFormatDescriptor* pfd);
// WGL_ARB_pixel_format: integer attributes (pairs ending in 0) where colour,
// alpha, depth, stencil and accumulation bits are minimums and the others
// must be equal; float attributes are ignored. Matches in format order.
bool choosePixelFormatARB(HDC hdc, const int* intAttributes, const float* floatAttributes,
                          uint32_t maxFormats, int* formats, uint32_t* count);
bool getPixelFormatAttribivARB(HDC hdc, int format, int layer, uint32_t count, const int* attributes,
                               int* values);
bool getPixelFormatAttribfvARB(HDC hdc, int format, int layer, uint32_t count, const int* attributes,
                               float* values);

// ---- Contexts ----
// A context for the format set on hdc (0 without one).
HGLRC createContext(HDC hdc);
// Deletes it; a context current on the calling thread is released first.
bool deleteContext(HGLRC context);
// Binds the context to the window on the calling thread (0, 0 releases).
// Fails when the context is current on another thread or the window has
// no pixel format. Headless, the window's pbuffer follows its client size.
bool makeCurrent(HDC hdc, HGLRC context);
HGLRC getCurrentContext();
HDC getCurrentDC();
// Presents the back buffer (headless: finishes drawing, the pixels stay
// readable with readFrame).
bool swapBuffers(HDC hdc);
// An entry point of the current backend, or of the WGL extension functions
// below. Mesa returns an address for any gl name, so presence of an
// extension must be read from the extension string. Null for names a test
// marked missing.
void* getProcAddress(const char* name);
// The current context's GL_EXTENSIONS without the trimmed names ("" with
// no context). Valid until the next call on the thread.
const char* glExtensionsString();
// The WGL extensions offered: WGL_ARB_extensions_string,
// WGL_EXT_extensions_string, WGL_ARB_pixel_format, WGL_EXT_swap_control,
// less the trimmed names.
const char* wglExtensionsString(HDC hdc);
// Reads the colour buffer being drawn (the back buffer) of the current
// context's window: RGBA bytes, top row first.
bool readFrame(std::vector<uint8_t>& rgba, int32_t& width, int32_t& height);

// Through getProcAddress: "wglGetExtensionsStringARB" (HDC -> const char*),
// "wglGetExtensionsStringEXT" (-> const char*), "wglChoosePixelFormatARB",
// "wglGetPixelFormatAttribivARB", "wglGetPixelFormatAttribfvARB" (as above,
// returning int 0/1), "wglSwapIntervalEXT" (int -> int), "wglGetSwapIntervalEXT".
using PFNWGLGETEXTENSIONSSTRINGARBPROC = const char* (*)(HDC);
using PFNWGLGETEXTENSIONSSTRINGEXTPROC = const char* (*)();
using PFNWGLCHOOSEPIXELFORMATARBPROC = int (*)(HDC, const int*, const float*, uint32_t, int*, uint32_t*);
using PFNWGLGETPIXELFORMATATTRIBIVARBPROC = int (*)(HDC, int, int, uint32_t, const int*, int*);
using PFNWGLGETPIXELFORMATATTRIBFVARBPROC = int (*)(HDC, int, int, uint32_t, const int*, float*);
using PFNWGLSWAPINTERVALEXTPROC = int (*)(int);
using PFNWGLGETSWAPINTERVALEXTPROC = int (*)();

// ---- Backend ----
enum class GLBackend { Automatic, EGL, OSMesa };
// Chooses how headless windows get contexts, before the first context
// (Automatic: EGL, else OSMesa). Windows on X11 always use GLX.
bool selectGLBackend(GLBackend backend);
GLBackend activeGLBackend();
// Changes whenever a test hook below changes what a new context offers (its
// extension strings, entry points or pixel formats). What was read from one
// context holds for the next while this stays the same, since the backend
// itself is chosen once per process.
uint32_t glOfferGeneration();

// ---- Test hooks ----
// Names removed from both extension strings (whole names only).
void setExtensionTrimForTesting(const std::vector<std::string>& removed);
// Entry points getProcAddress reports missing.
void setMissingEntryPointsForTesting(const std::vector<std::string>& names);
// A pixel format as listed by describe/choose.
struct PixelFormatInfo {
    uint8_t colorBits = 32;
    uint8_t alphaBits = 8;
    uint8_t depthBits = 24;
    uint8_t stencilBits = 8;
    uint8_t accumBits = 64;
    bool doubleBuffer = true;
    int acceleration = WGL_FULL_ACCELERATION_ARB;
};
// Replaces the format list (empty restores the real one). Contexts are
// still made from the nearest real configuration.
void setPixelFormatsForTesting(const std::vector<PixelFormatInfo>& formats);

}  // namespace platform
