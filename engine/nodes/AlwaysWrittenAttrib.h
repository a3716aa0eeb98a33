#pragma once
// The attribute entry of node attributes whose class constructs them with
// another value than the default they declare.
#include "kernel/ScriptInterface.h"

namespace vexel::engine {

// A persistent attribute that keeps its declared default for editors and
// scripts but is written to scene files whatever its value: the class
// constructs it with another value, and a value left out because it equals
// the declared default would reload as the constructed one.
template <class C, class Get, class Set = Get>
class AlwaysWrittenAttrib : public kernel::PersistentAttribAccessor<C, Get, Set> {
public:
    using kernel::PersistentAttribAccessor<C, Get, Set>::PersistentAttribAccessor;
    // Saving leaves out only values equal to a default it knows of.
    bool hasDefault() const override { return false; }
};

}  // namespace vexel::engine
