// Plug-in libraries for the kernel's plug-in tests, one per variant macro:
//   KERNEL_TEST_PLUGIN_GOOD            two classes, plus records the kernel
//                                      must refuse (a class the engine has,
//                                      a null record, a null create function)
//   KERNEL_TEST_PLUGIN_TWIN            the same description as GOOD, other classes
//   KERNEL_TEST_PLUGIN_NOCLASSINFO     no "l3Plugin_GetClassInfo"
//   KERNEL_TEST_PLUGIN_EMPTY           no classes
//   KERNEL_TEST_PLUGIN_THROWING        the record of index 1 throws
//   KERNEL_TEST_PLUGIN_THROWINGVERSION "l3Plugin_GetVersion" throws
#include <cstdint>
#include <stdexcept>

#include "kernel/objects/Object.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/server/Plugin.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

using vexel::kernel::l3Object;
using vexel::kernel::l3PluginClassInfo;

namespace {

int g_destroyed = 0;

class PluginObject : public l3Object {};

[[maybe_unused]] l3Object* createObject() { return new PluginObject; }
[[maybe_unused]] void destroyObject(l3Object* object) {
    ++g_destroyed;
    delete object;
}

[[maybe_unused]] vexel::kernel::ScriptInterfaceBase* scriptInterface() { return vexel::kernel::l3Object_ScriptInterface::instance(); }

#if defined(KERNEL_TEST_PLUGIN_GOOD)
const char* const kDescription = "Kernel test plug-in";
const l3PluginClassInfo kClasses[] = {
    {&createObject, &destroyObject, scriptInterface(), "PluginWidget"},
    {&createObject, &destroyObject, scriptInterface(), "EngineClass"},
    {nullptr, nullptr, nullptr, nullptr},  // handed out as a null record
    {nullptr, &destroyObject, scriptInterface(), "NoCreate"},
    {&createObject, &destroyObject, scriptInterface(), "PluginGadget"},
};
#elif defined(KERNEL_TEST_PLUGIN_TWIN)
const char* const kDescription = "Kernel test plug-in";
const l3PluginClassInfo kClasses[] = {
    {&createObject, &destroyObject, scriptInterface(), "TwinWidget"},
};
#elif defined(KERNEL_TEST_PLUGIN_NOCLASSINFO)
const char* const kDescription = "No class info";
#elif defined(KERNEL_TEST_PLUGIN_EMPTY)
const char* const kDescription = "Empty plug-in";
#elif defined(KERNEL_TEST_PLUGIN_THROWING)
const char* const kDescription = "Throwing plug-in";
const l3PluginClassInfo kClasses[] = {
    {&createObject, &destroyObject, scriptInterface(), "BeforeThrow"},
    {&createObject, &destroyObject, scriptInterface(), "AfterThrow"},
    {&createObject, &destroyObject, scriptInterface(), "NeverReached"},
};
#elif defined(KERNEL_TEST_PLUGIN_THROWINGVERSION)
const char* const kDescription = "Throwing version";
#else
#error "no plug-in variant"
#endif

}  // namespace

PLUGIN_EXPORT uint32_t l3Plugin_GetVersion() {
#if defined(KERNEL_TEST_PLUGIN_THROWINGVERSION)
    throw std::runtime_error("version");
#else
    return 0x00010002;
#endif
}

PLUGIN_EXPORT const char* l3Plugin_GetDescription() { return kDescription; }

PLUGIN_EXPORT int32_t l3Plugin_GetCount() {
#if defined(KERNEL_TEST_PLUGIN_EMPTY) || defined(KERNEL_TEST_PLUGIN_NOCLASSINFO) || \
    defined(KERNEL_TEST_PLUGIN_THROWINGVERSION)
    return 0;
#else
    return static_cast<int32_t>(sizeof kClasses / sizeof kClasses[0]);
#endif
}

#if !defined(KERNEL_TEST_PLUGIN_NOCLASSINFO)
PLUGIN_EXPORT const l3PluginClassInfo* l3Plugin_GetClassInfo(int32_t index) {
#if defined(KERNEL_TEST_PLUGIN_EMPTY) || defined(KERNEL_TEST_PLUGIN_THROWINGVERSION)
    (void)index;
    return nullptr;
#else
#if defined(KERNEL_TEST_PLUGIN_THROWING)
    if (index == 1) throw std::runtime_error("class info");
#endif
    if (index < 0 || index >= l3Plugin_GetCount() || kClasses[index].className == nullptr) return nullptr;
    return &kClasses[index];
#endif
}
#endif

// Destructions run by this library's destroy function.
PLUGIN_EXPORT int kernelTestPlugin_Destroyed() { return g_destroyed; }
