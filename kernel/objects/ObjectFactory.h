#pragma once
// The registry of object classes by name, of named objects and of every live
// object. Every engine object is made and unmade here.
//
// One recursive lock guards everything, so a destroy function that releases
// further objects re-enters the factory on the same thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/objects/Object.h"
#include "kernel/runtime/Lock.h"

namespace vexel::kernel {

class ScriptInterfaceBase;
class AttribAccessorBase;
class CommandCallerBase;

using ObjectCreateFunction = l3Object* (*)();

class l3ObjectFactory : public LockCS {
public:
    l3ObjectFactory();
    // Frees the tables; objects still alive are not destroyed.
    ~l3ObjectFactory() override;
    l3ObjectFactory(const l3ObjectFactory&) = delete;
    l3ObjectFactory& operator=(const l3ObjectFactory&) = delete;

    // The factory objects hand themselves back to (and that l3Kernel_
    // functions use); null until one is installed. The kernel server
    // installs its own; tests install theirs.
    static l3ObjectFactory* installed();
    static void install(l3ObjectFactory* factory);

    // Ignored unless all four are given and the name is new.
    void registerClass(const char* className, ObjectCreateFunction create, ObjectDestroyFunction destroy,
                       ScriptInterfaceBase* scriptInterface);
    // Live objects of the class stay alive and can still be destroyed.
    void unregisterClass(const char* className);
    bool isClassRegistered(const char* className);

    // Null for a null class name, an object name that a live object bears,
    // an unregistered class or a failing create function. The object comes
    // with no reference.
    l3Object* createObject(const char* className, const char* objectName = nullptr);
    l3Object* findObject(const char* objectName);
    // A process-wide count that moves whenever a name may find another
    // object than before: a name entered or removed in any factory, a
    // factory made or gone. An answer of findObject taken at one value
    // holds for as long as the value stays.
    static uint64_t namesGeneration();
    bool isNameTaken(const char* objectName);
    // Sets the thread's kernel error to 0, or to 1 when another live object
    // bears the name (nothing changes then). Null or empty clears the name.
    void renameObject(l3Object* object, const char* newName);
    // The guarded release: calls release only for a live object.
    void releaseObject(l3Object* object);
    bool isAlive(l3Object* object);
    // Forgets the object and runs its class's destroy function; objects
    // that are not live are ignored.
    void destroyObject(l3Object* object);
    // Destroys every live object. Objects nobody holds go first, newest
    // first; each one's destructor lets go of what it holds, so an object
    // goes only after the live objects that hold it. When every object left
    // is still held (from outside the factory's objects, or in a cycle),
    // the least-held, oldest one goes next, and the rule applies again.
    void destroyAll();
    size_t getNamedObjectCount();
    size_t getLiveObjectCount();
    // A copy of the live objects (in no particular order).
    std::vector<l3Object*> getLiveObjects();
    // Live objects created as the class of that name.
    size_t getLiveObjectCount(const char* className);

    // Queries on a class's script interface; 0 or null for an unknown class.
    uint32_t getCommandCount(const char* className);
    uint32_t getAttributeCount(const char* className);
    CommandCallerBase* getCommand(const char* className, uint32_t index);
    AttribAccessorBase* getAttribute(const char* className, uint32_t index);
    CommandCallerBase* getCommand(const char* className, const char* commandName);
    AttribAccessorBase* getAttribute(const char* className, const char* attributeName);
    ScriptInterfaceBase* getScriptInterface(const char* className);

private:
    struct ClassRecord {
        ObjectCreateFunction create;
        ObjectDestroyFunction destroy;
        ScriptInterfaceBase* scriptInterface;
    };

    ScriptInterfaceBase* interfaceOf(const char* className);

    std::map<std::string, ClassRecord> classes_;
    std::map<std::string, l3Object*> named_;
    // Each live object with the serial of its creation: the teardown order
    // and a check that a pointer still names the object it was taken from.
    std::unordered_map<l3Object*, uint64_t> live_;
    uint64_t nextSerial_ = 0;
};

}  // namespace vexel::kernel
