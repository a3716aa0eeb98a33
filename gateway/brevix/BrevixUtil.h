#pragma once
// Small services of the support library: resource strings, byte-order
// conversion, file names of paths, and the GUID record.
#include "gateway/api/DorlinkExport.h"

#include <cstddef>
#include <cstdint>

// A globally unique id in its usual four-part layout.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

DORLINK_EXPORT bool operator==(const GUID& a, const GUID& b);

// Byte orders a byte-order flag names.
constexpr uint32_t kBrevixLittleEndian = 0;  // Intel order, the host's here
constexpr uint32_t kBrevixBigEndian = 1;      // Motorola order

// Converts the value of `size` bytes in place between the host's order and
// the order `byteOrder` names (any nonzero flag is big-endian); the same call
// converts back.
DORLINK_EXPORT void BrevixSwap(uint32_t byteOrder, void* value, uint32_t size);

// The file-name part of a path: the text after its last "/", "\" or drive
// ":" (a pointer into `path`); null for null.
DORLINK_EXPORT const char* BrevixFileFromPath(const char* path);

// One resource string of a module.
struct BrevixStringEntry {
    uint32_t id;
    const char* text;
};

// Registers the string table of a module (a module handle, or any address
// that names the module); entries are copied. Thread-safe.
DORLINK_EXPORT void BrevixAddStrings(const void* module, const BrevixStringEntry* entries, size_t count);
// The text of string `id` of the module, "" when there is none; valid until
// the calling thread's next call.
DORLINK_EXPORT const char* BrevixString(const void* module, uint32_t id);
