/*
 * Turns little-endian mailbox messages into structs, and mailbox requests into byte vectors. Both
 * readers clear their output, then move a cursor through the message and compare the bytes left
 * with what the next step needs before reading on. They return a ReadEnd and pass back the bytes
 * used, so a caller can tell a whole message from a partial one. The builders start from a zeroed
 * buffer of the final size with the id in front, then fill in fields at set offsets or behind a
 * cursor; sendToServer hands over the finished buffer. No state is kept between calls.
 */
#include "game/dialogs/social/mail/MailRecords.h"

#include <algorithm>
#include <cstring>

#include "game/net/ClientNetIO.h"
#include "game/data/TextCut.h"
#include "kernel/runtime/Log.h"
#include "netio/Wire.h"

using vexel::netio::getLE16;
using vexel::netio::getLE32;
using vexel::netio::putLE16;
using vexel::netio::putLE32;

namespace game::mail {

namespace {

// The low half comes first. The high half is widened before the shift, because shifting a 32-bit
// value by 32 is undefined.
uint64_t readId(const uint8_t* at) { return uint64_t(getLE32(at)) | (uint64_t(getLE32(at + 4)) << 32); }

void putId(uint8_t* at, uint64_t id) {
    putLE32(at, uint32_t(id));
    putLE32(at + 4, uint32_t(id >> 32));
}

// The size must be at least 2, since the id is written unconditionally. The zero fill is what
// keeps bytes that a builder skips at zero.
std::vector<uint8_t> withId(uint16_t id, size_t size) {
    std::vector<uint8_t> out(size, 0);
    putLE16(out.data(), id);
    return out;
}

// A request of 16 bytes: the id, six zero bytes and the letter.
std::vector<uint8_t> letterRequest(uint16_t request, uint64_t letter) {
    std::vector<uint8_t> out = withId(request, 16);
    putId(out.data() + 8, letter);
    return out;
}

}  // namespace

// Written as escapes, so the bytes do not depend on the encoding of the source file;
// isSystemSender needs an exact match.
const char kSystemSender[] = "\xcf\xb5\xcd\xb3\xd3\xca\xbc\xfe";

ReadEnd readTitleList(const uint8_t* message, uint32_t length, TitleList& out, uint32_t& used) {
    out = TitleList{};
    used = 0;
    // The fixed head is five bytes: two that are not read here, then result, extra and count.
    if (message == nullptr || length < 5) return ReadEnd::Short;
    out.result = message[2];
    out.extra = message[3];
    const uint8_t count = message[4];
    uint32_t at = 5;
    if (count > kMaxLetters) {
        vexel::kernel::logError("[GMA2C_Mail_GetMailTitleListResult::SerializeFrom]!\r\n");
        return ReadEnd::Refused;
    }
    for (uint8_t n = 0; n < count; ++n) {
        CMailTitleData letter;
        // The cursor never passes length, so this unsigned subtraction cannot wrap. Nine bytes
        // cover the letter id and the name length.
        if (length - at < 9) {
            // Points at the start of the unfinished letter, not at the field where the data ran
            // out.
            used = at;
            return ReadEnd::Cut;
        }
        letter.id = readId(message + at);
        const uint8_t nameLength = message[at + 8];
        if (nameLength > kMaxNameBytes) {
            vexel::kernel::logError("[GMA2C_Mail_GetMailTitleListResult::SerializeFrom]!\r\n");
            return ReadEnd::Refused;
        }
        uint32_t p = at + 9;
        // The extra byte is the title length, which is read right after the name.
        if (length - p < uint32_t(nameLength) + 1) {
            used = at;
            return ReadEnd::Cut;
        }
        // The arrays are zeroed and one byte longer than the limit, so even a 20-byte name or a
        // 30-byte title stays terminated.
        std::memcpy(letter.sender, message + p, nameLength);
        p += nameLength;
        const uint8_t titleLength = message[p++];
        if (titleLength > kMaxTitleBytes) {
            vexel::kernel::logError("[GMA2C_Mail_GetMailTitleListResult::SerializeFrom]!\r\n");
            return ReadEnd::Refused;
        }
        // After the title come 18 fixed bytes: time 4, unread 1, seconds 4, money 4, codMoney 4,
        // hasItems 1.
        if (length - p < uint32_t(titleLength) + 18) {
            used = at;
            return ReadEnd::Cut;
        }
        std::memcpy(letter.title, message + p, titleLength);
        p += titleLength;
        letter.time = getLE32(message + p);
        letter.unread = message[p + 4];
        letter.seconds = int32_t(getLE32(message + p + 5));
        letter.money = getLE32(message + p + 9);
        letter.codMoney = getLE32(message + p + 13);
        letter.hasItems = message[p + 17];
        at = p + 18;
        out.letters.push_back(letter);
    }
    used = at;
    return ReadEnd::Whole;
}

ReadEnd readMailContent(const uint8_t* message, uint32_t length, MailContent& out, uint32_t& used) {
    out = MailContent{};
    used = 0;
    // Thirteen bytes: two that are not read here, the result, eight of letter id and two of text
    // length.
    if (message == nullptr || length < 13) return ReadEnd::Short;
    out.result = message[2];
    out.id = readId(message + 3);
    const uint16_t textLength = getLE16(message + 11);
    // The limit itself is refused, so 499 is the longest text accepted.
    if (textLength >= kMaxTextBytes) {
        vexel::kernel::logError("[GMA2C_Mail_GetMailContextResult::SerializeFrom]!\r\n");
        return ReadEnd::Refused;
    }
    uint32_t at = 13;
    if (length - at < textLength) {
        used = at;
        return ReadEnd::Cut;
    }
    out.text.assign(reinterpret_cast<const char*>(message + at), textLength);
    // A text ends at its first zero byte.
    out.text.resize(strnlen(out.text.c_str(), out.text.size()));
    // Advances by the length sent, not by the size of out.text, which a zero byte may have
    // shortened; otherwise the attachment count would be read from inside the text.
    at += textLength;
    if (length - at < 1) {
        used = at;
        return ReadEnd::Cut;
    }
    const uint8_t count = message[at++];
    if (count > kMaxAttachments) {
        vexel::kernel::logError("[GMA2C_Mail_GetMailContextResult::SerializeFrom]!\r\n");
        return ReadEnd::Refused;
    }
    for (uint8_t n = 0; n < count; ++n) {
        if (length - at < 7) {
            used = at;
            return ReadEnd::Cut;
        }
        AttachmentRecord a;
        a.value = getLE32(message + at);
        a.kind = message[at + 4];
        a.position = message[at + 5];
        a.recordLength = message[at + 6];
        uint32_t p = at + 7;
        // The record length selects the layout: nonzero means that many record bytes follow, zero
        // means two 32-bit values follow instead.
        if (a.recordLength > 0) {
            if (length - p < a.recordLength) {
                used = at;
                return ReadEnd::Cut;
            }
            // Only the stored copy is limited. A 200-byte record keeps 120 bytes, yet the cursor
            // moves by 200 so that the next attachment starts at the right byte.
            const size_t kept = std::min<size_t>(a.recordLength, kMaxRecordBytes);
            a.record.assign(message + p, message + p + kept);
            p += a.recordLength;
        } else {
            if (length - p < 8) {
                used = at;
                return ReadEnd::Cut;
            }
            a.value2 = getLE32(message + p);
            a.kept = getLE32(message + p + 4);
            p += 8;
        }
        out.attachments.push_back(std::move(a));
        at = p;
    }
    used = at;
    return ReadEnd::Whole;
}

std::vector<uint8_t> titleListRequest() { return withId(kReqTitleList, 2); }
std::vector<uint8_t> contextRequest(uint64_t id) { return letterRequest(kReqContext, id); }
std::vector<uint8_t> deleteRequest(uint64_t id) { return letterRequest(kReqDelete, id); }
std::vector<uint8_t> returnRequest(uint64_t id) { return letterRequest(kReqReturn, id); }

std::vector<uint8_t> takeRequest(uint64_t id, uint8_t position) {
    std::vector<uint8_t> out = withId(kReqTakeAttachment, 24);
    putId(out.data() + 8, id);
    out[16] = position;
    return out;
}

std::vector<uint8_t> sendRequest(const char* recipient, const char* title, const char* text, uint32_t money,
                                 uint32_t codMoney, uint32_t postage, const std::vector<uint8_t>& places) {
    // The cuts also make the lengths fit their prefixes: at most 20 and 29 in one byte, at most
    // 499 in two.
    const std::string name = cutText(recipient, kMaxNameBytes);
    const std::string head = cutText(title, kMaxTitleBytes - 1);
    const std::string body = cutText(text, kMaxTextBytes - 1);
    // Places past the twelfth are dropped.
    const size_t k = std::min(places.size(), kMaxAttachments);
    // Sized first and filled in place: g++ 12 at -O2 takes appending to the
    // two-byte id for a write past its end.
    std::vector<uint8_t> out = withId(kReqSend, 2 + 1 + name.size() + 1 + head.size() + 2 + body.size() + 12 + 1 + k);
    // Writing starts behind the id and must end exactly at the size computed above. With a 3-byte
    // name, 5-byte title, 300-byte text and two places that is 2+1+3+1+5+2+300+12+1+2 = 329 bytes.
    size_t at = 2;
    // One length byte (two for the body), then the text.
    auto putText = [&out, &at](const std::string& text, size_t lengthBytes) {
        // The low byte goes first: a 300-byte body is written as 0x2C, 0x01.
        out[at++] = uint8_t(text.size());
        if (lengthBytes == 2) out[at++] = uint8_t(text.size() >> 8);
        if (!text.empty()) std::memcpy(out.data() + at, text.data(), text.size());
        at += text.size();
    };
    putText(name, 1);
    putText(head, 1);
    putText(body, 2);
    putLE32(out.data() + at, money);
    putLE32(out.data() + at + 4, codMoney);
    putLE32(out.data() + at + 8, postage);
    at += 12;
    out[at++] = uint8_t(k);
    if (k > 0) std::memcpy(out.data() + at, places.data(), k);
    return out;
}

std::vector<uint8_t> forwardRequest(uint64_t id, const char* recipient, const char* title) {
    std::vector<uint8_t> out = withId(kReqForward, 72);
    putId(out.data() + 8, id);
    // The name field spans bytes 16 to 36 and the title starts at 37, so these cuts leave at least
    // one zero byte after each text.
    const std::string name = cutText(recipient, 19);
    const std::string head = cutText(title, 29);
    std::memcpy(out.data() + 16, name.data(), name.size());
    std::memcpy(out.data() + 37, head.data(), head.size());
    return out;
}

std::vector<uint8_t> oldMailRequest(uint16_t id, uint32_t value) {
    std::vector<uint8_t> out = withId(id, 6);
    putLE32(out.data() + 2, value);
    return out;
}

void sendToServer(const std::vector<uint8_t>& record) {
    CClientNetIO_M::GetInstance().Send(record.data(), uint32_t(record.size()));
}

std::string cutText(const char* text, size_t maxBytes) {
    if (text == nullptr) return {};
    return std::string(text, fitCp936(text, maxBytes));
}

bool equalsAsciiFold(const char* a, const char* b) {
    // With a null on either side, the result is true only if both are null.
    if (a == nullptr || b == nullptr) return a == b;
    auto fold = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; };
    for (size_t i = 0;; ++i) {
        const uint8_t x = uint8_t(a[i]);
        const uint8_t y = uint8_t(b[i]);
        if (fold(x) != fold(y)) return false;
        // The folded bytes already match here, so a zero in one text means that both end together.
        if (x == 0) return true;
        // A two-byte character compares whole: its trail byte may look
        // like an ASCII letter.
        if (platform::isCp936LeadByte(x) && a[i + 1] != '\0') {
            // Both texts hold the same lead byte at this point, so reading the next byte of b is
            // within its text, at worst its terminator, which then counts as a difference.
            ++i;
            if (a[i] != b[i]) return false;
        }
    }
}

bool isSystemSender(const char* name) { return name != nullptr && std::strcmp(name, kSystemSender) == 0; }
// Matches in any letter case, so "gm" counts too; a null name does not.
bool isGmSender(const char* name) { return equalsAsciiFold(name, "GM"); }

// The rate is a percentage of the value, rounded down, with a minimum of 10. Value 255 at rate 10
// and count 1 gives 2550 / 100 = 25; value 50 gives 5, raised to 10. A count below 1 is charged as
// one.
int64_t itemFee(int64_t value, int64_t rate, int64_t count) {
    if (value < 1) return 10;
    const int64_t fee = value * rate * std::max<int64_t>(count, 1) / 100;
    return fee < 10 ? 10 : fee;
}

// Unlike itemFee there is no division by 100 and no minimum: level 30 at rate 100 costs 3000.
int64_t petFee(int64_t level, int64_t rate) { return level * rate; }

}  // namespace game::mail
