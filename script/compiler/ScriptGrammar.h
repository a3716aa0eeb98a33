#pragma once
// The LALR(1) parser of the engine script language. It reads tokens from a
// ScriptScanner and, for each production it reduces, hands the values of the
// right-hand side to a GrammarActions object, which checks and builds (the
// compiler) or records (tests). Productions are numbered 1 to 142; the
// numbers are listed with the rules in ScriptGrammar.y.
//
// The parser's state and value stacks start at 200 entries and grow to at
// most 10000; beyond that the parse stops with "parser stack overflow".
// There is no error recovery: the first token the grammar does not allow
// is reported as "parse error" and ends the parse.
#include <cstdint>
#include <string>

namespace vexel::kernel {

class ScriptScanner;

// Base of every value that an action leaves on the value stack; the stack
// owns it and destroys it when the parse discards it.
class SemanticValue {
public:
    virtual ~SemanticValue() = default;
};

// One cell of the parser's value stack. Trivially copyable: the parser moves
// cells by copying bytes. Ownership: a cell of kind Text or Value owns what
// it points to.
struct ParseItem {
    enum class Kind : uint8_t { None, Int, Float, Text, Value };
    Kind kind;
    union {
        int32_t intValue;
        float floatValue;
        std::string* text;
        SemanticValue* value;
    };

    static ParseItem none() {
        ParseItem item;
        item.kind = Kind::None;
        item.value = nullptr;
        return item;
    }
};

// Destroys what the cell owns and leaves it None.
void releaseParseItem(ParseItem& item);

class GrammarActions {
public:
    virtual ~GrammarActions() = default;

    // Runs the action of production `rule` over its `count` right-hand
    // values (null when count is 0), which it takes over: whatever it does
    // not move into `result` it must release. `result` starts as None.
    // Answering false stops the parse with result 1 and no further message;
    // the action reports its own error first.
    virtual bool reduce(int rule, ParseItem* rhs, int count, ParseItem& result) = 0;

    // "parse error" or "parser stack overflow".
    virtual void reportParseError(const char* message) = 0;
};

// 0 when the whole input is a script, 1 after a syntax error or a failed
// action, 2 when the stacks would grow beyond 10000 entries. The scanner
// must already hold the text.
int parseScript(ScriptScanner& scanner, GrammarActions& actions);

}  // namespace vexel::kernel
