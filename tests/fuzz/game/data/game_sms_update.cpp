// A friend's immediate text-message update (message 675) on a friend's
// card and on the whole setup: any bytes are applied or refused, never read
// past the message, and the stored texts stay terminated in their fields.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/data/SmsSetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    // The message on the heap at its exact size, so a read past it shows.
    std::vector<uint8_t> message(data, data + size);
    const uint8_t* bytes = message.empty() ? nullptr : message.data();
    const uint32_t length = static_cast<uint32_t>(size);
    tarrow::CSmsInfoToFriend info;
    info.reset();
    info.applyChange(bytes, length);
    tarrow::CSmsSetup setup;
    setup.applyChange(bytes, length);
    for (const tarrow::CPersonalInfo* card : {&info._personalInfo, &setup._smsInfoToFriend._personalInfo}) {
        if (memchr(card->phone, 0, sizeof card->phone) == nullptr) __builtin_trap();
        if (memchr(card->intro, 0, sizeof card->intro) == nullptr) __builtin_trap();
    }
    return 0;
}
