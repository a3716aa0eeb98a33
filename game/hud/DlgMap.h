#pragma once
// CDlgMap: the area map. It shows the whole level as a picture on its dot
// map ("map.dotmap.map") with the player's dot and heading, a fading marker
// at the player's place and at the last click, the remaining path as a
// trail of small dots, and the NPCs of the map. A click walks the player to
// the clicked cell. The level's picture keeps its aspect inside the layout
// rectangle of the dot map.
//
// Coordinates on the dot map are level grid cells. Reserved dot ids: 0 the
// player, -1 the marker at the player, -2 the click marker, -10, -11, ...
// the trail. Main thread only.
#include <cstdint>
#include <string>

#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/widgets/Widget.h"

namespace vexel::engine {
class GUI_dotmap;
class GUI_dot;
class GUI_label;
class GUI_window;
class Widget;
}  // namespace vexel::engine
class CClientCharBase;
class CGame;
struct lua_State;

namespace game::maps {
// The world while there is one (the maps never make it), and its user.
CGame* world();
CClientCharBase* worldUserChar();
constexpr int32_t kUserDot = 0;
constexpr int32_t kUserMarker = -1;
constexpr int32_t kClickMarker = -2;
constexpr int32_t kFirstTrailDot = -10;
constexpr float kHeadingEpsilon = 1e-7f;

// The trail of both maps: the dots F, F - 1, ... along the player's path,
// rebuilt when forced or once the player is 6 or more cells (on an axis)
// from the cell it was last built at.
struct Trail {
    int32_t count = 0;
    int32_t cellX = 0;
    int32_t cellZ = 0;
    void update(vexel::engine::GUI_dotmap* map, const CClientCharBase* user, bool force);
};

// A marker's fade at t seconds: scale 1 + 2t and alpha (1 - t) x 255; gone
// at t >= 1.
void fadeMarker(vexel::engine::GUI_dotmap* map, int32_t id, float t);
// While the prompt box shows the map's own prompt: stores the mouse
// position as x + (y << 16) and has the prompt built again.
void followMouse(vexel::engine::GUI_dotmap* map, int32_t x, int32_t y, int32_t& mousePos);
// The prompt over one of a map's dots (its text at its screen rectangle)
// or over the map itself: the cell under the stored mouse position
// (x + (y << 16)), origin + (mouse - corner) x span / size per axis, at a
// 1 x 1 rectangle there. False when the widget is neither.
bool dotMapPrompt(vexel::engine::GUI_dotmap* map, vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt,
                  int32_t mousePos, int32_t originX, int32_t originY, int32_t spanX, int32_t spanY);

// A loaded level on both maps (picture, name, grid size), the world's NPCs
// marked on the area map.
void showLevel(const char* picture, const char* name, int32_t width, int32_t height);
// The NPC marks of both maps built again from the world's NPCs; nothing
// outside the world.
void refreshNpcDots();
// The "userhint" marker of both maps at a grid cell (a chat link's player).
void markUserHint(int32_t gridX, int32_t gridZ);
}  // namespace game::maps

class CDlgMap : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgMap)

public:
    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void Show(bool show, bool playSound = true) override;
    void onInitDlg() override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    void SetLevelMap(const char* name, const char* picture, int32_t width, int32_t height);
    void Update(float seconds);
    void SetUserDirection(float dx, float dz);
    void SetMousePos(int32_t x, int32_t y);
    void AddTargetMarker(int32_t x, int32_t y);
    void SetClickMoving(bool moving, int32_t data, bool post);
    void UpdatePath(bool force);
    void AddUserDot();

    vexel::engine::GUI_dotmap* getDotMap() const { return m_pDotMap; }
    float getHeading() const { return m_fHeading; }
    bool isClickMoving() const { return m_bClickMoving != 0; }
    // Hidden when it was made (the loading screen covers it).
    static void hideIfCreated();
    // The auto-walk mark cleared (the world's own moves and stops); notify
    // tells the scripts as SetClickMoving does, made or not.
    static void clearClickMoving(bool notify);
    // The world's shortcut: shown and not only made.
    static bool isShownInWorld();
    // The layout rectangle of the dot map, taken by the first onInitDlg.
    static vexel::engine::GuiRect& layoutRect();

    vexel::engine::GUI_window* m_pWindow = nullptr;
    vexel::engine::GUI_label* m_pName = nullptr;
    vexel::engine::GUI_label* m_pCoordinate = nullptr;
    vexel::engine::GUI_label* m_pMouseRect = nullptr;
    vexel::engine::GUI_label* m_pMouse = nullptr;
    int32_t m_nLastX = -1;
    int32_t m_nLastZ = -1;
    int32_t m_nViewBaseWidth = 64;
    int32_t m_nViewBaseHeight = 48;
    float m_fScale = 1.0f;
    game::maps::Trail m_Trail;
    vexel::engine::GUI_dotmap* m_pDotMap = nullptr;
    float m_fHeading = 0.0f;
    float m_fFadeUser = 0.0f;
    float m_fFadeClick = 0.0f;
    uint8_t m_bClickMoving = 0;
    int32_t m_nTargetX = 0;
    int32_t m_nTargetZ = 0;
    int32_t m_nMousePos = 0;
};

class CDlgSamllMap : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgSamllMap)

public:
    static constexpr uint32_t kMallPressMs = 2000;
    static constexpr float kZoomInStep = 1.25f, kZoomOutStep = 0.8f;
    static constexpr float kMaxScale = 1.953125f, kMinScale = 0.64f;

    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void onInitDlg() override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    void SetLevelMap(const char* name, const char* picture, int32_t width, int32_t height);
    void Update(float seconds);
    void SetUserDirection(float angle);
    void SetMousePos(int32_t x, int32_t y);
    void AddTargetMarker(int32_t x, int32_t y);
    void UpdatePath(bool force);
    void AddCharDot(CClientCharBase* character);
    void RemoveCharDot(CClientCharBase* character);
    void ClearDots();
    // On entering the world: no dots but the user's, no centre yet. Nothing
    // before the map is made.
    static void resetForEntry();
    // The world's characters come and go on the map once it is made; a
    // map made later adds the user itself.
    static void addCharDotIfCreated(CClientCharBase* character);
    static void removeCharDotIfCreated(CClientCharBase* character);
    static void clearDotsIfCreated();
    void SetNpcFilter(int32_t type);
    void ApplyNpcFilter();
    // The filter step of "smallmap.btn.npcchange".
    void NextNpcFilter();
    void ZoomIn();
    void ZoomOut();
    // The item-mall button: refused within kMallPressMs of the last accepted
    // press (unsigned difference of the wrapping tick count).
    void OnItemMallButton();
    // The visible cell rectangle (left, top, right, bottom).
    void GetSmallMapRect(int32_t out[4]) const;

    vexel::engine::GUI_dotmap* getDotMap() const { return m_pDotMap; }
    int32_t getNpcFilter() const { return m_nNpcFilter; }
    float getScale() const { return m_fScale; }

    // The tick count of the last accepted item-mall press; none before the
    // first.
    static inline uint32_t s_dwLastMallPress = 0;
    static inline bool s_bMallPressed = false;

    vexel::engine::GUI_dotmap* m_pDotMap = nullptr;
    vexel::engine::Widget* m_pItemMall = nullptr;
    vexel::engine::GUI_label* m_pNpcType = nullptr;
    vexel::engine::Widget* m_pNpcChange = nullptr;
    vexel::engine::Widget* m_pMapButton = nullptr;
    vexel::engine::Widget* m_pZoomIn = nullptr;
    vexel::engine::Widget* m_pZoomOut = nullptr;
    vexel::engine::Widget* m_pShrink = nullptr;
    vexel::engine::Widget* m_pShrink2 = nullptr;
    vexel::engine::GUI_label* m_pMapName = nullptr;
    vexel::engine::GUI_label* m_pCoord = nullptr;
    vexel::engine::Widget* m_pShrinkWindow = nullptr;
    vexel::engine::GUI_label* m_pGrid = nullptr;
    vexel::engine::Widget* m_pCover = nullptr;
    int32_t m_nCenterX = -1;
    int32_t m_nCenterZ = -1;
    int32_t m_nViewBaseWidth = 64;
    int32_t m_nViewBaseHeight = 64;
    float m_fScale = 1.0f;
    int32_t m_nNpcFilter = 0;
    float m_fFadeClick = 0.0f;
    game::maps::Trail m_Trail;
    int32_t m_nMousePos = 0;
};

// The Lua face of the maps: the globals "getDlgMap" and "getDlgSmallMap"
// (registerMapFunctionsLua) and the classes "CDlgMap" (AddMapDot, DelMapDot;
// registerAreaMapLua) and "CDlgSmallMap" (AddSmallMapDot, DelSmallMapDot,
// ShowDot, SetDotPosition, GetSmallMapRect; registerSmallMap in
// lua/ClientLua.h), each run at its own step of the game's registration.
void registerAreaMapLua(lua_State* L);
void registerMapFunctionsLua(lua_State* L);

// Installs the maps' rows in the game's run-time tables (the world's
// per-frame steps of both maps).
bool installMapRows();

// The string key of the profession a gathering NPC kind (101..107) needs
// ("PROFESSION_NAME_NORMAL" for other kinds), and whether the user has it.
const char* resourceProfessionKey(int32_t npcKind);
bool userHasResourceProfession(int32_t npcKind);
