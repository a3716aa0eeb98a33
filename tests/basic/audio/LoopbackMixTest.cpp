// Plays generated tones through the manager and its sources on a loopback
// device, which renders the mix into memory, and checks what was mixed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "LoopbackDevice.h"
#include "WavBuilder.h"
#include "vfs/ResLoader.h"

using namespace audiotest;
using namespace vexel::engine;
using vexel::utils::AutoRef;

namespace {


class LoopbackMix : public AudioServerTest {
protected:
    void SetUp() override {
        AudioServerTest::SetUp();
        server->registerClass("AudioDevice_loop", &LoopbackDevice::create, &LoopbackDevice::destroy,
                              vexel::kernel::l3Object_ScriptInterface::instance());
        ASSERT_TRUE(audManager::getInstance()->initialize("loop", "memory"));
        device = dynamic_cast<LoopbackDevice*>(audManager::getInstance()->getDevice().get());
        ASSERT_NE(device, nullptr);
        // A 440 Hz tone of peak 0.5, one second long.
        dir.write("tone.wav", toneWav(440, kRate, kRate, 0.5));
        tone = AutoRef<sndBuffer>(
            vexel::kernel::ResLoader::instance().load("sndBuffer", "", "/game/tone.wav", true, 0, true));
        ASSERT_TRUE(tone);
        ASSERT_NE(tone->getBufferHandle(), -1);
    }
    void TearDown() override {
        tone = nullptr;
        AudioServerTest::TearDown();
    }

    // A source playing the tone at a place relative to the listener.
    AutoRef<sndSource> playAt(float x, float y, float z) {
        AutoRef<sndSource> source = audManager::getInstance()->createSndSource(nullptr);
        EXPECT_TRUE(source->bindBuffer(tone));
        EXPECT_TRUE(source->setLoop(true));  // whole cycles: loops seamlessly
        EXPECT_TRUE(source->setPosRelative(true));
        EXPECT_TRUE(source->setPosition(x, y, z));
        EXPECT_TRUE(source->play());
        return source;
    }

    // Peaks of a tenth of a second, after the mixer has faded to the
    // parameters last set.
    LoopbackDevice::Peaks mix() {
        device->render(4096, 0);
        return device->render(kRate / 10, 0);
    }

    LoopbackDevice* device = nullptr;
    AutoRef<sndBuffer> tone;
};

TEST_F(LoopbackMix, ATonePlaysCentredAtItsLevel) {
    AutoRef<sndSource> source = playAt(0, 0, -1);
    const LoopbackDevice::Peaks p = mix();
    // A centred mono source reaches both channels equally, at its own peak
    // scaled by the library's panning (about -4.5 dB for stereo).
    EXPECT_GT(p.left, 0.5f * 0.5f);
    EXPECT_LT(p.left, 0.5f * 1.02f);
    EXPECT_NEAR(p.left, p.right, 0.01f);

    EXPECT_TRUE(source->stop());
    const LoopbackDevice::Peaks silent = mix();
    EXPECT_EQ(silent.left, 0.0f);
    EXPECT_EQ(silent.right, 0.0f);
}

TEST_F(LoopbackMix, GainsScaleTheMix) {
    AutoRef<sndSource> source = playAt(0, 0, -1);
    const float full = mix().left;
    ASSERT_GT(full, 0.1f);

    source->setGain(0.5f);
    EXPECT_NEAR(mix().left / full, 0.5f, 0.03f);
    // A volume factor on the stored gain: the device gets 0.5 x 0.5.
    source->setDeviceGain(source->getGain() * 0.5f);
    EXPECT_NEAR(mix().left / full, 0.25f, 0.03f);
    EXPECT_EQ(source->getGain(), 0.5f);
    source->setGain(1.0f);

    // The master gain is the listener's.
    audManager::getInstance()->setGain(0.5f);
    EXPECT_NEAR(mix().left / full, 0.5f, 0.03f);
    audManager::getInstance()->setGain(0.0f);
    EXPECT_EQ(mix().left, 0.0f);
}

TEST_F(LoopbackMix, PositionPansAndDistanceAttenuates) {
    AutoRef<sndSource> right = playAt(1, 0, 0);
    const LoopbackDevice::Peaks p = mix();
    EXPECT_GT(p.right, 0.2f);
    EXPECT_LT(p.left, p.right * 0.5f);
    right->stop();

    // Inverse distance, clamped: gain = ref / (ref + rolloff x (d - ref)).
    AutoRef<sndSource> ahead = playAt(0, 0, -1);
    ahead->setReferenceDistance(1);
    ahead->setRolloffFactor(1);
    const float atOne = mix().left;
    ahead->setPosition(0, 0, -2);
    EXPECT_NEAR(mix().left / atOne, 0.5f, 0.03f);
    ahead->setPosition(0, 0, -4);
    EXPECT_NEAR(mix().left / atOne, 0.25f, 0.03f);
    // Beyond the maximum distance the level stays at the maximum's.
    ahead->setMaxDistance(2);
    EXPECT_NEAR(mix().left / atOne, 0.5f, 0.03f);
    // Closer than the reference distance it is not louder.
    ahead->setPosition(0, 0, -0.25f);
    EXPECT_NEAR(mix().left / atOne, 1.0f, 0.03f);

    // A source that is not relative is placed against the listener, which
    // the manager moves.
    ahead->setPosRelative(false);
    ahead->setPosition(10, 0, -1);
    audManager::getInstance()->setListenerPos(10, 0, 0);
    EXPECT_NEAR(mix().left / atOne, 1.0f, 0.03f);
}

TEST_F(LoopbackMix, ALoopKeepsPlayingAndAOneShotEnds) {
    // A tenth of a second of tone.
    dir.write("short.wav", toneWav(440, kRate, kRate / 10, 0.5));
    AutoRef<sndBuffer> shortTone(
        vexel::kernel::ResLoader::instance().load("sndBuffer", "", "/game/short.wav", true, 0, true));
    ASSERT_NE(shortTone->getBufferHandle(), -1);
    AutoRef<sndSource> once = audManager::getInstance()->createSndSource(nullptr);
    AutoRef<sndSource> looped = audManager::getInstance()->createSndSource(nullptr);
    ASSERT_TRUE(once->bindBuffer(shortTone));
    ASSERT_TRUE(looped->bindBuffer(shortTone));
    ASSERT_TRUE(looped->setLoop(true));

    ASSERT_TRUE(once->play());
    device->render(kRate / 5, 0);
    EXPECT_FALSE(once->isPlaying());
    EXPECT_EQ(mix().left, 0.0f);

    ASSERT_TRUE(looped->play());
    device->render(kRate / 5, 0);
    EXPECT_TRUE(looped->isPlaying());
    EXPECT_GT(mix().left, 0.25f);
    ASSERT_TRUE(looped->stop());
    EXPECT_FALSE(looped->isPlaying());
}

}  // namespace
