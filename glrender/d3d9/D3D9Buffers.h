#pragma once
// Vertex and index arrays of the Direct3D 9 device over Direct3D buffers,
// and their managers: the vertex-buffer manager also builds and caches a
// vertex declaration per attribute mask and keeps the stream sources of the
// next draw call. Every array lives in the pool of its pool kind and follows
// the device events; a dynamic (pool kind 1) array lost with the device
// comes back empty and says so (IsLost) until its owner refilled it.
#include <cstdint>
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "glrender/d3d9/ID3D9Object.h"
#include "glrender/device/ArrayManager.h"
#include "platform/D3D9.h"

namespace vexel::glrender {

class ID3D9Device;

// Direct3D lock flags of a lock mode (0 read-only, 1 write-only, 2
// read-write, 3 discard, 4 no-overwrite) for a pool kind.
uint32_t D3D9LockFlags(int32_t mode, int32_t poolKind);

class ID3D9VertexArray : public IVertexArray, public ID3D9Object {
public:
    ID3D9VertexArray(int32_t poolKind, int32_t count, uint32_t attributeMask, ID3D9Device* device);
    ~ID3D9VertexArray() override;

    void* Lock(int32_t mode) override;
    void Unlock() override;
    bool UpdateData(const void* source, int32_t length) override;
    bool IsLost() override { return lost; }
    void ClearLost() override { lost = false; }

    void OnLost() override;
    void OnDestroy() override;
    void OnFree() override;
    int32_t OnReset() override;
    int32_t OnCreate() override;
    int32_t OnAlloc() override;

    platform::IDirect3DVertexBuffer9* GetD3DBuffer() const { return buffer9; }
    int32_t GetPoolKind() const { return poolKind; }

private:
    int32_t create(int32_t kind, const char* where);
    void release();

    platform::IDirect3DVertexBuffer9* buffer9 = nullptr;
    ID3D9Device* device;
    int32_t poolKind;
    bool lost = false;
};

class ID3D9IndexArray : public IIndexArray, public ID3D9Object {
public:
    ID3D9IndexArray(int32_t poolKind, int32_t count, ID3D9Device* device, bool use32Bit);
    ~ID3D9IndexArray() override;

    int32_t GetIndexCount() override { return count; }
    void* Lock(int32_t mode) override;
    void Unlock() override;
    bool UpdateData(const void* source, int32_t length) override;
    bool Bind();
    bool IsLost() override { return lost; }
    bool NeedsRefill() override { return refill; }
    void ClearLost() override { lost = false, refill = false; }

    void OnLost() override;
    void OnDestroy() override;
    void OnFree() override;
    int32_t OnReset() override;
    int32_t OnCreate() override;
    int32_t OnAlloc() override;

    platform::IDirect3DIndexBuffer9* GetD3DBuffer() const { return buffer9; }

private:
    int32_t create(int32_t kind, const char* message);
    void release();

    ID3D9Device* device;
    platform::IDirect3DIndexBuffer9* buffer9 = nullptr;
    bool use32 = false;
    int32_t poolKind;
    int32_t count;
    bool lost = false;
    bool refill = false;
};

class ID3D9VBManager : public IVBManager, public ID3D9Object {
public:
    explicit ID3D9VBManager(ID3D9Device* device);
    ~ID3D9VBManager() override;

    IVertexArray* AllocVertexArray(uint32_t attributeMask, int32_t poolKind, int32_t count) override;
    IVertexArray* AllocShadowVertexArray(uint32_t, IVertexArray*) override { return nullptr; }
    void FreeVertexArray(IVertexArray* array) override;
    void FreeAllArrays();

    void SetStreamSource(ID3D9VertexArray* array, uint32_t attributeValue);
    bool BindStreams(uint32_t mask);
    void ClearStreams();
    platform::IDirect3DVertexDeclaration9* GetDeclaration(uint32_t mask);
    // Fills elements (room for 15) and reports the count before the end.
    void BeginAlloc(uint32_t mask, platform::D3DVERTEXELEMENT9* elements, uint32_t& outCount);
    ID3D9VertexArray* GetStream(uint32_t slot) const { return slot < 16 ? streams[slot] : nullptr; }
    size_t GetDeclarationCount() const { return declarations.size(); }

    void OnLost() override;
    void OnDestroy() override;
    void OnFree() override;
    int32_t OnReset() override;
    int32_t OnCreate() override;
    int32_t OnAlloc() override { return 0; }

private:
    void releaseDeclarations();

    ID3D9Device* device;
    std::set<ID3D9VertexArray*> arrays;
    std::map<uint32_t, platform::IDirect3DVertexDeclaration9*> declarations;
    ID3D9VertexArray* streams[16] = {};
    // What the layer's streams were last given: a draw that binds the same
    // again sends nothing. Forgotten with the device's resources.
    struct BoundStream {
        platform::IDirect3DVertexBuffer9* buffer = nullptr;
        uint32_t offset = 0, stride = 0;
    };
    BoundStream bound[16];
    void forgetBoundStreams() { std::fill(std::begin(bound), std::end(bound), BoundStream{}); }
};

class ID3D9IBManager : public IIBManager, public ID3D9Object {
public:
    explicit ID3D9IBManager(ID3D9Device* device) : device(device) {}
    ~ID3D9IBManager() override;

    IIndexArray* AllocIndexArray(int32_t poolKind, int32_t count) override;
    void FreeIndexArray(IIndexArray* array) override;
    void FreeAllArrays();

    void OnLost() override;
    void OnDestroy() override;
    void OnFree() override;
    int32_t OnReset() override;
    int32_t OnCreate() override;
    int32_t OnAlloc() override { return 0; }

private:
    ID3D9Device* device;
    std::vector<ID3D9IndexArray*> arrays;
};

}  // namespace vexel::glrender
