#include "kernel/util/IdHash.h"

#include <random>

namespace vexel::kernel {

namespace {

struct Tables {
    uint64_t words[4][256];

    Tables() {
        // The system's random source, not a clock or an address: a file
        // made for one run must not aim at the next.
        std::random_device source;
        for (auto& table : words)
            for (uint64_t& word : table) word = uint64_t{source()} << 32 | source();
    }
};

}  // namespace

const uint64_t (*idHashTables())[256] {
    static const Tables tables;
    return tables.words;
}

}  // namespace vexel::kernel
