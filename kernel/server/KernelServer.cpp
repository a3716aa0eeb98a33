#include "kernel/server/KernelServer.h"

#include "kernel/runtime/Log.h"
#include "kernel/runtime/Logger.h"
#include "kernel/runtime/Time.h"
#include "kernel/runtime/WorkDir.h"
#include "kernel/server/Plugin.h"
#include "kernel/server/Resource.h"
#include "kernel/server/Task.h"

namespace vexel::kernel {

namespace {

// Set at load time by the libraries that come after the kernel.
MainFileSystemMaker g_fileSystemMaker = nullptr;
ScriptLibraryRegistrar g_scriptLibraryRegistrar = nullptr;

l3KernelServer* g_server = nullptr;

uint32_t kernelClock() { return static_cast<uint32_t>(l3Kernel_GetTimeMs()); }

constexpr uint32_t kMaxFrameSamples = 50;
// The most a directory path may take, terminator included.
constexpr uint32_t kMaxPath = 260;

}  // namespace

void setMainFileSystemMaker(MainFileSystemMaker maker) { g_fileSystemMaker = maker; }
MainFileSystemMaker getMainFileSystemMaker() { return g_fileSystemMaker; }
void setScriptLibraryRegistrar(ScriptLibraryRegistrar registrar) { g_scriptLibraryRegistrar = registrar; }

l3KernelServer::l3KernelServer() : clock_(&kernelClock) {}

l3KernelServer::~l3KernelServer() { finalize(); }

bool l3KernelServer::initialize() {
    if (initialized_) return false;
    factory_ = std::make_unique<l3ObjectFactory>();
    l3ObjectFactory::install(factory_.get());
    if (g_fileSystemMaker != nullptr) fileSystem_.reset(g_fileSystemMaker());
    convertMainThreadToFiber();
    taskManager_ = createTaskManager();
    workDir_ = workDir().substr(0, kMaxPath - 1);
    if (fileSystem_) {
        for (const char* dir : {"/var", "/var/pool", "/var/pool/objects", "/var/log", "/tmp"})
            fileSystem_->CreateDirectory(dir);
    }
    initialized_ = true;
    return true;
}

void l3KernelServer::finalize() {
    if (!initialized_) return;
    // Plug-ins first: unregistering their classes needs the factory.
    unloadAllPlugins();
    fileSystem_.reset();
    // Cached resources are live objects the factory would otherwise drop
    // without destroying; the limit stays as it was set.
    const int32_t cacheLimit = l3Resource_getCacheLimit();
    l3Resource_clearCache();
    l3Resource_setCacheLimit(cacheLimit);
    // The factory's destructor uninstalls it. Objects of the process server
    // still go back to its factory when another server ends first.
    factory_.reset();
    if (l3ObjectFactory::installed() == nullptr && g_server != nullptr && g_server != this && g_server->factory_)
        l3ObjectFactory::install(g_server->factory_.get());
    if (taskManager_ != nullptr) {
        destroyTaskManager();
        taskManager_ = nullptr;
    }
    dirStack_.clear();
    initialized_ = false;
}

// --- factory forwards --------------------------------------------------------

bool l3KernelServer::isClassRegistered(const char* className) {
    return factory_ && factory_->isClassRegistered(className);
}

void l3KernelServer::registerClass(const char* className, ObjectCreateFunction create, ObjectDestroyFunction destroy,
                                   ScriptInterfaceBase* scriptInterface) {
    if (factory_) factory_->registerClass(className, create, destroy, scriptInterface);
}

void l3KernelServer::unregisterClass(const char* className) {
    if (factory_) factory_->unregisterClass(className);
}

l3Object* l3KernelServer::createObject(const char* className, const char* objectName) {
    return factory_ ? factory_->createObject(className, objectName) : nullptr;
}

l3Object* l3KernelServer::findObject(const char* objectName) {
    return factory_ ? factory_->findObject(objectName) : nullptr;
}

void l3KernelServer::releaseObject(l3Object* object) {
    if (factory_) factory_->releaseObject(object);
}

void l3KernelServer::destroyObject(l3Object* object) {
    if (factory_) factory_->destroyObject(object);
}

size_t l3KernelServer::getNamedObjectCount() { return factory_ ? factory_->getNamedObjectCount() : 0; }

uint32_t l3KernelServer::getCommandCount(const char* className) {
    return factory_ ? factory_->getCommandCount(className) : 0;
}

uint32_t l3KernelServer::getAttributeCount(const char* className) {
    return factory_ ? factory_->getAttributeCount(className) : 0;
}

CommandCallerBase* l3KernelServer::getCommand(const char* className, uint32_t index) {
    return factory_ ? factory_->getCommand(className, index) : nullptr;
}

AttribAccessorBase* l3KernelServer::getAttribute(const char* className, uint32_t index) {
    return factory_ ? factory_->getAttribute(className, index) : nullptr;
}

CommandCallerBase* l3KernelServer::getCommand(const char* className, const char* commandName) {
    return factory_ && commandName ? factory_->getCommand(className, commandName) : nullptr;
}

AttribAccessorBase* l3KernelServer::getAttribute(const char* className, const char* attributeName) {
    return factory_ && attributeName ? factory_->getAttribute(className, attributeName) : nullptr;
}

l3VFS* l3KernelServer::getFileSystem() const { return fileSystem_ ? fileSystem_->getVFS() : nullptr; }

// --- plug-ins ------------------------------------------------------------------

bool l3KernelServer::LoadPlugin(const char* name) {
    if (name == nullptr) {
        logInfo("[l3KernelServer::LoadPlugin] Invalid arguments: 0x%08X.\n", 0u);
        return false;
    }
    auto plugin = std::make_unique<l3Plugin>(this);
    if (!plugin->Open(name)) {
        logInfo("Invalid plugin library %s.\n", name);
        return false;
    }
    // A plug-in of the same description stays; the new one goes.
    if (plugins_.count(plugin->GetDescription()) != 0) return true;
    plugin->RegisterObjectTypes();
    const std::string description = plugin->GetDescription();
    plugins_.emplace(description, std::move(plugin));
    logInfo("Plugin %s loaded.\n", description.c_str());
    return true;
}

void l3KernelServer::UnloadPlugin(const char* description) {
    if (description == nullptr) {
        logInfo("[l3KernelServer::UnloadPlugin] Invalid arguments: 0x%08X.\n", 0u);
        return;
    }
    auto it = plugins_.find(description);
    if (it == plugins_.end()) {
        logInfo("[l3KernelServer::UnloadPlugin] Plugin %s not loaded.\n", description);
        return;
    }
    // Objects of its classes are destroyed by code in the library: freeing
    // it under them would leave their destroy functions unmapped.
    if (size_t live = it->second->getLiveObjectCount()) {
        logError("[l3KernelServer::UnloadPlugin] Plugin %s still has %zu live objects; not unloaded.\n", description,
                 live);
        return;
    }
    const std::string name = it->first;
    it->second->unregisterClasses();
    it->second->Close();
    plugins_.erase(it);
    logInfo("Plugin %s unloaded.\n", name.c_str());
}

bool l3KernelServer::isPluginLoaded(const char* description) const {
    return description != nullptr && plugins_.count(description) != 0;
}

l3Plugin* l3KernelServer::getPlugin(const char* description) const {
    if (description == nullptr) return nullptr;
    auto it = plugins_.find(description);
    return it == plugins_.end() ? nullptr : it->second.get();
}

void l3KernelServer::unloadAllPlugins() {
    for (auto& [description, plugin] : plugins_) {
        const size_t live = plugin->getLiveObjectCount();
        plugin->unregisterClasses();
        if (live != 0) {
            // The kernel is going away; the library stays mapped so that the
            // objects left behind keep their code.
            logError("[l3KernelServer::unloadAllPlugins] Plugin %s still has %zu live objects; its library stays "
                     "loaded.\n",
                     description.c_str(), live);
            plugin->Abandon();
        } else {
            plugin->Close();
        }
        plugin.reset();
        logInfo("Plugin %s unloaded.\n", description.c_str());
    }
    plugins_.clear();
}

// --- directories, sleep, frame clock ----------------------------------------

void l3KernelServer::pushDir() {
    if (!fileSystem_) return;
    char buffer[kMaxPath] = {};
    fileSystem_->GetCurrentDirectory(buffer, kMaxPath);
    dirStack_.emplace_back(buffer);
}

void l3KernelServer::popDir() {
    if (dirStack_.empty()) return;
    if (fileSystem_) fileSystem_->SetCurrentDirectory(dirStack_.back().c_str());
    dirStack_.pop_back();
}

void l3KernelServer::sleep(uint32_t ms) { taskSleep(ms); }

void l3KernelServer::setClock(Clock clock) { clock_ = clock != nullptr ? clock : &kernelClock; }

void l3KernelServer::updateFrame() {
    ++frameCount_;
    // The duration measured at the previous tick enters the average now.
    // Unsigned arithmetic: a shorter frame than the average wraps the
    // addition, which still subtracts.
    if (frameSamples_ < kMaxFrameSamples) {
        ++frameSamples_;
        frameSum_ += frameDuration_;
    } else {
        frameSum_ += frameDuration_ - frameAverage_;
    }
    frameAverage_ = frameSum_ / frameSamples_;
    const uint32_t now = clock_();
    if (frameStart_ != 0) frameDuration_ = now - frameStart_;
    frameStart_ = now;
    frameTime_ = static_cast<uint32_t>(l3Kernel_GetTime());
    vxRes::resetFrameBudget();
    // The log's held-back lines reach the file and the terminal a frame
    // late at most.
    l3Kernel_GetLogger().flush();
}

// --- start and end -----------------------------------------------------------

l3KernelServer* l3Kernel_GetServer() {
    if (g_server == nullptr) {
        g_server = new l3KernelServer;
        g_server->initialize();
    }
    return g_server;
}

l3KernelServer* l3Kernel_PeekServer() { return g_server; }

bool l3Kernel_Initialize() {
    l3Kernel_GetServer();
    if (g_scriptLibraryRegistrar != nullptr) g_scriptLibraryRegistrar();
    logInfo("Vexel kernel initialized.\n");
    return true;
}

void l3Kernel_Finalize() {
    if (g_server != nullptr) {
        l3KernelServer* server = g_server;
        g_server = nullptr;
        delete server;
    }
    logInfo("Vexel kernel finalized.\n");
    // The kernel's last line goes out now: nothing of the kernel flushes
    // after it.
    l3Kernel_GetLogger().flush();
}

}  // namespace vexel::kernel
