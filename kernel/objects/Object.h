#pragma once
// The root of every engine object and the strong reference that holds one.
//
// Objects are made and unmade by the object factory: created by class name
// with no reference, retained by their first holder, and handed back to the
// factory (which runs the class's destroy function) by the release that
// takes the count from 1 to 0. Counts change on the main thread; they are
// atomic only so that loader threads may read them.
#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

#include "library/luabind/tracked.h"

class TiXmlElement;

namespace vexel::kernel {

class l3Object;
class l3ObjectFactory;

// The destroy function a class registers: runs the destructor, frees memory.
using ObjectDestroyFunction = void (*)(l3Object*);

// Tracked: scripts may keep an object in a global after its last release;
// a call through that reference is then a Lua error, not a call on freed
// memory.
class l3Object : public luabind::tracked {
public:
    l3Object() = default;
    virtual ~l3Object();
    l3Object(const l3Object&) = delete;
    l3Object& operator=(const l3Object&) = delete;

    // Sets the persistent attributes from the element; always true.
    virtual bool load(TiXmlElement* element);
    // Writes "class", "name" and the persistent attributes; always true.
    virtual bool save(TiXmlElement* element);
    // Adds a reference; returns the new count.
    virtual int32_t retain();
    // Drops a reference; the release from 1 destroys the object through
    // the factory, after which it must not be touched.
    virtual void release();
    virtual int32_t getRefCount() const;

    const char* getClassName() const { return className_.empty() ? nullptr : className_.c_str(); }
    const char* getObjectName() const { return objectName_.empty() ? nullptr : objectName_.c_str(); }
    // Null or empty clears. setObjectName changes only the field; renaming a
    // live object goes through l3ObjectFactory::renameObject.
    void setClassName(const char* name) { className_ = name ? name : ""; }
    void setObjectName(const char* name) { objectName_ = name ? name : ""; }

    // The "ClassName" and "ObjectName" attributes: the texts, empty when
    // unset; setting the name renames the object through the factory.
    std::string getClassNameText() const { return className_; }
    std::string getObjectNameText() const { return objectName_; }
    void renameObject(const std::string& name);

    // The class name that attribute type names give for references to this
    // class; derived classes that appear as attribute types hide it.
    static const char* scriptClassName() { return "l3Object"; }

protected:
    // Subtracts one reference and never destroys; returns the count before.
    // For classes whose release keeps the object alive at 0 holders.
    int32_t dropReference() { return refCount_.fetch_sub(1, std::memory_order_acq_rel); }

private:
    friend class l3ObjectFactory;

    std::string objectName_;
    std::string className_;
    std::atomic<int32_t> refCount_{0};
    // Set by the factory at creation, so that the object can be destroyed
    // even after its class was unregistered.
    ObjectDestroyFunction destroy_ = nullptr;
    // The factory that made the object. A plug-in's objects run a copy of
    // this class's code inside the plug-in, where no factory is installed;
    // the last release still has to reach the engine's factory.
    l3ObjectFactory* factory_ = nullptr;
};

// Drops one reference when the installed factory still lists the object as
// live; a pointer to a destroyed object is ignored.
void l3Kernel_ReleaseObject(l3Object* object);

// The reference policy of AutoRef.
struct l3ObjectPolicy {
    static void retain(l3Object* object) { object->retain(); }
    static void release(l3Object* object) { l3Kernel_ReleaseObject(object); }
};

}  // namespace vexel::kernel

namespace vexel::utils {

// Strong reference to an engine object; null allowed. Construction and
// assignment from another class cast at run time and hold null when the
// object is not a T.
template <class T, class Policy = kernel::l3ObjectPolicy>
class AutoRef {
public:
    AutoRef() = default;
    AutoRef(std::nullptr_t) {}
    AutoRef(T* object) : object_(object) {
        if (object_) Policy::retain(object_);
    }
    template <class U, std::enable_if_t<!std::is_same_v<U, T>, int> = 0>
    AutoRef(U* object) : object_(object ? dynamic_cast<T*>(object) : nullptr) {
        if (object_) Policy::retain(object_);
    }
    AutoRef(const AutoRef& other) : AutoRef(other.object_) {}
    template <class U, std::enable_if_t<!std::is_same_v<U, T>, int> = 0>
    AutoRef(const AutoRef<U, Policy>& other) : AutoRef(other.get()) {}
    AutoRef(AutoRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    ~AutoRef() {
        if (object_) Policy::release(object_);
    }

    void reset(T* object = nullptr) {
        if (object == object_) return;
        T* old = object_;
        object_ = object;
        if (old) Policy::release(old);
        if (object_) Policy::retain(object_);
    }

    // Retains the new object before releasing the old one, so assigning a
    // reference to itself (or to another holder of the same object) is safe.
    AutoRef& operator=(const AutoRef& other) {
        assign(other.object_);
        return *this;
    }
    template <class U, std::enable_if_t<!std::is_same_v<U, T>, int> = 0>
    AutoRef& operator=(const AutoRef<U, Policy>& other) {
        assign(other.get() ? dynamic_cast<T*>(other.get()) : nullptr);
        return *this;
    }
    AutoRef& operator=(AutoRef&& other) noexcept {
        if (this != &other) {
            T* old = object_;
            object_ = other.object_;
            other.object_ = nullptr;
            if (old) Policy::release(old);
        }
        return *this;
    }
    AutoRef& operator=(std::nullptr_t) {
        reset(nullptr);
        return *this;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    bool isNull() const { return object_ == nullptr; }

private:
    void assign(T* object) {
        if (object) Policy::retain(object);
        T* old = object_;
        object_ = object;
        if (old) Policy::release(old);
    }

    T* object_ = nullptr;
};

template <class T, class U, class P>
bool operator==(const AutoRef<T, P>& a, const AutoRef<U, P>& b) {
    return dynamic_cast<const void*>(a.get()) == dynamic_cast<const void*>(b.get());
}

}  // namespace vexel::utils
