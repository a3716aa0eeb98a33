/*
 * Exercises the audio manager with its sources, buffers and listener on devices picked by driver
 * name. The fixture underneath registers the audio classes and a device that counts calls before
 * passing them on to the OpenAL one. A test then initialises the manager, or leaves it without a
 * device, makes sources through it and loads WAV files from the host folder as buffers. Results
 * are read from return values, handles, captured log lines and the device's counters. Tear-down
 * destroys the manager's single instance after each test.
 */
#include "basic/audio/AudioManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "AudioTestSupport.h"
#include "WavBuilder.h"
#include "kernel/LogCapture.h"
#include "kernel/server/KernelApi.h"
#include "vfs/ResLoader.h"

using namespace audiotest;
using namespace vexel::engine;
using ferro::test::ScopedLogCapture;
using vexel::basic::IAudioDevice;
using vexel::utils::AutoRef;

namespace {

class AudioManagerTest : public AudioServerTest {
protected:
    audManager* manager() { return audManager::getInstance(); }

    // Loads a file of the host folder as a sound buffer, at once.
    AutoRef<sndBuffer> loadBuffer(const char* name, const std::string& bytes) {
        // The file must exist in the host folder before the load below looks it up under "/game/".
        dir.write(name, bytes);
        const std::string path = std::string("/game/") + name;
        return AutoRef<sndBuffer>(
            vexel::kernel::ResLoader::instance().load("sndBuffer", "", path.c_str(), true, 0, true));
    }
};

TEST_F(AudioManagerTest, WithoutADeviceEverySoundOperationIsANoOp) {
    ScopedLogCapture log;
    EXPECT_FALSE(manager()->initialize(nullptr, "DirectSound3D"));
    // The two messages tell the refusals apart: a null driver is caught as a bad parameter, while
    // an unknown driver name gets as far as a failed device.
    EXPECT_EQ(log.count("l3Error[audManager::initialize]: Invalid params.\r\n"), 1);
    EXPECT_FALSE(manager()->initialize("xx", "DirectSound3D"));
    EXPECT_EQ(log.count("l3Error[audManager::initialize]: IAudioDevice initalize failed with driver:<xx> and "
                        "system:<DirectSound3D>.\r\n"),
              1);
    // A device class whose system device cannot be opened leaves nothing
    // behind, not even the named object.
    EXPECT_FALSE(manager()->initialize("al", "No Such Device"));
    EXPECT_FALSE(manager()->getDevice());
    EXPECT_EQ(vexel::kernel::l3Kernel_FindObject("$AudioDevice"), nullptr);

    EXPECT_FALSE(manager()->createSndSource("a"));
    EXPECT_EQ(log.count("l3Error[audManager::createSndSource] _pAudioDevice is NULL.\r\n"), 1);
    manager()->setListenerPos(1, 2, 3);
    manager()->setGain(0.5f);
    // The manager stores the gain itself, so it reads back although no device received it.
    EXPECT_EQ(manager()->getGain(), 0.5f);

    // A source made directly still keeps its gain without a device.
    AutoRef<sndSource> source(vexel::kernel::l3Kernel_CreateObject("sndSource"));
    ASSERT_TRUE(source);
    // The result says whether the device took the gain, not whether it was stored: false here, yet
    // 0.25 reads back on the next line.
    EXPECT_FALSE(source->setGain(0.25f));
    EXPECT_EQ(source->getGain(), 0.25f);
    EXPECT_FALSE(source->play());
    EXPECT_FALSE(source->isPlaying());
    EXPECT_FALSE(source->createSource());
    EXPECT_FALSE(source->bindBuffer(nullptr));
}

TEST_F(AudioManagerTest, InitializeHoldsTheNamedDeviceAndAppliesTheMasterGain) {
    // Set while there is no device, so initialize has to pass the stored 0.5 on; that is the
    // single listener call counted below.
    manager()->setGain(0.5f);
    ASSERT_TRUE(manager()->initialize("count", "DirectSound3D"));
    AutoRef<IAudioDevice> device = manager()->getDevice();
    ASSERT_TRUE(device);
    EXPECT_EQ(vexel::kernel::l3Kernel_FindObject("$AudioDevice"), device.get());
    ASSERT_NE(CountingDevice::last, nullptr);
    EXPECT_EQ(CountingDevice::last->listenerGains, 1);
    EXPECT_EQ(CountingDevice::last->lastListenerGain, 0.5f);

    // The same gain again does not reach the device; a new one does.
    manager()->setGain(0.5f);
    EXPECT_EQ(CountingDevice::last->listenerGains, 1);
    // The listener is given no manager, yet it works on the same stored gain: 0.75 differs from
    // 0.5, so the device count goes from 1 to 2 and the manager reads back 0.75.
    SoundListener listener;
    listener.setGain(0.75f);
    EXPECT_EQ(CountingDevice::last->listenerGains, 2);
    EXPECT_EQ(manager()->getGain(), 0.75f);
    // No result is checked for these three; they only have to run through with a device present.
    listener.setPosition(1, 2, 3);
    listener.setOrientation(0, 0, -1, 0, 1, 0);
    listener.setVelocity(0, 0, 0);

    // Initialising again replaces the device under the same name.
    device = nullptr;
    // The test's own reference was dropped just above, so it does not keep the old device alive
    // while the new one takes over the name.
    ASSERT_TRUE(manager()->initialize("al", "DirectSound3D"));
    EXPECT_EQ(vexel::kernel::l3Kernel_FindObject("$AudioDevice"), manager()->getDevice().get());
}

TEST_F(AudioManagerTest, SourcesAreListedAndDeletedWithTheirObject) {
    ASSERT_TRUE(manager()->initialize("al", "DirectSound3D"));
    // Held for the whole test, so that handles can still be looked up after the source they
    // belonged to is gone.
    AutoRef<IAudioDevice> device = manager()->getDevice();
    AutoRef<sndSource> a = manager()->createSndSource("a");
    // A null name is accepted and gives an unnamed source, which is listed like a named one.
    AutoRef<sndSource> b = manager()->createSndSource(nullptr);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(manager()->getSourceCount(), 2u);
    EXPECT_EQ(vexel::kernel::l3Kernel_FindObject("a"), a.get());
    // The device source comes on demand.
    EXPECT_EQ(a->getSourceHandle(), -1);
    // Without a device source there is nothing to position, so the call fails; the same call
    // succeeds once createSource has run.
    EXPECT_FALSE(a->setPosition(1, 2, 3));
    ASSERT_TRUE(a->createSource());
    // Copied out because the object can no longer be asked for it after its destruction further
    // down.
    const int32_t handle = a->getSourceHandle();
    EXPECT_TRUE(device->isSource(handle));
    EXPECT_TRUE(a->setPosition(1, 2, 3));
    EXPECT_TRUE(a->setReferenceDistance(15));
    EXPECT_TRUE(a->setMaxDistance(30));
    EXPECT_TRUE(a->setRolloffFactor(4));
    EXPECT_TRUE(a->setPosRelative(false));
    EXPECT_TRUE(a->setGain(0.5f));
    EXPECT_FALSE(a->isPlaying());

    // A name already taken gives no source and no list entry.
    EXPECT_FALSE(manager()->createSndSource("a"));
    EXPECT_EQ(manager()->getSourceCount(), 2u);

    // Removal only takes the source off the manager's list. The reference in a keeps the object,
    // and with it the device source, alive.
    manager()->removeSndSource(a.get());
    EXPECT_EQ(manager()->getSourceCount(), 1u);
    EXPECT_TRUE(device->isSource(handle));
    a = nullptr;  // the last reference: the object and its device source go
    EXPECT_FALSE(device->isSource(handle));
    EXPECT_EQ(vexel::kernel::l3Kernel_FindObject("a"), nullptr);
}

TEST_F(AudioManagerTest, BuffersLoadFromWavFilesAndBindToSources) {
    ASSERT_TRUE(manager()->initialize("count", "DirectSound3D"));
    // A plain pointer that owns nothing; it is cleared when the device is destroyed, so it must be
    // read after initialize.
    CountingDevice* device = CountingDevice::last;
    AutoRef<sndBuffer> tone = loadBuffer("tone.wav", toneWav(440, 22050, 22050, 0.5));
    ASSERT_TRUE(tone);
    EXPECT_EQ(tone->getState(), vexel::kernel::vxRes::kStateLoaded);
    EXPECT_TRUE(device->isBuffer(tone->getBufferHandle()));
    // Format 1 is mono 16-bit. One second at 22050 Hz is 22050 frames of 2 bytes, which gives the
    // 44100 bytes expected below.
    EXPECT_EQ(tone->getFormat(), 1);
    EXPECT_EQ(tone->getFrequency(), 22050);
    EXPECT_EQ(tone->getSize(), 44100u);
    EXPECT_EQ(tone->getStream(), nullptr);  // the finish step closed it

    AutoRef<sndSource> source = manager()->createSndSource(nullptr);
    // The source has no device source yet, so binding creates one first and then sets the buffer:
    // one call of each kind.
    ASSERT_TRUE(source->bindBuffer(tone));
    EXPECT_EQ(device->sourcesCreated, 1);
    EXPECT_EQ(device->buffersSet, 1);
    // Binding it again changes nothing in the device.
    EXPECT_TRUE(source->bindBuffer(tone));
    EXPECT_EQ(device->sourcesCreated, 1);
    EXPECT_EQ(device->buffersSet, 1);
    EXPECT_EQ(source->getBuffer(), tone.get());

    EXPECT_TRUE(source->setLoop(true));
    EXPECT_TRUE(source->play());
    EXPECT_TRUE(source->isPlaying());
    EXPECT_TRUE(source->pause());
    EXPECT_FALSE(source->isPlaying());
    EXPECT_TRUE(source->play());
    EXPECT_TRUE(source->stop());
    EXPECT_FALSE(source->isPlaying());

    // Files that do not decode leave the buffer without a device buffer;
    // binding one is refused with its line.
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } broken[] = {
        {"cut.wav", toneWav(440, 22050, 100, 0.5).substr(0, 60), "load audio file failed"},
        {"adpcm.wav", buildWav({{"fmt ", fmtBody(2, 1, 22050, 4)}, {"data", ramp(32)}}),
         "IAudioDevice::createBuffer failed"},
        {"empty.wav", "", "load audio file failed"},
    };
    // The files fail at different stages. "cut.wav" keeps 60 of its 244 bytes, 44 of them headers,
    // so 16 of the 200 sample bytes remain and decoding fails. "adpcm.wav" is read without error
    // but yields no samples, so only creating the device buffer fails. "empty.wav" has not even a
    // header.
    for (const auto& b : broken) {
        SCOPED_TRACE(b.name);
        // Opened anew for each file, so the counts of 1 below cover that file alone.
        ScopedLogCapture log;
        AutoRef<sndBuffer> buffer = loadBuffer(b.name, b.bytes);
        // A failed decode still returns a buffer object; the handle of -1 is what marks it as
        // unusable.
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->getBufferHandle(), -1);
        EXPECT_EQ(log.count(std::string("l3Error[sndBuffer::ReadFromFile]: ") + b.message), 1);
        EXPECT_FALSE(source->bindBuffer(buffer));
        EXPECT_EQ(log.count("l3Error[sndSource::bindBuffer]: Invalid params.\r\n"), 1);
        // The refused binding leaves the earlier one in place.
        EXPECT_EQ(source->getBuffer(), tone.get());
    }

    // Destroying the buffer deletes its device buffer.
    AutoRef<sndBuffer> other = loadBuffer("other.wav", toneWav(220, 11025, 100, 0.5));
    const int32_t handle = other->getBufferHandle();
    ASSERT_TRUE(device->isBuffer(handle));
    vexel::kernel::l3Resource_setCacheLimit(0);  // released resources go at once
    // The cache limit had to be 0 before this release, otherwise the cache could keep the buffer
    // and its device buffer alive.
    other = nullptr;
    EXPECT_FALSE(device->isBuffer(handle));
}

TEST_F(AudioManagerTest, BufferWithoutADeviceFailsToFinish) {
    AutoRef<sndBuffer> tone = loadBuffer("tone.wav", toneWav(440, 22050, 100, 0.5));
    ASSERT_TRUE(tone);
    // The manager was never initialised, so no device buffer can be made. The stream is closed all
    // the same, as after a successful load.
    EXPECT_EQ(tone->getBufferHandle(), -1);
    EXPECT_EQ(tone->getStream(), nullptr);
}

TEST_F(AudioManagerTest, RandomReplayPlaysWhenTheCountdownGoesBelowZero) {
    ASSERT_TRUE(manager()->initialize("count", "DirectSound3D"));
    CountingDevice* device = CountingDevice::last;
    AutoRef<sndSource> source = manager()->createSndSource(nullptr);
    ASSERT_TRUE(source->bindBuffer(loadBuffer("tone.wav", toneWav(440, 22050, 100, 0.5))));

    // Equal bounds leave the random draw no choice, so the countdown is exactly 2. Three updates
    // of 1 take it to 1, 0 and -1; the third one plays and draws a new 2.
    source->setRandomPlay(2, 2);
    EXPECT_EQ(source->getCountdown(), 2.0f);
    source->update(1);
    source->update(1);  // exactly 0 is not below zero
    EXPECT_EQ(device->plays, 0);
    source->update(1);
    EXPECT_EQ(device->plays, 1);
    EXPECT_EQ(source->getCountdown(), 2.0f);

    // Countdowns stay within the interval whatever the generator gives.
    for (unsigned seed = 1; seed < 40; ++seed) {
        // Seeds 1 to 39 are fixed, so a failing draw can be repeated.
        std::srand(seed);
        source->setRandomPlay(1, 3);
        EXPECT_GE(source->getCountdown(), 1.0f);
        EXPECT_LE(source->getCountdown(), 3.0f);
    }

    // Looping cancels random replay; a minimum below 0.0001 is off.
    source->setRandomPlay(0.5f, 0.5f);
    // Even setLoop(false) cancels the replay. Otherwise the update by 100 would take the countdown
    // of 0.5 far below zero and play.
    source->setLoop(false);
    source->update(100);
    source->setRandomPlay(0.00005f, 1);
    source->update(100);
    // Still the one play from the countdown above, so this single check covers both the cancelled
    // and the switched-off replay.
    EXPECT_EQ(device->plays, 1);
}

}  // namespace
