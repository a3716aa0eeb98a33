/*
 * Wraps the dynamic loader: names are turned into file names, opened with dlopen, and handed out
 * as opaque Library pointers that are really the loader's handles. Symbol lookup, path lookup and
 * closing all take such a pointer and turn it back. Failures to open or close are logged with the
 * loader's own message.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>

#include "platform/HostFiles.h"
#include "platform/posix/Log.h"

namespace platform {

namespace {

// Adds ".so" only when the last component has no dot: "mods\core" becomes "mods/core.so" and is
// then resolved, "v1.2/core" also gains the suffix since its dot lies before the slash, and
// "libm.so.6" stays as it is.
std::string libraryFileName(const std::string& name) {
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += ".so";
    // Without a folder the dynamic loader searches its usual places.
    if (path.find('/') != std::string::npos) path = resolvePath(path);
    return path;
}

Library* wrap(void* handle) { return static_cast<Library*>(handle); }
void* unwrap(Library* library) { return static_cast<void*>(library); }

std::atomic<uint64_t> g_openCount{0};

}  // namespace

Library* openLibrary(const std::string& name) {
    // Counts attempts, so a failed open is included; findLoadedLibrary and ownLibrary do not add
    // to it.
    g_openCount.fetch_add(1, std::memory_order_relaxed);
    std::string file = libraryFileName(name);
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        detail::logLine("platform::openLibrary", "%s", error ? error : file.c_str());
        return nullptr;
    }
    return wrap(handle);
}

void* librarySymbol(Library* library, const char* symbol) {
    if (!library || !symbol) return nullptr;
    // Clears any message left by an earlier call, so that a dlerror() after this lookup speaks of
    // this symbol alone.
    dlerror();
    return dlsym(unwrap(library), symbol);
}

bool closeLibrary(Library* library) {
    if (!library) return false;
    if (dlclose(unwrap(library)) != 0) {
        const char* error = dlerror();
        detail::logLine("platform::closeLibrary", "%s", error ? error : "dlclose failed");
        return false;
    }
    return true;
}

Library* findLoadedLibrary(const std::string& name) {
    std::string file = libraryFileName(name);
    // RTLD_NOLOAD loads nothing and yields null if the library is absent, but a hit still adds a
    // reference, which closeLibrary must give back.
    return wrap(dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD));
}

Library* ownLibrary() {
    Dl_info info{};
    // Its address lies inside whichever module this code was linked into, which lets dladdr name
    // that module's file.
    static const int anchor = 0;
    if (dladdr(&anchor, &info) != 0 && info.dli_fname) {
        if (void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD)) return wrap(handle);
    }
    // Linked into the program itself.
    return wrap(dlopen(nullptr, RTLD_NOW));
}

std::string libraryPath(Library* library) {
    if (!library) return {};
    link_map* map = nullptr;
    if (dlinfo(unwrap(library), RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
    if (map->l_name && *map->l_name) return map->l_name;
    return executablePath();  // the program's own entry has an empty name
}

uint64_t libraryOpenCount() { return g_openCount.load(std::memory_order_relaxed); }

}  // namespace platform
