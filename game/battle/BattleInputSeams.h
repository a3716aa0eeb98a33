#pragma once
// What the battle's command input asks of the dialogs that come with later
// libraries: the command bar and the spectator bar (game/battle), the skill
// and pet skill dialogs, and the inventory's use conditions. Each library
// fills its slots when it loads; an empty slot is skipped (a query answers
// "none", a condition passes), so the battle runs with whatever is linked.
#include <cstdint>

class CClientCharBase;

namespace game {

// A skill's base record as the battle checks it: the skill's own id, its
// range byte and its three function entries (function 0: none).
struct BattleSkillRecord {
    uint16_t skillId = 0;
    uint8_t range = 0;
    uint16_t func[3] = {};
    int32_t valueX[3] = {};
    int32_t valueY[3] = {};
};

struct BattleInputSeams {
    // --- the command bar ---
    // The input turn it serves (0 the user, 1 the pet, others hide it).
    void (*barSetCmdObject)(int32_t turn) = nullptr;
    // A command of the user (262) or of the pet (269) went out.
    void (*barUserCommand)(int32_t kind, int32_t id, int32_t extra, int32_t target) = nullptr;
    void (*barPetCommand)(int32_t kind, int32_t id, int32_t extra, int32_t target) = nullptr;
    // The round report arrived (the bar is hidden after it).
    void (*barRoundReport)() = nullptr;
    // The frame update; the ready flag a right click sets; hidden.
    void (*barUpdate)(float dt) = nullptr;
    void (*barSetReady)() = nullptr;
    void (*barHide)() = nullptr;

    // --- the spectator bar ---
    void (*spectatorShow)(bool show) = nullptr;
    bool (*spectatorShown)() = nullptr;

    // --- the skill dialogs ---
    // A skill's base record (false: none); the skill dialog's
    // condition test of a use on a target (show the refusal, phase, user
    // kind 1 the user 2 the pet, target kind).
    bool (*skillRecord)(uint16_t id, uint8_t level, BattleSkillRecord& out) = nullptr;
    bool (*skillCondition)(uint16_t id, uint8_t level, bool show, int32_t phase, int32_t userKind,
                           int32_t targetKind, CClientCharBase* target) = nullptr;

    // --- the pet dialog ---
    // The pet of a pet slot 0..19 (false: none): its name (code page 936),
    // level and monster kind.
    bool (*petOfSlot)(int32_t slot, const char*& name, int32_t& level, uint32_t& mobId) = nullptr;
};

BattleInputSeams& battleInputSeams();

}  // namespace game
