#pragma once
// AudioDevice_al: IAudioDevice over OpenAL 1.1. One device and one context,
// made current on initialize. Distance attenuation is the library's
// inverse-distance-clamped model; each source's reference distance, maximum
// distance and rolloff factor are its parameters.
//
// "Succeeds" below means the library's error state read right after the call
// is "no error"; reading it also clears it.
#include <AL/alc.h>

#include "basic/audio/AudioDevice.h"

namespace vexel::basic {

class AudioDevice_al : public IAudioDevice {
public:
    AudioDevice_al() = default;
    // Calls shutdown.
    ~AudioDevice_al() override;

    // Opens the device of that name ("DirectSound3D", the one name older
    // clients ask for, and a null name open the system's default device),
    // creates a context with no attributes and makes it current. A second
    // call closes the first device and keeps only the new one.
    bool initialize(const char* deviceName) override;
    // Releases the context and closes the device. Buffers and sources are
    // not deleted first: their owners do that.
    void shutdown() override;

    bool setListenerPos(float x, float y, float z) override;
    bool setListenerSpeed(float x, float y, float z) override;
    bool setListenerDir(float atX, float atY, float atZ, float upX, float upY, float upZ) override;
    bool setListenerGain(float gain) override;

    bool isBuffer(int32_t buffer) override;
    int32_t createBuffer(int32_t format, const void* data, uint32_t size, int32_t frequency) override;
    int32_t deleteBuffer(int32_t buffer) override;

    bool isSource(int32_t source) override;
    int32_t createSource() override;
    int32_t deleteSource(int32_t source) override;

    bool setSourceBuffer(int32_t source, int32_t buffer) override;
    bool setSourcePosRelated(int32_t source, bool relative) override;
    // True for any valid source, whatever the library says of the values.
    bool setSourcePos(int32_t source, float x, float y, float z) override;
    bool setSourceDir(int32_t source, float x, float y, float z) override;
    bool setSourceSpeed(int32_t source, float x, float y, float z) override;
    bool setSourcePitch(int32_t source, float pitch) override;
    bool setSourceRolloffFactor(int32_t source, float factor) override;
    bool setSourceGain(int32_t source, float gain) override;
    bool setSourceMinGain(int32_t source, float gain) override;
    bool setSourceMaxGain(int32_t source, float gain) override;
    bool setSourceLoop(int32_t source, int32_t loop) override;
    bool setSourceRefrenceDistance(int32_t source, float distance) override;
    bool setSourceMaxDistance(int32_t source, float distance) override;
    bool setSourceConeInnerAngle(int32_t source, float degrees) override;
    bool setSourceConeOuterAngle(int32_t source, float degrees) override;
    bool setSourceConeOuterGain(int32_t source, float gain) override;
    bool isSourcePlaying(int32_t source) override;
    bool play(int32_t source) override;
    bool pause(int32_t source) override;
    bool stop(int32_t source) override;

    // The open library device, null while closed.
    ALCdevice* getALDevice() const { return device_; }

    static const char* scriptClassName() { return "AudioDevice_al"; }

protected:
    // How a device is opened and which attributes its context gets; a
    // loopback device for tests replaces both.
    virtual ALCdevice* openDevice(const char* deviceName);
    virtual const ALCint* contextAttributes();

private:
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
};

}  // namespace vexel::basic
