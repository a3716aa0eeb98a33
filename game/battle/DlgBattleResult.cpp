/*
 * Collects what a battle gave and took, then shows it once the battle is over. The gold and
 * experience methods keep totals and write their labels as the values arrive, whether or not the
 * dialog is on screen. onBattleEnd hides the dialog and arms two delays; update, run as a step of
 * the world's dialogs, counts them down one after the other. When the first runs out, the dialog
 * opens and showGains plays the effects and passes on what was held back until then. reset,
 * reached by the second delay or a right click, empties everything for the next battle.
 */
#include "game/battle/DlgBattleResult.h"

#include <cstdio>
#include <cstring>

#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/app/Hints.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/world/TeamSlots.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/runtime/Log.h"

using namespace vexel::engine;
using vexel::kernel::logInfo;

namespace {

// The separator of the lost items and the sign before their counts, as
// code page 936 bytes.
constexpr const char* kListSeparator = "\xA1\xA2";
constexpr const char* kTimes = "\xA1\xC1";
// A mask over the item's nType: sharing one of its bits is enough for addItem to consider showing
// a count.
constexpr uint32_t kStackKinds = 0xE1000;

// Members of the team that hold a place; 1 without a team.
int32_t memberCount(const CClientTeam* team) {
    // No team gives the same answer as a team with one member, so addExp can test for "alone" with
    // a single comparison.
    if (team == nullptr) return 1;
    int32_t count = 0;
    vexel::kernel::rvMPID id;
    for (int32_t i = 0; i < game::teams::kSlots; ++i)
        if (game::teams::member(team, i, id)) ++count;
    return count;
}

// Used for the user and for the shown pet alike; the effect takes its size and place from the
// character passed in, which must not be null.
void levelUpEffect(CClientCharBase* character) {
    g_EffectRes.AddEffect("shengji", vec3(0.0f, 0.0f, 0.0f), character->getEffectScale(), character->GetTransform(),
                          nullptr);
}

// The pet list's battle pet is the pet it shows.
bool battlePetShown() {
    const CDlgPet* pets = CDlgPet::GetInstance();
    return pets->getBattleIndex() == pets->getShowIndex();
}

}  // namespace

DlgBattleResult::DlgBattleResult() = default;

DlgBattleResult::~DlgBattleResult() {
    m_pResult = m_pGold = m_pExp = m_pPetExp = nullptr;
    m_pItems = nullptr;
}

bool DlgBattleResult::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("battleresult.xml").c_str(), show, modal, false);
}

void DlgBattleResult::onInitDlg() {
    game::bindControl(*this, "battleresult.label.result", m_pResult);
    game::bindControl(*this, "battleresult.label.gold", m_pGold);
    game::bindControl(*this, "battleresult.label.exp", m_pExp);
    game::bindControl(*this, "battleresult.label.petexp", m_pPetExp);
    game::bindControl(*this, "battleresult.cell.item", m_pItems);
    if (m_pItems) m_pItems->lockAll(false);
}

GUI_label* DlgBattleResult::label(int32_t which) const {
    switch (which) {
        case kResultLabel: return m_pResult.get();
        case kGoldLabel: return m_pGold.get();
        case kExpLabel: return m_pExp.get();
        case kPetExpLabel: return m_pPetExp.get();
        default: return nullptr;
    }
}

int32_t DlgBattleResult::ProcessMsg(const GuiQueuedEvent& event) {
    CDlgBase::ProcessMsg(event);
    // The base class sees the event first and its answer is dropped. Only a right click whose
    // sender belongs to this dialog is reported as handled.
    if (event.Type == GUIEVENT_MOUSERIGHTCLICK && CDlgBase::ownerOf(event.sender.get()) == this) {
        reset();
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

// Returns the dialog to its state before a battle, labels included. The delays go back to -1,
// which update reads as "nothing armed", so a reset also cancels a showing that was still to come.
// Clearing m_bExtraExpected makes the next addExp count as a first call again.
void DlgBattleResult::reset() {
    if (m_pResult) m_pResult->setText("");
    for (GUI_label* text : {m_pGold.get(), m_pExp.get(), m_pPetExp.get()})
        if (text != nullptr) text->setText("0");
    if (m_pItems) m_pItems->clearItem();
    m_nLevels = m_nExp = m_nGold = m_nPetLevels = m_nPetExp = 0;
    m_obtained.clear();
    m_lost.clear();
    m_lines.clear();
    m_nPunishMode = 0;
    m_fShowDelay = m_fCloseDelay = -1.0f;
    Show(false, false);
    m_bExtraExpected = 0;
    m_bPendingAutoRevive = 0;
    m_nPendingAutoRevive = 0;
}

void DlgBattleResult::setResult(int32_t result) {
    const char* key = result == 1 ? "BATTLERESULT_WIN" : result == 2 ? "BATTLERESULT_LOSE" : nullptr;
    if (key != nullptr && m_pResult) m_pResult->setText(g_StringRes.GetString(key));
}

void DlgBattleResult::onBattleEnd() {
    Show(false, false);
    // This delay runs only while the dialog is shown, so setting it now does not shorten the
    // display: the 5 s begin after the 1.5 s of the show delay have passed.
    m_fCloseDelay = kCloseDelay;
    m_fShowDelay = kShowDelay;
}

// Cuts the printed number into a head of one to three digits, with the sign if there is one, and
// groups of three behind it.
std::string DlgBattleResult::goldText(int32_t total) {
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%d", total);
    // The sign is left out of the division, and one digit is held back so that the head is never
    // empty. For -1234567 the length is 8, groups is (8 - 2) / 3 = 2 and head is 2, which gives
    // "-1,234,567"; for 999 groups is 0 and no comma appears.
    int groups = (length - (total < 0 ? 2 : 1)) / 3;
    if (groups < 0) groups = 0;
    const int head = length - 3 * groups;
    std::string text(digits, size_t(head));
    for (int g = 0; g < groups; ++g) {
        text += ',';
        text.append(digits + head + 3 * g, 3);
    }
    return text;
}

void DlgBattleResult::addGold(int32_t amount) {
    m_nGold += amount;
    if (m_pGold) m_pGold->setText(goldText(m_nGold).c_str());
}

// Works in pairs of calls, told apart by m_bExtraExpected: the first adds to the total, the second
// brings the leader's extra and only changes the label. After 500 and then 50, the leader of a
// team of three sees "500(+50", the bonus text and ")" in green. A skipped second call would make
// the next total be taken for an extra.
void DlgBattleResult::addExp(int32_t value) {
    CClientCharUser* user = worldUser();
    const bool leader = user != nullptr && user->isTeamLeader();
    const int32_t members = memberCount(user != nullptr ? user->GetTeam() : nullptr);
    char text[128];
    if (m_bExtraExpected == 0) {
        m_nExp += value;
        if (m_pExp) {
            m_pExp->setColor(255, 255, 255, 255);
            std::snprintf(text, sizeof text, "%d", m_nExp);
            m_pExp->setText(text);
        }
        logInfo("[12191415]BattleResult SetExp. Exp is %d\r\n", m_nExp);
        m_bExtraExpected = 1;
        return;
    }
    // Only a leader with at least one other member gets an extra, and a negative value counts as
    // none. The extra is not added to m_nExp, so the floating number in showGains leaves it out.
    const int32_t extra = leader && members != 1 ? (value < 0 ? 0 : value) : 0;
    if (extra < 1) {
        if (m_pExp) {
            m_pExp->setColor(255, 255, 255, 255);
            std::snprintf(text, sizeof text, "%d", m_nExp);
            m_pExp->setText(text);
        }
        logInfo("[12191415]BattleResult SetExpExt. ExpExtra is 0\r\n");
    } else {
        const StringEntry* entry = g_StringRes.find("CAPTAIN_EXTRA_BONUS");
        const char* label = entry != nullptr ? entry->text.c_str() : "";
        if (m_pExp) {
            m_pExp->setColor(10, 220, 10, 255);
            std::snprintf(text, sizeof text, "%d(+%d%s)", m_nExp, extra, label);
            m_pExp->setText(text);
        }
        logInfo("[12191415]BattleResult SetExpExt. ExpExtra is %d, Is captain %d\r\n", extra, leader ? 1 : 0);
        if (label[0] == '\0') logInfo("[12191415]BattleResult SetExpExt. Extra String Error!\r\n");
    }
    m_bExtraExpected = 0;
}

void DlgBattleResult::setPetExp(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    if (m_pPetExp) m_pPetExp->setText(text);
    // Replaces the earlier value, unlike addGold and the first call of addExp, which add up.
    m_nPetExp = value;
}

void DlgBattleResult::addItem(uint32_t id, int32_t count) {
    // Recorded before the item's data is looked up, because createPromptInfo finds the item under
    // the mouse by its index in this list.
    m_obtained.push_back({uint16_t(id), uint16_t(count)});
    const ItemInfoClient* info = g_ItemDB != nullptr ? g_ItemDB->getItemInfo(id) : nullptr;
    if (info == nullptr || !m_pItems) return;
    IconInfo& icon = g_IconRes.getIconInfo(info->wIcon);
    // The count is drawn only for a kind in the mask whose maximum is above 1; an item limited to
    // one piece shows its icon alone.
    const bool showCount = (uint32_t(info->nType) & kStackKinds) != 0 && info->wCountOrEndureMax > 1;
    m_pItems->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, count, showCount, -1);
}

// A new id starts at 0 in the map, so repeated losses of one item add up: 3 and then 2 give a
// single entry of 5.
void DlgBattleResult::addLostItem(int32_t id, int32_t count) { m_lost[id] += count; }

bool DlgBattleResult::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    const int32_t index = game::hoveredItemIndex(m_pItems.get(), widget);
    // The grid can have cells beyond the items received; pointing at one of those gives no prompt.
    if (index < 0 || size_t(index) >= m_obtained.size()) return false;
    prompt._Rect = widget->getScreenRect();
    const ItemInfoClient* info = g_ItemDB != nullptr ? g_ItemDB->getItemInfo(m_obtained[size_t(index)].id) : nullptr;
    return info != nullptr && ItemPrompts(*g_ItemDB).createItemPromptByInfo(*info, prompt);
}

// Runs in two phases chosen by visibility: hidden, it counts the show delay; shown, the close
// delay. The frame that opens the dialog leaves the close delay untouched.
void DlgBattleResult::update(float seconds) {
    if (IsShow()) {
        m_fCloseDelay -= seconds;
        if (m_fCloseDelay <= 0.0f) reset();
        return;
    }
    // Nothing is armed at zero or below. The delay is left there after the dialog opens, so
    // showGains runs once for each onBattleEnd.
    if (!(m_fShowDelay > 0.0f)) return;
    m_fShowDelay -= seconds;
    if (m_fShowDelay > 0.0f) return;
    Show(true, true);
    showGains();
}

void DlgBattleResult::showGains() {
    if (!m_lost.empty()) {
        std::string text;
        // The map is ordered by id, so the hint lists the items by rising id. The separator goes
        // in only once there is text before it, and a count of 1 is not written.
        for (const auto& [id, count] : m_lost) {
            if (!text.empty()) text += kListSeparator;
            const ItemInfoClient* info = g_ItemDB != nullptr ? g_ItemDB->getItemInfo(uint32_t(id)) : nullptr;
            if (info != nullptr) text += info->sName;
            if (count > 1) text += kTimes + std::to_string(count);
        }
        game::ShowHintM("STRING_ERROR_ITEM_FULL", text.c_str());
        m_lost.clear();
    }
    CClientCharUser* user = worldUser();
    if (user != nullptr) {
        if (m_nExp != 0) user->playMagicEffect(kExpEffect, m_nExp, false);
        if (m_nGold != 0) user->playMagicEffect(kGoldEffect, m_nGold, false);
        if (m_nLevels != 0) levelUpEffect(user);
        CClientCharBase* pet = user->GetPetShow();
        // The pet's gains float over the figure in the world, so they are played only if that
        // figure is the pet that fought.
        if (pet != nullptr && battlePetShown()) {
            if (m_nPetExp != 0) pet->playMagicEffect(kExpEffect, m_nPetExp, false);
            if (m_nPetLevels != 0) levelUpEffect(pet);
        }
    }
    // The flag is separate from the count because 0 charges is a real value that must reach the
    // buff list too.
    if (m_bPendingAutoRevive != 0) {
        DlgBuffer::getInstance()->setAutoReviveCount(m_nPendingAutoRevive);
        m_nPendingAutoRevive = 0;
        m_bPendingAutoRevive = 0;
    }
}

// --- rows in the game's tables ----------------------------------------------------------------

namespace {

bool installDlgBattleResult() {
    game::GameTables& tables = game::gameTables();
    // The step asks IsCreated first, so running it every frame does not bring the dialog into
    // being before something else needs it.
    tables.worldDialogSteps[game::kStepDlgBattleResultIfCreated] = [](float dt) {
        if (DlgBattleResult::IsCreated()) DlgBattleResult::getInstance()->update(dt);
    };
    return true;
}

// Nothing reads this constant; its initialiser is what enters the step in the table during static
// initialisation.
[[maybe_unused]] const bool g_dlgBattleResult = installDlgBattleResult();

}  // namespace
