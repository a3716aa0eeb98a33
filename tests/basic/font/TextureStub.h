#pragma once
// A texture of no device for the glyph-page tests and the font fuzz target:
// a size and nothing else; every operation but the pixel upload (which the
// users define) refuses. No test framework here, so the fuzz target can
// include it.
#include "glrender/texture/ITexture.h"

namespace fonttest {

class TextureStub : public vexel::glrender::ITexture {
public:
    TextureStub(int32_t w, int32_t h) {
        width = static_cast<uint32_t>(w);
        height = static_cast<uint32_t>(h);
        SetFreed(true);  // nothing to hand back to a device
    }
    bool open() override { return true; }
    bool read() override { return true; }
    bool finish() override { return true; }
    bool LoadTexImage(const void*, int32_t, int32_t, int32_t, int32_t) override { return false; }
    bool LoadTexImageFromDDS(const void*, uint32_t) override { return false; }
    bool UpdateTexImage(ITexture*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
        return false;
    }
    bool CopyTexImage(int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
    bool CopySubTexImage(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
    bool GetTexImage(int32_t&, int32_t&, int32_t&, const void*&) override { return false; }
    bool GetTexImage(int32_t, void*, int32_t) override { return false; }
    void SetFilter(int32_t, int32_t) override {}
    void SetWrapping(int32_t, int32_t) override {}
    bool Bind() override { return false; }
    bool UpdateTexImageColor(ITexture*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const float*,
                             bool) override {
        return false;
    }
    bool ReadDepthData(void*, int32_t&, int32_t&, int32_t&) override { return false; }
};

}  // namespace fonttest
