#pragma once
// A new engine object of a class, held as T (objects start without a
// reference; the returned one holds the only one). Null when the class is
// unknown or its object is not a T, which is then let go.
#include "kernel/objects/Object.h"
#include "kernel/server/KernelApi.h"

template <class T>
vexel::utils::AutoRef<T> createAs(const char* className) {
    vexel::kernel::l3Object* object = vexel::kernel::l3Kernel_CreateObject(className, nullptr);
    vexel::utils::AutoRef<T> typed(object);
    if (object != nullptr && !typed) {
        object->retain();
        object->release();
    }
    return typed;
}
