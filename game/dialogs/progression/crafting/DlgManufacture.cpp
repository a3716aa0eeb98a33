// The crafting window: the recipe's materials and the number that can be
// made, the checks before a making, the start and end requests, the
// count-down through the count box and the cancel.
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/progression/crafting/DlgManufacture.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <lua.hpp>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/widgets/Manager.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/data/GameClock.h"
#include "game/data/HintFormat.h"
#include "game/data/ItemDB.h"
#include "game/data/ManufactureRecipe.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgWait.h"
#include "game/world/Game.h"
#include "game/world/RecordFields.h"
#include "game/world/WorldScript.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/crafting/ProfessionDB.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/runtime/Log.h"
#include "library/luabind/luabind.h"
#include "netio/Wire.h"

using vexel::engine::GuiQueuedEvent;
using vexel::engine::GuiRect;
using vexel::engine::kDlgHandled;
using vexel::engine::kDlgNotHandled;
using vexel::kernel::logError;

namespace {

constexpr int32_t kActionIdle = 0;
constexpr int32_t kStateIdle = 1;
constexpr int32_t kStateGathering = 10;
constexpr int32_t kStateTableKind = 5;
constexpr int32_t kActionMake = 15;
constexpr int32_t kMountSlot = 11;
constexpr int32_t kSecondSetMountSlot = 23;
constexpr uint32_t kSecondSetRideFlag = 0x10000000;  // the player record's first switch word
// Passed to Unequip where no target slot is chosen. It has the same value as kNoSlot, which is
// findEmptySlot's answer for a full inventory.
constexpr uint8_t kAnySlot = 255;
constexpr uint8_t kNoSlot = 255;
constexpr int32_t kKeyEnter = 4;
constexpr uint32_t kPlainBox = 0;
constexpr vexel::engine::GuiColor kItemColour{255, 255, 0, 255};

// Null while there is no game or no user in it, so callers test the result before use.
CClientCharUser* localUser() {
    CGame* game = theView().peekGame();
    return game != nullptr ? game->GetUser() : nullptr;
}

void send(const uint8_t* bytes, uint32_t length) { CClientNetIO_M::GetInstance().Send(bytes, length); }

// Written byte by byte, so the host's byte order and the alignment of the target don't matter: 210
// (0x00D2) becomes D2 00.
void putLE16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}
void putLE32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

void box(const std::string& text) {
    vexel::engine::CMsgBox::MsgBox(text.c_str(), nullptr, kPlainBox, nullptr, 0, nullptr, 0, false, 0);
}
void boxKey(const char* key) { box(g_StringRes.GetString(key)); }
// A key's text formatted with one argument; the bare text when the key's
// format does not fit the argument.
template <class T>
void boxKeyWith(const char* key, T argument) {
    const game::FormatArg args[] = {game::FormatArg(argument)};
    std::string text;
    if (game::formatChecked(g_StringRes.GetString(key), args, 512, text) != game::FormatResult::Ok)
        text = g_StringRes.GetString(key);
    box(text);
}

void showItem(vexel::engine::GUI_cell* cell, const ItemInfoClient& info) {
    if (cell == nullptr) return;
    IconInfo& icon = g_IconRes.getIconInfo(info.wIcon);
    cell->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, 0, false, 0);
    // Stars appear only when the low twelve bits of nType are not all zero. The empty text in the
    // other case removes the stars of the item shown before.
    cell->setItemText(0, (info.nType & 0xFFF) != 0 ? StringRes::getStarString(info._cRare) : "");
}

const ItemInfoClient* itemInfo(uint32_t id) { return ItemDBClient::getInstance().getItemInfo(id); }

CDlgItem* inventory() { return CDlgItem::GetInstance(); }

// The profession types that need an NPC at hand, both ends included. The start and the end of a
// making both use this test, so the two requests agree on whether an NPC is required.
bool isMakeType(uint16_t type) { return type >= 201 && type <= 212; }

}  // namespace

bool CDlgManufacture::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("manufacture.xml").c_str(), show, modal, false);
}

// Control names are numbered from 0, matching the array indexes. The other methods test each
// control before use, because a layout without one leaves its member empty.
void CDlgManufacture::onInitDlg() {
    char name[64];
    for (int32_t i = 0; i < kMaterials; ++i) {
        std::snprintf(name, sizeof name, "manufacture.label.MaterialName%d", i);
        names_[size_t(i)] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "manufacture.label.MaterialCount%d", i);
        counts_[size_t(i)] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "manufacture.cell.Material%d", i);
        if (game::bindControl(*this, name, cells_[size_t(i)])) cells_[size_t(i)]->setItemColor(kItemColour, -1);
    }
    if (game::bindControl(*this, "manufacture.cell.Product", product_)) product_->setItemColor(kItemColour, -1);
    count_ = GetDlgCtrl("manufacture.edit.count");
    limit_ = GetDlgCtrl("manufacture.countlimit");
    make_ = GetDlgCtrl("manufacture.button.make");
    cancel_ = GetDlgCtrl("manufacture.button.cancel");
    vexel::engine::CDlgMgr::getInstance()->registerDlg(this);
}

// ---- the recipe ------------------------------------------------------------------------------

uint32_t CDlgManufacture::getMainProduct(const ManufactureRecipeClient& recipe) {
    // Type 210 prefers products[1]; otherwise the highest filled index wins. With products {5, 7,
    // 9} type 210 gives 7 and other types 9; with {5, 7, 0} both give 7. All three empty gives 0.
    if (recipe.professionType.get() == 210 && recipe.products[1].get() != 0) return recipe.products[1];
    if (recipe.products[2].get() != 0) return recipe.products[2];
    for (int32_t i = 2; i >= 0; --i)
        if (recipe.products[i].get() != 0) return recipe.products[i];
    return 0;
}

namespace {

// Both values come from downloaded scripts: one outside 0..65535 names no
// recipe and is refused before it could wrap onto another.
void luaSetManufactureShow(int32_t recipeId, int32_t type) {
    if (recipeId < 0 || recipeId > 0xFFFF || type < 0 || type > 0xFFFF) {
        logError("[SetManufactureShow]: recipe %d of profession %d is outside 0..65535\r\n", recipeId, type);
        return;
    }
    CDlgManufacture::GetInstance()->show(uint16_t(recipeId), uint16_t(type));
}

void luaSetManufactureStop() {
    // Only raises a window that is already shown; it sends no request and doesn't touch the recipe
    // or the count.
    if (CDlgManufacture::IsShow()) CDlgManufacture::GetInstance()->BringToTop();
}

}  // namespace

void CDlgManufacture::registerLua(lua_State* L) {
    // luabind joins registrations with an overloaded comma. The inner parentheses make the three
    // one subscript argument; the module has no name, so they become globals for the scripts.
    luabind::module(L)[(luabind::class_<CDlgManufacture>("CDlgManufacture"),
                        luabind::def("SetManufactureShow", &luaSetManufactureShow),
                        luabind::def("SetManufactureStop", &luaSetManufactureStop))];
}

void CDlgManufacture::show(uint16_t recipeId, uint16_t type) {
    // Assigned before the test, so a failed lookup leaves recipe_ null, and update() and
    // sendStartMakeMsg() then refuse to work. The window is not opened in that case.
    recipe_ = ItemDBClient::getInstance().getRecipe(recipeId, type);
    if (recipe_ == nullptr) {
        logError("[CDlgManufacture::show]\xC5\xE4\xB7\xBD%d\xC3\xBB\xB1\xBB\xD5\xD2\xB5\xBD\r\n", int32_t(recipeId));
        return;
    }
    if (const ItemInfoClient* product = itemInfo(getMainProduct(*recipe_))) showItem(product_.get(), *product);
    // Must come before setCount: it computes makeable_, which the count box then offers as its
    // starting value.
    update();
    setCount(makeable_);
    Show(true, true);
}

// Redraws the material rows and works out how many makings the inventory covers. The scarcest
// material decides: with 7 held of 2 needed (3) and 10 held of 5 needed (2), makeable_ becomes 2.
int32_t CDlgManufacture::update() {
    if (recipe_ == nullptr) {
        logError("[CDlgManufacture::update] \xB5\xB1\xC7\xB0\xB5\xC4\xC5\xE4\xB7\xBD\xB4\xED\xCE\xF3");
        return 0;
    }
    int32_t minimum = kNoMaterial;
    for (int32_t i = 0; i < kMaterials; ++i) {
        const uint32_t id = recipe_->materials[i];
        const int32_t need = recipe_->materialCounts[i];
        // An unused material is blanked, so nothing of the previous recipe stays visible. Skipping
        // it also keeps a need of 0 out of the division below.
        if (id == 0 || need == 0) {
            if (cells_[size_t(i)]) cells_[size_t(i)]->clearItem();
            if (names_[size_t(i)]) names_[size_t(i)]->setText("");
            if (counts_[size_t(i)]) counts_[size_t(i)]->setText("");
            continue;
        }
        const ItemInfoClient* info = itemInfo(id);
        if (info != nullptr) {
            showItem(cells_[size_t(i)].get(), *info);
            if (names_[size_t(i)]) names_[size_t(i)]->setText(info->sName.c_str());
        }
        // Counted even when the item's record was not found, so a material without name or icon
        // still limits the result.
        const int32_t have = inventory()->countItem(id);
        if (counts_[size_t(i)]) counts_[size_t(i)]->setCaption("%d/%d", have, need);
        minimum = std::min(minimum, have / need);
    }
    // The starting value survived, so the recipe names no material at all and there is no limit to
    // show.
    if (minimum == kNoMaterial) {
        logError("[CDlgManufacture::make] ID\xCE\xAA%d\xB5\xC4\xC5\xE4\xB7\xBD\xB5\xC4\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE"
                 "\xB4\xED\xCE\xF3",
                 int32_t(recipe_->id.get()));
        return 0;
    }
    // With nothing left to make, a running making or gathering is ended; sendProfessionStop()
    // itself does nothing in other states.
    if (minimum <= 0) sendProfessionStop();
    makeable_ = minimum;
    if (limit_) limit_->setCaption("%d", makeable_);
    return makeable_;
}

// ---- the count box -------------------------------------------------------------------------------

int32_t CDlgManufacture::readCount() const {
    // Text that doesn't start with a number reads as 0, and "12abc" as 12. strtol saturates at the
    // range of long, and the clamp brings a wider long into 32 bits: 3000000000 becomes 2147483647
    // instead of wrapping to a negative count.
    if (!count_) return 0;
    const std::string text = count_->getCaption();
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return int32_t(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

void CDlgManufacture::setCount(int32_t value) {
    if (count_) count_->setCaption("%d", value);
}

// ---- a making ------------------------------------------------------------------------------------

void CDlgManufacture::sendProfessionStop() {
    CClientCharUser* user = localUser();
    if (user == nullptr) return;
    // The request goes out only while the user's local state is making or gathering, so failure
    // paths may call this without checking first.
    const int32_t state = user->getState();
    if (state != kStateMaking && state != kStateGathering) return;
    uint8_t request[2];
    putLE16(request, kStopRequest);
    send(request, sizeof request);
}

void CDlgManufacture::sendCancelMake() {
    // Uses the same request number as a finished making. The zeroed head, with recipe 0 and no
    // material entries, is what sets a cancel apart from it.
    uint8_t request[kEndHead] = {};
    putLE16(request, kEndRequest);
    send(request, sizeof request);
}

// Finds an NPC whose type equals the profession type. A start accepts one within kNpcRange on the
// grid; the end request asks for contact range instead. The first match in map order is returned,
// not the nearest, and null when none qualifies or there is no world.
CClientCharBase* CDlgManufacture::findCraftingNpc(uint16_t type, bool contactRange) {
    CGame* game = theView().peekGame();
    CClientCharUser* user = localUser();
    if (game == nullptr || user == nullptr) return nullptr;
    for (const auto& [id, character] : game->m_mapNPCs) {
        auto* npc = dynamic_cast<CClientCharNPC*>(character);
        if (npc == nullptr || npc->getNPCType() != int32_t(type)) continue;
        if (contactRange ? user->isInContactRange(id) : user->isGridNear(npc, kNpcRange)) return npc;
    }
    return nullptr;
}

// Takes the mount off before a making. True means the making may go on, also when there was no
// mount; false means room was lacking and the player has been told. The path depends on getSuit()
// and, for suit 1, on a flag in the player record.
bool CDlgManufacture::dismount() {
    CDlgEquip* equip = CDlgEquip::GetInstance();
    CClientCharUser* user = localUser();
    if (user == nullptr || !equip->hasMount()) return true;
    CDlgItem* items = inventory();
    if (items->findEmptySlot(-1) == kNoSlot) {
        game::ShowHint("ITEM_FULL_CAN_NOT_UNRIDE");
        return false;
    }
    // The mount taken off into the first free slot, then the room check.
    const auto unequipShown = [&]() {
        items->Unequip(kMountSlot, kAnySlot, false);
        game::ShowHint("MANUFACTURE_RIDE_UNSHOW");
        // Counted after the Unequip call, so at least two slots must still be free once the mount
        // has been handled.
        if (items->countEmptySlots() <= 1) {
            game::ShowHint("STRING_ITEM_FULL");
            return false;
        }
        return true;
    };
    if (user->getSuit() == 0 && !unequipShown()) return false;
    // Suit 0 also leaves here after its mount was taken off; what follows concerns suit 1 alone.
    if (user->getSuit() != 1) return true;
    // Without the flag, suit 1 is treated like suit 0: only the mount in kMountSlot matters.
    if ((uint32_t(equip->getPlayerData()->switchWord1) & kSecondSetRideFlag) == 0) return unequipShown();
    const tarrow::Item* mount = equip->getEquipItem(kSecondSetMountSlot);
    if (mount == nullptr || mount->_nID.get() == 0) return true;
    const tarrow::Item* found = equip->findEquipItem(mount->_nID);
    if (found != nullptr && found->_nID.get() != 0) {
        const tarrow::Item* firstSet = equip->getEquipItem(kMountSlot);
        if (firstSet == nullptr || firstSet->_nID.get() == 0) return unequipShown();
        // Two Unequip calls follow, and each needs a slot of its own. The first is sent to an
        // empty slot beyond the first one, which stays free for the call inside unequipShown.
        if (items->countEmptySlots() < 2) {
            game::ShowHint("ITEM_FULL_CAN_NOT_UNRIDE_2");
            return false;
        }
        items->Unequip(kMountSlot, items->findNthEmptySlot(2), true);
        return unequipShown();
    }
    items->Unequip(kMountSlot, items->findEmptySlot(-1), true);
    game::ShowHint("MANUFACTURE_RIDE_UNSHOW");
    if (items->countEmptySlots() <= 1) {
        game::ShowHint("STRING_ITEM_FULL");
        return false;
    }
    return true;
}

// Asks the server for one making. Checks that change nothing come first: state, count and room.
// Only then are the mount and the pet put away, and profession, script, MP and NPC are checked
// after that. makeNext() calls this again for each further item, so every item passes all checks
// anew.
void CDlgManufacture::sendStartMakeMsg() {
    CClientCharUser* user = localUser();
    if (user == nullptr) return;
    // Without a recipe the count becomes 0, and the test for 0 below ends the attempt with its
    // message.
    if (recipe_ == nullptr) setCount(0);
    if (StateActionTable::getInstance().isAllowed(kStateTableKind, user->getState(), kActionMake) == 0) {
        game::ShowHint("MAKE_ERROR_NOT_IDLE");
        return;
    }
    const int32_t wanted = readCount();
    // Also reached by an empty or unreadable count box, since readCount() gives 0 for those.
    if (wanted == 0) {
        boxKey("MAKE_NEED_MATERIAL");
        return;
    }
    // With makeable_ at 3, a wish for 5 gets a message and is set back to 3; a negative one is set
    // back to 3 silently further down. Neither starts a making by itself.
    if (wanted > makeable_) {
        boxKey("MAKE_COUNT_EXCEED");
        setCount(makeable_);
        return;
    }
    if (wanted < 0) {
        setCount(makeable_);
        return;
    }
    if (recipe_ == nullptr) return;
    if (inventory()->findEmptySlot(-1) == kNoSlot) {
        boxKey("GATHER_ERROR_ITEMGRID_FULL");
        return;
    }
    if (!dismount()) return;
    CDlgPet* pets = CDlgPet::GetInstance();
    if (pets->getShowIndex() != CDlgPet::kNoPet) {
        pets->cancelShow();
        game::ShowHint("MANUFACTURE_PET_UNSHOW");
    }
    const uint16_t type = recipe_->professionType;
    const uint16_t recipeId = recipe_->id;
    if (CDlgProfession::GetInstance()->getProfession(type) == nullptr) {
        logError("[CDlgManufacture::sendStartMakeMsg] !pPro");
        return;
    }
    // These values hold when the script gives no usable field: 1 MP is required and the making is
    // not stopped.
    int32_t mp = 1;
    bool stop = false;
    game::world::callScript(
        "[CDlgManufacture::sendStartMakeMsg]", nullptr, "formula_ManufactureCheck_C",
        [&](lua_State* L) {
            luabind::object(L, user).push(L);
            lua_pushinteger(L, type);
            lua_pushinteger(L, recipeId);
            lua_pushinteger(L, 1);
            // Must equal the number of values pushed above: the user, the type, the recipe id and
            // the 1.
            return 4;
        },
        [&](lua_State* L) {
            if (!lua_istable(L, -1)) {
                logError("[CDlgManufacture::sendStartMakeMsg]: formula_ManufactureCheck_C return an invalid value! \r\n");
                stop = true;
                return;
            }
            // Each getfield pushes a value and the pop removes it, so that index -1 is the result
            // table again for the next field. Only a boolean false in bSuccess stops the making; a
            // missing field or another type lets it pass.
            lua_getfield(L, -1, "bSuccess");
            if (lua_isboolean(L, -1) && lua_toboolean(L, -1) == 0) stop = true;
            lua_pop(L, 1);
            lua_getfield(L, -1, "nProfessionMP");
            if (lua_type(L, -1) == LUA_TNUMBER) mp = int32_t(lua_tointeger(L, -1));
            lua_pop(L, 1);
        });
    if (stop) return;
    if (CDlgEquip::GetInstance()->getPlayerData()->nMP.get() < mp) {
        boxKeyWith("MAKE_NEED_MP", mp);
        return;
    }
    CClientCharBase* npc = nullptr;
    if (isMakeType(type)) {
        npc = findCraftingNpc(type, false);
        if (npc == nullptr) {
            boxKeyWith("MAKE_NEED_NPC", StringRes::getMakeNPCString(type));
            return;
        }
    }
    // Six bytes: request number, profession type, recipe id. The wanted count is not sent; the
    // client repeats the request through makeNext() instead.
    uint8_t request[6];
    putLE16(request, kStartRequest);
    putLE16(request + 2, type);
    putLE16(request + 4, recipeId);
    send(request, sizeof request);
    // Set at once, before the server answers. The cancel button and sendProfessionStop() rely on
    // this state to know that a making is running.
    user->setState(kStateMaking);
    DlgWait::GetInstance()->Show(true, true);
    if (npc != nullptr) user->faceToward(npc);
    user->setAction(ProfessionDB::getAction(type), false);
    // Clears an earlier cancel, so that makeNext() may carry on with the remaining count.
    stopped_ = false;
}

int32_t CDlgManufacture::onMakeStart(const uint8_t* message, uint32_t length) {
    // The length is checked before any field is read; the reads below reach up to byte 17.
    if (game::records::refusedShort("CDlgManufacture::onMakeStart", length, kMakeStartBytes)) return -1;
    DlgWait* wait = DlgWait::GetInstance();
    wait->m_nKind = DlgWait::kManufacture;
    wait->m_nSoundGroup = vexel::netio::getLE16(message + 10);
    // The wait bar calls sendEndMakeMsg() when it is done, which makes the bar the link between
    // the server's start and the end request. The callback and the other fields are set before
    // Start, so the bar never runs without them.
    wait->m_funcOnDone.make(this, &CDlgManufacture::sendEndMakeMsg);
    wait->Start(int32_t(vexel::netio::getLE32(message + 14)));
    return 0;
}

// Chooses the inventory slots that pay for one making, in slot order and splitting stacks as
// needed. If 5 are needed and slots 0 and 1 hold 3 and 4, the entries are slot 0 with 3 and slot 1
// with 2. On false the entries are incomplete and must not be sent.
bool CDlgManufacture::allocateMaterials(const ManufactureRecipeClient& recipe, std::vector<Entry>& entries) {
    entries.clear();
    CDlgItem* items = inventory();
    const int32_t capacity = items->getCapacity();
    for (int32_t i = 0; i < kMaterials; ++i) {
        const uint32_t material = recipe.materials[i];
        int32_t needed = recipe.materialCounts[i];
        // The first unused material ends the list.
        if (material == 0 || needed == 0) break;
        for (int32_t slot = 0; slot < capacity && needed > 0; ++slot) {
            const tarrow::Item* item = items->getItem(slot);
            if (item == nullptr || item->_nID.get() == 0) continue;
            bool usesCase = false;
            // A slot with another item id can still serve: its type must carry the kUsesItemKind
            // bit, and its content must be this material with a count above zero. usesCase then
            // tells getSlotCount which kind of count is wanted.
            if (item->_nID.get() != material) {
                const ItemInfoClient* info = itemInfo(item->_nID);
                if (info == nullptr || (info->nType & kUsesItemKind) == 0 ||
                    game::items::contentId(*item) != material || game::items::contentCount(*item) == 0)
                    continue;
                usesCase = true;
            }
            const int32_t offer = items->getSlotCount(slot, usesCase);
            if (offer <= 0) continue;
            const int32_t take = std::min(offer, needed);
            entries.push_back(Entry{uint8_t(slot), uint16_t(take)});
            needed -= take;
        }
        if (needed > 0) return false;
    }
    return true;
}

// Runs when the wait bar is done. Room, NPC and materials are checked afresh, because the
// inventory and the user's position may have changed since the start. The materials are picked
// here rather than at the start for the same reason.
void CDlgManufacture::sendEndMakeMsg() {
    if (inventory()->findEmptySlot(-1) == kNoSlot) {
        sendProfessionStop();
        boxKey("GATHER_ERROR_ITEMGRID_FULL");
        return;
    }
    if (recipe_ == nullptr) {
        logError("[CDlgManufacture::sendEndMakeMsg]\xD5\xD2\xB2\xBB\xB5\xBD\xD2\xAA\xB2\xD9\xD7\xF7\xB5\xC4\xC5\xE4\xB7"
                 "\xBD");
        sendProfessionStop();
        return;
    }
    const uint16_t type = recipe_->professionType;
    // Keeps its default value for professions that need no NPC, and is sent like that.
    vexel::kernel::rvMPID npcId;
    if (isMakeType(type)) {
        CClientCharBase* npc = findCraftingNpc(type, true);
        if (npc == nullptr) {
            boxKeyWith("MAKE_NEED_NPC", StringRes::getMakeNPCString(type));
            sendProfessionStop();
            return;
        }
        npcId = npc->MPID();
    }
    std::vector<Entry> entries;
    if (!allocateMaterials(*recipe_, entries)) {
        boxKey("MAKE_NEED_MATERIAL");
        sendProfessionStop();
        return;
    }
    // The entry count travels in one byte.
    if (entries.size() > kMaxEntries) {
        logError("[CDlgManufacture::sendEndMakeMsg] %zu material entries do not fit the request; nothing sent\r\n",
                 entries.size());
        return;
    }
    // Head: request number at 0, recipe at 2, type at 4, NPC key at 6 and index at 10, entry count
    // at 14. Recipe and type stand in the opposite order to the start request. Each entry adds
    // three bytes, one for the slot and two for the count, so two entries add 6.
    std::vector<uint8_t> request(kEndHead + 3 * entries.size(), 0);
    putLE16(request.data(), kEndRequest);
    putLE16(request.data() + 2, recipe_->id);
    putLE16(request.data() + 4, type);
    putLE32(request.data() + 6, npcId.Key);
    putLE32(request.data() + 10, npcId.Index);
    request[14] = uint8_t(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        request[kEndHead + 3 * i] = entries[i].slot;
        putLE16(request.data() + kEndHead + 3 * i + 1, entries[i].count);
    }
    send(request.data(), uint32_t(request.size()));
}

// Counts down after a result, whatever its value. From 3, the first result sets 2 and starts
// again, the second sets 1 and starts again, and the third finds 1, so three items are made. The
// box then offers makeable_ again and the user goes idle.
void CDlgManufacture::makeNext(int32_t) {
    CClientCharUser* user = localUser();
    const int32_t v = readCount();
    if (v == 1) {
        setCount(makeable_);
        if (user != nullptr) user->setAction(kActionIdle, false);
        return;
    }
    // Stored before the next start, because sendStartMakeMsg() reads its count from the box.
    setCount(v - 1);
    if (v - 1 > 0 && !stopped_)
        sendStartMakeMsg();
    else if (user != nullptr)
        user->setAction(kActionIdle, false);
}

void CDlgManufacture::markForClosing() {
    // Keeps makeNext() from starting another item once the window is going away. No cancel is
    // sent, so an item already in work is not called off here.
    stopped_ = true;
    if (IsShow()) Show(false);
}

// ---- events ----------------------------------------------------------------------------------------

int32_t CDlgManufacture::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != vexel::engine::GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    const vexel::engine::Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    if (game::isCloseButtonClick(*this, event)) {
        Show(false);
        return kDlgHandled;
    }
    if (make_ && sender == make_.get()) {
        // An open stall is hidden before the making is requested.
        if (CDlgStall::IsShow()) CDlgStall::Hide();
        sendStartMakeMsg();
        return kDlgHandled;
    }
    if (cancel_ && sender == cancel_.get()) {
        CClientCharUser* user = localUser();
        // The button has two meanings: during a making it cancels and leaves the window open,
        // otherwise it closes the window.
        if (user != nullptr && user->getState() == kStateMaking) {
            user->setState(kStateIdle);
            user->setAction(kActionIdle, false);
            if (DlgWait::IsCreated()) DlgWait::GetInstance()->Stop();
            sendCancelMake();
            // A result that still arrives after the cancel then can't start the next item.
            stopped_ = true;
        } else {
            Show(false);
        }
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

int32_t CDlgManufacture::ProcessKeyDown(int32_t key) {
    // Enter only takes the focus out of the count box, and starts no making. Any other key, or
    // Enter while the box lacks the focus, is left unhandled.
    if (key != kKeyEnter || !count_ || !count_->isFocused()) return kDlgNotHandled;
    if (auto* manager = count_->getManager()) manager->setFocus(nullptr);
    return kDlgHandled;
}

bool CDlgManufacture::createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (widget == nullptr || recipe_ == nullptr) return false;
    ItemDBClient& db = ItemDBClient::getInstance();
    for (int32_t i = 0; i < kMaterials; ++i) {
        vexel::engine::GUI_cell* cell = cells_[size_t(i)].get();
        // The pointer may be over the cell itself or over an item inside it; both count as this
        // material.
        if (cell == nullptr || (widget != cell && game::hoveredItemIndex(cell, widget) < 0)) continue;
        const ItemInfoClient* info = itemInfo(recipe_->materials[i]);
        return info != nullptr && ItemPrompts(db).createItemPromptByInfo(*info, prompt);
    }
    if (product_ && (widget == product_.get() || game::hoveredItemIndex(product_.get(), widget) >= 0)) {
        const ItemInfoClient* info = itemInfo(getMainProduct(*recipe_));
        if (info == nullptr || !ItemPrompts(db).createItemPromptByInfo(*info, prompt)) return false;
        const uint16_t recipeId = recipe_->id;
        const uint16_t type = recipe_->professionType;
        game::world::callScript("CDlgManufacture::createPromptInfo", "Lua_Profession", "onManufacturePrompt",
                                [&](lua_State* L) {
                                    // The prompt is handed over as a plain pointer that Lua
                                    // doesn't own, so the script can extend it during the call but
                                    // must not keep it. The item prompt built above stands
                                    // whatever the script does.
                                    luabind::object(L, &prompt).push(L);
                                    lua_pushinteger(L, recipeId);
                                    lua_pushinteger(L, type);
                                    return 3;
                                });
        return true;
    }
    return false;
}
