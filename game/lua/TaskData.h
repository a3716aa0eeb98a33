#pragma once
// A task of the player's current task list as the game server sends it and
// the quest scripts' wrappers fill it: 35 packed little-endian bytes with
// four 7-byte conditions. The same bytes travel in messages and sit in
// memory, so the record is copied whole (memcpy), never bound by reference
// to a member.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/lua/TaskCommon.h"

#pragma pack(push, 1)
struct TaskCondition {
    uint8_t kind;      // 0 none, 1 item, 2 pet, 3 monster kill
    uint32_t target;   // item id, pet (monster-table) id or monster id
    uint8_t count;     // the server's current count (monster kills); the
                       // scripts' record uses it to hide the line
    uint8_t need;      // the needed count
};

struct TaskData {
    uint16_t id;        // compared as unsigned 16-bit values
    uint8_t timeType;   // 0 none, 1 deadline, 2 waiting time
    int32_t time;       // game-clock seconds; negative: online time
    TaskCondition conditions[4];
};
#pragma pack(pop)

static_assert(sizeof(TaskCondition) == 7, "a task condition is 7 bytes");
static_assert(offsetof(TaskCondition, target) == 1 && offsetof(TaskCondition, count) == 5 &&
                  offsetof(TaskCondition, need) == 6,
              "task condition offsets");
static_assert(sizeof(TaskData) == 35, "a task record is 35 bytes");
static_assert(offsetof(TaskData, timeType) == 2 && offsetof(TaskData, time) == 3 &&
                  offsetof(TaskData, conditions) == 7,
              "task record offsets");
static_assert(sizeof(TaskNeedInfo) == sizeof(TaskData), "the scripts' need record has the task record's layout");

// The task record of the scripts' need record (the same bytes).
inline TaskData taskDataOf(const TaskNeedInfo& info) {
    TaskData out;
    std::memcpy(&out, &info, sizeof out);
    return out;
}
