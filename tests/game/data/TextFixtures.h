#pragma once
// Test helpers: code page 936 bytes of a UTF-8 literal, the bytes of a
// fixture file of this folder's fixtures/, and the facts of the mission
// texts set by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "game/data/MissionText.h"
#include "platform/HostFiles.h"
#include "platform/Text.h"
#include "support/TestSupport.h"

namespace ferro::test {

inline std::string cp936(const char* utf8) {
    return platform::convertText(utf8, platform::CodePage::Utf8, platform::CodePage::Cp936).value();
}

inline std::string fixture(const char* name) {
    std::string bytes;
    EXPECT_TRUE(platform::readWholeFile(dataPath(std::string("game/data/fixtures/") + name).string(), &bytes));
    return bytes;
}

// A player of the given sex and name (none while name is empty), and gold
// of the quest dialog and of a task's step by the cases' own rule.
struct FixedMissionFacts : MissionTextFacts {
    uint8_t sex = 0;
    std::optional<std::string> name;
    int32_t dialogGold = 0;
    int32_t (*stepGold)(int32_t task, int32_t step) = nullptr;

    uint8_t playerSex() const override { return sex; }
    const std::string* playerName() const override { return name ? &*name : nullptr; }
    int32_t questDialogGold() const override { return dialogGold; }
    int32_t questStepGold(int32_t task, int32_t step) const override {
        return stepGold != nullptr ? stepGold(task, step) : 0;
    }
};

}  // namespace ferro::test
