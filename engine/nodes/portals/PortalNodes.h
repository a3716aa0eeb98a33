#pragma once
// Indoor scenes culled through portals. An Neditsector is a room: a group
// whose children come from a scene file, with the name of a collision model
// outlining its volume. An Neditportal is a doorway: a square of side 2 in
// its own x-y plane naming the sector on each side. An NPortalWorld owns
// the arrangement: on its first cull outside view mode it makes a Sector per
// sector node and two Portals per doorway (one each way), waits for every
// sector's collision model, builds one collision space of them, and from
// then on finds the sector holding the eye by a ray cast straight up and
// lets that sector cull itself and, through its portals, its neighbours.
// In view mode the world culls as a plain group and the portals draw line
// gizmos.
//
// Sectors are placed by their holders' local matrices while portal corners
// and the eye are in world space: the world works only with an identity
// world transform of its own. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/landscape/Sector.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/render/RenderDatas.h"

struct dxSpace;

namespace vexel::engine {

class CollideTriMesh;

// View mode: the engine configuration's mode value is not 0.
bool isViewMode();

class Neditportal : public Node {
public:
    Neditportal();
    ~Neditportal() override;
    static const char* scriptClassName() { return "Neditportal"; }

    // The gizmo, in view mode only.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    // A fixed box around the square and its facing line.
    void computeBound() override;

    bool isLinked() const { return !source_.empty() && !destination_.empty(); }
    // The square's corners in world space and its facing vector (not
    // normalised), from the cached world matrix.
    void getWorldQuad(vec3 corners[4], vec3& facing);

    const std::string& getSourceSectorName() const { return source_; }
    void setSourceSectorName(const std::string& name) { source_ = name; }
    const std::string& getDestSectorName() const { return destination_; }
    void setDestSectorName(const std::string& name) { destination_ = name; }
    RenderDatas* getGizmo(bool linked) const { return linked ? linked_.get() : unlinked_.get(); }

    class Neditportal_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Neditportal_ScriptInterface* instance();

    private:
        Neditportal_ScriptInterface();
    };

private:
    void buildGizmo();

    std::string source_;
    std::string destination_;
    std::unique_ptr<RenderDatas> unlinked_;
    std::unique_ptr<RenderDatas> linked_;
    bool gizmoBuilt_ = false;
};

class Neditsector : public Group {
public:
    Neditsector() = default;
    static const char* scriptClassName() { return "Neditsector"; }

    // Loads the children first; nothing is culled while they load.
    void cull(kernel::l3Object* view, RenderQueue* queue) override;
    // On a changed "file": the children are detached and the scene file
    // requested. False only for a file name without an extension.
    bool loadResource(kernel::l3Object* view);

    const std::string& getFile() const { return file_; }
    void setFile(const std::string& path);
    const std::string& getCollideFile() const { return collideFile_; }
    void setCollideFile(const std::string& path) { collideFile_ = path; }
    bool isChildrenPending() const { return childrenPending_; }
    const std::string* contentFile() const override { return &file_; }

    class Neditsector_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Neditsector_ScriptInterface* instance();

    private:
        Neditsector_ScriptInterface();
    };

private:
    std::string file_;
    std::string collideFile_;
    bool reload_ = true;
    utils::AutoRef<SceneResource> scene_;
    bool childrenPending_ = false;
};

class NPortalWorld : public Ntransform, public ISectorWorld {
public:
    NPortalWorld();
    ~NPortalWorld() override;
    static const char* scriptClassName() { return "NPortalWorld"; }

    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;

    // The sector and portal nodes under the world's direct holders.
    void collectEditNodes();
    // Sectors and both-way portals from the collected records; false
    // without a sector or a portal record.
    bool buildPortalSystem();
    void checkSectorsLoaded();
    void buildSectorLocator();
    // The sector whose collision model an upward ray from the point hits
    // nearest; the last one found when the ray hits none.
    Sector* findSector(const vec3& point);

    Sector* getSector(int32_t index) override;
    int32_t getSectorCount() const { return int32_t(sectors_.size()); }
    bool isBuilt() const { return built_; }
    bool isAllLoaded() const { return allLoaded_; }
    Sector* getCurrentSector() const { return current_; }
    dxSpace* getLocator() const { return locator_; }

    const std::string& getFile() const { return file_; }
    void setFile(const std::string& path) { file_ = path; }

    class NPortalWorld_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static NPortalWorld_ScriptInterface* instance();

    private:
        NPortalWorld_ScriptInterface();
    };

private:
    struct SectorRecord {
        std::string name;
        std::string collideFile;
        utils::AutoRef<Ntransform> holder;
        mat44 matrix;
    };
    struct PortalRecord {
        std::string source;
        std::string destination;
        vec3 corners[4];
        vec3 facing;
    };
    void releaseLocator();

    std::string file_;
    std::vector<SectorRecord> sectorRecords_;
    std::vector<PortalRecord> portalRecords_;
    std::vector<std::unique_ptr<Sector>> sectors_;
    // Sized once, before any locator geometry points into it.
    std::vector<int32_t> sectorIndices_;
    std::vector<bool> sectorLoaded_;
    dxSpace* locator_ = nullptr;
    std::vector<std::unique_ptr<CollideTriMesh>> locatorMeshes_;
    Sector* current_ = nullptr;
    bool built_ = false;
    bool allLoaded_ = false;
    bool locatorBuilt_ = false;
};

}  // namespace vexel::engine
