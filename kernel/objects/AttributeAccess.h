#pragma once
// Attribute access by name through a class's script interface, with a Value
// carrying the attribute's value. Each call leaves the argument stack as it
// found it. Classes are looked up through the installed object factory.
#include "kernel/objects/ScriptInterface.h"
#include "kernel/objects/Value.h"

namespace vexel::kernel {

// The accessor of the object's class for that name, or null.
AttribAccessorBase* findObjectAttribute(l3Object* object, const char* attributeName);

// Gives the value the attribute's type and reads the attribute into it.
bool l3Kernel_GetObjectAttribute(l3Object* object, const char* attributeName, Value& value);
// Sets the attribute from the value; false when the value does not hold
// the accessor's type code (nothing is converted) or the code is not 2..21.
// A read-only accessor ignores the call.
bool l3Kernel_SetAttribute(l3Object* object, AttribAccessorBase* accessor, Value& value);
bool l3Kernel_SetObjectAttribute(l3Object* object, const char* attributeName, Value& value);
// Gives the value the accessor's type and its default; false without one.
bool l3Kernel_GetAttributeDefault(AttribAccessorBase* accessor, Value& value);
bool l3Kernel_GetClassAttributeDefault(const char* className, const char* attributeName, Value& value);

}  // namespace vexel::kernel
