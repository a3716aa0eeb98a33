/*
 * Picks a pixel format for a window, creates an OpenGL context on it and makes that context
 * current on the calling thread. The extension probe has to come first, because its table decides
 * whether the format is chosen through WGL_ARB_pixel_format or through the plain platform call.
 * Both routes then set the format before creating the context, and they share one exit that
 * records the result in the caller's GLWindowInfo. A format search over a bare device context and
 * a window class registration stand apart from that path.
 */
#include "glrender/window/GLWindowContext.h"

#include "glrender/gl/GLCore.h"
#include "glrender/window/GLExtensions.h"
#include "kernel/runtime/Log.h"

namespace vexel::glrender {

using namespace platform;

// Returns the first format that supports OpenGL and carries neither generic flag, else the last
// one that supports OpenGL at all, else 0. If formats 2 and 3 are generic OpenGL ones and no other
// format qualifies, the result is 3.
int FindOpenGLPixelFormat(HDC dc) {
    PixelFormatDescriptor pfd;
    const int count = describePixelFormat(dc, 1, sizeof pfd, &pfd);
    int lastOpenGL = 0;
    // Format indices start at 1, which leaves 0 free to mean that none was found.
    for (int format = 1; format <= count; ++format) {
        if (!describePixelFormat(dc, format, sizeof pfd, &pfd)) continue;
        if (!(pfd.dwFlags & PFD_SUPPORT_OPENGL)) continue;
        if (!(pfd.dwFlags & (PFD_GENERIC_FORMAT | PFD_GENERIC_ACCELERATED))) return format;
        lastOpenGL = format;
    }
    return lastOpenGL;
}

namespace {

// A context on the format, current on this thread; 0 on failure.
HGLRC createCurrentContext(HDC dc) {
    const HGLRC context = createContext(dc);
    if (context && !makeCurrent(dc, context)) {
        // A context that cannot be made current is deleted here, since the caller only sees 0 and
        // could not free it.
        deleteContext(context);
        return 0;
    }
    // The device's GL calls must reach this context whichever backend made it.
    if (context) BindGLCore();
    return context;
}

// Tries full, then generic, then no acceleration; the format taken, or 0.
int chooseArbFormat(HDC dc, uint8_t colorBits, uint8_t depthBits, uint8_t stencilBits, bool& accelerated) {
    auto choose = glExtensionProcAs<PFNWGLCHOOSEPIXELFORMATARBPROC>("wglChoosePixelFormatARB");
    auto attributes = glExtensionProcAs<PFNWGLGETPIXELFORMATATTRIBIVARBPROC>("wglGetPixelFormatAttribivARB");
    // Either pointer is null when its extension is absent; the caller treats this 0 like a failed
    // match.
    if (!choose || !attributes) return 0;
    for (int level : {WGL_FULL_ACCELERATION_ARB, WGL_GENERIC_ACCELERATION_ARB, WGL_NO_ACCELERATION_ARB}) {
        int attribs[20] = {WGL_DRAW_TO_WINDOW_ARB, 1,
                           WGL_ACCELERATION_ARB,   level,
                           WGL_SUPPORT_OPENGL_ARB, 1,
                           WGL_DOUBLE_BUFFER_ARB,  1,
                           WGL_PIXEL_TYPE_ARB,     WGL_TYPE_RGBA_ARB,
                           WGL_COLOR_BITS_ARB,     colorBits,
                           WGL_DEPTH_BITS_ARB,     depthBits,
                           WGL_ACCUM_BITS_ARB,     1};
        // The eight pairs above fill slots 0 to 15. A stencil request takes 16 and 17, so the
        // closing zero lands at 16 or 18, within the 20 slots.
        int n = 16;
        if (stencilBits) {
            attribs[n++] = WGL_STENCIL_BITS_ARB;
            attribs[n++] = stencilBits;
        }
        attribs[n] = 0;
        int formats[128];
        uint32_t count = 0;
        if (!choose(dc, attribs, nullptr, 128, formats, &count) || count == 0) continue;
        kernel::logInfo2("Found %d matching pixel formats.\n", int(count));
        const int queries[4] = {WGL_ACCELERATION_ARB, WGL_COLOR_BITS_ARB, WGL_DEPTH_BITS_ARB, WGL_STENCIL_BITS_ARB};
        // The driver may report more matches than the array holds, so the loop is bounded by both
        // numbers.
        for (uint32_t i = 0; i < count && i < 128; ++i) {
            int values[4] = {};
            if (!attributes(dc, formats[i], 0, 4, queries, values)) continue;
            // Colour bits must match exactly, while depth and stencil may exceed the request.
            // Asked for 24, 16 and 0, a format with 24, 24 and 8 passes, but one with 32 colour
            // bits is skipped.
            if (values[0] == level && values[1] == colorBits && values[2] >= depthBits && values[3] >= stencilBits) {
                if (level == WGL_FULL_ACCELERATION_ARB) {
                    kernel::logInfo2("-- Full acceleration.\n");
                    accelerated = true;
                } else if (level == WGL_GENERIC_ACCELERATION_ARB) {
                    kernel::logInfo2("-- Generic acceleration.\n");
                    accelerated = true;
                } else {
                    kernel::logInfo2("-- No acceleration.\n");
                    accelerated = false;
                }
                return formats[i];
            }
        }
        kernel::logInfo2("[CreateGLContext] No matching pixel format.\n");
    }
    return 0;
}

}  // namespace

// Reads the wanted colour bits from info and writes to info only on success, so a failed call
// leaves it as it was.
bool CreateGLContext(GLWindowInfo* info, uint8_t depthBits, uint8_t stencilBits) {
    if (!info || !isWindow(info->hwnd)) {
        kernel::logInfo2("[CreateGLContext] Invalid window.\n");
        return false;
    }
    if (!InitGLExtensions()) {
        kernel::logInfo2("[CreateGLContext] Error initializing extensions.\n");
        return false;
    }
    const HDC dc = getDC(info->hwnd);
    PixelFormatDescriptor pfd;
    pfd.nSize = 40;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = info->colorBits;
    pfd.cDepthBits = depthBits;
    pfd.cStencilBits = stencilBits;
    pfd.cAccumBits = 1;
    pfd.iLayerType = PFD_MAIN_PLANE;

    HGLRC context = 0;
    bool accelerated = false;
    if (glHasExtension(GLExt::WGL_ARB_pixel_format)) {
        const int format = chooseArbFormat(dc, info->colorBits, depthBits, stencilBits, accelerated);
        if (format == 0) {
            kernel::logInfo2("[CreateGLContext] Couldn't open device: No matching pixel format.\n");
            releaseDC(info->hwnd, dc);
            return false;
        }
        if (!setPixelFormat(dc, format, &pfd)) {
            kernel::logInfo2("[CreateGLContext] Couldn't set pixel format.\n");
            releaseDC(info->hwnd, dc);
            return false;
        }
        // Replaces the request in pfd with what the format really has, so that info receives the
        // actual depth and stencil bits.
        describePixelFormat(dc, format, sizeof pfd, &pfd);
        context = createCurrentContext(dc);
    } else {
        const int format = choosePixelFormat(dc, &pfd);
        if (format == 0) {
            kernel::logInfo2("[CreateGLContext] Couldn't find compatible pixel format.\n");
            releaseDC(info->hwnd, dc);
            return false;
        }
        if (!setPixelFormat(dc, format, &pfd)) {
            kernel::logInfo2("[CreateGLContext] Couldn't set pixel format.\n");
            releaseDC(info->hwnd, dc);
            return false;
        }
        context = createCurrentContext(dc);
        describePixelFormat(dc, format, sizeof pfd, &pfd);
        // Tested before PFD_GENERIC_FORMAT because a generic accelerated format can carry both
        // flags and would otherwise be reported as software.
        if (pfd.dwFlags & PFD_GENERIC_ACCELERATED) {
            kernel::logInfo2("-- Accelerated pixel format.\n");
            accelerated = true;
        } else if (pfd.dwFlags & PFD_GENERIC_FORMAT) {
            kernel::logInfo2("-- GDI software pixel format.\n");
            accelerated = false;
        } else {
            kernel::logInfo2("-- Accelerated pixel format (no flag).\n");
            accelerated = true;
        }
    }
    if (!context) {
        // A failure reported as success would leave the device drawing with
        // no context at all.
        kernel::logInfo2("[CreateGLContext] Couldn't create rendering context.\n");
        releaseDC(info->hwnd, dc);
        return false;
    }
    info->accelerated = accelerated;
    info->depthBits = pfd.cDepthBits;
    info->stencilBits = pfd.cStencilBits;
    info->doubleBuffered = (pfd.dwFlags & PFD_DOUBLEBUFFER) != 0;
    // The device context is not released on success; it passes to info together with the context
    // that draws through it.
    info->dc = dc;
    info->context = context;
    return true;
}

// Registers the class once per instance and returns true if it already exists there. The existing
// procedure is not compared, so a repeated call with another proc keeps the first.
bool RegisterModuleClass(const char* name, platform::WindowProc proc, uintptr_t instance) {
    platform::WindowClass windowClass;
    if (platform::getClassInfo(instance, name, windowClass) && windowClass.instance == instance) return true;
    // Clears whatever the lookup may have filled in, so that only the fields set below differ from
    // their defaults.
    windowClass = platform::WindowClass{};
    windowClass.name = name;
    // Gives each window its own device context for its lifetime, so the pixel format set on it
    // persists.
    windowClass.style = platform::CS_OWNDC;
    windowClass.proc = proc;
    windowClass.instance = instance;
    return platform::registerClass(windowClass);
}

}  // namespace vexel::glrender
