// The fogged variants: built once on the first request, rebuilt after a
// clear, background loading restored, and a constructor error ending the
// building with the missing slots giving no material.
#include <gtest/gtest.h>

#include "engine/scene/SubmissionTestSupport.h"
#include "engine/scene/skins/Skin2.h"
#include "kernel/LogCapture.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {
namespace {

using ferro::test::DrawTest;

// Checks which fogged variant is handed out for a material, when the variants are built, and what
// a failing constructor leaves behind. The fixture swaps the Lua constructors for stubs that count
// their runs in the global fogRuns and write a number from 20 to 23 into their pass's cull mode.
// The first request after a clear runs them; mark() then reads the number back to tell which
// variant came out, and runs() reads the count. FoggedOptimize is one shared instance, so it is
// cleared before and after each case.
class Fogged : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        // Variants left from an earlier case would count as built, and the stubs defined below
        // would then never run.
        FoggedOptimize::getInstance().clear();
        // Each variant counts its constructor runs and marks its pass.
        ASSERT_TRUE(lua("fogRuns = 0\n"
                        "local function make(mode) return function() fogRuns = fogRuns + 1 "
                        "vexel_load.skin2:addNewTech('default'):addPass()._nCullMode = mode end end\n"
                        "createSkin2_FoggedOpacity = make(20)\n"
                        "createSkin2_FoggedCharacterGPU = make(21)\n"
                        "createSkin2_FoggedAlphaTest = make(22)\n"
                        "createSkin2_FoggedBBWindGrass = make(23)\n"));
    }
    void TearDown() override {
        FoggedOptimize::getInstance().clear();
        lua("createSkin2_FoggedOpacity = nil createSkin2_FoggedCharacterGPU = nil "
            "createSkin2_FoggedAlphaTest = nil createSkin2_FoggedBBWindGrass = nil");
        kernel::l3Kernel_SetAsyncLoading(false);
        DrawTest::TearDown();
    }
    static bool lua(const char* text) { return kernel::l3Kernel_GetLuaManager()->DoString(text); }
    // The global is pushed and popped again, so the shared Lua stack keeps its height.
    static int runs() {
        lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
        lua_getglobal(L, "fogRuns");
        const int n = int(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return n;
    }
    // Gives -1 for no skin and 0 for a skin without an active technique or first pass, so neither
    // can be mistaken for a stub's 20 to 23.
    static int32_t mark(Skin2* skin) {
        Pass2* pass = skin && skin->activeTechnique ? skin->activeTechnique->getPass(0) : nullptr;
        return skin == nullptr ? -1 : pass ? pass->_nCullMode : 0;
    }
};

TEST_F(Fogged, SelectionTableHandsCutOutTextures) {
    FoggedOptimize& fogged = FoggedOptimize::getInstance();
    glrender::ITexture* leaf = device->addTexture("leaf.dds");
    auto grass = skin2("vexel_load.skin2:addNewTech('default'):addPass()", 10);
    // activeTechnique is dereferenced on the next line, so it has to be set by then.
    grass->loadAsync(nullptr);
    grass->activeTechnique->getPass(0)->textures[0] = leaf;
    auto named = skin2("vexel_load.skin2:addNewTech('default'):addPass()._sGPUProgram2VS = 'later'", 6);
    auto chosenless = skin2("vexel_load.skin2:addNewTech('elsewhere'):addPass()", 3);
    EXPECT_EQ(mark(fogged.getFoggedSkin(nullptr)), 20);
    EXPECT_EQ(mark(fogged.getFoggedSkin(chosenless.get())), 20);
    EXPECT_EQ(mark(fogged.getFoggedSkin(named.get())), 20);  // program named, not resolved
    // The stub for 23 sets no texture, so the leaf found in the variant's pass can only have come
    // from the grass material.
    Skin2* variant = fogged.getFoggedSkin(grass.get());
    EXPECT_EQ(mark(variant), 23);
    EXPECT_EQ(variant->activeTechnique->getPass(0)->textures[0].get(), leaf);
    // Alpha testing alone does not select 22 here: with an empty second argument the shader still
    // gets the opaque variant.
    glrender::IShader tested("tested", device.get());
    tested.AddPass()->desc.SetAlphaTestEnable(true);
    EXPECT_EQ(mark(fogged.getFoggedSkinForShader(&tested, {})), 20);
}

TEST_F(Fogged, BuiltOnceRebuiltAfterClearWithLoadingRestored) {
    for (bool async : {false, true}) {
        SCOPED_TRACE(async);
        FoggedOptimize& fogged = FoggedOptimize::getInstance();
        fogged.clear();
        // The counter runs on across rounds, so it returns to zero for the second loading mode.
        lua("fogRuns = 0");
        kernel::l3Kernel_SetAsyncLoading(async);
        fogged.getFoggedSkin(nullptr);
        fogged.getFoggedSkinForShader(nullptr, {});
        // One run for each of the four constructors: the second request, though made through the
        // other function, builds nothing.
        EXPECT_EQ(runs(), 4);
        EXPECT_EQ(kernel::l3Kernel_IsAsyncLoading(), async);
        fogged.clear();
        EXPECT_FALSE(fogged.isInited());
        fogged.getFoggedSkin(nullptr);
        // Four runs from before the clear plus four from the rebuild.
        EXPECT_EQ(runs(), 8);
    }
}

TEST_F(Fogged, AConstructorErrorEndsTheBuildingAndMissingSlotsGiveNoMaterial) {
    // Slots are built in order: 0 succeeds, 1 has no constructor, 2 raises the error, and 3 is not
    // reached although its constructor is still defined.
    lua("createSkin2_FoggedCharacterGPU = nil createSkin2_FoggedAlphaTest = function() error('broken') end");
    FoggedOptimize& fogged = FoggedOptimize::getInstance();
    // The capture has to exist before the first request, because that request does the building
    // and logs the error.
    ferro::test::ScopedLogCapture log;
    auto fence = skin2("vexel_load.skin2:addNewTech('default'):addPass()._bEnableAlphaTest = true", 3);
    fence->loadAsync(nullptr);
    EXPECT_EQ(fogged.getFoggedSkin(fence.get()), nullptr);
    EXPECT_EQ(log.count("[LUA]error occurred when call FoggedOptimize::checkInited."), 1);
    EXPECT_EQ(mark(fogged.getVariant(0)), 20);
    EXPECT_EQ(mark(fogged.getVariant(1)), 0);  // not defined: empty
    EXPECT_EQ(fogged.getVariant(2), nullptr);
    EXPECT_EQ(fogged.getVariant(3), nullptr);
    // Only slot 0 reached a counting stub; the broken function raises its error without counting.
    EXPECT_EQ(runs(), 1);
    fogged.getFoggedSkin(nullptr);  // not retried before a clear
    EXPECT_EQ(runs(), 1);
}

}  // namespace
}  // namespace vexel::engine
