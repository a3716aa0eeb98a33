/*
 * Helpers through which the mail dialogs reach game-wide tables and popups. Text starts from a
 * string-table key and goes through a checked formatter. Gold and name are both read afresh on
 * each call from the same own-player record, which may be absent, so a caller gets 0 or an empty
 * string then. The helpers keep no state of their own.
 */
#include "game/dialogs/social/mail/MailUi.h"

#include <cstring>
#include <span>

#include "game/app/GameTables.h"
#include "game/data/EffectRes.h"
#include "game/data/GameClock.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/dialogs/items/DlgEquip.h"
#include "kernel/runtime/Log.h"

namespace game::mail {

namespace {
constexpr uint32_t kBoxOk = 0;
constexpr uint32_t kBoxOkCancel = 2;
constexpr size_t kTextCapacity = 1024;

const tarrow::PlayerData* ownRecord() {
    return CDlgEquip::ownPlayerData();
}
}  // namespace

std::string keyText(const char* key, std::initializer_list<FormatArg> args) {
    const char* format = g_StringRes.GetString(key);
    std::string out;
    // The formatter works under a limit of kTextCapacity; on a result other than Ok, out is
    // dropped and the unformatted text is returned, placeholders included.
    if (formatChecked(format, std::span<const FormatArg>(args.begin(), args.size()), kTextCapacity, out) ==
        FormatResult::Ok)
        return out;
    vexel::kernel::logError("[CDlgMailInbox] the text of \"%s\" does not take its arguments.\r\n", key);
    return format;
}

void showIcon(vexel::engine::GUI_cell* grid, int32_t index, int32_t icon, int32_t count, bool showCount) {
    if (grid == nullptr || index < 0) return;
    IconInfo& info = g_IconRes.getIconInfo(icon);
    grid->setItemImage(info.texture.get(), vexel::engine::GuiRect{info.x, info.y, info.width, info.height}, count,
                       showCount, index);
}

int64_t playerGold() {
    const tarrow::PlayerData* record = ownRecord();
    // The field is read as signed 32 bits before widening: the bits 0xFFFFFFFF come back as -1,
    // not 4294967295.
    return record != nullptr ? int64_t(int32_t(record->dwGold)) : 0;
}

std::string playerName() {
    const tarrow::PlayerData* record = ownRecord();
    if (record == nullptr) return {};
    // strnlen keeps the read inside the array when the name fills it without a terminating zero.
    return std::string(record->sName, strnlen(record->sName, sizeof record->sName));
}

void messageBox(const std::string& text) {
    vexel::engine::CMsgBox::MsgBox(text.c_str(), "", kBoxOk, nullptr, 0, nullptr, 0, false, 0);
}

void questionBox(const std::string& text, vexel::engine::CMsgBox::AnswerFn onOk, intptr_t value) {
    vexel::engine::CMsgBox::MsgBox(text.c_str(), "", kBoxOkCancel, onOk, value, nullptr, 0, false, 0);
}

bool mailItemsAllowed() { return CVerFlag::GetInstance().IsFlagOn(VERFLAG_MAILITEM); }

}  // namespace game::mail
