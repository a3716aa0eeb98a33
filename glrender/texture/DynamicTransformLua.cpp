// The script classes of animated texture transforms: "DynamicVector" (four
// curves reached through "GetDynamicValue"), the steps "DynamicScale",
// "DynamicRotation" and "DynamicTranslation" (each a DynamicVector), and
// "DynamicTransform" with "AppendScale", "AppendTranslation" and
// "AppendRotation", each of which appends a copy of the step it is given.
#include "glrender/texture/DynamicTransform.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"
#include "script/DynamicValueLua.h"

namespace vexel::glrender {

namespace {

// Channel 0..3; nil for any other index (a script cannot reach past the
// four curves).
DynamicVector::Curve* getDynamicValue(DynamicVector& vector, int channel) { return vector.GetDynamicValue(channel); }

void appendScale(DynamicTransform& transform, const DynamicScale& step) { transform.AppendCopy(&step); }
void appendRotation(DynamicTransform& transform, const DynamicRotation& step) { transform.AppendCopy(&step); }
void appendTranslation(DynamicTransform& transform, const DynamicTranslation& step) { transform.AppendCopy(&step); }

void bindTransforms(lua_State* L) {
    using luabind::bases;
    using luabind::class_;
    using luabind::constructor;
    luabind::module(L)[(
        class_<DynamicVector>("DynamicVector").def(constructor<>()).def("GetDynamicValue", &getDynamicValue),
        class_<DynamicScale, bases<DynamicVector>>("DynamicScale").def(constructor<>()),
        class_<DynamicRotation, bases<DynamicVector>>("DynamicRotation").def(constructor<>()),
        class_<DynamicTranslation, bases<DynamicVector>>("DynamicTranslation").def(constructor<>()),
        class_<DynamicTransform>("DynamicTransform")
            .def(constructor<>())
            .def("AppendScale", &appendScale)
            .def("AppendRotation", &appendRotation)
            .def("AppendTranslation", &appendTranslation))];
}

}  // namespace

void RegisterDynamicTransformLua() {
    static bool added = false;
    if (added) return;
    added = true;
    kernel::addDynamicValueLuaBinder(&bindTransforms);
}

}  // namespace vexel::glrender
