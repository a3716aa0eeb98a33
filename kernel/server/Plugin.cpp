/*
 * Opens a shared library as a plug-in and registers with the kernel server the object classes it
 * exports. DynamicLib holds the library handle and looks up symbols; l3Plugin adds the plug-in's
 * entry points, its description and the names of the classes it registered. The server calls Open,
 * then RegisterObjectTypes, and at the end unregisterClasses followed by Close or Abandon. That
 * order matters because registered classes carry pointers to code inside the library.
 */
#include "kernel/server/Plugin.h"

#include <strings.h>

#include "kernel/runtime/Log.h"
#include "kernel/server/KernelServer.h"
#include "platform/DynamicLibrary.h"

namespace vexel::kernel {

namespace {

constexpr const char* kHostSuffix = ".so";

// Null and ".dll" in any letter case become ".so"; other text is kept, so "physics" with ".DLL"
// opens "physics.so".
std::string hostSuffix(const char* suffix) {
    if (suffix == nullptr || strcasecmp(suffix, ".dll") == 0) return kHostSuffix;
    return suffix;
}

}  // namespace

// --- DynamicLib --------------------------------------------------------------

DynamicLib::DynamicLib(const char* suffix) : suffix_(hostSuffix(suffix)) {}

DynamicLib::~DynamicLib() { DynamicLib::Close(); }

bool DynamicLib::Open(const char* name) {
    if (IsOpen()) Close();
    if (name == nullptr) {
        logInfo("[DynamicLib::Open] Invalid arguments: 0x%08X.\n", 0u);
        return false;
    }
    std::string file = std::string(name) + suffix_;
    module_ = platform::openLibrary(file);
    // A failed open leaves the object closed, with no file name.
    if (module_ == nullptr) return false;
    fileName_ = std::move(file);
    return true;
}

void DynamicLib::Close() {
    if (module_ == nullptr) return;
    platform::closeLibrary(module_);
    module_ = nullptr;
    fileName_.clear();
}

// Forgets the handle without closing the library, so its code stays mapped and the destructor
// finds nothing left to close.
void DynamicLib::Abandon() {
    module_ = nullptr;
    fileName_.clear();
}

void* DynamicLib::QuerySymbol(const char* symbol) {
    if (symbol == nullptr) {
        logInfo("[DynamicLib::QuerySymbol] Invalid arguments: 0x%08X.\n", 0u);
        return nullptr;
    }
    if (module_ == nullptr) {
        logInfo("[DynamicLib::QuerySymbol] Dyamic library not opened.\n");
        return nullptr;
    }
    return platform::librarySymbol(module_, symbol);
}

// --- l3Plugin ------------------------------------------------------------------

l3Plugin::l3Plugin(l3KernelServer* server) : server_(server) {}

l3Plugin::~l3Plugin() { l3Plugin::Close(); }

bool l3Plugin::Open(const char* name) {
    if (!DynamicLib::Open(name)) return false;
    // Calls into the plug-in run foreign code: anything it throws refuses
    // the plug-in instead of unwinding through the kernel.
    try {
        auto getVersion = reinterpret_cast<l3PluginGetVersionFunction>(QuerySymbol("l3Plugin_GetVersion"));
        if (getVersion != nullptr) {
            version_ = getVersion();
            auto getDescription =
                reinterpret_cast<l3PluginGetDescriptionFunction>(QuerySymbol("l3Plugin_GetDescription"));
            if (getDescription != nullptr) {
                const char* text = getDescription();
                if (text != nullptr) {
                    description_ = text;
                    getCount_ = reinterpret_cast<l3PluginGetCountFunction>(QuerySymbol("l3Plugin_GetCount"));
                    getClassInfo_ =
                        reinterpret_cast<l3PluginGetClassInfoFunction>(QuerySymbol("l3Plugin_GetClassInfo"));
                    // The one successful way out: a missing entry point, a null description or an
                    // exception ends in the Close below. The version is stored but not compared.
                    if (getCount_ != nullptr && getClassInfo_ != nullptr) return true;
                }
            }
        }
    } catch (...) {
        logInfo("[l3Plugin::Open] An exception occured.\n");
    }
    Close();
    return false;
}

void l3Plugin::Close() {
    if (!IsOpen()) return;
    version_ = 0;
    description_.clear();
    getClassInfo_ = nullptr;
    getCount_ = nullptr;
    // The entry points cleared above lie in the library, so they go before it is closed.
    DynamicLib::Close();
}

void l3Plugin::RegisterObjectTypes() {
    if (!IsOpen() || server_ == nullptr) return;
    try {
        // The count is asked again before every index.
        for (int32_t i = 0; i < getCount_(); ++i) {
            const l3PluginClassInfo* info = getClassInfo_(i);
            if (info == nullptr) {
                logInfo("[l3Plugin::RegisterObjectTypes] Class information pointer is NULL.\n");
                continue;
            }
            if (info->create == nullptr || info->destroy == nullptr || info->scriptInterface == nullptr ||
                info->className == nullptr) {
                logInfo("[l3Plugin::RegisterObjectTypes] Invalid class creation/deletion functions.\n");
                continue;
            }
            // The class registered first stays. Its name is not recorded here, so unloading this
            // plug-in leaves it alone.
            if (server_->isClassRegistered(info->className)) {
                logInfo("[l3Plugin::RegisterObjectTypes] Warning: class %s already registered.\n", info->className);
                continue;
            }
            server_->registerClass(info->className, info->create, info->destroy, info->scriptInterface);
            // registerClass's outcome is checked by asking again; just the names that took are
            // recorded for removal. After an exception, classes recorded so far stay registered
            // until unregisterClasses.
            if (server_->isClassRegistered(info->className)) classNames_.insert(info->className);
        }
    } catch (...) {
        logInfo("[l3Plugin::RegisterObjectTypes] An exception occured.\n");
    }
}

void l3Plugin::unregisterClasses() {
    // Must run before Close, since a closed plug-in returns here.
    if (!IsOpen()) return;
    if (server_ != nullptr) {
        for (const std::string& name : classNames_) server_->unregisterClass(name.c_str());
    }
    classNames_.clear();
}

// Sums over the recorded classes: 2 objects of one and 3 of another give 5. Ask before
// unregisterClasses, which empties the names and would make this 0.
size_t l3Plugin::getLiveObjectCount() const {
    l3ObjectFactory* factory = server_ != nullptr ? server_->getFactory() : nullptr;
    if (factory == nullptr) return 0;
    size_t count = 0;
    for (const std::string& name : classNames_) count += factory->getLiveObjectCount(name.c_str());
    return count;
}

}  // namespace vexel::kernel
