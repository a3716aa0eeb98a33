// A level's ambient sounds played through the audio manager on OpenAL
// Soft's loopback device, which renders the mix into memory.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include "basic/audio/AudioTestSupport.h"
#include "basic/audio/LoopbackDevice.h"
#include "basic/audio/WavBuilder.h"
#include "engine/scene/level/AmbientSoundSet.h"
#include "engine/scene/level/Nlevelconfig.h"
#include "kernel/LogCapture.h"
#include "kernel/server/KernelApi.h"

namespace {

using namespace audiotest;
using namespace vexel::engine;
using vexel::utils::AutoRef;

class AmbientSounds : public AudioServerTest {
protected:
    void SetUp() override {
        AudioServerTest::SetUp();
        server->registerClass("AudioDevice_loop", &LoopbackDevice::create, &LoopbackDevice::destroy,
                              vexel::kernel::l3Object_ScriptInterface::instance());
        server->registerClass("Nlevelconfig", &create, &destroy,
                              Nlevelconfig::Nlevelconfig_ScriptInterface::instance());
        ASSERT_TRUE(audManager::getInstance()->initialize("loop", "memory"));
        device = dynamic_cast<LoopbackDevice*>(audManager::getInstance()->getDevice().get());
        ASSERT_NE(device, nullptr);
        dir.write("wind.wav", toneWav(440, kRate, kRate, 0.5));
        // A tenth of a second: played once, it ends within a fifth.
        dir.write("bird.wav", toneWav(880, kRate, kRate / 10, 0.5));
    }

    static vexel::kernel::l3Object* create() { return new Nlevelconfig; }
    static void destroy(vexel::kernel::l3Object* object) { delete object; }

    AutoRef<Nlevelconfig> level(const char* text) {
        AutoRef<Nlevelconfig> node(vexel::kernel::l3Kernel_CreateObject("Nlevelconfig"));
        TiXmlDocument document;
        document.Parse(text);
        node->loadAttribute(document.FirstChildElement());
        return node;
    }

    LoopbackDevice* device = nullptr;
};

const char* kThree =
    "<node class=\"Nlevelconfig\">"
    "<soundsource file=\"/game/wind.wav\" position=\"0,0,0\"/>"
    "<soundsource file=\"/game/missing.wav\"/>"
    "<soundsource file=\"/game/bird.wav\" position=\"0,0,0\" randplay=\"1\" randfrom=\"2\" randto=\"3\"/>"
    "</node>";

TEST_F(AmbientSounds, AMissingFileIsLoggedOnceAndTheOthersPlayTheRandomOneOnce) {
    AutoRef<Nlevelconfig> three = level(kThree);
    AmbientSoundSet set;
    ferro::test::ScopedLogCapture log;
    EXPECT_TRUE(set.rebuild(three.get()));
    EXPECT_EQ(log.count("Load wave failed /game/missing.wav."), 1);
    EXPECT_EQ(log.count("Load wave failed"), 1);
    ASSERT_EQ(set.getSources().size(), 2u);
    EXPECT_EQ(audManager::getInstance()->getSourceCount(), 2u);
    AutoRef<sndSource> wind, bird;
    for (const auto& source : set.getSources())
        (source->getCountdown() > 0 ? bird : wind) = source;
    ASSERT_TRUE(wind && bird);
    EXPECT_TRUE(wind->isPlaying());
    EXPECT_TRUE(bird->isPlaying());
    EXPECT_GT(device->render(kRate / 20, 0).left, 0.1f);
    // The random one is not looped: it ends, the looped one goes on.
    device->render(kRate / 5, 0);
    EXPECT_FALSE(bird->isPlaying());
    EXPECT_TRUE(wind->isPlaying());
    EXPECT_GE(bird->getCountdown(), 2.0f);
    EXPECT_LE(bird->getCountdown(), 3.0f);

    set.stopAll();
    EXPECT_FALSE(wind->isPlaying());
    EXPECT_EQ(device->render(kRate / 10, 0).left, 0.0f);
}

TEST_F(AmbientSounds, RebuildsReplaceTheSourcesAndAnEmptyListRemovesThemAll) {
    AutoRef<Nlevelconfig> three = level(kThree);
    AmbientSoundSet set;
    set.rebuild(three.get());
    const std::vector<AutoRef<sndSource>> first = set.getSources();
    set.rebuild(three.get());
    ASSERT_EQ(set.getSources().size(), 2u);
    EXPECT_EQ(audManager::getInstance()->getSourceCount(), 2u);
    for (const auto& old : first)
        for (const auto& now : set.getSources()) EXPECT_NE(old.get(), now.get());

    AutoRef<Nlevelconfig> empty = level("<node class=\"Nlevelconfig\"/>");
    set.rebuild(empty.get());
    EXPECT_TRUE(set.getSources().empty());
    EXPECT_EQ(audManager::getInstance()->getSourceCount(), 0u);

    set.rebuild(three.get());
    EXPECT_EQ(audManager::getInstance()->getSourceCount(), 2u);
    set.rebuild(nullptr);
    EXPECT_EQ(audManager::getInstance()->getSourceCount(), 0u);
}

}  // namespace
