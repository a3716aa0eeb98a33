#pragma once
// A persistent attribute that records a default for editors and scripts
// but is written to scene files whatever its value. For nodes whose
// constructor starts from other values than the recorded defaults: a value
// left out because it equals the recorded default would reload as the
// constructor's value instead.
#include "kernel/ScriptInterface.h"

namespace vexel::engine {

template <class C, class Get, class Set = Get>
class AlwaysSavedAttribAccessor : public kernel::PersistentAttribAccessor<C, Get, Set> {
public:
    using kernel::PersistentAttribAccessor<C, Get, Set>::PersistentAttribAccessor;
    // Saving leaves out only values equal to a default it knows of.
    bool hasDefault() const override { return false; }
};

}  // namespace vexel::engine
