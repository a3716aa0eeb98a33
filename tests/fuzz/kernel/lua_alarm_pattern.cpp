// Alarm patterns and luaBuffer reads from outside bytes: any text
// parses, any parsed spec compares against any clock step, and no typed read
// or text read leaves the buffer.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/bindings/LuaBuffer.h"
#include "kernel/bindings/ScriptEventMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const vexel::kernel::AlarmSpec spec = vexel::kernel::AlarmSpec::parse(text.c_str());

    platform::CalendarTime prev;
    platform::CalendarTime now;
    if (size >= 4) {
        prev.minute = data[0] % 60;
        prev.second = data[1] % 60;
        now.minute = data[2] % 60;
        now.second = data[3] % 60;
    }
    (void)spec.matches(prev, now);

    // The same bytes as a received message, read at offsets taken from it.
    vexel::kernel::luaBuffer view(data, static_cast<uint32_t>(size));
    for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
        const uint32_t offset = static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8;
        uint8_t bytes[8];
        (void)view.GetBytes(offset, bytes, 1 + data[i + 2] % 8);
        std::string out;
        (void)view.GetString(offset, out);
        vexel::kernel::rvMPID id;
        (void)view.GetMPID(offset, id);
    }
    view.Detach();
    return 0;
}
