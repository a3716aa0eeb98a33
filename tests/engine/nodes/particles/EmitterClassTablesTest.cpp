// The emitters' attribute tables against the golden list, every attribute
// through the script interface by name and by index, and a scene holding
// every emitter with every attribute changed, saved and loaded back.
#include <tinyxml.h>

#include <algorithm>
#include <string>

#include "engine/nodes/EmitterTestSupport.h"
#include "engine/scene/ClassTablesSupport.h"

namespace ferro::test {
namespace {

// Adds nothing to EmitterTest and only gives these tests a suite name of their own.
class EmitterClassTablesTest : public EmitterTest {};

// The order matters in the scene test: these four become children 0 to 3 of the root, and the two
// extra rings are looked up after them as 4 and 5.
const char* const kEmitters[] = {"Nparticlesys", "Nparticlering", "Nparticlenodesys", "Nfirering"};

TEST_F(EmitterClassTablesTest, TheTablesMatchTheGoldenListAndTheRowsAreFilled) {
    int checked = 0;
    for (const auto& [name, golden] : readGolden()) {
        if (std::find(std::begin(kEmitters), std::end(kEmitters), name) == std::end(kEmitters)) continue;
        kernel::ScriptInterfaceBase* table = kernel::l3ObjectFactory::installed()->getScriptInterface(name.c_str());
        ASSERT_NE(table, nullptr) << name;
        ASSERT_EQ(golden.base, "Nsebase");
        checkClassTable(name, golden, table, Nsebase::Nsebase_ScriptInterface::instance());
        ++checked;
    }
    // The loop skips names that are not emitters, so an emitter absent from the golden list would
    // go unnoticed. The count catches that.
    EXPECT_EQ(checked, 4);
    const std::vector<std::string> missing = missingEngineClasses();
    for (const char* row : kEmitters) EXPECT_EQ(std::count(missing.begin(), missing.end(), row), 0) << row;
    // "collide" is a plain member entry: no type name, int slot.
    auto* collide = Nparticlesys::Nparticlesys_ScriptInterface::getInstance()->getAttributeByIndex(27);
    ASSERT_NE(collide, nullptr);
    EXPECT_EQ(collide->getName(), "collide");
    EXPECT_EQ(collide->getType(), kernel::VT_INT);
    EXPECT_EQ(collide->getTypeName(), "");
}

// A value of the attribute's type that differs from `base`.
kernel::Value changed(const kernel::Value& base, int32_t type, int salt) {
    // The salt is the attribute's index, so f is at least 0.25 and neighbouring attributes get
    // different values: index 0 gives 0.25, index 3 gives 1.
    const float f = 0.25f * float(salt + 1);
    switch (type) {
        // Switches between 0 and 1: a base of 0 becomes 1, any other becomes 0. The const_cast is
        // there because get is called on a const value; it is only read.
        case kernel::VT_INT: return kernel::Value(int32_t(*const_cast<kernel::Value&>(base).get<int32_t>() == 0 ? 1 : 0));
        case kernel::VT_FLOAT: return kernel::Value(*const_cast<kernel::Value&>(base).get<float>() + f);
        case kernel::VT_STRING: return kernel::Value(std::string("text ") + std::to_string(salt));
        case kernel::VT_VEC3: return kernel::Value(vec3(f, -f, 2 * f));
        case kernel::VT_VEC4: return kernel::Value(vec4(f, 0.5f, 0.25f, 1.0f - f / 8));
        case kernel::VT_VEC2_ARRAY: return kernel::Value(std::vector<math::vec2>{math::vec2(0.5f, f), math::vec2(1.0f, 0.0f)});
        case kernel::VT_VEC3_ARRAY: return kernel::Value(std::vector<vec3>{vec3(1, 2, 3), vec3(f, f, f)});
        // A type without a case comes back unchanged, so for it the test shows only that the value
        // survives being set and read.
        default: return base;
    }
}

TEST_F(EmitterClassTablesTest, EveryAttributeByNameAndIndexAndASceneOfThemAllComesBack) {
    auto root = make<Group>("Group");
    for (const char* className : kEmitters) {
        SCOPED_TRACE(className);
        auto node = utils::AutoRef<Node>(dynamic_cast<Node*>(kernel::l3Kernel_CreateObject(className)));
        ASSERT_TRUE(node);
        kernel::ScriptInterfaceBase* table = kernel::l3ObjectFactory::installed()->getScriptInterface(className);
        // Leaves out the attributes of the base table. The loop below takes indices 0 to own - 1,
        // which relies on a class's own entries coming before those of its base.
        const uint32_t own = table->getAttributeCount() - Nsebase::Nsebase_ScriptInterface::instance()->getAttributeCount();
        for (uint32_t i = 0; i < own; ++i) {
            kernel::AttribAccessorBase* entry = table->getAttributeByIndex(i);
            ASSERT_NE(entry, nullptr);
            const std::string name = entry->getName();
            SCOPED_TRACE(name);
            // Both ways of looking up must lead to the same accessor object, not just to an equal
            // one.
            EXPECT_EQ(table->getAttributeByName(name.c_str()), entry);
            kernel::Value before;
            ASSERT_TRUE(kernel::l3Kernel_GetObjectAttribute(node.get(), name.c_str(), before));
            // A new node starts at the declared default, except the ring's
            // "Life" (declared 5, constructed 2).
            kernel::Value declared;
            ASSERT_TRUE(kernel::l3Kernel_GetAttributeDefault(entry, declared));
            const bool ringLife = std::string(className) == "Nparticlering" && name == "Life";
            // The comparison works both ways: the ring's "Life" must differ from its declared
            // default, and every other attribute must match it.
            EXPECT_EQ(before.equals(declared), !ringLife);
            // Emission times reset their node: set them before the rest.
            kernel::Value value = changed(before, entry->getType(), int(i));
            // Set through the accessor and read back by name, so the two routes are checked
            // against each other.
            ASSERT_TRUE(kernel::l3Kernel_SetAttribute(node.get(), entry, value));
            kernel::Value after;
            ASSERT_TRUE(kernel::l3Kernel_GetObjectAttribute(node.get(), name.c_str(), after));
            EXPECT_TRUE(after.equals(value));
        }
        // The root keeps the node for the saving below, after the local reference ends with this
        // round.
        root->addChild(node.get());
    }
    // The declared default of the ring's "Life" set on purpose: it must
    // not come back as the constructed 2.
    auto ring = make<Nparticlering>("Nparticlering");
    ring->setLife(5.0f);
    root->addChild(ring.get());
    // The counterpart, a ring left untouched: its constructed 2 differs from the declared 5 and
    // must come back as 2.
    root->addChild(make<Nparticlering>("Nparticlering").get());

    TiXmlDocument document;
    // The children are written one by one and the root itself is not, so after loading they are
    // direct children of the new group, in the same order.
    for (size_t i = 0; i < root->getChildCount(); ++i) SceneIO::getInstance().writeNode(root->getChild(i), &document, false);
    ASSERT_TRUE(document.SaveFile((dir.path() / "emitters.3sg").string().c_str()));
    auto loaded = make<Group>("Group");
    ASSERT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/emitters.3sg", loaded.get()));
    // The loop below uses one index for both groups, so a different count has to stop the test
    // here.
    ASSERT_EQ(loaded->getChildCount(), root->getChildCount());
    for (size_t i = 0; i < root->getChildCount(); ++i) {
        Node* original = root->getChild(i);
        Node* copy = loaded->getChild(i);
        ASSERT_STREQ(copy->getClassName(), original->getClassName());
        kernel::ScriptInterfaceBase* table = kernel::l3ObjectFactory::installed()->getScriptInterface(original->getClassName());
        // This runs over the whole table, the base's attributes included, unlike the loop above.
        for (uint32_t a = 0; a < table->getAttributeCount(); ++a) {
            kernel::AttribAccessorBase* entry = table->getAttributeByIndex(a);
            // Attributes that are not persistent are not expected to come back from the file, so
            // they are not compared.
            if (!entry->isPersistent()) continue;
            kernel::Value x, y;
            ASSERT_TRUE(kernel::l3Kernel_GetObjectAttribute(original, entry->getName().c_str(), x));
            ASSERT_TRUE(kernel::l3Kernel_GetObjectAttribute(copy, entry->getName().c_str(), y));
            EXPECT_TRUE(x.equals(y)) << original->getClassName() << "." << entry->getName();
        }
    }
    EXPECT_FLOAT_EQ(dynamic_cast<Nparticlering*>(loaded->getChild(4))->getLife(), 5.0f);
    EXPECT_FLOAT_EQ(dynamic_cast<Nparticlering*>(loaded->getChild(5))->getLife(), 2.0f);
}

}  // namespace
}  // namespace ferro::test
