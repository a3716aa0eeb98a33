/*
 * Answers capability questions about the open device and keeps two pieces of shared state: the
 * current texture-load flag pair with its stack, and the buffer that resource names are returned
 * in. The capability record and the flag pair are function-local statics, created at first use.
 * Texture flags pass through ApplyTexLoadParams, which sees only the pair pushed last. File names
 * are normalised, shortened and lower-cased in that order, so different spellings of one path give
 * the same name.
 */
#include "glrender/device/DeviceCaps.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "glrender/device/RenderTypes.h"
#include "platform/Text.h"

namespace vexel::glrender {

bool DeviceCaps::HasVertexProfile(const char* profile) const {
    // The null test has to come first, since the lookup builds a std::string from the pointer.
    return profile && vertexProfiles.count(profile) != 0;
}

bool DeviceCaps::HasFragmentProfile(const char* profile) const {
    return profile && fragmentProfiles.count(profile) != 0;
}

bool DeviceCaps::Query(int32_t kind, int32_t value, const char* profile) const {
    switch (kind) {
        case 0: return isD3D9;
        case 1: return !isD3D9;
        case 2: return HasVertexProfile(profile);
        case 3: return HasFragmentProfile(profile);
        // Both sides are widened because textureUnits is unsigned: compared directly, a value of
        // -1 would become 4294967295 and the answer would turn false.
        case 4: return int64_t(textureUnits) >= int64_t(value);
        case 5: return vertexCaps1 >= value;
        case 6: return vertexCaps2 >= value;
        case 7: return maxVertexConstants >= value;
        case 8: return fragmentCaps1 >= value;
        case 9: return fragmentCaps2 >= value;
        case 10: return maxFragmentConstants >= value;
        default: return false;
    }
}

DeviceCaps& GetDeviceCaps() {
    static DeviceCaps caps;
    return caps;
}

namespace {

struct TexLoadState {
    TexLoadParams current;
    // Pushed as set bits, then clear bits; popped in reverse.
    std::vector<uint32_t> stack;
};

TexLoadState& texLoadState() {
    static TexLoadState state;
    return state;
}

}  // namespace

void PushTexLoadParams(uint32_t setBits, uint32_t clearBits) {
    TexLoadState& state = texLoadState();
    // Each level takes two entries. With {1, 0} current, a push of (4, 2) leaves 1, 0 on the
    // stack; the pop reads 0 into clearBits, then 1 into setBits.
    state.stack.push_back(state.current.setBits);
    state.stack.push_back(state.current.clearBits);
    state.current = {setBits, clearBits};
}

void PopTexLoadParams() {
    TexLoadState& state = texLoadState();
    if (!state.stack.empty()) {
        state.current.clearBits = state.stack.back();
        state.stack.pop_back();
    }
    if (!state.stack.empty()) {
        state.current.setBits = state.stack.back();
        state.stack.pop_back();
    }
}

TexLoadParams GetTexLoadParams() { return texLoadState().current; }

uint32_t ApplyTexLoadParams(uint32_t flags) {
    const TexLoadParams& params = texLoadState().current;
    // Clearing comes before setting, so a bit in both masks ends up set. Flags 0x5 with clear 0x4
    // and set 0x2 give 0x3.
    return (flags & ~params.clearBits) | params.setBits;
}

namespace {

constexpr size_t kMaxPath = 260;

// The virtual-path normalisation of the kernel's path functions, against the
// root as the current directory: blanks before the path skipped, "\" taken
// as "/" (outside double-byte characters), "." dropped, ".." removing the component before it (never above
// the root), no trailing '/', "/" for an empty result.
std::string normalizeVirtualPath(const char* path) {
    while (*path == ' ' || *path == '\t') ++path;
    // As an example, "Tex\.\a/../B.dds" collects Tex, then a, drops a at the "..", adds B.dds and
    // gives "/Tex/B.dds".
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&] {
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    };
    for (const char* p = path; *p; ++p) {
        // A trail byte may be 0x5C: it belongs to its character.
        if (platform::isCp936LeadByte(uint8_t(*p)) && p[1]) {
            part += *p++;
            part += *p;
        } else if (*p == '/' || *p == '\\') {
            flush();
        } else {
            part += *p;
        }
    }
    // The last component has no separator behind it and would be lost without this call.
    flush();
    std::string result;
    for (const std::string& each : parts) result += "/" + each;
    return result.empty() ? "/" : result;
}

}  // namespace

const char* MakeResourceName(const char* name, const char* fileName) {
    static std::string buffer;
    static uint32_t counter = 0;
    if (fileName) {
        buffer = normalizeVirtualPath(fileName);
        // Cuts to 259 bytes, which leaves room for a terminator within kMaxPath. The cut counts
        // bytes and may separate a lead byte from its trail byte, which is why the loop below
        // checks for a following byte.
        if (buffer.size() >= kMaxPath) buffer.resize(kMaxPath - 1);
        // ASCII capitals only, and never the trail byte of a double-byte
        // character (those include 0x41..0x5A).
        for (size_t i = 0; i < buffer.size(); ++i) {
            const uint8_t byte = uint8_t(buffer[i]);
            if (platform::isCp936LeadByte(byte) && i + 1 < buffer.size()) {
                ++i;
            } else if (byte >= 'A' && byte <= 'Z') {
                buffer[i] = char(byte - 'A' + 'a');
            }
        }
        return buffer.c_str();
    }
    // Only a null name leads to a generated one; any other is copied as it stands, without path or
    // case changes.
    if (name) {
        buffer = name;
        return buffer.c_str();
    }
    char generated[16];
    // The counter moves only here: the first unnamed resource is $TMP00000000, the next
    // $TMP00000001. Twelve characters and the terminator fit the 16 bytes.
    std::snprintf(generated, sizeof generated, "$TMP%08X", counter++);
    buffer = generated;
    return buffer.c_str();
}

// Here n counts primitives, not vertices: a fan of 2 triangles needs 4 vertices, a strip of 3
// quads needs 8. An unknown type gives 0.
int32_t primitiveVertexCount(int32_t primitiveType, int32_t n) {
    switch (primitiveType) {
        case PRIM_QUADS: return 4 * n;
        case PRIM_QUAD_STRIP: return 2 * n + 2;
        case PRIM_TRIANGLES: return 3 * n;
        case PRIM_TRIANGLE_STRIP:
        case PRIM_TRIANGLE_FAN: return n + 2;
        case PRIM_LINES: return 2 * n;
        case PRIM_LINE_STRIP: return n + 1;
        case PRIM_LINE_LOOP:
        case PRIM_POINTS: return n;
        default: return 0;
    }
}

}  // namespace vexel::glrender
