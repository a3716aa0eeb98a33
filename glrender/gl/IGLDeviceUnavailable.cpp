// Bodies of the IGLDevice operations that this build does not carry: one
// log line naming the operation, and the empty result.
#include "glrender/device/UnavailableOperation.h"
#include "glrender/gl/IGLDevice.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace vexel::glrender {

#define VEXEL_DEVICE_UNAVAILABLE_VOID(signature) \
    void IGLDevice::signature { LogUnavailableOperation("IGLDevice", #signature); }
#define VEXEL_DEVICE_UNAVAILABLE(type, signature)              \
    type IGLDevice::signature {                                \
        LogUnavailableOperation("IGLDevice", #signature);      \
        return static_cast<type>(0);                           \
    }
#include "glrender/gl/IGLDeviceUnavailable.inc"
#undef VEXEL_DEVICE_UNAVAILABLE_VOID
#undef VEXEL_DEVICE_UNAVAILABLE

}  // namespace vexel::glrender
