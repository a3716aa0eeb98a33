#include "kernel/util/HashKey.h"

#include <sodium.h>

#include <stdexcept>

namespace vexel::kernel {

namespace {

ProcessHashKey drawKey() {
    // The library reads the system's random source (getrandom, or
    // /dev/urandom where that call is missing) once it is initialised.
    if (sodium_init() < 0) throw std::runtime_error("no random source for the process's hash key");
    ProcessHashKey key;
    randombytes_buf(&key, sizeof key);
    return key;
}

}  // namespace

const ProcessHashKey& processHashKey() {
    static const ProcessHashKey key = drawKey();
    return key;
}

}  // namespace vexel::kernel
