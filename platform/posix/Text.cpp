#include "platform/Text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// 0 = CP936, 1 = CP950, 2 = UTF-8, 3 = UTF-16 (native order, little-endian).
constexpr int kUtf16 = 3;
const char* const kNames[] = {"CP936", "CP950", "UTF-8", "UTF-16LE"};

int index(CodePage page) {
    switch (page) {
    case CodePage::Cp936: return 0;
    case CodePage::Cp950: return 1;
    case CodePage::Utf8: return 2;
    }
    return 2;
}

// iconv descriptors are not shareable between threads; each thread keeps one
// per direction and closes them when it ends.
struct Converters {
    iconv_t cd[4][4];
    Converters() {
        for (auto& row : cd)
            for (auto& c : row) c = reinterpret_cast<iconv_t>(-1);
    }
    ~Converters() {
        for (auto& row : cd)
            for (auto& c : row)
                if (c != reinterpret_cast<iconv_t>(-1)) iconv_close(c);
    }
    iconv_t get(int from, int to) {
        iconv_t& c = cd[from][to];
        if (c == reinterpret_cast<iconv_t>(-1)) c = iconv_open(kNames[to], kNames[from]);
        else iconv(c, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return c;
    }
};
thread_local Converters t_converters;

// Converts bytes; the unit is the size of one input code unit (1 or 2), so a
// replaced sequence skips exactly one unit.
bool run(const char* in, size_t inSize, int from, int to, Unmappable mode, std::string* out) {
    iconv_t cd = t_converters.get(from, to);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    const size_t unit = from == kUtf16 ? 2 : 1;
    const char* question = to == kUtf16 ? "?\0" : "?";
    const size_t questionSize = to == kUtf16 ? 2 : 1;
    out->clear();
    std::vector<char> buffer(inSize * 4 + 16);
    char* src = const_cast<char*>(in);
    size_t left = inSize;
    for (;;) {
        char* dst = buffer.data();
        size_t room = buffer.size();
        size_t rc = left ? iconv(cd, &src, &left, &dst, &room) : iconv(cd, nullptr, nullptr, &dst, &room);
        const int err = errno;
        out->append(buffer.data(), static_cast<size_t>(dst - buffer.data()));
        if (rc != static_cast<size_t>(-1)) {
            if (left == 0) {
                // Flush any shift state, then done.
                dst = buffer.data();
                room = buffer.size();
                iconv(cd, nullptr, nullptr, &dst, &room);
                out->append(buffer.data(), static_cast<size_t>(dst - buffer.data()));
                return true;
            }
            continue;
        }
        if (err == E2BIG) continue;
        // EILSEQ (invalid or unmappable) or EINVAL (cut-off sequence).
        if (mode == Unmappable::Fail) return false;
        out->append(question, questionSize);
        size_t skip = left < unit ? left : unit;
        src += skip;
        left -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (left == 0) return true;
    }
}

}  // namespace

std::optional<std::u16string> toUtf16(std::string_view text, CodePage from, Unmappable mode) {
    // Bytes below 0x80 ahead of the first other byte are ASCII characters in
    // every code page here (a trail byte below 0x80 only ever follows a byte
    // above it): they are widened as they are, and only the rest goes
    // through the converter. Most lines are ASCII throughout.
    size_t ascii = 0;
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
    std::u16string result(ascii, u'\0');
    for (size_t i = 0; i < ascii; ++i) result[i] = static_cast<char16_t>(text[i]);
    if (ascii == text.size()) return result;
    std::string bytes;
    if (!run(text.data() + ascii, text.size() - ascii, index(from), kUtf16, mode, &bytes)) return std::nullopt;
    result.resize(ascii + bytes.size() / 2);
    std::memcpy(result.data() + ascii, bytes.data(), (bytes.size() / 2) * 2);
    return result;
}

std::optional<std::string> fromUtf16(std::u16string_view text, CodePage to, Unmappable mode) {
    std::string bytes;
    if (!run(reinterpret_cast<const char*>(text.data()), text.size() * 2, kUtf16, index(to), mode, &bytes))
        return std::nullopt;
    return bytes;
}

std::optional<std::string> convertText(std::string_view text, CodePage from, CodePage to, Unmappable mode) {
    std::string bytes;
    if (!run(text.data(), text.size(), index(from), index(to), mode, &bytes)) return std::nullopt;
    return bytes;
}

namespace {

// The counted source as a view: -1 measures up to and including the
// terminator. False for the arguments the Windows functions refuse.
template <class Unit>
bool countedSource(const Unit* source, int sourceCount, const void* destination, int destinationSize,
                   std::basic_string_view<Unit>* out) {
    if (source == nullptr || sourceCount == 0 || sourceCount < -1 || destinationSize < 0) return false;
    if (destinationSize > 0 && destination == nullptr) return false;
    if (sourceCount == -1) {
        size_t n = 0;
        while (source[n] != Unit(0)) ++n;
        *out = std::basic_string_view<Unit>(source, n + 1);
    } else {
        *out = std::basic_string_view<Unit>(source, static_cast<size_t>(sourceCount));
    }
    return true;
}

template <class Unit>
int deliver(const std::basic_string<Unit>& result, Unit* destination, int destinationSize) {
    if (result.size() > static_cast<size_t>(INT32_MAX)) return 0;
    const int needed = static_cast<int>(result.size());
    if (destinationSize == 0) return needed;
    if (needed > destinationSize) return 0;
    std::memcpy(destination, result.data(), result.size() * sizeof(Unit));
    return needed;
}

}  // namespace

int multiByteToWideChar(CodePage from, const char* source, int sourceCount, char16_t* destination,
                        int destinationSize) {
    std::string_view text;
    if (!countedSource(source, sourceCount, destination, destinationSize, &text)) return 0;
    const std::optional<std::u16string> result = toUtf16(text, from, Unmappable::Replace);
    return result ? deliver(*result, destination, destinationSize) : 0;
}

int wideCharToMultiByte(CodePage to, const char16_t* source, int sourceCount, char* destination,
                        int destinationSize) {
    std::u16string_view text;
    if (!countedSource(source, sourceCount, destination, destinationSize, &text)) return 0;
    const std::optional<std::string> result = fromUtf16(text, to, Unmappable::Replace);
    return result ? deliver(*result, destination, destinationSize) : 0;
}

}  // namespace platform
