#pragma once
// l3KernelServer: the one process-wide owner of the kernel's shared services:
// the object factory, the main file system, the loaded plug-ins, the stack of
// saved directories, the task manager and the frame clock. Built and
// initialised on first use (l3Kernel_GetServer) on the main thread; its own
// fields are used by the main thread only, the factory has its own lock.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/MainFileSystem.h"

namespace vexel::kernel {

class l3Plugin;
class TaskManager;
class ScriptInterfaceBase;
class AttribAccessorBase;
class CommandCallerBase;

class l3KernelServer {
public:
    // Milliseconds of the clock the frame tick reads.
    using Clock = uint32_t (*)();

    l3KernelServer();
    // Runs finalize.
    virtual ~l3KernelServer();
    l3KernelServer(const l3KernelServer&) = delete;
    l3KernelServer& operator=(const l3KernelServer&) = delete;

    // Builds the factory (and installs it as the one objects go back to), the
    // main file system with its "/var..." and "/tmp" directories, the main
    // fiber and the task manager, and records the working directory. False
    // when already initialised.
    bool initialize();
    // Unloads every plug-in, then destroys the file system, the factory and
    // its share of the task manager. Only after initialize; the server is
    // initialised no more afterwards. Another server's factory installed
    // meanwhile stays; when this one was installed, the process server's (if
    // it is another) is installed again.
    void finalize();
    bool isInitialized() const { return initialized_; }

    // Object factory forwards. Before initialisation (or after finalize)
    // they do nothing and yield false, 0 or null.
    bool isClassRegistered(const char* className);
    void registerClass(const char* className, ObjectCreateFunction create, ObjectDestroyFunction destroy,
                       ScriptInterfaceBase* scriptInterface);
    void unregisterClass(const char* className);
    l3Object* createObject(const char* className, const char* objectName = nullptr);
    l3Object* findObject(const char* objectName);
    void releaseObject(l3Object* object);
    void destroyObject(l3Object* object);
    size_t getNamedObjectCount();
    uint32_t getCommandCount(const char* className);
    uint32_t getAttributeCount(const char* className);
    CommandCallerBase* getCommand(const char* className, uint32_t index);
    AttribAccessorBase* getAttribute(const char* className, uint32_t index);
    CommandCallerBase* getCommand(const char* className, const char* commandName);
    AttribAccessorBase* getAttribute(const char* className, const char* attributeName);
    // Null before initialisation.
    l3ObjectFactory* getFactory() const { return factory_.get(); }
    // The main file tree; null without one (no maker was installed).
    l3VFS* getFileSystem() const;

    // Plug-ins, kept by description. LoadPlugin takes the library name
    // without suffix; the others take the description.
    bool LoadPlugin(const char* name);
    void UnloadPlugin(const char* description);
    bool isPluginLoaded(const char* description) const;
    // Unloads every plug-in in description order.
    void unloadAllPlugins();
    l3Plugin* getPlugin(const char* description) const;

    // Saves the main file system's current directory on the stack / makes
    // the top the current directory again and drops it (nothing on an empty
    // stack).
    void pushDir();
    void popDir();
    size_t getDirStackDepth() const { return dirStack_.size(); }

    // The process working directory recorded by initialize.
    const char* getWorkDir() const { return workDir_.c_str(); }

    // The kernel sleep (see taskSleep).
    void sleep(uint32_t ms);

    // The frame tick, once per frame: counts the frame, folds the duration
    // measured at the previous tick into the running average (over at most
    // 50 samples), measures the last frame and stores the kernel time.
    void updateFrame();
    uint32_t getFrameCount() const { return frameCount_; }
    // Start of the current frame (ms); 0 before the first tick.
    uint32_t getFrameStart() const { return frameStart_; }
    uint32_t getFrameDuration() const { return frameDuration_; }
    uint32_t getAverageFrameDuration() const { return frameAverage_; }
    // Seconds since the kernel's time base at the last tick.
    uint32_t getFrameTime() const { return frameTime_; }
    // Replaces the frame tick's clock (null restores the kernel clock).
    void setClock(Clock clock);

private:
    bool initialized_ = false;
    std::unique_ptr<l3ObjectFactory> factory_;
    std::unique_ptr<MainFileSystem> fileSystem_;
    std::map<std::string, std::unique_ptr<l3Plugin>> plugins_;
    std::deque<std::string> dirStack_;
    TaskManager* taskManager_ = nullptr;  // the process-wide one while initialised
    std::string workDir_;

    uint32_t frameStart_ = 0;
    uint32_t frameDuration_ = 0;
    uint32_t frameTime_ = 0;
    uint32_t frameSum_ = 0;
    uint32_t frameCount_ = 0;
    uint32_t frameSamples_ = 0;
    uint32_t frameAverage_ = 0;
    Clock clock_;
};

// The server, created and initialised on first use.
l3KernelServer* l3Kernel_GetServer();
// The server when one exists, never creating it (for objects that die at
// exit, possibly after it).
l3KernelServer* l3Kernel_PeekServer();
// Gets the server, registers the script library (when one is installed)
// and logs the start; always true.
bool l3Kernel_Initialize();
// Destroys the server when there is one and logs the end.
void l3Kernel_Finalize();

// The script language's built-in library registers itself through this
// hook, which l3Kernel_Initialize calls (the library comes after the kernel).
using ScriptLibraryRegistrar = void (*)();
void setScriptLibraryRegistrar(ScriptLibraryRegistrar registrar);

}  // namespace vexel::kernel
