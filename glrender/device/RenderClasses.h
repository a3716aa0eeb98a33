#pragma once
// The render layer's classes as the object factory knows them: one row per
// class, in the order RegisterRenderClasses registers them. Abstract rows
// have a create function that returns null, so derived objects can still be
// destroyed through them and scripts see their names.
#include <cstddef>

#include "kernel/objects/Object.h"
#include "kernel/objects/ObjectFactory.h"

namespace vexel::glrender {

struct RenderClassRow {
    const char* name;
    kernel::ObjectCreateFunction create;
    kernel::ObjectDestroyFunction destroy;
    // The script interface of l3Resource rather than that of l3Object; no
    // class of the layer adds script commands of its own.
    bool resourceInterface;
};

// The rows, in registration order; count receives their number.
const RenderClassRow* RenderClassTable(size_t& count);

}  // namespace vexel::glrender
