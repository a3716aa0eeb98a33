#pragma once
// Script attributes of an object set and read by name, numbers read back
// as doubles (-12345 for a value that is neither an integer nor a float).
#include <gtest/gtest.h>

#include "kernel/objects/AttributeAccess.h"

namespace ferro::test {

inline void setAttribute(vexel::kernel::l3Object* object, const char* name, vexel::kernel::Value value) {
    ASSERT_TRUE(vexel::kernel::l3Kernel_SetObjectAttribute(object, name, value)) << name;
}

inline double numberAttribute(vexel::kernel::l3Object* object, const char* name) {
    vexel::kernel::Value value;
    EXPECT_TRUE(vexel::kernel::l3Kernel_GetObjectAttribute(object, name, value)) << name;
    if (const int32_t* i = value.get<int32_t>()) return *i;
    if (const float* f = value.get<float>()) return *f;
    return -12345;
}

}  // namespace ferro::test
