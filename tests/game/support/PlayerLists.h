#pragma once
// The player's real pet list and profession store filled as the server
// fills them: a pet list message (195) or a profession list message (382)
// handed to the owner's own handler, and the battle pet set by the
// join-battle message (200). For tests whose subject only reads the pets or
// the professions; the owners' own tests drive them through the test
// server.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "game/data/records/GameRecords.h"
#include "game/data/records/Profession.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/pets/DlgPet.h"

namespace ferro::test {

// A pet record of a slot with a monster kind and level.
inline tarrow::PetData petRecordOf(uint8_t slot, int32_t mobId, uint8_t level = 5, const char* name = "") {
    tarrow::PetData r{};
    r.petId = 7000u + slot;
    r._cPos = slot;
    r._nMobID = mobId;
    r._cLevel = level;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    return r;
}

// The list emptied, then given these pets.
inline void givePets(const std::vector<tarrow::PetData>& pets) {
    CDlgPet::Destroy();
    std::vector<uint8_t> message = {195, 0, uint8_t(pets.size())};
    for (const tarrow::PetData& pet : pets) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&pet);
        message.insert(message.end(), bytes, bytes + sizeof pet);
    }
    CDlgPet::GetInstance()->OnA2CPetList(message.data(), uint32_t(message.size()));
}

// The pet of that slot sent into battle (127: none).
inline void setBattlePet(uint8_t slot) {
    const uint8_t message[3] = {200, 0, slot};
    CDlgPet::GetInstance()->OnA2CPetJoinBattle(message, sizeof message);
}

// A profession record with its experience, limit and learned recipes.
inline tarrow::Profession professionOf(uint16_t type, uint32_t exp, uint32_t limit,
                                       std::initializer_list<uint32_t> recipes = {}) {
    tarrow::Profession p{};
    p.type = type;
    p.nExp = exp;
    p.nExpUpperLimit = limit;
    for (uint32_t r : recipes) p.setRecipeLearned(r);
    return p;
}

// The store emptied, then given these professions.
inline void giveProfessions(const std::vector<tarrow::Profession>& list) {
    const uint16_t n = uint16_t(list.size());
    std::vector<uint8_t> message = {uint8_t(382 & 0xFF), uint8_t(382 >> 8), uint8_t(n), uint8_t(n >> 8)};
    for (const tarrow::Profession& p : list) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&p);
        message.insert(message.end(), bytes, bytes + sizeof p);
    }
    CDlgProfession::GetInstance()->OnA2CProfessionList(message.data(), uint32_t(message.size()));
}

}  // namespace ferro::test
