#pragma once
// Node: the base of every object of the scene tree. It holds what every node
// has whatever it draws: a parent link, a cached world matrix, a bound with
// dirty propagation towards the root, the reference bound kept in scene
// files, a colour with a distance fade, the per-frame update with an
// optional Lua coroutine, the cull steps, picking, events, render callbacks,
// a sort key and the collision world and space of the tree.
//
// Nodes are made by class name through the object factory and counted; a
// Group holds its children strongly, a child points at its parent plainly.
// Main thread only.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/scene/graph/SceneInterfaces.h"
#include "engine/scene/graph/SceneTypes.h"
#include "kernel/objects/ScriptInterface.h"

struct lua_State;
struct dxWorld;
struct dxSpace;

namespace vexel::engine {

class RenderDatas;
class RenderQueue;

// The one draw a plain leaf queues when culled in, as its group queues it
// on the leaf's behalf without visiting it (see describeFlatDraw).
struct FlatDraw {
    RenderDatas* data = nullptr;
    kernel::l3Object* skin2 = nullptr;
    int32_t layer = 1;
    int32_t kind = 3;
};

class Node : public kernel::l3Object {
public:
    enum Flags : int32_t { kReflection = 1, kRefraction = 2, kCastShadow = 4 };
    enum FadeState : int32_t { kShown = 0, kFadingIn = 1, kFadingOut = 2, kFadedOut = 3 };

    Node();
    ~Node() override;

    static const char* scriptClassName() { return "Node"; }

    // Kernel persistence plus the reference bound "refaabb".
    bool load(TiXmlElement* element) override { return loadAttribute(element); }
    bool save(TiXmlElement* element) override { return writeAttribute(element); }
    virtual bool loadAttribute(TiXmlElement* element);
    virtual bool writeAttribute(TiXmlElement* element);

    virtual void writeToPGSFile() {}
    virtual void addRenderCallback(RenderCallback* callback);
    virtual void removeRenderCallback(RenderCallback* callback);
    virtual void clearRenderCallbacks();
    virtual void removeRenderCallbackByName(const char* name);
    virtual void updateNodeColor();
    // Stores the parent and rebuilds the cached world matrix.
    virtual void setParent(Node* parent);
    // A class with work of its own every frame does it here; the base does
    // nothing, and a node whose update ran only that and the base steps
    // below is quiet (see isUpdateQuiet).
    virtual void updateChildren(uint32_t milliseconds, float seconds);
    // Fade, channels, script, then updateChildren. Classes add their work
    // in updateChildren: a group passes a quiet child without calling this,
    // so work added around it would be lost.
    virtual void update(uint32_t milliseconds, float seconds) final;
    // Called once the node passed every cull test.
    virtual void cullChildren(kernel::l3Object* view, RenderQueue* queue);
    virtual void cull(kernel::l3Object* view, RenderQueue* queue);
    virtual void treeHookA() {}
    virtual void treeHookB() {}
    virtual void pick(PickQuery& query);
    // Runs the handler registered under the name, with the object the event
    // came from (null for none).
    virtual void fireEvent(const char* name, kernel::l3Object* sender);
    virtual bool isCulled(RenderQueue* queue);
    // A leaf whose whole cull is this class's cull followed by exactly one
    // RenderQueue::push of `out` at the walk's matrix and the queue's
    // projection (with isCulled and load as this class has them, load
    // doing nothing once loaded) may answer true: its group then tests and
    // queues it from the group's own table, without reading the leaf. The
    // group asks when it makes its table; a class whose answer changes
    // calls cullStateChanged. The base answers false: the leaf is visited.
    virtual bool describeFlatDraw(FlatDraw& out) {
        (void)out;
        return false;
    }
    // Tells the parent that what its cull table holds of this node (shown,
    // flags, cull distance, translucency, its flat draw) no longer holds.
    void cullStateChanged() {
        if (parent_) parent_->childCullChanged();
    }
    virtual void childCullChanged() {}
    // The bound against the queue's planes: -1 not tested (culling off or
    // no camera), else classifyBox's answer (0 inside, 1 outside, 2 both).
    int32_t frustumClass(RenderQueue* queue);
    // Makes the node ready to draw; the base only marks it loaded.
    virtual bool load(kernel::l3Object* view, const char* loadPath);
    virtual bool isLoaded() const { return loaded_; }
    virtual const Box& getBound();
    virtual Box getLocalBound();
    virtual Box getWorldBound(Node* relativeTo);
    virtual void getWorldMatrix(mat44& out, Node* relativeTo);
    // True for a node whose world matrix is more than its parent's: every
    // class that overrides getWorldMatrix answers true, or plain nodes below
    // it would skip it on their walk up.
    virtual bool transformsWorld() const { return false; }
    // The file this node loads its children from while it is culled; null
    // for nodes that load none. Such a node checks isInsideContentFile
    // first: a file holding a node that names it (or a file it sits in)
    // would otherwise load into itself without end.
    virtual const std::string* contentFile() const { return nullptr; }
    // Whether some ancestor loaded its children from `file`.
    bool isInsideContentFile(const std::string& file) const;
    virtual const mat44& getCachedWorldMatrix();
    virtual void updateChannels(float seconds);
    virtual void applyChannel(const char* name, IChannel* channel, float seconds);
    virtual utils::AutoRef<Node> clone(kernel::l3Object* view);
    virtual void computeBound();
    virtual void updateCullDistance();
    virtual void setCullDistance(float distance) {
        if (distance == cullDistance_) return;
        cullDistance_ = distance;
        cullStateChanged();
    }
    virtual int32_t query(int32_t) { return 0; }
    virtual void updateSortKey();
    virtual dxWorld* getODEWorld();
    virtual void createODEWorld();
    virtual dxSpace* getODESpace();
    virtual void createODESpace();
    // The node's world placement or its space changed: a node holding
    // collision geometry moves it there. The base holds none and records so
    // (as Group's walk does for the group itself), and the walks then pass
    // subtrees where no node may hold any: a class with geometry of its own
    // overrides this without calling either version.
    virtual void updateODEGeom();

    // --- colour
    void setNodeColor(const vec4& colour);
    void setNodeColorRGB(float r, float g, float b);
    void setNodeAlpha(float a);
    const vec4& getNodeColor() const { return nodeColor_; }
    const vec4& getEffectiveColor() const { return effectiveColor_; }
    float getFadeAlpha() const { return fadeAlpha_; }
    int32_t getFadeState() const { return fadeState_; }

    // --- bound
    // Marks this node with `own` and every ancestor with true.
    void invalidateBound(bool own);
    bool isBoundDirty() const { return boundDirty_; }
    void setBoundCentre(const vec3& centre);
    vec3 getBoundCentre() const { return bound_.centre; }
    void setBoundWidth(const vec3& width);
    vec3 getBoundWidth() const { return bound_.halfExtent.scaled3(2.0f); }
    const Box& getRefBound() const { return refBound_; }
    void setRefBound(const Box& box) { refBound_ = box; }
    float getAutoCullDistance() const { return autoCullDistance_; }

    // --- per-frame update
    // True when the last update did nothing and the next one would do
    // nothing either: no fade in progress, no channels, no script, and no
    // updateChildren of the class's own. Whatever gives the node work again
    // (a fade starting, a channel, a script) wakes it through wakeUpdate.
    bool isUpdateQuiet() const { return updateQuiet_; }
    void wakeUpdate();
    // Called by a child that has work again; a group walks all its
    // children at the next update.
    virtual void childUpdateWoke() {}

    // --- tree and placement
    Node* getParent() const { return parent_; }
    bool isWorldMatrixDirty() const { return worldMatrixDirty_; }
    void setWorldMatrixDirty() { worldMatrixDirty_ = true; }

    // Asks the memory for the lines the update and cull walks read first
    // (the object's start up to the world matrix): a walk over many nodes
    // waits on memory, so a group asks for its next children early.
    void prefetchForWalk() const {
        const char* first = reinterpret_cast<const char*>(this);
        const char* last = reinterpret_cast<const char*>(&worldMatrix_ + 1);
        for (const char* line = first; line < last; line += 64) __builtin_prefetch(line);
    }

    // --- misc
    const char* getLoadPath() const { return loadPath_.empty() ? nullptr : loadPath_.c_str(); }
    void setLoadPath(const char* path) { loadPath_ = path ? path : ""; }
    const std::string& getDesc() const { return desc_; }
    void setDesc(const std::string& text) { desc_ = text; }
    int32_t getSortKey() const { return sortKey_; }
    uint32_t getCurrentRenderFlags() const { return currentRenderFlags_; }
    void setCurrentRenderFlags(uint32_t flags) { currentRenderFlags_ = flags; }
    int32_t getFlags() const { return flags_; }
    bool isShown() const { return show_ != 0; }

    RenderCallback* findRenderCallback(const char* name) const;
    const std::set<RenderCallback*>& getRenderCallbacks() const { return callbacks_; }

    utils::AutoRef<IEventHandler> addEventHandler(const char* name, const char* script);
    IEventHandler* getEventHandler(const char* name) const;
    void removeEventHandler(const char* name);
    void setEventHandlers(const std::vector<std::pair<std::string, std::string>>& handlers);
    std::vector<std::string> getEventHandlerNames() const;
    void clearEventHandlers() { eventHandlers_.clear(); }

    utils::AutoRef<IChannel> addChannel(const char* name);
    void removeChannel(const char* name);
    const std::vector<utils::AutoRef<IChannel>>& getChannels() const { return channels_; }

    // --- attribute accessors (the script interface binds these)
    int32_t getReflection() const { return (flags_ & kReflection) ? 1 : 0; }
    void setReflection(int32_t on) { setFlag(kReflection, on); }
    int32_t getRefraction() const { return (flags_ & kRefraction) ? 1 : 0; }
    void setRefraction(int32_t on) { setFlag(kRefraction, on); }
    int32_t getCastShadow() const { return (flags_ & kCastShadow) ? 1 : 0; }
    void setCastShadow(int32_t on) { setFlag(kCastShadow, on); }
    int32_t getShow() const { return show_; }
    void setShow(int32_t show) {
        if (show == show_) return;
        show_ = show;
        cullStateChanged();
    }
    float getUpdateSpeed() const { return updateSpeed_; }
    void setUpdateSpeed(float speed) { updateSpeed_ = speed; }
    float getForSky() const { return forSky_; }
    void setForSky(float value) { forSky_ = value; }
    float getCullDistance() const { return cullDistance_; }
    void setCullDistanceAttribute(float distance) { setCullDistance(distance); }
    int32_t getPriority() const { return priority_; }
    void setPriority(int32_t priority) { priority_ = priority; }
    const std::string& getScript() const { return script_; }
    void setScript(const std::string& text);
    bool hasScriptThread() const { return scriptThread_ != nullptr; }

    // Node scripts in flight share the main Lua state; the state's teardown
    // must not outlive them, so nodes drop their threads through this.
    void dropScriptThread();

    class Node_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Node_ScriptInterface* instance();

    private:
        Node_ScriptInterface();
    };

protected:
    // Distance test: true when the node is too far from the eye.
    bool isTooFar(kernel::l3Object* view, RenderQueue* queue);
    // Region test: true when the node lies outside the configured region.
    bool isOutsideRegion();
    void runScript();
    void copyCullMatrix(RenderQueue* queue);

    // The fields every frame's update and cull read come first, so that a
    // walk over many nodes touches few cache lines of each.
    Node* parent_ = nullptr;
    int32_t flags_ = 0;
    int32_t show_ = 1;
    float cullDistance_ = 0.0f;
    float autoCullDistance_ = 0.0f;
    int32_t fadeState_ = kShown;
    float fadeAlpha_ = 1.0f;
    bool loaded_ = false;
    bool worldMatrixDirty_ = true;
    bool boundDirty_ = true;
    bool scriptDirty_ = false;
    // Set by the base updateChildren, so update knows the class added no
    // per-frame work; then whether the whole update was idle.
    bool baseUpdateChildrenRan_ = false;
    bool updateQuiet_ = false;
    // Set while the parent's table culls this node without visiting it (a
    // plain leaf, or a plain transform of plain leaves): worldMatrix_ is then
    // not kept up to date by the walk, and the cached world matrix is made
    // again from the tree whenever asked for.
    bool flatTabled_ = false;
    lua_State* scriptThread_ = nullptr;
    std::vector<utils::AutoRef<IChannel>> channels_;
    std::string loadPath_;
    Box bound_;
    mat44 worldMatrix_;
    uint32_t currentRenderFlags_ = 0;
    std::map<std::string, utils::AutoRef<IEventHandler>> eventHandlers_;
    std::set<RenderCallback*> callbacks_;
    float forSky_ = 0.0f;
    vec4 nodeColor_{1.0f, 1.0f, 1.0f, 1.0f};
    vec4 effectiveColor_{1.0f, 1.0f, 1.0f, 1.0f};
    float updateSpeed_ = 1.0f;
    std::string script_;
    int scriptThreadRef_ = -2;  // LUA_NOREF
    int32_t priority_ = 0;
    int32_t sortKey_ = 0;
    Box refBound_;
    dxWorld* odeWorld_ = nullptr;
    dxSpace* odeSpace_ = nullptr;
    std::string desc_;

private:
    // The collision refresh's bookkeeping. Set once the base updateODEGeom
    // has run: the class holds no collision geometry of its own.
    bool collisionFree_ = false;
    // The nodes of this subtree, this one included, not known to be
    // collision free; kept by Group as children come and go.
    uint32_t collidersInTree_ = 1;
    void markCollisionFree() {
        if (collisionFree_) return;
        collisionFree_ = true;
        --collidersInTree_;
    }

    void setFlag(int32_t bit, int32_t on) {
        const int32_t flags = on ? (flags_ | bit) : (flags_ & ~bit);
        if (flags == flags_) return;
        flags_ = flags;
        cullStateChanged();
    }

    friend class Group;
};

// The render callback a tinted node adds so that its colour reaches what it
// draws; the render-callback library installs the real one. Null until then.
RenderCallback* defaultNodeColorCallback();
void setDefaultNodeColorCallback(RenderCallback* callback);

}  // namespace vexel::engine
