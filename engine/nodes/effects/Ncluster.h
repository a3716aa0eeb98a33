#pragma once
// Ncluster: a group whose content comes from the file named by "file". A
// ".cluster", ".3sg" or ".3sgedit" file is a scene file whose top-level
// nodes become the children (read in the background when background
// loading is on); any other file becomes one child of class "N" + its
// extension. The content loads at the first cull or bound request after
// "file" changed, discarding every child the cluster had.
//
// A cluster also restarts the timed nodes beneath it (transform dynamics
// and scene effects): on request ("Reset"), or by itself whenever all of
// them have run out ("cycle"). A cluster inside a cluster of the same file
// stays empty. Main thread only.
#include <string>

#include "engine/scene/effectbase/SEMgr.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/graph/Group.h"

struct lua_State;

namespace vexel::engine {

class Ncluster : public Group, public IClusterReset {
public:
    Ncluster();
    ~Ncluster() override;

    static const char* scriptClassName() { return "Ncluster"; }

    void updateChildren(uint32_t milliseconds, float seconds) override;
    void cull(kernel::l3Object* view, RenderQueue* queue) override;
    // Loads the content when "file" changed; false while a scene file is
    // still loading (the cluster is then neither culled nor drawn).
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;
    utils::AutoRef<Node> clone(kernel::l3Object* view) override;
    // The content first (through the device named "$RenderDevice").
    void computeBound() override;

    // IClusterReset.
    void resetCluster() override { reset(); }

    // Restarts every timed node of the subtree.
    void reset() { resetSubtree(this); }
    // Pauses (false) or resumes (true) every trail ("Ndynatape") below the
    // cluster; trails nested in another trail are left alone.
    void enableNdynatape(bool enable);

    // The walkers shared with the transform dynamics node.
    static void resetSubtree(Node* node);
    static bool isSubtreeFinished(Node* node);

    // Attribute accessors.
    const std::string& getFile() const { return file_; }
    void setFile(const std::string& path);
    int32_t getCycle() const { return cycle_ ? 1 : 0; }
    void setCycle(int32_t on) { cycle_ = on != 0; }
    int32_t getReset() const { return 1; }
    void setReset(int32_t) { reset(); }

    bool isReloadPending() const { return reloadPending_; }
    bool isSceneLoadPending() const { return sceneLoadPending_; }

    class Ncluster_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Ncluster_ScriptInterface* instance();

    private:
        Ncluster_ScriptInterface();
    };

    const std::string* contentFile() const override { return &file_; }

private:
    std::string file_;
    bool reloadPending_ = true;
    bool cycle_ = false;
    utils::AutoRef<SceneResource> scene_;
    bool sceneLoadPending_ = false;
};

}  // namespace vexel::engine
