// What the Direct3D-9-shaped layer draws after buffers change between
// draws (whole, partial and discarding locks; an index buffer rewritten; a
// buffer released and another made in its place), what a lockable depth
// surface shows after a texture target was drawn into, and where vertex
// programs land in texture targets and the back buffer, read back from
// Mesa.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/D3D9.h"
#include "platform/GLContext.h"
#include "platform/Window.h"

using namespace platform;

namespace {

constexpr int32_t kSide = 32;

struct Vertex {
    float x, y, z;
    uint32_t colour;  // A8R8G8B8
};

// Two triangles (a strip) over x0..x1, the full height.
void strip(Vertex* out, float x0, float x1, uint32_t colour, float z = 0.5f) {
    const Vertex v[4] = {{x0, -1, z, colour}, {x0, 1, z, colour}, {x1, -1, z, colour}, {x1, 1, z, colour}};
    std::memcpy(out, v, sizeof v);
}

class D3D9DrawBuffersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(selectWindowBackend(WindowBackend::Headless));
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        hwnd_ = createWindow(0, "STATIC", "d3d", WS_POPUP, 0, 0, kSide, kSide, 0);
        D3DPRESENT_PARAMETERS params{};
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.BackBufferCount = 1;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.hDeviceWindow = hwnd_;
        params.Windowed = 1;
        params.EnableAutoDepthStencil = 1;
        params.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, hwnd_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device_),
                  D3D_OK);
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                              D3DDECL_END()};
        ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration_), D3D_OK);
        device_->SetVertexDeclaration(declaration_);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetRenderState(D3DRS_LIGHTING, 0);
    }
    void TearDown() override {
        if (device_) {
            device_->SetStreamSource(0, nullptr, 0, 0);
            device_->SetIndices(nullptr);
            device_->SetVertexDeclaration(nullptr);
        }
        if (declaration_) declaration_->Release();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        if (isWindow(hwnd_)) destroyWindow(hwnd_);
    }

    IDirect3DVertexBuffer9* vertices(uint32_t count, uint32_t usage = 0) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        EXPECT_EQ(device_->CreateVertexBuffer(count * sizeof(Vertex), usage, 0,
                                              usage & D3DUSAGE_DYNAMIC ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &buffer,
                                              nullptr),
                  D3D_OK);
        return buffer;
    }
    // Writes `count` vertices from `first` on through one lock.
    static void write(IDirect3DVertexBuffer9* buffer, uint32_t first, const Vertex* v, uint32_t count,
                      uint32_t flags = 0) {
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(first * sizeof(Vertex), count * sizeof(Vertex), &data, flags), D3D_OK);
        std::memcpy(data, v, count * sizeof(Vertex));
        ASSERT_EQ(buffer->Unlock(), D3D_OK);
    }
    // Clears to black, runs the draw and gives the shown frame's pixels at
    // the left quarter, the centre and the right quarter of the middle row
    // (0xRRGGBB), or with `whole` all its pixels, top row first.
    template <class Draw>
    std::vector<uint32_t> frame(Draw draw, bool whole = false) {
        device_->BeginScene();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        draw();
        device_->EndScene();
        device_->Present(nullptr, nullptr, 0, nullptr);
        std::vector<uint8_t> rgba;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(readFrame(rgba, w, h));
        std::vector<uint32_t> out;
        if (w != kSide || h != kSide) return out;
        if (whole) {
            for (size_t i = 0; i < rgba.size(); i += 4) out.push_back(uint32_t(rgba[i]) << 16 | uint32_t(rgba[i + 1]) << 8 | rgba[i + 2]);
            return out;
        }
        for (int32_t x : {kSide / 4, kSide / 2, kSide * 3 / 4}) {
            const uint8_t* p = &rgba[(size_t(h / 2) * size_t(w) + size_t(x)) * 4];
            out.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
        return out;
    }
    std::vector<uint32_t> stripFrame() {
        return frame([&] { EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK); });
    }

    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    IDirect3DVertexDeclaration9* declaration_ = nullptr;
    HWND hwnd_ = 0;
};

using Pixels = std::vector<uint32_t>;

TEST_F(D3D9DrawBuffersTest, EveryDrawSeesTheBufferAsItsLastUnlockLeftIt) {
    for (uint32_t usage : {0u, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY}) {
        SCOPED_TRACE(usage);
        IDirect3DVertexBuffer9* buffer = vertices(4, usage);
        ASSERT_NE(buffer, nullptr);
        device_->SetStreamSource(0, buffer, 0, sizeof(Vertex));
        Vertex v[4];
        strip(v, -1, 1, 0xFFFF0000u);
        write(buffer, 0, v, 4);
        EXPECT_EQ(stripFrame(), (Pixels{0xFF0000, 0xFF0000, 0xFF0000}));
        // The right edge moves in to the left quarter's end: a lock of the
        // last two vertices only.
        strip(v, -1, -0.25f, 0xFFFF0000u);
        write(buffer, 2, v + 2, 2);
        EXPECT_EQ(stripFrame(), (Pixels{0xFF0000, 0, 0}));
        // A read-only lock changes nothing.
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
        buffer->Unlock();
        EXPECT_EQ(stripFrame(), (Pixels{0xFF0000, 0, 0}));
        // A discarding lock of the whole buffer.
        strip(v, -1, 1, 0xFF0000FFu);
        write(buffer, 0, v, 4, usage ? D3DLOCK_DISCARD : 0);
        EXPECT_EQ(stripFrame(), (Pixels{0x0000FF, 0x0000FF, 0x0000FF}));
        device_->SetStreamSource(0, nullptr, 0, 0);
        buffer->Release();
    }
}

TEST_F(D3D9DrawBuffersTest, ABufferMadeInPlaceOfAReleasedOneDrawsItsOwnVertices) {
    Vertex v[4];
    for (uint32_t colour : {0xFF00FF00u, 0xFFFF00FFu, 0xFF00FFFFu}) {
        IDirect3DVertexBuffer9* buffer = vertices(4);
        ASSERT_NE(buffer, nullptr);
        strip(v, -1, 1, colour);
        write(buffer, 0, v, 4);
        device_->SetStreamSource(0, buffer, 0, sizeof(Vertex));
        const uint32_t rgb = colour & 0xFFFFFF;
        EXPECT_EQ(stripFrame(), (Pixels{rgb, rgb, rgb}));
        device_->SetStreamSource(0, nullptr, 0, 0);
        buffer->Release();
    }
}

TEST_F(D3D9DrawBuffersTest, IndexedDrawsFollowRewrittenIndicesAndTheBaseVertex) {
    // Two strips' worth of vertices: green over most of the left half,
    // blue over most of the right half (the centre stays clear).
    IDirect3DVertexBuffer9* buffer = vertices(8);
    ASSERT_NE(buffer, nullptr);
    Vertex v[8];
    strip(v, -1, -0.1f, 0xFF00FF00u);
    strip(v + 4, 0.1f, 1, 0xFF0000FFu);
    write(buffer, 0, v, 8);
    device_->SetStreamSource(0, buffer, 0, sizeof(Vertex));
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(device_->CreateIndexBuffer(6 * sizeof(uint16_t), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr),
              D3D_OK);
    auto setIndices = [&](std::initializer_list<uint16_t> values) {
        void* data = nullptr;
        ASSERT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
        std::copy(values.begin(), values.end(), static_cast<uint16_t*>(data));
        indices->Unlock();
    };
    setIndices({0, 1, 2, 2, 1, 3});
    device_->SetIndices(indices);
    auto indexed = [&](int32_t base) {
        return frame([&] { EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, base, 0, 4, 0, 2), D3D_OK); });
    };
    EXPECT_EQ(indexed(0), (Pixels{0x00FF00, 0, 0}));
    EXPECT_EQ(indexed(4), (Pixels{0, 0, 0x0000FF}));
    // Indices rewritten: the second strip from base 0.
    setIndices({4, 5, 6, 6, 5, 7});
    EXPECT_EQ(indexed(0), (Pixels{0, 0, 0x0000FF}));
    // Past the vertices with the base vertex added: refused, nothing drawn.
    EXPECT_EQ(frame([&] {
                  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 4, 0, 2), D3DERR_INVALIDCALL);
              }),
              (Pixels{0, 0, 0}));
    device_->SetIndices(nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    indices->Release();
    buffer->Release();
}

TEST_F(D3D9DrawBuffersTest, ALockableDepthSurfaceShowsWhatATextureTargetDrewTopRowFirst) {
    constexpr uint32_t kTarget = 8;
    struct Case {
        D3DFORMAT format;
        uint32_t bytes;
    };
    for (const Case& c : {Case{D3DFMT_D32F_LOCKABLE, 4}, Case{D3DFMT_D16_LOCKABLE, 2}}) {
        SCOPED_TRACE(c.format);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device_->CreateTexture(kTarget, kTarget, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                         &texture, nullptr),
                  D3D_OK);
        IDirect3DSurface9 *colour = nullptr, *depth = nullptr, *back = nullptr;
        ASSERT_EQ(texture->GetSurfaceLevel(0, &colour), D3D_OK);
        ASSERT_EQ(device_->CreateDepthStencilSurface(kTarget, kTarget, c.format, 0, 0, 0, &depth, nullptr), D3D_OK);
        ASSERT_EQ(device_->GetRenderTarget(0, &back), D3D_OK);
        ASSERT_EQ(device_->SetRenderTarget(0, colour), D3D_OK);
        ASSERT_EQ(device_->SetDepthStencilSurface(depth), D3D_OK);
        // Cleared to 0.5; the top half drawn at 0.25 (transforms are the
        // identity: depth is z).
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 0.5f, 0), D3D_OK);
        IDirect3DVertexBuffer9* buffer = vertices(4);
        ASSERT_NE(buffer, nullptr);
        const Vertex top[4] = {{-1, 0, 0.25f, ~0u}, {-1, 1, 0.25f, ~0u}, {1, 0, 0.25f, ~0u}, {1, 1, 0.25f, ~0u}};
        write(buffer, 0, top, 4);
        device_->SetStreamSource(0, buffer, 0, sizeof(Vertex));
        EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        ASSERT_EQ(device_->SetRenderTarget(0, back), D3D_OK);

        D3DLOCKED_RECT locked{};
        ASSERT_EQ(depth->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(locked.Pitch, int32_t(kTarget * c.bytes));
        auto at = [&](uint32_t x, uint32_t y) {
            const uint8_t* p = static_cast<const uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * c.bytes;
            if (c.bytes == 2) {
                uint16_t value;
                std::memcpy(&value, p, 2);
                return float(value) / 65535.0f;
            }
            float value;
            std::memcpy(&value, p, 4);
            return value;
        };
        for (uint32_t y : {0u, 3u}) EXPECT_NEAR(at(5, y), 0.25f, 1e-4f) << y;
        for (uint32_t y : {4u, 7u}) EXPECT_NEAR(at(2, y), 0.5f, 1e-4f) << y;
        depth->UnlockRect();

        device_->SetStreamSource(0, nullptr, 0, 0);
        device_->SetDepthStencilSurface(nullptr);
        for (ID3D9Unknown* object : std::initializer_list<ID3D9Unknown*>{buffer, back, depth, colour, texture}) {
            object->Release();
        }
    }
}

// A vertex program of each translator that passes positions and colours
// through, with the code it was made from.
struct PassThroughPrograms {
    ID3DXBuffer *hlslCode = nullptr, *asmCode = nullptr;
    IDirect3DVertexShader9 *fromHlsl = nullptr, *fromAsm = nullptr;
    explicit PassThroughPrograms(IDirect3DDevice9* device) {
        const char* hlsl =
            "struct VOut { float4 pos : POSITION; float4 col : COLOR0; };\n"
            "VOut VSMain(float3 pos : POSITION, float4 col : COLOR0) {\n"
            "  VOut o; o.pos = float4(pos, 1); o.col = col; return o; }\n";
        const char* assembly = "vs_2_0\ndcl_position v0\ndcl_color v1\nmov oPos, v0\nmov oD0, v1\n";
        ID3DXBuffer* errors = nullptr;
        EXPECT_EQ(D3DXCompileShader(hlsl, uint32_t(strlen(hlsl)), nullptr, nullptr, "VSMain", "vs_2_0", 0, &hlslCode,
                                    &errors, nullptr),
                  D3D_OK)
            << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        EXPECT_EQ(D3DXAssembleShader(assembly, uint32_t(strlen(assembly)), nullptr, nullptr, 0, &asmCode, &errors),
                  D3D_OK)
            << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (hlslCode) device->CreateVertexShader(static_cast<const uint32_t*>(hlslCode->GetBufferPointer()), &fromHlsl);
        if (asmCode) device->CreateVertexShader(static_cast<const uint32_t*>(asmCode->GetBufferPointer()), &fromAsm);
        EXPECT_NE(fromHlsl, nullptr);
        EXPECT_NE(fromAsm, nullptr);
    }
    ~PassThroughPrograms() {
        for (ID3D9Unknown* object : std::initializer_list<ID3D9Unknown*>{fromHlsl, fromAsm, hlslCode, asmCode}) {
            if (object) object->Release();
        }
    }
    struct Case {
        const char* name;
        IDirect3DVertexShader9* shader;
    };
    std::vector<Case> cases() const {
        return {Case{"fixed function", nullptr}, Case{"hlsl", fromHlsl}, Case{"assembly", fromAsm}};
    }
};

// A texture target with a system-memory copy to read it back through.
struct TextureTarget {
    IDirect3DTexture9 *texture = nullptr, *copy = nullptr;
    IDirect3DSurface9 *colour = nullptr, *copySurface = nullptr, *back = nullptr;
    uint32_t side;
    TextureTarget(IDirect3DDevice9* device, uint32_t side) : side(side) {
        EXPECT_EQ(device->CreateTexture(side, side, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                        &texture, nullptr),
                  D3D_OK);
        EXPECT_EQ(device->CreateTexture(side, side, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        if (texture) texture->GetSurfaceLevel(0, &colour);
        if (copy) copy->GetSurfaceLevel(0, &copySurface);
        device->GetRenderTarget(0, &back);
    }
    ~TextureTarget() {
        for (ID3D9Unknown* object : std::initializer_list<ID3D9Unknown*>{back, copySurface, colour, copy, texture}) {
            if (object) object->Release();
        }
    }
    // Clears the target to black, runs the draw into it and gives its
    // texels top row first (0xRRGGBB); the back buffer is the target again
    // afterwards.
    template <class Draw>
    std::vector<uint32_t> pixels(IDirect3DDevice9* device, Draw draw) {
        std::vector<uint32_t> out;
        if (!colour || !copySurface) return out;
        EXPECT_EQ(device->SetRenderTarget(0, colour), D3D_OK);
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
        draw();
        EXPECT_EQ(device->SetRenderTarget(0, back), D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(colour, copySurface), D3D_OK);
        D3DLOCKED_RECT locked{};
        if (copy->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return out;
        for (uint32_t y = 0; y < side; ++y) {
            for (uint32_t x = 0; x < side; ++x) {
                uint32_t bgra;
                std::memcpy(&bgra, static_cast<const uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, 4);
                out.push_back(bgra & 0xFFFFFF);
            }
        }
        copy->UnlockRect(0);
        return out;
    }
};

// The top half drawn red, through the fixed function or through vertex
// programs of both translators, lands in the top rows of a texture target
// and of the back buffer alike.
TEST_F(D3D9DrawBuffersTest, VertexProgramsLandInTargetsAsFixedFunctionDrawsDo) {
    constexpr uint32_t kTarget = 8;
    PassThroughPrograms programs(device_);
    IDirect3DVertexBuffer9* buffer = vertices(4);
    ASSERT_NE(buffer, nullptr);
    const uint32_t red = 0xFFFF0000u;
    const Vertex top[4] = {{-1, 0, 0.5f, red}, {-1, 1, 0.5f, red}, {1, 0, 0.5f, red}, {1, 1, 0.5f, red}};
    write(buffer, 0, top, 4);
    device_->SetStreamSource(0, buffer, 0, sizeof(Vertex));
    TextureTarget target(device_, kTarget);
    for (const auto& c : programs.cases()) {
        SCOPED_TRACE(c.name);
        device_->SetVertexShader(c.shader);
        const Pixels texels =
            target.pixels(device_, [&] { EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK); });
        ASSERT_EQ(texels.size(), size_t(kTarget * kTarget));
        EXPECT_EQ(texels[1 * kTarget + 1], 0xFF0000u);
        EXPECT_EQ(texels[(kTarget - 2) * kTarget + 1], 0u);
        // The back buffer, as shown.
        const Pixels shown = frame([&] { EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK); }, true);
        ASSERT_EQ(shown.size(), size_t(kSide * kSide));
        EXPECT_EQ(shown[2 * kSide + 4], 0xFF0000u);
        EXPECT_EQ(shown[(kSide - 3) * kSide + 4], 0u);
    }
    device_->SetVertexShader(nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();
}

// A quad over the whole clip space covers every pixel of a texture target
// and of the back buffer, the first and last rows and columns included:
// Direct3D 9 draws a pixel whose centre lies on a top or left edge.
TEST_F(D3D9DrawBuffersTest, AQuadOverTheWholeClipSpaceCoversEveryPixelOfEitherTarget) {
    constexpr uint32_t kTarget = 16;
    PassThroughPrograms programs(device_);
    IDirect3DVertexBuffer9* buffer = vertices(4);
    ASSERT_NE(buffer, nullptr);
    Vertex v[4];
    strip(v, -1, 1, 0xFF00FF00u);
    write(buffer, 0, v, 4);
    device_->SetStreamSource(0, buffer, 0, sizeof(Vertex));
    TextureTarget target(device_, kTarget);
    // The pixels of a `side` x `side` picture that are not green.
    auto missed = [](const Pixels& pixels, uint32_t side) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t i = 0; i < pixels.size(); ++i) {
            if (pixels[i] != 0x00FF00u) out.emplace_back(i % side, i / side);
        }
        EXPECT_EQ(pixels.size(), size_t(side) * side);
        return out;
    };
    using Missed = std::vector<std::pair<uint32_t, uint32_t>>;
    for (const auto& c : programs.cases()) {
        SCOPED_TRACE(c.name);
        device_->SetVertexShader(c.shader);
        auto draw = [&] { EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK); };
        // The strip's triangles run clockwise on screen: the default
        // culling keeps them, culling clockwise faces drops them.
        for (uint32_t cull : {D3DCULL_NONE, D3DCULL_CCW}) {
            SCOPED_TRACE(cull);
            device_->SetRenderState(D3DRS_CULLMODE, cull);
            EXPECT_EQ(missed(target.pixels(device_, draw), kTarget), Missed{});
            EXPECT_EQ(missed(frame(draw, true), kSide), Missed{});
        }
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        EXPECT_EQ(target.pixels(device_, draw), Pixels(kTarget * kTarget, 0u));
        EXPECT_EQ(frame(draw, true), Pixels(kSide * kSide, 0u));
    }
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetVertexShader(nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();
}

}  // namespace
