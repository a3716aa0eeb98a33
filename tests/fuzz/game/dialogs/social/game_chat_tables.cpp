// The chat's two tables: the emoticon table "face.xml" and the action table
// "actionicon.xml", as the dialogs parse them. The first byte picks the
// table; the rest is the file.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <string>
#include <vector>

#include "game/dialogs/social/chat/DlgChatFace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        std::vector<game::chat::FaceActionInfo> records;
        game::chat::parseActionTable(text, records);
    } else {
        std::vector<game::chat::FaceRecord> faces;
        game::chat::parseFaceTable(text, faces);
    }
    return 0;
}
