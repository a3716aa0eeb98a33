// "engine.xml" from outside: every element read into a configuration;
// whatever the text holds, the configuration keeps its defaults or takes
// the values, never crashes.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/scene/config/CharacterTextureLayout.h"
#include "engine/scene/config/Config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    vexel::engine::Config config;
    config.initializeFromText(text.c_str(), text.size());
    for (size_t i = 0; i < config.getFontCount(); ++i) config.getFontConfig(i);
    vexel::engine::characterTextureLayout().reset();
    vexel::engine::characterTwTextureLayout().reset();
    return 0;
}
