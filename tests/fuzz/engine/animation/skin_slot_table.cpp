// Skin-slot tables from outside: a count and that many skin references. A
// count the bytes cannot hold and records cut short are refused before
// anything large is allocated.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/animation/CoreCharacter.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    std::vector<engine::SkinRef> slots;
    std::string error;
    if (!engine::ResSkinSlotVector::parse(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), slots,
                                          &error) &&
        !slots.empty())
        __builtin_trap();
    return 0;
}
