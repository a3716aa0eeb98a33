/*
 * Keeps the two in-memory quest stores: a fixed array of task records sorted by id, and a bit per
 * completed task id. Lookup, insertion and removal by id all go through the same bisection in
 * search(), so the ascending order is what every one of them rests on. Slots at and beyond the
 * count are held zeroed, and the completed set is independent of the task list: changing one never
 * touches the other.
 */
#include "game/dialogs/progression/quests/QuestModel.h"

#include <cstring>

#include "kernel/runtime/Log.h"

// The records are copied as they come, without sorting, so the caller must pass them in ascending
// id order or search() will miss some. They must not lie in this array's own storage, because
// clear() zeroes it before the copy.
void CompositorArray::initArray(const TaskData* records, int32_t n) {
    if (n <= 0 || records == nullptr) {
        clear();
        return;
    }
    if (n > kSize) {
        vexel::kernel::logError("[CompositorArray::initArray]nMemberNum:%d > Size", n);
        n = kSize;
    }
    clear();
    std::memcpy(records_.data(), records, sizeof(TaskData) * static_cast<size_t>(n));
    count_ = n;
}

TaskData* CompositorArray::getMemberPtr(int32_t index) {
    return index >= 0 && index < count_ ? &records_[static_cast<size_t>(index)] : nullptr;
}

const TaskData* CompositorArray::getMemberPtr(int32_t index) const {
    return index >= 0 && index < count_ ? &records_[static_cast<size_t>(index)] : nullptr;
}

// When the loop ends, low is the index of the first larger id. With ids 10, 20, 30, looking for 25
// ends at low = 2 and returns -3, which addMember() turns back into place 2. The extra -1 keeps an
// insertion at index 0 apart from a hit at index 0.
int32_t CompositorArray::search(uint16_t id) const {
    int32_t low = 0;
    int32_t high = count_ - 1;
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        const uint16_t at = records_[static_cast<size_t>(middle)].id;
        if (at == id) return middle;
        if (at < id)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1 - low;
}

int32_t CompositorArray::findMember(uint16_t id) const {
    const int32_t at = search(id);
    return at >= 0 ? at : -1;
}

int32_t CompositorArray::addMember(const TaskData& record, bool keepExisting) {
    const int32_t at = search(record.id);
    if (at >= 0) {
        if (keepExisting) return -1;
        records_[static_cast<size_t>(at)] = record;
        return at;
    }
    if (count_ >= kSize) return -1;
    const int32_t place = -1 - at;
    // Runs from the end down, so each record is moved before its slot is overwritten.
    for (int32_t i = count_; i > place; --i) records_[static_cast<size_t>(i)] = records_[static_cast<size_t>(i - 1)];
    records_[static_cast<size_t>(place)] = record;
    ++count_;
    return place;
}

bool CompositorArray::delMember(uint16_t id) {
    const int32_t at = search(id);
    if (at < 0) return false;
    for (int32_t i = at; i + 1 < count_; ++i) records_[static_cast<size_t>(i)] = records_[static_cast<size_t>(i + 1)];
    --count_;
    std::memset(&records_[static_cast<size_t>(count_)], 0, sizeof(TaskData));
    return true;
}

void CompositorArray::clear() {
    std::memset(records_.data(), 0, sizeof(TaskData) * records_.size());
    count_ = 0;
}

// Id 100 is bit 4 of word 3 (100 / 32 and 100 % 32). Ids from 3872 up have no bit and count as not
// completed.
bool CompletedTaskSet::has(uint16_t id) const {
    if (id >= kBits) return false;
    return (words_[id / 32u] >> (id % 32u) & 1u) != 0;
}

bool CompletedTaskSet::add(uint16_t id) {
    if (id >= kBits) return false;
    words_[id / 32u] |= 1u << (id % 32u);
    return true;
}

bool CompletedTaskSet::remove(uint16_t id) {
    if (id >= kBits) return false;
    words_[id / 32u] &= ~(1u << (id % 32u));
    return true;
}

// The length n counts 32-bit words, not bytes, so the source must hold at least four times that
// many bytes, up to 484.
void CompletedTaskSet::assign(const uint8_t* bytes, uint32_t n) {
    words_.fill(0);
    const uint32_t taken = n < kWords ? n : kWords;
    if (bytes != nullptr && taken > 0) std::memcpy(words_.data(), bytes, taken * sizeof(uint32_t));
}
