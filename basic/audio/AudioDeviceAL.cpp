/*
 * Drives OpenAL for the sound layer. initialize opens a device, creates a context and makes it
 * current; the al calls further down act on that current context, so they need it to have
 * succeeded. Plain integer handles are OpenAL names with the sign used for "none", and source
 * operations check the handle before they touch the library. Errors travel through OpenAL's single
 * error state, which is read after an operation to form its answer and cleared where a stale value
 * could mislead a later check.
 */
#include "basic/audio/AudioDeviceAL.h"

#include <AL/al.h>

#include <cstring>

#include "basic/audio/aud_io.h"
#include "kernel/runtime/Log.h"

namespace vexel::basic {

namespace {

// Reads and clears the error state; true when it held no error.
bool noError() { return alGetError() == AL_NO_ERROR; }

// Casting -1 gives 4294967295, so callers that must refuse a negative handle test its sign before
// converting it.
ALuint id(int32_t handle) { return static_cast<ALuint>(handle); }

// A handle that names no source: the error state is cleared (the test may
// have set it) and the operation's message is logged.
bool validSource(int32_t source, const char* operation) {
    // The sign test short-circuits, so a handle of -1 never reaches the library. On success the
    // error state is not touched.
    if (source >= 0 && alIsSource(id(source)) == AL_TRUE) return true;
    alGetError();
    kernel::logInfo("l3Error[AudioDevice_al::%s]: Invalid params.\r\n", operation);
    return false;
}

}  // namespace

// Inside a destructor the call resolves to this class's own shutdown, whatever a derived class
// overrides.
AudioDevice_al::~AudioDevice_al() { shutdown(); }

ALCdevice* AudioDevice_al::openDevice(const char* deviceName) {
    // DirectSound3D names a Windows back end; elsewhere the same request
    // means the system's default output.
    if (deviceName != nullptr && std::strcmp(deviceName, "DirectSound3D") == 0) deviceName = nullptr;
    return alcOpenDevice(deviceName);
}

const ALCint* AudioDevice_al::contextAttributes() { return nullptr; }

// Works on local device and context pointers and stores them in the members at the very end. Since
// shutdown has already emptied the members, each failing path leaves the object closed, with both
// pointers null.
bool AudioDevice_al::initialize(const char* deviceName) {
    shutdown();
    ALCdevice* device = openDevice(deviceName);
    if (device == nullptr) {
        kernel::logInfo("l3Error[AudioDevice_al::initialize]: Cannot open device '%s'.\r\n",
                        deviceName ? deviceName : "(default)");
        return false;
    }
    // The library's own name for what was opened, which tells the log which output a null request
    // ended up on.
    const ALCchar* specifier = alcGetString(device, ALC_DEVICE_SPECIFIER);
    kernel::logInfo("l3Info[AudioDevice_al::initialize]: Using device '%s'.\r\n", specifier ? specifier : "");
    ALCcontext* context = alcCreateContext(device, contextAttributes());
    // The context must be current before any al call, including the distance model below. The
    // device's error is read after this step, so one test covers both creating the context and
    // making it current.
    if (context != nullptr) alcMakeContextCurrent(context);
    if (context == nullptr || alcGetError(device) != ALC_NO_ERROR) {
        kernel::logInfo("l3Error[AudioDevice_al::initialize]: Cannot create a context on '%s'.\r\n",
                        specifier ? specifier : "");
        if (context != nullptr) {
            // OpenAL refuses to destroy a context that is current, so it is detached first. The
            // test matters because making it current may be the step that failed, in which case
            // another context could still be the current one.
            if (alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
        }
        // A device cannot be closed while it still has a context, hence the order: detach,
        // destroy, close.
        alcCloseDevice(device);
        return false;
    }
    // Drops any leftover error, so the check after the next call judges the distance model alone.
    alGetError();
    // With reference distance 1 and rolloff 1, a source 4 units away plays at 1 / (1 + 1 * (4 -
    // 1)) = 0.25 of its gain. Nearer than the reference distance it gets no louder, and beyond the
    // maximum distance no quieter. A refusal is logged and initialize still succeeds.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    if (!noError()) kernel::logInfo("l3Info[AudioDevice_al::initialize]:AL_INVERSE_DISTANCE_CLAMPED not supported.\r\n");
    device_ = device;
    context_ = context;
    return true;
}

// Detaches, destroys and closes in the order the library needs, and nulls each pointer as it goes.
// A second call, or one on a device that was never opened, therefore does nothing.
void AudioDevice_al::shutdown() {
    if (context_ != nullptr) {
        // Detaches just this object's context; if some other context is current, it stays so.
        if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
        alcDestroyContext(context_);
        context_ = nullptr;
    }
    if (device_ != nullptr) {
        alcCloseDevice(device_);
        device_ = nullptr;
    }
}

// --- listener --------------------------------------------------------------------------

bool AudioDevice_al::setListenerPos(float x, float y, float z) {
    alListener3f(AL_POSITION, x, y, z);
    return noError();
}

bool AudioDevice_al::setListenerSpeed(float x, float y, float z) {
    alListener3f(AL_VELOCITY, x, y, z);
    return noError();
}

bool AudioDevice_al::setListenerDir(float atX, float atY, float atZ, float upX, float upY, float upZ) {
    // OpenAL takes the orientation as six consecutive floats, the facing vector first and the up
    // vector after it.
    const ALfloat orientation[6] = {atX, atY, atZ, upX, upY, upZ};
    alListenerfv(AL_ORIENTATION, orientation);
    return noError();
}

bool AudioDevice_al::setListenerGain(float gain) {
    alListenerf(AL_GAIN, gain);
    return noError();
}

// --- buffers ---------------------------------------------------------------------------

bool AudioDevice_al::isBuffer(int32_t buffer) {
    const bool result = buffer >= 0 && alIsBuffer(id(buffer)) == AL_TRUE;
    // A query must not leave an error behind for the next operation to report as its own.
    alGetError();
    return result;
}

// Maps the format code, creates a buffer name and fills it. Each failure returns -1 with no buffer
// left behind.
int32_t AudioDevice_al::createBuffer(int32_t format, const void* data, uint32_t size, int32_t frequency) {
    if (data == nullptr) {
        kernel::logInfo("l3Error[AudioDevice_al::createBuffer]: Invalid params.pData is NULL.\r\n");
        return -1;
    }
    ALenum alFormat = 0;
    switch (format) {
        case kSampleMono8: alFormat = AL_FORMAT_MONO8; break;
        case kSampleMono16: alFormat = AL_FORMAT_MONO16; break;
        case kSampleStereo8: alFormat = AL_FORMAT_STEREO8; break;
        case kSampleStereo16: alFormat = AL_FORMAT_STEREO16; break;
        default:
            kernel::logInfo("l3Error[AudioDevice_al::createBuffer]: Invalid params. nFormat is not supported.\r\n");
            return -1;
    }
    // ALsizei is a signed 32-bit type: 2147483647 bytes still fit, one more would turn negative in
    // the cast below.
    if (size > 0x7FFFFFFFu) return -1;
    // Starts from a clean error state, so the two checks below speak for this buffer alone.
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (!noError()) return -1;
    // The library copies the samples during this call, so the caller may free its memory as soon
    // as createBuffer returns.
    alBufferData(buffer, alFormat, data, static_cast<ALsizei>(size), frequency);
    if (!noError()) {
        // Not handed out, so nobody else would delete it.
        alDeleteBuffers(1, &buffer);
        alGetError();
        return -1;
    }
    return static_cast<int32_t>(buffer);
}

// Passes the library's code through: 0 on success, 40961 (AL_INVALID_NAME) for an unknown handle,
// 40964 (AL_INVALID_OPERATION) for a buffer still attached to a source.
int32_t AudioDevice_al::deleteBuffer(int32_t buffer) {
    const ALuint handle = id(buffer);
    alDeleteBuffers(1, &handle);
    return alGetError();
}

// --- sources ---------------------------------------------------------------------------

bool AudioDevice_al::isSource(int32_t source) {
    const bool result = source >= 0 && alIsSource(id(source)) == AL_TRUE;
    alGetError();
    return result;
}

int32_t AudioDevice_al::createSource() {
    // An error left from earlier would make the check below reject a source that was created
    // correctly.
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (!noError()) {
        kernel::logInfo("l3Error[AudioDevice_al::createSource]: Create failed.Maybe openal has not initialize.\r\n");
        return -1;
    }
    return alIsSource(source) == AL_TRUE ? static_cast<int32_t>(source) : -1;
}

int32_t AudioDevice_al::deleteSource(int32_t source) {
    const ALuint handle = id(source);
    alDeleteSources(1, &handle);
    return alGetError();
}

// Both handles are checked before the library sees them, and one message covers either being
// wrong.
bool AudioDevice_al::setSourceBuffer(int32_t source, int32_t buffer) {
    if (source < 0 || alIsSource(id(source)) != AL_TRUE || buffer < 0 || alIsBuffer(id(buffer)) != AL_TRUE) {
        alGetError();
        kernel::logInfo("l3Error[AudioDevice_al::setSourceBuffer]: Invalid params.\r\n");
        return false;
    }
    // OpenAL accepts a new buffer just for a source that is neither playing nor paused; otherwise
    // it reports an error and this returns false.
    alSourcei(id(source), AL_BUFFER, buffer);
    return noError();
}

bool AudioDevice_al::setSourcePosRelated(int32_t source, bool relative) {
    if (!validSource(source, "setSourcePosRelated")) return false;
    // When relative, the position counts from the listener, so (0, 0, 0) is at the listener's own
    // place wherever it moves.
    alSourcei(id(source), AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
    return noError();
}

bool AudioDevice_al::setSourcePos(int32_t source, float x, float y, float z) {
    if (!validSource(source, "setSourcePos")) return false;
    alSource3f(id(source), AL_POSITION, x, y, z);
    // A rejected value leaves the old position; callers move sources every
    // frame and do not act on the answer, so the error is just dropped.
    alGetError();
    return true;
}

bool AudioDevice_al::setSourceDir(int32_t source, float x, float y, float z) {
    if (!validSource(source, "setSourceDir")) return false;
    // A zero vector makes the source radiate equally in every direction, and the cone settings
    // then have no effect.
    alSource3f(id(source), AL_DIRECTION, x, y, z);
    return noError();
}

bool AudioDevice_al::setSourceSpeed(int32_t source, float x, float y, float z) {
    if (!validSource(source, "setSourceSpeed")) return false;
    alSource3f(id(source), AL_VELOCITY, x, y, z);
    return noError();
}

// Generates a float setter. The method name is also turned into text for the log, so a bad handle
// given to setSourcePitch is reported under that name. A value the library rejects, such as a
// negative gain, leaves the property unchanged and returns false.
#define VEXEL_AL_SOURCE_FLOAT(method, property)                \
    bool AudioDevice_al::method(int32_t source, float value) { \
        if (!validSource(source, #method)) return false;       \
        alSourcef(id(source), property, value);                \
        return noError();                                      \
    }

VEXEL_AL_SOURCE_FLOAT(setSourcePitch, AL_PITCH)
VEXEL_AL_SOURCE_FLOAT(setSourceRolloffFactor, AL_ROLLOFF_FACTOR)
VEXEL_AL_SOURCE_FLOAT(setSourceGain, AL_GAIN)
VEXEL_AL_SOURCE_FLOAT(setSourceMinGain, AL_MIN_GAIN)
VEXEL_AL_SOURCE_FLOAT(setSourceMaxGain, AL_MAX_GAIN)
VEXEL_AL_SOURCE_FLOAT(setSourceRefrenceDistance, AL_REFERENCE_DISTANCE)
VEXEL_AL_SOURCE_FLOAT(setSourceMaxDistance, AL_MAX_DISTANCE)
VEXEL_AL_SOURCE_FLOAT(setSourceConeInnerAngle, AL_CONE_INNER_ANGLE)
VEXEL_AL_SOURCE_FLOAT(setSourceConeOuterAngle, AL_CONE_OUTER_ANGLE)
VEXEL_AL_SOURCE_FLOAT(setSourceConeOuterGain, AL_CONE_OUTER_GAIN)

#undef VEXEL_AL_SOURCE_FLOAT

bool AudioDevice_al::setSourceLoop(int32_t source, int32_t loop) {
    if (!validSource(source, "setSourceLoop")) return false;
    alSourcei(id(source), AL_LOOPING, loop != 0 ? AL_TRUE : AL_FALSE);
    return noError();
}

bool AudioDevice_al::isSourcePlaying(int32_t source) {
    if (!validSource(source, "isSourcePlaying")) return false;
    // Zero is not a state value of OpenAL, so a query that fails reads as "not playing". Paused,
    // stopped and never started sources also give false.
    ALint state = 0;
    alGetSourcei(id(source), AL_SOURCE_STATE, &state);
    alGetError();
    return state == AL_PLAYING;
}

bool AudioDevice_al::play(int32_t source) {
    if (!validSource(source, "play")) return false;
    // Playing a source that is already playing restarts it from the beginning; a paused one
    // resumes where it stopped.
    alSourcePlay(id(source));
    return noError();
}

bool AudioDevice_al::pause(int32_t source) {
    if (!validSource(source, "pause")) return false;
    alSourcePause(id(source));
    return noError();
}

bool AudioDevice_al::stop(int32_t source) {
    if (!validSource(source, "stop")) return false;
    // Unlike a pause, this loses the position: the next play starts at the beginning of the
    // buffer.
    alSourceStop(id(source));
    return noError();
}

}  // namespace vexel::basic
