#pragma once
// A persistent attribute whose declared default differs from the value a
// new node is constructed with. The scene writer leaves out values equal to
// an attribute's default, so such a value would come back as the
// constructed one after a reload; this accessor is written whatever its
// value. Its default is still the declared one.
#include "kernel/objects/ScriptInterface.h"

namespace vexel::engine {

template <class C, class Get, class Set = Get>
class AlwaysSavedAttribAccessor : public kernel::PersistentAttribAccessor<C, Get, Set> {
public:
    using kernel::PersistentAttribAccessor<C, Get, Set>::PersistentAttribAccessor;
    bool isWrittenAlways() const override { return true; }
};

}  // namespace vexel::engine
