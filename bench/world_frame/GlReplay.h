#pragma once
// The OpenGL calls of one frame, recorded as the device makes them and
// replayed later by a plain loop: the bare driver work of that frame with
// none of the engine's around it.
//
// Every entry point the device takes from the context (the core table and
// the extensions it uses per draw) is handed out wrapped: the wrapper counts
// draw calls, records the call with its arguments while a recording runs,
// and calls the driver. Inputs the caller may overwrite after the call
// (matrices, light and fog vectors, buffer uploads, mapped buffer contents)
// are copied into the recording; results (glGet*) are written into scratch
// memory on replay.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace world_bench {

struct GlRecording {
    std::vector<std::function<void()>> calls;
    uint64_t draws = 0;
    // Array pointers and index lists given in client memory rather than in a
    // buffer object: a replay reads them where they were, so they must not
    // move between recording and replay.
    uint64_t clientPointers = 0;
    // Uploads of texture images during the frame (replayed from where the
    // caller had them; 0 in a warm frame).
    uint64_t textureUploads = 0;
    std::vector<std::shared_ptr<void>> keep;  // copied inputs the calls point into
};

// Draw calls made through the wrappers since the program started.
uint64_t glDrawCalls();

void startGlRecording();
GlRecording stopGlRecording();

// Replays every call once, in order.
inline void replay(const GlRecording& recording) {
    for (const auto& call : recording.calls) call();
}

}  // namespace world_bench
