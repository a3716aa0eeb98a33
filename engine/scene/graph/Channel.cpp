/*
 * Plays a keyed vec4 curve against the kernel clock and publishes it, with the three interpolator
 * types, to scripts. A Channel keeps a start time and an Ipol4f; reading its value subtracts the
 * start from the current time and asks the interpolator at that offset. The offsets are in
 * milliseconds, while valueAt and addKey take seconds. Each script interface is a table built
 * once, on first use, on top of l3Object's.
 */
#include "engine/scene/graph/Channel.h"

#include "kernel/runtime/Time.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

namespace {

// The three interpolator interfaces list the same entries, none of them
// with a default.
template <class T>
void addIpolEntries(kernel::ClassScriptInterface& table) {
    using kernel::NoDefault;
    using kernel::PersistentAttribAccessor;
    table.addAttribute(
        new PersistentAttribAccessor<Ipol<T>, int32_t>("repeat", &Ipol<T>::setRepeat, &Ipol<T>::getRepeat, NoDefault{}));
    table.addAttribute(
        new PersistentAttribAccessor<Ipol<T>, int32_t>("type", &Ipol<T>::setType, &Ipol<T>::getType, NoDefault{}));
    table.addAttribute(new PersistentAttribAccessor<Ipol<T>, const std::vector<float>&>(
        "keys", &Ipol<T>::setKeys, &Ipol<T>::getKeys, NoDefault{}));
}

// A double keeps the subtraction of a later start time negative, where unsigned milliseconds would
// wrap.
double nowMs() { return static_cast<double>(l3Kernel_GetTimeMs()); }

}  // namespace

Ipolf::Ipolf_ScriptInterface::Ipolf_ScriptInterface()
    : ClassScriptInterface(kernel::l3Object_ScriptInterface::instance()) {
    addIpolEntries<float>(*this);
}
Ipolf::Ipolf_ScriptInterface* Ipolf::Ipolf_ScriptInterface::instance() {
    static Ipolf_ScriptInterface instance;
    return &instance;
}

Ipol3f::Ipol3f_ScriptInterface::Ipol3f_ScriptInterface()
    : ClassScriptInterface(kernel::l3Object_ScriptInterface::instance()) {
    addIpolEntries<vec3>(*this);
}
Ipol3f::Ipol3f_ScriptInterface* Ipol3f::Ipol3f_ScriptInterface::instance() {
    static Ipol3f_ScriptInterface instance;
    return &instance;
}

Ipol4f::Ipol4f_ScriptInterface::Ipol4f_ScriptInterface()
    : ClassScriptInterface(kernel::l3Object_ScriptInterface::instance()) {
    addIpolEntries<vec4>(*this);
}
Ipol4f::Ipol4f_ScriptInterface* Ipol4f::Ipol4f_ScriptInterface::instance() {
    static Ipol4f_ScriptInterface instance;
    return &instance;
}

// The interpolator comes from the object factory, so "Ipol4f" must be registered before a Channel
// is made. Otherwise ipol_ is null, which the methods below test for.
Channel::Channel() : ipol_(dynamic_cast<Ipol4f*>(kernel::l3Kernel_CreateObject("Ipol4f"))) {}

Channel::~Channel() = default;

// Moves the curve's time zero to now; the keys stay.
void Channel::reset() { startMs_ = nowMs(); }

// The argument is a time on the kernel clock, not an offset from the start: with startMs_ at 5000,
// valueAt(7.5) reads the curve at 7500 - 5000 = 2500 ms.
vec4 Channel::valueAt(double seconds) {
    if (!ipol_) return vec4(1.0f, 0.0f, 0.0f, 0.0f);
    return ipol_->valueAt(Ipol4f::toMilliseconds(seconds * 1000.0 - startMs_));
}

// Does the same for the current moment, so two reads in a row may differ.
vec4 Channel::getValue() {
    if (!ipol_) return vec4(1.0f, 0.0f, 0.0f, 0.0f);
    return ipol_->valueAt(Ipol4f::toMilliseconds(nowMs() - startMs_));
}

// Key times count from the start set by reset, unlike the clock time valueAt takes. Without an
// interpolator the key is dropped.
void Channel::addKey(float seconds, vec4 value) {
    if (ipol_) ipol_->addKey(seconds, value);
}

// Leaves the start time as it was.
void Channel::clear() {
    if (ipol_) ipol_->clearKeys();
}

Channel::Channel_ScriptInterface::Channel_ScriptInterface()
    : ClassScriptInterface(kernel::l3Object_ScriptInterface::instance()) {
    using kernel::AttribAccessor;
    using kernel::NoDefault;
    using kernel::PersistentAttribAccessor;
    addAttribute(new PersistentAttribAccessor<Channel, int32_t>("active", &Channel::setActive, &Channel::getActive,
                                                                NoDefault{}));
    addAttribute(new PersistentAttribAccessor<Channel, const std::string&>(
        "connectName", &Channel::setConnectName, &Channel::getConnectName, NoDefault{}));
    addAttribute(new PersistentAttribAccessor<Channel, const utils::AutoRef<Ipol4f>&>(
        "ipol", &Channel::setIpol, &Channel::getIpol, NoDefault{}));
    // No setter, so scripts can only read it, and it is not among the persistent attributes: the
    // value is worked out anew on each read.
    addAttribute(new AttribAccessor<Channel, vec4>("value", nullptr, &Channel::getValue));
    addCommand(kernel::makeCommandCaller<Channel>("reset", &Channel::reset));
    addCommand(kernel::makeCommandCaller<Channel>("addkey", &Channel::addKey));
    addCommand(kernel::makeCommandCaller<Channel>("clear", &Channel::clear));
}

Channel::Channel_ScriptInterface* Channel::Channel_ScriptInterface::instance() {
    static Channel_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
