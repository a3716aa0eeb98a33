/*
 * Translates between virtual keys and engine key codes through two 256-entry arrays, one for each
 * direction. Both are filled together on first use and stay constant afterwards. A zero entry
 * means there is no counterpart, which works because no key is given code 0.
 */
#include "glrender/window/KeyTables.h"

#include <array>

#include "platform/Input.h"

namespace vexel::glrender {

namespace {

using namespace platform;

struct KeyTables {
    std::array<int32_t, 256> toEngine{};
    std::array<uint32_t, 256> toVirtual{};

    // Neither index is checked, so both arguments must be below 256. The reverse entry is written
    // only while still zero: VK_LSHIFT claims 116 first, and the later VK_SHIFT gets that code
    // without replacing it.
    void map(uint32_t vk, int32_t code) {
        toEngine[vk] = code;
        if (toVirtual[size_t(code)] == 0) toVirtual[size_t(code)] = vk;
    }

    KeyTables() {
        // Codes shared by two keys map back to the one listed first.
        map(VK_LSHIFT, 116);
        map(VK_LCONTROL, 118);
        map(VK_LMENU, 120);
        map(VK_BACK, 1);
        map(VK_TAB, 2);
        map(VK_CLEAR, 3);
        map(VK_RETURN, 4);
        map(VK_PAUSE, 5);
        map(VK_ESCAPE, 6);
        map(VK_SPACE, 7);
        map(VK_OEM_7, 13);
        map(VK_OEM_COMMA, 18);
        map(VK_OEM_MINUS, 19);
        map(VK_OEM_PERIOD, 20);
        map(VK_OEM_2, 21);
        for (uint32_t i = 0; i < 10; ++i) map('0' + i, int32_t(22 + i));
        map(VK_OEM_1, 33);
        map(VK_OEM_PLUS, 35);
        map(VK_OEM_4, 39);
        map(VK_OEM_6, 40);
        map(VK_OEM_3, 43);
        // Z gets 44 + 25 = 69, just below the 70 of VK_DELETE.
        for (uint32_t i = 0; i < 26; ++i) map('A' + i, int32_t(44 + i));
        map(VK_DELETE, 70);
        for (uint32_t i = 0; i < 10; ++i) map(VK_NUMPAD0 + i, int32_t(71 + i));
        map(VK_DECIMAL, 81);
        map(VK_DIVIDE, 82);
        map(VK_MULTIPLY, 83);
        map(VK_SUBTRACT, 84);
        map(VK_ADD, 85);
        map(VK_UP, 88);
        map(VK_DOWN, 89);
        map(VK_LEFT, 90);
        map(VK_RIGHT, 91);
        map(VK_INSERT, 92);
        map(VK_HOME, 93);
        map(VK_END, 94);
        map(VK_PRIOR, 95);
        map(VK_NEXT, 96);
        // F15 gets 97 + 14 = 111, just below the 112 of VK_NUMLOCK.
        for (uint32_t i = 0; i < 15; ++i) map(VK_F1 + i, int32_t(97 + i));
        map(VK_NUMLOCK, 112);
        map(VK_CAPITAL, 113);
        map(VK_SCROLL, 114);
        map(VK_RSHIFT, 115);
        map(VK_SHIFT, 116);
        map(VK_RCONTROL, 117);
        map(VK_CONTROL, 118);
        map(VK_RMENU, 119);
        map(VK_MENU, 120);
        map(VK_LWIN, 123);
        map(VK_RWIN, 124);
        map(VK_HELP, 127);
        map(VK_SNAPSHOT, 128);
        map(VK_CANCEL, 130);
        map(VK_APPS, 131);
    }
};

const KeyTables& keyTables() {
    static const KeyTables tables;
    return tables;
}

}  // namespace

int32_t VirtualKeyToEngineKey(uint32_t virtualKey) {
    return virtualKey < 256 ? keyTables().toEngine[virtualKey] : 0;
}

uint32_t EngineKeyToVirtualKey(int32_t engineKey) {
    // The sign test must precede the cast, which would turn a negative code into a huge index.
    return engineKey >= 0 && engineKey < 256 ? keyTables().toVirtual[size_t(engineKey)] : 0;
}

}  // namespace vexel::glrender
