#pragma once
// Fixtures of the equipment-look and player-description tests: the core
// character folder at "/cc" with a configuration folder of its own per
// case (the table is process-wide and cached by path, so every case reads
// a fresh one), and a stand-in for the particle-system class of a later
// library with the two emitter attributes it is configured through.
#include <atomic>
#include <string>

#include "CoreCharacterFixtures.h"
#include "engine/animation/CoreCharacterPlayer.h"
#include "engine/animation/EquipLook.h"
#include "engine/scene/config/Config.h"
#include "engine/scene/effectbase/Nsebase.h"
#include "kernel/objects/ScriptInterface.h"

namespace ferro::test {

// "Nparticlesys" as the looks see it: an Nsebase (so "AABBWidth" is
// reflected) with "EmitRangeMin"/"EmitRangeMax" and one more persistent
// attribute ("Rate") to show that the effect element was read.
class StandInParticles : public vexel::engine::Nsebase {
public:
    using Nsebase::load;
    bool load(vexel::kernel::l3Object* view, const char* loadPath) override {
        ++loads;
        lastContext = view;
        return Nsebase::load(view, loadPath);
    }
    vexel::kernel::vec3 getMin() const { return min; }
    void setMin(const vexel::kernel::vec3& v) { min = v; }
    vexel::kernel::vec3 getMax() const { return max; }
    void setMax(const vexel::kernel::vec3& v) { max = v; }
    float getRate() const { return rate; }
    void setRate(float v) { rate = v; }

    class Interface : public vexel::kernel::ClassScriptInterface {
    public:
        static Interface* instance() {
            static Interface interface;
            return &interface;
        }

    private:
        Interface() : ClassScriptInterface(Nsebase::Nsebase_ScriptInterface::instance()) {
            using vexel::kernel::PersistentAttribAccessor;
            using vexel::kernel::vec3;
            addAttribute(new PersistentAttribAccessor<StandInParticles, vec3, const vec3&>(
                "EmitRangeMin", &StandInParticles::setMin, &StandInParticles::getMin, vec3(0, 0, 0), ""));
            addAttribute(new PersistentAttribAccessor<StandInParticles, vec3, const vec3&>(
                "EmitRangeMax", &StandInParticles::setMax, &StandInParticles::getMax, vec3(0, 0, 0), ""));
            addAttribute(new PersistentAttribAccessor<StandInParticles, float>("Rate", &StandInParticles::setRate,
                                                                               &StandInParticles::getRate, 0.0f, ""));
        }
    };

    vexel::kernel::vec3 min{0, 0, 0};
    vexel::kernel::vec3 max{0, 0, 0};
    float rate = 0.0f;
    int loads = 0;
    vexel::kernel::l3Object* lastContext = nullptr;
};

class PlayerLookTest : public CoreCharacterTest {
protected:
    void SetUp() override {
        CoreCharacterTest::SetUp();
        vexel::engine::EquipLook::releaseInstance();
        if (!kernel::l3Kernel_IsClassRegistered("Nparticlesys"))
            kernel::l3Kernel_RegisterClass("Nparticlesys", &createStub<StandInParticles>,
                                           &destroyStub<StandInParticles>, StandInParticles::Interface::instance());
        previousConfigFolder = vexel::engine::Config::getInstance().configFolder;
        useConfigFolder();
    }
    void TearDown() override {
        restoreFrameBudget();
        vexel::engine::EquipLook::releaseInstance();
        vexel::engine::Config::getInstance().configFolder = previousConfigFolder;
        CoreCharacterTest::TearDown();
    }

    // A configuration folder under "/cc" that no earlier case used; its
    // "equiplook.xml" written when given. The folder's name in the tree.
    std::string useConfigFolder(const char* equipLook = nullptr) {
        static std::atomic<int> next{0};
        const std::string name = "config" + std::to_string(next++);
        if (equipLook != nullptr) write(name + "/equiplook.xml", equipLook);
        vexel::engine::Config::getInstance().configFolder = "/cc/" + name + "/";
        return vexel::engine::Config::getInstance().configFolder;
    }

    // The process-wide table once loaded (null when it never loads).
    vexel::engine::EquipLook* loadedLooks() {
        vexel::engine::EquipLook* looks = nullptr;
        const bool loaded = eventually([&] {
            looks = vexel::engine::EquipLook::getInstance();
            return looks != nullptr && looks->ensureLoaded();
        });
        return loaded ? looks : nullptr;
    }

    // Spends this frame's finishing budget (a finish step timed by a clock
    // that jumps 200 ms a look): resources read on the loader thread then
    // wait unfinished until restoreFrameBudget.
    static void spendFrameBudget() {
        static uint64_t fakeMs = 0;
        vexel::kernel::vxRes::resetFrameBudget();
        vexel::kernel::vxRes::setClock([] { return fakeMs += 200; });
        struct Spent : vexel::kernel::vxRes {
            bool open() override { return true; }
            bool read() override { return true; }
            bool finish() override { return true; }
        } spent;
        spent.setState(vexel::kernel::vxRes::kStateRead);
        EXPECT_TRUE(spent.ensureLoaded());
    }
    static void restoreFrameBudget() {
        vexel::kernel::vxRes::setClock(nullptr);
        vexel::kernel::vxRes::resetFrameBudget();
    }

    std::string previousConfigFolder;
};

}  // namespace ferro::test
