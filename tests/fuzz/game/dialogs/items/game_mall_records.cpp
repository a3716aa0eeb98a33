// The item mall's two messages through their consumers: the account (641)
// and a goods category (637) through the message dispatcher, then the
// mall's own walks over what it kept (pages, the cart, the bag check, the
// buy text, a goods name). The first byte picks the message id; the rest
// of the input is the record after its id, copied into a buffer of exactly
// its size so that any read past the record is caught.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>

#include "game/data/ItemDB.h"
#include "game/net/MsgProcedurer.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/ItemMall.h"

namespace {

constexpr uint16_t kMallIds[] = {637, 641};

constexpr const char* kMallItems = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <item id="701" type="131072" countorenduremax="20" flag="4" name="stone" />
  <item id="2" type="512" rare="2" countorenduremax="5000" flag="4" name="sword" />
</root>
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        game::net::messageFamily(nullptr);
        ItemDBClient::getInstance().parseItemXml(kMallItems);
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    fuzzing::dispatchSelected(data, size, kMallIds);
    CItemMall* mall = CItemMall::GetInstance();
    for (int32_t category = 0; category < CItemMall::kCategories; ++category) {
        if (!mall->isLoaded(category)) continue;
        for (int32_t i = 0; i < 12; ++i) {
            if (!mall->goodsAt(category, i)) break;
            mall->addToCart(category, i, 1 + i % 3);
        }
    }
    mall->showPage();
    mall->checkBagSpace();
    const std::string text = mall->buyText();
    (void)text;
    mall->getMallItemName(int32_t(data[0]));
    mall->clearCart();
    return 0;
}
