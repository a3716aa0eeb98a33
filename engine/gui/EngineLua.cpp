/*
 * Binds the engine's classes to Lua once per process and then runs the entry script. The work goes
 * through a table of function pointers handed out by mutable reference, so a step can be replaced
 * or set to null, which skips it, before registerEngineLua runs.
 */
#include "engine/gui/EngineLua.h"

#include "engine/gui/DlgLua.h"
#include "engine/gui/GUIWidgetLua.h"
#include "engine/gui/PopMenu.h"
#include "engine/scene/SEMgr.h"
#include "engine/scene/SceneClasses.h"
#include "engine/scene/Skin2.h"
#include "engine/scene/View.h"
#include "kernel/LuaManager.h"
#include "script/DynamicValueLua.h"
#include "vfs/KernelLua.h"
#include "vfs/LuaUtil.h"

namespace vexel::engine {

namespace {

// The material classes hand out curves and texture definitions: those
// bind first.
void registerMaterialsWithCurves(lua_State* L) {
    kernel::registerDynamicValueLua();
    registerMaterialLua(L);
}

bool runEntryScript(const char* path) { return kernel::LuaUtil::DoFile(path); }

}  // namespace

EngineLuaSteps& engineLuaSteps() {
    // Initialisers follow the field order of EngineLuaSteps. The eight between the first and last
    // share one signature, so swapping two would still compile.
    static EngineLuaSteps steps{&kernel::registerKernelLua,
                                &registerNodeLua,
                                &registerMaterialsWithCurves,
                                &registerSEMgrLua,
                                &registerGUIWidgetLua,
                                &registerDlgLua,
                                &registerPopMenuLua,
                                &registerViewLua,
                                &registerSkin2ConfigLua,
                                &runEntryScript};
    return steps;
}

void registerEngineLua() {
    static bool registered = false;
    if (registered) return;
    // Set before the steps run, so a nested call from a step or the entry script returns at once.
    registered = true;
    const EngineLuaSteps& steps = engineLuaSteps();
    if (steps.kernel) steps.kernel();
    lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
    for (void (*step)(lua_State*) : {steps.nodes, steps.materials, steps.sceneEffects, steps.widgets, steps.dialogs,
                                     steps.popMenu, steps.view, steps.skin2Config})
        if (step) step(L);
    // Comes last so the script finds the classes already bound; its result is not checked.
    if (steps.runScript) steps.runScript(kEngineEntryScript);
}

}  // namespace vexel::engine
