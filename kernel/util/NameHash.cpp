#include "kernel/util/NameHash.h"

#include <sodium.h>

#include <memory>

#include "kernel/util/HashKey.h"

namespace vexel::kernel {

static_assert(crypto_shorthash_BYTES == sizeof(uint64_t));
static_assert(crypto_shorthash_KEYBYTES == sizeof ProcessHashKey::nameKey);

namespace {

uint64_t keyedHashOf(const unsigned char* bytes, size_t size) noexcept {
    unsigned char out[crypto_shorthash_BYTES];
    crypto_shorthash(out, bytes, size, processHashKey().nameKey);
    uint64_t hash = 0;
    for (size_t i = 0; i < sizeof out; ++i) hash |= uint64_t{out[i]} << (8 * i);
    return hash;
}

}  // namespace

uint64_t keyedNameHash(std::string_view text) noexcept {
    return keyedHashOf(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

uint64_t keyedFoldedNameHash(std::string_view name) noexcept {
    // Folded into a buffer on the stack; only names longer than any file
    // name the tree meets in practice take a buffer from the heap.
    unsigned char local[256];
    std::unique_ptr<unsigned char[]> heap;
    unsigned char* folded = local;
    if (name.size() > sizeof local) {
        heap.reset(new unsigned char[name.size()]);
        folded = heap.get();
    }
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        folded[i] = c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    }
    return keyedHashOf(folded, name.size());
}

}  // namespace vexel::kernel
