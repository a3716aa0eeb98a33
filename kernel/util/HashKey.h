#pragma once
// The process's hash key: the secret behind the keyed hashes of tables whose
// keys come from outside (IdHash for ids, NameHash for names and texts). A
// fixed hash lets whoever writes a file or a server message choose keys
// that all land in one bucket; with a secret key no file can know which
// keys collide. Drawn once, on first use, from the system's random source
// (not a clock or an address: a file made for one run must not aim at the
// next), and the same for the process's lifetime, so a table built with it
// finds its keys again.
#include <cstdint>

namespace vexel::kernel {

struct ProcessHashKey {
    uint64_t idTables[4][256];  // IdHash's tabulation tables
    unsigned char nameKey[16];  // NameHash's key
};

// Made on the first call (thread-safe); throws std::runtime_error when the
// system has no random source to give.
const ProcessHashKey& processHashKey();

}  // namespace vexel::kernel
