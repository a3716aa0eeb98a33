#pragma once
// The simple character of the node tests on the fixture character's files
// (CoreCharacterFixtures.h): "hero.xml" with show 0 (the body, one skin
// file) and show 2 (the sword, a skin file in slot 0 and a scripted
// material in slot 1), actions 0 (walk, the default cycle), 2 (wave), 5 (a
// one-second "jab") and 8 (wave again, 1.25 s). Nodes are loaded through the
// real loader; cases run with background loading on and off.
#include <string>

#include "CoreCharacterFixtures.h"
#include "engine/animation/Character.h"
#include "engine/animation/CharacterPlayer.h"
#include "engine/animation/CharacterRender.h"
#include "engine/animation/EquipLook.h"
#include "engine/animation/Ncharsimple.h"
#include "engine/scene/config/Config.h"
#include "engine/scene/skins/Skin.h"
#include "kernel/LogCapture.h"

namespace ferro::test {

using vexel::engine::Character;
using vexel::engine::CharacterRenderCommon;
using vexel::engine::Ncharsimple;

inline constexpr const char* kSimpleHero = R"(<character csf="hero.csf">
  <show id="0" skinslot="1">
    <skin index="0" skin="red.skin"/>
    <mesh file="body.cmf"/>
  </show>
  <show id="2" skinslot="2">
    <skin index="0" skin="blue.skin"/>
    <skin index="1" skin2="local unused = 1"/>
    <mesh file="sword.cmf"/>
  </show>
  <action id="0" animation="walk.caf"/>
  <action id="2" animation="wave.caf"/>
  <action id="5" animation="jab.caf"/>
  <action id="8" animation="wave.caf" time="1.25"/>
</character>)";

// A chain of bones: bone i one unit above bone i - 1 along the model's z,
// with the bone-space translation that makes the rest pose deform nothing.
inline RefHandle<SkCoreSkeleton> makeChain(const std::vector<const char*>& names) {
    RefHandle<SkCoreSkeleton> skeleton(new SkCoreSkeleton());
    for (size_t i = 0; i < names.size(); ++i) {
        const auto id = static_cast<int32_t>(i);
        auto bone = std::make_unique<SkCoreSkelBone>(names[i]);
        bone->setCoreSkeleton(skeleton.get());
        bone->setParentId(id - 1);
        if (i + 1 < names.size()) bone->addChild(id + 1);
        bone->setTranslation(SkVec3(0.0f, 0.0f, i == 0 ? 0.0f : 1.0f));
        bone->setBoneSpaceTranslation(SkVec3(0.0f, 0.0f, -static_cast<float>(id)));
        skeleton->addBone(std::move(bone));
    }
    skeleton->computeState();
    return skeleton;
}

// An Ncharsimple whose fade state a case can set.
class FadingCharacter : public Ncharsimple {
public:
    void startFadingOut() { fadeState_ = kFadingOut; }
};

class CharacterNodeTest : public CoreCharacterTest {
protected:
    void SetUp() override {
        CoreCharacterTest::SetUp();
        vexel::engine::fillCharacterNodeEngineClasses();
        registerEngineClasses();
        kernel::l3Kernel_RegisterClass("FadingCharacter", &createStub<FadingCharacter>, &destroyStub<FadingCharacter>,
                                       Ncharsimple::Ncharsimple_ScriptInterface::instance());
        write("hero.xml", kSimpleHero);
        write("red.skin", "!!L3SKIN Skin { shader = \"plain\" }");
        write("blue.skin", "!!L3SKIN Skin { shader = \"plain\" }");
        ASSERT_TRUE(SkFileWriter::saveAnimation((dir.path() / "jab.caf").string(), charfix::makeAnimation(1.0f).get()));
        vexel::engine::Config::getInstance().setInt("LoadingFPS", 0);
    }
    void TearDown() override {
        Ncharsimple::clearCoreCache();
        vexel::engine::CharacterPlayer::clearCoreCache();
        vexel::engine::EquipLook::releaseInstance();
        vexel::engine::Config::getInstance().setInt("LoadingFPS", 0);
        CoreCharacterTest::TearDown();
    }

    // A hero of the class showing the show, created and with every mesh of
    // the show attached.
    template <class T = Ncharsimple>
    utils::AutoRef<T> loadedHero(int32_t show = 0, const char* className = "Ncharsimple") {
        auto hero = make<T>(className);
        EXPECT_TRUE(hero);
        if (!hero) return hero;
        hero->setFile("/cc/hero.xml");
        hero->setCurShow(show);
        EXPECT_TRUE(eventually([&] {
            kernel::l3Kernel_UpdateFrame();
            return hero->load(nullptr, nullptr) && hero->getPendingMeshes().empty() && hero->getModel() != nullptr;
        }));
        return hero;
    }

    // The id of a mesh file in the hero's core.
    static int32_t meshId(Character& hero, const char* file) { return hero.getCore()->loadMesh(file); }
};

}  // namespace ferro::test
