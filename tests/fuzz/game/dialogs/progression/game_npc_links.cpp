// The NPC dialog's link values: the text of a clicked link, as the content
// log hands it to the dialog's event handler, read and dispatched (close,
// the select menu, the NPC clicked again, a task step, the menu values).
// The input is the link text.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <string>

#include "game/dialogs/progression/quests/DlgNPC.h"
#include "kernel/bindings/ScriptEventMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    CDlgNPC* dialog = CDlgNPC::GetInstance();
    dialog->onLinkValue(text.c_str());
    // The same text as a menu value of an item conversation.
    dialog->OnDlgNPCClickMenu(static_cast<uint32_t>(size > 0 ? data[0] | (size > 1 ? data[1] << 8 : 0) : 0));
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    return 0;
}
