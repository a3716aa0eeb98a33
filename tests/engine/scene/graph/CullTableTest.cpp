// A group passes the plain groups and transforms among its children that lie
// outside the planes without visiting them, and tests and queues the leaves
// that describe their one draw from its table. The same scene built from
// classes the walk must visit (the same classes under another type) is the
// reference: whatever camera, flags, mask, mirror, region or change between
// and during the frames, both culls must queue the same leaves with the same
// matrices and leave the nodes in the same state.
#include <algorithm>
#include <functional>
#include <random>
#include <unordered_map>

#include "engine/scene/SceneTestSupport.h"

namespace ferro::test {
namespace {

class VisitedGroup : public Group {};
class VisitedTransform : public Ntransform {};

// A leaf that, when culled in, runs what the case gives it (moving a
// sibling, say) before it queues itself.
class ActingNode : public QueuingNode {
public:
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override {
        if (action) action();
        QueuingNode::cullChildren(view, queue);
    }
    std::function<void()> action;
};

// The same leaf, queued by its group from the table while `flat` holds.
class FlatLeaf : public ActingNode {
public:
    bool describeFlatDraw(FlatDraw& out) override {
        if (!flat) return false;
        out.data = renderData();
        out.layer = 1;
        out.kind = kind;
        return true;
    }
    void setFlat(bool on) {
        flat = on;
        cullStateChanged();
    }
    bool flat = true;
};

struct BuiltScene {
    utils::AutoRef<Group> root;
    std::vector<utils::AutoRef<Group>> groups;  // groups and transforms, in build order
    std::vector<utils::AutoRef<Ntransform>> transforms;
    std::vector<utils::AutoRef<ActingNode>> leaves;
};

class CullTableTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        replaceClass("VisitedGroup", &createStub<VisitedGroup>, &destroyStub<VisitedGroup>,
                     Group::Group_ScriptInterface::instance());
        replaceClass("VisitedTransform", &createStub<VisitedTransform>, &destroyStub<VisitedTransform>,
                     Ntransform::Ntransform_ScriptInterface::instance());
        replaceClass("ActingNode", &createStub<ActingNode>, &destroyStub<ActingNode>,
                     Node::Node_ScriptInterface::instance());
        replaceClass("FlatLeaf", &createStub<FlatLeaf>, &destroyStub<FlatLeaf>,
                     Node::Node_ScriptInterface::instance());
    }

    // Transforms (turned about two axes, moved up to 80 units) and plain
    // groups three levels deep, with leaves of several sizes; some leaves
    // cast shadows, some fade with distance, some are bucketed by their
    // alpha. The same seed makes the same scene whichever classes it is
    // built from.
    BuiltScene build(uint32_t seed, bool passable, bool flatLeaves = false) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        BuiltScene s;
        s.root = make<Group>(passable ? "Group" : "VisitedGroup");
        std::function<void(Group&, int)> fill = [&](Group& parent, int depth) {
            const int count = depth == 0 ? 40 : 4;
            for (int i = 0; i < count; ++i) {
                const uint32_t pick = random() % 10;
                if (depth < 2 && pick < 5) {
                    auto t = make<Ntransform>(passable ? "Ntransform" : "VisitedTransform");
                    mat44 turn, tilt;
                    turn.MakeRotation(unit(random) * 3.0f, 0, 1, 0);
                    tilt.MakeRotation(unit(random) * 0.5f, 1, 0, 0);
                    mat44 m;
                    mat44::multiply44(m, turn, tilt);
                    const float reach = depth == 0 ? 80.0f : 8.0f;
                    m[12] = unit(random) * reach, m[13] = unit(random) * reach * 0.25f, m[14] = unit(random) * reach;
                    t->setMatrix(m);
                    parent.addChild(t.get());
                    s.transforms.push_back(t);
                    s.groups.emplace_back(t.get());
                    fill(*t, depth + 1);
                } else if (depth < 2 && pick < 7) {
                    auto g = make<Group>(passable ? "Group" : "VisitedGroup");
                    parent.addChild(g.get());
                    s.groups.push_back(g);
                    fill(*g, depth + 1);
                } else {
                    auto leaf = make<ActingNode>(flatLeaves ? "FlatLeaf" : "ActingNode");
                    const float size = 0.2f + 2.0f * std::fabs(unit(random));
                    leaf->setRefBound(Box{vec3(unit(random) * 5.0f, unit(random) * 2.0f, unit(random) * 5.0f),
                                          vec3(size, size * 0.5f, size)});
                    leaf->setCullDistance(random() % 4 == 0 ? 40.0f : -1.0f);
                    leaf->setCastShadow(random() % 3 == 0 ? 1 : 0);
                    leaf->setReflection(random() % 2 == 0 ? 1 : 0);
                    leaf->kind = random() % 3 == 0 ? 1 : 0;
                    leaf->invalidateBound(true);
                    parent.addChild(leaf.get());
                    s.leaves.push_back(leaf);
                }
            }
        };
        fill(*s.root, 0);
        s.root->getBound();
        return s;
    }

    // Culls the scene built from the passable classes (and, with
    // `flatLeaves`, leaves queued from the tables) and the one built from
    // visited classes, over several cameras, setups and changes, and
    // expects the same outcome.
    void compareWithVisitedScene(bool flatLeaves);

public:
    struct Field;

protected:
    // A wide scene of transforms of leaves, as placed models are: sections
    // (plain groups) under the root, transforms of one to six leaves in
    // them and straight under the root.
    Field buildField(uint32_t seed, bool passable);
    utils::AutoRef<Ntransform> addPlaced(Field& f, Group& parent, std::mt19937& random);
    utils::AutoRef<ActingNode> addLeaf(Field& f, Group& parent, std::mt19937& random, bool deferred = false);
    // One change of the tree, drawn from `seed`: the same in both scenes
    // while they stand alike.
    void changeField(Field& f, uint32_t seed);
};

struct CullTableTest::Field {
    bool passable = true;
    utils::AutoRef<Group> root;
    std::vector<utils::AutoRef<Group>> sections;
    std::vector<utils::AutoRef<Ntransform>> transforms;
    std::vector<utils::AutoRef<ActingNode>> leaves;
    // A change the acting leaf's cull makes during the walk, once.
    ActingNode* actor = nullptr;
    std::function<void()> duringWalk;
};

// What a cull left behind: the queued leaves in order with their matrices,
// and each node's state.
struct CullOutcome {
    std::vector<int> queued;  // leaf index * 4 + bucket (plain, sorted, blended)
    std::vector<float> depths;
    std::vector<mat44> worlds;
    std::vector<int> culled, fades, loaded;
    std::vector<mat44> cachedWorlds;
    // The transforms' world matrices made from the tree.
    std::vector<mat44> treeWorlds;
};

CullOutcome outcomeOf(BuiltScene& s, RenderQueue& queue) {
    CullOutcome out;
    const std::vector<RenderItem*>* buckets[] = {&queue.layers[1].plainItems, &queue.layers[1].sortedItems,
                                                 &queue.layers[1].blendedItems};
    for (int bucket = 0; bucket < 3; ++bucket) {
        for (RenderItem* item : *buckets[bucket]) {
            int index = -1;
            for (size_t i = 0; i < s.leaves.size(); ++i)
                if (item->node.get() == s.leaves[i].get()) index = int(i);
            out.queued.push_back(index * 4 + bucket);
            out.depths.push_back(item->depthKey);
            out.worlds.push_back(*item->world);
        }
    }
    for (auto& leaf : s.leaves) {
        out.culled.push_back(leaf->culled);
        out.fades.push_back(leaf->getFadeState());
    }
    for (auto& g : s.groups) out.loaded.push_back(g->isLoaded() ? 1 : 0);
    for (auto& t : s.transforms) {
        out.cachedWorlds.push_back(t->getCachedWorldMatrix());
        t->getWorldMatrix(out.treeWorlds.emplace_back(), nullptr);
    }
    return out;
}

bool nearMatrix(const mat44& a, const mat44& b) {
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a.m[i] - b.m[i]) > 1e-3f * (1.0f + std::fabs(b.m[i]))) return false;
    return true;
}

// `compareVisits`: leaves queued from a table are not visited, so their
// visit counts part from the reference's.
void expectSameCull(const CullOutcome& passed, const CullOutcome& visited, bool compareCachedWorlds,
                    bool compareVisits = true) {
    EXPECT_EQ(passed.queued, visited.queued);
    EXPECT_EQ(passed.depths, visited.depths);
    ASSERT_EQ(passed.worlds.size(), visited.worlds.size());
    for (size_t i = 0; i < passed.worlds.size(); ++i) EXPECT_TRUE(passed.worlds[i].equals44(visited.worlds[i])) << i;
    if (compareVisits) {
        EXPECT_EQ(passed.culled, visited.culled);
    }
    EXPECT_EQ(passed.fades, visited.fades);
    EXPECT_EQ(passed.loaded, visited.loaded);
    if (!compareCachedWorlds) return;
    ASSERT_EQ(passed.cachedWorlds.size(), visited.cachedWorlds.size());
    // A transform culled from its parent's table knows its matrix from
    // the tree; a visited one keeps the last walk's, which one not reached
    // since an ancestor moved (or hidden) still holds.
    for (size_t i = 0; i < passed.cachedWorlds.size(); ++i)
        EXPECT_TRUE(nearMatrix(passed.cachedWorlds[i], visited.cachedWorlds[i]) ||
                    nearMatrix(passed.cachedWorlds[i], visited.treeWorlds[i]))
            << "transform " << i;
}

// One frame's cull of a scene as the case describes it.
struct CullSetup {
    const char* name;
    int32_t flags;     // the queue's cull flags (1 alternate camera, 8 own planes)
    int32_t mask;      // the queue's cull mask
    bool mirrored;     // the scene culled under a mirror transform
    bool orthographic; // a box-shaped view from above, as the shadow cascades use
    bool region = false;  // the region test on: only what lies over x, z in -30..30
};

void cullFrame(const CullSetup& setup, Group& root, Ntransform& mirror, Camera& front, Camera& back, RenderQueue& queue) {
    queue.reset();
    queue.cullMatrix.setIdentity();
    queue.camera = &front;
    queue.localCamera = nullptr;
    queue.alternateCamera = &back;
    queue.localAlternateCamera = nullptr;
    queue.cullFlags = setup.flags;
    queue.cullMask = setup.mask;
    // Own planes: the slab 0 <= x <= 40, the others keep everything.
    queue.planes[0].set(1, 0, 0, 0);
    queue.planes[1].set(-1, 0, 0, 40);
    for (int i = 2; i < 6; ++i) queue.planes[i].set(0, 0, 0, 1);
    SceneSettings& settings = sceneSettings();
    settings.runMode = setup.region ? 1 : 0;
    settings.regionEnabled = setup.region;
    const float region[4] = {0.0f, 0.0f, 30.0f, 30.0f};
    std::copy(region, region + 4, settings.region);
    if (setup.mirrored) {
        mirror.addChild(&root);
        mirror.cull(nullptr, &queue);
        mirror.removeAllChildren();
    } else {
        root.cull(nullptr, &queue);
    }
}

void CullTableTest::compareWithVisitedScene(bool flatLeaves) {
    const CullSetup setups[] = {
        {"main camera", 0, 0, false, false},
        {"alternate camera", 1, 0, false, false},
        {"own planes", 8, 0, false, false},
        {"shadow casters from above", 0, Node::kCastShadow, false, true},
        {"through a mirror", 0, 1, true, false},
        {"culling off", 4, 0, false, false},
        {"region", 0, 0, false, false, true},
        {"shadow casters, culling off", 4, Node::kCastShadow, false, false},
    };
    // Over the main camera's frames, leaves in view and out of it: the
    // comparison is not between two empty queues.
    int seen = 0, missed = 0;
    for (uint32_t seed : {1u, 2u, 3u}) {
        BuiltScene passed = build(seed, true, flatLeaves);
        BuiltScene visited = build(seed, false);
        ASSERT_EQ(passed.leaves.size(), visited.leaves.size());
        // Each scene's mirror: the reflection through y = -1.
        auto mirrorFor = [this]() {
            auto m = make<Ntransform>("Ntransform");
            mat44 reflect;
            reflect.setIdentity();
            reflect[5] = -1.0f, reflect[13] = -2.0f;
            m->setMatrix(reflect);
            return m;
        };
        auto passedMirror = mirrorFor();
        auto visitedMirror = mirrorFor();
        for (const CullSetup& setup : setups) {
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << setup.name << ", round " << round);
                Camera front, back;
                if (setup.orthographic) {
                    front.setOrtho(-30, 30, -30, 30, 0.1f, 400.0f);
                    front.lookAt(vec3(10, 150, 5), vec3(10, 0, 0), vec3(0, 0, -1));
                } else {
                    front.setPerspective(1.0f, 1.3f, 0.5f, 300.0f);
                    // Each round turns the camera: what was outside comes in.
                    const float angle = float(round) * 1.1f + float(seed);
                    front.lookAt(vec3(0, 3, 0), vec3(std::sin(angle), 2.5f, -std::cos(angle)), vec3(0, 1, 0));
                }
                back.setPerspective(0.8f, 1.0f, 0.5f, 200.0f);
                back.lookAt(vec3(5, 0, 5), vec3(5, 0, 15), vec3(0, 1, 0));
                RenderQueue passedQueue, visitedQueue;
                cullFrame(setup, *passed.root, *passedMirror, front, back, passedQueue);
                cullFrame(setup, *visited.root, *visitedMirror, front, back, visitedQueue);
                // Through the mirror a culled transform caches the mirrored
                // matrix, one passed by remakes its own: only there do the
                // cached world matrices part.
                expectSameCull(outcomeOf(passed, passedQueue), outcomeOf(visited, visitedQueue), !setup.mirrored,
                               !flatLeaves);
                if (setup.flags == 0 && setup.mask == 0 && !setup.mirrored) {
                    for (auto& leaf : visited.leaves) (leaf->culled > 0 ? seen : missed) += 1;
                }

                // Changes between frames, the same in both: a transform
                // moved, a leaf grown, a group given a new child.
                const size_t t = (seed * 7 + size_t(round) * 5) % passed.transforms.size();
                for (BuiltScene* s : {&passed, &visited}) {
                    mat44 m = s->transforms[t]->getLocalMatrix();
                    m[12] = -m[12], m[14] = -m[14] - 10.0f;
                    s->transforms[t]->setMatrix(m);
                    ActingNode& leaf = *s->leaves[(seed + size_t(round) * 11) % s->leaves.size()];
                    Box grown = leaf.getRefBound();
                    grown.halfExtent = grown.halfExtent.scaled3(6.0f);
                    leaf.setRefBound(grown);
                    leaf.invalidateBound(true);
                    auto extra = make<ActingNode>("ActingNode");
                    extra->setCullDistance(-1.0f);
                    extra->setRefBound(Box{vec3(0, 0, -20), vec3(1, 1, 1)});
                    s->groups[(seed + size_t(round)) % s->groups.size()]->addChild(extra.get());
                    s->leaves.push_back(extra);
                    // Leaves already tabled change what the table holds of
                    // them: shown, flags, distance, alpha; one leaves.
                    const size_t n = s->leaves.size();
                    ActingNode& hidden = *s->leaves[(seed * 3 + size_t(round) * 7) % n];
                    hidden.setShow(hidden.getShow() ? 0 : 1);
                    ActingNode& caster = *s->leaves[(seed * 5 + size_t(round) * 3) % n];
                    caster.setCastShadow(caster.getCastShadow() ? 0 : 1);
                    caster.setReflection(caster.getReflection() ? 0 : 1);
                    ActingNode& nearer = *s->leaves[(seed * 11 + size_t(round)) % n];
                    nearer.setCullDistance(nearer.getCullDistance() < 0.0f ? 25.0f : -1.0f);
                    ActingNode& faded = *s->leaves[(seed * 13 + size_t(round) * 5) % n];
                    faded.setNodeAlpha(faded.getNodeColor().m[3] < 1.0f ? 1.0f : 0.5f);
                    ActingNode& gone = *s->leaves[(seed * 17 + size_t(round) * 9) % n];
                    if (auto* parent = dynamic_cast<Group*>(gone.getParent())) parent->removeChild(&gone);
                    // Fades started by the culls move on.
                    s->root->update(1000, 1.0f);
                }
            }
        }
    }
    EXPECT_GT(seen, 0);
    EXPECT_GT(missed, 0);
}

utils::AutoRef<ActingNode> CullTableTest::addLeaf(Field& f, Group& parent, std::mt19937& random, bool deferred) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto leaf = make<ActingNode>(f.passable ? "FlatLeaf" : "ActingNode");
    const float size = 0.2f + 1.5f * std::fabs(unit(random));
    leaf->setRefBound(Box{vec3(unit(random) * 4.0f, unit(random) * 2.0f, unit(random) * 4.0f), vec3(size, size, size)});
    const uint32_t pick = random() % 8;
    leaf->setCullDistance(pick == 0 ? 30.0f : -1.0f);
    leaf->setCastShadow(pick % 2);
    leaf->kind = pick == 3 ? 1 : 0;
    if (pick == 5) leaf->setNodeAlpha(0.5f);
    leaf->invalidateBound(true);
    Field* field = &f;
    ActingNode* self = leaf.get();
    leaf->action = [field, self] {
        if (field->actor != self || !field->duringWalk) return;
        std::function<void()> change = std::move(field->duringWalk);
        field->duringWalk = nullptr;
        change();
    };
    if (deferred) {
        parent.appendDeferred(leaf.get());
    } else {
        parent.addChild(leaf.get());
    }
    f.leaves.push_back(leaf);
    return leaf;
}

utils::AutoRef<Ntransform> CullTableTest::addPlaced(Field& f, Group& parent, std::mt19937& random) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto t = make<Ntransform>(f.passable ? "Ntransform" : "VisitedTransform");
    mat44 m;
    m.MakeRotation(unit(random) * 3.0f, 0, 1, 0);
    m[12] = unit(random) * 60.0f, m[13] = unit(random) * 4.0f, m[14] = unit(random) * 60.0f;
    t->setMatrix(m);
    const int count = 1 + int(random() % 6);
    for (int i = 0; i < count; ++i) addLeaf(f, *t, random);
    parent.addChild(t.get());
    f.transforms.push_back(t);
    return t;
}

CullTableTest::Field CullTableTest::buildField(uint32_t seed, bool passable) {
    std::mt19937 random(seed);
    Field f;
    f.passable = passable;
    f.root = make<Group>(passable ? "Group" : "VisitedGroup");
    for (int s = 0; s < 6; ++s) {
        auto section = make<Group>(passable ? "Group" : "VisitedGroup");
        f.root->addChild(section.get());
        f.sections.push_back(section);
        for (int t = 0; t < 15; ++t) addPlaced(f, *section, random);
    }
    for (int t = 0; t < 30; ++t) addPlaced(f, *f.root, random);
    f.root->getBound();
    return f;
}

void CullTableTest::changeField(Field& f, uint32_t seed) {
    std::mt19937 random(seed);
    auto any = [&random](size_t n) { return size_t(random() % uint32_t(n)); };
    auto someGroup = [&]() -> Group* {
        const size_t pick = any(f.sections.size() + 1);
        return pick < f.sections.size() ? f.sections[pick].get() : f.root.get();
    };
    Ntransform* t = f.transforms.empty() ? nullptr : f.transforms[any(f.transforms.size())].get();
    ActingNode* leaf = f.leaves[any(f.leaves.size())].get();
    switch (random() % 12) {
        case 0:  // reparented: into a section, the root, or another transform
            if (!t) break;
            if (random() % 3 == 0) {
                Ntransform* host = f.transforms[any(f.transforms.size())].get();
                bool cycle = false;
                for (Node* p = host; p; p = p->getParent()) cycle = cycle || p == t;
                if (!cycle) host->addChild(t);
            } else {
                someGroup()->addChild(t);
            }
            break;
        case 1: {  // taken out and destroyed with the last hold on it
            if (!t) break;
            if (auto* parent = dynamic_cast<Group*>(t->getParent())) parent->removeChild(t);
            const size_t at = size_t(std::find_if(f.transforms.begin(), f.transforms.end(),
                                                  [t](auto& held) { return held.get() == t; }) -
                                     f.transforms.begin());
            f.transforms.erase(f.transforms.begin() + std::ptrdiff_t(at));
            break;
        }
        case 2:  // a new transform of leaves
            addPlaced(f, *someGroup(), random);
            break;
        case 3:
            if (t) t->setShow(t->getShow() ? 0 : 1);
            break;
        case 4:  // a leaf moved to another transform
            if (t) t->addChild(leaf);
            break;
        case 5:  // a leaf added or taken out by the transform's next walk
            if (!t) break;
            if (random() % 2 == 0 || t->getChildCount() == 0) {
                addLeaf(f, *t, random, true);
            } else {
                t->removeDeferred(t->getChild(any(t->getChildCount())));
            }
            break;
        case 6: {
            if (!t) break;
            mat44 m = t->getLocalMatrix();
            m[12] = -m[12] * 0.5f, m[14] += 20.0f;
            t->setMatrix(m);
            break;
        }
        case 7:
            leaf->setShow(leaf->getShow() ? 0 : 1);
            break;
        case 8:
            leaf->setCastShadow(leaf->getCastShadow() ? 0 : 1);
            leaf->setCullDistance(leaf->getCullDistance() < 0.0f ? 25.0f : -1.0f);
            break;
        case 9:
            leaf->setNodeAlpha(leaf->getNodeColor().m[3] < 1.0f ? 1.0f : 0.5f);
            break;
        case 10:  // a leaf the table no longer takes, or takes again
            if (auto* flat = dynamic_cast<FlatLeaf*>(leaf)) flat->setFlat(!flat->flat);
            break;
        case 11:  // a section destroyed with what it holds, or a new one
            if (random() % 2 == 0 && !f.sections.empty()) {
                const size_t at = any(f.sections.size());
                f.root->removeChild(f.sections[at].get());
                f.sections.erase(f.sections.begin() + std::ptrdiff_t(at));
            } else {
                auto section = make<Group>(f.passable ? "Group" : "VisitedGroup");
                f.root->addChild(section.get());
                f.sections.push_back(section);
                for (int k = 0; k < 4; ++k) addPlaced(f, *section, random);
            }
            break;
    }
}

// What a cull of a field left behind, as outcomeOf tells it.
CullOutcome outcomeOfField(const CullTableTest::Field& f, RenderQueue& queue, bool withWorlds) {
    std::unordered_map<const Node*, int> index;
    for (size_t i = 0; i < f.leaves.size(); ++i) index[f.leaves[i].get()] = int(i);
    CullOutcome out;
    const std::vector<RenderItem*>* buckets[] = {&queue.layers[1].plainItems, &queue.layers[1].sortedItems,
                                                 &queue.layers[1].blendedItems};
    for (int bucket = 0; bucket < 3; ++bucket) {
        for (RenderItem* item : *buckets[bucket]) {
            const auto found = index.find(item->node.get());
            out.queued.push_back((found == index.end() ? -1 : found->second) * 4 + bucket);
            out.depths.push_back(item->depthKey);
            out.worlds.push_back(*item->world);
        }
    }
    for (auto& leaf : f.leaves) out.fades.push_back(leaf->getFadeState());
    if (withWorlds) {
        for (auto& t : f.transforms) {
            out.cachedWorlds.push_back(t->getCachedWorldMatrix());
            t->getWorldMatrix(out.treeWorlds.emplace_back(), nullptr);
        }
    }
    return out;
}

// Transforms of leaves culled from their parents' tables, through changes
// of the tree between walks and during them (a leaf's cull making one):
// reparented, destroyed, added, hidden, moved, given and losing leaves
// now and at their next walk, leaves changed; sections destroyed and
// added. Every frame queues what visiting every node queues.
TEST_F(CullTableTest, TabledTransformsFollowTheTreeThroughChangesBetweenAndDuringWalks) {
    const CullSetup setups[] = {
        {"main camera", 0, 0, false, false},
        {"alternate camera", 1, 0, false, false},
        {"shadow casters", 0, Node::kCastShadow, false, false},
        {"through a mirror", 0, 0, true, false},
        {"own planes", 8, 0, false, false},
        {"culling off", 4, Node::kCastShadow, false, false},
    };
    size_t queued = 0, madeDuringWalks = 0;
    for (uint32_t seed : {11u, 12u, 13u}) {
        Field passed = buildField(seed, true);
        Field visited = buildField(seed, false);
        auto mirrorFor = [this]() {
            auto m = make<Ntransform>("Ntransform");
            mat44 reflect;
            reflect.setIdentity();
            reflect[5] = -1.0f;
            m->setMatrix(reflect);
            return m;
        };
        auto passedMirror = mirrorFor();
        auto visitedMirror = mirrorFor();
        for (int round = 0; round < 24; ++round) {
            const CullSetup& setup = setups[size_t(round) % std::size(setups)];
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", round " << round << ", " << setup.name);
            Camera front, back;
            front.setPerspective(1.0f, 1.3f, 0.5f, 300.0f);
            const float angle = float(round) * 0.7f + float(seed);
            front.lookAt(vec3(0, 3, 0), vec3(std::sin(angle), 2.5f, -std::cos(angle)), vec3(0, 1, 0));
            back.setPerspective(0.8f, 1.0f, 0.5f, 200.0f);
            back.lookAt(vec3(5, 0, 5), vec3(5, 0, 25), vec3(0, 1, 0));
            // A leaf in view changes the tree during the walk: made one the
            // walk visits, in both scenes the same.
            const uint32_t during = seed * 1000u + uint32_t(round);
            const size_t actor = (seed * 7 + size_t(round) * 13) % passed.leaves.size();
            if (auto* flat = dynamic_cast<FlatLeaf*>(passed.leaves[actor].get())) flat->setFlat(false);
            for (Field* f : {&passed, &visited}) {
                f->leaves[actor]->setShow(1);
                f->actor = f->leaves[actor].get();
                f->duringWalk = [this, f, during] { changeField(*f, during); };
            }
            RenderQueue passedQueue, visitedQueue;
            cullFrame(setup, *passed.root, *passedMirror, front, back, passedQueue);
            cullFrame(setup, *visited.root, *visitedMirror, front, back, visitedQueue);
            EXPECT_EQ(passed.duringWalk == nullptr, visited.duringWalk == nullptr);
            if (!passed.duringWalk) ++madeDuringWalks;
            expectSameCull(outcomeOfField(passed, passedQueue, !setup.mirrored),
                           outcomeOfField(visited, visitedQueue, !setup.mirrored), !setup.mirrored, false);
            queued += passedQueue.layers[1].plainItems.size() + passedQueue.layers[1].sortedItems.size();
            // Changes between the walks, and fades moving on.
            for (Field* f : {&passed, &visited}) {
                f->duringWalk = nullptr;
                for (uint32_t k = 0; k < 3; ++k) changeField(*f, seed * 5000u + uint32_t(round) * 3u + k);
                f->root->update(500, 0.5f);
            }
            ASSERT_EQ(passed.leaves.size(), visited.leaves.size());
            ASSERT_EQ(passed.transforms.size(), visited.transforms.size());
        }
    }
    EXPECT_GT(queued, 0u);
    EXPECT_GT(madeDuringWalks, 0u);
}

// A scene torn down and built again in the same process (the same classes,
// the pools and queue kept) culls as the first one did.
TEST_F(CullTableTest, ASceneBuiltAgainCullsAsTheFirst) {
    Camera camera;
    camera.setPerspective(1.0f, 1.3f, 0.5f, 300.0f);
    camera.lookAt(vec3(0, 3, 0), vec3(0.3f, 2.5f, -1.0f), vec3(0, 1, 0));
    std::vector<CullOutcome> frames[2];
    for (int build = 0; build < 2; ++build) {
        Field f = buildField(21, true);
        for (int frame = 0; frame < 3; ++frame) {
            camera.resetQueue();
            camera.cullInto(f.root.get(), nullptr);
            frames[build].push_back(outcomeOfField(f, *camera.getRenderQueue(), true));
            changeField(f, 77u + uint32_t(frame));
        }
        camera.resetQueue();
        f.root->removeAllChildren();
    }
    ASSERT_EQ(frames[0].size(), frames[1].size());
    EXPECT_FALSE(frames[0][0].queued.empty());
    for (size_t i = 0; i < frames[0].size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        expectSameCull(frames[1][i], frames[0][i], true, false);
    }
}

TEST_F(CullTableTest, PassingChildrenByTheTableCullsAsVisitingEveryChild) { compareWithVisitedScene(false); }

TEST_F(CullTableTest, LeavesQueuedFromTheTableCullAsVisitedLeaves) { compareWithVisitedScene(true); }

// A child's cull that moves a later sibling into view (or out of it), or
// drops one, changes the rest of the walk as it would a walk over every
// child.
TEST_F(CullTableTest, AChildMovingOrDroppingALaterSiblingDuringTheWalkIsSeen) {
    struct Case {
        const char* name;
        float fromZ, toZ;  // the moved transform, before and during the walk
        bool drop;         // the acting leaf drops its next sibling instead
        int movedCulled;
    } cases[] = {
        {"moved into view", 30, -30, false, 1},
        {"moved out of view", -30, 30, false, 0},
        {"next sibling dropped", -30, -30, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera camera;
        camera.setPerspective(1.0f, 1.0f, 0.5f, 100.0f);
        camera.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
        auto root = make<Group>("Group");
        auto actorPlace = make<Ntransform>("Ntransform");
        actorPlace->setMatrix(translation(0, 0, -10));
        auto actor = make<ActingNode>("ActingNode");
        actor->setCullDistance(-1.0f);
        actor->setRefBound(Box{vec3(0, 0, 0), vec3(1, 1, 1)});
        actorPlace->addChild(actor.get());
        root->addChild(actorPlace.get());
        auto movedPlace = make<Ntransform>("Ntransform");
        movedPlace->setMatrix(translation(0, 0, c.fromZ));
        auto moved = make<ActingNode>("ActingNode");
        moved->setCullDistance(-1.0f);
        moved->setRefBound(Box{vec3(0, 0, 0), vec3(1, 1, 1)});
        movedPlace->addChild(moved.get());
        root->addChild(movedPlace.get());
        auto last = make<ActingNode>("ActingNode");
        last->setCullDistance(-1.0f);
        last->setRefBound(Box{vec3(0, 0, -20), vec3(1, 1, 1)});
        root->addChild(last.get());
        // Something behind the camera, so the root straddles the planes and
        // its children are tested.
        auto behind = make<ActingNode>("ActingNode");
        behind->setCullDistance(-1.0f);
        behind->setRefBound(Box{vec3(0, 0, 50), vec3(1, 1, 1)});
        root->addChild(behind.get());
        root->getBound();
        Ntransform* target = movedPlace.get();
        Group* parent = root.get();
        actor->action = [&c, target, parent] {
            if (c.drop) {
                parent->removeChild(target);
            } else {
                target->setMatrix(translation(0, 0, c.toZ));
            }
        };
        camera.cullInto(root.get(), nullptr);
        EXPECT_EQ(actor->culled, 1);
        EXPECT_EQ(moved->culled, c.movedCulled);
        EXPECT_EQ(last->culled, 1);  // the walk goes on past the change
        EXPECT_EQ(behind->culled, 0);
        camera.resetQueue();
    }
}

// A transform passed by keeps its world matrix true when its parent moves
// while it is out of view.
TEST_F(CullTableTest, APassedTransformKnowsItsWorldMatrixAfterItsParentMoved) {
    Camera camera;
    camera.setPerspective(1.0f, 1.0f, 0.5f, 100.0f);
    camera.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
    auto root = make<Group>("Group");
    auto outer = make<Ntransform>("Ntransform");
    auto inner = make<Ntransform>("Ntransform");
    auto leaf = make<QueuingNode>("QueuingNode");
    leaf->setCullDistance(-1.0f);
    leaf->setRefBound(Box{vec3(0, 0, 0), vec3(1, 1, 1)});
    root->addChild(outer.get());
    outer->addChild(inner.get());
    inner->addChild(leaf.get());
    // The outer transform spans view and the space behind the camera; the
    // inner one sits behind.
    auto wide = make<QueuingNode>("QueuingNode");
    wide->setRefBound(Box{vec3(0, 0, 0), vec3(50, 1, 50)});
    wide->setCullDistance(-1.0f);
    outer->addChild(wide.get());
    inner->setMatrix(translation(0, 0, 30));
    camera.cullInto(root.get(), nullptr);
    ASSERT_EQ(leaf->culled, 0);
    EXPECT_TRUE(nearMatrix(inner->getCachedWorldMatrix(), translation(0, 0, 30)));
    camera.resetQueue();
    outer->setMatrix(translation(7, 0, 0));
    camera.cullInto(root.get(), nullptr);
    EXPECT_EQ(leaf->culled, 0);
    EXPECT_TRUE(nearMatrix(inner->getCachedWorldMatrix(), translation(7, 0, 30)));
    camera.resetQueue();
}


// A child's cull that hides, moves or drops a later leaf of the table, or
// has it visited again, changes the rest of the walk as it would a walk
// over every child.
TEST_F(CullTableTest, AChildChangingALaterTabledLeafDuringTheWalkIsSeen) {
    struct Case {
        const char* name;
        std::function<void(Group&, FlatLeaf&)> change;
        int queuedTimes;  // the later leaf's items
        int visits;       // its visits
    } cases[] = {
        {"hidden", [](Group&, FlatLeaf& leaf) { leaf.setShow(0); }, 0, 0},
        {"moved out of view",
         [](Group&, FlatLeaf& leaf) {
             leaf.setRefBound(Box{vec3(0, 0, 40), vec3(1, 1, 1)});
             leaf.invalidateBound(true);
         },
         0, 0},
        {"dropped", [](Group& parent, FlatLeaf& leaf) { parent.removeChild(&leaf); }, 0, 0},
        {"made to be visited", [](Group&, FlatLeaf& leaf) { leaf.setFlat(false); }, 1, 1},
        {"masked out", [](Group&, FlatLeaf& leaf) { leaf.setCastShadow(0); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera camera;
        camera.setPerspective(1.0f, 1.0f, 0.5f, 100.0f);
        camera.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
        camera.setItemFlags(Node::kCastShadow);
        auto root = make<Group>("Group");
        auto actor = make<ActingNode>("ActingNode");
        auto later = make<FlatLeaf>("FlatLeaf");
        auto last = make<FlatLeaf>("FlatLeaf");
        auto behind = make<FlatLeaf>("FlatLeaf");
        const float z[] = {-10, -12, -14, 50};
        Node* nodes[] = {actor.get(), later.get(), last.get(), behind.get()};
        for (int i = 0; i < 4; ++i) {
            nodes[i]->setCullDistance(-1.0f);
            nodes[i]->setCastShadow(1);
            nodes[i]->setRefBound(Box{vec3(0, 0, z[i]), vec3(1, 1, 1)});
            root->addChild(nodes[i]);
        }
        root->getBound();
        Group* parent = root.get();
        FlatLeaf* target = later.get();
        const Case* current = &c;
        actor->action = [current, parent, target] { current->change(*parent, *target); };
        camera.cullInto(root.get(), nullptr);
        auto itemsOf = [&camera](Node* node) {
            int n = 0;
            for (RenderItem* item : camera.getRenderQueue()->layers[1].plainItems) n += item->node.get() == node;
            return n;
        };
        EXPECT_EQ(actor->culled, 1);
        EXPECT_EQ(itemsOf(later.get()), c.queuedTimes);
        EXPECT_EQ(later->culled, c.visits);
        EXPECT_EQ(itemsOf(last.get()), 1);  // the walk goes on past the change
        EXPECT_EQ(itemsOf(behind.get()), 0);
        camera.resetQueue();
    }
}

// A leaf queued from its group's table is not visited, so the walk does
// not keep its world matrix: asked for, it is made from the tree, whatever
// moved while the leaf was culled in or out, and under a mirror.
TEST_F(CullTableTest, ATabledLeafKnowsItsWorldMatrix) {
    Camera camera;
    camera.setPerspective(1.0f, 1.0f, 0.5f, 100.0f);
    camera.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
    auto root = make<Group>("Group");
    auto outer = make<Ntransform>("Ntransform");
    auto leaf = make<FlatLeaf>("FlatLeaf");
    auto other = make<FlatLeaf>("FlatLeaf");
    for (FlatLeaf* node : {leaf.get(), other.get()}) {
        node->setCullDistance(-1.0f);
        node->setRefBound(Box{vec3(0, 0, 0), vec3(1, 1, 1)});
        outer->addChild(node);
    }
    other->setRefBound(Box{vec3(0, 0, 60), vec3(1, 1, 1)});  // keeps outer straddling the planes
    root->addChild(outer.get());
    const struct {
        float x, z;
        int queued;
    } steps[] = {{0, -10, 1}, {3, -20, 1}, {0, 30, 0}, {-4, -15, 1}};
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "at " << step.x << ", " << step.z);
        outer->setMatrix(translation(step.x, 0, step.z));
        camera.resetQueue();
        camera.cullInto(root.get(), nullptr);
        int queued = 0;
        for (RenderItem* item : camera.getRenderQueue()->layers[1].plainItems) queued += item->node.get() == leaf.get();
        EXPECT_EQ(queued, step.queued);
        EXPECT_EQ(leaf->culled, 1);  // visited only once, to load
        EXPECT_TRUE(nearMatrix(leaf->getCachedWorldMatrix(), translation(step.x, 0, step.z)));
    }
    // Moved under a plain group at the root, it stands where that group does.
    auto plain = make<Group>("Group");
    plain->addChild(leaf.get());
    EXPECT_TRUE(nearMatrix(leaf->getCachedWorldMatrix(), mat44::identity44()));
    camera.resetQueue();
}

}  // namespace
}  // namespace ferro::test
