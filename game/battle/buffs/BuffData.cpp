/*
 * Backs two kinds of effect and the helper that turns a string table entry into a prompt line. A
 * quest effect stores no time and asks the quest manager on each call, while a timed effect fixes
 * its end on the game clock when it is built and compares against that.
 */
#include "game/battle/buffs/BuffData.h"

#include "game/app/GameTables.h"
#include "game/data/GameClock.h"
#include "game/data/StringRes.h"
#include "game/data/TextUtils.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "kernel/runtime/Log.h"

using vexel::engine::QePrompt;

bool addPromptLine(QePrompt& prompt, const char* key, std::span<const game::FormatArg> args) {
    std::string line;
    const game::FormatResult result =
        game::formatChecked(g_StringRes.GetString(key), args, QePrompt::kNarrowBuffer, line);
    if (result != game::FormatResult::Ok) {
        vexel::kernel::logError("[BuffData::fillPrompt] the text of %s does not fit its values.\r\n", key);
        return false;
    }
    // The finished text goes in as the argument of %s, so a percent sign in it is shown and not
    // read as a conversion.
    return QePrompt::AddLine(prompt, "%s", line.c_str());
}

// --- quest time limits ---------------------------------------------------------------------

bool QuestBuffData::isValid(uint8_t&) { return CQuestManage::GetInstance()->taskTimeLeft(m_wTaskId) != 0; }

bool QuestBuffData::fillPrompt(QePrompt& prompt) {
    CQuestManage* quests = CQuestManage::GetInstance();
    const char* name = quests->taskNameText(m_wTaskId);
    addPromptLineM(prompt, "STRING_BUFFERDESC_QUEST_TIME_NAME", name != nullptr ? name : "");
    const int32_t type = quests->taskTimeType(m_wTaskId);
    if (type == 0) return false;
    // Zero means the time is up. A negative value still counts as time left: isValid accepts it,
    // and below it picks the ONLINE text instead of the FACT one.
    const int32_t left = quests->taskTimeLeft(m_wTaskId);
    if (left == 0) {
        QePrompt::AddLine(prompt, "%s", g_StringRes.GetString("LUA_TASK_TIME_OUT"));
        return true;
    }
    if (type != 1 && type != 2) return false;
    addPromptLineM(prompt, left < 0 ? "STRING_BUFFERDESC_QUEST_TIME_ONLINE" : "STRING_BUFFERDESC_QUEST_TIME_FACT",
                   StringRes::Time2String(left));
    return true;
}

// --- timed effects ---------------------------------------------------------------------------

TimeBuffData::TimeBuffData(const char* text, uint32_t durationSeconds)
    : m_dwEndTime(durationSeconds + GameClock::now()) {
    if (text != nullptr) m_sText = text;
}

// The end second is already outside: 60 seconds started at 1000 end at 1060, so the effect is
// active through 1059.
bool TimeBuffData::isValid(uint8_t&) { return GameClock::now() < m_dwEndTime; }

bool TimeBuffData::fillPrompt(QePrompt& prompt) {
    // The description is shown as it is, never read as a format.
    QePrompt::AddLine(prompt, "%s", m_sText.c_str());
    QePrompt::AddLine(prompt, "%s", formatDuration(m_dwEndTime - GameClock::now()).c_str());
    return true;
}
