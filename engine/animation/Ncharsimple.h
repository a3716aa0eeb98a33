#pragma once
// Ncharsimple: a skeletal character described by a simple character file
// (CoreCharacterSimple): numbered shows, each a list of meshes with their
// skins, and actions by id. One show is visible at a time; `curshow`
// selects it and the next visible frame swaps the meshes and skins.
//
// Simple character resources are cached by file name for the life of the
// process (clearCoreCache empties the cache, for tear-downs). Main thread
// only.
#include <cstdint>
#include <string>

#include "engine/animation/Character.h"

namespace vexel::engine {

class CoreCharacterSimple;

class Ncharsimple : public Character {
public:
    Ncharsimple();
    ~Ncharsimple() override;

    static const char* scriptClassName() { return "Ncharsimple"; }

    // A changed file or show is applied first.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    using Character::load;
    // Takes the file's core, creates the model once the core has loaded,
    // then applies a changed show.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    // Only a CoreCharacterSimple is accepted.
    bool create(CoreCharacter* core) override;
    // The core's action record of the id, or null.
    ActionHandle findAction(int32_t id) override;

    const std::string& getFile() const { return file_; }
    void setFile(const std::string& path);
    int32_t getCurShow() const { return requestedShow_; }
    void setCurShow(int32_t show) { requestedShow_ = show; }
    int32_t getAppliedShow() const { return appliedShow_; }
    CoreCharacterSimple* getSimpleCore() const { return simpleCore_.get(); }

    // The process-wide resource of a file, loaded on first use.
    static utils::AutoRef<CoreCharacterSimple> cachedCore(const std::string& file);
    // Drops every cached resource.
    static void clearCoreCache();

    // "VXNcharsimple" and "AutorefObject2Ncharsimple" (with "VXCharacter");
    // once per state.
    static void registerLua(lua_State* L);

    class Ncharsimple_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Ncharsimple_ScriptInterface* instance();

    private:
        Ncharsimple_ScriptInterface();
    };

private:
    void applyShow(kernel::l3Object* view);

    utils::AutoRef<CoreCharacterSimple> simpleCore_;
    std::string file_;
    bool fileChanged_ = false;
    bool created_ = false;
    int32_t requestedShow_ = 0;
    int32_t appliedShow_ = -1;
};

// Fills the engine class rows of the character nodes.
void fillCharacterNodeEngineClasses();

}  // namespace vexel::engine
