// Image decoding through the codecs (the whole path an image load takes:
// codec made by the factory, header, pixels into the image's block) against
// the plain libraries a user would call by hand, on the same bytes; and DXT
// decoding against a plain per-texel decoder, in pixels per second.
#include <benchmark/benchmark.h>

#include <png.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "basic/image/DDSCodec.h"
#include "basic/image/Image.h"
#include "bench/harness/MediaKernel.h"
#include "bench/harness/PngByHand.h"
#include "vfs/RWops.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vexel::basic::BaseImage;

// Encodes one synthetic picture to PNG and JPEG, builds DXT files out of pseudo-random blocks, and
// times two ways of decoding the same bytes. One route hands them to DecodeImage with a fresh
// image per iteration; the other calls the library or plainDecode directly. The PNG and JPEG bytes
// sit in function-local statics, so whichever benchmark asks first pays for the encoding, before
// its timing loop starts. DXT files are rebuilt per benchmark call from a fixed seed, which gives
// both sides identical blocks.
constexpr uint32_t kPictureSide = 1024;
// Must stay a multiple of 4: ddsFile divides by 4 without rounding up, while plainDecode rounds
// up. At 2048 both get 512 x 512 = 262,144 blocks.
constexpr uint32_t kDxtSide = 2048;


// A photo-like RGB picture: smooth gradients with a little noise.
Bytes picture() {
    Bytes rgb(static_cast<size_t>(kPictureSide) * kPictureSide * 3);
    uint32_t seed = 1;
    for (uint32_t y = 0; y < kPictureSide; ++y)
        for (uint32_t x = 0; x < kPictureSide; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * kPictureSide + x) * 3];
            // The unsigned multiply wraps modulo 2^32 by design, and the fixed start value makes
            // the picture the same on every run. The low bits of such a generator repeat quickly,
            // so the noise comes from bits 16 to 18. The first step gives 1103527590, whose
            // shifted value 16838 leaves noise 6.
            seed = seed * 1103515245 + 12345;
            const int noise = static_cast<int>((seed >> 16) & 7);
            // The mask wraps instead of clamping: at x = 1023 the gradient is 255, and noise 7
            // makes 262, stored as 6.
            p[0] = static_cast<uint8_t>((x / 4 + noise) & 255);
            p[1] = static_cast<uint8_t>((y / 4 + noise) & 255);
            p[2] = static_cast<uint8_t>(((x + y) / 8 + noise) & 255);
        }
    return rgb;
}


const Bytes& pngFile() {
    static const Bytes file = [] {
        const Bytes rgb = picture();
        return encodePngByHand(kPictureSide, kPictureSide, 3, rgb.data());
    }();
    return file;
}

const Bytes& jpegFile() {
    static const Bytes file = [] {
        const Bytes rgb = picture();
        jpeg_compress_struct info{};
        jpeg_error_mgr error{};
        // The error handler has to be in place before jpeg_create_compress, which may already
        // report through it. The standard handler ends the process on a fatal error, so the calls
        // below have no failure path.
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        // With a null buffer and zero size the library allocates the output and grows it as
        // needed. Ownership passes to this function, hence the free below.
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = kPictureSide;
        info.image_height = kPictureSide;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space, so that is set first; quality comes afterwards
        // because this call would overwrite it.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        // jpeg_write_scanlines advances next_scanline, which is what ends the loop. The const_cast
        // only satisfies the API's type, as rows are read and not modified.
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(info.next_scanline) * kPictureSide * 3]);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        // buffer and size are final only once jpeg_finish_compress has flushed the last bytes.
        Bytes out(buffer, buffer + size);
        jpeg_destroy_compress(&info);
        free(buffer);
        return out;
    }();
    return file;
}

// A DDS file of random blocks of a four-character code.
Bytes ddsFile(const char* code) {
    const size_t blockBytes = std::strcmp(code, "DXT1") == 0 ? 8 : 16;
    // 4 bytes of magic plus a 124-byte header; the offsets below count from the start of the file,
    // and fields not set stay zero.
    Bytes file(128, 0);
    // Copies in the host's byte order, which matches the format's little-endian fields on a
    // little-endian machine.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    std::memcpy(file.data(), "DDS ", 4);
    put32(4, 124);
    put32(8, 0x1007);
    put32(12, kDxtSide);
    put32(16, kDxtSide);
    put32(76, 32);
    put32(80, 0x4);
    std::memcpy(&file[84], code, 4);
    put32(108, 0x1000);
    uint32_t seed = 7;
    const size_t blocks = static_cast<size_t>(kDxtSide / 4) * (kDxtSide / 4);
    // Random bytes make both orders of the two end colours turn up, so the DXT1 decoders have to
    // handle both palette modes.
    for (size_t i = 0; i < blocks * blockBytes; ++i)
        file.push_back(static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16));
    return file;
}

void decodeThroughCodec(benchmark::State& state, const Bytes& file, int32_t kind) {
    startMediaKernel();
    // Made once outside the loop, so the copy is not timed and the shared file bytes are not
    // exposed through a mutable pointer.
    Bytes copy = file;
    for (auto _ : state) {
        // Image and source are rebuilt per iteration: reading restarts at the first byte, and
        // creating and destroying both counts towards the time.
        BaseImage image;
        vexel::kernel::IRWopsMem source(copy.data(), copy.size());
        if (!vexel::basic::DecodeImage(image, &source, kind)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.GetPixels());
    }
}

// --- PNG ---------------------------------------------------------------------------

void BM_PngDecode_Ours(benchmark::State& state) { decodeThroughCodec(state, pngFile(), vexel::basic::kCodecPng); }
BENCHMARK(BM_PngDecode_Ours)->Unit(benchmark::kMillisecond);

void BM_PngDecode_Peer(benchmark::State& state) {
    const Bytes& file = pngFile();
    for (auto _ : state) {
        // Declared inside the loop so that the pixel allocation is timed, as it is on the codec
        // side.
        std::vector<uint8_t> pixels;
        decodePngByHand(file.data(), file.size(), pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_PngDecode_Peer)->Unit(benchmark::kMillisecond);

// --- JPEG ----------------------------------------------------------------------------

void BM_JpegDecode_Ours(benchmark::State& state) { decodeThroughCodec(state, jpegFile(), vexel::basic::kCodecJpeg); }
BENCHMARK(BM_JpegDecode_Ours)->Unit(benchmark::kMillisecond);

void BM_JpegDecode_Peer(benchmark::State& state) {
    const Bytes& file = jpegFile();
    for (auto _ : state) {
        jpeg_decompress_struct info{};
        jpeg_error_mgr error{};
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        // The library reads straight from this memory without copying, so the file must outlive
        // the decompressor.
        jpeg_mem_src(&info, file.data(), file.size());
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        // The output dimensions are settled by jpeg_start_decompress. For this picture a row is
        // 1024 * 3 = 3072 bytes.
        const size_t rowBytes = static_cast<size_t>(info.output_width) * info.output_components;
        // Plain new[] leaves the bytes uninitialised, avoiding a clearing pass that the scanlines
        // would overwrite anyway.
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[rowBytes * info.output_height]);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = pixels.get() + rowBytes * info.output_scanline;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.get());
    }
}
BENCHMARK(BM_JpegDecode_Peer)->Unit(benchmark::kMillisecond);

// --- DXT ------------------------------------------------------------------------------

// A plain decoder as one writes it from the format's description: per
// block, the palette, then each texel with its own bounds check.
void plainDecode(const uint8_t* data, bool dxt5, uint32_t width, uint32_t height, uint8_t* out) {
    // Rounds up so a partial block at the edge still counts: a width of 5 gives 2 blocks.
    const uint32_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    const size_t blockBytes = dxt5 ? 16 : 8;
    for (uint32_t by = 0; by < blocksY; ++by)
        for (uint32_t bx = 0; bx < blocksX; ++bx) {
            const uint8_t* block = data + (static_cast<size_t>(by) * blocksX + bx) * blockBytes;
            // A DXT5 block starts with 8 bytes of alpha, followed by the same 8-byte colour layout
            // that DXT1 uses alone.
            const uint8_t* colour = dxt5 ? block + 8 : block;
            const uint32_t c0 = colour[0] | colour[1] << 8, c1 = colour[2] | colour[3] << 8;
            uint8_t pal[4][4];
            // Widens 5:6:5 by shifting, leaving the low bits zero: 0xFFFF becomes red 248, green
            // 252, blue 248. The palette is stored in B, G, R, A order.
            const uint8_t r0 = (c0 >> 8) & 0xF8, g0 = (c0 >> 3) & 0xFC, b0 = (c0 & 0x1F) << 3;
            const uint8_t r1 = (c1 >> 8) & 0xF8, g1 = (c1 >> 3) & 0xFC, b1 = (c1 & 0x1F) << 3;
            const uint8_t p0[4] = {b0, g0, r0, 255}, p1[4] = {b1, g1, r1, 255};
            std::memcpy(pal[0], p0, 4);
            std::memcpy(pal[1], p1, 4);
            for (int c = 0; c < 3; ++c) {
                // The raw 16-bit values choose the mode. Four colours place two entries at thirds:
                // ends 248 and 0 give 165 and 83. Otherwise DXT1 has one midpoint, and entry 3 is
                // transparent black.
                if (dxt5 || c0 > c1) {
                    pal[2][c] = static_cast<uint8_t>((2 * p0[c] + p1[c] + 1) / 3);
                    pal[3][c] = static_cast<uint8_t>((p0[c] + 2 * p1[c] + 1) / 3);
                } else {
                    pal[2][c] = static_cast<uint8_t>((p0[c] + p1[c]) / 2);
                    pal[3][c] = 0;
                }
            }
            pal[2][3] = 255;
            pal[3][3] = (dxt5 || c0 > c1) ? 255 : 0;
            uint8_t alphas[8] = {};
            uint64_t alphaBits = 0;
            if (dxt5) {
                const uint32_t a0 = block[0], a1 = block[1];
                alphas[0] = static_cast<uint8_t>(a0);
                alphas[1] = static_cast<uint8_t>(a1);
                // The order of the end values picks the ramp. With 255 and 0, six steps fill
                // entries 2 to 7, from 219 down to 36. In the other case four steps fill entries 2
                // to 5, entry 6 keeps its initial 0 and entry 7 is 255.
                if (a0 > a1) {
                    for (uint32_t i = 1; i < 7; ++i) alphas[i + 1] = static_cast<uint8_t>(((7 - i) * a0 + i * a1 + 3) / 7);
                } else {
                    for (uint32_t i = 1; i < 5; ++i) alphas[i + 1] = static_cast<uint8_t>(((5 - i) * a0 + i * a1 + 2) / 5);
                    alphas[7] = 255;
                }
                // Joins six bytes into 48 bits, lowest byte first: 16 texels of 3 bits.
                for (int i = 0; i < 6; ++i) alphaBits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
            }
            for (uint32_t i = 0; i < 4; ++i)
                for (uint32_t j = 0; j < 4; ++j) {
                    const uint32_t x = bx * 4 + j, y = by * 4 + i;
                    // Drops texels of edge blocks that fall outside the image and would otherwise
                    // write past the row or buffer.
                    if (x >= width || y >= height) continue;
                    uint8_t* o = out + (static_cast<size_t>(y) * width + x) * 4;
                    std::memcpy(o, pal[(colour[4 + i] >> (2 * j)) & 3], 4);
                    // Replaces the palette's alpha. Row 1, column 2 is texel 6, so its index
                    // starts at bit 18.
                    if (dxt5) o[3] = alphas[(alphaBits >> (3 * (4 * i + j))) & 7];
                }
        }
}

void dxtOurs(benchmark::State& state, const char* code) {
    decodeThroughCodec(state, ddsFile(code), vexel::basic::kCodecDds);
    // This flag multiplies the value by the iteration count and divides by time, so the per-image
    // count of 4,194,304 is given once.
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(kDxtSide) * kDxtSide,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void dxtPeer(benchmark::State& state, const char* code) {
    const Bytes file = ddsFile(code);
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[static_cast<size_t>(kDxtSide) * kDxtSide * 4]);
        plainDecode(file.data() + 128, std::strcmp(code, "DXT5") == 0, kDxtSide, kDxtSide, pixels.get());
        benchmark::DoNotOptimize(pixels.get());
    }
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(kDxtSide) * kDxtSide,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Dxt1Decode_Ours(benchmark::State& state) { dxtOurs(state, "DXT1"); }
void BM_Dxt1Decode_Peer(benchmark::State& state) { dxtPeer(state, "DXT1"); }
void BM_Dxt5Decode_Ours(benchmark::State& state) { dxtOurs(state, "DXT5"); }
void BM_Dxt5Decode_Peer(benchmark::State& state) { dxtPeer(state, "DXT5"); }
BENCHMARK(BM_Dxt1Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dxt1Decode_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dxt5Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dxt5Decode_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
