#include "game/data/HintFormat.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace game {

namespace {

// A bare "%s" meeting a text, or "%d" / "%i" meeting a number (no flags,
// width, precision or length), is the value as it is: appended without a
// format pass. False when the conversion is not one of these.
bool appendBare(char conversion, const FormatArg& arg, std::string& out) {
    using Kind = FormatArg::Kind;
    if (conversion == 's' && arg.kind() == Kind::Text) {
        out.append(arg.text());
        return true;
    }
    if ((conversion == 'd' || conversion == 'i') && (arg.kind() == Kind::Int || arg.kind() == Kind::Int64)) {
        char number[24];
        const auto written = arg.kind() == Kind::Int64
                                 ? std::to_chars(number, number + sizeof number, static_cast<long long>(arg.integer()))
                                 : std::to_chars(number, number + sizeof number, static_cast<int>(arg.integer()));
        out.append(number, static_cast<size_t>(written.ptr - number));
        return true;
    }
    return false;
}

// One conversion: the directive as written up to the length modifiers, which
// are replaced by those of the argument's real width.
bool formatOne(std::string& directive, char conversion, const FormatArg& arg, std::string& out) {
    using Kind = FormatArg::Kind;
    char chunk[512];
    int written = -1;
    switch (conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        case 'c':
            if (arg.kind() != Kind::Int && arg.kind() != Kind::Int64) return false;
            if (conversion == 'c' && arg.kind() != Kind::Int) return false;
            directive += arg.kind() == Kind::Int64 ? "ll" : "";
            directive += conversion;
            if (arg.kind() == Kind::Int64)
                written = std::snprintf(chunk, sizeof(chunk), directive.c_str(), static_cast<long long>(arg.integer()));
            else
                written = std::snprintf(chunk, sizeof(chunk), directive.c_str(), static_cast<int>(arg.integer()));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (arg.kind() != Kind::Double) return false;
            directive += conversion;
            written = std::snprintf(chunk, sizeof(chunk), directive.c_str(), arg.real());
            break;
        case 's': {
            if (arg.kind() != Kind::Text) return false;
            directive += 's';
            // A long text would not fit the chunk buffer: ask for its size.
            const int needed = std::snprintf(nullptr, 0, directive.c_str(), arg.text());
            if (needed < 0) return false;
            std::string text(static_cast<size_t>(needed) + 1, '\0');
            std::snprintf(text.data(), text.size(), directive.c_str(), arg.text());
            out.append(text.c_str(), static_cast<size_t>(needed));
            return true;
        }
        case 'p':
            if (arg.kind() != Kind::Pointer) return false;
            directive += 'p';
            written = std::snprintf(chunk, sizeof(chunk), directive.c_str(), arg.pointer());
            break;
        default:
            return false;
    }
    if (written < 0 || static_cast<size_t>(written) >= sizeof(chunk)) return false;
    out.append(chunk, static_cast<size_t>(written));
    return true;
}

// Width or precision: digits, or "*" taken from an integer argument. A
// negative width is a '-' flag and its size, which the number written as
// text already says; a negative precision is no precision at all, so the
// '.' already in the directive is taken back (".-5" is no conversion).
bool readNumber(const char*& p, std::span<const FormatArg> args, size_t& next, std::string& directive,
                bool precision) {
    if (*p == '*') {
        ++p;
        if (next >= args.size() || args[next].kind() != FormatArg::Kind::Int) return false;
        const int64_t value = args[next++].integer();
        if (value < -4096 || value > 4096) return false;  // no field wider than any hint
        if (precision && value < 0) {
            directive.pop_back();
            return true;
        }
        directive += std::to_string(value);
        return true;
    }
    const char* start = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p - start > 4) return false;
    directive.append(start, static_cast<size_t>(p - start));
    return true;
}

bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

bool isLengthModifier(char c) {
    return c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'j' || c == 'z' || c == 't';
}

}  // namespace

FormatResult formatChecked(const char* format, std::span<const FormatArg> args, size_t capacity, std::string& out) {
    // The text is built in out itself, whose block a caller that keeps it
    // reuses; it is emptied again when the format does not fit its values.
    out.clear();
    out.reserve(capacity < 256 ? capacity : 256);
    const auto fail = [&out](FormatResult result) {
        out.clear();
        return result;
    };
    size_t next = 0;
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            const char* end = std::strchr(p, '%');
            const size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
            out.append(p, length);
            p += length;
            continue;
        }
        ++p;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        if (next < args.size() && appendBare(*p, args[next], out)) {
            ++next;
            ++p;
            continue;
        }
        std::string directive = "%";
        while (isFlag(*p)) directive += *p++;
        if (!readNumber(p, args, next, directive, false)) return fail(FormatResult::Mismatch);
        if (*p == '.') {
            directive += *p++;
            if (!readNumber(p, args, next, directive, true)) return fail(FormatResult::Mismatch);
        }
        // The length modifiers say what the writer of the entry meant; the
        // argument's own type decides what is read. Wide characters and
        // texts are not what any caller passes.
        bool wide = false;
        while (isLengthModifier(*p)) {
            if (*p == 'l' && (p[1] == 'c' || p[1] == 's')) wide = true;
            ++p;
        }
        if (wide || *p == '\0' || next >= args.size()) return fail(FormatResult::Mismatch);
        if (!formatOne(directive, *p, args[next++], out)) return fail(FormatResult::Mismatch);
        ++p;
    }
    if (out.size() + 1 > capacity) return fail(FormatResult::TooLong);
    return FormatResult::Ok;
}

}  // namespace game
