#pragma once
// A texture of no device for tests and fuzz targets: every image operation
// refuses and filters and wrapping are ignored. A test derives from it and
// defines only what it accepts or watches (uploads, binding). No test
// framework here, so fuzz targets can include it.
#include "glrender/texture/ITexture.h"

namespace ferro::test {

class RefusingTexture : public vexel::glrender::ITexture {
public:
    bool LoadTexImage(const void*, int32_t, int32_t, int32_t, int32_t) override { return false; }
    bool LoadTexImageFromDDS(const void*, uint32_t) override { return false; }
    bool UpdateTexImage(ITexture*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
        return false;
    }
    bool UpdateTexImage(const void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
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

}  // namespace ferro::test
