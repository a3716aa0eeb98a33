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

    // The running battle, or null.
    static CBattle* current();
    static void setCurrent(CBattle* battle);
};
