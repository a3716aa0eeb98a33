#include "game/battle/buffs/BuffData.h"

#include "game/app/GameSeams.h"
#include "game/data/GameClock.h"
#include "game/data/StringRes.h"
#include "game/data/TextUtils.h"
#include "kernel/Log.h"

using vexel::engine::QePrompt;

bool addPromptLine(QePrompt& prompt, const char* key, std::span<const game::FormatArg> args) {
    std::string line;
    const game::FormatResult result =
        game::formatChecked(g_StringRes.GetString(key), args, QePrompt::kNarrowBuffer, line);
    if (result != game::FormatResult::Ok) {
        vexel::kernel::logError("[BuffData::fillPrompt] the text of %s does not fit its values.\r\n", key);
        return false;
    }
    return QePrompt::AddLine(prompt, "%s", line.c_str());
}

// --- quest time limits ---------------------------------------------------------------------

namespace {

int32_t taskTimeLeft(uint16_t task) {
    auto left = game::gameSeams().taskTimeLeft;
    if (left == nullptr) {
        game::reportEmptySeam("taskTimeLeft");
        return 0;
    }
    return left(task);
}

}  // namespace

bool QuestBuffData::isValid(uint8_t&) { return taskTimeLeft(m_wTaskId) != 0; }

bool QuestBuffData::fillPrompt(QePrompt& prompt) {
    const game::GameSeams& seams = game::gameSeams();
    const char* name = seams.taskName != nullptr ? seams.taskName(m_wTaskId) : nullptr;
    addPromptLineM(prompt, "STRING_BUFFERDESC_QUEST_TIME_NAME", name != nullptr ? name : "");
    const int32_t type = seams.taskTimeType != nullptr ? seams.taskTimeType(m_wTaskId) : 0;
    if (type == 0) return false;
    const int32_t left = taskTimeLeft(m_wTaskId);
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

bool TimeBuffData::isValid(uint8_t&) { return GameClock::now() < m_dwEndTime; }

bool TimeBuffData::fillPrompt(QePrompt& prompt) {
    // The description is shown as it is, never read as a format.
    QePrompt::AddLine(prompt, "%s", m_sText.c_str());
    QePrompt::AddLine(prompt, "%s", formatDuration(m_dwEndTime - GameClock::now()).c_str());
    return true;
}
