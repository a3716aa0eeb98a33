// The player information box (message 750) and the student number, the
// display form of a database id that the information box and the party
// invitation share.
#include <cstring>
#include <string>

#include "game/data/HintFormat.h"
#include "game/data/StringRes.h"
#include "game/screens/ScreenBoxes.h"
#include "game/world/Game.h"
#include "kernel/runtime/Log.h"
#include "netio/Wire.h"

using namespace vexel;

namespace {

// The record: id (2), name (21), database id (4), one byte, sex (1), level
// (2, signed), title id (2), one byte, then the extra text.
constexpr uint32_t kInfoName = 2;
constexpr uint32_t kInfoNameBytes = 21;
constexpr uint32_t kInfoDatabaseId = 23;
constexpr uint32_t kInfoSex = 28;
constexpr uint32_t kInfoLevel = 29;
constexpr uint32_t kInfoTitle = 31;
constexpr uint32_t kInfoText = 34;

// Student numbers stay short; the format comes with the downloaded table.
constexpr size_t kStudentNumberBytes = 256;

}  // namespace

std::string formatStudentNumber(uint32_t databaseId) {
    // The leading digit names the job (1 to 6); the other eight digits are
    // shown in groups of four, two and two.
    const uint32_t rest = databaseId % 100000000u;
    const uint32_t digit = databaseId / 100000000u;
    const uint32_t jobBit = digit >= 1 && digit <= 6 ? 1u << (digit - 1) : 0u;
    const std::string job = StringRes::getJobString(jobBit);
    const game::FormatArg args[] = {static_cast<int32_t>(rest / 10000), job.c_str(),
                                    static_cast<int32_t>(rest % 10000 / 100), static_cast<int32_t>(rest % 100)};
    std::string out;
    if (game::formatChecked(g_StringRes.GetString("STUDENT_NUMBER"), args, kStudentNumberBytes, out) !=
        game::FormatResult::Ok) {
        kernel::logError("[formatStudentNumber] the text of STUDENT_NUMBER does not fit its values.\r\n");
        return {};
    }
    return out;
}

int32_t CGame::OnA2CPlayerInfo(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kInfoText) {
        kernel::logError("[CGame::OnA2CPlayerInfo] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    // Texts are read within the record: the name within its field, the
    // extra text up to its terminator or the record's end.
    const char* name = reinterpret_cast<const char*>(message + kInfoName);
    const char* extra = reinterpret_cast<const char*>(message + kInfoText);
    const std::string extraText(extra, strnlen(extra, length - kInfoText));
    const uint8_t sex = message[kInfoSex];
    const int16_t level = static_cast<int16_t>(netio::getLE16(message + kInfoLevel));
    const uint16_t title = netio::getLE16(message + kInfoTitle);

    std::string text(name, strnlen(name, kInfoNameBytes));
    text += "\n";
    text += g_StringRes.GetString("STRING_PRO_LVL");
    text += " " + std::to_string(level) + " ";
    if (sex == 1 || sex == 2) {
        text += g_StringRes.GetString(sex == 1 ? "STRING_SEX_MALE" : "STRING_SEX_FEMALE");
        text += "\n";
    }
    text += formatStudentNumber(netio::getLE32(message + kInfoDatabaseId));
    if (title != 0) {
        const char* titleName = g_StringRes.getTitleName(title);
        text += "\n";
        if (titleName != nullptr) text += titleName;
    }
    if (!extraText.empty()) text += "\n" + extraText;
    game::screens::openTextBox(text.c_str(), game::screens::kBoxOk);
    return 0;
}
