#pragma once
// Script interfaces: per class, a table of commands and a table of typed
// attributes, each listing the class's own entries before its base's.
// Scripts, the kernel C API, plug-ins and XML persistence all go through
// them. Attribute accessors exchange values through the argument stack:
// get writes at depth 0, set reads at depth 1, default writes at depth 0.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "kernel/objects/ArgStack.h"
#include "kernel/objects/NativeCall.h"
#include "kernel/objects/Value.h"
#include "kernel/runtime/Logger.h"

namespace vexel::kernel {

class AttribAccessorBase;

class ScriptInterfaceBase {
public:
    virtual uint32_t getCommandCount() const { return 0; }
    virtual uint32_t getAttributeCount() const { return 0; }
    virtual CommandCallerBase* getCommandByName(const char*) const { return nullptr; }
    virtual AttribAccessorBase* getAttributeByName(const char*) const { return nullptr; }
    virtual CommandCallerBase* getCommandByIndex(uint32_t) const { return nullptr; }
    virtual AttribAccessorBase* getAttributeByIndex(uint32_t) const { return nullptr; }

protected:
    ScriptInterfaceBase() = default;
    ~ScriptInterfaceBase() = default;
};

// The interface of one class: its own tables (owned) chained to the base
// class's interface. Index i below the own count is an own entry, above it
// the base's entry i - own count; look-up by name scans the own table first,
// so an own entry hides a base entry of the same name.
class ClassScriptInterface : public ScriptInterfaceBase {
public:
    explicit ClassScriptInterface(const ScriptInterfaceBase* base) : base_(base) {}
    virtual ~ClassScriptInterface();
    ClassScriptInterface(const ClassScriptInterface&) = delete;
    ClassScriptInterface& operator=(const ClassScriptInterface&) = delete;

    // Takes ownership; entries keep the order they are added in.
    void addCommand(CommandCallerBase* command);
    void addAttribute(AttribAccessorBase* attribute);

    uint32_t getCommandCount() const override;
    uint32_t getAttributeCount() const override;
    CommandCallerBase* getCommandByName(const char* name) const override;
    AttribAccessorBase* getAttributeByName(const char* name) const override;
    CommandCallerBase* getCommandByIndex(uint32_t index) const override;
    AttribAccessorBase* getAttributeByIndex(uint32_t index) const override;

private:
    const ScriptInterfaceBase* base_;
    std::vector<std::unique_ptr<CommandCallerBase>> commands_;
    std::vector<std::unique_ptr<AttribAccessorBase>> attributes_;
};

// Descriptor of one attribute.
class AttribAccessorBase {
public:
    virtual ~AttribAccessorBase() = default;
    // Reads the new value at depth 1 and hands it to the setter; nothing
    // for a read-only attribute or an object of another class.
    virtual void set(l3Object* object) = 0;
    // Writes the default at depth 0; false (nothing written) without one.
    virtual bool getDefault() = 0;
    // Writes the current value at depth 0.
    virtual void get(l3Object* object) = 0;
    virtual bool isReadOnly() const = 0;
    virtual bool isPersistent() const = 0;
    virtual bool hasDefault() const = 0;
    // True for a persistent attribute written even when its value equals
    // its default (a default that differs from the constructed value would
    // otherwise not survive a save and reload).
    virtual bool isWrittenAlways() const { return false; }

    const std::string& getName() const { return name_; }
    const std::string& getTypeName() const { return typeName_; }
    // "color", "multiline" or empty: a hint for property editors.
    const std::string& getHint() const { return hint_; }
    int32_t getType() const { return type_; }

protected:
    AttribAccessorBase(const char* name, const char* hint) : name_(name ? name : ""), hint_(hint ? hint : "") {}

    std::string name_;
    std::string typeName_;
    std::string hint_;
    int32_t type_ = VT_EMPTY;
};

// How a getter's result or a setter's parameter maps to its stack slot.
template <class T, class = void>
struct SlotTraits {
    static constexpr bool valid = false;
};

template <class T>
struct SlotTraits<T, std::enable_if_t<(CodeOf<T>::value > 0)>> {
    static constexpr bool valid = true;
    using Slot = T;
    static const char* typeName() { return valueTypeName(CodeOf<T>::value); }
    static void toSlot(const T& value, Slot& slot) { slot = value; }
    static bool fromSlot(const Slot& slot, T& out) {
        out = slot;
        return true;
    }
};

template <>
struct SlotTraits<bool> {
    static constexpr bool valid = true;
    using Slot = int32_t;
    static const char* typeName() { return "int"; }
    static void toSlot(bool value, Slot& slot) { slot = value ? 1 : 0; }
    static bool fromSlot(const Slot& slot, bool& out) {
        out = slot != 0;
        return true;
    }
};

template <>
struct SlotTraits<const char*> {
    static constexpr bool valid = true;
    using Slot = std::string;
    static const char* typeName() { return "string"; }
    static void toSlot(const char* value, Slot& slot) { slot = value ? value : ""; }
    // Points into the slot, which outlives the setter call.
    static bool fromSlot(const Slot& slot, const char*& out) {
        out = slot.c_str();
        return true;
    }
};

namespace slot_detail {

template <class X>
bool castObject(const ObjectRef& slot, X*& out) {
    if (!slot) {
        out = nullptr;
        return true;
    }
    out = dynamic_cast<X*>(slot.get());
    return out != nullptr;
}

}  // namespace slot_detail

// References to objects of a class derived from l3Object travel as
// ObjectRef; a value that is not of the class is refused, never cast.
template <class X>
struct SlotTraits<X*, std::enable_if_t<std::is_base_of_v<l3Object, X>>> {
    static constexpr bool valid = true;
    using Slot = ObjectRef;
    static const char* typeName() { return X::scriptClassName(); }
    static void toSlot(X* value, Slot& slot) { slot = ObjectRef(value); }
    static bool fromSlot(const Slot& slot, X*& out) { return slot_detail::castObject(slot, out); }
};

template <class X>
struct SlotTraits<utils::AutoRef<X>, std::enable_if_t<!std::is_same_v<X, l3Object>>> {
    static constexpr bool valid = true;
    using Slot = ObjectRef;
    static const char* typeName() { return X::scriptClassName(); }
    static void toSlot(const utils::AutoRef<X>& value, Slot& slot) { slot = ObjectRef(value.get()); }
    static bool fromSlot(const Slot& slot, utils::AutoRef<X>& out) {
        X* object = nullptr;
        if (!slot_detail::castObject(slot, object)) return false;
        out.reset(object);
        return true;
    }
};

template <class E>
struct SlotTraits<std::vector<E>, std::enable_if_t<(CodeOf<std::vector<E>>::value == 0) && SlotTraits<E>::valid &&
                                                   std::is_same_v<typename SlotTraits<E>::Slot, ObjectRef>>> {
    static constexpr bool valid = true;
    using Slot = ObjectArray;
    static const char* typeName() { return SlotTraits<E>::typeName(); }
    static void toSlot(const std::vector<E>& value, Slot& slot) {
        slot.clear();
        slot.resize(value.size());
        for (size_t i = 0; i < value.size(); ++i) SlotTraits<E>::toSlot(value[i], slot[i]);
    }
    static bool fromSlot(const Slot& slot, std::vector<E>& out) {
        std::vector<E> result(slot.size());
        for (size_t i = 0; i < slot.size(); ++i)
            if (!SlotTraits<E>::fromSlot(slot[i], result[i])) return false;
        out = std::move(result);
        return true;
    }
};

template <class T>
using AttribValue = std::remove_cv_t<std::remove_reference_t<T>>;

// An attribute of class C whose getter returns Get and whose setter (null
// for a read-only attribute) takes Set.
template <class C, class Get, class Set = Get>
class AttribAccessor : public AttribAccessorBase {
public:
    using GetValue = AttribValue<Get>;
    using SetValue = AttribValue<Set>;
    using Traits = SlotTraits<GetValue>;
    static_assert(Traits::valid, "the attribute type is no script value type");
    static_assert(std::is_same_v<typename Traits::Slot, typename SlotTraits<SetValue>::Slot>,
                  "getter and setter disagree on the value type");
    using Slot = typename Traits::Slot;
    using Setter = void (C::*)(Set);
    using ConstGetter = Get (C::*)() const;
    using Getter = Get (C::*)();

    AttribAccessor(const char* name, Setter setter, ConstGetter getter, const char* hint = nullptr)
        : AttribAccessorBase(name, hint), setter_(setter), constGetter_(getter) {
        init();
    }
    AttribAccessor(const char* name, Setter setter, Getter getter, const char* hint = nullptr)
        : AttribAccessorBase(name, hint), setter_(setter), getter_(getter) {
        init();
    }

    void set(l3Object* object) override {
        if (!setter_) return;
        C* target = object ? dynamic_cast<C*>(object) : nullptr;
        const Slot* slot = static_cast<const Slot*>(expStackSize() > 1 ? expStackGet(1) : nullptr);
        SetValue value{};
        if (!target || !slot || !SlotTraits<SetValue>::fromSlot(*slot, value)) {
            logError("[AttribAccessor::set] %s: refused a value or object of another type.\r\n", name_.c_str());
            return;
        }
        (target->*setter_)(value);
    }

    bool getDefault() override { return false; }

    void get(l3Object* object) override {
        C* target = object ? dynamic_cast<C*>(object) : nullptr;
        Slot* slot = static_cast<Slot*>(expStackSize() > 0 ? expStackGet(0) : nullptr);
        if (!target || !slot || (!constGetter_ && !getter_)) {
            logError("[AttribAccessor::get] %s: no object of the attribute's class.\r\n", name_.c_str());
            return;
        }
        if (constGetter_) {
            Traits::toSlot((target->*constGetter_)(), *slot);
        } else {
            Traits::toSlot((target->*getter_)(), *slot);
        }
    }

    bool isReadOnly() const override { return setter_ == nullptr; }
    bool isPersistent() const override { return false; }
    bool hasDefault() const override { return false; }

private:
    void init() {
        type_ = CodeOf<Slot>::value;
        typeName_ = Traits::typeName();
    }

    Setter setter_ = nullptr;
    ConstGetter constGetter_ = nullptr;
    Getter getter_ = nullptr;
};

// Passed instead of a default: a persistent attribute without one, written
// to files whatever its value.
struct NoDefault {};

// A persistent attribute: saved to and loaded from XML, with a default that
// saving leaves out.
template <class C, class Get, class Set = Get>
class PersistentAttribAccessor : public AttribAccessor<C, Get, Set> {
public:
    using Base = AttribAccessor<C, Get, Set>;
    using Slot = typename Base::Slot;

    PersistentAttribAccessor(const char* name, typename Base::Setter setter, typename Base::ConstGetter getter,
                             NoDefault, const char* hint = nullptr)
        : Base(name, setter, getter, hint), default_{}, hasDefault_(false) {}

    template <class Default>
    PersistentAttribAccessor(const char* name, typename Base::Setter setter, typename Base::ConstGetter getter,
                             const Default& value, const char* hint = nullptr)
        : Base(name, setter, getter, hint), default_(toSlot(value)) {}
    template <class Default>
    PersistentAttribAccessor(const char* name, typename Base::Setter setter, typename Base::Getter getter,
                             const Default& value, const char* hint = nullptr)
        : Base(name, setter, getter, hint), default_(toSlot(value)) {}

    bool getDefault() override {
        Slot* slot = static_cast<Slot*>(expStackSize() > 0 ? expStackGet(0) : nullptr);
        if (!hasDefault_ || !slot) return false;
        *slot = default_;
        return true;
    }
    bool isPersistent() const override { return true; }
    bool hasDefault() const override { return hasDefault_; }

private:
    template <class Default>
    static Slot toSlot(const Default& value) {
        if constexpr (std::is_convertible_v<const Default&, Slot>) {
            return Slot(value);
        } else {
            Slot slot{};
            SlotTraits<AttribValue<Default>>::toSlot(value, slot);
            return slot;
        }
    }

    Slot default_;
    bool hasDefault_ = true;
};

// The root interface: no commands, the attributes "ClassName" (read-only)
// and "ObjectName" (persistent, default empty; setting it renames the object
// through the factory, which refuses a name another live object bears).
class l3Object_ScriptInterface : public ClassScriptInterface {
public:
    static l3Object_ScriptInterface* instance();

private:
    l3Object_ScriptInterface();
};

// The interfaces of the resource classes: no entries of their own, they
// chain to l3Object's and l3Resource's to vxRes's.
class vxRes_ScriptInterface : public ClassScriptInterface {
public:
    static vxRes_ScriptInterface* instance();

private:
    vxRes_ScriptInterface();
};

class l3Resource_ScriptInterface : public ClassScriptInterface {
public:
    static l3Resource_ScriptInterface* instance();

private:
    l3Resource_ScriptInterface();
};

}  // namespace vexel::kernel
