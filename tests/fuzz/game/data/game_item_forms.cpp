// The network forms of item records: the input goes through the item, stall
// and sale decoders; what decodes is packed again and must decode again to
// the same number of bytes the pack wrote.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/data/Item.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::vector<uint8_t> input(data, data + size);
    uint8_t out[tarrow::ItemStallInfo::kMaxPacked];

    tarrow::Item item;
    const size_t used = tarrow::Item::unpack(item, input.data(), input.size(), true);
    if (used > size) std::abort();
    if (used > 0) {
        const size_t packed = tarrow::Item::pack(item, out, true);
        tarrow::Item again;
        if (packed > tarrow::Item::kMaxPacked || tarrow::Item::unpack(again, out, packed, true) != packed)
            std::abort();
        const size_t compact = tarrow::Item::packCompact(item, out);
        if (compact > tarrow::Item::kMaxPacked || tarrow::Item::unpack(again, out, compact, true) != compact)
            std::abort();
    }

    tarrow::ItemStallInfo stall;
    const size_t stallUsed = tarrow::ItemStallInfo::unpack(stall, input.data(), input.size(), false);
    if (stallUsed > size || (stallUsed != 0 && stallUsed != used + 5)) std::abort();
    if (stallUsed > 0) {
        const size_t packed = tarrow::ItemStallInfo::pack(stall, out, false);
        tarrow::ItemStallInfo again;
        if (tarrow::ItemStallInfo::unpack(again, out, packed, false) != packed) std::abort();
    }

    tarrow::ItemSaleInfo sale;
    const size_t saleUsed = tarrow::ItemSaleInfo::unpack(sale, input.data(), input.size(), true);
    if (saleUsed > size || (saleUsed != 0 && saleUsed != used + 4)) std::abort();
    return 0;
}
