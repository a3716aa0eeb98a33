// Item prompts from arbitrary records: the input is an item record (141
// packed bytes), an item instance (57 bytes), then the name and the
// description split at the first zero byte. The prompt builders and the
// function and condition texts run over them with the sample string table,
// whose entries are real formats; every line must stay within the prompt's
// limits.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/gui/popups/Prompt.h"
#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "game/data/ItemTexts.h"
#include "game/data/StringRes.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/luahost/LuaManager.h"

namespace {

void setUp() {
    // The sample table of the source tree, found from the working folder
    // (the build folder lies inside the tree) or from this file's path.
    const std::filesystem::path table = "data/sample/site/config/stringres.xml";
    std::filesystem::path found = std::filesystem::path(__FILE__).parent_path() / "../../../.." / table;
    for (std::filesystem::path folder = std::filesystem::current_path(); !folder.empty();
         folder = folder.parent_path()) {
        if (std::filesystem::exists(folder / table)) {
            found = folder / table;
            break;
        }
        if (folder == folder.parent_path()) break;
    }
    std::ifstream in(found, std::ios::binary);
    g_StringRes.parse(std::string(std::istreambuf_iterator<char>(in), {}));
    if (g_StringRes.entries().empty()) std::abort();
    vexel::kernel::l3Kernel_GetLuaManager()->DoString(
        "Func = { doExe = function(kind, a, b) if a == 1 then error('x') end return string.rep('%', a % 300) end }\n"
        "ItemManager = { getItemBind = function() return 3 end, getFinalName = function(n) return n .. '%n' end,"
        " getEquipFlowByLua = function() return {7, 9} end, getItemQuality = function() return 300 end }");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = (setUp(), true);
    (void)ready;
    ItemInfoClient info;
    tarrow::Item item{};
    const size_t infoBytes = std::min(size, sizeof(tarrow::ItemInfoBase));
    std::memcpy(static_cast<tarrow::ItemInfoBase*>(&info), data, infoBytes);
    size_t at = infoBytes;
    const size_t itemBytes = std::min(size - at, sizeof(tarrow::Item));
    std::memcpy(&item, data + at, itemBytes);
    at += itemBytes;
    const std::string rest(reinterpret_cast<const char*>(data + at), size - at);
    const size_t zero = rest.find('\0');
    info.sName = rest.substr(0, zero);
    if (zero != std::string::npos) info.sDesc = rest.substr(zero + 1);

    vexel::engine::QePrompt prompt;
    ItemDBClient& db = ItemDBClient::getInstance();
    ItemPrompts(db).createItemPromptBase(info, prompt, &item);
    ItemPrompts(db).createItemPromptPersonal(item, info, prompt, static_cast<uint16_t>(item._cSlot));
    ItemPrompts(db).createShopItemPrompt(info, prompt, item.expire);
    for (int i = 0; i < 8; ++i) {
        std::string text;
        ItemDB::getFuncString(text, info.func[i], info.valueX[i], info.valueY[i], &item, item.extraD, item.expire);
        if (text.size() > 255) std::abort();
    }
    for (int i = 0; i < 3; ++i) {
        std::string text;
        ItemPrompts(db).getConditionString(text, info.condition[i], info.conditionValue[i], true, ">", "<");
        if (text.size() > 257) std::abort();
    }
    for (const auto& line : prompt.getLines())
        if (line.text.size() >= vexel::engine::QePrompt::kNarrowBuffer) std::abort();
    return 0;
}
