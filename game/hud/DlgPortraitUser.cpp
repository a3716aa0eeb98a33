/*
 * Drives the player's portrait panel: HP, MP and level, the pet's bars and mood, the face picture
 * or 3D model, and the mask and hat switches. onInitDlg looks up the layout's controls, and the
 * setters then write to them, skipping a control the layout lacks. The flat picture runs from the
 * worn face style through a lazily read XML table to a texture, while the 3D mode goes through
 * m_modelView. ProcessMsg sends clicks to clickPortrait, clickPet or clickSwitch, where a battle
 * comes first, then a pending mouse operation, then opening or closing a role dialog page. A
 * static initialiser at the end registers the script class and the per-frame camera step.
 */
#include "game/hud/DlgPortraitUser.h"

#include <algorithm>
#include <cstdio>

#include <tinyxml.h>

#include "library/luabind/luabind.h"

#include "engine/gui/controls/Controls.h"
#include "engine/gui/widgets/Manager.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/scene/config/Config.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/app/Hints.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/StringRes.h"
#include "game/data/TableXml.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/world/ChatSend.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/data/ItemDB.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/world/TeamSlots.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/server/KernelApi.h"
#include "kernel/runtime/Logger.h"
#include "vfs/ResLoader.h"

using namespace vexel::engine;

namespace {

constexpr const char* kLayout = "portraituser.xml";
constexpr const char* kTable = "portrait.xml";
constexpr int32_t kRolePageEquip = 0;
constexpr int32_t kRolePagePet = 3;
// With this battle command kind a click on the portrait or pet opens a dialog page; with another
// kind it targets the combatant.
constexpr int32_t kCommandBasic = 1;
// A battle pet stands five slots after its owner.
constexpr int32_t kPetSlotOffset = 5;

// Portrait pictures by id, with the one used for an id that has no entry. The fallback starts as
// the built-in picture, so a lookup has an answer even when the XML file cannot be read.
struct PortraitTable {
    std::map<int32_t, CDlgPortraitUser::PortraitImage> images;
    CDlgPortraitUser::PortraitImage fallback = builtIn();

    static CDlgPortraitUser::PortraitImage builtIn() {
        return {"/data/image/icon/portrait/portrait.png", 0, 0, 40, 40};
    }
};

PortraitTable& table() {
    // A function-local static is built at the first call and then shared by the parser, the lookup
    // and the release.
    static PortraitTable t;
    return t;
}

// A missing or non-numeric attribute leaves that field at its initial value, because the TinyXML
// query writes its output only on success.
CDlgPortraitUser::PortraitImage readImage(const TiXmlElement* element) {
    CDlgPortraitUser::PortraitImage image;
    if (const char* file = element->Attribute("file")) image.file = file;
    element->QueryIntAttribute("left", &image.left);
    element->QueryIntAttribute("top", &image.top);
    element->QueryIntAttribute("width", &image.width);
    element->QueryIntAttribute("height", &image.height);
    return image;
}

// The own player's display-switch word (kept by the equipment dialog).
uint32_t displaySwitches() {
    return CDlgEquip::displayOptions();
}

// A page of the role dialog toggled: hidden when the dialog of the
// shortcut is shown, else that page opened.
void togglePage(game::WorldShortcut shortcut, int32_t page) {
    // When the dialog is already shown the page plays no part: the whole dialog is hidden, even if
    // another of its pages is open.
    if (game::shortcutShown(shortcut)) {
        game::showShortcut(shortcut, false);
        return;
    }
    CDlgRoleBase::ShowRolePage(page);
}

// The item kind target of an item used on a skill.
constexpr uint16_t kTargetSkill = 1024;
// The scripts' click context of the portrait's pet button.
constexpr int32_t kMouseClickPortraitPet = 9;

// The pointer arrives untyped, so the caller must pass a tarrow::PetData; clickPet hands this
// function over together with the battle pet's record.
void pushPetRecord(lua_State* L, void* target) {
    luabind::detail::push_value(L, static_cast<const tarrow::PetData*>(target));
}

// The battle's hover and left click on a combatant slot.
void battleClick(CBattle* battle, int32_t slot) {
    // The hover comes first because the click call takes no slot of its own.
    battle->updateMouseCursor(slot);
    battle->OnMouseLBClick();
}

// The user's combatant slot in the battle, -1 when it is not in it.
int32_t userSlot(CBattle* battle) {
    CClientCharUser* user = worldUser();
    return user != nullptr ? battle->findPlayerSlot(user->MPID()) : -1;
}

void formatValues(Widget* bar, int32_t value, int32_t max) {
    // The widest text, two values of -2147483648 with the slash, takes 23 characters and the
    // terminator, so 32 bytes cannot cut it.
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d", value, max);
    bar->setText(text);
}

}  // namespace

CDlgPortraitUser::~CDlgPortraitUser() {
    // The view lets go of its host widget while m_pModelHost still refers to it. The other
    // references are then dropped in the reverse order of onInitDlg.
    m_modelView.attach(nullptr);
    m_pModelHost = nullptr;
    m_pShow = nullptr;
    m_pHat = nullptr;
    m_pMask = nullptr;
    m_pLevel = nullptr;
    for (int32_t i = 2; i >= 0; --i) m_pPetFrame[i] = nullptr;
    m_pPetExp = nullptr;
    m_pPetMP = nullptr;
    m_pPetHP = nullptr;
    m_pPetButton = nullptr;
    m_pPetWindow = nullptr;
    m_pMP = nullptr;
    m_pHP = nullptr;
    m_pButtonShow = nullptr;
}

bool CDlgPortraitUser::Create(bool show, bool modal) {
    // Set before the base creates the dialog, so that the flag already holds during creation.
    _bAlwaysShow = true;
    return CDlgBase::Create((Config::getInstance().guiFolder + kLayout).c_str(), show, modal, false);
}

void CDlgPortraitUser::onInitDlg() {
    // The names must match the layout letter for letter, including the ones spelled
    // "protraituser". A control that is not found leaves its pointer null, which is why later uses
    // test it.
    m_pButtonShow = GetDlgCtrl("protraituser.button.show");
    m_pHP = GetDlgCtrl("portraituser.hp");
    m_pMP = GetDlgCtrl("portraituser.mp");
    m_pPetWindow = GetDlgCtrl("portraituser.pet.window");
    m_pPetButton = GetDlgCtrl("protraituser.label.pet");
    m_pPetHP = GetDlgCtrl("portraituser.pethp");
    m_pPetMP = GetDlgCtrl("portraituser.petmp");
    m_pPetExp = GetDlgCtrl("portraituser.petexp");
    m_pPetFrame[0] = GetDlgCtrl("portraituser.petHPFrame");
    m_pPetFrame[1] = GetDlgCtrl("portraituser.petMPFrame");
    m_pPetFrame[2] = GetDlgCtrl("portraituser.petEXPFrame");
    m_pLevel = GetDlgCtrl("protraituser.label.level");
    m_pMask = GetDlgCtrl("protraituser.mask");
    m_pHat = GetDlgCtrl("protraituser.hat");
    m_pShow = GetDlgCtrl("portraituser.show");
    m_pModelHost = GetDlgCtrl("portraituser.portraituser");

    if (_pWindow) _pWindow->setCanBringToTop(false);
    const bool threeD = game::chat_send::portrait3D();
    if (m_pModelHost) {
        m_modelView.attach(m_pModelHost.get());
        const GuiRect& rect = m_pModelHost->getRect();
        // Leaves a border of 2 on every side: a host of 100 x 80 gives a view of 96 x 76 at (2,
        // 2).
        m_modelView.setViewport(2, 2, rect.w - 4, rect.h - 4);
        m_pModelHost->setShow(threeD);
    }
    // The flat picture and the model host share the place, so exactly one of them is shown. The
    // picture is disabled because clicks belong to the show button.
    if (m_pShow) {
        m_pShow->setEnable(false);
        m_pShow->setCanBringToTop(false);
        m_pShow->setShow(!threeD);
    }
    // Raised once above the picture and the model, then barred from being raised again, so the
    // stacking set here stays.
    if (m_pButtonShow) {
        m_pButtonShow->setEnable(true);
        m_pButtonShow->bringToTop();
        m_pButtonShow->setCanBringToTop(false);
    }
    for (Widget* passive : {static_cast<Widget*>(m_pHP.get()), static_cast<Widget*>(m_pMP.get()), m_pLevel.get(),
                            static_cast<Widget*>(m_pPetHP.get()), static_cast<Widget*>(m_pPetMP.get()),
                            static_cast<Widget*>(m_pPetExp.get()), m_pPetFrame[0].get(), m_pPetFrame[1].get(),
                            m_pPetFrame[2].get()})
        if (passive != nullptr) passive->setEnable(false);
    if (m_pPetButton) {
        m_pPetButton->setClickSound(kClickSound);
        m_pPetButton->setCanBringToTop(false);
        // The pet button starts disabled, matching the hidden pet bars, until enablePetButton
        // turns it on.
        m_pPetButton->setEnable(false);
    }
    ShowPetInfo(false);
}

void CDlgPortraitUser::OnResize(bool moveAlso) {
    CDlgBase::OnResize(moveAlso);
    // The model view is only kept in step with the layout in 3D mode; in flat mode its host is
    // hidden.
    if (game::chat_send::portrait3D()) m_modelView.onResize();
}

// The maximum is set before the position, so that a new value is not measured against the old
// range. Without text the old text is cleared, or stale numbers would stay on the bar.
void CDlgPortraitUser::setBar(GUI_progressbar* bar, int32_t value, int32_t max, bool text) {
    if (bar == nullptr) return;
    bar->setMax(max);
    bar->setPos(value);
    if (text)
        formatValues(bar, value, max);
    else
        bar->setText("");
}

void CDlgPortraitUser::SetHP(int32_t value, int32_t max) {
    value = std::min(value, max);
    // A value exactly on a limit takes the higher style. With a maximum of 101 the limits are 25
    // and 50: 24 is below a quarter, 25 to 49 below half, and 50 upwards gets the normal style.
    if (m_pHP) {
        // Quarter and half by shifts, as the bars always did.
        if (value < (max >> 2))
            m_pHP->applyStyle("roleHPlessquarter");
        else if (value < (max >> 1))
            m_pHP->applyStyle("roleHPlesshalf");
        else
            m_pHP->applyStyle("new38roleHPmorehalf");
    }
    setBar(m_pHP.get(), value, max, m_bShowValues != 0);
}

void CDlgPortraitUser::SetMP(int32_t value, int32_t max) {
    value = std::min(value, max);
    setBar(m_pMP.get(), value, max, m_bShowValues != 0);
    // The action bar's slots grey out by the MP they need.
    CDlgSpeedBar::RefreshAll();
}

void CDlgPortraitUser::SetLevel(int32_t level) {
    if (!m_pLevel) return;
    char text[16];
    // An int32_t needs at most 11 characters and the terminator, so 16 bytes hold any level.
    std::snprintf(text, sizeof text, "%d", level);
    m_pLevel->setText(text);
}

// Pet bars show their numbers regardless of m_bShowValues, which governs only the player's own HP
// and MP.
void CDlgPortraitUser::SetPetHP(int32_t value, int32_t max) { setBar(m_pPetHP.get(), std::min(value, max), max, true); }

void CDlgPortraitUser::SetPetMP(int32_t value, int32_t max) { setBar(m_pPetMP.get(), std::min(value, max), max, true); }

void CDlgPortraitUser::SetPetExp(int32_t value, int32_t max) {
    if (!m_pPetExp) return;
    value = std::min(value, max);
    // A maximum of 0 (or less) shows an empty bar: the quotient would be
    // no number.
    const double fraction = max > 0 ? double(value) / double(max) : 0.0;
    // The bar runs over the fixed kPetExpRange instead of the real maximum, and the position is
    // truncated: 250 of 1000 stands at a quarter of the range. The text still shows the real
    // numbers, 250/1000.
    m_pPetExp->setMax(kPetExpRange);
    m_pPetExp->setPos(int32_t(fraction * kPetExpRange));
    formatValues(m_pPetExp.get(), value, max);
}

void CDlgPortraitUser::SetPetMood(int32_t mood) {
    static const char* const kStyles[5] = {"pet", "pet_glad", "pet_depressed", "pet_hurt", "pet_angry"};
    // The mood indexes the five styles directly, so a value outside 0..4 is ignored and the button
    // keeps its current style.
    if (mood < 0 || mood > 4 || !m_pPetButton) return;
    m_pPetButton->applyStyle(kStyles[mood]);
}

// Covers the three pet bars and their frames but not the pet button, whose enabled state is
// handled separately by HidePet and enablePetButton.
void CDlgPortraitUser::ShowPetInfo(bool show) {
    for (Widget* w : {static_cast<Widget*>(m_pPetHP.get()), static_cast<Widget*>(m_pPetMP.get()),
                      static_cast<Widget*>(m_pPetExp.get()), m_pPetFrame[0].get(), m_pPetFrame[1].get(),
                      m_pPetFrame[2].get()})
        if (w != nullptr) w->setShow(show);
}

void CDlgPortraitUser::HidePet() {
    ShowPetInfo(false);
    if (m_pPetButton) m_pPetButton->setEnable(false);
}

void CDlgPortraitUser::enablePetButton(bool enable) {
    if (m_pPetButton) m_pPetButton->setEnable(enable);
}

// The reference points into the shared table, so its contents change when the table is parsed or
// released.
const CDlgPortraitUser::PortraitImage& CDlgPortraitUser::defaultPortrait() { return table().fallback; }

// With no images left, the next GetPortraintIcon reads the file again. References it returned
// earlier to table entries are invalid after this call.
void CDlgPortraitUser::releasePortraitTable() {
    table().images.clear();
    table().fallback = PortraitTable::builtIn();
}

// Merges into the table rather than replacing it: ids absent from the bytes keep their entries.
// Without a "root" element it logs, returns false and leaves the table as it was.
bool CDlgPortraitUser::parsePortraitTable(const std::string& bytes) {
    TiXmlDocument document;
    game::parseTableXml(bytes, document);
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr || std::string(root->Value()) != "root") {
        game::logNoRoot("CDlgPortraitUser::GetPortraintIcon", "no root item. ", game::configFile(kTable), document);
        return false;
    }
    PortraitTable& t = table();
    // The fallback is replaced only when "default" holds an "image" child; otherwise the earlier
    // one stays.
    if (const TiXmlElement* fallback = root->FirstChildElement("default")) {
        if (const TiXmlElement* image = fallback->FirstChildElement("image")) t.fallback = readImage(image);
    }
    for (const TiXmlElement* e = root->FirstChildElement("portrait"); e != nullptr;
         e = e->NextSiblingElement("portrait")) {
        int32_t id = 0;
        // An entry without a numeric id is skipped, and the remaining entries are still read.
        if (e->QueryIntAttribute("id", &id) != TIXML_SUCCESS) continue;
        t.images[id] = readImage(e);  // a later duplicate replaces the earlier
    }
    return true;
}

const CDlgPortraitUser::PortraitImage& CDlgPortraitUser::GetPortraintIcon(int32_t id) {
    PortraitTable& t = table();
    if (t.images.empty()) {
        // Tried again at every call until the table holds an entry.
        std::string bytes;
        const std::string path = game::configFile(kTable);
        if (!game::readTableFile(path.c_str(), bytes))
            vexel::kernel::logError("[CDlgPortraitUser::GetPortraintIcon]Create failed, open %s failed\n", path.c_str());
        else
            parsePortraitTable(bytes);
    }
    // find is used rather than the index operator, which would add an empty entry for an unknown
    // id and so also make the table look loaded.
    auto found = t.images.find(id);
    return found != t.images.end() ? found->second : t.fallback;
}

void CDlgPortraitUser::SetPortraitIcon(int32_t id) {
    // A copy, so the picture's data does not depend on the table staying unchanged during the
    // load.
    const PortraitImage image = GetPortraintIcon(id);
    auto* device = dynamic_cast<vexel::glrender::IRenderDevice*>(vexel::kernel::l3Kernel_FindObject("$RenderDevice"));
    if (device == nullptr || !m_pShow || image.file.empty()) return;
    // Asynchronous loading is switched off so that the texture is loaded within the call. The
    // former setting is put back before the null test, so a failed load restores it too.
    const bool wasAsync = vexel::kernel::l3Kernel_SetAsyncLoading(false);
    vexel::glrender::ITexture* texture = Widget::loadTexture(device, image.file.c_str());
    vexel::kernel::l3Kernel_SetAsyncLoading(wasAsync);
    if (texture == nullptr) return;
    m_pShow->setImageTexture(texture);
    m_pShow->setRenderMode(kSkinNormal);
    // The same rectangle goes to all four states, so hovering or pressing does not change the
    // picture, and the disabled state, which onInitDlg sets, shows it as well.
    m_pShow->setNormalImageRect(image.left, image.top, image.width, image.height);
    m_pShow->setMouseOnImageRect(image.left, image.top, image.width, image.height);
    m_pShow->setDisableImageRect(image.left, image.top, image.width, image.height);
    m_pShow->setMouseDownImageRect(image.left, image.top, image.width, image.height);
}

void CDlgPortraitUser::UpdatePortrait() {
    CClientCharUser* user = worldUser();
    const bool threeD = game::chat_send::portrait3D();
    if (threeD) {
        m_modelView.CreateProtagonistModel(user, true, false);
        if (m_pModelHost) m_pModelHost->setShow(true);
    } else {
        // The portrait of the face style the player wears.
        const CharLookInfo* look = user != nullptr ? user->getLookInfo() : nullptr;
        const int32_t index = user != nullptr ? user->getFigure() : -1;
        // The sign is tested before the cast, since -1, used when there is no user, would become a
        // huge size_t. The portrait id is stored as text; text that is no number gives id 0, which
        // is then looked up like any other.
        if (look != nullptr && index >= 0 && size_t(index) < look->heads.size())
            SetPortraitIcon(std::atoi(look->heads[size_t(index)].portrait.c_str()));
        if (m_pModelHost) m_pModelHost->setShow(false);
    }
    if (m_pShow) m_pShow->setShow(!threeD);
    // The boxes are set from the stored switch word, not from the click, so they also follow
    // changes made elsewhere once this runs.
    const uint32_t switches = displaySwitches();
    if (m_pMask) m_pMask->setChecked((switches & kMaskSwitch) != 0);
    if (m_pHat) m_pHat->setChecked((switches & kHatSwitch) != 0);
}

// In battle the basic command kind toggles the equipment page, and any other makes the player's
// own combatant the target. Outside battle a pending skill, item or script operation is applied to
// the player, and with none of these the page is toggled. Each path reports the click as handled.
int32_t CDlgPortraitUser::clickPortrait() {
    CGame* world = theView().GetGame();
    CBattle* battle = CBattle::current();
    if (battle != nullptr && battle->isInBattle()) {
        if (battle->commandKind() == kCommandBasic) {
            togglePage(game::kShortcutRole, kRolePageEquip);
        } else {
            const int32_t slot = userSlot(battle);
            // A user who is not in the battle has slot -1, and the click then does nothing.
            if (slot >= 0) battleClick(battle, slot);
        }
        return kDlgHandled;
    }
    const int32_t operation = world != nullptr ? world->getMouseOperation() : 0;
    CClientCharUser* user = worldUser();
    if (operation == CGame::kMouseOpUseSkill) {
        // The pending operation is cleared only when the skill call reports success; otherwise the
        // player can still pick another target.
        if (world != nullptr && world->useSkillOnTarget(user, uint8_t(-1))) world->SetMouseOperation(0, true);
    } else if (operation == CGame::kMouseOpUseItem) {
        CDlgItem* items = CDlgItem::GetInstance();
        // The remembered use slot is checked against the capacity before the item is fetched. An
        // out-of-range slot counts as no item and goes on to the use request below.
        const tarrow::Item* pending = items->getUseSlot() < items->getCapacity() ? items->getItem(items->getUseSlot()) : nullptr;
        if (pending != nullptr && g_ItemDB != nullptr && g_ItemDB->getItemInfo(pending->_nID)->_wNeedTarget == kTargetSkill) {
            // An item used on a skill: the player picks the skill next.
            CDlgSkill::GetInstance()->Show(true, true);
        } else {
            // The item dialog's use on the user itself (kind 0, target 127).
            items->sendUseItemPacket(0, nullptr, 127);
        }
    } else if (operation > CGame::kMouseOpCount) {
        // Operations above kMouseOpCount belong to the scripts, which get the user as the target
        // and 8 as the click context, where the pet button passes 9.
        LuaControlMouseOperation(world, 1, 8, operation, user);
    } else {
        togglePage(game::kShortcutRole, kRolePageEquip);
    }
    return kDlgHandled;
}

// Follows clickPortrait's order, but a pending operation outside battle counts only while there is
// a battle pet. Without one the click toggles the pet page and leaves the operation pending.
int32_t CDlgPortraitUser::clickPet() {
    CBattle* battle = CBattle::current();
    if (battle != nullptr && battle->isInBattle()) {
        if (battle->commandKind() == kCommandBasic) {
            togglePage(game::kShortcutPet, kRolePagePet);
            return kDlgHandled;
        }
        const int32_t owner = userSlot(battle);
        // The owner must be tested before the offset is added: slot 2 gives pet slot 7, but -1
        // would give 4, a slot that has nothing to do with this player.
        const int32_t slot = owner >= 0 ? owner + kPetSlotOffset : -1;
        if (slot >= 0 && battle->getChar(slot) != nullptr)
            battleClick(battle, slot);
        else
            game::ShowHint("INVALID_NOBATTLEPET1");
        return kDlgHandled;
    }
    CGame* world = theView().GetGame();
    const int32_t operation = world != nullptr ? world->getMouseOperation() : 0;
    CDlgPet* pets = CDlgPet::GetInstance();
    const bool battlePet = pets->hasBattlePet();
    // Applies the pending item or skill to the battle pet and shows the
    // pet's values as they now are.
    auto applyToBattlePet = [pets] {
        pets->doThings2Pet(pets->getBattleIndex(), true);
        pets->updatePortraitPetInfo();
    };
    if (operation == CGame::kMouseOpUseItem && battlePet) {
        CDlgItem* items = CDlgItem::GetInstance();
        const int32_t slot = items->getUseSlot();
        // A use slot outside the bag ends the click here, without opening the pet page.
        if (slot >= items->getCapacity()) return kDlgHandled;
        const tarrow::Item* pending = items->getItem(slot);
        // Only an item with the lowest needOccasion bit is applied to the pet. For others the pet
        // page is opened, and the IsShow test keeps the toggle from closing a pet dialog that is
        // already open.
        if (pending != nullptr && g_ItemDB != nullptr && (g_ItemDB->getItemInfo(pending->_nID)->needOccasion & 1) != 0)
            applyToBattlePet();
        else if (!CDlgPet::IsShow())
            togglePage(game::kShortcutPet, kRolePagePet);
        return kDlgHandled;
    }
    if (operation == CGame::kMouseOpUseSkill && battlePet) {
        applyToBattlePet();
        return kDlgHandled;
    }
    if (operation > CGame::kMouseOpCount && battlePet) {
        // The record goes along with pushPetRecord, which knows how to push that type for the
        // scripts.
        LuaControlMouseOperation(world, 1, kMouseClickPortraitPet, operation, pets->getPetDataPtr(pets->getBattleIndex()),
                                 &pushPetRecord);
        return kDlgHandled;
    }
    togglePage(game::kShortcutPet, kRolePagePet);
    return kDlgHandled;
}

int32_t CDlgPortraitUser::clickSwitch(uint32_t bit, int32_t kind) {
    // The switch is flipped first because the steps after it show its new state: the head part in
    // the world, then the portrait's boxes, then the party view. The kind is 0 for the hat and 1
    // for the mask.
    CDlgEquip::GetInstance()->toggleDisplaySwitch(bit);
    // The world shows the part again as the switch now says.
    if (CClientCharUser* user = worldUser()) user->applyHeadPart(kind == 0 ? 0 : 1);
    UpdatePortrait();
    game::teams::refreshPartyView();
    return kDlgHandled;
}

int32_t CDlgPortraitUser::ProcessMsg(const GuiQueuedEvent& event) {
    // The base sees every event first, and its result is not used.
    CDlgBase::ProcessMsg(event);
    Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    if (event.Type == GUIEVENT_MOUSEON) return sender == m_pHP.get() ? kDlgHandled : kDlgNotHandled;
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    // The sender is known to be non-null here, so a control missing from the layout, whose pointer
    // is null, cannot match.
    if (sender == m_pButtonShow.get()) return clickPortrait();
    if (sender == m_pPetButton.get()) return clickPet();
    if (sender == m_pMask.get()) return clickSwitch(kMaskSwitch, 1);
    if (sender == m_pHat.get()) return clickSwitch(kHatSwitch, 0);
    return kDlgNotHandled;
}

// The two branches differ in effect: the player's values also refresh the action bar through
// SetMP, while the pet's touch only its own bars.
void CDlgPortraitUser::battleValues(bool pet, int32_t hp, int32_t hpMax, int32_t mp, int32_t mpMax) {
    if (pet) {
        SetPetHP(hp, hpMax);
        SetPetMP(mp, mpMax);
    } else {
        SetHP(hp, hpMax);
        SetMP(mp, mpMax);
    }
}

void CDlgPortraitUser::refreshIfCreated() {
    // Before the dialog is made there is nothing to refresh, so the call does nothing.
    if (IsCreated()) GetInstance()->UpdatePortrait();
}

namespace {
// The constant exists so that its initialiser runs during static initialisation and fills the
// tables without an explicit call. The entries run later, when the tables' users invoke them.
const bool g_installed = [] {
    game::GameTables& tables = game::gameTables();
    // The scripts' class of the dialog (no members of its own).
    tables.luaDialogClasses[game::kLuaDlgPortraitUser] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgPortraitUser>("CDlgPortraitUser")];
    };
    // The 3D view follows its model every frame until it is fitted.
    tables.worldDialogSteps[game::kStepDlgPortraitUser] = [](float) {
        // Both conditions are tested on each step because the dialog may not exist yet and the 3D
        // setting is read afresh every time.
        if (CDlgPortraitUser::IsCreated() && game::chat_send::portrait3D()) CDlgPortraitUser::GetInstance()->modelView().fitCamera(false);
    };
    return true;
}();
}  // namespace
