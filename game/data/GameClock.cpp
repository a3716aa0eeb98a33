/*
 * Holds the process-wide services behind the game layer, each built on the first call of its
 * accessor and shared by its callers from then on. The clock does not count: set stores a base and
 * a tick, and each read derives the time from them, so reads give 0 until set has run. The version
 * flags likewise answer false until setFlags or init has marked them. The state table is constant
 * data behind a bounds-checked lookup.
 */
#include "game/data/GameClock.h"

#include "kernel/runtime/CoreConfig.h"
#include "kernel/runtime/Log.h"
#include "platform/Clock.h"

using vexel::kernel::logError;

GameClock::GameClock() : tick_(platform::tickCount) {}

GameClock& GameClock::getInstance() {
    static GameClock clock;
    return clock;
}

uint32_t GameClock::now() { return getInstance().getSeconds(); }

uint32_t GameClock::nowOnline() { return getInstance().getOnlineSeconds(); }

void GameClock::set(uint32_t baseSeconds) {
    tickAtSet_ = tick_();
    baseSeconds_ = baseSeconds;
    set_ = true;
}

uint32_t GameClock::getOnlineSeconds() const {
    if (!set_) return 0;
    // With tickAtSet_ at 0xFFFFFF00 and the tick now at 0x2E8, the unsigned difference is 0x3E8,
    // so 1000 ms and one second.
    const uint32_t elapsed = tick_() - tickAtSet_;  // wraps with the tick
    return elapsed / 1000;
}

uint32_t GameClock::getSeconds() const {
    if (!set_) return 0;
    return getOnlineSeconds() + baseSeconds_;
}

// A null source brings the platform tick back. tickAtSet_ keeps the old source's reading, so call
// set again after a switch, or the difference mixes two counters.
void GameClock::setTickSource(TickSource source) { tick_ = source ? source : platform::tickCount; }

// The tick source stays installed; only the time state goes.
void GameClock::reset() {
    tickAtSet_ = 0;
    baseSeconds_ = 0;
    set_ = false;
}

CVerFlag& CVerFlag::GetInstance() {
    static CVerFlag flags;
    return flags;
}

void CVerFlag::setFlags(uint32_t flags) {
    flags_ = flags;
    inited_ = true;
}

// A name's position in kSettings is its bit number, so the order must match VerFlagBit.
void CVerFlag::init(vexel::kernel::CoreConfig& config) {
    static const char* const kSettings[] = {"VERFLAG_AVAILABLE_JOB3", "VERFLAG_AVAILABLE_JOB5", "VERFLAG_MAILITEM"};
    inited_ = true;
    for (uint32_t bit = 0; bit < 3; ++bit) {
        int32_t value = 0;
        // Bits are only added, so those from an earlier setFlags survive. Values 1, 0 and 2 on an
        // empty word give 1 | 4 = 5.
        if (config.queryIntegerVar(kSettings[bit], value) && value != 0) flags_ |= 1u << bit;
    }
}

void CVerFlag::init() { init(vexel::kernel::l3Kernel_GetCoreConfig()); }

bool CVerFlag::IsFlagOn(int32_t index) const {
    if (!inited_) {
        logError("[CVerFlag::IsFlagOn] not inited yet.\r\n");
        return false;
    }
    // Shifting a 32-bit value by a negative count or by 32 and more is undefined, so the index is
    // checked first.
    if (index < 0 || index >= 32) {
        logError("[CVerFlag::IsFlagOn]nFlagIndex = %d.\r\n", index);
        return false;
    }
    return (flags_ >> index) & 1u;
}

namespace {

// Row = action, column = character state; the entry is the state after the
// action, 0 where the action is not allowed.
constexpr int32_t kStateAction[StateActionTable::kActions][StateActionTable::kStates] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},  // 0 state change
    {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // 1 pet to battle
    {0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1},   // 2 walk
    {0, 2, 2, 0, 0, 0, 0, 0, 0, 1, 1},   // 3 follow the leader
    {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 3, 1, 3, 0, 0, 0, 0, 0, 1, 1},
    {0, 0, 3, 3, 0, 0, 0, 0, 0, 1, 1},
    {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 4, 0, 0, 4, 0, 0, 0, 0, 0, 0},   // 8 stall
    {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0},
    {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 6, 6, 6, 0, 0, 0, 0, 0, 1, 1},
    {0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {0, 9, 0, 0, 0, 0, 0, 0, 0, 9, 0},   // 15 start manufacturing
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
    {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 2, 3, 0, 5, 6, 6, 0, 9, 10},
    {0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 10},  // 20 start gathering
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},    // 21 stop gathering
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 6, 6, 6, 0, 6, 0, 0, 6, 0, 0},
    {0, 6, 6, 6, 0, 6, 0, 0, 6, 0, 0},
    {0, 6, 6, 6, 6, 6, 0, 0, 6, 6, 6},
};

}  // namespace

StateActionTable& StateActionTable::getInstance() {
    static StateActionTable table;
    return table;
}

// The result is a state rather than a yes or no: action 3 in state 1 gives 2. Column 0 holds only
// zeros, so state 0 allows nothing.
int32_t StateActionTable::isAllowed(int32_t kind, int32_t state, int32_t action) const {
    if (kind != kKind) return 0;
    if (action < 0 || action >= kActions || state < 0 || state >= kStates) return 0;
    return kStateAction[action][state];
}

FatigueSettings& FatigueSettings::getInstance() {
    static FatigueSettings settings;
    return settings;
}
