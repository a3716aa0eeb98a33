/*
 * Builds materials by running Lua chunks and picks the technique each one draws with. A chunk
 * reaches its material through the load table that is bound just before it runs, and fills it with
 * techniques and passes. A script file takes two steps: loadFromFile opens a stream, and repeated
 * loadAsync calls wait for it, run the script once, then prepare the passes of the active
 * technique. That technique comes from the type's slot in Skin2Config, whose string pool gives
 * equal names one address, so maps and comparisons here work on pointers.
 */
#include "engine/scene/skins/Skin2.h"

#include <cstring>
#include <string>

#include "engine/scene/graph/Node.h"
#include "kernel/server/KernelApi.h"
#include "kernel/luahost/LoadTable.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Time.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"
#include "vfs/FileStream.h"
#include "vfs/StreamApi.h"

namespace vexel::engine {

namespace {

// Runs a chunk with the Lua error caught and logged under the caller's name.
void runChunk(const char* text, const char* caller) {
    lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
    if (L == nullptr) return;
    const int top = lua_gettop(L);
    if (luaL_loadbuffer(L, text, std::strlen(text), text) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        // The message belongs to the Lua stack, so it is logged before lua_settop drops it.
        const char* message = lua_tostring(L, -1);
        kernel::logInfo("[LUA]error occurred when call %s. bug: %s !\r\n", caller, message ? message : "");
    }
    lua_settop(L, top);
}

// Binds "vexel_load".skin2 (and, when given, "vexel_load".node).
void bindLoadTable(Skin2* skin, Node* node) {
    kernel::guardedLuaCall("Skin2::bindLoadTable", [&](lua_State*) {
        luabind::object table = PrepareLoad();
        if (luabind::type(table) != LUA_TTABLE) return;
        // A null node leaves the table's existing node entry as it was.
        if (node != nullptr) table["node"] = node;
        table["skin2"] = skin;
    });
}

}  // namespace

void bindSkinLoadTable(Skin2* skin) { bindLoadTable(skin, nullptr); }

// ---- Technique2 ----

Technique2::Technique2(const Technique2& other) : luabind::tracked() { *this = other; }

Technique2& Technique2::operator=(const Technique2& other) {
    // Without this check, clearing the passes below would destroy the source of the copy.
    if (this == &other) return *this;
    name = other.name;
    owner = other.owner;
    textureMode = other.textureMode;
    passes.clear();
    for (const auto& pass : other.passes) {
        passes.push_back(std::make_unique<Pass2>(*pass));
        // Passes are deep copies and must point at their new technique, while the technique's own
        // owner stays the same Skin2 as in the source.
        passes.back()->owner = this;
    }
    return *this;
}

Pass2* Technique2::addPass() {
    passes.push_back(std::make_unique<Pass2>());
    Pass2* pass = passes.back().get();
    pass->owner = this;
    // A new pass takes the current mode here because a later setTextureMode with that same mode
    // returns early and would not reach it.
    pass->setTextureMode(textureMode);
    return pass;
}

Pass2* Technique2::getPass(int32_t index) {
    return index >= 0 && index < getPassCount() ? passes[static_cast<size_t>(index)].get() : nullptr;
}

void Technique2::removePass(int32_t index) {
    // Erasing destroys the Pass2, so pointers to it dangle, and later passes move down: after
    // removing 0 of three, the former pass 1 is pass 0.
    if (index >= 0 && index < getPassCount()) passes.erase(passes.begin() + index);
}

void Technique2::setTextureMode(int32_t mode) {
    if (mode == textureMode) return;
    textureMode = mode;
    for (auto& pass : passes) pass->setTextureMode(mode);
}

// ---- Skin2 ----

Skin2::~Skin2() {
    if (scriptStream != nullptr) kernel::l3Kernel_CloseStream(scriptStream);
}

bool Skin2::CreateSkin2(utils::AutoRef<Skin2>& ref, const char* text, int32_t type, Node* node,
                        const char* directory) {
    if (!ref) ref = utils::AutoRef<Skin2>(kernel::l3Kernel_CreateObject("Skin2"));
    if (!ref) return true;
    ref->_nType = type;
    if (directory != nullptr) ref->baseDirectory = directory;
    if (text != nullptr) {
        const bool pushed = directory != nullptr;
        if (pushed) {
            // Relative paths used by the chunk resolve against the given directory. runChunk
            // catches Lua errors, so the matching pop is still reached when the script fails.
            kernel::l3Kernel_PushDir();
            kernel::l3Kernel_SetCurrentDirectory(directory);
        }
        bindLoadTable(ref.get(), node);
        runChunk(text, "Skin2::CreateSkin2");
        if (pushed) kernel::l3Kernel_PopDir();
    }
    return true;
}

void Skin2::load(const char* text) {
    if (text == nullptr || *text == '\0') return;
    bindLoadTable(this, nullptr);
    runChunk(text, "Skin2::load");
}

void Skin2::loadFromFile(const char* path) {
    if (runningFileScript_) {
        kernel::logError("[Skin2::loadFromFile]%s: the skin is still loading its script; refused.\r\n",
                         path ? path : "");
        return;
    }
    // A new request replaces a pending one, whose script then never runs.
    if (scriptStream != nullptr) kernel::l3Kernel_CloseStream(scriptStream);
    scriptStream = kernel::l3Kernel_OpenStream(path, 1, true, 0);
    if (scriptStream == nullptr) kernel::logError("[Skin2::loadFromFile]open %s failed.\r\n", path ? path : "");
}

// Meant to be called repeatedly until it returns true. A failed stream is closed and gives false
// once; later calls go on with whatever techniques the material already has.
bool Skin2::loadAsync(Node* node) {
    if (scriptStream != nullptr) {
        const int32_t state = scriptStream->getState();
        if (state == kernel::FileStream::kFailed) {
            kernel::l3Kernel_CloseStream(scriptStream);
            scriptStream = nullptr;
            return false;
        }
        if (state != kernel::FileStream::kLoaded) return false;
        kernel::FileStream* stream = scriptStream;
        // Detached before the script runs, so a nested loadAsync finds no pending stream and can't
        // run the same script again.
        scriptStream = nullptr;
        const uint64_t start = ::l3Kernel_GetTimeMs();
        runningFileScript_ = true;
        // load needs terminated text, so the buffer is copied by its size; the stream stays open
        // until the script has run.
        load(std::string(stream->GetBuffer(), stream->GetSize()).c_str());
        runningFileScript_ = false;
        const uint64_t spent = ::l3Kernel_GetTimeMs() - start;
        if (spent > 4) kernel::logInfo("load skin2 %d \r\n", static_cast<int32_t>(spent));
        kernel::l3Kernel_CloseStream(stream);
    }
    Technique2* technique = getActiveTechnique();
    if (technique == nullptr) return false;
    // Stops at the first pass that isn't ready, so later passes aren't prepared until a later call
    // gets past it. A technique without passes counts as ready.
    for (auto& pass : technique->passes)
        if (!pass->prepare(node, baseDirectory.c_str())) return false;
    return true;
}

void Skin2::chooseTechnique(const char* name) {
    if (name != nullptr) {
        for (auto& [key, technique] : techniques) {
            // Compares the text, since the caller's name need not be an interned pointer. An
            // unknown name falls through to the choice by type.
            if (std::strcmp(key, name) == 0) {
                activeTechnique = &technique;
                return;
            }
        }
    }
    const char* wanted = Skin2Config::getInstance().GetTechName(_nType);
    if (activeTechnique != nullptr && activeTechnique->name == wanted && wanted != nullptr) return;
    auto found = wanted != nullptr ? techniques.find(wanted) : techniques.end();
    if (found == techniques.end()) {
        // On a miss the previous technique stays active, or null if there was none, which
        // loadAsync reports as not ready.
        kernel::logError("[Skin2::chooseTechnique] can't find tech(%s)\r\n", wanted ? wanted : "(null)");
        return;
    }
    activeTechnique = &found->second;
}

Technique2* Skin2::getActiveTechnique() {
    // Choosing again on each call lets a changed type slot take effect without visiting the
    // existing materials.
    chooseTechnique(nullptr);
    return activeTechnique;
}

Technique2* Skin2::getTech(const char* name) {
    if (name == nullptr) return nullptr;
    // The map is keyed by address, so the name must be interned before the search; a name not seen
    // before joins the pool even when no technique is found.
    auto found = techniques.find(Skin2Config::getInstance().lookupTechName(name));
    return found == techniques.end() ? nullptr : &found->second;
}

Technique2* Skin2::addNewTech(const char* name) {
    const char* interned = Skin2Config::getInstance().lookupTechName(name ? name : "");
    // An existing name returns the same technique with its passes kept. Map nodes don't move, so
    // activeTechnique and earlier returned pointers survive the insertion.
    Technique2& technique = techniques[interned];
    technique.name = interned;
    technique.owner = this;
    return &technique;
}

void Skin2::setTextureMode(int32_t mode) {
    if (mode == textureMode) return;
    textureMode = mode;
    for (auto& [key, technique] : techniques) technique.setTextureMode(mode);
}

// ---- Skin2Config ----

Skin2Config& Skin2Config::getInstance() {
    static Skin2Config instance;
    return instance;
}

const char* Skin2Config::lookupTechName(const char* text) {
    // Set elements keep their address as the pool grows, so the pointer stays valid while its
    // entry exists, and equal texts give equal pointers.
    return stringPool.insert(text ? text : "").first->c_str();
}

const char* Skin2Config::SetTechName(int32_t type, const char* name) {
    // The cast lets one comparison reject negatives too: -1 becomes 4294967295, far above 255.
    if (static_cast<uint32_t>(type) >= kTypeCount) {
        kernel::logError("[Skin2Config::SetTechName(%d, %s)] type overflow\r\n", type, name ? name : "");
        return nullptr;
    }
    const char*& slot = techNames[type];
    if (slot == name && name != nullptr) return slot;
    slot = lookupTechName(name);
    bool shadows = std::strstr(slot, "dyna_shadow") != nullptr;
    // Shadows stay on while at least one slot's name contains "dyna_shadow". If types 1 and 2 both
    // hold such a name, changing type 1 to "default" leaves them on; changing type 2 as well turns
    // them off.
    for (uint32_t i = 0; i < kTypeCount && !shadows; ++i)
        shadows = techNames[i] != nullptr && *techNames[i] != '\0' && std::strstr(techNames[i], "dyna_shadow");
    ShadowManager::getInstance().setEnabled(shadows);
    return slot;
}

const char* Skin2Config::GetTechName(int32_t type) {
    if (static_cast<uint32_t>(type) >= kTypeCount) {
        kernel::logError("[Skin2Config::GetTechName(%d)] type overflow\r\n", type);
        return nullptr;
    }
    // Filled on first read, so a type in range always yields a non-null name.
    if (techNames[type] == nullptr) techNames[type] = lookupTechName("default");
    return techNames[type];
}

void Skin2Config::setTypeName(uint32_t type, const char* name) { typeRecords[type].displayName = name ? name : ""; }

void Skin2Config::addTypeTech(uint32_t type, const char* name) {
    // Names are appended in call order, and a repeated name is listed twice.
    typeRecords[type].techniques.push_back(lookupTechName(name));
}

bool& showSpindrift() {
    // Callers get a reference to this one flag, so a write through it is seen by every later
    // reader.
    static bool on = true;  // on at start
    return on;
}

}  // namespace vexel::engine
