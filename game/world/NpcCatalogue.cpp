// The NPC catalogue ("npc.xml") and the NPC marks on the maps: the world
// map's dots of the current map's NPCs, their icons by quest tag or kind,
// the head marks and the small map's icons.
//
// The catalogue is read whenever it is empty, so a missing or broken file
// is tried again at the next level load. Rows are fixed 65-byte records:
// every text goes in bounded to its field.
#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/gui/controls/MapView.h"
#include "engine/scene/config/Config.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/StringRes.h"
#include "game/data/TableXml.h"
#include "game/data/XmlValues.h"
#include "game/hud/DlgMap.h"
#include "game/world/Game.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "kernel/runtime/Log.h"

using vexel::kernel::logError;

namespace {

constexpr const char* kCatalogueFile = "npc.xml";
constexpr int32_t kWorldDotSize = 16;
// A bit in nFlag, tested with a mask: a flag of 6 contains it and hides the row, a flag of 3 does
// not.
constexpr int32_t kFlagNotListed = 4;
// Tag values from queryQuestTag that replace an NPC's kind icon; any other tag leaves the kind
// icon in place.
constexpr int32_t kQuestRepeat = 2, kQuestAccept = 5, kQuestComplete = 6, kQuestAcceptAgain = 8,
                  kQuestCompleteAgain = 9;

// Kinds the world map leaves out: resource points, treasure boxes and the
// special NPCs.
bool leftOffWorldMap(int32_t kind) {
    return (kind >= 101 && kind <= 107) || kind == 4 || (kind >= 211 && kind <= 213);
}

void copyName(NPCInfo& row, const char* text) {
    // The limit is one byte below the field size, which keeps room for the terminator. A longer
    // name is cut, not refused.
    const size_t n = strnlen(text, sizeof row.szName - 1);
    std::memcpy(row.szName, text, n);
    row.szName[n] = '\0';
}

// Kinds without an icon of their own share npc_normal, including some that isResourceNpcKind
// accepts, such as 102 and 206.
const char* kindIcon(int32_t kind) {
    switch (kind) {
        case 3: return "npc_bank";
        case 6: return "npc_embed";
        case 8: return "npc_carry";
        case 12: case 13: case 14: case 15: return "npc_businessman";
        case 19: return "npc_pet";
        case 20: return "npc_guild";
        case 21: return "npc_skill";
        case 23: return "npc_post";
        case 101: return "npc_ore";
        case 104: return "npc_herb";
        case 107: return "npc_fish";
        case 201: return "npc_MANUFACTURE_WEAPON";
        case 204: return "npc_MANUFACTURE_ARMOR";
        case 210: return "npc_MANUFACTURE_CONSUME";
        default: return "npc_normal";
    }
}

}  // namespace

// An explicit list, not a range: 103, 105, 202, 203, 205, 211 and 213 return false.
// RefreshNPCMapDots skips the quest tag refresh for the kinds accepted here.
bool isResourceNpcKind(int32_t kind) {
    switch (kind) {
        case 101: case 102: case 104: case 106: case 107: case 201: case 204:
        case 206: case 207: case 208: case 209: case 210: case 212:
            return true;
        default:
            return false;
    }
}

bool CGame::parseNpcCatalogue(const std::string& text) {
    // Cleared before parsing, so a failed parse leaves the map empty, and empty is what makes
    // addNpcToDotMap read the file again.
    m_mapNPCInfo.clear();
    TiXmlDocument document;
    game::parseTableXml(text, document);
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr || std::strcmp(root->Value(), "npc") != 0) {
        game::logNoRoot("CGame::addNpcToDotMap", "no root item. ",
                        vexel::engine::Config::getInstance().configFolder + kCatalogueFile, document);
        return false;
    }
    for (const TiXmlElement* e = root->FirstChildElement("row"); e != nullptr; e = e->NextSiblingElement("row")) {
        NPCInfo row;
        // Zeroes the whole record first, so the bytes of szName behind the terminator are defined
        // as well.
        std::memset(&row, 0, sizeof row);
        // The row is packed: its fields are filled by value.
        row.nType = game::intAttrOr(e, "NPC_TYPE_ID", 0);
        row.nID = game::intAttrOr(e, "NPC_ID", 0);
        row.nLevel = game::intAttrOr(e, "NPCLEVEL", 0);
        row.nMapID = game::intAttrOr(e, "MAP_ID", 0);
        row.nX = game::intAttrOr(e, "X", 0);
        row.nZ = game::intAttrOr(e, "Z", 0);
        row.nDirection = game::intAttrOr(e, "DIRECTION", 0);
        row.nBodyID = game::intAttrOr(e, "BODY_ID", 0);
        row.nDescType = game::intAttrOr(e, "DESCTYPE", 0);
        row.nFlag = game::intAttrOr(e, "FLAG", 0);
        row.nContactDistance = game::intAttrOr(e, "CONTACTDIS", 0);
        const char* name = e->Attribute("FNAME");
        copyName(row, name != nullptr ? name : g_StringRes.GetString("NAME_NULL"));
        // The map takes its key by reference, so the id is copied out of the packed row into an
        // ordinary integer first. When two rows carry the same NPC_ID, the later one replaces the
        // earlier.
        const int32_t id = row.nID;
        m_mapNPCInfo[id] = row;
    }
    return true;
}

bool CGame::addNpcToDotMap(vexel::engine::GUI_dotmap* dotMap) {
    // Done before loading, so a failed read leaves an empty map and not the dots of the previous
    // level.
    if (dotMap != nullptr) dotMap->removeAllDots();
    if (m_mapNPCInfo.empty()) {
        const std::string path = vexel::engine::Config::getInstance().configFolder + kCatalogueFile;
        std::string text;
        if (!game::readTableFile(path.c_str(), text)) {
            logError("[CGame::addNpcToDotMap]Create failed, open %s failed\n", path.c_str());
            return false;
        }
        if (!parseNpcCatalogue(text)) return false;
    }
    // With a null map the call only makes sure the catalogue is loaded, and that counts as
    // success.
    if (dotMap == nullptr) return true;
    for (const auto& [dbid, row] : m_mapNPCInfo) {
        if (!onCurrentMap(row) || leftOffWorldMap(row.nType) || (row.nFlag & kFlagNotListed) != 0) continue;
        std::string tip(row.szName, strnlen(row.szName, sizeof row.szName));
        // A positive description type adds a second line to the tip: type 3 looks up the string
        // NPCDESC_3. Zero or less leaves the name alone.
        if (row.nDescType > 0) {
            tip += "\n";
            tip += g_StringRes.GetString(("NPCDESC_" + std::to_string(row.nDescType)).c_str());
        }
        // Every dot starts as npc_normal. It is keyed by the catalogue id, the same key
        // refreshMapNpcIcons uses to give it its real icon.
        dotMap->addDot(row.nID, row.nX, row.nZ, kWorldDotSize, kWorldDotSize, "npc_normal", tip.c_str());
    }
    return true;
}

void CGame::getNpcIconName(int32_t dbid, int32_t kind, std::string& out) const {
    // Starts at a value no case uses, so if the query leaves it untouched the kind decides. A
    // matching quest tag wins over the kind: kind 3 with tag 6 shows npc_quest_complete, not
    // npc_bank.
    int32_t tag = -1;
    CClientCharNPC::queryQuestTag(dbid, tag);
    switch (tag) {
        case kQuestRepeat: out = "npc_quest_repeat"; return;
        case kQuestAccept: out = "npc_quest_accept"; return;
        case kQuestComplete: out = "npc_quest_complete"; return;
        case kQuestAcceptAgain: out = "npc_quest_accept_re"; return;
        case kQuestCompleteAgain: out = "npc_quest_complete_re"; return;
        default: out = kindIcon(kind); return;
    }
}

void CGame::refreshMapNpcIcons(vexel::engine::GUI_dotmap* dotMap) {
    if (dotMap == nullptr) return;
    std::string icon;
    for (const auto& [dbid, row] : m_mapNPCInfo) {
        if (!onCurrentMap(row)) continue;
        // Skips kinds 101 to 107 and 211. The filter is narrower than leftOffWorldMap: kinds 4,
        // 212 and 213 pass here although addNpcToDotMap gives them no dot, so setDotStyle can be
        // called with an id that was not added there.
        if (!(row.nType <= 100 || (row.nType > 107 && row.nType != 211))) continue;
        getNpcIconName(row.nID, row.nType, icon);
        dotMap->setDotStyle(row.nID, icon.c_str());
    }
}

void CGame::RefreshNPCMapDots(CClientCharBase* npc) {
    // A single NPC that is no resource kind only has its own quest tag refreshed. A null pointer,
    // another character type or a resource NPC falls through to the pass over all NPCs.
    if (npc != nullptr && npc->GetCharType() == CHARTYPE_NPC) {
        auto* one = static_cast<CClientCharNPC*>(npc);
        if (!isResourceNpcKind(one->getNPCType())) {
            one->refreshQuestTag();
            return;
        }
    }
    vexel::engine::GUI_dotmap* small =
        CDlgSamllMap::IsCreated() ? CDlgSamllMap::GetInstance()->getDotMap() : nullptr;
    std::string icon;
    for (const auto& [id, character] : m_mapNPCs) {
        // The cast is unchecked and relies on m_mapNPCs holding nothing but NPC characters.
        auto* each = static_cast<CClientCharNPC*>(character);
        // Comes before the icon lookup, which queries the quest tag, and before the small map
        // test, so tags are refreshed even when that map does not exist.
        if (!isResourceNpcKind(each->getNPCType())) each->refreshQuestTag();
        if (small == nullptr) continue;
        getNpcIconName(each->GetDBID(), each->getNPCType(), icon);
        // Two ids are in play: the icon is looked up by database id, while the small map's dot is
        // addressed by the key of the NPC's object id.
        const auto key = static_cast<int32_t>(each->MPID().Key);
        small->setDotStyle(key, icon.c_str());
    }
    CQuestManage::refreshIfShown();
}
