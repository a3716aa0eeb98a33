/*
 * Creates script objects by class name and tracks them until they are destroyed. Registration
 * stores a class's create and destroy functions with its script interface; createObject looks the
 * class up, stamps the new object with its destroy function and factory, and enters it in the live
 * set and, if named, in the name map. Renaming and destroying keep those two containers in step,
 * and the script interface queries go through the same class table. The public methods that touch
 * these tables hold the factory's lock, which must be re-entrant because some of them call one
 * another.
 */
#include "kernel/ObjectFactory.h"

#include <atomic>
#include <cstring>

#include "kernel/LastError.h"
#include "kernel/ScriptInterface.h"

namespace vexel::kernel {

namespace {

// Not owned: install() only stores the pointer, and the factory's destructor clears it.
std::atomic<l3ObjectFactory*> installedFactory{nullptr};

using Guard = LockGuard;

bool empty(const char* text) { return !text || !*text; }

}  // namespace

l3ObjectFactory::l3ObjectFactory() { live_.reserve(100); }

// Detaches the live objects but destroys none of them; destroyAll() has to run first if they
// should go too.
l3ObjectFactory::~l3ObjectFactory() {
    // Objects that outlive the factory must not find it again.
    for (l3Object* object : live_) object->factory_ = nullptr;
    l3ObjectFactory* self = this;
    // Clears the global pointer only if it still names this factory, so one installed later stays
    // in place.
    installedFactory.compare_exchange_strong(self, nullptr);
}

l3ObjectFactory* l3ObjectFactory::installed() { return installedFactory.load(); }

void l3ObjectFactory::install(l3ObjectFactory* factory) { installedFactory.store(factory); }

void l3ObjectFactory::registerClass(const char* className, ObjectCreateFunction create,
                                    ObjectDestroyFunction destroy, ScriptInterfaceBase* scriptInterface) {
    if (!className || !create || !destroy || !scriptInterface) return;
    Guard guard(*this);
    // emplace leaves an existing entry alone, so a second registration under the same name is
    // ignored until the first is unregistered.
    classes_.emplace(className, ClassRecord{create, destroy, scriptInterface});
}

void l3ObjectFactory::unregisterClass(const char* className) {
    if (!className) return;
    Guard guard(*this);
    // Objects already created stay usable for destruction, as each carries its own destroy
    // function.
    classes_.erase(className);
}

bool l3ObjectFactory::isClassRegistered(const char* className) {
    if (!className) return false;
    Guard guard(*this);
    return classes_.count(className) != 0;
}

l3Object* l3ObjectFactory::createObject(const char* className, const char* objectName) {
    if (!className) return nullptr;
    // The name check and the entry share one lock hold, so two threads
    // cannot both create an object under the same name.
    Guard guard(*this);
    // A taken name is refused before the create function runs, so there is nothing to undo.
    // Objects without a name skip the check, and there may be many of them.
    if (!empty(objectName) && named_.count(objectName)) return nullptr;
    auto it = classes_.find(className);
    if (it == classes_.end()) return nullptr;
    l3Object* object = it->second.create();
    if (!object) return nullptr;
    object->setClassName(it->first.c_str());
    object->destroy_ = it->second.destroy;
    object->factory_ = this;
    live_.insert(object);
    if (!empty(objectName)) {
        object->setObjectName(objectName);
        named_[objectName] = object;
    }
    return object;
}

l3Object* l3ObjectFactory::findObject(const char* objectName) {
    if (!objectName) return nullptr;
    Guard guard(*this);
    auto it = named_.find(objectName);
    return it == named_.end() ? nullptr : it->second;
}

bool l3ObjectFactory::isNameTaken(const char* objectName) {
    if (!objectName) return false;
    Guard guard(*this);
    return named_.count(objectName) != 0;
}

// Reports through the last error code: 0 at the start, 1 when another entry holds the new name, in
// which case nothing changes. Giving an object its current name succeeds early, since the check
// below would otherwise find the object's own entry. A null or empty new name takes the object out
// of the name map.
void l3ObjectFactory::renameObject(l3Object* object, const char* newName) {
    l3Kernel_SetLastError(0);
    if (!object) return;
    Guard guard(*this);
    if (!empty(newName)) {
        const char* current = object->getObjectName();
        if (current && std::string(current) == newName) return;
        if (named_.count(newName)) {
            l3Kernel_SetLastError(1);
            return;
        }
    }
    // Only a live object is entered in the named map, so the map's entries
    // always name live objects.
    const bool alive = live_.count(object) != 0;
    if (const char* current = object->getObjectName()) {
        auto it = named_.find(current);
        // The entry is removed only when it points at this object, because an object that is not
        // live may carry a name that now belongs to another.
        if (it != named_.end() && it->second == object) named_.erase(it);
    }
    if (!empty(newName) && alive) named_[newName] = object;
    object->setObjectName(newName);
}

void l3ObjectFactory::releaseObject(l3Object* object) {
    if (!object) return;
    Guard guard(*this);
    // The pointer is looked up before it is used, so one that is not in the live set is ignored
    // without being dereferenced.
    if (live_.count(object)) object->release();
}

bool l3ObjectFactory::isAlive(l3Object* object) {
    Guard guard(*this);
    return live_.count(object) != 0;
}

void l3ObjectFactory::destroyObject(l3Object* object) {
    if (!object) return;
    Guard guard(*this);
    auto it = live_.find(object);
    if (it == live_.end()) return;
    // Removed from the set and the map before the destroy function runs, so a nested call for the
    // same object finds nothing and returns, and lookups no longer yield it.
    live_.erase(it);
    if (const char* name = object->getObjectName()) {
        auto named = named_.find(name);
        if (named != named_.end() && named->second == object) named_.erase(named);
    }
    // The destroy function recorded at creation: the class may have been
    // unregistered since.
    if (object->destroy_) object->destroy_(object);
}

void l3ObjectFactory::destroyAll() {
    // Held over the whole loop while destroyObject() locks again, hence the re-entrant lock.
    // Taking begin() afresh each round allows destroy functions to remove further objects.
    Guard guard(*this);
    while (!live_.empty()) destroyObject(*live_.begin());
}

size_t l3ObjectFactory::getNamedObjectCount() {
    Guard guard(*this);
    return named_.size();
}

std::vector<l3Object*> l3ObjectFactory::getLiveObjects() {
    Guard guard(*this);
    // A copy, so the caller can walk it without the lock; it takes no reference on the objects.
    return std::vector<l3Object*>(live_.begin(), live_.end());
}

size_t l3ObjectFactory::getLiveObjectCount() {
    Guard guard(*this);
    return live_.size();
}

size_t l3ObjectFactory::getLiveObjectCount(const char* className) {
    if (!className) return 0;
    Guard guard(*this);
    size_t count = 0;
    for (l3Object* object : live_) {
        const char* name = object->getClassName();
        if (name && std::strcmp(name, className) == 0) ++count;
    }
    return count;
}

// Takes no lock itself: callers hold it around both this lookup and their use of the result. Null
// for an unknown class, which the queries below turn into 0 or null.
ScriptInterfaceBase* l3ObjectFactory::interfaceOf(const char* className) {
    if (!className) return nullptr;
    auto it = classes_.find(className);
    return it == classes_.end() ? nullptr : it->second.scriptInterface;
}

ScriptInterfaceBase* l3ObjectFactory::getScriptInterface(const char* className) {
    Guard guard(*this);
    return interfaceOf(className);
}

uint32_t l3ObjectFactory::getCommandCount(const char* className) {
    Guard guard(*this);
    ScriptInterfaceBase* si = interfaceOf(className);
    return si ? si->getCommandCount() : 0;
}

uint32_t l3ObjectFactory::getAttributeCount(const char* className) {
    Guard guard(*this);
    ScriptInterfaceBase* si = interfaceOf(className);
    return si ? si->getAttributeCount() : 0;
}

CommandCallerBase* l3ObjectFactory::getCommand(const char* className, uint32_t index) {
    Guard guard(*this);
    ScriptInterfaceBase* si = interfaceOf(className);
    return si ? si->getCommandByIndex(index) : nullptr;
}

AttribAccessorBase* l3ObjectFactory::getAttribute(const char* className, uint32_t index) {
    Guard guard(*this);
    ScriptInterfaceBase* si = interfaceOf(className);
    return si ? si->getAttributeByIndex(index) : nullptr;
}

CommandCallerBase* l3ObjectFactory::getCommand(const char* className, const char* commandName) {
    Guard guard(*this);
    ScriptInterfaceBase* si = interfaceOf(className);
    return si ? si->getCommandByName(commandName) : nullptr;
}

AttribAccessorBase* l3ObjectFactory::getAttribute(const char* className, const char* attributeName) {
    Guard guard(*this);
    ScriptInterfaceBase* si = interfaceOf(className);
    return si ? si->getAttributeByName(attributeName) : nullptr;
}

void l3Kernel_ReleaseObject(l3Object* object) {
    if (l3ObjectFactory* factory = l3ObjectFactory::installed()) factory->releaseObject(object);
}

}  // namespace vexel::kernel
