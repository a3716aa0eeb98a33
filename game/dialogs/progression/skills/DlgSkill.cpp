/*
 * Keeps the player's learned skills in a table of slots and shows one page of them in two item
 * cells, even positions left and odd ones right. Incoming skill records fill entries_ and
 * enchants_; refreshPage then points shown_ at the entries of the current page, and showSlot draws
 * each row. Mouse events travel the other way: a widget and item index become a page position,
 * shown_ gives the entry, and the entry is used, enchanted or offered for deletion. Other dialogs
 * and the battle code query the skill and buff tables through the functions near the end. Code
 * that changes page_ or the slot table must call refreshPage afterwards, or shown_ and the widgets
 * go stale.
 */
#include "game/battle/buffs/DlgBuffer.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/progression/skills/DlgTeach.h"

#include <cstdio>
#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/gui/popups/Prompt.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/battle/BattleCharState.h"
#include "game/battle/BattleSteps.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkillTree.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "library/luabind/luabind.h"

using vexel::engine::GUI_cell;
using vexel::engine::GuiQueuedEvent;
using vexel::engine::QePrompt;
using vexel::engine::Widget;
using vexel::kernel::logError;
using vexel::engine::kDlgHandled;
using vexel::engine::kDlgNotHandled;

namespace {

constexpr int32_t kStateBattle = 6;
constexpr int32_t kMouseOpEnchantSkill = 15;
constexpr int32_t kSkillDialogContext = 7;
constexpr int32_t kSkillLearnedEvent = 3;
// Bits of a skill record's property field. A fixed-level skill gets no level arrows, and its row
// shows just the maximum level.
constexpr uint16_t kPropertyPassive = 1;
constexpr uint16_t kPropertyFixedLevel = 2;

// Can be null, so callers test the result before using it.
CGame* worldGame() { return theView().peekGame(); }

void show(Widget* widget, bool on) {
    if (widget != nullptr) widget->setShow(on);
}

// A string-table entry formatted with its arguments into a prompt line;
// a text that does not fit its arguments is left out.
template <class... Args>
void addKeyLine(QePrompt& prompt, const char* key, const Args&... args) {
    // The extra zero element keeps the array from having length zero when there are no arguments;
    // the span takes sizeof...(Args) elements and so leaves it out.
    const game::FormatArg list[] = {game::FormatArg(args)..., game::FormatArg(0)};
    std::string line;
    if (game::formatChecked(g_StringRes.GetString(key), std::span<const game::FormatArg>(list, sizeof...(Args)),
                            QePrompt::kNarrowBuffer, line) == game::FormatResult::Ok)
        prompt.addLine(line.c_str());
}

// Fills a string-table entry with one number. A text that fails to format gives an empty string,
// so a label goes blank instead of showing a partial text.
std::string formatKey(const char* key, int32_t value) {
    const game::FormatArg list[] = {game::FormatArg(value)};
    std::string text;
    if (game::formatChecked(g_StringRes.GetString(key), list, 256, text) != game::FormatResult::Ok) text.clear();
    return text;
}

// Reads the HP kept in the equip dialog's player data, not that of a character object in the
// battle.
int32_t playerHP() {
    return CDlgEquip::GetInstance()->getPlayerData()->nHP;
}

}  // namespace

// A slot counts as empty when its _wSkillId is 0, so zeroing the entries empties the table.
// Clearing by bytes relies on ActionBarInfo holding plain data; a member that owns memory would be
// broken by it here and in clearAll.
CDlgSkill::CDlgSkill() : entries_(kEntries), enchants_(kEntries) {
    for (ActionBarInfo& entry : entries_) std::memset(&entry, 0, sizeof entry);
}

CDlgSkill::~CDlgSkill() = default;

bool CDlgSkill::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("skill.xml").c_str(), show, modal, false);
}

void CDlgSkill::onInitDlg() {
    // The controls must be bound before refreshPage, which writes to them and skips those that are
    // null.
    bindControls();
    page_ = 0;
    refreshPage();
    vexel::engine::CDlgMgr::getInstance()->registerDlg(this);
}

void CDlgSkill::bindControls() {
    game::bindControl(*this, "skill.cell.left", cells_[0]);
    game::bindControl(*this, "skill.cell.right", cells_[1]);
    // Locked until the first refreshPage, which clears both cells and unlocks them again.
    for (auto& cell : cells_)
        if (cell) cell->lockAll(true);
    bindTabs("skill.checkbox.%d", kPageSkill);
    for (int32_t tab : {2, 3})
        if (auto* box = getTab(tab)) box->setShow(false);
    char name[64];
    // Row k of the layout belongs to page position k, so the control numbers in skill.xml have to
    // run from 0 to kPerPage - 1.
    for (int32_t k = 0; k < kPerPage; ++k) {
        std::snprintf(name, sizeof name, "skill.label.%d.name", k);
        names_[size_t(k)] = GetDlgCtrl(name);
        if (auto* log = dynamic_cast<vexel::engine::GUI_editlog*>(names_[size_t(k)].get())) log->showScrollBar(false);
        std::snprintf(name, sizeof name, "skill.label.%d.level", k);
        levels_[size_t(k)] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "skill.button.%d.left", k);
        downs_[size_t(k)] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "skill.button.%d.right", k);
        ups_[size_t(k)] = GetDlgCtrl(name);
    }
    prev_ = GetDlgCtrl("skill.button.prevpage");
    next_ = GetDlgCtrl("skill.button.nextpage");
    pageLabel_ = GetDlgCtrl("skill.label.page");
    skillTree_ = GetDlgCtrl("skill.button.skilltree");
}

// ---- tables -------------------------------------------------------------------------

const tarrow::SkillInfo* CDlgSkill::getSkillInfo(uint16_t skillId, uint8_t level) {
    // The scripts tell a skill the table lacks by nil, not by the empty
    // record the page's own lookups fall back on.
    if (!tables_.hasSkillRecord(skillId, level)) return nullptr;
    return &tables_.GetSkillBaseInfo(skillId, level);
}

// Adds the buff's name and its rounds. An id of 0 in the record means the buff was not found; the
// prompt then still gets a line saying so, but the result is false.
bool CDlgSkill::CreateBuffPrompt(int32_t buffId, QePrompt& prompt, int32_t rounds) {
    const tarrow::BuffInfoClient& buff = GetInstance()->GetBuffInfo(buffId);
    if (buff._nID != 0u) {
        prompt.addLine(buff._sName.c_str());
        addKeyLine(prompt, "STRING_BUFFER_ROUND", rounds);
        return true;
    }
    logError("[CDlgSkill::CreateBuffPrompt]: buffinfo(id: %d) not find! \r\n", buffId);
    QePrompt::AddLine(prompt, "Can't find buffinfo(id: %d)!", buffId);
    return false;
}

// Builds the tooltip in a fixed order: kind, name with level, costs, enchantment, description. The
// result is true even for a skill the table lacks, because the lookup then yields an empty record.
bool CDlgSkill::CreateSkillPrompt(uint16_t id, uint8_t level, QePrompt& prompt) {
    const SkillInfoClient& info = GetSkillBaseInfo(id, level);
    // The id range is tested first, so a couple skill is labelled as such even if its passive bit
    // is set.
    if (id >= kCoupleSkillFrom)
        addKeyLine(prompt, "STRING_SKILL_COUPLE");
    else if (info.property & kPropertyPassive)
        addKeyLine(prompt, "STRING_SKILL_PASSIVE");
    else
        addKeyLine(prompt, "STRING_SKILL_ACTIVE");
    addKeyLine(prompt, "STRING_SKILL_NAME", static_cast<const char*>(info._sName), int32_t(info._cLevel));
    if (info._wUseMP != 0) addKeyLine(prompt, "STRING_SKILL_USEMP", int32_t(info._wUseMP));
    if (info._wUseRage != 0) addKeyLine(prompt, "STRING_SKILL_USERAGE", int32_t(info._wUseRage));
    if (info._nUseItem != 0) {
        const ItemInfoClient* item = ItemDBClient::getInstance().getItemInfo(uint32_t(info._nUseItem.get()));
        // An item missing from the item table leaves the name blank but keeps the line.
        addKeyLine(prompt, "STRING_SKILL_USEITEM", item != nullptr ? item->sName.c_str() : "");
    }
    // The enchantment belongs to the slot and not to the skill record, so it is shown only if the
    // player has learned this skill at this level or higher.
    const int32_t slot = findSkillSlot(id, level);
    if (slot >= 0 && enchantSkill(slot) != 0) {
        // Enchantment records are looked up at level 0. The stored rate is in tenths of the
        // displayed number and the division drops the rest: a rate of 125 is shown as 12.
        const SkillInfoClient& enchant = GetSkillBaseInfo(enchantSkill(slot), 0);
        // The description is data: only its "%d" is filled, never read as
        // a format.
        prompt.addLine(formatEnchantLine(enchant.desc, enchantRate(slot) / 10).c_str());
    }
    prompt.addLine(info.desc.c_str());
    return true;
}

// ---- learned skills -----------------------------------------------------------------

ActionBarInfo* CDlgSkill::getSkill(int32_t index) {
    // The entry may be an empty slot, so callers still have to check _wSkillId; null means the
    // index is out of range.
    return index >= 0 && index < kEntries ? &entries_[size_t(index)] : nullptr;
}

// A learned maximum of 3 satisfies level 2 but not level 4, and level 0 accepts any learned level.
// Id 0 never matches, since it marks empty slots.
bool CDlgSkill::hasSkill(uint16_t id, uint8_t level) const {
    for (const ActionBarInfo& entry : entries_)
        if (entry._wSkillId == id && id != 0 && entry._cSkillMaxLvl >= level) return true;
    return false;
}

// Returns the first slot holding the id. Level 0 means any level; otherwise a first match whose
// maximum is too low ends the search with -1, without looking at later slots.
int32_t CDlgSkill::findSkillSlot(uint16_t id, uint8_t level) const {
    if (id == 0) return -1;
    for (int32_t i = 0; i < kEntries; ++i) {
        const ActionBarInfo& entry = entries_[size_t(i)];
        if (entry._wSkillId != id) continue;
        if (level != 0 && entry._cSkillMaxLvl < level) return -1;
        return i;
    }
    return -1;
}

// Each enchants_ element is a pair: the enchanting skill's id first, its rate second. Id 0, also
// returned for an index out of range, means no enchantment.
uint16_t CDlgSkill::enchantSkill(int32_t index) const {
    return index >= 0 && index < kEntries ? enchants_[size_t(index)][0] : 0;
}
uint16_t CDlgSkill::enchantRate(int32_t index) const {
    return index >= 0 && index < kEntries ? enchants_[size_t(index)][1] : 0;
}

bool CDlgSkill::setEnchantSkill(int32_t index, uint16_t enchantSkillId, uint16_t rate) {
    if (index < 0 || index >= kEntries) return false;
    enchants_[size_t(index)] = {enchantSkillId, rate};
    return true;
}

bool CDlgSkill::clearEnchantSkill(int32_t index) { return setEnchantSkill(index, 0, 0); }

// Steps through the learned skills, one per call, until it returns null; the next call then starts
// over. The cursor and the record are static, so there can be one walk at a time and each result
// is overwritten by the next. A walk given up halfway resumes where it stopped unless a call with
// a null dialog resets it first.
const tarrow::SkillData_Ver0* CDlgSkill::traverseSkills(CDlgSkill* dialog) {
    static int32_t cursor = 0;
    static tarrow::SkillData_Ver0 record{};
    if (dialog != nullptr) {
        while (cursor < kEntries) {
            const ActionBarInfo& entry = dialog->entries_[size_t(cursor++)];
            if (entry._wSkillId == 0) continue;
            // The entry's own slot number (its first byte is never written).
            record._cPos = static_cast<uint8_t>(entry._nIndex.get());
            record._wSkillID = entry._wSkillId;
            record._cLevel = entry._cSkillLvl;
            return &record;
        }
    }
    cursor = 0;
    return nullptr;
}

// The base capacity plus the VIP extra, where a negative extra counts as 0. The cap at kEntries
// keeps page arithmetic within the slot table.
int32_t CDlgSkill::getCapacity() const {
    int32_t extra = DlgBuffer::vipValue(kVipExtraSlotsEntry);
    if (extra < 0) extra = 0;
    const int32_t capacity = kBaseCapacity + extra;
    return capacity < kEntries ? capacity : kEntries;
}

// Rounds up, so a partly filled last page still counts.
int32_t CDlgSkill::getPageCount() const { return (getCapacity() + kPerPage - 1) / kPerPage; }

// Pages before the last are full and the last one holds the remainder: with 10 per page and a
// capacity of 24, pages 0 and 1 have 10 slots and page 2 has 4. The first page counts as full even
// if the capacity is smaller.
int32_t CDlgSkill::getSlotsOnPage(int32_t page) const {
    const int32_t pages = getPageCount();
    if (page < 0 || page >= pages) return 0;
    if (page < pages - 1 || page == 0) return kPerPage;
    return getCapacity() - kPerPage * page;
}

// The position is relative to the page now on display, not a slot number, so the same position
// gives another skill after paging. The entry is copied, and out stays untouched on failure.
bool CDlgSkill::getShownSkill(int32_t position, ActionBarInfo& out) const {
    if (position < 0 || position >= kPerPage || shown_[size_t(position)] == nullptr) return false;
    out = *shown_[size_t(position)];
    return true;
}

// Tells which cell a widget is: 0 for left, 1 for right, -1 for anything else or while the dialog
// does not exist.
int32_t CDlgSkill::speedBarCell(const Widget* widget) {
    if (!IsCreated() || widget == nullptr) return -1;
    const CDlgSkill* page = GetInstance();
    if (widget == page->getLeftCell()) return 0;
    if (widget == page->getRightCell()) return 1;
    return -1;
}

bool CDlgSkill::speedBarEntry(int32_t argument, ActionBarInfo& entry) {
    return IsCreated() && GetInstance()->getShownSkill(argument, entry);
}

// ---- conditions ---------------------------------------------------------------------

bool CDlgSkill::canLearnSkill(uint16_t id, int32_t level, bool showHint) {
    // Lets each check show its hint and return false in one statement; without showHint the answer
    // is the same but silent.
    auto fail = [&](const char* key) {
        if (showHint) game::ShowHint(key);
        return false;
    };
    // Level 0 finds the skill at whatever level it was learned, so the branches below can compare
    // levels.
    const int32_t slot = findSkillSlot(id, 0);
    if (slot < 0) {
        // A skill not yet learned has to start at level 1 and needs a free place within the
        // capacity.
        if (level > 1) return fail("SKILL_NEED_LEARN_LOW");
        if (learnedCount_ >= getCapacity()) return fail("SKILL_ROOM_FULL");
    } else {
        const int32_t learned = entries_[size_t(slot)]._cSkillMaxLvl;
        // Levels are learned one at a time. With level 3 learned, a request for 3 or less is
        // already learned, 4 goes on to the next checks, and 5 is refused until 4 is learned.
        if (learned >= level) return fail("SKILL_ALREADY_LEARN");
        if (learned < level - 1) return fail("SKILL_NEED_LEARN_LOW");
    }
    // The range is checked before the cast, because 256 would otherwise wrap to 0 and look up the
    // wrong record.
    if (level < 0 || level > 255 || !tables_.hasSkillRecord(id, static_cast<uint8_t>(level)))
        return fail("SKILL_INFO_ERROR");
    const SkillInfoClient& info = GetSkillBaseInfo(id, static_cast<uint8_t>(level));
    CDlgItem* inventory = CDlgItem::GetInstance();
    // The record's own requirements go through the item dialog's testCondition, not the one of
    // this class. The first that fails ends the check.
    for (int32_t k = 0; k < tarrow::SkillInfo::kLearnLimits; ++k) {
        if (!inventory->testCondition(info.learnLimit[k], uint32_t(info.learnLimitPara[k].get()), showHint, 0, 1, 0,
                                      nullptr, nullptr))
            return false;
    }
    return true;
}

namespace {

// Reads SkillManager.SkillExtraLuaInfo[id] inside a protected call (a
// metamethod of the scripts' tables may raise an error): returns nothing
// when a level is no table, else (kind, value) for k = 1..3, nil where the
// pair is not two numbers.
int readExtraConditions(lua_State* L) {
    const lua_Integer id = luaL_checkinteger(L, 1);
    lua_getglobal(L, "SkillManager");
    if (!lua_istable(L, -1)) return 0;
    lua_getfield(L, -1, "SkillExtraLuaInfo");
    if (!lua_istable(L, -1)) return 0;
    lua_pushinteger(L, id);
    lua_gettable(L, -2);
    if (!lua_istable(L, -1)) return 0;
    // Remembered as an absolute index, because the pairs left on the stack by each turn would
    // shift a relative one.
    const int entry = lua_gettop(L);
    for (int k = 1; k <= 3; ++k) {
        lua_getfield(L, entry, ("condition" + std::to_string(k)).c_str());
        lua_getfield(L, entry, ("conditionvalue" + std::to_string(k)).c_str());
        // lua_type accepts real numbers only, whereas lua_isnumber would also take a string such
        // as "5". Replacing both values with nil keeps the pairs aligned, so pair 2 stays in its
        // place when pair 1 is missing.
        if (lua_type(L, -2) != LUA_TNUMBER || lua_type(L, -1) != LUA_TNUMBER) {
            lua_pop(L, 2);
            lua_pushnil(L);
            lua_pushnil(L);
        }
    }
    return 6;
}

}  // namespace

// Checks the up to three conditions the scripts attach to a skill; those present must all hold.
// With no Lua state, a failed script call or no entry for the skill, the answer is true, so
// missing script data does not block a skill. The level plays no part.
bool CDlgSkill::testConditionBySkillID(uint16_t id, uint8_t level, bool showHint, uint8_t phase, uint8_t actorKind,
                                       uint8_t targetKind, CClientCharBase* target, int32_t extra) {
    (void)level;
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    if (L == nullptr) return true;
    int32_t kinds[3] = {};
    int32_t values[3] = {};
    bool present[3] = {};
    {
        vexel::kernel::LuaStackGuard stack(L);
        lua_pushcfunction(L, &readExtraConditions);
        lua_pushinteger(L, id);
        // Asking for exactly 6 results makes Lua pad with nil, so the reader's early return of
        // nothing looks the same here as three absent conditions.
        if (lua_pcall(L, 1, 6, 0) != 0) {
            vexel::kernel::logLuaCallError(L, "CDlgSkill::testConditionBySkillID");
            return true;
        }
        // The results lie above base as kind, value, kind, value and so on: for k = 1 the kind is
        // at base + 3 and the value at base + 4.
        const int base = lua_gettop(L) - 6;
        for (int k = 0; k < 3; ++k) {
            // Testing the kind is enough, since the reader returns a pair either as two numbers or
            // as two nils.
            if (lua_type(L, base + 1 + 2 * k) != LUA_TNUMBER) continue;
            present[k] = true;
            // Going through 64 bits lets a script write an unsigned 32-bit number: 4294967295
            // becomes -1, while a direct conversion to int32_t would be out of range.
            kinds[k] = static_cast<int32_t>(static_cast<int64_t>(lua_tonumber(L, base + 1 + 2 * k)));
            values[k] = static_cast<int32_t>(static_cast<int64_t>(lua_tonumber(L, base + 2 + 2 * k)));
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (!present[k]) continue;
        if (!testCondition(static_cast<uint8_t>(kinds[k]), values[k], showHint, phase, actorKind, targetKind, target,
                           extra))
            return false;
    }
    return true;
}

// Decides one condition. Phase 1 tests just kinds 1 to 3 and passes the others; phase 2 does the
// reverse; any other phase tests every kind. Kind 30 is exempt and runs in each phase. Kinds
// without a case pass.
bool CDlgSkill::testCondition(uint8_t kind, int32_t value, bool showHint, uint8_t phase, uint8_t actorKind,
                              uint8_t targetKind, CClientCharBase* target, int32_t extra) {
    (void)extra;
    if (kind != 30) {
        const bool ownKind = kind >= 1 && kind <= 3;
        if (phase == 1 && !ownKind) return true;
        if (phase == 2 && ownKind) return true;
    }
    // Returns false so that it can end an || chain: the hint appears only when the comparison
    // before it has failed.
    auto hint = [&](const char* key) {
        if (showHint) game::ShowHintM(key, value);
        return false;
    };
    switch (kind) {
    case 1:
        // The HP must be at or below the value, not above it: with a value of 500, an actor at 600
        // HP fails. Actor kind 2 passes without a check, and kinds other than 1 and 2 fail.
        if (actorKind == 1) return playerHP() <= value || hint("STRING_SKILL_NEED_HP");
        return actorKind == 2;
    case 3:
        if (actorKind == 1 || actorKind == 2) {
            CBattle* battle = CBattle::current();
            // Outside a battle the round counts as 0, so any positive value fails there. A value
            // of 3 passes from round 3 on.
            const int32_t round = battle != nullptr ? battle->roundNumber() : 0;
            return round >= value || hint("STRING_SKILL_NEED_ROUND");
        }
        return true;
    case 4: {
        // A target is required even for target kind 0, although that kind then reads the player's
        // own HP instead of the target's.
        if (target == nullptr) {
            logError("[CDlgSkill::testCondition_Target_HP]: pTarget is NULL! \r\n");
            return false;
        }
        int32_t hp = 0;
        if (targetKind == 0)
            hp = playerHP();
        else if (targetKind == 1 || targetKind == 5)
            hp = target->getHP();
        else
            return true;
        return hp <= value || hint("STRING_SKILL_NEED_TARGETHP");
    }
    case 6:
        if (target == nullptr) {
            logError("[CDlgSkill::testCondition_Target_HP]: pTarget is NULL! \r\n");
            return false;
        }
        // The wanted value for each target kind is 1 for kind 1, 2 for kind 5 and 0 for kind 6.
        // Other target kinds pass whatever the value.
        if (targetKind == 1) return value == 1 || hint("STRING_SKILL_NEED_TYPE");
        if (targetKind == 5) return value == 2 || hint("STRING_SKILL_NEED_TYPE");
        if (targetKind == 6) return value == 0 || hint("STRING_SKILL_NEED_TYPE");
        return true;
    case 30: {
        // The quest scripts' check.
        const uint32_t values[4] = {static_cast<uint32_t>(value), showHint ? 1u : 0u, phase, actorKind};
        // The script's answer is final; the hint flag, phase and actor kind are handed on because
        // the phase filter above was skipped for this kind.
        return CQuestManage::GetInstance()->functionCLuaSkillDoCheck(values, targetKind, target);
    }
    default: return true;
    }
}

// ---- the page -----------------------------------------------------------------------

void CDlgSkill::refreshPage() {
    // Both cells are emptied and unlocked first, because showSlot adds only the filled positions
    // and sets locks anew from each entry's state.
    for (auto& cell : cells_) {
        if (!cell) continue;
        cell->clearItem();
        cell->unlockAll();
    }
    // These pointers lead into entries_, and null means nothing to show. The click handlers rely
    // on them, so they are rebuilt together with the widgets.
    shown_.fill(nullptr);
    // Every row is hidden first, so that empty slots and rows beyond a short last page stay blank;
    // showSlot turns the filled ones back on.
    for (int32_t k = 0; k < kPerPage; ++k) {
        show(names_[size_t(k)].get(), false);
        show(levels_[size_t(k)].get(), false);
        show(downs_[size_t(k)].get(), false);
        show(ups_[size_t(k)].get(), false);
    }
    // page_ counts from 0, the label from 1.
    if (pageLabel_) pageLabel_->setText(formatKey("PAGE_NUM", page_ + 1).c_str());
    if (prev_) prev_->setEnable(page_ != 0);
    if (next_) next_->setEnable(page_ + 1 != getPageCount());
    const int32_t slots = getSlotsOnPage(page_);
    for (int32_t k = 0; k < slots; ++k) {
        ActionBarInfo& entry = entries_[size_t(kPerPage * page_ + k)];
        if (entry._wSkillId != 0) shown_[size_t(k)] = &entry;
    }
    for (int32_t k = 0; k < kPerPage; ++k) showSlot(k);
}

// Draws one row from its entry and does nothing for an empty position. It can also run alone after
// a level change, without a full refreshPage.
void CDlgSkill::showSlot(int32_t k) {
    if (k < 0 || k >= kPerPage || shown_[size_t(k)] == nullptr) return;
    ActionBarInfo& entry = *shown_[size_t(k)];
    entry.Validate();
    const SkillInfoClient& info = GetSkillBaseInfo(entry._wSkillId, entry._cSkillLvl);
    // Positions alternate between the cells: k = 5 is item 2 of the right cell. cellPosition
    // reverses this, so the two must change together.
    if (GUI_cell* cell = cells_[size_t(k % 2)].get()) {
        entry.UpdateToCell(cell, k / 2);
        if (entry._nState != 0) cell->lock(k / 2, true);
    }
    char text[32];
    Widget* down = downs_[size_t(k)].get();
    Widget* up = ups_[size_t(k)].get();
    if (info.property & kPropertyFixedLevel) {
        std::snprintf(text, sizeof text, "%d", int(entry._cSkillMaxLvl));
        show(down, false);
        show(up, false);
    } else {
        // Chosen level over learned level. An arrow shows only if a step that way is possible:
        // "2/5" has both, "1/5" has no down arrow and "5/5" no up arrow.
        std::snprintf(text, sizeof text, "%d/%d", int(entry._cSkillLvl), int(entry._cSkillMaxLvl));
        show(up, entry._cSkillLvl < entry._cSkillMaxLvl);
        show(down, entry._cSkillLvl > 1);
    }
    if (Widget* level = levels_[size_t(k)].get()) {
        level->setText(text);
        level->setShow(true);
    }
    if (Widget* name = names_[size_t(k)].get()) {
        name->setText(info._sName);
        name->setShow(true);
    }
}

// Sizes the two cells for the current page. On a short last page the left cell takes the odd slot,
// so 7 slots become 4 left and 3 right, which matches the even-left order of showSlot.
void CDlgSkill::updateCellRows() {
    int32_t left = kPerPage / 2, right = kPerPage / 2;
    if (page_ != 0 && page_ == getPageCount() - 1) {
        const int32_t n = getSlotsOnPage(page_);
        left = (n + 1) / 2;
        right = n / 2;
    }
    if (cells_[0]) {
        cells_[0]->setCount(left);
        cells_[0]->updateItems();
    }
    if (cells_[1]) {
        cells_[1]->setCount(right);
        cells_[1]->updateItems();
    }
}

// Ends with refreshPage so that shown_ no longer points at entries that have just been emptied.
void CDlgSkill::clearAll() {
    for (ActionBarInfo& entry : entries_) std::memset(&entry, 0, sizeof entry);
    for (auto& enchant : enchants_) enchant = {0, 0};
    learnedCount_ = 0;
    refreshPage();
}

// Opening starts at the first page again, with the rows sized before they are filled. Closing also
// hides the skill trees, which are opened from here.
void CDlgSkill::Show(bool on, bool playSound) {
    if (on) {
        showTabOnAllPages(-1, true);
        page_ = 0;
        updateCellRows();
        refreshPage();
    } else {
        CDlgSkillTreeBase::hideAll();
    }
    CDlgBase::Show(on, playSound);
}

// Turns a cell's item index into a page position: item 3 of the right cell is 2 * 3 + 1 = 7. Gives
// -1 for another widget, a negative index or a position past the page.
int32_t CDlgSkill::cellPosition(const Widget* sender, int32_t datum) const {
    if (datum < 0 || sender == nullptr) return -1;
    for (int32_t side = 0; side < 2; ++side)
        if (cells_[size_t(side)] && cells_[size_t(side)].get() == sender) {
            const int32_t position = 2 * datum + side;
            return position < kPerPage ? position : -1;
        }
    return -1;
}

void CDlgSkill::useEntry(ActionBarInfo* entry) {
    if (entry != nullptr) entry->Use();
}

// The skill id travels inside the pointer-sized callback value. The record is 6 bytes: the request
// number with its low byte first, then the id as 4 bytes.
void CDlgSkill::sendForget(void* value) {
    const auto id = static_cast<uint32_t>(reinterpret_cast<intptr_t>(value));
    uint8_t record[6] = {uint8_t(kForgetRequest & 0xFF), uint8_t(kForgetRequest >> 8)};
    std::memcpy(record + 2, &id, 4);
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
}

// The base class sees each event first and can consume it. Paging and the skill tree button report
// kDlgNotHandled even after acting, while the level arrows and left clicks on a cell report
// kDlgHandled.
int32_t CDlgSkill::ProcessMsg(const GuiQueuedEvent& event) {
    if (CDlgRoleBase::ProcessMsg(event) == kDlgHandled) return kDlgHandled;
    const Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    const bool onCell = (cells_[0] && cells_[0].get() == sender) || (cells_[1] && cells_[1].get() == sender);
    switch (event.Type) {
    case vexel::engine::GUIEVENT_MOUSECLICK: {
        if (prev_ && sender == prev_.get()) {
            if (page_ > 0) {
                --page_;
                updateCellRows();
                refreshPage();
            }
            return kDlgNotHandled;
        }
        if (next_ && sender == next_.get()) {
            if (page_ + 1 < getPageCount()) {
                ++page_;
                updateCellRows();
                refreshPage();
            }
            return kDlgNotHandled;
        }
        if (skillTree_ && sender == skillTree_.get()) {
            const int32_t job = CDlgEquip::GetInstance()->getPlayerData()->cJob;
            // Toggles the tree of the player's job; a job without a tree does nothing.
            if (CDlgSkillTreeBase* tree = CDlgSkillTreeBase::pageOfJob(job)) tree->Show(!tree->IsShow(), true);
            return kDlgNotHandled;
        }
        // The arrows change just the chosen level in the local entry; nothing is sent. The next
        // skill list, or learning into that slot, sets it back to the learned maximum.
        for (int32_t k = 0; k < kPerPage; ++k) {
            ActionBarInfo* entry = shown_[size_t(k)];
            if (downs_[size_t(k)] && sender == downs_[size_t(k)].get()) {
                if (entry != nullptr && entry->_cSkillLvl > 0) {
                    entry->_cSkillLvl = uint8_t(entry->_cSkillLvl - 1);
                    showSlot(k);
                }
                return kDlgHandled;
            }
            if (ups_[size_t(k)] && sender == ups_[size_t(k)].get()) {
                if (entry != nullptr && entry->_cSkillLvl < entry->_cSkillMaxLvl) {
                    entry->_cSkillLvl = uint8_t(entry->_cSkillLvl + 1);
                    showSlot(k);
                }
                return kDlgHandled;
            }
        }
        if (!onCell) return kDlgNotHandled;
        const int32_t position = cellPosition(sender, event.Data1);
        ActionBarInfo* entry = position >= 0 ? shown_[size_t(position)] : nullptr;
        if (entry == nullptr) return kDlgHandled;
        CGame* game = worldGame();
        const int32_t operation = game != nullptr ? game->getMouseOperation() : 0;
        // In this mouse mode the click picks the skill to enchant instead of using it: an item-use
        // packet goes out with the entry's slot number. It is refused during battle.
        if (operation == kMouseOpEnchantSkill) {
            CClientCharUser* user = worldUser();
            if (user != nullptr && user->getState() == kStateBattle) {
                game::ShowHint("SKILL_ADD_MAGIC_CANNOT_IN_BATTLING");
            } else {
                CDlgItem::GetInstance()->sendUseItemPacket(8, worldUser(), uint8_t(entry->_nIndex));
            }
            return kDlgHandled;
        }
        // Any other mouse mode is reported to the scripts first, and the skill is then used
        // whatever they do.
        if (game != nullptr) LuaControlMouseOperation(game, 1, kSkillDialogContext, operation, int32_t(entry->_nIndex));
        useEntry(entry);
        return kDlgHandled;
    }
    case vexel::engine::GUIEVENT_MOUSERIGHTCLICK: {
        // A right click uses the skill directly, bypassing the mouse modes. An empty position is
        // left unhandled, unlike with a left click.
        const int32_t position = onCell ? cellPosition(sender, event.Data1) : -1;
        if (position < 0 || shown_[size_t(position)] == nullptr) return kDlgNotHandled;
        useEntry(shown_[size_t(position)]);
        return kDlgHandled;
    }
    case vexel::engine::GUIEVENT_DESTROYDATA: {
        if (!onCell) return kDlgNotHandled;
        // This event carries the item index in Data2, whereas the clicks carry it in Data1.
        const int32_t position = cellPosition(sender, event.Data2);
        ActionBarInfo* entry = position >= 0 ? shown_[size_t(position)] : nullptr;
        if (entry != nullptr) {
            // The callback gets the id by value, so it still names the right skill if the slot
            // changes while the box is open. The entry itself is not removed here; confirming just
            // sends the request.
            vexel::engine::CMsgBox::MsgBox(
                g_StringRes.GetString("DEL_SKILL_CONFIRM"), "", 3,
                [](intptr_t value) { sendForget(reinterpret_cast<void*>(value)); }, intptr_t(entry->_wSkillId.get()),
                nullptr, 0, false, 0);
        }
        return kDlgHandled;
    }
    default: return kDlgNotHandled;
    }
}

// Maps the hovered item to a position as cellPosition does. An empty position gives false, so no
// tooltip is built for it.
bool CDlgSkill::createPromptInfo(Widget* widget, vexel::engine::GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    for (int32_t side = 0; side < 2; ++side) {
        const int32_t item = game::hoveredItemIndex(cells_[size_t(side)].get(), widget);
        if (item < 0) continue;
        const int32_t position = 2 * item + side;
        if (position >= kPerPage) return false;
        prompt._Rect = widget->getScreenRect();
        ActionBarInfo* entry = shown_[size_t(position)];
        return entry != nullptr && entry->Prompt(prompt);
    }
    return false;
}

// ---- messages -------------------------------------------------------------------------

int32_t CDlgSkill::onA2CSkillList(const uint8_t* message, uint32_t length) {
    // The header is 4 bytes with the skill count at offset 2; count SkillData records follow.
    if (message == nullptr || length < 4) {
        logError("[CDlgSkill::onA2CSkillList] record of %u bytes is short of its header\r\n", length);
        return -1;
    }
    uint16_t count = 0;
    std::memcpy(&count, message + 2, 2);
    // The earlier length test keeps length - 4 from wrapping around. Checking the full size before
    // clearAll means a short record leaves the present skills as they are.
    if (length - 4 < uint32_t(count) * sizeof(tarrow::SkillData)) {
        logError("[CDlgSkill::onA2CSkillList] %u skills need %u bytes, the record holds %u\r\n", unsigned(count),
                 unsigned(count * sizeof(tarrow::SkillData)), length - 4);
        return -1;
    }
    clearAll();
    learnedCount_ = count;
    for (uint32_t i = 0; i < count; ++i) {
        tarrow::SkillData data;
        // Copied out because a record inside the byte buffer need not be aligned for direct
        // access.
        std::memcpy(&data, message + 4 + i * sizeof data, sizeof data);
        ActionBarInfo& entry = entries_[data._cPos];
        entry._cType = ActionBarInfo::kSkill;
        entry._nIndex = int32_t(data._cPos);
        entry._wSkillId = data._wSkillID;
        entry._cSkillMaxLvl = data._cLevel;
        // The chosen level starts at the learned maximum; the player can lower it with the arrows.
        entry._cSkillLvl = data._cLevel;
        enchants_[data._cPos] = {data._wEnchantSkillID, data._wRate};
    }
    refreshPage();
    if (CDlgSpeedBar::IsCreated()) CDlgSpeedBar::RefreshAll();
    return 0;
}

int32_t CDlgSkill::onA2CSkillLearn(const uint8_t* message, uint32_t length) {
    // Layout after the 2-byte header: slot at offset 2, skill id at 3 and 4, level at 5.
    if (message == nullptr || length < 6) {
        logError("[CDlgSkill::onA2CSkillLearn] record of %u bytes, 6 expected\r\n", length);
        return -1;
    }
    const uint8_t slot = message[2];
    uint16_t id = 0;
    std::memcpy(&id, message + 3, 2);
    const uint8_t level = message[5];
    ActionBarInfo& entry = entries_[slot];
    // Must run before the id is written: an empty slot means a new skill, while a level-up of a
    // filled slot leaves the count alone.
    if (entry._wSkillId == 0) ++learnedCount_;
    entry._cType = ActionBarInfo::kSkill;
    entry._nIndex = int32_t(slot);
    entry._wSkillId = id;
    entry._cSkillMaxLvl = level;
    entry._cSkillLvl = level;
    const SkillInfoClient& info = GetSkillBaseInfo(id, level);
    // Level 1 is announced as a new skill, any higher level as a level-up.
    if (level == 1)
        game::ShowHintM("SKILL_LEARN", static_cast<const char*>(info._sName));
    else
        game::ShowHintM("SKILL_LEVELUP", static_cast<const char*>(info._sName), int32_t(info._cLevel));
    refreshPage();
    if (CGame* game = worldGame()) game->RefreshNPCMapDots(nullptr);
    // A teacher's list shows what the player may learn next.
    if (CDlgTeachSkills::IsShow()) CDlgTeachSkills::GetInstance()->refreshList(true);
    if (CDlgSpeedBar::IsCreated()) CDlgSpeedBar::RefreshAll();
    // The player's attribute display, whose values the skill may change.
    CDlgEquip::GetInstance()->refreshAll(true);
    // Posted last, so that the entry, the page and the speed bar are already updated when the
    // event goes out.
    vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kSkillLearnedEvent, id, level);
    return 0;
}

void CDlgSkill::refreshIfCreated() {
    if (IsCreated()) GetInstance()->refreshPage();
}

// Gives false and leaves out untouched if the table lacks the record, so callers are not handed
// the empty fallback.
bool CDlgSkill::skillText(uint16_t id, uint8_t level, SkillText& out) {
    if (!tables_.hasSkillRecord(id, level)) return false;
    const SkillInfoClient& info = GetSkillBaseInfo(id, level);
    out.name = info._sName;
    out.level = info._cLevel;
    for (int32_t k = 0; k < 3; ++k) {
        out.kind[k] = info.learnLimit[k];
        out.value[k] = info.learnLimitPara[k];
    }
    return true;
}

const char* CDlgSkill::skillName(uint16_t id) {
    tables_.hasSkillRecord(id, 0);  // reads the table when it is empty
    const auto& skills = tables_.skills();
    // The key holds the id above its low 16 bits, so searching from level 0 finds the lowest level
    // present. The id comparison rejects the next skill's record when this one has none.
    const auto it = skills.lower_bound(SkillTables::skillKey(id, 0));
    return it != skills.end() && (it->first >> 16) == id ? static_cast<const char*>(it->second._sName) : nullptr;
}

const char* CDlgSkill::buffName(uint16_t id) {
    const tarrow::BuffInfoClient& buff = GetBuffInfo(id);
    return buff._nID != 0u ? buff._sName.c_str() : nullptr;
}

bool CDlgSkill::skillRepeats(uint16_t id, uint8_t level) { return (GetSkillBaseInfo(id, level).property & 0x800) != 0; }

// Copies what the speed bar needs from the record. The structure is reset first so that a reused
// one keeps nothing from an earlier skill; on failure it is left alone.
bool CDlgSkill::speedBarSkill(uint16_t id, uint8_t level, game::SpeedBarSkill& out) {
    if (!tables_.hasSkillRecord(id, level)) return false;
    const SkillInfoClient& info = GetSkillBaseInfo(id, level);
    out = game::SpeedBarSkill{};
    // Passes on the passive bit alone; the other property bits are dropped.
    out.flags = static_cast<uint8_t>(info.property & 1);
    out.situation = info.needSituation;
    out.target = static_cast<uint8_t>(info._wNeedTarget);
    out.needItem = static_cast<uint32_t>(info._nUseItem.get());
    out.weaponMask = static_cast<uint32_t>(info.needWeapon.get());
    out.mpCost = info._wUseMP;
    out.rageCost = info._wUseRage;
    for (int32_t k = 0; k < 3; ++k) {
        out.effectKind[k] = static_cast<uint8_t>(info.func[k]);
        out.effectValue1[k] = info.valueX[k];
        out.effectValue2[k] = info.valueY[k];
    }
    out.icon = info.icon;
    return true;
}

namespace {
BattleStep toBattleStep(const SkillStage& stage) {
    BattleStep step;
    step.func = stage.func;
    step.para = stage.para;
    step.duration = stage.duration;
    step.resultTime = stage.result;
    step.limit = stage.limit;
    step.hitAction = stage.affectedAction;
    step.dieMode = stage.dieMode;
    for (const SkillEffect& effect : stage.effects)
        step.events.push_back(BattleStepEvent{effect.type, effect.pos, effect.start, effect.duration, effect.name});
    return step;
}
}  // namespace

// Builds the battle steps from the record's res field, with secondSet choosing which set of
// stages. The old steps are cleared first, so a reused structure does not gather steps from
// several skills.
bool CDlgSkill::battleSkillStages(uint16_t id, uint8_t level, bool secondSet, BattleSkillStages& out) {
    if (!tables_.hasSkillRecord(id, level)) return false;
    const SkillInfoClient& info = GetSkillBaseInfo(id, level);
    out.type = info._cType;
    out.name = info._sName;
    std::vector<SkillStage> stages;
    BuildSkillStages(info.res, stages, secondSet);
    out.steps.clear();
    for (const SkillStage& stage : stages) out.steps.push_back(toBattleStep(stage));
    return true;
}

// As in the other buff lookups, a record id of 0 means the buff was not found; out is then left
// unchanged.
bool CDlgSkill::battleBuffRecord(int32_t buffId, BattleBuffRecord& out) {
    const tarrow::BuffInfoClient& buff = GetBuffInfo(buffId);
    if (buff._nID == 0u) return false;
    out.position = buff._cType;
    for (uint32_t k = 0; k < tarrow::BuffInfo::kFuncs; ++k) out.effectKinds[k] = buff.func[k];
    out.startEffect = buff._sFx_Init;
    out.startPoint = buff._nFx_Init_Pos;
    out.holdEffect = buff._sFx_Hold;
    out.holdPoint = buff._nFx_Hold_Pos;
    out.sound = buff._sSound_Init;
    return true;
}

// Tests a learned slot against a target, showing hints. It passes phase 2 and actor kind 1, so
// conditions of kind 1 to 3 are skipped here. The level must fit a byte and have a record, but it
// is not compared with the learned maximum.
bool CDlgSkill::usableOn(int32_t slot, int32_t level, uint8_t targetKind, CClientCharBase* target) {
    const ActionBarInfo* entry = getSkill(slot);
    if (entry == nullptr || entry->_wSkillId == 0 || level < 0 || level > 0xFF) return false;
    const uint16_t id = entry->_wSkillId;
    if (!tables_.hasSkillRecord(id, static_cast<uint8_t>(level))) return false;
    return testConditionBySkillID(id, static_cast<uint8_t>(level), true, 2, 1, targetKind, target, 0);
}
