// The quest manager's rows in the game's run-time tables: the consumers of
// the quest messages. Installed while the library loads.
#include "game/app/GameTables.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "netio/MsgQueue.h"

namespace {

using vexel::netio::NetInfo;

// Adapts one member function to the plain function pointer a table row stores; the member is a
// template argument, so each handler gets its own instantiation. The owner must be the pointer
// questManage() returns, since the cast from void* checks nothing. A missing length becomes size 0
// and still reaches the handler, while a null message is refused with -1 before it.
template <int32_t (CQuestManage::*Operation)(const uint8_t*, uint32_t)>
int32_t call(void* owner, NetInfo*, const uint8_t* message, uint32_t* length) {
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    if (message == nullptr) return -1;
    return (static_cast<CQuestManage*>(owner)->*Operation)(message, size);
}

void* questManage() { return CQuestManage::GetInstance(); }

}  // namespace

namespace {

// The index is the message id, and each assignment replaces whatever row was there. The row keeps
// the address of questManage, so installing does not itself ask for the quest manager.
void installQuestRows() {
    game::GameTables& tables = game::gameTables();
    tables.msgConsumers[101] = {&questManage, &call<&CQuestManage::OnA2CGetTaskListMsg>};
    tables.msgConsumers[103] = {&questManage, &call<&CQuestManage::OnA2CTaskInfo>};
    tables.msgConsumers[104] = {&questManage, &call<&CQuestManage::OnA2CDeleteTask>};
    tables.msgConsumers[107] = {&questManage, &call<&CQuestManage::OnA2CGetCompleteTaskListMsg>};
    tables.msgConsumers[108] = {&questManage, &call<&CQuestManage::OnA2CAddCompleteTask>};
    tables.msgConsumers[413] = {&questManage, &call<&CQuestManage::OnA2CTaskExecute>};
    tables.msgConsumers[607] = {&questManage, &call<&CQuestManage::OnA2CDelCompleteTask>};
    tables.msgConsumers[779] = {&questManage, &call<&CQuestManage::onA2CLuaMsg>};
    tables.msgConsumers[810] = {&questManage, &call<&CQuestManage::OnA2CClearAllQuest>};
    tables.msgConsumers[946] = {&questManage, &call<&CQuestManage::OnA2CCompleteTaskBatch>};
}

// The comma expression runs the installation while this constant is initialized; the value true is
// only there to give it something to hold.
const bool g_installed = (installQuestRows(), true);

}  // namespace
