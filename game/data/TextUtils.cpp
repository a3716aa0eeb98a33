/*
 * Fills typed outputs from text fields separated by '|', as directed by a scanf-like format, and
 * holds two separate text helpers, one for durations and one for lowercasing. In mySScanf each
 * conversion takes one field, is matched against the kind of the next output, and only then is the
 * field converted and stored. That match must come first, because the store writes through an
 * untyped pointer with a width chosen by the letter alone.
 */
#include "game/data/TextUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/runtime/Log.h"
#include "platform/Text.h"

namespace {

// The field as a zero-terminated copy, so the C library's conversions stop
// at its end; fields are short, so this costs one small buffer at most.
class FieldText {
public:
    explicit FieldText(std::string_view field) {
        // The strict comparison leaves room for the terminator: 63 bytes still fit the small
        // buffer, 64 go to the string. text_ points into the object itself, so use it where it is
        // built rather than copying it.
        if (field.size() < sizeof(small_)) {
            std::memcpy(small_, field.data(), field.size());
            small_[field.size()] = 0;
            text_ = small_;
        } else {
            big_.assign(field);
            text_ = big_.c_str();
        }
    }
    const char* c_str() const { return text_; }

private:
    char small_[64];
    std::string big_;
    const char* text_;
};

int64_t readInteger(std::string_view field) {
    FieldText text(field);
    // Conversion stops at the first character that is no digit, so "12ab" gives 12, and an empty
    // or non-numeric field gives 0.
    return std::strtoll(text.c_str(), nullptr, 10);
}

bool fits(char letter, ScanOut::Kind kind) {
    switch (letter) {
        // Both letters write one byte but read the field differently: for "7", 'c' stores the
        // character's code 55 and 'b' the number 7.
        case 'b': case 'B': case 'c': case 'C': return kind == ScanOut::Kind::Int8;
        case 'w': case 'W': return kind == ScanOut::Kind::Int16;
        case 'd': case 'D': return kind == ScanOut::Kind::Int32;
        case 'l': case 'L': return kind == ScanOut::Kind::Int64;
        case 'f': case 'F': return kind == ScanOut::Kind::Float;
        case 's': case 'S': return kind == ScanOut::Kind::Text || kind == ScanOut::Kind::String;
        default: return false;
    }
}

bool takesOutput(char letter) {
    // strchr also finds the terminator of its list, so a zero letter has to be ruled out
    // separately.
    return std::strchr("bBcCdDfFlLsSwW", letter) != nullptr && letter != 0;
}

// Narrowing goes through the unsigned type so that out-of-range values wrap
// as the stored width does, without undefined conversions.
void store(char letter, const ScanOut& out, std::string_view field) {
    void* p = out.target();
    switch (letter) {
        case 'c': case 'C': {
            const auto first = static_cast<uint8_t>(field.empty() ? 0 : field[0]);
            std::memcpy(p, &first, 1);
            return;
        }
        case 'b': case 'B': {
            // Only the low byte is kept: 300 is stored as 44, and -1 as 255, which a signed byte
            // reads back as -1. The wider cases wrap in the same way at their own widths.
            const auto v = static_cast<uint8_t>(static_cast<uint64_t>(readInteger(field)));
            std::memcpy(p, &v, 1);
            return;
        }
        case 'w': case 'W': {
            const auto v = static_cast<uint16_t>(static_cast<uint64_t>(readInteger(field)));
            std::memcpy(p, &v, 2);
            return;
        }
        case 'd': case 'D': {
            const auto v = static_cast<uint32_t>(static_cast<uint64_t>(readInteger(field)));
            std::memcpy(p, &v, 4);
            return;
        }
        case 'l': case 'L': {
            const int64_t v = readInteger(field);
            std::memcpy(p, &v, 8);
            return;
        }
        case 'f': case 'F': {
            FieldText text(field);
            const float v = std::strtof(text.c_str(), nullptr);
            std::memcpy(p, &v, 4);
            return;
        }
        default: break;  // 's': text
    }
    if (out.kind() == ScanOut::Kind::String) {
        static_cast<std::string*>(p)->assign(field);
        return;
    }
    char* buffer = static_cast<char*>(p);
    std::size_t n = field.size();
    if (n >= out.capacity()) {
        // One byte of the capacity is kept for the terminator, so a field of 10 bytes in a buffer
        // of 8 is cut to 7. The cut counts bytes, not characters.
        n = out.capacity() - 1;
        vexel::kernel::logWarning("[mySScanf] field of %zu bytes cut to %zu.\r\n", field.size(), n);
    }
    std::memcpy(buffer, field.data(), n);
    buffer[n] = 0;
}

}  // namespace

// Every path returns true, so mismatches show only in the log. Outputs not reached keep their
// earlier values.
bool mySScanf(std::string_view data, std::string_view format, std::span<const ScanOut> outs) {
    std::size_t pos = 0;  // start of the next field; data.size() when none is left
    std::size_t nextOut = 0;

    // Takes the next field; false when the data is used up.
    auto nextField = [&](std::string_view* field) {
        // An empty field between two bars counts, so "1||3" gives three fields. Nothing is left
        // after a closing bar, so "1|" gives only one.
        if (pos >= data.size()) return false;
        const std::size_t bar = data.find('|', pos);
        const std::size_t end = bar == std::string_view::npos ? data.size() : bar;
        *field = data.substr(pos, end - pos);
        pos = bar == std::string_view::npos ? data.size() : bar + 1;
        return true;
    };

    for (std::size_t i = 0; i < format.size(); ++i) {
        // Other characters of the format are passed over, separators included; fields are split by
        // the bars in the data alone.
        if (format[i] != '%' || i + 1 >= format.size()) continue;
        const char letter = format[++i];
        std::string_view field;
        if (!nextField(&field)) {
            vexel::kernel::logInfo(
                "[mySScanf] FORMAT and PARAM are not match，PARAM count is more than FORMAT count.\r\n");
            return true;
        }
        // An unknown letter, as in "%x" or "%%", still uses up its field but no output, which
        // makes it a way to skip a field.
        if (!takesOutput(letter)) continue;
        if (nextOut >= outs.size()) {
            vexel::kernel::logError("[mySScanf] conversion %%%c has no output.\r\n", letter);
            return true;
        }
        const ScanOut& out = outs[nextOut++];
        if (!fits(letter, out.kind())) {
            vexel::kernel::logError("[mySScanf] conversion %%%c does not fit its output %zu.\r\n", letter,
                                    nextOut - 1);
            // The field and the output are both used up by now, so the conversions after this one
            // stay lined up.
            continue;
        }
        store(letter, out, field);
    }

    std::string_view skipped;
    if (nextField(&skipped)) {
        const std::string rest(data.substr(pos));
        vexel::kernel::logInfo("[mySScanf] FORMAT and PARAM are not match，%s will not be parsed.\r\n",
                               rest.c_str());
    }
    return true;
}

std::string formatDuration(uint32_t seconds) {
    // Days and hours appear only when needed, but hours always follow days: 59 gives "00:59", 3600
    // "01:00:00" and 86400 "1:00:00:00".
    const uint32_t d = seconds / 86400;
    const uint32_t h = seconds % 86400 / 3600;
    const uint32_t m = seconds % 3600 / 60;
    const uint32_t r = seconds % 60;
    char text[40];
    int n = 0;
    if (d > 0) n += std::snprintf(text + n, sizeof(text) - n, "%u:", d);
    if (h > 0 || d > 0) n += std::snprintf(text + n, sizeof(text) - n, "%.2u:", h);
    std::snprintf(text + n, sizeof(text) - n, "%.2u:%.2u", m, r);
    return text;
}

void toLowerDbcs(char* text) {
    if (!text) return;
    for (char* p = text; *p; ++p) {
        // The second byte of a two-byte character can have the value of an ASCII capital, so both
        // bytes are stepped over; lowering it would turn the character into another.
        if (platform::isCp936LeadByte(static_cast<uint8_t>(*p))) {
            if (!*++p) break;  // a lead byte before the terminator ends the text
            continue;
        }
        *p = platform::toLowerAscii(*p);
    }
}
