#pragma once
// The two stores of the quest manager: the current task list (at most 20
// records kept in ascending order of their unsigned 16-bit ids, searched by
// bisection) and the set of completed task ids (3872 bits). Neither
// allocates. Main thread only.
#include <array>
#include <cstdint>

#include "game/lua/TaskData.h"

class CompositorArray {
public:
    static constexpr int32_t kSize = 20;

    CompositorArray() { clear(); }

    // Copies n records (n above 20 is cut to 20 and logged; n <= 0 empties).
    void initArray(const TaskData* records, int32_t n);
    TaskData* getMemberPtr(int32_t index);
    const TaskData* getMemberPtr(int32_t index) const;
    int32_t findMember(uint16_t id) const;
    // Replaces a record of the same id in place (unless keepExisting: then
    // -1) or inserts it before the first larger id; -1 when full.
    int32_t addMember(const TaskData& record, bool keepExisting);
    bool delMember(uint16_t id);
    void clear();
    int32_t count() const { return count_; }

private:
    // The index of the id, or (-1 - insertion point) when absent.
    int32_t search(uint16_t id) const;

    std::array<TaskData, kSize> records_;
    int32_t count_ = 0;
};

class CompletedTaskSet {
public:
    static constexpr uint32_t kWords = 121;
    static constexpr uint32_t kBits = kWords * 32;  // ids 0..3871

    bool has(uint16_t id) const;
    bool add(uint16_t id);
    bool remove(uint16_t id);
    void clear() { words_.fill(0); }
    // Takes min(n, 121) words from the bytes (little-endian) and zeroes the
    // rest.
    void assign(const uint8_t* bytes, uint32_t n);
    uint32_t word(uint32_t index) const { return index < kWords ? words_[index] : 0; }

private:
    std::array<uint32_t, kWords> words_{};
};
