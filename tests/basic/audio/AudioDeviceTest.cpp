/*
 * Checks the audio device against a real OpenAL library running on its null back end, so no sound
 * hardware is needed. Tests go through the device's methods and then query OpenAL directly to see
 * whether a value arrived. Handles are plain integers, with -1 for a failed creation, and the
 * delete calls answer with an OpenAL error code, 0 for success. Failures are also checked through
 * their exact log lines. Most calls need an initialized device, which the fixture provides; the
 * tests of opening and closing make their own.
 */
#include "basic/audio/AudioDeviceAL.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "kernel/LogCapture.h"

using vexel::basic::AudioDevice_al;
using ferro::test::ScopedLogCapture;

namespace {

class NullDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // The null back end mixes into nothing; it needs no sound hardware.
        setenv("ALSOFT_DRIVERS", "null", 0);
        // The variable has to be set before the device is opened, because OpenAL Soft picks its
        // back end when it starts.
        device = std::make_unique<AudioDevice_al>();
        ASSERT_TRUE(device->initialize("DirectSound3D"));
    }

    int32_t makeBuffer() {
        // 64 zero samples take 128 bytes and last about 3 ms at 22050 Hz, so a source that has to
        // keep playing must loop.
        const int16_t samples[64] = {};
        return device->createBuffer(1, samples, sizeof samples, 22050);
    }

    std::unique_ptr<AudioDevice_al> device;
};

TEST(AudioDeviceOpen, OpensTheDefaultDeviceForDirectSound3DAndRefusesUnknownNames) {
    // The last argument 0 keeps a value already present in the environment, so the back end can
    // still be chosen from outside.
    setenv("ALSOFT_DRIVERS", "null", 0);
    ScopedLogCapture log;
    AudioDevice_al device;
    // Before initialize there is no device, and the getter answers null.
    EXPECT_EQ(device.getALDevice(), nullptr);
    ASSERT_TRUE(device.initialize("DirectSound3D"));
    EXPECT_NE(device.getALDevice(), nullptr);
    EXPECT_EQ(log.count("l3Info[AudioDevice_al::initialize]: Using device '"), 1);

    // A second initialize keeps only the new device, which works.
    ASSERT_TRUE(device.initialize(nullptr));
    // Creating a source shows that the context of the second device is current, not just that a
    // device was opened.
    EXPECT_NE(device.createSource(), -1);

    device.shutdown();
    EXPECT_EQ(device.getALDevice(), nullptr);
    device.shutdown();  // closed twice is harmless

    // A failed open leaves the device closed, as after shutdown.
    EXPECT_FALSE(device.initialize("No Such Device"));
    EXPECT_EQ(device.getALDevice(), nullptr);
}

TEST(AudioDeviceOpen, CreatingASourceWithoutAContextFails) {
    ScopedLogCapture log;
    // The device is deliberately not initialized, so no context exists and the source cannot be
    // created.
    AudioDevice_al device;
    EXPECT_EQ(device.createSource(), -1);
    EXPECT_EQ(log.count("l3Error[AudioDevice_al::createSource]: Create failed.Maybe openal has not initialize.\r\n"),
              1);
}

TEST_F(NullDevice, BuffersAreCreatedCheckedAndDeleted) {
    ScopedLogCapture log;
    const uint8_t bytes[16] = {};
    // Formats run from 0 to 3, so 4 is the first one refused.
    EXPECT_EQ(device->createBuffer(4, bytes, sizeof bytes, 22050), -1);
    EXPECT_EQ(log.count("l3Error[AudioDevice_al::createBuffer]: Invalid params. nFormat is not supported.\r\n"), 1);
    // Format 0 is valid here, so the call gets past the format check and fails on the null data.
    EXPECT_EQ(device->createBuffer(0, nullptr, 16, 22050), -1);
    EXPECT_EQ(log.count("l3Error[AudioDevice_al::createBuffer]: Invalid params.pData is NULL.\r\n"), 1);
    // The library refuses a partial 16-bit stereo frame.
    EXPECT_EQ(device->createBuffer(3, bytes, 3, 22050), -1);

    // The 16 bytes hold whole frames in each format; even the 16-bit stereo frame takes only 4
    // bytes.
    for (int32_t format = 0; format < 4; ++format) {
        const int32_t buffer = device->createBuffer(format, bytes, sizeof bytes, 44100);
        ASSERT_NE(buffer, -1) << format;
        EXPECT_TRUE(device->isBuffer(buffer));
        EXPECT_EQ(device->deleteBuffer(buffer), 0);
        EXPECT_FALSE(device->isBuffer(buffer));
    }
    EXPECT_FALSE(device->isBuffer(-1));
    // An unknown handle is reported as an error code, unlike createBuffer, which reports failure
    // with -1.
    EXPECT_EQ(device->deleteBuffer(987654), AL_INVALID_NAME);
}

TEST_F(NullDevice, EveryOperationOnANonSourceLogsItsLineAndFails) {
    // A number far above the few handles a test creates, so it names neither a source nor a
    // buffer.
    const int32_t bad = 987654;
    const int32_t buffer = makeBuffer();
    // Each name also builds the expected log line, so it must match the method's logged spelling
    // exactly, setSourceRefrenceDistance included. The lambdas capture locals by reference and are
    // called only inside this test.
    const struct {
        const char* name;
        std::function<bool()> call;
    } ops[] = {
        {"setSourceBuffer", [&] { return device->setSourceBuffer(bad, buffer); }},
        {"setSourcePosRelated", [&] { return device->setSourcePosRelated(bad, true); }},
        {"setSourcePos", [&] { return device->setSourcePos(bad, 1, 2, 3); }},
        {"setSourceDir", [&] { return device->setSourceDir(bad, 1, 2, 3); }},
        {"setSourceSpeed", [&] { return device->setSourceSpeed(bad, 1, 2, 3); }},
        {"setSourcePitch", [&] { return device->setSourcePitch(bad, 1); }},
        {"setSourceRolloffFactor", [&] { return device->setSourceRolloffFactor(bad, 1); }},
        {"setSourceGain", [&] { return device->setSourceGain(bad, 1); }},
        {"setSourceMinGain", [&] { return device->setSourceMinGain(bad, 0); }},
        {"setSourceMaxGain", [&] { return device->setSourceMaxGain(bad, 1); }},
        {"setSourceLoop", [&] { return device->setSourceLoop(bad, 1); }},
        {"setSourceRefrenceDistance", [&] { return device->setSourceRefrenceDistance(bad, 1); }},
        {"setSourceMaxDistance", [&] { return device->setSourceMaxDistance(bad, 1); }},
        {"setSourceConeInnerAngle", [&] { return device->setSourceConeInnerAngle(bad, 1); }},
        {"setSourceConeOuterAngle", [&] { return device->setSourceConeOuterAngle(bad, 1); }},
        {"setSourceConeOuterGain", [&] { return device->setSourceConeOuterGain(bad, 1); }},
        {"isSourcePlaying", [&] { return device->isSourcePlaying(bad); }},
        {"play", [&] { return device->play(bad); }},
        {"pause", [&] { return device->pause(bad); }},
        {"stop", [&] { return device->stop(bad); }},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        // A new capture for each operation keeps one call's line from being counted for another.
        // For isSourcePlaying the line is the real evidence, since false is also its normal answer
        // for a silent source.
        ScopedLogCapture log;
        EXPECT_FALSE(op.call());
        EXPECT_EQ(log.count(std::string("l3Error[AudioDevice_al::") + op.name + "]: Invalid params.\r\n"), 1);
        // alGetError returns the pending error and clears it. One left over would be blamed on the
        // next call that checks for errors.
        EXPECT_EQ(alGetError(), AL_NO_ERROR);  // the failed check left no error behind
    }
    // A valid source with a handle that is not a buffer fails the same way.
    const int32_t source = device->createSource();
    ScopedLogCapture log;
    EXPECT_FALSE(device->setSourceBuffer(source, bad));
    EXPECT_EQ(log.count("l3Error[AudioDevice_al::setSourceBuffer]: Invalid params.\r\n"), 1);
    EXPECT_EQ(device->deleteSource(bad), AL_INVALID_NAME);
    EXPECT_EQ(device->deleteSource(source), 0);
    EXPECT_FALSE(device->isSource(source));
}

TEST_F(NullDevice, SourcePropertiesReachTheLibrary) {
    const int32_t source = device->createSource();
    ASSERT_NE(source, -1);
    ASSERT_TRUE(device->isSource(source));
    // The handle is the OpenAL source name itself, so the test can query the library without going
    // through the device.
    const ALuint id = static_cast<ALuint>(source);

    // The loop argument is an integer, and 2 must arrive as AL_TRUE, which reads back as 1.
    EXPECT_TRUE(device->setSourceLoop(source, 2));
    ALint looping = -1;
    alGetSourcei(id, AL_LOOPING, &looping);
    EXPECT_EQ(looping, 1);
    EXPECT_TRUE(device->setSourcePosRelated(source, true));
    ALint relative = 0;
    alGetSourcei(id, AL_SOURCE_RELATIVE, &relative);
    EXPECT_EQ(relative, 1);

    EXPECT_TRUE(device->setSourcePos(source, 1, 2, 3));
    // A position the library rejects still answers true; other setters fail.
    EXPECT_TRUE(device->setSourcePos(source, NAN, 0, 0));
    // OpenAL rejects a direction that is not a number and a negative gain, and these setters pass
    // the failure on.
    EXPECT_FALSE(device->setSourceDir(source, NAN, 0, 0));
    EXPECT_FALSE(device->setSourceGain(source, -1.0f));
    ALfloat pos[3] = {};
    alGetSourcefv(id, AL_POSITION, pos);
    // The rejected position changed nothing, so the library still holds the earlier 1, 2, 3.
    EXPECT_EQ(pos[0], 1.0f);
    EXPECT_EQ(pos[2], 3.0f);

    // The one-float setters share a signature, so a member pointer paired with its OpenAL property
    // covers them in one loop.
    const struct {
        bool (AudioDevice_al::*set)(int32_t, float);
        ALenum property;
        float value;
    } floats[] = {
        {&AudioDevice_al::setSourcePitch, AL_PITCH, 1.5f},
        {&AudioDevice_al::setSourceRolloffFactor, AL_ROLLOFF_FACTOR, 4.0f},
        {&AudioDevice_al::setSourceGain, AL_GAIN, 0.25f},
        {&AudioDevice_al::setSourceMinGain, AL_MIN_GAIN, 0.125f},
        {&AudioDevice_al::setSourceMaxGain, AL_MAX_GAIN, 0.75f},
        {&AudioDevice_al::setSourceRefrenceDistance, AL_REFERENCE_DISTANCE, 15.0f},
        {&AudioDevice_al::setSourceMaxDistance, AL_MAX_DISTANCE, 30.0f},
        {&AudioDevice_al::setSourceConeInnerAngle, AL_CONE_INNER_ANGLE, 45.0f},
        {&AudioDevice_al::setSourceConeOuterAngle, AL_CONE_OUTER_ANGLE, 90.0f},
        {&AudioDevice_al::setSourceConeOuterGain, AL_CONE_OUTER_GAIN, 0.5f},
    };
    for (const auto& f : floats) {
        EXPECT_TRUE((device.get()->*f.set)(source, f.value)) << f.property;
        // No expected value is negative, so a query that writes nothing cannot pass by accident.
        ALfloat got = -1;
        alGetSourcef(id, f.property, &got);
        // The values are sums of powers of two, which a float holds exactly, so plain equality
        // works.
        EXPECT_EQ(got, f.value) << f.property;
    }

    EXPECT_TRUE(device->setListenerPos(1, 2, 3));
    EXPECT_TRUE(device->setListenerSpeed(0, 0, 1));
    EXPECT_TRUE(device->setListenerDir(0, 0, -1, 0, 1, 0));
    EXPECT_TRUE(device->setListenerGain(0.5f));
    // The refused gain must leave the previous 0.5 in effect, which the query below confirms.
    EXPECT_FALSE(device->setListenerGain(-1.0f));
    ALfloat gain = 0;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.5f);
    ALint model = 0;
    model = alGetInteger(AL_DISTANCE_MODEL);
    EXPECT_EQ(model, AL_INVERSE_DISTANCE_CLAMPED);
    EXPECT_EQ(device->deleteSource(source), 0);
}

TEST_F(NullDevice, PlayPauseStop) {
    const int32_t buffer = makeBuffer();
    const int32_t source = device->createSource();
    ASSERT_TRUE(device->setSourceBuffer(source, buffer));
    // Looping keeps the very short buffer from running out between play and the check that
    // follows.
    ASSERT_TRUE(device->setSourceLoop(source, 1));
    EXPECT_FALSE(device->isSourcePlaying(source));
    EXPECT_TRUE(device->play(source));
    EXPECT_TRUE(device->isSourcePlaying(source));
    // A paused source counts as not playing, and a second play starts it again.
    EXPECT_TRUE(device->pause(source));
    EXPECT_FALSE(device->isSourcePlaying(source));
    EXPECT_TRUE(device->play(source));
    EXPECT_TRUE(device->stop(source));
    EXPECT_FALSE(device->isSourcePlaying(source));
    // The source goes first because OpenAL refuses to delete a buffer that is still attached to a
    // source.
    EXPECT_EQ(device->deleteSource(source), 0);
    EXPECT_EQ(device->deleteBuffer(buffer), 0);
}

}  // namespace
