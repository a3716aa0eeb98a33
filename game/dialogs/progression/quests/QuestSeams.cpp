// The quest manager, the quest dialog and the NPC dialog in the game seams:
// the quest messages' consumers, the world's reset and shortcuts, what the
// world, the toolbar, the item texts, the scripts and the buff list ask of
// the task list, and the NPC dialog's operations the world calls. Filled
// while the library loads.
#include <string>

#include "game/app/GameSeams.h"
#include "game/characters/ClientCharBase.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "game/dialogs/progression/quests/DlgQuest.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "netio/MsgQueue.h"

namespace {

using vexel::netio::NetInfo;

template <int32_t (CQuestManage::*Operation)(const uint8_t*, uint32_t)>
int32_t call(void* owner, NetInfo*, const uint8_t* message, uint32_t* length) {
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    if (message == nullptr) return -1;
    return (static_cast<CQuestManage*>(owner)->*Operation)(message, size);
}

void* questManage() { return CQuestManage::GetInstance(); }

CQuestManage* quests() { return CQuestManage::GetInstance(); }

// Texts handed out by name: valid until the next call.
const char* keptName(uint32_t id) {
    static std::string name;
    if (!quests()->getTaskName(static_cast<uint16_t>(id), name)) return nullptr;
    return name.c_str();
}

}  // namespace

void CQuestManage::installSeams() {
    game::GameSeams& seams = game::gameSeams();
    seams.msgConsumers[101] = {&questManage, &call<&CQuestManage::OnA2CGetTaskListMsg>};
    seams.msgConsumers[103] = {&questManage, &call<&CQuestManage::OnA2CTaskInfo>};
    seams.msgConsumers[104] = {&questManage, &call<&CQuestManage::OnA2CDeleteTask>};
    seams.msgConsumers[107] = {&questManage, &call<&CQuestManage::OnA2CGetCompleteTaskListMsg>};
    seams.msgConsumers[108] = {&questManage, &call<&CQuestManage::OnA2CAddCompleteTask>};
    seams.msgConsumers[413] = {&questManage, &call<&CQuestManage::OnA2CTaskExecute>};
    seams.msgConsumers[607] = {&questManage, &call<&CQuestManage::OnA2CDelCompleteTask>};
    seams.msgConsumers[779] = {&questManage, &call<&CQuestManage::onA2CLuaMsg>};
    seams.msgConsumers[810] = {&questManage, &call<&CQuestManage::OnA2CClearAllQuest>};
    seams.msgConsumers[946] = {&questManage, &call<&CQuestManage::OnA2CCompleteTaskBatch>};
    seams.questDoLua = [](const uint8_t* message, uint32_t length) { quests()->onA2CDoLua(message, length); };
    seams.showQuestWindow = [] { quests()->Show(true); };
    // The mission text's gold.
    seams.questCostGold = [](int32_t task, int32_t widget) { return quests()->calcCostGold(task, widget); };
    seams.currentTaskCostGold = [] { return quests()->calcQuestDlgCostGold(); };
    // The toolbar, the item texts and the buff list.
    seams.questCompleted = [](uint32_t id) { return id <= 0xFFFFu && quests()->isTaskCompleted(uint16_t(id)); };
    seams.questInLog = [](uint32_t id) { return id <= 0xFFFFu && quests()->findTask(uint16_t(id)) >= 0; };
    seams.questName = [](uint32_t id) { return keptName(id); };
    seams.taskName = [](int32_t id) { return keptName(static_cast<uint32_t>(id)); };
    seams.taskTimeType = [](int32_t id) {
        uint8_t type = 0;
        quests()->getTaskTimeSpare(static_cast<uint16_t>(id), type);
        return type == 255 ? 0 : static_cast<int32_t>(type);
    };
    seams.taskTimeLeft = [](int32_t id) {
        uint8_t type = 0;
        return quests()->getTaskTimeSpare(static_cast<uint16_t>(id), type);
    };
    // The scripts' quest functions.
    seams.findTask = [](int32_t id) { return quests()->findTask(static_cast<uint16_t>(id)); };
    seams.taskMonsterCount = [](int32_t task, int32_t monster) {
        return quests()->getMonsterKillCount(static_cast<uint16_t>(task), static_cast<uint32_t>(monster));
    };
    seams.checkTaskTime = [](int32_t id) { return quests()->checkTaskTime(static_cast<uint16_t>(id)); };
    seams.taskListFull = [] { return quests()->checkTaskFull(); };
    seams.currentTaskId = [] { return quests()->getSelectedTaskID(); };
    seams.showTaskList = [](int32_t id) { quests()->showTaskList(static_cast<uint16_t>(id)); };
    seams.questShow = [](const int32_t values[5]) {
        CDlgQuest::GetInstance()->show(values[0], static_cast<uint16_t>(values[1]), static_cast<uint16_t>(values[2]),
                                       static_cast<uint16_t>(values[3]), static_cast<uint8_t>(values[4]));
    };
    seams.sendExecuteTask = [](const int32_t values[5]) -> int32_t {
        return CDlgQuest::GetInstance()->sendExecuteTaskMsg(values[0], static_cast<uint16_t>(values[1]),
                                                            static_cast<uint16_t>(values[2]),
                                                            static_cast<uint16_t>(values[3]), values[4])
                   ? 1
                   : 0;
    };
    // A task result that waited through a battle.
    seams.questTaskExecute = [](uint16_t task, uint16_t step, uint8_t flag, int32_t) {
        quests()->onTaskExecuted(task, step, flag != 0, false);
    };
    // The quest dialog.
    seams.hideQuestDialog = [] {
        if (CDlgQuest::IsShow()) CDlgQuest::GetInstance()->Show(false);
    };
    seams.questDialogShown = [] { return CDlgQuest::IsShow(); };
    seams.refreshQuestManage = [] {
        if (!CQuestManage::IsShow()) return;
        CQuestManage* log = CQuestManage::GetInstance();
        log->refreshList(log->listMode(), true);
        log->updateCountText();
    };
    // The NPC dialog.
    seams.npcHello = [](int32_t dbid, std::string& out) { return quests()->getNPCHello(dbid, out); };
    seams.npcHelloNumbered = [](int32_t dbid, int32_t number, std::string& out) {
        return quests()->getNPCHelloS(dbid, out, number);
    };
    seams.showNpcDialog = [](const char* title, CClientCharBase* npc, int32_t look, const char* text) {
        CDlgNPC* dialog = CDlgNPC::GetInstance();
        dialog->setTitleText(title);
        if (npc != nullptr)
            dialog->SetPortrait(npc);
        else
            dialog->SetPortrait(look);
        dialog->setContent(text);
        dialog->Show(true);
    };
    seams.npcPortrait = [](CClientCharNPC* npc) {
        CDlgNPC::GetInstance()->SetPortrait(static_cast<CClientCharBase*>(npc));
    };
    seams.npcGuildPageText = []() -> const char* {
        static std::string text;
        text = CDlgNPC::GetInstance()->guildOpeningText();
        return text.c_str();
    };
    seams.npcDialogShown = [] { return CDlgNPC::IsShow(); };
    seams.hideNpcDialog = [] {
        if (CDlgNPC::IsCreated()) CDlgNPC::GetInstance()->CDlgBase::Show(false);
    };
    // A cancelled service dialog returns to the NPC's talk.
    seams.npcDialogBack = [] {
        CDlgNPC* dialog = CDlgNPC::GetInstance();
        dialog->refreshContent();
        dialog->CDlgBase::Show(true);
    };
    // The inventory's gains and the pet list's.
    seams.questPetGained = [](int32_t pet) { return quests()->onPetCountHint(static_cast<uint32_t>(pet)); };
    seams.questCompleteHint = [](int32_t index, bool duringBattle) { quests()->checkCompleteHint(index, duringBattle); };
    // The item dialogs' scripted rules.
    seams.questItemCheck = [](const uint32_t values[4], uint8_t kind, CClientCharBase* target) {
        return quests()->functionCLuaDoCheck(values, kind, target);
    };
    seams.questItemUse = [](const uint32_t values[3], uint8_t kind, CClientCharBase* target, uint32_t extra) {
        return quests()->functionCLuaDoExe(values, kind, target, extra);
    };
}

namespace {
const bool g_installed = (CQuestManage::installSeams(), true);
}  // namespace
