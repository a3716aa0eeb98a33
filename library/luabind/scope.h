// Registration lists: `module(L)[ ... ]` runs a list of class and function
// registrations, in order, into the global table or a namespace table.
#pragma once

#include "library/luabind/core.h"

#include <memory>
#include <string>
#include <vector>

namespace luabind {

namespace detail {

struct registration {
    virtual ~registration() = default;
    // Registers into the table at absolute stack index `target`.
    virtual void register_into(lua_State* L, int target) const = 0;
};

}  // namespace detail

// An ordered list of registrations; `a, b` appends b's entries to a.
class scope {
public:
    scope() = default;
    explicit scope(std::shared_ptr<const detail::registration> reg) { regs_.push_back(std::move(reg)); }
    scope& operator,(const scope& other) {
        regs_.insert(regs_.end(), other.regs_.begin(), other.regs_.end());
        return *this;
    }
    void register_into(lua_State* L, int target) const;

protected:
    std::vector<std::shared_ptr<const detail::registration>> regs_;
};

// `namespace_("name")[ ... ]`: registers into the table `name` of the
// enclosing table, creating it when it is not a table yet.
class namespace_ : public scope {
public:
    explicit namespace_(const char* name);
    namespace_& operator[](const scope& inner);

private:
    struct registration;
    std::shared_ptr<registration> reg_;
};

class module_ {
public:
    module_(lua_State* L, const char* name) : L_(L), name_(name ? name : "") {}
    // Runs the registrations now. Failures throw `error`; registrations made
    // before the failing one stay.
    void operator[](const scope& s) const;

private:
    lua_State* L_;
    std::string name_;
};

// `module(L)` registers globals; `module(L, "ns")` into the global table "ns".
inline module_ module(lua_State* L, const char* name = nullptr) { return module_(L, name); }

namespace detail {
// The table `name` inside the table at `parent`, created when missing; pushed.
void push_subtable(lua_State* L, int parent, const char* name);
}  // namespace detail

}  // namespace luabind
