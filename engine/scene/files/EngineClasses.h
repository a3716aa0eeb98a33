#pragma once
// The engine class table: the 129 classes the engine registers with the
// object factory at start-up, in a fixed order, each with its create and
// destroy functions and its script interface. The table's names and order
// are fixed here; each library fills the rows of the classes it builds
// (setEngineClassRow) when it loads, so the table keeps its order whatever
// order the libraries load in. registerEngineClasses registers the filled
// rows, first to last.
//
// Also here: the member attribute entry, which binds an attribute straight
// to a data member of its class.
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "kernel/objects/ArgStack.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/objects/ScriptInterface.h"

namespace vexel::engine {

struct EngineClassEntry {
    kernel::ObjectCreateFunction create = nullptr;
    kernel::ObjectDestroyFunction destroy = nullptr;
    kernel::ScriptInterfaceBase* scriptInterface = nullptr;
    const char* className = nullptr;
};

constexpr size_t kEngineClassCount = 129;

// The table as it stands; unfilled rows have only their class name.
const EngineClassEntry* engineClassTable();
// Fills the row of that class name; false (nothing changed) for a name the
// table does not list or a null function or interface.
bool setEngineClassRow(const char* className, kernel::ObjectCreateFunction create,
                       kernel::ObjectDestroyFunction destroy, kernel::ScriptInterfaceBase* scriptInterface);
// Registers every filled row in table order; the factory ignores names it
// already knows, so a second call registers nothing.
void registerEngineClasses();
// The names of the rows no library has filled yet, in table order.
std::vector<std::string> missingEngineClasses();

// The create and destroy functions of every row.
template <class T>
kernel::l3Object* createEngineObject() {
    return new (std::nothrow) T;
}
template <class T>
void destroyEngineObject(kernel::l3Object* object) {
    // An object of another class is never deleted by a wrong row.
    if (T* typed = object ? dynamic_cast<T*>(object) : nullptr) delete typed;
}
template <class T>
bool setEngineClass(const char* className, kernel::ScriptInterfaceBase* scriptInterface) {
    return setEngineClassRow(className, &createEngineObject<T>, &destroyEngineObject<T>, scriptInterface);
}

// Fills the rows of the classes this library builds.
void fillSceneEngineClasses();

// Runs a library's fill function while the program loads, so that every
// library's rows are in place before start-up registers the table. The
// table itself needs no construction, and the script interfaces are made
// on first use, so the order in which libraries load does not matter.
struct EngineClassFillAtLoad {
    explicit EngineClassFillAtLoad(void (*fill)()) { fill(); }
};

// An attribute bound to a data member of C: persistent, never read-only,
// always with a default. Setting copies the script value into the member,
// getting copies it out; the member types are int, float, bool, vec3 and
// vec4.
template <class C, class M>
class NodeMemberAttribAcccessor : public kernel::AttribAccessorBase {
public:
    using Traits = kernel::SlotTraits<M>;
    using Slot = typename Traits::Slot;
    static_assert(Traits::valid, "the member type is no script value type");

    NodeMemberAttribAcccessor(const char* name, M C::*member, const M& value, const char* hint = nullptr)
        : AttribAccessorBase(name, hint), member_(member), default_(value) {
        type_ = kernel::CodeOf<Slot>::value;
    }

    void set(kernel::l3Object* object) override {
        C* target = object ? dynamic_cast<C*>(object) : nullptr;
        const Slot* slot = static_cast<const Slot*>(kernel::expStackSize() > 1 ? kernel::expStackGet(1) : nullptr);
        M value{};
        if (!target || !slot || !Traits::fromSlot(*slot, value)) {
            kernel::logError("[NodeMemberAttribAcccessor::set] %s: refused a value or object of another type.\r\n",
                             name_.c_str());
            return;
        }
        target->*member_ = value;
    }
    bool getDefault() override {
        Slot* slot = static_cast<Slot*>(kernel::expStackSize() > 0 ? kernel::expStackGet(0) : nullptr);
        if (!slot) return false;
        Traits::toSlot(default_, *slot);
        return true;
    }
    void get(kernel::l3Object* object) override {
        C* target = object ? dynamic_cast<C*>(object) : nullptr;
        Slot* slot = static_cast<Slot*>(kernel::expStackSize() > 0 ? kernel::expStackGet(0) : nullptr);
        if (!target || !slot) {
            kernel::logError("[NodeMemberAttribAcccessor::get] %s: no object of the attribute's class.\r\n",
                             name_.c_str());
            return;
        }
        Traits::toSlot(target->*member_, *slot);
    }
    bool isReadOnly() const override { return false; }
    bool isPersistent() const override { return true; }
    bool hasDefault() const override { return true; }

private:
    M C::*member_;
    M default_;
};

}  // namespace vexel::engine
