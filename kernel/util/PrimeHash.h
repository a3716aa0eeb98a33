#pragma once
// PrimeHashSet and PrimeHashMap: chained hash containers whose walk order is
// part of their behaviour. Callers depend on it (which mount is flushed
// first, which configured folder wins a search), so the order must not
// change with the standard library:
// - bucket counts come from a fixed prime list; a container made for n
//   elements starts with the first prime >= n (193 for 100);
// - before an insert that would make the element count exceed the bucket
//   count, the table grows to the first prime >= the new count;
// - a new element goes to the front of its bucket's chain;
// - growing moves the chains bucket by bucket in index order, each element
//   to the front of its new chain (so elements that stay together reverse);
// - a walk visits buckets in index order, each chain from its front.
// Not thread-safe.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexel::kernel {

// The string hash of these containers: h = 5*h + byte, each byte taken as a
// signed char, in 32-bit arithmetic.
struct PrimeStringHash {
    uint32_t operator()(std::string_view text) const {
        uint32_t h = 0;
        for (char c : text) h = 5 * h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        return h;
    }
};

namespace detail {

inline constexpr uint32_t kHashPrimes[] = {
    53u,        97u,        193u,       389u,       769u,        1543u,       3079u,       6151u,
    12289u,     24593u,     49157u,     98317u,     196613u,     393241u,     786433u,     1572869u,
    3145739u,   6291469u,   12582917u,  25165843u,  50331653u,  100663319u,  201326611u,  402653189u,
    805306457u, 1610612741u, 3221225473u, 4294967291u};

// The first prime of the list >= n (the largest when n is beyond it).
inline uint32_t nextHashPrime(size_t n) {
    for (uint32_t p : kHashPrimes)
        if (p >= n) return p;
    return kHashPrimes[sizeof kHashPrimes / sizeof kHashPrimes[0] - 1];
}

// The chained table shared by the set and the map. KeyOf extracts the key
// from a stored value.
template <class Value, class Key, class KeyOf, class Hash, class Equal>
class PrimeHashTable {
    struct Node {
        Value value;
        Node* next;
    };

public:
    explicit PrimeHashTable(size_t sizeHint) : buckets_(nextHashPrime(sizeHint), nullptr) {}
    ~PrimeHashTable() { clear(); }
    PrimeHashTable(const PrimeHashTable&) = delete;
    PrimeHashTable& operator=(const PrimeHashTable&) = delete;

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    size_t bucketCount() const { return buckets_.size(); }

    // The stored value of key, or null.
    Value* find(const Key& key) {
        for (Node* n = buckets_[bucketOf(key)]; n != nullptr; n = n->next)
            if (equal_(KeyOf()(n->value), key)) return &n->value;
        return nullptr;
    }
    const Value* find(const Key& key) const { return const_cast<PrimeHashTable*>(this)->find(key); }

    // Inserts value unless its key is present; returns the stored value and
    // whether it was inserted.
    std::pair<Value*, bool> insert(Value value) {
        if (Value* existing = find(KeyOf()(value))) return {existing, false};
        grow(count_ + 1);
        const size_t b = bucketOf(KeyOf()(value));
        buckets_[b] = new Node{std::move(value), buckets_[b]};
        ++count_;
        return {&buckets_[b]->value, true};
    }

    // Removes the element of key; false when absent. Never shrinks.
    bool erase(const Key& key) {
        Node** link = &buckets_[bucketOf(key)];
        for (Node* n = *link; n != nullptr; link = &n->next, n = n->next) {
            if (equal_(KeyOf()(n->value), key)) {
                *link = n->next;
                delete n;
                --count_;
                return true;
            }
        }
        return false;
    }

    void clear() {
        for (Node*& head : buckets_) {
            while (head != nullptr) {
                Node* next = head->next;
                delete head;
                head = next;
            }
        }
        count_ = 0;
    }

    // Calls f(value) for each element in walk order. f must not insert or
    // erase.
    template <class F>
    void forEach(F&& f) {
        for (Node* head : buckets_)
            for (Node* n = head; n != nullptr; n = n->next) f(n->value);
    }
    template <class F>
    void forEach(F&& f) const {
        for (const Node* head : buckets_)
            for (const Node* n = head; n != nullptr; n = n->next) f(n->value);
    }

private:
    size_t bucketOf(const Key& key) const { return hash_(key) % buckets_.size(); }

    void grow(size_t wanted) {
        if (wanted <= buckets_.size()) return;
        const uint32_t n = nextHashPrime(wanted);
        if (n <= buckets_.size()) return;
        std::vector<Node*> fresh(n, nullptr);
        for (Node*& head : buckets_) {
            while (head != nullptr) {
                Node* node = head;
                head = node->next;
                const size_t b = hash_(KeyOf()(node->value)) % n;
                node->next = fresh[b];
                fresh[b] = node;
            }
        }
        buckets_.swap(fresh);
    }

    std::vector<Node*> buckets_;
    size_t count_ = 0;
    Hash hash_;
    Equal equal_;
};

struct SetKeyOf {
    template <class T>
    const T& operator()(const T& value) const {
        return value;
    }
};
struct MapKeyOf {
    template <class K, class V>
    const K& operator()(const std::pair<K, V>& value) const {
        return value.first;
    }
};

}  // namespace detail

// A set of unique keys; see the top of this file for its order.
template <class Key, class Hash = PrimeStringHash, class Equal = std::equal_to<Key>>
class PrimeHashSet {
public:
    // 100 elements give the usual starting table of 193 buckets.
    explicit PrimeHashSet(size_t sizeHint = 100) : table_(sizeHint) {}

    size_t size() const { return table_.size(); }
    bool empty() const { return table_.empty(); }
    size_t bucketCount() const { return table_.bucketCount(); }
    bool contains(const Key& key) const { return table_.find(key) != nullptr; }
    // True when the key was not there yet.
    bool insert(Key key) { return table_.insert(std::move(key)).second; }
    bool erase(const Key& key) { return table_.erase(key); }
    void clear() { table_.clear(); }
    // Every key in walk order; a copy, so the caller may change the set meanwhile.
    std::vector<Key> keys() const {
        std::vector<Key> out;
        out.reserve(table_.size());
        table_.forEach([&](const Key& k) { out.push_back(k); });
        return out;
    }
    template <class F>
    void forEach(F&& f) const {
        table_.forEach(std::forward<F>(f));
    }

private:
    detail::PrimeHashTable<Key, Key, detail::SetKeyOf, Hash, Equal> table_;
};

// A map of unique keys to values; see the top of this file for its order.
template <class Key, class Value, class Hash = PrimeStringHash, class Equal = std::equal_to<Key>>
class PrimeHashMap {
public:
    explicit PrimeHashMap(size_t sizeHint = 100) : table_(sizeHint) {}

    size_t size() const { return table_.size(); }
    bool empty() const { return table_.empty(); }
    size_t bucketCount() const { return table_.bucketCount(); }
    Value* find(const Key& key) {
        auto* entry = table_.find(key);
        return entry != nullptr ? &entry->second : nullptr;
    }
    const Value* find(const Key& key) const {
        auto* entry = table_.find(key);
        return entry != nullptr ? &entry->second : nullptr;
    }
    // Inserts unless the key is present; the stored value and whether it was inserted.
    std::pair<Value*, bool> insert(Key key, Value value) {
        auto [entry, inserted] = table_.insert(std::pair<Key, Value>(std::move(key), std::move(value)));
        return {&entry->second, inserted};
    }
    // The value of key, inserted default-constructed when missing.
    Value& operator[](const Key& key) { return *insert(key, Value()).first; }
    bool erase(const Key& key) { return table_.erase(key); }
    void clear() { table_.clear(); }
    // f(key, value) in walk order; f must not insert or erase.
    template <class F>
    void forEach(F&& f) {
        table_.forEach([&](std::pair<Key, Value>& e) { f(static_cast<const Key&>(e.first), e.second); });
    }
    template <class F>
    void forEach(F&& f) const {
        table_.forEach([&](const std::pair<Key, Value>& e) { f(e.first, e.second); });
    }

private:
    detail::PrimeHashTable<std::pair<Key, Value>, Key, detail::MapKeyOf, Hash, Equal> table_;
};

}  // namespace vexel::kernel
