#pragma once
// The WAV reader: RIFF WAVE bytes in memory to one block of PCM samples that
// an audio device buffer takes as it is.
#include <cstdint>

namespace vexel::kernel {
struct StreamBuffer;
}

namespace vexel::basic {

// Sample format codes shared with IAudioDevice::createBuffer.
enum : int32_t {
    kSampleMono8 = 0,
    kSampleMono16 = 1,
    kSampleStereo8 = 2,
    kSampleStereo16 = 3,
};

// Reads the sound from the buffer's position on. On success: *format is a
// sample format code, *data a block from malloc (the caller frees it) of
// *size sample bytes followed by 31 zero bytes, *frequency in Hz. A file
// without a usable PCM "data" chunk (none, one before "fmt ", or a compressed
// format) still succeeds with *data null and *size 0, and logs why.
// False, with one log line, for a null argument and for a file whose chunks
// do not fit in the buffer or whose PCM layout no device format can play;
// *data is null then. The "smpl" chunk (loop points) is read past and unused.
bool LoadWAV(kernel::StreamBuffer* stream, int32_t* format, void** data, uint32_t* size, int32_t* frequency);

}  // namespace vexel::basic
