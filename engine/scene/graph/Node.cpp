/*
 * Gives every scene node its shared behaviour: fading, culling, bounds, colour, scripts, events,
 * cloning and collision spaces. Each frame's work comes in two walks: update advances the fade,
 * channels and script and then goes to the children, while cull tests mask, visibility, distance,
 * region and frustum before handing on to cullChildren. The two meet in the fade state, which cull
 * sets and update moves along, so cull has to wake a node that update has found quiet. Bounds are
 * computed on demand: a change marks the ancestors dirty, and getBound recomputes a dirty one.
 */
#include "engine/scene/graph/Node.h"

#include <ode/ode.h>
#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/models/CollideGeom.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/server/KernelApi.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/luahost/LuaThread.h"
#include "kernel/math/LineBox.h"
#include "kernel/objects/ObjectFactory.h"

namespace vexel::engine {

namespace {

// Shared by all nodes and null until set; while it is null, updateNodeColor still computes the
// effective colour but attaches and removes nothing.
RenderCallback* g_nodeColorCallback = nullptr;

float largest(const vec3& v) { return std::fmax(v.m[0], std::fmax(v.m[1], v.m[2])); }

bool allBelow(const vec3& v, float limit) { return v.m[0] < limit && v.m[1] < limit && v.m[2] < limit; }

}  // namespace

RenderCallback* defaultNodeColorCallback() { return g_nodeColorCallback; }
void setDefaultNodeColorCallback(RenderCallback* callback) { g_nodeColorCallback = callback; }

Node::Node() = default;

// Destroying the space leaves the geometries in it alone, because createODESpace turned its
// cleanup off. Destroying the world also destroys the bodies still in it.
Node::~Node() {
    dropScriptThread();
    if (odeSpace_) dSpaceDestroy(odeSpace_);
    if (odeWorld_) dWorldDestroy(odeWorld_);
}

// Gives up the registry reference that keeps the coroutine from being collected. With no Lua state
// there is nothing left to release, so just the two fields are cleared. Calling it again is
// harmless, as the pointer is null by then.
void Node::dropScriptThread() {
    if (!scriptThread_) return;
    lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
    if (L) {
        kernel::resetLuaThread(L, scriptThread_);
        luaL_unref(L, LUA_REGISTRYINDEX, scriptThreadRef_);
    }
    scriptThread_ = nullptr;
    scriptThreadRef_ = LUA_NOREF;
}

// ---------------------------------------------------------------- persistence

bool Node::loadAttribute(TiXmlElement* element) {
    l3Object::load(element);
    if (!element) return true;
    if (const char* text = element->Attribute("refaabb")) {
        // Numbers the text lacks are 0, not whatever was there before.
        float v[6] = {0, 0, 0, 0, 0, 0};
        // A short text fills from the left: "1,2,3" gives the centre (1, 2, 3) and a half extent
        // of 0.
        std::sscanf(text, "%f,%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        refBound_.centre = vec3(v[0], v[1], v[2]);
        refBound_.halfExtent = vec3(v[3], v[4], v[5]);
        // The reference box sets the automatic cull distance as long as the real bound has no size
        // yet.
        updateCullDistance();
    }
    return true;
}

bool Node::writeAttribute(TiXmlElement* element) {
    l3Object::save(element);
    if (!element) return true;
    // What is saved is the current bound, not the reference box that was read. A node not loaded,
    // or one with a half extent of 0.001 or less along x, writes no attribute, so an empty box is
    // not stored.
    if (loaded_ && bound_.halfExtent.m[0] > 0.001f) {
        char text[256];
        std::snprintf(text, sizeof(text), "%f,%f,%f,%f,%f,%f", double(bound_.centre.m[0]), double(bound_.centre.m[1]),
                      double(bound_.centre.m[2]), double(bound_.halfExtent.m[0]), double(bound_.halfExtent.m[1]),
                      double(bound_.halfExtent.m[2]));
        element->SetAttribute("refaabb", text);
    }
    return true;
}

// ---------------------------------------------------------------- callbacks

void Node::addRenderCallback(RenderCallback* callback) {
    if (callback) callbacks_.insert(callback);
}

void Node::removeRenderCallback(RenderCallback* callback) { callbacks_.erase(callback); }

void Node::clearRenderCallbacks() { callbacks_.clear(); }

void Node::removeRenderCallbackByName(const char* name) {
    if (RenderCallback* found = findRenderCallback(name)) callbacks_.erase(found);
}

// Returns the first match and passes over callbacks without a name. The pointer is borrowed from
// the node's collection.
RenderCallback* Node::findRenderCallback(const char* name) const {
    if (!name) return nullptr;
    for (RenderCallback* callback : callbacks_) {
        const char* own = callback->getName();
        if (own && std::strcmp(own, name) == 0) return callback;
    }
    return nullptr;
}

// ---------------------------------------------------------------- colour

void Node::setNodeColor(const vec4& colour) {
    nodeColor_ = colour;
    updateNodeColor();
}

void Node::setNodeColorRGB(float r, float g, float b) { setNodeColor(vec4(r, g, b, nodeColor_.m[3])); }

void Node::setNodeAlpha(float a) { setNodeColor(vec4(nodeColor_.m[0], nodeColor_.m[1], nodeColor_.m[2], a)); }

// Clamps each channel to 0..1 after multiplying alpha by the fade: an alpha of 0.8 at a fade of
// 0.5 gives 0.4. The shared callback is attached as soon as one channel is below 1 and removed
// when all four are back at 1, so a plain opaque white node does not carry it. Run this after any
// change of nodeColor_ or fadeAlpha_, or the effective colour goes stale.
void Node::updateNodeColor() {
    const float in[4] = {nodeColor_.m[0], nodeColor_.m[1], nodeColor_.m[2], nodeColor_.m[3] * fadeAlpha_};
    const bool wasTranslucent = effectiveColor_.m[3] < 1.0f;
    bool tinted = false;
    for (int i = 0; i < 4; ++i) {
        effectiveColor_.m[i] = std::fmin(1.0f, std::fmax(0.0f, in[i]));
        if (effectiveColor_.m[i] < 1.0f) tinted = true;
    }
    // The queue buckets a translucent node's draws apart.
    if ((effectiveColor_.m[3] < 1.0f) != wasTranslucent) cullStateChanged();
    const bool present = findRenderCallback("nodecolor") != nullptr;
    RenderCallback* shared = defaultNodeColorCallback();
    if (!shared) return;
    if (tinted && !present) addRenderCallback(shared);
    if (!tinted && present) removeRenderCallback(shared);
}

// ---------------------------------------------------------------- tree

void Node::setParent(Node* parent) {
    // The parent must be stored before the matrix is asked for, since getWorldMatrix climbs
    // through parent_.
    parent_ = parent;
    flatTabled_ = false;
    getWorldMatrix(worldMatrix_, nullptr);
}

// The flag tells update that the base version ran. An override that does not call this one leaves
// it false, and its node is then not taken for quiet.
void Node::updateChildren(uint32_t, float) { baseUpdateChildrenRan_ = true; }

// Must be called whenever a quiet node gets work again, because a group's update walk passes quiet
// children by. A node already awake returns at once, so the parent is told once per quiet spell.
void Node::wakeUpdate() {
    if (!updateQuiet_) return;
    updateQuiet_ = false;
    if (parent_) parent_->childUpdateWoke();
}

// The fade moves by 0.5 per second, so a full fade takes two seconds and a step of 0.1 s changes
// alpha by 0.05. The script runs before the children are updated, and quietness is judged last so
// that a channel or script added along the way still counts.
void Node::update(uint32_t milliseconds, float seconds) {
    if (fadeState_ == kFadingIn) {
        fadeAlpha_ += seconds * 0.5f;
        if (fadeAlpha_ >= 1.0f) {
            fadeAlpha_ = 1.0f;
            fadeState_ = kShown;
        }
        updateNodeColor();
    } else if (fadeState_ == kFadingOut) {
        fadeAlpha_ -= seconds * 0.5f;
        if (fadeAlpha_ <= 0.0f) {
            fadeAlpha_ = 0.0f;
            fadeState_ = kFadedOut;
        }
        updateNodeColor();
    }
    updateChannels(static_cast<float>(milliseconds) * 0.001f);
    if (scriptDirty_ || scriptThread_) runScript();
    // Cleared right before the call, so that the flag speaks for this update and not an earlier
    // one.
    baseUpdateChildrenRan_ = false;
    updateChildren(milliseconds, seconds);
    // Quiet means that another update would change nothing: the fade is at rest at either end,
    // there are no channels, no script is waiting or suspended, and the children's update was the
    // base one.
    updateQuiet_ = baseUpdateChildrenRan_ && (fadeState_ == kShown || fadeState_ == kFadedOut) && channels_.empty() &&
                   !scriptDirty_ && !scriptThread_;
}

void Node::cullChildren(kernel::l3Object*, RenderQueue*) {}

// The cull walk has already worked out the matrix, so it is kept as the cached world matrix and
// getCachedWorldMatrix need not climb the tree.
void Node::copyCullMatrix(RenderQueue* queue) {
    worldMatrix_ = queue->cullMatrix;
    worldMatrixDirty_ = false;
}

// Compares squared lengths to spare a square root. A cull distance below 0 turns the test off, one
// above 0.0001 is used as it stands, and one between selects the automatic distance. With a
// distance of 50 and a camera translation of (30, 0, 45), 900 + 2025 = 2925 exceeds 2500, so the
// node is too far. Without a camera nothing is too far.
bool Node::isTooFar(kernel::l3Object* view, RenderQueue* queue) {
    if (cullDistance_ < 0.0f) return false;
    Camera* camera = queue->eyeCamera();
    if (!camera) return false;
    const mat44& m = camera->getMatrix();
    const float d2 = m.m[12] * m.m[12] + m.m[13] * m.m[13] + m.m[14] * m.m[14];
    if (cullDistance_ > 0.0001f) return d2 > cullDistance_ * cullDistance_;
    // No automatic distance is known yet, so the node is loaded first and the distance read again
    // afterwards.
    if (autoCullDistance_ < 0.0001f) loaded_ = load(view, nullptr);
    return d2 > autoCullDistance_ * autoCullDistance_;
}

// An overlap test on x and z; height plays no part. The region holds a centre (x, z) followed by
// its half sizes. With a region centred on 0 and reaching 100 along x, a node at 130 with half
// extent 20 begins at 110 and is outside, while one with half extent 30 begins at 100 and still
// counts as inside.
bool Node::isOutsideRegion() {
    const SceneSettings& settings = sceneSettings();
    if (settings.runMode != 1 || !settings.regionEnabled) return false;
    const Box world = getWorldBound(nullptr);
    const float cx = world.centre.m[0], cz = world.centre.m[2];
    const float hx = world.halfExtent.m[0], hz = world.halfExtent.m[2];
    const float rx = settings.region[0], rz = settings.region[1], rhx = settings.region[2], rhz = settings.region[3];
    return rx + rhx < cx - hx || rx - rhx > cx + hx || rz + rhz < cz - hz || rz - rhz > cz + hz;
}

// The order matters. A node refused by the mask keeps its old matrix, while a hidden one still
// takes the new one. A node that is too far goes on being drawn while it fades out and is skipped
// once it has faded fully.
void Node::cull(kernel::l3Object* view, RenderQueue* queue) {
    if (!queue) return;
    if (queue->cullMask != 0 && (queue->cullMask & flags_) == 0) return;
    copyCullMatrix(queue);
    if (show_ == 0) return;
    const bool far = isTooFar(view, queue);
    // A masked walk drops a far node at once and does not start a fade for it.
    if (queue->cullMask != 0 && far) return;
    if (far) {
        if (fadeState_ == kFadedOut) return;
        if (fadeState_ != kFadingOut) wakeUpdate();
        fadeState_ = kFadingOut;
    } else if (fadeState_ == kFadingOut || fadeState_ == kFadedOut) {
        fadeState_ = kFadingIn;
        // A fully faded node may be quiet, and without this call its fade back in would not
        // advance.
        wakeUpdate();
    }
    // Runs on each cull that gets this far, so a load that answers false is tried again next time.
    // It comes before the region and frustum tests, so a node outside the view is loaded too.
    loaded_ = load(view, getLoadPath());
    if (!loaded_) return;
    if (isOutsideRegion()) return;
    if (isCulled(queue)) return;
    cullChildren(view, queue);
}

bool Node::isCulled(RenderQueue* queue) { return frustumClass(queue) == 1; }

// Returns -1 when no test was made, because flag 4 is set or there is no camera; otherwise it
// returns classifyBox's answer, of which isCulled takes 1 as outside. Since -1 is not 1, an
// untested node is drawn. Flag 8 takes the planes from the queue in place of the camera's.
int32_t Node::frustumClass(RenderQueue* queue) {
    if (!queue || (queue->cullFlags & 4)) return -1;
    const Plane* planes = nullptr;
    if (queue->cullFlags & 8) {
        planes = queue->planes;
    } else {
        Camera* camera = queue->cullCamera();
        if (!camera) return -1;
        planes = camera->getFrustum();
    }
    return classifyBox(getBound(), planes);
}

bool Node::load(kernel::l3Object*, const char*) {
    loaded_ = true;
    return true;
}

// The line is tested as given against the node's own bound, so both must be in the same space.
// Hits are appended in visiting order and not sorted by distance.
void Node::pick(PickQuery& query) {
    const Box& box = getBound();
    math::LineSegment line;
    line.start = query.origin;
    line.direction = query.direction;
    line.length = query.length;
    float distance = 0.0f;
    if (math::intersectLineBox(box.centre, box.halfExtent, line, distance)) {
        PickHit hit;
        hit.node.reset(this);
        hit.distance = distance;
        query.hits.push_back(std::move(hit));
    }
}

void Node::fireEvent(const char* name, kernel::l3Object* sender) {
    if (IEventHandler* handler = getEventHandler(name)) handler->fire(sender, this);
}

// ---------------------------------------------------------------- bound

const Box& Node::getBound() {
    if (boundDirty_) {
        // computeBound has to leave boundDirty_ false, or every call would compute the bound
        // again. The cull distance follows from the bound's size and is refreshed with it.
        computeBound();
        updateCullDistance();
    }
    return bound_;
}

Box Node::getLocalBound() { return getBound(); }

Box Node::getWorldBound(Node* relativeTo) {
    mat44 world;
    getWorldMatrix(world, relativeTo);
    return getBound().transformed(world);
}

void Node::getWorldMatrix(mat44& out, Node* relativeTo) {
    // A plain node adds no transform: its world matrix is that of its
    // nearest ancestor that has one, or identity. Walked up in a loop, one
    // step per level: GUI view trees nest plain nodes deeply.
    Node* holder = parent_;
    while (holder && !holder->transformsWorld()) holder = holder->parent_;
    if (holder) {
        holder->getWorldMatrix(out, relativeTo);
    } else {
        out.setIdentity();
    }
}

// The search starts at the parent, so the node's own content file is not compared.
bool Node::isInsideContentFile(const std::string& file) const {
    for (const Node* p = parent_; p; p = p->parent_) {
        const std::string* held = p->contentFile();
        if (held && *held == file) return true;
    }
    return false;
}

const mat44& Node::getCachedWorldMatrix() {
    // A leaf queued from its group's cull table is not visited, so copyCullMatrix does not refresh
    // its matrix. While flatTabled_ is set the matrix is therefore computed at each call, whatever
    // the dirty flag says.
    if (worldMatrixDirty_ || flatTabled_) {
        getWorldMatrix(worldMatrix_, nullptr);
        worldMatrixDirty_ = false;
    }
    return worldMatrix_;
}

// The argument becomes this node's own dirty flag: true asks for a recompute, false says the bound
// was just set. The ancestors are marked dirty either way, up to the root.
void Node::invalidateBound(bool own) {
    boundDirty_ = own;
    for (Node* p = parent_; p; p = p->parent_) p->boundDirty_ = true;
}

void Node::computeBound() {
    bound_ = refBound_;
    // This marks the parent dirty even when the parent is itself computing its bound from its
    // children. An override that reads child bounds must therefore clear its own flag after
    // reading them.
    invalidateBound(false);
}

// The largest half extent times the scene's factor: (2, 5, 1) with a factor of 40 gives 200. The
// reference box stands in when the bound is practically empty. An unchanged distance returns
// early, so the cull table is not remade for nothing.
void Node::updateCullDistance() {
    vec3 h = bound_.halfExtent;
    if (allBelow(h, 0.0001f)) h = refBound_.halfExtent;
    const float distance = largest(h) * sceneSettings().cullDistanceFactor;
    if (distance == autoCullDistance_) return;
    autoCullDistance_ = distance;
    cullStateChanged();
}

// Moving the centre leaves the size alone, so the cull distance needs no update here. The bound
// set this way holds until something marks it dirty.
void Node::setBoundCentre(const vec3& centre) {
    bound_.centre = centre;
    invalidateBound(false);
}

// Takes full widths and stores halves: (4, 2, 6) becomes (2, 1, 3).
void Node::setBoundWidth(const vec3& width) {
    bound_.halfExtent = width.scaled3(0.5f);
    invalidateBound(false);
    updateCullDistance();
}

// Adds a term that grows with the squared distance from the eye to the priority. The scaling and
// shift amount to dividing by 16 and rounding down: at a distance of 20, 400 * 4096 = 1638400,
// shifted by 16 gives 25. With neither a bound nor a reference box of any width, the priority
// alone is the key.
void Node::updateSortKey() {
    Box box = getBound();
    if (box.halfExtent.m[0] < 0.001f) box = refBound_;
    if (box.halfExtent.m[0] < 0.001f) {
        sortKey_ = priority_;
        return;
    }
    mat44 world;
    getWorldMatrix(world, nullptr);
    const Box placed = box.transformed(world);
    const vec3 d = placed.centre.sub3(sceneSettings().eye);
    const float d2 = d.dot3(d);
    sortKey_ = priority_ + (static_cast<int32_t>(d2 * 4096.0f) >> 16);
}

// ---------------------------------------------------------------- channels, events

void Node::updateChannels(float seconds) {
    for (auto& channel : channels_)
        if (channel) applyChannel(channel->getChannelName(), channel.get(), seconds);
}

void Node::applyChannel(const char*, IChannel*, float) {}

// Names are not checked for duplicates: a second call adds a second channel, and removeChannel
// takes out the first match only. The node is woken because a quiet one would not have its
// channels applied.
utils::AutoRef<IChannel> Node::addChannel(const char* name) {
    if (!name) return nullptr;
    utils::AutoRef<IChannel> channel(kernel::l3Kernel_CreateObject("Channel"));
    if (!channel) return nullptr;
    channel->reset();
    channel->setChannelName(name);
    channels_.push_back(channel);
    wakeUpdate();
    return channel;
}

void Node::removeChannel(const char* name) {
    if (!name) return;
    for (auto it = channels_.begin(); it != channels_.end(); ++it) {
        const char* own = (*it) ? (*it)->getChannelName() : nullptr;
        if (own && std::strcmp(own, name) == 0) {
            channels_.erase(it);
            // Erasing ends the use of the iterator, so the loop must stop here.
            return;
        }
    }
}

utils::AutoRef<IEventHandler> Node::addEventHandler(const char* name, const char* script) {
    if (!name) return nullptr;
    utils::AutoRef<IEventHandler> handler(kernel::l3Kernel_CreateObject("EventHandler"));
    if (!handler) {
        kernel::logError("[Node::addEventHandler] create EventHandler failed.\r\n");
        return nullptr;
    }
    handler->setScript(script ? script : "");
    if (handler->isAssigned()) handler->setEnabled(true);
    // A handler already held under this name is replaced. One without an assigned script is stored
    // too, but not enabled here.
    eventHandlers_[name] = handler;
    return handler;
}

IEventHandler* Node::getEventHandler(const char* name) const {
    if (!name) return nullptr;
    auto it = eventHandlers_.find(name);
    return it == eventHandlers_.end() ? nullptr : it->second.get();
}

void Node::removeEventHandler(const char* name) {
    if (name) eventHandlers_.erase(name);
}

// Replaces the whole set; if a name occurs twice in the list, the later script stays.
void Node::setEventHandlers(const std::vector<std::pair<std::string, std::string>>& handlers) {
    eventHandlers_.clear();
    for (const auto& [name, script] : handlers) addEventHandler(name.c_str(), script.c_str());
}

std::vector<std::string> Node::getEventHandlerNames() const {
    std::vector<std::string> names;
    for (const auto& entry : eventHandlers_) names.push_back(entry.first);
    return names;
}

// ---------------------------------------------------------------- script

void Node::setScript(const std::string& text) {
    // Setting the same text again does not restart a running script. New text is compiled at the
    // next update, not here.
    if (text == script_) return;
    script_ = text;
    scriptDirty_ = true;
    wakeUpdate();
}

// Works in two steps: changed text is compiled into the node's own coroutine, then the coroutine
// is resumed once. A script that yields goes on at the next update, and one that ends or fails has
// its coroutine dropped.
void Node::runScript() {
    if (scriptDirty_) {
        scriptDirty_ = false;
        kernel::guardedLuaCall("Node::updateScript", [&](lua_State* L) {
            if (scriptThread_) {
                kernel::resetLuaThread(L, scriptThread_);
            } else {
                scriptThread_ = lua_newthread(L);
                // lua_newthread leaves the thread on the stack of L; luaL_ref pops it and anchors
                // it in the registry, without which the collector could free it between updates.
                scriptThreadRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
            }
            if (luaL_loadbuffer(scriptThread_, script_.data(), script_.size(), "script") != 0) {
                const char* message = lua_tostring(scriptThread_, -1);
                kernel::logError("[Nscript::load]%s.\r\n", message ? message : "");
                lua_settop(scriptThread_, 0);
            }
            luabind::globals(L)["node"] = this;
        });
    }
    if (!scriptThread_) return;
    // A thread whose chunk did not compile has nothing to resume.
    if (lua_status(scriptThread_) != LUA_YIELD && lua_gettop(scriptThread_) == 0) {
        dropScriptThread();
        return;
    }
    bool yielded = false;
    kernel::guardedLuaCall("Node::updateScript, resume", [&](lua_State*) {
        const int status = lua_resume(scriptThread_, 0);
        if (status == LUA_YIELD) {
            yielded = true;
        } else if (status != 0) {
            kernel::logLuaCallError(scriptThread_, "Node::updateScript, resume");
        }
    });
    // The flag stays false on a normal end, on an error and if the guarded call breaks off, so all
    // three release the coroutine.
    if (!yielded) dropScriptThread();
}

// ---------------------------------------------------------------- clone

utils::AutoRef<Node> Node::clone(kernel::l3Object* view) {
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    const char* className = getClassName();
    if (!factory || !className) return nullptr;
    utils::AutoRef<Node> copy(factory->createObject(className, nullptr));
    if (!copy) return nullptr;
    const uint32_t count = factory->getAttributeCount(className);
    for (uint32_t i = 0; i < count; ++i) {
        kernel::AttribAccessorBase* accessor = factory->getAttribute(className, i);
        if (!accessor || !accessor->isPersistent() || accessor->getName() == "ObjectName") continue;
        kernel::Value value;
        value.setType(accessor->getType());
        // The getter delivers its result through the expression stack, so the value's own storage
        // is pushed first to receive it. Each push needs its matching pop before the next
        // attribute.
        kernel::expStackPush(value.stackAddress());
        accessor->get(this);
        kernel::expStackPop(1);
        kernel::l3Kernel_SetAttribute(copy.get(), accessor, value);
    }
    copy->load(view, nullptr);
    return copy;
}

// ---------------------------------------------------------------- collision

dxWorld* Node::getODEWorld() {
    if (odeWorld_) return odeWorld_;
    return parent_ ? parent_->getODEWorld() : nullptr;
}

void Node::createODEWorld() {
    if (odeWorld_) {
        kernel::logError("[Node::createODEWorld]already created.\r\n");
        return;
    }
    initCollisionLibrary();
    odeWorld_ = dWorldCreate();
}

dxSpace* Node::getODESpace() {
    if (odeSpace_) return odeSpace_;
    return parent_ ? parent_->getODESpace() : nullptr;
}

void Node::createODESpace() {
    if (odeSpace_) {
        kernel::logError("[Node::createODESpace]already created.\r\n");
        return;
    }
    initCollisionLibrary();
    const dVector3 centre = {0, 0, 0, 0};
    const dVector3 extents = {500, 500, 500, 0};
    // With a depth of 0 the quadtree consists of its root block alone.
    odeSpace_ = dQuadTreeSpaceCreate(nullptr, centre, extents, 0);
    // The geometries in the space belong to the nodes below (their
    // CollideGeom holders); destroying the space only takes them out, or a
    // node outliving this one would destroy its geometry a second time.
    dSpaceSetCleanup(odeSpace_, 0);
}

void Node::updateODEGeom() { markCollisionFree(); }

// ---------------------------------------------------------------- script interface

Node::Node_ScriptInterface::Node_ScriptInterface()
    : ClassScriptInterface(kernel::l3Object_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    // Each entry ties a name to a setter, a getter and a default, and clone copies nodes through
    // these same pairs. A setter with side effects, such as setNodeColor or setScript, therefore
    // has them during a copy too.
    addAttribute(new PersistentAttribAccessor<Node, const vec4&>("NodeColor", &Node::setNodeColor,
                                                                 &Node::getNodeColor, vec4(1, 1, 1, 1), "color"));
    addAttribute(new PersistentAttribAccessor<Node, int32_t>("Reflection", &Node::setReflection,
                                                             &Node::getReflection, int32_t(0)));
    addAttribute(new PersistentAttribAccessor<Node, int32_t>("Refraction", &Node::setRefraction,
                                                             &Node::getRefraction, int32_t(0)));
    addAttribute(new PersistentAttribAccessor<Node, int32_t>("CastShadow", &Node::setCastShadow,
                                                             &Node::getCastShadow, int32_t(0)));
    addAttribute(new PersistentAttribAccessor<Node, int32_t>("Show", &Node::setShow, &Node::getShow, int32_t(1)));
    addAttribute(new PersistentAttribAccessor<Node, float>("UpdateSpeed", &Node::setUpdateSpeed,
                                                           &Node::getUpdateSpeed, 1.0f));
    addAttribute(new PersistentAttribAccessor<Node, float>("ForSky", &Node::setForSky, &Node::getForSky, 0.0f));
    // In isTooFar, 0 means the automatic distance and a negative value no distance limit.
    addAttribute(new PersistentAttribAccessor<Node, float>("CullDistance", &Node::setCullDistanceAttribute,
                                                           &Node::getCullDistance, 0.0f));
    addAttribute(new PersistentAttribAccessor<Node, int32_t>("Priority", &Node::setPriority, &Node::getPriority,
                                                             int32_t(0)));
    addAttribute(new PersistentAttribAccessor<Node, const std::string&>("Desc", &Node::setDesc, &Node::getDesc,
                                                                        std::string()));
    addAttribute(new PersistentAttribAccessor<Node, const std::string&>("script", &Node::setScript,
                                                                        &Node::getScript, std::string(),
                                                                        "multiline"));
}

Node::Node_ScriptInterface* Node::Node_ScriptInterface::instance() {
    // Built on the first call; its constructor asks for the base interface, so that one exists
    // first.
    static Node_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
