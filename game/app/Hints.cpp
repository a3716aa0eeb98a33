/*
 * Finds a key's entry in the string table and sends its text wherever the entry's flag bits
 * direct. ShowHint passes the text on as it stands, showHintFormatted fills in arguments first,
 * and both end in ShowText, the one place that reads the bits.
 */
#include "game/app/Hints.h"

#include <string>

#include "engine/gui/popups/MsgBox.h"
#include "game/app/CGameHint.h"
#include "game/data/StringRes.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "kernel/runtime/Log.h"

using vexel::kernel::logError;

namespace game {

// The three tests are independent, and the chat log's is inverted: flag 0 reaches the chat log
// alone, while kNoChatLog with kGameHint reaches only the hint line. A null text shows nothing.
void ShowText(const char* text, int32_t flag, uint32_t colour) {
    if (text == nullptr) return;
    if ((flag & CStringRes::kNoChatLog) == 0) {
        CDlgChatLog::GetInstance()->AddSysLog(text);
    }
    if ((flag & CStringRes::kGameHint) != 0) CGameHint::getInstance().addHintText(text, colour);
    if ((flag & CStringRes::kMessageBox) != 0)
        vexel::engine::CMsgBox::MsgBox(text, "", 0, nullptr, 0, nullptr, 0, false, 0);
}

void ShowHint(const char* key) {
    const StringEntry* entry = g_StringRes.find(key);
    if (entry == nullptr) {
        ShowText(CStringRes::missingText(key), 0, 0);
        return;
    }
    ShowText(entry->text.c_str(), entry->flag, entry->colour);
}

void showHintFormatted(const char* key, std::span<const FormatArg> args) {
    const StringEntry* entry = g_StringRes.find(key);
    if (entry == nullptr) {
        ShowText(CStringRes::missingText(key), 0, 0);
        return;
    }
    std::string text;
    // The limit grows with the entry: a 40-byte text gets 552. Only Ok reaches ShowText.
    switch (formatChecked(entry->text.c_str(), args, entry->text.size() + 512, text)) {
        case FormatResult::Ok:
            ShowText(text.c_str(), entry->flag, entry->colour);
            return;
        case FormatResult::TooLong:
            logError("[CStringRes::ShowHintM(%s)]Not enough buffer.\r\n", key);
            return;
        case FormatResult::Mismatch:
            logError("[CStringRes::ShowHintM(%s)]The text's conversions do not match the arguments.\r\n", key);
            return;
    }
}

}  // namespace game
