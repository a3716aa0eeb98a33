#pragma once
// SEMgr: the engine's one manager of short-lived scene effects and of
// effect scripts. An effect is a node tree loaded from an XML "node"
// element, hung under a fresh "Ntransdyna" transform node that places and
// scales it, attached to a parent group and removed again when its time is
// up or, for a homing effect, when it has reached its target. The "sound"
// children of an effect's element ("file", "start" in seconds) each play
// once through the sound callback when the effect's age reaches their start
// (those at 0 as the effect is added); an effect that goes first drops the
// ones still waiting. Effect scripts are Lua chunks run as coroutines that
// may pause themselves with "SESleep"(seconds); the per-frame update resumes
// them. Scripts reach the manager through the global "g_SEMgr".
//
// An effect started from an element its caller keeps (the game's effect
// table) goes, when it ends, into a bounded pool with its transform node and
// tree, if nothing else holds any of them and the tree is of plain groups
// and nodes, whose whole start state the manager can put back; the next
// effect of the same element takes it from there instead of loading the
// tree and making a transform again. What a parent or a script may change
// on a node of such a tree and leave changed (its colour, which a parent's
// tint overwrites, whether it is shown, its flags, update speed, cull
// distance, sky value and priority) is recorded as the tree is loaded and
// put back before it starts again. Footsteps start one every few cells.
//
// The transform node and the clusters are classes of the node library,
// reached here through ITransDyna and IClusterReset. Main thread only.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "engine/scene/graph/Group.h"

class TiXmlElement;
struct lua_State;

namespace vexel::engine {

// What the manager needs of the transform node ("Ntransdyna", a Ntransform
// of the node library).
class ITransDyna {
public:
    virtual ~ITransDyna() = default;
    virtual void setPause(bool paused) = 0;
    // "MoveTarget", "TargetMovingDir", the target node, "MoveTargetSpeed".
    virtual void setMoveTarget(bool on) = 0;
    virtual void setTargetMovingDir(bool on) = 0;
    virtual void setTargetNode(Node* target) = 0;
    virtual void setMoveTargetSpeed(float speed) = 0;
    // True once the node has reached its target.
    virtual bool hasArrived() const = 0;
    // Back to the state the factory makes the node in, its children kept:
    // no motion, target or pause, the identity as its matrix and rest pose,
    // its timers at zero.
    virtual void resetForReuse() = 0;
    // The matrix as the node's base transform, not a step of its motion:
    // what pausing, setting the whole matrix and resuming leave, in one
    // step (the matrix is the rest pose, the motion starts from it).
    virtual void placeAtRest(const mat44& m) = 0;
};

// The restart of a particle cluster ("Ncluster").
class IClusterReset {
public:
    virtual ~IClusterReset() = default;
    virtual void resetCluster() = 0;
};

class SEMgr {
public:
    enum Kind : int32_t { kTimed = 0, kHoming = 2 };

    // Plays one sound of an effect: the file of one of the element's
    // "sound" children, at the position the effect was placed at. The game
    // installs it; without one effects are silent.
    using SoundCallback = void (*)(const char* file, const vec3& position);

    // A "sound" child of an effect's element that has not played yet.
    struct PendingSound {
        std::string file;
        float start = 0.0f;  // seconds after the effect was added
    };

    // A node of a tree that may go to the pool, with what a parent or a
    // script may change on it, as the tree was loaded.
    struct TreeNodeStart {
        Node* node = nullptr;
        vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
        int32_t show = 1;
        int32_t flags = 0;
        float updateSpeed = 1.0f;
        float cullDistance = 0.0f;
        float forSky = 0.0f;
        int32_t priority = 0;
    };

    struct EffectEntry {
        int32_t id = 0;
        int32_t kind = kTimed;
        utils::AutoRef<Group> transform;
        utils::AutoRef<Group> parent;
        utils::AutoRef<Node> target;
        float duration = 0.0f;
        float elapsed = 0.0f;
        vec3 position{0.0f, 0.0f, 0.0f};
        std::vector<PendingSound> sounds;  // in start order
        // The kept element of an effect that may go to the pool when it
        // ends, and the nodes its tree was started with, parents first.
        const TiXmlElement* source = nullptr;
        std::vector<TreeNodeStart> treeStart;
    };

    // The most effects kept for reuse at once.
    static constexpr size_t kPoolLimit = 64;

    struct ScriptState {
        lua_State* thread = nullptr;
        int32_t sleeping = 0;
        float sleepTime = 0.0f;
        float elapsed = 0.0f;
        // The registry reference that keeps the coroutine alive.
        int ref = -2;
        // False when the script ends.
        bool update(float dt);
    };

    static SEMgr* getInstance();
    ~SEMgr();
    SEMgr(const SEMgr&) = delete;
    SEMgr& operator=(const SEMgr&) = delete;

    // The default parent: the node when it is a group, else none.
    void setRoot(Node* node);
    Group* getRoot() const { return root_.get(); }
    void setSoundCallback(SoundCallback callback) { soundCallback_ = callback; }
    SoundCallback getSoundCallback() const { return soundCallback_; }

    // Loads the effect tree synchronously and restarts it; null (logged)
    // when nothing loads.
    utils::AutoRef<Node> AddEffect(TiXmlElement* element);
    // A placed effect (translation and uniform scale), homing when a target
    // is given. Returns the new id; the entry exists even when the tree
    // failed to load.
    int32_t spawn(TiXmlElement* element, const vec3& position, float scale, float duration, Group* parent,
                  Node* target, float speed);
    // The same for a caller that keeps the element and read its sounds
    // once with readSounds: they are not read from the element again. An
    // effect without a target may reuse one of the same element that
    // ended; the caller calls forgetSource before the element goes.
    // Only effects started here go to the pool.
    int32_t spawn(TiXmlElement* element, const std::vector<PendingSound>& sounds, const vec3& position, float scale,
                  float duration, Group* parent, Node* target, float speed);
    // The element's "sound" children with a file, in start order.
    static std::vector<PendingSound> readSounds(const TiXmlElement* element);
    // An existing node as a timed effect, placed by the transform when one
    // is given.
    int32_t addNode(Node* node, const mat44* transform, float duration, Group* parent);
    int32_t addTransform(TiXmlElement* element, const mat44* transform, float duration, Group* parent);
    void Remove(int32_t id);
    // Drops the pooled effects of the element and keeps its live ones from
    // the pool: the element is about to be freed.
    void forgetSource(const TiXmlElement* element);
    size_t getPooledCount() const { return pool_.size(); }
    void setDuration(int32_t id, float seconds);
    // Detaches and forgets every effect, empties the pool and lets go of
    // the render device
    // (the view clears it as it closes its display, and the next view's
    // device is found again by name); scripts stay.
    void clear();
    // Advances effects and scripts by dt seconds, at most 0.1 per call.
    void update(float dt);
    // Starts an effect script.
    void AddScript(const char* text);

    // Lua "Add": 0 (no id used) when the text holds no element.
    int32_t addFromText(const char* text, const vec3& position, float scale, float duration, Group* parent);
    int32_t addTransformFromText(const char* text, const mat44& transform, float duration, Group* parent);

    // The live effects in id order.
    const std::deque<EffectEntry>& getEffects() const { return effects_; }
    const EffectEntry* findEffect(int32_t id) const;
    size_t getScriptCount() const { return scripts_.size(); }
    int32_t getLastId() const { return nextId_; }
    // The effect script running on that Lua state, or null.
    ScriptState* findScript(lua_State* thread);

private:
    SEMgr();
    // An ended effect kept with its nodes, ready to start again.
    struct Pooled {
        const TiXmlElement* source = nullptr;
        utils::AutoRef<Group> transform;
        // The transform's one child, held by it alone.
        Node* tree = nullptr;
        ITransDyna* dyna = nullptr;
        std::vector<TreeNodeStart> treeStart;
    };

    int32_t spawnEffect(TiXmlElement* element, const std::vector<PendingSound>& sounds, const vec3& position,
                        float scale, float duration, Group* parent, Node* target, float speed, bool kept);
    // The new entry with its transform node (the pooled one when given, else
    // a new one) under the parent (or the root). The reference holds until
    // the next entry is added.
    EffectEntry& createEntry(int32_t id, float duration, Group* parent, const char* caller,
                             utils::AutoRef<Group> transform = nullptr);
    // A pooled effect of the element, back at its start state; empty when
    // there is none.
    Pooled takePooled(const TiXmlElement* element);
    // Puts the detached entry's nodes into the pool when they may be used
    // again.
    void keepForReuse(EffectEntry& entry);
    // The entry of that id, or the end.
    std::deque<EffectEntry>::iterator findEntry(int32_t id);
    // Takes the effect's sounds (in start order) into the entry and plays
    // those due at once.
    void startSounds(EffectEntry& entry, const std::vector<PendingSound>& sounds, const vec3& position);
    struct DueSound {
        std::string file;
        vec3 position;
    };
    // Moves the entry's sounds whose start time has come to due.
    static void takeDueSounds(EffectEntry& entry, std::vector<DueSound>& due);
    void playSounds(const std::vector<DueSound>& due) const;
    void release(EffectEntry& entry);
    void eraseScript(lua_State* thread);

    kernel::ObjectRef device_;
    // Sorted by id: ids only grow, so a new entry goes at the end. Effects
    // of one duration end in the order they started, at the front: a
    // double-ended queue lets them go there without moving every live
    // entry behind them each frame.
    std::deque<EffectEntry> effects_;
    // The per-frame walk's marks of the entries that end, kept between
    // frames for their storage.
    std::vector<uint8_t> endMarks_;
    std::vector<Pooled> pool_;
    int32_t nextId_ = 0;
    utils::AutoRef<Group> root_;
    std::map<lua_State*, ScriptState> scripts_;
    SoundCallback soundCallback_ = nullptr;
};

// Binds the Lua class "SEMgr", the global "g_SEMgr" and the global
// functions "AddScript" and "SESleep" in the state. Later calls for the same
// state do nothing.
void registerSEMgrLua(lua_State* L);

}  // namespace vexel::engine
