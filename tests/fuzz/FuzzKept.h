#pragma once
// The objects a fuzz target keeps across inputs: the file tree, its mounts,
// shared devices, a target's own fixture. What an input made besides them is
// destroyed after it, caches included, so no input sees what an earlier one
// loaded. The targets replay one after another in one process, so a target
// never destroys every object: that would take the others' kept objects too.
#include <set>

#include "kernel/objects/Object.h"
#include "kernel/objects/ObjectFactory.h"

namespace fuzzing {

inline std::set<vexel::kernel::l3Object*>& keptObjects() {
    static std::set<vexel::kernel::l3Object*> kept;
    return kept;
}
inline void keepLiveObjects(vexel::kernel::l3ObjectFactory* factory) {
    for (vexel::kernel::l3Object* object : factory->getLiveObjects()) keptObjects().insert(object);
}
inline void destroyObjectsOfThisInput(vexel::kernel::l3ObjectFactory* factory) {
    for (vexel::kernel::l3Object* object : factory->getLiveObjects())
        if (!keptObjects().count(object) && factory->isAlive(object)) factory->destroyObject(object);
}

}  // namespace fuzzing
