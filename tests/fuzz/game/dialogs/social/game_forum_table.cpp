// The forum's table "bbs.xml" as the forum frame reads it: the address,
// the marker texts and the password and registration settings.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <string>

#include "game/dialogs/social/web/DlgBBSFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    game::web::BbsConfig config;
    std::string problem;
    if (game::web::parseBbsConfig(text, config, &problem) == game::web::BbsConfigResult::kRead) {
        // What the frame builds from it next: the index page's address and
        // a registration form.
        const std::string index = config.url + "index.php";
        const std::string form = game::web::registerForm(config.url, game::web::forumPassword(7, config.orMask,
                                                                                                config.xorMask),
                                                         config.email, "");
        if (index.size() < config.url.size() || form.empty()) __builtin_trap();
    }
    return 0;
}
