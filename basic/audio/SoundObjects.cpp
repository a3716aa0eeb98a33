/*
 * Turns WAV files into device buffers and plays them through device sources. A sndBuffer decodes
 * its stream and uploads the samples; a sndSource binds that buffer, creates its device source if
 * needed and forwards its settings to the device. Normal operations reach the device through
 * audManager, whereas cleanup looks it up by object name. A handle of -1 stands for nothing held,
 * and update replays a sound at random intervals once setRandomPlay has armed it.
 */
#include "basic/audio/SoundObjects.h"

#include "basic/audio/AudioManager.h"
#include "basic/audio/aud_io.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Log.h"
#include "platform/CRuntime.h"
#include "vfs/FileStream.h"

namespace vexel::engine {

using basic::IAudioDevice;
using utils::AutoRef;

namespace {

// The device by its object name, for destructors: they may run after the
// manager is gone, and must not make a manager or a kernel server anew.
IAudioDevice* namedDevice() {
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    if (factory == nullptr) return nullptr;
    // The cast also covers an object of that name which is not an audio device: the caller gets
    // null and skips its cleanup.
    return dynamic_cast<IAudioDevice*>(factory->findObject("$AudioDevice"));
}

}  // namespace

// --- sndBuffer -------------------------------------------------------------------------

sndBuffer::~sndBuffer() {
    // If the device is already gone, there is nothing to delete the buffer from and the handle is
    // simply forgotten.
    if (bufferHandle_ != -1) {
        if (IAudioDevice* device = namedDevice()) device->deleteBuffer(bufferHandle_);
        bufferHandle_ = -1;
    }
}

// Runs as the resource's finish step. Each failure closes the stream before returning false;
// success goes on to the base class's finish.
bool sndBuffer::ReadFromFile() {
    AutoRef<IAudioDevice> device = audManager::getInstance()->getDevice();
    kernel::FileStream* stream = getStream();
    if (!device || stream == nullptr) {
        closeStream();
        return false;
    }
    void* data = nullptr;
    if (!basic::LoadWAV(stream, &format_, &data, &size_, &frequency_)) {
        kernel::logInfo("l3Error[sndBuffer::ReadFromFile]: load audio file failed.\r\n");
        closeStream();
        return false;
    }
    bufferHandle_ = device->createBuffer(format_, data, size_, frequency_);
    // The device copied the samples, so the decoded block is freed here, before the result is
    // checked, which covers success and failure alike.
    std::free(data);
    if (bufferHandle_ == -1) {
        kernel::logInfo("l3Error[sndBuffer::ReadFromFile]: IAudioDevice::createBuffer failed.\r\n");
        closeStream();
        return false;
    }
    // The qualified name is essential: a plain finish() would reach this class's override, which
    // calls ReadFromFile again without end.
    return l3Resource::finish();
}

// --- sndSource -------------------------------------------------------------------------

sndSource::~sndSource() {
    // The device source goes before the buffer reference, because OpenAL refuses to delete a
    // buffer that a source still uses and this reference may be the buffer's last.
    releaseSource();
    buffer_ = nullptr;
}

// The handle becomes -1 even when no device is found, so a repeated call, such as the destructor's
// after an explicit one, returns at once.
void sndSource::releaseSource() {
    if (sourceHandle_ == -1) return;
    IAudioDevice* device = namedDevice();
    if (device != nullptr && device->isSource(sourceHandle_)) device->deleteSource(sourceHandle_);
    sourceHandle_ = -1;
}

// Each forwarder: the manager's device, and a device source of this object.
#define VEXEL_SOURCE_CALL(call)                                             \
    AutoRef<IAudioDevice> device = audManager::getInstance()->getDevice(); \
    if (!device || !device->isSource(sourceHandle_)) return false;          \
    return device->call

// In each forwarder the local reference keeps the device alive during the call, and an object
// without a device source fails the isSource test because its handle is -1. The macro ends in a
// return, so anything else a forwarder does must come before it.
bool sndSource::setPosRelative(bool relative) { VEXEL_SOURCE_CALL(setSourcePosRelated(sourceHandle_, relative)); }
bool sndSource::setPosition(float x, float y, float z) { VEXEL_SOURCE_CALL(setSourcePos(sourceHandle_, x, y, z)); }
bool sndSource::setDirection(float x, float y, float z) { VEXEL_SOURCE_CALL(setSourceDir(sourceHandle_, x, y, z)); }
bool sndSource::setVelocity(float x, float y, float z) { VEXEL_SOURCE_CALL(setSourceSpeed(sourceHandle_, x, y, z)); }
bool sndSource::setPitch(float pitch) { VEXEL_SOURCE_CALL(setSourcePitch(sourceHandle_, pitch)); }
bool sndSource::setRolloffFactor(float factor) { VEXEL_SOURCE_CALL(setSourceRolloffFactor(sourceHandle_, factor)); }
bool sndSource::setGain(float gain) {
    // Stored ahead of the macro, which may return early, so getGain gives this value even when no
    // device source exists.
    gain_ = gain;
    VEXEL_SOURCE_CALL(setSourceGain(sourceHandle_, gain));
}
// With a stored gain of 0.8 and a group volume of 0.5 the caller passes 0.4, and getGain still
// answers 0.8. Later volume changes therefore start from 0.8 and do not compound.
bool sndSource::setDeviceGain(float gain) { VEXEL_SOURCE_CALL(setSourceGain(sourceHandle_, gain)); }
bool sndSource::setMinGain(float gain) { VEXEL_SOURCE_CALL(setSourceMinGain(sourceHandle_, gain)); }
bool sndSource::setMaxGain(float gain) { VEXEL_SOURCE_CALL(setSourceMaxGain(sourceHandle_, gain)); }
bool sndSource::setLoop(bool loop) {
    // Zero is below update's threshold of 0.0001, so timed replays stop, whether looping is being
    // turned on or off.
    randomMin_ = 0.0f;
    VEXEL_SOURCE_CALL(setSourceLoop(sourceHandle_, loop ? 1 : 0));
}
bool sndSource::setReferenceDistance(float distance) {
    VEXEL_SOURCE_CALL(setSourceRefrenceDistance(sourceHandle_, distance));
}
bool sndSource::setMaxDistance(float distance) { VEXEL_SOURCE_CALL(setSourceMaxDistance(sourceHandle_, distance)); }
bool sndSource::setConeInnerAngle(float degrees) {
    VEXEL_SOURCE_CALL(setSourceConeInnerAngle(sourceHandle_, degrees));
}
bool sndSource::setConeOuterAngle(float degrees) {
    VEXEL_SOURCE_CALL(setSourceConeOuterAngle(sourceHandle_, degrees));
}
bool sndSource::setConeOuterGain(float gain) { VEXEL_SOURCE_CALL(setSourceConeOuterGain(sourceHandle_, gain)); }
bool sndSource::play() { VEXEL_SOURCE_CALL(play(sourceHandle_)); }
bool sndSource::pause() { VEXEL_SOURCE_CALL(pause(sourceHandle_)); }
bool sndSource::stop() { VEXEL_SOURCE_CALL(stop(sourceHandle_)); }
bool sndSource::isPlaying() { VEXEL_SOURCE_CALL(isSourcePlaying(sourceHandle_)); }

#undef VEXEL_SOURCE_CALL

bool sndSource::createSource() {
    AutoRef<IAudioDevice> device = audManager::getInstance()->getDevice();
    if (!device) return false;
    // A second call must not strand the first source in the device.
    if (sourceHandle_ != -1 && device->isSource(sourceHandle_)) device->deleteSource(sourceHandle_);
    sourceHandle_ = device->createSource();
    // A failed creation stores -1, which is no source, so this answers false.
    return device->isSource(sourceHandle_);
}

// Checks the device and the buffer before changing anything, so a refused buffer leaves the
// earlier binding in place.
bool sndSource::bindBuffer(AutoRef<sndBuffer> buffer) {
    AutoRef<IAudioDevice> device = audManager::getInstance()->getDevice();
    if (!device) return false;
    if (!buffer || !device->isBuffer(buffer->getBufferHandle())) {
        kernel::logInfo("l3Error[sndSource::bindBuffer]: Invalid params.\r\n");
        return false;
    }
    if (buffer.get() == buffer_.get()) return true;
    // Holding the reference keeps the device buffer from being deleted while this source uses it.
    buffer_ = buffer;
    // Covers a first bind as well as a handle the device no longer knows.
    if (!device->isSource(sourceHandle_)) {
        sourceHandle_ = device->createSource();
        if (!device->isSource(sourceHandle_)) return false;
    }
    return device->setSourceBuffer(sourceHandle_, buffer_->getBufferHandle());
}

void sndSource::drawCountdown() {
    // The engine's 0..32767 generator keeps the countdown within [minimum, maximum].
    const int r = platform::crtRand();
    // With a minimum of 2 and a maximum of 6, a draw of 0 gives 2, 16383 gives about 4 and 32767
    // gives exactly 6. The cast to float comes first, so the division keeps its fraction.
    countdown_ = randomMin_ + static_cast<float>(r) * (randomMax_ - randomMin_) / 32767.0f;
}

void sndSource::setRandomPlay(float minimum, float maximum) {
    randomMin_ = minimum;
    randomMax_ = maximum;
    // Draws at once, so the first replay also waits a random interval and does not start
    // immediately.
    drawCountdown();
}

// Meant to be called repeatedly with the time since the last call. A countdown of 0.5 with steps
// of 0.2 goes to 0.3, 0.1 and then -0.1, so the third call plays.
void sndSource::update(float elapsed) {
    if (randomMin_ < 0.0001f) return;
    // Without a device the countdown stands still and continues from the same value once there is
    // one.
    if (!audManager::getInstance()->getDevice()) return;
    countdown_ -= elapsed;
    if (countdown_ < 0.0f) {
        play();
        // Drawn afresh whether or not play succeeded, and the overshoot is not carried over. The
        // interval runs from one start to the next, so one shorter than the sound restarts it
        // midway.
        drawCountdown();
    }
}

}  // namespace vexel::engine
