// The application object's calls into the string, hint, effect, icon and
// sound tables and the level's ambient sounds, and their place in the set-up,
// the frame and the shutdown. The order is recorded by probes the view runs
// at fixed steps: the script function "OnIdle" early in the frame, the
// dialog prompt's update late in it, and a Lua finaliser during the
// shutdown's full collection.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/data/SoundFixture.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/nodes/effects/EffectNodeClasses.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/level/Nlevelconfig.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "engine/scene/ViewSeamsScope.h"
#include "game/app/CGameHint.h"
#include "game/net/ClientNetIO.h"
#include "game/app/MyView.h"
#include "game/data/EffectRes.h"
#include "game/data/StringRes.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/objects/ObjectFactory.h"
#include "netio/NetioClasses.h"

namespace ferro::test {
namespace {

using namespace vexel::engine;
using vexel::utils::AutoRef;

uint32_t g_now = 0;
uint32_t fakeClock() { return g_now; }

// The tables' state as a probe saw it.
struct Seen {
    std::string step;
    size_t hints = 0;
    size_t levelSounds = 0;
    size_t effects = 0;
    float effectAge = -1.0f;
    size_t freeSources = 0;
    size_t allSources = 0;
    bool stringsLoaded = false;
    bool iconsLoaded = false;
    bool layersKept = false;
};

class StepView : public MyView {
public:
    void idle(uint32_t ms) {
        g_now += ms;
        OnIdle();
    }
    void moveCursor(int32_t x, int32_t y, bool overGui) {
        mouseX_ = x;
        mouseY_ = y;
        mouseOverGui_ = overGui;
    }

    // The scene as the set-up makes it, without the network client (whose
    // transport must not come from a fixture's short-lived factory): root,
    // HUD root A with the hints, the four layers, the effect layer.
    void buildScene() {
        AutoRef<Group> root(vexel::kernel::l3Kernel_CreateObject("Group", nullptr));
        setRootNodePtr(root.get());
        hudRootA_ = AutoRef<Group>(vexel::kernel::l3Kernel_CreateObject("Nhud3d", nullptr));
        root->addChild(hudRootA_.get());
        for (auto& layer : layers_) {
            layer = AutoRef<Group>(vexel::kernel::l3Kernel_CreateObject("Group", nullptr));
            root->addChild(layer.get());
        }
        SEMgr::getInstance()->setRoot(layers_[3].get());
        CGameHint::getInstance().attach(hudRootA_.get(), 800);
    }

protected:
    void renderFrame() override {}
    void sleepFrame(uint32_t) override {}
};

StepView* g_view = nullptr;
std::vector<Seen>& seen() {
    static std::vector<Seen> all;
    return all;
}

void look(const char* step) {
    Seen s;
    s.step = step;
    s.hints = CGameHint::getInstance().hints().size();
    s.levelSounds = g_view->getLevelSounds().getSources().size();
    const auto& effects = SEMgr::getInstance()->getEffects();
    s.effects = effects.size();
    if (!effects.empty()) s.effectAge = effects.front().elapsed;
    s.freeSources = SoundDB::getInstance().freeCount();
    s.allSources = SoundDB::getInstance().allCount();
    s.stringsLoaded = !g_StringRes.entries().empty();
    s.iconsLoaded = g_IconRes.isLoaded();
    s.layersKept = g_view->getLayer4() != nullptr;
    seen().push_back(s);
}
int luaLook(lua_State* L) {
    look(lua_tostring(L, lua_upvalueindex(1)));
    return 0;
}
void promptLook(float) { look("prompt"); }

class MyViewSteps : public SoundTableTest {
protected:
    void SetUp() override {
        SoundTableTest::SetUp();
        if (HasFatalFailure()) return;
        fillEffectNodeEngineClasses();
        registerEngineClasses();
        config->write("stringres.xml", "<root><string id=\"A\" str=\"a\"/></root>");
        config->write("soundres.xml", "<root><sound id=\"1\" path=\"/data/a.wav\"/></root>");
        config->write("icon.xml", "<icons/>");
        g_StringRes.clear();
        g_IconRes.release();
        seen().clear();
        g_now = 1000;
        server->setClock(&fakeClock);
        vexel::kernel::l3Kernel_UpdateFrame();
        seams.emplace();
        view = std::make_unique<StepView>();
        g_view = view.get();
        view->buildScene();
        L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override {
        if (view && !view->isShutDown()) view->Shutdown();
        view.reset();
        g_view = nullptr;
        if (L) {
            lua_pushnil(L);
            lua_setglobal(L, "OnIdle");
        }
        seams.reset();
        server->setClock(nullptr);
        g_StringRes.clear();
        g_IconRes.release();
        SoundTableTest::TearDown();
    }
    // A script function "OnIdle" that records the tables.
    void lookFromOnIdle() {
        lua_pushstring(L, "lua");
        lua_pushcclosure(L, &luaLook, 1);
        lua_setglobal(L, "OnIdle");
    }
    // A level whose one sound loops, or replays after 0.2 to 0.25 s.
    static AutoRef<Nlevelconfig> level(const char* file, bool random) {
        AutoRef<Nlevelconfig> node(vexel::kernel::l3Kernel_CreateObject("Nlevelconfig", nullptr));
        TiXmlElement element("node");
        TiXmlElement sound("soundsource");
        sound.SetAttribute("file", file);
        sound.SetAttribute("randplay", random ? 1 : 0);
        sound.SetAttribute("randfrom", "0.2");
        sound.SetAttribute("randto", "0.25");
        element.InsertEndChild(sound);
        if (node) node->loadAttribute(&element);
        return node;
    }
    static bool playing(const AutoRef<sndSource>& source) { return source->isPlaying(); }

    std::optional<ViewSeamsScope> seams;
    std::unique_ptr<StepView> view;
    lua_State* L = nullptr;
};

TEST(MyViewSetUp, InstallsTheTablesCallbacksAndShutdownTakesTheEffectsOneBack) {
    vexel::kernel::l3ObjectFactory::install(vexel::kernel::l3Kernel_GetServer()->getFactory());
    registerEngineClasses();
    vexel::netio::registerNetioClasses();  // the set-up ends with the network client's Init
    MyView view;
    ASSERT_TRUE(view.initScene());
    EXPECT_EQ(CDlgMgr::getInstance()->_pfnPlaySound, &SoundDB::playUISound);
    EXPECT_EQ(SEMgr::getInstance()->getSoundCallback(), &SoundDB::playEffectSound);
    EXPECT_EQ(SEMgr::getInstance()->getRoot(), view.getLayer4());
    view.Shutdown();
    EXPECT_EQ(SEMgr::getInstance()->getSoundCallback(), nullptr);
    EXPECT_EQ(SEMgr::getInstance()->getRoot(), nullptr);
    CClientNetIO_M::GetInstance().Release();
}

// Early in the frame (the script's "OnIdle") nothing of the tables has moved;
// by the prompt's update the hints have aged, the effects advanced and the
// sound table taken its ended sources back.
TEST_F(MyViewSteps, AFrameUpdatesHintsEffectsAndSoundsBeforeThePrompt) {
    lookFromOnIdle();
    viewSeams().promptUpdate = &promptLook;
    CGameHint::getInstance().addHintText("old", 0xffffffffu);
    CGameHint::getInstance().Update(3.95f);
    AutoRef<Node> node(vexel::kernel::l3Kernel_CreateObject("Node", nullptr));
    SEMgr::getInstance()->addNode(node.get(), nullptr, 0.0f, nullptr);
    play(1);
    runOut();
    ASSERT_EQ(SoundDB::getInstance().busyCount(), 1u);

    view->idle(100);
    ASSERT_EQ(seen().size(), 2u);
    const Seen& early = seen()[0];
    const Seen& late = seen()[1];
    EXPECT_EQ(early.step, "lua");
    EXPECT_EQ(early.hints, 1u);
    EXPECT_FLOAT_EQ(early.effectAge, 0.0f);
    EXPECT_EQ(early.freeSources, 0u);
    EXPECT_EQ(late.step, "prompt");
    EXPECT_EQ(late.hints, 0u) << "the hint's four seconds ran out in the hints' update";
    EXPECT_FLOAT_EQ(late.effectAge, 0.1f);
    EXPECT_EQ(late.freeSources, 1u);
}

// A level's sounds come with the scene: stopped while sound effects are off,
// playing when on, replaced by the next level's, advanced by the frame in
// seconds and gone with the scene.
TEST_F(MyViewSteps, TheShownLevelsSoundsFollowTheSceneAndTheFrame) {
    AutoRef<Nlevelconfig> quiet = level("/data/a.wav", false);
    AutoRef<Nlevelconfig> loud = level("/data/b.wav", true);
    ASSERT_TRUE(quiet);
    ASSERT_TRUE(loud);
    view->soundEffectsOn = false;
    view->SetScene(quiet.get());
    ASSERT_EQ(view->getLevelSounds().getSources().size(), 1u);
    EXPECT_FALSE(playing(view->getLevelSounds().getSources()[0]));
    EXPECT_EQ(audManager::getInstance()->getSourceCount(), 1u);

    view->soundEffectsOn = true;
    view->SetScene(loud.get());
    ASSERT_EQ(view->getLevelSounds().getSources().size(), 1u);
    const AutoRef<sndSource> replay = view->getLevelSounds().getSources()[0];
    EXPECT_TRUE(playing(replay));
    EXPECT_EQ(audManager::getInstance()->getSourceCount(), 1u) << "the first level's sound went";
    runOut();
    ASSERT_FALSE(playing(replay));
    view->idle(100);
    view->idle(100);
    EXPECT_FALSE(playing(replay)) << "0.2 s is not yet past the replay interval";
    view->idle(100);
    EXPECT_TRUE(playing(replay)) << "replayed after 0.3 s of frames";

    view->SetScene(nullptr);
    EXPECT_TRUE(view->getLevelSounds().getSources().empty());
    EXPECT_EQ(audManager::getInstance()->getSourceCount(), 0u);
}

// Shutdown: hints, level sounds and effects are gone by the full Lua
// collection (steps 4 to 7 of the shutdown), the layers still there; the
// string table, the icons and the sounds are released after it.
TEST_F(MyViewSteps, ShutdownClearsTheSceneSideBeforeTheCollectionAndTheTablesAfter) {
    ASSERT_STREQ(g_StringRes.GetString("A"), "a");
    g_IconRes.GetIcon();
    play(1);
    CGameHint::getInstance().addHintText("hint", 0xffffffffu);
    AutoRef<Nlevelconfig> scene = level("/data/a.wav", false);
    view->SetScene(scene.get());
    AutoRef<Node> node(vexel::kernel::l3Kernel_CreateObject("Node", nullptr));
    SEMgr::getInstance()->addNode(node.get(), nullptr, 0.0f, nullptr);
    look("before");

    // A userdata whose finaliser records; nothing holds it, and the
    // collector waits for the shutdown's full collection.
    lua_gc(L, LUA_GCSTOP, 0);
    lua_newuserdata(L, 1);
    lua_newtable(L);
    lua_pushstring(L, "collection");
    lua_pushcclosure(L, &luaLook, 1);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    view->Shutdown();
    lua_gc(L, LUA_GCRESTART, 0);

    ASSERT_EQ(seen().size(), 2u);
    const Seen& before = seen()[0];
    EXPECT_EQ(before.hints, 1u);
    EXPECT_EQ(before.levelSounds, 1u);
    EXPECT_EQ(before.effects, 1u);
    const Seen& during = seen()[1];
    EXPECT_EQ(during.step, "collection");
    EXPECT_EQ(during.hints, 0u);
    EXPECT_EQ(during.levelSounds, 0u);
    EXPECT_EQ(during.effects, 0u);
    EXPECT_TRUE(during.layersKept);
    EXPECT_TRUE(during.stringsLoaded);
    EXPECT_TRUE(during.iconsLoaded);
    EXPECT_EQ(during.allSources, 1u);

    EXPECT_TRUE(g_StringRes.entries().empty());
    EXPECT_FALSE(g_IconRes.isLoaded());
    EXPECT_EQ(SoundDB::getInstance().allCount(), 0u);
    EXPECT_EQ(view->getLayer4(), nullptr);
}

}  // namespace
}  // namespace ferro::test
