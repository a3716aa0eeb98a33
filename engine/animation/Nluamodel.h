#pragma once
// Nluamodel: a group whose behaviour is a Lua script. The script named by
// `file` runs with the node's model table as the global "model" and stores
// its functions in that table; the node calls them for creation,
// destruction, the per-frame update and the six immediate animation
// operations. Animation ids are resolved by the first child that is itself
// an ICharacter.
//
// The script is read as a stream and runs on the main thread from the cull
// pass once the stream is complete: a node that is never culled never runs
// its script. Main thread only.
#include <string>

#include "engine/animation/ICharacter.h"
#include "engine/scene/graph/Group.h"

namespace vexel::kernel {
class FileStream;
}

namespace vexel::engine {

class Nluamodel : public Group, public ICharacter {
public:
    Nluamodel();
    ~Nluamodel() override;

    static const char* scriptClassName() { return "Nluamodel"; }

    void updateChildren(uint32_t milliseconds, float seconds) override;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    using Group::load;
    // Opens a changed file, runs a completed script; always true.
    bool load(kernel::l3Object* view, const char* loadPath) override;

    ActionHandle findAction(int32_t id) override;
    // Each calls the script's function of that name and answers true.
    bool imDoCycle(ActionHandle handle, float weight, float delay) override;
    bool imClearCycle(ActionHandle handle, float delay) override;
    bool imClearAllCycle(float delay) override;
    bool imDoAction(ActionHandle handle, float fadeIn, float fadeOut, bool lock) override;
    bool imRemoveAction(ActionHandle handle) override;
    bool imRemoveAllAction() override;

    const std::string& getFile() const { return file_; }
    void setFile(const std::string& path);
    // The model table (nil before the first script ran).
    const luabind::object& getModelTable() const { return model_; }
    bool hasFunction(int index) const;

    // The script function names, in slot order.
    enum Function { kCreate, kDestroy, kUpdate, kDoCycle, kClearCycle, kClearAllCycle, kDoAction, kRemoveAction,
                    kRemoveAllAction, kFunctionCount };
    static const char* const kFunctionNames[kFunctionCount];

    // "Nluamodel" and "AutorefObject2Nluamodel"; once per state.
    static void registerLua(lua_State* L);

    class Nluamodel_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nluamodel_ScriptInterface* instance();

    private:
        Nluamodel_ScriptInterface();
    };

private:
    template <class... A>
    void callScript(Function function, const char* operation, A... args);
    void runScript();
    void closeStream();

    luabind::object model_;
    luabind::object functions_[kFunctionCount];
    std::string file_;
    bool fileChanged_ = false;
    kernel::FileStream* stream_ = nullptr;
};

// Fills the engine class table's rows of the classes this library builds;
// registerEngineClasses then registers them with the object factory.
void fillCharacterEngineClasses();

}  // namespace vexel::engine
