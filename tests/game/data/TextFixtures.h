#pragma once
// Test helpers: code page 936 bytes of a UTF-8 literal, and the bytes of a
// fixture file of this folder's fixtures/.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace ferro::test
