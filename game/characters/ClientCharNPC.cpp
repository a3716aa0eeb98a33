// NPCs: contact ranges, the scripts' quest tags, the NPC state with the
// state effects of objectState.xml, the tutors of the jobs, and the
// greeting any character can give.
#include <map>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "engine/scene/graph/Ntransform.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/EffectRes.h"
#include "game/data/TableXml.h"
#include "game/data/XmlValues.h"
#include "game/dialogs/progression/quests/TaskCalls.h"
#include "kernel/runtime/Log.h"

using vexel::kernel::logError;

namespace {

// Gives NPCs their contact distance, quest tag and state effects, and any character the turn and
// camera path of a greeting. State effects and job tutors come from one XML file, read at the
// first lookup into tables that the NPCs share. A state change in setNPCState drops the old
// state's lasting effects, then attaches those listed for the new state. A greeting is a pair of
// calls: beginGreeting saves the facing, and endGreeting, which the destructor also calls,
// restores it and stops the camera path.
constexpr const char* kObjectStateFile = "objectState.xml";
constexpr const char* kGreetingPath = "/data/effect/path/path_npc.xml";

struct ObjectStateTables {
    bool loaded = false;
    // NPC id -> state -> effects in file order.
    std::map<int32_t, std::map<uint8_t, std::vector<NPCStateEffect>>> effects;
    std::map<int32_t, int32_t> tutors;  // job -> NPC id
};

ObjectStateTables& objectStates() {
    static ObjectStateTables tables;
    return tables;
}

void loadObjectStates() {
    ObjectStateTables& t = objectStates();
    if (t.loaded) return;
    // Set before the read, so a file that can't be opened is logged once and not at every lookup;
    // the tables then stay empty.
    t.loaded = true;
    std::string text;
    if (!game::readTableFile(game::configFile(kObjectStateFile).c_str(), text)) {
        logError("[CClientCharNPC::loadObjectState] can't open %s.\r\n", kObjectStateFile);
        return;
    }
    CClientCharNPC::parseObjectStateConfig(text);
}

// One state's effects: elements lacking a name or a position are skipped.
void readStateEffects(const TiXmlElement* state, std::vector<NPCStateEffect>& list) {
    for (const TiXmlElement* e = state->FirstChildElement("effect"); e != nullptr;
         e = e->NextSiblingElement("effect")) {
        NPCStateEffect effect;
        if (!game::readTextAttr(e, "effectname", effect.name) || !game::xmlInt(e, "effectpos", effect.position))
            continue;
        list.push_back(std::move(effect));
    }
}

// Contact distance by NPC type, in cells.
int32_t contactRangeOfType(int32_t type) {
    // Types outside the listed spans get 5: type 106 gives 2, 107 gives 10, 200 gives 5 and 201
    // gives 15.
    if (type == 4 || (type >= 101 && type <= 106)) return 2;
    if (type == 8 || type == 107) return 10;
    if (type >= 201 && type <= 210) return 15;
    return 5;
}

// The kinds' rows in the game's run-time tables.
[[maybe_unused]] const bool g_charKindRows = installCharKindRows();

}  // namespace

CClientCharNPC::CClientCharNPC(uint32_t sceneKind) : CClientCharBase(sceneKind) { charType_ = CHARTYPE_NPC; }

CClientCharNPC::~CClientCharNPC() {
    // Ends a running greeting while the character's members still exist; without one the call
    // returns at once.
    endGreeting();
    // The effects themselves stay with the effect manager: lasting ones go
    // with the scene they were attached to.
    stateEffects_.clear();
}

bool CClientCharNPC::update(float frameTime, float /*speed*/, bool /*useSpeed*/) {
    // The caller's speed arguments are ignored: the base gets speed 0, and its last argument is
    // true in any state but 0.
    return CClientCharBase::update(frameTime, 0.0f, npcState_ != 0);
}

int32_t CClientCharNPC::getContactRange() const {
    // A range set on the NPC itself wins; 0 means that the type decides.
    return contactRange_ != 0 ? contactRange_ : contactRangeOfType(npcType_);
}

bool CClientCharNPC::onNPCClick(std::string& text) { return luaTaskonNPCClick(dbid_, text); }

int32_t CClientCharNPC::queryQuestTag(int32_t npcId, int32_t& out) {
    out = luaTaskonNPCShowTag(npcId);
    return out;
}

void CClientCharNPC::updateQuestTag() { queryQuestTag(dbid_, questTag_); }

void CClientCharNPC::refreshQuestTag() {
    // The old tag must go off before updateQuestTag overwrites questTag_, which holds the number
    // needed to clear it. Going from 3 to -1 clears tag 3 and shows none.
    if (questTag_ >= 0) setTag(questTag_, false);
    updateQuestTag();
    if (questTag_ != -1) setTag(questTag_, true);
}

void CClientCharNPC::setNPCState(uint8_t state) {
    // Setting the same state again leaves its running effects alone.
    if (state == npcState_) return;
    npcState_ = state;
    changeStateEffects(state);
    if (state == 4) setShow(false, true);
}

bool CClientCharNPC::changeStateEffects(uint8_t state) {
    // Removal comes first because addStateEffects appends to the same handle list; the other way
    // round, the new effects would be removed too.
    removeStateEffects();
    return addStateEffects(state);
}

void CClientCharNPC::removeStateEffects() {
    for (int32_t handle : stateEffects_) g_EffectRes.removeEffect(handle);
    stateEffects_.clear();
}

bool CClientCharNPC::addStateEffects(uint8_t state) {
    const std::vector<NPCStateEffect>* list = stateEffectList(dbid_, state);
    // An NPC or state without an entry is normal and counts as success.
    if (list == nullptr) return true;
    for (const NPCStateEffect& effect : *list) {
        const vexel::math::vec3 at = getEffectAttachPoint(getAnimNode(), effect.position);
        const int32_t handle = g_EffectRes.AddEffect(effect.name.c_str(), at, getEffectScale(), GetTransform(), nullptr);
        // Timed effects end by themselves; only lasting ones are removed
        // when the state changes.
        if (handle != 0 && !g_EffectRes.isTimedEffect(effect.name.c_str())) stateEffects_.push_back(handle);
    }
    return true;
}

// Returns 0 for a job without a tutor; the first call may read the file.
int32_t CClientCharNPC::getTutorDBID(int32_t job) {
    loadObjectStates();
    const auto& tutors = objectStates().tutors;
    auto found = tutors.find(job);
    return found != tutors.end() ? found->second : 0;
}

// The pointer leads into the shared tables, so it must not be kept across parseObjectStateConfig
// or releaseObjectStateConfig, which clear them. A listed state without usable effects gives an
// empty list, not null.
const std::vector<NPCStateEffect>* CClientCharNPC::stateEffectList(int32_t npcId, uint8_t state) {
    loadObjectStates();
    const auto& effects = objectStates().effects;
    auto npc = effects.find(npcId);
    if (npc == effects.end()) return nullptr;
    auto list = npc->second.find(state);
    return list != npc->second.end() ? &list->second : nullptr;
}

bool CClientCharNPC::parseObjectStateConfig(const std::string& text) {
    ObjectStateTables& t = objectStates();
    // Marks the tables as loaded even when the text is passed in directly, so that a later lookup
    // doesn't replace them with the file's content. They are cleared before parsing, so a bad text
    // leaves them empty.
    t.loaded = true;
    t.effects.clear();
    t.tutors.clear();
    TiXmlDocument document;
    game::parseTableXml(text, document);
    const TiXmlElement* root = document.RootElement();
    if (document.Error() || root == nullptr || root->ValueStr() != "root") {
        logError("[CClientCharNPC::loadObjectState] %s has no root element \"root\".\r\n", kObjectStateFile);
        return false;
    }
    for (const TiXmlElement* npc = root->FirstChildElement("NPC"); npc != nullptr;
         npc = npc->NextSiblingElement("NPC")) {
        int32_t npcId = 0;
        if (!game::xmlInt(npc, "id", npcId)) continue;
        for (const TiXmlElement* state = npc->FirstChildElement("state"); state != nullptr;
             state = state->NextSiblingElement("state")) {
            int32_t stateId = 0;
            if (!game::xmlInt(state, "id", stateId)) continue;
            // Repeated elements for the same NPC and state add to one list.
            readStateEffects(state, t.effects[npcId][static_cast<uint8_t>(stateId)]);
        }
    }
    // If a job is listed twice, the last entry wins.
    for (const TiXmlElement* tutor = root->FirstChildElement("tutor"); tutor != nullptr;
         tutor = tutor->NextSiblingElement("tutor"))
        t.tutors[game::intAttrOr(tutor, "job", 0)] = game::intAttrOr(tutor, "dbid", 0);
    return true;
}

void CClientCharNPC::releaseObjectStateConfig() {
    ObjectStateTables& t = objectStates();
    // With the flag cleared, the next lookup reads the file again.
    t.loaded = false;
    t.effects.clear();
    t.tutors.clear();
}

// ---------------------------------------------------------------- greeting

void CClientCharBase::beginGreeting(const CClientCharBase* clicker) {
    // A second click during a greeting must stop here, or the turned facing would be saved as the
    // one to restore.
    if (clicker == nullptr || greetingAllowed_ == 0 || greetingActive_ != 0) return;
    greetingActive_ = 1;
    greetingFacing_ = facing_;
    faceToward(clicker);
    if (cycleId_ >= 0) setAction(1, true);
    MyView* view = peekTheView();
    // Without a transform or view only the camera path is left out; the greeting stays active
    // until endGreeting.
    if (!effectTransform_ || view == nullptr) return;
    // The path aims at the effect transform's current place.
    effectTransform_->getCachedWorldMatrix();
    view->PlayCameraPath(kGreetingPath, effectTransform_.get(), vexel::math::vec3(0, 0, 0), true, 500, true, 500);
}

void CClientCharBase::endGreeting() {
    if (greetingAllowed_ == 0 || greetingActive_ == 0) return;
    setFaceDir(greetingFacing_);
    greetingActive_ = 0;
    if (MyView* view = peekTheView()) view->getCamera().stopPath(false);
}
