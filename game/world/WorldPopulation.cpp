// The characters the game server shows around the user: other players with
// their shown pets, NPCs and the teams they belong to. The appear records
// fill the tables, the disappear records empty them; characters fade in
// when they come and fade out after they left their table; the display
// rules decide which are drawn and with a name plate.
//
// Every record is checked against its length before anything is applied:
// the receive buffer is reused, so a field past the length would be a stale
// byte of an earlier message, and the variable parts of a player's record
// could reach past the buffer itself.
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/app/Hints.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/characters/ClientTeam.h"
#include "game/characters/PlateBatch.h"
#include "game/data/EffectRes.h"
#include "game/data/HintFormat.h"
#include "game/data/MobLevelRes.h"
#include "engine/scene/graph/Ntransform.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMap.h"
#include "game/world/FadeInTable.h"
#include "game/world/Game.h"
#include "game/world/RecordFields.h"
#include "game/world/TeamSlots.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgSale.h"
#include "game/dialogs/items/DlgStallBuy.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "kernel/runtime/Log.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/Wire.h"

using vexel::kernel::logError;
using vexel::kernel::logInfo;
using vexel::kernel::logWarning;
using vexel::kernel::rvMPID;
using vexel::math::vec3;

namespace {

using game::records::readInt;
using game::records::readMpid;
using game::records::readText;
using game::records::readU64;

// The other player's appear record: its fixed part and the fields used.
constexpr uint32_t kAppearFixed = 219;
// Offsets count from the record's first byte. An object id takes eight bytes, which is why the
// next field after 3 starts at 11.
constexpr uint32_t kAppearSubKind = 2;
constexpr uint32_t kAppearId = 3;
constexpr uint32_t kAppearDbid = 11;
constexpr uint32_t kAppearName = 15;
constexpr uint32_t kAppearGuild = 57;
// Name and guild are fixed fields that follow each other: 15 + 42 = 57 and 57 + 42 = 99, where the
// model byte starts.
constexpr uint32_t kNameField = 42;
constexpr uint32_t kAppearModel = 99;
// Seven bytes, 100 to 106, handed to setLook() as one group of four and one of three.
constexpr uint32_t kAppearLook = 100;
constexpr uint32_t kAppearJob = 107;
constexpr uint32_t kAppearLevel = 108;
constexpr uint32_t kAppearState = 110;
constexpr uint32_t kAppearLoop = 114;
constexpr uint32_t kAppearForm = 115;
// Column and row, four bytes each; the destination at 124 has the same form.
constexpr uint32_t kAppearCell = 116;
constexpr uint32_t kAppearDest = 124;
constexpr uint32_t kAppearMoveMode = 140;
constexpr uint32_t kAppearSpeed = 141;
constexpr uint32_t kAppearGM = 143;
constexpr uint32_t kAppearTeamId = 147;
constexpr uint32_t kAppearTeamIndex = 155;
constexpr uint32_t kAppearTeamName = 156;
constexpr uint32_t kTeamNameField = 21;
constexpr uint32_t kAppearDir = 177;
// The lengths of the parts behind the fixed part are spread over it: two bytes each at 178 and
// 180, one byte each at 184, 187, 188, and the buff count at 218.
constexpr uint32_t kAppearStateBytes = 178;
constexpr uint32_t kAppearStallBytes = 180;
constexpr uint32_t kAppearSuit = 182;
constexpr uint32_t kAppearTitle = 183;
constexpr uint32_t kAppearStallNameBytes = 184;
constexpr uint32_t kAppearSex = 185;
constexpr uint32_t kAppear186 = 186;
constexpr uint32_t kAppearText1Bytes = 187;
constexpr uint32_t kAppearText2Bytes = 188;
constexpr uint32_t kAppearReputation = 189;
constexpr uint32_t kAppearSwitches = 193;
constexpr uint32_t kAppearPk = 201;
constexpr uint32_t kAppearNameColour = 217;
constexpr uint32_t kAppearBuffCount = 218;
// The buff part's length is the count times this: 3 buffs take 27 bytes.
constexpr uint32_t kBuffEntryBytes = 9;
// A record with this value in its sub-kind byte is dropped without any change.
constexpr uint8_t kNotAnAppearance = 200;

// The NPC appear record; fields past the length of a short record are not
// read.
constexpr uint32_t kNpcAppearFull = 48;
constexpr uint32_t kNpcId = 2;
constexpr uint32_t kNpcDbid = 10;
// The column; the row follows at 22, not at 18, so the two are read one by one.
constexpr uint32_t kNpcCell = 14;
constexpr uint32_t kNpcRow = 22;
constexpr uint32_t kNpcMode = 26;
constexpr uint32_t kNpcIdle = 27;
constexpr uint32_t kNpcDestColumn = 28;
constexpr uint32_t kNpcDestRow = 36;
constexpr uint32_t kNpcTravel = 40;
// The last field, four bytes from 44, which makes the full record 48 long.
constexpr uint32_t kNpcValue = 44;

// A disappear record: its id and the object id.
constexpr uint32_t kDisappearBytes = 10;

// Pets shown beside their owners.
constexpr uint32_t kPetShowBytes = 55;
constexpr uint32_t kPetNameField = 21;
// The renaming record's name starts here and has no length of its own; it runs to the record's
// end.
constexpr uint32_t kPetRenameFixed = 11;
constexpr int32_t kPetSlots = 20;
// Given to the pet page as the shown index when no pet is out. It lies outside the slots 0 to 19,
// so it matches none of them.
constexpr int32_t kNoPetSlot = 127;

// Member places run from 0, the leader, to 4.
constexpr int32_t kTeamSlots = 5;
constexpr int32_t kStateFighting = 6;
constexpr int32_t kStateNpcDialog = 2;
constexpr float kFadeSeconds = 0.3f;
// A frame longer than this ends fading: characters then appear and go at once.
constexpr float kSlowFrameSeconds = 0.8f;
// updatePlayers() refreshes the head texts at this interval.
constexpr float kGuildMarkSeconds = 1.0f;
// The user's settings bits: its own plate, the other players', the NPCs'.
constexpr uint32_t kSettingOwnPlate = 0x8;
constexpr uint32_t kSettingPlayerPlates = 0x20;
constexpr uint32_t kSettingNpcPlates = 0x40;
// Steps of the direction codes 0 to 7.
constexpr int32_t kColumnStep[8] = {1, 1, 0, -1, -1, -1, 0, 1};
// Read with the column steps: code 0 is (1,0), code 3 is (-1,1), code 6 is (0,-1). The index must
// be tested against 0 to 7 first.
constexpr int32_t kRowStep[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int32_t kNpcTreasureBox = 4;
constexpr int32_t kNpcGate = 8;
constexpr int32_t kScriptEventNpcAppeared = 29;
constexpr int32_t kFightMarkTag = 0;


// Appear and disappear records that come while another screen is up are dropped; their handlers
// return 0 for it, not an error.
bool inWorld() {
    if (screenState() == kScreenWorld) return true;
    logInfo("GameStage != GAMESTAGE_GAME, ignore this msg.\r\n");
    return false;
}

// Resource points and gates carry no name plate and no head mark.
bool hasNamePlate(int32_t kind) { return !isResourceNpcKind(kind) && kind != kNpcGate; }

uint32_t userSettings() {
    return CDlgEquip::displayOptions();
}

bool userInBattle() { return theBattle().isInBattle(); }

// At 1 the character belongs to the running battle: updatePlayers() skips it, and a disappear
// record hands it to the battle instead of deleting it.
uint8_t battleFlag(const CClientCharBase* character) { return theBattle().worldCharFlag(character); }

void showChar(CClientCharBase* character, bool drawn, bool plate) { character->setShow(drawn, plate); }

// The plates follow the display options, the hover and Shift: asked again.
void namePlate(CClientCharBase* character, bool /*on*/) {
    // Null is accepted because callers pass getShownPet() straight in.
    if (character != nullptr) character->updateHeadText();
}

// The transparency of a character and its shown pet.
void setAlpha(CClientCharBase* character, float alpha) {
    // Either root may be missing; then that part of the pair is skipped.
    if (vexel::engine::Ntransform* root = character->GetTransform()) root->setNodeAlpha(alpha);
    if (CClientCharBase* pet = character->getShownPet())
        if (vexel::engine::Ntransform* root = pet->GetTransform()) root->setNodeAlpha(alpha);
}

// Gives 0 for characters that are not NPCs, so callers can compare kinds without testing the type
// and the cast stays valid.
int32_t npcKind(const CClientCharBase* character) {
    return character->GetCharType() == CHARTYPE_NPC ? static_cast<const CClientCharNPC*>(character)->getNPCType()
                                                    : 0;
}

// The party view shows the user's team, so a change in another team does not redraw it.
void refreshOwnTeam(CClientTeam* team) {
    if (team == nullptr || CClientTeam::userTeam() != team) return;
    game::teams::refreshPartyView();
}

}  // namespace

// --- lookups ---------------------------------------------------------------------

CClientCharBase* CGame::FindPlayer(const rvMPID& id) const {
    // Null means that the character is not around; the handlers test for it, since records may
    // name one that has already gone.
    auto it = m_mapPlayers.find(id);
    return it != m_mapPlayers.end() ? it->second : nullptr;
}

CClientCharBase* CGame::FindNPC(const rvMPID& id) const {
    auto it = m_mapNPCs.find(id);
    return it != m_mapNPCs.end() ? it->second : nullptr;
}

CClientTeam* CGame::FindTeam(const rvMPID& id) const {
    auto it = m_mapTeams.find(id);
    return it != m_mapTeams.end() ? it->second : nullptr;
}

// The table owns the teams made here. A team is deleted again in OnA2COtherPlayerDisappear() when
// its last member leaves.
CClientTeam* CGame::getOrCreateTeam(const rvMPID& id) {
    if (CClientTeam* team = FindTeam(id)) return team;
    CClientTeam* team = CClientTeam::create(id);
    m_mapTeams[id] = team;
    return team;
}

// Walks through the whole table, which is keyed by object id. The type is tested before the cast,
// because DBID() belongs to the player class.
CClientCharBase* CGame::LookupPlayerByDBID(int32_t dbid) const {
    for (const auto& [id, character] : m_mapPlayers) {
        const CHARTYPE type = character->GetCharType();
        if ((type == CHARTYPE_PLAYER || type == CHARTYPE_USER) &&
            static_cast<const CClientCharPlayer*>(character)->DBID() == dbid)
            return character;
    }
    return nullptr;
}

CClientCharBase* CGame::FindPlayerByName(const char* name) const {
    // An empty name is refused, as it would otherwise match a character whose name is not set.
    if (name == nullptr || name[0] == '\0') return nullptr;
    for (const auto& [id, character] : m_mapPlayers)
        if (character->getName() == name) return character;
    return nullptr;
}

// The first NPC with this id is returned; several may share one table row.
CClientCharBase* CGame::LookupNpcByDbID(int32_t dbid) const {
    for (const auto& [id, npc] : m_mapNPCs)
        if (static_cast<const CClientCharNPC*>(npc)->GetDBID() == dbid) return npc;
    return nullptr;
}

// Gives a pointer in each case: an unknown id gets a zeroed row that stays in the table. A later
// search for that id, such as the one in OnA2CNPCAppear(), then finds it.
NPCInfo* CGame::GetNPCInfo(int32_t dbid) {
    auto it = m_mapNPCInfo.find(dbid);
    if (it == m_mapNPCInfo.end()) {
        NPCInfo zero;
        // Clearing by bytes works just as long as NPCInfo stays plain data without members that
        // have constructors.
        std::memset(&zero, 0, sizeof zero);
        it = m_mapNPCInfo.emplace(dbid, zero).first;
    }
    return &it->second;
}

// Returns the character nearest along the ray among players, their shown pets and NPCs, or null
// when none is hit.
CClientCharBase* CGame::pickCharacter(const vec3& origin, const vec3& direction, float length) const {
    CClientCharBase* best = nullptr;
    float nearest = 0.0f;
    auto test = [&](CClientCharBase* character) {
        float distance = 0.0f;
        if (character == nullptr || !character->hitTest(origin, direction, length, distance)) return;
        // The first hit is taken at any distance, since nearest has no meaning before it. At equal
        // distances the earlier one stays.
        if (best == nullptr || distance < nearest) {
            best = character;
            nearest = distance;
        }
    };
    for (const auto& [id, player] : m_mapPlayers) {
        test(player);
        test(player->getShownPet());
    }
    for (const auto& [id, npc] : m_mapNPCs) test(npc);
    return best;
}

// --- other players ---------------------------------------------------------------

int32_t CGame::OnA2COtherPlayerAppear(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    // Creates or updates a player in fixed order: check the lengths, team place and cells, find or
    // make the character, set it up, then show it and fade it in. The checks stand before the
    // creation, so that a refused record leaves no half-made player in the table.
    if (!inWorld()) return 0;
    if (message == nullptr || length < kAppearFixed) {
        logError("[CGame::OnA2COtherPlayerAppear] a record of %u bytes is shorter than its %u fixed bytes.\r\n",
                 length, kAppearFixed);
        return -1;
    }
    if (message[kAppearSubKind] == kNotAnAppearance) return 0;
    // The variable parts follow the fixed part in this order; together
    // they must lie within the record.
    const uint32_t stateBytes = vexel::netio::getLE16(message + kAppearStateBytes);
    const uint32_t stallBytes = vexel::netio::getLE16(message + kAppearStallBytes);
    const uint32_t stallNameBytes = message[kAppearStallNameBytes];
    const uint32_t text1Bytes = message[kAppearText1Bytes];
    const uint32_t text2Bytes = message[kAppearText2Bytes];
    const uint32_t buffCount = message[kAppearBuffCount];
    // Example: 4 state bytes, a 6-byte stall name and 2 buffs need 219 + 4 + 6 + 18 = 247. Even
    // the largest values add up to about 134,000, so the sum can't wrap around.
    const uint32_t needed =
        kAppearFixed + stateBytes + stallBytes + stallNameBytes + text1Bytes + text2Bytes + kBuffEntryBytes * buffCount;
    if (needed > length) {
        logError("[CGame::OnA2COtherPlayerAppear] the record's parts need %u bytes, it has %u.\r\n", needed, length);
        return -1;
    }
    const rvMPID teamId = readMpid(message + kAppearTeamId);
    const int32_t teamIndex = message[kAppearTeamIndex];
    // The index is used as a place in the team later. It is one unsigned byte, so just the upper
    // end needs a test, and without a team it is not used.
    if (teamId != rvMPID() && teamIndex >= kTeamSlots) {
        logError("[CGame::OnA2COtherPlayerAppear] team member index %d is outside the team.\r\n", teamIndex);
        return -1;
    }
    // Each part starts where the one before it ends; the order must be that of the record. With
    // the 247-byte example the goods and the stall name both start at 223 and the buffs at 229.
    const uint8_t* states = message + kAppearFixed;
    const uint8_t* stallGoods = states + stateBytes;
    const uint8_t* stallName = stallGoods + stallBytes;
    const uint8_t* text1 = stallName + stallNameBytes;
    const uint8_t* text2 = text1 + text1Bytes;
    const uint8_t* buffs = text2 + text2Bytes;

    if (!game::records::cellsOnGrid(m_Level, "CGame::OnA2COtherPlayerAppear",
                                    {{readInt(message + kAppearCell), readInt(message + kAppearCell + 4)},
                                     {readInt(message + kAppearDest), readInt(message + kAppearDest + 4)}}))
        return -1;
    const rvMPID id = readMpid(message + kAppearId);
    CClientCharBase* found = FindPlayer(id);
    CClientCharPlayer* player = nullptr;
    if (found == nullptr) {
        // From here the table holds the player; the disappear record takes it out again.
        player = new CClientCharPlayer(0);
        m_mapPlayers[id] = player;
    } else if (found->GetCharType() == CHARTYPE_PLAYER || found->GetCharType() == CHARTYPE_USER) {
        player = static_cast<CClientCharPlayer*>(found);
    } else {
        logError("[CGame::OnA2COtherPlayerAppear] id %u:%u is no player.\r\n", id.Key, id.Index);
        return -1;
    }

    const std::string name = readText(message + kAppearName, kNameField);
    const std::string guild = readText(message + kAppearGuild, kNameField);
    const int32_t gmValue = readInt(message + kAppearGM);
    const int32_t actionState = readInt(message + kAppearState);

    // Name, guild, title, reputation and display each ask for the plates:
    // they are refreshed once, when all are set. The cell, destination,
    // facing and team place each ask for the matrix: it is built from the
    // last of them, and before the one script call in between.
    std::optional<game::PlateBatch> plates(std::in_place, player);
    std::optional<CClientCharBase::PlacementHold> placement(std::in_place, player);
    player->setMPID(id);
    player->setDBID(readInt(message + kAppearDbid));
    player->setLevelGrid(&m_Level);
    player->setGrid(readInt(message + kAppearCell), readInt(message + kAppearCell + 4));
    player->moveToGrid(readInt(message + kAppearDest), readInt(message + kAppearDest + 4));
    const uint32_t moveMode = message[kAppearMoveMode] == 1 ? 1 : 2;
    player->setMoveMode(moveMode);
    // The speed is a 16-bit number in 256ths: 384 * 0.00390625 = 1.5.
    player->setSpeed(static_cast<float>(vexel::netio::getLE16(message + kAppearSpeed)) * 0.00390625f, moveMode);
    player->setJob(message[kAppearJob]);
    player->setLevel(static_cast<int16_t>(vexel::netio::getLE16(message + kAppearLevel)));
    player->setName(name);
    // An empty guild field leaves the character's guild name as it was.
    if (!guild.empty()) player->setGuildName(guild);
    player->setParentGroup(m_pPlayerRoot.get());
    player->loadLook(message[kAppearModel], true);
    const uint8_t* look = message + kAppearLook;
    // The bytes are put together lowest first: 01 02 03 04 becomes 0x04030201. The second value
    // has three bytes, so its top byte is 0.
    player->setLook(static_cast<uint32_t>(look[0]) | static_cast<uint32_t>(look[1]) << 8 |
                        static_cast<uint32_t>(look[2]) << 16 | static_cast<uint32_t>(look[3]) << 24,
                    static_cast<uint32_t>(look[4]) | static_cast<uint32_t>(look[5]) << 8 |
                        static_cast<uint32_t>(look[6]) << 16);

    // The stall's name: an empty one takes the table's text with the
    // keeper's name.
    const std::string stall = stallNameBytes > 0 ? ::stallName(stallName, stallNameBytes, name) : std::string();
    const std::string extra1 = readText(text1, text1Bytes);
    const std::string extra2 = readText(text2, text2Bytes);
    const uint8_t colour = message[kAppearNameColour];
    // The kinds 1 to 3 are taken over; another value falls back to 0.
    player->setNameColourKind(colour >= 1 && colour <= 3 ? colour : 0);
    player->setGMValue(gmValue);
    // Two 64-bit values, at bytes 201 and 209.
    const uint64_t pkSeconds[2] = {readU64(message + kAppearPk), readU64(message + kAppearPk + 8)};
    player->setTitle(message[kAppearTitle]);
    player->setSwitches(readU64(message + kAppearSwitches));
    // The suit it shows, its parts dressed from its own records.
    player->setSuit(message[kAppearSuit], true, false);
    // PK timers arrive as seconds left; the character keeps end times on
    // the tick clock in seconds.
    player->setPkSecondsLeft(pkSeconds);
    player->setDisplayByte(message[kAppear186]);
    // The property codes of the two extra texts.
    if (!extra1.empty()) player->setProperty('7', extra1.c_str());
    if (!extra2.empty()) player->setProperty('8', extra2.c_str());
    // The count is covered by the length check above, so the entries lie within the record.
    if (buffCount > 0) player->setLuaBuffers(buffCount, buffs);

    const uint8_t loop = message[kAppearLoop];
    // Values from 100 on are an action to play; lower ones mean the plain standing action 0.
    if (loop >= 100)
        player->setAction(loop, true);
    else
        player->setAction(0, false);
    player->setState(actionState);
    // A form of 0 leaves the figure that the look has given.
    if (message[kAppearForm] != 0) player->setFigure(message[kAppearForm]);
    player->setSex(message[kAppearSex]);
    if (stallNameBytes > 0) player->setStall(stall.c_str());
    // The reputation's script may read the character's place: the matrix is
    // built for it as the steps so far leave it, and once more after the
    // team's place and the facing.
    placement.reset();
    player->setReputation(readInt(message + kAppearReputation));
    placement.emplace(player);

    const int32_t dir = message[kAppearDir];
    if (teamId != rvMPID()) {
        if (CClientTeam* team = getOrCreateTeam(teamId)) {
            const std::string teamName = readText(message + kAppearTeamName, kTeamNameField);
            team->setTeamName(teamName.c_str());
            // The index was tested above for a record with a team.
            team->setMemberCharacter(teamIndex, player);
            player->setTeam(team);
            // Members stand behind their leader along its facing; a blocked
            // cell keeps the received one.
            if (teamIndex != 0 && dir >= 0 && dir < 8) {
                // Place 2 with direction 3 on cell (10,10) gives column 10 - 2 = 8 and row 10 + 2
                // = 12.
                const int32_t column = player->GetGridX() + teamIndex * kColumnStep[dir];
                const int32_t row = player->GetGridZ() + teamIndex * kRowStep[dir];
                // The leader's place 0 and directions outside 0 to 7 never get here, so the step
                // tables are read within their eight entries.
                if (!m_Level.isBlocked(column, row)) player->setGrid(column, row);
            }
            refreshOwnTeam(team);
        }
    }
    // Set after the team's place, so that the matrix built on the next line has both the final
    // cell and the facing.
    player->setDirIndex(dir);
    placement.reset();

    // Needs the team to be set: members of the user's team are drawn even when other players are
    // hidden.
    applyPlayerDisplay(player);
    if (actionState == kStateFighting) player->setTag(kFightMarkTag, true);
    plates.reset();
    // A character left in the fading list would be deleted when its time ran out, although it is
    // in the table again.
    cancelFadeOut(player);
    startFadeIn(player);
    player->luaCharInitialize();
    // The player's sale goods on the sale board, now that the player is set
    // up.
    CDlgSale::GetInstance()->addGoodList(stallGoods, stallBytes, player);
    return 0;
}

// Takes a player out of the world: first whatever still points to it, then the table entry, then
// the character itself, which fades, goes at once or stays with the battle.
int32_t CGame::OnA2COtherPlayerDisappear(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (!inWorld()) return 0;
    if (message == nullptr || length < kDisappearBytes) {
        logError("[CGame::OnA2COtherPlayerDisappear] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    const rvMPID id = readMpid(message + 2);
    // The user is not removed by such a record, even though it stands in the same table.
    if (m_pUser != nullptr && m_pUser->MPID() == id) return 0;
    logInfo("[CGame::OnA2COtherPlayerDisappear] %llu \r\n", static_cast<unsigned long long>(id.value()));
    auto it = m_mapPlayers.find(id);
    if (it == m_mapPlayers.end()) return 1;
    CClientCharBase* player = it->second;
    // The hover pointer would otherwise outlive the character.
    if (m_pMouseOnChar == player) m_pMouseOnChar = nullptr;
    CDlgSamllMap::removeCharDotIfCreated(player);
    CDlgStallBuy::hideForVendor(id);
    if (CClientTeam* team = player->GetTeam()) {
        // The player has to leave first; the test for an empty team would still count it.
        CClientTeam::leave(player);
        refreshOwnTeam(team);
        if (game::teams::isEmpty(team)) {
            // Searched by pointer, so each key that leads to this team goes before the team is
            // deleted.
            std::erase_if(m_mapTeams, [team](const auto& entry) { return entry.second == team; });
            delete team;
        }
    }
    // The fade-in table keeps bare pointers, and updateFades() would use this one after the
    // deletion.
    m_mapFadeIn.erase(player);
    player->luaCharRelease(static_cast<int32_t>(id.Key));
    // The character is still needed below; erasing the entry drops just the table's pointer.
    m_mapPlayers.erase(it);
    if (battleFlag(player) == 1) {
        // The battle keeps its combatant until it ends.
        theBattle().worldCharLeft(player);
    } else {
        // Ownership passes on here; player must not be used afterwards.
        removeChar(player);
    }
    return 0;
}

// --- NPCs --------------------------------------------------------------------------

void CGame::showNPC(CClientCharBase* npc, const NPCInfo& row) {
    // The plate needs three things: a drawn NPC, the user's setting and a kind that carries a
    // plate.
    const bool drawn = m_bShowNPCs != 0;
    showChar(npc, drawn, drawn && (userSettings() & kSettingNpcPlates) != 0 && hasNamePlate(row.nType));
}

int32_t CGame::OnA2CNPCAppear(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (!inWorld()) return 0;
    // Up to its cell the record must hold what every NPC needs.
    if (message == nullptr || length < kNpcRow + 4) {
        logError("[CGame::OnA2CNPCAppear] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    const int32_t dbid = readInt(message + kNpcDbid);
    logInfo("[CGame::OnA2CNPCAppear] %d\r\n", dbid);
    // Looks are not in the record; they come from the table row. Without a row nothing is created,
    // and the record counts as handled.
    auto info = m_mapNPCInfo.find(dbid);
    if (info == m_mapNPCInfo.end()) {
        logError("[CGame::OnA2CNPCAppear]npc can't be found here,maybe my config/npc.xml is wrong!");
        return 0;
    }
    const NPCInfo& row = info->second;
    const bool full = length >= kNpcAppearFull;
    if (!game::records::cellsOnGrid(m_Level, "CGame::OnA2CNPCAppear",
                                    {{readInt(message + kNpcCell), readInt(message + kNpcRow)}}))
        return -1;
    // The destination is read just when the record is long enough to hold it.
    if (full && !game::records::cellsOnGrid(m_Level, "CGame::OnA2CNPCAppear",
                                            {{readInt(message + kNpcDestColumn), readInt(message + kNpcDestRow)}}))
        return -1;
    const rvMPID id = readMpid(message + kNpcId);
    CClientCharBase* found = FindNPC(id);
    CClientCharNPC* npc = nullptr;
    if (found == nullptr) {
        npc = new CClientCharNPC(0);
        m_mapNPCs[id] = npc;
    } else {
        // The table gets nothing but NPCs in this code, so the cast needs no type test.
        npc = static_cast<CClientCharNPC*>(found);
    }

    std::optional<game::PlateBatch> plates(std::in_place, npc);
    npc->setMPID(id);
    npc->setLevelGrid(&m_Level);
    npc->setGrid(readInt(message + kNpcCell), readInt(message + kNpcRow));
    npc->setDirIndex(static_cast<uint8_t>(row.nDirection));
    // The field's size bounds the reading, in case the name fills it to the end.
    npc->setName(readText(reinterpret_cast<const uint8_t*>(row.szName), sizeof row.szName));
    npc->setParentGroup(m_pNPCRoot.get());
    npc->loadLook(row.nBodyID, true);
    npc->setNPCType(row.nType);
    npc->setDBID(dbid);
    npc->setLevel(row.nLevel);
    // moveToChar() takes this range as the distance at which the user stops.
    npc->setContactRange(row.nContactDistance);
    std::string title;
    // A row with description 3 looks up the text NPCDESC_3. The result is stored as the guild name
    // below, so it shows where a player's guild would.
    if (row.nDescType != 0) title = g_StringRes.GetString(("NPCDESC_" + std::to_string(row.nDescType)).c_str());
    // A short record ends before the value: it has none.
    npc->setCamp(full ? readInt(message + kNpcValue) : 0);
    if (row.nDescType != 0) npc->setGuildName(title);
    // The row's flags are single bits: 0x11 would set both this one and the next. Bit 8 keeps the
    // NPC off the small map.
    npc->setGreetingAllowed((row.nFlag & 0x01) != 0);
    npc->setContactThroughObstacles((row.nFlag & 0x10) != 0);
    npc->updateHeadText();
    // The plate comes with showing it, below.
    // Only this NPC's head mark: the others have not changed, and its own
    // small-map dot takes its icon when it is added below.
    if (!isResourceNpcKind(row.nType)) RefreshNPCMapDots(npc);
    showNPC(npc, row);
    plates.reset();
    if ((row.nFlag & 8) == 0) CDlgSamllMap::addCharDotIfCreated(npc);
    cancelFadeOut(npc);
    startFadeIn(npc);
    // What follows reads fields beyond the short form. A short record therefore starts no walk and
    // posts no script event.
    if (!full) return 0;

    // Idle values of 100 and more leave the present action alone.
    if (message[kNpcIdle] < 100) npc->setAction(0, false);
    npc->setMoveMode(0);
    // The record brings the travel time itself, so the walk is timed by the server's value.
    npc->moveToGridTimed(readInt(message + kNpcDestColumn), readInt(message + kNpcDestRow),
                         readInt(message + kNpcTravel));
    npc->setNPCState(message[kNpcMode]);
    // If the user has been waiting for this NPC, the contact opens as soon as it is here; the call
    // takes the request, so it is not served twice.
    if (m_pUser != nullptr && m_pUser->takeJobNpcDue(dbid)) NPCContact(npc);
    // Posted last, so that the event follows the complete setup.
    vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kScriptEventNpcAppeared, dbid, 0);
    return 0;
}

int32_t CGame::OnA2CNPCDisappear(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (!inWorld()) return 0;
    if (message == nullptr || length < kDisappearBytes) {
        logError("[CGame::OnA2CNPCDisappear] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    logInfo("[CGame::OnA2CNPCDisappear]\r\n");
    const rvMPID id = readMpid(message + 2);
    // The contact has to end before the NPC goes, in the way that suits the user's state. An empty
    // contact is tested first, so that a record with an empty id can't match it.
    if (m_pUser != nullptr && m_pUser->getContactNPC() != rvMPID() && m_pUser->getContactNPC() == id) {
        if (m_pUser->getState() == kStateGathering) {
            m_pUser->stopGather(false);
        } else if (m_pUser->getState() == kStateNpcDialog) {
            m_pUser->closeNPCContact();
        } else {
            // In other states there is no gathering or dialog to end; the stored id is all that is
            // cleared.
            m_pUser->setContactNPC(rvMPID(), 0);
        }
    }
    removeNPC(id);
    return 0;
}

// Clears the hover, the map dot, the fade-in entry and the script side before it gives the NPC
// away. An unknown id is ignored.
void CGame::removeNPC(const rvMPID& id) {
    auto it = m_mapNPCs.find(id);
    if (it == m_mapNPCs.end()) return;
    CClientCharBase* npc = it->second;
    if (m_pMouseOnChar == npc) m_pMouseOnChar = nullptr;
    CDlgSamllMap::removeCharDotIfCreated(npc);
    m_mapFadeIn.erase(npc);
    npc->luaCharRelease(static_cast<int32_t>(id.Key));
    // This may delete the NPC at once. The erase after it uses the iterator and does not touch the
    // character.
    removeChar(npc);
    m_mapNPCs.erase(it);
}

// --- removal and fading ----------------------------------------------------------

void CGame::destroyChar(CClientCharBase* character) { delete character; }

// Takes over a character that its table gives up: it goes to the fading list, or is deleted at
// once after a slow frame. Callers must have taken it out of the fade-in table and may not use it
// afterwards.
void CGame::removeChar(CClientCharBase* character) {
    if (character == nullptr) return;
    namePlate(character, false);
    CClientCharBase* pet = character->getShownPet();
    // The pet goes with its owner, so a hover on either of them ends here.
    if (m_pMouseOnChar == character || (pet != nullptr && m_pMouseOnChar == pet)) {
        if (pet != nullptr) namePlate(pet, false);
        m_pMouseOnChar = nullptr;
    }
    // A treasure box leaves with an effect at its place, started while the position can still be
    // read.
    if (npcKind(character) == kNpcTreasureBox)
        g_EffectRes.AddEffect("baoxiang01", character->getPosition(), 1.0f, nullptr, nullptr);
    if (view_.getFrameDelta() <= kSlowFrameSeconds) {
        // The list now owns the character and its pet fades with it; updateFades() deletes it when
        // the time is over.
        m_listFadeOut.emplace_back(character, 0.0f);
        return;
    }
    // After a slow frame nothing fades: this one and every fading one go.
    destroyChar(character);
    clearFadeOut();
}

// Takes a character back from the list without deleting it. Its transparency is not restored here;
// startFadeIn(), called next by the appear handlers, sees to that in a normal frame.
void CGame::cancelFadeOut(CClientCharBase* character) {
    for (auto it = m_listFadeOut.begin(); it != m_listFadeOut.end(); ++it) {
        if (it->first == character) {
            m_listFadeOut.erase(it);
            // The erase has made the iterator invalid, so the loop must not go on.
            return;
        }
    }
}

// Deletes the characters first and then empties the list, which still holds their pointers in
// between.
void CGame::clearFadeOut() {
    for (auto& [character, elapsed] : m_listFadeOut) destroyChar(character);
    m_listFadeOut.clear();
}

// After a slow frame the new character is not entered, and those still fading are made fully
// visible first, since nothing would raise their alpha once they are out of the table.
void CGame::startFadeIn(CClientCharBase* character) {
    if (view_.getFrameDelta() <= kSlowFrameSeconds) {
        m_mapFadeIn.start(character);
        return;
    }
    for (CClientCharBase* fading : m_mapFadeIn.characters()) setAlpha(fading, 1.0f);
    m_mapFadeIn.clear();
}

void CGame::updateFades(float dt) {
    for (auto it = m_listFadeOut.begin(); it != m_listFadeOut.end();) {
        it->second += dt;
        // At 0.15 of the 0.3 seconds alpha is 0.5; past 0.3 the character is deleted and the loop
        // goes on with the entry erase() returns.
        if (it->second > kFadeSeconds) {
            destroyChar(it->first);
            it = m_listFadeOut.erase(it);
            continue;
        }
        const float alpha = 1.0f - it->second / kFadeSeconds;
        setAlpha(it->first, alpha < 0.0f ? 0.0f : alpha);
        ++it;
    }
    // By index, because eraseAt() moves the last entry into the freed place; the index then stays,
    // so that this entry gets its step too.
    for (size_t place = 0; place < m_mapFadeIn.size();) {
        CClientCharBase* character = m_mapFadeIn.characters()[place];
        // The time is kept in the character, so this reference is not disturbed by changes to the
        // table.
        float& elapsed = character->fadeIn().elapsed;
        elapsed += dt;
        float alpha = elapsed / kFadeSeconds;
        alpha = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
        setAlpha(character, alpha);
        // Alpha was already set to 1 above, so the character leaves the table fully visible.
        if (elapsed > kFadeSeconds)
            m_mapFadeIn.eraseAt(place);
        else
            ++place;
    }
}

// --- the fade-in table -------------------------------------------------------

void FadeInTable::start(CClientCharBase* character) {
    // Each character stores its own place in the table, with -1 for outside. That makes finding
    // and removing it free of a search, but both sides must be changed together.
    CClientCharBase::FadeIn& state = character->fadeIn();
    state.elapsed = 0.0f;
    // Already fading in: just the time starts over, since a second entry would leave two places
    // for one character.
    if (state.place >= 0) return;
    // Taken before the push, the size is the index of the new entry.
    state.place = static_cast<int32_t>(fading_.size());
    fading_.push_back(character);
}

void FadeInTable::erase(CClientCharBase* character) {
    // Null and a character outside the table are both ignored, so callers need not ask first.
    const int32_t place = character != nullptr ? character->fadeIn().place : -1;
    if (place >= 0) eraseAt(static_cast<size_t>(place));
}

size_t FadeInTable::count(const CClientCharBase* character) const {
    return character != nullptr && character->fadeIn().place >= 0 ? 1 : 0;
}

void FadeInTable::clear() {
    // Without this a later start() would take the character for one already in the table and never
    // enter it.
    for (CClientCharBase* character : fading_) character->fadeIn().place = -1;
    fading_.clear();
}

// Fills the gap with the last entry, so the order is not kept: removing A from A, B, C leaves C, B
// with C at place 0. The index must be within the table.
void FadeInTable::eraseAt(size_t place) {
    fading_[place]->fadeIn().place = -1;
    // For the last entry the move is skipped, as it would write a place back into the character
    // that has just been marked as outside.
    if (place + 1 != fading_.size()) {
        fading_[place] = fading_.back();
        fading_[place]->fadeIn().place = static_cast<int32_t>(place);
    }
    fading_.pop_back();
}

// --- display -----------------------------------------------------------------------

namespace {

bool inUserTeam(const CClientCharBase* user, const CClientCharBase* player) {
    // The null test matters: without it two characters without a team would count as team-mates.
    return user != nullptr && user->GetTeam() != nullptr && user->GetTeam() == player->GetTeam();
}

}  // namespace

// Decides whether a player and its pet are drawn and have plates. It must run again when the
// settings, the team or the battle change, because the result is stored in the characters.
void CGame::applyPlayerDisplay(CClientCharBase* player) {
    if (player == nullptr) return;
    const uint32_t settings = userSettings();
    CClientCharBase* pet = player->getShownPet();
    // The user and its pet are drawn whatever the switches say; just the plate follows the
    // setting.
    if (player == m_pUser) {
        const bool plate = (settings & kSettingOwnPlate) != 0;
        showChar(player, true, plate);
        if (pet != nullptr) showChar(pet, true, plate);
        return;
    }
    // GM characters are always drawn.
    const bool drawn = m_bShowOtherPlayers != 0 || inUserTeam(m_pUser, player) ||
                       (player->GetCharType() == CHARTYPE_PLAYER &&
                        static_cast<const CClientCharPlayer*>(player)->getGMValue() > 0);
    // During the user's battle, players outside it stay drawn but lose their plates.
    const bool battleHides = userInBattle() && battleFlag(player) != 1;
    const bool plate = drawn && (settings & kSettingPlayerPlates) != 0 && !battleHides;
    // Showing asks for the plate again.
    showChar(player, drawn, plate);
    if (pet != nullptr) showChar(pet, drawn, plate);
}

// The same rules for the pet alone, with the switch for other players' pets. Team-mates' pets stay
// drawn; the GM exception does not apply here.
void CGame::applyPetDisplay(CClientCharBase* player) {
    if (player == nullptr) return;
    CClientCharBase* pet = player->getShownPet();
    if (pet == nullptr) return;
    const uint32_t settings = userSettings();
    if (player == m_pUser) {
        showChar(pet, true, (settings & kSettingOwnPlate) != 0);
        return;
    }
    const bool drawn = m_bShowOtherPets != 0 || inUserTeam(m_pUser, player);
    const bool battleHides = userInBattle() && battleFlag(player) != 1;
    showChar(pet, drawn, drawn && (settings & kSettingPlayerPlates) != 0 && !battleHides);
}

void CGame::setShowOtherPlayers(bool show) {
    // An unchanged setting ends here, so the hint does not show again and the table is not walked
    // for nothing.
    if ((m_bShowOtherPlayers != 0) == show) return;
    m_bShowOtherPlayers = show ? 1 : 0;
    if (!show) game::ShowHint("TIP_HIDE_OTHERPLAYER");
    for (auto& [id, player] : m_mapPlayers) applyPlayerDisplay(player);
}

void CGame::setShowOtherPets(bool show) {
    if ((m_bShowOtherPets != 0) == show) return;
    m_bShowOtherPets = show ? 1 : 0;
    if (!show) game::ShowHint("TIP_HIDE_OTHERPET");
    for (auto& [id, player] : m_mapPlayers) applyPetDisplay(player);
}

// The argument does not decide the plates: namePlate() asks for the current options again, so
// these must be changed before the call. The user has its own method.
void CGame::setPlayerNamePlates(bool on) {
    for (auto& [id, player] : m_mapPlayers) {
        if (player == m_pUser) continue;
        namePlate(player, on);
        namePlate(player->getShownPet(), on);
    }
}

void CGame::setNPCNamePlates(bool on) {
    // Resource points and gates are passed over, as they carry no plate under any setting.
    for (auto& [id, npc] : m_mapNPCs)
        if (hasNamePlate(npcKind(npc))) namePlate(npc, on);
}

void CGame::setUserNamePlate(bool on) {
    if (m_pUser == nullptr) return;
    namePlate(m_pUser, on);
    namePlate(m_pUser->getShownPet(), on);
}

// Players, shown pets and NPCs alike, so that what hangs over their heads follows both them and
// the camera.
void CGame::updateHeadPositions() {
    for (const auto& [id, player] : m_mapPlayers) {
        player->updateScreenPositions();
        if (CClientCharBase* pet = player->getShownPet()) pet->updateScreenPositions();
    }
    for (const auto& [id, npc] : m_mapNPCs) npc->updateScreenPositions();
}

// Moves the players outside the battle by one frame and refreshes their head texts about once a
// second.
void CGame::updatePlayers(float dt) {
    bool refreshMarks = false;
    if (m_fGuildMarkTimer < 0.0f) m_fGuildMarkTimer = 0.0f;
    m_fGuildMarkTimer += dt;
    if (m_fGuildMarkTimer >= kGuildMarkSeconds) {
        // The rest is dropped, not carried over: at 1.05 the timer restarts from 0.
        m_fGuildMarkTimer = 0.0f;
        refreshMarks = true;
    }
    for (const auto& [id, player] : m_mapPlayers) {
        // Players held by the battle get neither the text refresh nor the step here.
        if (battleFlag(player) == 1) continue;
        if (refreshMarks) player->updateHeadText();
        if (CClientTeam* team = player->GetTeam()) {
            // The leader's entry moves the whole team. The other members do nothing at theirs, or
            // the team would be stepped once for each member.
            if (player->isTeamLeader()) team->update(dt);
        } else {
            player->update(dt, 0.0f, false);
        }
    }
}

void CGame::updateNPCs(float dt) {
    // A hidden NPC is not stepped.
    for (const auto& [id, npc] : m_mapNPCs)
        if (npc->isShown()) npc->update(dt, 0.0f, false);
}

// --- pets beside their owners ----------------------------------------------------

int32_t CGame::OnA2CPlayerPetShow(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    // The owner's id is at byte 3, behind the slot byte; the last field read is the integer at 51,
    // so 55 bytes are needed.
    if (message == nullptr || length < kPetShowBytes) {
        logError("[CGame::OnA2CPlayerPetShow] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    CClientCharBase* owner = FindPlayer(readMpid(message + 3));
    if (owner == nullptr) {
        logWarning("[CGame::OnA2CPlayerPetShow]: \xd5\xd2\xb2\xbb\xb5\xbd\xcd\xe6\xbc\xd2 \r\n");
        return 0;
    }
    const int32_t slot = message[2];
    const std::string name = readText(message + 15, kPetNameField);
    owner->showPet(g_MobDB.getMobInfo(vexel::netio::getLE32(message + 11)).base, vexel::netio::getLE16(message + 48),
                   message[50], readInt(message + 51), name.c_str(), m_pPetRoot.get());
    // showPet() may leave the owner without a pet; placing and showing are then skipped.
    if (CClientCharBase* pet = owner->getShownPet()) {
        // The offset comes before placeFollower(), which puts the pet at its place beside the
        // owner.
        owner->setFollowOffset(readInt(message + 36), 0, readInt(message + 44));
        owner->placeFollower();
        if (owner == m_pUser) {
            showChar(pet, true, true);
        } else {
            // Another player's pet is drawn when its owner is; its plate also needs other players
            // switched on and their plates set.
            const bool drawn = owner->isShown();
            showChar(pet, drawn,
                     drawn && m_bShowOtherPlayers != 0 && (userSettings() & kSettingPlayerPlates) != 0);
        }
    }
    // The pet page marks the slot as shown; just the user has such a page.
    if (owner == m_pUser) CDlgPet::GetInstance()->setShowIndex(slot);
    return 0;
}

int32_t CGame::OnA2CPetShowCancel(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kDisappearBytes) {
        logError("[CGame::OnA2CPetShowCancel] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    CClientCharBase* owner = FindPlayer(readMpid(message + 2));
    if (owner == nullptr) {
        logWarning("[CGame::OnA2CPlayerPetShow]: \xd5\xd2\xb2\xbb\xb5\xbd\xcd\xe6\xbc\xd2 \r\n");
        return 0;
    }
    // The hover must let go of the pet before storePet() puts it away.
    if (CClientCharBase* pet = owner->getShownPet(); pet != nullptr && m_pMouseOnChar == pet) m_pMouseOnChar = nullptr;
    owner->storePet();
    if (owner == m_pUser) CDlgPet::GetInstance()->setShowIndex(kNoPetSlot);
    return 0;
}

// Renames a pet. For the user the name goes to the pet page and, if that slot is out, to the pet
// in the world; for others just the shown pet is known.
int32_t CGame::OnA2CPetNameChange(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kPetRenameFixed) {
        logError("[CGame::OnA2CPetNameChange] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    CClientCharBase* owner = FindPlayer(readMpid(message + 2));
    if (owner == nullptr) {
        logWarning("[CGame::OnA2CPlayerPetShow]: \xd5\xd2\xb2\xbb\xb5\xbd\xcd\xe6\xbc\xd2 \r\n");
        return 0;
    }
    // The slot is byte 10; the name runs from byte 11 to the record's end.
    const int32_t slot = message[10];
    // A record of exactly 11 bytes has no name bytes; the length passed is then 0 and can't go
    // below that after the check above.
    const std::string name = readText(message + kPetRenameFixed, length - kPetRenameFixed);
    if (owner == m_pUser) {
        // The slot is an index into the user's pet list, so 20 and above is refused before the
        // page sees it.
        if (slot >= kPetSlots) {
            logError("[CGame::OnA2CPetNameChange] pet slot %d is outside the pet list.\r\n", slot);
            return -1;
        }
        CDlgPet* pets = CDlgPet::GetInstance();
        pets->OnA2CPetNameChange(slot, name.c_str());
        const int32_t shown = pets->getShowIndex();
        // The page may hold several pets; the one in the world is renamed just when it is the one
        // from this slot.
        if (shown == slot && owner->getShownPet() != nullptr) owner->getShownPet()->setName(name);
        return 0;
    }
    // The slot is not compared here: another player's slots are not kept, so the name goes to
    // whichever pet is shown.
    if (CClientCharBase* pet = owner->getShownPet()) pet->setName(name);
    return 0;
}

// Checks the length and logs an unknown owner; a record that is long enough gives 0 in either case
// and changes no character.
int32_t CGame::OnA2CPetRide(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kDisappearBytes) {
        logError("[CGame::OnA2CPetRide] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    if (FindPlayer(readMpid(message + 2)) == nullptr)
        logWarning("[CGame::OnA2CPetRide]: \xd5\xd2\xb2\xbb\xb5\xbd\xcd\xe6\xbc\xd2 \r\n");
    return 0;
}

// Handled like the riding record: a short one gives -1, an unknown owner just a warning.
int32_t CGame::OnA2CPetRideCancel(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kDisappearBytes) {
        logError("[CGame::OnA2CPetRideCancel] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    if (FindPlayer(readMpid(message + 2)) == nullptr)
        logWarning("[CGame::OnA2CPetRideCancel]: \xd5\xd2\xb2\xbb\xb5\xbd\xcd\xe6\xbc\xd2 \r\n");
    return 0;
}
