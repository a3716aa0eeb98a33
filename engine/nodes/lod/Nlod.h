#pragma once
// Nlod: a group that shows exactly one of several alternative subtrees, its
// levels, chosen at every cull by the camera's distance. The levels and
// their distance limits come from a LOD file read by a LodLoader resource
// (see LodLoader.h). Only the chosen level is attached as a child, so only
// it is updated, culled and drawn; the detached levels still receive
// colour, cull-distance, event and render-callback changes.
//
// The distance is the length of the camera's position, that is its
// distance from the origin of the space the camera is in, not from this
// node: LOD data placed away from the origin is made for that rule.
// Main thread only.
#include <string>
#include <vector>

#include "engine/nodes/lod/LodLoader.h"
#include "engine/scene/graph/Group.h"

namespace vexel::engine {

class Nlod : public Group {
public:
    Nlod();
    ~Nlod() override;

    static const char* scriptClassName() { return "Nlod"; }

    void writeToPGSFile() override;
    void addRenderCallback(RenderCallback* callback) override;
    void removeRenderCallback(RenderCallback* callback) override;
    void clearRenderCallbacks() override;
    void removeRenderCallbackByName(const char* name) override;
    void updateNodeColor() override;
    // Switches the attached level when the choice changed, then culls it.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    // The plain node cull (mask, Show, distance, load, frustum).
    void cull(kernel::l3Object* view, RenderQueue* queue) override { cullAsNode(view, queue); }
    void pick(PickQuery& query) override;
    void fireEvent(const char* name, kernel::l3Object* sender) override;
    using Group::load;
    // Requests a changed file, and builds the levels once its loader is
    // loaded; true while the levels are built.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    // The current level's box (level 0's before the first choice).
    void computeBound() override;
    void setCullDistance(float distance) override;

    // The index of the first level whose limit is not below the camera's
    // distance from the origin; the last level beyond every limit; 0
    // without levels.
    virtual int32_t chooseLevel(RenderQueue* queue);

    const std::string& getFile() const { return file_; }
    // Also for the same text: the file is requested again.
    void setFile(const std::string& path);

    size_t getLevelCount() const { return levels_.size(); }
    Node* getLevel(size_t index) const { return index < levels_.size() ? levels_[index].get() : nullptr; }
    float getLevelDistance(size_t index) const { return index < distances_.size() ? distances_[index] : 0.0f; }
    int32_t getCurrentLevel() const { return current_; }
    bool getShowFar() const { return showFar_; }
    LodLoader* getLoader() const { return loader_.get(); }

    class Nlod_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nlod_ScriptInterface* instance();

    private:
        Nlod_ScriptInterface();
    };

private:
    void buildLevels(kernel::l3Object* view);
    float cameraDistance(RenderQueue* queue) const;

    std::string file_;
    bool fileChanged_ = true;
    utils::AutoRef<LodLoader> loader_;
    // Built together from the same entries: always of equal length.
    std::vector<utils::AutoRef<Node>> levels_;
    std::vector<float> distances_;
    int32_t current_ = -1;
    bool showFar_ = true;
};

}  // namespace vexel::engine
