// The soup, grass and vertex-emitter attribute tables against the golden
// list, and the emitter's attributes saved and loaded back.
#include <tinyxml.h>

#include <string>

#include "SoupTestSupport.h"
#include "engine/scene/ClassTablesSupport.h"
#include "engine/scene/effectbase/Nsebase.h"

namespace ferro::test {
namespace {

// Checks the script attribute tables of the soup classes in two ways. The first test walks the
// golden list, fetches each listed class's table from the installed object factory and compares it
// together with its parent's table, then creates the classes by name. The second sets attributes
// on an emitter, writes them to an XML element and loads that element into a fresh emitter.
class SoupClassTablesTest : public SoupTest {};

TEST_F(SoupClassTablesTest, TheTablesMatchTheGoldenListAndTheRowsAreFilled) {
    // Maps each compared class to the table it should inherit from; golden entries with no key
    // here are skipped.
    const std::map<std::string, kernel::ScriptInterfaceBase*> bases = {
        {"Npolygonsoup", Node::Node_ScriptInterface::instance()},
        {"Nwindgrass", Npolygonsoup::Npolygonsoup_ScriptInterface::instance()},
        {"Nparticlevertexsys", Nsebase::Nsebase_ScriptInterface::instance()},
    };
    int checked = 0;
    for (const auto& [name, golden] : readGolden()) {
        auto base = bases.find(name);
        if (base == bases.end()) continue;
        kernel::ScriptInterfaceBase* table = kernel::l3ObjectFactory::installed()->getScriptInterface(name.c_str());
        ASSERT_NE(table, nullptr) << name;
        checkClassTable(name, golden, table, base->second);
        ++checked;
    }
    // Guards against a silent pass: a class absent from the golden list would never reach the
    // comparison above.
    EXPECT_EQ(checked, 3);
    const std::vector<std::string> missing = missingEngineClasses();
    for (const char* row : {"Npolygonsoup", "Nwindgrass", "Nbbgrass", "Nparticlevertexsys"})
        EXPECT_EQ(std::count(missing.begin(), missing.end(), row), 0) << row;
    // Nbbgrass has no entry in bases, so here only its registration and creation by name are
    // tested.
    for (const char* name : {"Npolygonsoup", "Nwindgrass", "Nbbgrass", "Nparticlevertexsys"}) {
        utils::AutoRef<kernel::l3Object> made(kernel::l3Kernel_CreateObject(name));
        ASSERT_TRUE(made) << name;
        EXPECT_STREQ(made->getClassName(), name);
    }
}

TEST_F(SoupClassTablesTest, TheEmitterStartsAtItsDefaultsExceptLifeAndItsAttributesComeBack) {
    auto node = make<Nparticlevertexsys>("Nparticlevertexsys");
    EXPECT_EQ(node->getLife(), 2.0f);
    EXPECT_EQ(node->getCountMax(), 50);
    EXPECT_EQ(node->getShowModel(), 1);
    EXPECT_EQ(node->getModelUpdateSpeed(), 1.0f);
    node->setIsAbsPosition(1);
    node->setCountMax(70);
    node->setEmitRate(3.0f);
    node->setEmitSpeedMin(1.5f);
    node->setEmitColorMax(vec4(0.5f, 0.25f, 1, 1));
    node->setGravity(vec3(0, -9.8f, 0));
    // Equals the declared default, so a writer that skipped default values would leave the loaded
    // node at its constructed 2.
    node->setLife(5.0f);
    node->setFile("/game/x.polygonsoup");
    node->setShowModel(0);
    node->setIsDynamicModel(1);
    node->setModelUpdateSpeed(0.5f);
    TiXmlElement element("node");
    ASSERT_TRUE(node->writeAttribute(&element));
    // A new node holds constructed values, such as 50 for the count, so reading 70 proves it came
    // from the element.
    auto back = make<Nparticlevertexsys>("Nparticlevertexsys");
    ASSERT_TRUE(back->loadAttribute(&element));
    EXPECT_EQ(back->getIsAbsPosition(), 1);
    EXPECT_EQ(back->getCountMax(), 70);
    EXPECT_EQ(back->getEmitRate(), 3.0f);
    EXPECT_EQ(back->getEmitSpeedMin(), 1.5f);
    EXPECT_EQ(back->getEmitColorMax().m[1], 0.25f);
    // Compared exactly: the XML text must carry enough digits to give back the same float.
    EXPECT_EQ(back->getGravity().m[1], -9.8f);
    // Declared 5, constructed 2: a saved 5 comes back as 5.
    EXPECT_EQ(back->getLife(), 5.0f);
    EXPECT_EQ(back->getFile(), "/game/x.polygonsoup");
    EXPECT_EQ(back->getShowModel(), 0);
    EXPECT_EQ(back->getIsDynamicModel(), 1);
    EXPECT_EQ(back->getModelUpdateSpeed(), 0.5f);
}

}  // namespace
}  // namespace ferro::test
