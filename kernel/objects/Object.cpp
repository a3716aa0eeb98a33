/*
 * Counts references atomically and sends the last release and renames to the object's own factory,
 * or to the installed one if it has none.
 */
#include "kernel/objects/Object.h"

#include "kernel/objects/ObjectFactory.h"

namespace vexel::kernel {

l3Object::~l3Object() = default;

int32_t l3Object::retain() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

void l3Object::release() {
    // Yields the count before the drop: with two holders the releases see 2, then 1, and the
    // second destroys.
    const int32_t before = refCount_.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) {
        l3ObjectFactory* factory = factory_ != nullptr ? factory_ : l3ObjectFactory::installed();
        if (factory != nullptr) factory->destroyObject(this);
    }
}

int32_t l3Object::getRefCount() const { return refCount_.load(std::memory_order_relaxed); }

void l3Object::renameObject(const std::string& name) {
    if (l3ObjectFactory* factory = factory_ != nullptr ? factory_ : l3ObjectFactory::installed()) {
        factory->renameObject(this, name.c_str());
    } else {
        setObjectName(name.c_str());
    }
}

}  // namespace vexel::kernel
