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

    // --- the battle's share of the world's mouse and keys ---
    // The cursor's movement (x, y, the movement since the last frame and
    // the view's button flags), a left and a right click.
    virtual void OnMouseMove(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t buttons) {
        (void)x, (void)y, (void)dx, (void)dy, (void)buttons;
    }
    virtual void OnMouseLBClick(int32_t x, int32_t y) { (void)x, (void)y; }
    virtual void OnMouseRBClick(int32_t x, int32_t y) { (void)x, (void)y; }
    // Whose command is being chosen: 0 the user's, 1 the pet's, -1 nobody's.
    virtual int32_t inputTurn() const { return -1; }
    // The user's side: 0 the first 15 places, 1 the second.
    virtual int32_t userSide() const { return 0; }
    // A place holds a combatant that is not dead.
    virtual bool isAliveAt(int32_t slot) const;
    // Chooses a command for the round (kind, id, extra, target flags); true
    // when it was accepted. Sends the chosen command at a target place.
    virtual bool checkCommand(int32_t kind, int32_t id, int32_t extra, int32_t flags) {
        (void)kind, (void)id, (void)extra, (void)flags;
        return false;
    }
    virtual void sendCommand(int32_t targetSlot) { (void)targetSlot; }
    // A key released during the battle: acts in the pet's input turn, or in
    // the user's with Alt held.
    // A's random enemy is the characters' random draw modulo the count of
    // living enemies.
    void OnKeyUp(int32_t key, bool alt);

    // The running battle, or null.
    static CBattle* current();
    static void setCurrent(CBattle* battle);
};
