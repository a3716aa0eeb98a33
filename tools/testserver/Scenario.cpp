/*
 * Turns scenario text into checked steps, and steps into the bytes of records to send or to
 * compare with. parseScenario() feeds lines to parseLine(), which splits them into tokens, finds
 * the message and its fields in one shared table and checks each field value against the field's
 * kind and width. Steps keep pointers into that table. buildRecord() and compareRecord() later
 * work by those layouts without checking again, so fields made in another way must meet the same
 * rules first. Port numbers are filled in only at that point, from the caller's array.
 */
#include "tools/testserver/Scenario.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>

#include "tools/testserver/MessageTable.h"

namespace testserver {

namespace {

// Every record the server knows, in the order of its parts.
std::vector<MessageLayout> makeTable() {
    std::vector<MessageLayout> table;
    // The order of the parts decides which layout findMessage() returns should two share a name:
    // the first.
    for (std::vector<MessageLayout> (*part)() : {worldMessages, battleTradeMessages, dialogMessages}) {
        std::vector<MessageLayout> records = part();
        table.insert(table.end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
    }
    return table;
}

std::string at(int line, const std::string& what) { return std::to_string(line) + ": " + what; }

// Splits on blanks; a quoted text is one token, quotes kept.
bool tokenize(const std::string& line, std::vector<std::string>& tokens, std::string& error) {
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        std::string token;
        bool quoted = false;
        // A blank inside quotes does not end the token, and quotes may open in the middle of one,
        // so name="a b" stays whole.
        while (i < line.size() && (quoted || !std::isspace(static_cast<unsigned char>(line[i])))) {
            const char c = line[i++];
            if (c == '"') quoted = !quoted;
            // An escaped character is taken together with its backslash, so an escaped quote does
            // not close the text. The escape is kept undecoded here; parseValue() decodes it.
            if (c == '\\' && quoted && i < line.size()) {
                token += c;
                token += line[i++];
                continue;
            }
            token += c;
        }
        if (quoted) {
            error = "unterminated text";
            return false;
        }
        tokens.push_back(token);
    }
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseNumber(const std::string& text, uint64_t& out) {
    if (text.empty()) return false;
    uint64_t v = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // Eighteen characters are the prefix and 16 digits, the most that 64 bits hold, so the
        // loop needs no overflow test. A bare 0x goes to the decimal branch and fails there on the
        // x.
        if (text.size() > 18) return false;
        for (size_t i = 2; i < text.size(); ++i) {
            const int d = hexDigit(text[i]);
            if (d < 0) return false;
            v = v * 16 + static_cast<uint64_t>(d);
        }
    } else {
        for (char c : text) {
            if (c < '0' || c > '9') return false;
            // Dividing by 10 gives v back unless the sum wrapped. A wrapped sum is smaller by at
            // least 2^64, so its tenth falls below v.
            const uint64_t next = v * 10 + static_cast<uint64_t>(c - '0');
            if (next / 10 != v) return false;  // overflow
            v = next;
        }
    }
    out = v;
    return true;
}

// The opening characters choose the kind: a quote means a text, $port( a port, and the rest must
// be a number. The kind may already be set when parsing fails, so out is usable only after true.
bool parseValue(const std::string& text, Value& out, std::string& error) {
    if (!text.empty() && text[0] == '"') {
        if (text.size() < 2 || text.back() != '"') {
            error = "bad text " + text;
            return false;
        }
        out.kind = Value::Kind::Text;
        out.bytes.clear();
        for (size_t i = 1; i + 1 < text.size(); ++i) {
            char c = text[i];
            if (c == '\\') {
                // At least one character must stand between the backslash and the closing quote,
                // or the closing quote itself would be taken as the escaped character.
                if (i + 2 >= text.size()) {
                    error = "bad escape in " + text;
                    return false;
                }
                const char e = text[++i];
                if (e == 'x') {
                    // i now stands on the x, and both digits must lie before the closing quote at
                    // text.size() - 1. For \x41 they are 4 and 1, and 4 * 16 + 1 gives 65, the
                    // letter A.
                    const int hi = i + 1 < text.size() - 1 ? hexDigit(text[i + 1]) : -1;
                    const int lo = i + 2 < text.size() - 1 ? hexDigit(text[i + 2]) : -1;
                    if (hi < 0 || lo < 0) {
                        error = "bad \\x escape in " + text;
                        return false;
                    }
                    c = static_cast<char>(hi * 16 + lo);
                    i += 2;
                } else if (e == '\\' || e == '"') {
                    c = e;
                } else {
                    error = "bad escape in " + text;
                    return false;
                }
            }
            out.bytes += c;
        }
        return true;
    }
    if (text.rfind("$port(", 0) == 0 && text.back() == ')') {
        // Cuts off the six characters of the prefix and the closing bracket: $port(game) has 11
        // characters, so the role is the 4 from position 6. Empty brackets give an empty role,
        // which is refused.
        const auto role = parseRole(text.substr(6, text.size() - 7));
        if (!role) {
            error = "unknown role in " + text;
            return false;
        }
        out.kind = Value::Kind::Port;
        out.portRole = *role;
        return true;
    }
    out.kind = Value::Kind::Number;
    if (!parseNumber(text, out.number)) {
        error = "bad value " + text;
        return false;
    }
    return true;
}

bool fits(const FieldLayout& f, const Value& v, std::string& error) {
    if (f.kind == FieldKind::Number) {
        if (v.kind == Value::Kind::Text) {
            error = std::string("field ") + f.name + " takes a number";
            return false;
        }
        // Shifting a 64-bit number by 64 is undefined, hence the test for a width below 8; an
        // 8-byte field takes any number. For a 2-byte field 65535 >> 16 is 0 and fits, while 65536
        // >> 16 is 1 and does not.
        if (v.kind == Value::Kind::Number && f.width < 8 && (v.number >> (8 * f.width)) != 0) {
            error = std::string("value too wide for field ") + f.name;
            return false;
        }
        // The port's number is not looked up yet, so the check is on the 16 bits a port can need,
        // not on its value.
        if (v.kind == Value::Kind::Port && f.width < 2) {
            error = std::string("a port does not fit field ") + f.name;
            return false;
        }
        return true;
    }
    if (v.kind != Value::Kind::Text) {
        error = std::string("field ") + f.name + " takes a quoted text";
        return false;
    }
    // A text keeps its terminator inside the field.
    const size_t room = f.kind == FieldKind::Text ? f.width - 1 : f.width;
    if (v.bytes.size() > room) {
        error = std::string("text too long for field ") + f.name;
        return false;
    }
    // A text field ends at its first zero byte: one inside would cut it.
    if (f.kind == FieldKind::Text && v.bytes.find('\0') != std::string::npos) {
        error = std::string("a zero byte inside the text of field ") + f.name;
        return false;
    }
    return true;
}

// Ports are looked up when a record is built or compared, not when the line is parsed, so the
// array must be filled by then.
uint64_t numberOf(const Value& v, const uint16_t ports[kRoleCount]) {
    return v.kind == Value::Kind::Port ? ports[static_cast<int>(v.portRole)] : v.number;
}

// Low byte first, the mirror of putNumber in buildRecord(). The width must not exceed 8, or the
// shift would be undefined.
uint64_t readNumber(const uint8_t* p, uint32_t width) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// Quotes, backslashes and unprintable bytes come out as \x and two digits, a form parseValue()
// reads, so a text from a mismatch report can be pasted into a scenario.
std::string printable(const uint8_t* p, size_t n) {
    std::string s = "\"";
    char buf[8];
    for (size_t i = 0; i < n; ++i) {
        if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != '\\') {
            s += static_cast<char>(p[i]);
        } else {
            std::snprintf(buf, sizeof buf, "\\x%02X", p[i]);
            s += buf;
        }
    }
    return s + "\"";
}

}  // namespace

const char* roleName(Role role) {
    switch (role) {
        case Role::Login: return "login";
        case Role::Select: return "select";
        case Role::Game: return "game";
        case Role::Game2: return "game2";
    }
    return "?";
}

// The inverse of roleName(); a new role has to be added to both.
std::optional<Role> parseRole(const std::string& text) {
    if (text == "login") return Role::Login;
    if (text == "select") return Role::Select;
    if (text == "game") return Role::Game;
    if (text == "game2") return Role::Game2;
    return std::nullopt;
}

const FieldLayout* MessageLayout::field(const std::string& fieldName) const {
    for (const FieldLayout& f : fields) {
        if (fieldName == f.name) return &f;
    }
    return nullptr;
}

const std::vector<MessageLayout>& messageTable() {
    // Built on first use and kept until the program ends. Steps hold pointers to its layouts and
    // their fields, so the vector must not change afterwards.
    static const std::vector<MessageLayout> table = makeTable();
    return table;
}

const MessageLayout* findMessage(const std::string& name) {
    for (const MessageLayout& m : messageTable()) {
        if (name == m.name) return &m;
    }
    return nullptr;
}

// False has two meanings, told apart by error: it stays empty for a blank or comment line and is
// filled for a bad one. The step may be half filled after an error. Its line number is left to
// parseScenario().
bool parseLine(const std::string& line, Step& step, std::string& error) {
    error.clear();
    std::vector<std::string> tokens;
    if (!tokenize(line, tokens, error)) return false;
    // A token starts at a character that is not blank, so it is never empty and its first
    // character can be read.
    if (tokens.empty() || tokens[0][0] == '#') return false;
    step = Step{};
    const std::string& verb = tokens[0];
    if (verb == "mark") {
        if (tokens.size() != 2) {
            error = "mark takes one label";
            return false;
        }
        step.kind = Step::Kind::Mark;
        step.label = tokens[1];
        return true;
    }
    if (verb == "round") {
        const auto role = tokens.size() >= 2 ? parseRole(tokens[1]) : std::nullopt;
        if (!role) {
            error = "round needs a role";
            return false;
        }
        step.kind = Step::Kind::Round;
        step.role = *role;
        for (size_t i = 2; i < tokens.size(); ++i) {
            const size_t eq = tokens[i].find('=');
            const std::string name = eq == std::string::npos ? tokens[i] : tokens[i].substr(0, eq);
            char* end = nullptr;
            const std::string text = eq == std::string::npos ? std::string() : tokens[i].substr(eq + 1);
            // Base 0 accepts decimal, hex after 0x and octal after a leading 0, and a sign is
            // allowed, so aim=-1 works. An option without = has an empty text and ends in the same
            // error as a malformed number.
            const long value = std::strtol(text.c_str(), &end, 0);
            if (text.empty() || *end != '\0') {
                error = "expected name=number, got " + tokens[i];
                return false;
            }
            if (name == "user") step.roundUser = static_cast<int32_t>(value);
            else if (name == "pet") step.roundPet = static_cast<int32_t>(value);
            else if (name == "damage") step.roundDamage = static_cast<int32_t>(value);
            else if (name == "escaped") step.roundEscaped = value != 0;
            else if (name == "aim") step.roundAim = static_cast<int32_t>(value);
            else {
                error = "round has no option " + name;
                return false;
            }
        }
        return true;
    }
    if (verb != "expect" && verb != "send" && verb != "send-raw" && verb != "close") {
        error = "unknown step " + verb;
        return false;
    }
    if (tokens.size() < 2) {
        error = verb + " needs a role";
        return false;
    }
    const auto role = parseRole(tokens[1]);
    if (!role) {
        error = "unknown role " + tokens[1];
        return false;
    }
    step.role = *role;
    if (verb == "close") {
        if (tokens.size() != 2) {
            error = "close takes only a role";
            return false;
        }
        step.kind = Step::Kind::Close;
        return true;
    }
    if (verb == "send-raw") {
        step.kind = Step::Kind::SendRaw;
        // Blanks may separate bytes but not the two digits of one: 0A1B and 0A 1B both give the
        // bytes 10 and 27. The message table is not consulted, so a raw step can hold an unknown
        // id or a length that no layout has.
        for (size_t i = 2; i < tokens.size(); ++i) {
            const std::string& t = tokens[i];
            if (t.size() % 2 != 0) {
                error = "bad hex bytes " + t;
                return false;
            }
            for (size_t j = 0; j < t.size(); j += 2) {
                const int hi = hexDigit(t[j]);
                const int lo = hexDigit(t[j + 1]);
                if (hi < 0 || lo < 0) {
                    error = "bad hex bytes " + t;
                    return false;
                }
                step.raw.push_back(static_cast<uint8_t>(hi * 16 + lo));
            }
        }
        return true;
    }
    step.kind = verb == "expect" ? Step::Kind::Expect : Step::Kind::Send;
    if (tokens.size() < 3) {
        error = verb + " needs a message";
        return false;
    }
    step.message = findMessage(tokens[2]);
    if (step.message == nullptr) {
        error = "unknown message " + tokens[2];
        return false;
    }
    if (step.kind == Step::Kind::Send && step.message->event) {
        error = "a connection event cannot be sent";
        return false;
    }
    for (size_t i = 3; i < tokens.size(); ++i) {
        // The first = is the one that splits, so a quoted text may contain more of them.
        const size_t eq = tokens[i].find('=');
        if (eq == std::string::npos || eq == 0) {
            error = "expected field=value, got " + tokens[i];
            return false;
        }
        const std::string name = tokens[i].substr(0, eq);
        Value value;
        if (!parseValue(tokens[i].substr(eq + 1), value, error)) return false;
        // In a send, seed and size set up the step and are taken before the field lookup, so a
        // field of either name cannot be set there. In an expect they are looked up like other
        // fields. The check for repeated names covers fields alone; of several seeds, sizes or
        // tails the last one counts.
        if (name == "seed" && step.kind == Step::Kind::Send) {
            if (value.kind != Value::Kind::Number || value.number > 0xFFFF) {
                error = "seed takes a 16-bit number";
                return false;
            }
            step.seed = static_cast<uint16_t>(value.number);
            continue;
        }
        if (name == "size" && step.kind == Step::Kind::Send) {
            if (value.kind != Value::Kind::Number || value.number > 0xFFFF) {
                error = "size takes a number below 65536";
                return false;
            }
            step.size = static_cast<uint32_t>(value.number);
            continue;
        }
        if (name == "tail" && (step.kind == Step::Kind::Send || step.kind == Step::Kind::Expect)) {
            if (value.kind != Value::Kind::Text) {
                error = "tail takes a quoted text";
                return false;
            }
            step.tail = value.bytes;
            continue;
        }
        const FieldLayout* f = step.message->field(name);
        if (f == nullptr) {
            error = "unknown field " + name + " of " + step.message->name;
            return false;
        }
        if (!fits(*f, value, error)) return false;
        // Named twice, the record would hold one value and the step claim
        // the other.
        for (const FieldValue& earlier : step.fields)
            if (earlier.field == f) {
                error = "field " + name + " given twice";
                return false;
            }
        step.fields.push_back({f, value});
    }
    return true;
}

bool parseScenario(const std::string& text, const std::string& fileName, Scenario& out, std::string& error) {
    out = Scenario{};
    out.fileName = fileName;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Step step;
        std::string what;
        // Blank and comment lines return false without a message; they are passed over but still
        // counted, so the numbers match the text. The first bad line ends the parse, and out then
        // holds the steps before it.
        if (parseLine(line, step, what)) {
            step.line = number;
            out.steps.push_back(std::move(step));
        } else if (!what.empty()) {
            error = fileName + ":" + at(number, what);
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> buildRecord(const MessageLayout& message, const std::vector<FieldValue>& fields,
                                 const uint16_t ports[kRoleCount]) {
    std::vector<uint8_t> record(message.size, 0);
    // The id leads the record, low byte first: 258 becomes the bytes 2 and 1.
    if (record.size() >= 2) {
        record[0] = static_cast<uint8_t>(message.id);
        record[1] = static_cast<uint8_t>(message.id >> 8);
    }
    auto putNumber = [&record](const FieldLayout& f, uint64_t v) {
        for (uint32_t i = 0; i < f.width; ++i) record[f.offset + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Defaults must go in before the given fields, which then overwrite them. Text and byte fields
    // have no default here and start as zeroes.
    for (const FieldLayout& f : message.fields) {
        if (f.kind == FieldKind::Number) putNumber(f, f.defaultValue);
    }
    for (const FieldValue& fv : fields) {
        if (fv.field->kind == FieldKind::Number) {
            putNumber(*fv.field, numberOf(fv.value, ports));
        } else {
            // The copy has no bound of its own and relies on fits() having refused a longer value.
            // The zeroes already in the record end a text and fill the rest of the field.
            std::memcpy(record.data() + fv.field->offset, fv.value.bytes.data(), fv.value.bytes.size());
        }
    }
    return record;
}

std::vector<uint8_t> buildStepRecord(const Step& step, const uint16_t ports[kRoleCount]) {
    std::vector<uint8_t> record = buildRecord(*step.message, step.fields, ports);
    // The size cuts the record or extends it with zeroes before the tail is added, so it does not
    // include the tail: size=10 with a tail of 3 bytes gives 13 bytes.
    if (step.size) record.resize(*step.size, 0);
    record.insert(record.end(), step.tail.begin(), step.tail.end());
    return record;
}

// An empty result means the record matches. Fields that the step does not name are not compared,
// so they may hold anything.
std::string compareRecord(const MessageLayout& message, const std::vector<FieldValue>& fields,
                          const uint16_t ports[kRoleCount], const uint8_t* record, uint32_t length,
                          const std::string& tail) {
    std::ostringstream diff;
    if (length < 2) {
        diff << "a record of " << length << " bytes, expected " << message.name << "\n";
        return diff.str();
    }
    const uint16_t id = static_cast<uint16_t>(record[0] | (record[1] << 8));
    if (id != message.id) diff << "id " << id << ", expected " << message.id << " (" << message.name << ")\n";
    const size_t expected = message.size + tail.size();
    if (length != expected) diff << "length " << length << ", expected " << expected << "\n";
    // A wrong id or length ends the comparison here. The offsets below belong to this layout, and
    // the matching length is what keeps reads by them inside the record.
    if (!diff.str().empty()) return diff.str();
    if (!tail.empty() && std::memcmp(record + message.size, tail.data(), tail.size()) != 0) {
        diff << "tail = " << printable(record + message.size, tail.size()) << ", expected "
             << printable(reinterpret_cast<const uint8_t*>(tail.data()), tail.size()) << "\n";
    }
    for (const FieldValue& fv : fields) {
        const FieldLayout& f = *fv.field;
        const uint8_t* p = record + f.offset;
        if (f.kind == FieldKind::Number) {
            const uint64_t want = numberOf(fv.value, ports);
            const uint64_t got = readNumber(p, f.width);
            if (got != want) diff << f.name << " = " << got << ", expected " << want << "\n";
            continue;
        }
        const std::string& want = fv.value.bytes;
        // A text ends at its terminator, bounded by the field; bytes are
        // compared as given, the rest of the field must be zero.
        const size_t gotLength = f.kind == FieldKind::Text ? strnlen(reinterpret_cast<const char*>(p), f.width)
                                                           : f.width;
        // For a text the lengths are compared first: without that, a received ab would match an
        // expected abc, as memcmp looks at the received length only.
        bool same = f.kind == FieldKind::Text ? gotLength == want.size() && std::memcmp(p, want.data(), gotLength) == 0
                                              : std::memcmp(p, want.data(), want.size()) == 0;
        if (f.kind == FieldKind::Bytes) {
            for (size_t i = want.size(); i < f.width; ++i) same = same && p[i] == 0;
        }
        if (!same) {
            diff << f.name << " = " << printable(p, gotLength) << ", expected "
                 << printable(reinterpret_cast<const uint8_t*>(want.data()), want.size()) << "\n";
        }
    }
    return diff.str();
}

}  // namespace testserver
