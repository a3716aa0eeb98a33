// The gamble shop's goods file ("gamable.xml") from arbitrary bytes: goods
// without an icon or a price and teasers without a text are skipped, and
// every good kept builds its tooltip (a good may have no teaser at all).
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <string>

#include "engine/gui/popups/Prompt.h"
#include "game/dialogs/items/DlgGamable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    DlgGamable* shop = DlgGamable::GetInstance();
    shop->loadGoods(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
    for (size_t i = 0; i <= shop->goodCount(); ++i) {
        vexel::engine::GUIPrompt prompt;
        shop->buildPrompt(int32_t(i), prompt);
        shop->getGood(int32_t(i));
    }
    return 0;
}
