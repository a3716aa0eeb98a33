/*
 * Keeps one manager per process, which holds the current device and a reference to each source it
 * made. Devices and sources are made through the kernel by class name, so RegisterAudioClasses
 * must have run before initialize or createSndSource can succeed. Listener calls without a device
 * are dropped, while the master gain is remembered and given to the next device that opens.
 */
#include "basic/audio/AudioManager.h"

#include <string>

#include "basic/audio/AudioDeviceAL.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

namespace {

// A function-local static is built on first use, so the slot works however early it is asked for.
// getInstance and destroyInstance share it.
std::unique_ptr<audManager>& instanceSlot() {
    static std::unique_ptr<audManager> instance;
    return instance;
}

template <class T>
kernel::l3Object* createObject() {
    return new T();
}

// The cast yields null for an object of another type, and deleting null does nothing.
template <class T>
void destroyObject(kernel::l3Object* object) {
    delete dynamic_cast<T*>(object);
}

}  // namespace

audManager* audManager::getInstance() {
    std::unique_ptr<audManager>& slot = instanceSlot();
    if (!slot) slot = std::make_unique<audManager>();
    return slot.get();
}

// reset empties the slot before it deletes the manager, so a getInstance call from a destructor
// running now would build a second manager.
void audManager::destroyInstance() { instanceSlot().reset(); }

audManager::~audManager() {
    // Sources go first, because a source destroyed here deletes its device source through the
    // device, which must still exist then.
    sources_.clear();
    device_ = nullptr;
}

bool audManager::initialize(const char* driver, const char* system) {
    if (driver == nullptr) {
        kernel::logInfo("l3Error[audManager::initialize]: Invalid params.\r\n");
        return false;
    }
    // The name "$AudioDevice" must be free for the new device.
    device_ = nullptr;
    // The driver "al" gives "AudioDevice_al", which must match a name registered in
    // RegisterAudioClasses.
    const std::string className = std::string("AudioDevice_") + driver;
    kernel::l3Object* object = kernel::l3Kernel_CreateObject(className.c_str(), "$AudioDevice");
    utils::AutoRef<basic::IAudioDevice> device(object);
    if (object != nullptr && !device) {
        // Made by name but not a device: nobody else will release it.
        object->retain();
        kernel::l3Kernel_ReleaseObject(object);
    }
    // On failure the device was never stored, so the local reference is the one that goes and the
    // manager stays without a device.
    if (!device || !device->initialize(system)) {
        kernel::logInfo(
            "l3Error[audManager::initialize]: IAudioDevice initalize failed with driver:<%s> and system:<%s>.\r\n",
            driver, system ? system : "");
        return false;
    }
    // Carries over a gain set before this device existed; setGain would skip it later as
    // unchanged.
    device->setListenerGain(gain_);
    device_ = device;
    return true;
}

utils::AutoRef<sndSource> audManager::createSndSource(const char* objectName) {
    if (!device_) {
        kernel::logInfo("l3Error[audManager::createSndSource] _pAudioDevice is NULL.\r\n");
        return nullptr;
    }
    kernel::l3Object* object = kernel::l3Kernel_CreateObject("sndSource", objectName);
    utils::AutoRef<sndSource> source(object);
    if (object != nullptr && !source) {
        object->retain();
        kernel::l3Kernel_ReleaseObject(object);
    }
    // This reference keeps the source alive after the caller drops its own, until removeSndSource
    // or the manager's destruction.
    if (source) sources_.push_back(source);
    return source;
}

void audManager::removeSndSource(sndSource* source) {
    for (auto it = sources_.begin(); it != sources_.end(); ++it) {
        if (it->get() == source) {
            // Erasing may drop the last reference and destroy the source, so the caller's raw
            // pointer may be dangling afterwards. It also invalidates the iterator, hence the
            // immediate return.
            sources_.erase(it);
            return;
        }
    }
}

void audManager::setListenerPos(float x, float y, float z) {
    if (device_) device_->setListenerPos(x, y, z);
}

void audManager::setListenerSpeed(float x, float y, float z) {
    if (device_) device_->setListenerSpeed(x, y, z);
}

void audManager::setListenerDir(float atX, float atY, float atZ, float upX, float upY, float upZ) {
    if (device_) device_->setListenerDir(atX, atY, atZ, upX, upY, upZ);
}

void audManager::setGain(float gain) {
    if (gain == gain_) return;
    // Stored even without a device, for initialize to apply.
    gain_ = gain;
    if (device_) device_->setListenerGain(gain);
}

void RegisterAudioClasses() {
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    if (factory == nullptr) {
        kernel::logInfo("[RegisterAudioClasses] No object factory.\r\n");
        return;
    }
    kernel::ScriptInterfaceBase* object = kernel::l3Object_ScriptInterface::instance();
    kernel::ScriptInterfaceBase* resource = kernel::l3Resource_ScriptInterface::instance();
    // The create and destroy functions are instantiated for the same type in each pair, because
    // destroyObject deletes nothing when the types differ. sndBuffer is registered under the
    // resource interface, the other two under the plain object one.
    factory->registerClass("AudioDevice_al", createObject<basic::AudioDevice_al>,
                           destroyObject<basic::AudioDevice_al>, object);
    factory->registerClass("sndSource", createObject<sndSource>, destroyObject<sndSource>, object);
    factory->registerClass("sndBuffer", createObject<sndBuffer>, destroyObject<sndBuffer>, resource);
}

}  // namespace vexel::engine
