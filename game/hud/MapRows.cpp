// The maps' Lua face and their rows in the game's run-time tables (the
// world's per-frame steps of both maps).
#include "library/luabind/luabind.h"

#include "engine/gui/controls/MapView.h"
#include "engine/gui/scripting/GUIWidgetLua.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/hud/DlgMap.h"
#include "game/lua/ClientLua.h"
#include "game/world/Game.h"

using namespace vexel::engine;

namespace {

// Scripts hold the maps by these empty handles, which find the singleton
// on every call: a script never keeps a dialog pointer.
struct AreaMapScript {};
// Empty like the other handle, but a type of its own, so that luabind can bind the two maps as
// separate classes with their own methods.
struct SmallMapScript {};

// The dot map may be null; addDot, delDot and the small map's functions test for that before use.
GUI_dotmap* areaDots() { return CDlgMap::GetInstance()->getDotMap(); }
GUI_dotmap* smallDots() { return CDlgSamllMap::GetInstance()->getDotMap(); }

// Without a map the script gets an empty GUIWidget. Null style or text becomes "", so the map is
// never handed a null string.
GUIWidget addDot(GUI_dotmap* map, int id, int x, int y, int w, int h, const char* style, const char* text) {
    if (map == nullptr) return GUIWidget();
    return GUIWidget(map->addDot(id, x, y, w, h, style != nullptr ? style : "", text != nullptr ? text : ""));
}

bool delDot(GUI_dotmap* map, int id) { return map != nullptr && map->removeDot(id); }

// The unused first parameter is the script's handle: luabind passes the object first when a free
// function is bound as a method, so it must stay.
GUIWidget addMapDot(const AreaMapScript&, int id, int x, int y, int w, int h, const char* style, const char* text) {
    return addDot(areaDots(), id, x, y, w, h, style, text);
}
bool delMapDot(const AreaMapScript&, int id) { return delDot(areaDots(), id); }

GUIWidget addSmallMapDot(const SmallMapScript&, int id, int x, int y, int w, int h, const char* style,
                         const char* text) {
    return addDot(smallDots(), id, x, y, w, h, style, text);
}
bool delSmallMapDot(const SmallMapScript&, int id) { return delDot(smallDots(), id); }
// False when there is no map; otherwise the map's own answer for this id.
bool showDot(const SmallMapScript&, int id, bool show) {
    GUI_dotmap* map = smallDots();
    return map != nullptr && map->showDot(id, show);
}
bool setDotPosition(const SmallMapScript&, int id, int x, int y) {
    if (GUI_dotmap* map = smallDots()) map->setDotPos(id, x, y);
    return true;
}
// The binding gives one result per call: the four values come as the
// array {left, top, right, bottom}.
luabind::object smallMapRect(const SmallMapScript&, lua_State* L) {
    int32_t rect[4] = {};
    CDlgSamllMap::GetInstance()->GetSmallMapRect(rect);
    luabind::object out = luabind::newtable(L);
    // Lua arrays start at 1, so rect[0] goes to out[1] and rect[3] to out[4].
    for (int i = 0; i < 4; ++i) out[i + 1] = rect[i];
    return out;
}

AreaMapScript getDlgMap() { return {}; }
SmallMapScript getDlgSmallMap() { return {}; }

using game::maps::world;

}  // namespace

void registerAreaMapLua(lua_State* L) {
    using namespace luabind;
    // Scripts know the handle by the dialog's name. The class and method strings are what scripts
    // call, so renaming one breaks them even though the C++ still builds.
    module(L)[class_<AreaMapScript>("CDlgMap").def("AddMapDot", &addMapDot).def("DelMapDot", &delMapDot)];
}

void registerSmallMap(lua_State* L) {
    using namespace luabind;
    // The Lua name is spelled differently from the C++ class CDlgSamllMap; scripts depend on the
    // spelling given here.
    module(L)[class_<SmallMapScript>("CDlgSmallMap")
                  .def("AddSmallMapDot", &addSmallMapDot)
                  .def("DelSmallMapDot", &delSmallMapDot)
                  .def("GetSmallMapRect", &smallMapRect)
                  .def("SetDotPosition", &setDotPosition)
                  .def("ShowDot", &showDot)];
}

// The two functions return handles by value, which luabind can convert only if their classes are
// registered. Both class registrations must therefore have run before a script calls either
// function.
void registerMapFunctionsLua(lua_State* L) {
    using namespace luabind;
    // The inner parentheses make the comma join both definitions into one scope, as the brackets
    // take a single argument.
    module(L)[(def("getDlgMap", &getDlgMap), def("getDlgSmallMap", &getDlgSmallMap))];
}


bool installMapRows() {
    game::GameTables& tables = game::gameTables();
    tables.worldDialogSteps[game::kStepDlgMap] = [](float dt) {
        // The step may run in a frame when no map exists, so IsCreated is asked before GetInstance
        // is reached.
        if (CDlgMap::IsCreated()) CDlgMap::GetInstance()->Update(dt);
    };
    tables.worldDialogSteps[game::kStepDlgSamllMap] = [](float dt) {
        if (CDlgSamllMap::IsCreated()) CDlgSamllMap::GetInstance()->Update(dt);
    };
    return true;
}
