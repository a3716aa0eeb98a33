/*
 * Draws the skill tree pages and writes the tool tips of their cells. A page's layout carries the
 * data: each cell's control name gives a group, a skill id and a top level, which parseCellName
 * reads both for drawing and for the tool tip. Showing a page rebuilds its cells from the skill
 * tables and the learned skills that CDlgSkill holds, locking what is not learned. A tool tip
 * request finds the control's name again and passes its numbers to
 * CDlgSkill::CreateSkillTreePrompt. Static helpers map a job number to its page.
 */
#include "game/dialogs/progression/skills/DlgSkillTree.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/Prompt.h"
#include "game/data/EffectRes.h"
#include "game/data/HintFormat.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/items/ItemPrompts.h"

using vexel::engine::GUI_cell;
using vexel::engine::GuiQueuedEvent;
using vexel::engine::GuiRect;
using vexel::engine::kDlgHandled;
using vexel::engine::kDlgNotHandled;
using vexel::engine::QePrompt;
using vexel::engine::Widget;

namespace {

// The name of a cell is this prefix and three numbers: "skilltree.2.105.10" is group 2, skill 105,
// top level 10.
constexpr const char* kCellPrefix = "skilltree.";
constexpr size_t kNextLevelLine = 128;
constexpr uint32_t kColourUnmet = 13;
constexpr uint32_t kColourCanRaise = 12;

// One signed decimal number at *p up to `end` (a '.' or the string's end);
// false for an empty, malformed or out-of-range number.
bool readNumber(const char*& p, char end, int32_t& out) {
    if (*p == '\0' || *p == end) return false;
    const char* start = p;
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    // The digits must run right up to the expected end: "12x" is refused, and so is a fourth
    // number, because the third must end the string.
    if (*p != end) return false;
    // strtoll reports an overflow through errno and does not clear it on success, so an old error
    // would otherwise refuse a good number. The range check then refuses values such as 2147483648
    // that fit a long long but not an int32_t.
    errno = 0;
    const long long value = std::strtoll(start, nullptr, 10);
    if (errno != 0 || value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<int32_t>(value);
    // Steps over the dot so that the next call starts on the next number; at the string's end p
    // stays on the terminator.
    if (*p == '.') ++p;
    return true;
}

// A formatted text cut to at most `capacity` - 1 bytes without splitting a
// double-byte character of code page 936.
std::string cutToLine(const std::string& text, size_t capacity) {
    if (text.size() < capacity) return text;
    size_t end = 0;
    for (size_t i = 0; i < text.size();) {
        // A byte from 0x81 up with another after it counts as one two-byte character. With
        // capacity 4, "ab" and one such character stop at i = 2, since 2 + 2 is over 3, and "ab"
        // is returned.
        const size_t step = static_cast<uint8_t>(text[i]) >= 0x81 && i + 1 < text.size() ? 2 : 1;
        if (i + step > capacity - 1) break;
        i += step;
        end = i;
    }
    return text.substr(0, end);
}

// Formats the text stored under a key. If the text does not fit its arguments, the failure is
// logged and the raw text is shown instead, so the tool tip still gets its line.
std::string keyText(const char* key, std::initializer_list<game::FormatArg> args, size_t capacity = 512) {
    const char* format = g_StringRes.GetString(key);
    std::string out;
    if (game::formatChecked(format, std::span<const game::FormatArg>(args.begin(), args.size()), 4096, out) !=
        game::FormatResult::Ok) {
        vexel::kernel::logError("[CDlgSkill::CreateSkillTreePrompt] the text of \"%s\" does not take its arguments.\r\n",
                                key);
        out = format;
    }
    return cutToLine(out, capacity);
}

// The text goes in as an argument of "%s", so a percent sign in a skill's name or description is
// not read as a format.
void addLine(QePrompt& prompt, const std::string& text) { QePrompt::AddLine(prompt, "%s", text.c_str()); }

// Asks the item dialog's condition test with hints off: building a tool tip must not show refusals
// to the player.
bool conditionMet(uint8_t kind, int32_t value) {
    return CDlgItem::GetInstance()->testCondition(kind, static_cast<uint32_t>(value), false, 1, 1, 0, nullptr,
                                                  nullptr);
}

std::string conditionText(uint8_t kind, int32_t value) {
    std::string text;
    ItemPrompts(ItemDBClient::getInstance()).getConditionString(text, kind, static_cast<uint32_t>(value));
    return text;
}

}  // namespace

// Fills out only when the prefix and all three numbers are good; on false the caller's value is
// unchanged. The reads must stay in this order, as each moves p on for the next.
bool CDlgSkillTreeBase::parseCellName(const char* name, CellName& out) {
    if (name == nullptr || std::strncmp(name, kCellPrefix, std::strlen(kCellPrefix)) != 0) return false;
    const char* p = name + std::strlen(kCellPrefix);
    CellName read;
    if (!readNumber(p, '.', read.group) || !readNumber(p, '.', read.skill) || !readNumber(p, '\0', read.top))
        return false;
    out = read;
    return true;
}

bool CDlgSkillTreeBase::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath(layoutFile()).c_str(), show, modal, false);
}

int32_t CDlgSkillTreeBase::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type == vexel::engine::GUIEVENT_MOUSECLICK && game::isCloseButtonClick(*this, event)) {
        Show(false, true);
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

// The cells are rebuilt at each showing, so the locks follow what has been learned since the last
// one.
void CDlgSkillTreeBase::Show(bool show, bool playSound) {
    CDlgSingleton::Show(show, playSound);
    if (show) rebuildCells();
}

void CDlgSkillTreeBase::rebuildCells() {
    CDlgSkill* skills = CDlgSkill::GetInstance();
    for (const auto& [name, ctrl] : getCtrls()) {
        auto* cell = dynamic_cast<GUI_cell*>(ctrl.widget.get());
        if (cell == nullptr) continue;
        CellName parsed;
        if (!parseCellName(name.c_str(), parsed)) parsed = CellName{};
        // A skill number below 1 means an empty cell, so what an earlier showing may have left in
        // it is taken out.
        if (parsed.skill < 1) {
            cell->removeItem(0);
            continue;
        }
        // The cast keeps 16 bits, so the layout's skill ids must not go above 65535.
        const uint16_t id = static_cast<uint16_t>(parsed.skill);
        // The icon comes from the record at the tree's top level, while the tool tip takes name
        // and description from level 1.
        const SkillInfoClient& info = skills->GetSkillBaseInfo(id, static_cast<uint8_t>(parsed.top));
        IconInfo& icon = g_IconRes.getIconInfo(info.icon);
        // The cell's one item is replaced, never added beside the last showing's.
        cell->removeItem(0);
        cell->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, 0, false, -1);
        if (skills->findSkillSlot(id, 0) == -1)
            cell->lock(0, false);
        else
            cell->unlock(0);
    }
}

bool CDlgSkillTreeBase::createPromptInfo(Widget* widget, vexel::engine::GUIPrompt& prompt) {
    if (widget == nullptr || dynamic_cast<GUI_cell*>(widget) == nullptr) return false;
    // Only the widget is given, but the skill is written in the control's name, so the controls
    // are searched for the one that holds this widget.
    for (const auto& [name, ctrl] : getCtrls()) {
        if (ctrl.widget.get() != widget) continue;
        CellName parsed;
        if (!parseCellName(name.c_str(), parsed) || parsed.skill < 1) return false;
        prompt._Rect = widget->getScreenRect();
        return CDlgSkill::GetInstance()->CreateSkillTreePrompt(parsed.group, static_cast<uint16_t>(parsed.skill),
                                                               static_cast<uint8_t>(parsed.top), prompt);
    }
    return false;
}

// Job numbers are single bits, 1 to 32 for pages 0 to 5. Any other value, including a combination
// such as 3, gives null.
CDlgSkillTreeBase* CDlgSkillTreeBase::pageOfJob(int32_t job) {
    switch (job) {
    case 1: return CDlgSkillTree0::GetInstance();
    case 2: return CDlgSkillTree1::GetInstance();
    case 4: return CDlgSkillTree2::GetInstance();
    case 8: return CDlgSkillTree3::GetInstance();
    case 16: return CDlgSkillTree4::GetInstance();
    case 32: return CDlgSkillTree5::GetInstance();
    default: return nullptr;
    }
}

// Asks each page class and not an instance, so the question can be put before a page has been
// created.
bool CDlgSkillTreeBase::isJobPageShown(int32_t job) {
    switch (job) {
    case 1: return CDlgSkillTree0::IsShow();
    case 2: return CDlgSkillTree1::IsShow();
    case 4: return CDlgSkillTree2::IsShow();
    case 8: return CDlgSkillTree3::IsShow();
    case 16: return CDlgSkillTree4::IsShow();
    case 32: return CDlgSkillTree5::IsShow();
    default: return false;
    }
}

// For callers that want to update a page but not bring one into being: null when the job's page
// has not been created.
CDlgSkillTreeBase* CDlgSkillTreeBase::pageOfJobIfCreated(int32_t job) {
    switch (job) {
    case 1: return CDlgSkillTree0::IsCreated() ? CDlgSkillTree0::GetInstance() : nullptr;
    case 2: return CDlgSkillTree1::IsCreated() ? CDlgSkillTree1::GetInstance() : nullptr;
    case 4: return CDlgSkillTree2::IsCreated() ? CDlgSkillTree2::GetInstance() : nullptr;
    case 8: return CDlgSkillTree3::IsCreated() ? CDlgSkillTree3::GetInstance() : nullptr;
    case 16: return CDlgSkillTree4::IsCreated() ? CDlgSkillTree4::GetInstance() : nullptr;
    case 32: return CDlgSkillTree5::IsCreated() ? CDlgSkillTree5::GetInstance() : nullptr;
    default: return nullptr;
    }
}

void CDlgSkillTreeBase::hideAll() {
    // Doubling visits 1, 2, 4, 8, 16 and 32. pageOfJob cannot return null here, because
    // isJobPageShown is true only for those same numbers.
    for (int32_t job = 1; job <= 32; job *= 2)
        if (isJobPageShown(job)) pageOfJob(job)->Show(false, true);
}

// ---- the tree cell's tool tip of the skill page ----------------------------------------------

bool CDlgSkill::CreateSkillTreePrompt(int32_t group, uint16_t id, uint8_t top, QePrompt& prompt) {
    const SkillInfoClient& first = GetSkillBaseInfo(id, 1);
    addLine(prompt, g_StringRes.GetString(group < 0 ? "STRING_SKILL_COMMON" : "STRING_SKILL_PROFESSION"));
    // The name is a fixed array that may be full without a terminator, so its length is bounded by
    // the array's size.
    addLine(prompt, std::string(first._sName, strnlen(first._sName, sizeof first._sName)));
    addLine(prompt, first.desc);
    addLine(prompt, "");
    ItemDBClient& items = ItemDBClient::getInstance();
    const int32_t slot = findSkillSlot(id, 0);
    // Not learned: the tool tip lists the conditions of level 1 that the player does not meet, and
    // ends there. Conditions without a text are passed over.
    if (slot == -1) {
        prompt.setColor(items.getItemColor(kColourUnmet));
        addLine(prompt, g_StringRes.GetString("STRING_SKILL_UNKNOW"));
        for (int32_t k = 0; k < tarrow::SkillInfo::kLearnLimits; ++k) {
            const int32_t value = first.learnLimitPara[k];
            const std::string text = conditionText(first.learnLimit[k], value);
            if (!text.empty() && !conditionMet(first.learnLimit[k], value)) addLine(prompt, text);
        }
        return true;
    }
    // An entry that cannot be read counts as level 0, so the next level looked up is 1.
    const int32_t learned = getSkill(slot) != nullptr ? getSkill(slot)->_cSkillMaxLvl : 0;
    // With 3 learned and a top of 10, the conditions of level 4 decide what is shown; with 10
    // learned this block is skipped and the tool tip says the top is reached.
    if (learned < top) {
        const SkillInfoClient& next = GetSkillBaseInfo(id, static_cast<uint8_t>(learned + 1));
        // Unmet conditions are gathered first, because the colour and heading that go above them
        // depend on whether there are any.
        std::vector<std::string> unmet;
        for (int32_t k = 0; k < tarrow::SkillInfo::kLearnLimits; ++k) {
            const int32_t value = next.learnLimitPara[k];
            const std::string text = conditionText(next.learnLimit[k], value);
            if (!text.empty() && !conditionMet(next.learnLimit[k], value)) unmet.push_back(text);
        }
        if (!unmet.empty()) {
            prompt.setColor(items.getItemColor(kColourUnmet));
            addLine(prompt, keyText("STRING_SKILL_NEXT_LEVEL", {game::FormatArg(learned + 1)}, kNextLevelLine));
            addLine(prompt, keyText("STRING_SKILL_LEVEL_TOP_VALUE", {game::FormatArg(int32_t(top))}));
            for (const std::string& text : unmet) addLine(prompt, text);
            return true;
        }
        prompt.setColor(items.getItemColor(kColourCanRaise));
        addLine(prompt, keyText("STRING_SKILL_CAN_LEVELUP", {game::FormatArg(learned + 1)}));
        addLine(prompt, keyText("STRING_SKILL_LEVEL_TOP_VALUE", {game::FormatArg(int32_t(top))}));
        return true;
    }
    prompt.setColor(items.getItemColor(kColourUnmet));
    addLine(prompt, g_StringRes.GetString("STRING_SKILL_LEVEL_TOP"));
    addLine(prompt, keyText("STRING_SKILL_LEVEL_TOP_VALUE", {game::FormatArg(int32_t(top))}));
    return true;
}
