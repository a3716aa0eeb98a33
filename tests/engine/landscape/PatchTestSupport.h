#pragma once
// Paged-patch fixtures: the scene-file fixture ("/game" over a temporary
// folder) with the patch classes registered, a stand-in terrain, the
// Python generator (data/patch_fixtures.py, struct and zlib only) run by
// the test itself, and patches requested through the resource loader as
// the paged terrain requests them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basic/MediaClasses.h"
#include "basic/image/ImageCodec.h"
#include "engine/landscape/PatchLg.h"
#include "engine/scene/SceneFileSupport.h"
#include "engine/scene/files/EngineClasses.h"
#include "support/Peers.h"
#include "support/TestSupport.h"
#include "vfs/ResLoader.h"

namespace ferro::test {

using vexel::engine::landscape::PatchLg;
using vexel::engine::landscape::PatchTerrain;

// Cell sizes of the fixture terrain: different along x and z, so a swap
// shows.
constexpr float kScaleX = 2.0f;
constexpr float kScaleZ = 3.0f;

class StandInTerrain : public PatchTerrain {
public:
    std::string getPatchRoot() const override { return root; }
    float getScaleX() const override { return kScaleX; }
    float getScaleZ() const override { return kScaleZ; }
    int32_t getLevelCount() const override { return 5; }
    int32_t getForcedLevel() const override { return forced; }
    Node* getOwnerNode() const override { return owner; }

    std::string root = "/game/terrain/";
    int32_t forced = -1;
    Node* owner = nullptr;
};

inline void writePatchFixtures(const std::filesystem::path& terrain, const std::vector<std::string>& patches) {
    std::vector<std::string> argv = {findProgram("python3"),
                                     dataPath("engine/landscape/data/patch_fixtures.py").string(), "write",
                                     terrain.string(), std::to_string(kScaleX), std::to_string(kScaleZ)};
    argv.insert(argv.end(), patches.begin(), patches.end());
    std::string out;
    ASSERT_EQ(runProgram(argv, &out, std::chrono::seconds(120)), 0) << out;
}

class PatchTest : public SceneFileTest {
protected:
    void SetUp() override {
        SceneFileTest::SetUp();
        basic::RegisterMediaClasses();
        basic::InstallTextureImageCodecs();
        vexel::engine::landscape::fillPatchEngineClasses();
        registerEngineClasses();
        ASSERT_FALSE(findProgram("convert").empty()) << "ImageMagick's convert is not installed";
        writePatchFixtures(dir.path() / "terrain", {"0,0", "-1,0", "0,-1"});
    }
    void TearDown() override {
        kernel::ResLoader::instance().update();
        SceneFileTest::TearDown();
    }

    // A patch requested from the loader (in the background when background
    // loading is on); the caller's reference keeps the job going.
    utils::AutoRef<PatchLg> request(int32_t x, int32_t z) {
        utils::AutoRef<PatchLg> patch(dynamic_cast<PatchLg*>(kernel::l3Kernel_CreateObject("landscape::PatchLg")));
        EXPECT_TRUE(patch);
        if (!patch) return patch;
        patch->init(x, z, &terrain);
        kernel::ResLoader::instance().reload(patch.get());
        return patch;
    }
    // Frames until the load has ended one way or the other.
    bool settle(PatchLg* patch) {
        return eventually([&] {
            kernel::l3Kernel_UpdateFrame();
            kernel::ResLoader::instance().update();
            patch->ensureLoaded();
            return patch->getState() == vexel::kernel::vxRes::kStateLoaded || patch->isLoadFailed();
        });
    }
    utils::AutoRef<PatchLg> load(int32_t x, int32_t z) {
        utils::AutoRef<PatchLg> patch = request(x, z);
        if (patch) {
            EXPECT_TRUE(settle(patch.get()));
        }
        return patch;
    }
    std::filesystem::path folder(int32_t x, int32_t z) const {
        return dir.path() / "terrain" / ("patch." + std::to_string(x) + "." + std::to_string(z));
    }

    StandInTerrain terrain;
};

}  // namespace ferro::test
