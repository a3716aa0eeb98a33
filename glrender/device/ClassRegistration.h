#pragma once
// The create and destroy functions a render class registers with the object
// factory: a new object of the class, and a delete through a cast to it.
#include "kernel/objects/Object.h"

namespace vexel::glrender {

template <class T>
kernel::l3Object* CreateRenderObject() {
    return new T();
}

template <class T>
void DestroyRenderObject(kernel::l3Object* object) {
    delete dynamic_cast<T*>(object);
}

}  // namespace vexel::glrender
