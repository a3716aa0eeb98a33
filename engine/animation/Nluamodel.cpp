/*
 * Drives a scene group from a Lua script. Each cull calls load, which opens a changed file and
 * runs the text once it is complete; runScript then gathers the functions left in the model table
 * into functions_. From there callScript forwards creation, updates, animation operations and
 * destruction, with the model table as first argument. The tail binds the class to Lua and fills
 * its engine class rows.
 */
#include "engine/animation/Nluamodel.h"

#include <cstdint>

#include "engine/animation/Nkeyframe.h"
#include "engine/animation/CoreCharacter.h"
#include "engine/scene/files/EngineClasses.h"
#include "kernel/server/KernelApi.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "vfs/FileStream.h"
#include "vfs/StreamApi.h"

extern "C" {
#include <lauxlib.h>
}

namespace vexel::engine {

// The order must match the Function enum: one index picks both a name here and a slot in
// functions_.
const char* const Nluamodel::kFunctionNames[kFunctionCount] = {
    "create", "destroy", "update", "doCycle", "clearCycle", "clearAllCycle", "doAction", "removeAction",
    "removeAllAction"};

namespace {

// Handles reach scripts as integers they must not interpret; a pointer fits
// a lua_Integer whole, never an int.
lua_Integer handleToLua(ICharacter::ActionHandle handle) {
    return static_cast<lua_Integer>(reinterpret_cast<intptr_t>(handle));
}

}  // namespace

Nluamodel::Nluamodel() = default;

// destroy runs while the model table and function slots are still held. Dropping the Lua
// references here leaves the member destructors nothing to release.
Nluamodel::~Nluamodel() {
    // "destroy" failures are reported under the name the script authors know.
    callScript(kDestroy, "Nluamodel::initialize");
    closeStream();
    kernel::guardedLuaCall("Nluamodel::initialize", [&](lua_State*) {
        model_ = luabind::object();
        for (luabind::object& function : functions_) function = luabind::object();
    });
}

template <class... A>
void Nluamodel::callScript(Function function, const char* operation, A... args) {
    // An unfilled slot makes the call a silent no-op, as before the first script has run. Validity
    // is tested first because a default-built object has no Lua state for type() to query.
    if (!functions_[function].is_valid() || luabind::type(functions_[function]) != LUA_TFUNCTION) return;
    // Copies: the script may replace its functions or reload while it runs.
    const luabind::object fn = functions_[function];
    const luabind::object model = model_;
    kernel::guardedLuaCall(operation, [&](lua_State*) { luabind::call_function<void>(fn, model, args...); });
}

bool Nluamodel::hasFunction(int index) const {
    return index >= 0 && index < kFunctionCount && functions_[index].is_valid() &&
           luabind::type(functions_[index]) == LUA_TFUNCTION;
}

void Nluamodel::setFile(const std::string& path) {
    // Setting the current path again does not reload the script. A new path only raises the flag;
    // the next load opens the file.
    if (path == file_) return;
    file_ = path;
    fileChanged_ = true;
}

void Nluamodel::closeStream() {
    if (stream_ == nullptr) return;
    kernel::l3Kernel_CloseStream(stream_);
    stream_ = nullptr;
}

// Clearing the flag first means each change opens its file once, and closing the old stream drops
// a script still being read. Closing after runScript keeps a finished script from running again on
// the next cull.
bool Nluamodel::load(kernel::l3Object*, const char*) {
    if (fileChanged_) {
        fileChanged_ = false;
        closeStream();
        stream_ = kernel::l3Kernel_OpenStream(file_.c_str(), 1, true, 0);
    }
    if (stream_ != nullptr && stream_->getState() == kernel::FileStream::kLoaded) {
        runScript();
        closeStream();
    }
    return true;
}

void Nluamodel::runScript() {
    kernel::guardedLuaCall("Nluamodel::load", [&](lua_State* L) {
        if (!model_.is_valid() || luabind::type(model_) != LUA_TTABLE) {
            model_ = luabind::newtable(L);
            model_["_model"] = this;
        } else {
            // A reload runs in the same table, which keeps the script's own
            // state; the functions are only those the new script defines.
            for (const char* name : kFunctionNames) model_[name] = luabind::object();
        }
        // Nodes of this class share the one global, so it means this node's table only until
        // another runs its script. Functions called later get their own table as first argument.
        luabind::globals(L)["model"] = model_;
        const char* text = stream_->GetBuffer();
        const size_t size = stream_->GetSize();
        // The chunk runs only if it compiled; a failure of either step leaves one message on the
        // stack, hence the single pop. A null buffer is compiled as an empty chunk.
        if (luaL_loadbuffer(L, text != nullptr ? text : "", text != nullptr ? size : 0, file_.c_str()) != 0 ||
            lua_pcall(L, 0, 0, 0) != 0) {
            kernel::logLuaCallError(L, "Nluamodel::load");
            lua_pop(L, 1);
        }
        // This also runs after a script error: a script that sets create and then fails still has
        // create called below. A function replaced in the table later is not picked up until the
        // next run.
        for (int i = 0; i < kFunctionCount; ++i) {
            functions_[i] = luabind::object();
            luabind::object field = model_[kFunctionNames[i]];
            if (luabind::type(field) == LUA_TFUNCTION) {
                functions_[i] = field;
            } else {
                kernel::logInfo("[Nluamodel::load(%s)]luamodel.%s function not inited.\r\n", file_.c_str(),
                                kFunctionNames[i]);
            }
        }
    });
    callScript(kCreate, "Nluamodel::load");
}

void Nluamodel::updateChildren(uint32_t milliseconds, float seconds) {
    // The script runs before the children, so what it changes on a child is seen by that child's
    // update in the same frame.
    ICharacter::update(seconds);
    callScript(kUpdate, "Nluamodel::imDoCycle", static_cast<lua_Number>(seconds));
    Group::updateChildren(milliseconds, seconds);
}

void Nluamodel::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    load(view, nullptr);
    Group::cullChildren(view, queue);
}

ICharacter::ActionHandle Nluamodel::findAction(int32_t id) {
    // The first ICharacter child decides alone: if it answers null, later children are not asked.
    for (const auto& child : children_) {
        if (auto* character = dynamic_cast<ICharacter*>(child.get())) return character->findAction(id);
    }
    return nullptr;
}

bool Nluamodel::imDoCycle(ActionHandle handle, float weight, float delay) {
    // A handle with weight 1 and delay 0.25 reaches the script as (model, integer, 1, 0.25).
    callScript(kDoCycle, "Nluamodel::imDoCycle", handleToLua(handle), static_cast<lua_Number>(weight),
               static_cast<lua_Number>(delay));
    return true;
}

bool Nluamodel::imClearCycle(ActionHandle handle, float delay) {
    callScript(kClearCycle, "Nluamodel::imClearCycle", handleToLua(handle), static_cast<lua_Number>(delay));
    return true;
}

bool Nluamodel::imClearAllCycle(float delay) {
    callScript(kClearAllCycle, "Nluamodel::imClearAllCycle", static_cast<lua_Number>(delay));
    return true;
}

bool Nluamodel::imDoAction(ActionHandle handle, float fadeIn, float fadeOut, bool lock) {
    callScript(kDoAction, "Nluamodel::imDoAction", handleToLua(handle), static_cast<lua_Number>(fadeIn),
               static_cast<lua_Number>(fadeOut), lock);
    return true;
}

bool Nluamodel::imRemoveAction(ActionHandle handle) {
    callScript(kRemoveAction, "Nluamodel::imRemoveAction", handleToLua(handle));
    return true;
}

bool Nluamodel::imRemoveAllAction() {
    callScript(kRemoveAllAction, "Nluamodel::imRemoveAllAction");
    return true;
}

Nluamodel::Nluamodel_ScriptInterface::Nluamodel_ScriptInterface()
    : ClassScriptInterface(Group::Group_ScriptInterface::instance()) {
    addAttribute(new kernel::PersistentAttribAccessor<Nluamodel, const std::string&>(
        "file", &Nluamodel::setFile, &Nluamodel::getFile, std::string()));
    ICharacter::addAttributes(*this);
}

Nluamodel::Nluamodel_ScriptInterface* Nluamodel::Nluamodel_ScriptInterface::instance() {
    static Nluamodel_ScriptInterface instance;
    return &instance;
}

namespace {

Nluamodel* autorefToNluamodel(const kernel::ObjectRef& object) { return dynamic_cast<Nluamodel*>(object.get()); }

}  // namespace

void Nluamodel::registerLua(lua_State* L) {
    static lua_State* registeredInto = nullptr;
    if (L == nullptr || L == registeredInto) return;
    registeredInto = L;
    ICharacter::registerLua(L);
    luabind::module(L)[(luabind::class_<Nluamodel, Group>("Nluamodel"),
                        luabind::def("AutorefObject2Nluamodel", &autorefToNluamodel))];
}

void fillCharacterEngineClasses() {
    setEngineClass<Nluamodel>("Nluamodel", Nluamodel::Nluamodel_ScriptInterface::instance());
    setEngineClass<Nkeyframe>("Nkeyframe", Nkeyframe::Nkeyframe_ScriptInterface::instance());
    setEngineClass<CharacterKey>("CharacterKey", CharacterKey::CharacterKey_ScriptInterface::instance());
    fillCoreCharacterEngineClasses();
}

namespace {
// A namespace-scope object, so its constructor receives the fill function during static
// initialisation, without a call from start-up code.
const EngineClassFillAtLoad g_fillAtLoad(&fillCharacterEngineClasses);
}  // namespace

}  // namespace vexel::engine
