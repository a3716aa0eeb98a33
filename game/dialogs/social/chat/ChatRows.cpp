// The chat in the game's run-time tables: the consumer of the face action
// message, the chat dialogs' per-frame steps and their scripts' classes,
// and the scripts' emoticon picker function. Filled while the library loads.

#include "engine/gui/dlg/DlgBase.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/dialogs/social/chat/ChatBleb.h"
#include "game/dialogs/social/chat/ChatText.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "library/luabind/luabind.h"
#include "netio/MsgQueue.h"

namespace {

using vexel::netio::NetInfo;

uint32_t sizeOf(const uint32_t* length) { return length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0; }

CDlgChat* chatIfCreated() { return CDlgChat::IsCreated() ? CDlgChat::GetInstance() : nullptr; }

void installChatRows() {
    game::GameTables& tables = game::gameTables();
    tables.msgConsumers[415] = {[]() -> void* { return CDlgFace::GetInstance(); },
                                [](void* owner, NetInfo*, const uint8_t* message, uint32_t* length) {
                                   return static_cast<CDlgFace*>(owner)->onFaceAction(message, sizeOf(length));
                               }};

    tables.worldDialogSteps[game::kStepChatBleb] = [](float dt) { ChatBleb::getInstance().update(dt); };
    tables.worldDialogSteps[game::kStepDlgChatLog] = [](float dt) {
        if (CDlgChatLog::IsCreated()) CDlgChatLog::GetInstance()->update(dt);
    };
    tables.worldDialogSteps[game::kStepDlgChat] = [](float dt) {
        if (CDlgChat* chat = chatIfCreated()) chat->update(dt);
    };
    // The scripts' classes of both dialogs (no members of their own).
    tables.luaDialogClasses[game::kLuaDlgChatLog] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgChatLog>("CDlgChatLog")];
    };
    tables.luaDialogClasses[game::kLuaDlgChat] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgChat>("CDlgChat")];
    };
    // The scripts' emoticon picker function.
    game::chat::installChatFunctionsLua();
}

const bool g_installed = (installChatRows(), true);

}  // namespace
