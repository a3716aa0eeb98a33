// The chat in the game seams: the chat log's lines for every other part of
// the game, the chat bar's operations for the world and the dialogs, the
// bubbles, the face action message, and the chat dialogs' steps in the
// world's per-frame, reset and show tables. Filled while the library loads.

#include "engine/gui/DlgBase.h"
#include "engine/gui/GUIManager.h"
#include "game/app/GameSeams.h"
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

void installChatSeams() {
    game::GameSeams& seams = game::gameSeams();
    seams.addSysLog = [](const char* text) { CDlgChatLog::GetInstance()->AddSysLog(text); };
    seams.addChatLog = [](int32_t channel, const char* text, const char* name, int32_t reserved, int32_t isNpc) {
        CDlgChatLog::GetInstance()->AddChatLog(channel, text, name, uint32_t(reserved), isNpc != 0);
    };
    seams.addChatMsg = [](const uint8_t* message, uint32_t length) {
        return CDlgChatLog::GetInstance()->addChatMsg(message, length);
    };
    seams.replyLast = [] { CDlgChatLog::GetInstance()->replyLast(); };
    seams.addBleb = [](const char* text, CClientCharBase* speaker, int32_t slot) {
        ChatBleb::getInstance().addBleb(text, speaker, slot);
    };
    seams.setNewMail = [](int32_t count) { CDlgChat::GetInstance()->setNewMail(count); };
    seams.addHistory = [](const char* text) { CDlgChat::GetInstance()->addHistory(text); };
    seams.onEnterKey = [](int16_t key, int16_t character) {
        return CDlgChat::GetInstance()->onEnterKey(key, character);
    };
    seams.isInputFocused = [] {
        CDlgChat* chat = chatIfCreated();
        return chat != nullptr && chat->isInputFocused();
    };
    seams.closeFaceOrBlur = [] { CDlgChat::GetInstance()->closeFaceOrBlur(); };
    seams.insertText = [](const char* text) { CDlgChat::GetInstance()->insertText(text); };
    // The inventory's item links go in at the cursor as well.
    seams.chatSetInputText = seams.insertText;
    seams.setChatType = [](int32_t channel) { CDlgChat::GetInstance()->setChatType(channel); };
    seams.setTarget = [](const char* name) { CDlgChat::GetInstance()->setTarget(name); };
    seams.focusInput = [] { CDlgChat::GetInstance()->focusInput(); };
    seams.allowLongInput = [] { CDlgChat::GetInstance()->allowLongInput(); };
    seams.doFaceAction = [](uint8_t index) { CDlgFace::GetInstance()->doAction(index); };
    seams.doFaceActionByName = [](const char* text) { CDlgFace::GetInstance()->doActionByName(text); };
    seams.chatChannel = [] {
        CDlgChat* chat = chatIfCreated();
        return chat != nullptr ? chat->getChatType() : 0;
    };
    seams.hideFaceDialogs = [] {
        if (CDlgFace::IsCreated()) CDlgFace::GetInstance()->Show(false);
        if (CDlgChatFace::IsCreated()) CDlgChatFace::GetInstance()->Show(false);
    };
    seams.toggleFaceDialog = [] {
        CDlgFace* face = CDlgFace::GetInstance();
        face->Show(!face->IsShow());
    };
    seams.resetChatFilter = [] {
        if (CDlgChatFilter::IsCreated()) CDlgChatFilter::GetInstance()->reset();
    };

    seams.msgConsumers[415] = {[]() -> void* { return CDlgFace::GetInstance(); },
                               [](void* owner, NetInfo*, const uint8_t* message, uint32_t* length) {
                                   return static_cast<CDlgFace*>(owner)->onFaceAction(message, sizeOf(length));
                               }};
    // The world's sending, until the world brings its own.
    if (seams.sendChat == nullptr) {
        seams.sendChat = [](int32_t channel, const char* text, const char* target, bool) {
            CDlgChat::GetInstance()->addHistory(text);
            return game::chat::sendRequest(game::chat::chatRequest(channel, text, target != nullptr ? target : ""));
        };
    }
    if (seams.sendSwitchFlags == nullptr) {
        seams.sendSwitchFlags = [] {
            uint64_t switches = 0;
            if (game::chat::playerSwitches(switches))
                game::chat::sendRequest(game::chat::switchFlagsRequest(switches));
        };
    }

    seams.worldDialogSteps[game::kStepChatBleb] = [](float dt) { ChatBleb::getInstance().update(dt); };
    seams.worldDialogSteps[game::kStepDlgChatLog] = [](float dt) {
        if (CDlgChatLog::IsCreated()) CDlgChatLog::GetInstance()->update(dt);
    };
    seams.worldDialogSteps[game::kStepDlgChat] = [](float dt) {
        if (CDlgChat* chat = chatIfCreated()) chat->update(dt);
    };
    // The scripts' classes of both dialogs (no members of their own).
    seams.luaDialogClasses[game::kLuaDlgChatLog] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgChatLog>("CDlgChatLog")];
    };
    seams.luaDialogClasses[game::kLuaDlgChat] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgChat>("CDlgChat")];
    };
    // The world's "/r" lines: the last whisperer, or the log's line that
    // there is nobody to reply to.
    seams.chatReplyTarget = [] { return CDlgChatLog::GetInstance()->getReplyTarget(); };
    // The scripts' emoticon picker function.
    game::chat::installChatFunctionsLua();
    // The public channel's question answered yes: the input line goes out
    // again, confirmed. The click on the question took the focus away from
    // the input, which sending needs.
    seams.chatResendConfirmed = [] {
        CDlgChat* chat = CDlgChat::GetInstance();
        if (vexel::engine::GUIManager* manager = vexel::engine::GUIManager::peekInstance())
            manager->setFocus(chat->getInput());
        chat->send(true);
    };
}

const bool g_installed = (installChatSeams(), true);

}  // namespace

namespace game::chat {
// Tests fill the seams again after a case replaced them.
void installSeams() { installChatSeams(); }
}  // namespace game::chat
