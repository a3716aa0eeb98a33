/*
 * Pins down the exact hash values, bucket counts and walk order of the prime-sized hash
 * containers, not just membership. String hashes are computed by hand so that the bucket of each
 * key is known, and the expected key order follows from that: buckets ascending, and the newest
 * entry first within a bucket. The integer tests swap in a trivial hash to steer collisions and
 * growth directly.
 */
#include "kernel/util/PrimeHash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vexel::kernel::PrimeHashMap;
using vexel::kernel::PrimeHashSet;
using vexel::kernel::PrimeStringHash;

namespace {

// With the key as its own hash, the bucket is simply key % bucketCount, so a test can choose which
// keys collide.
struct IdentityHash {
    uint32_t operator()(int key) const { return static_cast<uint32_t>(key); }
};

TEST(PrimeHash, StringHashTakesBytesAsSigned) {
    PrimeStringHash hash;
    EXPECT_EQ(hash(""), 0u);
    EXPECT_EQ(hash("a"), 97u);
    EXPECT_EQ(hash("ab"), 5u * 97 + 98);
    EXPECT_EQ(hash("\xC0"), 0xFFFFFFC0u);  // -64
    // The literal is split because a hex escape would swallow the following 'a'. The arithmetic
    // wraps at 32 bits: 5 * -64 + 97 = -223, which is 0xFFFFFF21.
    EXPECT_EQ(hash("\xC0" "a"), 5u * 0xFFFFFFC0u + 97);
}

TEST(PrimeHash, WalkOrderIsBucketsThenNewestFirst) {
    PrimeHashSet<std::string> set;
    EXPECT_EQ(set.bucketCount(), 193u);
    // "a" and "(Z" share bucket 97 (97 and 290); "ab" is in bucket 4.
    for (const char* key : {"a", "b", "(Z", "ab"}) EXPECT_TRUE(set.insert(key));
    // A refused duplicate must not move "a" to the front of its chain.
    EXPECT_FALSE(set.insert("a"));
    EXPECT_EQ(set.keys(), (std::vector<std::string>{"ab", "(Z", "a", "b"}));
    EXPECT_TRUE(set.erase("(Z"));
    EXPECT_FALSE(set.erase("(Z"));
    EXPECT_EQ(set.keys(), (std::vector<std::string>{"ab", "a", "b"}));
    EXPECT_TRUE(set.contains("b"));
    EXPECT_FALSE(set.contains("B"));
}

TEST(PrimeHash, GrowsThroughThePrimeListAndReversesSharedChains) {
    PrimeHashSet<int, IdentityHash> set(0);
    EXPECT_EQ(set.bucketCount(), 53u);
    // 1 and 1 + 53 * 97 share a bucket in both the 53- and the 97-bucket table.
    set.insert(1);
    set.insert(1 + 53 * 97);
    for (int k = 2; k <= 52; ++k) set.insert(k);
    EXPECT_EQ(set.size(), 53u);
    EXPECT_EQ(set.bucketCount(), 53u);  // not past the bucket count yet
    auto before = set.keys();
    // Bucket 0 is empty, so bucket 1 comes first: newest first.
    EXPECT_EQ(before[0], 1 + 53 * 97);
    EXPECT_EQ(before[1], 1);
    // The 54th element exceeds 53 buckets and forces a rehash. Pushing a chain's nodes to the
    // front of the new chain flips their order.
    set.insert(60);
    EXPECT_EQ(set.bucketCount(), 97u);
    auto after = set.keys();
    EXPECT_EQ(after[0], 1);
    EXPECT_EQ(after[1], 1 + 53 * 97);
    for (int k = 100; k < 300; ++k) set.insert(k);
    // 254 elements are past 193, the step after 97, so the table stops at 389.
    EXPECT_EQ(set.bucketCount(), 389u);
    set.erase(100);
    EXPECT_EQ(set.bucketCount(), 389u);  // never shrinks
    EXPECT_EQ(vexel::kernel::detail::nextHashPrime(0), 53u);
    // 1544 is one above the list's 1543, hence the next entry; a request beyond the list gets its
    // last prime.
    EXPECT_EQ(vexel::kernel::detail::nextHashPrime(1544), 3079u);
    EXPECT_EQ(vexel::kernel::detail::nextHashPrime(5000000000ull), 4294967291u);
}

TEST(PrimeHash, MapKeepsValuesInWalkOrder) {
    PrimeHashMap<std::string, int> map;
    map["b"] = 2;
    map["a"] = 1;
    EXPECT_FALSE(map.insert("a", 9).second);
    EXPECT_EQ(*map.find("a"), 1);
    EXPECT_EQ(map.find("c"), nullptr);
    std::vector<std::string> order;
    map.forEach([&](const std::string& k, int& v) {
        order.push_back(k);
        v *= 10;
    });
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(map["b"], 20);
    EXPECT_TRUE(map.erase("a"));
    EXPECT_EQ(map.size(), 1u);
}

}  // namespace
