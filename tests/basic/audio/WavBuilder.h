#pragma once
// Test helper: RIFF WAVE files built chunk by chunk, including broken ones,
// and generated tones.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace audiotest {

inline void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

struct Chunk {
    std::string id;
    std::string body;
    // The size written in the header; -1 writes the body's size.
    int64_t declaredSize = -1;
    bool pad = true;  // a pad byte after an odd body
};

// The 16-byte PCM header (plus extension bytes for other tags).
inline std::string fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    std::string b;
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * channels * bits / 8);
    put16(b, static_cast<uint16_t>(channels * bits / 8));
    put16(b, bits);
    if (tag != 1) put32(b, 0);  // extension size and one word of codec data
    return b;
}

// A sampler chunk with one forward loop record: 36 + 24 = 60 bytes.
inline std::string smplBody(uint32_t loopStart, uint32_t loopEnd) {
    std::string b;
    for (int i = 0; i < 7; ++i) put32(b, 0);  // manufacturer .. SMPTE offset
    put32(b, 1);                              // loop count
    put32(b, 0);                              // sampler data
    put32(b, 0);                              // cue id
    put32(b, 0);                              // type: forward
    put32(b, loopStart);
    put32(b, loopEnd);
    put32(b, 0);  // fraction
    put32(b, 0);  // play count: endless
    return b;
}

// riffSize -1 writes the true size.
inline std::string buildWav(const std::vector<Chunk>& chunks, int64_t riffSize = -1) {
    std::string body = "WAVE";
    for (const Chunk& c : chunks) {
        body += c.id;
        put32(body, static_cast<uint32_t>(c.declaredSize >= 0 ? c.declaredSize : c.body.size()));
        body += c.body;
        if (c.pad && (c.body.size() & 1)) body += '\0';
    }
    std::string out = "RIFF";
    put32(out, static_cast<uint32_t>(riffSize >= 0 ? riffSize : body.size()));
    return out + body;
}

// Bytes 0, 1, 2, ... as sample data, easy to compare.
inline std::string ramp(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 1);
    return s;
}

// A mono 16-bit sine of the given peak (0..1).
inline std::string sine16(double hz, uint32_t rate, uint32_t frames, double peak) {
    std::string s;
    for (uint32_t i = 0; i < frames; ++i) {
        const double v = peak * 32767.0 * std::sin(2.0 * 3.14159265358979 * hz * i / rate);
        put16(s, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v))));
    }
    return s;
}

inline std::string toneWav(double hz, uint32_t rate, uint32_t frames, double peak) {
    return buildWav({{"fmt ", fmtBody(1, 1, rate, 16)}, {"data", sine16(hz, rate, frames, peak)}});
}

}  // namespace audiotest
