// Gateway parameter blocks from outside bytes: LoadGP's own bound (the
// block's size field) and the bounded loader.
#include "gateway/api/Dorlink.h"
#include "gateway/api/GatewayParameters.h"
#include "tests/fuzz/FuzzQuiet.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    GP block;
    InitGP(&block);
    dorlink::loadGPBounded(&block, data, size);
    ClearGP(&block);
    // LoadGP trusts nothing but the size field, so feed it only inputs whose
    // size field lies within the bytes at hand.
    if (size >= 4) {
        uint32_t stored = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                          static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
        if (stored <= size && stored >= 4) {
            std::vector<uint8_t> copy(data, data + stored);
            if (LoadGP(&block, copy.data()) != 0) {
                std::vector<uint8_t> out(GetSizeOfGP(&block));
                SaveGP(&block, out.data());
            }
            ClearGP(&block);
        }
    }
    return 0;
}
