// CDlgSamllMap: the always-shown corner map. It follows the player with a
// zoomable view of base x scale cells, shows the characters around as dots
// (NPCs filtered by kind and the user's professions), the click marker and
// the trail, and carries the buttons of the item mall, the area map, the
// NPC filter, zoom and shrinking.
#include <cstdlib>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/controls/MapView.h"
#include "engine/gui/popups/Prompt.h"
#include "engine/gui/widgets/Window.h"
#include "engine/scene/config/Config.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/app/Hints.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMap.h"
#include "game/hud/HudTime.h"
#include "game/world/Game.h"
#include "game/dialogs/items/ItemMall.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"

using namespace vexel::engine;
using namespace game::maps;

namespace {

constexpr int32_t kEventMouseLeave = 2;
constexpr int32_t kEventMouseClick = 3;
constexpr int32_t kDotSize = 16;
constexpr int32_t kClickSearch = 800;

// The character's MPID key, cast to int32_t, names its dot, so adding, moving, styling and
// removing a dot all have to go through this one conversion.
int32_t dotId(const CClientCharBase* character) { return static_cast<int32_t>(character->MPID().Key); }

bool isResourceProfession(int32_t type) { return type >= 101 && type <= 107; }
bool isSpecialNpc(int32_t type) { return type == 4 || (type >= 211 && type <= 213); }

// Fills out with the learned profession types and returns how many there are. The callers also
// hold that number against the array's 16 places before they index it.
int32_t learnedProfessions(int32_t out[16]) {
    return CDlgProfession::GetInstance()->listTypes(out);
}

void toggle(Widget* widget) {
    if (widget != nullptr) widget->setShow(!widget->isShown());
}

}  // namespace

// Text key for a filter or profession type. The default branch also serves filter 0, so an unset
// filter shows the normal name.
const char* resourceProfessionKey(int32_t type) {
    switch (type) {
        case 101: return "PROFESSION_NAME_MINE";
        case 102: return "PROFESSION_WOOD";
        case 103: return "PROFESSION_COLLECT";
        case 104: return "PROFESSION_HERB";
        case 105: return "PROFESSION_HARVEST";
        case 106: return "PROFESSION_HUNT";
        case 107: return "PROFESSION_FISH";
        default: return "PROFESSION_NAME_NORMAL";
    }
}

// Asks the profession dialog anew on each call, so a profession learned meanwhile counts at once.
bool userHasResourceProfession(int32_t type) {
    int32_t list[16] = {};
    const int32_t n = learnedProfessions(list);
    for (int32_t i = 0; i < n && i < 16; ++i)
        if (list[i] == type) return true;
    return false;
}

bool CDlgSamllMap::Create(bool show, bool modal) {
    // Set before the base call, so that everything the base does while creating the dialog already
    // sees it.
    _bAlwaysShow = true;
    return CDlgBase::Create((Config::getInstance().guiFolder + "smallmap.xml").c_str(), show, modal, false);
}

void CDlgSamllMap::onInitDlg() {
    // A control that the layout lacks, or that is of another kind, comes out null. The other
    // methods therefore test these pointers before using them.
    m_pDotMap = dynamic_cast<GUI_dotmap*>(GetDlgCtrl("smallmap.dotmap.smallmap"));
    m_pItemMall = GetDlgCtrl("smallmap.button.itemmall");
    m_pNpcType = dynamic_cast<GUI_label*>(GetDlgCtrl("smallmap.label.npctype"));
    m_pNpcChange = GetDlgCtrl("smallmap.btn.npcchange");
    m_pMapButton = GetDlgCtrl("smallmap.btn.map");
    m_pZoomIn = GetDlgCtrl("smallmap.btn.zoomin");
    m_pZoomOut = GetDlgCtrl("smallmap.btn.zoomout");
    m_pShrink = GetDlgCtrl("smallmap.btn.shrinksmall");
    m_pShrink2 = GetDlgCtrl("smallmap.btn.shrinksmall2");
    m_pMapName = dynamic_cast<GUI_label*>(GetDlgCtrl("smallmap.label.mapname"));
    m_pCoord = dynamic_cast<GUI_label*>(GetDlgCtrl("smallmap.label.coord"));
    m_pShrinkWindow = GetDlgCtrl("smallmap.window.shrink");
    m_pGrid = dynamic_cast<GUI_label*>(GetDlgCtrl("smallmap.label.grid"));
    m_pCover = GetDlgCtrl("smallMap.window.cover");
    if (m_pDotMap != nullptr) m_pDotMap->setCanBringToTop(false);
    if (m_pNpcType != nullptr) m_pNpcType->setText(g_StringRes.GetString("PROFESSION_NAME_NORMAL"));
    if (_pWindow) {
        _pWindow->showHelpButton(false);
        _pWindow->showCloseButton(false);
    }
    if (m_pGrid != nullptr) m_pGrid->setEnable(false);
    if (m_pCover != nullptr) m_pCover->setEnable(false);
    for (GUI_label* label : {m_pMapName, m_pCoord}) {
        if (label == nullptr) continue;
        label->setEnable(false);
        label->bringToTop();
    }
}

void CDlgSamllMap::SetLevelMap(const char* name, const char* picture, int32_t width, int32_t height) {
    if (m_pMapName != nullptr) m_pMapName->setText(name != nullptr ? name : "");
    if (m_pDotMap != nullptr) m_pDotMap->setMap(picture, width, height);
}

void CDlgSamllMap::Update(float seconds) {
    // Counted before the visibility test, so a click marker goes on ageing while the map is
    // hidden.
    m_fFadeClick += seconds;
    if (!CDlgBase::IsShow() || m_pDotMap == nullptr) return;
    if (CClientCharBase* user = worldUserChar()) {
        // View, user dot and caption change only when the user enters another cell. resetForEntry
        // puts the stored centre to -1, which makes this test succeed on the next Update after
        // entering a world.
        if (user->GetGridX() != m_nCenterX || user->GetGridZ() != m_nCenterZ) {
            m_nCenterX = user->GetGridX();
            m_nCenterZ = user->GetGridZ();
            // The view spans base x scale cells around the user, cut to whole cells. ZoomIn and
            // ZoomOut compute it in the same way and must stay in step with this.
            m_pDotMap->setView(m_nCenterX, m_nCenterZ, static_cast<int32_t>(m_nViewBaseWidth * m_fScale),
                               static_cast<int32_t>(m_nViewBaseHeight * m_fScale));
            m_pDotMap->setDotPos(dotId(user), m_nCenterX, m_nCenterZ);
            if (m_pCoord != nullptr) m_pCoord->setCaption("(%d,%d)", m_nCenterX, m_nCenterZ);
        }
    }
    // The marker fades by the seconds since it was placed, which AddTargetMarker sets back to 0.
    fadeMarker(m_pDotMap, kClickMarker, m_fFadeClick);
    UpdatePath(false);
}

void CDlgSamllMap::SetUserDirection(float angle) {
    CClientCharBase* user = worldUserChar();
    if (m_pDotMap == nullptr || user == nullptr) return;
    // Rotates the user's own dot. It has no effect until AddCharDot has put that dot on the map.
    if (GUI_dot* dot = m_pDotMap->getDot(dotId(user))) dot->setRotation(angle);
}

void CDlgSamllMap::SetMousePos(int32_t x, int32_t y) { followMouse(m_pDotMap, x, y, m_nMousePos); }

void CDlgSamllMap::AddTargetMarker(int32_t x, int32_t y) {
    if (m_pDotMap == nullptr) return;
    // The earlier marker goes first, so one marker at most is shown and it stands at the newest
    // target.
    m_pDotMap->removeDot(kClickMarker);
    if (GUI_dot* dot = m_pDotMap->addDot(kClickMarker, x, y, kDotSize, kDotSize, "userhint", "")) dot->setScale(1.0f);
    m_fFadeClick = 0.0f;
}

// Update calls this without force on each visible frame. The zoom methods force it, because the
// view has changed although the user may not have moved.
void CDlgSamllMap::UpdatePath(bool force) { m_Trail.update(m_pDotMap, worldUserChar(), force); }

// Adds the dot of an NPC or a user at its present cell; other kinds of character get none. An NPC
// must pass the two tests on its type before its icon style is looked up.
void CDlgSamllMap::AddCharDot(CClientCharBase* character) {
    if (m_pDotMap == nullptr || character == nullptr) return;
    std::string style;
    if (character->GetCharType() == CHARTYPE_NPC) {
        // The cast rests on the character type just tested: only a CHARTYPE_NPC character may be
        // treated as a CClientCharNPC.
        const auto* npc = static_cast<const CClientCharNPC*>(character);
        const int32_t type = npc->getNPCType();
        // A special NPC gets a dot only while the filter names its very type: type 4 is left out
        // while the filter is 0.
        if (isSpecialNpc(type) && type != m_nNpcFilter) return;
        // A resource NPC needs the matching profession: type 102 gets no dot until the user has
        // learned 102.
        if (isResourceProfession(type) && !userHasResourceProfession(type)) return;
        CGame* game = world();
        if (game == nullptr) return;
        game->getNpcIconName(npc->GetDBID(), type, style);
    } else if (character->GetCharType() == CHARTYPE_USER) {
        style = "user_r";
    } else {
        return;
    }
    m_pDotMap->addDot(dotId(character), character->GetGridX(), character->GetGridZ(), kDotSize, kDotSize,
                      style.c_str(), character->getName().c_str());
}

void CDlgSamllMap::RemoveCharDot(CClientCharBase* character) {
    if (m_pDotMap != nullptr && character != nullptr) m_pDotMap->removeDot(dotId(character));
}

void CDlgSamllMap::ClearDots() {
    if (m_pDotMap != nullptr) m_pDotMap->removeAllDots();
    // The trail's dots went with all the others, so its count must drop to 0 as well, or it would
    // still reckon with dots that are gone.
    m_Trail.count = 0;
}

void CDlgSamllMap::SetNpcFilter(int32_t type) {
    // Choosing the current filter again changes neither the label nor the dots.
    if (type == m_nNpcFilter) return;
    m_nNpcFilter = type;
    if (m_pNpcType != nullptr) m_pNpcType->setText(g_StringRes.GetString(resourceProfessionKey(type)));
    ApplyNpcFilter();
}

// Brings the dots of the NPCs in the world into line with the filter and, for types 2, 14 and 15,
// with their quest state. It changes existing dots by id and adds none.
void CDlgSamllMap::ApplyNpcFilter() {
    CGame* game = world();
    if (game == nullptr || m_pDotMap == nullptr) return;
    for (const auto& [id, character] : game->m_mapNPCs) {
        if (!character->isShown()) continue;
        const auto* npc = static_cast<const CClientCharNPC*>(character);
        const int32_t type = npc->getNPCType();
        if (type == 2 || type == 14 || type == 15) {
            // Starts at -1, which matches no case below. A query that writes nothing, or a tag
            // without a style of its own, leaves the dot looking as it did.
            int32_t tag = -1;
            CClientCharNPC::queryQuestTag(npc->GetDBID(), tag);
            const char* style = nullptr;
            switch (tag) {
                case 6: style = "npc_quest_complete"; break;
                case 5: style = "npc_quest_accept"; break;
                case 9: style = "npc_quest_complete_re"; break;
                case 8: style = "npc_quest_accept_re"; break;
                default: break;
            }
            if (style != nullptr) m_pDotMap->setDotStyle(dotId(npc), style);
        }
        // Dots of the other resource types are hidden rather than removed, so a later filter can
        // show them again. Filter 0 equals no resource type and hides them all.
        if (isResourceProfession(type)) m_pDotMap->showDot(dotId(npc), type == m_nNpcFilter);
    }
}

// Steps through the user's resource professions in list order. With a list of 3, 102 and 105,
// repeated presses go from 0 to 102, then 105, then back to 0; 3 is passed over because it is no
// resource type.
void CDlgSamllMap::NextNpcFilter() {
    int32_t list[16] = {};
    const int32_t n = std::min(learnedProfessions(list), 16);
    if (n <= 0) {
        SetNpcFilter(0);
        return;
    }
    // On from the current filter's place in the list to the next resource
    // profession; past the last one the filter goes back to 0.
    int32_t from = 0;
    if (m_nNpcFilter != 0) {
        // Stays at n when the current filter is not in the list, so the search below finds nothing
        // and the filter returns to 0.
        from = n;
        for (int32_t i = 0; i < n; ++i)
            if (list[i] == m_nNpcFilter) from = i + 1;
    }
    for (int32_t i = from; i < n; ++i) {
        if (isResourceProfession(list[i])) {
            SetNpcFilter(list[i]);
            return;
        }
    }
    SetNpcFilter(0);
}

void CDlgSamllMap::ZoomIn() {
    // The product is capped at kMaxScale, so further presses at the limit leave the view as it is.
    m_fScale = std::min(m_fScale * kZoomInStep, kMaxScale);
    if (m_pDotMap != nullptr)
        m_pDotMap->setView(m_nCenterX, m_nCenterZ, static_cast<int32_t>(m_nViewBaseWidth * m_fScale),
                           static_cast<int32_t>(m_nViewBaseHeight * m_fScale));
    // Update recentres only on a change of cell, so the new scale has to be applied here at once,
    // and the trail redrawn for it.
    UpdatePath(true);
}

void CDlgSamllMap::ZoomOut() {
    // Mirror of ZoomIn, with kMinScale as the floor.
    m_fScale = std::max(m_fScale * kZoomOutStep, kMinScale);
    if (m_pDotMap != nullptr)
        m_pDotMap->setView(m_nCenterX, m_nCenterZ, static_cast<int32_t>(m_nViewBaseWidth * m_fScale),
                           static_cast<int32_t>(m_nViewBaseHeight * m_fScale));
    UpdatePath(true);
}

void CDlgSamllMap::OnItemMallButton() {
    const uint32_t now = game::hudNowMs();
    // A press within kMallPressMs of the last accepted one gets only a hint. It does not renew the
    // stored time, so repeated clicking does not lengthen the wait.
    if (s_bMallPressed && now - s_dwLastMallPress <= kMallPressMs) {
        game::ShowHint("REQUESTPLAYERINFO_TIME");
        return;
    }
    s_bMallPressed = true;
    s_dwLastMallPress = now;
    // Closing the mall is an accepted press too, so opening it again has to wait out the same
    // interval.
    if (CItemMall::IsShow()) {
        CItemMall::Hide();
        return;
    }
    CItemMall::GetInstance()->queryAccount();
}

// Writes left, top, right and bottom of the view in cells. A negative low edge moves to 0 with the
// full size kept: centre 10 and width 40 give -10 to 30, which becomes 0 to 40. Without a dot map
// all four are 0.
void CDlgSamllMap::GetSmallMapRect(int32_t out[4]) const {
    const int32_t cx = m_pDotMap != nullptr ? m_pDotMap->getCentreX() : 0;
    const int32_t cy = m_pDotMap != nullptr ? m_pDotMap->getCentreY() : 0;
    const int32_t w = m_pDotMap != nullptr ? m_pDotMap->getViewWidth() : 0;
    const int32_t h = m_pDotMap != nullptr ? m_pDotMap->getViewHeight() : 0;
    out[0] = cx - w / 2;
    out[1] = cy - h / 2;
    out[2] = cx + w / 2;
    out[3] = cy + h / 2;
    if (out[0] < 0) {
        out[0] = 0;
        out[2] = w;
    }
    if (out[1] < 0) {
        out[1] = 0;
        out[3] = h;
    }
}

int32_t CDlgSamllMap::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    // The parent test picks out the dots of this map; leaving one takes down the prompt it had
    // raised.
    if (event.Type == kEventMouseLeave && m_pDotMap != nullptr && sender->getParent() == m_pDotMap &&
        dynamic_cast<GUI_dot*>(sender) != nullptr) {
        CDlgPrompt::HidePrompt();
        return kDlgHandled;
    }
    if (event.Type != kEventMouseClick) return kDlgNotHandled;
    if (sender == m_pItemMall) {
        OnItemMallButton();
    } else if (sender == m_pZoomIn) {
        ZoomIn();
    } else if (sender == m_pZoomOut) {
        ZoomOut();
    } else if (sender == m_pMapButton) {
        CDlgMap* map = CDlgMap::GetInstance();
        // The area map button toggles: it shows the map when hidden and hides it when shown.
        map->Show(!map->CDlgBase::IsShow(), true);
    } else if (sender == m_pNpcChange) {
        NextNpcFilter();
    } else if (sender == m_pShrink || sender == m_pShrink2) {
        toggle(m_pShrinkWindow);
    } else if (sender == m_pDotMap) {
        const GuiRect screen = m_pDotMap->getScreenRect();
        // Both sizes are divisors below, so an empty rectangle ends the click here.
        if (screen.w <= 0 || screen.h <= 0) return kDlgHandled;
        const int32_t vw = m_pDotMap->getViewWidth(), vh = m_pDotMap->getViewHeight();
        // Data2 packs the mouse position, x in the low 16 bits and y in the high 16.
        const int32_t px = event.Data2 & 0xffff, py = (event.Data2 >> 16) & 0xffff;
        // Scales the offset within the control to cells and adds it to the view's left edge. With
        // screen.x 800, width 200, a view of 100 cells and centre 50, a click at 850 gives 50 + 25
        // - 50 = cell 25.
        const int32_t x = m_pDotMap->getCentreX() + (px - screen.x) * vw / screen.w - vw / 2;
        const int32_t y = m_pDotMap->getCentreY() + (py - screen.y) * vh / screen.h - vh / 2;
        if (CGame* game = world()) game->MoveTo(x, y, 0, kClickSearch, true);
        // The area map receives the same target as this one, so both agree on where the user is
        // heading.
        CDlgMap* map = CDlgMap::GetInstance();
        map->SetClickMoving(true, 0, true);
        map->m_nTargetX = x;
        map->m_nTargetZ = y;
        AddTargetMarker(x, y);
    } else {
        return kDlgNotHandled;
    }
    return kDlgHandled;
}

bool CDlgSamllMap::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    // The base runs first in any case, and its result stands when the dot map has no prompt to
    // give.
    const bool base = CDlgBase::createPromptInfo(widget, prompt);
    if (m_pDotMap == nullptr) return base;
    const int32_t vw = m_pDotMap->getViewWidth(), vh = m_pDotMap->getViewHeight();
    return dotMapPrompt(m_pDotMap, widget, prompt, m_nMousePos, m_pDotMap->getCentreX() - vw / 2,
                        m_pDotMap->getCentreY() - vh / 2, vw, vh) ||
           base;
}

// Prepares the map for a newly entered world: old dots and trail go, and the centre becomes
// invalid so that Update sets the view afresh.
void CDlgSamllMap::resetForEntry() {
    if (!IsCreated()) return;
    CDlgSamllMap* small = GetInstance();
    small->ClearDots();
    small->m_nCenterX = small->m_nCenterZ = -1;
    // ClearDots took the user's dot too. Update only moves that dot and SetUserDirection only
    // turns it, so it has to be added again here.
    if (CGame* game = game::maps::world()) small->AddCharDot(static_cast<CClientCharBase*>(game->GetUser()));
}

// This and the two functions below let the world report characters without bringing the map into
// being; before it is made they do nothing.
void CDlgSamllMap::addCharDotIfCreated(CClientCharBase* character) {
    if (IsCreated()) GetInstance()->AddCharDot(character);
}

void CDlgSamllMap::removeCharDotIfCreated(CClientCharBase* character) {
    if (IsCreated()) GetInstance()->RemoveCharDot(character);
}

void CDlgSamllMap::clearDotsIfCreated() {
    if (IsCreated()) GetInstance()->ClearDots();
}
