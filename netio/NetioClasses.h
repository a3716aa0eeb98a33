#pragma once
// The socket models by class name: "NetTCPSelect", "NetTCPNBlock" and
// "NetTCPCompIO". Start-up registers them; links create their transport by
// the name they were given.
#include <cstddef>

#include "kernel/objects/Object.h"

namespace vexel::kernel {
class ScriptInterfaceBase;
}

namespace vexel::netio {

class NetTCP;

struct NetioClassRow {
    const char* className;
    kernel::l3Object* (*create)();
    kernel::ObjectDestroyFunction destroy;
    kernel::ScriptInterfaceBase* (*scriptInterface)();
};

// The three rows, in registration order.
const NetioClassRow* netioClassTable(size_t* count);
// Registers every row with the installed object factory; call once at
// start-up, before any socket model is created. False without a factory.
bool registerNetioClasses();

using TransportPtr = utils::AutoRef<NetTCP>;
// A new model of the named class from the object factory, held by the
// returned reference; null for a name that is not a socket model.
TransportPtr createTransport(const char* className);

}  // namespace vexel::netio
