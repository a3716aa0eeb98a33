#pragma once
// Media playback: one pipeline per music track or video, over GStreamer
// (back end in gst/). Files are decoded by content, not by extension.
// A pipeline belongs to the thread that opened it (the music thread or the
// main thread); only frame reads may come from elsewhere.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::media {

// Event codes a pipeline reports, with the Win32 media numbers.
constexpr int32_t kEventComplete = 1;    // the stream played to its end
constexpr int32_t kEventErrorAbort = 3;  // decoding or output failed; playback stopped
// Results of nextEvent: an event was taken / none is pending.
constexpr int32_t kResultOk = 0;
constexpr int32_t kResultNoEvent = static_cast<int32_t>(0x80004004u);

// Gain of a volume in hundredths of a decibel: 0 is full volume, -2000 is a
// tenth of the amplitude (10^(v/2000)); values above 0 count as 0.
double volumeToGain(int32_t hundredthsDb);

// The newest decoded picture of a video, RGBA rows from the top, no padding.
struct VideoFrame {
    int32_t width = 0;
    int32_t height = 0;
    uint64_t serial = 0;  // grows with every new frame; 0: none yet
    std::vector<uint8_t> rgba;
};

enum class Kind { Audio, Video };

struct OpenOptions {
    Kind kind = Kind::Audio;
    // False decodes as fast as it can instead of at the stream's pace (for
    // measurements; playback keeps the clock).
    bool clockSync = true;
};

class Pipeline {
public:
    virtual ~Pipeline() = default;
    // Plays from the current position; false when the pipeline refused.
    virtual bool run() = 0;
    virtual bool pause() = 0;
    // Stops; a later run starts again from the beginning.
    virtual bool stop() = 0;
    // Back to position 0 (any state).
    virtual bool seekToStart() = 0;
    virtual void setVolume(int32_t hundredthsDb) = 0;
    // Takes the oldest pending event without waiting: kResultOk with its code,
    // or kResultNoEvent.
    virtual int32_t nextEvent(int32_t* code) = 0;
    // Copies the newest frame into frame when it is newer than frame.serial
    // (the buffer is reused); false otherwise. Video pipelines only; any thread.
    virtual bool takeFrame(VideoFrame& frame) = 0;
};

// Whether playback can work at all in this process (the back end started).
bool isAvailable();

// Opens the host file ("\" or "/", any letter case) and prepares it so that
// run starts at once. Null, with one log line, when the file is missing or
// nothing in it can be decoded. Without an audio output the sound goes to a
// clock-synchronised null output, so tracks still end on time.
std::unique_ptr<Pipeline> openPipeline(const std::string& hostPath, const OpenOptions& options);

// --- test hooks ---------------------------------------------------------------

// What openPipeline hands the call to; the real back end when none is set.
class Backend {
public:
    virtual ~Backend() = default;
    virtual std::unique_ptr<Pipeline> open(const std::string& hostPath, const OpenOptions& options) = 0;
    virtual bool available() { return true; }
};
// Installs a back end for tests (null: the real one again). Set it while no
// pipeline is being opened.
void setBackendForTesting(Backend* backend);

// Tests only: the real back end's audio goes, volume applied, into a sink
// that hands every block of interleaved 16-bit samples to the callback (on a
// streaming thread), at the stream's pace. Null restores the normal output.
using AudioTap = void (*)(const int16_t* samples, size_t count, int32_t channels, void* context);
void setAudioTapForTesting(AudioTap tap, void* context);

}  // namespace platform::media
