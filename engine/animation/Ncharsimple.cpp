/*
 * Shows one numbered set of meshes and skins at a time on a skeletal character. setFile and
 * setCurShow only record a wish; cullChildren sees that it differs from what is applied and calls
 * load, which takes the core from the cache, builds the model once the core has loaded and then
 * swaps the show. The pair requestedShow_ and appliedShow_ drives this: while they differ, the
 * next cull tries again. Cores are shared through a process-wide cache that has to be emptied by
 * clearCoreCache before the kernel goes.
 */
#include "engine/animation/Ncharsimple.h"

#include <map>

#include "engine/animation/CoreCharacter.h"
#include "engine/scene/files/EngineClasses.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

namespace {

// Never destroyed: resources must not outlive the kernel, so the cache is
// emptied by clearCoreCache, not by the process's static tear-down.
std::map<std::string, utils::AutoRef<CoreCharacterSimple>>& coreCache() {
    static auto* cache = new std::map<std::string, utils::AutoRef<CoreCharacterSimple>>();
    return *cache;
}

}  // namespace

Ncharsimple::Ncharsimple() {
    optimisedMeshes_ = false;
    resizeSkinSlots(1);
}

Ncharsimple::~Ncharsimple() = default;

utils::AutoRef<CoreCharacterSimple> Ncharsimple::cachedCore(const std::string& file) {
    return cachedCoreResource(coreCache(), "CoreCharacterSimple", file);
}

void Ncharsimple::clearCoreCache() { coreCache().clear(); }

void Ncharsimple::setFile(const std::string& path) {
    if (path == file_) return;
    file_ = path;
    fileChanged_ = true;
}

void Ncharsimple::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (fileChanged_ || requestedShow_ != appliedShow_) load(view, nullptr);
    Character::cullChildren(view, queue);
}

// Can be called repeatedly while the resource is still loading: it returns false until
// ensureLoaded succeeds and picks up from the flags on the next call.
bool Ncharsimple::load(kernel::l3Object* view, const char* loadPath) {
    if (fileChanged_ && !file_.empty()) {
        fileChanged_ = false;
        created_ = false;
        // A new file starts over: its model shows nothing yet.
        appliedShow_ = -1;
        simpleCore_ = cachedCore(file_);
    }
    if (!simpleCore_ || !simpleCore_->ensureLoaded()) return false;
    if (!created_) {
        // Set before the attempt, so create is tried once per file and not on each frame.
        created_ = true;
        if (!create(simpleCore_.get())) return false;
        playCycleList();
        rebuildBoneBinds(view);
    }
    if (requestedShow_ != appliedShow_) applyShow(view);
    return Character::load(view, loadPath);
}

void Ncharsimple::applyShow(kernel::l3Object* view) {
    // Looked up before appliedShow_ is overwritten, as the old number is the only record of which
    // meshes to detach.
    const ShowInfo* previous = simpleCore_->getShow(appliedShow_);
    const ShowInfo* next = simpleCore_->getShow(requestedShow_);
    appliedShow_ = requestedShow_;
    if (next == nullptr) {
        kernel::logError("Can't find show %d in %s\r\n", requestedShow_, file_.c_str());
        // A missing show falls back to show 0. With 7 requested and absent, both numbers become 0,
        // so the swap is not repeated and the error not logged again on the next frame. If show 0
        // is missing too, the old meshes are still detached and nothing replaces them.
        if (requestedShow_ != 0) {
            next = simpleCore_->getShow(0);
            requestedShow_ = appliedShow_ = 0;
        }
    }
    if (previous != nullptr)
        for (const std::string& mesh : previous->meshFiles) detachMesh(mesh.c_str());
    if (next == nullptr) return;
    // Slots are sized first because the loop below addresses them by position: skin i of the show
    // goes into slot i.
    resizeSkinSlots(next->skins.size());
    for (const std::string& mesh : next->meshFiles) attachMesh(view, mesh.c_str());
    for (size_t i = 0; i < next->skins.size(); ++i) setSkinSlot(view, next->skins[i], static_cast<int32_t>(i));
}

// The type check matters because the base class takes any CoreCharacter, whereas findAction here
// needs the show and action records of the simple kind.
bool Ncharsimple::create(CoreCharacter* core) {
    if (core == nullptr) {
        kernel::logInfo("imError[Ncharsimple::create]: Invalid params.\r\n");
        return false;
    }
    if (dynamic_cast<CoreCharacterSimple*>(core) == nullptr) {
        kernel::logInfo("imError[Ncharsimple::create]: We need CoreCharacterSimple object.\r\n");
        return false;
    }
    return Character::create(core);
}

ICharacter::ActionHandle Ncharsimple::findAction(int32_t id) {
    auto* core = dynamic_cast<CoreCharacterSimple*>(getCore());
    return core != nullptr ? core->getAction(id) : nullptr;
}

Ncharsimple::Ncharsimple_ScriptInterface::Ncharsimple_ScriptInterface()
    : ClassScriptInterface(Character::Character_ScriptInterface::instance()) {
    addAttribute(new kernel::PersistentAttribAccessor<Ncharsimple, const std::string&>(
        "file", &Ncharsimple::setFile, &Ncharsimple::getFile, std::string(), "file."));
    addAttribute(new kernel::PersistentAttribAccessor<Ncharsimple, int32_t>(
        "curshow", &Ncharsimple::setCurShow, &Ncharsimple::getCurShow, 0, "show."));
}

Ncharsimple::Ncharsimple_ScriptInterface* Ncharsimple::Ncharsimple_ScriptInterface::instance() {
    static Ncharsimple_ScriptInterface instance;
    return &instance;
}

namespace {
Ncharsimple* autorefToNcharsimple(const kernel::ObjectRef& object) { return dynamic_cast<Ncharsimple*>(object.get()); }
}  // namespace

// Remembers the last state registered, so a repeated call for it does nothing. Character goes
// first because luabind needs a base class registered before the class that derives from it.
void Ncharsimple::registerLua(lua_State* L) {
    static lua_State* registeredInto = nullptr;
    if (L == nullptr || L == registeredInto) return;
    registeredInto = L;
    Character::registerLua(L);
    luabind::module(L)[(luabind::class_<Ncharsimple, Character>("VXNcharsimple"),
                        luabind::def("AutorefObject2Ncharsimple", &autorefToNcharsimple))];
}

void fillCharacterNodeEngineClasses() {
    setEngineClass<Ncharsimple>("Ncharsimple", Ncharsimple::Ncharsimple_ScriptInterface::instance());
}

namespace {
const EngineClassFillAtLoad g_fillAtLoad(&fillCharacterNodeEngineClasses);
}  // namespace

}  // namespace vexel::engine
