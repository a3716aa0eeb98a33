/*
 * Draws a level's map with dots for the user, the click target and the way ahead, and turns clicks
 * on it into walking orders. The helpers in game::maps take a dot map as argument and keep no
 * dialog state, while CDlgMap holds the heading, the fade times, the last cell and the packed
 * mouse position. showLevel sets the picture on this dialog and on CDlgSamllMap; after that Update
 * moves the dots and fades the markers. A click is scaled from screen pixels to map cells, sent to
 * the world, and then marked on the map.
 */
#include "game/hud/DlgMap.h"

#include <cmath>
#include <cstdlib>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/MapView.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/popups/Prompt.h"
#include "engine/gui/widgets/Window.h"
#include "engine/scene/config/Config.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/world/Game.h"
#include "kernel/bindings/ScriptEventMgr.h"

using namespace vexel::engine;

namespace game::maps {

namespace {
constexpr int32_t kTrailDotSize = 8;
constexpr int32_t kRebuildCells = 6;
constexpr float kTrailPixels = 10.0f;
}  // namespace

// Null while there is no view or no game in it, so callers have to test the result.
CGame* world() {
    MyView* view = peekTheView();
    return view != nullptr ? view->peekGame() : nullptr;
}

CClientCharBase* worldUserChar() {
    CGame* game = world();
    return game != nullptr ? static_cast<CClientCharBase*>(game->GetUser()) : nullptr;
}

// Rebuilds the whole trail instead of moving dots. The trail's count and last cell describe the
// dots on one map, so each map needs a Trail of its own.
void Trail::update(GUI_dotmap* map, const CClientCharBase* user, bool force) {
    if (map == nullptr || user == nullptr) return;
    const int32_t px = user->GetGridX(), pz = user->GetGridZ();
    // Unless forced, nothing happens until the user is kRebuildCells away from the last rebuild on
    // one axis: from (100, 100), a move to (105, 104) keeps the trail and (106, 100) renews it.
    if (!force && std::abs(px - cellX) < kRebuildCells && std::abs(pz - cellZ) < kRebuildCells) return;
    // Ids count down from kFirstTrailDot, so count must still hold the old number here; resetting
    // it first would leave the old dots on the map.
    for (int32_t i = 0; i < count; ++i) map->removeDot(kFirstTrailDot - i);
    count = 0;
    cellX = px;
    cellZ = pz;
    const int32_t width = map->getRect().w;
    // Guards the division below. The old dots are already gone, so a map without width shows no
    // trail.
    if (width <= 0) return;
    // The gap is fixed in pixels and converted to cells: a view of 400 cells drawn 200 pixels wide
    // gives 400 * 10 / 200 = 20 cells between dots.
    const float spacing = static_cast<float>(map->getViewWidth()) * kTrailPixels / static_cast<float>(width);
    auto add = [&](int32_t x, int32_t z) {
        map->addDot(kFirstTrailDot - count, x, z, kTrailDotSize, kTrailDotSize, "path_hint", "");
        ++count;
    };
    auto segment = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
        const float dx = static_cast<float>(c - a), dz = static_cast<float>(d - b);
        const float length = std::sqrt(dx * dx + dz * dz);
        const float major = std::max(std::fabs(dx), std::fabs(dz));
        // Two equal cells give length 0, which must not divide, and a step of 0 would never end
        // the loop.
        if (length > 0.0f && spacing > 0.0f) {
            // The loop runs along the longer axis, so the gap is scaled down to its share of the
            // slope. For a line of (30, 40) and a gap of 20, the length is 50 and the step 20 * 40
            // / 50 = 16. That places dots at (0, 0), (12, 16) and (24, 32), each 20 cells apart,
            // and the end (30, 40) follows.
            const float step = spacing * major / length;
            for (float along = 0.0f; along < major; along += step) {
                const float t = along / major;
                add(static_cast<int32_t>(std::floor(static_cast<float>(a) + dx * t + 0.5f)),
                    static_cast<int32_t>(std::floor(static_cast<float>(b) + dz * t + 0.5f)));
            }
        }
        // The end is added by itself because the loop stops before it. Where two segments meet,
        // the cell therefore gets two dots with different ids.
        add(c, d);
    };
    const int32_t tx = user->getTargetGridX(), tz = user->getTargetGridZ();
    // The first piece goes from the user to the cell being walked to; the stored path follows. It
    // is left out when the user already stands there.
    if (tx != px || tz != pz) segment(px, pz, tx, tz);
    const std::vector<GridCell>& path = user->getPath();
    // Written as i + 1 < size because size() - 1 would wrap to a huge number on an empty path. The
    // y of a path cell is the grid's z.
    for (size_t i = 0; i + 1 < path.size(); ++i) segment(path[i].x, path[i].y, path[i + 1].x, path[i + 1].y);
}

void fadeMarker(GUI_dotmap* map, int32_t id, float t) {
    if (map == nullptr) return;
    GUI_dot* dot = map->getDot(id);
    if (dot == nullptr) return;
    // A finished marker is removed, and later calls return at the getDot test above until it is
    // added again.
    if (t >= 1.0f) {
        map->removeDot(id);
        return;
    }
    // The marker grows from 1 to 3 times its size while it turns transparent: at t 0.5 the scale
    // is 2 and the alpha 127.
    dot->setScale(1.0f + 2.0f * t);
    const int32_t alpha = static_cast<int32_t>((1.0f - t) * 255.0f);
    dot->setColor(255, 255, 255, alpha);
}

void followMouse(GUI_dotmap* map, int32_t x, int32_t y, int32_t& mousePos) {
    if (map == nullptr || !CDlgPrompt::IsCreated()) return;
    CDlgPrompt* prompt = CDlgPrompt::GetInstance();
    // Only a prompt that already belongs to this map follows the mouse; otherwise moving over the
    // map would take over another control's prompt.
    if (prompt->getTarget() != map) return;
    // x goes in the low 16 bits and y in the high ones: (300, 200) becomes 200 * 65536 + 300 =
    // 13107500. dotMapPrompt takes it apart again.
    mousePos = x + (y << 16);
    prompt->ShowWidgetPrompt(map, 0.0f);
}

// A dot on the map shows its own text, and the map itself shows the cell under the mouse. False
// means the prompt was left untouched, so the caller can keep what it had.
bool dotMapPrompt(GUI_dotmap* map, Widget* widget, GUIPrompt& prompt, int32_t mousePos, int32_t originX,
                  int32_t originY, int32_t spanX, int32_t spanY) {
    if (map == nullptr || widget == nullptr) return false;
    if (widget->getParent() == map && dynamic_cast<GUI_dot*>(widget) != nullptr) {
        const std::string text = widget->getPrompt();
        if (text.empty()) return false;
        prompt.clear();
        prompt._Rect = widget->getScreenRect();
        prompt.addLine(text.c_str());
        return true;
    }
    if (widget != map) return false;
    const GuiRect screen = map->getScreenRect();
    if (screen.w <= 0 || screen.h <= 0) return false;
    const int32_t mx = mousePos & 0xffff, my = (mousePos >> 16) & 0xffff;
    prompt.clear();
    // Scales the pixel offset to cells: with origin 0, a span of 800 cells and a map 400 pixels
    // wide at screen x 100, a mouse at x 300 reads 200 * 800 / 400 = 400.
    GUIPrompt::AddLineW(prompt, u"%d,%d", originX + (mx - screen.x) * spanX / screen.w,
                        originY + (my - screen.y) * spanY / screen.h);
    // A one-pixel rectangle at the mouse places the prompt beside the pointer and not beside the
    // whole map.
    prompt._Rect = GuiRect{mx, my, 1, 1};
    return true;
}

}  // namespace game::maps

namespace {

using namespace game::maps;
constexpr int32_t kEventMouseLeave = 2;
constexpr int32_t kEventMouseClick = 3;
constexpr int32_t kMarkerSize = 16;
constexpr int32_t kOtherDotSize = 9;
constexpr int32_t kClickSearch = 800;
constexpr int32_t kScriptEventClickMoving = 23;

bool isDotOf(const Widget* widget, const GUI_dotmap* map) {
    return widget != nullptr && map != nullptr && widget->getParent() == map &&
           dynamic_cast<const GUI_dot*>(widget) != nullptr;
}

}  // namespace

GuiRect& CDlgMap::layoutRect() {
    static GuiRect rect{0, 0, 0, 0};
    return rect;
}

bool CDlgMap::Create(bool show, bool modal) {
    return CDlgBase::Create((Config::getInstance().guiFolder + "map.xml").c_str(), show, modal, false);
}

void CDlgMap::onInitDlg() {
    m_pWindow = dynamic_cast<GUI_window*>(GetDlgCtrl("map.window"));
    m_pName = dynamic_cast<GUI_label*>(GetDlgCtrl("map.label.name"));
    m_pCoordinate = dynamic_cast<GUI_label*>(GetDlgCtrl("map.label.coordinate"));
    m_pMouseRect = dynamic_cast<GUI_label*>(GetDlgCtrl("map.label.mouserect0"));
    m_pMouse = dynamic_cast<GUI_label*>(GetDlgCtrl("map.label.mouse0"));
    m_pDotMap = dynamic_cast<GUI_dotmap*>(GetDlgCtrl("map.dotmap.map"));
    if (m_pWindow != nullptr) m_pWindow->setCanBringToTop(false);
    if (m_pDotMap != nullptr) {
        m_pDotMap->setCanBringToTop(false);
        // Kept before any level is set, because SetLevelMap changes the control's rectangle.
        // Fitting each level into the previous level's result would make the map shrink from level
        // to level.
        layoutRect() = m_pDotMap->getRect();
    }
    for (GUI_label* label : {m_pMouseRect, m_pMouse}) {
        if (label == nullptr) continue;
        label->setEnable(true);
        label->setShow(false);
    }
}

void CDlgMap::SetLevelMap(const char* name, const char* picture, int32_t width, int32_t height) {
    // The name is set even when the size is refused below.
    if (m_pName != nullptr) m_pName->setText(name != nullptr ? name : "");
    if (m_pDotMap == nullptr || width <= 0 || height <= 0) return;
    m_pDotMap->setMap(picture, width, height);
    // The view covers the whole level, which is why ProcessMsg and createPromptInfo can scale with
    // the full map size and no origin.
    m_pDotMap->setView(width / 2, height / 2, width, height);
    // The level keeps its aspect inside the layout rectangle, centred: the
    // full height when the level is relatively taller than the rectangle,
    // else the full width.
    const GuiRect& r = layoutRect();
    int32_t w = r.w, h = r.h;
    // In a 600x400 rectangle a 500x1000 level compares 200000 < 600000 and becomes 200x400, moved
    // right by 200. A 1000x500 level fails the test and becomes 600x300, moved down by 150 / 3 =
    // 50. The 64-bit products keep the comparison from overflowing.
    if (static_cast<int64_t>(width) * r.h < static_cast<int64_t>(height) * r.w)
        w = width * r.h / height;
    else
        h = height * r.w / width;
    m_pDotMap->setRect((r.w - w) / 2 + r.x, (r.h - h) / 2 + r.y, w, h);
    m_pDotMap->relayout();
}

void CDlgMap::AddUserDot() {
    if (m_pDotMap == nullptr) return;
    // Removed first, so that repeated calls do not pile up user dots.
    m_pDotMap->removeDot(kUserDot);
    CClientCharBase* user = worldUserChar();
    if (user == nullptr) return;
    // A character of the user type gets the rotating marker under kUserDot; any other type gets a
    // smaller dot under its own id, without a heading.
    if (user->GetCharType() == CHARTYPE_USER) {
        GUI_dot* dot = m_pDotMap->addDot(kUserDot, user->GetGridX(), user->GetGridZ(), kMarkerSize, kMarkerSize,
                                         "user_r", user->getName().c_str());
        if (dot != nullptr) dot->setRotation(m_fHeading);
    } else {
        m_pDotMap->addDot(static_cast<int32_t>(user->MPID().Key), user->GetGridX(), user->GetGridZ(), kOtherDotSize,
                          kOtherDotSize, "npc_bank", user->getName().c_str());
    }
}

void CDlgMap::Update(float seconds) {
    // The fade times run on while the map is hidden, so a click marker whose time ran out
    // meanwhile is removed at the first update after showing.
    m_fFadeUser += seconds;
    m_fFadeClick += seconds;
    if (!CDlgBase::IsShow() || m_pDotMap == nullptr) return;
    fadeMarker(m_pDotMap, kUserMarker, m_fFadeUser);
    fadeMarker(m_pDotMap, kClickMarker, m_fFadeClick);
    if (m_pDotMap->getDot(kUserDot) == nullptr) AddUserDot();
    CClientCharBase* user = worldUserChar();
    // Positions and the coordinate text are only touched when the cell has changed.
    if (user != nullptr && (user->GetGridX() != m_nLastX || user->GetGridZ() != m_nLastZ)) {
        m_nLastX = user->GetGridX();
        m_nLastZ = user->GetGridZ();
        m_pDotMap->setDotPos(kUserDot, m_nLastX, m_nLastZ);
        m_pDotMap->setDotPos(kUserMarker, m_nLastX, m_nLastZ);
        if (m_pCoordinate != nullptr) m_pCoordinate->setCaption("(x:%d y:%d)", m_nLastX, m_nLastZ);
    }
    // Set on every update because SetUserDirection only stores the angle and does not touch the
    // dot.
    if (GUI_dot* dot = m_pDotMap->getDot(kUserDot)) dot->setRotation(m_fHeading);
    UpdatePath(false);
}

void CDlgMap::SetUserDirection(float dx, float dz) {
    // A nearly vertical direction is answered first, as the division below would fail or explode
    // for dx near 0.
    if (std::fabs(dx) < kHeadingEpsilon) {
        m_fHeading = dz > 0.0f ? -1.571f : 1.571f;
        return;
    }
    m_fHeading = std::atan(-dz / dx);
    // atan only covers the right half, so a direction to the left gets half a turn more: (-1, 1)
    // gives 0.785 + 3.14159, about 3.927. Either sign of the half turn points the same way, as the
    // two differ by a full turn. dz is negated because the map's angles run against the grid's z.
    if (dx < 0.0f) m_fHeading += dz < 0.0f ? -3.14159f : 3.14159f;
}

void CDlgMap::SetMousePos(int32_t x, int32_t y) { followMouse(m_pDotMap, x, y, m_nMousePos); }

void CDlgMap::AddTargetMarker(int32_t x, int32_t y) {
    if (m_pDotMap == nullptr) return;
    // Removing the old marker and setting the fade time to 0 lets a second click start over at
    // full size and opacity.
    m_pDotMap->removeDot(kClickMarker);
    if (GUI_dot* dot = m_pDotMap->addDot(kClickMarker, x, y, kMarkerSize, kMarkerSize, "userhint", ""))
        dot->setScale(1.0f);
    m_fFadeClick = 0.0f;
}

void CDlgMap::SetClickMoving(bool moving, int32_t data, bool post) {
    m_bClickMoving = moving ? 1 : 0;
    if (post) vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kScriptEventClickMoving, moving ? 1 : 0, data);
}

void CDlgMap::UpdatePath(bool force) { m_Trail.update(m_pDotMap, worldUserChar(), force); }

void CDlgMap::Show(bool show, bool playSound) {
    if (show && m_pDotMap != nullptr) {
        CGame* game = world();
        if (game != nullptr) game->refreshMapNpcIcons(m_pDotMap);
        CClientCharBase* user = worldUserChar();
        // A marker still fading from an earlier showing is reused; its scale and fade time are
        // reset below either way.
        if (m_pDotMap->getDot(kUserMarker) == nullptr && user != nullptr)
            m_pDotMap->addDot(kUserMarker, user->GetGridX(), user->GetGridZ(), kMarkerSize, kMarkerSize, "userhint",
                              "");
        if (GUI_dot* marker = m_pDotMap->getDot(kUserMarker)) marker->setScale(1.0f);
        m_fFadeUser = 0.0f;
        // Forced, since the trail was not followed while hidden and the user may have moved fewer
        // cells than a rebuild asks for.
        UpdatePath(true);
        if (CDlgSamllMap::IsCreated()) CDlgSamllMap::GetInstance()->UpdatePath(true);
    }
    CDlgBase::Show(show, playSound);
}

int32_t CDlgMap::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    if (event.Type == kEventMouseLeave && isDotOf(sender, m_pDotMap)) {
        CDlgPrompt::HidePrompt();
        return kDlgHandled;
    }
    if (event.Type != kEventMouseClick || sender == nullptr) return kDlgNotHandled;
    if (_pWindow && sender == _pWindow->getCloseButton()) {
        Show(false, true);
        return kDlgHandled;
    }
    // Only clicks on the map's own surface go further; a dot is a sender of its own and is not
    // handled here.
    if (sender != m_pDotMap) return kDlgNotHandled;
    const GuiRect screen = m_pDotMap->getScreenRect();
    if (screen.w <= 0 || screen.h <= 0) return kDlgHandled;
    const int32_t px = event.Data2 & 0xffff, py = (event.Data2 >> 16) & 0xffff;
    // On a map 500 pixels wide at screen x 100 that shows 1000 cells, a click at pixel 350 gives
    // 250 * 1000 / 500 = cell 500.
    const int32_t x = (px - screen.x) * m_pDotMap->getMapWidth() / screen.w;
    const int32_t y = (py - screen.y) * m_pDotMap->getMapHeight() / screen.h;
    // The order to walk comes before the forced trail updates below, which read the user's target
    // and path.
    if (CGame* game = world()) game->MoveTo(x, y, 0, kClickSearch, true);
    SetClickMoving(true, 0, true);
    m_nTargetX = x;
    m_nTargetZ = y;
    AddTargetMarker(x, y);
    UpdatePath(true);
    if (CDlgSamllMap::IsCreated()) CDlgSamllMap::GetInstance()->UpdatePath(true);
    return kDlgHandled;
}

bool CDlgMap::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    // The base class fills the prompt first; when dotMapPrompt has something to show it clears
    // that and writes its own, else the base result stands.
    const bool base = CDlgBase::createPromptInfo(widget, prompt);
    if (m_pDotMap == nullptr) return base;
    return dotMapPrompt(m_pDotMap, widget, prompt, m_nMousePos, 0, 0, m_pDotMap->getMapWidth(),
                        m_pDotMap->getMapHeight()) ||
           base;
}

void CDlgMap::hideIfCreated() {
    if (IsCreated()) GetInstance()->Show(false, false);
}

// The script event goes out even when the dialog was never created, with the same number and
// values that SetClickMoving would post.
void CDlgMap::clearClickMoving(bool notify) {
    if (IsCreated())
        GetInstance()->SetClickMoving(false, 0, notify);
    else if (notify)
        vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kScriptEventClickMoving, 0, 0);
}

bool CDlgMap::isShownInWorld() { return IsCreated() && GetInstance()->CDlgBase::IsShow(); }

namespace game::maps {

void showLevel(const char* picture, const char* name, int32_t width, int32_t height) {
    CDlgMap* area = CDlgMap::GetInstance();
    // Note the swapped order: this function takes the picture first, SetLevelMap the name. The
    // picture is set before the NPC dots are added to the map.
    area->SetLevelMap(name, picture, width, height);
    CDlgSamllMap::GetInstance()->SetLevelMap(name, picture, width, height);
    if (CGame* game = world()) game->addNpcToDotMap(area->getDotMap());
}

void refreshNpcDots() {
    if (CGame* game = world()) game->RefreshNPCMapDots(nullptr);
}

// Marks the cell on both maps, each of which fades its marker by itself.
void markUserHint(int32_t gridX, int32_t gridZ) {
    CDlgMap::GetInstance()->AddTargetMarker(gridX, gridZ);
    CDlgSamllMap::GetInstance()->AddTargetMarker(gridX, gridZ);
}

}  // namespace game::maps
