#pragma once
// Hashing for tables keyed by numbers that come from outside: ids read from
// downloaded files or server messages. A fixed hash lets whoever writes the
// file choose ids that all land in one bucket or one probe run, and a table
// of n of them then costs n^2 to fill and n per lookup.
//
// IdHash is simple tabulation over the id's four bytes: four tables of 256
// 64-bit words, XORed together. The tables are filled from the system's
// random source once per process, so no file can know which ids collide,
// and for any set of ids (chosen or not) linear probing keeps its expected
// run constant. IdIndex is the open-addressed id -> value index built on it;
// IdLookup is that index for a table filled by loads, which once a load is
// done looks ids that lie close together up by their offset instead.
//
// Neither sizes itself from a count a file states: an index grows with what
// is put in it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vexel::kernel {

// The process's tables: made on the first call, the same for its lifetime
// (an index built with them must find its ids again).
const uint64_t (*idHashTables())[256];

// A hash functor for the standard unordered containers and for IdIndex.
// Keys wider than 32 bits are not supported (every id of the game's tables
// and messages is 32 bits or less).
class IdHash {
public:
    IdHash() : tables_(idHashTables()) {}
    size_t operator()(uint32_t id) const noexcept {
        return static_cast<size_t>(tables_[0][id & 0xff] ^ tables_[1][(id >> 8) & 0xff] ^
                                   tables_[2][(id >> 16) & 0xff] ^ tables_[3][id >> 24]);
    }

private:
    const uint64_t (*tables_)[256];
};

// Ids to values, open-addressed with linear probing in a power-of-two array
// at most half full. Value is a small copyable type whose default value
// (null, 0) marks a free slot and is never stored. Not thread-safe.
template <class Value>
class IdIndex {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The value of the id, or Value{}.
    Value find(uint32_t id) const {
        if (size_ == 0) return Value{};
        for (size_t i = hash_(id) & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.value == Value{}) return Value{};
            if (slot.id == id) return slot.value;
        }
    }

    // The slot of the id: found (second false), or made free for the caller
    // to fill with a value other than Value{} before the next call.
    std::pair<Value*, bool> obtain(uint32_t id) {
        if ((size_ + 1) * 2 > slots_.size()) rehash(std::max(size_ + 1, size_ * 2));
        size_t i = hash_(id) & mask_;
        for (; !(slots_[i].value == Value{}); i = (i + 1) & mask_)
            if (slots_[i].id == id) return {&slots_[i].value, false};
        slots_[i].id = id;
        ++size_;
        return {&slots_[i].value, true};
    }
    void assign(uint32_t id, Value value) { *obtain(id).first = value; }

    // Asks the memory for the id's home slot ahead of an obtain or find of
    // it and changes nothing: the hash scatters ids over the whole array, so
    // a loader that knows its next ids can have their slots fetched while it
    // works on the current one. (A rehash in between only wastes the hint.)
    // Always inlined: the compiler takes a function that does nothing but
    // prefetch for one without effect, and drops the calls to it.
    [[gnu::always_inline]] void prefetch(uint32_t id) const {
        if (!slots_.empty()) __builtin_prefetch(slots_.data() + (hash_(id) & mask_), 1);
    }

    // Room for this many ids without regrowing.
    void reserve(size_t ids) {
        if (ids * 2 > slots_.size()) rehash(ids);
    }
    // Empties the index and gives its memory back.
    void clear() {
        std::vector<Slot>().swap(slots_);
        mask_ = 0;
        size_ = 0;
    }

    // Calls visit(id, value) for every stored pair, in no particular order.
    template <class Visit>
    void forEach(Visit&& visit) const {
        for (const Slot& slot : slots_)
            if (!(slot.value == Value{})) visit(slot.id, slot.value);
    }

    // The most slots a lookup of a stored id visits: 1 when every id sits
    // in its home slot. What the tables' tests check after a hostile load.
    size_t longestProbe() const {
        size_t longest = 0;
        for (size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].value == Value{}) continue;
            longest = std::max(longest, ((i - (hash_(slots_[i].id) & mask_)) & mask_) + 1);
        }
        return longest;
    }

private:
    struct Slot {
        uint32_t id = 0;
        Value value{};
    };

    void rehash(size_t ids) {
        size_t capacity = 16;
        while (capacity < ids * 2) capacity *= 2;
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        for (const Slot& slot : old) {
            if (slot.value == Value{}) continue;
            size_t i = hash_(slot.id) & mask_;
            while (!(slots_[i].value == Value{})) i = (i + 1) & mask_;
            slots_[i] = slot;
        }
    }

    IdHash hash_;
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t size_ = 0;
};

// An IdIndex for a table filled by loads. Tables number their rows closely,
// and once a load is done (settle) ids that lie close together are looked
// up in a plain array indexed by the id less the smallest: no hash to
// compute and no probing, and no id can collide with another, so chosen ids
// cost no more than any others. The array is made only where it takes no
// more memory than the hashed index may (at most eight entries an id); ids
// spread wider keep the hashed index. A new id goes back to the hashed
// index until the next settle. Value as for IdIndex.
template <class Value>
class IdLookup {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The value of the id, or Value{}.
    Value find(uint32_t id) const {
        if (!byOffset_.empty()) {
            const size_t at = id - first_;
            return at < byOffset_.size() ? byOffset_[at] : Value{};
        }
        return index_.find(id);
    }

    // As IdIndex::obtain. An id already there is found without leaving the
    // array; a new one takes the lookups back to the hashed index.
    std::pair<Value*, bool> obtain(uint32_t id) {
        if (!byOffset_.empty()) {
            const size_t at = id - first_;
            if (at < byOffset_.size() && !(byOffset_[at] == Value{})) return {&byOffset_[at], false};
            unsettle();
        }
        const auto found = index_.obtain(id);
        if (found.second) {
            first_ = size_ == 0 ? id : std::min(first_, id);
            last_ = size_ == 0 ? id : std::max(last_, id);
            ++size_;
        }
        return found;
    }

    // As IdIndex::prefetch (nothing to fetch while settled).
    [[gnu::always_inline]] void prefetch(uint32_t id) const { index_.prefetch(id); }

    // Room for this many ids in all.
    void reserve(size_t ids) {
        wanted_ = std::max(wanted_, ids);
        if (byOffset_.empty()) index_.reserve(ids);
    }

    // After a load: looks ids up by their offset from the smallest if they
    // lie close enough together (see above).
    void settle() {
        if (size_ == 0 || !byOffset_.empty()) return;
        // Eight one-word entries an id: the memory the hashed index takes
        // at its largest, just after it grows (four two-word slots an id).
        constexpr uint64_t kMostEntriesAnId = 8;
        const uint64_t span = uint64_t{last_} - first_ + 1;
        if (span > kMostEntriesAnId * size_) return;
        byOffset_.assign(static_cast<size_t>(span), Value{});
        index_.forEach([this](uint32_t id, Value value) { byOffset_[id - first_] = value; });
        index_.clear();
    }
    // Whether lookups go through the plain array (settled, ids close).
    bool byOffset() const { return !byOffset_.empty(); }

    // The most slots a lookup of a stored id visits.
    size_t longestProbe() const { return byOffset_.empty() ? index_.longestProbe() : 1; }

private:
    // Back from the plain array to the hashed index, before an id is added.
    void unsettle() {
        index_.reserve(std::max(size_, wanted_));
        for (size_t at = 0; at < byOffset_.size(); ++at)
            if (!(byOffset_[at] == Value{})) index_.assign(first_ + static_cast<uint32_t>(at), byOffset_[at]);
        std::vector<Value>().swap(byOffset_);
    }

    IdIndex<Value> index_;
    size_t size_ = 0;
    size_t wanted_ = 0;  // the room reserve asked for
    uint32_t first_ = 0;  // the smallest id and the largest, while any
    uint32_t last_ = 0;
    // Settled with ids close together: the value of first_ + k at k, Value{}
    // where no id has it; the hashed index is then empty.
    std::vector<Value> byOffset_;
};

}  // namespace vexel::kernel
