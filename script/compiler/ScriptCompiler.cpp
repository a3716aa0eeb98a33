/*
 * Turns script text into a tree of expression nodes while the text is being parsed. compileScript
 * loads the scanner and starts the parser, and Compiler::reduce then sends each grammar rule, by
 * number, to a structure, declaration, statement or expression action. An action takes its
 * operands out of the rule's items, checks their type codes and leaves a new node or record in the
 * result. The actions share a stack of scopes with the unit at the bottom, and the function being
 * built, so the rules that open a scope must be matched by those that close it. A global pointer
 * to the running compilation limits it to one at a time and gives error messages their line.
 */
#include "script/compiler/ScriptCompiler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Log.h"
#include "script/compiler/CompilerInternal.h"

namespace vexel::kernel {
namespace compiler {
namespace {

// The compilation in progress, for reportCompileError.
Compiler* g_active = nullptr;

// A void return: ends the function but, unlike a return with a value, does
// not make a void function "return a value" to the end-of-body check.
class ExpVoidReturn : public ExpReturn<void, void> {
public:
    bool hasReturn() override { return false; }
};

// These types exist in the type system and can be named by rules 10 and 13, but declareInList and
// rule 75 refuse them as local variables.
bool isBadLocalCode(int32_t code) {
    return code == VT_VEC2 || code == VT_MAT22 || code == VT_VEC2_ARRAY || code == VT_MAT22_ARRAY;
}

// Relies on the codes from VT_INT to VT_OBJECT being contiguous: the range test takes the
// single-value types, and the two exclusions leave the eight that locals may have. Array codes and
// void give false.
bool isEightCode(int32_t code) {
    return (code >= VT_INT && code <= VT_OBJECT && code != VT_VEC2 && code != VT_MAT22);
}

// A float is not accepted as a condition, so a script has to compare it first. makeCondition
// accepts the same two types and has to be kept in step with this test.
bool isConditionCode(int32_t code) { return code == VT_INT || code == VT_OBJECT; }

// Picks the node's template argument from the condition's type and passes the remaining arguments
// on unchanged. A null result means the condition is neither int nor object, and callers turn it
// into an error message.
template <template <class> class Node>
ExpressionBase* makeCondition(ExpressionBase* condition, auto&&... rest) {
    if (auto* c = asExpression<int32_t>(condition)) return new Node<int32_t>(c, rest...);
    if (auto* c = asExpression<ObjectRef>(condition)) return new Node<ObjectRef>(c, rest...);
    return nullptr;
}

// Gives null for a node that yields a value, which is how callers tell a statement from an
// expression. Rule 43 wraps calls for this reason.
Expression<void>* asStatement(const ExpRef& node) { return asExpression<void>(node.get()); }

}  // namespace

// A missing node has code 0, so callers can compare codes without testing for null first.
int32_t typeOf(ExpressionBase* node) { return node ? node->getTypeCode() : 0; }

// Visits the node's own type and asks whether the node is an lvalue of that type. The result
// travels through the captured variable, since the visitor's return value only says that the type
// was handled.
bool isLValue(ExpressionBase* node) {
    bool result = false;
    withType(typeOf(node), [&](auto tag) {
        using T = typename decltype(tag)::type;
        // The compile-time test keeps asLValue from being instantiated for void and for arrays of
        // arrays, so nodes of those types are never assignable.
        if constexpr (!std::is_void_v<T> && !IsNested<T>::value) result = asLValue<T>(node) != nullptr;
        return true;
    });
    return result;
}

// Works for an object, an array of objects and an array of such arrays; a value of some other type
// gives an empty name.
std::string classNameOf(ExpressionBase* node) {
    if (auto* e = asExpression<ObjectRef>(node)) return e->getClassName();
    if (auto* e = asExpression<ObjectArray>(node)) return e->getClassName();
    if (auto* e = asExpression<std::vector<ObjectArray>>(node)) return e->getClassName();
    return std::string();
}

// Through the installed object factory, which the kernel server installs
// and which the C API forwards to; asking the C API itself would build a
// whole kernel server as a side effect of compiling.
bool isClassRegistered(const std::string& className) {
    // Without an installed factory no class counts as registered, so rule 18 then refuses every
    // class name used as a type.
    l3ObjectFactory* factory = l3ObjectFactory::installed();
    return factory && factory->isClassRegistered(className.c_str());
}

AttribAccessorBase* findClassAttribute(const std::string& className, const std::string& name) {
    l3ObjectFactory* factory = l3ObjectFactory::installed();
    return factory ? factory->getAttribute(className.c_str(), name.c_str()) : nullptr;
}

CommandCallerBase* findClassCommand(const std::string& className, const std::string& name) {
    l3ObjectFactory* factory = l3ObjectFactory::installed();
    return factory ? factory->getCommand(className.c_str(), name.c_str()) : nullptr;
}

// The unit becomes the outermost scope and stays at the bottom of the stack. From here on
// reportCompileError goes to this object, so messages carry its line.
Compiler::Compiler(ScriptScanner& scanner, ExpUnit* unit) : scanner_(scanner), unit_(unit) {
    scopes_.push_back(unit);
    g_active = this;
}

// The pointers into the function being built are dropped before the records and scopes. The global
// is reset only if it still points here, which lets compileScript accept the next script.
Compiler::~Compiler() {
    currentFunction_ = nullptr;
    functionBlock_ = nullptr;
    functions_.clear();
    scopes_.clear();
    if (g_active == this) g_active = nullptr;
}

void Compiler::report(const char* message) { logInfo("line(%d) %s.\n", line(), message); }

void Compiler::reportParseError(const char* message) { report(message); }

// Formats a message holding one name and always returns what fail returns, so callers can return
// it directly. The format must contain exactly one %s.
bool Compiler::failNamed(const char* format, const std::string& name) {
    char buffer[512];
    // Room for the name is the buffer less the terminator and the format's own text without its
    // %s. "Unknown object type <%s>." has 25 characters, 23 without the %s, so up to 511 - 23 =
    // 488 characters of the name fit. Cutting the name rather than the finished message keeps the
    // closing text.
    const size_t room = sizeof(buffer) - 1 - (std::strlen(format) - 2);
    const std::string cut = name.size() > room ? name.substr(0, room) : name;
    std::snprintf(buffer, sizeof(buffer), format, cut.c_str());
    return fail(buffer);
}

// Searches from the innermost scope outwards, so an inner variable hides an outer one of the same
// name. Null means that no open scope knows the name.
ExpressionBase* Compiler::lookupName(const std::string& name) const {
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it)
        if (ExpressionBase* node = (*it)->findVariable(name)) return node;
    return nullptr;
}

// Entry point for each completed grammar rule. Rules 1 to 29 are structure, 30 to 41 and 75
// declarations, the rest up to 80 statements, and those above 80 expressions. Returning false
// signals failure, with or without a message having been reported.
bool Compiler::reduce(int rule, ParseItem* items, int count, ParseItem& result) {
    Rhs rhs(items, count);
    if (rule <= 35 && !(rule >= 30 && rule <= 35)) return structureAction(rule, rhs, result);
    // Rule 75, a declaration in a for header, lies within the statement numbers, so it has to be
    // caught before the next test.
    if ((rule >= 30 && rule <= 41) || rule == 75) return declarationAction(rule, rhs, result);
    if (rule <= 80) return statementAction(rule, rhs, result);

    int32_t depth = 0;
    // The operands' depth is read before the action runs, because actions take values out of their
    // items and an emptied item counts as depth 0.
    for (int i = 0; i < count; ++i) depth = std::max(depth, depthOf(rhs[i]));
    if (!expressionAction(rule, rhs, result)) return false;
    // Rules that only pass a value on add no level.
    const bool passes = rule == 99 || rule == 107 || rule == 111 || rule == 117 || rule == 118 || rule == 119 ||
                        rule == 136 || rule == 139 || rule == 140 || rule == 141;
    // The new value lies one level above its deepest operand: operands of depth 2 and 4 give 5,
    // while a rule that only passes a value on keeps 4. The limit therefore bounds the nesting of
    // the tree and not the length of the expression.
    if (!passes) ++depth;
    if (depth > kMaxExpressionDepth) return fail("Expression too complex.");
    // The depth is stored on the value itself, so the next rule that uses it as an operand can go
    // on counting from there.
    if (result.kind == ParseItem::Kind::Value) {
        if (auto* value = valueAs<NodeValue>(result.value)) value->depth = depth;
        else if (auto* list = valueAs<ArgList>(result.value)) list->depth = depth;
    }
    return true;
}

// Only expression values and argument lists carry a depth. Tokens, empty items and other records
// count as 0 and so never raise the maximum.
int32_t Compiler::depthOf(const ParseItem& item) {
    if (item.kind != ParseItem::Kind::Value) return 0;
    if (auto* value = valueAs<NodeValue>(item.value)) return value->depth;
    if (auto* list = valueAs<ArgList>(item.value)) return list->depth;
    return 0;
}

bool Compiler::structureAction(int rule, Rhs& rhs, ParseItem& result) {
    switch (rule) {
    case 1:
    case 2:
        return true;
    case 3:
    case 4: {
        // Rule 3 has the function as its first item, while rule 4 has it second, behind the
        // functions already reduced. That is why only rule 4 looks for an earlier function of the
        // same name.
        auto value = rhs.take<FunctionValue>(rule == 3 ? 0 : 1);
        if (!value || !value->record) return false;
        std::unique_ptr<FunctionRecord> record = std::move(value->record);
        if (rule == 4 && functions_.count(record->name)) return failNamed("Function <%s> already defined.", record->name);
        // Whoever runs main gives it no result slot, so a main with a result
        // would have nowhere to return it.
        if (record->name == "main" && record->returnCode != VT_VOID)
            return failNamed("Function <%s>: main function must be void.", record->name);
        // The unit learns its entry point here, before the record moves into functions_. A script
        // without a main leaves the unit's main unset by this compilation.
        if (record->name == "main" && unit_) unit_->setMain(record->function.get());
        // The name is copied first, because the record that holds it is moved away in the same
        // statement that uses the name as the key.
        const std::string name = record->name;
        functions_[name] = std::move(record);
        return true;
    }
    // Handles the function header, before the body is parsed. It creates the block and the
    // function, makes them current and opens the block as a scope, so that the statements that
    // follow land in it and return statements can check the declared type. Rule 6 undoes all of
    // this.
    case 5: {
        auto type = rhs.take<TypeRecord>(0);
        const std::string name = rhs.text(1);
        auto params = rhs.take<ParamList>(3);
        // currentFunction_ is still set while a body is being parsed, so a header met at that
        // point belongs to a nested function.
        if (currentFunction_) return failNamed("Local function <%s> not allowed.", name);
        if (!type) return false;
        auto value = std::make_unique<FunctionValue>();
        value->record = std::make_unique<FunctionRecord>();
        FunctionRecord& record = *value->record;
        record.name = name;
        record.returnCode = type->code;
        record.returnClass = type->className;
        if (params) record.params = std::move(params->params);
        record.block = new ExpBlock();
        record.function = new ExpFunction(record.block.get());
        // The record is held by a unique_ptr inside the value, so its address stays the same while
        // the value moves through the parser, and this pointer stays valid until rule 6.
        currentFunction_ = &record;
        functionBlock_ = record.block.get();
        scopes_.push_back(record.block.get());
        putValue(result, value.release());
        return true;
    }
    // Closes the function opened by rule 5: it checks the returns, adds the copying of the
    // arguments and passes the finished record on for rule 3 or 4 to register.
    case 6: {
        auto value = rhs.take<FunctionValue>(0);
        if (!value || !value->record) return false;
        FunctionRecord& record = *value->record;
        ExpBlock* block = record.block.get();
        // Must be asked once the body is complete. A plain return answers no here through
        // ExpVoidReturn, so a void function may leave early without being refused.
        const bool returns = block->hasReturn();
        if (record.returnCode == VT_VOID && returns)
            return failNamed("Function <%s>: void function need not return value.", record.name);
        if (record.returnCode != VT_VOID && !returns)
            return failNamed("Function <%s>: Not all control pathes return a value.", record.name);
        // Copy the arguments into the parameter variables the body named,
        // each put in front, so they end up in parameter order.
        for (auto it = record.params.rbegin(); it != record.params.rend(); ++it) {
            const ParamRecord& param = *it;
            ExpressionBase* variable = block->findVariable(param.name);
            // A parameter without a variable in the function's block was not used by the body, so
            // there is nothing to copy into.
            if (!variable) continue;
            bool copied = false;
            auto copy = [&](auto tag) {
                using E = typename decltype(tag)::type;
                auto one = [&](auto inner) {
                    using T = typename decltype(inner)::type;
                    // A mismatch returns false so that the search goes on to the next type. From
                    // here on the type is the right one, and returning true ends the search even
                    // when the variable cannot be assigned.
                    if (param.code != typeCode<T>()) return false;
                    ExpLValue<T>* target = asLValue<T>(variable);
                    if (!target) return true;
                    auto* argument = makeClassed<ExpArgument<T>, T>(param.className, param.index);
                    block->prependStatement(new ExpAssignment<T, T>(target, argument));
                    copied = true;
                    return true;
                };
                // Each element type is tried alone and then as an array, so one pass over the list
                // covers both int and int array parameters.
                return one(TypeTag<E>{}) || one(TypeTag<std::vector<E>>{});
            };
            anyType(EightTypes{}, copy);
            (void)copied;
        }
        currentFunction_ = nullptr;
        functionBlock_ = nullptr;
        scopes_.pop_back();
        putValue(result, value.release());
        return true;
    }
    case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17: {
        static const int32_t codes[] = {VT_INT,   VT_FLOAT, VT_STRING, VT_VEC2,   VT_VEC3, VT_VEC4,
                                        VT_MAT22, VT_MAT33, VT_MAT44,  VT_OBJECT, VT_VOID};
        auto type = std::make_unique<TypeRecord>();
        // The table follows the order of the grammar rules, so the two must change together: rule
        // 7 reads entry 0, VT_INT, and rule 17 reads entry 10, VT_VOID.
        type->code = codes[rule - 7];
        // The built-in object type gets a base class name, whereas rule 18 records the class that
        // the script named.
        if (rule == 16) type->className = "l3Object";
        putValue(result, type.release());
        return true;
    }
    case 18: {
        const std::string name = rhs.text(0);
        if (!isClassRegistered(name)) return failNamed("Unknown object type <%s>.", name);
        auto type = std::make_unique<TypeRecord>();
        type->code = VT_OBJECT;
        type->className = name;
        putValue(result, type.release());
        return true;
    }
    case 19:
        return true;
    case 20:
        // Hands the value on and empties the source item, so that the value has one holder and is
        // not released together with the rule's items. The other pass-through rules do the same.
        result = rhs[0];
        rhs[0] = ParseItem::none();
        return true;
    // Rule 21 starts a parameter list with its first item, and rule 22 appends the item after the
    // comma to the list built so far.
    case 21:
    case 22: {
        std::unique_ptr<ParamList> list = rule == 21 ? std::make_unique<ParamList>() : rhs.take<ParamList>(0);
        ParseItem& item = rhs[rule == 21 ? 0 : 2];
        if (!list || item.kind != ParseItem::Kind::Value) return false;
        auto* param = dynamic_cast<ParamList*>(item.value);
        if (!param) return false;
        for (ParamRecord& p : param->params) {
            // A parameter's index is the length of the list before it is added. For two parameters
            // the first finds an empty list and gets 0, the second finds one entry and gets 1.
            // Rule 6 uses the index to fetch the argument.
            p.index = static_cast<int32_t>(list->params.size());
            list->params.push_back(std::move(p));
        }
        putValue(result, list.release());
        return true;
    }
    case 23:
    case 24: {
        auto type = rhs.take<TypeRecord>(0);
        const std::string name = rhs.text(1);
        if (!type) return false;
        // Checked before the array code is derived, so an array of void is refused as well.
        if (type->code == VT_VOID) return failNamed("Variable <%s>: void type is not allowed.", name);
        // A one-parameter list stands for the parameter record; P21 and
        // P22 renumber it.
        auto list = std::make_unique<ParamList>();
        ParamRecord param;
        param.code = rule == 23 ? type->code : arrayCodeOf(type->code);
        param.name = name;
        param.className = type->className;
        list->params.push_back(std::move(param));
        putValue(result, list.release());
        return true;
    }
    case 25:
        result = rhs[0];
        rhs[0] = ParseItem::none();
        return true;
    case 26: {
        auto* block = new ExpBlock();
        // The new block is both the rule's value and the innermost scope, so the statements parsed
        // next are added to the node that the enclosing rule will receive. Rule 27 closes the
        // scope.
        putNode(result, block);
        scopes_.push_back(block);
        return true;
    }
    case 27:
        // The size test keeps the unit's scope on the stack.
        if (scopes_.size() > 1) scopes_.pop_back();
        return true;
    case 28:
    case 29:
        return true;
    default:
        return false;
    }
}

// Adds one declared variable to the innermost block, together with the assignment of its
// initialiser. Rule 32 opens a statement list and rule 35 continues one, so only the latter looks
// for an earlier variable of that name in the block.
bool Compiler::declareInList(int rule, std::unique_ptr<DeclRecord> decl) {
    if (!decl) return false;
    ExpBlock* block = topBlock();
    if (!block) return false;
    if (rule == 35 && block->findVariable(decl->name)) return failNamed("Variable <%s>: already defined.", decl->name);
    if (isBadLocalCode(decl->code)) return fail("Invalid local variable.");
    ExpRef assignment;
    // The initialiser was parsed before the name is added below, so a name used inside it cannot
    // refer to the variable being declared.
    if (decl->initializer) {
        assignment = buildAssignment(decl->variable.get(), decl->initializer.get(),
                                     rule == 32 ? AssignKind::Declaration : AssignKind::LaterDeclaration);
        if (!assignment) return fail("Incompatible assignment.\n");
    }
    // Variables are added even without an initialiser. If the assignment could not be built, the
    // function has already returned and the block is unchanged.
    block->addVariable(decl->name, decl->variable.get());
    if (assignment) block->addStatement(asStatement(assignment));
    return true;
}

bool Compiler::declarationAction(int rule, Rhs& rhs, ParseItem& result) {
    switch (rule) {
    // Rules 30 and 31 start a statement list and have the statement first; rules 33 and 34 have it
    // behind the list. The statement goes straight into the innermost block, so the rule itself
    // yields no value.
    case 30:
    case 31:
    case 33:
    case 34: {
        ExpRef node = rhs.node(rule <= 31 ? 0 : 1);
        ExpBlock* block = topBlock();
        Expression<void>* statement = asStatement(node);
        if (!block || !statement) return false;
        block->addStatement(statement);
        return true;
    }
    case 32:
    case 35:
        return declareInList(rule, rhs.take<DeclRecord>(rule == 32 ? 0 : 1));
    case 36:
    case 37:
        result = rhs[0];
        rhs[0] = ParseItem::none();
        return true;
    case 38: {
        auto decl = rhs.take<DeclRecord>(0);
        if (!decl) return false;
        decl->initializer = rhs.node(2);
        putValue(result, decl.release());
        return true;
    }
    // Rule 39 declares a single value, rule 40 an empty array and rule 41 an array with a given
    // length. The record is only built here; the variable joins a scope later, in declareInList or
    // rule 75.
    case 39:
    case 40:
    case 41: {
        auto type = rhs.take<TypeRecord>(0);
        const std::string name = rhs.text(1);
        if (!type) return false;
        // Parameters become variables of the function's outermost block, so a local there may not
        // reuse the name of one. A deeper block has its own scope and may.
        if (currentFunction_ && currentFunction_->findParameter(name) && topScope() == functionBlock_)
            return failNamed("Variable <%s>: already defined.", name);
        if (type->code == VT_VOID) return failNamed("Variable <%s>: void type is not allowed.", name);
        const int32_t length = rule == 41 ? rhs.intValue(3) : 0;
        // A length beyond what a script may make by resizing is refused like
        // a negative one instead of exhausting memory.
        if (rule == 41 && (length < 0 || length > kMaxScriptArrayLength))
            return failNamed("Variable <%s>: array size is invalid.", name);
        auto decl = std::make_unique<DeclRecord>();
        decl->name = name;
        decl->isArray = rule != 39;
        decl->code = rule == 39 ? type->code : arrayCodeOf(type->code);
        // Turns the runtime type code into a typed variable. Void and nested arrays are left out
        // at compile time, so for them the variable stays null and the rule fails below.
        withType(decl->code, [&](auto tag) {
            using T = typename decltype(tag)::type;
            if constexpr (!std::is_void_v<T> && !IsNested<T>::value) {
                auto* variable = makeClassed<ExpLValue<T>, T>(type->className);
                decl->variable = variable;
                if constexpr (IsScriptArray<T>::value) {
                    if (rule == 41)
                        variable->getStorage()->resize(static_cast<size_t>(length),
                                                       scriptDefault<typename T::value_type>());
                }
            }
            return true;
        });
        if (!decl->variable) return false;
        putValue(result, decl.release());
        return true;
    }
    case 75: {
        auto decl = rhs.take<DeclRecord>(0);
        if (!decl) return false;
        if (isBadLocalCode(decl->code)) return fail("Invalid local variable.");
        // The variable goes into the scope that rule 51 opened for the loop, so it can be used in
        // the condition, step and body and disappears when rule 48 closes that scope.
        topScope()->addVariable(decl->name, decl->variable.get());
        if (decl->initializer && isEightCode(decl->code)) {
            ExpRef assignment = buildAssignment(decl->variable.get(), decl->initializer.get(), AssignKind::ForDeclaration);
            if (!assignment) return fail("Incompatible assignment.\n");
            putNode(result, assignment);
        }
        return true;
    }
    default:
        return false;
    }
}

// Builds the assignment node for a pair of types, or returns null if the pair is not allowed,
// leaving the message to the caller. The kind widens or narrows the choice: a for declaration
// takes the fewest conversions, and the first declaration of a list takes the most.
ExpressionBase* Compiler::buildAssignment(ExpressionBase* target, ExpressionBase* value, AssignKind kind) {
    const int32_t targetCode = typeOf(target);
    const int32_t valueCode = typeOf(value);
    ExpressionBase* made = nullptr;

    // Same-type assignments and the int/float pairs.
    auto assign = [&](auto targetTag, auto valueTag) {
        using T = typename decltype(targetTag)::type;
        using S = typename decltype(valueTag)::type;
        auto* t = asLValue<T>(target);
        auto* v = asExpression<S>(value);
        if (t && v) made = new ExpAssignment<T, S>(t, v);
        return made != nullptr;
    };
    // T (T) over a conversion of the value from its array type.
    auto assignCast = [&](auto targetTag, auto sourceTag) {
        using T = typename decltype(targetTag)::type;
        using A = typename decltype(sourceTag)::type;
        auto* t = asLValue<T>(target);
        auto* v = asExpression<A>(value);
        if (t && v) made = new ExpAssignment<T, T>(t, new ExpTypeCast<T, A>(v));
        return made != nullptr;
    };

    switch (targetCode) {
    case VT_INT:
        if (valueCode == VT_INT) assign(TypeTag<int32_t>{}, TypeTag<int32_t>{});
        if (valueCode == VT_FLOAT) assign(TypeTag<int32_t>{}, TypeTag<float>{});
        break;
    case VT_FLOAT:
        if (valueCode == VT_INT) assign(TypeTag<float>{}, TypeTag<int32_t>{});
        if (valueCode == VT_FLOAT) assign(TypeTag<float>{}, TypeTag<float>{});
        break;
    case VT_STRING:
        if (valueCode == VT_STRING) assign(TypeTag<std::string>{}, TypeTag<std::string>{});
        break;
    case VT_OBJECT:
        if (valueCode == VT_OBJECT) assign(TypeTag<ObjectRef>{}, TypeTag<ObjectRef>{});
        break;
    case VT_VEC3:
    case VT_VEC4:
    case VT_MAT33:
    case VT_MAT44: {
        auto block = [&](auto tag) {
            using T = typename decltype(tag)::type;
            if (targetCode != typeCode<T>()) return false;
            if (valueCode == targetCode) return assign(tag, tag);
            // A for header's declaration accepts only a value of exactly the same vector or matrix
            // type, while the other kinds may also convert an int or float array.
            if (kind == AssignKind::ForDeclaration) return false;
            if (valueCode == VT_INT_ARRAY) return assignCast(tag, TypeTag<IntArray>{});
            if (valueCode == VT_FLOAT_ARRAY) return assignCast(tag, TypeTag<FloatArray>{});
            return false;
        };
        anyType(TypeList<vec3, vec4, mat33, mat44>{}, block);
        break;
    }
    default:
        break;
    }
    // Plain assignments end here, so the whole-array cases below are reached only by declarations
    // in a statement list.
    if (made || (kind != AssignKind::Declaration && kind != AssignKind::LaterDeclaration)) return made;

    // Whole arrays: only a declaration's initialiser assigns them.
    switch (targetCode) {
    case VT_INT_ARRAY:
        if (valueCode == VT_INT_ARRAY) assign(TypeTag<IntArray>{}, TypeTag<IntArray>{});
        if (valueCode == VT_FLOAT_ARRAY) assignCast(TypeTag<IntArray>{}, TypeTag<FloatArray>{});
        break;
    case VT_FLOAT_ARRAY:
        if (valueCode == VT_FLOAT_ARRAY) assign(TypeTag<FloatArray>{}, TypeTag<FloatArray>{});
        if (valueCode == VT_INT_ARRAY) assignCast(TypeTag<FloatArray>{}, TypeTag<IntArray>{});
        break;
    case VT_STRING_ARRAY:
        if (valueCode == VT_STRING_ARRAY) assign(TypeTag<StringArray>{}, TypeTag<StringArray>{});
        break;
    case VT_OBJECT_ARRAY:
        if (valueCode == VT_OBJECT_ARRAY) assign(TypeTag<ObjectArray>{}, TypeTag<ObjectArray>{});
        break;
    case VT_VEC3_ARRAY:
    case VT_VEC4_ARRAY:
    case VT_MAT33_ARRAY:
    case VT_MAT44_ARRAY: {
        auto blocks = [&](auto tag) {
            using T = typename decltype(tag)::type;
            using Arr = std::vector<T>;
            if (targetCode != typeCode<Arr>()) return false;
            if (valueCode == targetCode) return assign(TypeTag<Arr>{}, TypeTag<Arr>{});
            // Element by element conversion from nested arrays is kept to the first declaration of
            // a list. Later ones need a value of exactly the target's array type.
            if (kind != AssignKind::Declaration) return false;
            if (valueCode == typeCode<std::vector<IntArray>>())
                return assignCast(TypeTag<Arr>{}, TypeTag<std::vector<IntArray>>{});
            if (valueCode == typeCode<std::vector<FloatArray>>())
                return assignCast(TypeTag<Arr>{}, TypeTag<std::vector<FloatArray>>{});
            return false;
        };
        anyType(TypeList<vec3, vec4, mat33, mat44>{}, blocks);
        break;
    }
    default:
        break;
    }
    return made;
}

namespace {

// Null means that the target is not an lvalue of T or the value is not an S; no node is created
// then.
template <template <class, class> class Node, class T, class S>
ExpressionBase* tryCompound(ExpressionBase* target, ExpressionBase* value) {
    auto* t = asLValue<T>(target);
    auto* v = asExpression<S>(value);
    return t && v ? new Node<T, S>(t, v) : nullptr;
}

// T op= (array converted to C).
template <template <class, class> class Node, class T, class C>
ExpressionBase* tryCompoundFromArray(ExpressionBase* target, ExpressionBase* value) {
    auto* t = asLValue<T>(target);
    if (!t) return nullptr;
    if (auto* v = asExpression<IntArray>(value)) return new Node<T, C>(t, new ExpTypeCast<C, IntArray>(v));
    if (auto* v = asExpression<FloatArray>(value)) return new Node<T, C>(t, new ExpTypeCast<C, FloatArray>(v));
    return nullptr;
}

// The arithmetic rows: int and float take int and float; string only for
// +=; the four block types take themselves (and for * and / a scalar); an
// array value is converted to the target's type.
template <template <class, class> class Node, bool allowString, bool allowScalar>
ExpressionBase* arithmeticCompound(int32_t targetCode, ExpressionBase* target, ExpressionBase* value, bool& listed) {
    const int32_t valueCode = typeOf(value);
    switch (targetCode) {
    case VT_INT:
        listed = true;
        if (valueCode == VT_INT) return tryCompound<Node, int32_t, int32_t>(target, value);
        if (valueCode == VT_FLOAT) return tryCompound<Node, int32_t, float>(target, value);
        return nullptr;
    case VT_FLOAT:
        listed = true;
        if (valueCode == VT_INT) return tryCompound<Node, float, int32_t>(target, value);
        if (valueCode == VT_FLOAT) return tryCompound<Node, float, float>(target, value);
        return nullptr;
    case VT_STRING:
        // Compiled only for the operator that allows strings, so the other node templates are
        // never instantiated with std::string.
        if constexpr (allowString) {
            listed = true;
            return valueCode == VT_STRING ? tryCompound<Node, std::string, std::string>(target, value) : nullptr;
        }
        return nullptr;
    default:
        break;
    }
    ExpressionBase* made = nullptr;
    anyType(TypeList<vec3, vec4, mat33, mat44>{}, [&](auto tag) {
        using T = typename decltype(tag)::type;
        if (targetCode != typeCode<T>()) return false;
        listed = true;
        if (valueCode == targetCode) {
            made = tryCompound<Node, T, T>(target, value);
        } else if (valueCode == VT_INT || valueCode == VT_FLOAT) {
            // Only * and / get the scalar form: vec3 *= float makes a node, while vec3 += float
            // stays null with listed set and is reported as an incompatible type.
            if constexpr (allowScalar) {
                made = valueCode == VT_INT ? tryCompound<Node, T, int32_t>(target, value)
                                           : tryCompound<Node, T, float>(target, value);
            }
        } else if (valueCode == VT_INT_ARRAY || valueCode == VT_FLOAT_ARRAY)
            made = tryCompoundFromArray<Node, T, T>(target, value);
        // Ends the search once the target type is found, even if no node could be made, since no
        // other entry can match.
        return true;
    });
    return made;
}

template <template <class, class> class Node>
ExpressionBase* intOnlyCompound(int32_t targetCode, ExpressionBase* target, ExpressionBase* value, bool& listed) {
    if (targetCode != VT_INT) return nullptr;
    listed = true;
    return typeOf(value) == VT_INT ? tryCompound<Node, int32_t, int32_t>(target, value) : nullptr;
}

}  // namespace

// Maps rules 53 to 62 to their operators. A target that cannot be assigned returns with listed
// false, and so gets the same message as an operator that does not exist for the type.
ExpressionBase* Compiler::buildCompound(int rule, ExpressionBase* target, ExpressionBase* value, bool& listed) {
    listed = false;
    if (!isLValue(target)) return nullptr;
    const int32_t targetCode = typeOf(target);
    const int32_t valueCode = typeOf(value);
    switch (rule) {
    case 53: return arithmeticCompound<ExpInplaceAdd, true, false>(targetCode, target, value, listed);
    case 54: return arithmeticCompound<ExpInplaceSub, false, false>(targetCode, target, value, listed);
    case 55: return arithmeticCompound<ExpInplaceMul, false, true>(targetCode, target, value, listed);
    case 56: return arithmeticCompound<ExpInplaceDiv, false, true>(targetCode, target, value, listed);
    case 57: return intOnlyCompound<ExpInplaceBitOr>(targetCode, target, value, listed);
    case 58: return intOnlyCompound<ExpInplaceBitAnd>(targetCode, target, value, listed);
    case 59: return intOnlyCompound<ExpInplaceBitXor>(targetCode, target, value, listed);
    case 62: return intOnlyCompound<ExpInplaceMod>(targetCode, target, value, listed);
    case 60: {
        // For the shift rules an array stands for a matrix, not for the target's type. A vec3
        // target with a float array converts the array to mat33 and then applies the vec3 by mat33
        // form.
        const bool isArray = valueCode == VT_INT_ARRAY || valueCode == VT_FLOAT_ARRAY;
        switch (targetCode) {
        case VT_INT:
            listed = true;
            return valueCode == VT_INT ? tryCompound<ExpInplaceLShift, int32_t, int32_t>(target, value) : nullptr;
        case VT_VEC3:
            listed = true;
            if (valueCode == VT_MAT33) return tryCompound<ExpInplaceLShift, vec3, mat33>(target, value);
            return isArray ? tryCompoundFromArray<ExpInplaceLShift, vec3, mat33>(target, value) : nullptr;
        case VT_VEC4:
            listed = true;
            if (valueCode == VT_MAT44) return tryCompound<ExpInplaceLShift, vec4, mat44>(target, value);
            return isArray ? tryCompoundFromArray<ExpInplaceLShift, vec4, mat44>(target, value) : nullptr;
        case VT_MAT33:
            listed = true;
            if (valueCode == VT_MAT33) return tryCompound<ExpInplaceLShift, mat33, mat33>(target, value);
            return isArray ? tryCompoundFromArray<ExpInplaceLShift, mat33, mat33>(target, value) : nullptr;
        case VT_MAT44:
            listed = true;
            if (valueCode == VT_MAT44) return tryCompound<ExpInplaceLShift, mat44, mat44>(target, value);
            return isArray ? tryCompoundFromArray<ExpInplaceLShift, mat44, mat44>(target, value) : nullptr;
        default:
            return nullptr;
        }
    }
    case 61: {
        const bool isArray = valueCode == VT_INT_ARRAY || valueCode == VT_FLOAT_ARRAY;
        // Unlike the left shift, this operator has no vector rows, so a vec3 or vec4 target leaves
        // listed false.
        switch (targetCode) {
        case VT_INT:
            listed = true;
            return valueCode == VT_INT ? tryCompound<ExpInplaceRShift, int32_t, int32_t>(target, value) : nullptr;
        case VT_MAT33:
            listed = true;
            if (valueCode == VT_MAT33) return tryCompound<ExpInplaceRShift, mat33, mat33>(target, value);
            return isArray ? tryCompoundFromArray<ExpInplaceRShift, mat33, mat33>(target, value) : nullptr;
        case VT_MAT44:
            listed = true;
            if (valueCode == VT_MAT44) return tryCompound<ExpInplaceRShift, mat44, mat44>(target, value);
            return isArray ? tryCompoundFromArray<ExpInplaceRShift, mat44, mat44>(target, value) : nullptr;
        default:
            return nullptr;
        }
    }
    default:
        return nullptr;
    }
}

bool Compiler::statementAction(int rule, Rhs& rhs, ParseItem& result) {
    switch (rule) {
    case 42:
    case 44:
    case 45:
    case 78:
    case 79:
    case 74:
    case 77:
    case 72 + 0:
        // Rule 72 shares the pass-through cases but first checks that the value can serve as a
        // condition. The others hand their item on unchanged.
        if (rule == 72) {
            ExpRef condition = rhs.node(0);
            if (!isConditionCode(typeOf(condition.get()))) return fail("Invalid condition expression.");
            putNode(result, condition);
            return true;
        }
        result = rhs[0];
        rhs[0] = ParseItem::none();
        return true;
    // A call used as a statement. One that yields a value is wrapped so that the value is dropped
    // and the result can stand in a statement list, which takes only void nodes.
    case 43: {
        ExpRef call = rhs.node(0);
        const int32_t code = typeOf(call.get());
        if (code == VT_VOID) {
            putNode(result, call);
            return true;
        }
        ExpressionBase* wrapped = nullptr;
        auto wrap = [&](auto tag) {
            using E = typename decltype(tag)::type;
            if (auto* e = asExpression<E>(call.get())) wrapped = new ExpIgnoreReturn<E>(e);
            else if (auto* a = asExpression<std::vector<E>>(call.get())) wrapped = new ExpIgnoreReturn<std::vector<E>>(a);
            return wrapped != nullptr;
        };
        anyType(EightTypes{}, wrap);
        // A call of vec2, mat22 or an array of them stops without a message.
        if (!wrapped) return false;
        putNode(result, wrapped);
        return true;
    }
    case 46:
    case 49: {
        ExpRef condition = rhs.node(2);
        ExpRef body = rhs.node(4);
        // Both rules have the condition in item 2 and the body in item 4, so they differ only in
        // the node they build.
        ExpressionBase* made = rule == 46 ? makeCondition<ExpIf>(condition.get(), asStatement(body))
                                          : makeCondition<ExpWhileLoop>(condition.get(), asStatement(body));
        if (!made) return fail("Invalid condition expression.\n");
        putNode(result, made);
        return true;
    }
    case 47: {
        ExpRef condition = rhs.node(2);
        ExpRef then = rhs.node(4);
        ExpRef otherwise = rhs.node(6);
        ExpressionBase* made = makeCondition<ExpIfElse>(condition.get(), asStatement(then), asStatement(otherwise));
        if (!made) return fail("Invalid condition expression.\n");
        putNode(result, made);
        return true;
    }
    case 50: {
        ExpRef body = rhs.node(1);
        ExpRef condition = rhs.node(4);
        ExpressionBase* made = makeCondition<ExpRepeatLoop>(condition.get(), asStatement(body));
        if (!made) return fail("Invalid condition expression.\n");
        putNode(result, made);
        return true;
    }
    case 48: {
        ExpRef scope = rhs.node(0);
        ExpRef init = rhs.node(2);
        ExpRef condition = rhs.node(4);
        ExpRef step = rhs.node(6);
        ExpRef body = rhs.node(8);
        // Each part of the header may be missing. Those present must fit: the init and step must
        // be statements, and the condition an int or object.
        const bool partsFit = (!init || typeOf(init.get()) == VT_VOID) && (!step || typeOf(step.get()) == VT_VOID) &&
                              (!condition || isConditionCode(typeOf(condition.get())));
        if (!partsFit) return fail("Invalid syntax for for-loop.");
        ExpressionBase* made;
        // A missing condition goes to the int form with a null pointer, so only an object
        // condition needs the other form.
        if (auto* c = asExpression<ObjectRef>(condition.get()))
            made = new ExpForLoop<ObjectRef>(asStatement(init), c, asStatement(step), asStatement(body));
        else
            made = new ExpForLoop<int32_t>(asStatement(init), asExpression<int32_t>(condition.get()), asStatement(step),
                                           asStatement(body));
        // The loop's scope has to stay open until the body is parsed, so it is closed here and not
        // in the header. It is popped only if it is still the innermost one.
        if (scopes_.size() > 1 && scopes_.back() == scope.get()) scopes_.pop_back();
        putNode(result, made);
        return true;
    }
    // Opens the scope of a for loop ahead of its header. The node comes back as item 0 of rule 48,
    // which compares it with the top of the stack before closing it.
    case 51: {
        auto* block = new ExpBlock();
        putNode(result, block);
        scopes_.push_back(block);
        return true;
    }
    case 52: {
        ExpRef target = rhs.node(0);
        ExpRef value = rhs.node(2);
        ExpressionBase* made = nullptr;
        if (isLValue(target.get())) made = buildAssignment(target.get(), value.get(), AssignKind::Plain);
        if (!made) return fail("Incompatible assignment.");
        putNode(result, made);
        return true;
    }
    case 53: case 54: case 55: case 56: case 57: case 58: case 59: case 60: case 61: case 62: {
        ExpRef target = rhs.node(0);
        ExpRef value = rhs.node(2);
        bool listed = false;
        ExpressionBase* made = buildCompound(rule, target.get(), value.get(), listed);
        // The order matters: made is also null when the operator has no row for the type, so that
        // case must be told apart first.
        if (!listed) return fail("Invalid unarypostfixexp.");
        if (!made) return fail("Incompatible type.");
        putNode(result, made);
        return true;
    }
    case 63:
        putNode(result, new ExpBreak());
        return true;
    case 64:
        putNode(result, new ExpContinue());
        return true;
    // Rules 65 and 66 increment, 67 and 68 decrement; the odd ones are prefix forms with the
    // operand second. As a statement yields no value, prefix and postfix build the same node. Only
    // int variables are accepted.
    case 65: case 66: case 67: case 68: {
        ExpRef operand = rhs.node(rule == 65 || rule == 67 ? 1 : 0);
        auto* target = asLValue<int32_t>(operand.get());
        if (!target) return fail("Incompatible type.");
        if (rule <= 66) putNode(result, new ExpInplaceIncNoReturn(target));
        else putNode(result, new ExpInplaceDecNoReturn(target));
        return true;
    }
    // A return without a value is allowed only in a void function; outside a function it is a
    // syntax error.
    case 69: {
        if (!currentFunction_) return fail("Syntax error.");
        if (currentFunction_->returnCode != VT_VOID)
            return failNamed("Function <%s>: function must return a value.", currentFunction_->name);
        putNode(result, new ExpVoidReturn());
        return true;
    }
    case 70: {
        ExpRef value = rhs.node(1);
        if (!currentFunction_) return fail("Syntax error.");
        const int32_t returnCode = currentFunction_->returnCode;
        if (returnCode == VT_VOID)
            return failNamed("Function <%s>: void function return a value.", currentFunction_->name);
        const int32_t valueCode = typeOf(value.get());
        ExpressionBase* made = nullptr;
        // Int and float convert to each other, with the conversion left to the return node: an int
        // function returning a float gets ExpReturn<int32_t, float>. All other types must match
        // exactly. Array types need no entry, since the type rules 7 to 18 never give a function
        // an array result.
        if (returnCode == VT_INT && valueCode == VT_INT) made = new ExpReturn<int32_t, int32_t>(asExpression<int32_t>(value.get()));
        else if (returnCode == VT_INT && valueCode == VT_FLOAT) made = new ExpReturn<int32_t, float>(asExpression<float>(value.get()));
        else if (returnCode == VT_FLOAT && valueCode == VT_INT) made = new ExpReturn<float, int32_t>(asExpression<int32_t>(value.get()));
        else if (returnCode == VT_FLOAT && valueCode == VT_FLOAT) made = new ExpReturn<float, float>(asExpression<float>(value.get()));
        else if (returnCode == valueCode) {
            anyType(TypeList<std::string, vec2, vec3, vec4, mat22, mat33, mat44, ObjectRef>{}, [&](auto tag) {
                using T = typename decltype(tag)::type;
                if (returnCode != typeCode<T>()) return false;
                made = new ExpReturn<T, T>(asExpression<T>(value.get()));
                return true;
            });
        }
        if (!made) return failNamed("Function <%s>: return type mismatch.", currentFunction_->name);
        putNode(result, made);
        return true;
    }
    case 71:
    case 73:
    case 76:
        return true;
    case 80:
        result = rhs[0];
        rhs[0] = ParseItem::none();
        return true;
    default:
        return false;
    }
}

}  // namespace compiler

// Lets code without access to the compiler report an error. When no compilation is running there
// is no position to give, so the line is shown as 0.
void reportCompileError(const char* message) {
    if (compiler::g_active) {
        compiler::g_active->report(message);
    } else {
        logInfo("line(%d) %s.\n", 0, message);
    }
}

// Returns true when the parser reports success. errorLine may be null and is written only when
// parsing fails, so a caller should not read it after success or after the refusal below.
bool compileScript(std::string_view text, int32_t* errorLine, ExpUnit* unit) {
    // The active compiler is a single global, so a second one started meanwhile would take over
    // the error messages of the first.
    if (compiler::g_active) {
        logError("[compileScript] A script is already being compiled.\r\n");
        return false;
    }
    ScriptScanner scanner([](const std::string& report) { reportCompileError(report.c_str()); });
    scanner.scanText(text);
    int result;
    {
        compiler::Compiler compiler(scanner, unit);
        result = parseScript(scanner, compiler);
        // The scanner stops where parsing failed, so its current line is the one to report.
        if (result != 0 && errorLine) *errorLine = scanner.line();
    }
    scanner.releaseScanBuffer();
    return result == 0;
}

}  // namespace vexel::kernel
