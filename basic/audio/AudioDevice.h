#pragma once
// IAudioDevice: the engine's positional-sound device. One listener, buffers
// of sampled sound and sources that play a buffer at a place in the world.
// Buffer and source handles are plain integers owned by the device; -1 means
// none. Positions are in the scene's world units. Main thread only: the
// device does no locking of its own.
#include <cstdint>

#include "kernel/objects/Object.h"

namespace vexel::basic {

class IAudioDevice : public kernel::l3Object {
public:
    ~IAudioDevice() override = default;

    // Opens the named output device; true when it is ready to play.
    virtual bool initialize(const char* deviceName) = 0;
    virtual void shutdown() = 0;

    virtual bool setListenerPos(float x, float y, float z) = 0;
    virtual bool setListenerSpeed(float x, float y, float z) = 0;
    // Facing direction, then the up vector.
    virtual bool setListenerDir(float atX, float atY, float atZ, float upX, float upY, float upZ) = 0;
    virtual bool setListenerGain(float gain) = 0;

    virtual bool isBuffer(int32_t buffer) = 0;
    // Format code of aud_io.h (0 mono 8-bit ... 3 stereo 16-bit); the device
    // copies the samples. The handle, or -1.
    virtual int32_t createBuffer(int32_t format, const void* data, uint32_t size, int32_t frequency) = 0;
    // 0, or the back end's error code.
    virtual int32_t deleteBuffer(int32_t buffer) = 0;

    virtual bool isSource(int32_t source) = 0;
    virtual int32_t createSource() = 0;
    virtual int32_t deleteSource(int32_t source) = 0;

    virtual bool setSourceBuffer(int32_t source, int32_t buffer) = 0;
    virtual bool setSourcePosRelated(int32_t source, bool relative) = 0;
    virtual bool setSourcePos(int32_t source, float x, float y, float z) = 0;
    virtual bool setSourceDir(int32_t source, float x, float y, float z) = 0;
    virtual bool setSourceSpeed(int32_t source, float x, float y, float z) = 0;
    virtual bool setSourcePitch(int32_t source, float pitch) = 0;
    virtual bool setSourceRolloffFactor(int32_t source, float factor) = 0;
    virtual bool setSourceGain(int32_t source, float gain) = 0;
    virtual bool setSourceMinGain(int32_t source, float gain) = 0;
    virtual bool setSourceMaxGain(int32_t source, float gain) = 0;
    // Any non-zero value loops.
    virtual bool setSourceLoop(int32_t source, int32_t loop) = 0;
    virtual bool setSourceRefrenceDistance(int32_t source, float distance) = 0;
    virtual bool setSourceMaxDistance(int32_t source, float distance) = 0;
    // Angles in degrees.
    virtual bool setSourceConeInnerAngle(int32_t source, float degrees) = 0;
    virtual bool setSourceConeOuterAngle(int32_t source, float degrees) = 0;
    virtual bool setSourceConeOuterGain(int32_t source, float gain) = 0;
    virtual bool isSourcePlaying(int32_t source) = 0;
    virtual bool play(int32_t source) = 0;
    virtual bool pause(int32_t source) = 0;
    virtual bool stop(int32_t source) = 0;

    static const char* scriptClassName() { return "IAudioDevice"; }
};

}  // namespace vexel::basic
