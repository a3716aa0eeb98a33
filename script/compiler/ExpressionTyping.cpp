// The compiler's actions for expressions: every node gets its static type
// here, from the operand types, and every combination the language does not
// list is refused.
#include "kernel/runtime/Log.h"
#include "script/compiler/CompilerInternal.h"

namespace vexel::kernel::compiler {
namespace {

// Builds Node<R, A, B> when the operands have exactly the types A and B; otherwise it returns
// false and leaves out untouched. That lets callers chain attempts with ||, where the first fit
// ends the search. No operand is converted here, and a null operand fits nothing.
template <template <class, class, class> class Node, class R, class A, class B>
bool tryBinary(ExpressionBase* left, ExpressionBase* right, ExpRef& out) {
    auto* l = asExpression<A>(left);
    auto* r = asExpression<B>(right);
    if (!l || !r) return false;
    out = new Node<R, A, B>(l, r);
    return true;
}

using I = int32_t;
using F = float;
using S = std::string;
using O = ObjectRef;

// int/float pairs of the arithmetic operators.
template <template <class, class, class> class Node>
bool numeric(ExpressionBase* l, ExpressionBase* r, ExpRef& out) {
    // Two ints stay int; a float on either side makes the result float, so 1 + 2.5 becomes
    // Node<float, int, float>.
    return tryBinary<Node, I, I, I>(l, r, out) || tryBinary<Node, F, I, F>(l, r, out) ||
           tryBinary<Node, F, F, I>(l, r, out) || tryBinary<Node, F, F, F>(l, r, out);
}

// T (T, T) for the four block types.
template <template <class, class, class> class Node>
bool blocks(ExpressionBase* l, ExpressionBase* r, ExpRef& out) {
    return tryBinary<Node, vec3, vec3, vec3>(l, r, out) || tryBinary<Node, vec4, vec4, vec4>(l, r, out) ||
           tryBinary<Node, mat33, mat33, mat33>(l, r, out) || tryBinary<Node, mat44, mat44, mat44>(l, r, out);
}

// T (T, int) and T (T, float) for the four block types.
template <template <class, class, class> class Node>
bool scaled(ExpressionBase* l, ExpressionBase* r, ExpRef& out) {
    // The number must be the right operand: a vec3 times 2 fits, 2 times a vec3 does not.
    return tryBinary<Node, vec3, vec3, I>(l, r, out) || tryBinary<Node, vec3, vec3, F>(l, r, out) ||
           tryBinary<Node, vec4, vec4, I>(l, r, out) || tryBinary<Node, vec4, vec4, F>(l, r, out) ||
           tryBinary<Node, mat33, mat33, I>(l, r, out) || tryBinary<Node, mat33, mat33, F>(l, r, out) ||
           tryBinary<Node, mat44, mat44, I>(l, r, out) || tryBinary<Node, mat44, mat44, F>(l, r, out);
}

template <template <class, class, class> class Node>
bool relation(ExpressionBase* l, ExpressionBase* r, ExpRef& out) {
    // The first argument is the result type, so comparing two floats still yields an int.
    return tryBinary<Node, I, I, I>(l, r, out) || tryBinary<Node, I, I, F>(l, r, out) ||
           tryBinary<Node, I, F, I>(l, r, out) || tryBinary<Node, I, F, F>(l, r, out);
}

template <template <class, class, class> class Node>
bool equality(ExpressionBase* l, ExpressionBase* r, ExpRef& out) {
    // Beyond the number pairs, both sides must have the same type. An int cannot be compared with
    // an object, and arrays, vec2 and mat22 have no entry.
    return relation<Node>(l, r, out) || tryBinary<Node, I, S, S>(l, r, out) || tryBinary<Node, I, vec3, vec3>(l, r, out) ||
           tryBinary<Node, I, vec4, vec4>(l, r, out) || tryBinary<Node, I, mat33, mat33>(l, r, out) ||
           tryBinary<Node, I, mat44, mat44>(l, r, out) || tryBinary<Node, I, O, O>(l, r, out);
}

template <template <class, class, class> class Node>
bool logic(ExpressionBase* l, ExpressionBase* r, ExpRef& out) {
    // Both operands are ints or both are objects; a mixed pair or a float fits neither.
    return tryBinary<Node, I, I, I>(l, r, out) || tryBinary<Node, I, O, O>(l, r, out);
}

// Relies on the codes from VT_INT to VT_OBJECT_ARRAY being contiguous. Callers that also accept a
// void result test for it separately.
bool isValueType(int32_t code) { return code >= VT_INT && code <= VT_OBJECT_ARRAY; }

}  // namespace

// Builds the value of one expression rule, choosing by rule number. What an action does not take
// out of rhs is released when the action ends, so anything passed on must first be taken or
// replaced by none. False means the reduction failed; most paths report a message first, a few
// stop silently.
bool Compiler::expressionAction(int rule, Rhs& rhs, ParseItem& result) {
    if (rule >= 81 && rule <= 98) return binaryOperator(rule, rhs, result);
    if (rule >= 100 && rule <= 106) return unaryOperator(rule, rhs, result);
    if (rule >= 122 && rule <= 131) return typeConversion(rule, rhs, result);
    switch (rule) {
    case 99:
    case 107:
    case 111:
    case 117 + 0:
    case 136:
    case 139:
        if (rule == 117) {
            // The whole item moves on, so the depth stored in its NodeValue is kept, which
            // wrapping the node again would reset to 1. Clearing the slot keeps Rhs from releasing
            // the value that result now points to.
            result = rhs[1];
            rhs[1] = ParseItem::none();
            return true;
        }
        result = rhs[0];
        rhs[0] = ParseItem::none();
        return true;
    case 108:
        putNode(result, new ExpConstant<int32_t>(rhs.intValue(0)));
        return true;
    case 109:
        putNode(result, new ExpConstant<float>(rhs.floatValue(0)));
        return true;
    case 110:
        putNode(result, new ExpConstant<std::string>(rhs.text(0)));
        return true;
    case 112:
        // Only a class name is given, so the constant has the fresh object value, null. The name
        // is the static class by which attributes and commands are looked up.
        putNode(result, new ExpConstant<ObjectRef>("l3Object"));
        return true;
    case 113:
        return nameExpression(rhs.text(0), result);
    case 114:
    case 115:
        return subscript(rule, rhs, result);
    case 116:
        return attribute(rhs, result);
    case 118: {
        ExpRef call = rhs.node(0);
        // functionCall and commandCall also build calls with a void result; this rule turns them
        // away where a value is needed.
        if (typeOf(call.get()) == VT_VOID) return fail("Function doesn't return value.");
        putNode(result, call);
        return true;
    }
    case 119:
        result = rhs[1];
        rhs[1] = ParseItem::none();
        return true;
    case 120:
    case 121:
        return arrayLiteral(rule, rhs, result);
    case 132: {
        ExpRef array = rhs.node(2);
        ExpressionBase* made = nullptr;
        // Looks for the one element type that fits, first as a flat array and then as an array of
        // arrays. Arrays of vec2 or mat22 are not in the list and get the error below.
        anyType(EightTypes{}, [&](auto tag) {
            using T = typename decltype(tag)::type;
            if (auto* a = asExpression<std::vector<T>>(array.get())) made = new ExpVecLength<T>(a);
            else if (auto* n = asExpression<std::vector<std::vector<T>>>(array.get()))
                made = new ExpVecLength<std::vector<T>>(n);
            return made != nullptr;
        });
        if (!made) return fail("Not an array.");
        putNode(result, made);
        return true;
    }
    case 133: {
        ExpRef array = rhs.node(2);
        ExpRef count = rhs.node(4);
        auto* n = asExpression<int32_t>(count.get());
        // A float count is refused here, not truncated.
        if (!n) return fail("Length must be integer.");
        ExpressionBase* made = nullptr;
        anyType(EightTypes{}, [&](auto tag) {
            using T = typename decltype(tag)::type;
            // Resizing needs a left value, unlike taking the length: an array literal fits rule
            // 132 but not this one.
            if (auto* a = asLValue<std::vector<T>>(array.get())) made = new ExpVecResize<T>(a, n);
            return made != nullptr;
        });
        // Arrays of arrays are never left values, so nothing else fits.
        if (!made) return fail("Not an array.");
        putNode(result, made);
        return true;
    }
    case 134:
    case 135: {
        const std::string className = rhs.text(1);
        ExpRef name = rule == 134 ? rhs.node(3) : ExpRef();
        // The class is checked before the name argument, so when both are wrong the class is the
        // error reported.
        if (!isClassRegistered(className)) return failNamed("Not an object type <%s>.", className);
        // Stays null for rule 135, which has no name argument. Within this case the local hides
        // the method of the same name.
        Expression<std::string>* nameExpression = nullptr;
        if (rule == 134) {
            nameExpression = asExpression<std::string>(name.get());
            if (!nameExpression) return fail("Argument must be string.");
        }
        putNode(result, new ExpNewObject(className, nameExpression));
        return true;
    }
    case 137:
        return functionCall(rhs, result);
    case 138:
        // No ArgList is made; both call actions read a missing list as no arguments.
        return true;
    case 140:
    case 141: {
        // Rule 140 starts a list with its only item; rule 141 takes the existing list from item 0
        // and the new argument from item 2. Arguments therefore stay in source order, which
        // buildPushes depends on to pair them with parameter types.
        std::unique_ptr<ArgList> list = rule == 140 ? std::make_unique<ArgList>() : rhs.take<ArgList>(0);
        ExpRef arg = rhs.node(rule == 140 ? 0 : 2);
        // The list is still owned by the unique_ptr here, so a missing argument frees it.
        if (!list || !arg) return false;
        list->args.push_back(arg);
        putValue(result, list.release());
        return true;
    }
    case 142:
        return commandCall(rhs, result);
    default:
        return false;
    }
}

// Types a binary operator from its operands, items 0 and 2; the rule number alone selects the
// node, so the operator item is never read. left and right hold the operands while the new node is
// built, and each case tries the listed type combinations until one fits.
bool Compiler::binaryOperator(int rule, Rhs& rhs, ParseItem& result) {
    ExpRef left = rhs.node(0);
    ExpRef right = rhs.node(2);
    ExpressionBase* l = left.get();
    ExpressionBase* r = right.get();
    ExpRef out;
    bool made = false;
    switch (rule) {
    // Strings combine only with strings: adding an int to a string fits no entry, so the script
    // has to convert the number with rule 124 first.
    case 81: made = numeric<ExpAdd>(l, r, out) || tryBinary<ExpAdd, S, S, S>(l, r, out) || blocks<ExpAdd>(l, r, out); break;
    case 82: made = numeric<ExpSub>(l, r, out) || blocks<ExpSub>(l, r, out); break;
    case 83: made = numeric<ExpMul>(l, r, out) || blocks<ExpMul>(l, r, out) || scaled<ExpMul>(l, r, out); break;
    case 84: made = numeric<ExpDiv>(l, r, out) || blocks<ExpDiv>(l, r, out) || scaled<ExpDiv>(l, r, out); break;
    // vec3 operands give a vec3 here, but a float under rule 88.
    case 85: made = tryBinary<ExpMod, I, I, I>(l, r, out) || tryBinary<ExpMod, vec3, vec3, vec3>(l, r, out); break;
    case 86: made = tryBinary<ExpBitOr, I, I, I>(l, r, out); break;
    case 87: made = tryBinary<ExpBitAnd, I, I, I>(l, r, out); break;
    case 88: made = tryBinary<ExpBitXor, I, I, I>(l, r, out) || tryBinary<ExpBitXor, F, vec3, vec3>(l, r, out); break;
    case 89:
        // A matrix on the left takes a vector on the right and yields that vector type. A mat44
        // accepts vec3 and vec4, a mat33 only vec3.
        made = tryBinary<ExpRShift, I, I, I>(l, r, out) || tryBinary<ExpRShift, mat33, mat33, mat33>(l, r, out) ||
               tryBinary<ExpRShift, mat44, mat44, mat44>(l, r, out) || tryBinary<ExpRShift, vec3, mat33, vec3>(l, r, out) ||
               tryBinary<ExpRShift, vec3, mat44, vec3>(l, r, out) || tryBinary<ExpRShift, vec4, mat44, vec4>(l, r, out);
        break;
    case 90:
        // The mirror of rule 89: here the vector stands on the left and the matrix on the right,
        // so a vec3 with a mat44 fits this rule and not the other.
        made = tryBinary<ExpLShift, I, I, I>(l, r, out) || tryBinary<ExpLShift, mat33, mat33, mat33>(l, r, out) ||
               tryBinary<ExpLShift, mat44, mat44, mat44>(l, r, out) || tryBinary<ExpLShift, vec3, vec3, mat33>(l, r, out) ||
               tryBinary<ExpLShift, vec3, vec3, mat44>(l, r, out) || tryBinary<ExpLShift, vec4, vec4, mat44>(l, r, out);
        break;
    case 91: made = equality<ExpEqual>(l, r, out); break;
    case 92: made = equality<ExpNotEqual>(l, r, out); break;
    case 93: made = relation<ExpGreaterEqual>(l, r, out); break;
    case 94: made = relation<ExpLessEqual>(l, r, out); break;
    case 95: made = relation<ExpGreater>(l, r, out); break;
    case 96: made = relation<ExpLess>(l, r, out); break;
    case 97: made = logic<ExpLogicAnd>(l, r, out); break;
    case 98: made = logic<ExpLogicOr>(l, r, out); break;
    default: break;
    }
    // One message serves every operator, whether an operand is missing or the pair of types has no
    // entry.
    if (!made) return fail("Syntax error.");
    putNode(result, out);
    return true;
}

bool Compiler::unaryOperator(int rule, Rhs& rhs, ParseItem& result) {
    // Prefix forms have the operator at item 0 and the operand at item 1; the two postfix forms,
    // rules 104 and 106, have the operand first.
    ExpRef operand = rhs.node(rule <= 103 || rule == 105 ? 1 : 0);
    ExpressionBase* node = operand.get();
    ExpressionBase* made = nullptr;
    switch (rule) {
    case 100:
        // Negation covers the numeric types and flat arrays of them; strings and objects are left
        // out.
        anyType(TypeList<I, F, vec3, vec4, mat33, mat44>{}, [&](auto tag) {
            using T = typename decltype(tag)::type;
            if (auto* e = asExpression<T>(node)) made = new ExpNegate<T>(e);
            else if (auto* a = asExpression<std::vector<T>>(node)) made = new ExpNegate<std::vector<T>>(a);
            return made != nullptr;
        });
        if (!made) return fail("Syntax error.");
        break;
    case 101:
        // The result is int for an object operand as well.
        if (auto* e = asExpression<I>(node)) made = new ExpLogicNot<I, I>(e);
        else if (auto* o = asExpression<O>(node)) made = new ExpLogicNot<I, O>(o);
        if (!made) return fail("Syntax error.");
        break;
    case 102:
        if (auto* e = asExpression<I>(node)) made = new ExpBitNot<I, I>(e);
        if (!made) return fail("Syntax error.");
        break;
    default: {
        // The four step operators need an int left value, so a float variable, a constant or a
        // computed int is refused.
        auto* target = asLValue<I>(node);
        if (!target) return fail("Incompatible type.");
        if (rule == 103) made = new ExpPreInplaceInc(target);
        else if (rule == 104) made = new ExpPostInplaceInc(target);
        else if (rule == 105) made = new ExpPreInplaceDec(target);
        else made = new ExpPostInplaceDec(target);
        break;
    }
    }
    putNode(result, made);
    return true;
}

// Resolves a name in a fixed order: declared variables, then parameters of the function being
// compiled, then library constants. An earlier kind hides a later one, so changing the order
// changes what existing scripts mean.
bool Compiler::nameExpression(const std::string& name, ParseItem& result) {
    if (ExpressionBase* node = lookupName(name)) {
        putNode(result, node);
        return true;
    }
    // Both are needed: the record describes the parameters and the block receives their variables.
    if (currentFunction_ && functionBlock_) {
        // A parameter gets its variable node at the first use that lookupName cannot answer, not
        // when the header is read.
        if (const ParamRecord* param = currentFunction_->findParameter(name)) {
            ExpressionBase* variable = nullptr;
            // Void and arrays of arrays have no variable node. For those codes variable stays null
            // and the error below is reported; the lambda's true only says that the code was
            // recognised.
            withType(param->code, [&](auto tag) {
                using T = typename decltype(tag)::type;
                if constexpr (!std::is_void_v<T> && !IsNested<T>::value)
                    variable = makeClassed<ExpLValue<T>, T>(param->className);
                return true;
            });
            if (!variable) return fail("Syntax error.");
            putNode(result, variable);
            // The variable goes into the function's own block, not the innermost open one, because
            // a parameter belongs to the whole function and must not end with a nested block.
            functionBlock_->addVariable(name, variable);
            return true;
        }
    }
    if (VariableAccessorBase* constant = ScriptLibrary::instance().findConstant(name)) {
        const VariableSignature& signature = constant->getSignature();
        if (!isValueType(signature.type)) return failNamed("Unknown identifier: <%s>.", name);
        // The pointer is untyped, so the cast below relies on signature.type naming the type
        // really stored there.
        const void* value = constant->valuePtr();
        ExpressionBase* made = nullptr;
        withType(signature.type, [&](auto tag) {
            using T = typename decltype(tag)::type;
            if constexpr (!std::is_void_v<T> && !IsNested<T>::value) {
                // The value is copied while compiling, so a later change to the library's storage
                // does not reach a script already compiled. A constant without storage gets the
                // fresh value of its type.
                T copy = value ? *static_cast<const T*>(value) : scriptDefault<T>();
                made = makeClassed<ExpConstant<T>, T>(signature.typeName, std::move(copy));
            }
            return true;
        });
        if (!made) return failNamed("Unknown identifier: <%s>.", name);
        putNode(result, made);
        return true;
    }
    return failNamed("Unknown constant <%s>.", name);
}

// Chooses the element node from the container's type and from whether it can be assigned to. Rule
// 114 has one index, for arrays and vectors; rule 115 has two, for matrices. One index into a
// matrix or two into an array ends in the error at the bottom.
bool Compiler::subscript(int rule, Rhs& rhs, ParseItem& result) {
    ExpRef container = rhs.node(0);
    ExpRef first = rhs.node(2);
    ExpRef second = rule == 115 ? rhs.node(4) : ExpRef();
    auto* index = asExpression<I>(first.get());
    // Null for rule 114, which has no second index; the test below therefore looks at column only
    // for rule 115.
    auto* column = asExpression<I>(second.get());
    if (!index || (rule == 115 && !column)) return fail("Subscript must be integer.");
    ExpressionBase* node = container.get();
    ExpressionBase* made = nullptr;
    if (rule == 114) {
        // Left values are tried before plain expressions because a left value also passes
        // asExpression. In the other order an element of a variable would become a read-only node
        // and could not be assigned.
        anyType(EightTypes{}, [&](auto tag) {
            using T = typename decltype(tag)::type;
            if (auto* lv = asLValue<std::vector<T>>(node)) made = new ExpLValueArrayElement<T>(lv, index);
            return made != nullptr;
        });
        if (!made) {
            if (auto* v = asLValue<vec3>(node)) made = new ExpLValueMatrixElement<vec3>(v, index);
            else if (auto* v4 = asLValue<vec4>(node)) made = new ExpLValueMatrixElement<vec4>(v4, index);
        }
        if (!made) {
            anyType(EightTypes{}, [&](auto tag) {
                using T = typename decltype(tag)::type;
                // Reached for arrays that are not left values, such as literals. T is one of the
                // eight element types, so an array of arrays matches nothing.
                if (auto* a = asExpression<std::vector<T>>(node)) made = new ExpArrayElement<T>(a, index);
                return made != nullptr;
            });
        }
        if (!made) {
            if (auto* v = asExpression<vec3>(node)) made = new ExpMatrixElement<vec3>(v, index);
            else if (auto* v4 = asExpression<vec4>(node)) made = new ExpMatrixElement<vec4>(v4, index);
        }
    } else {
        // The same rule of precedence as for one index: both assignable matrix types come before
        // the read-only forms.
        if (auto* m = asLValue<mat33>(node)) made = new ExpLValueMatrixElement2<mat33>(m, index, column);
        else if (auto* m4 = asLValue<mat44>(node)) made = new ExpLValueMatrixElement2<mat44>(m4, index, column);
        else if (auto* e = asExpression<mat33>(node)) made = new ExpMatrixElement2<mat33>(e, index, column);
        else if (auto* e4 = asExpression<mat44>(node)) made = new ExpMatrixElement2<mat44>(e4, index, column);
    }
    if (!made) return fail("Not an array object.");
    putNode(result, made);
    return true;
}

bool Compiler::attribute(Rhs& rhs, ParseItem& result) {
    ExpRef object = rhs.node(0);
    const std::string name = rhs.text(2);
    auto* receiver = asExpression<O>(object.get());
    if (!receiver) return fail("Not an object.");
    // The lookup uses the receiver's static class, known while compiling, not the class of the
    // object met at run time.
    AttribAccessorBase* accessor = findClassAttribute(receiver->getClassName(), name);
    if (!accessor) return failNamed("Unknown attribute <%s>.", name);
    ExpressionBase* made = nullptr;
    withType(accessor->getType(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (!std::is_void_v<T> && !IsScriptArray<T>::value) made = new ExpLValueAttribute<T>(receiver, accessor);
        return true;
    });
    // An attribute without a node of its own (an array attribute) leaves
    // the object itself as the value.
    putNode(result, made ? made : object.get());
    return true;
}

// Builds an array literal one element at a time. Rule 120 starts it and the first element sets its
// type; rule 121 adds the next. Ints give way to floats: {1, 2, 2.5} starts as an int literal,
// takes 2, then is rebuilt as a float literal with 1 and 2 wrapped in casts. {1.5, 2} stays float
// and casts only the 2.
bool Compiler::arrayLiteral(int rule, Rhs& rhs, ParseItem& result) {
    if (rule == 120) {
        ExpRef element = rhs.node(0);
        ExpressionBase* made = nullptr;
        anyType(EightTypes{}, [&](auto tag) {
            using T = typename decltype(tag)::type;
            auto start = [&](auto inner) {
                using E = typename decltype(inner)::type;
                auto* e = asExpression<E>(element.get());
                if (!e) return false;
                // The class name of the first element becomes that of the literal; the append step
                // does not compare the classes of later objects with it.
                auto* literal = makeClassed<ExpArray<E>, std::vector<E>>(classNameOf(element.get()));
                literal->addElement(e);
                made = literal;
                return true;
            };
            // An element is a plain value or a flat array of one, so literals nest at most two
            // levels deep.
            return start(TypeTag<T>{}) || start(TypeTag<std::vector<T>>{});
        });
        if (!made) return fail("Invalid element type.");
        putNode(result, made);
        return true;
    }

    ExpRef literal = rhs.node(0);
    ExpRef element = rhs.node(2);
    const int32_t literalCode = typeOf(literal.get());
    const int32_t elementCode = typeOf(element.get());
    ExpressionBase* e = element.get();

    if (literalCode == typeCode<std::vector<ObjectArray>>()) return fail("Internal error.");
    // Appends to a literal of element type E an element of E, or converted
    // from type A.
    auto append = [&](auto elementTag, auto sourceTag) -> bool {
        using E = typename decltype(elementTag)::type;
        using A = typename decltype(sourceTag)::type;
        // The type code is not enough here: a variable may have the same array type, but only a
        // literal node has addElement.
        auto* array = dynamic_cast<ExpArray<E>*>(literal.get());
        auto* value = asExpression<A>(e);
        if (!array || !value) return false;
        if constexpr (std::is_same_v<E, A>) {
            array->addElement(value);
        } else {
            array->addElement(new ExpTypeCast<E, A>(value));
        }
        // The literal was extended in place, so the same node goes back as the result.
        putNode(result, literal);
        return true;
    };
    // Replaces a literal of element type A by one of E, converting every
    // earlier element, then appends the new one.
    auto widen = [&](auto elementTag, auto sourceTag) -> bool {
        using E = typename decltype(elementTag)::type;
        using A = typename decltype(sourceTag)::type;
        auto* old = dynamic_cast<ExpArray<A>*>(literal.get());
        auto* value = asExpression<E>(e);
        if (!old || !value) return false;
        // No class name is passed, which fits the two uses of widen: float elements and
        // float-array elements.
        auto* wider = new ExpArray<E>();
        // Gives the new literal an owner while the loop fills it, before result takes its own
        // reference.
        NodeRef<ExpArray<E>> hold(wider);
        // The earlier element nodes are reused, each wrapped in a cast, so order and count stay
        // the same.
        for (const auto& earlier : old->getElements()) wider->addElement(new ExpTypeCast<E, A>(earlier.get()));
        wider->addElement(value);
        putNode(result, wider);
        return true;
    };

    bool done = false;
    if (literalCode == VT_INT_ARRAY) {
        // A float arriving in an int literal changes the whole literal, since truncating the
        // newcomer would lose its fraction.
        done = elementCode == VT_INT ? append(TypeTag<I>{}, TypeTag<I>{})
               : elementCode == VT_FLOAT ? widen(TypeTag<F>{}, TypeTag<I>{})
                                         : false;
    } else if (literalCode == VT_FLOAT_ARRAY) {
        // Once float, a literal stays float; later ints are cast one by one.
        done = elementCode == VT_FLOAT ? append(TypeTag<F>{}, TypeTag<F>{})
               : elementCode == VT_INT ? append(TypeTag<F>{}, TypeTag<I>{})
                                       : false;
    } else if (literalCode == typeCode<std::vector<IntArray>>()) {
        // The same widening one level up: {{1, 2}, {0.5}} starts as an array of int arrays and
        // becomes an array of float arrays when {0.5} arrives.
        done = elementCode == VT_INT_ARRAY ? append(TypeTag<IntArray>{}, TypeTag<IntArray>{})
               : elementCode == VT_FLOAT_ARRAY ? widen(TypeTag<FloatArray>{}, TypeTag<IntArray>{})
                                               : false;
    } else if (literalCode == typeCode<std::vector<FloatArray>>()) {
        done = elementCode == VT_FLOAT_ARRAY ? append(TypeTag<FloatArray>{}, TypeTag<FloatArray>{})
               : elementCode == VT_INT_ARRAY ? append(TypeTag<FloatArray>{}, TypeTag<IntArray>{})
                                             : false;
    } else if (literalCode == elementCode + VT_ARRAY_OFFSET) {
        // string, vec3, vec4, mat33, mat44 and object literals take their own type.
        anyType(TypeList<S, vec3, vec4, mat33, mat44, O>{}, [&](auto tag) {
            using T = typename decltype(tag)::type;
            if (elementCode != typeCode<T>()) return false;
            // The same tag serves as element and source type, so append adds the node without a
            // cast.
            done = append(tag, tag);
            return true;
        });
    } else if (literalCode == kNestedOffset + VT_STRING) {
        done = elementCode == VT_STRING_ARRAY && append(TypeTag<StringArray>{}, TypeTag<StringArray>{});
    } else {
        anyType(TypeList<vec3, vec4, mat33, mat44>{}, [&](auto tag) {
            using T = typename decltype(tag)::type;
            using Arr = std::vector<T>;
            // Handles literals whose elements are arrays of vectors or matrices. After a first
            // vec3 array, the element {{1, 2, 3}, {4, 5, 6}} is typed as an array of int arrays
            // and is cast to a vec3 array. It could not come first, because rule 120 accepts no
            // array of arrays as an element.
            if (literalCode != typeCode<std::vector<Arr>>()) return false;
            if (elementCode == typeCode<Arr>()) done = append(TypeTag<Arr>{}, TypeTag<Arr>{});
            else if (elementCode == typeCode<std::vector<IntArray>>())
                done = append(TypeTag<Arr>{}, TypeTag<std::vector<IntArray>>{});
            else if (elementCode == typeCode<std::vector<FloatArray>>())
                done = append(TypeTag<Arr>{}, TypeTag<std::vector<FloatArray>>{});
            return true;
        });
    }
    if (!done) return fail("Invalid element type.");
    return true;
}

// Converts the operand at item 2 to the type the rule stands for: 122 int, 123 float, 124 string,
// 125 to 131 the types in the table below. An operand that already has the type is passed on as it
// is, without a cast node.
bool Compiler::typeConversion(int rule, Rhs& rhs, ParseItem& result) {
    ExpRef operand = rhs.node(2);
    ExpressionBase* node = operand.get();
    const int32_t code = typeOf(node);
    ExpressionBase* made = nullptr;
    switch (rule) {
    case 122:
        if (code == VT_INT) made = node;
        else if (code == VT_FLOAT) made = new ExpTypeCast<I, F>(asExpression<F>(node));
        break;
    case 123:
        if (code == VT_FLOAT) made = node;
        else if (code == VT_INT) made = new ExpTypeCast<F, I>(asExpression<I>(node));
        break;
    case 124:
        if (code == VT_STRING) {
            made = node;
        } else {
            // Arrays, vec2 and mat22 are not listed, so they have no text conversion.
            anyType(TypeList<I, F, vec3, vec4, mat33, mat44, O>{}, [&](auto tag) {
                using T = typename decltype(tag)::type;
                if (code != typeCode<T>()) return false;
                made = new ExpTypeCast<S, T>(asExpression<T>(node));
                return true;
            });
        }
        break;
    default: {
        // Indexed by rule - 125, so the order must follow the grammar: rule 127 picks VT_VEC4. The
        // dispatcher sends nothing above 131, which is the seventh and last entry.
        static const int32_t codes[] = {VT_VEC2, VT_VEC3, VT_VEC4, VT_MAT22, VT_MAT33, VT_MAT44, VT_OBJECT};
        // These rules only confirm a type; a number array is not turned into a vector here.
        if (code == codes[rule - 125]) made = node;
        break;
    }
    }
    if (!made) return fail("Invalid type cast.");
    putNode(result, made);
    return true;
}

// Builds the push nodes of a call and, in step with them, the type codes. Arguments go last to
// first and the result slot follows, so the slot ends at depth 0 and the first argument at depth
// 1. For two arguments a and b the order is b, a, slot. Callers must have matched the argument
// count, because paramTypes is indexed by argument position. After a failure the lists may be
// partly filled, and both callers drop them.
bool Compiler::buildPushes(const std::vector<int32_t>& paramTypes, const std::vector<ExpRef>& args, int32_t returnCode,
                           const std::string& returnClass, bool acceptArraysForBlocks, PushList& pushes,
                           std::vector<int32_t>& codes) {
    // The test comes before the decrement takes effect in the body, so the unsigned index never
    // wraps there and an empty list skips the loop.
    for (size_t i = args.size(); i-- > 0;) {
        const int32_t p = paramTypes[i];
        // A parameter type no script value has stops without a message.
        if (!isValueType(p)) return false;
        ExpressionBase* arg = args[i].get();
        const int32_t a = typeOf(arg);
        ExpressionBase* push = nullptr;
        int32_t recorded = p;
        if (p == VT_INT && a == VT_INT) {
            push = new ExpPushCommandParam<I, I>(asExpression<I>(arg));
        } else if (p == VT_INT && a == VT_FLOAT) {
            push = new ExpPushCommandParam<I, F>(asExpression<F>(arg));
        } else if (p == VT_FLOAT && a == VT_INT) {
            push = new ExpPushCommandParam<F, I>(asExpression<I>(arg));
            // The only pair whose recorded code is the argument's type instead of the parameter's.
            recorded = VT_INT;
        } else if (p == VT_FLOAT && a == VT_FLOAT) {
            push = new ExpPushCommandParam<F, F>(asExpression<F>(arg));
        } else if (p != VT_INT && p != VT_FLOAT) {
            withType(p, [&](auto tag) {
                using T = typename decltype(tag)::type;
                if constexpr (!std::is_void_v<T> && !IsNested<T>::value) {
                    // Types other than int and float must match exactly.
                    if (auto* e = asExpression<T>(arg)) {
                        push = new ExpPushCommandParam<T, T>(e);
                    } else if constexpr (std::is_same_v<T, vec2> || std::is_same_v<T, vec3> || std::is_same_v<T, vec4> ||
                                         std::is_same_v<T, mat22> || std::is_same_v<T, mat33> ||
                                         std::is_same_v<T, mat44>) {
                        // Only commandCall sets this. A command with a vec3 parameter therefore
                        // accepts {1, 2, 3}, wrapped in a cast, while a function with the same
                        // parameter reports a mismatch.
                        if (acceptArraysForBlocks) {
                            if (auto* ia = asExpression<IntArray>(arg))
                                push = new ExpPushCommandParam<T, T>(new ExpTypeCast<T, IntArray>(ia));
                            else if (auto* fa = asExpression<FloatArray>(arg))
                                push = new ExpPushCommandParam<T, T>(new ExpTypeCast<T, FloatArray>(fa));
                        }
                    }
                }
                return true;
            });
        }
        // Also reached when a number parameter is given something that is not a number.
        if (!push) return fail("Parameter type mismatch.");
        pushes.emplace_back(asExpression<void>(push));
        codes.push_back(recorded);
    }
    // The result slot, left at depth 0 of the argument stack.
    ExpressionBase* slot = nullptr;
    if (returnCode == VT_VOID) {
        // A void call still gets a slot, an int 0 recorded as void, so its arguments sit at the
        // same depths as in a call with a result.
        slot = new ExpPushCommandParam<I, I>(new ExpConstant<I>(0));
        codes.push_back(VT_VOID);
    } else {
        // The slot starts with the fresh value of the return type, and with the class name where
        // the type carries one.
        withType(returnCode, [&](auto tag) {
            using T = typename decltype(tag)::type;
            if constexpr (!std::is_void_v<T> && !IsNested<T>::value)
                slot = new ExpPushCommandParam<T, T>(makeClassed<ExpConstant<T>, T>(returnClass));
            return true;
        });
        if (!slot) return false;
        codes.push_back(returnCode);
    }
    pushes.emplace_back(asExpression<void>(slot));
    return true;
}

namespace {

// Makes the call node Node<R> for the return code, with the class name for
// object results.
template <template <class> class Node, class Callee>
ExpressionBase* makeCallNode(int32_t returnCode, const std::string& returnClass, Callee* callee) {
    ExpressionBase* made = nullptr;
    // Void is a valid T here, unlike in the variable and constant builders; only arrays of arrays
    // are left out. For those, and for unknown codes, the result is null and the caller stops.
    withType(returnCode, [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (!IsNested<T>::value) made = makeClassed<Node<T>, T>(returnClass, callee);
        return true;
    });
    return made;
}

template <class N>
void fillCall(ExpressionBase* node, const PushList& pushes, const std::vector<int32_t>& codes) {
    // Recovers the return type from the node's own type code and goes through the shared base
    // CallNode<T>, so one function serves script, library and command calls. A node that is not a
    // CallNode is left unchanged, without an error.
    withType(typeOf(node), [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (!IsNested<T>::value) {
            if (auto* call = dynamic_cast<call_detail::CallNode<T>*>(node)) {
                call->setPushList(pushes);
                call->setTypeList(codes);
            }
        }
        return true;
    });
}

}  // namespace

// Resolves the callee, checks the argument count, builds the pushes and then creates the call node
// and fills it. Both kinds of callee are reduced to parameter types, return type and class name,
// so the steps after the lookup are shared.
bool Compiler::functionCall(Rhs& rhs, ParseItem& result) {
    const std::string name = rhs.text(0);
    auto list = rhs.take<ArgList>(2);
    const std::vector<ExpRef> args = list ? list->args : std::vector<ExpRef>();

    std::vector<int32_t> paramTypes;
    int32_t returnCode;
    std::string returnClass;
    ExpFunction* scriptFunction = nullptr;
    FunctionCallerBase* native = nullptr;
    auto found = functions_.find(name);
    // Script functions are searched first, so one of them hides a library function of the same
    // name.
    if (found != functions_.end()) {
        const FunctionRecord& record = *found->second;
        // This check must precede buildPushes, which reads one parameter type for each argument.
        if (args.size() != record.params.size()) return fail("Parameter count mismatch.");
        for (const ParamRecord& p : record.params) paramTypes.push_back(p.code);
        returnCode = record.returnCode;
        returnClass = record.returnClass;
        scriptFunction = record.function.get();
    } else if ((native = ScriptLibrary::instance().findFunction(name)) != nullptr) {
        const CallSignature& signature = native->getSignature();
        if (args.size() != signature.parameterTypes.size()) return fail("Argument count mismatch.");
        paramTypes = signature.parameterTypes;
        returnCode = signature.returnType;
        returnClass = signature.returnTypeName;
    } else {
        return fail("Function not found.");
    }
    // A return type without a script value stops the compilation here with no message of its own.
    if (returnCode != VT_VOID && !isValueType(returnCode)) return false;

    PushList pushes;
    std::vector<int32_t> codes;
    if (!buildPushes(paramTypes, args, returnCode, returnClass, false, pushes, codes)) return false;
    // scriptFunction decides the node kind: ExpCall for a function from the script, ExpLibCall for
    // a native one.
    ExpressionBase* call = scriptFunction ? makeCallNode<ExpCall>(returnCode, returnClass, scriptFunction)
                                          : makeCallNode<ExpLibCall>(returnCode, returnClass, native);
    if (!call) return false;
    // Owns the new node until result takes its reference.
    ExpRef hold(call);
    fillCall<void>(call, pushes, codes);
    putNode(result, call);
    return true;
}

// Follows functionCall, with a receiver in place of a free name: item 0 is the object, item 2 the
// command and item 4 the arguments.
bool Compiler::commandCall(Rhs& rhs, ParseItem& result) {
    ExpRef receiverNode = rhs.node(0);
    const std::string name = rhs.text(2);
    auto list = rhs.take<ArgList>(4);
    const std::vector<ExpRef> args = list ? list->args : std::vector<ExpRef>();

    auto* receiver = asExpression<O>(receiverNode.get());
    if (!receiver) return fail("Not an object type.");
    // As with attributes, the static class of the receiver decides which command is bound while
    // compiling.
    CommandCallerBase* command = findClassCommand(receiver->getClassName(), name);
    if (!command) return fail("Unknown command.");
    const CallSignature& signature = command->getSignature();
    if (args.size() != signature.parameterTypes.size()) return fail("Argument count mismatch.");
    if (signature.returnType != VT_VOID && !isValueType(signature.returnType)) return false;

    PushList pushes;
    std::vector<int32_t> codes;
    if (!buildPushes(signature.parameterTypes, args, signature.returnType, signature.returnTypeName, true, pushes,
                     codes))
        return false;
    ExpressionBase* call = makeCallNode<ExpCommandCall>(signature.returnType, signature.returnTypeName, command);
    if (!call) return false;
    ExpRef hold(call);
    fillCall<void>(call, pushes, codes);
    // The target is set apart from fillCall because it belongs to ExpCommandCall and not to the
    // shared call base. receiverNode keeps the receiver alive until this point.
    withType(signature.returnType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (!IsNested<T>::value) {
            if (auto* c = dynamic_cast<ExpCommandCall<T>*>(call)) c->setTarget(receiver);
        }
        return true;
    });
    putNode(result, call);
    return true;
}

}  // namespace vexel::kernel::compiler
