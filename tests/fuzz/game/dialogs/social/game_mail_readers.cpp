// The mailbox's two list readers on arbitrary bytes: the title list (685)
// and a letter's content (687). The first byte picks the reader; the rest
// is the message after its id, copied into a buffer of exactly its size so
// that any read past the message is caught.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "game/dialogs/social/mail/MailRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size < 1) return 0;
    const bool titles = (data[0] & 1) == 0;
    const size_t length = size + 1;
    std::unique_ptr<uint8_t[]> message(new uint8_t[length]);
    const uint16_t id = titles ? game::mail::kMsgTitleList : game::mail::kMsgContext;
    message[0] = uint8_t(id);
    message[1] = uint8_t(id >> 8);
    std::memcpy(message.get() + 2, data + 1, size - 1);
    uint32_t used = 0;
    if (titles) {
        game::mail::TitleList list;
        game::mail::readTitleList(message.get(), uint32_t(length), list, used);
        if (list.letters.size() > game::mail::kMaxLetters || used > length) __builtin_trap();
        for (const auto& letter : list.letters)
            if (strnlen(letter.sender, sizeof letter.sender) > 20 || strnlen(letter.title, sizeof letter.title) > 30)
                __builtin_trap();
    } else {
        game::mail::MailContent content;
        game::mail::readMailContent(message.get(), uint32_t(length), content, used);
        if (content.text.size() >= game::mail::kMaxTextBytes ||
            content.attachments.size() > game::mail::kMaxAttachments || used > length)
            __builtin_trap();
        for (const auto& a : content.attachments)
            if (a.record.size() > game::mail::kMaxRecordBytes) __builtin_trap();
    }
    return 0;
}
