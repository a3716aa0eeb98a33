#pragma once
// The game protocol's payload scrambling, shared by the client and by any
// peer that speaks the protocol (the test server). One sender's formula and
// one receiver's formula; a peer runs the same two with the inverse
// substitutions (invertSubst).
//
// Tables: S (sendSubst, a permutation) used by the client when sending, S'
// (recvSubst, a permutation) used by the client when receiving, and one key
// stream K of 1024 bytes for both directions (sendKey and recvKey hold the
// same bytes).
#include <cstdint>
#include <string>

#include "netio/NetIOBase.h"

namespace game::net {

using vexel::netio::ScrambleTables;

// The seed's mark bits: when either is set, the sequence and the key take
// part in the scrambling.
constexpr uint16_t kSeedMarkEven = 0x0200;
constexpr uint16_t kSeedMarkOdd = 0x2000;

// The configuration text variable naming a table file that replaces the
// built-in tables: S (256 bytes), S' (256) and K (1024), 1536 bytes in all.
constexpr const char* kScrambleTableSetting = "NetScrambleTables";
constexpr uint32_t kScrambleTableFileSize = 1536;

// The tables in use: read once, from the file the configuration names when
// it names one and the file is sound, else the built-in set.
const ScrambleTables& gameScrambleTables();
// The built-in set.
const ScrambleTables& builtInScrambleTables();
// Parses a table file's bytes; false (logged) for a wrong size or a
// substitution that is not a permutation.
bool parseScrambleTables(const uint8_t* bytes, size_t size, ScrambleTables& out);
bool loadScrambleTables(const std::string& path, ScrambleTables& out);

// Out[in[v]] == v for every byte v.
void invertSubst(const uint8_t in[256], uint8_t out[256]);

// A seed as senders draw it from a 16-bit random value r: 0 becomes 1,
// then, when neither mark bit is set, bit 13 for an odd value, bit 9 for an
// even one.
uint16_t markSeed(uint16_t r);
inline bool seedIsKeyed(uint16_t s) { return (s & (kSeedMarkEven | kSeedMarkOdd)) != 0; }

// Sender: out[j] = (subst[in[j]] - (3c + 3s + k)) XOR key[(j + 3s + 4c + k) mod 1024].
void scrambleBytes(const uint8_t subst[256], const uint8_t key[1024], uint16_t s, uint32_t c, uint32_t k,
                   const uint8_t* in, uint8_t* out, uint32_t n);
// Receiver: out[j] = subst[((in[j] XOR key[(j + 3s + 4c + k) mod 1024]) + 3c + 3s + k) mod 256].
// An unkeyed seed is run with c = k = 0.
void unscrambleBytes(const uint8_t subst[256], const uint8_t key[1024], uint16_t s, uint32_t c, uint32_t k,
                     const uint8_t* in, uint8_t* out, uint32_t n);

}  // namespace game::net
