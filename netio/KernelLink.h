#pragma once
// The kernel services the transport reaches beyond locks, pools and the log:
// configuration integers and the kernel's random generator. Kept in one
// place so that the transport does not depend on how the kernel provides them.
#include <cstdint>

namespace vexel::netio {

// An integer of the kernel configuration; false when it is not set.
bool queryConfigInteger(const char* name, int32_t* value);
// The next 16-bit value of the kernel's random generator.
uint16_t kernelRandom16();

}  // namespace vexel::netio
