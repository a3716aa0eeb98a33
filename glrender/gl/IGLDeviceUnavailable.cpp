// Bodies of the IGLDevice operations that this build does not carry: one
// log line naming the operation, and the empty result.
#include <string>

#include "glrender/gl/IGLDevice.h"
#include "kernel/Log.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace vexel::glrender {

namespace {

void unavailable(const char* signature) {
    const std::string text(signature);
    kernel::logInfo2("[IGLDevice::%s] Not available.\n", text.substr(0, text.find('(')).c_str());
}

}  // namespace

#define VEXEL_GL_UNAVAILABLE_VOID(signature) \
    void IGLDevice::signature { unavailable(#signature); }
#define VEXEL_GL_UNAVAILABLE(type, signature) \
    type IGLDevice::signature {               \
        unavailable(#signature);              \
        return static_cast<type>(0);          \
    }
#include "glrender/gl/IGLDeviceUnavailable.inc"
#undef VEXEL_GL_UNAVAILABLE_VOID
#undef VEXEL_GL_UNAVAILABLE

}  // namespace vexel::glrender
