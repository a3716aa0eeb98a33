// The profession store, the recipe book and the crafting window in the
// game seams: the consumers of the profession list messages, the world's
// profession values and recipe messages, the making's start, result and
// cancel, the tool model and gathering action of the profession table, the
// queries of the item texts, the scripts, the characters and the small
// map, the speed bar's recipe cells and the character panel's page.
// Filled while the library loads.
#include "engine/gui/Widget.h"
#include "game/app/GameSeams.h"
#include "game/data/ManufactureRecipe.h"
#include "game/hud/ActionBarInfo.h"
#include "game/hud/SpeedBarSeams.h"
#include "game/data/records/Profession.h"
#include "game/dialogs/progression/crafting/CraftingSeams.h"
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
CDlgProfession* store() { return CDlgProfession::GetInstance(); }

}  // namespace

void installCraftingSeams() {
    CDlgRoleBase::registerPage(CDlgRoleBase::kPageProfession,
                               {[]() -> CDlgRoleBase* { return CDlgProfession::GetInstance(); },
                                [] { return CDlgProfession::IsCreated(); }, [] { return store()->getCount(); }});
    game::GameSeams& seams = game::gameSeams();
    seams.msgConsumers[382] = {&professionStore, &call<&CDlgProfession::OnA2CProfessionList>};
    seams.msgConsumers[384] = {&professionStore, &call<&CDlgProfession::OnA2CAddProfession>};
    seams.msgConsumers[406] = {&professionStore, &call<&CDlgProfession::OnA2CRemoveProfession>};

    // The world's profession messages (404, 407, 409, 410), the making's
    // start (399 of the user), its result through the wait bar and its
    // cancel when the user moves; the reset and the shortcut.
    seams.professionValue = [](int32_t which, uint16_t profession, int32_t value) {
        switch (which) {
            case 0: store()->setExp(profession, uint32_t(value)); break;
            case 1: store()->setExpLimit(profession, uint32_t(value)); break;
            case 2: store()->setSubType(profession, uint32_t(value)); break;
            default: break;
        }
    };
    // A recipe learned; the recipe teacher's list keeps its place.
    seams.professionAddRecipe = [](uint16_t profession, uint16_t recipe) {
        store()->addRecipe(profession, recipe);
        if (CDlgTeachRecipes::IsShow()) CDlgTeachRecipes::GetInstance()->refreshList(true);
    };
    seams.manufactureStarted = [](const uint8_t* message, uint32_t length) {
        CDlgManufacture::GetInstance()->onMakeStart(message, length);
    };
    seams.manufactureResult = [](int32_t result) {
        if (CDlgManufacture::IsCreated()) CDlgManufacture::GetInstance()->makeNext(result);
    };
    seams.manufactureCancel = [] { CDlgManufacture::sendCancelMake(); };
    seams.showManufacture = [](int32_t kind, int32_t page) {
        CDlgRecipe::GetInstance()->refresh(kind, 0, page, true);
    };

    // The profession table: the characters' tool model and the gathering
    // action.
    seams.toolModel = [](int32_t toolType) { return ProfessionDB::GetInstance().getToolModel(uint16_t(toolType)); };
    seams.gatherAction = [](int32_t kind) { return ProfessionDB::getAction(uint16_t(kind)); };

    // The queries of the item texts and conditions, the scripts, the
    // characters and the small map.
    seams.recipeLearned = [](uint16_t type, uint16_t recipe) { return store()->isRecipeLearned(type, recipe); };
    seams.isRecipeLearned = [](uint32_t type, uint32_t recipe) {
        return type <= 0xFFFF && store()->isRecipeLearned(uint16_t(type), recipe);
    };
    // Held with at least that experience limit (the item conditions'
    // meaning, not isExpEnough's).
    seams.hasProfessionExp = [](uint32_t type, uint32_t exp) {
        return type <= 0xFFFF && store()->hasProfession(uint16_t(type)) && store()->getExpLimit(uint16_t(type)) >= exp;
    };
    seams.professionLevel = [](uint32_t type) {
        return type <= 0xFFFF ? store()->getProfessionLevel(uint16_t(type)) : 0;
    };
    seams.recipeLevel = [](uint32_t exp) { return tarrow::Profession::expUppLimit2LevelManufacture(int32_t(exp)); };
    seams.professionLearned = [](int32_t type) { return store()->isProfessionLearned(uint16_t(type)); };
    seams.hasProfession = [](int32_t type) { return store()->hasProfession(uint16_t(type)); };
    seams.professionExp = [](int32_t type) { return int32_t(store()->getExp(uint16_t(type))); };
    seams.professionRecord = [](int32_t type) -> const uint8_t* {
        return reinterpret_cast<const uint8_t*>(store()->getProfession(uint16_t(type)));
    };
    seams.professionSubSkill = [](uint16_t type, uint16_t sub) { return store()->isMaSkillExist(type, sub); };
    seams.userProfessions = [](int32_t out[16]) {
        CDlgProfession* professions = store();
        const int32_t n = professions->getCount();
        for (int32_t i = 0; i < n; ++i) out[i] = professions->at(i).type;
        return n;
    };
    // A resource or crafting NPC's kind is the profession type it serves.
    seams.userProfession = [](int32_t npcType, uint16_t& professionId) {
        if (npcType < 0 || npcType > 0xFFFF || !store()->hasProfession(uint16_t(npcType))) return false;
        professionId = uint16_t(npcType);
        return true;
    };
    seams.luaDialogClasses[game::kLuaDlgRecipe] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgRecipe>("CDlgRecipe")];
    };
    seams.luaDialogClasses[game::kLuaDlgManufacture] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgManufacture>("CDlgManufacture")];
    };
    // The items changed: the crafting window's counts again.

    // The speed bar: the book's cells as a drag source, and a recipe entry
    // opening the crafting window.
    game::SpeedBarSeams& bar = game::speedBarSeams();
    bar.openManufacture = [](uint16_t recipeId, uint16_t type) { CDlgManufacture::GetInstance()->show(recipeId, type); };
    bar.sources[game::kSourceRecipes] = {
        [](const vexel::engine::Widget* widget) -> int32_t {
            if (!CDlgRecipe::IsCreated() || widget == nullptr) return -1;
            return widget == CDlgRecipe::GetInstance()->getCellGrid() ? 0 : -1;
        },
        [](int32_t argument, ActionBarInfo& entry) {
            return CDlgRecipe::IsCreated() && CDlgRecipe::GetInstance()->getCellActionInfo(argument, &entry);
        }};
}

namespace {
const bool g_installed = (installCraftingSeams(), true);
}  // namespace
