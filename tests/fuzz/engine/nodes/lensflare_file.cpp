// "lensflare" files from outside: the flare list read from the text;
// whatever it holds, the list only grows and what it held stays.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/nodes/lensflare/Nlensflare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<vexel::engine::Nlensflare::Flare> flares(1);
    flares[0].textureFile = "kept";
    vexel::engine::Nlensflare::readFlares(text.c_str(), text.size(), "fuzz", flares);
    if (flares.empty() || flares[0].textureFile != "kept") std::abort();
    return 0;
}
