// Pets: the shown pet an owner makes from a monster record, the stored pet
// it keeps hidden for reuse, and the pet's star icon of the scripts.
#include "game/characters/CharScript.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/MobLevelRes.h"
#include "kernel/luahost/LuaManager.h"

using vexel::kernel::guardedLuaCall;

bool CClientCharBase::showPet(const tarrow::MobBaseInfo& record, int32_t quality, uint8_t kind, int32_t star,
                              const char* name, vexel::engine::Group* group) {
    if (!shownPet_) {
        if (storedPet_) {
            shownPet_ = std::move(storedPet_);
            // storePet hid it; a pet that is shown again must be seen.
            shownPet_->setShow(true, true);
        } else {
            auto pet = std::make_unique<CClientCharPet>(0);
            for (uint32_t mode = 0; mode < 3; ++mode) pet->setSpeed(speeds_[mode], mode);
            pet->setLevelGrid(levelGrid_);
            pet->setWorldPos(position_);
            pet->setMPID(mpid_);
            setShownPet(std::move(pet));
        }
    }
    CClientCharBase& pet = *shownPet_;
    pet.setParentGroup(group != nullptr ? group : parentGroup_);
    pet.loadLook(static_cast<int32_t>(static_cast<uint32_t>(record.lookId)), true);
    if (pet.charType_ != CHARTYPE_PET) return true;
    auto& own = static_cast<CClientCharPet&>(pet);
    own.setQuality(quality);
    own.setPetKind(kind);
    own.setStarLevel(star);
    // The record's name holds at most 20 bytes and its terminator.
    own.setName(name != nullptr && name[0] != '\0' ? std::string(name)
                                                   : std::string(record.Name, strnlen(record.Name, sizeof record.Name)));
    own.luaShowPetStarLevel();
    return true;
}

void CClientCharBase::storePet() {
    if (!shownPet_) return;
    storedPet_ = std::move(shownPet_);
    CClientCharBase* pet = storedPet_.get();
    pet->setShow(false, false);
    guardedLuaCall("CDlgPet::luaReturn2LuaCheck", [&](lua_State* L) {
        if (!game::pushScriptFunction(L, "ClientPet_ExtDataInLua", "clearPetStarLevelIcon", true)) return;
        game::pushScriptCharacter(L, pet);
        game::callScriptForResult(L, 1);
    });
}

void CClientCharPet::luaShowPetStarLevel() {
    guardedLuaCall("[CClientCharPet::luaShowPetStarLevel]", [&](lua_State* L) {
        if (!game::pushScriptFunction(L, "ClientPet_ExtDataInLua", "setPetStarLevelIcon", true)) return;
        game::pushScriptCharacter(L, this);
        lua_pushnumber(L, starLevel_);
        game::callScriptForResult(L, 2);
    });
}
