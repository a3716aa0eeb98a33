/*
 * Looking up a GL function by name swaps the driver's address for a wrapper, so that a frame's
 * calls can be counted, captured and run again later. The exported lookup at the end finds the
 * name in a table of hooks, stores the driver's address in that hook's real pointer and returns
 * the wrapper. Most wrappers are instances of one template steered by a constant Entry, while the
 * buffer object calls have their own because they track bindings and sizes. During a recording
 * each wrapper adds a closure to the shared g_current, which stopGlRecording moves out to the
 * caller. The closures call the driver directly, so a replay neither counts nor records anything.
 */
#include "GlReplay.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <tuple>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "glrender/gl/GLCore.h"

namespace world_bench {
namespace {

// What the generic wrapper must know about one GL function beyond its signature. It is passed as a
// template argument, so each function gets its own wrapper with these facts fixed at compile time.
struct Entry {
    const char* name;
    size_t inputElements = 0;  // elements of the one const pointer input to copy
    bool draw = false;
    bool textureUpload = false;
    bool arrayPointer = false;  // the last argument is an array pointer or offset
    bool indexPointer = false;  // the last argument is an index list or offset
};

// Tested by each wrapper; while it is false, calls go to the driver without being stored.
bool g_recording = false;
GlRecording g_current;
uint64_t g_draws = 0;
// Buffer objects bound per target and their sizes, to tell offsets from
// client pointers and to know how much of a mapped buffer to keep.
std::map<GLenum, GLuint> g_bound;
// Keyed by buffer name, not by target: a size set while a buffer was bound is still found when it
// is bound again later.
std::map<GLuint, ptrdiff_t> g_sizes;
constexpr GLenum kArrayBuffer = 0x8892, kElementArrayBuffer = 0x8893;
// Where replayed queries write their results.
alignas(16) unsigned char g_scratch[4096];

// Decides, per argument, what the recorded call will hold in place of the live value. It runs
// while the closure is being built, so a copied input has the contents of the moment of the call.
template <class T>
T keep(const Entry& entry, T value) {
    if constexpr (std::is_pointer_v<T>) {
        using Pointee = std::remove_pointer_t<T>;
        if constexpr (!std::is_const_v<Pointee>) {
            // A pointer to non-const memory is an output. The replay writes to scratch because the
            // caller's variable may be gone by then.
            return reinterpret_cast<T>(g_scratch);
        } else if constexpr (!std::is_void_v<Pointee>) {
            if (entry.inputElements != 0 && value != nullptr) {
                using Element = std::remove_const_t<Pointee>;
                // The count is in elements, so the size follows the type: 4 floats for glLightfv
                // make 16 bytes, 16 for glLoadMatrixf make 64.
                std::shared_ptr<Element[]> copy(new Element[entry.inputElements]);
                std::memcpy(copy.get(), value, entry.inputElements * sizeof(Element));
                // The closure holds only the raw pointer; this entry owns the memory and keeps it
                // alive as long as the recording.
                g_current.keep.push_back(copy);
                return copy.get();
            }
        }
    }
    // Plain numbers pass through, and so do const void pointers, whose length is not known here
    // and which may be buffer offsets rather than addresses.
    return value;
}

template <class T>
bool isClientPointer(T value, GLenum target) {
    // With a buffer bound to the target, GL reads the pointer as an offset into it. A target that
    // was never bound gets a zero entry from the map lookup, which equals no buffer.
    if constexpr (std::is_pointer_v<T>) {
        return value != nullptr && g_bound[target] == 0;
    } else {
        return false;
    }
}

template <class F>
struct Wrap;
// GL needs a plain function pointer with the exact signature, so the state a closure would carry
// comes in as template arguments: where the driver's address is kept, and the Entry.
template <class R, class... A>
struct Wrap<R (*)(A...)> {
    template <R (**Real)(A...), const Entry* E>
    static R call(A... a) {
        if (E->draw) ++g_draws;
        if (g_recording) {
            if (E->draw) ++g_current.draws;
            if (E->textureUpload) ++g_current.textureUploads;
            // Functions without arguments have no last one, and the index below would wrap round.
            if constexpr (sizeof...(A) > 0) {
                const auto last = std::get<sizeof...(A) - 1>(std::tuple<A...>(a...));
                if ((E->arrayPointer && isClientPointer(last, kArrayBuffer)) ||
                    (E->indexPointer && isClientPointer(last, kElementArrayBuffer)))
                    ++g_current.clientPointers;
            }
            // Copied by value, so the recorded call keeps this address even if a later lookup
            // stores another.
            R (*real)(A...) = *Real;
            g_current.calls.push_back([real, ... args = keep(*E, a)] { real(args...); });
        }
        return (*Real)(a...);
    }
};

// ---- the core table ----

constexpr size_t inputElementsOf(std::string_view name) {
    // Elements, not bytes: glClipPlane takes 4 doubles, glColor4ubv 4 bytes.
    if (name == "glLoadMatrixf") return 16;
    if (name == "glLightfv" || name == "glLightModelfv" || name == "glFogfv" || name == "glMaterialfv" ||
        name == "glTexEnvfv" || name == "glTexGenfv" || name == "glClipPlane" || name == "glColor4ubv")
        return 4;
    return 0;
}
// A whole glBegin/glEnd block counts as one draw, and so does a display list, whatever it
// contains.
constexpr bool isDraw(std::string_view name) {
    return name == "glDrawArrays" || name == "glDrawElements" || name == "glBegin" || name == "glCallList";
}
constexpr bool isTextureUpload(std::string_view name) {
    return name.starts_with("glTexImage") || name.starts_with("glTexSubImage") || name.starts_with("glCopyTex");
}
constexpr bool isArrayPointer(std::string_view name) {
    return name == "glVertexPointer" || name == "glNormalPointer" || name == "glColorPointer" ||
           name == "glTexCoordPointer";
}

namespace core {
using vexel::glrender::GLCoreTable;
// Expands once per core function into the driver pointer, null until the lookup fills it, and its
// Entry. Both have static storage, which lets their addresses serve as template arguments.
#define WORLD_BENCH_CORE(ret, name, params, args)                                                              \
    decltype(GLCoreTable::name) real_##name = nullptr;                                                         \
    constexpr Entry entry_##name{#name, inputElementsOf(#name), isDraw(#name), isTextureUpload(#name),         \
                                 isArrayPointer(#name), std::string_view(#name) == "glDrawElements"};
FERRO_GL_CORE_FUNCTIONS(WORLD_BENCH_CORE)
#undef WORLD_BENCH_CORE
}  // namespace core

// ---- the extensions the device calls per draw ----

using ActiveTexture = void (*)(GLenum);
using BindBuffer = void (*)(GLenum, GLuint);
using BufferData = void (*)(GLenum, ptrdiff_t, const void*, GLenum);
using BufferSubData = void (*)(GLenum, ptrdiff_t, ptrdiff_t, const void*);
using MapBuffer = void* (*)(GLenum, GLenum);
using UnmapBuffer = GLboolean (*)(GLenum);
using LockArrays = void (*)(GLint, GLsizei);
using Unlock = void (*)();
using Float1 = void (*)(GLfloat);
using Float3 = void (*)(GLfloat, GLfloat, GLfloat);
using Float4 = void (*)(GLfloat, GLfloat, GLfloat, GLfloat);
using MultiTexCoord1 = void (*)(GLenum, GLfloat);
using MultiTexCoord2 = void (*)(GLenum, GLfloat, GLfloat);
using MultiTexCoord3 = void (*)(GLenum, GLfloat, GLfloat, GLfloat);
using PointerSized = void (*)(GLint, GLenum, GLsizei, const void*);
using PointerUnsized = void (*)(GLenum, GLsizei, const void*);

namespace ext {
// The fields are positional: no copied inputs, not a draw, not an upload, then the array pointer
// flag from the list, and no index list.
#define WORLD_BENCH_EXT(type, name, pointer)        \
    type real_##name = nullptr;                     \
    constexpr Entry entry_##name{#name, 0, false, false, pointer, false};
// The type names describe signatures only, so functions taking a single GLenum share
// ActiveTexture.
#define WORLD_BENCH_EXTENSIONS(X)                         \
    X(ActiveTexture, glActiveTextureARB, false)           \
    X(ActiveTexture, glClientActiveTextureARB, false)     \
    X(ActiveTexture, glBlendEquationEXT, false)           \
    X(ActiveTexture, glActiveStencilFaceEXT, false)       \
    X(Float4, glBlendColorEXT, false)                     \
    X(LockArrays, glLockArraysEXT, false)                 \
    X(Unlock, glUnlockArraysEXT, false)                   \
    X(Float3, glSecondaryColor3fEXT, false)               \
    X(Float1, glFogCoordfEXT, false)                      \
    X(Float1, glVertexWeightfEXT, false)                  \
    X(MultiTexCoord1, glMultiTexCoord1fARB, false)        \
    X(MultiTexCoord2, glMultiTexCoord2fARB, false)        \
    X(MultiTexCoord3, glMultiTexCoord3fARB, false)        \
    X(PointerSized, glSecondaryColorPointerEXT, true)     \
    X(PointerUnsized, glFogCoordPointerEXT, true)         \
    X(PointerSized, glVertexWeightPointerEXT, true)
WORLD_BENCH_EXTENSIONS(WORLD_BENCH_EXT)
#undef WORLD_BENCH_EXT

// Buffer objects: bindings and sizes are tracked, uploads copied.
BindBuffer real_glBindBufferARB = nullptr;
BufferData real_glBufferDataARB = nullptr;
BufferSubData real_glBufferSubDataARB = nullptr;
MapBuffer real_glMapBufferARB = nullptr;
UnmapBuffer real_glUnmapBufferARB = nullptr;

// Returns null for a null source or a size of zero or less. A glBufferDataARB that only reserves
// storage is therefore replayed with a null source too.
std::shared_ptr<unsigned char[]> copyOf(const void* source, ptrdiff_t bytes) {
    if (source == nullptr || bytes <= 0) return nullptr;
    std::shared_ptr<unsigned char[]> copy(new unsigned char[size_t(bytes)]);
    std::memcpy(copy.get(), source, size_t(bytes));
    g_current.keep.push_back(copy);
    return copy;
}

void bindBuffer(GLenum target, GLuint name) {
    // Tracked outside recordings as well, since a buffer bound before one starts still decides
    // whether a pointer is an offset.
    g_bound[target] = name;
    if (g_recording) g_current.calls.push_back([target, name] { real_glBindBufferARB(target, name); });
    real_glBindBufferARB(target, name);
}
void bufferData(GLenum target, ptrdiff_t bytes, const void* source, GLenum usage) {
    // Also kept outside recordings: unmapBuffer needs the size of buffers filled long before.
    // After a call with 4096 bytes, a later recorded unmap of that buffer copies 4096.
    g_sizes[g_bound[target]] = bytes;
    if (g_recording) {
        const auto copy = copyOf(source, bytes);
        const void* from = copy.get();
        g_current.calls.push_back([=] { real_glBufferDataARB(target, bytes, from, usage); });
    }
    real_glBufferDataARB(target, bytes, source, usage);
}
void bufferSubData(GLenum target, ptrdiff_t offset, ptrdiff_t bytes, const void* source) {
    if (g_recording) {
        const auto copy = copyOf(source, bytes);
        const void* from = copy.get();
        g_current.calls.push_back([=] { real_glBufferSubDataARB(target, offset, bytes, from); });
    }
    real_glBufferSubDataARB(target, offset, bytes, source);
}
// A mapped buffer is replayed as mapped again, filled with what the caller
// had written by the time it unmapped, and unmapped.
struct Mapping {
    void* address = nullptr;
    // Shared by two closures: the replayed map stores its address here and the replayed unmap
    // reads it, because the driver may return a different address each time.
    std::shared_ptr<void*> replayed;
};
std::map<GLenum, Mapping> g_mapped;
void* mapBuffer(GLenum target, GLenum access) {
    void* address = real_glMapBufferARB(target, access);
    if (g_recording) {
        auto replayed = std::make_shared<void*>(nullptr);
        g_mapped[target] = Mapping{address, replayed};
        g_current.calls.push_back([=] { *replayed = real_glMapBufferARB(target, access); });
    }
    return address;
}
GLboolean unmapBuffer(GLenum target) {
    if (g_recording) {
        const Mapping mapping = g_mapped[target];
        const ptrdiff_t bytes = g_sizes[g_bound[target]];
        // Must come before the real unmap, after which the address is no longer valid. The whole
        // buffer is copied, as the caller doesn't say which part it wrote.
        const auto copy = mapping.address ? copyOf(mapping.address, bytes) : nullptr;
        const unsigned char* from = copy.get();
        const auto replayed = mapping.replayed;
        g_current.calls.push_back([=] {
            // Nothing is copied if the map was not recorded, failed on replay, or left no saved
            // contents.
            if (replayed && *replayed && from) std::memcpy(*replayed, from, size_t(bytes));
            real_glUnmapBufferARB(target);
        });
        g_mapped.erase(target);
    }
    return real_glUnmapBufferARB(target);
}
}  // namespace ext

// The function types are erased to void pointers so that one table can hold all the signatures.
struct Hook {
    void** real;
    void* wrapper;
};

const std::unordered_map<std::string_view, Hook>& hooks() {
    // Built on the first lookup. The keys are views of string literals, which outlive the table.
    static const std::unordered_map<std::string_view, Hook> table = [] {
        std::unordered_map<std::string_view, Hook> t;
#define WORLD_BENCH_CORE_HOOK(ret, name, params, args)                                                 \
    t[#name] = Hook{reinterpret_cast<void**>(&core::real_##name),                                     \
                    reinterpret_cast<void*>(                                                          \
                        &Wrap<decltype(core::real_##name)>::call<&core::real_##name, &core::entry_##name>)};
        FERRO_GL_CORE_FUNCTIONS(WORLD_BENCH_CORE_HOOK)
#undef WORLD_BENCH_CORE_HOOK
#define WORLD_BENCH_EXT_HOOK(type, name, pointer)                                                      \
    t[#name] = Hook{reinterpret_cast<void**>(&ext::real_##name),                                      \
                    reinterpret_cast<void*>(&Wrap<type>::call<&ext::real_##name, &ext::entry_##name>)};
        WORLD_BENCH_EXTENSIONS(WORLD_BENCH_EXT_HOOK)
#undef WORLD_BENCH_EXT_HOOK
        t["glBindBufferARB"] = Hook{reinterpret_cast<void**>(&ext::real_glBindBufferARB),
                                    reinterpret_cast<void*>(&ext::bindBuffer)};
        t["glBufferDataARB"] = Hook{reinterpret_cast<void**>(&ext::real_glBufferDataARB),
                                    reinterpret_cast<void*>(&ext::bufferData)};
        t["glBufferSubDataARB"] = Hook{reinterpret_cast<void**>(&ext::real_glBufferSubDataARB),
                                       reinterpret_cast<void*>(&ext::bufferSubData)};
        t["glMapBufferARB"] = Hook{reinterpret_cast<void**>(&ext::real_glMapBufferARB),
                                   reinterpret_cast<void*>(&ext::mapBuffer)};
        t["glUnmapBufferARB"] = Hook{reinterpret_cast<void**>(&ext::real_glUnmapBufferARB),
                                     reinterpret_cast<void*>(&ext::unmapBuffer)};
        return t;
    }();
    return table;
}

}  // namespace

// The total only grows and includes draws outside recordings, so a caller subtracts two readings
// to get the draws between them.
uint64_t glDrawCalls() { return g_draws; }

void startGlRecording() {
    // Drops any earlier recording, but leaves bindings and sizes alone, as those describe live GL
    // state.
    g_current = GlRecording();
    g_recording = true;
}

// Moving the recording out leaves the copied inputs at their heap addresses, so the raw pointers
// inside the closures stay valid.
GlRecording stopGlRecording() {
    g_recording = false;
    ext::g_mapped.clear();
    return std::move(g_current);
}

}  // namespace world_bench

// The headless display takes every GL entry point from the context through
// this lookup; the program's own definition comes before the driver's, which
// it calls for the address and then hands out the wrapper in its place.
extern "C" void* eglGetProcAddress(const char* name) {
    using Lookup = void* (*)(const char*);
    // RTLD_NEXT starts the search after this object; an ordinary lookup could find this same
    // function and recurse.
    static const Lookup driver = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "eglGetProcAddress"));
    void* address = driver && name ? driver(name) : nullptr;
    // A null name also leaves here, since its address is null, so strncmp is not reached with it.
    if (address == nullptr || std::strncmp(name, "gl", 2) != 0) return address;
    const auto& table = world_bench::hooks();
    const auto found = table.find(name);
    if (found == table.end()) return address;  // not called per frame
    *found->second.real = address;
    // The driver's address is already stored at this point, so the wrapper has something to call
    // from its first use.
    return found->second.wrapper;
}
