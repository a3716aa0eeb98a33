#pragma once
// An OpenAL Soft loopback device for audio tests: the mix is rendered into
// memory on demand, so a test can check what was played. Registered by the
// tests as "AudioDevice_loop".
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "basic/audio/AudioDeviceAL.h"

namespace audiotest {

inline constexpr ALCint kRate = 44100;

// Registered as "AudioDevice_loop": renders stereo float frames on demand.
class LoopbackDevice : public vexel::basic::AudioDevice_al {
public:
    static vexel::kernel::l3Object* create() { return new LoopbackDevice; }
    static void destroy(vexel::kernel::l3Object* object) { delete object; }

    // Left/right peaks of frames [skip, count) of a fresh render.
    struct Peaks {
        float left = 0, right = 0;
    };
    Peaks render(int count, int skip) {
        auto renderSamples =
            reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(getALDevice(), "alcRenderSamplesSOFT"));
        std::vector<float> frames(static_cast<size_t>(count) * 2);
        renderSamples(getALDevice(), frames.data(), count);
        Peaks p;
        for (int i = skip; i < count; ++i) {
            p.left = std::max(p.left, std::fabs(frames[2 * i]));
            p.right = std::max(p.right, std::fabs(frames[2 * i + 1]));
        }
        return p;
    }

protected:
    ALCdevice* openDevice(const char*) override {
        if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE) return nullptr;
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        return open ? open(nullptr) : nullptr;
    }
    const ALCint* contextAttributes() override {
        static const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                            ALC_FLOAT_SOFT, ALC_FREQUENCY, kRate, ALC_HRTF_SOFT, ALC_FALSE, 0};
        return attributes;
    }
};

}  // namespace audiotest
