// A host in a process of its own for the library-load test: loads the
// library named by its argument and exits 0 when it loaded, 1 (with the
// loader's reason on stderr) when it did not. The library cannot be unloaded
// from a process once loaded, so only a fresh process shows what its first
// load does.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gateway_load_probe <library>\n");
        return 2;
    }
    void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    dlclose(handle);
    return 0;
}
