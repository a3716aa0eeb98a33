#pragma once
// The report of a device operation that this build does not carry yet.

namespace vexel::glrender {

// Logs "[<device>::<name>] Not available.", the name being the signature
// text up to its parameter list.
void LogUnavailableOperation(const char* device, const char* signature);

}  // namespace vexel::glrender
