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

#include "SceneTestSupport.h"
#include "engine/scene/Channel.h"
#include "engine/scene/EngineClasses.h"
#include "engine/scene/Nlevelconfig.h"
#include "engine/scene/Nsebase.h"
#include "engine/scene/View.h"
#include "kernel/AttributeAccess.h"
#include "platform/Text.h"
#include "support/TestSupport.h"

namespace ferro::test {
namespace {

// Filled by readGolden from several lines: the class line gives the base and the two counts, and
// each attr or cmd line adds one row. The counts leave out the entries taken over from the base,
// which check adds when it compares totals.
struct GoldenClass {
    std::string base;
    size_t attributes = 0;
    size_t commands = 0;
    std::vector<std::vector<std::string>> attributeRows;  // name, type, kind, default, hint
    std::vector<std::vector<std::string>> commandRows;    // name, result, arguments
};

// A line that ends in a tab loses its last, empty cell, so a row with an empty final column fails
// the cell count in readGolden and is reported as a bad line.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, '\t')) cells.push_back(cell);
    return cells;
}

// Keeps the classes in file order. A missing file simply gives an empty list, which the test
// catches by its size.
std::vector<std::pair<std::string, GoldenClass>> readGolden() {
    std::ifstream in(dataPath("engine/scene/data/class_tables.txt"));
    std::vector<std::pair<std::string, GoldenClass>> classes;
    // Maps a class name to its place in the vector, so attr and cmd rows find their class even
    // when they do not follow it directly. If a name occurs twice, later rows go to the later
    // record.
    std::map<std::string, size_t> index;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells = splitTabs(line);
        if (cells[0] == "class" && cells.size() == 5) {
            index[cells[1]] = classes.size();
            GoldenClass golden;
            // std::stoul throws on a count that does not start with a number, which ends the test
            // instead of reporting a bad line.
            golden.base = cells[2];
            golden.attributes = std::stoul(cells[3]);
            golden.commands = std::stoul(cells[4]);
            classes.emplace_back(cells[1], golden);
        } else if (cells[0] == "attr" && cells.size() == 7) {
            classes.at(index.at(cells[1])).second.attributeRows.push_back({cells.begin() + 2, cells.end()});
        } else if (cells[0] == "cmd" && cells.size() == 5) {
            classes.at(index.at(cells[1])).second.commandRows.push_back({cells.begin() + 2, cells.end()});
        } else {
            ADD_FAILURE() << "bad golden line: " << line;
        }
    }
    return classes;
}

// The type name is used for objects alone. A code without a word of its own prints as its number,
// so a mismatch shows which code turned up.
std::string typeWord(int32_t code, const std::string& typeName) {
    switch (code) {
        case kernel::VT_VOID: return "none";
        case kernel::VT_INT: return "int";
        case kernel::VT_FLOAT: return "float";
        case kernel::VT_STRING: return "string";
        case kernel::VT_VEC3: return "vec3";
        case kernel::VT_VEC4: return "vec4";
        case kernel::VT_MAT44: return "mat44";
        case kernel::VT_OBJECT: return "object (" + typeName + ")";
        case kernel::VT_FLOAT_ARRAY: return "float array";
        case kernel::VT_STRING_ARRAY: return "string array";
        case kernel::VT_VEC2_ARRAY: return "vec2 array";
        case kernel::VT_VEC3_ARRAY: return "vec3 array";
        case kernel::VT_VEC4_ARRAY: return "vec4 array";
        default: return "code " + std::to_string(code);
    }
}

std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(v));
    return text;
}

// n must not exceed the components in v.m. With n = 3 and the values 0, 0.5 and 1 the text is "(0,
// 0.5, 1)".
template <class V>
std::string vector(const V& v, int n) {
    std::string text = "(";
    for (int i = 0; i < n; ++i) text += (i ? ", " : "") + number(v.m[i]);
    return text + ")";
}

// Array defaults are compared by emptiness only; a change in their elements goes unnoticed here.
template <class A>
std::string emptyOrNot(const A& array) {
    return array.empty() ? "empty" : "not empty";
}

// Gives the word for the default column. "-" stands for a transient entry and "none" for a
// persistent one without a default, so the two cases stay apart in a failure message.
std::string defaultText(kernel::AttribAccessorBase* accessor) {
    if (!accessor->isPersistent()) return "-";
    if (!accessor->hasDefault()) return "none";
    kernel::Value value;
    if (!kernel::l3Kernel_GetAttributeDefault(accessor, value)) return "(unreadable)";
    switch (accessor->getType()) {
        case kernel::VT_INT: return std::to_string(*value.get<int32_t>());
        case kernel::VT_FLOAT: return number(*value.get<float>());
        // The quotes keep an empty string default, shown as two quotes, apart from "none".
        case kernel::VT_STRING: return "\"" + *value.get<std::string>() + "\"";
        case kernel::VT_VEC3: return vector(*value.get<vec3>(), 3);
        case kernel::VT_VEC4: return vector(*value.get<vec4>(), 4);
        case kernel::VT_MAT44: {
            mat44 identity;
            identity.setIdentity();
            return std::memcmp(value.get<mat44>(), &identity, sizeof(mat44)) == 0 ? "identity" : "a matrix";
        }
        case kernel::VT_FLOAT_ARRAY: return emptyOrNot(*value.get<std::vector<float>>());
        case kernel::VT_STRING_ARRAY: return emptyOrNot(*value.get<std::vector<std::string>>());
        case kernel::VT_VEC2_ARRAY: return emptyOrNot(*value.get<std::vector<kernel::vec2>>());
        case kernel::VT_VEC3_ARRAY: return emptyOrNot(*value.get<std::vector<vec3>>());
        case kernel::VT_VEC4_ARRAY: return emptyOrNot(*value.get<std::vector<vec4>>());
        default: return "(unprinted)";
    }
}

std::string kindText(kernel::AttribAccessorBase* accessor) {
    std::string kind = accessor->isPersistent() ? "persistent" : "transient";
    if (accessor->isReadOnly()) kind += ", read-only";
    return kind;
}

// The golden row in the words the engine's entries can show: member and
// interface entries are persistent entries, bool members are ints, and an
// absent hint reads as an empty one.
std::vector<std::string> expectedRow(const std::vector<std::string>& row) {
    std::vector<std::string> out = row;
    if (out[1] == "bool") out[1] = "int";
    if (out[2] == "member" || out[2] == "persistent, ICharacter") out[2] = "persistent";
    std::string hint = out[4] == "(null)" ? "" : out[4].substr(1, out[4].size() - 2);
    // The list is UTF-8 while the engine's hints are compared as code page 936 bytes. Text that
    // cannot be converted becomes "?", which then shows up as a mismatch unless the hint is itself
    // "?".
    out[4] = platform::convertText(hint, platform::CodePage::Utf8, platform::CodePage::Cp936).value_or("?");
    return out;
}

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
        // Built on the first call and shared by later tests, so it relies on each instance()
        // pointer staying valid for the whole run.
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
        // The library's own interfaces win over the factory's, so a class listed above is found
        // even if its registration failed. The test therefore compares both sources separately for
        // its table rows.
        auto it = own.find(name);
        if (it != own.end()) return it->second;
        // A null result means "not registered", which the test loop treats as a class to skip and
        // check treats as a failure when it concerns a base.
        if (!kernel::l3Kernel_IsClassRegistered(name.c_str())) return nullptr;
        return kernel::l3ObjectFactory::installed()->getScriptInterface(name.c_str());
    }

    // Looks up the base by its golden name, so a registered class whose base is unknown fails
    // here. The ASSERTs return from this method only, and the loop in the test continues with the
    // next class.
    void check(const std::string& name, const GoldenClass& golden, kernel::ScriptInterfaceBase* table) {
        SCOPED_TRACE(name);
        // Must hold before the loop below, which indexes attributeRows up to this count.
        ASSERT_EQ(golden.attributeRows.size(), golden.attributes);
        kernel::ScriptInterfaceBase* base = interfaceOf(golden.base);
        ASSERT_NE(base, nullptr) << "fallback " << golden.base;
        ASSERT_EQ(table->getAttributeCount(), golden.attributes + base->getAttributeCount());
        for (size_t i = 0; i < golden.attributes; ++i) {
            kernel::AttribAccessorBase* entry = table->getAttributeByIndex(static_cast<uint32_t>(i));
            ASSERT_NE(entry, nullptr);
            const std::vector<std::string> seen = {entry->getName(), typeWord(entry->getType(), entry->getTypeName()),
                                                   kindText(entry), defaultText(entry), entry->getHint()};
            EXPECT_EQ(seen, expectedRow(golden.attributeRows[i])) << "attribute " << i;
        }
        // Pointer equality proves that the table falls back to the base's entries instead of
        // holding equal copies. With 2 own entries and 3 from the base, indexes 2 to 4 must be the
        // base's 0 to 2.
        for (uint32_t i = 0; i < base->getAttributeCount(); ++i)
            EXPECT_EQ(table->getAttributeByIndex(static_cast<uint32_t>(golden.attributes) + i),
                      base->getAttributeByIndex(i));
        ASSERT_EQ(table->getCommandCount(), golden.commands + base->getCommandCount());
        for (size_t i = 0; i < golden.commands; ++i) {
            const kernel::CallSignature& s = table->getCommandByIndex(static_cast<uint32_t>(i))->getSignature();
            std::string arguments;
            for (size_t a = 0; a < s.parameterTypes.size(); ++a)
                arguments += (a ? ", " : "") + typeWord(s.parameterTypes[a], s.parameterTypeNames[a]);
            // The list writes "none" for an empty argument list, the same word typeWord gives a
            // void result.
            if (arguments.empty()) arguments = "none";
            const std::vector<std::string> seen = {s.name, typeWord(s.returnType, s.returnTypeName), arguments};
            EXPECT_EQ(seen, golden.commandRows[i]) << "command " << i;
            // The golden rows have no column for descriptions, so this is where they are required
            // to be empty.
            EXPECT_TRUE(s.description.empty());
        }
    }
};

TEST_F(ClassTablesTest, EveryRegisteredClassMatchesTheGoldenList) {
    const auto golden = readGolden();
    // Without this, an unreadable or shortened list would leave the loop with little or nothing to
    // compare. Adding a class to the list means raising the number.
    ASSERT_EQ(golden.size(), 50u);
    std::set<std::string> checked;
    for (const auto& [name, table] : golden) {
        kernel::ScriptInterfaceBase* found = interfaceOf(name);
        // Skipped classes are printed and do not fail, so a pass does not mean that all 50 were
        // compared.
        if (!found) {
            std::printf("not yet checked: %s (not registered)\n", name.c_str());
            continue;
        }
        check(name, table, found);
        // Records that the class was compared, not that it matched: a failed ASSERT inside check
        // still returns to here.
        checked.insert(name);
    }
    // interfaceOf answers these names from its own map, so this mainly catches a golden list that
    // has lost one of them.
    for (const char* core :
         {"Node", "Ntransform", "Nsebase", "View", "Nlevelconfig", "Channel", "Ipolf", "Ipol3f", "Ipol4f"})
        EXPECT_TRUE(checked.count(core)) << core;
    // The rows of this library's classes are filled with their own tables.
    const std::vector<std::string> missing = missingEngineClasses();
    for (const char* row : {"Nlevelconfig", "Channel", "Ipolf", "Ipol3f", "Ipol4f"}) {
        EXPECT_EQ(std::count(missing.begin(), missing.end(), row), 0) << row;
        // Both lookups must give the same object; otherwise the tables compared above would not be
        // the ones the factory hands out.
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
    // EXPECT_STREQ tells a null pointer from an empty string, so this passes only if the attribute
    // was written, with nothing in it.
    EXPECT_STREQ(element.Attribute("connectName"), "");
    EXPECT_EQ(element.Attribute("value"), nullptr);
    // 5 differs from the expected 1, so a set that got through would show in the first component.
    kernel::Value forced(vec4(5, 5, 5, 5));
    kernel::l3Kernel_SetObjectAttribute(channel.get(), "value", forced);
    // The refusal is judged by the unchanged value; the result of the set call is not looked at.
    EXPECT_EQ(channel->getValue().m[0], 1.0f);
}

}  // namespace
}  // namespace ferro::test
