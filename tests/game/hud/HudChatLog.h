#pragma once
// The real chat log as the HUD cases read what the game told the player:
// the sample's chat log layout for a case's "gui" folder, the string
// table's system line that frames each notice, and the notices the log's
// main page shows, oldest first.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gui/textboxes/LogBox.h"
#include "game/support/ChatLogLines.h"
#include "game/data/StringRes.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "platform/HostFiles.h"
#include "platform/Text.h"

namespace ferro::test {

// The string table entry of the system line: the notice alone. A case's
// table carries it, or the log shows no system line at all.
inline constexpr char kChatLogSystemLine[] = "<string id=\"CHATLOG_SYSTEM\" str=\"%s\" />";

// The sample's chat log layout, as a case writes it to "gui/chatlog.xml".
inline std::string sampleChatLogLayout() {
    std::string layout;
    platform::readWholeFile((std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/gui/chatlog.xml").string(), &layout);
    return layout;
}

// The notices the chat log shows (a line it wrapped joined again), in code
// page 936; none while there is no chat log.
inline std::vector<std::string> chatLogNotices() { return chatLogLines(); }

// The log emptied: the next notices start a fresh list.
inline void clearChatLogNotices() {
    if (!CDlgChatLog::IsCreated()) return;
    if (vexel::engine::GUI_editlog* log = CDlgChatLog::GetInstance()->getMainLog()) log->clear();
}

// The chat log, its filter and its emoticons, which the notices made, go
// with the case.
inline void destroyChatLog() {
    CDlgChatLog::Destroy();
    CDlgChatFilter::Destroy();
    CDlgChatFace::Destroy();
}

}  // namespace ferro::test
