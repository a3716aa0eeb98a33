#pragma once
// AnswerWaits: the requests of one dialog that hold a lock (or a busy
// state) until the server answers them, each under a key the dialog
// chooses (a slot, or a kind and a slot). A wait ends on its answer, on a
// refusal, when the dialog hides, at the world reset, or at the latest
// kTimeoutMs after its request: a lost answer must not keep an item locked
// until the player leaves the world. Time is the game clock's millisecond
// tick (GameClock::tickMs), which tests drive. Main thread only.
#include <cstdint>
#include <map>
#include <vector>

class AnswerWaits {
public:
    static constexpr uint32_t kTimeoutMs = 30000;

    // The key starts waiting now (again, when it already waited).
    void begin(int32_t key);
    // True when the key waited; it waits no longer.
    bool end(int32_t key);
    bool isWaiting(int32_t key) const { return since_.count(key) != 0; }
    bool any() const { return !since_.empty(); }
    void clear() { since_.clear(); }
    // Every waiting key, in key order.
    std::vector<int32_t> keys() const;
    // The keys whose wait has reached the time limit, in key order; they
    // wait no longer.
    std::vector<int32_t> takeExpired();

private:
    std::map<int32_t, uint32_t> since_;
};
