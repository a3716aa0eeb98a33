/*
 * Binds the matrix and vector types to Lua through small free functions that take the object as
 * their first argument and either return a value or change the object in place. Templates cover
 * the members the types share, and vectorClass builds the common part of a vector binding so that
 * registerMathLua can chain further methods onto it. Indexed access goes through checkedIndex,
 * whose exception stops a bad index before memory is touched.
 */
#include "kernel/bindings/MathLua.h"

#include <stdexcept>
#include <string>
#include <type_traits>

#include "kernel/luahost/LuaManager.h"
#include "kernel/math/BaseMatrix.h"

namespace vexel::kernel {

namespace {

using math::ivec3;
using math::ivec4;
using math::mat33;
using math::mat44;
using math::vec3;
using math::vec4;

// Scripts pass any number; one outside the value is refused before it can
// reach memory outside the object.
int checkedIndex(int index, int size) {
    if (index < 0 || index >= size) {
        throw std::out_of_range("index " + std::to_string(index) + " out of range 0.." + std::to_string(size - 1));
    }
    return index;
}

template <class V>
auto vectorGet(const V& v, int i) {
    return v.m[checkedIndex(i, V::kSize)];
}
// The value type follows the element type of V::m, so one template serves integer and float
// vectors without converting through a fixed type.
template <class V>
void vectorSet(V& v, int i, typename std::remove_reference_t<decltype(V::m[0])> value) {
    v.m[checkedIndex(i, V::kSize)] = value;
}

template <class M>
float matrixGet(const M& m, int i, int j) {
    // Elements lie column by column: in a 4x4 matrix, row 1 and column 2 give 1 + 4 * 2 = 9. Row
    // and column are checked separately because row 5 in column 0 would otherwise land on an
    // element of column 1.
    return m.m[checkedIndex(i, M::kRows) + M::kRows * checkedIndex(j, M::kCols)];
}
template <class M>
void matrixSet(M& m, int i, int j, float value) {
    m.m[checkedIndex(i, M::kRows) + M::kRows * checkedIndex(j, M::kCols)] = value;
}

template <class V>
void zero(V& v) {
    for (auto& e : v.m) e = 0;
}
template <class V>
void assign(V& v, const V& other) {
    v = other;
}

// The index is fixed at compile time by the binding, so it needs no run-time check.
template <class V, int I>
auto component(const V& v) {
    return v.m[I];
}
template <class V, int I>
void setComponent(V& v, typename std::remove_reference_t<decltype(V::m[0])> value) {
    v.m[I] = value;
}

void makeRotation44(mat44& m, float angle, float x, float y, float z) { m.MakeRotation(angle, x, y, z); }
void makeRotation33(mat33& m, float angle, float x, float y, float z) { m.MakeRotation(angle, x, y, z); }
void makeTranslation(mat44& m, float x, float y, float z) { m.MakeTranslation(x, y, z); }
void makeLookAt(mat44& m, float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ,
                float upX, float upY, float upZ) {
    m.MakeLookAt(eyeX, eyeY, eyeZ, centreX, centreY, centreZ, upX, upY, upZ);
}

float dot(const vec3& a, const vec3& b) { return a.dot3(b); }
void rotate(vec3& v, const vec3& axis, float angle) {
    mat33 r;
    r.MakeRotation(angle, axis.m[0], axis.m[1], axis.m[2]);
    // The matrix is complete before v is assigned, so axis may be the same object as v.
    v = r.transformVec3(v);
}
void mul(vec3& v, float s) { v.mulScalar3(s); }
void add(vec3& v, const vec3& other) { v.addInPlace3(other); }
void cross(vec3& v, const vec3& other) { v = vec3::Cross(v, other); }
float normalize(vec3& v) { return v.Normalize(); }

template <class V>
auto vectorClass(const char* name) {
    using T = std::remove_cv_t<std::remove_reference_t<decltype(V::m[0])>>;
    auto c = luabind::class_<V>(name);
    c.def(luabind::constructor<>())
        .def(luabind::constructor<const V&>())
        .def("get", &vectorGet<V>)
        .def("set", &vectorSet<V>)
        .def("Zero", &zero<V>)
        .def("Assign", &assign<V>)
        .property("x", &component<V, 0>, &setComponent<V, 0>)
        .property("y", &component<V, 1>, &setComponent<V, 1>)
        .property("z", &component<V, 2>, &setComponent<V, 2>);
    // Decided at compile time, since component<V, 3> would index past the end of a three-element
    // vector if it were instantiated for one.
    if constexpr (V::kSize == 4) {
        c.def(luabind::constructor<T, T, T, T>()).property("w", &component<V, 3>, &setComponent<V, 3>);
    } else {
        c.def(luabind::constructor<T, T, T>());
    }
    return c;
}

}  // namespace

void registerMathLua(lua_State* L) {
    if (L == nullptr) return;
    using luabind::class_;
    using luabind::constructor;
    // The inner parentheses let the comma join the classes into one argument, as operator[] takes
    // just one.
    luabind::module(L)[(
        class_<mat44>("Matrix44f")
            .def(constructor<>())
            .def(constructor<const mat44&>())
            .def("get", &matrixGet<mat44>)
            .def("set", &matrixSet<mat44>)
            .def("Zero", &zero<mat44>)
            .def("Assign", &assign<mat44>)
            .def("MakeRotation", &makeRotation44)
            .def("MakeTranslation", &makeTranslation)
            .def("MakeLookAt", &makeLookAt),
        class_<mat33>("Matrix33f")
            .def(constructor<>())
            .def(constructor<const mat33&>())
            .def("get", &matrixGet<mat33>)
            .def("set", &matrixSet<mat33>)
            .def("Zero", &zero<mat33>)
            .def("Assign", &assign<mat33>)
            .def("MakeRotation", &makeRotation33),
        vectorClass<vec4>("Vector4f"),
        vectorClass<vec3>("Vector3f")
            .def("Dot", &dot)
            .def("Rotate", &rotate)
            .def("Mul", &mul)
            .def("Add", &add)
            .def("Cross", &cross)
            .def("Normalize", &normalize),
        vectorClass<ivec4>("Vector4i"),
        vectorClass<ivec3>("Vector3i"))];
}

// A null state ends in the early return of the overload above.
void registerMathLua() { registerMathLua(l3Kernel_GetLuaManager()->state()); }

}  // namespace vexel::kernel
