// The rows of the profession store, the recipe book and the crafting
// window in the game's run-time tables: the consumers of the profession
// list messages and the scripts' dialog classes. Installed while the
// library loads.
#include "engine/gui/widgets/Widget.h"
#include "game/app/GameTables.h"
#include "game/data/ManufactureRecipe.h"
#include "game/hud/ActionBarInfo.h"
#include "game/data/records/Profession.h"
#include "game/dialogs/progression/crafting/DlgManufacture.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/crafting/DlgRecipe.h"
#include "game/dialogs/progression/crafting/ProfessionDB.h"
#include "game/dialogs/progression/skills/DlgTeach.h"
#include "library/luabind/luabind.h"
#include "netio/MsgQueue.h"

namespace {

using vexel::netio::NetInfo;

template <int32_t (CDlgProfession::*Operation)(const uint8_t*, uint32_t)>
int32_t call(void* owner, NetInfo*, const uint8_t* message, uint32_t* length) {
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    if (message == nullptr) return -1;
    return (static_cast<CDlgProfession*>(owner)->*Operation)(message, size);
}

void* professionStore() { return CDlgProfession::GetInstance(); }

}  // namespace

namespace {

void installCraftingRows() {
    game::GameTables& tables = game::gameTables();
    tables.msgConsumers[382] = {&professionStore, &call<&CDlgProfession::OnA2CProfessionList>};
    tables.msgConsumers[384] = {&professionStore, &call<&CDlgProfession::OnA2CAddProfession>};
    tables.msgConsumers[406] = {&professionStore, &call<&CDlgProfession::OnA2CRemoveProfession>};

    // The scripts' dialog classes.
    tables.luaDialogClasses[game::kLuaDlgRecipe] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgRecipe>("CDlgRecipe")];
    };
    tables.luaDialogClasses[game::kLuaDlgManufacture] = &CDlgManufacture::registerLua;
}

const bool g_installed = (installCraftingRows(), true);

}  // namespace
