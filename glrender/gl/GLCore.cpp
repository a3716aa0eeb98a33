/*
 * Fills g_glCore first with the linked libGL functions, then with those platform::getProcAddress
 * returns for the current backend.
 */
#include "glrender/gl/GLCore.h"

#include "platform/GLContext.h"

namespace vexel::glrender {

// The leading :: matters: inside this namespace the bare name is the wrapper from GLCore.h, which
// would call itself through the table without end.
GLCoreTable g_glCore = {
#define FERRO_GL_CORE_LINKED(ret, name, params, args) &::name,
    FERRO_GL_CORE_FUNCTIONS(FERRO_GL_CORE_LINKED)
#undef FERRO_GL_CORE_LINKED
};

void BindGLCore() {
#define FERRO_GL_CORE_BIND(ret, name, params, args)                                        \
    if (void* address = platform::getProcAddress(#name)) {                                 \
        g_glCore.name = reinterpret_cast<decltype(g_glCore.name)>(address);                \
    } else {                                                                               \
        g_glCore.name = &::name;                                                           \
    }
    FERRO_GL_CORE_FUNCTIONS(FERRO_GL_CORE_BIND)
#undef FERRO_GL_CORE_BIND
}

}  // namespace vexel::glrender
