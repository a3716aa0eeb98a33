// The profession page and the store of the player's professions: the
// list, its queries and updates, the server's list messages, the rows and
// the forget request.
#include "game/dialogs/items/DlgDisenchant.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/data/HintFormat.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMap.h"
#include "game/world/RecordFields.h"
#include "game/world/WorldScript.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/progression/crafting/DlgManufacture.h"
#include "game/dialogs/progression/crafting/DlgRecipe.h"
#include "game/dialogs/progression/crafting/ProfessionDB.h"
#include "game/dialogs/progression/skills/DlgTeach.h"
#include "kernel/runtime/Log.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/Wire.h"

using vexel::engine::GuiQueuedEvent;
using vexel::engine::kDlgHandled;
using vexel::engine::kDlgNotHandled;
using vexel::kernel::logError;
using vexel::kernel::logInfo;

namespace {

constexpr int32_t kScriptEventProfession = 4;
// The sizes count from the start of the message, so the two id bytes are included and the first
// field after them sits at offset 2.
constexpr uint32_t kListHead = 4;     // id, count
constexpr uint32_t kRemoveBytes = 4;  // id, type
constexpr uint32_t kMsgBoxOkCancel = 2;

void refreshMapDots() { game::maps::refreshNpcDots(); }

// Bars come from the layout and may be unbound, so a null bar is skipped. The reference parameter
// fixes the colour at exactly four components.
void colourBar(vexel::engine::GUI_progressbar* bar, const int32_t (&c)[4]) {
    if (bar != nullptr) bar->setColor(c[0], c[1], c[2], c[3]);
}

std::string professionName(uint16_t type) { return StringRes::getProfessionName(type); }

// Copies the record out because a message gives no alignment guarantee for reading it in place. It
// reads sizeof record bytes unchecked, so the caller must test the message length first.
tarrow::Profession recordAt(const uint8_t* bytes) {
    tarrow::Profession record;
    std::memcpy(static_cast<void*>(&record), bytes, sizeof record);
    return record;
}

}  // namespace

bool CDlgProfession::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("profession.xml").c_str(), show, modal, false);
}

void CDlgProfession::onInitDlg() {
    bindTabs("profession.checkbox.%d", kPageProfession);
    for (int32_t tab : {3, 2})
        if (auto* box = getTab(tab)) box->setShow(false);
    char name[64];
    // Row i uses the controls whose names end in i, for example "profession.lv2" for row 2. The
    // rest of the class relies on row i showing list_[i].
    for (int32_t i = 0; i < kMaxProfessions; ++i) {
        std::snprintf(name, sizeof name, "profession.label.name%d", i);
        names_[size_t(i)] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "profession.lvls%d", i);
        levelCaptions_[size_t(i)] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "profession.lv%d", i);
        levels_[size_t(i)] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "profession.button.forget%d", i);
        forgets_[size_t(i)] = GetDlgCtrl(name);
    }
    for (int32_t i = 0; i < kMaxProfessions; ++i) {
        std::snprintf(name, sizeof name, "profession.bar%d", i);
        game::bindControl(*this, name, bars_[size_t(i)]);
        colourBar(bars_[size_t(i)].get(), kBarColour);
    }
    game::bindControl(*this, "profession.edit.desc", desc_);
    if (desc_) desc_->setAutoScroll(false);
    open_ = GetDlgCtrl("profession.button.open");
    if (open_) open_->setEnable(false);
    // Comes after the binding because it hides the bound controls. The rows stay hidden until a
    // refresh fills them.
    clearRows();
    vexel::engine::CDlgMgr::getInstance()->registerDlg(this);
}

// ---- the list ----------------------------------------------------------------------------

int32_t CDlgProfession::indexOf(uint16_t type) const {
    int32_t low = 0, high = count_ - 1;
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        const uint16_t held = list_[size_t(middle)].type;
        if (held == type) return middle;
        if (held < type)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

// The pointer refers to a slot of list_, not to a copy. A later insert or remove can shift another
// record into that slot, so don't keep it across list changes.
const tarrow::Profession* CDlgProfession::getProfession(uint16_t type) const {
    const int32_t index = indexOf(type);
    return index >= 0 ? &list_[size_t(index)] : nullptr;
}

tarrow::Profession* CDlgProfession::find(uint16_t type) {
    const int32_t index = indexOf(type);
    return index >= 0 ? &list_[size_t(index)] : nullptr;
}

// Keeps the list sorted and free of duplicate types: a type already held is overwritten in its
// slot, which works even when the list is full. A new type is refused with false once
// kMaxProfessions records are held.
bool CDlgProfession::insert(const tarrow::Profession& record) {
    if (tarrow::Profession* held = find(record.type)) {
        *held = record;
        return true;
    }
    if (count_ >= kMaxProfessions) return false;
    // Shifts larger types up one slot until the gap is in the right place. Inserting 7 into 2, 5,
    // 9 moves 9 to slot 3, stops at 5 and stores 7 in slot 2.
    int32_t at = count_;
    while (at > 0 && list_[size_t(at - 1)].type > record.type.get()) {
        list_[size_t(at)] = list_[size_t(at - 1)];
        --at;
    }
    list_[size_t(at)] = record;
    ++count_;
    return true;
}

bool CDlgProfession::remove(uint16_t type) {
    const int32_t index = indexOf(type);
    if (index < 0) return false;
    // Closes the gap by moving later records down, which keeps the sort order that indexOf needs.
    // The bound i + 1 < count_ stops the copy at the last held record.
    for (int32_t i = index; i + 1 < count_; ++i) list_[size_t(i)] = list_[size_t(i + 1)];
    --count_;
    // count_ has already dropped, so this index is the old last slot, whose record is now either a
    // duplicate or the one removed.
    std::memset(static_cast<void*>(&list_[size_t(count_)]), 0, sizeof(tarrow::Profession));
    return true;
}

void CDlgProfession::clearList() {
    count_ = 0;
    for (tarrow::Profession& record : list_) std::memset(static_cast<void*>(&record), 0, sizeof record);
}

// ---- queries ------------------------------------------------------------------------------

uint32_t CDlgProfession::getExp(uint16_t type) const {
    const tarrow::Profession* record = getProfession(type);
    return record != nullptr ? record->nExp.get() : 0;
}

uint32_t CDlgProfession::getExpLimit(uint16_t type) const {
    const tarrow::Profession* record = getProfession(type);
    return record != nullptr ? record->nExpUpperLimit.get() : 0;
}

// The return value separates an absent profession from a sub type of 0. On false the output is
// left untouched.
bool CDlgProfession::getSubType(uint16_t type, uint32_t* out) const {
    const tarrow::Profession* record = getProfession(type);
    if (out == nullptr || record == nullptr) return false;
    *out = record->nSubType;
    return true;
}

// A profession the player lacks fails the test even for a value of 0.
bool CDlgProfession::isExpEnough(uint16_t type, uint32_t value) const {
    const tarrow::Profession* record = getProfession(type);
    return record != nullptr && record->nExp.get() >= value;
}

bool CDlgProfession::isRecipeLearned(uint16_t type, uint32_t recipeId) const {
    const tarrow::Profession* record = getProfession(type);
    return record != nullptr && record->isRecipeLearned(recipeId);
}

namespace {
// The level follows from the experience limit, not from the experience earned, and gathering and
// making types convert it with different tables. A type that is neither gives level 0.
int32_t levelOf(const tarrow::Profession& record, uint32_t limit) {
    if (record.isGatherType()) return tarrow::Profession::expUppLimit2LevelGather(int32_t(limit));
    if (record.isMakeType()) return tarrow::Profession::expUppLimit2LevelManufacture(int32_t(limit));
    return 0;
}
}  // namespace

int32_t CDlgProfession::getProfessionLevel(uint16_t type) const {
    const tarrow::Profession* record = getProfession(type);
    return record != nullptr ? levelOf(*record, record->nExpUpperLimit) : 0;
}

// Takes the wider type that recipe data carries. The range test comes before the cast, since 65537
// would otherwise be cut down to type 1 and match the wrong profession.
bool CDlgProfession::isRecipeLearnedOf(uint32_t type, uint32_t recipeId) const {
    return type <= 0xFFFF && isRecipeLearned(uint16_t(type), recipeId);
}

// Compares the ceiling, not the current experience. The separate hasProfession test matters for a
// limit of 0, which an absent profession would otherwise pass.
bool CDlgProfession::hasExpLimit(uint32_t type, uint32_t limit) const {
    return type <= 0xFFFF && hasProfession(uint16_t(type)) && getExpLimit(uint16_t(type)) >= limit;
}

int32_t CDlgProfession::getLevelOf(uint32_t type) const {
    return type <= 0xFFFF ? getProfessionLevel(uint16_t(type)) : 0;
}

// The NPC type number is used directly as the profession type, so this succeeds just when the
// player holds a profession of that number. professionType is written only on success.
bool CDlgProfession::professionOfNpc(int32_t npcType, uint16_t& professionType) const {
    if (npcType < 0 || npcType > 0xFFFF || !hasProfession(uint16_t(npcType))) return false;
    professionType = uint16_t(npcType);
    return true;
}

// Fills the first count_ entries, in ascending order, and leaves the rest of the array as it was;
// the caller must use the returned count.
int32_t CDlgProfession::listTypes(int32_t out[kMaxProfessions]) const {
    for (int32_t i = 0; i < count_; ++i) out[i] = list_[size_t(i)].type;
    return count_;
}

bool CDlgProfession::isMaSkillExist(uint16_t, int32_t subId) const {
    logError("[CDlgProfession::isMaSkillExist]: \xD7\xD3ID=%d\xB2\xBB\xBA\xCF\xB7\xA8,\xD6\xBB\xD3\xD0=1\xBB\xF2\xD5"
             "\xDF=2\xB2\xC5\xD0\xD0\r\n",
             subId);
    return false;
}

// ---- rows -----------------------------------------------------------------------------------

void CDlgProfession::clearRows() {
    for (int32_t i = 0; i < kMaxProfessions; ++i) {
        for (vexel::engine::Widget* w : {static_cast<vexel::engine::Widget*>(bars_[size_t(i)].get()),
                                         names_[size_t(i)].get(), levelCaptions_[size_t(i)].get(),
                                         levels_[size_t(i)].get(), forgets_[size_t(i)].get()})
            if (w != nullptr) w->setShow(false);
    }
    if (desc_) desc_->clear();
    if (open_) open_->setEnable(false);
    shownRows_ = 0;
}

// Appends the record at row shownRows_. Rows match list indexes only because refresh clears them
// first and then passes the records in list order; setExp, onBarClick and the forget buttons
// depend on that match.
void CDlgProfession::showRecord(const tarrow::Profession& record) {
    const size_t r = size_t(shownRows_);
    if (r >= size_t(kMaxProfessions)) return;
    if (forgets_[r]) forgets_[r]->setShow(true);
    if (auto* bar = bars_[r].get()) {
        bar->setShow(true);
        bar->setMax(int32_t(record.nExpUpperLimit.get()));
        bar->setPos(int32_t(record.nExp.get()));
        bar->setCaption("%d/%d", int32_t(record.nExp.get()), int32_t(record.nExpUpperLimit.get()));
    }
    if (names_[r]) {
        names_[r]->setText(professionName(record.type).c_str());
        names_[r]->setShow(true);
    }
    if (levels_[r]) {
        levels_[r]->setCaption("%d", levelOf(record, record.nExpUpperLimit));
        levels_[r]->setShow(true);
    }
    if (levelCaptions_[r]) levelCaptions_[r]->setShow(true);
    ++shownRows_;
}

// Must follow a change to which records are held, since insertion or removal shifts the indexes
// and so the meaning of each row. The profession tab is offered while at least one record remains.
void CDlgProfession::refresh() {
    clearRows();
    for (int32_t i = 0; i < count_; ++i) showRecord(list_[size_t(i)]);
    showTabOnAllPages(kPageProfession, count_ > 0);
}

// Drops the selection as well, so no old row index survives into the next list.
void CDlgProfession::reset() {
    clearRows();
    clearList();
    selected_ = -1;
}

void CDlgProfession::onBarClick(int32_t row) {
    selected_ = row;
    // Hidden rows still have bars, so the index is checked against the held records before list_
    // is read. The bad value stays in selected_, which is why the open button tests the range
    // again.
    if (row < 0 || row >= count_) {
        logError("[CDlgProfession::onBarClick]: \xC3\xBB\xD3\xD0\xB5\xDA%d\xB8\xF6\xBC\xBC\xC4\xDC\r\n", row);
        return;
    }
    // Restores the normal colour on the shown bars first, so that one bar at most carries the
    // pressed colour.
    for (int32_t i = 0; i < shownRows_; ++i) colourBar(bars_[size_t(i)].get(), kBarColour);
    colourBar(bars_[size_t(row)].get(), kPressedColour);
    const tarrow::Profession& record = list_[size_t(row)];
    if (desc_) {
        desc_->clear();
        desc_->addLineA(StringRes::getProfessionDesc(record.type), true, nullptr, 255, 255, 255);
    }
    // Opening leads to the recipe book, which applies to making professions; for a gathering
    // profession the button stays disabled.
    if (open_) open_->setEnable(record.isMakeType());
}

// ---- updates ----------------------------------------------------------------------------------

namespace {
void logAbsent(uint16_t type) {
    logError("[Profession::setExpLimit]: ID=%d\xD7\xA8\xD2\xB5\xBC\xBC\xC4\xDC\xB2\xBB\xB4\xE6\xD4\xDA\r\n", int32_t(type));
}
}  // namespace

// Stores the new total, updates the row in place and then reports the change. The list index
// doubles as the row index, so no full refresh is needed. An absent type is logged and gives
// false.
bool CDlgProfession::setExp(uint16_t type, uint32_t exp) {
    const int32_t index = indexOf(type);
    if (index < 0) {
        logAbsent(type);
        return false;
    }
    tarrow::Profession& record = list_[size_t(index)];
    const uint32_t old = record.nExp;
    // The unsigned difference cast to signed keeps a loss negative: from 120 to 100 it gives -20.
    // It has to be taken before the record is overwritten.
    const int32_t gain = int32_t(exp - old);
    record.nExp = exp;
    if (auto* bar = bars_[size_t(index)].get()) {
        bar->setCaption("%d/%d", int32_t(exp), int32_t(record.nExpUpperLimit.get()));
        bar->setMax(int32_t(record.nExpUpperLimit.get()));
        bar->setPos(int32_t(exp));
    }
    const int32_t level = levelOf(record, record.nExpUpperLimit);
    // Limit hints concern levels below 10 that isUncappedLevel does not exempt. The level depends
    // on the limit, so gaining experience alone does not change this result.
    const bool hintDue = level < 10 && !tarrow::Profession::isUncappedLevel(level);
    const std::string name = professionName(type);
    if (hintDue) {
        // Runs on each update at such a level, whether or not the limit is reached. The returned 2
        // is the number of arguments pushed: name, then level.
        game::world::callScript("CDlgProfession::setExp", "CallBack", "professionLimitHint", [&](lua_State* L) {
            lua_pushstring(L, name.c_str());
            lua_pushinteger(L, level);
            return 2;
        });
    }
    if (levels_[size_t(index)]) levels_[size_t(index)]->setCaption("%d", level);
    // Nothing is announced when the old value was 0 or the value did not change. Going from 0 to
    // 50 is silent, while 50 to 60 reports a gain of 10.
    if (old != 0 && exp != old) game::ShowHintM("STRING_PROFESSION_ADDEXP", name.c_str(), gain);
    // Tests for equality, so the hint appears when experience sits exactly on the limit: 300 of
    // 300 shows it, 299 does not.
    if (hintDue && record.nExp.get() == record.nExpUpperLimit.get()) game::ShowHint("STRING_PROFESSION_LIMIT");
    return true;
}

// Raises or lowers the ceiling, from which the level is also derived. Experience is left alone,
// and the bar gets the new maximum with the old position.
bool CDlgProfession::setExpLimit(uint16_t type, uint32_t limit) {
    const int32_t index = indexOf(type);
    if (index < 0) {
        logAbsent(type);
        return false;
    }
    tarrow::Profession& record = list_[size_t(index)];
    record.nExpUpperLimit = limit;
    const std::string name = professionName(type);
    if (auto* bar = bars_[size_t(index)].get()) {
        bar->setCaption("%s:%d/%d", name.c_str(), int32_t(record.nExp.get()), int32_t(limit));
        bar->setMax(int32_t(limit));
        bar->setPos(int32_t(record.nExp.get()));
    }
    // The limit is already stored here, so the result is still true; a type that is neither
    // gathering nor making merely has no level to announce.
    if (!record.isGatherType() && !record.isMakeType()) {
        logError("[CDlgProfession::setExpLimit]: profession(type: %d) type error! \r\n", int32_t(type));
        return true;
    }
    game::ShowHintM("STRING_PROFESSION_ADDEXPLIMIT", name.c_str(), levelOf(record, limit));
    return true;
}

bool CDlgProfession::setSubType(uint16_t type, uint32_t value) {
    tarrow::Profession* record = find(type);
    if (record == nullptr) {
        logAbsent(type);
        return false;
    }
    record->nSubType = value;
    return true;
}

// Numeric entry point to the three setters: 0 experience, 1 limit, 2 sub type. Other selectors are
// ignored, and the setters' failure results are not passed on.
void CDlgProfession::setValue(int32_t which, uint16_t type, int32_t value) {
    switch (which) {
        case 0: setExp(type, uint32_t(value)); break;
        case 1: setExpLimit(type, uint32_t(value)); break;
        case 2: setSubType(type, uint32_t(value)); break;
        default: break;
    }
}

void CDlgProfession::learnRecipe(uint16_t type, uint16_t recipeId) {
    addRecipe(type, recipeId);
    // The teaching list is rebuilt after the recipe is marked, so that it reads the new learned
    // state.
    if (CDlgTeachRecipes::IsShow()) CDlgTeachRecipes::GetInstance()->refreshList(true);
}

bool CDlgProfession::addRecipe(uint16_t type, uint32_t recipeId) {
    tarrow::Profession* record = find(type);
    if (record == nullptr) return false;
    // The record holds recipe ids 1..360; a larger id would write past its
    // twelve words.
    if (!record->setRecipeLearned(recipeId)) {
        logError("[CDlgProfession::addRecipe]: recipe %u of profession %d is outside 1..%d, ignored\r\n", recipeId,
                 int32_t(type), tarrow::Profession::kMaxRecipeId);
        return false;
    }
    // The open book is redrawn only if the recipe lies on the page in view. Positions count from 0
    // while recipe ids count from 1, so recipe 1 is looked up as position 0.
    if (CDlgRecipe::IsShow()) {
        CDlgRecipe* book = CDlgRecipe::GetInstance();
        int32_t tab = 0, page = 0, cell = 0;
        if (book->getProfessionType() == type && book->getRecipePos(int32_t(recipeId) - 1, &tab, &page, &cell) &&
            tab == book->getCurrentTab() && page == book->getCurrentPage())
            book->refresh(type, tab, page, true);
    }
    const ManufactureRecipeClient* recipe = ItemDBClient::getInstance().getRecipe(recipeId, type);
    // The recipe was marked as learned above, so false here means its data was not found for the
    // hint, not that the mark was undone.
    if (recipe == nullptr) {
        logError("[CDlgProfession::addRecipe]:\xBB\xF1\xB5\xC3\xC5\xE4\xB7\xBD\xD0\xC5\xCF\xA2\xB4\xED\xCE\xF3,"
                 "wProfessionType=%d wRecipeID=%d\r\n",
                 int32_t(type), int32_t(recipeId));
        return false;
    }
    game::ShowHintM("STRING_ADD_RECIPE", recipe->name.c_str());
    return true;
}

// ---- the server's list messages ------------------------------------------------------------

int32_t CDlgProfession::OnA2CProfessionList(const uint8_t* message, uint32_t length) {
    // Two length tests are needed: the first makes it valid to read the count at offset 2, the
    // second uses that count to cover all the records.
    if (game::records::refusedShort("CDlgProfession::OnA2CProfessionList", length, kListHead)) return -1;
    const uint32_t count = vexel::netio::getLE16(message + 2);
    if (game::records::refusedShort("CDlgProfession::OnA2CProfessionList", length, kListHead + count * kRecordBytes))
        return -1;
    clearRows();
    clearList();
    // Going through insert sorts the records whatever order the server sends, and a repeated type
    // overwrites the earlier one. Record i starts at 4 + i * kRecordBytes.
    for (uint32_t i = 0; i < count; ++i) insert(recordAt(message + kListHead + i * kRecordBytes));
    refresh();
    return 0;
}

int32_t CDlgProfession::OnA2CAddProfession(const uint8_t* message, uint32_t length) {
    if (game::records::refusedShort("CDlgProfession::OnA2CAddProfession", length, 2 + kRecordBytes)) return -1;
    const tarrow::Profession record = recordAt(message + 2);
    // If the type is already held, its record is replaced rather than added twice.
    insert(record);
    refresh();
    refreshMapDots();
    game::ShowHintM("STRING_PROFESSION_LEARN", professionName(record.type).c_str());
    vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kScriptEventProfession, record.type.get(), 1);
    return 0;
}

int32_t CDlgProfession::OnA2CRemoveProfession(const uint8_t* message, uint32_t length) {
    if (game::records::refusedShort("CDlgProfession::OnA2CRemoveProfession", length, kRemoveBytes)) return -1;
    const uint16_t type = vexel::netio::getLE16(message + 2);
    // Rows need redrawing only if a record was really removed. The map and recipe book steps below
    // run either way.
    if (remove(type)) refresh();
    refreshMapDots();
    // Moves the map on when its NPC filter is set to the profession just lost.
    if (CDlgSamllMap::IsCreated() && CDlgSamllMap::GetInstance()->getNpcFilter() == type)
        CDlgSamllMap::GetInstance()->NextNpcFilter();
    CDlgRecipe::Hide();
    return 0;
}

// ---- events -------------------------------------------------------------------------------------

void CDlgProfession::Show(bool show, bool playSound) {
    if (show) {
        // With no professions the request to open is ignored; hiding still goes through.
        if (count_ <= 0) return;
        showTabOnAllPages(-1, true);
    }
    CDlgBase::Show(show, playSound);
}

// The message box hands back the value given to it when it was opened. The dialog may be gone by
// the time the player answers, so its existence is checked first.
void CDlgProfession::forgetAnswer(intptr_t type) {
    if (CDlgProfession::IsCreated()) CDlgProfession::GetInstance()->onForgetConfirmed(uint16_t(type));
}

// Does not touch the list: it asks the server, and the record goes when OnA2CRemoveProfession
// arrives. The crafting and disenchant windows close first so that neither stays open on the
// profession being given up.
void CDlgProfession::onForgetConfirmed(uint16_t type) {
    game::world::callScript("[callbackPlayerForgetProfession]", "CallBack", "PlayerForgetProfession",
                            [&](lua_State* L) {
                                lua_pushinteger(L, type);
                                return 1;
                            });
    CDlgManufacture::Hide();
    if (CDlgDisenchant::IsShow()) CDlgDisenchant::GetInstance()->Show(false, true);
    // Both fields go out low byte first, whatever the machine's byte order. Type 258 (0x0102) is
    // sent as 02 01.
    uint8_t request[4] = {uint8_t(kForgetRequest & 0xFF), uint8_t(kForgetRequest >> 8), uint8_t(type & 0xFF),
                          uint8_t(type >> 8)};
    CClientNetIO_M::GetInstance().Send(request, sizeof request);
}

int32_t CDlgProfession::ProcessMsg(const GuiQueuedEvent& event) {
    // The base class sees the event first; whatever it handles goes no further.
    if (CDlgRoleBase::ProcessMsg(event) == kDlgHandled) return kDlgHandled;
    const vexel::engine::Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    if (event.Type == vexel::engine::GUIEVENT_MOUSECLICK) {
        if (game::isCloseButtonClick(*this, event)) {
            Show(false);
            return kDlgHandled;
        }
        if (open_ && sender == open_.get()) {
            // refresh leaves selected_ alone, so the index may be past the end of a list that has
            // since shrunk. Such a click is swallowed.
            if (selected_ < 0 || selected_ >= count_) return kDlgHandled;
            const tarrow::Profession& record = list_[size_t(selected_)];
            if (!record.isMakeType()) return kDlgHandled;
            const uint16_t type = record.type;
            CDlgRecipe* book = CDlgRecipe::GetInstance();
            // The button works as a toggle per profession: a book open on another type switches to
            // this one, a book open on this type closes, and a closed book is filled before it is
            // shown.
            if (CDlgRecipe::IsShow()) {
                if (book->getProfessionType() != type)
                    book->refresh(type, 0, 0, false);
                else
                    book->Show(false);
            } else {
                book->refresh(type, 0, 0, true);
                book->Show(true);
            }
            return kDlgHandled;
        }
        for (int32_t i = 0; i < kMaxProfessions; ++i) {
            if (!forgets_[size_t(i)] || sender != forgets_[size_t(i)].get()) continue;
            if (i >= count_) return kDlgNotHandled;
            const uint16_t type = list_[size_t(i)].type;
            const std::string name = professionName(type);
            const game::FormatArg args[] = {game::FormatArg(name)};
            std::string text;
            // If the text cannot be formatted, the question falls back to the bare profession
            // name, so the player still sees what would be forgotten.
            if (game::formatChecked(g_StringRes.GetString("STRING_PROFESSION_FORGET"), args, 512, text) !=
                game::FormatResult::Ok)
                text = name;
            // The box carries the type, not the row, because rows can shift while it waits for an
            // answer.
            vexel::engine::CMsgBox::MsgBox(text.c_str(), nullptr, kMsgBoxOkCancel, &CDlgProfession::forgetAnswer,
                                           intptr_t(type), nullptr, 0, false, 0);
            return kDlgHandled;
        }
        return kDlgNotHandled;
    }
    if (event.Type == vexel::engine::GUIEVENT_MOUSELEFTDOWN) {
        for (int32_t i = 0; i < kMaxProfessions; ++i)
            if (bars_[size_t(i)] && sender == bars_[size_t(i)].get() && bars_[size_t(i)]->isVisible()) {
                onBarClick(i);
                return kDlgHandled;
            }
    }
    return kDlgNotHandled;
}

// Checks in turn that the recipe exists, that it is not yet learned (if asked) and that the
// profession's limit reaches the recipe's requirement. The first failure decides which hint is
// shown; showHints false gives a silent query.
bool CDlgProfession::isCanRecipeLearn(uint32_t recipeId, uint32_t professionType, bool showHints, bool checkLearned) {
    const ManufactureRecipeClient* recipe = g_ItemDB->getRecipe(recipeId, professionType);
    if (recipe == nullptr) {
        logError("[ManufactureRecipeClient::isCanRecipeLearn]: the recipe(ID:%d, Type:%d) not find! \r\n",
                 int(recipeId & 0xffff), int(professionType & 0xffff));
        if (showHints) game::ShowHint("RECIPE_INFO_ERROR");
        return false;
    }
    CDlgProfession* professions = CDlgProfession::GetInstance();
    if (checkLearned) {
        if (professions->isRecipeLearnedOf(recipe->professionType, recipe->id)) {
            logInfo("[ManufactureRecipeClient::isCanRecipeLearn]: player already learn the recipe! \r\n");
            if (showHints) game::ShowHint("RECIPE_ALREADY_LEARN");
            return false;
        }
    }
    // The limit decides, not the experience earned: a recipe needing 200 can be learned at 50 of
    // 300, but not at 150 of 150. A missing profession fails here too and gives the same hint.
    if (professions->hasExpLimit(recipe->professionType, recipe->exp)) return true;
    if (showHints) game::ShowHint("STRING_NEED_PROFESSION");
    return false;
}
