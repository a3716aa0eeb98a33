/*
 * Reads, sets and fetches defaults of attributes by pushing the address of a Value's storage on
 * the argument stack and letting the accessor work through it. Calls by name first resolve the
 * accessor from the object's class name through the installed factory. The checks come before the
 * pushes, so a refused call leaves the stack untouched.
 */
#include "kernel/objects/AttributeAccess.h"

#include "kernel/objects/ObjectFactory.h"

namespace vexel::kernel {

namespace {

AttribAccessorBase* classAttribute(const char* className, const char* attributeName) {
    l3ObjectFactory* factory = l3ObjectFactory::installed();
    if (!factory || !className || !attributeName) return nullptr;
    return factory->getAttribute(className, attributeName);
}

}  // namespace

AttribAccessorBase* findObjectAttribute(l3Object* object, const char* attributeName) {
    return object ? classAttribute(object->getClassName(), attributeName) : nullptr;
}

bool l3Kernel_GetObjectAttribute(l3Object* object, const char* attributeName, Value& value) {
    AttribAccessorBase* accessor = findObjectAttribute(object, attributeName);
    if (!accessor || !isValueCode(accessor->getType())) return false;
    // Retyping comes before the push, so the address handed over belongs to a value of the
    // accessor's type.
    value.setType(accessor->getType());
    expStackPush(value.stackAddress());
    accessor->get(object);
    expStackPop(1);
    return true;
}

bool l3Kernel_SetAttribute(l3Object* object, AttribAccessorBase* accessor, Value& value) {
    if (!object || !accessor || !isValueCode(accessor->getType())) return false;
    // The accessor reads the value as its own type: anything else is refused.
    if (value.getType() != accessor->getType()) return false;
    expStackPush(value.stackAddress());
    // Moves the value to depth 1, where a native call has its first parameter; the null takes the
    // result slot's place at depth 0.
    expStackPush(nullptr);
    accessor->set(object);
    expStackPop(2);
    return true;
}

bool l3Kernel_SetObjectAttribute(l3Object* object, const char* attributeName, Value& value) {
    AttribAccessorBase* accessor = findObjectAttribute(object, attributeName);
    if (!accessor || accessor->getType() != value.getType()) return false;
    return l3Kernel_SetAttribute(object, accessor, value);
}

bool l3Kernel_GetAttributeDefault(AttribAccessorBase* accessor, Value& value) {
    if (!accessor || !isValueCode(accessor->getType())) return false;
    value.setType(accessor->getType());
    expStackPush(value.stackAddress());
    // When this is false, the caller's value has still been switched to the accessor's type.
    const bool has = accessor->getDefault();
    expStackPop(1);
    return has;
}

bool l3Kernel_GetClassAttributeDefault(const char* className, const char* attributeName, Value& value) {
    return l3Kernel_GetAttributeDefault(classAttribute(className, attributeName), value);
}

}  // namespace vexel::kernel
