#pragma once
// Shared by the compiler's two halves (ScriptCompiler.cpp: script
// structure, declarations and statements; ExpressionTyping.cpp: names,
// literals, operators, conversions and calls). Not a public header.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "script/ScriptNodes.h"
#include "script/compiler/ScriptGrammar.h"
#include "script/compiler/ScriptScanner.h"

namespace vexel::kernel::compiler {

// Type codes as the compiler reads them off nodes (expressionTypeCode): the
// value codes 1 to 21, and for an array of arrays of element code c (from
// array literals only) kNestedOffset + c.
inline constexpr int32_t kNestedOffset = kNestedTypeOffset;

template <class... T>
struct TypeList {};

// int, float, string, vec3, vec4, mat33, mat44, object: the element types
// of most rules (vec2 and mat22 have no operators and no local variables).
using EightTypes = TypeList<int32_t, float, std::string, vec3, vec4, mat33, mat44, ObjectRef>;
using AllScalarTypes = TypeList<int32_t, float, std::string, vec2, vec3, vec4, mat22, mat33, mat44, ObjectRef>;

template <class... T, class F>
bool anyType(TypeList<T...>, F&& f) {
    return (f(TypeTag<T>{}) || ...);
}

template <class T>
struct IsNested : std::false_type {};
template <class E>
struct IsNested<std::vector<std::vector<E>>> : std::true_type {};

template <class T>
constexpr int32_t typeCode() {
    return expressionTypeCode<T>();
}

// Calls f(TypeTag<T>) for the type of code: void, the 20 value types and
// the 8 arrays of arrays; false for any other code.
template <class F>
bool withType(int32_t code, F&& f) {
    if (code == VT_VOID) return f(TypeTag<void>{});
    bool handled = false;
    auto one = [&](auto tag) {
        using T = typename decltype(tag)::type;
        if (code == typeCode<T>()) {
            handled = f(tag);
            return true;
        }
        if (code == typeCode<std::vector<T>>()) {
            handled = f(TypeTag<std::vector<T>>{});
            return true;
        }
        return false;
    };
    if (anyType(AllScalarTypes{}, one)) return handled;
    auto nested = [&](auto tag) {
        using T = typename decltype(tag)::type;
        if (code != typeCode<std::vector<std::vector<T>>>()) return false;
        handled = f(TypeTag<std::vector<std::vector<T>>>{});
        return true;
    };
    anyType(EightTypes{}, nested);
    return handled;
}

// The static type of a node, 0 when it has none the compiler knows.
int32_t typeOf(ExpressionBase* node);
// Whether the node is assignable (an ExpLValue of its type).
bool isLValue(ExpressionBase* node);
// The static class of an object or object-array node; empty otherwise.
std::string classNameOf(ExpressionBase* node);

// Every node whose type code is that of T is an Expression<T>.
template <class T>
Expression<T>* asExpression(ExpressionBase* node) {
    if constexpr (typeCode<T>() != 0) {
        return node && node->getTypeCode() == typeCode<T>() ? static_cast<Expression<T>*>(node) : nullptr;
    } else {
        return dynamic_cast<Expression<T>*>(node);
    }
}
// A plain variable, the usual target, is known by its exact class without
// the search through the class tree that a dynamic_cast makes.
template <class T>
ExpLValue<T>* asLValue(ExpressionBase* node) {
    if (node_detail::isExactly<ExpLValue<T>>(node)) return static_cast<ExpLValue<T>*>(node);
    return dynamic_cast<ExpLValue<T>*>(node);
}

// Makes a node whose type may carry a class name, passing the class name
// first where it does.
template <class Node, class T, class... Args>
Node* makeClassed(const std::string& className, Args&&... args) {
    if constexpr (kCarriesClassName<T>) {
        return new Node(className, std::forward<Args>(args)...);
    } else {
        return new Node(std::forward<Args>(args)...);
    }
}

inline int32_t arrayCodeOf(int32_t code) { return code >= VT_INT && code <= VT_OBJECT ? code + VT_ARRAY_OFFSET : code; }

// Values the actions leave on the parser's value stack. Each class below
// derives from SemanticValue directly and none derives from another, so a
// value is of class V exactly when its type record is V's: valueAs answers
// what a dynamic_cast would, without the search (values are made and taken
// in this library only).
template <class V>
V* valueAs(SemanticValue* value) {
    return value != nullptr && &typeid(*value) == &typeid(V) ? static_cast<V*>(value) : nullptr;
}
template <class V>
const V* valueAs(const SemanticValue* value) {
    return value != nullptr && &typeid(*value) == &typeid(V) ? static_cast<const V*>(value) : nullptr;
}

// Deepest nesting of expression nodes a script may build. Evaluating and
// destroying a tree recurses once per level, so an unbounded chain such as
// a + a + ... + a from outside would exhaust the stack.
inline constexpr int32_t kMaxExpressionDepth = 1000;

struct NodeValue : SemanticValue {
    explicit NodeValue(ExpressionBase* n) : node(n) {}
    ExpRef node;
    int32_t depth = 1;  // levels of expression nodes below and including node
};

struct TypeRecord : SemanticValue {
    int32_t code = 0;
    std::string className;
};

struct ParamRecord {
    int32_t code = 0;
    std::string name;
    std::string className;
    int32_t index = 0;
};

struct ParamList : SemanticValue {
    std::vector<ParamRecord> params;
};

struct FunctionRecord : SemanticValue {
    std::string name;
    std::vector<ParamRecord> params;
    int32_t returnCode = VT_VOID;
    std::string returnClass;
    NodeRef<ExpBlock> block;
    NodeRef<ExpFunction> function;

    const ParamRecord* findParameter(const std::string& paramName) const {
        for (const ParamRecord& p : params)
            if (p.name == paramName) return &p;
        return nullptr;
    }
};

// Passes the function record from the header to the definition and on to
// the table without giving up ownership on the way.
struct FunctionValue : SemanticValue {
    std::unique_ptr<FunctionRecord> record;
};

struct DeclRecord : SemanticValue {
    std::string name;
    bool isArray = false;
    int32_t code = 0;
    ExpRef variable;
    ExpRef initializer;
};

struct ArgList : SemanticValue {
    std::vector<ExpRef> args;
    int32_t depth = 0;  // of the deepest argument
};

// The right-hand values of one reduction, released when the action ends
// unless taken.
class Rhs {
public:
    Rhs(ParseItem* items, int count) : items_(items), count_(count) {}
    ~Rhs() {
        for (int i = 0; i < count_; ++i) releaseParseItem(items_[i]);
    }
    Rhs(const Rhs&) = delete;
    Rhs& operator=(const Rhs&) = delete;

    ParseItem& operator[](int i) { return items_[i]; }
    int count() const { return count_; }

    std::string text(int i) {
        ParseItem& item = items_[i];
        std::string result = item.kind == ParseItem::Kind::Text && item.text ? *item.text : std::string();
        releaseParseItem(item);
        return result;
    }
    int32_t intValue(int i) const { return items_[i].kind == ParseItem::Kind::Int ? items_[i].intValue : 0; }
    float floatValue(int i) const { return items_[i].kind == ParseItem::Kind::Float ? items_[i].floatValue : 0.0f; }

    template <class V>
    std::unique_ptr<V> take(int i) {
        ParseItem& item = items_[i];
        if (item.kind != ParseItem::Kind::Value) return nullptr;
        V* value = valueAs<V>(item.value);
        if (!value) return nullptr;
        item = ParseItem::none();
        return std::unique_ptr<V>(value);
    }
    // The node of a NodeValue, or null.
    ExpRef node(int i) {
        auto value = take<NodeValue>(i);
        return value ? value->node : ExpRef();
    }

private:
    ParseItem* items_;
    int count_;
};

inline void putValue(ParseItem& result, SemanticValue* value) {
    result.kind = ParseItem::Kind::Value;
    result.value = value;
}
inline void putNode(ParseItem& result, ExpressionBase* node) { putValue(result, new NodeValue(node)); }
inline void putNode(ParseItem& result, const ExpRef& node) { putNode(result, node.get()); }

// Class, attribute and command lookups by class name through the kernel.
bool isClassRegistered(const std::string& className);
AttribAccessorBase* findClassAttribute(const std::string& className, const std::string& name);
CommandCallerBase* findClassCommand(const std::string& className, const std::string& name);

// The compiler's state for one compilation, and the actions of the parse.
class Compiler : public GrammarActions {
public:
    Compiler(ScriptScanner& scanner, ExpUnit* unit);
    ~Compiler() override;

    bool reduce(int rule, ParseItem* rhs, int count, ParseItem& result) override;
    void reportParseError(const char* message) override;

    void report(const char* message);
    bool fail(const char* message) {
        report(message);
        return false;
    }
    // Formats a message that names something; a name too long for the
    // 512-byte buffer is cut, never the rest of the message.
    bool failNamed(const char* format, const std::string& name);
    int32_t line() const { return scanner_.line(); }

private:
    // Script structure, declarations, statements.
    bool structureAction(int rule, Rhs& rhs, ParseItem& result);
    bool declarationAction(int rule, Rhs& rhs, ParseItem& result);
    bool statementAction(int rule, Rhs& rhs, ParseItem& result);
    // Expressions.
    bool expressionAction(int rule, Rhs& rhs, ParseItem& result);
    bool binaryOperator(int rule, Rhs& rhs, ParseItem& result);
    bool unaryOperator(int rule, Rhs& rhs, ParseItem& result);
    bool nameExpression(const std::string& name, ParseItem& result);
    bool subscript(int rule, Rhs& rhs, ParseItem& result);
    bool attribute(Rhs& rhs, ParseItem& result);
    bool arrayLiteral(int rule, Rhs& rhs, ParseItem& result);
    bool typeConversion(int rule, Rhs& rhs, ParseItem& result);
    bool functionCall(Rhs& rhs, ParseItem& result);
    bool commandCall(Rhs& rhs, ParseItem& result);
    // Builds push nodes and codes for a call; false after an error (or a
    // silent stop, with silent set).
    bool buildPushes(const std::vector<int32_t>& paramTypes, const std::vector<ExpRef>& args, int32_t returnCode,
                     const std::string& returnClass, bool acceptArraysForBlocks, PushList& pushes,
                     std::vector<int32_t>& codes);

    // Assignment of value to target as a declaration, a for-loop declaration
    // or a plain assignment allows; null when the pair does not fit.
    enum class AssignKind { Declaration, LaterDeclaration, ForDeclaration, Plain };
    ExpressionBase* buildAssignment(ExpressionBase* target, ExpressionBase* value, AssignKind kind);
    ExpressionBase* buildCompound(int rule, ExpressionBase* target, ExpressionBase* value, bool& targetListed);
    bool declareInList(int rule, std::unique_ptr<DeclRecord> decl);

    static int32_t depthOf(const ParseItem& item);
    ExpScope* topScope() const { return scopes_.back(); }
    ExpBlock* topBlock() const { return dynamic_cast<ExpBlock*>(scopes_.back()); }
    ExpressionBase* lookupName(const std::string& name) const;

    ScriptScanner& scanner_;
    ExpUnit* unit_;
    std::vector<ExpScope*> scopes_;          // not owned; the unit at the bottom
    FunctionRecord* currentFunction_ = nullptr;  // owned by the value stack while open
    ExpBlock* functionBlock_ = nullptr;
    std::map<std::string, std::unique_ptr<FunctionRecord>> functions_;
};

}  // namespace vexel::kernel::compiler
