// Contexts over Mesa: EGL (surfaceless platform, one pbuffer per window),
// OSMesa (loaded at run time, one memory buffer per window) and GLX for
// windows on an X11 display. All tables are guarded by g_mutex; EGL/GLX/
// OSMesa calls that bind contexts run without it held where they may block.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <GL/osmesa.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "platform/DebugOutput.h"
#include "platform/GLContext.h"
#include "platform/Window.h"
#include "platform/posix/Log.h"
#include "platform/posix/WindowInternal.h"

namespace platform {

namespace {

// Selects which member of Context is in use and which API the switches below call. In
// g_headlessKind, Off has two readings: before the first start it means no preference, and after a
// failed start it means no headless backend runs.
enum class Kind { Off, EGL, OSMesa, GLX };

// ---- OSMesa, loaded on demand so that its own gl* symbols never shadow libGL's ----
struct OSMesaApi {
    void* library = nullptr;
    OSMesaContext (*createContextExt)(GLenum, GLint, GLint, GLint, OSMesaContext) = nullptr;
    void (*destroyContext)(OSMesaContext) = nullptr;
    GLboolean (*makeCurrent)(OSMesaContext, void*, GLenum, GLsizei, GLsizei) = nullptr;
    void* (*getProcAddress)(const char*) = nullptr;
    // Tries the versioned library name first, then the plain one. All four entry points must
    // resolve or the library is closed again. Since library is set last, a failed attempt leaves
    // it null and a later call would start over.
    bool load() {
        if (library) return true;
        void* lib = dlopen("libOSMesa.so.8", RTLD_NOW | RTLD_LOCAL);
        if (!lib) lib = dlopen("libOSMesa.so", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        createContextExt = reinterpret_cast<decltype(createContextExt)>(dlsym(lib, "OSMesaCreateContextExt"));
        destroyContext = reinterpret_cast<decltype(destroyContext)>(dlsym(lib, "OSMesaDestroyContext"));
        makeCurrent = reinterpret_cast<decltype(makeCurrent)>(dlsym(lib, "OSMesaMakeCurrent"));
        getProcAddress = reinterpret_cast<decltype(getProcAddress)>(dlsym(lib, "OSMesaGetProcAddress"));
        if (!createContextExt || !destroyContext || !makeCurrent || !getProcAddress) {
            dlclose(lib);
            return false;
        }
        library = lib;  // kept for the life of the process
        return true;
    }
};

struct Format {
    PixelFormatInfo info;
};

// Drawing state of one window, keyed by its HDC in g_drawables. A nonzero xWindow marks an X11
// window, drawn through GLX; otherwise surface (EGL) or buffer (OSMesa) holds the pixels, made
// lazily by prepareHeadlessDrawable at bind time.
struct Drawable {
    int format = 0;                 // 1-based, 0 until setPixelFormat
    EGLSurface surface = EGL_NO_SURFACE;
    int32_t width = 0, height = 0;  // of the surface or buffer
    // Shared so that a thread which has this buffer bound can keep it alive after the drawable
    // gets a new one or is erased.
    std::shared_ptr<std::vector<uint8_t>> buffer;  // OSMesa colour buffer
    void* xDisplay = nullptr;       // GLX: the window's X display and window
    unsigned long xWindow = 0;
};

// One created context. Only the handle that belongs to kind is set. The three bound fields mirror
// what the owning thread has in t_current, so other threads can see that the context is taken.
struct Context {
    Kind kind = Kind::Off;
    EGLContext egl = EGL_NO_CONTEXT;
    OSMesaContext osmesa = nullptr;
    GLXContext glx = nullptr;
    void* xDisplay = nullptr;
    std::thread::id boundThread;
    bool bound = false;
    HDC boundDc = 0;
};

std::mutex g_mutex;
// Before startHeadless runs this carries the request from selectGLBackend; afterwards it holds the
// backend that really started.
Kind g_headlessKind = Kind::Off;  // chosen at first need
// Set on the first attempt whether or not it succeeds, so a failed start is remembered and not
// repeated on each call.
bool g_backendTried = false;
EGLDisplay g_eglDisplay = EGL_NO_DISPLAY;
OSMesaApi g_osmesa;
std::vector<Format> g_realFormats;
std::vector<Format> g_testFormats;
bool g_useTestFormats = false;
std::unordered_map<HDC, Drawable> g_drawables;
std::unordered_map<HGLRC, Context> g_contexts;
// Handles count up from 1, because 0 means no context to makeCurrent, getCurrentContext and the
// failure path of createContext.
HGLRC g_nextContext = 1;
// Words that trim() leaves out of both extension strings. Names in g_missing are refused by
// getProcAddress instead; the two sets are independent, so hiding an extension does not hide its
// functions.
std::set<std::string> g_trimmed;
std::set<std::string> g_missing;
int g_swapInterval = 1;
// Bumped by every test hook that changes what contexts offer.
uint32_t g_offerGeneration = 0;

// The binding as this thread sees it. It is thread local, so it is read without g_mutex; bindNow
// and releaseCurrent are the places that change it and they keep Context::bound in step.
struct Current {
    HGLRC context = 0;
    HDC dc = 0;
};
thread_local Current t_current;
// These strings back the pointers returned by glExtensionsString and wglExtensionsString. Such a
// pointer stays valid until the same function is called again on the same thread or the thread
// ends, and other threads cannot disturb it.
thread_local std::string t_glExtensions;
thread_local std::string t_wglExtensions;

// The list that 1-based format numbers index into. Callers hold g_mutex while they use the
// reference, because setPixelFormatsForTesting can switch or refill the list.
const std::vector<Format>& formats() { return g_useTestFormats ? g_testFormats : g_realFormats; }

// Finds an EGL config for a format: sizes go in as minimums, then an exact match is sought among
// up to 64 results. Returns null if nothing meets the minimums. The display must be initialised
// already.
EGLConfig eglConfigFor(const PixelFormatInfo& info) {
    // Formats of 16 colour bits or fewer ask for 5-6-5 without alpha, all others for 8-8-8 plus
    // the format's own alpha bits.
    bool is565 = info.colorBits <= 16;
    EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                           EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                           EGL_RED_SIZE, is565 ? 5 : 8,
                           EGL_GREEN_SIZE, is565 ? 6 : 8,
                           EGL_BLUE_SIZE, is565 ? 5 : 8,
                           EGL_ALPHA_SIZE, is565 ? 0 : info.alphaBits,
                           EGL_DEPTH_SIZE, info.depthBits,
                           EGL_STENCIL_SIZE, info.stencilBits,
                           EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    if (!eglChooseConfig(g_eglDisplay, attributes, configs, 64, &count) || count == 0) return nullptr;
    // eglChooseConfig sorts deeper buffers later only partly; prefer the
    // exact colour size so a 16-bit format does not get an 8-bit config.
    for (EGLint i = 0; i < count; ++i) {
        EGLint red = 0, depth = 0, stencil = 0;
        eglGetConfigAttrib(g_eglDisplay, configs[i], EGL_RED_SIZE, &red);
        eglGetConfigAttrib(g_eglDisplay, configs[i], EGL_DEPTH_SIZE, &depth);
        eglGetConfigAttrib(g_eglDisplay, configs[i], EGL_STENCIL_SIZE, &stencil);
        // Size attributes are lower bounds in EGL, so a request for 16-bit depth can also return
        // configs with 24. Red stands in for the whole colour layout here: 5 means 5-6-5 and 8
        // means 8-8-8.
        if (red == (is565 ? 5 : 8) && depth == info.depthBits && stencil == info.stencilBits) return configs[i];
    }
    // No exact match, so take the first result, which still meets every minimum asked for.
    return configs[0];
}

// The nearest real configuration for a (possibly test-made) format.
EGLConfig eglConfigForFormat(int format) {
    const auto& list = formats();
    // Format numbers start at 1, so 0 (no format set yet) is turned away here along with numbers
    // past the end of the list.
    if (format < 1 || format > static_cast<int>(list.size())) return nullptr;
    PixelFormatInfo info = list[format - 1].info;
    EGLConfig config = eglConfigFor(info);
    // Only the colour request is relaxed, to 8 bits per channel with 8 bits of alpha. Depth and
    // stencil stay as asked, so a format whose depth cannot be met still ends in null.
    if (!config) {
        info.colorBits = 32;
        info.alphaBits = 8;
        config = eglConfigFor(info);
    }
    return config;
}

// The formats offered before the driver has been asked. With EGL, startHeadless keeps those that
// have a config; with OSMesa the list is used whole. The order sets the format numbers and breaks
// ties in choosePixelFormat, where the earlier entry wins.
std::vector<Format> candidateFormats() {
    std::vector<Format> list;
    const PixelFormatInfo all[] = {
        {32, 8, 24, 8, 64, true, WGL_FULL_ACCELERATION_ARB}, {32, 8, 24, 0, 64, true, WGL_FULL_ACCELERATION_ARB},
        {32, 8, 16, 0, 64, true, WGL_FULL_ACCELERATION_ARB}, {32, 8, 0, 0, 64, true, WGL_FULL_ACCELERATION_ARB},
        {16, 0, 16, 0, 64, true, WGL_FULL_ACCELERATION_ARB}, {16, 0, 24, 8, 64, true, WGL_FULL_ACCELERATION_ARB},
    };
    for (const auto& info : all) list.push_back(Format{info});
    return list;
}

// Caller holds g_mutex. Starts the headless backend once.
bool startHeadless() {
    if (g_backendTried) return g_headlessKind != Kind::Off;
    g_backendTried = true;
    // Read the request before the steps below overwrite the same variable. Off tries EGL and then
    // OSMesa, EGL tries only EGL, and OSMesa skips the EGL block.
    Kind wanted = g_headlessKind;
    if (wanted == Kind::Off || wanted == Kind::EGL) {
        // The platform display call is an extension, so it must be looked up at run time. Where it
        // is absent, EGL counts as not available and control falls through to the OSMesa choice.
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay) {
            EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            EGLint major = 0, minor = 0;
            if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) {
                // eglConfigFor reads g_eglDisplay, so the display must be stored before the
                // formats are probed.
                g_eglDisplay = display;
                g_headlessKind = Kind::EGL;
                // Only the formats the driver can back are listed.
                for (const Format& f : candidateFormats()) {
                    if (eglConfigFor(f.info)) g_realFormats.push_back(f);
                }
                // An EGL display without a single usable format is of no use, so it is shut down
                // and the search goes on to OSMesa, unless EGL was asked for by name.
                if (!g_realFormats.empty()) return true;
                eglTerminate(display);
                g_eglDisplay = EGL_NO_DISPLAY;
            }
        }
        if (wanted == Kind::EGL) {
            // g_headlessKind may still say EGL, from the request or from the attempt above. It
            // must return to Off, since later calls judge success by this value alone.
            g_headlessKind = Kind::Off;
            detail::logLine("platform::GLContext", "EGL could not start.");
            return false;
        }
    }
    if (g_osmesa.load()) {
        g_headlessKind = Kind::OSMesa;
        g_realFormats = candidateFormats();
        return true;
    }
    g_headlessKind = Kind::Off;
    detail::logLine("platform::GLContext", "Neither EGL nor OSMesa could start.");
    return false;
}

// Caller holds g_mutex.
Drawable* drawableOf(HDC hdc) {
    auto it = g_drawables.find(hdc);
    return it == g_drawables.end() ? nullptr : &it->second;
}

// Runs when a window goes away, registered by registerListener. The window handle doubles as the
// HDC key. Contexts stay in their table and can be bound to another window. An OSMesa buffer that
// is still bound survives through the thread's own reference.
void forgetWindow(HWND hwnd) {
    EGLSurface surface = EGL_NO_SURFACE;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_drawables.find(hwnd);
        if (it == g_drawables.end()) return;
        surface = it->second.surface;
        g_drawables.erase(it);
    }
    // EGL keeps a surface that is still current alive until it is released.
    if (surface != EGL_NO_SURFACE) eglDestroySurface(g_eglDisplay, surface);
}

// The GL entry points the module itself calls, taken from the backend of
// the current context (OSMesa's are not the process's gl* symbols).
struct GLFunctions {
    const GLubyte* (*getString)(GLenum) = nullptr;
    void (*getIntegerv)(GLenum, GLint*) = nullptr;
    void (*readBuffer)(GLenum) = nullptr;
    void (*readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
    void (*pixelStorei)(GLenum, GLint) = nullptr;
    void (*bindBuffer)(GLenum, GLuint) = nullptr;
    void (*finish)() = nullptr;
    void (*flush)() = nullptr;
};

// Looks a name up in the backend that owns the context, since OSMesa's functions differ from those
// of the process's libGL. Kind::Off gives null.
void* rawProcAddress(Kind kind, const char* name) {
    switch (kind) {
        case Kind::EGL: return reinterpret_cast<void*>(eglGetProcAddress(name));
        case Kind::OSMesa: return g_osmesa.getProcAddress ? g_osmesa.getProcAddress(name) : nullptr;
        // GLX may return a non-null address even for a function the driver does not support, so an
        // address alone does not prove that an extension is present.
        case Kind::GLX: return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
        default: return nullptr;
    }
}

// Backend of this thread's context, or Off without one. It locks g_mutex, which is not recursive,
// so it must not be called with the lock held.
Kind currentKind() {
    if (!t_current.context) return Kind::Off;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_contexts.find(t_current.context);
    return it == g_contexts.end() ? Kind::Off : it->second.kind;
}

// Looks the functions up afresh for the given backend on each call. A name that is not found
// leaves a null slot, which is why callers test the slots before use.
GLFunctions glFunctions(Kind kind) {
    GLFunctions f;
    // The slot's own type drives the cast, so each pointer gets the signature declared in
    // GLFunctions.
    auto get = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(rawProcAddress(kind, name));
    };
    get(f.getString, "glGetString");
    get(f.getIntegerv, "glGetIntegerv");
    get(f.readBuffer, "glReadBuffer");
    get(f.readPixels, "glReadPixels");
    get(f.pixelStorei, "glPixelStorei");
    get(f.bindBuffer, "glBindBuffer");
    get(f.finish, "glFinish");
    get(f.flush, "glFlush");
    return f;
}

// Copies a space-separated list without the words in g_trimmed: with B trimmed, "A B C" becomes "A
// C". Whole words are compared, so a name that merely starts with a trimmed one stays. A null list
// gives an empty string. Takes g_mutex, so callers must not hold it.
std::string trim(const char* list) {
    std::string out;
    if (!list) return out;
    std::istringstream in(list);
    std::string word;
    std::lock_guard<std::mutex> lock(g_mutex);
    while (in >> word) {
        if (g_trimmed.count(word)) continue;
        if (!out.empty()) out.push_back(' ');
        out += word;
    }
    return out;
}

// Makes sure a headless drawable has a surface of the window's client size
// (caller holds g_mutex). Returns false when it cannot be made.
bool prepareHeadlessDrawable(HDC hdc, Drawable& d, Kind kind, EGLSurface& stale) {
    Rect client;
    if (!detail::clientScreenRect(hdc, client)) return false;
    // A client area of zero size, or an inverted one, becomes 1 by 1, so there are always pixels
    // to bind.
    int32_t w = std::max(1, client.width()), h = std::max(1, client.height());
    if (kind == Kind::EGL) {
        if (d.surface != EGL_NO_SURFACE && d.width == w && d.height == h) return true;
        EGLConfig config = eglConfigForFormat(d.format);
        if (!config) return false;
        EGLint attributes[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
        EGLSurface surface = eglCreatePbufferSurface(g_eglDisplay, config, attributes);
        if (surface == EGL_NO_SURFACE) return false;
        stale = d.surface;
        d.surface = surface;
    } else {
        if (d.buffer && d.width == w && d.height == h) return true;
        // Four bytes per pixel, matching the RGBA contexts made in createContext; 800 by 600 takes
        // 1,920,000 bytes. The cast makes the product size_t from the first factor on, and the new
        // buffer starts zeroed.
        d.buffer = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(w) * h * 4);
    }
    d.width = w;
    d.height = h;
    return true;
}

// Binds a context to a drawable on this thread (no g_mutex held).
bool bindNow(HGLRC context, HDC hdc) {
    Kind kind;
    EGLContext egl;
    OSMesaContext osmesa;
    GLXContext glx;
    EGLSurface surface = EGL_NO_SURFACE, stale = EGL_NO_SURFACE;
    std::shared_ptr<std::vector<uint8_t>> buffer;
    int32_t w = 0, h = 0;
    void* xDisplay = nullptr;
    unsigned long xWindow = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_contexts.find(context);
        Drawable* d = drawableOf(hdc);
        if (it == g_contexts.end() || !d || d->format == 0) return false;
        Context& c = it->second;
        // A context may be current on one thread at a time. Binding it again on its own thread is
        // allowed, and swapBuffers relies on that.
        if (c.bound && c.boundThread != std::this_thread::get_id()) {
            detail::logLine("platform::makeCurrent", "The context is current on another thread.");
            return false;
        }
        kind = c.kind;
        egl = c.egl;
        osmesa = c.osmesa;
        glx = c.glx;
        if (kind == Kind::GLX) {
            // A GLX context needs a real X11 window, and the branch below refuses the reverse
            // pairing, so context and window must belong to the same kind of backend.
            if (!d->xWindow) return false;
            xDisplay = d->xDisplay;
            xWindow = d->xWindow;
        } else {
            if (d->xWindow) {
                detail::logLine("platform::makeCurrent", "A headless context cannot draw to an X11 window.");
                return false;
            }
            if (!prepareHeadlessDrawable(hdc, *d, kind, stale)) {
                detail::logLine("platform::makeCurrent", "Couldn't make the window's drawing surface.");
                return false;
            }
            surface = d->surface;
            buffer = d->buffer;
            w = d->width;
            h = d->height;
        }
    }
    bool ok = false;
    switch (kind) {
        case Kind::EGL:
            // The chosen client API is per-thread state that starts out as OpenGL ES, so a thread
            // that binds a context made elsewhere has to set it too.
            eglBindAPI(EGL_OPENGL_API);
            ok = eglMakeCurrent(g_eglDisplay, surface, surface, egl) == EGL_TRUE;
            // Done after the switch to the new surface, so the old one is normally no longer
            // current here. EGL defers the destruction if it still is.
            if (stale != EGL_NO_SURFACE) eglDestroySurface(g_eglDisplay, stale);
            break;
        case Kind::OSMesa:
            ok = g_osmesa.makeCurrent(osmesa, buffer->data(), GL_UNSIGNED_BYTE, w, h) == GL_TRUE;
            break;
        case Kind::GLX:
            ok = glXMakeCurrent(static_cast<Display*>(xDisplay), xWindow, glx) == True;
            break;
        default:
            break;
    }
    if (!ok) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    // The backend call has replaced whatever this thread had current, so the previous context is
    // marked free; otherwise no other thread could bind it and deleteContext would refuse it.
    if (t_current.context && t_current.context != context) {
        auto old = g_contexts.find(t_current.context);
        if (old != g_contexts.end()) old->second.bound = false;
    }
    // Looked up again because the table may have changed while the lock was not held.
    auto it = g_contexts.find(context);
    if (it != g_contexts.end()) {
        it->second.bound = true;
        it->second.boundThread = std::this_thread::get_id();
        it->second.boundDc = hdc;
        // The buffer of an OSMesa context must outlive its binding.
        if (kind == Kind::OSMesa) {
            static thread_local std::shared_ptr<std::vector<uint8_t>> t_boundBuffer;
            // Assigned only after OSMesaMakeCurrent has moved to the new memory, so the previous
            // buffer is not freed while OSMesa still writes to it. The reference lasts until the
            // next OSMesa bind on this thread or the thread's end.
            t_boundBuffer = buffer;
        }
    }
    t_current = Current{context, hdc};
    return true;
}

// Unbinds this thread's context and does nothing if there is none. A context no longer in the
// table leaves kind at Off, so only the thread's own record is cleared.
void releaseCurrent() {
    HGLRC context = t_current.context;
    if (!context) return;
    Kind kind = Kind::Off;
    void* xDisplay = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_contexts.find(context);
        if (it != g_contexts.end()) {
            kind = it->second.kind;
            xDisplay = it->second.xDisplay;
            it->second.bound = false;
        }
    }
    switch (kind) {
        case Kind::EGL:
            eglMakeCurrent(g_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            break;
        case Kind::OSMesa:
            g_osmesa.makeCurrent(nullptr, nullptr, GL_UNSIGNED_BYTE, 0, 0);
            break;
        case Kind::GLX:
            glXMakeCurrent(static_cast<Display*>(xDisplay), None, nullptr);
            break;
        default:
            break;
    }
    t_current = Current{};
}

// ---- formats ----
void describe(const PixelFormatInfo& info, PixelFormatDescriptor& pfd) {
    pfd = PixelFormatDescriptor{};
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (info.doubleBuffer ? PFD_DOUBLEBUFFER : 0);
    if (info.acceleration == WGL_GENERIC_ACCELERATION_ARB) pfd.dwFlags |= PFD_GENERIC_FORMAT | PFD_GENERIC_ACCELERATED;
    if (info.acceleration == WGL_NO_ACCELERATION_ARB) pfd.dwFlags |= PFD_GENERIC_FORMAT | PFD_SUPPORT_GDI;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = info.colorBits;
    // Colour layout by depth. At 16 bits red sits at bit 11, green at 5 and blue at 0; above that
    // the shifts are 16, 8 and 0, with alpha at 24.
    if (info.colorBits <= 16) {
        pfd.cRedBits = 5, pfd.cRedShift = 11, pfd.cGreenBits = 6, pfd.cGreenShift = 5, pfd.cBlueBits = 5;
    } else {
        pfd.cRedBits = 8, pfd.cRedShift = 16, pfd.cGreenBits = 8, pfd.cGreenShift = 8, pfd.cBlueBits = 8;
        pfd.cAlphaShift = 24;
    }
    pfd.cAlphaBits = info.alphaBits;
    pfd.cAccumBits = info.accumBits;
    // The accumulation bits are split evenly over four channels: 64 in total gives 16 each.
    pfd.cAccumRedBits = pfd.cAccumGreenBits = pfd.cAccumBlueBits = pfd.cAccumAlphaBits =
        static_cast<uint8_t>(info.accumBits / 4);
    pfd.cDepthBits = info.depthBits;
    pfd.cStencilBits = info.stencilBits;
    pfd.iLayerType = PFD_MAIN_PLANE;
}

// Answers one WGL attribute query. False means the attribute is unknown, which
// choosePixelFormatARB ignores but getPixelFormatAttribivARB treats as failure. Callers hold
// g_mutex, because the format count comes from the shared list.
bool attributeOf(const PixelFormatInfo& info, int attribute, int& value) {
    switch (attribute) {
        case WGL_NUMBER_PIXEL_FORMATS_ARB: value = static_cast<int>(formats().size()); return true;
        case WGL_DRAW_TO_WINDOW_ARB: case WGL_SUPPORT_OPENGL_ARB: value = 1; return true;
        // Features that no format offers report 0. A request for one sample buffer therefore
        // rejects every format, while a request for 0 passes.
        case WGL_DRAW_TO_BITMAP_ARB: case WGL_STEREO_ARB: case WGL_AUX_BUFFERS_ARB: case WGL_DRAW_TO_PBUFFER_ARB:
        case WGL_SAMPLE_BUFFERS_ARB: case WGL_SAMPLES_ARB: value = 0; return true;
        case WGL_SUPPORT_GDI_ARB: value = info.acceleration == WGL_NO_ACCELERATION_ARB; return true;
        case WGL_ACCELERATION_ARB: value = info.acceleration; return true;
        case WGL_DOUBLE_BUFFER_ARB: value = info.doubleBuffer; return true;
        case WGL_PIXEL_TYPE_ARB: value = WGL_TYPE_RGBA_ARB; return true;
        case WGL_COLOR_BITS_ARB: value = info.colorBits; return true;
        case WGL_RED_BITS_ARB: case WGL_BLUE_BITS_ARB: value = info.colorBits <= 16 ? 5 : 8; return true;
        case WGL_GREEN_BITS_ARB: value = info.colorBits <= 16 ? 6 : 8; return true;
        case WGL_ALPHA_BITS_ARB: value = info.alphaBits; return true;
        case WGL_ACCUM_BITS_ARB: value = info.accumBits; return true;
        case WGL_DEPTH_BITS_ARB: value = info.depthBits; return true;
        case WGL_STENCIL_BITS_ARB: value = info.stencilBits; return true;
        default: return false;
    }
}

// Tells choosePixelFormatARB how to compare. Sizes and counts are lower bounds, so a wish for 16
// depth bits accepts 24; all other attributes, such as double buffering or acceleration, must
// match exactly.
bool isMinimumAttribute(int attribute) {
    switch (attribute) {
        case WGL_COLOR_BITS_ARB: case WGL_RED_BITS_ARB: case WGL_GREEN_BITS_ARB: case WGL_BLUE_BITS_ARB:
        case WGL_ALPHA_BITS_ARB: case WGL_ACCUM_BITS_ARB: case WGL_DEPTH_BITS_ARB: case WGL_STENCIL_BITS_ARB:
        case WGL_AUX_BUFFERS_ARB: case WGL_SAMPLES_ARB: case WGL_SAMPLE_BUFFERS_ARB:
            return true;
        default:
            return false;
    }
}

// Caller holds g_mutex; starts the backend the window needs.
bool readyFor(HDC hdc) {
    if (!isWindow(hdc)) return false;
    return startHeadless();
}

// ---- WGL entry points handed out by getProcAddress ----
const char* wglGetExtensionsStringARBImpl(HDC hdc) { return wglExtensionsString(hdc); }
const char* wglGetExtensionsStringEXTImpl() { return wglExtensionsString(0); }
int wglChoosePixelFormatARBImpl(HDC hdc, const int* i, const float* f, uint32_t max, int* formats, uint32_t* count) {
    return choosePixelFormatARB(hdc, i, f, max, formats, count) ? 1 : 0;
}
int wglGetPixelFormatAttribivARBImpl(HDC hdc, int format, int layer, uint32_t n, const int* a, int* v) {
    return getPixelFormatAttribivARB(hdc, format, layer, n, a, v) ? 1 : 0;
}
int wglGetPixelFormatAttribfvARBImpl(HDC hdc, int format, int layer, uint32_t n, const int* a, float* v) {
    return getPixelFormatAttribfvARB(hdc, format, layer, n, a, v) ? 1 : 0;
}
// Negative intervals are refused and leave the old value in place. There is one interval for the
// whole process, not one per window.
int wglSwapIntervalEXTImpl(int interval) {
    if (interval < 0) return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_swapInterval = interval;
    return 1;
}
int wglGetSwapIntervalEXTImpl() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_swapInterval;
}

struct WglEntry {
    const char* name;
    void* address;
};
// Searched by getProcAddress before any backend is asked, so these names resolve without a current
// context.
const WglEntry kWglEntries[] = {
    {"wglGetExtensionsStringARB", reinterpret_cast<void*>(&wglGetExtensionsStringARBImpl)},
    {"wglGetExtensionsStringEXT", reinterpret_cast<void*>(&wglGetExtensionsStringEXTImpl)},
    {"wglChoosePixelFormatARB", reinterpret_cast<void*>(&wglChoosePixelFormatARBImpl)},
    {"wglGetPixelFormatAttribivARB", reinterpret_cast<void*>(&wglGetPixelFormatAttribivARBImpl)},
    {"wglGetPixelFormatAttribfvARB", reinterpret_cast<void*>(&wglGetPixelFormatAttribfvARBImpl)},
    {"wglSwapIntervalEXT", reinterpret_cast<void*>(&wglSwapIntervalEXTImpl)},
    {"wglGetSwapIntervalEXT", reinterpret_cast<void*>(&wglGetSwapIntervalEXTImpl)},
};

// Called from each getDC, but the listener must be added only once for the process; call_once also
// covers first calls from several threads.
void registerListener() {
    static std::once_flag once;
    std::call_once(once, [] { detail::addWindowGoneListener(&forgetWindow); });
}

}  // namespace

// ---------------------------------------------------------------- DCs

HDC getDC(HWND hwnd) {
    if (!isWindow(hwnd)) return 0;
    registerListener();
    std::lock_guard<std::mutex> lock(g_mutex);
    // Keeps an existing entry untouched, so asking for the DC again does not lose the pixel format
    // or the surface.
    g_drawables.try_emplace(hwnd);
    return hwnd;
}

// Only checks that the pair belongs together. The drawable stays, with its format, until the
// window itself goes away.
int releaseDC(HWND hwnd, HDC hdc) { return (hwnd == hdc && isWindow(hwnd)) ? 1 : 0; }

// Follows the WGL convention: success returns the number of formats, and a null pfd is the way to
// ask for just that number. 0 means failure.
int describePixelFormat(HDC hdc, int format, uint32_t bytes, PixelFormatDescriptor* pfd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!readyFor(hdc)) return 0;
    const auto& list = formats();
    int count = static_cast<int>(list.size());
    if (!pfd) return count;
    if (format < 1 || format > count || bytes < sizeof(PixelFormatDescriptor)) return 0;
    describe(list[format - 1].info, *pfd);
    return count;
}

// Scores each format and returns the best 1-based number. The weights keep the wishes ranked: a
// colour match (100000) outweighs depth, stencil and double buffering together (21000).
int choosePixelFormat(HDC hdc, const PixelFormatDescriptor* pfd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!pfd || !readyFor(hdc) || !(pfd->dwFlags & PFD_SUPPORT_OPENGL)) return 0;
    // Best: colour bits equal, then enough depth and stencil, then the
    // double-buffer wish, then the smallest excess depth.
    int best = 0;
    // A format that meets none of the wishes also falls short on depth, so it scores -1 or less
    // and cannot win. If all formats are like that, the result is 0.
    long bestScore = -1;
    const auto& list = formats();
    for (size_t i = 0; i < list.size(); ++i) {
        const PixelFormatInfo& f = list[i].info;
        long score = 0;
        if (pfd->cColorBits == 0 || f.colorBits == pfd->cColorBits) score += 100000;
        if (f.depthBits >= pfd->cDepthBits) score += 10000;
        if (f.stencilBits >= pfd->cStencilBits) score += 10000;
        if (f.doubleBuffer == ((pfd->dwFlags & PFD_DOUBLEBUFFER) != 0)) score += 1000;
        // Asking for 32 colour, 24 depth, 8 stencil and double buffering, an exact match scores
        // 121000. One with 16 depth and no stencil scores 100000 + 1000 - 8 = 100992.
        score -= std::abs(static_cast<int>(f.depthBits) - pfd->cDepthBits);
        // Strictly greater, so the earlier of two equal formats is kept.
        if (score > bestScore) {
            bestScore = score;
            best = static_cast<int>(i) + 1;
        }
    }
    return best;
}

bool setPixelFormat(HDC hdc, int format, const PixelFormatDescriptor* /*pfd*/) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!readyFor(hdc)) return false;
    if (format < 1 || format > static_cast<int>(formats().size())) return false;
    Drawable& d = g_drawables[hdc];
    // A window's format is set once. Repeating the same number succeeds, and a different one is
    // refused, because surfaces and contexts may already depend on the first.
    if (d.format != 0) return d.format == format;
    d.format = format;
    void* display = nullptr;
    unsigned long window = 0;
    // This decides the window's path for good: with native X11 handles it is drawn through GLX,
    // without them xWindow stays 0 and the headless backend is used.
    if (detail::NativeWindows* n = detail::nativeWindows(); n && n->nativeHandles(hdc, display, window)) {
        d.xDisplay = display;
        d.xWindow = window;
    }
    return true;
}

int getPixelFormat(HDC hdc) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Drawable* d = drawableOf(hdc);
    return d ? d->format : 0;
}

bool choosePixelFormatARB(HDC hdc, const int* intAttributes, const float* /*floatAttributes*/,
                          uint32_t maxFormats, int* out, uint32_t* count) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!count || !readyFor(hdc)) return false;
    *count = 0;
    const auto& list = formats();
    for (size_t i = 0; i < list.size() && *count < maxFormats; ++i) {
        bool match = true;
        // The list holds attribute and value pairs and ends at a 0 attribute. A null list
        // restricts nothing.
        for (const int* a = intAttributes; a && a[0] != 0 && match; a += 2) {
            int value = 0;
            if (!attributeOf(list[i].info, a[0], value)) continue;  // unknown attributes do not restrict
            match = isMinimumAttribute(a[0]) ? value >= a[1] : value == a[1];
        }
        if (match && out) out[(*count)++] = static_cast<int>(i) + 1;
    }
    return true;
}

bool getPixelFormatAttribivARB(HDC hdc, int format, int /*layer*/, uint32_t count, const int* attributes,
                               int* values) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!readyFor(hdc) || !attributes || !values) return false;
    const auto& list = formats();
    // The number of formats does not depend on any one format, so a query for that alone is
    // allowed with any format number, such as 0.
    bool onlyCount = count == 1 && attributes[0] == WGL_NUMBER_PIXEL_FORMATS_ARB;
    if (!onlyCount && (format < 1 || format > static_cast<int>(list.size()))) return false;
    PixelFormatInfo info = onlyCount ? PixelFormatInfo{} : list[format - 1].info;
    for (uint32_t i = 0; i < count; ++i) {
        // Stops at the first unknown attribute. Values before it have already been written, so
        // callers should not read the array after a failure.
        if (!attributeOf(info, attributes[i], values[i])) return false;
    }
    return true;
}

// Asks the integer version and converts the results. It takes no lock itself, because the integer
// version locks g_mutex and a second lock on the same thread would deadlock.
bool getPixelFormatAttribfvARB(HDC hdc, int format, int layer, uint32_t count, const int* attributes,
                               float* values) {
    if (!values) return false;
    std::vector<int> ints(count);
    if (!getPixelFormatAttribivARB(hdc, format, layer, count, attributes, ints.data())) return false;
    for (uint32_t i = 0; i < count; ++i) values[i] = static_cast<float>(ints[i]);
    return true;
}

// ---------------------------------------------------------------- contexts

HGLRC createContext(HDC hdc) {
    Kind kind;
    int format;
    void* xDisplay = nullptr;
    unsigned long xWindow = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        Drawable* d = drawableOf(hdc);
        if (!d || d->format == 0 || !isWindow(hdc)) {
            detail::logLine("platform::createContext", "The window has no pixel format.");
            return 0;
        }
        format = d->format;
        xDisplay = d->xDisplay;
        xWindow = d->xWindow;
        kind = xWindow ? Kind::GLX : g_headlessKind;
    }
    Context c;
    c.kind = kind;
    PixelFormatInfo info;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        info = formats()[format - 1].info;
    }
    switch (kind) {
        case Kind::EGL: {
            EGLConfig config;
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                config = eglConfigForFormat(format);
            }
            // Without this a fresh thread would get an OpenGL ES context, since that is EGL's
            // default client API.
            eglBindAPI(EGL_OPENGL_API);
            // Without a profile attribute Mesa gives the compatibility profile.
            c.egl = config ? eglCreateContext(g_eglDisplay, config, EGL_NO_CONTEXT, nullptr) : EGL_NO_CONTEXT;
            if (c.egl == EGL_NO_CONTEXT) {
                detail::logLine("platform::createContext", "eglCreateContext failed (0x%04X).", eglGetError());
                return 0;
            }
            break;
        }
        case Kind::OSMesa:
            // Depth and stencil follow the format; the 0 asks for no accumulation buffer and the
            // last argument shares with no other context.
            c.osmesa = g_osmesa.createContextExt(OSMESA_RGBA, info.depthBits, info.stencilBits, 0, nullptr);
            if (!c.osmesa) {
                detail::logLine("platform::createContext", "OSMesaCreateContextExt failed.");
                return 0;
            }
            break;
        case Kind::GLX: {
            Display* display = static_cast<Display*>(xDisplay);
            int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE,
                                GLX_RGBA_BIT, GLX_DOUBLEBUFFER, info.doubleBuffer ? True : False,
                                GLX_RED_SIZE, info.colorBits <= 16 ? 5 : 8, GLX_DEPTH_SIZE, info.depthBits,
                                GLX_STENCIL_SIZE, info.stencilBits, None};
            int count = 0;
            GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
            if (!configs || count == 0) {
                if (configs) XFree(configs);
                detail::logLine("platform::createContext", "No GLX configuration fits the pixel format.");
                return 0;
            }
            // Prefer the configuration of the window's own visual.
            XWindowAttributes wa;
            XGetWindowAttributes(display, xWindow, &wa);
            GLXFBConfig chosen = configs[0];
            for (int i = 0; i < count; ++i) {
                XVisualInfo* vi = glXGetVisualFromFBConfig(display, configs[i]);
                bool same = vi && vi->visualid == XVisualIDFromVisual(wa.visual);
                if (vi) XFree(vi);
                if (same) {
                    chosen = configs[i];
                    break;
                }
            }
            c.glx = glXCreateNewContext(display, chosen, GLX_RGBA_TYPE, nullptr, True);
            // The array is released only after the chosen entry has been used to create the
            // context.
            XFree(configs);
            if (!c.glx) {
                detail::logLine("platform::createContext", "glXCreateNewContext failed.");
                return 0;
            }
            // Kept with the context because releaseCurrent and deleteContext need the display and
            // have no window at hand.
            c.xDisplay = xDisplay;
            break;
        }
        default:
            detail::logLine("platform::createContext", "No OpenGL backend.");
            return 0;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    HGLRC handle = g_nextContext++;
    g_contexts[handle] = c;
    return handle;
}

// Deletes a context that is free or current on the calling thread. One that is current elsewhere
// is refused, since it cannot be unbound from here.
bool deleteContext(HGLRC context) {
    if (t_current.context == context && context) releaseCurrent();
    Context c;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_contexts.find(context);
        if (it == g_contexts.end()) return false;
        // This thread's own binding was released above, so a flag still set belongs to another
        // thread.
        if (it->second.bound) {
            detail::logLine("platform::deleteContext", "The context is current on another thread.");
            return false;
        }
        // Copied and erased under the lock, then destroyed outside it. Once erased, the handle can
        // no longer be found and bound by another thread.
        c = it->second;
        g_contexts.erase(it);
    }
    switch (c.kind) {
        case Kind::EGL: eglDestroyContext(g_eglDisplay, c.egl); break;
        case Kind::OSMesa: g_osmesa.destroyContext(c.osmesa); break;
        case Kind::GLX: glXDestroyContext(static_cast<Display*>(c.xDisplay), c.glx); break;
        default: break;
    }
    return true;
}

// A zero context means release and succeeds even when nothing is current; hdc is ignored in that
// case.
bool makeCurrent(HDC hdc, HGLRC context) {
    if (!context) {
        releaseCurrent();
        return true;
    }
    if (!bindNow(context, hdc)) {
        detail::logLine("platform::makeCurrent", "Couldn't make the context current.");
        return false;
    }
    return true;
}

HGLRC getCurrentContext() { return t_current.context; }
HDC getCurrentDC() { return t_current.dc; }

// X11 windows get a real GLX swap. A headless window has nothing to present, so its commands are
// flushed and the context is bound again, which is the point where a resize takes effect.
bool swapBuffers(HDC hdc) {
    void* xDisplay = nullptr;
    unsigned long xWindow = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        Drawable* d = drawableOf(hdc);
        if (!d || d->format == 0) return false;
        xDisplay = d->xDisplay;
        xWindow = d->xWindow;
    }
    if (xWindow) {
        glXSwapBuffers(static_cast<Display*>(xDisplay), xWindow);
        return true;
    }
    // Only this thread's current drawable can be flushed. For any other headless window there is
    // nothing to do, and that counts as success.
    if (t_current.dc != hdc || !t_current.context) return true;
    Kind kind = currentKind();
    GLFunctions gl = glFunctions(kind);
    if (gl.flush) gl.flush();
    // A window whose client size changed gets a new surface of that size.
    return bindNow(t_current.context, hdc);
}

// Search order matters: names hidden by the test hook come first, so they can hide wgl functions
// too, then the module's own wgl table, then the backend.
void* getProcAddress(const char* name) {
    if (!name) return nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_missing.count(name)) return nullptr;
    }
    for (const WglEntry& entry : kWglEntries) {
        if (std::strcmp(entry.name, name) == 0) return entry.address;
    }
    // A wgl name that is not in the table must not reach the backend, which might return an
    // address for a name it does not know.
    if (std::strncmp(name, "wgl", 3) == 0) return nullptr;
    Kind kind = currentKind();
    if (kind == Kind::Off) {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Without a current context the running headless backend is asked. If none has been
        // started this is Off or only a request.
        kind = g_headlessKind;
    }
    return rawProcAddress(kind, name);
}

// Extension list of this thread's current context, less the trimmed names. Without a current
// context it is an empty string, not null.
const char* glExtensionsString() {
    Kind kind = currentKind();
    t_glExtensions.clear();
    if (kind == Kind::Off) return t_glExtensions.c_str();
    GLFunctions gl = glFunctions(kind);
    const char* list = gl.getString ? reinterpret_cast<const char*>(gl.getString(GL_EXTENSIONS)) : nullptr;
    t_glExtensions = trim(list);
    return t_glExtensions.c_str();
}

const char* wglExtensionsString(HDC /*hdc*/) {
    t_wglExtensions = trim("WGL_ARB_extensions_string WGL_EXT_extensions_string WGL_ARB_pixel_format WGL_EXT_swap_control");
    return t_wglExtensions.c_str();
}

// Reads the current window's pixels as tightly packed RGBA, top row first. The GL state it changes
// is saved and put back, so the application's own reads are not affected.
bool readFrame(std::vector<uint8_t>& rgba, int32_t& width, int32_t& height) {
    HDC hdc = t_current.dc;
    Kind kind = currentKind();
    if (!hdc || kind == Kind::Off) {
        detail::logLine("platform::readFrame", "No current context.");
        return false;
    }
    Rect client;
    if (!detail::clientScreenRect(hdc, client)) return false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        Drawable* d = drawableOf(hdc);
        if (!d) return false;
        if (d->xWindow) {
            width = client.width();
            height = client.height();
        } else {
            width = d->width;
            height = d->height;
        }
    }
    GLFunctions gl = glFunctions(kind);
    if (!gl.readPixels || !gl.getIntegerv || !gl.pixelStorei) return false;
    // Starting values stand if a query is not supported: packBuffer then stays 0 and the buffer
    // steps below are skipped.
    GLint drawBuffer = 0, readBuffer = 0, packAlignment = 4, packBuffer = 0;
    gl.getIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    gl.getIntegerv(GL_READ_BUFFER, &readBuffer);
    gl.getIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    gl.getIntegerv(0x88ED /* GL_PIXEL_PACK_BUFFER_BINDING */, &packBuffer);
    // With a pack buffer bound, glReadPixels would take the pointer as an offset into that buffer
    // and not write to our memory.
    if (packBuffer && gl.bindBuffer) gl.bindBuffer(0x88EB /* GL_PIXEL_PACK_BUFFER */, 0);
    // Read from where the application draws, since its read buffer may point elsewhere. A draw
    // buffer of 0 is GL_NONE and leaves the setting alone.
    if (gl.readBuffer && drawBuffer) gl.readBuffer(static_cast<GLenum>(drawBuffer));
    // Rows must have no padding. With an application alignment of 8 and a width of 3, each 12-byte
    // row would be spaced 16 bytes apart and run past the end of bottomUp.
    gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
    size_t row = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> bottomUp(row * static_cast<size_t>(height));
    gl.readPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    gl.pixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    if (gl.readBuffer && readBuffer) gl.readBuffer(static_cast<GLenum>(readBuffer));
    if (packBuffer && gl.bindBuffer) gl.bindBuffer(0x88EB, static_cast<GLuint>(packBuffer));
    rgba.resize(bottomUp.size());
    // OpenGL's first row is the bottom one, so rows are copied in reverse: with a height of 3,
    // output row 0 comes from row 2.
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(rgba.data() + static_cast<size_t>(y) * row,
                    bottomUp.data() + static_cast<size_t>(height - 1 - y) * row, row);
    }
    return true;
}

// ---------------------------------------------------------------- backend and hooks

bool selectGLBackend(GLBackend backend) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_backendTried) {
        bool same = (backend == GLBackend::Automatic) || (backend == GLBackend::EGL && g_headlessKind == Kind::EGL) ||
                    (backend == GLBackend::OSMesa && g_headlessKind == Kind::OSMesa);
        return same;
    }
    // The request is passed through g_headlessKind, where startHeadless picks it up; Automatic
    // becomes Off, meaning no preference.
    g_headlessKind = backend == GLBackend::EGL ? Kind::EGL : backend == GLBackend::OSMesa ? Kind::OSMesa : Kind::Off;
    return startHeadless();
}

// Starts the backend if that has not been tried, so calling this early settles the choice and a
// later selectGLBackend can no longer change it.
GLBackend activeGLBackend() {
    std::lock_guard<std::mutex> lock(g_mutex);
    startHeadless();
    return g_headlessKind == Kind::OSMesa ? GLBackend::OSMesa : GLBackend::EGL;
}

// A caller that caches what contexts offer can compare this number with the one it saw before; a
// difference means a test hook has changed something.
uint32_t glOfferGeneration() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_offerGeneration;
}

// Replaces the whole set, so an empty list restores every extension. Order and duplicates do not
// matter, and an equal set leaves the generation unchanged, which spares callers a needless new
// probe.
void setExtensionTrimForTesting(const std::vector<std::string>& removed) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::set<std::string> trimmed(removed.begin(), removed.end());
    if (trimmed == g_trimmed) return;
    g_trimmed = std::move(trimmed);
    ++g_offerGeneration;
}

// Works like the extension hook but for getProcAddress. The module's own GL calls go through
// rawProcAddress and still find the hidden names.
void setMissingEntryPointsForTesting(const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::set<std::string> missing(names.begin(), names.end());
    if (missing == g_missing) return;
    g_missing = std::move(missing);
    ++g_offerGeneration;
}

// Replaces the offered formats, and an empty list brings back the real ones. Format numbers
// already stored in drawables are not translated; they index whichever list is active.
void setPixelFormatsForTesting(const std::vector<PixelFormatInfo>& list) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Clearing an empty list changes nothing; any other call counts as a
    // change (formats are rarely set, and a needless probe costs only time).
    if (list.empty() && !g_useTestFormats) return;
    g_testFormats.clear();
    for (const auto& info : list) g_testFormats.push_back(Format{info});
    g_useTestFormats = !list.empty();
    ++g_offerGeneration;
}

}  // namespace platform
