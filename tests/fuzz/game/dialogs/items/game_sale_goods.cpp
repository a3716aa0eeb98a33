// The goods block of another player's appearance through the sale board:
// the block filed under the player (8, 8), then the board shown in each of
// its orders and paged, so that whatever was filed is sorted and drawn.
// The input is copied into a buffer of exactly its size so that any read
// past the block is caught.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzPlayers.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "game/data/ItemDB.h"
#include "game/dialogs/items/DlgSale.h"

namespace {

constexpr const char* kSaleGoodsItems = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <item id="701" type="131072" countorenduremax="20" flag="4" name="stone" />
  <item id="2" type="512" rare="2" countorenduremax="5000" flag="4" name="sword" />
  <item id="101" type="4096" countorenduremax="20" flag="4" name="pill" />
  <item id="201" type="1048576" countorenduremax="10" flag="4" name="ruby" />
</root>
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        ItemDBClient::getInstance().parseItemXml(kSaleGoodsItems);
        return true;
    }();
    (void)ready;
    // The user and the other player are made anew in a fresh world.
    fuzzing::seatUserAndOtherPlayer();
    CDlgSale* board = CDlgSale::GetInstance();
    board->reset();
    std::unique_ptr<uint8_t[]> block(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(block.get(), data, size);
    board->addGoodList(block.get(), uint32_t(size), vexel::kernel::rvMPID(8, 8));
    for (int32_t category : {0, 2, 4, 6}) {
        board->selectType(category);
        for (int32_t order = 0; order < 3; ++order) {
            board->selectSort(order);
            board->nextPage();
            board->enterPage("2");
            board->prevPage();
        }
    }
    board->onOtherSaleMove(0, 0, 1);
    fuzzing::leaveWorld();
    return 0;
}
