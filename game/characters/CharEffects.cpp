// Effects on a character: effects of the effect table at a place on its
// body, the magic effects of magiceffect.xml (an effect, a floating number
// and a sound), its sounds, the footstep effects and footprints of walking,
// and showing or hiding its nodes.
#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "engine/nodes/text/Nunderpolygon.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "game/app/CreateAs.h"
#include "game/app/GameTables.h"
#include "game/characters/CharScript.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/EffectRes.h"
#include "kernel/luahost/LuaManager.h"
#include "game/data/SoundDB.h"
#include "game/data/TableXml.h"
#include "game/world/Game.h"
#include "kernel/runtime/Log.h"

using vexel::kernel::logError;
using vexel::math::vec3;

namespace {

// Plays what a character shows and sounds like while acting, apart from its model. One table of
// magic effects, shared by all characters, is filled on first use; playMagicEffect looks an id up
// there and hands the parts of the record to addEffectText, g_EffectRes and playLookSound. Walking
// runs separately through onStepFootprint, which keeps two step counters per character, one for
// footstep effects and one for prints. Effects that should follow the character are given root_ as
// parent, and setShow takes that same node in or out of the parent group.
constexpr const char* kMagicEffectFile = "magiceffect.xml";
// A footstep effect plays when this many cells were walked since the last.
constexpr int32_t kFootstepCells = 2;
constexpr float kFootprintSeconds = 4.0f;

// One record, keyed by func. The 1 and 2 fields are two variants of the same effect, of which a
// call plays one. The colour -1 is what a record without a colour keeps; addEffectText masks it
// byte by byte, so it comes out as 255, 255, 255, white.
struct MagicEffect {
    std::string fx1;
    int32_t pos1 = 0;
    bool with1 = true;
    bool hasValue = false;
    int32_t colour = -1;
    std::string fx2;
    int32_t pos2 = 0;
    bool with2 = true;
    int32_t textKind = 0;
    std::string sound;
};

// The loaded flag means that a parse was tried, not that it succeeded: after a bad file the table
// stays empty and is not read again until it is released.
struct MagicEffectTable {
    bool loaded = false;
    std::map<int32_t, MagicEffect> records;
};

MagicEffectTable& magicEffects() {
    static MagicEffectTable t;
    return t;
}

// A missing attribute comes back from TinyXML as null, which must not reach a std::string; it
// becomes an empty string, which playMagicEffect takes as nothing to play.
std::string text(const TiXmlElement* e, const char* name) {
    const char* value = e->Attribute(name);
    return value != nullptr ? value : "";
}

int32_t integer(const TiXmlElement* e, const char* name, int32_t fallback) {
    int value = 0;
    return e->QueryIntAttribute(name, &value) == TIXML_SUCCESS ? value : fallback;
}

// "color" is written as 0xRRGGBB (or plainly in decimal).
int32_t colourValue(const TiXmlElement* e) {
    const char* value = e->Attribute("color");
    if (value == nullptr) return -1;
    // Base 0 lets strtol choose by prefix: 0xFF0000 and 16711680 give the same value, while a
    // leading plain 0 would be read as octal.
    return static_cast<int32_t>(std::strtol(value, nullptr, 0));
}

}  // namespace

// ---------------------------------------------------------------- magiceffect.xml

bool CClientCharBase::parseMagicEffectConfig(const std::string& bytes) {
    MagicEffectTable& t = magicEffects();
    t.loaded = true;
    t.records.clear();
    TiXmlDocument document;
    game::parseTableXml(bytes, document);
    const TiXmlElement* root = document.RootElement();
    if (document.Error() || root == nullptr || root->ValueStr() != "effects") {
        logError("[CClientCharBase::LoadMagicEffectConfig] No Root Element\r\n");
        return false;
    }
    for (const TiXmlElement* e = root->FirstChildElement("effect"); e != nullptr; e = e->NextSiblingElement("effect")) {
        int func = 0;
        // Without a numeric func there is no key to store the record under, so the element is
        // skipped and the rest still load.
        if (e->QueryIntAttribute("func", &func) != TIXML_SUCCESS) continue;
        MagicEffect record;
        record.fx1 = text(e, "fx1");
        record.pos1 = integer(e, "pos1", 0);
        record.with1 = integer(e, "with1", 1) != 0;
        record.hasValue = integer(e, "havevalue", 0) != 0;
        if (record.hasValue) record.colour = colourValue(e);
        record.fx2 = text(e, "fx2");
        record.pos2 = integer(e, "pos2", 0);
        record.with2 = integer(e, "with2", 1) != 0;
        record.textKind = integer(e, "modetext", 0);
        record.sound = text(e, "sound");
        // When two elements carry the same func, the later one replaces the earlier.
        t.records.insert_or_assign(func, std::move(record));
    }
    return true;
}

void CClientCharBase::loadMagicEffectConfig() {
    if (magicEffects().loaded) return;
    std::string bytes;
    // The result of the read is not looked at: the parse runs either way and sets the loaded flag,
    // so a failed read is not repeated with each magic effect.
    game::readTableFile(game::configFile(kMagicEffectFile).c_str(), bytes);
    parseMagicEffectConfig(bytes);
}

void CClientCharBase::releaseMagicEffectConfig() {
    magicEffects().loaded = false;
    magicEffects().records.clear();
}

// ---------------------------------------------------------------- effects

int32_t CClientCharBase::addEffect(const char* name, int32_t type) {
    switch (type) {
    case 0:
    case 1:
    case 3:
        // With root_ as parent the attach point is an offset from the character, and the effect
        // moves along with it.
        return g_EffectRes.AddEffect(name, getEffectAttachPoint(getAnimNode(), type), getEffectScale(), root_.get(),
                                     nullptr);
    case 2:
        return g_EffectRes.AddEffect(name, vec3(0.0f, 0.0f, 0.0f), getEffectScale(), root_.get(), nullptr);
    // No parent is given, so position_ serves as the world position, and the scale is a fixed 1
    // instead of the character's own.
    case 4:
        // Left where the character stands.
        return g_EffectRes.AddEffect(name, position_, 1.0f, nullptr, nullptr);
    default:
        logError("[CClientCharBase::addEffect]: nType(%d) error! \r\n", type);
        return 0;
    }
}

// Returns the handle of the effect, or 0 when the id is unknown or the chosen variant names no
// effect. A number or a sound may still have been played with a 0.
int32_t CClientCharBase::playMagicEffect(int32_t id, int32_t value, bool useSecond) {
    loadMagicEffectConfig();
    // The own player's quality results play their own effect only.
    if (charType_ == CHARTYPE_USER && id >= 203 && id <= 207) {
        // Id 207 takes the fail effect, 203 to 206 the success one. The return comes before the
        // table lookup, so a record under these ids is not used for the own player.
        const char* name = id == 207 ? "pingzhifail01" : "pingzhisuccess01";
        return g_EffectRes.AddEffect(name, vec3(0.0f, 0.0f, 0.0f), getEffectScale(), root_.get(), nullptr);
    }
    auto found = magicEffects().records.find(id);
    if (found == magicEffects().records.end()) return 0;
    const MagicEffect& record = found->second;
    if (record.hasValue && value != 0) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", value);
        addEffectText(number, static_cast<uint32_t>(record.colour), record.textKind);
    }
    // The second variant needs both the caller's wish and a name in fx2; otherwise name, place and
    // attachment all fall back to the first.
    const bool second = useSecond && !record.fx2.empty();
    const std::string& name = second ? record.fx2 : record.fx1;
    int32_t handle = 0;
    if (!name.empty()) {
        const vec3 offset = getEffectAttachPoint(getAnimNode(), second ? record.pos2 : record.pos1);
        // An attached effect takes the bare offset. A free one has no parent to add the position,
        // so it is added here: position (10, 0, 5) and offset (0, 2, 0) give (10, 2, 5).
        if (second ? record.with2 : record.with1)
            handle = g_EffectRes.AddEffect(name.c_str(), offset, getEffectScale(), root_.get(), nullptr);
        else
            handle = g_EffectRes.AddEffect(name.c_str(),
                                           vec3(position_[0] + offset[0], position_[1] + offset[1],
                                                position_[2] + offset[2]),
                                           getEffectScale(), nullptr, nullptr);
    }
    if (!record.sound.empty()) playLookSound(record.sound.c_str());
    return handle;
}

// ---------------------------------------------------------------- sounds

void CClientCharBase::playLookSound(const char* file) {
    // A given file is played as it is; null asks for one of the five sounds of the character's
    // look, where an id of 0 stands for silence.
    if (file != nullptr) {
        SoundDB::getInstance().playSoundFile(file, true, position_.m);
        return;
    }
    if (lookInfo_ == nullptr) return;
    const int32_t id = lookInfo_->sounds[drawRandom(5) % 5];
    if (id != 0) playSoundId(id);
}

void CClientCharBase::playSoundId(int32_t id) {
    PlaySoundRequest request;
    request.id = id;
    request.hasPosition = true;
    for (int i = 0; i < 3; ++i) request.position[i] = position_[i];
    SoundDB::getInstance().playSound(request);
}

void CClientCharBase::playGreetingSound() {
    if (lookInfo_ == nullptr) return;
    const int32_t id = lookInfo_->sounds[std::rand() % 5];
    if (id != 0) playSoundId(id);
}

// ---------------------------------------------------------------- footsteps

void CClientCharBase::onStepFootprint(const vec3& from, const vec3& to) {
    int32_t steps = 0;
    int32_t ground = 0;
    if (levelGrid_ != nullptr) {
        int32_t fromX = 0, fromZ = 0, toX = 0, toZ = 0;
        levelGrid_->World2Grid(from[0], from[2], fromX, fromZ);
        levelGrid_->World2Grid(to[0], to[2], toX, toZ);
        // Cells are counted along both axes, so a diagonal move from (3, 4) to (4, 5) counts 2.
        steps = std::abs(toX - fromX) + std::abs(toZ - fromZ);
        // Most frames a step stays in its cell: the ground is read only
        // when a cell was crossed.
        if (steps == 0) return;
        ground = levelGrid_->getCell(toX, toZ);
        // The ground value indexes the effect and sound arrays below, so a higher one leaves
        // before anything is counted.
        if (ground > 6) return;
    } else {
        // Without a grid half a unit counts as a step: a move of 1.3 gives 2.6, cut to 2. The
        // ground stays 0, so this path leaves no footprints.
        const float dx = to[0] - from[0], dy = to[1] - from[1], dz = to[2] - from[2];
        steps = static_cast<int32_t>(std::sqrt(dx * dx + dy * dy + dz * dz) * 2.0f);
    }
    if (steps == 0) return;
    // Counted before the visibility test, so a hidden character keeps adding up its steps.
    footstepDistance_[0] += steps;
    footstepDistance_[1] += steps;
    const CharLookInfo* look = isRiding() && rideLookInfo_ != nullptr ? rideLookInfo_ : lookInfo_;
    if (!isShown() || look == nullptr) return;
    const CharEffectCase* effects = look->effectCase;

    // The test is strict: at one cell per call the counter runs 1, 2, 3 and the effect is due at
    // 3. The reset happens even when this ground has no effect.
    if (footstepDistance_[0] > kFootstepCells) {
        footstepDistance_[0] = 0;
        if (effects != nullptr && !effects->effects[ground].empty()) {
            g_EffectRes.AddEffect(effects->effects[ground].c_str(), vec3(0.0f, 0.0f, 0.0f), getEffectScale(),
                                  root_.get(), nullptr);
            if (effects->sounds[ground] != 0) playSoundId(effects->sounds[ground]);
        }
    }
    // The halving is an integer division. With bounds_[5] at 0.5 the limit is 2, so 5 steps (5 / 2
    // = 2) are not enough and 6 are.
    if (static_cast<float>(footstepDistance_[1] / 2) > 4.0f * bounds_[5]) {
        footstepDistance_[1] = 0;
        if ((ground == 5 || ground == 6) && effects != nullptr && !effects->footprint.empty()) {
            vexel::utils::AutoRef<vexel::engine::Nunderpolygon> print =
                createAs<vexel::engine::Nunderpolygon>("Nunderpolygon");
            if (print) {
                print->setSkinPath(effects->footprint);
                print->setWidth(1.6f * bounds_[3]);
                print->setHeight(1.6f * bounds_[5]);
                print->setDensity(2);
                // The print goes to the effect manager with the current world matrix instead of
                // under root_, and is given its lifetime there.
                vexel::engine::SEMgr::getInstance()->addNode(print.get(), &worldMatrix_, kFootprintSeconds, nullptr);
            }
        }
    }
}

// ---------------------------------------------------------------- shown or hidden

void CClientCharBase::setShow(bool shown, bool /*nameFlag*/) {
    // The group is touched on a real change only, so repeated calls do not add or remove root_
    // twice.
    if ((shown_ != 0) != shown) {
        shown_ = shown ? 1 : 0;
        if (root_ && parentGroup_ != nullptr) {
            if (shown)
                parentGroup_->addChild(root_.get());
            else
                parentGroup_->removeChild(root_.get());
        }
        if (!shown) clearEffectTexts();
    }
    // Runs even when the state stayed the same, so a repeated setShow still refreshes the head
    // text.
    updateHeadText();
}

// ---------------------------------------------------------------- Char.initialize and Char.release

void CClientCharBase::luaCharInitialize() {
    vexel::kernel::guardedLuaCall("CClientCharBase::luaCharInitialize", [&](lua_State* L) {
        if (!game::pushScriptFunction(L, "Char", "initialize", false)) return;
        game::pushScriptCharacter(L, this);
        game::callScriptForResult(L, 1);
    });
}

void CClientCharBase::luaCharRelease(int32_t value) {
    // Unlike initialize, the script receives a plain number here and not the character.
    vexel::kernel::guardedLuaCall("CClientCharBase::luaCharRelease", [&](lua_State* L) {
        if (!game::pushScriptFunction(L, "Char", "release", false)) return;
        lua_pushnumber(L, value);
        game::callScriptForResult(L, 1);
    });
}

