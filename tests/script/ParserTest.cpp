// The grammar of the engine script language: accepted and refused programs,
// operator grouping, and the parser's results, with actions that only
// record the shape of what was reduced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler/ScriptGrammar.h"
#include "script/compiler/ScriptScanner.h"

namespace vexel::kernel {
namespace {

// Runs small programs through ScriptScanner and parseScript and checks what comes back.
// ShapeActions receives the reductions: it turns the right-hand side of a rule into text, wraps it
// in a Shape and hands that up as the result, so nested constructs grow into one string that is
// kept in tree at rules 1 and 2. parse() returns that string with the result code, messages, rule
// order and last scanner line, and grouping() cuts a single expression out of it. The expectations
// name rule numbers, so renumbering the grammar means updating them together with the ranges in
// reduce.
struct Shape : SemanticValue {
    explicit Shape(std::string t) : text(std::move(t)) {}
    std::string text;
};

// The table follows the rule numbers from 81 to 98, so rule 89 picks index 8, ">>". There is no
// range check here; reduce tests the range before calling.
const char* binaryOperator(int rule) {
    static const char* const ops[] = {"+", "-", "*", "/", "%", "|", "&", "^", ">>", "<<",
                                      "==", "!=", ">=", "<=", ">", "<", "&&", "||"};
    return ops[rule - 81];
}

// Expressions render fully parenthesised; every other production as
// r<number>[values of its right-hand side].
class ShapeActions : public GrammarActions {
public:
    // Takes over the right-hand items: their text is copied into values first, then each item is
    // released, so nothing may read an item after the loop. Items of kind None add no entry, which
    // is why "a + b" arrives as {a, b} and the operands of a binary rule sit at 0 and 1.
    bool reduce(int rule, ParseItem* rhs, int count, ParseItem& result) override {
        std::vector<std::string> values;
        for (int i = 0; i < count; ++i) {
            ParseItem& item = rhs[i];
            switch (item.kind) {
            case ParseItem::Kind::Int: values.push_back(std::to_string(item.intValue)); break;
            case ParseItem::Kind::Float: values.push_back(std::to_string(item.floatValue)); break;
            case ParseItem::Kind::Text: values.push_back(*item.text); break;
            // The downcast holds because Value items are created at the end of this method, as a
            // Shape.
            case ParseItem::Kind::Value: values.push_back(static_cast<Shape*>(item.value)->text); break;
            case ParseItem::Kind::None: break;
            }
            releaseParseItem(item);
        }
        reductions.push_back(rule);
        // Comes after the items are released and the rule is recorded, so a forced failure leaks
        // nothing and still shows up as the last entry of reductions.
        if (rule == failOnRule) {
            reportParseError("action failed");
            return false;
        }
        std::string text;
        if (rule >= 81 && rule <= 98) {
            text = "(" + values[0] + binaryOperator(rule) + values[1] + ")";
        } else if (rule == 100 || rule == 101 || rule == 102) {
            // Rules 100, 101 and 102 pick "-", "!" and "~". No parentheses are added, so "-a * b"
            // renders as "(-a*b)".
            text = std::string(1, "-!~"[rule - 100]) + values[0];
        } else if (rule == 80 || rule == 99 || rule == 107 || (rule >= 108 && rule <= 110) || rule == 113 ||
                   rule == 117 || rule == 118 || rule == 136 || rule == 78 || rule == 79) {
            // These rules pass their single value up unchanged, which keeps wrapper rules out of
            // the rendered tree; without a value they give an empty string.
            text = values.empty() ? "" : values[0];
        } else {
            text = "r" + std::to_string(rule) + "[";
            for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + values[i];
            text += "]";
        }
        // A later reduction of rule 1 or 2 overwrites the earlier text, so tree ends up holding
        // the outermost program.
        if (rule == 1 || rule == 2) tree = text;
        result.kind = ParseItem::Kind::Value;
        // Ownership of the new Shape goes to the parser through result; it comes back as a
        // right-hand item of a later rule and is released there.
        result.value = new Shape(text);
        return true;
    }
    void reportParseError(const char* message) override { errors.push_back(message); }

    std::string tree;
    std::vector<int> reductions;
    std::vector<std::string> errors;
    // No rule has the number -1, so by default no action fails.
    int failOnRule = -1;
};

struct Parsed {
    int result;
    std::string tree;
    std::vector<std::string> errors;
    std::vector<int> reductions;
    int line;
};

// The line is read after parsing has ended, so on a syntax error it belongs to the last token
// fetched, not to the statement that was left incomplete.
Parsed parse(std::string_view text, int failOnRule = -1) {
    ShapeActions actions;
    actions.failOnRule = failOnRule;
    ScriptScanner scanner;
    scanner.scanText(text);
    int result = parseScript(scanner, actions);
    return {result, actions.tree, actions.errors, actions.reductions, scanner.line()};
}

// The grouping of the expression in "void f() { x = <expr>; }".
std::string grouping(const std::string& expr) {
    Parsed p = parse("void f() { x = " + expr + "; }");
    EXPECT_EQ(p.result, 0) << expr;
    const std::string tree = p.tree;
    const size_t at = tree.find("r52[x,");
    // The leading "?" makes the comparison fail and puts the whole tree into the failure message.
    if (at == std::string::npos) return "?" + tree;
    const size_t start = at + 6;
    // The end is the first "]" after the last ")" of the tree. For "-a[i] + !b" this skips the "]"
    // that closes r114 inside the expression. The expression therefore has to render with an outer
    // pair of parentheses, as binary operators do.
    return tree.substr(start, tree.find("]", tree.rfind(")")) - start);
}

// Several groupings differ from C. "&&" and "||" share one level and group from the left, as do
// "&", "^" and "|", which bind tighter than "+". "%" binds tighter than a "*" to its left, so "1 +
// 2 * 3 % 2" is 1 + 2 * 1 = 3, where C gives 1.
TEST(ScriptGrammar, OperatorGrouping) {
    const std::pair<const char*, const char*> cases[] = {
        {"a - b - c", "((a-b)-c)"},
        {"a && b || c", "((a&&b)||c)"},
        {"a || b && c", "((a||b)&&c)"},
        {"a + b | c", "(a+(b|c))"},
        {"a * b << c", "(a*(b<<c))"},
        {"a << b % c", "(a<<(b%c))"},
        {"a % b * c", "((a%b)*c)"},
        {"a * b % c", "(a*(b%c))"},
        {"a == b < c", "((a==b)<c)"},
        {"1 + 2 * 3 % 2", "(1+(2*(3%2)))"},
        {"a & b ^ c | d", "(((a&b)^c)|d)"},
        {"a < b + c", "(a<(b+c))"},
        {"-a * b", "(-a*b)"},
        {"-a[i] + !b", "(-r114[a,i]+!b)"},
        {"(a + b) * c", "((a+b)*c)"},
        {"a >> b >> c", "((a>>b)>>c)"},
    };
    for (const auto& [expr, expected] : cases) EXPECT_EQ(grouping(expr), expected) << expr;
}

// Result 0 means accepted and 1 a syntax error. Assignment is a statement and not an expression,
// so "x = y = 1" is refused, and an extra ";" is taken once after a block-bodied loop or if but
// not after a call.
TEST(ScriptGrammar, AcceptedAndRefusedPrograms) {
    const std::pair<const char*, int> cases[] = {
        {"", 0},
        {"/* only a comment */", 0},
        {"int f() { }", 0},
        {"int x;", 1},
        {"void f() { if (a) int x; }", 1},
        {"void f() { x + 1; }", 1},
        {"void f() { g(); }", 0},
        {"void f() { int(x); }", 0},
        {"void f() { new Foo; }", 0},
        {"void f() { new Foo(\"n\"); a.b(1, 2); arraysize(a); resizearray(a, 2); }", 0},
        {"void f() { while (a) { } ; }", 0},
        {"void f() { while (a) ; }", 1},
        {"void f() { f(); ; }", 1},
        {"void f() { if (a) { } ; ; }", 1},
        {"void f() { for (i = 0; i < 3; i++) { } }", 0},
        {"void f() { for (i = 0; i < 3; g()) { } }", 1},
        {"void f() { for (;;) { } }", 0},
        {"void f() { for (int i = 0; i < 3; ++i) x += i; }", 0},
        {"void f() { x = y = 1; }", 1},
        {"void f() { int x = 1, y; }", 1},
        {"void f() { x = a ? b : c; }", 1},
        {"void f() { x = (int)y; }", 1},
        {"void f() {}; void g() {}", 1},
        {"void f() { int(x) = 1; (x) = 1; }", 0},
        {"void f() { x = suspend; }", 1},
        {"void f() { a : b; }", 1},
        {"void f() { // note\n }", 1},
        {"void f() { /* // */ x */\n x */ }", 0},
        {"void f() { /* // */ x */ }", 1},
        {"void f() { do x++; while (a); }", 0},
        {"void f() { do { } while (a) }", 1},
        {"void f() { int a[]; int b[3]; Foo c; Foo d[]; }", 0},
        {"void f() { int a[-1]; }", 1},
        {"void f(int a, float b[], Foo c) { }", 0},
        {"void f(int a,) { }", 1},
        {"void f() { x = [1, 2, [3]]; v = m[1, 2]; o = a.b.c; }", 0},
        {"void f() { x = []; }", 1},
        {"void f() { return; return 1; break; continue; }", 0},
        {"void f() { void g() { } }", 1},
        {"void f() { x = a # b; }", 1},
        {"void f() {", 1},
    };
    for (const auto& [text, result] : cases) {
        Parsed p = parse(text);
        EXPECT_EQ(p.result, result) << text;
        if (result == 1) {
            // Exactly one message is expected, so the parser must stop at the first error instead
            // of recovering and reporting more.
            EXPECT_EQ(p.errors, std::vector<std::string>{"parse error"}) << text;
        }
        if (result == 0) {
            EXPECT_TRUE(p.errors.empty()) << text;
        }
    }
}

TEST(ScriptGrammar, ElseBelongsToTheNearestIf) {
    Parsed p = parse("void f() { if (a) if (b) x = 1; else x = 2; }");
    ASSERT_EQ(p.result, 0);
    // The outer if appears as rule 46, without an else, and the inner one as rule 47, which holds
    // both assignments.
    EXPECT_NE(p.tree.find("r46[a,r44[r47[b,"), std::string::npos) << p.tree;
}

TEST(ScriptGrammar, SemicolonAfterANestedControlStatementBelongsToTheInnerOne) {
    Parsed p = parse("void f() { if (a) while (b) { } ; }");
    ASSERT_EQ(p.result, 0);
    // A control statement without the extra ";" is wrapped in rule 44, as in the previous test,
    // and with it in rule 45. Finding r45 directly inside r46 shows that the while took the
    // semicolon.
    EXPECT_NE(p.tree.find("r46[a,r45["), std::string::npos) << p.tree;
}

// "Foo" may open a declaration or a call. A following name makes it a type (rule 18), a following
// "(" makes it a call (rule 137).
TEST(ScriptGrammar, TypeOrExpressionIsDecidedByTheNextToken) {
    Parsed p = parse("void f() { Foo x; x = y; Foo(1); for (Foo i; i; ) { } }");
    ASSERT_EQ(p.result, 0);
    EXPECT_NE(p.tree.find("r39[r18[Foo],x]"), std::string::npos) << p.tree;
    EXPECT_NE(p.tree.find("r52[x,y]"), std::string::npos) << p.tree;
    EXPECT_NE(p.tree.find("r137[Foo,r139[r140[1]]]"), std::string::npos) << p.tree;
}

TEST(ScriptGrammar, ParseErrorLineIsTheLookaheadLine) {
    Parsed p = parse("void f() {\n x = 1\n\n y = 2; }");
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.line, 4);
}

// Rule 81 is the reduction of "1 + 2". The parser must add no "parse error" of its own and reduce
// nothing afterwards.
TEST(ScriptGrammar, FailedActionStopsWithoutFurtherMessage) {
    Parsed p = parse("void f() { x = 1 + 2; }", 81);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.errors, std::vector<std::string>{"action failed"});
    EXPECT_EQ(p.reductions.back(), 81);
}

TEST(ScriptGrammar, ActionsRunInSourceOrderAndHeaderBeforeBody) {
    Parsed p = parse("int f() { return 1; } void g() { }");
    ASSERT_EQ(p.result, 0);
    // The first function runs from 7 to 3 and the second from 17 to 4, then 2 closes the program.
    // Rule 5 precedes the body rules in both, so an action there can rely on the header being
    // complete before statements arrive.
    const std::vector<int> expected = {7, 19, 5, 108, 107, 99, 70, 42, 31, 29, 6, 3, 17, 19, 5, 28, 6, 4, 2};
    EXPECT_EQ(p.reductions, expected);
}

TEST(ScriptGrammar, DeepNestingOverflowsTheStackWithResult2) {
    // Each "(" costs at least one stack entry.
    std::string text = "void f() { x = " + std::string(10050, '(') + "1" + std::string(10050, ')') + "; }";
    Parsed p = parse(text);
    // Result 2 keeps exhausted stack space apart from a syntax error, which gives 1.
    EXPECT_EQ(p.result, 2);
    EXPECT_EQ(p.errors, std::vector<std::string>{"parser stack overflow"});

    // Somewhat fewer fits: the stack grows past its first 200 entries.
    std::string fits = "void f() { x = " + std::string(3000, '(') + "1" + std::string(3000, ')') + "; }";
    EXPECT_EQ(parse(fits).result, 0);
}

TEST(ScriptGrammar, UndefinedTokenCodesAreSyntaxErrors) {
    // "#" and ":" reach the parser but no production uses them.
    EXPECT_EQ(parse("void f() # { }").result, 1);
    // The scanner knows "suspend" as a keyword, yet no statement can begin with it.
    EXPECT_EQ(parse("void f() { suspend; }").result, 1);
}

}  // namespace
}  // namespace vexel::kernel
