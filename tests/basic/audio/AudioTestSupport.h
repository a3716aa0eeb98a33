#pragma once
// Test helpers for the audio manager: the kernel server over a file tree with
// a host folder at "/game", the audio classes registered, and a device that
// counts the calls the manager and the sources make.
#include <cstdlib>

#include "basic/audio/AudioDeviceAL.h"
#include "basic/audio/AudioManager.h"
#include "kernel/objects/ScriptInterface.h"
#include "vfs/StreamApi.h"
#include "vfs/StreamTestSupport.h"

namespace audiotest {

// Registered as "AudioDevice_count" (driver "count").
class CountingDevice : public vexel::basic::AudioDevice_al {
public:
    static CountingDevice* last;
    static vexel::kernel::l3Object* create() { return last = new CountingDevice; }
    static void destroy(vexel::kernel::l3Object* object) {
        if (object == last) last = nullptr;
        delete object;
    }

    bool setListenerGain(float gain) override {
        ++listenerGains;
        lastListenerGain = gain;
        return AudioDevice_al::setListenerGain(gain);
    }
    int32_t createSource() override {
        ++sourcesCreated;
        return AudioDevice_al::createSource();
    }
    bool setSourceBuffer(int32_t source, int32_t buffer) override {
        ++buffersSet;
        return AudioDevice_al::setSourceBuffer(source, buffer);
    }
    bool play(int32_t source) override {
        ++plays;
        return AudioDevice_al::play(source);
    }

    int listenerGains = 0;
    float lastListenerGain = -1.0f;
    int sourcesCreated = 0;
    int buffersSet = 0;
    int plays = 0;
};
inline CountingDevice* CountingDevice::last = nullptr;

class AudioServerTest : public vfstest::TreeServerTest {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 0);
        TreeServerTest::SetUp();
        // Linking the stream API installs the file tree's streams for
        // resources; a static library drops it unless something calls it.
        vexel::kernel::l3Kernel_CloseStream(nullptr);
        vexel::engine::RegisterAudioClasses();
        server->registerClass("AudioDevice_count", &CountingDevice::create, &CountingDevice::destroy,
                              vexel::kernel::l3Object_ScriptInterface::instance());
    }
    void TearDown() override {
        vexel::engine::audManager::destroyInstance();
        TreeServerTest::TearDown();
    }
};

}  // namespace audiotest
