#include "kernel/objects/ObjectFactory.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "kernel/objects/LastError.h"
#include "kernel/objects/ScriptInterface.h"

namespace vexel::kernel {

namespace {

std::atomic<l3ObjectFactory*> installedFactory{nullptr};

// Starts above 0, so a remembered look-up that never ran never matches.
std::atomic<uint64_t> g_namesGeneration{1};

// After the change, under the lock that made it: a reader that sees the
// new value looks the name up again and finds the change.
void namesChanged() { g_namesGeneration.fetch_add(1, std::memory_order_release); }

using Guard = LockGuard;

bool empty(const char* text) { return !text || !*text; }

}  // namespace

l3ObjectFactory::l3ObjectFactory() {
    live_.reserve(100);
    namesChanged();
}

l3ObjectFactory::~l3ObjectFactory() {
    // Objects that outlive the factory must not find it again.
    for (auto& [object, serial] : live_) object->factory_ = nullptr;
    l3ObjectFactory* self = this;
    installedFactory.compare_exchange_strong(self, nullptr);
    namesChanged();
}

uint64_t l3ObjectFactory::namesGeneration() { return g_namesGeneration.load(std::memory_order_acquire); }

l3ObjectFactory* l3ObjectFactory::installed() { return installedFactory.load(); }

void l3ObjectFactory::install(l3ObjectFactory* factory) { installedFactory.store(factory); }

void l3ObjectFactory::registerClass(const char* className, ObjectCreateFunction create,
                                    ObjectDestroyFunction destroy, ScriptInterfaceBase* scriptInterface) {
    if (!className || !create || !destroy || !scriptInterface) return;
    Guard guard(*this);
    classes_.emplace(className, ClassRecord{create, destroy, scriptInterface});
}

void l3ObjectFactory::unregisterClass(const char* className) {
    if (!className) return;
    Guard guard(*this);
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
    if (!empty(objectName) && named_.count(objectName)) return nullptr;
    auto it = classes_.find(className);
    if (it == classes_.end()) return nullptr;
    l3Object* object = it->second.create();
    if (!object) return nullptr;
    object->setClassName(it->first.c_str());
    object->destroy_ = it->second.destroy;
    object->factory_ = this;
    live_.emplace(object, ++nextSerial_);
    if (!empty(objectName)) {
        object->setObjectName(objectName);
        named_[objectName] = object;
        namesChanged();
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
        if (it != named_.end() && it->second == object) named_.erase(it);
    }
    if (!empty(newName) && alive) named_[newName] = object;
    object->setObjectName(newName);
    namesChanged();
}

void l3ObjectFactory::releaseObject(l3Object* object) {
    if (!object) return;
    Guard guard(*this);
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
    live_.erase(it);
    if (const char* name = object->getObjectName()) {
        auto named = named_.find(name);
        if (named != named_.end() && named->second == object) {
            named_.erase(named);
            namesChanged();
        }
    }
    // The destroy function recorded at creation: the class may have been
    // unregistered since.
    if (object->destroy_) object->destroy_(object);
}

void l3ObjectFactory::destroyAll() {
    Guard guard(*this);
    // Destroying in any other order lets a destructor read an object it
    // holds after that object was freed (a texture group asking its maps
    // for their device, a device finding its window).
    struct Entry {
        uint64_t serial;
        l3Object* object;
    };
    std::vector<Entry> order;
    auto stillLive = [this](const Entry& entry) {
        auto it = live_.find(entry.object);
        return it != live_.end() && it->second == entry.serial;
    };
    while (!live_.empty()) {
        order.clear();
        for (auto& [object, serial] : live_) order.push_back({serial, object});
        std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) { return a.serial > b.serial; });
        bool destroyed = false;
        // One pass over the unheld objects; a destructor may destroy or
        // release others of the list, so each is checked again before it
        // goes.
        for (const Entry& entry : order) {
            if (!stillLive(entry) || entry.object->getRefCount() > 0) continue;
            destroyObject(entry.object);
            destroyed = true;
        }
        if (destroyed) continue;
        // Everything left is held, from outside the factory's objects or in
        // a cycle. A holder from outside (a view kept by the application, a
        // device kept by its opener) holds a root once, and a root is made
        // before what it holds: the least-held, oldest object goes, and its
        // destructor lets go of the rest.
        const Entry* pick = &order.back();
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            if (it->object->getRefCount() < pick->object->getRefCount()) pick = &*it;
        }
        destroyObject(pick->object);
    }
}

size_t l3ObjectFactory::getNamedObjectCount() {
    Guard guard(*this);
    return named_.size();
}

std::vector<l3Object*> l3ObjectFactory::getLiveObjects() {
    Guard guard(*this);
    std::vector<l3Object*> objects;
    objects.reserve(live_.size());
    for (auto& [object, serial] : live_) objects.push_back(object);
    return objects;
}

size_t l3ObjectFactory::getLiveObjectCount() {
    Guard guard(*this);
    return live_.size();
}

size_t l3ObjectFactory::getLiveObjectCount(const char* className) {
    if (!className) return 0;
    Guard guard(*this);
    size_t count = 0;
    for (auto& [object, serial] : live_) {
        const char* name = object->getClassName();
        if (name && std::strcmp(name, className) == 0) ++count;
    }
    return count;
}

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
