// Construction, properties, the team link, the pets and the sound emitter
// of a character.
#include "game/characters/ClientCharBase.h"

#include <cstdlib>

#include "basic/audio/SoundObjects.h"
#include "engine/gui/widgets/Widget.h"
#include "engine/nodes/text/Ntextsegment.h"
#include "engine/nodes/text/Nunderpolygon.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Ntransform.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientTeam.h"
#include "game/data/SoundDB.h"
#include "game/world/Game.h"
#include "kernel/util/Random.h"
#include "kernel/runtime/Log.h"

using vexel::kernel::logError;
using vexel::kernel::rvMPID;

namespace {

// Every constructed character takes the next number, copies for battle and dialogs included. The
// counter has no lock and relies on the main thread rule.
uint32_t g_serial = 0;

uint32_t kernelRandom(uint32_t n) { return vexel::kernel::randomInt(n); }
CClientCharBase::RandomSource g_random = &kernelRandom;

}  // namespace

// Null restores the kernel's generator. The constructor already draws a number, so a source must
// be set before the characters it should affect are made.
void CClientCharBase::setRandomSource(RandomSource source) { g_random = source != nullptr ? source : &kernelRandom; }

uint32_t CClientCharBase::drawRandom(uint32_t n) { return g_random(n); }

// The drawn threshold lies between 15 and 24, so characters made together do not all reach their
// idle variant at once. The identity matrix gives getWorldMatrix a defined value before the first
// rebuild.
CClientCharBase::CClientCharBase(uint32_t sceneKind) : sceneKind_(sceneKind), serial_(g_serial++) {
    sound_ = SoundDB::getInstance().createSndSrc();
    if (sound_) sound_->place(15.0f, 30.0f, 4.0f);
    idleThreshold_ = 15.0f + static_cast<float>(drawRandom(10));
    worldMatrix_.setIdentity();
}

CClientCharBase::~CClientCharBase() {
    // parentGroup_ is a plain pointer, so the group must still exist here if it is set. The root
    // leaves the scene before the plates, pets and sound are released.
    if (root_ && parentGroup_ != nullptr) parentGroup_->removeChild(root_.get());
    releasePlates();
    shownPet_.reset();
    storedPet_.reset();
    sound_.reset();
}

tarrow::Item* CClientCharBase::getEquipItem(int32_t slot) {
    if (slot < 0 || slot >= kEquipSlots) {
        logError("[CClientCharBase::getEquipItem] slot %d is not an equipment slot.\r\n", slot);
        return nullptr;
    }
    // Points into the character's own array: valid as long as the character lives, and not null
    // for an empty slot either.
    return &equipment_[slot];
}

void CClientCharBase::setMPID(const rvMPID& id) {
    mpid_ = id;
    if (shownPet_) shownPet_->setMPID(id);
    if (storedPet_) storedPet_->setMPID(id);
}

void CClientCharBase::setLevelGrid(CLevel* level) {
    levelGrid_ = level;
    if (shownPet_) shownPet_->setLevelGrid(level);
    if (storedPet_) storedPet_->setLevelGrid(level);
}

// Measures a square, not a circle: cells (10, 10) and (12, 13) are near for n = 3 but not for n =
// 2.
bool CClientCharBase::isGridNear(const CClientCharBase* other, int32_t n) const {
    if (other == nullptr) return false;
    return std::abs(gridX_ - other->gridX_) <= n && std::abs(gridZ_ - other->gridZ_) <= n;
}

// The slot is found by comparing member ids with mpid_, so the character's id must be set before
// its team. Slot 0 is the leader and shows tag 1; leaving sets the index to 255, which no slot
// uses.
void CClientCharBase::setTeam(CClientTeam* team) {
    team_ = team;
    if (team != nullptr) {
        teamId_ = team->MPID();
        for (int32_t i = 0; i < CClientTeam::kSlots; ++i) {
            rvMPID member;
            if (team->memberAt(i, member) && member == mpid_) {
                teamIndex_ = static_cast<uint8_t>(i);
                break;
            }
        }
        setTag(1, teamIndex_ == 0);
    } else {
        teamId_ = rvMPID();
        teamIndex_ = 255;
        setTag(1, false);
        setTeamLine();
    }
}

bool CClientCharBase::getTeamMemberDBID(int32_t index, int32_t& out) const {
    if (team_ == nullptr || index < 0 || index > 4) return false;
    rvMPID member;
    if (!team_->memberAt(index, member)) return false;
    const CClientCharBase* found = worldFindPlayer(member);
    // Only the player kinds carry a database id, so the type is checked before the cast. On every
    // false return out keeps its old value.
    if (found == nullptr || (found->charType_ != CHARTYPE_PLAYER && found->charType_ != CHARTYPE_USER)) return false;
    out = static_cast<const CClientCharPlayer*>(found)->DBID();
    return true;
}

bool CClientCharBase::speedOfTeam(float& speed) const {
    if (team_ == nullptr) return false;
    speed = team_->getSpeed();
    return true;
}

// The shown pet is held as a base pointer, and its type is checked before the cast; another kind
// gives null here, though getShownPet still returns it.
CClientCharPet* CClientCharBase::GetPetShow() const {
    return shownPet_ && shownPet_->charType_ == CHARTYPE_PET ? static_cast<CClientCharPet*>(shownPet_.get())
                                                              : nullptr;
}

// The assignment destroys the previous pet, so pointers to it end here. The back pointer owner_
// stays valid because the pet is owned by the character it names.
void CClientCharBase::setShownPet(std::unique_ptr<CClientCharBase> pet) {
    shownPet_ = std::move(pet);
    if (shownPet_) shownPet_->owner_ = this;
}

void CClientCharBase::setStoredPet(std::unique_ptr<CClientCharBase> pet) {
    storedPet_ = std::move(pet);
    if (storedPet_) storedPet_->owner_ = this;
}

int32_t CClientCharBase::getSoundSource() const {
    return sound_ && sound_->source ? sound_->source->getSourceHandle() : 0;
}

// ---------------------------------------------------------------- kinds

CClientCharPlayer::CClientCharPlayer(uint32_t sceneKind) : CClientCharPlayer(sceneKind, CHARTYPE_PLAYER) {}

// Lets a derived kind pass its own type. It is set after the base constructor has run, so during
// that one charType_ is still CHARTYPE_NONE.
CClientCharPlayer::CClientCharPlayer(uint32_t sceneKind, CHARTYPE type) : CClientCharBase(sceneKind) {
    charType_ = type;
}


CClientCharPet::CClientCharPet(uint32_t sceneKind) : CClientCharBase(sceneKind) { charType_ = CHARTYPE_PET; }

CClientCharMonster::CClientCharMonster(uint32_t sceneKind) : CClientCharBase(sceneKind) {
    charType_ = CHARTYPE_MONSTER;
}
