// A host in a process of its own for the library-load test: loads the
// library named by its argument, prints "children:" and the ids of the
// processes the load left running under it, and exits 0 when it loaded, 1
// (with the loader's reason on stderr) when it did not. The library cannot be unloaded
// from a process once loaded, so only a fresh process shows what its first
// load does.
#include <dlfcn.h>

#include <unistd.h>

#include <cstdio>
#include <string>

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
    const std::string children = "/proc/self/task/" + std::to_string(getpid()) + "/children";
    std::printf("children:");
    if (FILE* list = std::fopen(children.c_str(), "r")) {
        for (int c; (c = std::fgetc(list)) != EOF;) std::putchar(c == ' ' ? ',' : c);
        std::fclose(list);
    }
    std::printf("\n");
    dlclose(handle);
    return 0;
}
