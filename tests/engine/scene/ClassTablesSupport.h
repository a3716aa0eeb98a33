/*
 * Reads a tab-separated list into one record per class and compares a live interface table with
 * such a record. readGolden cuts each line with splitTabs and returns the classes in file order; a
 * caller hands one record to checkClassTable together with the class's interface and its base's.
 * There typeWord, kindText and defaultText turn each live entry into a row of words, while
 * expectedRow brings the stored row to the same wording, so the comparison is between vectors of
 * strings. Nothing is kept between calls, and differences surface as GoogleTest failures.
 */
#pragma once
// The golden list of the classes' attribute and command tables
// (data/class_tables.txt) and the check of one class's table against it:
// names and order, types, kinds, defaults, hints, the fallback to the
// base's entries and the command signatures.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/scene/graph/SceneTypes.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/objects/Value.h"
#include "platform/Text.h"
#include "support/TestSupport.h"

namespace ferro::test {

using namespace vexel;
using namespace vexel::engine;

// The counts come from the class line and the rows from the attr and cmd lines, so they can
// disagree; checkClassTable compares the attribute pair before it indexes the rows. Both counts
// cover the class's own entries, without the base's.
struct GoldenClass {
    std::string base;
    size_t attributes = 0;
    size_t commands = 0;
    std::vector<std::vector<std::string>> attributeRows;  // name, type, kind, default, hint
    std::vector<std::vector<std::string>> commandRows;    // name, result, arguments
};

// Empty cells between tabs are kept, but an empty cell after the last tab is lost: a, tab, tab, b
// gives three cells, while a, tab, b, tab gives two. The cell counts in readGolden depend on this.
inline std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, '\t')) cells.push_back(cell);
    return cells;
}

// A file that cannot be opened yields an empty list without a failure, so the caller has to check
// the size.
inline std::vector<std::pair<std::string, GoldenClass>> readGolden() {
    std::ifstream in(dataPath("engine/scene/data/class_tables.txt"));
    std::vector<std::pair<std::string, GoldenClass>> classes;
    // Positions rather than pointers, because the vector may move its records as it grows.
    std::map<std::string, size_t> index;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells = splitTabs(line);
        if (cells[0] == "class" && cells.size() == 5) {
            index[cells[1]] = classes.size();
            GoldenClass golden;
            golden.base = cells[2];
            golden.attributes = std::stoul(cells[3]);
            golden.commands = std::stoul(cells[4]);
            classes.emplace_back(cells[1], golden);
        } else if (cells[0] == "attr" && cells.size() == 7) {
            // Dropping the row word and the class name leaves five of the seven cells. The class
            // line must come earlier, since index.at throws std::out_of_range for a name not yet
            // seen.
            classes.at(index.at(cells[1])).second.attributeRows.push_back({cells.begin() + 2, cells.end()});
        } else if (cells[0] == "cmd" && cells.size() == 5) {
            classes.at(index.at(cells[1])).second.commandRows.push_back({cells.begin() + 2, cells.end()});
        } else {
            ADD_FAILURE() << "bad golden line: " << line;
        }
    }
    return classes;
}

inline std::string typeWord(int32_t code, const std::string& typeName) {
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

// Six significant digits without trailing zeros: 1.0f gives "1", and 0.1f gives "0.1" although its
// double value is slightly larger.
inline std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(v));
    return text;
}

template <class V>
inline std::string vector(const V& v, int n) {
    std::string text = "(";
    for (int i = 0; i < n; ++i) text += (i ? ", " : "") + number(v.m[i]);
    return text + ")";
}

template <class A>
inline std::string emptyOrNot(const A& array) {
    return array.empty() ? "empty" : "not empty";
}

// The order of the tests matters: a transient entry reads "-" before its default is looked at, and
// only a persistent entry with a default has its value fetched.
inline std::string defaultText(kernel::AttribAccessorBase* accessor) {
    if (!accessor->isPersistent()) return "-";
    if (!accessor->hasDefault()) return "none";
    kernel::Value value;
    if (!kernel::l3Kernel_GetAttributeDefault(accessor, value)) return "(unreadable)";
    switch (accessor->getType()) {
        case kernel::VT_INT: return std::to_string(*value.get<int32_t>());
        case kernel::VT_FLOAT: return number(*value.get<float>());
        case kernel::VT_STRING: return "\"" + *value.get<std::string>() + "\"";
        case kernel::VT_VEC3: return vector(*value.get<vec3>(), 3);
        case kernel::VT_VEC4: return vector(*value.get<vec4>(), 4);
        case kernel::VT_MAT44: {
            mat44 identity;
            identity.setIdentity();
            // Compares bytes, so a matrix holding -0 in place of 0 counts as "a matrix".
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

inline std::string kindText(kernel::AttribAccessorBase* accessor) {
    std::string kind = accessor->isPersistent() ? "persistent" : "transient";
    if (accessor->isReadOnly()) kind += ", read-only";
    return kind;
}

// The golden row in the words the engine's entries can show: member and
// interface entries are persistent entries, bool members are ints, and an
// absent hint reads as an empty one.
inline std::vector<std::string> expectedRow(const std::vector<std::string>& row) {
    std::vector<std::string> out = row;
    if (out[1] == "bool") out[1] = "int";
    if (out[2] == "member" || out[2] == "persistent, ICharacter") out[2] = "persistent";
    // Strips the first and last character, the quotes around a hint; "(null)" has none and becomes
    // the empty string.
    std::string hint = out[4] == "(null)" ? "" : out[4].substr(1, out[4].size() - 2);
    out[4] = platform::convertText(hint, platform::CodePage::Utf8, platform::CodePage::Cp936).value_or("?");
    return out;
}

// The table must not be null. An ASSERT leaves only this function, so a caller's loop goes on to
// its next class.
inline void checkClassTable(const std::string& name, const GoldenClass& golden, kernel::ScriptInterfaceBase* table,
                            kernel::ScriptInterfaceBase* base) {
    SCOPED_TRACE(name);
    ASSERT_EQ(golden.attributeRows.size(), golden.attributes);
    ASSERT_NE(base, nullptr) << "fallback " << golden.base;
    ASSERT_EQ(table->getAttributeCount(), golden.attributes + base->getAttributeCount());
    for (size_t i = 0; i < golden.attributes; ++i) {
        kernel::AttribAccessorBase* entry = table->getAttributeByIndex(static_cast<uint32_t>(i));
        ASSERT_NE(entry, nullptr);
        const std::vector<std::string> seen = {entry->getName(), typeWord(entry->getType(), entry->getTypeName()),
                                               kindText(entry), defaultText(entry), entry->getHint()};
        EXPECT_EQ(seen, expectedRow(golden.attributeRows[i])) << "attribute " << i;
    }
    // The base's entries follow the class's own and must be the very same objects: with 3 own
    // entries, index 3 has to be the base's entry 0.
    for (uint32_t i = 0; i < base->getAttributeCount(); ++i)
        EXPECT_EQ(table->getAttributeByIndex(static_cast<uint32_t>(golden.attributes) + i),
                  base->getAttributeByIndex(i));
    ASSERT_EQ(table->getCommandCount(), golden.commands + base->getCommandCount());
    for (size_t i = 0; i < golden.commands; ++i) {
        const kernel::CallSignature& s = table->getCommandByIndex(static_cast<uint32_t>(i))->getSignature();
        std::string arguments;
        for (size_t a = 0; a < s.parameterTypes.size(); ++a)
            arguments += (a ? ", " : "") + typeWord(s.parameterTypes[a], s.parameterTypeNames[a]);
        if (arguments.empty()) arguments = "none";
        const std::vector<std::string> seen = {s.name, typeWord(s.returnType, s.returnTypeName), arguments};
        EXPECT_EQ(seen, golden.commandRows[i]) << "command " << i;
        EXPECT_TRUE(s.description.empty());
    }
}

}  // namespace ferro::test
