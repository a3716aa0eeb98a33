#pragma once
// Script value types and the kernel's variant.
//
// Every value type has a code shared by Value, attribute accessors, native
// signatures, the script compiler and the kernel C API. On the argument
// stack a scalar of code c is handed over as the address of its element
// type, an array as the address of its std::vector.
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kernel/objects/Object.h"
#include "kernel/objects/ValueTypes.h"

namespace vexel::kernel {

enum ValueCode : int32_t {
    VT_EMPTY = 0,
    VT_VOID = 1,
    VT_INT = 2,
    VT_FLOAT = 3,
    VT_STRING = 4,
    VT_VEC2 = 5,
    VT_VEC3 = 6,
    VT_VEC4 = 7,
    VT_MAT22 = 8,
    VT_MAT33 = 9,
    VT_MAT44 = 10,
    VT_OBJECT = 11,
    VT_ARRAY_OFFSET = 10,  // array code = element code + 10
    VT_INT_ARRAY = 12,
    VT_FLOAT_ARRAY = 13,
    VT_STRING_ARRAY = 14,
    VT_VEC2_ARRAY = 15,
    VT_VEC3_ARRAY = 16,
    VT_VEC4_ARRAY = 17,
    VT_MAT22_ARRAY = 18,
    VT_MAT33_ARRAY = 19,
    VT_MAT44_ARRAY = 20,
    VT_OBJECT_ARRAY = 21,
};

using ObjectRef = utils::AutoRef<l3Object>;
using IntArray = std::vector<int32_t>;
using FloatArray = std::vector<float>;
using StringArray = std::vector<std::string>;
using Vec2Array = std::vector<vec2>;
using Vec3Array = std::vector<vec3>;
using Vec4Array = std::vector<vec4>;
using Mat22Array = std::vector<mat22>;
using Mat33Array = std::vector<mat33>;
using Mat44Array = std::vector<mat44>;
using ObjectArray = std::vector<ObjectRef>;

inline bool isScalarCode(int32_t code) { return code >= VT_INT && code <= VT_OBJECT; }
inline bool isArrayCode(int32_t code) { return code >= VT_INT_ARRAY && code <= VT_OBJECT_ARRAY; }
inline bool isValueCode(int32_t code) { return code >= VT_INT && code <= VT_OBJECT_ARRAY; }

// Element type of a scalar code.
template <int Code>
struct ElementOf;
template <> struct ElementOf<VT_INT> { using type = int32_t; };
template <> struct ElementOf<VT_FLOAT> { using type = float; };
template <> struct ElementOf<VT_STRING> { using type = std::string; };
template <> struct ElementOf<VT_VEC2> { using type = vec2; };
template <> struct ElementOf<VT_VEC3> { using type = vec3; };
template <> struct ElementOf<VT_VEC4> { using type = vec4; };
template <> struct ElementOf<VT_MAT22> { using type = mat22; };
template <> struct ElementOf<VT_MAT33> { using type = mat33; };
template <> struct ElementOf<VT_MAT44> { using type = mat44; };
template <> struct ElementOf<VT_OBJECT> { using type = ObjectRef; };

// Code of a stack representation type: a scalar element or a std::vector of
// one; 0 for a type that is no script value.
template <class T>
struct CodeOf : std::integral_constant<int32_t, 0> {};
template <> struct CodeOf<int32_t> : std::integral_constant<int32_t, VT_INT> {};
template <> struct CodeOf<float> : std::integral_constant<int32_t, VT_FLOAT> {};
template <> struct CodeOf<std::string> : std::integral_constant<int32_t, VT_STRING> {};
template <> struct CodeOf<vec2> : std::integral_constant<int32_t, VT_VEC2> {};
template <> struct CodeOf<vec3> : std::integral_constant<int32_t, VT_VEC3> {};
template <> struct CodeOf<vec4> : std::integral_constant<int32_t, VT_VEC4> {};
template <> struct CodeOf<mat22> : std::integral_constant<int32_t, VT_MAT22> {};
template <> struct CodeOf<mat33> : std::integral_constant<int32_t, VT_MAT33> {};
template <> struct CodeOf<mat44> : std::integral_constant<int32_t, VT_MAT44> {};
template <> struct CodeOf<ObjectRef> : std::integral_constant<int32_t, VT_OBJECT> {};
template <class E>
struct CodeOf<std::vector<E>>
    : std::integral_constant<int32_t, CodeOf<E>::value ? CodeOf<E>::value + VT_ARRAY_OFFSET : 0> {};

template <class T>
struct TypeTag {
    using type = T;
};

// Calls f(TypeTag<E>{}) with the element type E of a scalar code (2 to 11);
// returns fallback for any other code.
template <class F, class R>
R visitElementType(int32_t code, F&& f, R fallback) {
    switch (code) {
        case VT_INT: return f(TypeTag<int32_t>{});
        case VT_FLOAT: return f(TypeTag<float>{});
        case VT_STRING: return f(TypeTag<std::string>{});
        case VT_VEC2: return f(TypeTag<vec2>{});
        case VT_VEC3: return f(TypeTag<vec3>{});
        case VT_VEC4: return f(TypeTag<vec4>{});
        case VT_MAT22: return f(TypeTag<mat22>{});
        case VT_MAT33: return f(TypeTag<mat33>{});
        case VT_MAT44: return f(TypeTag<mat44>{});
        case VT_OBJECT: return f(TypeTag<ObjectRef>{});
        default: return fallback;
    }
}

// The name signatures and accessors give a type: "int", "float", "string",
// "vec2" ... "mat44", "l3Object"; for an array code the element's name.
const char* valueTypeName(int32_t code);

// Element equality as Value compares: numbers exactly (0.0 equals -0.0),
// vectors and matrices component by component, objects by identity.
inline bool elementEquals(int32_t a, int32_t b) { return a == b; }
inline bool elementEquals(float a, float b) { return a == b; }
inline bool elementEquals(const std::string& a, const std::string& b) { return a == b; }
inline bool elementEquals(const ObjectRef& a, const ObjectRef& b) { return a.get() == b.get(); }
template <class T, class = decltype(FloatBlock<T>::count)>
bool elementEquals(const T& a, const T& b) {
    const float* x = floatsOf(a);
    const float* y = floatsOf(b);
    for (size_t i = 0; i < FloatBlock<T>::count; ++i)
        if (!(x[i] == y[i])) return false;
    return true;
}

// The kernel's variant: a type code and an owned payload (a std::vector of
// the element type: one element for a scalar code, any number for an array
// code, none for 0 and 1).
class Value {
public:
    Value() = default;
    explicit Value(int32_t v) { init(VT_INT, v); }
    explicit Value(float v) { init(VT_FLOAT, v); }
    explicit Value(const std::string& v) { init(VT_STRING, v); }
    explicit Value(const char* v) { init(VT_STRING, std::string(v ? v : "")); }
    explicit Value(const vec2& v) { init(VT_VEC2, v); }
    explicit Value(const vec3& v) { init(VT_VEC3, v); }
    explicit Value(const vec4& v) { init(VT_VEC4, v); }
    explicit Value(const mat22& v) { init(VT_MAT22, v); }
    explicit Value(const mat33& v) { init(VT_MAT33, v); }
    explicit Value(const mat44& v) { init(VT_MAT44, v); }
    explicit Value(const ObjectRef& v) { init(VT_OBJECT, v); }
    template <class E, std::enable_if_t<(CodeOf<E>::value > 0), int> = 0>
    explicit Value(const std::vector<E>& array) {
        type_ = CodeOf<E>::value + VT_ARRAY_OFFSET;
        payload_ = new std::vector<E>(array);
    }

    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    // Switches to another code with a fresh payload (one default element
    // for a scalar code, an empty array for an array code). The same code
    // keeps the payload; a code outside 0 to 21 makes the value empty.
    void setType(int32_t code);
    int32_t getType() const { return type_; }

    // The address handed over on the argument stack: the element of a
    // scalar code, the array of an array code, null for 0 and 1.
    void* stackAddress();

    // Typed access; null unless T is the code's element type (scalar codes)
    // or its std::vector (array codes).
    template <class T>
    T* get() {
        constexpr int32_t code = CodeOf<T>::value;
        if (code == 0 || !payload_) return nullptr;
        if constexpr (isArrayType<T>::value) {
            return type_ == code ? static_cast<T*>(payload_) : nullptr;
        } else {
            return type_ == code ? static_cast<std::vector<T>*>(payload_)->data() : nullptr;
        }
    }
    template <class T>
    const T* get() const {
        return const_cast<Value*>(this)->get<T>();
    }

    bool equals(const Value& other) const;
    bool notEquals(const Value& other) const { return !equals(other); }

private:
    template <class T>
    struct isArrayType : std::false_type {};
    template <class E>
    struct isArrayType<std::vector<E>> : std::true_type {};

    template <class E>
    void init(int32_t code, const E& element) {
        type_ = code;
        payload_ = new std::vector<E>(1, element);
    }
    void freePayload();

    int32_t type_ = VT_EMPTY;
    void* payload_ = nullptr;
};

}  // namespace vexel::kernel
