#pragma once
// The lines the real chat log shows, oldest first, a line the window
// wrapped joined again; none while there is no chat log. As UTF-16 (as the
// log keeps them) or in code page 936.
#include <string>
#include <vector>

#include "engine/gui/textboxes/LogBox.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "platform/Text.h"

namespace ferro::test {

inline std::vector<std::u16string> chatLogLines16() {
    std::vector<std::u16string> lines;
    if (!CDlgChatLog::IsCreated()) return lines;
    const vexel::engine::GUI_editlog* log = CDlgChatLog::GetInstance()->getMainLog();
    if (log == nullptr) return lines;
    for (const vexel::engine::LogLine& line : log->getLines()) {
        std::u16string text;
        for (const vexel::engine::LogRun& run : line.runs) text += run.text;
        if (line.continuation && !lines.empty())
            lines.back() += text;
        else
            lines.push_back(text);
    }
    return lines;
}

inline std::vector<std::string> chatLogLines() {
    std::vector<std::string> out;
    for (const std::u16string& line : chatLogLines16())
        out.push_back(platform::fromUtf16(line, platform::CodePage::Cp936).value_or("(not code page 936)"));
    return out;
}

}  // namespace ferro::test
