/*
 * Exposes the float curve to Lua and keeps a process-wide list of further binders that run after
 * it. Registration binds the curve, walks the list in order, then records the state; from then on
 * an added binder runs against that state immediately.
 */
#include "script/DynamicValueLua.h"

#include <vector>

#include "kernel/luahost/LuaManager.h"
#include "script/DynamicValue.h"

namespace vexel::kernel {

namespace {

using Curve = math::DynamicValue<float>;

struct Binders {
    std::vector<DynamicValueLuaBinder> list;
    bool started = false;
    lua_State* boundInto = nullptr;  // set once every binder has run
};

Binders& binders() {
    static Binders b;
    return b;
}

Curve& insertKey(Curve& curve, int32_t time, float value) { return curve.InsertKey(time, value); }
float curveValue(Curve& curve, int32_t time) { return curve.GetValue(time); }
int32_t keyCount(const Curve& curve) { return curve.GetKeyCount(); }

void bindCurve(lua_State* L) {
    luabind::module(L)[luabind::class_<Curve>("DynamicValue")
                           .def(luabind::constructor<>())
                           .def_readwrite("_nInterpType", &Curve::_nInterpType)
                           .def_readwrite("_nRepeatMode", &Curve::_nRepeatMode)
                           .def("InsertKey", &insertKey)
                           .def("ClearKey", &Curve::ClearKey)
                           .def("GetKeyCount", &keyCount)
                           .def("GetValue", &curveValue)];
}

}  // namespace

void addDynamicValueLuaBinder(DynamicValueLuaBinder binder) {
    if (binder == nullptr) return;
    Binders& b = binders();
    b.list.push_back(binder);
    // Still null during the registration walk, so a binder added by another binder is only
    // appended here and the walk runs it once, not twice.
    if (b.boundInto != nullptr) binder(b.boundInto);
}

void registerDynamicValueLua() {
    Binders& b = binders();
    if (b.started) return;
    lua_State* L = l3Kernel_GetLuaManager()->state();
    // Leaves started false, so a later call can try again.
    if (L == nullptr) return;
    // Set before binding, so a binder that calls back in here returns at once.
    b.started = true;
    bindCurve(L);
    // A binder may add another, which then runs in this walk.
    for (size_t i = 0; i < b.list.size(); ++i) b.list[i](L);
    b.boundInto = L;
}

}  // namespace vexel::kernel
