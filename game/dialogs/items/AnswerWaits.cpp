/*
 * Stores one start tick per key in an ordered map; the dialog polls takeExpired, which hands over
 * and forgets the waits that are due.
 */
#include "game/dialogs/items/AnswerWaits.h"

#include "game/data/GameClock.h"

void AnswerWaits::begin(int32_t key) { since_[key] = GameClock::getInstance().tickMs(); }

bool AnswerWaits::end(int32_t key) { return since_.erase(key) != 0; }

std::vector<int32_t> AnswerWaits::keys() const {
    std::vector<int32_t> out;
    out.reserve(since_.size());
    for (const auto& wait : since_) out.push_back(wait.first);
    return out;
}

std::vector<int32_t> AnswerWaits::takeExpired() {
    std::vector<int32_t> expired;
    if (since_.empty()) return expired;
    const uint32_t now = GameClock::getInstance().tickMs();
    for (auto it = since_.begin(); it != since_.end();) {
        // Unsigned difference: one wrap of the tick is harmless.
        if (now - it->second >= kTimeoutMs) {
            expired.push_back(it->first);
            // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
            it = since_.erase(it);
        } else {
            ++it;
        }
    }
    return expired;
}
