// Whether this machine can reach an address at all: read from the kernel's
// routing table, so a machine without a network gives up before any attempt.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/Socket.h"
#include "platform/Upload.h"

namespace platform {

namespace {

std::mutex g_routeLock;
std::string g_routeTable;  // "" = the kernel's

constexpr uint32_t kRouteUp = 0x0001;

// The table prints addresses as the hex of the in-memory (network order)
// word; on this little-endian machine that is the byte-swapped host order.
uint32_t tableAddress(unsigned long printed) { return __builtin_bswap32(static_cast<uint32_t>(printed)); }

// Calls `visit(destination, mask)` for each route that is up; false when the
// table cannot be read.
template <typename Visit>
bool forEachRoute(Visit visit) {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_routeLock);
        path = g_routeTable.empty() ? "/proc/net/route" : g_routeTable;
    }
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    char line[512];
    bool header = true;
    while (std::fgets(line, sizeof line, f)) {
        if (header) {
            header = false;
            continue;
        }
        char iface[64];
        unsigned long destination = 0, gateway = 0, flags = 0, refs = 0, use = 0, metric = 0, mask = 0;
        if (std::sscanf(line, "%63s %lx %lx %lx %lu %lu %lu %lx", iface, &destination, &gateway, &flags, &refs, &use,
                        &metric, &mask) != 8)
            continue;
        if (flags & kRouteUp) visit(tableAddress(destination), tableAddress(mask));
    }
    std::fclose(f);
    return true;
}

bool isLoopback(uint32_t address) { return (address >> 24) == 127; }

}  // namespace

void setRouteTableForTesting(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_routeLock);
    g_routeTable = path;
}

bool hasRouteTo(uint32_t address) {
    if (isLoopback(address)) return true;
    bool found = false;
    forEachRoute([&](uint32_t destination, uint32_t mask) {
        if ((address & mask) == destination) found = true;
    });
    return found;
}

bool hasNetworkRoute(const std::string& server) {
    uint32_t address = 0;
    if (!server.empty() && resolveIPv4(server.c_str(), &address)) return hasRouteTo(address);
    bool any = false;
    forEachRoute([&](uint32_t, uint32_t) { any = true; });
    return any;
}

}  // namespace platform
