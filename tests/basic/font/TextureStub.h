#pragma once
// A texture of no device for the glyph-page tests and the font fuzz target:
// a size and nothing else; every operation refuses unless a user defines
// it (the pixel upload it watches). No test framework here, so the fuzz
// target can include it.
#include "tests/support/RefusingTexture.h"

namespace fonttest {

class TextureStub : public ferro::test::RefusingTexture {
public:
    TextureStub(int32_t w, int32_t h) {
        width = static_cast<uint32_t>(w);
        height = static_cast<uint32_t>(h);
        SetFreed(true);  // nothing to hand back to a device
    }
    bool open() override { return true; }
    bool read() override { return true; }
    bool finish() override { return true; }
};

}  // namespace fonttest
