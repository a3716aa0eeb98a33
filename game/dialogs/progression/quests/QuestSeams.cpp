// The quest manager in the game's run-time tables: the quest messages' consumers, the
// world's reset, the quest window's shortcut and the inventory's gains.
// Filled while the library loads.
#include "game/app/GameSeams.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "netio/MsgQueue.h"

namespace {

using vexel::netio::NetInfo;

// Gives every handler the one signature the rows share. The length word is masked down to its size
// bits before the handler sees it, so handlers compare against a plain byte count. The handler's
// own result, 0 or -1, is passed on unchanged.
template <int32_t (CQuestManage::*Operation)(const uint8_t*, uint32_t)>
int32_t call(void* owner, NetInfo*, const uint8_t* message, uint32_t* length) {
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    if (message == nullptr) return -1;
    return (static_cast<CQuestManage*>(owner)->*Operation)(message, size);
}

// Called through the row to find the owner, so the instance is looked up when needed and no
// pointer to it is stored here.
void* questManage() { return CQuestManage::GetInstance(); }

}  // namespace

namespace {

// Fills the rows of gameSeams() with the same ten message ids and handlers that QuestRows.cpp puts
// into gameTables(). The two tables are filled separately, so a handler changed in one stays as it
// was in the other.
void installQuestSeams() {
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
}

// Initializing this constant is what triggers the installation; nothing else in this file calls
// it.
const bool g_installed = (installQuestSeams(), true);

}  // namespace
