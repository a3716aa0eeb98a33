// Lua-built materials: techniques chosen by type through the technique
// table, interned names, the shadow switch, passes through the script
// classes, constructors that fail and scripts that arrive from a file.
#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/scene/MaterialTestSupport.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"
#include "vfs/VFS.h"

namespace ferro::test {
namespace {

// Builds materials by running short Lua scripts and then checks from C++ the techniques, passes
// and curves those scripts left behind. A script passed to build() finds the material being filled
// in vexel_load.skin2, while lua() runs text in the same shared Lua state outside any material. A
// material asks the Skin2Config singleton for the name that belongs to its type, so a table change
// made in one place alters which technique an existing skin returns. Because that table outlives a
// case, SetUp copies it and TearDown writes it back before the base fixture goes down.
class Skin2Test : public MaterialTest {
protected:
    // The technique table and the shadow switch are the process's: a case
    // that chooses techniques gives them back as it found them.
    void SetUp() override {
        MaterialTest::SetUp();
        Skin2Config& config = Skin2Config::getInstance();
        // This copies pointers, not text. It works because the table holds interned names, so
        // equal names share one address and a saved pointer still identifies its name when it is
        // put back.
        std::copy(std::begin(config.techNames), std::end(config.techNames), std::begin(savedTechNames));
        savedTypeRecords = config.typeRecords;
        savedShadows = ShadowManager::getInstance().isEnabled();
    }
    void TearDown() override {
        Skin2Config& config = Skin2Config::getInstance();
        // The names go back straight into the array rather than through SetTechName, which would
        // also work out the shadow switch again. The switch is therefore restored by its own call
        // below.
        std::copy(std::begin(savedTechNames), std::end(savedTechNames), std::begin(config.techNames));
        config.typeRecords = savedTypeRecords;
        ShadowManager::getInstance().setEnabled(savedShadows);
        for (const std::string& at : mounted) kernel::l3Kernel_Unmount(at.c_str());
        MaterialTest::TearDown();
    }
    // Mounts the host folder at `at` for this case (the folder itself may
    // be left by an earlier run of the case).
    void mount(const char* at, const TempDir& host) {
        // A failed ASSERT leaves only this helper, not the test that called it, so callers wrap
        // mount() in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(kernel::l3Kernel_CreateDirectory(at) || kernel::l3Kernel_Exists(at));
        ASSERT_TRUE(kernel::l3Kernel_Mount(at, kernel::kMountHostFolder, host.path().string().c_str()));
        // Recorded only after the mount succeeded, so TearDown unmounts just what this case really
        // mounted.
        mounted.emplace_back(at);
    }
    // Starts from an empty reference, which makes CreateSkin2 supply a new skin; a reference that
    // already holds one is refilled instead. A script error does not show in the result: it is
    // logged and the skin comes back with whatever was added before it, so cases that care must
    // capture the log.
    utils::AutoRef<Skin2> build(const char* script, int32_t type = 0) {
        utils::AutoRef<Skin2> skin;
        Skin2::CreateSkin2(skin, script, type, nullptr, nullptr);
        return skin;
    }
    // The result is how a failed assert inside the Lua text reaches the C++ test, so wrap calls in
    // ASSERT_TRUE when the text checks something.
    bool lua(const char* text) { return kernel::l3Kernel_GetLuaManager()->DoString(text); }

    const char* savedTechNames[Skin2Config::kTypeCount] = {};
    std::map<uint32_t, Skin2Config::TypeRecord> savedTypeRecords;
    bool savedShadows = false;
    std::vector<std::string> mounted;
};

TEST_F(Skin2Test, TechniqueFollowsTheTypeAndANameChoice) {
    // The two techniques differ in pass count, one against two, so the count shows which of them
    // is active as well as the name does.
    auto skin = build(
        "local s = vexel_load.skin2\n"
        "local d = s:addNewTech('default') d:addPass()\n"
        "local h = s:addNewTech('high') h:addPass() h:addPass()\n",
        5);
    ASSERT_TRUE(skin);
    EXPECT_EQ(skin->_nType, 5);
    EXPECT_EQ(skin->getTechCount(), 2);
    EXPECT_STREQ(skin->getActiveTechnique()->getName(), "default");
    // Only the table entry for type 5 changes here. The skin is not told; it picks up the new name
    // at its next getActiveTechnique().
    ASSERT_TRUE(lua("assert(g_Skin2Config:setActiveTech(5, 'high') == 'high')"));
    EXPECT_STREQ(skin->getActiveTechnique()->getName(), "high");
    EXPECT_EQ(skin->getActiveTechnique()->getPassCount(), 2);
    // chooseTechnique sets the member directly, which is why the field is read first. The next
    // getActiveTechnique() consults the table again, finds 'high' for type 5 and replaces the
    // direct choice.
    skin->chooseTechnique("default");
    EXPECT_STREQ(skin->activeTechnique->getName(), "default");
    EXPECT_STREQ(skin->getActiveTechnique()->getName(), "high");

    // A type whose name has no technique keeps the choice and logs each time.
    ScopedLogCapture log;
    ASSERT_TRUE(lua("g_Skin2Config:setActiveTech(5, 'missing')"));
    EXPECT_STREQ(skin->getActiveTechnique()->getName(), "high");
    skin->getActiveTechnique();
    // Two calls of getActiveTechnique() since the name went missing give two messages. Setting the
    // missing name is itself accepted, since the table knows nothing of the techniques a skin has.
    EXPECT_EQ(log.count("[Skin2::chooseTechnique] can't find tech(missing)"), 2);
    // Written straight into the field to get a type outside the table; the lookup must report it
    // instead of reading past the end.
    skin->_nType = 300;
    skin->getActiveTechnique();
    EXPECT_EQ(log.count("[Skin2Config::GetTechName(300)] type overflow"), 1);
}

TEST_F(Skin2Test, NamesAreInternedAndTechniquesAddedOnce) {
    utils::AutoRef<Skin2> skin = make<Skin2>("Skin2");
    Skin2Config& config = Skin2Config::getInstance();
    // Each call passes a temporary string that is gone after the statement. The second call can
    // match the first only by text, and the stored name has to be a copy that outlives its
    // argument.
    Technique2* a = skin->addNewTech(std::string("tech").c_str());
    Technique2* b = skin->addNewTech(std::string("tech").c_str());
    EXPECT_EQ(a, b);
    EXPECT_EQ(skin->getTechCount(), 1);
    // Both sides are char pointers, so EXPECT_EQ compares addresses: this proves interning, where
    // EXPECT_STREQ would prove only equal text.
    EXPECT_EQ(a->name, config.lookupTechName(std::string("tech").c_str()));
    EXPECT_EQ(skin->getTech("tech"), a);
    EXPECT_EQ(skin->getTech("other"), nullptr);
    EXPECT_EQ(config.SetTechName(7, std::string("tech").c_str()), a->name);
    // Type 8 was given no name in this case, so it answers with the interned 'default'.
    EXPECT_EQ(config.GetTechName(8), config.lookupTechName("default"));
    ScopedLogCapture log;
    EXPECT_EQ(config.SetTechName(-1, "x"), nullptr);
    EXPECT_EQ(log.count("[Skin2Config::SetTechName(-1, x)] type overflow"), 1);
}

TEST_F(Skin2Test, DynamicShadowSwitchFollowsTheStoredNames) {
    Skin2Config& config = Skin2Config::getInstance();
    ShadowManager& shadows = ShadowManager::getInstance();
    // The switch depends on the whole table, not on the last name stored. Type 1 turns it on,
    // naming type 2 'plain' leaves it on because type 1 still asks for shadows, and renaming type
    // 1 turns it off.
    config.SetTechName(1, "low_dyna_shadow");
    EXPECT_TRUE(shadows.isEnabled());
    config.SetTechName(2, "plain");
    EXPECT_TRUE(shadows.isEnabled());
    config.SetTechName(1, "low");
    EXPECT_FALSE(shadows.isEnabled());
    // The shadow ranges are the manager's splits.
    ASSERT_TRUE(lua("g_Skin2Config._fShadowRangeNear = 10 g_Skin2Config._fShadowRangeFar = 300\n"
                    "assert(g_Skin2Config._fShadowRangeNear == 10)"));
    // The near range lands in split 0 and the far range in split 2, so the Lua fields write
    // through to the manager.
    EXPECT_FLOAT_EQ(shadows.getSplit(0), 10.0f);
    EXPECT_FLOAT_EQ(shadows.getSplit(2), 300.0f);
    EXPECT_EQ(shadows.getShadowSkin(nullptr), nullptr);
    // Type records are kept apart from the active names: they hold a display name and a list of
    // techniques for a type. The listed techniques are interned pointers too, hence the address
    // comparison below.
    ASSERT_TRUE(lua("setSkin2TypeName(g_Skin2Config, 3, 'water') addSkin2Tech(g_Skin2Config, 3, 'wave')"));
    EXPECT_EQ(config.typeRecords[3].displayName, "water");
    ASSERT_EQ(config.typeRecords[3].techniques.size(), 1u);
    EXPECT_EQ(config.typeRecords[3].techniques[0], config.lookupTechName("wave"));
}

TEST_F(Skin2Test, PassesThroughTheScriptClasses) {
    // The script holds pass 0 in 'kept' while 40 more are added, so its later writes must still
    // reach that pass after the list has grown. With 41 passes, removePass(100) is out of range
    // and changes nothing; removePass(1) leaves 40, with valid indexes 0 to 39, so getPass(40) is
    // nil.
    auto skin = build(
        "local t = vexel_load.skin2:addNewTech('default')\n"
        "local kept = t:addPass()\n"
        "for i = 1, 40 do t:addPass() end\n"
        "kept._nStageCount = 2\n"
        "kept._bEnableAlphaBlend = true\n"
        "kept._nSrcBlend = BLENDFUNC_ONE\n"
        "kept:getStage(1)._OpColor._nOperate = TEXTUREOP_MODULATE\n"
        "kept:getStage(1)._OpColor._nArg1 = TEXTUREARG_TEXTURE + TEXTUREARGMOD_INVERT\n"
        "local d = kept:getTextureDef(0) d:addFile('a.png') d._nCurTime = 25 d._bAnimate = true\n"
        "assert(kept:getStage(8) == nil and kept:getTextureDef(-1) == nil)\n"
        "kept._Material._fShiness = 3\n"
        "t:removePass(100)\n"
        "assert(t:getPassCount() == 41)\n"
        "t:removePass(1)\n"
        "assert(t:getPassCount() == 40 and t:getPass(40) == nil and t:getName() == 'default')\n");
    Technique2* t = skin->getTech("default");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->getPassCount(), 40);
    Pass2* p = t->getPass(0);
    EXPECT_EQ(p->_nStageCount, 2);
    EXPECT_TRUE(p->_bEnableAlphaBlend);
    EXPECT_EQ(p->_nSrcBlend, 1);
    EXPECT_EQ(p->stages[1]._OpColor._nOperate, 2);
    // The modifier is added to the argument, so both share one integer: 3 for the texture argument
    // plus 0x4000 for the inversion.
    EXPECT_EQ(p->stages[1]._OpColor._nArg1, 3 + 0x4000);
    EXPECT_EQ(p->textureDefs[0].fileNames, std::vector<std::string>{"a.png"});
    // The script's _nCurTime is the C++ field elapsed, so the names differ on the two sides.
    EXPECT_EQ(p->textureDefs[0].elapsed, 25);
    EXPECT_FLOAT_EQ(p->_Material._fShiness, 3.0f);
    EXPECT_EQ(p->owner, t);
}

TEST_F(Skin2Test, TextureDefinitionCurvesThroughTheScript) {
    ScopedLogCapture log;
    auto skin = build(
        "local p = vexel_load.skin2:addNewTech('default'):addPass()\n"
        "local d = p:getTextureDef(0)\n"
        "local s = DynamicScale()\n"
        "s:GetDynamicValue(0):InsertKey(0, 2) s:GetDynamicValue(0):InsertKey(1000, 4)\n"
        "d._AutoTransform:AppendScale(s)\n"
        "d._nTransformFlag = 2 d._nTexTransSource = 4\n"
        "p._ConstColor:GetDynamicValue(3):InsertKey(0, 0.5)\n"
        "assert(p._ConstColor:GetDynamicValue(4) == nil)\n");
    Pass2* pass = skin->getTech("default")->getPass(0);
    ASSERT_NE(pass, nullptr);
    ASSERT_EQ(pass->textureDefs[0]._AutoTransform.GetActionCount(), 1);
    EXPECT_EQ(pass->textureDefs[0]._AutoTransform.GetAction(0)->CurveAt(0).GetKeyCount(), 2);
    EXPECT_EQ(pass->_ConstColor.values[3].GetKeyCount(), 1);
    EXPECT_EQ(pass->textureDefs[0]._nTransformFlag, 2);
    // build() hides script errors, so this count is what proves that the script ran to its end,
    // including its closing assert on index 4.
    EXPECT_EQ(log.count("[LUA]error"), 0);
}

TEST_F(Skin2Test, CreateSkin2RefillsAndAFailingConstructorIsLogged) {
    auto skin = build("vexel_load.skin2:addNewTech('a'):addPass()");
    ASSERT_EQ(skin->getTechCount(), 1);
    ScopedLogCapture log;
    utils::AutoRef<Skin2> same = skin;
    // The reference already holds a skin, so the same object is filled further: 'a' keeps its pass
    // and the type becomes 2. 'b' was added before error() was raised and stays, which gives two
    // techniques.
    Skin2::CreateSkin2(same, "vexel_load.skin2:addNewTech('b') error('boom')", 2, nullptr, nullptr);
    EXPECT_EQ(same.get(), skin.get());
    EXPECT_EQ(skin->getTechCount(), 2);
    EXPECT_EQ(skin->getTech("a")->getPassCount(), 1);
    EXPECT_EQ(skin->_nType, 2);
    EXPECT_EQ(log.count("[LUA]error occurred when call Skin2::CreateSkin2. bug: "), 1);
    EXPECT_EQ(log.count("boom"), 1);
    // A missing constructor leaves an empty material.
    auto empty = build("createSkin2_Nothing()");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->getTechCount(), 0);
    EXPECT_FALSE(empty->loadAsync(nullptr));
}

TEST_F(Skin2Test, ScriptFromAFileRunsOnceItArrives) {
    TempDir host;
    host.write("mat.lua", "vexel_load.skin2:addNewTech('default'):addPass()");
    ASSERT_NO_FATAL_FAILURE(mount("/mats", host));
    auto skin = make<Skin2>("Skin2");
    skin->loadFromFile("/mats/mat.lua");
    ASSERT_NE(skin->scriptStream, nullptr);
    // loadFromFile only opens the stream; the script runs inside the loadAsync call that finds the
    // data complete, so the test polls until one returns true.
    ASSERT_TRUE(eventually([&] { return skin->loadAsync(nullptr); }));
    EXPECT_EQ(skin->scriptStream, nullptr);
    EXPECT_EQ(skin->getTechCount(), 1);

    ScopedLogCapture log;
    auto missing = make<Skin2>("Skin2");
    missing->loadFromFile("/mats/none.lua");
    // A missing file may be noticed at once, leaving no stream, or only when the opened stream
    // fails. Both ways must end with no stream and no technique.
    if (missing->scriptStream != nullptr) {
        ASSERT_TRUE(eventually([&] { return missing->scriptStream == nullptr || missing->loadAsync(nullptr); }));
    }
    EXPECT_FALSE(missing->loadAsync(nullptr));
    EXPECT_EQ(missing->getTechCount(), 0);
}

// A file script that loads a file (itself, or any other) for its own skin
// while it runs: refused, so the script runs once instead of on every
// later loadAsync.
TEST_F(Skin2Test, AFileScriptCannotLoadItsOwnSkinAgain) {
    TempDir host;
    host.write("self.lua",
               "vexel_load.skin2:addNewTech('t'):addPass() vexel_load.skin2:loadFromFile('/selfmats/self.lua')");
    ASSERT_NO_FATAL_FAILURE(mount("/selfmats", host));
    auto skin = make<Skin2>("Skin2");
    skin->loadFromFile("/selfmats/self.lua");
    // The capture can start after loadFromFile because the script, and so the refused inner load,
    // runs only in loadAsync.
    ScopedLogCapture log;
    ASSERT_TRUE(eventually([&] {
        skin->loadAsync(nullptr);
        return skin->scriptStream == nullptr;
    }));
    // addNewTech('t') returns the existing technique on a repeat, so each extra run would show as
    // another pass in it. Five more calls must leave the count at one.
    for (int call = 0; call < 5; ++call) skin->loadAsync(nullptr);
    EXPECT_EQ(skin->scriptStream, nullptr);
    EXPECT_EQ(skin->getTech("t")->getPassCount(), 1) << "the script ran once";
    EXPECT_EQ(log.count("[Skin2::loadFromFile]/selfmats/self.lua: the skin is still loading its script; refused.\r\n"),
              1);
    // Loaded, the skin takes a new file again.
    skin->loadFromFile("/selfmats/self.lua");
    EXPECT_NE(skin->scriptStream, nullptr);
    kernel::l3Kernel_Unmount("/selfmats");
}

// A skin script that keeps its material, a technique, a pass and a stage in
// globals, and a later script that calls them after the material is gone:
// each call is a logged Lua error naming the released object, and the later
// material is built as its own script says.
TEST_F(Skin2Test, AScriptCallingAReleasedMaterialKeptInAGlobalGetsAnError) {
    {
        // The block ends the only C++ reference to the material, while the Lua globals go on
        // holding handles to it and its parts.
        auto first = build(
            "kept = vexel_load.skin2 keptTech = kept:addNewTech('default') keptPass = keptTech:addPass()\n"
            "keptStage = keptPass:getStage(0) keptDef = keptPass:getTextureDef(0)");
        ASSERT_EQ(first->getTechCount(), 1);
    }
    struct Case {
        const char* call;
        const char* released;
    };
    const Case cases[] = {
        {"kept:addNewTech('high')", "released Skin2"},
        {"keptTech:addPass()", "released Technique2"},
        {"keptPass._nCullMode = CULLMODE_NONE", "released Pass2"},
        {"keptStage._OpColor._nOperate = 1", "released TextureStage"},
        {"keptDef:addFile('/t.dds')", "released TextureDef2"},
    };
    for (const Case& c : cases) {
        ScopedLogCapture log;
        // 'mine' is added before the failing call, so it must survive the error and be the one
        // technique of the new material.
        auto later = build((std::string("vexel_load.skin2:addNewTech('mine')\n") + c.call).c_str());
        EXPECT_EQ(log.count("[LUA]error occurred when call Skin2::CreateSkin2. bug: "), 1) << c.call;
        EXPECT_EQ(log.count(c.released), 1) << c.call;
        ASSERT_EQ(later->getTechCount(), 1) << c.call;
        EXPECT_NE(later->getTech("mine"), nullptr) << c.call;
    }
    // Lua fills the missing values with nil, so all five globals are cleared and do not linger in
    // the shared Lua state for later cases.
    ASSERT_TRUE(lua("kept, keptTech, keptPass, keptStage, keptDef = nil"));
}

}  // namespace
}  // namespace ferro::test
