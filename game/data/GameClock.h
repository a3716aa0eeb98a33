#pragma once
// The game's seconds clock, the server's version flags, the state/action
// table and the fatigue settings: small services the whole game layer reads.
#include <cstdint>

namespace vexel::kernel {
class CoreConfig;
}

// Seconds of the server's clock, counted on from the login reply with the
// 32-bit millisecond tick. Differences are taken in unsigned 32-bit
// arithmetic, so one wrap of the tick between set and read is harmless.
class GameClock {
public:
    using TickSource = uint32_t (*)();

    GameClock();

    static GameClock& getInstance();

    // Seconds of the instance (0 while it is not set).
    static uint32_t now();
    static uint32_t nowOnline();

    // Marks the clock set at the current tick with the server's seconds.
    void set(uint32_t baseSeconds);
    bool isSet() const { return set_; }
    // 0 before set, else the base plus the whole seconds since set.
    uint32_t getSeconds() const;
    // Whole seconds since set, 0 before.
    uint32_t getOnlineSeconds() const;
    // The millisecond tick the clock reads, set or not (wraps with it).
    uint32_t tickMs() const { return tick_(); }

    // Test hooks: the tick the clock reads (the platform tick by default),
    // and a return to the unset state.
    void setTickSource(TickSource source);
    void reset();

private:
    uint32_t tickAtSet_ = 0;
    uint32_t baseSeconds_ = 0;
    bool set_ = false;
    TickSource tick_;
};

// The server version's 32 feature flags.
enum VerFlagBit : uint32_t {
    VERFLAG_AVAILABLE_JOB3 = 0,  // the third job may be chosen for a new character
    VERFLAG_AVAILABLE_JOB5 = 1,  // the fifth job may be chosen
    VERFLAG_MAILITEM = 2,        // mail may carry items
};

class CVerFlag {
public:
    static CVerFlag& GetInstance();

    // The login reply's flag word; marks the flags initialised.
    void setFlags(uint32_t flags);
    // Marks the flags initialised from the integer settings
    // "VERFLAG_AVAILABLE_JOB3", "VERFLAG_AVAILABLE_JOB5" and
    // "VERFLAG_MAILITEM" of the configuration (a setting that is not 0 sets
    // its bit; an absent one counts as 0).
    void init(vexel::kernel::CoreConfig& config);
    void init();
    // False with an Error line before initialisation or for an index of 32
    // or more; otherwise the bit.
    bool IsFlagOn(int32_t index) const;

    uint32_t getFlags() const { return flags_; }
    bool isInited() const { return inited_; }

private:
    uint32_t flags_ = 0;
    bool inited_ = false;
};

// A plain 32-bit flag word (command rights and the like).
class FlagWord {
public:
    explicit FlagWord(uint32_t value = 0) : value_(value) {}
    bool test(uint32_t mask) const { return (value_ & mask) != 0; }
    void set(uint32_t value) { value_ = value; }
    uint32_t get() const { return value_; }

private:
    uint32_t value_;
};

// Which character actions are allowed in which character state.
class StateActionTable {
public:
    static constexpr int kActions = 26;
    static constexpr int kStates = 11;
    // The one table kind there is.
    static constexpr int kKind = 5;

    static StateActionTable& getInstance();

    // The state after the action, 0 when it is not allowed; 0 for every
    // kind but 5 and for an action or state outside the table.
    int32_t isAllowed(int32_t kind, int32_t state, int32_t action) const;
};

// Online-time thresholds and reminder intervals of the fatigue reminders,
// in seconds; scripts may change them.
struct FatigueSettings {
    int32_t timeToReduced = 10800;     // online time at which the reduced state begins
    int32_t timeToExhausted = 18000;   // online time at which the exhausted state begins
    int32_t callNormal = 3600;         // reminder interval in the normal state
    int32_t callReduced = 1800;        // in the reduced state
    int32_t callExhausted = 900;       // in the exhausted state

    static FatigueSettings& getInstance();
};

// The fatigue states as the scripts name them.
enum FatigueType : int32_t {
    FATIGUE_TYPE_NORMAL = 0,
    FATIGUE_TYPE_DE = 1,
    FATIGUE_TYPE_NO = 2,
};
