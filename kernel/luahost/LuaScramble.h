#pragma once
// The scrambled script file ("#LE#" file): the marker "#LE#", four reserved
// bytes (written as 0, never read) and the script text scrambled byte by
// byte, running to the end of the file (no length, no checksum).
//
// Scrambling hides scripts from casual reading; it is not encryption. The
// tables are fixed by the file format: a file can only be read back with the
// values it was written with, so they are built in and never configured.
#include <cstddef>
#include <cstdint>

namespace vexel::kernel {

inline constexpr char kScrambledMarker[4] = {'#', 'L', 'E', '#'};
inline constexpr size_t kScrambledHeaderSize = 8;

// True when the bytes start with the marker (at least 4 bytes).
bool isScrambledScript(const void* data, size_t length);

// In place, any length. Encoding: byte i ^= key[i mod 1024], then the
// encoding substitution. Decoding: the decoding substitution, then the same
// XOR. Decoding an encoded text gives it back.
void scrambleScriptText(void* data, size_t length);
void unscrambleScriptText(void* data, size_t length);

}  // namespace vexel::kernel
