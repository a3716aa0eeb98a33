// The engine class table's rows of the character, model and landscape
// classes: each row that a library has filled creates its class by name,
// and its destroy function deletes only objects of its class (or of a
// class derived from it). The key-frame character's second class name
// answers its own script interface and the Lua class of the node.
#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "KeyframeNodeSupport.h"

namespace ferro::test {
namespace {

// The rows of the character-and-model and the landscape classes, in table
// order; rows no library has filled yet are skipped.
const char* const kCharacterAndLandscapeRows[] = {
    "CoreDrawable", "CoreDrawableKeyframe", "CoreNKeyAni", "Nkeyframe", "Neditportal", "Neditsector",
    "NPortalWorld", "SimpleModel", "KeyframeModel", "Terrain", "landscape::Terrain", "landscape::TerrainLg",
    "landscape::TerrainLgRes", "landscape::PatchLgChildren", "Nlandscape", "landscape::PatchLg",
    "SkMeshLoadHelper", "SkActionLoadHelper", "SkSKLoadHelper", "Nluamodel", "ResSkinSlotVector", "EquipLook",
    "CharacterPlayer", "Ncharsimple", "CoreCharacterPlayer", "CoreCharacterSimple", "CharacterKey"};

// (object's class, row) pairs whose destroy function deletes the object:
// the row's class is a base of the object's.
const std::set<std::pair<std::string, std::string>> kDerived = {
    {"CoreDrawableKeyframe", "CoreDrawable"}, {"CoreNKeyAni", "CoreDrawable"}, {"CharacterKey", "Nkeyframe"},
    {"KeyframeModel", "SimpleModel"}};

const EngineClassEntry* rowOf(const std::string& name) {
    const EngineClassEntry* table = engineClassTable();
    for (size_t i = 0; i < kEngineClassCount; ++i)
        if (name == table[i].className) return &table[i];
    return nullptr;
}

TEST_F(KeyframeNodeTest, FilledRowsCreateTheirClassAndDestroyOnlyTheirOwn) {
    std::vector<std::string> filled;
    for (const char* name : kCharacterAndLandscapeRows) {
        const EngineClassEntry* row = rowOf(name);
        ASSERT_NE(row, nullptr) << name;
        if (row->create != nullptr) filled.emplace_back(name);
    }
    // This library's rows and those of the model files are there at least.
    for (const char* name : {"CoreDrawable", "CoreDrawableKeyframe", "CoreNKeyAni", "SimpleModel", "KeyframeModel",
                             "Nkeyframe", "CharacterKey", "Nluamodel"})
        EXPECT_NE(std::find(filled.begin(), filled.end(), name), filled.end()) << name;

    kernel::l3ObjectFactory* factory = server->getFactory();
    for (const std::string& name : filled) {
        SCOPED_TRACE(name);
        const EngineClassEntry* own = rowOf(name);
        EXPECT_EQ(factory->getScriptInterface(name.c_str()), own->scriptInterface);
        // By name through the factory.
        kernel::l3Object* byName = kernel::l3Kernel_CreateObject(name.c_str());
        ASSERT_NE(byName, nullptr);
        EXPECT_STREQ(byName->getClassName(), name.c_str());
        factory->destroyObject(byName);

        // Every other row's destroy function leaves it alone unless that row
        // is one of its bases; a freed object would be reported by the
        // sanitizer at the next destroy below, a kept one by the leak check.
        for (const std::string& other : filled) {
            if (other == name) continue;
            kernel::l3Object* made = own->create();
            ASSERT_NE(made, nullptr);
            rowOf(other)->destroy(made);
            if (!kDerived.count({name, other})) own->destroy(made);
        }
        own->destroy(nullptr);
    }
}

TEST_F(KeyframeNodeTest, CharacterKeyIsTheKeyframeNodeWithItsOwnScriptInterface) {
    kernel::l3ObjectFactory* factory = server->getFactory();
    auto* keyInterface = factory->getScriptInterface("CharacterKey");
    auto* nodeInterface = factory->getScriptInterface("Nkeyframe");
    EXPECT_EQ(keyInterface, CharacterKey::CharacterKey_ScriptInterface::instance());
    EXPECT_EQ(nodeInterface, Nkeyframe::Nkeyframe_ScriptInterface::instance());
    EXPECT_NE(keyInterface, nodeInterface);
    // The twelve attributes of the node first, in their order, then Node's.
    const char* const own[] = {"file", "action", "cycle", "actionname", "cyclename", "CycleRandomTime",
                               "ActionRandomTimeFrom", "ActionRandomTimeTo", "Skins", "UseTexture1Flow",
                               "Texture1FlowSpeed", "Texture1FlowAngle"};
    ASSERT_EQ(factory->getAttributeCount("CharacterKey"), factory->getAttributeCount("Nkeyframe"));
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(factory->getAttribute("CharacterKey", i)->getName(), own[i]);
        EXPECT_EQ(factory->getAttribute("Nkeyframe", i)->getName(), own[i]);
    }
    EXPECT_EQ(factory->getAttributeCount("Nkeyframe"), 12 + factory->getAttributeCount("Node"));

    // Lua: the node class and its test, on a node made under the second name.
    lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
    Nkeyframe::registerLua(L);
    auto key = loadedNode("CharacterKey");
    ASSERT_NE(dynamic_cast<CharacterKey*>(key.get()), nullptr);
    luabind::globals(L)["ref"] = kernel::ObjectRef(key.get());
    ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(
        "k = AutorefObject2Nkeyframe(ref) doing = k:IsDoingAction()\n"
        "other = AutorefObject2Nkeyframe(CreateObject('Group', 'plain')) == nil"));
    EXPECT_FALSE(luabind::object_cast<bool>(luabind::globals(L)["doing"]));
    EXPECT_TRUE(luabind::object_cast<bool>(luabind::globals(L)["other"]));
    step(*key, 0.0f);
    key->setActionName("jump");
    ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString("doing = k:IsDoingAction()"));
    EXPECT_TRUE(luabind::object_cast<bool>(luabind::globals(L)["doing"]));
    kernel::l3Kernel_GetLuaManager()->DoString("k = nil ref = nil collectgarbage()");
}

}  // namespace
}  // namespace ferro::test
