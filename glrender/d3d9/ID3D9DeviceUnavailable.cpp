// Bodies of the ID3D9Device operations that this build does not carry: one
// log line naming the operation, and the empty result.
#include "glrender/d3d9/ID3D9Device.h"
#include "glrender/device/UnavailableOperation.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace vexel::glrender {

#define VEXEL_DEVICE_UNAVAILABLE_VOID(signature) \
    void ID3D9Device::signature { LogUnavailableOperation("ID3D9Device", #signature); }
#define VEXEL_DEVICE_UNAVAILABLE(type, signature)           \
    type ID3D9Device::signature {                           \
        LogUnavailableOperation("ID3D9Device", #signature); \
        return static_cast<type>(0);                        \
    }
#include "glrender/d3d9/ID3D9DeviceUnavailable.inc"
#undef VEXEL_DEVICE_UNAVAILABLE_VOID
#undef VEXEL_DEVICE_UNAVAILABLE

}  // namespace vexel::glrender
