// Every node instance the language uses must compile: the compiler picks
// them from its tables by the operand types. Built with the tests (an object
// library, see CMakeLists.txt here) but not a test itself: what it checks is
// that the build succeeds; the nodes' behaviour is tested case by case in
// the other files of this folder.
#include "script/ScriptNodes.h"

namespace vexel::kernel {

using I = int32_t;
using F = float;
using S = std::string;
using O = ObjectRef;

// Value and access nodes.
#define EACH_VALUE_TYPE(X) X(I) X(F) X(S) X(vec2) X(vec3) X(vec4) X(mat22) X(mat33) X(mat44) X(O)
// The same list without vec2 and mat22. Those two can be stored, passed, returned and converted
// from arrays, but get no element access or operators below.
#define EIGHT(X) X(I) X(F) X(S) X(vec3) X(vec4) X(mat33) X(mat44) X(O)
// An explicit instantiation compiles all the ordinary members of a class, even those nothing
// calls, so an error in a rarely used member stops the build here. Attributes come as single
// values only; the other classes also take arrays.
#define CONSTANTS(T)                               \
    template class ExpConstant<T>;                 \
    template class ExpConstant<std::vector<T>>;    \
    template class ExpLValue<T>;                   \
    template class ExpLValue<std::vector<T>>;      \
    template class ExpLValueAttribute<T>;          \
    template class ExpPushCommandParam<T, T>;      \
    template class ExpPushCommandParam<std::vector<T>, std::vector<T>>;
// Ten types with seven classes each make seventy instances. The macro bodies end in a semicolon,
// so the lines that use them need none.
EACH_VALUE_TYPE(CONSTANTS)
#define ACCESS(T)                                        \
    template class ExpArgument<T>;                       \
    template class ExpArgument<std::vector<T>>;          \
    template class ExpArrayElement<T>;                   \
    template class ExpLValueArrayElement<T>;             \
    template class ExpVecLength<T>;                      \
    template class ExpVecLength<std::vector<T>>;         \
    template class ExpVecResize<T>;                      \
    template class ExpVecResize<std::vector<T>>;         \
    template class ExpArray<T>;                          \
    template class ExpArray<std::vector<T>>;             \
    template class ExpAssignment<std::vector<T>, std::vector<T>>; \
    template class ExpIgnoreReturn<T>;                   \
    template class ExpIgnoreReturn<std::vector<T>>;
EIGHT(ACCESS)
template class ExpPushCommandParam<I, F>;
// The pairs of equal types come from CONSTANTS. Listing one again would be an error, since an
// explicit instantiation may appear just once in a program.
template class ExpPushCommandParam<F, I>;
// The one-index nodes are parametrised by a vector type, whereas the two-index nodes further down
// take the matrix type itself.
template class ExpMatrixElement<vec3>;
template class ExpMatrixElement<vec4>;
template class ExpLValueMatrixElement<vec3>;
template class ExpLValueMatrixElement<vec4>;
template class ExpMatrixElement2<mat33>;
template class ExpMatrixElement2<mat44>;
template class ExpLValueMatrixElement2<mat33>;
template class ExpLValueMatrixElement2<mat44>;

// The 31 conversions.
template class ExpTypeCast<F, I>;
// The target type comes first and the source second. The total is made up of two conversions
// between numbers, two between number arrays, seven to string, twelve from FROM_ARRAYS and eight
// from FROM_NESTED.
template class ExpTypeCast<I, F>;
template class ExpTypeCast<FloatArray, IntArray>;
template class ExpTypeCast<IntArray, FloatArray>;
// String is the target in all seven; no conversion leads from a string back to another type.
template class ExpTypeCast<S, I>;
template class ExpTypeCast<S, F>;
template class ExpTypeCast<S, vec3>;
template class ExpTypeCast<S, vec4>;
template class ExpTypeCast<S, mat33>;
template class ExpTypeCast<S, mat44>;
template class ExpTypeCast<S, O>;
// A vector or matrix can be built from an int array as well as a float array, so V needs two
// instances.
#define FROM_ARRAYS(V)                           \
    template class ExpTypeCast<V, IntArray>;     \
    template class ExpTypeCast<V, FloatArray>;
// This is the one conversion vec2 and mat22 have. FROM_NESTED, which turns arrays of arrays into
// arrays of V, leaves them out.
FROM_ARRAYS(vec2)
FROM_ARRAYS(vec3)
FROM_ARRAYS(vec4)
FROM_ARRAYS(mat22)
FROM_ARRAYS(mat33)
FROM_ARRAYS(mat44)
#define FROM_NESTED(V)                                                      \
    template class ExpTypeCast<std::vector<V>, std::vector<IntArray>>;      \
    template class ExpTypeCast<std::vector<V>, std::vector<FloatArray>>;
FROM_NESTED(vec3)
FROM_NESTED(vec4)
FROM_NESTED(mat33)
FROM_NESTED(mat44)

// Operators.
#define NUMBERS(Node, R)                    \
    template class Node<I, I, I>;           \
    template class Node<F, I, F>;           \
    template class Node<F, F, I>;           \
    template class Node<F, F, F>;
#define SCALING(Node, T)                    \
    template class Node<T, T, T>;           \
    template class Node<T, T, I>;           \
    template class Node<T, T, F>;
NUMBERS(ExpAdd, )
NUMBERS(ExpSub, )
NUMBERS(ExpMul, )
NUMBERS(ExpDiv, )
template class ExpAdd<S, S, S>;
// The parameters of a binary node are the result, the left operand and the right operand. SAME is
// for adding and subtracting, where both sides have one type, while SCALING also allows a number,
// but on the right side only: vec3 * 2 has a node and 2 * vec3 has none.
#define SAME(Node, T) template class Node<T, T, T>;
SAME(ExpAdd, vec3) SAME(ExpAdd, vec4) SAME(ExpAdd, mat33) SAME(ExpAdd, mat44)
SAME(ExpSub, vec3) SAME(ExpSub, vec4) SAME(ExpSub, mat33) SAME(ExpSub, mat44)
SCALING(ExpMul, vec3) SCALING(ExpMul, vec4) SCALING(ExpMul, mat33) SCALING(ExpMul, mat44)
SCALING(ExpDiv, vec3) SCALING(ExpDiv, vec4) SCALING(ExpDiv, mat33) SCALING(ExpDiv, mat44)
template class ExpMod<I, I, I>;
// On vectors this is the cross product: (1, 0, 0) % (0, 1, 0) gives (0, 0, 1).
template class ExpMod<vec3, vec3, vec3>;
template class ExpBitAnd<I, I, I>;
template class ExpBitOr<I, I, I>;
template class ExpBitXor<I, I, I>;
// On vectors this is the dot product, so the result is a float: (1, 2, 3) ^ (4, 5, 6) gives 32.
template class ExpBitXor<F, vec3, vec3>;
template class ExpBitNot<I, I>;
template class ExpLShift<I, I, I>;
// With a matrix the shift operators mean a transformation. Here the vector stands on the left and
// the matrix on the right; the right shift takes them the other way round. A vec3 goes with either
// matrix size, a vec4 with mat44 only.
template class ExpLShift<vec3, vec3, mat33>;
template class ExpLShift<vec3, vec3, mat44>;
template class ExpLShift<vec4, vec4, mat44>;
template class ExpLShift<mat33, mat33, mat33>;
template class ExpLShift<mat44, mat44, mat44>;
template class ExpRShift<I, I, I>;
template class ExpRShift<vec3, mat33, vec3>;
template class ExpRShift<vec3, mat44, vec3>;
template class ExpRShift<vec4, mat44, vec4>;
template class ExpRShift<mat33, mat33, mat33>;
template class ExpRShift<mat44, mat44, mat44>;
// The result is an int whatever the operands are. Equality covers ten operand pairs, while ORDER
// below has just the four number pairs, so strings, vectors, matrices and objects can be tested
// for equality but not ranked.
#define EQUALITY(Node)                                                      \
    template class Node<I, I, I>;                                           \
    template class Node<I, I, F>;                                           \
    template class Node<I, F, I>;                                           \
    template class Node<I, F, F>;                                           \
    template class Node<I, S, S>;                                           \
    template class Node<I, vec3, vec3>;                                     \
    template class Node<I, vec4, vec4>;                                     \
    template class Node<I, mat33, mat33>;                                   \
    template class Node<I, mat44, mat44>;                                   \
    template class Node<I, O, O>;
EQUALITY(ExpEqual)
EQUALITY(ExpNotEqual)
#define ORDER(Node)                        \
    template class Node<I, I, I>;          \
    template class Node<I, I, F>;          \
    template class Node<I, F, I>;          \
    template class Node<I, F, F>;
ORDER(ExpGreater)
ORDER(ExpGreaterEqual)
ORDER(ExpLess)
ORDER(ExpLessEqual)
template class ExpLogicAnd<I, I, I>;
// An object counts as true when it is not null. Both operands are ints or both are objects; there
// is no mixed pair and no float.
template class ExpLogicAnd<I, O, O>;
template class ExpLogicOr<I, I, I>;
template class ExpLogicOr<I, O, O>;
template class ExpLogicNot<I, I>;
template class ExpLogicNot<I, O>;
// Negation is the one operator here that also takes whole arrays.
#define NEGATE(T)                                   \
    template class ExpNegate<T>;                    \
    template class ExpNegate<std::vector<T>>;
NEGATE(I) NEGATE(F) NEGATE(vec3) NEGATE(vec4) NEGATE(mat33) NEGATE(mat44)

// Assignments.
template class ExpAssignment<I, I>;
// Numbers may be assigned across int and float, hence all four pairs; other types need the same
// type on both sides.
template class ExpAssignment<I, F>;
template class ExpAssignment<F, I>;
template class ExpAssignment<F, F>;
// Arrays are missing because ACCESS has already instantiated their assignment.
#define ASSIGN_SAME(T) template class ExpAssignment<T, T>;
ASSIGN_SAME(S) ASSIGN_SAME(vec3) ASSIGN_SAME(vec4) ASSIGN_SAME(mat33) ASSIGN_SAME(mat44) ASSIGN_SAME(O)
#define INPLACE_NUMBERS(Node)          \
    template class Node<I, I>;         \
    template class Node<I, F>;         \
    template class Node<F, I>;         \
    template class Node<F, F>;
INPLACE_NUMBERS(ExpInplaceAdd)
INPLACE_NUMBERS(ExpInplaceSub)
INPLACE_NUMBERS(ExpInplaceMul)
INPLACE_NUMBERS(ExpInplaceDiv)
template class ExpInplaceAdd<S, S>;
// In-place nodes have two parameters, not three: the first is the target, which is also the type
// of the result.
#define INPLACE_SAME(Node, T) template class Node<T, T>;
INPLACE_SAME(ExpInplaceAdd, vec3) INPLACE_SAME(ExpInplaceAdd, vec4)
INPLACE_SAME(ExpInplaceAdd, mat33) INPLACE_SAME(ExpInplaceAdd, mat44)
INPLACE_SAME(ExpInplaceSub, vec3) INPLACE_SAME(ExpInplaceSub, vec4)
INPLACE_SAME(ExpInplaceSub, mat33) INPLACE_SAME(ExpInplaceSub, mat44)
#define INPLACE_SCALING(Node, T)       \
    template class Node<T, T>;         \
    template class Node<T, I>;         \
    template class Node<T, F>;
INPLACE_SCALING(ExpInplaceMul, vec3) INPLACE_SCALING(ExpInplaceMul, vec4)
INPLACE_SCALING(ExpInplaceMul, mat33) INPLACE_SCALING(ExpInplaceMul, mat44)
INPLACE_SCALING(ExpInplaceDiv, vec3) INPLACE_SCALING(ExpInplaceDiv, vec4)
INPLACE_SCALING(ExpInplaceDiv, mat33) INPLACE_SCALING(ExpInplaceDiv, mat44)
template class ExpInplaceMod<I, I>;
// The bit operators stay with ints; the dot product of two vectors is a float and could not be
// stored back into its left operand.
template class ExpInplaceBitOr<I, I>;
template class ExpInplaceBitAnd<I, I>;
template class ExpInplaceBitXor<I, I>;
template class ExpInplaceLShift<I, I>;
// Only the matching sizes are listed, vec3 with mat33 and vec4 with mat44, although the plain
// shift also takes a vec3 with a mat44.
template class ExpInplaceLShift<vec3, mat33>;
template class ExpInplaceLShift<vec4, mat44>;
template class ExpInplaceLShift<mat33, mat33>;
template class ExpInplaceLShift<mat44, mat44>;
template class ExpInplaceRShift<I, I>;
// No vector form exists here: matrix >> vector gives a vector, which does not fit into the matrix
// on the left.
template class ExpInplaceRShift<mat33, mat33>;
template class ExpInplaceRShift<mat44, mat44>;

// Control flow.
#define CONDITIONS(C)                       \
    template class ExpIf<C>;                \
    template class ExpIfElse<C>;            \
    template class ExpForLoop<C>;           \
    template class ExpWhileLoop<C>;         \
    template class ExpRepeatLoop<C>;
// A condition is an int or an object, as for the logic operators, so a float condition has no
// node.
CONDITIONS(I)
CONDITIONS(O)
template class ExpReturn<I, I>;
// The mixed number pairs are for functions whose return value and declared type differ between int
// and float.
template class ExpReturn<I, F>;
template class ExpReturn<F, I>;
template class ExpReturn<F, F>;
// This list includes vec2 and mat22, unlike the assignments, and has no arrays.
#define RETURN_SAME(T) template class ExpReturn<T, T>;
RETURN_SAME(S) RETURN_SAME(vec2) RETURN_SAME(vec3) RETURN_SAME(vec4) RETURN_SAME(mat22) RETURN_SAME(mat33)
RETURN_SAME(mat44) RETURN_SAME(O)

// Calls, for every result type.
#define CALLS(R)                               \
    template class ExpLibCall<R>;              \
    template class ExpCall<R>;                 \
    template class ExpCommandCall<R>;          \
    template class ExpLibCall<std::vector<R>>; \
    template class ExpCall<std::vector<R>>;    \
    template class ExpCommandCall<std::vector<R>>;
EACH_VALUE_TYPE(CALLS)
template class ExpLibCall<void>;
// Void stands outside CALLS because that macro also makes the array form, and a vector of void
// cannot exist.
template class ExpCall<void>;
template class ExpCommandCall<void>;

}  // namespace vexel::kernel
