// The sound node through OpenAL Soft's loopback device, which renders the
// mix into memory, with tones made by sox. Frames are driven by hand (the
// node's update takes the frame time) and the pause generator is seeded.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "basic/audio/AudioTestSupport.h"
#include "basic/audio/LoopbackDevice.h"
#include "engine/nodes/SharedDrawing.h"
#include "engine/nodes/sound/Nsnd.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneIO.h"
#include <tinyxml.h>
#include "engine/scene/render/RenderQueue.h"
#include "kernel/server/KernelApi.h"
#include "platform/CRuntime.h"
#include "support/TestSupport.h"
#include "vfs/ResLoader.h"

namespace {

using namespace audiotest;
using namespace vexel;
using namespace vexel::engine;
using utils::AutoRef;

// The loopback device with a record of the calls the node makes.
class SpyDevice : public LoopbackDevice {
public:
    static kernel::l3Object* create() { return new SpyDevice; }
    bool setSourceGain(int32_t source, float gain) override {
        ++gains;
        return LoopbackDevice::setSourceGain(source, gain);
    }
    bool setSourceSpeed(int32_t source, float x, float y, float z) override {
        speeds.push_back({x, y, z});
        return LoopbackDevice::setSourceSpeed(source, x, y, z);
    }
    bool play(int32_t source) override {
        ++plays;
        return LoopbackDevice::play(source);
    }
    bool stop(int32_t source) override {
        ++stops;
        return LoopbackDevice::stop(source);
    }
    int gains = 0, plays = 0, stops = 0;
    std::vector<std::vector<float>> speeds;
};

// A fresh render: the peak of both channels and the zero crossings of the
// louder one (a source off to one side is panned to that side).
struct Heard {
    float peak = 0;
    int crossings = 0;
};

class SoundNodeTest : public AudioServerTest {
protected:
    void SetUp() override {
        AudioServerTest::SetUp();
        server->registerClass("AudioDevice_spy", &SpyDevice::create, &LoopbackDevice::destroy,
                              kernel::l3Object_ScriptInterface::instance());
        server->registerClass("Nsnd", &createEngineObject<Nsnd>, &destroyEngineObject<Nsnd>,
                              Nsnd::Nsnd_ScriptInterface::instance());
        ASSERT_TRUE(audManager::getInstance()->initialize("spy", "memory"));
        spy = dynamic_cast<SpyDevice*>(audManager::getInstance()->getDevice().get());
        ASSERT_NE(spy, nullptr);
        previousAsync = kernel::l3Kernel_SetAsyncLoading(false);
        sceneSettings() = SceneSettings();
        platform::crtSrand(1);
        const std::string sox = ferro::test::findProgram("sox");
        ASSERT_FALSE(sox.empty()) << "sox is not installed (scripts/install-deps.sh installs it)";
        for (const auto& [name, seconds] : {std::pair<const char*, const char*>{"tone.wav", "1"}, {"beep.wav", "0.05"}})
            ASSERT_EQ(ferro::test::runProgram({sox, "-D", "-n", "-r", std::to_string(kRate), "-c", "1", "-b", "16", "-e",
                                               "signed-integer", (dir.path() / name).string(), "synth", seconds,
                                               "sine", "441", "vol", "0.9"}),
                      0);
    }
    void TearDown() override {
        kernel::l3Kernel_SetAsyncLoading(previousAsync);
        sceneSettings() = SceneSettings();
        // The base's teardown destroys every kernel object. The node
        // library's shared drawing data (the portal gizmos' material, the
        // lens flares' quad) outlives a case the way it outlives frames, so
        // it is let go first, as a view's teardown does: otherwise a later
        // case of this program draws with a destroyed material.
        releaseNodesShared();
        AudioServerTest::TearDown();
    }

    AutoRef<Nsnd> node(const char* file, float x) {
        AutoRef<Nsnd> n(kernel::l3Kernel_CreateObject("Nsnd"));
        n->setFile(file);
        place(n.get(), x);
        return n;
    }
    void place(Nsnd*, float x) { queue.cullMatrix = translation(x); }
    static mat44 translation(float x) {
        mat44 m;
        m.MakeTranslation(x, 0, 0);
        return m;
    }
    // One frame: the update with the frame time, then the cull.
    void frame(Nsnd* n, float seconds) {
        n->update(static_cast<uint32_t>(seconds * 1000.0f), seconds);
        n->cull(nullptr, &queue);
    }
    Heard listen(int frames) {
        auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
            alcGetProcAddress(spy->getALDevice(), "alcRenderSamplesSOFT"));
        std::vector<float> samples(size_t(frames) * 2);
        render(spy->getALDevice(), samples.data(), frames);
        Heard channel[2];
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < frames; ++i) {
                const float v = samples[2 * size_t(i) + size_t(c)];
                channel[c].peak = std::max(channel[c].peak, std::fabs(v));
                if (i > 0 && (samples[2 * size_t(i - 1) + size_t(c)] < 0) != (v < 0)) ++channel[c].crossings;
            }
        }
        return channel[0].peak >= channel[1].peak ? channel[0] : channel[1];
    }

    SpyDevice* spy = nullptr;
    RenderQueue queue;
    bool previousAsync = true;
};

TEST_F(SoundNodeTest, SilentAndStoppedBeyondMaxdisAndTheToneWithin) {
    // The eye moves (the node stays, so no Doppler shift): the listener
    // goes with it, as the application moves it with the camera.
    const auto eyeAt = [](float x) {
        sceneSettings().eye = vec3(x, 0, 0);
        audManager::getInstance()->setListenerPos(x, 0, 0);
    };
    AutoRef<Nsnd> n = node("/game/tone.wav", 0);
    eyeAt(150);
    frame(n.get(), 0.02f);
    ASSERT_GE(n->getSource(), 0);
    EXPECT_FALSE(spy->isSourcePlaying(n->getSource()));
    EXPECT_EQ(spy->plays, 0);
    EXPECT_EQ(listen(4410).peak, 0.0f);

    eyeAt(99);
    frame(n.get(), 0.02f);
    EXPECT_EQ(spy->plays, 1);
    EXPECT_TRUE(spy->isSourcePlaying(n->getSource()));
    // 441 Hz over a tenth of a second: 88 zero crossings, at the distance
    // gain of the inverse-distance model (1 / (1 + 0.5 x 98) = 0.02).
    const Heard near = listen(4410);
    EXPECT_GT(near.peak, 0.005f);
    EXPECT_LT(near.peak, 0.05f);
    EXPECT_NEAR(near.crossings, 88, 3);

    eyeAt(150);
    frame(n.get(), 0.02f);
    EXPECT_EQ(spy->stops, 1);
    EXPECT_FALSE(spy->isSourcePlaying(n->getSource()));
    EXPECT_EQ(listen(4410).peak, 0.0f);
}

// The 15-bit generator's sequence from seed 1, scaled into the range.
std::vector<float> expectedPauses(float from, float to, int count) {
    uint32_t state = 1;
    std::vector<float> out;
    for (int i = 0; i < count; ++i) {
        state = state * 214013u + 2531011u;
        out.push_back(from + static_cast<float>((state >> 16) & 0x7FFF) * (to - from) / 32767.0f);
    }
    return out;
}

TEST_F(SoundNodeTest, PausesBetweenPlaysAreDrawnWithinTheRangeEitherWayRound) {
    for (const auto& [from, to] : {std::pair{2.0f, 5.0f}, std::pair{5.0f, 2.0f}}) {
        SCOPED_TRACE(std::to_string(from) + " .. " + std::to_string(to));
        platform::crtSrand(1);
        AutoRef<Nsnd> n = node("/game/beep.wav", 0);
        n->intervalFrom_ = from;
        n->intervalTo_ = to;
        const int playsBefore = spy->plays;
        const std::vector<float> expected = expectedPauses(from, to, 3);
        frame(n.get(), 0.01f);
        for (size_t k = 0; k < expected.size(); ++k) {
            ASSERT_EQ(spy->plays - playsBefore, int(k + 1)) << "the first play comes at once, later ones after the pause";
            EXPECT_FLOAT_EQ(n->getPauseLeft(), expected[k]);
            EXPECT_GE(n->getPauseLeft(), 2.0f);
            EXPECT_LE(n->getPauseLeft(), 5.0f);
            listen(kRate / 10);  // the 50 ms beep ends
            ASSERT_FALSE(spy->isSourcePlaying(n->getSource()));
            // Silence for the pause: whole 0.25 s frames until the last one
            // that uses it up, which plays again.
            const int quiet = static_cast<int>(std::ceil(expected[k] / 0.25f)) - 1;
            for (int f = 0; f < quiet; ++f) frame(n.get(), 0.25f);
            EXPECT_EQ(spy->plays - playsBefore, int(k + 1)) << "still pausing";
            frame(n.get(), 0.25f);
        }
    }
}

TEST_F(SoundNodeTest, StartDelayCountsFromCreationAndAHiddenNodeStillPlays) {
    AutoRef<Nsnd> n = node("/game/tone.wav", 10);
    n->start_ = 10.0f;
    n->setShow(0);
    sceneSettings().eye = vec3(500, 0, 0);
    frame(n.get(), 9.0f);  // out of range, and not yet started anyway
    frame(n.get(), 3.0f);
    EXPECT_EQ(spy->plays, 0) << "out of range";
    sceneSettings().eye = vec3(0, 0, 0);
    frame(n.get(), 0.0f);
    EXPECT_EQ(spy->plays, 1) << "12 s after creation, \"start\" 10 plays as soon as it is in range";
    EXPECT_GT(listen(4410).peak, 0.01f);

    AutoRef<Nsnd> late = node("/game/tone.wav", 0);
    late->start_ = 10.0f;
    late->setLoop(0);
    frame(late.get(), 9.0f);
    EXPECT_EQ(spy->plays, 1) << "9 s is before the start";
    frame(late.get(), 1.0f);
    frame(late.get(), 1.0f);
    EXPECT_EQ(spy->plays, 2) << "a sound that does not loop plays once";
    EXPECT_TRUE(late->hasPlayed());
}

TEST_F(SoundNodeTest, VelocityFromTheMovementAndNoDeviceCallForAnUnchangedValue) {
    AutoRef<Nsnd> n = node("/game/tone.wav", 0);
    frame(n.get(), 0.5f);
    spy->speeds.clear();
    place(n.get(), 2);
    frame(n.get(), 0.5f);
    ASSERT_EQ(spy->speeds.size(), 1u);
    EXPECT_EQ(spy->speeds[0], (std::vector<float>{4, 0, 0}));
    place(n.get(), 2.1f);
    frame(n.get(), 0.00005f);
    EXPECT_EQ(spy->speeds.size(), 1u) << "no speed for a frame under 0.0001 s";

    const int gains = spy->gains;
    n->setGain(1.0f);
    EXPECT_EQ(spy->gains, gains);
    n->setGain(0.5f);
    EXPECT_EQ(spy->gains, gains + 1);
    n->setGain(0.5f);
    EXPECT_EQ(spy->gains, gains + 1);
    EXPECT_EQ(n->getGain(), 0.5f);

    // A missing file leaves the source without a buffer: silent, no crash.
    AutoRef<Nsnd> missing = node("/game/missing.wav", 0);
    frame(missing.get(), 0.1f);
    EXPECT_GE(missing->getSource(), 0);
    n->setMaxDistance(0.5f);
    EXPECT_EQ(n->getBound().halfExtent.m[0], 0.25f);
}

// A node written without "rolloff" loads at 0.5, a new node's value; 0.5
// and the declared default 1.0 both come back from a save and reload.
TEST_F(SoundNodeTest, RolloffStartsAtAHalfAndEveryValueSurvivesASave) {
    TiXmlElement bare("node");
    bare.SetAttribute("class", "Nsnd");
    AutoRef<Nsnd> plain(kernel::l3Kernel_CreateObject("Nsnd"));
    ASSERT_TRUE(plain->loadAttribute(&bare));
    EXPECT_FLOAT_EQ(plain->getRolloff(), 0.5f);

    for (const float value : {0.5f, 1.0f, 3.0f}) {
        SCOPED_TRACE(value);
        AutoRef<Nsnd> n(kernel::l3Kernel_CreateObject("Nsnd"));
        n->setRolloff(value);
        TiXmlElement parent("scene");
        SceneIO::getInstance().writeNode(n.get(), &parent, false);
        TiXmlElement* saved = parent.FirstChildElement();
        ASSERT_NE(saved, nullptr);
        EXPECT_NE(saved->Attribute("rolloff"), nullptr) << "always written";
        AutoRef<Nsnd> copy(kernel::l3Kernel_CreateObject("Nsnd"));
        ASSERT_TRUE(copy->loadAttribute(saved));
        EXPECT_FLOAT_EQ(copy->getRolloff(), value);
    }
}

}  // namespace
