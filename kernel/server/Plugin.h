#pragma once
// Plug-ins: shared libraries that add engine classes at run time. A plug-in
// exports four C functions; the kernel asks them for the plug-in's version,
// its description (the key the kernel server keeps it under) and its class
// records, and registers each class with the object factory. Main thread
// only.
#include <cstdint>
#include <string>
#include <unordered_set>

#include "kernel/objects/ObjectFactory.h"

namespace platform {
struct Library;
}

namespace vexel::kernel {

class l3KernelServer;
class ScriptInterfaceBase;

// One loaded shared library. The suffix is appended to every name before
// loading, whatever the name already ends with; the system's own suffix
// ".dll" stands for this host's ".so".
class DynamicLib {
public:
    // Null or ".dll" (any case) means ".so".
    explicit DynamicLib(const char* suffix = nullptr);
    virtual ~DynamicLib();
    DynamicLib(const DynamicLib&) = delete;
    DynamicLib& operator=(const DynamicLib&) = delete;

    // Closes an open library first. False for a null name (logged) or a
    // library that does not load.
    virtual bool Open(const char* name);
    virtual void Close();
    // Forgets the open library without unloading it: its code stays mapped
    // for the life of the process (for objects that still need it).
    void Abandon();
    virtual bool IsOpen() const { return module_ != nullptr; }
    // The exported address, or null (logged for a null name or a closed
    // library).
    virtual void* QuerySymbol(const char* symbol);

    // The name the open library was loaded under (name and suffix); empty
    // while closed.
    const std::string& GetFileName() const { return fileName_; }
    const std::string& GetSuffix() const { return suffix_; }

private:
    platform::Library* module_ = nullptr;
    std::string fileName_;
    std::string suffix_;
};

// A plug-in's record of one class, in the plug-in's memory.
struct l3PluginClassInfo {
    ObjectCreateFunction create;
    ObjectDestroyFunction destroy;
    ScriptInterfaceBase* scriptInterface;
    const char* className;
};
static_assert(sizeof(l3PluginClassInfo) == 4 * sizeof(void*), "four pointer fields, no padding");

// The four exports, with C linkage.
extern "C" {
using l3PluginGetVersionFunction = uint32_t (*)();
using l3PluginGetDescriptionFunction = const char* (*)();
using l3PluginGetCountFunction = int32_t (*)();
using l3PluginGetClassInfoFunction = const l3PluginClassInfo* (*)(int32_t index);
}

class l3Plugin : public DynamicLib {
public:
    explicit l3Plugin(l3KernelServer* server);
    ~l3Plugin() override;

    // Opens the library (name without suffix), asks for its version and
    // description and finds the class entries. False, with the library
    // closed again, when it does not load, an entry point is missing, the
    // description is null or a call into it throws.
    bool Open(const char* name) override;
    // Forgets version, description and entries and closes the library; the
    // classes stay registered (unregisterClasses does that).
    void Close() override;

    // Registers every valid class the plug-in lists that no one registered
    // yet; each refused record is logged and skipped. An exception from the
    // plug-in stops the walk (classes registered so far stay).
    void RegisterObjectTypes();
    void unregisterClasses();

    uint32_t GetVersion() const { return version_; }
    const std::string& GetDescription() const { return description_; }
    // Names of the classes this plug-in registered.
    const std::unordered_set<std::string>& GetClassNames() const { return classNames_; }
    // Live objects of the plug-in's classes (they need its code to be
    // destroyed).
    size_t getLiveObjectCount() const;

private:
    l3KernelServer* server_;
    std::unordered_set<std::string> classNames_;
    uint32_t version_ = 0;
    std::string description_;
    l3PluginGetClassInfoFunction getClassInfo_ = nullptr;
    l3PluginGetCountFunction getCount_ = nullptr;
};

}  // namespace vexel::kernel
