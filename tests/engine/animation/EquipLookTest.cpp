// The equipment-look table read from a real "equiplook.xml" through the
// resource loader (with the loader thread and without it), and the weapon
// and shoulder nodes it builds into holder groups.
#include <tinyxml.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PlayerLookFixtures.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/view/ViewSeams.h"
#include "kernel/LogCapture.h"
#include "kernel/objects/AttributeAccess.h"

namespace ferro::test {
namespace {

using vexel::engine::EquipLook;
using vexel::engine::Group;
using vexel::engine::Node;
using vexel::engine::Ntransform;
using vexel::kernel::vec3;

const char* const kLookTable = R"(<equiplook>
  <weapon id="1" class="Group" actiongroup="3" packonback="0" effpos="1.5" effsize="2,4,6">
    <node class="QueuingNode"/>
  </weapon>
  <weapon id="2" class="Ntransform" effpos=" -1, 2.25 ,x"/>
  <weapon id="3" class="NoSuchNode"/>
  <weapon class="Group" packonback=""/>
  <shoulder id="7" class="Group"/>
  <shoulder id="7" left="1" class="Ntransform"/>
  <shoulder id="8" class="Group"/>
  <shoulder id="9" class="Group"/>
  <shoulder id="9" left="1" class="NoSuchNode"/>
  <offhand id="4" class="Group" effpos="0,1,2" effsize="3"/>
  <helm id="5" class="Group" cuthair="1"/>
  <helm id="6" class="Group" cuthair="0"/>
  <helm id="7" class="Group"/>
  <effect id="20" class="Nparticlesys" Rate="3" EmitRangeMin="9, 9, 9"/>
  <effect id="21" class="Nparticlesys" Rate="5"/>
</equiplook>)";

bool vecIs(const vec3& v, float x, float y, float z) { return v.m[0] == x && v.m[1] == y && v.m[2] == z; }

std::string attributeOf(const TiXmlElement* element, const char* name) {
    const char* value = element != nullptr ? element->Attribute(name) : nullptr;
    return value != nullptr ? value : "<none>";
}

class EquipLookFile : public PlayerLookTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        PlayerLookTest::SetUp();
        kernel::l3Kernel_SetAsyncLoading(GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(LoaderThread, EquipLookFile, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Background" : "AtOnce"; });

// A locale whose numbers have a decimal comma, built once per process by
// the C library's own tool into a temporary folder (the machine need not
// have one installed). Switches LC_NUMERIC to it; false when that fails.
bool useDecimalCommaLocale() {
    static TempDir folder;
    static const bool built = [] {
        const std::string command = "localedef -i de_DE -f UTF-8 '" + (folder.path() / "de_DE.UTF-8").string() +
                                    "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0 && ::setenv("LOCPATH", folder.path().c_str(), 1) == 0;
    }();
    return built && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST_P(EquipLookFile, EveryKindOfEntryIsReadWithItsDefaultsAndACopyOfItsElement) {
    // The numbers are read the same under a locale with a decimal comma,
    // under which the C library itself reads "1.5" as 1.
    const std::string previousLocale = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_TRUE(useDecimalCommaLocale());
    float scanned = 0.0f;
    std::sscanf("1.5", "%f", &scanned);
    EXPECT_EQ(scanned, 1.0f);
    useConfigFolder(kLookTable);
    EquipLook* looks = loadedLooks();
    std::setlocale(LC_NUMERIC, previousLocale.c_str());
    ASSERT_NE(looks, nullptr);

    struct Weapon {
        int32_t id;
        int32_t actionGroup;
        bool packOnBack;
        vec3 position;
        vec3 size;
        const char* className;
    };
    const Weapon weapons[] = {
        // "packonback" counts whatever it says; "1.5" sets only x.
        {1, 3, true, {1.5f, 0, 0}, {2, 4, 6}, "Group"},
        // Components after one that does not parse keep their values.
        {2, 0, false, {-1, 2.25f, 0}, {1, 1, 1}, "Ntransform"},
        {3, 0, false, {0, 0, 0}, {1, 1, 1}, "NoSuchNode"},
        // No "id": stored under -1.
        {-1, 0, true, {0, 0, 0}, {1, 1, 1}, "Group"},
    };
    ASSERT_EQ(looks->getWeapons().size(), std::size(weapons));
    for (const Weapon& expected : weapons) {
        SCOPED_TRACE(expected.id);
        const auto found = looks->getWeapons().find(expected.id);
        ASSERT_NE(found, looks->getWeapons().end());
        const EquipLook::WeaponInfo& info = found->second;
        EXPECT_EQ(info.id, expected.id);
        EXPECT_EQ(info.actionGroup, expected.actionGroup);
        EXPECT_EQ(info.packOnBack, expected.packOnBack);
        EXPECT_TRUE(vecIs(info.effectPosition, expected.position.m[0], expected.position.m[1], expected.position.m[2]));
        EXPECT_TRUE(vecIs(info.effectSize, expected.size.m[0], expected.size.m[1], expected.size.m[2]));
        ASSERT_NE(info.node, nullptr);
        EXPECT_STREQ(info.node->Value(), "weapon");
        EXPECT_EQ(attributeOf(info.node.get(), "class"), expected.className);
    }
    // The copy is deep: the weapon's child element came with it.
    const TiXmlElement* child = looks->getWeapons().at(1).node->FirstChildElement("node");
    EXPECT_EQ(attributeOf(child, "class"), "QueuingNode");

    struct Shoulder {
        int32_t id;
        bool right;
        bool left;
        const char* rightClass;
        const char* leftClass;
    };
    const Shoulder shoulders[] = {{7, true, true, "Group", "Ntransform"},
                                  {8, true, false, "Group", "<none>"},
                                  {9, true, true, "Group", "NoSuchNode"}};
    ASSERT_EQ(looks->getShoulders().size(), std::size(shoulders));
    for (const Shoulder& expected : shoulders) {
        SCOPED_TRACE(expected.id);
        const EquipLook::ShoulderInfo* info = looks->getShoulderInfo(expected.id);
        EXPECT_EQ(info->id, expected.id);
        EXPECT_EQ(info->hasRight, expected.right);
        EXPECT_EQ(info->hasLeft, expected.left);
        EXPECT_EQ(attributeOf(info->node.get(), "class"), expected.rightClass);
        EXPECT_EQ(attributeOf(info->leftNode.get(), "class"), expected.leftClass);
    }

    const EquipLook::AttachmentInfo* offhand = looks->getOffhandInfo(4);
    ASSERT_NE(offhand, nullptr);
    EXPECT_TRUE(vecIs(offhand->effectPosition, 0, 1, 2));
    EXPECT_TRUE(vecIs(offhand->effectSize, 3, 1, 1));
    EXPECT_EQ(looks->getOffhandInfo(5), nullptr);

    ASSERT_NE(looks->getHelmInfo(5), nullptr);
    EXPECT_TRUE(looks->getHelmInfo(5)->cutHair);
    EXPECT_FALSE(looks->getHelmInfo(6)->cutHair);
    EXPECT_FALSE(looks->getHelmInfo(7)->cutHair);
    EXPECT_EQ(looks->getHelmInfo(8), nullptr);

    ASSERT_EQ(looks->getEffects().size(), 2u);
    const vexel::engine::EffectInfo* effect = looks->getEffectInfo(21);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->id, 21);
    EXPECT_STREQ(effect->node->Value(), "effect");
    EXPECT_EQ(attributeOf(effect->node.get(), "Rate"), "5");
    EXPECT_EQ(looks->getEffectInfo(22), nullptr);
}

TEST_P(EquipLookFile, UnknownWeaponAndShoulderIdsGiveTheDefaultLooksWithALine) {
    useConfigFolder(kLookTable);
    EquipLook* looks = loadedLooks();
    ASSERT_NE(looks, nullptr);
    ScopedLogCapture log;
    const EquipLook::WeaponInfo* weapon = looks->getWeaponInfo(99);
    EXPECT_EQ(weapon->id, -1);
    EXPECT_FALSE(weapon->packOnBack);
    EXPECT_TRUE(vecIs(weapon->effectSize, 1, 1, 1));
    EXPECT_STREQ(weapon->node->Value(), "node");
    const EquipLook::ShoulderInfo* shoulder = looks->getShoulderInfo(98);
    EXPECT_EQ(shoulder->id, -1);
    EXPECT_FALSE(shoulder->hasLeft || shoulder->hasRight);
    EXPECT_EQ(log.count("[EquipLook::WeaponInfo]: can't find weapon <99>.\r\n"), 1);
    EXPECT_EQ(log.count("[EquipLook::ShoulderInfo]: can't find Shoulder <98>.\r\n"), 1);
}

TEST_P(EquipLookFile, AFileWithoutRootLeavesTheDefaultsAndNeverLoads) {
    ScopedLogCapture log;
    useConfigFolder("  <!-- nothing -->  ");
    EquipLook* looks = EquipLook::getInstance();
    ASSERT_NE(looks, nullptr);
    ASSERT_TRUE(eventually([&] {
        looks->ensureLoaded();
        return looks->getState() == vexel::kernel::vxRes::kStateLoaded;
    }));
    EXPECT_FALSE(looks->ensureLoaded());
    EXPECT_TRUE(looks->isLoadFailed());
    EXPECT_EQ(log.count("[EquipLook::loadFromSource]/data/config/equiplook.xml doest have root element.\r\n"), 1);
    // Lookups keep answering the defaults and nothing, and say nothing.
    EXPECT_EQ(looks->getWeaponInfo(1)->id, -1);
    EXPECT_EQ(looks->getShoulderInfo(7)->id, -1);
    EXPECT_EQ(looks->getOffhandInfo(4), nullptr);
    EXPECT_EQ(looks->getEffectInfo(20), nullptr);
    EXPECT_EQ(log.count("can't find"), 0);
    // The same table is kept: the request is not repeated.
    EXPECT_EQ(EquipLook::getInstance(), looks);
}

// The view's teardown lets the table go: the next view reads the file again
// (from the configuration folder it has then) instead of keeping a table the
// teardown's release of every resource destroyed.
TEST_P(EquipLookFile, TheViewTeardownLetsTheTableGoAndTheNextViewReadsItAgain) {
    useConfigFolder(kLookTable);
    EquipLook* first = loadedLooks();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->getWeapons().count(1), 1u);
    auto teardown = vexel::engine::viewSeams().characterReleaseShared;
    ASSERT_NE(teardown, nullptr);
    // The view's teardown in its order: the loader's finished jobs handed
    // over and the loader stopped, the shared data let go, the cache emptied.
    kernel::ResLoader::instance().update();
    kernel::stopResourceLoading();
    teardown();
    // What the view's teardown does next: cached resources go.
    emptyResourceCache();
    EXPECT_EQ(server->getFactory()->getLiveObjectCount("EquipLook"), 0u);

    useConfigFolder(R"(<equiplook><weapon id="42" class="Group"/></equiplook>)");
    EquipLook* second = loadedLooks();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getWeapons().count(1), 0u);
    EXPECT_EQ(second->getWeapons().count(42), 1u);
}

// ---- Building the nodes ----

class EquipLookNodes : public PlayerLookTest {
protected:
    void SetUp() override {
        PlayerLookTest::SetUp();
        useConfigFolder(kLookTable);
        looks = loadedLooks();
        ASSERT_NE(looks, nullptr);
        context = make<Group>("Group");
        holder = make<Group>("Group");
        left = make<Group>("Group");
        right = make<Group>("Group");
    }

    // The holder's children by class name, in order.
    static std::vector<std::string> classesOf(const Group* group) {
        std::vector<std::string> names;
        for (const auto& child : group->getChildren()) names.emplace_back(child->getClassName());
        return names;
    }
    static vec3 vec3Attribute(Node* node, const char* name) {
        vexel::kernel::Value value;
        EXPECT_TRUE(vexel::kernel::l3Kernel_GetObjectAttribute(node, name, value)) << name;
        const vec3* v = value.get<vec3>();
        return v != nullptr ? *v : vec3(-99, -99, -99);
    }
    // The particle system under the holder's effect holder, or null.
    static StandInParticles* particlesOf(const Group* holder) {
        if (holder->getChildCount() != 2) return nullptr;
        auto* effectHolder = dynamic_cast<Ntransform*>(holder->getChild(1));
        return effectHolder != nullptr ? dynamic_cast<StandInParticles*>(effectHolder->getChild(0)) : nullptr;
    }

    EquipLook* looks = nullptr;
    utils::AutoRef<Group> context;
    utils::AutoRef<Group> holder;
    utils::AutoRef<Group> left;
    utils::AutoRef<Group> right;
};

TEST_F(EquipLookNodes, WeaponChangesAcrossHolderStates) {
    ScopedLogCapture log;
    // A holder with one child, as an earlier weapon without effect left it.
    utils::AutoRef<Group> earlier = make<Group>("Group");
    holder->addChild(earlier.get());

    // With an effect id: the model first, then a new effect holder placed
    // at the effect position, holding a particle system read from the
    // effect element and sized from the effect size.
    EXPECT_EQ(looks->loadWeapon(context.get(), holder.get(), 1, 20)->id, 1);
    EXPECT_EQ(classesOf(holder.get()), (std::vector<std::string>{"Group", "Ntransform"}));
    EXPECT_NE(holder->getChild(0), earlier.get());
    auto* model = dynamic_cast<Group*>(holder->getChild(0));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->getCullDistance(), -1.0f);
    EXPECT_EQ(classesOf(model), std::vector<std::string>{"QueuingNode"});
    auto* effectHolder = dynamic_cast<Ntransform*>(holder->getChild(1));
    ASSERT_NE(effectHolder, nullptr);
    EXPECT_TRUE(vecIs(effectHolder->getPosition(), 1.5f, 0, 0));
    StandInParticles* particles = particlesOf(holder.get());
    ASSERT_NE(particles, nullptr);
    EXPECT_EQ(particles->rate, 3.0f);
    // The size overrides what the element says of the emit range.
    EXPECT_TRUE(vecIs(vec3Attribute(particles, "EmitRangeMin"), -1, -2, -3));
    EXPECT_TRUE(vecIs(vec3Attribute(particles, "EmitRangeMax"), 1, 2, 3));
    EXPECT_TRUE(vecIs(vec3Attribute(particles, "AABBWidth"), 4, 8, 12));
    EXPECT_EQ(particles->loads, 1);
    EXPECT_EQ(particles->lastContext, context.get());

    // Another weapon without an effect id keeps the earlier effect.
    EXPECT_EQ(looks->loadWeapon(context.get(), holder.get(), 2, -1)->id, 2);
    EXPECT_EQ(classesOf(holder.get()), (std::vector<std::string>{"Ntransform", "Ntransform"}));
    EXPECT_EQ(holder->getChild(1), effectHolder);
    EXPECT_EQ(particlesOf(holder.get()), particles);
    EXPECT_EQ(particles->loads, 1);

    // The existing effect holder is reused for a new effect: moved to this
    // weapon's position, the emitter re-read and re-sized (no "effsize":
    // -0.5 to 0.5 and a bound of 2).
    looks->loadWeapon(context.get(), holder.get(), 2, 21);
    EXPECT_EQ(holder->getChild(1), effectHolder);
    EXPECT_EQ(particlesOf(holder.get()), particles);
    EXPECT_TRUE(vecIs(effectHolder->getPosition(), -1, 2.25f, 0));
    EXPECT_EQ(particles->rate, 5.0f);
    EXPECT_TRUE(vecIs(vec3Attribute(particles, "EmitRangeMin"), -0.5f, -0.5f, -0.5f));
    EXPECT_TRUE(vecIs(vec3Attribute(particles, "EmitRangeMax"), 0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(vecIs(vec3Attribute(particles, "AABBWidth"), 2, 2, 2));
    EXPECT_EQ(particles->loads, 2);

    // A model of a class nobody builds leaves the holder as it was.
    Node* before[2] = {holder->getChild(0), holder->getChild(1)};
    EXPECT_EQ(looks->loadWeapon(context.get(), holder.get(), 3, 20)->id, 3);
    EXPECT_EQ(log.count("[EquipLook::loadWeapon]: Load the weapon <3> (lookId=3) failed.\r\n"), 1);
    ASSERT_EQ(holder->getChildCount(), 2u);
    EXPECT_EQ(holder->getChild(0), before[0]);
    EXPECT_EQ(holder->getChild(1), before[1]);
    EXPECT_EQ(particles->loads, 2);

    // Id 0, and an id the table lacks (the default look, id -1), empty it.
    looks->loadWeapon(context.get(), holder.get(), 0, 20);
    EXPECT_EQ(holder->getChildCount(), 0u);
    holder->addChild(earlier.get());
    EXPECT_EQ(looks->loadWeapon(context.get(), holder.get(), 77, -1)->id, -1);
    EXPECT_EQ(holder->getChildCount(), 0u);
    EXPECT_EQ(log.count("can't find weapon <77>"), 1);
}

TEST_F(EquipLookNodes, EffectHolderIsOnlyTheLastOfExactlyTwoChildren) {
    struct Case {
        const char* what;
        std::vector<const char*> children;  // classes the holder starts with
        int32_t effectId;
        std::vector<std::string> after;
        bool newEmitter;  // a particle system was made and configured
    };
    const Case cases[] = {
        {"empty holder, no effect", {}, -1, {"Group"}, false},
        {"empty holder, unknown effect", {}, 55, {"Group"}, false},
        {"three children: no effect holder", {"Group", "Ntransform", "Ntransform"}, -1, {"Group"}, false},
        {"second child not a transform", {"Group", "Group"}, -1, {"Group"}, false},
        {"second child a transform: kept", {"Group", "Ntransform"}, -1, {"Group", "Ntransform"}, false},
        {"three children and an effect", {"Group", "Group", "Ntransform"}, 20, {"Group", "Ntransform"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        holder->removeAllChildren();
        for (const char* name : c.children) holder->addChild(make<Node>(name).get());
        looks->loadWeapon(context.get(), holder.get(), 1, c.effectId);
        EXPECT_EQ(classesOf(holder.get()), c.after);
        EXPECT_EQ(particlesOf(holder.get()) != nullptr, c.newEmitter);
    }
}

TEST_F(EquipLookNodes, AnEffectHolderWithoutParticleSystemIsOnlyMoved) {
    ScopedLogCapture log;
    holder->addChild(make<Group>("Group").get());
    utils::AutoRef<Ntransform> effectHolder = make<Ntransform>("Ntransform");
    utils::AutoRef<Group> notAnEmitter = make<Group>("Group");
    effectHolder->addChild(notAnEmitter.get());
    holder->addChild(effectHolder.get());
    looks->loadWeapon(context.get(), holder.get(), 1, 20);
    ASSERT_EQ(holder->getChildCount(), 2u);
    EXPECT_EQ(holder->getChild(1), effectHolder.get());
    EXPECT_TRUE(vecIs(effectHolder->getPosition(), 1.5f, 0, 0));
    EXPECT_EQ(classesOf(effectHolder.get()), std::vector<std::string>{"Group"});
    EXPECT_EQ(log.count("[EquipLook::loadWeapon]"), 0);
}

TEST_F(EquipLookNodes, ShouldersFillTheSidesTheLookHas) {
    ScopedLogCapture log;
    struct Case {
        int32_t id;
        std::vector<std::string> right;
        std::vector<std::string> left;
        const char* line;  // a failure line, or null
    };
    const Case cases[] = {
        {7, {"Group"}, {"Ntransform"}, nullptr},
        {8, {"Group"}, {}, nullptr},
        {9, {"Group"}, {}, "[EquipLook::loadShoulder]: Load <9> (lookId=9) left failed.\r\n"},
        {0, {}, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Whatever the holders held before goes.
        left->addChild(make<Group>("Group").get());
        right->addChild(make<Group>("Group").get());
        EXPECT_EQ(looks->loadShoulder(context.get(), left.get(), right.get(), c.id)->id, c.id == 0 ? -1 : c.id);
        EXPECT_EQ(classesOf(right.get()), c.right);
        EXPECT_EQ(classesOf(left.get()), c.left);
        for (const auto& model : right->getChildren()) EXPECT_EQ(model->getCullDistance(), -1.0f);
        for (const auto& model : left->getChildren()) EXPECT_EQ(model->getCullDistance(), -1.0f);
        if (c.line != nullptr) {
            EXPECT_EQ(log.count(c.line), 1);
        }
    }
    EXPECT_EQ(log.count("right failed"), 0);
}

TEST_F(PlayerLookTest, LooksAreEmptyUntilTheTableHasLoaded) {
    // Spend this frame's finishing budget: the table read on the loader
    // thread waits unfinished, and meanwhile answers the defaults.
    useConfigFolder(kLookTable);
    kernel::l3Kernel_SetAsyncLoading(true);
    spendFrameBudget();

    EquipLook* looks = EquipLook::getInstance();
    ASSERT_NE(looks, nullptr);
    EXPECT_TRUE(eventually([&] { return looks->getState() == vexel::kernel::vxRes::kStateRead; }));
    EXPECT_EQ(looks->getWeaponInfo(1)->id, -1);
    EXPECT_EQ(looks->getHelmInfo(5), nullptr);
    utils::AutoRef<Group> holder = make<Group>("Group");
    holder->addChild(make<Group>("Group").get());
    looks->loadWeapon(holder.get(), holder.get(), 1, 20);
    EXPECT_EQ(holder->getChildCount(), 0u);

    restoreFrameBudget();
    EXPECT_TRUE(looks->ensureLoaded());
    EXPECT_EQ(looks->getWeaponInfo(1)->id, 1);
}

}  // namespace
}  // namespace ferro::test
