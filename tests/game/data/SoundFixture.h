#pragma once
// Test helper: the audio manager on OpenAL Soft's loopback device (mixed
// only when a test renders), the configuration folder mounted, two short
// tones made by sox ("/data/a.wav" and "/data/b.wav") and the sound table
// reset around each case.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ConfigFolder.h"
#include "basic/audio/AudioTestSupport.h"
#include "basic/audio/LoopbackDevice.h"
#include "game/data/SoundDB.h"
#include "support/TestSupport.h"

namespace ferro::test {

class SoundTableTest : public audiotest::AudioServerTest {
protected:
    void SetUp() override {
        AudioServerTest::SetUp();
        server->registerClass("AudioDevice_loop", &audiotest::LoopbackDevice::create,
                              &audiotest::LoopbackDevice::destroy, vexel::kernel::l3Object_ScriptInterface::instance());
        ASSERT_TRUE(vexel::engine::audManager::getInstance()->initialize("loop", "memory"));
        device = dynamic_cast<audiotest::LoopbackDevice*>(vexel::engine::audManager::getInstance()->getDevice().get());
        ASSERT_NE(device, nullptr);
        config.emplace();
        const std::string sox = findProgram("sox");
        ASSERT_FALSE(sox.empty()) << "sox is not installed (scripts/install-deps.sh installs it)";
        // Tones of a twentieth of a second at half scale.
        for (const char* name : {"a.wav", "b.wav"}) {
            const std::string path = (config->host().path() / name).string();
            ASSERT_EQ(runProgram({sox, "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "0.05", "sine",
                                  "440", "vol", "0.5"}),
                      0);
        }
        SoundDB::getInstance().reset();
    }
    void TearDown() override {
        SoundDB::getInstance().reset();
        config.reset();
        AudioServerTest::TearDown();
    }
    static void play(int32_t id) {
        PlaySoundRequest request;
        request.id = id;
        SoundDB::getInstance().playSound(request);
    }
    // Mixes enough for every tone to end.
    void runOut() { device->render(44100 / 5, 0); }

    audiotest::LoopbackDevice* device = nullptr;
    std::optional<ConfigFolder> config;
};

}  // namespace ferro::test
