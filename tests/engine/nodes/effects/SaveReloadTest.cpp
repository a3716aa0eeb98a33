// A scene holding every effect-node class, with default and non-default
// attribute values, written to a scene file and loaded back.
#include <tinyxml.h>

#include "engine/nodes/EffectNodeSupport.h"
#include "engine/nodes/effects/Ncluster.h"
#include "engine/nodes/effects/Ndynatape.h"
#include "engine/nodes/effects/Ntape.h"
#include "engine/nodes/effects/Ntransdyna.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/objects/Value.h"

namespace ferro::test {
namespace {

// Builds a group with two nodes of each effect class, one with changed attributes and one as
// constructed, writes the children to a scene file and loads them into a second group. Each loaded
// child is then compared with the original at the same index, so the order of the children has to
// survive the round trip. The comparison takes its list of attributes from the object factory, and
// a few direct checks cover values where declared and constructed defaults differ.
class SaveReloadTest : public EffectNodeTest {};

// Every persistent attribute of the class reads the same on both.
void expectSameAttributes(Node* original, Node* copy) {
    // A failed assertion leaves only this helper, so the caller still goes on to compare the
    // remaining children.
    ASSERT_NE(copy, nullptr);
    const char* className = original->getClassName();
    ASSERT_STREQ(copy->getClassName(), className);
    // Walking the registered attributes means that a persistent attribute added to a class later
    // is compared without a change here.
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    const uint32_t count = factory->getAttributeCount(className);
    int compared = 0;
    for (uint32_t i = 0; i < count; ++i) {
        kernel::AttribAccessorBase* accessor = factory->getAttribute(className, i);
        // Attributes that are not persistent are not expected in the file, so the two nodes may
        // differ in them.
        if (!accessor || !accessor->isPersistent()) continue;
        const char* name = accessor->getName().c_str();
        kernel::Value a, b;
        ASSERT_TRUE(kernel::l3Kernel_GetObjectAttribute(original, name, a)) << className << "." << name;
        ASSERT_TRUE(kernel::l3Kernel_GetObjectAttribute(copy, name, b)) << className << "." << name;
        EXPECT_TRUE(a.equals(b)) << className << "." << name;
        ++compared;
    }
    // Without this check a class whose attributes were all skipped would pass with nothing
    // compared.
    EXPECT_GT(compared, 0) << className;
}

TEST_F(SaveReloadTest, EveryClassAndAttributeComesBack) {
    // Written before the cluster is given its path, so the file is there whenever the cluster
    // reads it.
    write("rock.cluster", "<node class=\"Group\"/>");
    auto root = make<Group>("Group");

    auto cluster = make<Ncluster>("Ncluster");
    cluster->setFile("/game/rock.cluster");
    cluster->setCycle(1);
    root->addChild(cluster.get());
    // Every class is added as a pair, configured node first and plain node second. That puts
    // clusters at 0 and 1, dynamics nodes at 2 and 3, tapes at 4 and 5 and trails at 6 and 7; the
    // lookups by index at the end depend on it.
    root->addChild(make<Ncluster>("Ncluster").get());

    auto dyna = make<Ntransdyna>("Ntransdyna");
    dyna->setMatrix(translation(1, 2, 3));
    dyna->setStartTime(0.5f);
    dyna->setDuration(3.0f);
    dyna->setScaling(vec3(0.1f, 0.2f, 0.3f));
    dyna->setInitialVelocity(vec3(1, -1, 2));
    dyna->setAcceleration(vec3(0, -9.5f, 0));
    dyna->setRotateAxis(vec3(0, 0, 2));
    dyna->setRotSpeed(1.5f);
    dyna->setRotateAbsAxis(vec3(0, 1, 0));
    dyna->setRotAbsSpeed(-0.5f);
    dyna->setMoveTargetAttr(1);
    dyna->setMoveTargetPos(vec3(5, 6, 7));
    dyna->setMoveTargetSpeed(4.0f);
    dyna->setTargetMovingDirAttr(1);
    root->addChild(dyna.get());
    root->addChild(make<Ntransdyna>("Ntransdyna").get());

    auto tape = make<Ntape>("Ntape");
    tape->setStripCount(6);  // the declared default, not the constructed 10
    tape->setTapeWidth(0.25f);
    tape->setColor(vec4(0.5f, 0.25f, 1.0f, 0.75f));
    tape->setFlowSpeed(2.0f);
    tape->setWaveRange(0.3f);
    tape->setDestPoint(vec3(0, 0, 9));
    tape->setWorldDestPoint(1);
    tape->setFaceDir(2);
    tape->setStartTime(0.25f);
    tape->setDuration(5.0f);
    root->addChild(tape.get());
    root->addChild(make<Ntape>("Ntape").get());

    auto trail = make<Ndynatape>("Ndynatape");
    trail->setStripCount(16);
    trail->setLife(2.5f);
    trail->setTapeWidth(0.5f);
    trail->setTapeAngle(0.3f);
    trail->setColor(vec4(0, 1, 0, 0.5f));
    trail->setAlphaTail(0);
    root->addChild(trail.get());
    root->addChild(make<Ndynatape>("Ndynatape").get());

    TiXmlDocument document;
    // The root is not written itself: its children become the top-level nodes of the document and
    // are attached to the other group on loading.
    for (size_t i = 0; i < root->getChildCount(); ++i) SceneIO::getInstance().writeNode(root->getChild(i), &document, false);
    ASSERT_TRUE(document.SaveFile((dir.path() / "saved.3sg").string().c_str()));

    auto loaded = make<Group>("Group");
    ASSERT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/saved.3sg", loaded.get()));
    ASSERT_EQ(loaded->getChildCount(), root->getChildCount());
    for (size_t i = 0; i < root->getChildCount(); ++i) {
        SCOPED_TRACE(i);
        expectSameAttributes(root->getChild(i), loaded->getChild(i));
    }
    auto* tapeCopy = dynamic_cast<Ntape*>(loaded->getChild(4));
    ASSERT_NE(tapeCopy, nullptr);
    // If a value equal to the declared default were left out of the file, the new tape would keep
    // its constructed 10 here.
    EXPECT_EQ(tapeCopy->getStripCount(), 6);
    auto* plainTape = dynamic_cast<Ntape*>(loaded->getChild(5));
    ASSERT_NE(plainTape, nullptr);
    // The opposite case: an untouched tape must come back with the constructed 10, not with the
    // declared 6.
    EXPECT_EQ(plainTape->getStripCount(), 10);
    auto* dynaCopy = dynamic_cast<Ntransdyna*>(loaded->getChild(2));
    ASSERT_NE(dynaCopy, nullptr);
    // Element 13 is the y part of the translation, 2 in (1, 2, 3).
    EXPECT_FLOAT_EQ(dynaCopy->getRestMatrix().m[13], 2.0f);
    // The loaded cluster holds its file's content, not a saved copy of it.
    EXPECT_EQ(dynamic_cast<Ncluster*>(loaded->getChild(0))->getChildCount(), 1u);
}

}  // namespace
}  // namespace ferro::test
