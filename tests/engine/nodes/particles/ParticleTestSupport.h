#pragma once
// Shared pieces of the particle-system tests: the scene fixture with the
// particle class registered, an injected kernel clock, a host folder
// mounted at "/data" for particle and script files, and a culling queue
// that skips the frustum test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/nodes/particles/Nparticlesystem2.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/skins/Skin2.h"
#include "kernel/runtime/Time.h"
#include "script/lib/BuiltinLibrary.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {

inline uint64_t g_particleClock = 0;
inline uint64_t particleClock() { return g_particleClock; }

class ParticleTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        registerMaterialClasses();
        // The built-ins ("_rand_range" of the default scripts) register with
        // the kernel only when their library is linked in whole.
        static const bool builtins = (kernel::registerScriptLibrary(), true);
        (void)builtins;
        kernel::l3Kernel_RegisterClass("Nparticlesystem2", &createEngineObject<Nparticlesystem2>,
                                       &destroyEngineObject<Nparticlesystem2>,
                                       Nparticlesystem2::Nparticlesystem2_ScriptInterface::getInstance());
        g_particleClock = 1000000;
        l3Kernel_SetTimeSourceForTesting(&particleClock);
        ASSERT_TRUE(kernel::l3Kernel_CreateDirectory("/data"));
        ASSERT_TRUE(kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, host.path().string().c_str()));
        queue.cullFlags = 4;  // no frustum test
    }
    void TearDown() override {
        queue.reset();
        kernel::l3Kernel_Unmount("/data");
        kernel::l3Kernel_Remove("/data");
        l3Kernel_SetTimeSourceForTesting(nullptr);
        SceneTest::TearDown();
    }

    utils::AutoRef<Nparticlesystem2> makeSystem() { return make<Nparticlesystem2>("Nparticlesystem2"); }

    // Sets the clock to `ms` after the test's start and culls once.
    void cullAt(Nparticlesystem2& system, uint32_t ms, kernel::l3Object* view = nullptr) {
        g_particleClock = 1000000 + ms;
        system.cull(view, &queue);
    }
    static uint32_t at(uint32_t ms) { return uint32_t(1000000 + ms); }

    // Writes a file under the mount; its virtual path.
    std::string file(const std::string& name, const std::string& text) {
        host.write(name, text);
        return "/data/" + name;
    }

    TempDir host;
    RenderQueue queue;
};

}  // namespace ferro::test
