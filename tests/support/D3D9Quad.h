#pragma once
// Draws a quad over the whole target of a Direct3D-9-shaped layer device
// with whatever programs and textures are bound (white vertices, texture
// coordinates 0..1, no culling, no lighting) and reads the centre pixel of
// the shown frame back as 0xRRGGBB (0xDEADBEEF without a frame). The draw
// must succeed, unless `drawn` is given to take its result.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/D3D9.h"
#include "platform/GLContext.h"
#include "D3D9QuadVertices.h"

namespace ferro::test {

inline uint32_t drawD3D9Quad(platform::IDirect3DDevice9* device, platform::HRESULT* drawn = nullptr) {
    using namespace platform;
    IDirect3DVertexBuffer9* buffer = nullptr;
    EXPECT_EQ(device->CreateVertexBuffer(sizeof kQuadStrip, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    if (!buffer) return 0xDEADBEEF;
    void* data = nullptr;
    buffer->Lock(0, 0, &data, 0);
    std::memcpy(data, kQuadStrip, sizeof kQuadStrip);
    buffer->Unlock();
    IDirect3DVertexDeclaration9* declaration = nullptr;
    EXPECT_EQ(device->CreateVertexDeclaration(kQuadElements, &declaration), D3D_OK);
    device->SetVertexDeclaration(declaration);
    device->SetStreamSource(0, buffer, 0, sizeof(QuadVertex));
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    const HRESULT result = device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    if (drawn) {
        *drawn = result;
    } else {
        EXPECT_EQ(result, D3D_OK);
    }
    device->EndScene();
    device->Present(nullptr, nullptr, 0, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetVertexDeclaration(nullptr);
    if (declaration) declaration->Release();
    buffer->Release();
    std::vector<uint8_t> rgba;
    int32_t w = 0, h = 0;
    EXPECT_TRUE(readFrame(rgba, w, h));
    if (w < 2 || h < 2) return 0xDEADBEEF;
    const uint8_t* p = &rgba[(size_t(h / 2) * size_t(w) + size_t(w / 2)) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

}  // namespace ferro::test
