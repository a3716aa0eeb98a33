// The engine started as one program: every library linked whole, as the
// shipped library links them, and only the engine's own start-up run (the
// class table registered, the engine's script registration): nothing here
// registers a class or a script binding itself.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <tinyxml.h>

#include "engine/gui/scripting/EngineLua.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/view/ViewSeams.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/objects/Object.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/objects/Value.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "library/luabind/luabind.h"

namespace ferro::test {
namespace {

using namespace vexel;

// The kernel's own server and factory, as the engine starts them; the
// registration is the engine's start-up step (a second run registers
// nothing new).
class EngineStartUp : public ::testing::Test {
protected:
    void SetUp() override {
        kernel::l3KernelServer* server = kernel::l3Kernel_GetServer();
        ASSERT_TRUE(server->isInitialized());
        factory_ = server->getFactory();
        kernel::l3ObjectFactory::install(factory_);
        engine::registerEngineClasses();
        liveBefore_ = factory_->getLiveObjectCount();
    }
    void TearDown() override {
        if (factory_) {
            EXPECT_EQ(factory_->getLiveObjectCount(), liveBefore_) << "objects outlived the test: " << liveClasses();
        }
    }
    // The classes of the live objects, for a failure message.
    std::string liveClasses() {
        std::string names;
        for (kernel::l3Object* object : factory_->getLiveObjects()) names += std::string(object->getClassName()) + " ";
        return names;
    }
    kernel::l3ObjectFactory* factory_ = nullptr;
    size_t liveBefore_ = 0;
};

TEST_F(EngineStartUp, EveryRowOfTheClassTableCreatesItsOwnClass) {
    EXPECT_TRUE(engine::missingEngineClasses().empty());
    const engine::EngineClassEntry* table = engine::engineClassTable();
    std::map<std::type_index, std::string> madeBy;
    for (size_t i = 0; i < engine::kEngineClassCount; ++i) {
        const engine::EngineClassEntry& row = table[i];
        SCOPED_TRACE(row.className);
        ASSERT_NE(row.create, nullptr);
        EXPECT_EQ(factory_->getScriptInterface(row.className), row.scriptInterface);
        utils::AutoRef<kernel::l3Object> object(kernel::l3Kernel_CreateObject(row.className));
        ASSERT_TRUE(object);
        EXPECT_STREQ(object->getClassName(), row.className);
        // A row filled with another row's class would create that class.
        const auto [previous, added] = madeBy.emplace(std::type_index(typeid(*object)), row.className);
        EXPECT_TRUE(added) << "the same class as row " << previous->second;
    }
}

// A client started through the table alone draws what its queue holds: the
// item drawing and the material hooks come with the start-up, not only with
// the tools that register the scene classes one by one.
TEST_F(EngineStartUp, TheStartUpInstallsTheDrawingOfTheRenderQueue) {
    const engine::RenderQueueHooks& hooks = engine::renderQueueHooks();
    EXPECT_NE(hooks.drawItem, nullptr);
    EXPECT_NE(hooks.drawShaderGroup, nullptr);
    EXPECT_NE(hooks.drawDoodads, nullptr);
    EXPECT_NE(hooks.skin2State, nullptr);
    EXPECT_NE(hooks.resolveSkin, nullptr);
}

// What an object's save writes, as text: two objects that save the same
// text hold the same persistent state (object attributes included, which
// compare by their own saved attributes, not by identity).
std::string savedText(kernel::l3Object* object) {
    TiXmlElement element("node");
    object->save(&element);
    TiXmlPrinter printer;
    element.Accept(&printer);
    return printer.CStr();
}

// Saves `saved`, loads the element into a new object of the same class and
// requires every persistent attribute back as it was.
void expectSaveAndLoadKeep(kernel::l3ObjectFactory* factory, const char* name, kernel::l3Object* saved) {
    TiXmlElement element("node");
    saved->save(&element);
    utils::AutoRef<kernel::l3Object> loaded(kernel::l3Kernel_CreateObject(name));
    ASSERT_TRUE(loaded);
    loaded->load(&element);
    EXPECT_EQ(savedText(loaded.get()), savedText(saved));
    const uint32_t count = factory->getAttributeCount(name);
    for (uint32_t a = 0; a < count; ++a) {
        kernel::AttribAccessorBase* attribute = factory->getAttribute(name, a);
        ASSERT_NE(attribute, nullptr);
        if (!attribute->isPersistent()) continue;
        const std::string& attributeName = attribute->getName();
        kernel::Value before, back;
        ASSERT_TRUE(kernel::l3Kernel_GetObjectAttribute(saved, attributeName.c_str(), before)) << attributeName;
        ASSERT_TRUE(kernel::l3Kernel_GetObjectAttribute(loaded.get(), attributeName.c_str(), back)) << attributeName;
        if (before.getType() == kernel::VT_OBJECT || before.getType() == kernel::VT_OBJECT_ARRAY) continue;
        const char* written = element.Attribute(attributeName.c_str());
        EXPECT_TRUE(back.equals(before)) << attributeName << " written as " << (written ? written : "(nothing)");
    }
}

// Every persistent attribute of every class survives a save and a load:
// the values a new object starts with, and each declared default set on
// purpose. A save leaves out a value equal to its declared default, so an
// attribute that starts away from that default and is not written always
// would come back at its starting value.
TEST_F(EngineStartUp, EveryClassKeepsItsAttributesAcrossSaveAndLoadFromItsStartAndAtItsDefaults) {
    const engine::EngineClassEntry* table = engine::engineClassTable();
    for (size_t i = 0; i < engine::kEngineClassCount; ++i) {
        const char* name = table[i].className;
        SCOPED_TRACE(name);
        {
            utils::AutoRef<kernel::l3Object> fresh(kernel::l3Kernel_CreateObject(name));
            ASSERT_TRUE(fresh);
            expectSaveAndLoadKeep(factory_, name, fresh.get());

            utils::AutoRef<kernel::l3Object> atDefaults(kernel::l3Kernel_CreateObject(name));
            ASSERT_TRUE(atDefaults);
            const uint32_t count = factory_->getAttributeCount(name);
            for (uint32_t a = 0; a < count; ++a) {
                kernel::AttribAccessorBase* attribute = factory_->getAttribute(name, a);
                kernel::Value declared;
                if (!attribute->isPersistent() || !attribute->hasDefault() ||
                    !kernel::l3Kernel_GetAttributeDefault(attribute, declared))
                    continue;
                ASSERT_TRUE(kernel::l3Kernel_SetAttribute(atDefaults.get(), attribute, declared))
                    << attribute->getName();
            }
            expectSaveAndLoadKeep(factory_, name, atDefaults.get());
        }
        // A text node's font is looked up through the GUI manager, which
        // lives until a view is cleared: the same step lets it go here.
        if (engine::viewSeams().guiDeleteManager) engine::viewSeams().guiDeleteManager();
        EXPECT_EQ(factory_->getLiveObjectCount(), liveBefore_) << "objects outlived the class's objects: " << liveClasses();
    }
}

TEST_F(EngineStartUp, ScriptsReachTheCharacterClassesAfterTheEnginesScriptRegistration) {
    engine::registerEngineLua();
    kernel::LuaManager* lua = kernel::l3Kernel_GetLuaManager();
    ASSERT_TRUE(lua->DoString(R"(
classes = VXICharacter ~= nil and VXCharacter ~= nil and VXNcharsimple ~= nil and VXCharacterPlayer ~= nil
    and VXNkeyframe ~= nil and Nluamodel ~= nil
local plain = CreateObject("Group", "plain")
local simple = CreateObject("Ncharsimple", "simple")
local player = CreateObject("CharacterPlayer", "player")
local key = CreateObject("Nkeyframe", "key")
local model = CreateObject("Nluamodel", "model")
cast = AutorefObject2Ncharsimple(simple) ~= nil and AutorefObject2Character(simple) ~= nil
    and AutorefObject2CharacterPlayer(player) ~= nil and AutorefObject2Character(player) ~= nil
    and AutorefObject2Nkeyframe(key) ~= nil and AutorefObject2Nluamodel(model) ~= nil
    and AutorefObject2ICharacter(simple) ~= nil and AutorefObject2ICharacter(player) ~= nil
    and AutorefObject2ICharacter(key) ~= nil and AutorefObject2ICharacter(model) ~= nil
refused = AutorefObject2Ncharsimple(player) == nil and AutorefObject2CharacterPlayer(simple) == nil
    and AutorefObject2Nkeyframe(model) == nil and AutorefObject2Nluamodel(key) == nil
    and AutorefObject2Character(key) == nil and AutorefObject2ICharacter(plain) == nil
-- A method of each class, reached through the class it was created as.
doing = AutorefObject2Nkeyframe(key):IsDoingAction()
removed = AutorefObject2Nkeyframe(key):removeAllAction()
AutorefObject2CharacterPlayer(player):clearAllCycle(0)
AutorefObject2Ncharsimple(simple):clearAllCycle(0)
-- A Lua model has no script methods of its own: its animation calls are
-- reached through the character interface.
local modelCharacter = AutorefObject2ICharacter(model)
modelCalls = modelCharacter:doCycle(1, 1, 0) and modelCharacter:doAction(2, 0, 0, false)
    and modelCharacter:clearAllCycle(0) and modelCharacter:removeAllAction()
)"));
    lua_State* L = lua->state();
    EXPECT_TRUE(luabind::object_cast<bool>(luabind::globals(L)["classes"]));
    EXPECT_TRUE(luabind::object_cast<bool>(luabind::globals(L)["cast"]));
    EXPECT_TRUE(luabind::object_cast<bool>(luabind::globals(L)["refused"]));
    EXPECT_FALSE(luabind::object_cast<bool>(luabind::globals(L)["doing"]));
    EXPECT_TRUE(luabind::object_cast<bool>(luabind::globals(L)["modelCalls"]));
    lua->DoString("classes, cast, refused, doing, removed, modelCalls = nil collectgarbage()");
}

}  // namespace
}  // namespace ferro::test
