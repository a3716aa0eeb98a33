// The battle start: the scene choice and its configuration file, the slots
// filled and placed, the camera, the scene-ready request and the battle
// talk that arrived before the scene.
#include <algorithm>
#include <cstring>

#include <tinyxml.h>

#include "engine/scene/config/Config.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "engine/scene/files/SceneIO.h"
#include "game/app/CreateAs.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/CharScript.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/MobLevelRes.h"
#include "game/data/SoundDB.h"
#include "game/data/TableXml.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/battle/DlgAudienceCmd.h"
#include "game/battle/DlgBattleResult.h"
#include "game/dialogs/social/chat/ChatBleb.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "netio/Wire.h"

using vexel::engine::Group;
using vexel::engine::Ntransform;
using vexel::kernel::logError;
using vexel::kernel::logInfo;
using vexel::math::vec3;

namespace {

// Byte offsets into the battle start record, whose numbers are little-endian: the battle type
// takes bytes 10 to 13, the seed 15 to 18 and the map id 19 and 20. Byte 14 between them is kept
// separately. The seed and map id start at odd offsets, so they are read through getLE32 and
// getLE16, not through a cast pointer.
constexpr uint32_t kTypeAt = 10;
constexpr uint32_t kSeedAt = 15;
constexpr uint32_t kMapAt = 19;

// A number of the global table `Battle` replaces value; anything else keeps it.
void readBattleNumber(lua_State* L, const char* field, float& value) {
    // The table must be on top of the stack. A missing field pushes nil, so the pop below is right
    // in both cases and leaves the table on top for the next call. The type test is strict: a
    // numeric string is not taken as a number.
    lua_getfield(L, -1, field);
    if (lua_type(L, -1) == LUA_TNUMBER) value = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
}

// Reads elements 1 to 3 of the Lua array on top of the stack and leaves the stack as it was. An
// element that is not a number keeps the matching part of the value passed in. With truncate the
// fraction is dropped toward zero, so -7.9 becomes -7.
vec3 readVec3(lua_State* L, vec3 value, bool truncate) {
    float* parts[3] = {&value[0], &value[1], &value[2]};
    for (int i = 0; i < 3; ++i) {
        lua_rawgeti(L, -1, i + 1);
        if (lua_type(L, -1) == LUA_TNUMBER) {
            const double number = lua_tonumber(L, -1);
            *parts[i] = truncate ? static_cast<float>(static_cast<int32_t>(number)) : static_cast<float>(number);
        }
        lua_pop(L, 1);
    }
    return value;
}

}  // namespace

// --- the scene configuration file ------------------------------------------------

bool CBattle::LoadLuaBattleConfig() {
    // The file is read once. Each early return below leaves the flag unset, so the next lookup
    // starts over from the first element; entries stored before the failure stay in the map and
    // are then assigned again.
    if (m_bConfigLoaded) return true;
    const std::string path = game::configFile("luaBattle.xml");
    std::string bytes;
    if (!game::readTableFile(path.c_str(), bytes)) {
        logError("[CBattle::LoadLuaBattleConfig]: open %s failed\n", path.c_str());
        return false;
    }
    TiXmlDocument document;
    game::parseTableXml(bytes, document);
    const TiXmlElement* root = document.FirstChildElement("root");
    if (root == nullptr) {
        // Left unloaded: the next battle that names a map reads it again.
        game::logNoRoot("CBattle::LoadLuaBattleConfig", ": no root. ", path, document);
        return false;
    }
    for (const TiXmlElement* e = root->FirstChildElement("luabattle"); e != nullptr;
         e = e->NextSiblingElement("luabattle")) {
        int id = 0;
        if (e->QueryIntAttribute("id", &id) != TIXML_SUCCESS) {
            logError("[CBattle::LoadLuaBattleConfig]: can not find id!\r\n");
            return false;
        }
        // The entry is built in a local and moved into the map only after its last coord is read,
        // so an error inside it never leaves a half-filled entry behind. Scene, music and coords
        // are each optional, and chooseScene tests them one by one.
        BattleSceneConfig config;
        if (const char* map = e->Attribute("battlemap")) config.sceneFile = map;
        if (const char* music = e->Attribute("battleBGM")) config.music.emplace_back(music);
        for (const TiXmlElement* c = e->FirstChildElement("coord"); c != nullptr; c = c->NextSiblingElement("coord")) {
            int pos = 0;
            double x = 0.0, z = 0.0;
            if (c->QueryIntAttribute("pos", &pos) != TIXML_SUCCESS) {
                logError("[CBattle::LoadLuaBattleConfig]: can not find pos!\r\n");
                return false;
            }
            // The unsigned cast lets one comparison reject negative positions too, as -1 becomes
            // 4294967295. It also makes the narrowing to uint8_t below follow a range check.
            if (static_cast<uint32_t>(pos) >= kSlots) {
                logError("[CBattle::LoadLuaBattleConfig]: pos over range! \r\n");
                return false;
            }
            if (c->QueryDoubleAttribute("x", &x) != TIXML_SUCCESS) {
                logError("[CBattle::LoadLuaBattleConfig]: can not find x! \r\n");
                return false;
            }
            if (c->QueryDoubleAttribute("z", &z) != TIXML_SUCCESS) {
                logError("[CBattle::LoadLuaBattleConfig]: can not find z! \r\n");
                return false;
            }
            config.coords[static_cast<uint8_t>(pos)] = {static_cast<float>(x), static_cast<float>(z)};
        }
        // Ids are cut to 16 bits, as getBattleConfig does on lookup and as the record's two-byte
        // map id requires. When an id occurs twice, the later element replaces the earlier one.
        m_configs[static_cast<uint16_t>(id)] = std::move(config);
    }
    m_bConfigLoaded = true;
    return true;
}

// Loads the file on first use. The result points into m_configs and stays owned by the battle;
// null means the file has no entry for this map.
const BattleSceneConfig* CBattle::getBattleConfig(int32_t mapId) {
    if (!m_bConfigLoaded) LoadLuaBattleConfig();
    auto found = m_configs.find(static_cast<uint16_t>(mapId));
    return found != m_configs.end() ? &found->second : nullptr;
}

// One step of a linear congruential generator modulo 2^32, then scaled into 0 to count - 1 by
// keeping the high half of the 64-bit product. For seed 10 and count 4, next is 1347758131, the
// product is 5391032524 and the index is 1. The same seed and count give the same index, and a
// count of 0 gives 0.
uint32_t CBattle::sceneIndex(uint32_t seed, uint32_t count) {
    const uint32_t next = seed * 134775813u + 1u;
    return static_cast<uint32_t>((static_cast<uint64_t>(count) * next) >> 32);
}

// --- the start ----------------------------------------------------------------------

void CBattle::loadSceneFile(const std::string& file) {
    m_strSceneFile = file;
    m_pSceneRoot->removeAllChildren();
    vexel::engine::SceneIO::getInstance().loadScene(&theView(), file.c_str(), m_pSceneRoot.get());
    // The root may still carry the translation that chooseScene sets when a battle stands in the
    // world's scene, so a loaded scene file starts again from identity.
    vexel::math::mat44 identity;
    identity.setIdentity();
    m_pSceneRoot->setLocalMatrix(identity);
}

// Tries three sources in turn: the configuration entry for mapId, a seeded pick from the world
// map's battle scenes, and the world's own scene. musicChosen is only ever set to true here, so
// the caller must pass it in as false. A mapId of 0 skips the configuration.
bool CBattle::chooseScene(uint32_t seed, int32_t mapId, bool& musicChosen) {
    bool sceneChosen = false;
    // Places from an earlier battle must go first, or getBattleCharInitPos would use them for a
    // map that configures none.
    m_startCoords.clear();
    m_bStartCoords = false;
    const BattleSceneConfig* config = mapId != 0 ? getBattleConfig(mapId) : nullptr;
    if (config != nullptr) {
        if (!config->sceneFile.empty()) {
            sceneChosen = true;
            // A scene already standing under the root is kept when the name is the same, which
            // spares a reload between battles on one map.
            if (config->sceneFile != m_strSceneFile) loadSceneFile(config->sceneFile);
        }
        if (!config->music.empty()) {
            theView().PlayMusic(&config->music);
            musicChosen = true;
        }
        if (!config->coords.empty()) {
            // The file gives only x and z, so configured places lie at height 0.
            for (const auto& [at, xz] : config->coords)
                if (at < kSlots) m_startCoords[at] = vec3(xz.first, 0.0f, xz.second);
            m_bStartCoords = true;
        }
    }
    // An entry may bring music or places without a scene. Those stay in force while the scene
    // itself is picked below.
    if (sceneChosen) return true;
    CGame* game = theView().peekGame();
    const int32_t worldMap = game != nullptr ? game->getMapID() : 0;
    const LevelInfo& level = g_LevelRes.GetLevel(worldMap);
    const bool hasRecord = g_LevelRes.levels().count(worldMap) != 0;
    if (hasRecord && !level.battleMaps.empty()) {
        const std::string& name = level.battleMaps[sceneIndex(seed, static_cast<uint32_t>(level.battleMaps.size()))];
        if (name != m_strSceneFile && !name.empty()) loadSceneFile(name);
        return true;
    }
    // The battle stands inside the world's own scene.
    m_strSceneFile.clear();
    // With the stored name emptied above, the next battle that names a scene file finds a
    // difference and loads it, even if it is the file used before this battle.
    m_pSceneRoot->removeAllChildren();
    int32_t cellX = 0, cellZ = 0;
    // The level record's battle cell has priority; without a record the user's own grid cell is
    // taken. With neither, the cell stays 0, 0.
    if (hasRecord) {
        cellX = level.battleX;
        cellZ = level.battleY;
    } else if (game != nullptr && game->GetUser() != nullptr) {
        cellX = game->GetUser()->GetGridX();
        cellZ = game->GetUser()->GetGridZ();
    }
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if (game != nullptr) {
        if (Ntransform* world = game->getWorldRoot()) m_pSceneRoot->addChild(world);
        game->getLevel().MapGrid2World(cellX, cellZ, x, y, z);
    }
    vexel::math::mat44 at;
    at.setIdentity();
    at.MakeTranslation(x, y, z);
    m_pSceneRoot->setLocalMatrix(at);
    return true;
}

// Settles the camera in layers: the core configuration, then the built-in default for a key it
// lacks, then whatever numbers the script returns. It runs after the slots are filled because the
// script is passed m_cUser, which BattleStart resets to -1 before reading the combatants.
void CBattle::readScriptSettings() {
    vexel::kernel::CoreConfig& core = vexel::kernel::l3Kernel_GetCoreConfig();
    const char* keys[3] = {"DefaultCameraX", "DefaultCameraY", "DefaultCameraZ"};
    const int32_t defaults[3] = {-14, -7, -14};
    for (int i = 0; i < 3; ++i)
        if (!core.queryIntegerVar(keys[i], m_nDefaultCamera[i])) m_nDefaultCamera[i] = defaults[i];
    vexel::kernel::guardedLuaCall("CBattle::BattleStart", [&](lua_State* L) {
        lua_getglobal(L, "Battle");
        if (lua_type(L, -1) != LUA_TTABLE) {
            logError("[Battle] is not a table.\r\n");
            return;
        }
        lua_getfield(L, -1, "getDefaultCameraPos");
        if (lua_type(L, -1) == LUA_TFUNCTION) {
            lua_pushnumber(L, m_cUser);
            game::callScriptForResult(L, 1);
            if (lua_type(L, -1) == LUA_TTABLE) {
                const vec3 camera = readVec3(L,
                                             vec3(static_cast<float>(m_nDefaultCamera[0]),
                                                  static_cast<float>(m_nDefaultCamera[1]),
                                                  static_cast<float>(m_nDefaultCamera[2])),
                                             true);
                for (int i = 0; i < 3; ++i) m_nDefaultCamera[i] = static_cast<int32_t>(camera[i]);
            }
        } else {
            logError("[Battle.getDefaultCameraPos] is not a function.\r\n");
        }
        // Drops the script's result or the value that was not a function, so that the Battle table
        // is on top again for the readBattleNumber calls.
        lua_pop(L, 1);
        readBattleNumber(L, "BATTLECAMERA_DISMAX", m_fCameraDisMax);
        readBattleNumber(L, "BATTLECAMERA_DISMIN", m_fCameraDisMin);
        readBattleNumber(L, "COMMAND_LINE_HEIGHT_OVER_MODEL", m_fLineHeightOverModel);
        readBattleNumber(L, "COMMAND_LINE_TRANS_Y_SCOPE", m_fLineHeightScope);
    });
}

void CBattle::placeSoundSource() {
    // The source is made once and kept for later battles; the settings below are applied again at
    // each start.
    if (!m_pSound) m_pSound = SoundDB::getInstance().createSndSrc();
    if (!m_pSound || !m_pSound->source) return;
    vexel::engine::sndSource& source = *m_pSound->source;
    // The device source is made here, so that the settings below reach it
    // and are not lost until a first sound binds its buffer.
    if (source.getSourceHandle() == -1 && !source.createSource()) {
        logError("[CBattle::BattleStart] the battle's sound source has no device source.\r\n");
        return;
    }
    source.setReferenceDistance(10.0f);
    source.setMaxDistance(20.0f);
    source.setRolloffFactor(4.0f);
    source.setPosRelative(false);
    source.setPosition(0.001f, 0.0f, 0.0f);
}

bool CBattle::BattleStart(const uint8_t* message, uint32_t length) {
    // The fixed offsets read below, up to byte 20, rely on this check. It comes before the first
    // change of state, so a record that is too short leaves the battle as it was.
    if (message == nullptr || length < kInfoHead) {
        logError("[CBattle::BattleStart] a record of %u bytes is shorter than its %u bytes.\r\n", length, kInfoHead);
        return false;
    }
    using vexel::netio::getLE16;
    using vexel::netio::getLE32;
    setStage(BATTLESTAGE_STARTING);
    m_nBattleType = static_cast<int32_t>(getLE32(message + kTypeAt));
    m_kept[0] = message[14];
    m_kept[1] = message[4];
    m_kept[2] = message[5];
    m_bHintsAllowed = 0;
    m_delayedHints.clear();
    m_pendingTexts.clear();
    DlgBattleResult::getInstance()->reset();

    // The three nodes are made on the first start and reused afterwards. A failure to make one
    // ends the start before this battle becomes the current one.
    if (!m_pSceneRoot) m_pSceneRoot = createAs<Ntransform>("Ntransform");
    if (!m_pCharGroup) m_pCharGroup = createAs<Group>("Group");
    if (!m_pCharGroup) {
        logInfo("[CBattle::BattleStart] the combatants' group could not be made.\r\n");
        return false;
    }
    if (!m_pEffectGroup) m_pEffectGroup = createAs<Group>("Group");
    if (!m_pEffectGroup || !m_pSceneRoot) {
        logInfo("[CBattle::BattleStart] the effects' group could not be made.\r\n");
        return false;
    }
    setCurrent(this);

    bool musicChosen = false;
    chooseScene(getLE32(message + kSeedAt), getLE16(message + kMapAt), musicChosen);
    m_Level.makeDefault();

    MyView& view = theView();
    view.setWorldScene(m_pSceneRoot.get());
    if (Group* chars = view.getLayer2()) chars->addChild(m_pCharGroup.get());
    if (Group* effects = view.getLayer4()) effects->addChild(m_pEffectGroup.get());
    vexel::engine::SEMgr::getInstance()->setRoot(m_pEffectGroup.get());
    // The world map's battle music is the fallback, played only if the configuration entry named
    // none and the map has a level record.
    if (!musicChosen) {
        CGame* game = view.peekGame();
        const int32_t worldMap = game != nullptr ? game->getMapID() : 0;
        if (g_LevelRes.levels().count(worldMap) != 0) view.PlayMusic(&g_LevelRes.GetLevel(worldMap).battleMusic);
    }

    // Slots: a battle that was not ended gives its combatants back first,
    // so that no world character is lost or destroyed; the records fill
    // the slots anew.
    releaseCombatants();
    for (BattleCharState& state : m_slots) state.reset();
    // -1 stands for no combatant of one's own. If m_cUser is still negative after the records are
    // read, the start goes on as a spectator's.
    m_cUser = m_cPet = -1;
    m_bDefender = 0;
    const uint8_t* cursor = message + kInfoHead;
    const uint8_t* end = message + length;
    bool allRead = true;
    // Byte 2 holds the number of combatants. addCombatant moves the cursor itself: a negative
    // result with the cursor moved on skips just that record, while one with the cursor unmoved
    // ends the loop. The effect records are then left out as well, because the cursor does not
    // stand at their beginning.
    for (uint32_t i = 0; i < message[2]; ++i) {
        const uint8_t* before = cursor;
        if (addCombatant(cursor, end, false) < 0 && cursor == before) {
            allRead = false;
            break;
        }
    }
    for (int32_t i = 0; i < kSlots; ++i) placeCombatant(i);
    // The initial effect records follow the combatants; they are applied
    // once everyone stands, so an initial buff shows on its combatant.
    if (allRead) {
        const size_t bytes = static_cast<size_t>(message[3]) * kEffectBytes;
        const size_t left = static_cast<size_t>(end - cursor);
        if (bytes > left)
            logError("[CBattle::BattleStart] only %zu of %u initial effect records fit.\r\n", left / kEffectBytes,
                     message[3]);
        // Only whole records are copied. If kEffectBytes were 10, with 3 records announced and 25
        // bytes left, the division and multiplication would keep 20 bytes, or 2 records.
        std::vector<uint8_t> initial(cursor, cursor + std::min(bytes, left) / kEffectBytes * kEffectBytes);
        applyEffects(-1, initial, 0, 0);
    }

    readScriptSettings();
    m_cHover = -1;
    placeSoundSource();

    view.PlayCameraPath(nullptr, nullptr, vec3(0.0f, 0.0f, 0.0f), false, 0, false, 0);
    // The configured y is negated while x and z are taken as they are, so the defaults -14, -7,
    // -14 give an offset of -14, 7, -14. When m_bDefender is 0, x and z are mirrored below to 14,
    // 7, 14, which views the field from the opposite side at the same height.
    m_vCameraOffset = vec3(static_cast<float>(m_nDefaultCamera[0]), static_cast<float>(-m_nDefaultCamera[1]),
                           static_cast<float>(m_nDefaultCamera[2]));
    if (m_bDefender == 0) {
        m_vCameraOffset[0] = -m_vCameraOffset[0];
        m_vCameraOffset[2] = -m_vCameraOffset[2];
    }
    view.SetCamera(m_vCameraOffset, vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f));
    if (m_cUser < 0) {
        // A spectator: the spectator bar stands in for the command bar.
        CDlgAudienceCmd::GetInstance()->Show(true, false);
    } else {
        if (CClientCharBase* user = getChar(m_cUser))
            view.PlayCameraPath(kStartPath, user->getEffectNode(), vec3(0.0f, 0.0f, 0.0f), true, 500, false, 0);
    }
    // Sent only now, when the scene, the combatants, their initial effects and the camera are set.
    // The early returns above never send it.
    sendSceneReady();
    vexel::kernel::guardedLuaCall("CBattle:BattleStart", [&](lua_State* L) {
        if (!game::pushScriptFunction(L, "Battle", "BattleStart", true)) return;
        lua_pushnumber(L, m_cUser);
        game::callScriptForResult(L, 1);
    });
    // Talk is shown last because each line needs its speaker, and the slots have been filled by
    // now.
    showQueuedTalks();
    return true;
}

// The configured place comes first, then the script's. A slot that the configuration leaves out
// still asks the script, so a map may place only some of its slots. An index out of range gives
// the origin; a script answer that is not a table gives 1, 0, 0, and a part that is not a number
// keeps its share of that.
vec3 CBattle::getBattleCharInitPos(int32_t which) {
    if (static_cast<uint32_t>(which) >= kSlots) {
        logError("[CBattle::getBattleCharInitPos]: cPos out of range! cPos<%d> \r\n", which);
        return vec3(0.0f, 0.0f, 0.0f);
    }
    if (m_bStartCoords) {
        auto found = m_startCoords.find(static_cast<uint8_t>(which));
        if (found != m_startCoords.end()) return found->second;
    }
    return vexel::kernel::guardedLuaCall("CBattle::getBattleCharInitPos", vec3(1.0f, 0.0f, 0.0f), [&](lua_State* L) {
        if (!game::pushScriptFunction(L, "ClientTeam", "getCharV3Pos", true)) return vec3(1.0f, 0.0f, 0.0f);
        lua_pushnumber(L, which);
        game::callScriptForResult(L, 1);
        if (lua_type(L, -1) != LUA_TTABLE) {
            logError("[ClientTeam.getCharV3Pos return] is not a table.\r\n");
            return vec3(1.0f, 0.0f, 0.0f);
        }
        return readVec3(L, vec3(1.0f, 0.0f, 0.0f), false);
    });
}

// Moves the start place 10 further out along x on its own side: 3 becomes 13 and -3 becomes -13.
// An x of exactly 0 counts as the negative side and gives -10.
vec3 CBattle::getEscapePos(int32_t which) {
    vec3 at = getBattleCharInitPos(which);
    at[0] = at[0] > 0.0f ? at[0] + 10.0f : at[0] - 10.0f;
    return at;
}

vec3 CBattle::getProtectedPos(int32_t which) {
    vec3 at = getBattleCharInitPos(which);
    // Slots 0 to 14 shift by +0.5 along x and those from 15 up by -0.5. The slot number decides
    // the direction here, not the sign of x as in getEscapePos.
    at[0] += which > 14 ? -0.5f : 0.5f;
    return at;
}

// Keeps only the slot and the text's group and id. Both speaker and text are looked up when the
// queue is shown, so talk may arrive before its speaker exists.
void CBattle::queueTalk(int32_t which, int32_t group, int32_t id) {
    m_talks.push_back({static_cast<uint8_t>(which), group, id});
}

void CBattle::showQueuedTalks() {
    for (const QueuedTalk& talk : m_talks) {
        CClientCharBase* speaker = getChar(talk.slot);
        // Talk for a slot without a character is dropped, not kept for later, since the whole
        // queue is cleared after the loop.
        if (speaker == nullptr) continue;
        const std::string text(g_StringRes.getTalk(static_cast<uint32_t>(talk.group), talk.id));
        ChatBleb::getInstance().addBleb(text.c_str(), speaker, talk.slot);
        CDlgChatLog::GetInstance()->AddChatLog(0, text.c_str(), speaker->getName().c_str(), 0, true);
    }
    m_talks.clear();
}

void CBattle::sendSceneReady() {
    // The request is the two-byte message number alone, low byte first, with no body.
    uint8_t request[2];
    vexel::netio::putLE16(request, kSceneReady);
    CClientNetIO_M::GetInstance().Send(request, sizeof request);
}
