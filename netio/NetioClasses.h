#pragma once
// The socket models by class name: "NetTCPSelect", "NetTCPNBlock" and
// "NetTCPCompIO". Start-up registers them; links create their transport by
// the name they were given.
#include <cstddef>
#include <memory>

namespace vexel::netio {

class NetTCP;

struct NetioClassRow {
    const char* className;
    NetTCP* (*create)();
    void (*destroy)(NetTCP*);
};

// The three rows, in registration order.
const NetioClassRow* netioClassTable(size_t* count);
// Registers every row with the object factory; call once at start-up,
// before any socket model is created.
void registerNetioClasses();

// Ends a transport made by createTransport.
struct TransportDeleter {
    void operator()(NetTCP* transport) const;
};
using TransportPtr = std::unique_ptr<NetTCP, TransportDeleter>;
// A new model of the named class; null for an unknown name.
TransportPtr createTransport(const char* className);

}  // namespace vexel::netio
