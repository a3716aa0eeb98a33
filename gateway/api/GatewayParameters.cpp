/*
 * Manages the GP record (a type, a length, a data buffer and a text) and its flat saved form.
 * Buffers come from DorlinkDllGNew and go back through DorlinkDllGDelete. SetGP and CopyGP release
 * the old buffers, the NoDel calls overwrite the pointers without freeing, and the Direct calls
 * take pointers over without copying. A block's pointers have to be set, by InitGP for instance,
 * before ClearGP, CopyGP, SetGP or a load sees it, because those free whatever the pointers hold.
 * Loading ends in loadGPBounded, which checks the sizes before it copies.
 */
#include "gateway/api/GatewayParameters.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

uint32_t readU32(const uint8_t* p) {
    // The casts come before the shifts because a byte promotes to int, where 0x80 or more shifted
    // by 24 would reach the sign bit. Bytes 78 56 34 12 give 0x12345678 on a host of either byte
    // order.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void writeU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint8_t* copyBytes(const void* source, uint32_t length) {
    // Null stands for no data as well as for a failed allocation, so callers derive the stored
    // length from the returned pointer.
    if (length == 0 || !source) return nullptr;
    auto* copy = static_cast<uint8_t*>(DorlinkDllGNew(length));
    if (copy) std::memcpy(copy, source, length);
    return copy;
}

char* copyText(const char* text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text) + 1;
    // DorlinkDllGNew takes a 32-bit size; a longer text is refused here rather than shortened by
    // the cast below.
    if (n > std::numeric_limits<uint32_t>::max()) return nullptr;
    auto* copy = static_cast<char*>(DorlinkDllGNew(static_cast<uint32_t>(n)));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

void releaseBuffers(GP* block) {
    DorlinkDllGDelete(block->data);
    DorlinkDllGDelete(block->string);
    // With the pointers nulled, the block can be released again, since freeing null does nothing.
    block->data = nullptr;
    block->string = nullptr;
}

// Used with n from 1 to 7. 0x81 rotated left by 1 is 0x102 | 0x01, cut to 0x03; rotateRight by 1
// turns that back into 0x81.
uint8_t rotateLeft(uint8_t v, unsigned n) { return static_cast<uint8_t>((v << n) | (v >> (8 - n))); }
uint8_t rotateRight(uint8_t v, unsigned n) { return static_cast<uint8_t>((v >> n) | (v << (8 - n))); }

}  // namespace

extern "C" {

// malloc may answer a zero size with null; asking for one byte keeps null as the sign of a failed
// allocation.
void* DorlinkDllGNew(uint32_t size) { return std::malloc(size == 0 ? 1 : size); }

void DorlinkDllGDelete(void* memory) { std::free(memory); }

GP* InitGP(GP* block) {
    if (!block) return nullptr;
    block->type = 0;
    block->length = 0;
    block->data = nullptr;
    block->string = nullptr;
    return block;
}

GP* ClearGP(GP* block) {
    if (!block) return nullptr;
    block->type = 0;
    block->length = 0;
    releaseBuffers(block);
    return block;
}

GP* CopyGP(GP* destination, const GP* source) {
    // Copying a block onto itself has to stop here, because the release below would free the
    // buffers about to be read.
    if (!destination || !source || destination == source) return destination;
    releaseBuffers(destination);
    return CopyGPNoDel(destination, source);
}

GP* CopyGPNoDel(GP* destination, const GP* source) {
    if (!destination || !source) return destination;
    return SetGPNoDel(destination, source->type, source->length, source->data, source->string);
}

// Afterwards both blocks point to the same buffers, so only one of them may release them. The
// destination's former buffers are not freed.
GP* CopyGPDirect(GP* destination, const GP* source) {
    if (!destination || !source) return destination;
    *destination = *source;
    return destination;
}

GP* SetGP(GP* block, uint32_t type, uint32_t length, const void* data, const char* string) {
    if (!block) return nullptr;
    // Copy first: the new values may point into the block's own buffers.
    uint8_t* newData = copyBytes(data, length);
    char* newString = copyText(string);
    releaseBuffers(block);
    block->type = type;
    block->length = newData ? length : 0;
    block->data = newData;
    block->string = newString;
    return block;
}

GP* SetGPNoDel(GP* block, uint32_t type, uint32_t length, const void* data, const char* string) {
    if (!block) return nullptr;
    block->type = type;
    block->data = copyBytes(data, length);
    // A length without bytes behind it would make every later copy read
    // from nowhere: such a block carries no data.
    block->length = block->data ? length : 0;
    block->string = copyText(string);
    return block;
}

// The pointers are stored as they are, so buffers that ClearGP will later free must come from
// DorlinkDllGNew.
GP* SetGPDirect(GP* block, uint32_t type, uint32_t length, void* data, char* string) {
    if (!block) return nullptr;
    block->type = type;
    block->length = length;
    block->data = static_cast<uint8_t*>(data);
    block->string = string;
    return block;
}

uint32_t GetSizeOfGP(const GP* block) {
    if (!block) return 0;
    // A length without data behind it (a Direct block built that way) is
    // saved as no data, and counted so.
    size_t text = block->string ? std::strlen(block->string) : 0;
    return static_cast<uint32_t>(kGPMinimumSize + (block->data ? block->length : 0) + text);
}

// The output needs room for GetSizeOfGP bytes, as the call is given no buffer size.
uint32_t SaveGP(const GP* block, void* output) {
    if (!block || !output) return 0;
    uint32_t size = GetSizeOfGP(block);
    auto* out = static_cast<uint8_t*>(output);
    writeU32(out, size);
    writeU32(out + 4, block->type);
    writeU32(out + 8, block->data ? block->length : 0);
    if (block->data && block->length) std::memcpy(out + kGPHeaderSize, block->data, block->length);
    uint32_t at = kGPHeaderSize + (block->data ? block->length : 0);
    size_t text = block->string ? std::strlen(block->string) : 0;
    if (text) std::memcpy(out + at, block->string, text);
    out[at + text] = 0;
    return size;
}

uint32_t LoadGP(GP* block, const void* input) {
    if (!block) return 0;
    if (!input) {
        ClearGP(block);
        return 0;
    }
    // The interface gives no buffer size: the block's own size field is the
    // only bound, and every other field is checked against it.
    return dorlink::loadGPBounded(block, input, readU32(static_cast<const uint8_t*>(input)));
}

DorlinkBool EqualGP(const GP* a, const GP* b) {
    if (!a || !b) return 0;
    if (a->type != b->type || a->length != b->length || a->type != kGatewayTypeLocal) return 0;
    // A missing string equals an empty one, which matters after a save and load: null comes back
    // as empty text.
    const char* sa = a->string ? a->string : "";
    const char* sb = b->string ? b->string : "";
    return std::strcmp(sa, sb) == 0 ? 1 : 0;
}

}  // extern "C"

namespace dorlink {

uint32_t loadGPBounded(GP* block, const void* input, size_t available) {
    if (!block) return 0;
    // Emptied before the checks, so a refusal leaves an empty block. For the same reason the input
    // must not lie in the block's own buffers.
    ClearGP(block);
    const auto* in = static_cast<const uint8_t*>(input);
    if (!in || available < kGPMinimumSize) {
        DorlinkDllGDebugOut(kDebugChannelApi, "[LoadGP] block of %zu bytes is shorter than %u\n", available,
                            kGPMinimumSize);
        return 0;
    }
    uint32_t size = readU32(in);
    uint32_t type = readU32(in + 4);
    uint32_t length = readU32(in + 8);
    // Added in 64 bits, because a length near 0xFFFFFFFF would wrap in 32 bits and pass as a small
    // end.
    uint64_t end = uint64_t(kGPHeaderSize) + length;
    // The end must stay below size to leave at least one byte for the terminator: with size 40, an
    // end of 39 passes and 40 is refused.
    if (size > available || size < kGPMinimumSize || end >= size) {
        DorlinkDllGDebugOut(kDebugChannelApi, "[LoadGP] sizes do not fit: total %u, data %u, available %zu\n", size,
                            length, available);
        return 0;
    }
    const auto* text = reinterpret_cast<const char*>(in + end);
    // The search stops at the block's end; the zero it finds is what lets copyText run strlen on
    // the input.
    const void* zero = std::memchr(text, 0, size - end);
    if (!zero) {
        DorlinkDllGDebugOut(kDebugChannelApi, "[LoadGP] the string has no terminator within %u bytes\n", size);
        return 0;
    }
    block->type = type;
    block->data = copyBytes(in + kGPHeaderSize, length);
    block->length = block->data ? length : 0;
    // Always a string, empty when none was stored.
    block->string = copyText(text);
    return size;
}

std::string scramblePassword(const std::string& plain) {
    std::string out(plain.c_str());  // the text ends at its first zero byte
    // The amounts run from 1 to 7 and start over: 0x61 at index 0 becomes 0xC2, and index 7
    // rotates by 1 again.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(rotateLeft(static_cast<uint8_t>(out[i]), static_cast<unsigned>(i % 7) + 1));
    return out;
}

// Rotating a nonzero byte never gives zero, so scrambled text has no inner zero and c_str() cuts
// nothing off it.
std::string unscramblePassword(const std::string& stored) {
    std::string out(stored.c_str());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(rotateRight(static_cast<uint8_t>(out[i]), static_cast<unsigned>(i % 7) + 1));
    return out;
}

}  // namespace dorlink
