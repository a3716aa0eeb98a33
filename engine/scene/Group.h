#pragma once
// Group: a node with an ordered list of children, to which it passes every
// tree-wide operation. Children added or removed during a walk (by scripts
// or callbacks) wait in two pending lists that are applied before and after
// each walk.
#include <vector>

#include "engine/scene/Node.h"

namespace vexel::engine {

// The cull table: for a group, beside its children, what a cull walk needs
// to pass a child lying outside the planes without reading the child, whose
// object is large and elsewhere in memory. Only children whose own cull
// would do nothing more for such a bound (the plain group and transform
// kinds) are passed, and the plain leaves that describe their one draw
// (Node::describeFlatDraw) are tested and queued from the table; every
// other child is visited. A table holds while its group's bound is clean
// and no child reported a change of its cull state: any change of a
// child's bound or matrix, or of the list, marks that bound dirty, and the
// table is remade with the bound (or at the next cull, after a child's
// report).
enum class GroupChildCull : uint8_t {
    kVisit,             // always visited
    kVisitUntilLoaded,  // a plain group not loaded yet: its cull loads it
    kGroup,             // a plain group: its bound against the local planes
    kTransform,         // a transform: its bound placed by the cull matrix
                        // times its own, against the world camera's planes
    kFlatLeaf,          // a plain leaf: tested and queued from the table
    kFlatUntilLoaded,   // a plain leaf not loaded yet: visited until it is
};

struct GroupChildCullEntry {
    Box bound;  // the child's own bound
    GroupChildCull kind = GroupChildCull::kVisit;
    // kTransform: its index in matrices and placed; kFlatLeaf and
    // kFlatUntilLoaded: its index in leaves.
    uint32_t slot = 0;
};

// What a plain leaf's own cull would read of it, copied when the table is
// made; the leaf reports any change through Node::cullStateChanged.
struct GroupFlatLeaf {
    FlatDraw draw;
    int32_t flags = 0;     // tested against the queue's cull mask
    float farAway = -1.0f; // the cull distance in force; below 0, none
    bool shown = true;
    // The fade was at rest and fully shown when last seen: a leaf fading,
    // or too far away with no mask (its cull starts a fade), is visited.
    bool fadeShown = true;
    bool translucent = false;
};

struct GroupCullTable {
    std::vector<GroupChildCullEntry> entries;
    std::vector<mat44> matrices;
    std::vector<GroupFlatLeaf> leaves;
    bool valid = false;
    bool placedValid = false;
    // Counts the remakes and the children's reports, so a walk notices
    // one made during it.
    uint64_t generation = 0;
    // The steps of the walk in progress in child order: a child index to
    // visit, or one with kFlatStep set for a leaf queued from the table.
    static constexpr uint32_t kFlatStep = 0x80000000u;
    std::vector<uint32_t> visits;
    // The transforms' bounds placed by `placedFor` times their matrices: a
    // walk under the same cull matrix as the last one tests them as they
    // are.
    std::vector<Box> placed;
    mat44 placedFor;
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
    void buildCullTable();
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
