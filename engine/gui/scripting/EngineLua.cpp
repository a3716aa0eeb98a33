/*
 * Binds the engine's classes and functions into the Lua host's state and then runs the engine's
 * start script. The work is split into steps held as function pointers in one shared table, which
 * registerEngineLua walks once in a fixed order. The kernel step takes no state and goes first;
 * the state is then fetched from the Lua manager and handed to the binding steps. A step that is
 * wrapped or replaced must be in the table before that first run.
 */
#include "engine/gui/scripting/EngineLua.h"

#include "engine/animation/CharacterPlayer.h"
#include "engine/animation/Ncharsimple.h"
#include "engine/animation/Nkeyframe.h"
#include "engine/animation/Nluamodel.h"
#include "engine/gui/popups/PopMenu.h"
#include "engine/gui/scripting/DlgLua.h"
#include "engine/gui/scripting/GUIWidgetLua.h"
#include "engine/nodes/billboards/CameraNodeClasses.h"
#include "engine/nodes/effects/EffectNodeClasses.h"
#include "engine/nodes/soup/SoupNodeClasses.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/level/Nlevelconfig.h"
#include "engine/scene/skins/Skin2.h"
#include "engine/scene/view/View.h"
#include "kernel/luahost/LuaManager.h"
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

// The node classes of every library: the scene core's first, since the
// others name its classes as their bases; then the later libraries' node
// and character classes with their "AutorefObject2" casts.
void registerAllNodeLua(lua_State* L) {
    registerNodeLua(L);
    registerLevelConfigLua(L);
    registerCameraNodeLua(L);
    registerSoupNodeLua(L);
    registerEffectNodeLua(L);
    Nkeyframe::registerLua(L);
    Nluamodel::registerLua(L);
    Ncharsimple::registerLua(L);
    CharacterPlayer::registerLua(L);
}

bool runEntryScript(const char* path) { return kernel::LuaUtil::DoFile(path); }

}  // namespace

EngineLuaSteps& engineLuaSteps() {
    // Built on the first call and shared afterwards. The entries are positional, so their order
    // must match the fields of EngineLuaSteps.
    static EngineLuaSteps steps{&kernel::registerKernelLua,
                                &registerAllNodeLua,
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
    // Set before the steps run, so a call made from inside a step, or after a step that threw,
    // returns at once.
    registered = true;
    const EngineLuaSteps& steps = engineLuaSteps();
    if (steps.kernel) steps.kernel();
    lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
    for (void (*step)(lua_State*) : {steps.nodes, steps.materials, steps.sceneEffects, steps.widgets, steps.dialogs,
                                     steps.popMenu, steps.view, steps.skin2Config})
        if (step) step(L);
    // The script's result is dropped: a start script that fails is not run again.
    if (steps.runScript) steps.runScript(kEngineEntryScript);
}

}  // namespace vexel::engine
