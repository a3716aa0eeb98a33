/*
 * Supplies GUID comparison, byte-order conversion, file names cut from paths and a table of
 * resource strings. The table is the state calls share: BrevixAddStrings fills it and BrevixString
 * reads it, both under one mutex.
 */
#include "gateway/brevix/BrevixUtil.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

bool operator==(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

void BrevixSwap(uint32_t byteOrder, void* value, uint32_t size) {
    if (!value || size < 2) return;
    bool wantBig = byteOrder != kBrevixLittleEndian;
    bool hostBig = std::endian::native == std::endian::big;
    if (wantBig == hostBig) return;
    auto* bytes = static_cast<uint8_t*>(value);
    // On a little-endian host 0x1234 lies as 34 12 and becomes 12 34.
    std::reverse(bytes, bytes + size);
}

const char* BrevixFileFromPath(const char* path) {
    if (!path) return nullptr;
    const char* name = path;
    // A path that ends in a separator yields an empty string, not null.
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
    return name;
}

namespace {

std::mutex g_stringsMutex;
std::map<std::pair<const void*, uint32_t>, std::string>& strings() {
    // Built on first use, so static initialisers elsewhere can already register strings.
    static std::map<std::pair<const void*, uint32_t>, std::string> table;
    return table;
}

}  // namespace

void BrevixAddStrings(const void* module, const BrevixStringEntry* entries, size_t count) {
    if (!entries) return;
    std::lock_guard<std::mutex> lock(g_stringsMutex);
    // A repeated id replaces the earlier text.
    for (size_t i = 0; i < count; ++i) strings()[{module, entries[i].id}] = entries[i].text ? entries[i].text : "";
}

const char* BrevixString(const void* module, uint32_t id) {
    thread_local std::string result;
    std::lock_guard<std::mutex> lock(g_stringsMutex);
    auto it = strings().find({module, id});
    // Copied under the lock, so later registrations leave the returned text alone.
    result = it == strings().end() ? std::string() : it->second;
    return result.c_str();
}
