// Textures of the Direct3D-9-shaped layer: DXT1/DXT5 decoding (the layer's
// decoder against Mesa's S3TC decode of the same blocks, in pixels per
// second), and a 2048 x 2048 texture upload through the layer (lock, fill,
// unlock, upload) against a plain glTexImage2D of the same pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/D3D9.h"
#include "platform/GLContext.h"
#include "platform/Window.h"

using namespace platform;

namespace {

// One decode covers 1024 * 1024 = 1,048,576 pixels, which is also the item count per iteration.
constexpr uint32_t kDecodeSide = 1024;
constexpr uint32_t kUploadSide = 2048;

// GL entry points, called directly by the peer cases. The signatures are written out by hand and
// have to match the real functions, because the casts in Setup hide any mismatch from the
// compiler.
struct Gl {
    void (*genTextures)(int, unsigned*);
    void (*bindTexture)(unsigned, unsigned);
    void (*deleteTextures)(int, const unsigned*);
    void (*compressedTexImage2D)(unsigned, int, unsigned, int, int, int, int, const void*);
    void (*getTexImage)(unsigned, int, unsigned, unsigned, void*);
    void (*texImage2D)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*);
    void (*finish)();
};

// One headless window with a layer device; its context stays current.
struct Setup {
    IDirect3D9* d3d = nullptr;
    // Stays null when Direct3DCreate9 or CreateDevice fails, and the cases that need the layer
    // test it before they touch anything else here.
    IDirect3DDevice9* device = nullptr;
    Gl gl{};
    Setup() {
        // The backend has to be chosen before createWindow, or the window would not be made by the
        // headless one.
        selectWindowBackend(WindowBackend::Headless);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        HWND hwnd = createWindow(0, "STATIC", "bench", WS_POPUP, 0, 0, 64, 64, 0);
        D3DPRESENT_PARAMETERS params{};
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.BackBufferCount = 1;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.hDeviceWindow = hwnd;
        params.Windowed = 1;
        if (d3d) d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device);
        // The functions are looked up after the device is created, when there is a context for
        // them to belong to. Taking each cast type from its own field keeps the two in step.
        gl.genTextures = reinterpret_cast<decltype(gl.genTextures)>(getProcAddress("glGenTextures"));
        gl.bindTexture = reinterpret_cast<decltype(gl.bindTexture)>(getProcAddress("glBindTexture"));
        gl.deleteTextures = reinterpret_cast<decltype(gl.deleteTextures)>(getProcAddress("glDeleteTextures"));
        gl.compressedTexImage2D =
            reinterpret_cast<decltype(gl.compressedTexImage2D)>(getProcAddress("glCompressedTexImage2D"));
        gl.getTexImage = reinterpret_cast<decltype(gl.getTexImage)>(getProcAddress("glGetTexImage"));
        gl.texImage2D = reinterpret_cast<decltype(gl.texImage2D)>(getProcAddress("glTexImage2D"));
        gl.finish = reinterpret_cast<decltype(gl.finish)>(getProcAddress("glFinish"));
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// The same seed yields the same bytes, so ours and the peer work on identical input: seed 1 for
// both decoders, seed 2 for both uploads. Random data is enough for decoding because every bit
// pattern is a valid S3TC block.
std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = uint8_t(random());
    return bytes;
}

// Any kind other than 1 falls to DXT5; the registrations pass 1 and 5.
D3DFORMAT formatOf(int64_t kind) { return kind == 1 ? D3DFMT_DXT1 : D3DFMT_DXT5; }

void BM_DecodeDXT_Ours(benchmark::State& state) {
    const D3DFORMAT format = formatOf(state.range(0));
    const auto blocks = randomBytes(D3D9LevelBytes(format, kDecodeSide, kDecodeSide), 1);
    std::vector<uint8_t> pixels(size_t(kDecodeSide) * kDecodeSide * 4);
    for (auto _ : state) {
        // This case runs on the CPU alone and never calls setup(). Output rows are 1024 * 4 = 4096
        // bytes apart, with no padding.
        D3DXDecodeDXT(format, pixels.data(), int32_t(kDecodeSide * 4), blocks.data(),
                      int32_t(D3D9RowBytes(format, kDecodeSide)), int32_t(kDecodeSide), int32_t(kDecodeSide));
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDecodeSide * kDecodeSide);
}

void BM_DecodeDXT_Peer(benchmark::State& state) {
    Setup& s = setup();
    if (!s.device) {
        state.SkipWithError("no layer device");
        return;
    }
    const D3DFORMAT format = formatOf(state.range(0));
    const unsigned glFormat = format == D3DFMT_DXT1 ? 0x83F1 : 0x83F3;
    const auto blocks = randomBytes(D3D9LevelBytes(format, kDecodeSide, kDecodeSide), 1);
    std::vector<uint8_t> pixels(size_t(kDecodeSide) * kDecodeSide * 4);
    unsigned name = 0;
    s.gl.genTextures(1, &name);
    s.gl.bindTexture(0x0DE1, name);
    for (auto _ : state) {
        // Mesa keeps S3TC levels compressed and decodes on read.
        s.gl.compressedTexImage2D(0x0DE1, 0, glFormat, kDecodeSide, kDecodeSide, 0, int(blocks.size()),
                                  blocks.data());
        // The read goes to client memory, so the call can't return before the pixels are decoded
        // and no finish is needed. The level is specified anew in each iteration, so its upload is
        // part of the measured time.
        s.gl.getTexImage(0x0DE1, 0, 0x80E1, 0x1401, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    s.gl.bindTexture(0x0DE1, 0);
    s.gl.deleteTextures(1, &name);
    state.SetItemsProcessed(int64_t(state.iterations()) * kDecodeSide * kDecodeSide);
}

void BM_Upload2048_Ours(benchmark::State& state) {
    Setup& s = setup();
    if (!s.device) {
        state.SkipWithError("no layer device");
        return;
    }
    const auto pixels = randomBytes(size_t(kUploadSide) * kUploadSide * 4, 2);
    IDirect3DTexture9* texture = nullptr;
    // The texture is created once, outside the timing, with a single level. The loop therefore
    // measures refilling and uploading it, not creating it.
    s.device->CreateTexture(kUploadSide, kUploadSide, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    for (auto _ : state) {
        D3DLOCKED_RECT locked{};
        texture->LockRect(0, &locked, nullptr, 0);
        // One copy fills the whole level, which relies on locked rows being exactly 2048 * 4 =
        // 8192 bytes apart.
        std::memcpy(locked.pBits, pixels.data(), pixels.size());
        texture->UnlockRect(0);
        // A managed texture is normally uploaded when it is first needed for drawing. Nothing is
        // drawn here, so PreLoad forces the upload, and the finish after it waits until GL has
        // completed the work.
        s.device->PreLoad(texture);
        s.gl.finish();
    }
    texture->Release();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}

void BM_Upload2048_Peer(benchmark::State& state) {
    Setup& s = setup();
    if (!s.device) {
        state.SkipWithError("no layer device");
        return;
    }
    const auto pixels = randomBytes(size_t(kUploadSide) * kUploadSide * 4, 2);
    unsigned name = 0;
    s.gl.genTextures(1, &name);
    s.gl.bindTexture(0x0DE1, name);
    for (auto _ : state) {
        // BGRA bytes are how A8R8G8B8 lies in little-endian memory, so both upload cases send the
        // same pixel layout. The storage is specified again on every pass.
        s.gl.texImage2D(0x0DE1, 0, 0x8058 /* GL_RGBA8 */, kUploadSide, kUploadSide, 0, 0x80E1 /* GL_BGRA */, 0x1401,
                        pixels.data());
        // glTexImage2D may return once it has copied the source, so the wait brings the rest of
        // the upload into the time, as in our case.
        s.gl.finish();
    }
    s.gl.bindTexture(0x0DE1, 0);
    s.gl.deleteTextures(1, &name);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}

}  // namespace

// Argument 1: DXT1, 5: DXT5. Wall time: Mesa decodes and uploads on
// threads of its own.
BENCHMARK(BM_DecodeDXT_Ours)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
// The value given to Arg reaches the case as state.range(0), and formatOf turns it into the
// format.
BENCHMARK(BM_DecodeDXT_Peer)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
// The upload cases count bytes, not items: 2048 * 2048 * 4 = 16,777,216 per iteration.
BENCHMARK(BM_Upload2048_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Upload2048_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();
