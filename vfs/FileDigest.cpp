// The digest functions. Message words are read and digests written with
// explicit byte order (RIPEMD little-endian, SHA big-endian).
#include "vfs/FileDigest.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// The rotation count must lie between 1 and 31 (63 for the 64-bit form). A count of 0 would make
// the opposite shift as wide as the word, which C++ leaves undefined. The constants and table
// entries used here all stay inside that range.
inline uint32_t rol32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t ror32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t ror64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Each byte is widened to unsigned before it is shifted; as a promoted signed int, a byte of 0x80
// or more would reach the sign bit at shift 24. Building the word bytewise also needs no
// alignment. Bytes 01 02 03 04 give 0x04030201.
inline uint32_t loadLe32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// The mirror of loadLe32: bytes 01 02 03 04 give 0x01020304 on a host of either byte order.
inline uint32_t loadBe32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint64_t loadBe64(const unsigned char* p) { return uint64_t(loadBe32(p)) << 32 | loadBe32(p + 4); }
// The cast keeps the low eight bits of each shifted value, so 0x67452301 is written as 01 23 45
// 67.
inline void storeLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void storeBe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
inline void storeBe64(unsigned char* p, uint64_t v) {
    storeBe32(p, static_cast<uint32_t>(v >> 32));
    storeBe32(p + 4, static_cast<uint32_t>(v));
}

// Throws and never returns. Callers check before they change any state, so a hasher that rejected
// a call can still be used afterwards.
[[noreturn]] void fail(const std::string& text) { throw std::runtime_error("FileDigest ERROR: " + text); }

// --- RIPEMD tables: message word order and rotations, left and right lines --------

constexpr uint8_t kRl[80] = {0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 7,  4,  13, 1,
                             10, 6, 15, 3,  12, 0,  9,  5,  2,  14, 11, 8,  3,  10, 14, 4,  9,  15, 8,  1,
                             2,  7, 0,  6,  13, 11, 5,  12, 1,  9,  11, 10, 0,  8,  12, 4,  13, 3,  7,  15,
                             14, 5, 6,  2,  4,  0,  5,  9,  7,  12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
// Entry j names the message word that the right line mixes in at step j. Each run of 16 entries
// holds 0 to 15 once, so a round uses every word exactly once. At step 16 the left line takes word
// 7 and the right line word 6.
constexpr uint8_t kRr[80] = {5,  14, 7,  0,  9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, 6,  11, 3,  7,
                             0,  13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,  15, 5,  1,  3,  7,  14, 6,  9,
                             11, 8,  12, 2,  10, 0,  4,  13, 8,  6,  4,  1,  3,  11, 15, 0,  5,  12, 2,  13,
                             9,  7,  10, 14, 12, 15, 10, 4,  1,  5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
// Left rotation per step, indexed by the same j as the word order; at step 16 the left line
// rotates by 7 and the right line by 9. The four tables must stay aligned, since one shifted entry
// changes every digest.
constexpr uint8_t kSl[80] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13,
                             11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15,
                             14, 8,  13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,
                             8,  6,  5,  12, 9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t kSr[80] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,
                             12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14,
                             12, 13, 5,  14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,
                             12, 5,  15, 8,  8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};

// The five boolean functions, by round.
inline uint32_t ripemdF(int round, uint32_t x, uint32_t y, uint32_t z) {
    // The left line passes the round number as it is, while the right line passes it counted down
    // from the last round, so the two lines apply the functions in opposite order.
    switch (round) {
        case 0: return x ^ y ^ z;
        // A bitwise choice: where x has a 1 the result takes the bit of y, elsewhere that of z. In
        // case 3 z does the choosing, between x and y.
        case 1: return (x & y) | (~x & z);
        case 2: return (x | ~y) ^ z;
        case 3: return (x & z) | (y & ~z);
        default: return x ^ (y | ~z);
    }
}

// Round constants and initial values: the fractional bits of the cube and
// square roots of the first primes.
constexpr uint32_t kK256[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};
constexpr uint32_t kH256[8] = {
    0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au, 0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u,
};
// The upper halves of the first 64 entries equal kK256, which gives a quick check on both tables:
// 0x428a2f98d728ae22 starts with 0x428a2f98.
constexpr uint64_t kK512[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};
constexpr uint64_t kH512[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};
// SHA-384 runs the same rounds as SHA-512, so these different starting values are what keep its
// digest from being a plain prefix of the SHA-512 one.
constexpr uint64_t kH384[8] = {
    0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL, 0x152fecd8f70e5939ULL,
    0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL, 0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL,
};

}  // namespace

// --- CRIPEMD ----------------------------------------------------------------------

CRIPEMD::CRIPEMD(int32_t method) : method_(method) {
    if (method != kRipemd128 && method != kRipemd160)
        fail("in CRIPEMD() Constructor, Illegal Method " + std::to_string(method) + "!");
    Reset();
}

// Starts a new message under the same method. The fifth state word is used by the 160-bit form
// alone and stays 0 for the 128-bit one.
void CRIPEMD::Reset() {
    state_[0] = 0x67452301u;
    state_[1] = 0xEFCDAB89u;
    state_[2] = 0x98BADCFEu;
    state_[3] = 0x10325476u;
    state_[4] = method_ == kRipemd160 ? 0xC3D2E1F0u : 0u;
    // The fill position in the block is derived from the bit count, so zeroing the count also
    // empties the block.
    bitsLow_ = bitsHigh_ = 0;
    std::memset(block_, 0, sizeof block_);
    dataAdded_ = false;
}

// Takes a message in pieces of any size; the split does not affect the digest. Full blocks are
// hashed at once and a remainder of up to 63 bytes waits in block_ for the next call or for
// FinalDigest.
void CRIPEMD::AddData(const void* data, int32_t length) {
    if (length < 0) fail("in CRIPEMD::AddData(), Data Length should be >= 0!");
    // Set before the zero-length return, so an empty message counts as added and can be finished.
    // With length 0 the data pointer is not touched and may be null.
    dataAdded_ = true;
    if (length == 0) return;
    const auto* in = static_cast<const unsigned char*>(data);
    // Must be read before the count grows: it is the number of bytes already waiting in the block.
    // A count of 480 bits gives 60.
    uint32_t used = (bitsLow_ >> 3) & 63;
    // Summed in 64 bits because the bit length of one call can exceed 32 bits: the largest length,
    // 2147483647, adds 17179869176.
    const uint64_t bits = (uint64_t(bitsHigh_) << 32 | bitsLow_) + uint64_t(uint32_t(length)) * 8;
    bitsLow_ = static_cast<uint32_t>(bits);
    bitsHigh_ = static_cast<uint32_t>(bits >> 32);
    uint32_t left = static_cast<uint32_t>(length);
    while (left > 0) {
        // With 60 bytes waiting and 10 arriving, the first pass takes 4 and completes the block,
        // and the second stores the other 6 at its start.
        const uint32_t take = std::min(left, 64 - used);
        std::memcpy(block_ + used, in, take);
        used += take;
        in += take;
        left -= take;
        if (used == 64) {
            Transform();
            used = 0;
        }
    }
}

// Folds the full 64-byte block into state_. Two independent lines start from the same state, take
// the message words in different orders, and are joined at the end. It leaves the bit count alone,
// so FinalDigest can also run it on padding.
void CRIPEMD::Transform() {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = loadLe32(block_ + 4 * i);
    static constexpr uint32_t kKl[5] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xA953FD4Eu};
    static constexpr uint32_t kKr160[5] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x7A6D76E9u, 0x00000000u};
    static constexpr uint32_t kKr128[4] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x00000000u};
    if (method_ == kRipemd160) {
        uint32_t al = state_[0], bl = state_[1], cl = state_[2], dl = state_[3], el = state_[4];
        uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
        for (int j = 0; j < 80; ++j) {
            const int round = j / 16;
            // The new value is built in t because the registers it reads are moved down right
            // after. The order of those moves matters: each register is copied on before it is
            // overwritten.
            uint32_t t = rol32(al + ripemdF(round, bl, cl, dl) + x[kRl[j]] + kKl[round], kSl[j]) + el;
            al = el;
            el = dl;
            dl = rol32(cl, 10);
            cl = bl;
            bl = t;
            t = rol32(ar + ripemdF(4 - round, br, cr, dr) + x[kRr[j]] + kKr160[round], kSr[j]) + er;
            ar = er;
            er = dr;
            dr = rol32(cr, 10);
            cr = br;
            br = t;
        }
        // Each new state word adds an old word and one register from each line, shifted by one
        // place. The new first word waits in t, because the old state_[0] is still needed for the
        // last sum.
        const uint32_t t = state_[1] + cl + dr;
        state_[1] = state_[2] + dl + er;
        state_[2] = state_[3] + el + ar;
        state_[3] = state_[4] + al + br;
        state_[4] = state_[0] + bl + cr;
        state_[0] = t;
    } else {
        // The 128-bit form has four registers and four rounds, so it uses the first 64 entries of
        // the tables. It also leaves out the rotation by 10 and the extra addition of a fifth
        // register.
        uint32_t al = state_[0], bl = state_[1], cl = state_[2], dl = state_[3];
        uint32_t ar = al, br = bl, cr = cl, dr = dl;
        for (int j = 0; j < 64; ++j) {
            const int round = j / 16;
            uint32_t t = rol32(al + ripemdF(round, bl, cl, dl) + x[kRl[j]] + kKl[round], kSl[j]);
            al = dl;
            dl = cl;
            cl = bl;
            bl = t;
            t = rol32(ar + ripemdF(3 - round, br, cr, dr) + x[kRr[j]] + kKr128[round], kSr[j]);
            ar = dr;
            dr = cr;
            cr = br;
            br = t;
        }
        const uint32_t t = state_[1] + cl + dr;
        state_[1] = state_[2] + dl + ar;
        state_[2] = state_[3] + al + br;
        state_[3] = state_[0] + bl + cr;
        state_[0] = t;
    }
}

// Pads the message, writes the digest and resets. The buffer must hold digestLength() bytes;
// nothing is written to it when the call throws.
void CRIPEMD::FinalDigest(unsigned char* out) {
    if (!dataAdded_) fail("in CRIPEMD::FinalDigest(), No data Added before call!");
    const uint32_t low = bitsLow_, high = bitsHigh_;
    uint32_t used = (low >> 3) & 63;
    // There is always room for this byte, as AddData never leaves a full block waiting.
    block_[used++] = 0x80;
    // The last 8 bytes are reserved for the length. A 55-byte tail fills up to 56 and still fits;
    // a 56-byte tail reaches 57, so this block is closed with zeros and the length goes into a
    // further one.
    if (used > 56) {
        std::memset(block_ + used, 0, 64 - used);
        Transform();
        used = 0;
    }
    std::memset(block_ + used, 0, 56 - used);
    // The length counts message bits without padding, low word first. For a 3-byte message the low
    // word is 24.
    storeLe32(block_ + 56, low);
    storeLe32(block_ + 60, high);
    Transform();
    for (int i = 0; i < digestLength() / 4; ++i) storeLe32(out + 4 * i, state_[i]);
    // The object is ready for another message, but a second FinalDigest without new data throws.
    Reset();
}

// --- CSHA -------------------------------------------------------------------------

CSHA::CSHA(int32_t method) : method_(method) {
    // A range check is enough only while the four method values are consecutive, from kSha1 up to
    // kSha512.
    if (method < kSha1 || method > kSha512)
        fail("in CSHA() Constructor, Illegal Method " + std::to_string(method) + "!");
    Reset();
}

int32_t CSHA::digestLength() const {
    // Indexed directly by the method, so the method values must run from 0 in the order SHA-1,
    // SHA-256, SHA-384, SHA-512.
    static constexpr int32_t kLengths[4] = {20, 32, 48, 64};
    return kLengths[method_];
}

// Clears both the 32-bit and the 64-bit state and counters, then loads the starting values into
// the one set that the method uses.
void CSHA::Reset() {
    std::memset(state32_, 0, sizeof state32_);
    std::memset(state64_, 0, sizeof state64_);
    std::memset(bits32_, 0, sizeof bits32_);
    std::memset(bits128_, 0, sizeof bits128_);
    std::memset(block_, 0, sizeof block_);
    switch (method_) {
        case kSha1: {
            static constexpr uint32_t kH1[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
            std::memcpy(state32_, kH1, sizeof kH1);
            break;
        }
        case kSha256: std::memcpy(state32_, kH256, sizeof kH256); break;
        case kSha384: std::memcpy(state64_, kH384, sizeof kH384); break;
        default: std::memcpy(state64_, kH512, sizeof kH512); break;
    }
    dataAdded_ = false;
}

void CSHA::AddData(const void* data, int32_t length) {
    if (length < 0) fail("in CSHA::AddData(), Data Length should be >= 0!");
    dataAdded_ = true;
    if (length == 0) return;
    const auto* in = static_cast<const unsigned char*>(data);
    // The mask below works only for a power of two, and the size must match what Transform reads:
    // 64 bytes for SHA-1 and SHA-256, 128 for the other two.
    const uint32_t size = blockSize();
    uint32_t used = ((wide() ? bits128_[0] : bits32_[0]) >> 3) & (size - 1);
    const uint64_t added = uint64_t(uint32_t(length)) * 8;
    if (wide()) {
        uint64_t carry = added;
        // Adds to a four-word counter, least significant word first, and stops once nothing is
        // carried. Adding 536870912 bytes is exactly 2^32 bits: the first word keeps its value and
        // the second grows by 1.
        for (uint32_t& word : bits128_) {
            const uint64_t sum = uint64_t(word) + carry;
            word = static_cast<uint32_t>(sum);
            carry = sum >> 32;
            if (carry == 0) break;
        }
    } else {
        const uint64_t bits = (uint64_t(bits32_[1]) << 32 | bits32_[0]) + added;
        bits32_[0] = static_cast<uint32_t>(bits);
        bits32_[1] = static_cast<uint32_t>(bits >> 32);
    }
    uint32_t left = static_cast<uint32_t>(length);
    while (left > 0) {
        const uint32_t take = std::min(left, size - used);
        std::memcpy(block_ + used, in, take);
        used += take;
        in += take;
        left -= take;
        if (used == size) {
            Transform();
            used = 0;
        }
    }
}

// Expands the block into one schedule word per step, runs the steps on a copy of the state, then
// adds the result to the old state. The last branch serves both SHA-384 and SHA-512.
void CSHA::Transform() {
    if (method_ == kSha1) {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i) w[i] = loadBe32(block_ + 4 * i);
        // Each word depends on earlier ones, so the loop must run upwards; w[16] comes from w[13],
        // w[8], w[2] and w[0].
        for (int i = 16; i < 80; ++i) w[i] = rol32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = state32_[0], b = state32_[1], c = state32_[2], d = state32_[3], e = state32_[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999u;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (i < 60) {
                // The majority of three bits: 1 where at least two of b, c and d are 1.
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDCu;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            // Computed before the registers move, since it needs the old a and e. The moves then
            // run from e back to a so that no value is lost.
            const uint32_t t = rol32(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rol32(b, 30);
            b = a;
            a = t;
        }
        // The addition wraps modulo 2^32 as the algorithm requires; without it the steps could be
        // run backwards from the result.
        state32_[0] += a;
        state32_[1] += b;
        state32_[2] += c;
        state32_[3] += d;
        state32_[4] += e;
    } else if (method_ == kSha256) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i) w[i] = loadBe32(block_ + 4 * i);
        for (int i = 16; i < 64; ++i) {
            // The last term is a plain shift, not a rotation, so its top bits become zero. The
            // same holds for s1 and for the 64-bit schedule.
            const uint32_t s0 = ror32(w[i - 15], 7) ^ ror32(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = ror32(w[i - 2], 17) ^ ror32(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t v[8];
        std::memcpy(v, state32_, sizeof v);
        for (int i = 0; i < 64; ++i) {
            const uint32_t s1 = ror32(v[4], 6) ^ ror32(v[4], 11) ^ ror32(v[4], 25);
            const uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const uint32_t t1 = v[7] + s1 + ch + kK256[i] + w[i];
            const uint32_t s0 = ror32(v[0], 2) ^ ror32(v[0], 13) ^ ror32(v[0], 22);
            const uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            // Moves the registers one place up, from the top down so none is overwritten early.
            // All sums above must already be taken from the old values.
            for (int j = 7; j > 0; --j) v[j] = v[j - 1];
            // After the move v[4] holds the former v[3], which is the register t1 has to be added
            // to.
            v[4] += t1;
            v[0] = t1 + s0 + maj;
        }
        for (int i = 0; i < 8; ++i) state32_[i] += v[i];
    } else {
        uint64_t w[80];
        for (int i = 0; i < 16; ++i) w[i] = loadBe64(block_ + 8 * i);
        for (int i = 16; i < 80; ++i) {
            const uint64_t s0 = ror64(w[i - 15], 1) ^ ror64(w[i - 15], 8) ^ (w[i - 15] >> 7);
            const uint64_t s1 = ror64(w[i - 2], 19) ^ ror64(w[i - 2], 61) ^ (w[i - 2] >> 6);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint64_t v[8];
        std::memcpy(v, state64_, sizeof v);
        // The same step as for SHA-256, with 80 rounds, 64-bit words and other rotation counts;
        // the sums wrap modulo 2^64.
        for (int i = 0; i < 80; ++i) {
            const uint64_t s1 = ror64(v[4], 14) ^ ror64(v[4], 18) ^ ror64(v[4], 41);
            const uint64_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const uint64_t t1 = v[7] + s1 + ch + kK512[i] + w[i];
            const uint64_t s0 = ror64(v[0], 28) ^ ror64(v[0], 34) ^ ror64(v[0], 39);
            const uint64_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            for (int j = 7; j > 0; --j) v[j] = v[j - 1];
            v[4] += t1;
            v[0] = t1 + s0 + maj;
        }
        for (int i = 0; i < 8; ++i) state64_[i] += v[i];
    }
}

// Works like the RIPEMD version, but with a block and length field that depend on the method and
// with big-endian output.
void CSHA::FinalDigest(unsigned char* out) {
    if (!dataAdded_) fail("in CSHA::FinalDigest(), No data Added before call!");
    const uint32_t size = blockSize();
    const uint32_t lengthBytes = wide() ? 16 : 8;
    // The narrow methods fill two words and leave the others 0, so the code below can treat both
    // counter sizes alike.
    uint32_t bits[4] = {};
    if (wide())
        std::memcpy(bits, bits128_, sizeof bits);
    else
        bits[0] = bits32_[0], bits[1] = bits32_[1];
    uint32_t used = (bits[0] >> 3) & (size - 1);
    block_[used++] = 0x80;
    // The limit is 56 for a 64-byte block and 112 for a 128-byte one. In the larger block a tail
    // of 111 bytes still fits, while 112 bytes need an extra block.
    if (used > size - lengthBytes) {
        std::memset(block_ + used, 0, size - used);
        Transform();
        used = 0;
    }
    // Clears the length field as well, which the next loop then overwrites in full.
    std::memset(block_ + used, 0, size - used);
    // The bit length, most significant word first, in the last bytes.
    for (uint32_t i = 0; i < lengthBytes / 4; ++i) storeBe32(block_ + size - 4 * (i + 1), bits[i]);
    Transform();
    if (wide()) {
        // SHA-384 writes six of its eight state words, 48 bytes, and SHA-512 writes all eight.
        for (int i = 0; i < digestLength() / 8; ++i) storeBe64(out + 8 * i, state64_[i]);
    } else {
        for (int i = 0; i < digestLength() / 4; ++i) storeBe32(out + 4 * i, state32_[i]);
    }
    Reset();
}
