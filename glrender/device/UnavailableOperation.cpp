/*
 * Logs a device operation as unavailable, by its bare name.
 */
#include "glrender/device/UnavailableOperation.h"

#include <string>

#include "kernel/Log.h"

namespace vexel::glrender {

void LogUnavailableOperation(const char* device, const char* signature) {
    const std::string text(signature);
    // Without a '(' find returns npos, and substr then keeps the whole text.
    kernel::logInfo2("[%s::%s] Not available.\n", device, text.substr(0, text.find('(')).c_str());
}

}  // namespace vexel::glrender
