// The attribute and command tables of every class against the golden list
// in data/class_tables.txt: names and order, types, kinds, defaults, hints,
// the fallback to the base's entries, and the command signatures. Classes
// of later libraries are checked once they are registered; until then the
// test prints them as not yet checked.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "engine/scene/ClassTablesSupport.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/effectbase/Nsebase.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/graph/Channel.h"
#include "engine/scene/level/Nlevelconfig.h"
#include "engine/scene/view/View.h"
#include "kernel/objects/AttributeAccess.h"
#include "platform/Text.h"
#include "support/TestSupport.h"

namespace ferro::test {
namespace {

class ClassTablesTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // The scene fixture's stand-ins are not the classes of the tables.
        kernel::l3Kernel_UnregisterClass("Channel");
        kernel::l3Kernel_UnregisterClass("EventHandler");
        fillSceneEngineClasses();
        registerEngineClasses();
    }

    // The interfaces this library builds, by class name; the others come
    // from the factory once their libraries register them.
    kernel::ScriptInterfaceBase* interfaceOf(const std::string& name) {
        static const std::map<std::string, kernel::ScriptInterfaceBase*> own = {
            {"l3Object", kernel::l3Object_ScriptInterface::instance()},
            {"Node", Node::Node_ScriptInterface::instance()},
            {"Group", Group::Group_ScriptInterface::instance()},
            {"Ntransform", Ntransform::Ntransform_ScriptInterface::instance()},
            {"Nsebase", Nsebase::Nsebase_ScriptInterface::instance()},
            {"View", View::View_ScriptInterface::instance()},
            {"Nlevelconfig", Nlevelconfig::Nlevelconfig_ScriptInterface::instance()},
            {"Channel", Channel::Channel_ScriptInterface::instance()},
            {"Ipolf", Ipolf::Ipolf_ScriptInterface::instance()},
            {"Ipol3f", Ipol3f::Ipol3f_ScriptInterface::instance()},
            {"Ipol4f", Ipol4f::Ipol4f_ScriptInterface::instance()},
        };
        auto it = own.find(name);
        if (it != own.end()) return it->second;
        if (!kernel::l3Kernel_IsClassRegistered(name.c_str())) return nullptr;
        return kernel::l3ObjectFactory::installed()->getScriptInterface(name.c_str());
    }

    void check(const std::string& name, const GoldenClass& golden, kernel::ScriptInterfaceBase* table) {
        checkClassTable(name, golden, table, interfaceOf(golden.base));
    }
};

TEST_F(ClassTablesTest, EveryRegisteredClassMatchesTheGoldenList) {
    const auto golden = readGolden();
    ASSERT_EQ(golden.size(), 50u);
    std::set<std::string> checked;
    for (const auto& [name, table] : golden) {
        kernel::ScriptInterfaceBase* found = interfaceOf(name);
        if (!found) {
            std::printf("not yet checked: %s (not registered)\n", name.c_str());
            continue;
        }
        check(name, table, found);
        checked.insert(name);
    }
    for (const char* core :
         {"Node", "Ntransform", "Nsebase", "View", "Nlevelconfig", "Channel", "Ipolf", "Ipol3f", "Ipol4f"})
        EXPECT_TRUE(checked.count(core)) << core;
    // The rows of this library's classes are filled with their own tables.
    const std::vector<std::string> missing = missingEngineClasses();
    for (const char* row : {"Nlevelconfig", "Channel", "Ipolf", "Ipol3f", "Ipol4f"}) {
        EXPECT_EQ(std::count(missing.begin(), missing.end(), row), 0) << row;
        EXPECT_EQ(kernel::l3ObjectFactory::installed()->getScriptInterface(row), interfaceOf(row)) << row;
    }
}

TEST_F(ClassTablesTest, ReadOnlyEntriesRefuseASetAndDefaultlessEntriesWriteAlways) {
    auto channel = make<Channel>("Channel");
    channel->setIpol(nullptr);
    TiXmlElement element("node");
    ASSERT_TRUE(channel->save(&element));
    // No default: written even at their construction values; "value" is
    // transient and never written.
    EXPECT_STREQ(element.Attribute("active"), "0");
    EXPECT_STREQ(element.Attribute("connectName"), "");
    EXPECT_EQ(element.Attribute("value"), nullptr);
    kernel::Value forced(vec4(5, 5, 5, 5));
    kernel::l3Kernel_SetObjectAttribute(channel.get(), "value", forced);
    EXPECT_EQ(channel->getValue().m[0], 1.0f);
}

}  // namespace
}  // namespace ferro::test
