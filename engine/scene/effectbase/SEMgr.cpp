#include "engine/scene/effectbase/SEMgr.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "engine/scene/effectbase/Nsebase.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/graph/Ntransform.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/XmlText.h"
#include "kernel/server/KernelApi.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

namespace {

bool idBelow(const SEMgr::EffectEntry& entry, int32_t id) { return entry.id < id; }

// The entry of that id in the id-sorted list, or the list's end. A new
// entry is the last one: it is looked at first.
template <typename List>
auto entryOf(List& effects, int32_t id) {
    if (!effects.empty() && effects.back().id == id) return effects.end() - 1;
    auto it = std::lower_bound(effects.begin(), effects.end(), id, idBelow);
    return it != effects.end() && it->id == id ? it : effects.end();
}

// A translation with a uniform scale on the diagonal.
mat44 placement(const vec3& position, float scale) {
    mat44 m;
    m.setIdentity();
    m.m[0] = m.m[5] = m.m[10] = scale;
    m.m[12] = position.m[0];
    m.m[13] = position.m[1];
    m.m[14] = position.m[2];
    return m;
}

// The transform applied as the node's base transform, not taken as a step
// of the motion.
void applyTransform(Group* node, const mat44& m) {
    if (auto* dyna = dynamic_cast<ITransDyna*>(node)) {
        dyna->placeAtRest(m);
        return;
    }
    if (auto* placed = dynamic_cast<Ntransform*>(node)) placed->setLocalMatrix(m);
}

// Restarts an effect's tree as it starts after loading: its particle
// cluster or timed effect from the start, never culled by distance.
void startTree(Node* node) {
    if (auto* cluster = dynamic_cast<IClusterReset*>(node)) {
        cluster->resetCluster();
    } else if (auto* effect = dynamic_cast<Nsebase*>(node)) {
        effect->reset(0);
    }
    node->setCullDistance(-1.0f);
}

// A node's fade at rest, fully shown, as a new node's is.
bool fadeAtRest(const Node* node) { return node->getFadeState() == Node::kShown && node->getFadeAlpha() == 1.0f; }

// Whether the tree is one whose whole state between a start and an end is
// what restartTree and restoreTree put back, calling visit(node) for each
// of its nodes, parents first, until a visit answers false. Each node is a
// plain group or node (a class of its own may keep timers or particles),
// runs no script or channel, has no event handler, no render callback but
// the colour one, its fade at rest, and no holder but its group (`holders`
// for the root; below 0 not looked at).
template <typename Visit>
bool visitPlainTree(Node* node, int32_t holders, Visit& visit) {
    const std::type_info& kind = typeid(*node);
    if (kind != typeid(Group) && kind != typeid(Node)) return false;
    if (holders >= 0 && node->getRefCount() != holders) return false;
    if (!node->getChannels().empty() || !node->getScript().empty() || node->hasScriptThread() ||
        !node->getEventHandlerNames().empty() || !fadeAtRest(node))
        return false;
    for (RenderCallback* callback : node->getRenderCallbacks())
        if (callback != defaultNodeColorCallback()) return false;
    if (!visit(node)) return false;
    if (auto* group = dynamic_cast<Group*>(node)) {
        for (const utils::AutoRef<Node>& child : group->getChildren())
            if (!visitPlainTree(child.get(), holders >= 0 ? 1 : -1, visit)) return false;
    }
    return true;
}

// The start of a just loaded tree, or nothing when it is not a plain tree.
std::vector<SEMgr::TreeNodeStart> recordPlainTree(Node* tree) {
    std::vector<SEMgr::TreeNodeStart> nodes;
    auto record = [&nodes](Node* node) {
        nodes.push_back(SEMgr::TreeNodeStart{node, node->getNodeColor(), node->getShow(), node->getFlags(),
                                             node->getUpdateSpeed(), node->getCullDistance(), node->getForSky(),
                                             node->getPriority()});
        return true;
    };
    if (!visitPlainTree(tree, -1, record)) nodes.clear();
    return nodes;
}

// Whether the detached tree is still the plain tree of exactly the recorded
// nodes, held by their groups alone: nobody grew, shrank or holds it.
bool isRecordedPlainTree(Node* tree, const std::vector<SEMgr::TreeNodeStart>& nodes) {
    size_t at = 0;
    auto same = [&nodes, &at](Node* node) { return at < nodes.size() && nodes[at++].node == node; };
    return visitPlainTree(tree, 1, same) && at == nodes.size();
}

// Puts back what a parent or a script changed on the tree's nodes since it
// was recorded. Parents first: a group's colour passes down to its
// children, whose own colours then follow.
void restoreTree(const std::vector<SEMgr::TreeNodeStart>& nodes) {
    for (const SEMgr::TreeNodeStart& start : nodes) {
        Node* node = start.node;
        node->setNodeColor(start.colour);
        node->setShow(start.show);
        node->setReflection(start.flags & Node::kReflection);
        node->setRefraction(start.flags & Node::kRefraction);
        node->setCastShadow(start.flags & Node::kCastShadow);
        node->setUpdateSpeed(start.updateSpeed);
        node->setCullDistance(start.cullDistance);
        node->setForSky(start.forSky);
        node->setPriority(start.priority);
    }
}

// Back to the state of a node never updated: awake, its world matrix and
// bound to be made again.
void restartNode(Node* node) {
    node->wakeUpdate();
    node->setWorldMatrixDirty();
    node->invalidateBound(true);
}

void restartTree(Node* node) {
    restartNode(node);
    if (auto* group = dynamic_cast<Group*>(node))
        for (const utils::AutoRef<Node>& child : group->getChildren()) restartTree(child.get());
}

bool isWhite(const vec4& colour) {
    return colour.m[0] == 1.0f && colour.m[1] == 1.0f && colour.m[2] == 1.0f && colour.m[3] == 1.0f;
}

// Whether the detached transform node is as the manager made it but for
// what ITransDyna::resetForReuse puts back: no holder but the entry, no
// parent, only the tree below it, and none of the attributes a new node
// has at their defaults changed.
// Its motion interface then, else null.
ITransDyna* reusableTransform(Group* transform) {
    const bool asMade =
        transform->getRefCount() == 1 && transform->getParent() == nullptr && transform->getChildCount() == 1 &&
        transform->getFlags() == 0 && transform->getShow() == 1 && transform->getCullDistance() == 0.0f &&
        isWhite(transform->getNodeColor()) && fadeAtRest(transform) && transform->getUpdateSpeed() == 1.0f &&
        transform->getChannels().empty() && transform->getScript().empty() && !transform->hasScriptThread() &&
        transform->getEventHandlerNames().empty() && transform->getRenderCallbacks().empty();
    return asMade ? dynamic_cast<ITransDyna*>(transform) : nullptr;
}

}  // namespace

SEMgr* SEMgr::getInstance() {
    static SEMgr instance;
    return &instance;
}

SEMgr::SEMgr() {
    // The manager holds nodes and Lua threads: the kernel and the Lua host
    // must outlive it, so they are made before it (and go after it).
    kernel::l3Kernel_GetServer();
    kernel::l3Kernel_GetLuaManager();
}

SEMgr::~SEMgr() {
    clear();
    // The scripts' threads go with the Lua state.
    scripts_.clear();
}

void SEMgr::setRoot(Node* node) { root_.reset(dynamic_cast<Group*>(node)); }

utils::AutoRef<Node> SEMgr::AddEffect(TiXmlElement* element) {
    if (!device_) device_.reset(kernel::l3Kernel_FindObject("$RenderDevice"));
    // The effect's resources load at once, so that it shows in the frame it
    // was added in.
    const bool async = kernel::l3Kernel_SetAsyncLoading(false);
    utils::AutoRef<Node> node(element ? SceneIO::getInstance().loadTree(device_.get(), element, nullptr, nullptr) : nullptr);
    kernel::l3Kernel_SetAsyncLoading(async);
    if (!node) {
        kernel::logError("[SEMgr::AddEffect]load faild.\r\n.");
        return nullptr;
    }
    startTree(node.get());
    return node;
}

std::deque<SEMgr::EffectEntry>::iterator SEMgr::findEntry(int32_t id) { return entryOf(effects_, id); }

SEMgr::EffectEntry& SEMgr::createEntry(int32_t id, float duration, Group* parent, const char* caller,
                                       utils::AutoRef<Group> transform) {
    // Ids only grow, so the place is the end; the search keeps the order
    // for an id that wrapped.
    std::deque<EffectEntry>::iterator at;
    if (effects_.empty() || effects_.back().id < id) {
        at = effects_.emplace(effects_.end());
    } else {
        at = std::lower_bound(effects_.begin(), effects_.end(), id, idBelow);
        if (at == effects_.end() || at->id != id) at = effects_.emplace(at);
    }
    EffectEntry& entry = *at;
    entry.id = id;
    entry.kind = kTimed;
    entry.duration = duration;
    if (transform)
        entry.transform = std::move(transform);
    else
        entry.transform.reset(dynamic_cast<Group*>(kernel::l3Kernel_CreateObject("Ntransdyna")));
    if (!entry.transform) kernel::logError("[%s]create Ntransdyna failed.\r\n", caller);
    entry.parent.reset(parent ? parent : root_.get());
    // Nothing to hang under: the entry is kept unattached and expires as
    // any other.
    if (!entry.parent) kernel::logError("[%s]no parent and no root: effect %d is not attached.\r\n", caller, id);
    return entry;
}

int32_t SEMgr::spawn(TiXmlElement* element, const vec3& position, float scale, float duration, Group* parent,
                     Node* target, float speed) {
    // The caller may free the element as soon as this returns (a text's
    // document): its effect is never kept for reuse under that address.
    return spawnEffect(element, readSounds(element), position, scale, duration, parent, target, speed, false);
}

int32_t SEMgr::spawn(TiXmlElement* element, const std::vector<PendingSound>& sounds, const vec3& position, float scale,
                     float duration, Group* parent, Node* target, float speed) {
    return spawnEffect(element, sounds, position, scale, duration, parent, target, speed, target == nullptr);
}

int32_t SEMgr::spawnEffect(TiXmlElement* element, const std::vector<PendingSound>& sounds, const vec3& position,
                           float scale, float duration, Group* parent, Node* target, float speed, bool kept) {
    Pooled reused = kept && element ? takePooled(element) : Pooled{};
    const bool pooled = reused.transform.get() != nullptr;
    // A pooled tree is held by its transform; a loaded one by this until
    // it is attached.
    utils::AutoRef<Node> loaded = pooled ? nullptr : AddEffect(element);
    Node* node = pooled ? reused.tree : loaded.get();
    const int32_t id = ++nextId_;
    EffectEntry& entry = createEntry(id, duration, parent, "SEMgr::spawn", std::move(reused.transform));
    entry.target.reset(target);
    if (kept && node) {
        entry.treeStart = pooled ? std::move(reused.treeStart) : recordPlainTree(node);
        if (!entry.treeStart.empty()) entry.source = element;
    }
    if (target) entry.kind = kHoming;
    Group* transform = entry.transform.get();
    Group* attachTo = entry.parent.get();
    // A pooled transform's motion interface was found when it was kept.
    if (pooled)
        reused.dyna->placeAtRest(placement(position, scale));
    else if (transform)
        applyTransform(transform, placement(position, scale));
    if (target) {
        if (auto* dyna = dynamic_cast<ITransDyna*>(transform)) {
            dyna->setMoveTarget(true);
            dyna->setTargetMovingDir(true);
            dyna->setTargetNode(target);
            dyna->setMoveTargetSpeed(speed);
        }
    }
    // The entry holds both nodes; it is found again after the attaching,
    // which may add entries.
    if (transform) {
        // A pooled tree is still the transform's child.
        if (node && node->getParent() != transform) transform->addChild(node);
        if (attachTo) attachTo->addChild(transform);
    }
    auto it = findEntry(id);
    if (it != effects_.end()) startSounds(*it, sounds, position);
    return id;
}

SEMgr::Pooled SEMgr::takePooled(const TiXmlElement* element) {
    // The last kept is taken first: its nodes were touched last.
    for (size_t i = pool_.size(); i-- > 0;) {
        if (pool_[i].source != element) continue;
        Pooled taken = std::move(pool_[i]);
        if (i + 1 != pool_.size()) pool_[i] = std::move(pool_.back());
        pool_.pop_back();
        taken.dyna->resetForReuse();
        restartNode(taken.transform.get());
        restartTree(taken.tree);
        // The start of a loaded tree (its cull distance with the rest); of
        // plain groups and nodes it has no cluster or timed effect to
        // restart.
        restoreTree(taken.treeStart);
        return taken;
    }
    return {};
}

void SEMgr::keepForReuse(EffectEntry& entry) {
    if (!entry.source || !entry.transform || pool_.size() >= kPoolLimit) return;
    Group* transform = entry.transform.get();
    ITransDyna* dyna = reusableTransform(transform);
    if (!dyna) return;
    Node* tree = transform->getChild(0);
    if (!isRecordedPlainTree(tree, entry.treeStart)) return;
    Pooled kept;
    kept.source = entry.source;
    kept.transform = std::move(entry.transform);
    kept.tree = tree;
    kept.dyna = dyna;
    kept.treeStart = std::move(entry.treeStart);
    pool_.push_back(std::move(kept));
}

void SEMgr::forgetSource(const TiXmlElement* element) {
    if (!element) return;
    for (EffectEntry& entry : effects_)
        if (entry.source == element) entry.source = nullptr;
    std::vector<Pooled> gone;
    for (size_t i = 0; i < pool_.size();) {
        if (pool_[i].source == element) {
            gone.push_back(std::move(pool_[i]));
            pool_[i] = std::move(pool_.back());
            pool_.pop_back();
        } else {
            ++i;
        }
    }
}

int32_t SEMgr::addNode(Node* node, const mat44* transform, float duration, Group* parent) {
    const int32_t id = ++nextId_;
    EffectEntry& entry = createEntry(id, duration, parent, "SEMgr::addNode");
    Group* placed = entry.transform.get();
    Group* attachTo = entry.parent.get();
    if (placed) {
        if (transform) applyTransform(placed, *transform);
        if (node) placed->addChild(node);
        if (attachTo) attachTo->addChild(placed);
    }
    return id;
}

int32_t SEMgr::addTransform(TiXmlElement* element, const mat44* transform, float duration, Group* parent) {
    utils::AutoRef<Node> node = AddEffect(element);
    const int32_t id = addNode(node.get(), transform, duration, parent);
    const vec3 position = transform ? vec3(transform->m[12], transform->m[13], transform->m[14]) : vec3(0, 0, 0);
    auto it = findEntry(id);
    if (it != effects_.end()) startSounds(*it, readSounds(element), position);
    return id;
}

std::vector<SEMgr::PendingSound> SEMgr::readSounds(const TiXmlElement* element) {
    std::vector<PendingSound> sounds;
    if (!element) return sounds;
    for (const TiXmlElement* sound = element->FirstChildElement("sound"); sound;
         sound = sound->NextSiblingElement("sound")) {
        const char* file = sound->Attribute("file");
        if (!file || !*file) continue;
        double start = 0.0;
        sound->QueryDoubleAttribute("start", &start);
        sounds.push_back(PendingSound{file, static_cast<float>(start)});
    }
    std::stable_sort(sounds.begin(), sounds.end(),
                     [](const PendingSound& a, const PendingSound& b) { return a.start < b.start; });
    return sounds;
}

void SEMgr::startSounds(EffectEntry& entry, const std::vector<PendingSound>& sounds, const vec3& position) {
    entry.position = position;
    // The sounds due at the entry's age play now; the later ones wait in
    // the entry.
    size_t count = 0;
    while (count < sounds.size() && sounds[count].start <= entry.elapsed) ++count;
    entry.sounds.insert(entry.sounds.end(), sounds.begin() + static_cast<ptrdiff_t>(count), sounds.end());
    if (!soundCallback_ || count == 0) return;
    std::vector<DueSound> due;
    due.reserve(count);
    for (size_t i = 0; i < count; ++i) due.push_back(DueSound{sounds[i].file, position});
    playSounds(due);
}

void SEMgr::takeDueSounds(EffectEntry& entry, std::vector<DueSound>& due) {
    size_t count = 0;
    while (count < entry.sounds.size() && entry.sounds[count].start <= entry.elapsed) ++count;
    for (size_t i = 0; i < count; ++i) due.push_back(DueSound{std::move(entry.sounds[i].file), entry.position});
    entry.sounds.erase(entry.sounds.begin(), entry.sounds.begin() + static_cast<ptrdiff_t>(count));
}

void SEMgr::playSounds(const std::vector<DueSound>& due) const {
    if (!soundCallback_) return;
    for (const DueSound& sound : due) soundCallback_(sound.file.c_str(), sound.position);
}

void SEMgr::release(EffectEntry& entry) {
    if (entry.parent && entry.transform) entry.parent->removeChild(entry.transform.get());
    entry.parent.reset();
    entry.target.reset();
    keepForReuse(entry);
}

void SEMgr::Remove(int32_t id) {
    auto it = findEntry(id);
    if (it == effects_.end()) return;
    EffectEntry entry = std::move(*it);
    effects_.erase(it);
    release(entry);
}

void SEMgr::setDuration(int32_t id, float seconds) {
    auto it = findEntry(id);
    if (it != effects_.end()) it->duration = seconds;
}

const SEMgr::EffectEntry* SEMgr::findEffect(int32_t id) const {
    auto it = entryOf(effects_, id);
    return it == effects_.end() ? nullptr : &*it;
}

void SEMgr::clear() {
    std::deque<EffectEntry> all;
    all.swap(effects_);
    for (EffectEntry& entry : all) release(entry);
    // The trees were loaded for the device that goes.
    std::vector<Pooled> pooled;
    pooled.swap(pool_);
    pooled.clear();
    device_.reset();
}

void SEMgr::update(float dt) {
    if (dt > 0.1f) dt = 0.1f;
    // Played after the walk: the callback may add or remove effects.
    std::vector<DueSound> due;
    const size_t count = effects_.size();
    endMarks_.assign(count, 0);
    size_t first = count, last = 0, endCount = 0;
    size_t i = 0;
    for (auto it = effects_.begin(); it != effects_.end(); ++it, ++i) {
        EffectEntry& entry = *it;
        entry.elapsed += dt;
        if (!entry.sounds.empty()) takeDueSounds(entry, due);
        bool over = false;
        if (entry.kind == kTimed) {
            over = entry.duration != 0.0f && entry.elapsed > entry.duration;
        } else if (entry.kind == kHoming) {
            auto* dyna = dynamic_cast<ITransDyna*>(entry.transform.get());
            over = dyna && dyna->hasArrived();
        }
        if (!over) continue;
        endMarks_[i] = 1;
        if (first == count) first = i;
        last = i;
        ++endCount;
    }
    // Taken out after the walk and released after that, in id order, each
    // as Remove does: releasing may run code that adds or removes effects.
    std::vector<EffectEntry> ended;
    if (endCount != 0) {
        ended.reserve(endCount);
        for (size_t k = first; k <= last; ++k)
            if (endMarks_[k] != 0) ended.push_back(std::move(effects_[k]));
        // The entries that stay close up in their order towards the side
        // that moves fewer of them: those before the first ended entry
        // stay where they are when closing up towards the front, those
        // after the last one when closing up towards the back.
        const size_t movedForward = count - first - endCount, movedBackward = last + 1 - endCount;
        if (movedForward <= movedBackward) {
            size_t write = first;
            for (size_t k = first; k < count; ++k) {
                if (endMarks_[k] != 0) continue;
                if (write != k) effects_[write] = std::move(effects_[k]);
                ++write;
            }
            effects_.erase(effects_.begin() + static_cast<ptrdiff_t>(write), effects_.end());
        } else {
            size_t write = last + 1;
            for (size_t k = last + 1; k-- > 0;) {
                if (endMarks_[k] != 0) continue;
                --write;
                if (write != k) effects_[write] = std::move(effects_[k]);
            }
            effects_.erase(effects_.begin(), effects_.begin() + static_cast<ptrdiff_t>(write));
        }
    }
    for (EffectEntry& entry : ended) {
        EffectEntry gone = std::move(entry);
        release(gone);
    }
    playSounds(due);

    // A script may start others while it runs; those wait for the next
    // frame.
    std::vector<lua_State*> threads;
    threads.reserve(scripts_.size());
    for (auto& [thread, state] : scripts_) threads.push_back(thread);
    for (lua_State* thread : threads) {
        auto it = scripts_.find(thread);
        if (it != scripts_.end() && !it->second.update(dt)) eraseScript(thread);
    }
}

SEMgr::ScriptState* SEMgr::findScript(lua_State* thread) {
    auto it = scripts_.find(thread);
    return it == scripts_.end() ? nullptr : &it->second;
}

void SEMgr::eraseScript(lua_State* thread) {
    auto it = scripts_.find(thread);
    if (it == scripts_.end()) return;
    const int ref = it->second.ref;
    scripts_.erase(it);
    if (lua_State* L = kernel::l3Kernel_GetLuaManager()->state()) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

bool SEMgr::ScriptState::update(float dt) {
    if (sleeping == 0) {
        kernel::logInfo("SEMgr::ScriptState::update done!!!!!!!!!\r\n");
        return false;
    }
    elapsed += dt;
    if (elapsed < sleepTime) return true;
    sleeping = 0;
    lua_State* T = thread;
    const bool yielded = kernel::guardedLuaCall("SEMgr::ScriptState::update lua_resume", false, [T](lua_State*) {
        const int status = lua_resume(T, 0);
        if (status == LUA_YIELD) return true;
        if (status != 0) kernel::logLuaCallError(T, "SEMgr::ScriptState::update lua_resume");
        return false;
    });
    if (yielded) return true;
    kernel::logInfo("SEMgr::ScriptState::update done!!!!!!!!!\r\n");
    return false;
}

void SEMgr::AddScript(const char* text) {
    if (!text) return;
    lua_State* thread = nullptr;
    const bool keep = kernel::guardedLuaCall("SEMgr::AddScript", false, [&](lua_State* L) {
        thread = lua_newthread(L);
        ScriptState& state = scripts_[thread];
        state.thread = thread;
        state.ref = luaL_ref(L, LUA_REGISTRYINDEX);
        if (luaL_loadstring(thread, text) != 0) {
            const char* message = lua_tostring(thread, -1);
            kernel::logError("[SEMgr::AddScript]%s.\r\n", message ? message : "");
            lua_pop(thread, 1);
            return false;
        }
        const int status = lua_resume(thread, 0);
        if (status == LUA_YIELD) return true;
        if (status != 0) kernel::logLuaCallError(thread, "SEMgr::AddScript");
        return false;
    });
    if (!keep && thread) eraseScript(thread);
}

int32_t SEMgr::addFromText(const char* text, const vec3& position, float scale, float duration, Group* parent) {
    TiXmlDocument document;
    if (text) kernel::parseXmlText(document, text, std::strlen(text));
    TiXmlElement* element = document.FirstChildElement();
    if (!element) return 0;
    return spawn(element, position, scale, duration, parent, nullptr, 0.0f);
}

int32_t SEMgr::addTransformFromText(const char* text, const mat44& transform, float duration, Group* parent) {
    TiXmlDocument document;
    if (text) kernel::parseXmlText(document, text, std::strlen(text));
    return addTransform(document.FirstChildElement(), &transform, duration, parent);
}

namespace {

// "SESleep"(seconds): pauses the effect script that calls it.
int luaSleep(lua_State* L) {
    const int count = lua_gettop(L);
    if (count != 1) {
        kernel::logError("[SEMgr::Sleep]: parameter number(%d) error! \r\n", count);
        return 0;
    }
    if (lua_type(L, 1) != LUA_TNUMBER) {
        kernel::logError("[[SEMgr::Sleep]: parameter's type error! \r\n");
        return 0;
    }
    SEMgr::ScriptState* state = SEMgr::getInstance()->findScript(L);
    if (!state) return 0;
    state->sleeping = 1;
    state->sleepTime = static_cast<float>(lua_tonumber(L, 1));
    state->elapsed = 0.0f;
    return lua_yield(L, 0);
}

Group* luaGetRoot(SEMgr& manager) { return manager.getRoot(); }

int32_t luaAdd(SEMgr& manager, const char* text, const vec3& position, float scale, float duration, Group* parent) {
    return manager.addFromText(text, position, scale, duration, parent);
}

int32_t luaAddNode(SEMgr& manager, Node* node, const vec3& position, float, float duration, Group* parent) {
    mat44 m;
    m.setIdentity();
    m.m[12] = position.m[0];
    m.m[13] = position.m[1];
    m.m[14] = position.m[2];
    return manager.addNode(node, &m, duration, parent);
}

int32_t luaAddTransform(SEMgr& manager, const char* text, const mat44& transform, float duration, Group* parent) {
    return manager.addTransformFromText(text, transform, duration, parent);
}

void luaRemove(SEMgr& manager, int32_t id) { manager.Remove(id); }

void luaAddScript(const char* text) { SEMgr::getInstance()->AddScript(text); }

}  // namespace

void registerSEMgrLua(lua_State* L) {
    static lua_State* registeredInto = nullptr;
    if (!L || L == registeredInto) return;
    registeredInto = L;
    using luabind::class_;
    using luabind::def;
    luabind::module(L)[(class_<SEMgr>("SEMgr")
                           .def("GetRoot", &luaGetRoot)
                           .def("Add", &luaAdd)
                           .def("AddNode", &luaAddNode)
                           .def("AddTransform", &luaAddTransform)
                           .def("Remove", &luaRemove),
                       def("AddScript", &luaAddScript))];
    luabind::globals(L)["g_SEMgr"] = SEMgr::getInstance();
    lua_register(L, "SESleep", &luaSleep);
}

}  // namespace vexel::engine
