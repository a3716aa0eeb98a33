/*
 * Binds each socket model's class name to functions that create it, destroy it and supply its
 * script interface. Start-up passes these rows to the installed object factory; later, a transport
 * is requested by name and the factory's object is checked to be a NetTCP before it is returned.
 * Registration must therefore come first, and both steps need an installed factory.
 */
#include "netio/NetioClasses.h"

#include "kernel/objects/ObjectFactory.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/runtime/Log.h"
#include "netio/NetTCPCompIO.h"
#include "netio/NetTCPNBlock.h"
#include "netio/NetTCPSelect.h"

namespace vexel::netio {

namespace {

// A model's script interface: no entries of its own, everything from
// l3Object's. One instance per model class.
template <class T>
class ModelScriptInterface : public kernel::ClassScriptInterface {
public:
    static kernel::ScriptInterfaceBase* instance() {
        // A function-local static in a class template gives one object per T, built on the first
        // call, so calls during static initialisation work in any order.
        static ModelScriptInterface interface;
        return &interface;
    }

private:
    ModelScriptInterface() : ClassScriptInterface(kernel::l3Object_ScriptInterface::instance()) {}
};

template <class T>
kernel::l3Object* createModel() {
    return new T();
}

template <class T>
void destroyModel(kernel::l3Object* object) {
    // The cast is unchecked: object must have been made by createModel with the same T, which
    // row() ensures by pairing both.
    delete static_cast<T*>(object);
}

template <class T>
constexpr NetioClassRow row(const char* name) {
    return NetioClassRow{name, &createModel<T>, &destroyModel<T>, &ModelScriptInterface<T>::instance};
}

const NetioClassRow kClasses[] = {
    row<NetTCPSelect>("NetTCPSelect"),
    row<NetTCPNBlock>("NetTCPNBlock"),
    row<NetTCPCompIO>("NetTCPCompIO"),
};

// The interfaces exist from static initialisation on, as every class's does.
[[maybe_unused]] kernel::ScriptInterfaceBase* const kInterfaces[] = {
    ModelScriptInterface<NetTCPSelect>::instance(),
    ModelScriptInterface<NetTCPNBlock>::instance(),
    ModelScriptInterface<NetTCPCompIO>::instance(),
};

}  // namespace

const NetioClassRow* netioClassTable(size_t* count) {
    // A null count is allowed; otherwise it receives 3, the number of rows.
    if (count) *count = std::size(kClasses);
    return kClasses;
}

bool registerNetioClasses() {
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    if (factory == nullptr) {
        kernel::logError("[registerNetioClasses] no object factory.\r\n");
        return false;
    }
    for (const NetioClassRow& r : kClasses) factory->registerClass(r.className, r.create, r.destroy, r.scriptInterface());
    return true;
}

TransportPtr createTransport(const char* className) {
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    if (factory == nullptr || className == nullptr) return nullptr;
    kernel::l3Object* object = factory->createObject(className);
    if (object == nullptr) return nullptr;
    // The name may belong to any class in the factory, so the type is checked at run time.
    auto* transport = dynamic_cast<NetTCP*>(object);
    if (transport == nullptr) {
        factory->destroyObject(object);  // some other class of that name
        return nullptr;
    }
    return TransportPtr(transport);
}

}  // namespace vexel::netio
