/*
 * Keeps at most one handler per name in a map that connect writes, disconnect erases from and emit
 * reads. Null names are turned away first, because a string_view cannot be built from null.
 */
#include "kernel/util/Signaler.h"

namespace vexel::kernel {

Signaler::~Signaler() = default;

Signaler::Handler Signaler::connect(const char* name, Callback callback, void* context, uint32_t value) {
    if (name == nullptr) return Handler{};
    auto found = handlers_.find(std::string_view(name));
    if (found == handlers_.end()) {
        // A null callback is never stored, which lets emit call what it finds without a check.
        if (callback != nullptr) handlers_.emplace(name, Handler{callback, context, value});
        return Handler{};
    }
    // Copied before the overwrite, since found->second is the map's own record.
    const Handler previous = found->second;
    if (callback != nullptr) found->second = Handler{callback, context, value};
    return previous;
}

void Signaler::disconnect(const char* name) {
    if (name == nullptr) return;
    auto found = handlers_.find(std::string_view(name));
    if (found != handlers_.end()) handlers_.erase(found);
}

int32_t Signaler::emit(const char* name, void* argument) {
    if (name == nullptr) return 1;
    auto found = handlers_.find(std::string_view(name));
    if (found == handlers_.end()) return 1;
    // A copy: the handler may replace or remove its own record.
    const Handler handler = found->second;
    return handler.callback(this, argument, handler.context, handler.value);
}

}  // namespace vexel::kernel
