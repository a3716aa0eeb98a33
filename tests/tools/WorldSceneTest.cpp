// The sample world loaded in this process the way the viewer loads it, to
// ask the terrain itself where the ground is: the walker's feet (its place
// and the bottom of its bound box) stay on the ground, as the terrain's own
// pick finds it, through a whole step of its walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "basic/MediaClasses.h"
#include "basic/audio/AudioManager.h"
#include "engine/animation/Ncharsimple.h"
#include "engine/gui/scripting/EngineLua.h"
#include "engine/landscape/Nlandscape.h"
#include "engine/landscape/Terrain.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/level/AmbientSoundSet.h"
#include "engine/scene/level/Nlevelconfig.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/view/View.h"
#include "glrender/device/RenderGL.h"
#include "kernel/math/LineBox.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/server/Resource.h"
#include "platform/HostFiles.h"
#include "platform/Window.h"
#include "vfs/KernelConfig.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"

namespace {

using namespace vexel;

// The child of group named name, or null.
engine::Node* childNamed(engine::Group* group, const char* name) {
    for (size_t i = 0; group && i < group->getChildCount(); ++i) {
        engine::Node* child = group->getChild(i);
        if (child->getObjectName() && std::strcmp(child->getObjectName(), name) == 0) return child;
    }
    return nullptr;
}

class WorldSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernel::l3Kernel_Initialize();
        kernel::l3ObjectFactory::install(kernel::l3Kernel_GetServer()->getFactory());
        basic::RegisterMediaClasses();
        glrender::RegisterRenderClasses();
        engine::registerSceneClasses();
        engine::registerEngineClasses();
        engine::registerEngineLua();
        asyncBefore = kernel::l3Kernel_IsAsyncLoading();
        kernel::l3Kernel_SetAsyncLoading(false);
        launch = platform::currentDirectory();
        // The table's host paths are relative to the game folder.
        ASSERT_TRUE(platform::setCurrentDirectory(FERRO_SAMPLE_FOLDER));
        ASSERT_TRUE(config.autoMountAndMakeFileTypePath("vfs.cfg"));
        engine::setSkinFileConfig(&config);
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        glrender::useDirect3D9 = false;
        view = utils::AutoRef<engine::View>(kernel::l3Kernel_CreateObject("View"));
        ASSERT_TRUE(view);
        ASSERT_TRUE(view->initGfx(64, 64, 32, 24, 8, 0, "world", 0, 0));
        for (const std::string& folder : config.directoriesOf("shader"))
            engine::preloadShaders(view->getDevice(), folder.c_str());
        root = utils::AutoRef<engine::Group>(kernel::l3Kernel_CreateObject("Group"));
        view->setRootNodePtr(root.get());
        ASSERT_TRUE(engine::SceneIO::getInstance().loadScene(view.get(), "/world/world.3sg", root.get()));
    }
    void TearDown() override {
        if (view) {
            view->getDefaultCamera().resetQueue();
            view->setRootNodePtr(nullptr);
        }
        if (root) root->removeAllChildren();
        root.reset();
        const int32_t limit = kernel::l3Resource_getCacheLimit();
        kernel::l3Resource_clearCache();
        kernel::l3Resource_setCacheLimit(limit);
        if (view) view->clear();
        view.reset();
        engine::setSkinFileConfig(nullptr);
        glrender::useDirect3D9 = true;
        kernel::l3Kernel_SetAsyncLoading(asyncBefore);
        // The table's mounts are the process's: the next case mounts again.
        for (const char* point : {"/images", "/world", "/art", "/sound", "/script"}) kernel::l3Kernel_Unmount(point);
        platform::setCurrentDirectory(launch);
    }

    // A frame as the viewer draws it, dt seconds after the last.
    void frame(uint32_t& now, float dt) {
        now += uint32_t(dt * 1000.0f);
        root->updateChildren(now, dt);
        view->frameBegin();
        view->frameClear();
        view->cullCameras(nullptr, nullptr);
        view->render(nullptr);
        view->frameEnd();
    }

    std::string launch;
    bool asyncBefore = false;
    kernel::KernelConfig config;
    utils::AutoRef<engine::View> view;
    utils::AutoRef<engine::Group> root;
};

TEST_F(WorldSceneTest, TheWalkersFeetStayOnTheGroundThroughItsWalk) {
    auto* place = dynamic_cast<engine::Group*>(childNamed(root.get(), "walker"));
    auto* landscape = dynamic_cast<engine::Nlandscape*>(childNamed(root.get(), "terrain"));
    ASSERT_NE(place, nullptr);
    ASSERT_NE(landscape, nullptr);
    ASSERT_EQ(place->getChildCount(), 1u);
    auto* walker = dynamic_cast<engine::Ncharsimple*>(place->getChild(0));
    ASSERT_NE(walker, nullptr);
    // Looking at the walker, so that it and the ground under it are culled
    // and drawn.
    math::mat44 at;
    place->getWorldMatrix(at, nullptr);
    const float x = at.m[12], y = at.m[13], z = at.m[14];
    view->getDefaultCamera().lookAt(math::vec3(x, y + 3.0f, z + 8.0f), math::vec3(x, y + 1.0f, z),
                                    math::vec3(0, 1, 0));
    uint32_t now = 1000;
    frame(now, 0.0f);
    engine::Terrain* terrain = landscape->getTerrain();
    ASSERT_NE(terrain, nullptr);

    // The ground under the walker, by the terrain's exact triangles.
    math::LineSegment down;
    down.start = math::vec3(x, 200.0f, z);
    down.direction = math::vec3(0.0f, -1.0f, 0.0f);
    down.length = 400.0f;
    ASSERT_NE(terrain->Pick(down), nullptr);
    const float ground = 200.0f - terrain->GetPickDistance();
    // The scene places the walker by the height map sampled between
    // vertices; the triangles differ from that by little on this ground.
    EXPECT_NEAR(y, ground, 0.05f);

    // One step of the walk (a second) in tenths: the bound box's bottom,
    // which the skeleton keeps at the feet, never leaves the ground.
    for (int i = 0; i < 12; ++i) {
        frame(now, 0.1f);
        const engine::Box box = walker->getWorldBound(nullptr);
        const float bottom = box.centre.m[1] - box.halfExtent.m[1];
        EXPECT_NEAR(bottom, ground, 0.05f) << "frame " << i;
        EXPECT_NEAR(box.centre.m[0], x, 0.5f);
        EXPECT_NEAR(box.centre.m[2], z, 0.5f);
        EXPECT_GT(box.halfExtent.m[1], 0.5f);
    }
}

// The level configuration's sound source (a looping one, over the pond)
// loads its file from the tree and plays, as the game plays a level's
// ambient sounds.
TEST_F(WorldSceneTest, TheLevelsAmbientSoundLoopsOverThePond) {
    engine::Nlevelconfig* level = engine::findLevelConfig(root.get());
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->getSoundSources().size(), 1u);
    const engine::LevelSoundSource& brook = level->getSoundSources()[0];
    EXPECT_EQ(brook.file, "/world/sound/brook.wav");
    EXPECT_FALSE(brook.randomPlay);
    auto* pond = dynamic_cast<engine::Group*>(childNamed(root.get(), "pond"));
    ASSERT_NE(pond, nullptr);
    math::mat44 at;
    pond->getWorldMatrix(at, nullptr);
    // Over the pond's 32 x 32 units, at its surface.
    EXPECT_GT(brook.position.m[0], at.m[12]);
    EXPECT_LT(brook.position.m[0], at.m[12] + 32.0f);
    EXPECT_GT(brook.position.m[2], at.m[14]);
    EXPECT_LT(brook.position.m[2], at.m[14] + 32.0f);
    EXPECT_NEAR(brook.position.m[1], at.m[13], 0.01f);

    // On OpenAL's null back end (the test environment's ALSOFT_DRIVERS).
    engine::audManager* manager = engine::audManager::getInstance();
    struct Release {
        ~Release() { engine::audManager::destroyInstance(); }
    } release;
    ASSERT_TRUE(manager->initialize("al", "DirectSound3D"));
    engine::AmbientSoundSet sounds;
    ASSERT_TRUE(sounds.rebuild(level));
    ASSERT_EQ(sounds.getSources().size(), 1u);
    engine::sndSource* source = sounds.getSources()[0].get();
    EXPECT_TRUE(source->isPlaying());
    sounds.destroyAll();
}

}  // namespace
