/*
 * Turns an NPC's packed teaching offer into a list the player can browse and learn from. The
 * received bytes are copied into offers_, compositor() turns each usable offer into a row with a
 * state, and refreshList() fills the list box and shows the dialog. A row carries its place in the
 * offer, and that place, not the row number, is what study() sends. The base class drives
 * selection, filtering and colouring through virtual calls, while the recipe and skill classes
 * supply the data. refreshList() must clear before it rebuilds and rebuild before it selects.
 */
#include "game/dialogs/progression/skills/DlgTeach.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/controls/ScrollBar.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/data/HintFormat.h"
#include "game/data/ItemDB.h"
#include "game/data/ManufactureRecipe.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/runtime/Log.h"
#include "netio/Wire.h"

using vexel::engine::GUI_cell;
using vexel::engine::GuiQueuedEvent;
using vexel::engine::GuiRect;
using vexel::engine::kDlgHandled;
using vexel::engine::kDlgNotHandled;
using vexel::engine::Widget;
using vexel::kernel::logError;

namespace {

constexpr int32_t kRowHeight = 16;
constexpr size_t kTextCapacity = 512;

// A key's text formatted with its arguments; the bare text when they do
// not fit its conversions (logged).
std::string keyText(const char* key, std::initializer_list<game::FormatArg> args) {
    // The text behind the key is used as the format itself, so a changed string resource can stop
    // matching the arguments given in code. The caller still gets something to show in that case.
    const char* format = g_StringRes.GetString(key);
    std::string out;
    if (game::formatChecked(format, std::span<const game::FormatArg>(args.begin(), args.size()), kTextCapacity,
                            out) == game::FormatResult::Ok)
        return out;
    logError("[CDlgTeach] the text of \"%s\" does not take its arguments.\r\n", key);
    return format;
}

void setText(Widget* widget, const std::string& text) {
    if (widget != nullptr) widget->setText(text.c_str());
}

std::string playerName() {
    const tarrow::PlayerData* record = CDlgEquip::GetInstance()->getPlayerData();
    // The length is bounded by the array size, so a name that fills the whole field without a
    // terminating zero is still read correctly.
    return std::string(record->sName, strnlen(record->sName, sizeof record->sName));
}

void showIcon(GUI_cell* cell, int32_t iconId) {
    if (cell == nullptr) return;
    // The icon is a rectangle within a texture, so both the texture and its x, y, width and height
    // go to the cell.
    IconInfo& icon = g_IconRes.getIconInfo(iconId);
    cell->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, 0, false, 0);
}

// The row colours by state: selected, other.
constexpr int32_t kRowColours[3][2][4] = {
    {{200, 200, 200, 255}, {128, 128, 128, 255}},
    {{248, 241, 63, 255}, {89, 152, 0, 255}},
    {{255, 128, 0, 255}, {200, 0, 0, 255}},
};

// Only declared here; the two specialisations below do the work and are matched by their return
// type. Another Offer type would compile against this declaration but fail to link until it gets
// its own specialisation. Both copy the values out, so the caller's buffer need not outlive the
// call, and both give an empty list for null bytes or a count of zero or less. The buffer must
// hold count times size bytes.
template <class Offer>
std::vector<Offer> readOffers(const uint8_t* bytes, int32_t count, uint32_t size);

template <>
std::vector<CDlgTeachRecipes::Offer> readOffers(const uint8_t* bytes, int32_t count, uint32_t size) {
    std::vector<CDlgTeachRecipes::Offer> out;
    for (int32_t i = 0; bytes != nullptr && i < count; ++i) {
        const uint8_t* p = bytes + size_t(i) * size;
        // Fields are little-endian at fixed offsets: recipe at 0, type at 2, price at 4. They are
        // read byte by byte, so the buffer needs no alignment and the struct layout does not
        // matter.
        out.push_back({vexel::netio::getLE16(p), vexel::netio::getLE16(p + 2),
                       static_cast<int32_t>(vexel::netio::getLE32(p + 4))});
    }
    return out;
}

template <>
std::vector<CDlgTeachSkills::Offer> readOffers(const uint8_t* bytes, int32_t count, uint32_t size) {
    std::vector<CDlgTeachSkills::Offer> out;
    for (int32_t i = 0; bytes != nullptr && i < count; ++i) {
        const uint8_t* p = bytes + size_t(i) * size;
        // The packed record has no padding, so the price starts at offset 3. For example, the
        // bytes 05 01 03 E8 03 00 00 give skill 261, level 3 and price 1000.
        out.push_back({vexel::netio::getLE16(p), p[2], static_cast<int32_t>(vexel::netio::getLE32(p + 3))});
    }
    return out;
}

}  // namespace

// ---- the common base ---------------------------------------------------------------------

void CDlgTeach::bindTeachControls(const char* prefix, const char* cellName, const char* nameLabel,
                                  const char* noteBox) {
    // Controls that both layouts name alike are found by prefix, such as "soce_teachskills" plus
    // ".checkbox.all". The icon cell, name label and note box differ in their last part, so
    // callers pass those names in full. Later code tests the controls for null before using them.
    const std::string p(prefix);
    greeting_ = GetDlgCtrl((p + ".statictext.hello").c_str());
    game::bindControl(*this, (p + ".checkbox.all").c_str(), all_);
    game::bindControl(*this, (p + ".checkbox.can").c_str(), can_);
    game::bindControl(*this, (p + ".listbox.name").c_str(), list_);
    game::bindControl(*this, cellName, icon_);
    name_ = GetDlgCtrl(nameLabel);
    game::bindControl(*this, noteBox, note_);
    study_ = GetDlgCtrl((p + ".button.study").c_str());
    if (list_) {
        list_->setItemSize(list_->getRect().w, kRowHeight);
        list_->setSelectEnabled(true);
        // updateItemColor() paints the selected row itself, in a colour that depends on its state,
        // so the list's own selection colour is turned off.
        list_->setAutoSelectColor(false);
        list_->showScrollBar(true);
    }
    if (all_) all_->setChecked(true);
    if (can_) can_->setChecked(false);
    if (study_) study_->setEnable(false);
    vexel::engine::CDlgMgr::getInstance()->registerDlg(this);
}

void CDlgTeach::startOffer(const char* helloKey) {
    setText(greeting_.get(), keyText(helloKey, {game::FormatArg(playerName().c_str())}));
    if (all_) all_->setChecked(true);
    if (can_) can_->setChecked(false);
    // showAll_ is what compositor() filters by; the two check boxes only display it. All three
    // must change together, and before refreshList() runs.
    showAll_ = true;
    selected_ = -1;
    refreshList(false);
}

const CDlgTeach::ListEntry* CDlgTeach::selectedEntry() const {
    // Also covers a selection left beyond the end of a shorter list. The pointer returned goes
    // into entries_, so it must not be kept across a compositor() call, which empties and refills
    // that vector.
    if (selected_ < 0 || selected_ >= static_cast<int32_t>(entries_.size())) return nullptr;
    return &entries_[size_t(selected_)];
}

void CDlgTeach::refreshList(bool keep) {
    // Everything worth keeping is read first: clearListInfo() resets selected_ and compositor()
    // empties entries_, after which the old pointer would dangle. The teach index is copied
    // because it identifies the entry even when its row changes; -1 matches no row, since stored
    // indices are unsigned.
    const ListEntry* old = selectedEntry();
    const int32_t oldIndex = old != nullptr ? old->index : -1;
    const int32_t oldRow = selected_;
    vexel::engine::GUI_scrollbar* bar = list_ ? list_->getScrollBar() : nullptr;
    const int32_t scroll = bar != nullptr ? bar->getPosition() : 0;
    clearListInfo();
    compositor();
    int32_t noted = -1;
    char text[kRowText];
    for (size_t row = 0; row < entries_.size(); ++row) {
        std::memset(text, 0, sizeof text);
        getListItemText(entries_[row].index, text);
        // Zeroing the buffer and forcing the last byte to zero keeps the row text terminated
        // whatever the override wrote, with at most 127 characters shown.
        text[kRowText - 1] = '\0';
        if (list_) list_->addItem(text);
        if (entries_[row].index == oldIndex) noted = static_cast<int32_t>(row);
    }
    int32_t next = -1;
    if (keep) {
        if (bar != nullptr) {
            // The range is brought up to date before getMax() is read, so the old position is
            // clamped to what the new set of rows allows.
            list_->updateScrollRange();
            bar->setPosition(std::min(scroll, bar->getMax()), true, false);
        }
        // With the filter on, an entry just learned drops out and the one after it moves up into
        // its row. If row 1 of 4 disappears, oldRow is still 1 and now points at the former row 2.
        next = noted >= 0 ? noted : oldRow;
        // With show-all the learned entry stays, so the selection steps past it: row 2 of 5
        // becomes 3, while row 4 becomes 5 and is clamped back to 4. With nothing selected before,
        // -1 becomes 0, the first row. An empty list always ends at -1.
        if (showAll_) ++next;
        next = std::min(next, static_cast<int32_t>(entries_.size()) - 1);
    }
    // clearListInfo() has set selected_ to -1, so a valid row here is never mistaken for the
    // current one and its details are filled in again.
    selectListItem(next);
    Show(true, true);
}

void CDlgTeach::selectListItem(int32_t row) {
    if (row >= 0) {
        // Selecting the current row again changes nothing. Code that wants the details redrawn
        // must reset selected_ first, as clearListInfo() does. A negative row skips this block and
        // leaves selected_ as it is.
        if (row == selected_) return;
        selected_ = row;
        if (list_) list_->select(row, true);
    }
    // Done before the check for an entry, because a fresh list with nothing selected still needs
    // its rows coloured by state.
    updateItemColor();
    const ListEntry* entry = selectedEntry();
    if (entry == nullptr) {
        if (list_ && list_->getScrollBar() != nullptr) list_->getScrollBar()->setPosition(0, true, false);
        return;
    }
    if (icon_) {
        icon_->removeItem(0);
        showIcon(icon_.get(), getListItemIcon(entry->index));
    }
    std::string name;
    getListItemName(entry->index, name);
    setText(name_.get(), name);
    updateItemNote();
    // The button stays enabled for entries that cannot be learned yet, because study() has a
    // branch of its own for them. Only entries the player already has disable it.
    if (study_) study_->setEnable(entry->state != kHave);
}

void CDlgTeach::updateItemColor() {
    if (!list_) return;
    for (size_t row = 0; row < entries_.size() && row < size_t(list_->getCount()); ++row) {
        // The state is used as an index into kRowColours, so it is capped at the last row of that
        // table. The order of the table must follow the State enum.
        const uint8_t state = std::min<uint8_t>(entries_[row].state, kCannotLearn);
        const int32_t* c = kRowColours[state][static_cast<int32_t>(row) == selected_ ? 0 : 1];
        list_->setItemColor(static_cast<int32_t>(row), c[0], c[1], c[2], c[3]);
    }
}

void CDlgTeach::clearListInfo() {
    // Clears what is on display and the selection but leaves entries_ alone; compositor() empties
    // that. Between the two calls the list box and entries_ do not match.
    if (list_) {
        list_->clearItem();
        list_->select(-1, false);
    }
    if (icon_) icon_->clearItem();
    setText(name_.get(), "");
    setNote("");
    if (study_) study_->setEnable(false);
    selected_ = -1;
}

int32_t CDlgTeach::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != vexel::engine::GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    const Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    if (game::isCloseButtonClick(*this, event)) {
        Show(false, true);
        return kDlgHandled;
    }
    const bool onAll = all_ && sender == all_.get();
    const bool onCan = can_ && sender == can_.get();
    if (onAll || onCan) {
        const bool wantAll = onAll;
        // Clicking the box that is already active just checks it again, so the pair acts like
        // radio buttons and one of them stays on. The list and its selection are left untouched.
        if (showAll_ == wantAll) {
            (wantAll ? all_ : can_)->setChecked(true);
            return kDlgHandled;
        }
        if (all_) all_->setChecked(wantAll);
        if (can_) can_->setChecked(!wantAll);
        // Must be set before refreshList(), whose compositor() call reads it. Clicking "can" while
        // all entries are shown makes wantAll false, and the rebuilt list then holds only
        // kCanLearn rows, with none selected.
        showAll_ = wantAll;
        if (list_ && list_->getScrollBar() != nullptr) list_->getScrollBar()->setPosition(0, true, false);
        refreshList(false);
        return kDlgHandled;
    }
    if (list_ && sender == list_.get()) {
        selectListItem(event.Data1);
        return kDlgHandled;
    }
    if (study_ && sender == study_.get()) {
        study();
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

void CDlgTeach::Show(bool show, bool playSound) {
    if (!show) {
        CGame* game = theView().peekGame();
        // Hiding the dialog also ends the NPC contact, except while m_bDialogsHidden is nonzero;
        // then the dialog goes away but the contact stays open.
        if (game == nullptr || game->m_bDialogsHidden == 0) {
            if (CClientCharUser* user = game != nullptr ? game->GetUser() : nullptr) user->closeNPCContact();
        }
    }
    CDlgSingleton::Show(show, playSound);
}

std::string CDlgTeach::colourNormal() { return g_StringRes.GetString("STRING_TEACH_NPC_COLOR_NORMAL"); }
std::string CDlgTeach::colourUnmet() { return g_StringRes.GetString("STRING_TEACH_NPC_COLOR_DISSATISFY"); }

std::string CDlgTeach::requirement(const std::string& text, bool met) {
    // An unmet text is followed by the normal colour again, so the colour does not run on into
    // whatever is appended after it.
    return met ? text : colourUnmet() + text + colourNormal();
}

std::string CDlgTeach::priceLine(int32_t price) {
    // A price equal to the player's gold counts as met: with 500 gold, 500 is shown normally and
    // 501 in the unmet colour. study() uses the same comparison.
    return requirement(keyText("STRING_TEACH_NPC_PRICE", {game::FormatArg(price)}), playerGold() >= price);
}

int64_t CDlgTeach::playerGold() { return int32_t(CDlgEquip::GetInstance()->getPlayerData()->dwGold); }

void CDlgTeach::setNote(const std::string& note) {
    noteText_ = note;
    setText(note_.get(), note);
}

void CDlgTeach::sendLearn(uint16_t request, uint16_t index) {
    // Four bytes, both numbers low byte first. Request 253 with index 258 goes out as FD 00 02 01.
    // The index is the entry's place in the offer as received, so offers_ must keep that order.
    uint8_t record[4] = {uint8_t(request), uint8_t(request >> 8), uint8_t(index), uint8_t(index >> 8)};
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
}

// ---- recipes ------------------------------------------------------------------------------

bool CDlgTeachRecipes::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("soce_teachrecipes.xml").c_str(), show, modal, false);
}

void CDlgTeachRecipes::onInitDlg() {
    bindTeachControls("soce_teachrecipes", "soce_teachrecipes.cell.recipe", "soce_teachrecipes.statictext.recipename",
                      "soce_teachrecipes.edit.recipenote");
}

void CDlgTeachRecipes::setTeachList(const uint8_t* offers, int32_t count) {
    offers_ = readOffers<Offer>(offers, count, kOfferBytes);
    startOffer("STRING_TEACH_NPC_PROFESSION_HELLO");
}

const CDlgTeachRecipes::Offer* CDlgTeachRecipes::getListRecipe(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(offers_.size())) {
        logError("[CDlgTeachRecipes::getListRecipe]: index(%d) out range! \r\n", index);
        return nullptr;
    }
    return &offers_[size_t(index)];
}

void CDlgTeachRecipes::compositor() {
    entries_.clear();
    CDlgProfession* professions = CDlgProfession::GetInstance();
    for (size_t i = 0; i < offers_.size(); ++i) {
        const Offer& offer = offers_[i];
        // An offer without a recipe record gets no row, but its place still counts. If the second
        // of three offers is unknown, rows 0 and 1 carry the indices 0 and 2.
        if (ItemDBClient::getInstance().getRecipe(offer.recipe, offer.type) == nullptr) {
            logError("[CDlgTeachRecipes::compositor]: recipeinfo(ID:%d, Type:%d) not find! \r\n", offer.recipe,
                     offer.type);
            continue;
        }
        ListEntry entry;
        entry.index = static_cast<uint16_t>(i);
        // Asked first, so a recipe the player already has is marked kHave whatever its
        // requirements say.
        if (professions->isRecipeLearned(offer.type, offer.recipe)) {
            entry.state = kHave;
        } else {
            entry.state = CDlgProfession::isCanRecipeLearn(offer.recipe, offer.type, false, true) ? kCanLearn
                                                                                                          : kCannotLearn;
        }
        // The state is worked out before filtering; without show-all, both learned and unlearnable
        // entries are left out.
        if (entry.state == kCanLearn || showAll_) entries_.push_back(entry);
    }
}

bool CDlgTeachRecipes::getListItemName(int32_t index, std::string& name) {
    if (index < 0 || index >= static_cast<int32_t>(offers_.size())) {
        logError("[CDlgTeachRecipes::getListItemName]: index(%d) out range! \r\n", index);
        return false;
    }
    const Offer& offer = offers_[size_t(index)];
    const ManufactureRecipeClient* recipe = ItemDBClient::getInstance().getRecipe(offer.recipe, offer.type);
    if (recipe == nullptr) {
        logError("[CDlgTeachRecipes::getListItemName]: recipe(id:%d, type:%d) info not find! \r\n", offer.recipe,
                 offer.type);
        return false;
    }
    name = recipe->name;
    return true;
}

void CDlgTeachRecipes::getListItemText(int32_t index, char text[kRowText]) {
    std::string name;
    if (!getListItemName(index, name)) name = g_StringRes.GetString("STRING_TEACH_NPC_NAME_NULL");
    // The name goes through "%s", so a percent sign in it is plain text, and snprintf cuts a long
    // one to fit the row.
    std::snprintf(text, kRowText, "%s", name.c_str());
}

int32_t CDlgTeachRecipes::getListItemIcon(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(offers_.size())) {
        logError("[CDlgTeachRecipes::getListItemIcon]: index(%d) out range! \r\n", index);
        return 0;
    }
    const Offer& offer = offers_[size_t(index)];
    const ManufactureRecipeClient* recipe = ItemDBClient::getInstance().getRecipe(offer.recipe, offer.type);
    if (recipe == nullptr) {
        logError("[CDlgTeachRecipes::getListItemIcon]: recipe(id:%d, type:%d) info not find! \r\n", offer.recipe,
                 offer.type);
        return 0;
    }
    return static_cast<int32_t>(uint32_t(recipe->_nIconID1));
}

void CDlgTeachRecipes::updateItemNote() {
    const ListEntry* entry = selectedEntry();
    if (entry == nullptr || entry->index >= offers_.size()) return;
    const Offer& offer = offers_[entry->index];
    const ManufactureRecipeClient* recipe = ItemDBClient::getInstance().getRecipe(offer.recipe, offer.type);
    CDlgProfession* professions = CDlgProfession::GetInstance();
    std::string note = colourNormal() + g_StringRes.GetString("STRING_TEACH_NPC_NEED");
    // The first requirement follows the "need" text on the same line, hence the short indent;
    // later lines start with eight spaces.
    note += "   " +
            requirement(keyText("STRING_TEACH_NPC_PROFESSION_TYPE",
                                {game::FormatArg(StringRes::getProfessionName(offer.type))}),
                        professions->hasProfession(offer.type)) +
            "\n";
    // A missing record is treated like a recipe that needs no experience, and the experience line
    // is then left out.
    const uint32_t exp = recipe != nullptr ? uint32_t(recipe->exp) : 0u;
    if (exp != 0) {
        note += "        " +
                requirement(keyText("STRING_TEACH_NPC_PROFESSION_EXP", {game::FormatArg(exp)}),
                            professions->isExpEnough(offer.type, exp)) +
                "\n";
    }
    note += priceLine(offer.price);
    // The doubled backslash puts a single one into the text, where it begins a markup code for the
    // note box.
    note += "\\cFFFFFF";
    note += g_StringRes.GetString("STRING_TEACH_NPC_DESC");
    if (recipe != nullptr) note += recipe->desc;
    setNote(note);
}

void CDlgTeachRecipes::study() {
    const ListEntry* entry = selectedEntry();
    if (entry == nullptr) {
        game::ShowHint("STRING_TEACH_NPC_NOT_SELECT");
        return;
    }
    // The state dates from the last compositor() run, while the gold is read at the moment of the
    // click. An entry in state kHave falls through both branches and sends nothing.
    const Offer* offer = getListRecipe(entry->index);
    if (offer == nullptr) return;
    if (entry->state == kCannotLearn) {
        // The result is dropped; the call is made for its side effect, with true where
        // compositor() passes false to ask quietly.
        CDlgProfession::isCanRecipeLearn(offer->recipe, offer->type, true, true);
    } else if (entry->state == kCanLearn) {
        if (playerGold() >= offer->price)
            sendLearn(kLearnRequest, entry->index);
        else
            game::ShowHint("LUA_GOLD_NOT_ENOUGH");
    }
}

bool CDlgTeachRecipes::createPromptInfo(Widget* widget, vexel::engine::GUIPrompt& prompt) {
    // The base class gets the first say. After that only the icon cell has a prompt, and only
    // while an item in it is hovered and a row is selected.
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (!icon_ || game::hoveredItemIndex(icon_.get(), widget) < 0) return false;
    const ListEntry* entry = selectedEntry();
    if (entry == nullptr || entry->index >= offers_.size()) return false;
    const Offer& offer = offers_[entry->index];
    prompt._Rect = widget->getScreenRect();
    return ItemPrompts(ItemDBClient::getInstance()).createReciptPrompt(offer.type, offer.recipe, prompt, true, false);
}

// ---- skills -------------------------------------------------------------------------------

bool CDlgTeachSkills::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("soce_teachskills.xml").c_str(), show, modal, false);
}

void CDlgTeachSkills::onInitDlg() {
    level_ = GetDlgCtrl("soce_teachskills.statictext.skilllevel");
    bindTeachControls("soce_teachskills", "soce_teachskills.cell.skill", "soce_teachskills.statictext.skillname",
                      "soce_teachskills.edit.skillnote");
    // Has to follow bindTeachControls(), which sets note_; before that call there is nothing to
    // configure.
    if (note_) note_->setAutoScroll(false);
}

void CDlgTeachSkills::setTeachList(const uint8_t* offers, int32_t count) {
    offers_ = readOffers<Offer>(offers, count, kOfferBytes);
    startOffer("STRING_TEACH_NPC_SKILL_HELLO");
}

const CDlgTeachSkills::Offer* CDlgTeachSkills::getListSkill(int32_t index) const {
    // Unlike getListRecipe(), this returns null without logging, so callers that want a log line
    // write their own.
    if (index < 0 || index >= static_cast<int32_t>(offers_.size())) return nullptr;
    return &offers_[size_t(index)];
}

void CDlgTeachSkills::compositor() {
    entries_.clear();
    CDlgSkill* skills = CDlgSkill::GetInstance();
    for (size_t i = 0; i < offers_.size(); ++i) {
        const Offer& offer = offers_[i];
        // The other methods look up the record of a listed entry by the same skill and level, and
        // updateItemNote() and selectListItem() do so without checking again. They rely on entries
        // without a record being dropped here.
        if (!skills->tables().hasSkillRecord(offer.skill, offer.level)) {
            logError("[CDlgTeachSkills::compositor]: skillinfo(ID:%d, level:%d) not find! \r\n", offer.skill,
                     offer.level);
            continue;
        }
        ListEntry entry;
        entry.index = static_cast<uint16_t>(i);
        if (skills->hasSkill(offer.skill, offer.level))
            entry.state = kHave;
        else
            entry.state = skills->canLearnSkill(offer.skill, offer.level, false) ? kCanLearn : kCannotLearn;
        if (entry.state == kCanLearn || showAll_) entries_.push_back(entry);
    }
}

bool CDlgTeachSkills::getListItemName(int32_t index, std::string& name) {
    const Offer* offer = getListSkill(index);
    if (offer == nullptr) {
        logError("[CDlgTeachSkills::getListItemName]: index(%d) out range! \r\n", index);
        return false;
    }
    CDlgSkill* skills = CDlgSkill::GetInstance();
    if (!skills->tables().hasSkillRecord(offer->skill, offer->level)) {
        logError("[CDlgTeachSkills::getListItemName]: recipe(id:%d, type:%d) info not find! \r\n", offer->skill,
                 offer->level);
        return false;
    }
    const SkillInfoClient& info = skills->GetSkillBaseInfo(offer->skill, offer->level);
    name.assign(info._sName, strnlen(info._sName, sizeof info._sName));
    return true;
}

void CDlgTeachSkills::getListItemText(int32_t index, char text[kRowText]) {
    std::string name;
    const Offer* offer = getListSkill(index);
    if (offer != nullptr && getListItemName(index, name)) {
        const std::string row =
            keyText("STRING_TEACH_NPC_LIST_LEVEL", {game::FormatArg(name.c_str()), game::FormatArg(offer->level)});
        std::snprintf(text, kRowText, "%s", row.c_str());
    } else {
        if (offer == nullptr) getListItemName(index, name);  // logs the index
        std::snprintf(text, kRowText, "%s", g_StringRes.GetString("STRING_TEACH_NPC_NAME_NULL"));
    }
}

int32_t CDlgTeachSkills::getListItemIcon(int32_t index) {
    const Offer* offer = getListSkill(index);
    if (offer == nullptr) {
        logError("[CDlgTeachSkills::getListItemIcon]: index(%d) out range! \r\n", index);
        return 0;
    }
    CDlgSkill* skills = CDlgSkill::GetInstance();
    if (!skills->tables().hasSkillRecord(offer->skill, offer->level)) {
        logError("[CDlgTeachSkills::getListItemIcon]: recipe(id:%d, type:%d) info not find! \r\n", offer->skill,
                 offer->level);
        return 0;
    }
    return skills->GetSkillBaseInfo(offer->skill, offer->level).icon;
}

void CDlgTeachSkills::updateItemNote() {
    const ListEntry* entry = selectedEntry();
    const Offer* offer = entry != nullptr ? getListSkill(entry->index) : nullptr;
    if (offer == nullptr) return;
    // No record check is needed for a selected entry, since compositor() lists only skills that
    // have one.
    const SkillInfoClient& info = CDlgSkill::GetInstance()->GetSkillBaseInfo(offer->skill, offer->level);
    const std::string normal = colourNormal();
    const std::string unmet = colourUnmet();
    std::string note = normal + g_StringRes.GetString("STRING_TEACH_NPC_NEED");
    bool first = true;
    for (int32_t k = 0; k < tarrow::SkillInfo::kLearnLimits; ++k) {
        std::string text;
        ItemPrompts(ItemDBClient::getInstance()).getConditionString(text, info.learnLimit[k],
                                                       static_cast<uint32_t>(info.learnLimitPara[k].get()), true,
                                                       normal.c_str(), unmet.c_str());
        // Conditions that yield no text take no line. The indent therefore follows the first line
        // written, not slot 0: if slot 0 is empty and slots 1 and 2 are not, slot 1 gets three
        // spaces and slot 2 eight.
        if (text.empty()) continue;
        note += (first ? "   " : "        ") + text + "\n";
        first = false;
    }
    note += priceLine(offer->price);
    note += "\\cFFFFFF";
    note += g_StringRes.GetString("STRING_TEACH_NPC_DESC");
    note += info.desc;
    setNote(note);
}

void CDlgTeachSkills::selectListItem(int32_t row) {
    // The base must run first, because it updates selected_, which the lookup below depends on.
    // With nothing selected the level label keeps the empty text from clearListInfo().
    CDlgTeach::selectListItem(row);
    const ListEntry* entry = selectedEntry();
    const Offer* offer = entry != nullptr ? getListSkill(entry->index) : nullptr;
    if (offer == nullptr) return;
    const uint8_t level = CDlgSkill::GetInstance()->GetSkillBaseInfo(offer->skill, offer->level)._cLevel;
    // A level of 0 in the skill's record leaves the label empty instead of showing a zero.
    setText(level_.get(), level != 0 ? keyText("STRING_TEACH_NPC_LEVEL", {game::FormatArg(level)}) : std::string());
}

void CDlgTeachSkills::clearListInfo() {
    // refreshList() reaches this override through the virtual call, so the level label is emptied
    // along with the base's controls.
    CDlgTeach::clearListInfo();
    setText(level_.get(), "");
}

void CDlgTeachSkills::study() {
    const ListEntry* entry = selectedEntry();
    const Offer* offer = entry != nullptr ? getListSkill(entry->index) : nullptr;
    if (offer == nullptr) return;
    if (entry->state == kCannotLearn) {
        // As with recipes, the answer is ignored and the call differs from the one in compositor()
        // only in its last argument, true instead of false.
        CDlgSkill::GetInstance()->canLearnSkill(offer->skill, offer->level, true);
    } else if (entry->state == kCanLearn) {
        if (playerGold() >= offer->price)
            sendLearn(kLearnRequest, entry->index);
        else
            game::ShowHint("LUA_GOLD_NOT_ENOUGH");
    }
}

void CDlgTeach::showTeachList(bool recipes, const uint8_t* entries, int32_t count) {
    if (recipes) {
        CDlgTeachRecipes* dialog = CDlgTeachRecipes::GetInstance();
        // setTeachList() already shows the dialog, through startOffer() and refreshList(); raising
        // it comes last, once the list is filled.
        dialog->setTeachList(entries, count);
        dialog->BringToTop();
    } else {
        CDlgTeachSkills* dialog = CDlgTeachSkills::GetInstance();
        dialog->setTeachList(entries, count);
        dialog->BringToTop();
    }
}
