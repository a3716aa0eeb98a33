// The attribute tables of the effect-node classes against the golden list,
// and their rows of the engine class table.
#include <algorithm>
#include <map>

#include "engine/nodes/EffectNodeSupport.h"
#include "engine/scene/ClassTablesSupport.h"
#include "engine/scene/effectbase/Nsebase.h"

namespace ferro::test {
namespace {

class EffectClassTablesTest : public EffectNodeTest {};

TEST_F(EffectClassTablesTest, TheTablesMatchTheGoldenListAndTheRowsAreFilled) {
    // Maps the base class name given in the golden list to the table that the checked class must
    // be chained to.
    const std::map<std::string, kernel::ScriptInterfaceBase*> bases = {
        {"l3Object", kernel::l3Object_ScriptInterface::instance()},
        {"Node", Node::Node_ScriptInterface::instance()},
        {"Ntransform", Ntransform::Ntransform_ScriptInterface::instance()},
        {"Nsebase", Nsebase::Nsebase_ScriptInterface::instance()},
    };
    const std::vector<std::string> ours = {"EventHandler", "Ncluster", "Ntransdyna", "Ntape", "Ndynatape"};
    int checked = 0;
    for (const auto& [name, golden] : readGolden()) {
        // The golden list covers other classes as well; only the five named above are checked
        // here.
        if (std::find(ours.begin(), ours.end(), name) == ours.end()) continue;
        kernel::ScriptInterfaceBase* table = kernel::l3ObjectFactory::installed()->getScriptInterface(name.c_str());
        ASSERT_NE(table, nullptr) << name;
        // Asserted first because at() below throws on a base name that is not in the map.
        ASSERT_TRUE(bases.count(golden.base)) << golden.base;
        checkClassTable(name, golden, table, bases.at(golden.base));
        ++checked;
    }
    // A class absent from the golden list would simply be passed over by the loop, so the count
    // proves that all five were compared.
    EXPECT_EQ(checked, 5);
    const std::vector<std::string> missing = missingEngineClasses();
    // A class is listed as missing while its row in the engine class table is unfilled, so none of
    // these may appear.
    for (const std::string& row : ours) EXPECT_EQ(std::count(missing.begin(), missing.end(), row), 0) << row;
}

}  // namespace
}  // namespace ferro::test
