#pragma once
// Group: a node with an ordered list of children, to which it passes every
// tree-wide operation. Children added or removed during a walk (by scripts
// or callbacks) wait in two pending lists that are applied before and after
// each walk.
#include <vector>

#include "engine/scene/graph/Node.h"

namespace vexel::engine {

// The cull table: for a group, beside its children, what a cull walk needs
// to pass a child lying outside the planes without reading the child, whose
// object is large and elsewhere in memory. Only children whose own cull
// would do nothing more for such a bound (the plain group and transform
// kinds) are passed, and the plain leaves that describe their one draw
// (Node::describeFlatDraw) are tested and queued from the table; so are
// the leaves of a plain transform child whose children are all such
// leaves, the transform's own steps (its placement, its test, the local
// planes and eye its leaves see) made here too. Every other child is
// visited. A table holds while its group's bound is clean and no child
// reported a change of its cull state: any change of a child's bound or
// matrix, or of the list, marks that bound dirty, and the table is remade
// with the bound (or at the next cull, after a child's report; a
// transform whose leaves this table holds passes its leaves' reports on).
enum class GroupChildCull : uint8_t {
    kVisit,             // always visited
    kVisitUntilLoaded,  // a plain group not loaded yet: its cull loads it
    kGroup,             // a plain group: its bound against the local planes
    kTransform,         // a transform: its bound placed by the cull matrix
                        // times its own, against the world camera's planes
    kFlatLeaf,          // a plain leaf: tested and queued from the table
    kFlatUntilLoaded,   // a plain leaf not loaded yet: visited until it is
    kFlatTransform,     // a plain transform of plain leaves: it and its
                        // leaves culled from the table
};

struct GroupChildCullEntry {
    Box bound;  // the child's own bound
    GroupChildCull kind = GroupChildCull::kVisit;
    // kTransform and kFlatTransform: its index in transforms and placed;
    // kFlatLeaf and kFlatUntilLoaded: its index in leaves.
    uint32_t slot = 0;
};

// What a plain leaf's own cull would read of it, copied when the table is
// made; the leaf reports any change through Node::cullStateChanged. One
// cache line: a walk over many leaves reads them one after another.
struct GroupFlatLeaf {
    Box bound;  // the leaf's own bound
    RenderDatas* data = nullptr;
    kernel::l3Object* skin2 = nullptr;
    Node* node = nullptr;
    int32_t flags = 0;     // tested against the queue's cull mask
    float farAway = -1.0f; // the cull distance in force; below 0, none
    // The draw's layer and bucket kind, narrowed: a value the queue
    // refuses is kept as one it refuses too.
    int16_t layer = 1;
    int8_t kind = 3;
    bool shown = true;
    // The fade was at rest and fully shown when last seen: a leaf fading,
    // or too far away with no mask (its cull starts a fade), is visited.
    bool fadeShown = true;
    bool translucent = false;
};
static_assert(sizeof(GroupFlatLeaf) <= 64, "a tabled leaf fits one cache line");

// A transform child: its matrix and, for a kFlatTransform, where its
// leaves lie in the table's leaves and whether all of them are loaded (its
// cull, visited, loads them first).
struct GroupTableTransform {
    mat44 local;
    uint32_t firstLeaf = 0;
    uint32_t leafCount = 0;
    bool shown = true;
    bool loaded = false;
};

struct GroupCullTable {
    std::vector<GroupChildCullEntry> entries;
    std::vector<GroupTableTransform> transforms;
    std::vector<GroupFlatLeaf> leaves;
    bool valid = false;
    bool placedValid = false;
    bool hasFlatTransforms = false;
    // Counts the remakes and the children's reports, so a walk notices
    // one made during it.
    uint64_t generation = 0;
    // The steps of the walk in progress in child order: a child index to
    // visit; one with kFlatStep set for a leaf of this group queued from
    // the table; a transform slot with kPlacedStep set, whose leaves follow
    // as leaf indices with both bits set.
    static constexpr uint32_t kFlatStep = 0x80000000u;
    static constexpr uint32_t kPlacedStep = 0x40000000u;
    static constexpr uint32_t kStepBits = kFlatStep | kPlacedStep;
    std::vector<uint32_t> visits;
    // The transforms' bounds placed by `placedFor` times their matrices: a
    // walk under the same cull matrix as the last one tests them as they
    // are. For a kFlatTransform also that world matrix and its inverse.
    std::vector<Box> placed;
    std::vector<mat44> placedWorlds;
    std::vector<mat44> placedInverses;
    mat44 placedFor;
    // Per kFlatTransform slot, the depth key of its leaves in this walk.
    std::vector<float> depths;
};

class Group : public Node {
public:
    Group();
    ~Group() override;

    static const char* scriptClassName() { return "Group"; }

    void writeToPGSFile() override;
    void addRenderCallback(RenderCallback* callback) override;
    void removeRenderCallback(RenderCallback* callback) override;
    void clearRenderCallbacks() override;
    void removeRenderCallbackByName(const char* name) override;
    void updateNodeColor() override;
    void updateChildren(uint32_t milliseconds, float seconds) override;
    void childUpdateWoke() override;
    void childCullChanged() override;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    void cull(kernel::l3Object* view, RenderQueue* queue) override;
    void treeHookA() override;
    void treeHookB() override;
    void pick(PickQuery& query) override;
    void fireEvent(const char* name, kernel::l3Object* sender) override;
    utils::AutoRef<Node> clone(kernel::l3Object* view) override;
    void computeBound() override;
    void updateODEGeom() override;

    // Appends the node (moving it from its former group, or to the end of
    // this one). A node that is this group or one of its ancestors is
    // refused: it would make a cycle.
    virtual void addChild(Node* node);
    virtual bool removeChild(Node* node);
    virtual void removeAllChildren();

    void appendDeferred(Node* node);
    void removeDeferred(Node* node);
    void applyPending();

    const std::vector<utils::AutoRef<Node>>& getChildren() const { return children_; }
    size_t getChildCount() const { return children_.size(); }
    Node* getChild(size_t index) const { return index < children_.size() ? children_[index].get() : nullptr; }

    class Group_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Group_ScriptInterface* instance();

    private:
        Group_ScriptInterface();
    };

protected:
    // The queue flag that turns the frustum test off for a subtree.
    static constexpr int32_t kSkipFrustumFlag = 4;

    // cullChildren, with the frustum test off below when `inside` says this
    // group's bound lies wholly inside the planes.
    void cullChildrenInside(kernel::l3Object* view, RenderQueue* queue, bool inside);

    // Asks for the first children's lines before a cull does its own tests,
    // so that memory works while this node computes.
    void prefetchFirstChildren() const {
        for (size_t i = 0; i < kPrefetchAhead && i < children_.size(); ++i) children_[i]->prefetchForWalk();
    }

    // The Node cull (mask, distance and fade) for subclasses that want it.
    void cullAsNode(kernel::l3Object* view, RenderQueue* queue) { Node::cull(view, queue); }

    // The walk of updateODEGeom over the children whose subtrees may hold
    // collision geometry, for a subclass that moves geometry of its own
    // and must not be taken for collision free.
    void refreshChildrenCollision();

    std::vector<utils::AutoRef<Node>> children_;

private:
    // Held in the group itself, beside children_: a cull walk reaching the
    // group finds both on the same few lines.
    GroupCullTable cullTable_;

protected:
    std::vector<utils::AutoRef<Node>> pendingAdditions_;
    std::vector<utils::AutoRef<Node>> pendingRemovals_;

    // How many children ahead the walks ask for a child's first lines.
    static constexpr size_t kPrefetchAhead = 4;

private:

    void endWalk();
    // Adds to the collider counts of this group and the nodes above it.
    void addColliders(uint32_t delta);
    void buildCullTable();
    // Appends this group's leaves as its table holds them, when its whole
    // cull is theirs (every child a plain leaf, nothing pending, no walk in
    // progress), with whether all of them are loaded; false otherwise.
    bool appendFlatLeaves(std::vector<GroupFlatLeaf>& out, bool& loaded);
    void prefetchChild(size_t index) const;
    // A group child's own walk reads its list and table heads, then the
    // arrays they point at: the cull walk asks for them early, the heads
    // with the child's first lines and the arrays a few children later.
    void prefetchListHeads() const {
        const char* first = reinterpret_cast<const char*>(&children_);
        const char* last = reinterpret_cast<const char*>(&cullTable_.visits + 1);
        for (const char* line = first; line < last; line += 64) __builtin_prefetch(line);
        __builtin_prefetch(last - 1);
    }
    void prefetchListArrays() const {
        __builtin_prefetch(children_.data());
        __builtin_prefetch(cullTable_.entries.data());
        __builtin_prefetch(cullTable_.entries.data() + 2);
        __builtin_prefetch(cullTable_.visits.data());
        __builtin_prefetch(cullTable_.leaves.data());
        __builtin_prefetch(cullTable_.transforms.data());
    }
    // True for the classes whose update is only the walk over the children.
    bool updatesOnlyChildren();

    // Depth of update and cull walks over the children in progress, and the
    // children removed at once during one: they must outlive the walk.
    int32_t walking_ = 0;
    std::vector<utils::AutoRef<Node>> removedDuringWalk_;
    // Beside children_: entry i is child i while that child is quiet, null
    // otherwise, so the update walk passes quiet children without reading
    // them. Any change of the list (or a child waking) empties it and the
    // next walk visits every child again.
    std::vector<Node*> quietChildren_;
    // updatesOnlyChildren's answer once asked (-1 before).
    int8_t plainKind_ = -1;
};

}  // namespace vexel::engine
