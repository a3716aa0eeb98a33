// What a character shows above its head: the four plate lines (name, guild,
// stall text, team name) in the HUD root, their colours from chartag.xml,
// the head tags, the reputation icon, the stall sign and the ten head icons
// the scripts place, all laid out from the projected head and foot points.
#include <tinyxml.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/gui/display/GUIManager.h"
#include "engine/gui/widgets/Widget.h"
#include "engine/nodes/text/Ntextsegment.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/files/SceneIO.h"
#include "game/characters/ClientTeam.h"
#include "game/characters/PlateBatch.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "glrender/device/IRenderDevice.h"
#include "game/app/CreateAs.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/EffectRes.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/data/TableXml.h"
#include "game/world/Game.h"
#include "kernel/runtime/Log.h"

using vexel::engine::Ntextsegment;
using vexel::engine::Widget;
using vexel::kernel::logError;

namespace {

constexpr const char* kTagFile = "chartag.xml";

// One table serves all characters. The loaded flag records that a parse was tried, not that it
// succeeded, and the colours start white so plateColour has an answer before any load.
struct TagTables {
    bool loaded = false;
    std::unique_ptr<TiXmlElement> tags[CClientCharBase::kHeadTags];
    float colours[CClientCharBase::kPlateColourIds][4];
    TagTables() { resetColours(); }
    void resetColours() {
        for (auto& c : colours) c[0] = c[1] = c[2] = c[3] = 1.0f;
    }
};

TagTables& tagTables() {
    static TagTables t;
    return t;
}

// Where the plates go: set by a caller, else the view's.
struct PlateScreen {
    // Null lets plateHudRoot fall back to the view's root. The pointer is only borrowed, so the
    // group must live as long as it is set here.
    vexel::engine::Group* hudRoot = nullptr;
    // Set only together with viewProjection. While it is true, screenProjection takes the matrix
    // and the size from here and does not ask the view.
    bool ownMatrix = false;
    vexel::math::mat44 viewProjection;
    int32_t width = 0, height = 0;
};

PlateScreen& plateScreen() {
    static PlateScreen s;
    return s;
}

bool inBattle() { return CBattle::current() != nullptr; }

CClientCharBase* localPlayer() { return worldUser(); }

// NPC types whose names never show.
bool npcTypeHidesName(int32_t type) {
    switch (type) {
    case 8: case 101: case 102: case 104: case 106: case 107: case 201: case 204:
    case 206: case 207: case 208: case 209: case 210: case 212:
        return true;
    default:
        return false;
    }
}

// Kinds 1 to 5 give colour ids 23 to 27; a kind outside that range, 0 included, gives 28.
int32_t petKindColour(int32_t kind) { return kind >= 1 && kind <= 5 ? 22 + kind : 28; }

vexel::engine::GUIManager* guiManager() { return vexel::engine::GUIManager::getInstance(); }

// Emptying the reference makes a second call harmless. Without a GUI manager the widget is not
// destroyed through it and only the reference is dropped.
void destroyWidget(vexel::utils::AutoRef<Widget>& widget) {
    if (!widget) return;
    if (auto* manager = vexel::engine::GUIManager::peekInstance()) manager->destroyWidget(widget.get());
    widget = {};
}

// A label of the GUI manager with a unique name; null (logged by the
// manager) when it cannot be made.
vexel::utils::AutoRef<Widget> makeLabel(const char* kind, uint32_t serial, int32_t index) {
    char name[64];
    // The serial keeps two characters' widgets apart, the kind and index those of one character:
    // serial 12 with kind "headicon" and index 3 gives "char12.headicon3".
    std::snprintf(name, sizeof name, "char%u.%s%d", serial, kind, index);
    Widget* widget = guiManager()->createWidget("label", name, "", nullptr, vexel::engine::GuiRect{0, 0, 1, 1}, 0);
    return vexel::utils::AutoRef<Widget>(widget);
}

void showIcon(Widget* widget, int32_t icon) {
    IconInfo& info = g_IconRes.getIconInfo(icon);
    widget->setImageObject(info.texture.get());
    widget->setNormalImageRect(info.x, info.y, info.width, info.height);
    // A head icon slot may have held text before, so the text is cleared here just as
    // resetHeadText clears the picture.
    widget->setText("");
}

int32_t textWidth(Ntextsegment* line) {
    int32_t width = 0;
    if (line != nullptr) line->getTextExtent(nullptr, nullptr, &width, nullptr);
    return width;
}

}  // namespace

// ---------------------------------------------------------------- chartag.xml

bool CClientCharBase::parseCharTagConfig(const std::string& text) {
    TagTables& t = tagTables();
    // Set before the parse, so a missing or broken file is not read again on each colour refresh.
    // Only releaseCharTagConfig clears it.
    t.loaded = true;
    // Old entries go first: a second parse never mixes with the first, and a failed one leaves no
    // tags and white colours.
    for (auto& tag : t.tags) tag.reset();
    t.resetColours();
    TiXmlDocument document;
    game::parseTableXml(text, document);
    const TiXmlElement* root = document.RootElement();
    if (document.Error() || root == nullptr || root->ValueStr() != "root") {
        logError("[CClientCharBase::loadTagConfig] %s has no root element \"root\".\r\n", kTagFile);
        return false;
    }
    for (const TiXmlElement* e = root->FirstChildElement("tag"); e != nullptr; e = e->NextSiblingElement("tag")) {
        int id = -1;
        // An element without a usable id is skipped and the rest still load. When an id occurs
        // twice, the later element replaces the earlier one.
        if (e->QueryIntAttribute("id", &id) != TIXML_SUCCESS || id < 0 || id >= kHeadTags) continue;
        // The document is local and takes its elements with it on return, so the table keeps a
        // copy of its own.
        t.tags[id].reset(static_cast<TiXmlElement*>(e->Clone()));
    }
    for (const TiXmlElement* e = root->FirstChildElement("fontcolor"); e != nullptr;
         e = e->NextSiblingElement("fontcolor")) {
        // A channel missing from the element keeps 255: r="51" alone gives 0.2, 1, 1. Alpha is not
        // read and is set to 1.
        int id = -1, r = 255, g = 255, b = 255;
        if (e->QueryIntAttribute("id", &id) != TIXML_SUCCESS || id < 0 || id >= kPlateColourIds) continue;
        e->QueryIntAttribute("r", &r);
        e->QueryIntAttribute("g", &g);
        e->QueryIntAttribute("b", &b);
        float* c = t.colours[id];
        c[0] = static_cast<float>(r) / 255.0f;
        c[1] = static_cast<float>(g) / 255.0f;
        c[2] = static_cast<float>(b) / 255.0f;
        c[3] = 1.0f;
    }
    return true;
}

// Callers may come here as often as they like, since the file is read only while the loaded flag
// is clear. Whatever the read yields is parsed, which sets the flag.
void CClientCharBase::loadCharTagConfig() {
    if (tagTables().loaded) return;
    std::string bytes;
    game::readTableFile(game::configFile(kTagFile).c_str(), bytes);
    parseCharTagConfig(bytes);
}

// Clearing the flag makes the next loadCharTagConfig read the file again. Tag nodes that
// characters have already built are not touched.
void CClientCharBase::releaseCharTagConfig() {
    TagTables& t = tagTables();
    t.loaded = false;
    for (auto& tag : t.tags) tag.reset();
    t.resetColours();
}

// The pointer leads into the shared table, whose values change with a new parse or a release, so
// callers copy the four floats. An id out of range gives white.
const float* CClientCharBase::plateColour(int32_t id) {
    static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (id < 0 || id >= kPlateColourIds) return white;
    return tagTables().colours[id];
}

// ---------------------------------------------------------------- colours

int32_t CClientCharBase::getBufferCamp() const {
    if (luaBufferCount_ == 0) return 0;
    // The first entry with id 68 or 69 decides; 0 means the character has neither.
    for (const tarrow::LuaBufferData& entry : luaBuffers_)
        if (entry._nID == 68 || entry._nID == 69) return entry._nID;
    return 0;
}

void CClientCharBase::plateColourIds(int32_t out[kPlateSlots]) const {
    // -1 keeps the line's colour.
    for (int32_t i = 0; i < kPlateSlots; ++i) out[i] = -1;
    const bool battle = inBattle();
    const CClientCharBase* user = localPlayer();
    // 0 stands both for no local player and for one without a camp, and either way the camp
    // colours for players and pets below are not used.
    const int32_t userCamp = user != nullptr ? user->getBufferCamp() : 0;
    switch (charType_) {
    case CHARTYPE_PLAYER:
    case CHARTYPE_USER: {
        // Camp colours need a camp on both sides and apply outside battle only: 32 for the user's
        // own camp, 33 for the other, on all four lines. The user's own character never gets them.
        if (charType_ == CHARTYPE_PLAYER && !battle && userCamp != 0) {
            const int32_t camp = getBufferCamp();
            if (camp != 0) {
                const int32_t id = camp == userCamp ? 32 : 33;
                for (int32_t i = 0; i < kPlateSlots; ++i) out[i] = id;
                return;
            }
        }
        // In battle other players count as kind 0, while the user keeps its kind. Kinds 1 to 3
        // give ids 2 to 4, anything else 1.
        const int32_t kind = (!battle || charType_ == CHARTYPE_USER) ? nameColourKind_ : 0;
        out[kPlateName] = kind >= 1 && kind <= 3 ? 1 + kind : 1;
        out[kPlateGuild] = 19;
        out[kPlateStall] = 21;
        out[kPlateTeam] = 22;
        return;
    }
    case CHARTYPE_PET: {
        const auto* pet = static_cast<const CClientCharPet*>(this);
        if (battle) {
            CBattle* running = CBattle::current();
            int32_t kind = 0;
            // Only the user's own battle pet has its kind looked up, in the pet dialog; the other
            // pets in battle stay at kind 0 and so get colour 28.
            if (running->getUserPetChar() == this) kind = CDlgPet::GetInstance()->getBattlePetMobId();
            out[kPlateName] = petKindColour(kind);
            return;
        }
        const CClientCharBase* owner = getOwner();
        if (owner == nullptr) {
            out[kPlateName] = 28;
            return;
        }
        const int32_t ownerCamp = owner->getBufferCamp();
        // The user's own pet skips the camp colours and falls through to the colour of its kind.
        if (owner != user && ownerCamp != 0 && userCamp != 0) {
            out[kPlateName] = ownerCamp == userCamp ? 32 : 33;
            return;
        }
        out[kPlateName] = petKindColour(pet->getPetKind());
        return;
    }
    case CHARTYPE_NPC: {
        const auto* npc = static_cast<const CClientCharNPC*>(this);
        out[kPlateGuild] = 20;
        switch (npc->getNPCType()) {
        case 211:
            out[kPlateName] = 34;
            break;
        case 212: {
            // Camp 0 pairs with the user's 68 and camp 1 with 69: the own side gets 29, the other
            // side 30. Camp 0 seen by a user with 69 gives 30. A user without a camp leaves 15,
            // but camp 2 is 31 for everyone.
            const int32_t camp = npc->getCamp();
            out[kPlateName] = 15;
            if (camp == 2)
                out[kPlateName] = 31;
            else if ((camp == 0 || camp == 1) && userCamp == 68)
                out[kPlateName] = camp == 0 ? 29 : 30;
            else if ((camp == 0 || camp == 1) && userCamp == 69)
                out[kPlateName] = camp == 0 ? 30 : 29;
            break;
        }
        case 213:
            out[kPlateName] = 15;
            break;
        default:
            out[kPlateName] = 0;
            break;
        }
        return;
    }
    case CHARTYPE_MONSTER: {
        out[kPlateGuild] = 20;
        switch (static_cast<const CClientCharMonster*>(this)->getMonsterKind()) {
        case 1: {
            // Positive when the monster is above the user: level 30 against 20 gives 10 and so id
            // 8, level 36 gives 16 and id 10. Without a local player the difference is 0, which
            // gives 7.
            const int32_t d = level_ - (user != nullptr ? user->Level() : level_);
            out[kPlateName] = d < -5 ? 6 : d <= 5 ? 7 : d <= 10 ? 8 : d <= 15 ? 9 : 10;
            break;
        }
        case 2: case 3: out[kPlateName] = 16; break;
        case 4: case 5: out[kPlateName] = 17; break;
        case 6: out[kPlateName] = 35; break;
        // Other kinds leave the name at -1, so refreshPlateColours does not touch its colour.
        default: break;
        }
        return;
    }
    default:
        out[kPlateName] = 0;
        out[kPlateGuild] = 20;
        return;
    }
}

// The table has to be loaded before plateColour is asked, or the white defaults would be taken as
// the wanted colours.
void CClientCharBase::refreshPlateColours() {
    loadCharTagConfig();
    int32_t ids[kPlateSlots];
    plateColourIds(ids);
    for (int32_t slot = 0; slot < kPlateSlots; ++slot) {
        // A line always shows its slot's colour: it is made with it and
        // changed only here. An unchanged colour leaves the line untouched
        // (the lines lie apart from the character in memory, and every
        // appear of a character in view comes here).
        if (ids[slot] < 0) continue;
        const float* c = plateColour(ids[slot]);
        float* kept = plateColors_[slot];
        if (kept[0] == c[0] && kept[1] == c[1] && kept[2] == c[2] && kept[3] == c[3]) continue;
        // Kept even while the line does not exist yet, because plateLine gives a new line its
        // colour from here.
        for (int32_t i = 0; i < 4; ++i) kept[i] = c[i];
        if (plateLines_[slot]) plateLines_[slot]->setColor(c[0], c[1], c[2], c[3]);
    }
}

// ---------------------------------------------------------------- lines

bool CClientCharBase::showsNameByOptions() const {
    // Outside the world screen the options show no name at all, whatever the character type.
    if (screenState() != kScreenWorld) return false;
    const uint32_t options = CDlgEquip::displayOptions();
    switch (charType_) {
    case CHARTYPE_PLAYER:
        return (options & 0x20) != 0;
    case CHARTYPE_USER:
        return (options & 0x8) != 0;
    case CHARTYPE_PET: {
        // The own pet follows the same option bit as the user, other pets the bit of other
        // players. The null test on the owner keeps an ownerless pet from passing as the user's
        // own while there is no local player either.
        const bool own = inBattle() ? CBattle::current()->getUserPetChar() == this
                                    : getOwner() != nullptr && getOwner() == localPlayer();
        return (options & (own ? 0x8u : 0x20u)) != 0;
    }
    case CHARTYPE_NPC:
        // The hidden types only fail this options test; updateHeadText still shows such a name
        // while the mouse is on the NPC or shift is held.
        return (options & 0x40) != 0 && !npcTypeHidesName(static_cast<const CClientCharNPC*>(this)->getNPCType());
    case CHARTYPE_MONSTER:
        return (options & 0x40) != 0;
    default:
        return false;
    }
}

// The parts end up as title, space, pet prefix, name. A pet of quality 750 takes the PET_PRIFIX2
// text; a title id of 255 means no title, and an id without a known title adds nothing.
std::string CClientCharBase::displayName() const {
    std::string text;
    if (charType_ == CHARTYPE_PET) {
        const int32_t quality = static_cast<const CClientCharPet*>(this)->getQuality();
        const char* key = quality >= 800 ? "PET_PRIFIX1" : quality >= 700 ? "PET_PRIFIX2"
                        : quality >= 600 ? "PET_PRIFIX3" : "PET_PRIFIX4";
        const char* prefix = g_StringRes.GetString(key);
        text = prefix != nullptr ? prefix : "";
    }
    text += name_;
    if (titleId_ != 255) {
        const char* title = ItemDBClient::getInstance().getTitleName(titleId_);
        if (title != nullptr) text = std::string(title) + " " + text;
    }
    return text;
}

// Makes the slot's line on first use and makes sure it is shown. Null means it could not be made,
// and the next call tries again.
Ntextsegment* CClientCharBase::plateLine(int32_t slot) {
    if (!plateLines_[slot]) {
        vexel::utils::AutoRef<Ntextsegment> line = createAs<Ntextsegment>("Ntextsegment");
        if (!line) return nullptr;
        line->setFont("charname");
        const float* c = plateColors_[slot];
        line->setColor(c[0], c[1], c[2], c[3]);
        // Style 1: monochrome glyphs, crisp at the plates' small size.
        line->setRenderMode(1);
        if (vexel::engine::Group* root = plateHudRoot()) root->addChild(line.get());
        plateLines_[slot] = line;
        // The kept text has to start as what the new line really holds, or setPlateText could
        // wrongly skip the first text.
        plateTexts_[slot] = line->getText();
        // A cleared bit forces the setShow below for a new line, whatever state it was created in.
        plateLinesShown_ = static_cast<uint8_t>(plateLinesShown_ & ~(1u << slot));
    }
    // The lines lie apart from the character in memory and every appear of
    // a character in view comes here: what the character gave each line
    // last is kept beside it, and a line that already shows it is left
    // alone. Only the character changes its lines.
    if ((plateLinesShown_ & (1u << slot)) == 0) {
        plateLines_[slot]->setShow(1);
        plateLinesShown_ = static_cast<uint8_t>(plateLinesShown_ | (1u << slot));
    }
    return plateLines_[slot].get();
}

// False means there is no line, and callers then leave their shown flags as they are. The line is
// made first because setPlateText needs it.
bool CClientCharBase::showPlateText(int32_t slot, const char* text) {
    Ntextsegment* line = plateLine(slot);
    if (line == nullptr) return false;
    setPlateText(slot, text);
    return true;
}

// The slot's line must exist and the text must not be null, as neither is checked here. A repeated
// text never reaches the line.
void CClientCharBase::setPlateText(int32_t slot, const char* text) {
    if (plateTexts_[slot] == text) return;
    plateLines_[slot]->setText(text);
    plateTexts_[slot] = text;
}

// The line stays in the HUD root with its text and colour, so showing it again needs only the
// setShow in plateLine.
void CClientCharBase::hidePlateLine(int32_t slot) {
    if (!plateLines_[slot] || (plateLinesShown_ & (1u << slot)) == 0) return;
    plateLines_[slot]->setShow(0);
    plateLinesShown_ = static_cast<uint8_t>(plateLinesShown_ & ~(1u << slot));
}

void CClientCharBase::releasePlates() {
    for (auto& line : plateLines_) {
        if (!line) continue;
        // The HUD root holds the line as a child too, so dropping the character's reference alone
        // would leave it on the screen.
        if (vexel::engine::Group* parent = dynamic_cast<vexel::engine::Group*>(line->getParent()))
            parent->removeChild(line.get());
        line = {};
    }
    // The kept texts and shown bits must go along with the lines they describe. The kept colours
    // stay, so a line made later starts with them.
    for (std::string& text : plateTexts_) text.clear();
    plateLinesShown_ = 0;
    destroyWidget(stallSign_);
    destroyWidget(reputationIcon_);
    for (auto& icon : headIcons_) destroyWidget(icon);
}

Ntextsegment* CClientCharBase::getPlateLine(int32_t slot) const {
    return slot >= 0 && slot < kPlateSlots ? plateLines_[slot].get() : nullptr;
}

// The three setters below store first and then refresh everything. Under an open PlateBatch for
// this character the refresh waits, so several setters in a row cost one update.
void CClientCharBase::setName(const std::string& name) {
    name_ = name;
    updateHeadText();
}

void CClientCharBase::setGuildName(const char* name) {
    guildName_ = name != nullptr ? name : "";
    updateHeadText();
}

void CClientCharBase::setTitle(uint8_t title) {
    titleId_ = title;
    updateHeadText();
}

// ---------------------------------------------------------------- batches

namespace {

// The innermost open batch, from which the outer_ links lead to those around it.
game::PlateBatch* openBatch = nullptr;

}  // namespace

namespace game {

// Batches must close in the reverse order of opening, since the destructor simply puts outer_
// back. The character has to outlive its batch, which may still call it at the end.
PlateBatch::PlateBatch(CClientCharBase* character) : character_(character), outer_(openBatch) { openBatch = this; }

PlateBatch::~PlateBatch() {
    // This has to come before the update, or defer would find this very batch and the update would
    // be lost. If an outer batch for the same character is open, the call is deferred once more,
    // to that one.
    openBatch = outer_;
    if (due_ && character_ != nullptr) character_->updateHeadText();
}

// The whole chain is searched, so a batch for another character opened further in does not hide
// the one wanted here.
bool PlateBatch::defer(const CClientCharBase* character) {
    for (PlateBatch* batch = openBatch; batch != nullptr; batch = batch->outer_) {
        if (batch->character_ != character) continue;
        batch->due_ = true;
        return true;
    }
    return false;
}

}  // namespace game

void CClientCharBase::updateHeadText(bool /*ignored*/) {
    if (game::PlateBatch::defer(this)) return;
    refreshPlateColours();
    const bool battle = inBattle();
    // The scene kind has to match the moment: kind 1 shows only in battle, kind 0 only outside it,
    // and other kinds never.
    bool visible = isShown() && (sceneKind_ == 0 || sceneKind_ == 1) && ((sceneKind_ == 1) == battle);
    // When the options hide the name, the mouse on the character or a held shift still brings it
    // up. Neither helps a character that failed the test above.
    if (visible && !showsNameByOptions()) {
        const CClientCharBase* hovered = nullptr;
        if (battle) {
            hovered = CBattle::current()->getMouseOnChar();
        } else if (MyView* view = peekTheView()) {
            if (CGame* world = view->peekGame()) hovered = world->m_pMouseOnChar;
        }
        const MyView* view = peekTheView();
        visible = hovered == this || (view != nullptr && view->isShiftHeld());
    }
    // setTeamLine and updateScreenPositions read this flag, so it is set before either line work
    // or an early return.
    nameVisible_ = visible ? 1 : 0;

    // The stall line does not depend on the name's visibility, so it is settled before the return
    // for hidden names. A keeper whose name is switched off still shows its stall text.
    if (battle || !isShown() || stallText_.empty()) {
        hidePlateLine(kPlateStall);
        stallLineShown_ = 0;
    } else if (showPlateText(kPlateStall, stallText_.c_str())) {
        stallLineShown_ = 1;
    }

    if (!visible) {
        hidePlateLine(kPlateName);
        hidePlateLine(kPlateGuild);
        hidePlateLine(kPlateTeam);
        return;
    }
    showPlateText(kPlateName, displayName().c_str());
    // Called for an empty guild name as well, because updateScreenPositions places the name only
    // when both lines exist.
    showPlateText(kPlateGuild, guildName_.c_str());
    setTeamLine();
}

void CClientCharBase::setTeamLine() {
    const char* teamName = nullptr;
    if (team_ != nullptr) teamName = team_->getName();
    if (nameVisible_ && teamName != nullptr && teamName[0] != '\0') {
        if (showPlateText(kPlateTeam, teamName)) teamLineShown_ = 1;
        return;
    }
    // Clearing the text must not create a line, and setPlateText needs an existing one, hence the
    // test.
    if (plateLines_[kPlateTeam]) setPlateText(kPlateTeam, "");
    hidePlateLine(kPlateTeam);
    teamLineShown_ = 0;
}

// ---------------------------------------------------------------- tags

void CClientCharBase::setTag(int32_t tag, bool on) {
    if (tag < 0 || tag >= kHeadTags) {
        logError("Error: addtag (%d)\r\n", tag);
        return;
    }
    if ((tagShown_[tag] != 0) == on) return;
    if (on) {
        // The node is built on the first showing and kept after a hide, so later switches only
        // attach or detach it.
        if (!tagNodes_[tag]) {
            vexel::utils::AutoRef<vexel::engine::Ntransform> node =
                createAs<vexel::engine::Ntransform>("Ntransform");
            if (node) {
                loadCharTagConfig();
                if (TiXmlElement* scene = tagTables().tags[tag].get())
                    vexel::engine::SceneIO::getInstance().loadChildren(getSceneView(), scene, "", node.get());
                // A node that stayed empty is logged but still kept, so the load is not repeated
                // at the next showing.
                if (node->getChildCount() == 0) logError("load tag %d failed \r\n", tag);
                node->setCullDistance(-1.0f);
                tagNodes_[tag] = NodeRef(node.get());
            }
        }
        if (tagNodes_[tag] && tagTransform_) tagTransform_->addChild(tagNodes_[tag].get());
    } else if (tagNodes_[tag] && tagTransform_) {
        tagTransform_->removeChild(tagNodes_[tag].get());
    }
    tagShown_[tag] = on ? 1 : 0;
    // The wish is kept apart from the state: refreshBattleTags changes only tagShown_ and uses
    // this to know which tags to bring back.
    tagWanted_[tag] = on ? 1 : 0;
}

vexel::engine::Node* CClientCharBase::getTagNode(int32_t tag) const {
    return tag >= 0 && tag < kHeadTags ? tagNodes_[tag].get() : nullptr;
}

// Tags 0 and 1 come off while the scene kind is 1 and return afterwards. A wanted tag 0 goes to
// shown 0 with its wish still 1, and the next call under another scene kind attaches its node
// again.
void CClientCharBase::refreshBattleTags() {
    for (int32_t tag : {0, 1}) {
        const bool show = sceneKind_ != 1 && tagWanted_[tag] != 0;
        if ((tagShown_[tag] != 0) == show) continue;
        if (tagNodes_[tag] && tagTransform_) {
            if (show)
                tagTransform_->addChild(tagNodes_[tag].get());
            else
                tagTransform_->removeChild(tagNodes_[tag].get());
        }
        tagShown_[tag] = show ? 1 : 0;
    }
    // Tag 7 goes the other way: it cannot outlast scene kind 1, and its wish is cleared with it.
    if (sceneKind_ != 1) setTag(7, false);
}

// ---------------------------------------------------------------- stall and reputation

void CClientCharBase::refreshStallMarks() {
    // The text line and the sign exclude each other: a keeper that is shown has the line, one that
    // is not shown has the sign, and in battle or without a stall both are off.
    if (inBattle() || !isStallKeeper()) {
        if (stallSign_) stallSign_->setShow(false);
        hidePlateLine(kPlateStall);
        stallLineShown_ = 0;
        return;
    }
    if (isShown()) {
        if (stallSign_) stallSign_->setShow(false);
        if (showPlateText(kPlateStall, stallText_.c_str())) stallLineShown_ = 1;
        return;
    }
    hidePlateLine(kPlateStall);
    stallLineShown_ = 0;
    if (stallSign_) stallSign_->setShow(true);
}

Widget* CClientCharBase::getStallSign() const { return stallSign_.get(); }
Widget* CClientCharBase::getReputationIcon() const { return reputationIcon_.get(); }

void CClientCharBase::changeReputationIcon(int32_t icon) {
    if (icon == reputationIconId_) return;
    reputationIconId_ = icon;
    // Icon 0 means none. The label is only hidden, so a later icon can reuse it.
    if (icon == 0) {
        reputationShown_ = 0;
        if (reputationIcon_) reputationIcon_->setShow(false);
        return;
    }
    if (!reputationIcon_) reputationIcon_ = makeLabel("reputation", serial_, 0);
    if (!reputationIcon_) return;
    showIcon(reputationIcon_.get(), icon);
    // Only the flag is set here. Place, depth and visibility follow in updateScreenPositions,
    // which also hides the icon while the name is hidden.
    reputationShown_ = 1;
}

// ---------------------------------------------------------------- head icons

Widget* CClientCharBase::makeHeadIcon(int32_t index) {
    if (!headIcons_[index]) headIcons_[index] = makeLabel("headicon", serial_, index);
    return headIcons_[index].get();
}

Widget* CClientCharBase::getHeadIconWidget(int32_t index) const {
    return index >= 0 && index < kHeadIcons ? headIcons_[index].get() : nullptr;
}

// Takes the lowest free slot and returns its index, the handle for later resets and removal: with
// 0 and 2 in use it returns 1. The result is -1 when all slots are taken or the label cannot be
// made.
int32_t CClientCharBase::setHeadIcon(int32_t icon, int32_t x, int32_t y, int32_t w, int32_t h) {
    for (int32_t i = 0; i < kHeadIcons; ++i) {
        if (headIcons_[i]) continue;
        if (makeHeadIcon(i) == nullptr) return -1;
        return resetHeadIcon(i, icon, x, y, w, h);
    }
    return -1;
}

int32_t CClientCharBase::setHeadText(const char* text, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r,
                                     int32_t g, int32_t b, int32_t a) {
    // Texts and icons share the same slots, so each text leaves one fewer for icons.
    for (int32_t i = 0; i < kHeadIcons; ++i) {
        if (headIcons_[i]) continue;
        if (makeHeadIcon(i) == nullptr) return -1;
        return resetHeadText(i, text, x, y, w, h, r, g, b, a);
    }
    return -1;
}

int32_t CClientCharBase::resetHeadIcon(int32_t index, int32_t icon, int32_t x, int32_t y, int32_t w, int32_t h) {
    // A reset never creates a label: a slot that is empty or out of range gives -1.
    if (index < 0 || index >= kHeadIcons || !headIcons_[index]) return -1;
    showIcon(headIcons_[index].get(), icon);
    // The offsets are pixels from the projected head point, applied at each updateScreenPositions.
    headIconX_[index] = x;
    headIconY_[index] = y;
    headIconW_[index] = w;
    headIconH_[index] = h;
    headIcons_[index]->setShow(headIconsShown_ != 0);
    return index;
}

int32_t CClientCharBase::resetHeadText(int32_t index, const char* text, int32_t x, int32_t y, int32_t w, int32_t h,
                                       int32_t r, int32_t g, int32_t b, int32_t a) {
    if (index < 0 || index >= kHeadIcons || !headIcons_[index]) return -1;
    Widget* label = headIcons_[index].get();
    // The slot may have shown an icon before, and its picture would otherwise stay with the text.
    label->setImageObject(nullptr);
    label->setText(text != nullptr ? text : "");
    // The colour is set for each of the five states, so the text looks the same in all of them.
    for (int32_t state = 0; state < 5; ++state) label->setTextColor(r, g, b, a, state);
    headIconX_[index] = x;
    headIconY_[index] = y;
    headIconW_[index] = w;
    headIconH_[index] = h;
    label->setShow(headIconsShown_ != 0);
    return index;
}

void CClientCharBase::removeHeadIcon(int32_t index) {
    if (index < 0 || index >= kHeadIcons) return;
    // The slot is free again at once, so the next setHeadIcon or setHeadText may give the same
    // index to something else.
    destroyWidget(headIcons_[index]);
}

void CClientCharBase::removeAllHeadIcon() {
    for (auto& icon : headIcons_) destroyWidget(icon);
}

int32_t CClientCharBase::getHeadIconCount() const {
    int32_t count = 0;
    for (const auto& icon : headIcons_) count += icon ? 1 : 0;
    return count;
}

void CClientCharBase::setShowHeadIcon(bool show) {
    headIconsShown_ = show ? 1 : 0;
    // Hiding must happen here, because the layout skips the icons while the flag is off. Showing
    // is left to updateScreenPositions, which knows whether the character is behind the eye.
    if (!show)
        for (auto& icon : headIcons_)
            if (icon) icon->setShow(false);
}

// ---------------------------------------------------------------- layout

void CClientCharBase::setPlateScreen(vexel::engine::Group* hudRoot, const vexel::math::mat44* viewProjection,
                                     int32_t width, int32_t height) {
    PlateScreen& screen = plateScreen();
    screen.hudRoot = hudRoot;
    screen.ownMatrix = viewProjection != nullptr;
    // The matrix is copied, so the caller's need not outlive the call. A null matrix returns
    // projection to the view, and width and height then go unused.
    if (viewProjection != nullptr) screen.viewProjection = *viewProjection;
    screen.width = width;
    screen.height = height;
}

vexel::engine::Group* CClientCharBase::plateHudRoot() {
    if (vexel::engine::Group* root = plateScreen().hudRoot) return root;
    MyView* view = peekTheView();
    return view != nullptr ? view->getHudRoot() : nullptr;
}

namespace {

// The matrix and viewport size points are projected with.
bool screenProjection(vexel::math::mat44& matrix, float& width, float& height) {
    PlateScreen& screen = plateScreen();
    if (screen.ownMatrix) {
        matrix = screen.viewProjection;
        width = static_cast<float>(screen.width);
        height = static_cast<float>(screen.height);
        return true;
    }
    MyView* view = peekTheView();
    if (view == nullptr) return false;
    matrix = view->getViewProjection();
    int32_t x = 0, y = 0, w = view->getWidth(), h = view->getHeight();
    // The view's own size is only the starting value; with a device, its current viewport size is
    // used.
    if (vexel::glrender::IRenderDevice* device = view->getDevice()) device->GetViewport(x, y, w, h);
    width = static_cast<float>(w);
    height = static_cast<float>(h);
    return true;
}

// A world point on the screen: pixel x and y truncated, and the projected
// depth (a point behind the eye gets 2, beyond every shown depth).
void project(const vexel::math::mat44& m, float width, float height, const vexel::math::vec3& p, int32_t& sx,
             int32_t& sy, float& depth) {
    float out[4];
    for (int i = 0; i < 4; ++i)
        out[i] = m.m[i] * p[0] + m.m[i + 4] * p[1] + m.m[i + 8] * p[2] + m.m[i + 12];
    // Dividing by a w of zero or less would fail or mirror the point onto the screen. The depth of
    // 2 is what makes updateScreenPositions treat the character as behind.
    if (out[3] <= 0.0f) {
        sx = sy = -100;
        depth = 2.0f;
        return;
    }
    const float px = out[0] / out[3], py = out[1] / out[3];
    depth = out[2] / out[3];
    // Maps -1..1 to the viewport, adding a half so that truncation rounds. At width 800, 0.25
    // gives 500; y is turned over because screen rows count downwards, so 0.5 at height 600 gives
    // 150.
    sx = static_cast<int32_t>(px * width / 2.0f + width / 2.0f + 0.5f);
    sy = static_cast<int32_t>(height / 2.0f - py * height / 2.0f + 0.5f);
}

}  // namespace

void CClientCharBase::placePlateLine(int32_t slot, int32_t x, int32_t y) {
    Ntextsegment* line = plateLines_[slot].get();
    // Centres the line on x: a text 80 wide at x 400 starts at 360. The slot's line must exist,
    // which the callers test first.
    line->setPosition(x - textWidth(line) / 2, y);
    line->setDepth(screenZ_);
}

void CClientCharBase::updateScreenPositions() {
    vexel::math::mat44 matrix;
    float width = 0.0f, height = 0.0f;
    // With neither a set matrix nor a view, the last positions stay as they were.
    if (!screenProjection(matrix, width, height)) return;
    float headDepth = 0.0f;
    // The foot point's depth serves all plates of the character, so they sort together against
    // those of others.
    project(matrix, width, height, position_, footX_, footY_, screenZ_);
    const vexel::math::vec3 head(position_[0], position_[1] + height_, position_[2]);
    project(matrix, width, height, head, headX_, headY_, headDepth);
    // Catches the 2 that project gives for points behind the eye as well as any foot point whose
    // depth lies past 1.
    const bool behind = screenZ_ > 1.0f;

    // The lines stack upwards in steps of 20 pixels: with the head at y 300 the stall text is at
    // 280, the name at 260, the guild at 240 and the team at 220.
    if (plateLines_[kPlateName] && plateLines_[kPlateGuild]) {
        placePlateLine(kPlateName, headX_, headY_ - 40);
        placePlateLine(kPlateGuild, headX_, headY_ - 60);
    }
    if (teamLineShown_ && plateLines_[kPlateTeam]) placePlateLine(kPlateTeam, headX_, headY_ - 80);
    if (stallLineShown_ && plateLines_[kPlateStall]) placePlateLine(kPlateStall, headX_, headY_ - 20);
    if (!inBattle() && isStallKeeper() && stallSign_) {
        // The sign takes the place of the stall line, 100 wide and centred on the head. It is
        // shown only for a keeper that is not itself shown, the same rule as in refreshStallMarks.
        stallSign_->setRect(headX_ - 50, headY_ - 20, 100, 20);
        if (!isShown()) stallSign_->setShow(!behind);
    }
    if (reputationIcon_ && reputationShown_) {
        if (nameVisible_) {
            // The icon sits 5 pixels right of the centred name: a name 80 wide at x 400 puts it at
            // 445. A missing name line counts as width 0.
            reputationIcon_->setRect(headX_ + textWidth(plateLines_[kPlateName].get()) / 2 + 5, headY_ - 43, 20, 20);
            reputationIcon_->setDepth(screenZ_);
            reputationIcon_->setShow(!behind);
        } else {
            reputationIcon_->setShow(false);
        }
    }
    if (headIconsShown_) {
        for (int32_t i = 0; i < kHeadIcons; ++i) {
            if (!headIcons_[i]) continue;
            headIcons_[i]->setRect(headX_ + headIconX_[i], headY_ + headIconY_[i], headIconW_[i], headIconH_[i]);
            headIcons_[i]->setDepth(screenZ_);
            // Set at each layout, so icons hidden behind the eye come back by themselves once the
            // character is in front again.
            headIcons_[i]->setShow(!behind);
        }
    }
}
