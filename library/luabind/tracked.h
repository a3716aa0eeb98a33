// Native objects whose end Lua can see.
//
// Lua refers to native objects by address (pointers and references handed
// to scripts belong to native code). A script may keep such a reference in a
// global after native code has deleted the object; a later call through it
// would then run on freed memory. A class that derives from `tracked` gives
// every reference Lua holds a weak view of its lifetime: once the object is
// destroyed, the reference no longer converts to the native type, so a call
// through it is a Lua error ("No matching overload found ... passed:
// (released Skin2, ...)") instead of a call on freed memory. Objects inside a
// tracked object (its data members, arrays and their members) handed out
// through it share its lifetime view.
#pragma once

#include <memory>

namespace luabind {

class tracked {
public:
    tracked() = default;
    // A copy is another object with a lifetime of its own.
    tracked(const tracked&) noexcept {}
    tracked& operator=(const tracked&) noexcept { return *this; }
    ~tracked() = default;

    // Expires when this object is destroyed. Made on first use, which is on
    // the thread that runs Lua.
    std::weak_ptr<void> lua_lifetime() const {
        if (!alive_) alive_ = std::make_shared<char>(0);
        return alive_;
    }

private:
    mutable std::shared_ptr<char> alive_;
};

}  // namespace luabind
