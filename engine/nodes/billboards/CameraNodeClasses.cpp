/*
 * Makes the camera-tied nodes known in two separate places: the engine class table, whose filling
 * is handed over during static initialisation, and a Lua state, which a caller has to supply
 * later.
 */
#include "engine/nodes/billboards/CameraNodeClasses.h"

#include "engine/nodes/billboards/CameraNodes.h"
#include "engine/nodes/billboards/Nbbimage.h"
#include "engine/nodes/billboards/Nskybox.h"
#include "engine/nodes/lights/Npointlight.h"
#include "engine/nodes/projection/Nprojection.h"
#include "engine/scene/files/EngineClasses.h"
#include "library/luabind/luabind.h"

namespace vexel::engine {

void fillCameraNodeEngineClasses() {
    // Nconstpos and Nhud3d add no attributes, so both rows share the plain transform's interface.
    auto* transform = Ntransform::Ntransform_ScriptInterface::instance();
    setEngineClass<Nbillboard>("Nbillboard", Nbillboard::Nbillboard_ScriptInterface::instance());
    setEngineClass<Nconstpos>("Nconstpos", transform);
    setEngineClass<Nhud3d>("Nhud3d", transform);
    setEngineClass<Nprojection>("Nprojection", Nprojection::Nprojection_ScriptInterface::instance());
    setEngineClass<Nskybox>("Nskybox", Nskybox::Nskybox_ScriptInterface::instance());
    setEngineClass<Nbbimage>("Nbbimage", Nbbimage::Nbbimage_ScriptInterface::instance());
    setEngineClass<Npointlight>("Npointlight", Npointlight::Npointlight_ScriptInterface::instance());
}

void registerCameraNodeLua(lua_State* L) {
    // Remembers the state registered last, so repeated calls with it do nothing; a null state is
    // ignored and leaves the memory unchanged.
    static lua_State* registeredInto = nullptr;
    if (!L || L == registeredInto) return;
    registeredInto = L;
    using luabind::class_;
    // Ntransform is named as the base, so luabind must already know that class in L for its
    // methods to be inherited.
    luabind::module(L)[(class_<Nbillboard, Ntransform>("VXNbillboard"), class_<Nconstpos, Ntransform>("VXNconstpos"))];
}

namespace {
const EngineClassFillAtLoad g_fillAtLoad(&fillCameraNodeEngineClasses);
}  // namespace

}  // namespace vexel::engine
