/*
 * Keeps the player's active tasks and completed-task set in step with the server, and passes
 * changes on to the quest window, hints, toolbar, log book, map dots and Lua scripts. The OnA2C
 * handlers check a packet's length, copy its fields into tasks_ or completed_, and then refresh
 * whatever shows them. Conditions, time limits and names are answered from that stored model, with
 * names and completion decided by scripts. Script calls can change the task list while C++ is
 * using it, so indexes and pointers must be looked up again after such calls. Calls in the other
 * direction go through Func.doExe and the Task table, with a fallback value when a script fails.
 */
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/quests/QuestManage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/app/CGameHint.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/data/GameClock.h"
#include "game/data/HintFormat.h"
#include "game/data/ItemDB.h"
#include "game/data/MissionText.h"
#include "game/data/MobLevelRes.h"
#include "game/data/ScriptCalls.h"
#include "game/dialogs/progression/quests/TaskCalls.h"
#include "game/data/SoundDB.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgMap.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/lua/LuaMsg.h"
#include "game/lua/TaskCommon.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/quests/DlgBook.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "game/dialogs/progression/quests/DlgQuest.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "library/luabind/luabind.h"

using vexel::engine::GuiQueuedEvent;
using vexel::kernel::guardedLuaCall;
using vexel::kernel::l3Kernel_GetLuaManager;
using vexel::kernel::logError;
using vexel::kernel::logInfo;

namespace {

constexpr int32_t kGroupStep = 45;
// This is a space, a backslash and the letter n, not a real newline character; getNPCHello appends
// it to the greeting as it stands.
constexpr const char* kLineBreak = " \\n";

// Packet fields are little-endian and can sit at odd offsets, so they are put together byte by
// byte: 34 12 in hex gives 0x1234. The caller must have checked the length.
uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t readU32(const uint8_t* p) {
    // Each byte is widened before its shift, because a top byte of 0x80 or more would otherwise be
    // shifted into the sign bit of an int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Task times may be stored negative, and the moment they stand for is the absolute value.
// INT32_MIN has no positive counterpart in 32 bits, so it becomes INT32_MAX instead of
// overflowing.
int32_t magnitude(int32_t time) { return time < 0 ? (time == INT32_MIN ? INT32_MAX : -time) : time; }

bool inBattle() {
    CBattle* battle = CBattle::current();
    return battle != nullptr && battle->isInBattle();
}

// A string-table text formatted with checked arguments; the key's text
// alone when the arguments do not fit its conversions.
template <class... Args>
std::string keyText(const char* key, const Args&... args) {
    // The extra trailing argument keeps the array from having zero length when no arguments are
    // given. The span below is sized by the real argument count, so the formatter does not see it.
    const game::FormatArg list[] = {game::FormatArg(args)..., game::FormatArg(0)};
    std::string out;
    if (game::formatChecked(g_StringRes.GetString(key), std::span<const game::FormatArg>(list, sizeof...(Args)),
                            1024, out) != game::FormatResult::Ok)
        out = g_StringRes.GetString(key);
    // On a mismatch this is the unformatted text with its conversions still in it, so callers get
    // a message either way.
    return out;
}

// The format must take exactly two int32_t values. The " %d/%d" used here needs at most 25 bytes
// with the terminator, and snprintf cuts off anything longer than the buffer.
std::string counts(const char* format, int32_t a, int32_t b) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

void refreshMapDots() { game::maps::refreshNpcDots(); }

CDlgMainToolbar* toolbar() { return CDlgMainToolbar::GetInstance(); }

// The second value tells scripts what happened to the task: 0 when it is newly taken, 1 when it is
// removed as finished, 2 when it is removed without being finished.
void postTaskEvent(uint16_t taskId, int32_t what) {
    vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(1, taskId, what);
}

}  // namespace

CQuestManage::CQuestManage() = default;
CQuestManage::~CQuestManage() = default;

bool CQuestManage::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("questmanage.xml").c_str(), show, modal, false);
}

// Controls are bound before the dialog is registered, so the manager does not receive a dialog
// whose control pointers are still unset.
void CQuestManage::onInitDlg() {
    bindControls();
    vexel::engine::CDlgMgr::getInstance()->registerDlg(this);
}

// A control missing from the layout leaves its pointer unset, which is why uses of the bound
// controls are guarded here and in clearAll.
void CQuestManage::bindControls() {
    game::bindControl(*this, "questmanage.checkbox.currently", current_);
    game::bindControl(*this, "questmanage.checkbox.gut", gut_);
    if (current_) current_->setChecked(false);
    if (gut_) gut_->setChecked(false);
    if (game::bindControl(*this, "questmanage.listbox.quest", list_)) {
        list_->setItemSize(list_->getItemWidth(), 16);
        list_->setSelectEnabled(false);
        list_->showScrollBar(true);
    }
    docFrame_ = GetDlgCtrl("questmanage.window.doc");
    // The document frame's height is recorded while it still has the value from the layout, as the
    // base for later sizing.
    if (vexel::engine::DlgCtrl* frame = findCtrl("questmanage.window.doc")) baseHeight_ = frame->rect.h;
    if (game::bindControl(*this, "questmanage.editlog.doc", docLog_)) docLog_->setAutoScroll(false);
    static const char* const captions[3] = {"questmanage.statictext.choose", "questmanage.statictext.get",
                                            "questmanage.statictext.pet"};
    static const char* const titles[3] = {"questmanage.editlog.choosetitle", "questmanage.editlog.gettitle",
                                          "questmanage.editlog.pettitle"};
    static const char* const cells[3] = {"questmanage.cell.choose", "questmanage.cell.get", "questmanage.cell.pet"};
    // The three arrays run in parallel: index 0 is the choose block, 1 the get block and 2 the pet
    // block. A new block needs an entry in the same place in each. The item count colour is set
    // for the first two cells and not for pets.
    for (size_t k = 0; k < 3; ++k) {
        captions_[k] = GetDlgCtrl(captions[k]);
        if (game::bindControl(*this, titles[k], titles_[k])) titles_[k]->showScrollBar(false);
        if (game::bindControl(*this, cells[k], cells_[k])) {
            cells_[k]->unlockAll();
            if (k < 2) cells_[k]->setItemColor(game::kItemCountColour, -1);
        }
    }
    count_ = GetDlgCtrl("questmange.statictext.count");
    delete_ = GetDlgCtrl("questmange.btn.deletequest");
}

bool CQuestManage::isWindowShown() const { return IsShow(); }

// ---- the model ---------------------------------------------------------------------

bool CQuestManage::hasMobBookTask() const { return findTask(kMobBookTask) >= 0 || isTaskCompleted(kMobBookTask); }
bool CQuestManage::hasLogBookTask() const { return findTask(kLogBookTask) >= 0 || isTaskCompleted(kLogBookTask); }

// The output is filled even on failure, with the placeholder name, so a caller that just needs
// something to print may ignore the result. False means that the id was zero, the script call
// failed or the script gave an empty name.
bool CQuestManage::getTaskName(uint16_t id, std::string& out) {
    if (id == 0) {
        logError("[CQuestManage::getTaskName]: nTaskID(%d) <= 0, error! \r\n", 0);
        out = g_StringRes.GetString("QUEST_NAME_NULL");
        return false;
    }
    std::string name;
    if (luaGetTaskName(id, name) && !name.empty()) {
        out = name;
        return true;
    }
    out = g_StringRes.GetString("QUEST_NAME_NULL");
    return false;
}

// The pointer refers to one static string shared by all callers and is good until the next call.
// Copy the text if two names are needed together; null means no real name was found.
const char* CQuestManage::taskNameText(uint16_t id) {
    static std::string name;
    if (!getTaskName(id, name)) return nullptr;
    return name.c_str();
}

// A task that is not in the list is reported as type 255 by getTaskTimeSpare and turned into 0
// here, so the caller cannot tell it from an untimed task.
int32_t CQuestManage::taskTimeType(uint16_t id) const {
    uint8_t type = 0;
    getTaskTimeSpare(id, type);
    return type == 255 ? 0 : static_cast<int32_t>(type);
}

int32_t CQuestManage::taskTimeLeft(uint16_t id) const {
    uint8_t type = 0;
    return getTaskTimeSpare(id, type);
}

// Sets state to 255 for no such task, 2 for a passed deadline, 1 for complete and 0 for not yet
// complete. The clock is tested before the script is asked. With a stored time of 500, type 1 at
// clock 600 gives 2, and type 2 at clock 400 gives 0 whatever the script would say.
bool CQuestManage::checkTaskState(int32_t index, uint8_t& state) {
    const TaskData* task = tasks_.getMemberPtr(index);
    if (task == nullptr) {
        state = 255;
        return false;
    }
    const uint32_t now = GameClock::now();
    // The comparison is made in 64 bits because the clock is unsigned 32-bit and the stored time
    // is signed. A time zeroed by onA2CChangeTaskTick makes type 1 count as expired and lets type
    // 2 go on to the script.
    const int64_t size = magnitude(task->time);
    if (task->timeType == 1 && size < static_cast<int64_t>(now)) {
        state = 2;
        return true;
    }
    if (task->timeType == 2 && static_cast<int64_t>(now) < size) {
        state = 0;
        return true;
    }
    state = luaTaskCheckComplete_c(task->id) ? 1 : 0;
    return true;
}

// The remaining time keeps the sign of the stored time. At clock 400, a time of 1000 gives 600 and
// a time of -1000 gives -600; once the moment has passed, both give 0. An absent task also gives
// 0, and is told apart by type 255.
int32_t CQuestManage::getTaskTimeSpare(uint16_t id, uint8_t& type) const {
    const TaskData* task = tasks_.getMemberPtr(findTask(id));
    if (task == nullptr) {
        type = 255;
        return 0;
    }
    type = task->timeType == 1 || task->timeType == 2 ? task->timeType : 0;
    // Working in 64 bits keeps the sums from overflowing, and the sign tests below ensure that the
    // result fits back into 32 bits.
    const int64_t now = GameClock::now();
    const int64_t time = task->time;
    if (time > 0 && time - now > 0) return static_cast<int32_t>(time - now);
    if (time < 0 && time + now < 0) return static_cast<int32_t>(time + now);
    return 0;
}

// Type 1 is a deadline and type 2 a waiting time. For a stored time of 1000, type 1 passes at
// clock 999 and fails at 1000, while type 2 does the reverse. Tasks of other types have no time
// rule and pass.
bool CQuestManage::checkTaskTime(uint16_t id) const {
    const TaskData* task = tasks_.getMemberPtr(findTask(id));
    if (task == nullptr) {
        logError("[CQuestManage::checkTaskTime]: player not have taskID(%d)", static_cast<int32_t>(id));
        return false;
    }
    const int64_t now = GameClock::now();
    const int64_t size = magnitude(task->time);
    if (task->timeType == 1) return now < size;
    if (task->timeType == 2) return now >= size;
    return true;
}

// Returns -1 when the task is absent or has no kill condition for this monster, so that 0 can mean
// a real count with no kills yet.
int32_t CQuestManage::getMonsterKillCount(uint16_t taskId, uint32_t monsterId) const {
    const TaskData* task = tasks_.getMemberPtr(findTask(taskId));
    if (task == nullptr) return -1;
    for (const TaskCondition& condition : task->conditions) {
        if (condition.kind == 3 && condition.target == monsterId) return condition.count;
    }
    return -1;
}

// Condition kinds are 1 for items, 2 for pets and 3 for monsters. The same numbers drive the name
// and icon lookups below and the hint code, so a new kind must be added in all of them.
const char* CQuestManage::getConditionTypeName(uint8_t kind) {
    switch (kind) {
        case 1: return g_StringRes.GetString("STRING_TYPE_ITEM");
        case 2: return g_StringRes.GetString("STRING_TYPE_PET");
        case 3: return g_StringRes.GetString("STRING_TYPE_MONSTER");
        default: return g_StringRes.GetString("NAME_NULL");
    }
}

std::string CQuestManage::getConditionTargetName(uint8_t kind, uint32_t id) {
    if (kind == 1) {
        const ItemInfoClient* info = g_ItemDB->getItemInfo(id);
        // An entry whose own id is zero is treated like a missing one, and both give an empty
        // name.
        return info != nullptr && info->nID.get() != 0u ? info->sName : std::string();
    }
    if (kind == 2 || kind == 3) {
        const MobInfo& mob = g_MobDB.getMobInfo(id);
        // The name is a fixed-size array that may be full with no terminator, so the read is
        // bounded by the array's size.
        return std::string(mob.base.Name, strnlen(mob.base.Name, sizeof mob.base.Name));
    }
    return {};
}

int32_t CQuestManage::getConditionIcon(uint8_t kind, uint32_t id) {
    if (kind == 1) {
        const ItemInfoClient* info = g_ItemDB->getItemInfo(id);
        return info != nullptr ? info->wIcon : 0;
    }
    if (kind == 2 || kind == 3) return g_MobDB.getMobInfo(id).icon;
    return 0;
}

// Normalises the time of a task that has just been stored, so it must run after the record is in
// the list. A timed task is announced to the script and its time is then zeroed if the moment has
// been reached: time 500 at clock 500 becomes 0. Any other type has its type and time reset to 0.
void CQuestManage::onA2CChangeTaskTick(int32_t index) {
    if (index < 0 || index >= tasks_.count()) {
        logError("[CQuestManage::onA2CChangeTaskTick]: Task's Index(%d) is error! \r\n", index);
        return;
    }
    TaskData* task = tasks_.getMemberPtr(index);
    if (task == nullptr) {
        logError("[CQuestManage::onA2CChangeTaskTick]: _Tasks.getMemberPtr(%d) is NULL! \r\n", index);
        return;
    }
    if (task->timeType == 1 || task->timeType == 2) {
        // The time is copied before the script call, because the task pointer may no longer be
        // valid once the script returns.
        const int32_t time = task->time;
        luaTaskAddTimeBuffer(task->id, task->timeType, time);
        // The script may have changed the list meanwhile: find it again.
        task = tasks_.getMemberPtr(index);
        if (task == nullptr) return;
        if (!(static_cast<int64_t>(magnitude(time)) > static_cast<int64_t>(GameClock::now()))) task->time = 0;
        return;
    }
    task->timeType = 0;
    task->time = 0;
}

// The flag asks for the hint to be held back while a battle is running; without it the hint
// appears at once even in battle. Item count hints pass false and pet count hints pass true.
void CQuestManage::showHintText(const std::string& text, uint32_t colour, bool duringBattle) {
    if (duringBattle && inBattle()) {
        CBattle::current()->addDelayedHint(static_cast<int32_t>(colour), text);
        return;
    }
    CGameHint::getInstance().addHintText(text.c_str(), colour);
}

// Shows progress for the first active task that wants this item and returns its index, or -1 if no
// hint was shown. The gained amount is added to the bag's count, so the bag must not yet include
// it. With 10 needed, 8 held and 5 gained, the hint reads 10/10, since the sum of 13 is capped at
// the need.
int32_t CQuestManage::onItemCountHint(uint32_t itemId, int32_t gained) {
    for (int32_t index = 0; index < tasks_.count(); ++index) {
        // A copy is taken so that the conditions being walked stay valid if the name script
        // changes the task list.
        const TaskData task = *tasks_.getMemberPtr(index);
        for (const TaskCondition& condition : task.conditions) {
            if (condition.kind != 1 || condition.target != itemId) continue;
            const int32_t have = CDlgItem::GetInstance()->countItem(itemId);
            // A condition that is already met ends the whole search, so later tasks wanting the
            // same item are not looked at.
            if (have >= condition.need) return -1;
            std::string name;
            if (!getTaskName(task.id, name)) return -1;
            const int32_t shown = std::min<int32_t>(condition.need, have + gained);
            showHintText("[ " + name + "] " + getConditionTypeName(1) + getConditionTargetName(1, itemId) +
                             counts(" %d/%d", shown, condition.need),
                         kHintColour, false);
            return index;
        }
    }
    return -1;
}

// Follows the same rules as onItemCountHint, but a pet arrives singly, so the count shown is one
// more than the number held: 2 held of 5 needed reads 3/5.
int32_t CQuestManage::onPetCountHint(uint32_t petId) {
    for (int32_t index = 0; index < tasks_.count(); ++index) {
        const TaskData task = *tasks_.getMemberPtr(index);
        for (const TaskCondition& condition : task.conditions) {
            if (condition.kind != 2 || condition.target != petId) continue;
            const int32_t have = CDlgPet::GetInstance()->countPet(int32_t(petId));
            if (have >= condition.need) return -1;
            std::string name;
            if (!getTaskName(task.id, name)) return -1;
            const int32_t shown = std::min<int32_t>(condition.need, have + 1);
            showHintText("[ " + name + "] " + getConditionTypeName(2) + getConditionTargetName(2, petId) +
                             counts(" %d/%d", shown, condition.need),
                         kHintColour, true);
            return index;
        }
    }
    return -1;
}

// Announces completion when the state is exactly 1, so expired and unfinished tasks stay silent.
// Nothing here remembers an earlier announcement; a second call on a completed task shows the hint
// again.
void CQuestManage::checkCompleteHint(int32_t index, bool duringBattle) {
    const TaskData* task = tasks_.getMemberPtr(index);
    if (task == nullptr) return;
    // The id is copied because the name and completion scripts below may change the list and leave
    // the task pointer stale.
    const uint16_t id = task->id;
    std::string name;
    if (!getTaskName(id, name)) return;
    uint8_t state = 0;
    if (!checkTaskState(index, state) || state != 1) return;
    showHintText(keyText("STRING_QUEST_COMPLETE", name.c_str()), kCompleteColour, duringBattle);
    bookEvent(id, 2);
}

// The log book is told 1 when a task is taken, 2 when its conditions are met and 3 when it is
// removed as finished. These differ from the numbers that postTaskEvent sends to scripts.
void CQuestManage::bookEvent(uint16_t taskId, int32_t event) {
    CDlgLogBook::GetInstance()->onTaskEvent(taskId, event);
}

void CQuestManage::refreshIfShown() {
    if (!IsShow()) return;
    CQuestManage* log = GetInstance();
    log->refreshList(log->listMode(), true);
    log->updateCountText();
}

// Empties the stored tasks together with the rows built from them, so no row is left pointing at a
// removed task. The value -1 stands for no list mode and no selection.
void CQuestManage::clearAll() {
    tasks_.clear();
    completed_.clear();
    rows_.clear();
    if (list_) list_->clearItem();
    mode_ = -1;
    selected_ = -1;
    if (current_) current_->setChecked(false);
    if (gut_) gut_->setChecked(false);
}

// Runs one task step in the scripts and then settles the NPC contact by what the script left open.
// If the NPC or quest window is showing, or the caller asked to keep contact, the contact is
// renewed; otherwise it is ended.
void CQuestManage::onTaskExecuted(uint16_t taskId, uint16_t widgetId, bool flag, bool keepContact) {
    // The qualified call runs the base class's Show instead of the quest dialog's own.
    if (CDlgQuest::IsCreated()) CDlgQuest::GetInstance()->CDlgBase::Show(false);
    luaTaskWidgetDoExe_c(taskId, widgetId, 1, flag ? 1 : 0);
    // Window state has to be read after the script has run, because the script may have opened the
    // next window.
    const bool npcShown = CDlgNPC::IsShow();
    if (!keepContact && !npcShown && !CDlgQuest::IsShow()) {
        if (CDlgQuest::IsCreated())
            CDlgQuest::GetInstance()->Show(false);
        else if (CClientCharUser* user = worldUser())
            user->closeNPCContact();
        return;
    }
    if (CClientCharUser* user = worldUser()) user->contactNPC(user->getContactNPC(), 2, 1, 1);
}

// ---- the server's messages ------------------------------------------------------------

int32_t CQuestManage::OnA2CGetTaskListMsg(const uint8_t* message, uint32_t length) {
    // The packet is two header bytes, a count byte and that many TaskData records. The length must
    // match exactly, so two records need 2 * sizeof(TaskData) + 3 bytes.
    if (length < 3 || length != static_cast<uint32_t>(message[2]) * sizeof(TaskData) + 3) {
        logError("[CQuestManage::OnA2CGetTaskListMsg]: pack length error! \r\n");
        return -1;
    }
    const int32_t n = message[2];
    std::vector<TaskData> records(static_cast<size_t>(n));
    // The records start at offset 3, which need not suit TaskData's alignment, so they are copied
    // out instead of being read in place.
    if (n > 0) std::memcpy(records.data(), message + 3, sizeof(TaskData) * static_cast<size_t>(n));
    tasks_.initArray(records.data(), n);
    // The count is read again on each pass because the script called for a timed task may shorten
    // or lengthen the list.
    for (int32_t i = 0; i < tasks_.count(); ++i) onA2CChangeTaskTick(i);
    return 0;
}

// One message serves two cases, told apart by whether the id was already listed. A known task is a
// progress update and may give kill hints; an unknown one has just been taken and is announced.
int32_t CQuestManage::OnA2CTaskInfo(const uint8_t* message, uint32_t length) {
    if (length != 2 + sizeof(TaskData)) {
        logError("[CQuestManage::OnA2CTaskInfo]: pack length error! \r\n");
        return -1;
    }
    TaskData record;
    std::memcpy(&record, message + 2, sizeof record);
    const int32_t known = findTask(record.id);
    TaskData old{};
    // The old record must be copied before addMember stores the new one, or the kill counts below
    // would have nothing to be compared with.
    if (known >= 0) old = *tasks_.getMemberPtr(known);
    const int32_t index = tasks_.addMember(record, false);
    if (index < 0) return -1;
    onA2CChangeTaskTick(index);
    refreshMapDots();
    if (known >= 0) {
        std::string name;
        const bool named = getTaskName(record.id, name);
        for (size_t k = 0; k < 4; ++k) {
            const TaskCondition now = record.conditions[k];
            const TaskCondition before = old.conditions[k];
            // A hint needs the same monster in the same slot and a count that went up: from 3 to 4
            // of 10 shows 4/10. Resent records with unchanged counts stay silent. Item and pet
            // progress is announced by the count hint methods instead.
            if (now.kind != 3 || now.target != before.target || !(before.count < now.count)) continue;
            const std::string monster = getConditionTargetName(3, now.target);
            if (!named || monster.empty()) continue;
            CGameHint::getInstance().addHintText(("[ " + name + "] " + getConditionTypeName(3) + monster +
                                                  counts(" %d/%d", now.count, now.need))
                                                     .c_str(),
                                                 kHintColour);
        }
        // The index is looked up again because scripts have run since the record was added.
        checkCompleteHint(findTask(record.id), false);
        return 0;
    }
    if (isWindowShown()) updateCountText();
    std::string name;
    getTaskName(record.id, name);
    game::ShowHintM("STRING_QUEST_GET", name.c_str());
    postTaskEvent(record.id, 0);
    // The two book tasks open a toolbar button, with selector 1 for the log book and 0 for the mob
    // book. Other tasks are reported to the log book instead.
    if (record.id == kLogBookTask || record.id == kMobBookTask) {
        toolbar()->setBookSelector(record.id == kLogBookTask ? 1 : 0);
        toolbar()->ShowBookButton(true);
        toolbar()->SetBookFlash(true);
    } else {
        bookEvent(record.id, 1);
    }
    return 0;
}

// The id is at offset 2, and the byte at 4 tells a finished task from a dropped one. An id that is
// not listed is accepted quietly, with no hint, sound or event.
int32_t CQuestManage::OnA2CDeleteTask(const uint8_t* message, uint32_t length) {
    if (length < 5) {
        logError("[CQuestManage::OnA2CDeleteTask]: pack length error! \r\n");
        return -1;
    }
    const uint16_t id = readU16(message + 2);
    const bool done = message[4] != 0;
    const int32_t index = findTask(id);
    if (index < 0) return 0;
    const TaskData* task = tasks_.getMemberPtr(index);
    // The script's time buffer is removed while the record still exists, since the pointer to it
    // is not usable after delMember.
    if (task->timeType == 1 || task->timeType == 2) luaTaskDelTimeBuffer(id);
    tasks_.delMember(id);
    if (isWindowShown()) {
        const int32_t rowCount = static_cast<int32_t>(rows_.size());
        // Keeps the selection inside the shorter list. With three rows and the last selected, 2
        // becomes 1; with a single row selected, 0 becomes -1, meaning none.
        if (selected_ >= 0 && selected_ == rowCount - 1) {
            --selected_;
            if (selected_ == 0 && rowCount - 1 == 0) selected_ = -1;
        }
        if (selected_ == 0 && rowCount == 1) selected_ = -1;
        // Selection and mode are saved before the reset and rebuild below, then put back. A mode
        // of -1 is replaced by 0 so that the rebuild gets a usable one.
        const int32_t keep = selected_;
        const int32_t mode = mode_ < 0 ? 0 : mode_;
        rows_.clear();
        mode_ = -1;
        refreshList(mode, true);
        // A saved value of -1 passes this test too, so the selection handler also runs when
        // nothing is selected.
        if (keep < static_cast<int32_t>(rows_.size())) selectListItem(keep, true);
        updateCountText();
    }
    refreshMapDots();
    std::string name;
    getTaskName(id, name);
    if (done) {
        game::ShowHintM("STRING_QUEST_COMPLETE_HINT", name.c_str());
        postTaskEvent(id, 1);
        bookEvent(id, 3);
        return 0;
    }
    PlaySoundRequest sound;
    sound.id = 12;
    SoundDB::getInstance().playSound(sound);
    if (id == kMobBookTask) toolbar()->ShowBookButton(false);
    // A dropped task marks the log-book entry it opens (its first step) new.
    if (g_LevelRes.markBookEvent(id, 1)) toolbar()->SetBookFlash(false);
    postTaskEvent(id, 2);
    return 0;
}

int32_t CQuestManage::OnA2CGetCompleteTaskListMsg(const uint8_t* message, uint32_t length) {
    // Completed tasks arrive as a count byte followed by that many 32-bit words, so 5 words need
    // exactly 23 bytes.
    if (length < 3 || length != static_cast<uint32_t>(message[2]) * 4u + 3u) {
        logError("[CQuestManage::OnA2CGetCompleteTaskListMsg]: pack length error! \r\n");
        return -1;
    }
    // Only the words the record carries are read; the rest of the set is
    // empty.
    completed_.assign(message + 3, message[2]);
    // The completed set alone can be enough to show the book button, so this check must follow the
    // assignment.
    toolbar()->ShowBookButton(hasLogBookTask() || hasMobBookTask());
    return 0;
}

void CQuestManage::refreshAfterCompletedChange() {
    refreshMapDots();
    if (isWindowShown()) updateCountText();
}

int32_t CQuestManage::OnA2CAddCompleteTask(const uint8_t* message, uint32_t length) {
    if (length < 4) {
        logError("[CQuestManage::OnA2CAddCompleteTask]: pack length error! \r\n");
        return -1;
    }
    const uint16_t id = readU16(message + 2);
    // A refused id ends here, before the window, map dots or toolbar are touched.
    if (!addCompleteTask(id)) return -1;
    refreshAfterCompletedChange();
    if (id == kLogBookTask || id == kMobBookTask) {
        toolbar()->setBookSelector(id == kLogBookTask ? 1 : 0);
        toolbar()->ShowBookButton(true);
    }
    return 0;
}

int32_t CQuestManage::OnA2CDelCompleteTask(const uint8_t* message, uint32_t length) {
    if (length < 4) {
        logError("[CQuestManage::OnA2CDelCompleteTask]: pack length error! \r\n");
        return -1;
    }
    if (!delCompleteTask(readU16(message + 2))) return -1;
    refreshAfterCompletedChange();
    return 0;
}

// Modes 1 and 3 carry a first and last id, both included; modes 2 and 4 carry a count and a list
// of ids. Modes 1 and 2 empty the set and add the ids, while 3 and 4 remove them from the current
// set. Mode 1 with 10 and 12 therefore leaves just 10, 11 and 12.
int32_t CQuestManage::OnA2CCompleteTaskBatch(const uint8_t* message, uint32_t length) {
    if (length < 6) {
        logError("[CQuestManage::OnA2CCompleteTaskBatch]: pack length error! \r\n");
        return -1;
    }
    const uint32_t mode = readU32(message + 2);
    if (mode == 1 || mode == 3) {
        if (length < 10) {
            logError("[CQuestManage::OnA2CCompleteTaskBatch]: pack length error! \r\n");
            return -1;
        }
        const int32_t first = readU16(message + 6);
        const int32_t last = readU16(message + 8);
        // The set is cleared before the loop, so a range whose first id is above its last leaves
        // it empty in mode 1 and unchanged in mode 3.
        if (mode == 1) completed_.clear();
        // An int counter: a last id of 65535 must still end the loop.
        for (int32_t id = first; id <= last; ++id) {
            const bool done = mode == 1 ? addCompleteTask(static_cast<uint16_t>(id))
                                        : delCompleteTask(static_cast<uint16_t>(id));
            if (!done) return -1;
        }
    } else if (mode == 2 || mode == 4) {
        // The first test ensures that the count byte may be read by the second. Ids start at
        // offset 7 with two bytes each, so three ids need at least 13 bytes; extra bytes are
        // tolerated.
        if (length < 7 || length < 7u + 2u * message[6]) {
            logError("[CQuestManage::OnA2CCompleteTaskBatch]: pack length error! \r\n");
            return -1;
        }
        const int32_t n = message[6];
        if (mode == 2) completed_.clear();
        for (int32_t k = 0; k < n; ++k) {
            const uint16_t id = readU16(message + 7 + 2 * k);
            const bool done = mode == 2 ? addCompleteTask(id) : delCompleteTask(id);
            if (!done) return -1;
        }
    } else {
        // An unknown mode is accepted without changing or refreshing anything.
        return 0;
    }
    refreshAfterCompletedChange();
    return 0;
}

// Codes 1, 5 and 7 run the given task step: 5 also keeps the NPC contact, and 7 sets the script's
// flag. Code 2028 makes the NPC speak a refusal text. Other codes are logged as failures and bring
// the quest dialog back.
int32_t CQuestManage::OnA2CTaskExecute(const uint8_t* message, uint32_t length) {
    if (length < 8) {
        logError("[CQuestManage::OnA2CTaskExecute]: pack length error! \r\n");
        return -1;
    }
    const uint16_t code = readU16(message + 2);
    const uint16_t taskId = readU16(message + 4);
    const uint16_t widgetId = readU16(message + 6);
    bool keepContact = false;
    if (code == 5) {
        keepContact = true;
        if (CDlgNPC::IsShow()) CDlgNPC::hideKeepingContactIfCreated();
    }
    if (code == 1 || code == 5 || code == 7) {
        const bool flag = code == 7;
        if (inBattle()) {
            // The game object replays it after the battle.
            if (CGame* game = theView().peekGame()) {
                // There is one set of pending fields, so a later step arriving in the same battle
                // takes the place of the earlier one.
                game->m_bPendingTask = 1;
                game->m_wPendingTaskID = taskId;
                game->m_wPendingTaskStep = widgetId;
                game->m_bPendingTaskFlag = flag ? 1 : 0;
            }
            return 0;
        }
        onTaskExecuted(taskId, widgetId, flag, keepContact);
        return 0;
    }
    if (code == 2028) {
        if (CDlgQuest::IsCreated()) CDlgQuest::GetInstance()->CDlgBase::Show(false);
        CGame* game = theView().peekGame();
        CClientCharUser* user = worldUser();
        if (game != nullptr && user != nullptr) {
            // The stored database id is the fallback. For contact type 0 the NPC is looked up in
            // the world and its own id is preferred, with the character type checked first because
            // the cast is valid just for NPCs.
            int32_t id = user->getContactNPCDBID();
            if (user->getContactType() == 0) {
                CClientCharBase* npc = game->FindNPC(user->getContactNPC());
                if (npc != nullptr && npc->GetCharType() == CHARTYPE_NPC) id = static_cast<CClientCharNPC*>(npc)->GetDBID();
            }
            game->LuaNPCDialog(id, g_StringRes.GetString("NOT_WEDDING_GUEST"));
        }
        return 0;
    }
    logError("[CQuestManage::OnA2CTaskExecute]: Return not Succeed! ReturnID:%d \r\n", static_cast<int32_t>(code));
    CDlgQuest::GetInstance()->showAgain();
    return 0;
}

// One buffer is shared by successive calls, because a script message may arrive in several
// packets. Its capacity is reserved once, on first use; pointers into it can go stale when more
// data is added.
std::vector<uint8_t>& CQuestManage::luaBuffer() {
    static std::vector<uint8_t> buffer = [] {
        std::vector<uint8_t> made;
        made.reserve(kLuaBufferStart);
        return made;
    }();
    return buffer;
}

// Collects script messages that may be split over several packets. Bytes 2 to 5 give the payload
// size, byte 6 is non-zero while more is to come, and the data starts at 7. Once the last piece is
// in, the joined message is written for the scripts and NMSG_Accept is called.
int32_t CQuestManage::onA2CLuaMsg(const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < 8) {
        logError("[CQuestManage::onA2CLuaMsg]: pack length error! \r\n");
        return -1;
    }
    const uint32_t payload = readU32(message + 2);
    // The sum is made in 64 bits so that a huge payload value cannot wrap round and match the
    // length. A payload of 100 needs a packet of exactly 107 bytes.
    if (static_cast<uint64_t>(payload) + 7u != length || payload > kLuaBufferStart) {
        logError("[CQuestManage::onA2CLuaMsg]: pack length check error! \r\r");
        return -1;
    }
    std::vector<uint8_t>& buffer = luaBuffer();
    int32_t cap = kLuaMessageCapDefault;
    int32_t configured = 0;
    // A missing, zero or negative setting leaves the default cap in force.
    if (vexel::kernel::l3Kernel_GetCoreConfig().queryIntegerVar(kLuaMessageCapSetting, configured) && configured > 0)
        cap = configured;
    // The cap applies to the joined message, not to one packet: with a cap of 1000 and 900 bytes
    // held, a further 200 is refused.
    if (buffer.size() + payload > static_cast<size_t>(cap)) {
        // One message may not grow the buffer without end: the whole
        // message is dropped, its fragments so far too.
        logError("[CQuestManage::onA2CLuaMsg]: message passes %d bytes, dropped! \r\n", cap);
        std::fill(buffer.begin(), buffer.end(), 0);
        buffer.clear();
        return -1;
    }
    buffer.insert(buffer.end(), message + 7, message + 7 + payload);
    if (message[6] != 0) return 0;
    // The data must be written before NMSG_Accept is called, and a failed write skips that call.
    const bool written = LuaUtil::WriteSendMsg("AcceptMsg", buffer.data(), static_cast<int32_t>(buffer.size()));
    if (!written) {
        logError("[CQuestManage::onA2CLuaMsg]: WriteSendMsg() return false! \r\r");
    } else {
        guardedLuaCall("[CQuestManage::onA2CLuaMsg]: NMSG_Accept()", [](lua_State* L) {
            lua_getglobal(L, "NMSG_Accept");
            if (!lua_isfunction(L, -1)) {
                logError("[CQuestManage::onA2CLuaMsg]: NMSG_Accept no function! \r\n");
                return;
            }
            luaCallForResult(L, 0);
            if (!lua_isboolean(L, -1) || !lua_toboolean(L, -1))
                logError("[CQuestManage::onA2CLuaMsg]: NMSG_Accept() return false! \r\n");
        });
    }
    // The buffer is emptied whether or not the script accepted the message, so the next one does
    // not begin with leftover bytes.
    std::fill(buffer.begin(), buffer.end(), 0);
    buffer.clear();
    return 0;
}

int32_t CQuestManage::OnA2CClearAllQuest(const uint8_t*, uint32_t) {
    clearAll();
    return 0;
}

// Resolves the character named in the packet and runs the script's doExe on it with two values.
// The fields end at byte 21: kind at 2, an 8-byte id at 3, and the values at 13 and 17.
void CQuestManage::onA2CDoLua(const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < 21) {
        logError("[CQuestManage::onA2CDoLua]: pack length error! \r\n");
        return;
    }
    const uint8_t kind = message[2];
    vexel::kernel::rvMPID id;
    std::memcpy(&id, message + 3, 8);
    const uint32_t values[2] = {readU32(message + 13), readU32(message + 17)};
    CGame* game = theView().peekGame();
    CClientCharUser* user = worldUser();
    CClientCharBase* target = nullptr;
    uint8_t passKind = kind;
    // Kind 0 keeps its number just when the id is the local player's. With another id it is looked
    // up as a player and passed to the script as kind 1, so the script's kind matches the target
    // it gets.
    if (kind == 0 && user != nullptr && user->MPID() == id) {
        target = user;
    } else if (kind == 0 || kind == 1) {
        target = game != nullptr ? game->LookupPlayer(id) : nullptr;
        passKind = 1;
    } else if (kind == 2) {
        target = game != nullptr ? game->FindNPC(id) : nullptr;
    } else if (kind == 5) {
        target = game != nullptr ? game->LookupPlayer(id) : nullptr;
    } else {
        return;
    }
    // A character that is not found in the game drops the request without calling the script.
    if (target == nullptr) return;
    callDoExe("[CQuestManage::onA2CDoLua]", 6, values, 2, passKind, target, false, 0, false);
}

// ---- calls into the scripts -------------------------------------------------------------

bool CQuestManage::callDoExe(const char* name, int32_t code, const uint32_t* values, int32_t valueCount,
                             uint8_t kind, CClientCharBase* target, bool passExtra, uint32_t extra,
                             bool wantResult) {
    // Shared path for the script calls below and onA2CDoLua. The script receives the code, the
    // values, the target kind, the target and, if asked for, one extra number.
    const std::string caller = std::string(name) + ": Func.doExe()";
    return guardedLuaCall(caller.c_str(), false, [&](lua_State* L) {
        lua_getglobal(L, "Func");
        if (!lua_istable(L, -1)) {
            logError("%s: Func is not table! \r\n", name);
            return false;
        }
        lua_getfield(L, -1, "doExe");
        if (!lua_isfunction(L, -1)) {
            logError("%s: Func.doExe is not function! \r\n", name);
            return false;
        }
        // Taking the Func table out from under the function leaves the function directly below its
        // arguments, which is the stack layout a Lua call needs.
        lua_remove(L, -2);
        lua_pushnumber(L, code);
        for (int32_t k = 0; k < valueCount; ++k) lua_pushnumber(L, static_cast<double>(values[k]));
        lua_pushnumber(L, kind);
        luabind::detail::push_value(L, target);
        // The three fixed arguments are the code, kind and target. Four values make 7 arguments,
        // and so do three values with the extra one; this count must match the pushes.
        int32_t count = valueCount + 3;
        if (passExtra) {
            lua_pushnumber(L, static_cast<double>(extra));
            ++count;
        }
        luaCallForResult(L, count);
        // Without a wanted result the answer is false even when the script ran, so such callers
        // should not read it as failure. With one, a result that is not a boolean true counts as
        // false.
        if (!wantResult) return false;
        return lua_isboolean(L, -1) && lua_toboolean(L, -1) != 0;
    });
}

// Kind 0 means the local player and replaces whatever target was passed; kinds 1 to 8 need a
// target from the caller. The array size in the parameter is not enforced by C++, so the caller
// must supply four values.
bool CQuestManage::functionCLuaDoCheck(const uint32_t values[4], uint8_t targetKind, CClientCharBase* target) {
    if (targetKind > 8) return false;
    if (targetKind == 0) {
        target = worldUser();
        if (target == nullptr) return false;
    } else if (target == nullptr) {
        return false;
    }
    return callDoExe("[CQuestManage::functionCLuaDoCheck]", 3, values, 4, targetKind, target, false, 0, true);
}

// Accepts just kinds 0, 1 and 5, and reads three values. The extra number reaches the script for
// kind 5 and is ignored for the other two.
bool CQuestManage::functionCLuaDoExe(const uint32_t values[3], uint8_t targetKind, CClientCharBase* target,
                                     uint32_t extra) {
    if (targetKind == 0) {
        target = worldUser();
        if (target == nullptr) return false;
    } else if (targetKind == 1 || targetKind == 5) {
        if (target == nullptr) return false;
    } else {
        return false;
    }
    return callDoExe("[CQuestManage::functionCLuaDoExe]", 8, values, 3, targetKind, target, targetKind == 5, extra,
                     true);
}

// Works like functionCLuaDoCheck but with script code 12 and a narrower set of kinds: 0, 1 and 5
// to 7.
bool CQuestManage::functionCLuaSkillDoCheck(const uint32_t values[4], uint8_t targetKind, CClientCharBase* target) {
    if (targetKind == 0) {
        target = worldUser();
        if (target == nullptr) return false;
    } else if (targetKind == 1 || (targetKind >= 5 && targetKind <= 7)) {
        if (target == nullptr) return false;
    } else {
        return false;
    }
    return callDoExe("[CQuestManage::functionCLuaSkillDoCheck]", 12, values, 4, targetKind, target, false, 0, true);
}

// Calls a greeting function in the Task table, passing the index as a second argument when the
// pointer is not null. The output is replaced just on a non-empty string; on failure it is left
// alone, so that callers can append their default text.
bool CQuestManage::helloCall(const char* name, const char* field, int32_t npcDbid, const int32_t* index,
                             std::string& out) {
    return guardedLuaCall(name, false, [&](lua_State*) {
        vexel::kernel::LuaManager* lua = l3Kernel_GetLuaManager();
        luabind::object task = lua->getGlobal()["Task"];
        if (!lua->checkType(task, LUA_TTABLE, true, name)) return false;
        luabind::object function = task[field];
        if (!lua->checkType(function, LUA_TFUNCTION, true, name)) return false;
        luabind::object result = index != nullptr ? luabind::call_function<luabind::object>(function, npcDbid, *index)
                                                  : luabind::call_function<luabind::object>(function, npcDbid);
        if (!lua->checkType(result, LUA_TSTRING, true, name)) return false;
        std::string text = luabind::object_cast<std::string>(result);
        if (text.empty()) return false;
        out = text;
        return true;
    });
}

// The output has a greeting in both cases: true means it came from the script, false that the
// default was appended. Success replaces earlier text in the output, while the fallback adds to
// it.
bool CQuestManage::getNPCHello(int32_t npcDbid, std::string& out) {
    if (npcDbid <= 0) {
        logError("[CQuestManage::getNPCHello]: nNPCDBID(%d) <= 0, error! \r\n", npcDbid);
    } else if (helloCall("CQuestManage::getNPCHello", "getNPCHello", npcDbid, nullptr, out)) {
        out += kLineBreak;
        return true;
    }
    out += g_StringRes.GetString("NPC_HELLO");
    out += kLineBreak;
    return false;
}

// Picks a greeting by index and, unlike getNPCHello, adds no line break after either the script's
// text or the default.
bool CQuestManage::getNPCHelloS(int32_t npcDbid, std::string& out, int32_t index) {
    if (npcDbid <= 0) {
        logError("[CQuestManage::getNPCHelloS]: nNPCDBID(%d) <= 0, error! \r\n", npcDbid);
    } else if (helloCall("CQuestManage::getNPCHelloS", "getHelloByIndex", npcDbid, &index, out)) {
        return true;
    }
    out += g_StringRes.GetString("NPC_HELLO");
    return false;
}

// Asks the script what a task step costs. Each failure gives 0, so the caller cannot tell a free
// step from a failed call.
int32_t CQuestManage::calcCostGold(int32_t taskId, int32_t widgetId) {
    const char* name = "CQuestManage::calcCostGold";
    return guardedLuaCall(name, 0, [&](lua_State* L) -> int32_t {
        vexel::kernel::LuaManager* lua = l3Kernel_GetLuaManager();
        luabind::object task = lua->getGlobal()["Task"];
        if (!lua->checkType(task, LUA_TTABLE, true, name)) return 0;
        luabind::object function = task["calcWidgetCostGold"];
        if (!lua->checkType(function, LUA_TFUNCTION, true, name)) return 0;
        function.push(L);
        // With no player in the world nil is pushed in its place, keeping the argument count at
        // the three promised to the call.
        if (CClientCharUser* user = worldUser())
            luabind::detail::push_value(L, user);
        else
            lua_pushnil(L);
        lua_pushnumber(L, taskId);
        lua_pushnumber(L, widgetId);
        luaCallForResult(L, 3);
        if (!lua_isnumber(L, -1)) {
            logError("[CQuestManage::calcCostGold]: Task.calcWidgetCostGold()  return not number!");
            return 0;
        }
        // The script's number is cut towards zero, so 12.9 becomes 12.
        return static_cast<int32_t>(lua_tonumber(L, -1));
    });
}

// Prices the step currently held by the quest dialog, so the dialog's task and widget must be set
// before this is called.
int32_t CQuestManage::calcQuestDlgCostGold() {
    CDlgQuest* dialog = CDlgQuest::GetInstance();
    return calcCostGold(dialog->taskId(), dialog->executedWidget());
}

namespace {
// A script's "delCompleteTask": ids past the completed set answer false.
bool luaDelCompleteTask(uint16_t id) { return CQuestManage::GetInstance()->delCompleteTask(id); }
}  // namespace

void CQuestManage::registerLua(lua_State* L) {
    // The module is opened without a name, which makes delCompleteTask a global Lua function. It
    // changes the completed set alone; the map dots and count text are not refreshed by it.
    luabind::module(L)[luabind::def("delCompleteTask", &luaDelCompleteTask)];
}
