// RIFF WAVE files from the game's data: the whole input is one file, read
// from an in-memory stream as a sound resource would.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "basic/audio/aud_io.h"
#include "kernel/util/StreamBuffer.h"
#include "platform/DebugOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size > 0xFFFFFFFFu) return 0;
    // A copy of exactly the input, so that reading past it is caught.
    std::vector<char> bytes(data, data + size);
    vexel::kernel::StreamBuffer stream;
    stream.data = bytes.data();
    stream.size = static_cast<uint32_t>(size);
    int32_t format = 0, frequency = 0;
    uint32_t samples = 0;
    void* block = nullptr;
    if (vexel::basic::LoadWAV(&stream, &format, &block, &samples, &frequency) && block != nullptr) {
        // The samples came from the file and are followed by 31 zero bytes.
        if (samples > size || format < 0 || format > 3) std::abort();
        const uint8_t* tail = static_cast<const uint8_t*>(block) + samples;
        for (int i = 0; i < 31; ++i)
            if (tail[i] != 0) std::abort();
    }
    if (stream.position > stream.size) std::abort();
    std::free(block);
    return 0;
}
