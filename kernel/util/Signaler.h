#pragma once
// Signaler: a hub of named handlers. An object with events to report keeps
// one handler per event name; whoever wants an event installs a handler under
// its name. Used on one thread (the window's); emit calls the handler on the
// caller's thread without a lock.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace vexel::kernel {

class Signaler {
public:
    // (sender, the event's argument, the context and value given at connect)
    using Callback = int32_t (*)(Signaler* sender, void* argument, void* context, uint32_t value);

    // A name's handler; an empty record has no callback.
    struct Handler {
        Callback callback = nullptr;
        void* context = nullptr;
        uint32_t value = 0;
    };

    Signaler() = default;
    Signaler(const Signaler&) = default;
    Signaler& operator=(const Signaler&) = default;
    // Handlers are not told.
    virtual ~Signaler();

    // Returns the name's current handler (empty when none). With a callback,
    // the name's handler is replaced; with a null callback nothing changes.
    // A null name changes nothing and returns an empty record.
    Handler connect(const char* name, Callback callback, void* context, uint32_t value);
    // Removes the name's handler; a null name or an unknown one is ignored.
    void disconnect(const char* name);
    // Calls the name's handler with (this, argument, context, value) and
    // returns its result; 1 when the name has no handler. The handler may
    // connect or disconnect names, its own included.
    int32_t emit(const char* name, void* argument);

private:
    // Names compare byte for byte.
    std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace vexel::kernel
