#pragma once
// Npolygonsoup: one static model in the scene. The node requests its
// CoreDrawable by path, binds it to its own Drawable (so two soups of one
// model can wear different skins), draws it group by group with the
// drawable's skins, alternative skins chosen per group ("Skins", a text of
// "(group,index)" pairs) or Lua-built Skin2 materials ("Skin2", one Lua text
// per group), and can make each group solid for collision queries.
//
// Collision: only with "collision" bit 0, "RenderOrder" 0 and a world scale
// near 1 (a scaled soup would collide with an unscaled mesh). Each solid
// group wraps the drawable's triangle mesh in a geometry transform that
// carries a CollidePropertyPolygonsoup with the group's surface code:
// "collision" itself, or the collide value of the group's Skin2. Bit 2 of
// "collision" (value 4) keeps the node from drawing.
//
// The grass nodes derive from this class and read the same members: the
// "(group,index)" pairs from "Skins" and the Lua texts from "Skin2".
//
// Ownership: the geometries wrap meshes the CoreDrawable owns, so they are
// destroyed before the node lets go of the drawable. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/graph/Node.h"
#include "engine/scene/models/CollideProperty.h"
#include "engine/scene/models/CoreDrawable.h"
#include "engine/scene/models/Drawable.h"

struct dxSpace;
struct lua_State;

namespace vexel::engine {

class CollideGeom;
class Skin2;

class Npolygonsoup : public Node {
public:
    // The render sort key of a soup, and of one drawn in render order.
    static constexpr int32_t kSortKey = 100;
    static constexpr int32_t kRenderOrderSortKey = 16384;
    // A Skin2 of this type asks for tangent frames on units 1 to 3.
    static constexpr int32_t kTangentSpaceSkinType = 11;
    // Slow steps are logged beyond this many milliseconds.
    static constexpr uint64_t kSlowMilliseconds = 5;

    Npolygonsoup();
    // Takes the geometries out of their space and destroys them before the
    // drawable goes.
    ~Npolygonsoup() override;

    static const char* scriptClassName() { return "Npolygonsoup"; }

    // ---- Node slots ----
    // Writes the drawable's optimised form to "newfile/" beside the source
    // file unless it is optimised already.
    void writeToPGSFile() override;
    void updateChildren(uint32_t, float) override {}
    // Draws the groups (see the class comment); nothing with bit 2 of
    // "collision" set or before the drawable is bound.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    using Node::load;
    // Requests the drawable when "file" changed; true when there is nothing
    // to wait for, false while the drawable is still loading.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    void computeBound() override;
    // Follows the node's collision space and world matrix.
    void updateODEGeom() override;
    // Keeps the soup's sort key; a soup drawn in render order (and without
    // a priority of its own) sorts at kRenderOrderSortKey.
    void updateSortKey() override;

    // ---- attributes ----
    const std::string& getFile() const { return file_; }
    void setFile(const std::string& path) {
        file_ = path;
        fileChanged_ = true;
    }
    const std::vector<std::string>& getSkin2Names() const { return skin2Names_; }
    void setSkin2Names(const std::vector<std::string>& names) {
        skin2Names_ = names;
        skin2Changed_ = true;
    }
    const std::string& getLmori() const { return lmori_; }
    void setLmori(const std::string& text) { lmori_ = text; }
    int32_t getRenderOrder() const { return renderOrder_; }
    void setRenderOrder(int32_t order) { renderOrder_ = order; }
    const std::string& getSkins() const { return skins_; }
    void setSkins(const std::string& text) {
        skins_ = text;
        skinsChanged_ = true;
    }
    int32_t getCollision() const { return collision_; }
    void setCollision(int32_t value) { collision_ = value; }

    // Script command "load": sets "file" and runs the load step with the
    // device named "$RenderDevice"; 1 when it answered true.
    int32_t cmdLoad(const std::string& path);

    // ---- state ----
    CoreDrawable* getCoreDrawable() const { return coreDrawable_.get(); }
    const Drawable& getDrawable() const { return drawable_; }
    bool isInitDone() const { return initDone_; }
    const std::vector<utils::AutoRef<Skin2>>& getSkin2s() const { return skin2s_; }
    // The group's collision geometry and property; null for a group that is
    // not solid.
    CollideGeom* getCollideGeom(size_t group) const;
    CollidePropertyPolygonsoup* getCollideProperty(size_t group) const;
    dxSpace* getCollisionSpace() const { return collisionSpace_; }

    // "VXNpolygonsoup" (no methods of its own); once per state.
    static void registerLua(lua_State* L);

    class Npolygonsoup_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Npolygonsoup_ScriptInterface* instance();

    protected:
        Npolygonsoup_ScriptInterface();
    };

protected:
    // The drawable is bound and ready to draw.
    bool isDrawableBound() const { return drawable_.getCore() != nullptr; }
    // The "(group,index)" pairs of "Skins" when they changed: each names
    // the drawable's skin path `index` for group `group`; pairs outside the
    // group list, or whose skin does not exist, are skipped.
    void applySkinPairs(kernel::l3Object* view);
    // The Skin2 list rebuilt from "Skin2" when it changed (see the .cpp).
    void rebuildSkin2s();

private:
    void initFromCoreDrawable(kernel::l3Object* view);
    // The world matrix when its three axes all have a squared length
    // strictly between 0.9 and 1.1; false otherwise.
    bool unscaledWorld(mat44& world);
    // Makes the group solid with the code (property and geometry created
    // when missing); false when the group has no mesh or the geometry could
    // not be made.
    bool makeGroupSolid(size_t group, int32_t code, const mat44& world);
    void dropGroupGeometry(size_t group);
    void releaseCollision();

    Drawable drawable_;
    utils::AutoRef<CoreDrawable> coreDrawable_;
    bool initDone_ = true;
    int32_t collision_ = 1;
    int32_t renderOrder_ = 0;
    bool fileChanged_ = true;
    std::string file_;
    std::string lmori_;
    bool skinsChanged_ = true;
    std::string skins_;
    std::vector<std::string> skin2Names_;
    std::vector<utils::AutoRef<Skin2>> skin2s_;
    bool skin2Changed_ = false;
    dxSpace* collisionSpace_ = nullptr;
    std::vector<std::unique_ptr<CollideGeom>> collideGeoms_;
    std::vector<std::unique_ptr<CollidePropertyPolygonsoup>> collideProperties_;
};

}  // namespace vexel::engine
