#pragma once
// What the world and its dialogs ask of the local player character. The
// character itself (movement reports, pending actions, NPC contact,
// gathering) builds on this interface; the world holds it through
// CGame::m_pUser.
#include <cstdint>

#include "kernel/math/BaseMatrix.h"

class CClientCharUser {
public:
    // The character states the world reads.
    static constexpr int32_t kStateIdle = 1;
    static constexpr int32_t kStateGathering = 10;

    virtual ~CClientCharUser() = default;

    virtual int32_t getState() const = 0;
    virtual void setState(int32_t state) = 0;
    // Ends a gathering; notify tells the server.
    virtual void stopGather(bool notify) = 0;
    virtual void stopAction() = 0;
    // Plays an effect of the effect table on the character, at its
    // transform and with its effect scale.
    virtual void playEffect(const char* name) = 0;
    // The character's position in the world.
    virtual vexel::math::vec3 getPosition() const = 0;
};

// The world's local player character; null while there is no world or it
// has no user yet.
CClientCharUser* worldUser();
