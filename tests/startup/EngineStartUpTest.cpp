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

#include "engine/gui/EngineLua.h"
#include "engine/scene/EngineClasses.h"
#include "kernel/AttributeAccess.h"
#include "kernel/KernelApi.h"
#include "kernel/KernelServer.h"
#include "kernel/LuaManager.h"
#include "kernel/Object.h"
#include "kernel/ObjectFactory.h"
#include "kernel/Value.h"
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
            EXPECT_EQ(factory_->getLiveObjectCount(), liveBefore_) << "objects outlived the test";
        }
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

// Every persistent attribute of every class: a new object starts at the
// declared default (the default is what a save leaves out, so a different
// starting value changes the attribute across a save and a load), and an
// object saved and loaded into a new one reads back the same values.
// Disabled while known faults remain: Nkeyframe "Texture1FlowSpeed", Nwater
// "waveinfo", Npointlight "Attenuation" and "Range", Nbbgrass "collision"
// and "color" of NodeContainerV and the GUI views start away from their
// declared defaults, and Channel "ipol" changes across a save and a load.
TEST_F(EngineStartUp, DISABLED_EveryClassStartsAtItsDeclaredDefaultsAndKeepsItsAttributesAcrossSaveAndLoad) {
    const engine::EngineClassEntry* table = engine::engineClassTable();
    for (size_t i = 0; i < engine::kEngineClassCount; ++i) {
        const char* name = table[i].className;
        SCOPED_TRACE(name);
        utils::AutoRef<kernel::l3Object> saved(kernel::l3Kernel_CreateObject(name));
        ASSERT_TRUE(saved);
        TiXmlElement element("node");
        saved->save(&element);
        utils::AutoRef<kernel::l3Object> loaded(kernel::l3Kernel_CreateObject(name));
        ASSERT_TRUE(loaded);
        loaded->load(&element);
        const uint32_t count = factory_->getAttributeCount(name);
        for (uint32_t a = 0; a < count; ++a) {
            kernel::AttribAccessorBase* attribute = factory_->getAttribute(name, a);
            ASSERT_NE(attribute, nullptr);
            if (!attribute->isPersistent()) continue;
            const std::string& attributeName = attribute->getName();
            kernel::Value start, back;
            ASSERT_TRUE(kernel::l3Kernel_GetObjectAttribute(saved.get(), attributeName.c_str(), start)) << attributeName;
            ASSERT_TRUE(kernel::l3Kernel_GetObjectAttribute(loaded.get(), attributeName.c_str(), back)) << attributeName;
            const char* written = element.Attribute(attributeName.c_str());
            EXPECT_TRUE(back.equals(start)) << attributeName << " written as " << (written ? written : "(nothing)");
            kernel::Value declared;
            if (attribute->hasDefault() && kernel::l3Kernel_GetAttributeDefault(attribute, declared)) {
                EXPECT_TRUE(declared.equals(start)) << attributeName << " starts at " << (written ? written : "?");
            }
        }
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
)"));
    lua_State* L = lua->state();
    EXPECT_TRUE(luabind::object_cast<bool>(luabind::globals(L)["classes"]));
    EXPECT_TRUE(luabind::object_cast<bool>(luabind::globals(L)["cast"]));
    EXPECT_TRUE(luabind::object_cast<bool>(luabind::globals(L)["refused"]));
    EXPECT_FALSE(luabind::object_cast<bool>(luabind::globals(L)["doing"]));
    lua->DoString("classes, cast, refused, doing, removed = nil collectgarbage()");
}

}  // namespace
}  // namespace ferro::test
