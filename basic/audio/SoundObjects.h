#pragma once
// The sound resource and the sound source through which every sound of the
// client is played. Both are engine objects made by class name ("sndBuffer",
// "sndSource") and reach the audio device through audManager. Main thread
// only, except the file read of a sndBuffer, which may run on the
// stream-loading thread.
//
// Without an audio device every operation here is a silent no-op answering
// false, so the game runs without sound when no device could be opened.
#include <cstdint>

#include "kernel/objects/Object.h"
#include "kernel/server/Resource.h"

namespace vexel::engine {

// One decoded WAV file held as a device buffer. The read step is the
// resource's own (the file's bytes, possibly in the background); the finish
// step decodes and uploads on the main thread.
class sndBuffer : public kernel::l3Resource {
public:
    sndBuffer() = default;
    // Deletes the device buffer through the object named "$AudioDevice".
    ~sndBuffer() override;

    bool finish() override { return ReadFromFile(); }
    // Decodes the stream's WAV bytes into a new device buffer and closes the
    // stream. False without a device, without a stream, for an unreadable
    // file or when the device refuses the samples.
    bool ReadFromFile();

    // The device buffer, -1 when none.
    int32_t getBufferHandle() const { return bufferHandle_; }
    // As the WAV reader gave them: sample format code, bytes, Hz.
    int32_t getFormat() const { return format_; }
    uint32_t getSize() const { return size_; }
    int32_t getFrequency() const { return frequency_; }

    static const char* scriptClassName() { return "sndBuffer"; }

private:
    int32_t bufferHandle_ = -1;
    int32_t format_ = 0;
    uint32_t size_ = 0;
    int32_t frequency_ = 0;
};

// One device source playing a bound sndBuffer, with its own gain, pitch,
// distances, cone and looping. The device source is made on demand (by
// bindBuffer or createSource) and deleted with the object.
class sndSource : public kernel::l3Object {
public:
    sndSource() = default;
    // releaseSource, then the buffer reference goes.
    ~sndSource() override;

    // Forwarders to the device: false without a device or a device source,
    // else the device's answer.
    bool setPosRelative(bool relative);
    bool setPosition(float x, float y, float z);
    bool setDirection(float x, float y, float z);
    bool setVelocity(float x, float y, float z);
    bool setPitch(float pitch);
    bool setRolloffFactor(float factor);
    // Stores the gain first, whatever the source.
    bool setGain(float gain);
    // Sets the device gain without storing it: a volume factor applied to
    // the stored gain (for example getGain() times a group's volume).
    bool setDeviceGain(float gain);
    bool setMinGain(float gain);
    bool setMaxGain(float gain);
    // Turns random replay off first.
    bool setLoop(bool loop);
    bool setReferenceDistance(float distance);
    bool setMaxDistance(float distance);
    bool setConeInnerAngle(float degrees);
    bool setConeOuterAngle(float degrees);
    bool setConeOuterGain(float gain);
    bool play();
    bool pause();
    bool stop();
    bool isPlaying();

    float getGain() const { return gain_; }
    // Asks the device for a new source (the old one, if any, is deleted);
    // true when the handle names a source.
    bool createSource();
    // Binds a loaded buffer, making the device source when there is none.
    bool bindBuffer(utils::AutoRef<sndBuffer> buffer);
    // Deletes the device source through the object named "$AudioDevice".
    void releaseSource();

    // Replays the sound after a random interval in [minimum, maximum],
    // in the unit of update's elapsed time; a minimum below 0.0001 is off.
    void setRandomPlay(float minimum, float maximum);
    void update(float elapsed);

    int32_t getSourceHandle() const { return sourceHandle_; }
    sndBuffer* getBuffer() const { return buffer_.get(); }
    float getCountdown() const { return countdown_; }

    static const char* scriptClassName() { return "sndSource"; }

private:
    void drawCountdown();

    utils::AutoRef<sndBuffer> buffer_;
    int32_t sourceHandle_ = -1;
    float gain_ = 1.0f;
    float randomMin_ = 0.0f;
    float randomMax_ = 0.0f;
    float countdown_ = 0.0f;
};

}  // namespace vexel::engine
