#pragma once
#include <cstdint>
// What the world asks of the running battle: its frame step and its
// clearing at teardown. The battle model itself builds on this interface.

class CClientCharBase;

class CBattle {
public:
    virtual ~CBattle() = default;
    virtual void Update(float dt) = 0;
    virtual void Clear() = 0;
    // The combatants' name plates on (Shift held) or off.
    virtual void refreshNames(bool on) { (void)on; }
    // The combatant under the mouse, and the user's pet in the battle (null
    // when none).
    virtual CClientCharBase* getMouseOnChar() const { return nullptr; }
    virtual CClientCharBase* getUserPetChar() const { return nullptr; }
    // The combatant in a slot, null for an empty slot.
    virtual CClientCharBase* getCharBySlot(int32_t slot) const {
        (void)slot;
        return nullptr;
    }
    // The battle's records while it runs: a fighting turn starts (the
    // record's two turn values) and the record's third byte becomes the
    // battle's current value; an attack (the whole record); who quit the
    // fight (the record from its third byte); the leave-battle record ends
    // it (flag 0 from the world).
    virtual void StartTurn(int32_t first, int32_t second) {
        (void)first;
        (void)second;
    }
    virtual void setCurrentValue(uint8_t value) { (void)value; }
    virtual void OnAttack(const uint8_t* message, uint32_t length) {
        (void)message;
        (void)length;
    }
    virtual void OnFightQuit(const uint8_t* data, uint32_t length) {
        (void)data;
        (void)length;
    }
    virtual void BattleEnd(const uint8_t* message, uint32_t length, int32_t flag) {
        (void)message;
        (void)length;
        (void)flag;
    }

    // The running battle, or null.
    static CBattle* current();
    static void setCurrent(CBattle* battle);
};
