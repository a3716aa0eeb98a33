#pragma once
// CoreCharacter: the shared, file-backed description of one kind of skeletal
// character. It holds the skeleton loader (whose core model every character
// of the kind instantiates), adds meshes and animations to that core model
// on demand by file name, and keeps the skin-slot table and the twelve
// attachment-bone names. Character nodes hold it by AutoRef.
//
// Every Skel file arrives through a loader resource of its own
// (SkSKLoadHelper, SkMeshLoadHelper, SkActionLoadHelper), so the kernel's
// loader thread reads and parses it and the main thread only adds the result.
// A name has at most one pending loader; a loader that finished without
// content is dropped, so a later request asks the kernel again.
//
// Threads: read() runs on the loader thread and touches only the resource's
// own fields; everything else is main-thread only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/models/Drawable.h"
#include "engine/scene/skins/SkinFiles.h"
#include "kernel/server/Resource.h"
#include "vfs/ResLoader.h"
#include "library/pyxcore/skel/SkAnimationCallback.h"
#include "library/pyxcore/skel/SkCoreAnimation.h"
#include "library/pyxcore/skel/SkCoreMesh.h"
#include "library/pyxcore/skel/SkRefCounted.h"

class SkCoreLibrary;
class TiXmlElement;

namespace vexel::engine {

// Reads the skeleton file and, on the main thread, owns the core model made
// from it.
class SkSKLoadHelper : public kernel::l3Resource {
public:
    SkSKLoadHelper();
    ~SkSKLoadHelper() override;

    bool canLoadInBackground() override { return true; }
    // Main thread: makes the core model (named after the file's virtual
    // path), gives it the skeleton parsed from the stream when there is one,
    // closes the stream. The core model exists afterwards even when the
    // skeleton did not parse; the answer says whether it did.
    bool finish() override;

    SkCoreLibrary* getCoreModel() const { return coreModel_.get(); }

    static const char* scriptClassName() { return "SkSKLoadHelper"; }

private:
    std::unique_ptr<SkCoreLibrary> coreModel_;
};

// Reads one mesh file on the loader thread.
class SkMeshLoadHelper : public kernel::l3Resource {
public:
    bool canLoadInBackground() override { return true; }
    // False when the bytes hold no mesh.
    bool read() override;

    SkCoreMesh* getMesh() const { return mesh_.get(); }

    static const char* scriptClassName() { return "SkMeshLoadHelper"; }

private:
    RefHandle<SkCoreMesh> mesh_;
};

// Reads one animation file on the loader thread, named after the resource
// path and carrying the character event callback.
class SkActionLoadHelper : public kernel::l3Resource {
public:
    bool canLoadInBackground() override { return true; }
    // False when the bytes hold no animation.
    bool read() override;

    SkCoreAnimation* getAnimation() const { return animation_.get(); }

    static const char* scriptClassName() { return "SkActionLoadHelper"; }

private:
    RefHandle<SkCoreAnimation> animation_;
};

// What one skin slot shows: kind 0 a skin file, 1 a Skin2 material by name,
// 2 one or two plain textures.
struct SkinDesc {
    int32_t kind = 0;
    std::string name;
    std::string secondTexture;

    // From an element's "skin", "file", "skin2", "tex0" and "tex1" (in that
    // precedence); file names are made full against the base directory.
    void read(const TiXmlElement* element, const std::string& baseDir);
};

// A stand-alone skin-slot table: a u32 count, then that many SkinRef
// records.
class ResSkinSlotVector : public kernel::l3Resource {
public:
    bool canLoadInBackground() override { return true; }
    // False (logged) on a stream that is not complete or a malformed table;
    // the list is then left empty.
    bool read() override;

    // Parses a whole table; false with the reason in *error, `out` emptied.
    // Thread-safe: touches nothing but its arguments.
    static bool parse(const char* data, uint32_t size, std::vector<SkinRef>& out, std::string* error);

    std::vector<SkinRef> slots;

    static const char* scriptClassName() { return "ResSkinSlotVector"; }
};

class CoreCharacter : public kernel::l3Resource {
public:
    static constexpr int32_t kBoneCount = 12;

    // The user data of every animation this resource registered: the
    // timing the animation callback reads, then the action it stands for.
    // Owned by the resource; its address never changes.
    struct ActionTimingRecord {
        SkActionTiming timing;
        Action* action = nullptr;
    };
    static_assert(offsetof(ActionTimingRecord, timing) == 0, "the callback reads the record as an SkActionTiming");

    CoreCharacter();
    ~CoreCharacter() override;

    bool canLoadInBackground() override { return true; }
    // Loaded when this resource is and its skeleton loader exists and is
    // loaded (which may finish the loader within the frame budget) with a
    // skeleton.
    bool ensureLoaded() override;
    // Main thread: requests the skeleton loader. False (logged) without a
    // skeleton path or when it cannot be requested.
    bool finish() override;

    bool loadCoreSkeleton();
    // Null while the skeleton loader is missing or not loaded.
    SkCoreLibrary* getCoreModel();
    std::vector<SkinRef>& getSkinSlots() { return skinSlots; }
    // An index outside 0..11 gives entry 0.
    const char* getBoneName(int32_t index) const;
    // The "bonedef" child of the element overrides the bones it names.
    void readBoneDef(const TiXmlElement* element);
    int32_t getMeshCount();

    // The mesh id in the core model; -1 while loading or for a file that
    // holds no mesh; -2 without a core model or loader object.
    int32_t loadMesh(const char* file);
    // The animation id; -1 while this resource or the file is loading (or
    // the file that finished loading later held nothing); -2 without a core
    // model or loader object; -3 when a file loaded at once holds no
    // animation or the core model refuses it.
    int32_t loadAction(Action* action);
    // Seconds. An action whose time is 0 gets its animation's duration the
    // first time it is known (stored, so it is computed once).
    float getActionDuration(Action* action);

    const std::string& getSkeletonPath() const { return skeletonPath; }
    const std::vector<std::string>& getMeshNames() const { return meshNames_; }
    const std::vector<std::string>& getAnimationNames() const { return animationNames_; }
    size_t getPendingMeshCount() const { return pendingMeshes_.size(); }
    size_t getPendingAnimationCount() const { return pendingAnimations_.size(); }
    SkSKLoadHelper* getSkeletonLoader() const { return skeletonLoader_.get(); }
    // The record registered for an action, or null.
    const ActionTimingRecord* findTimingRecord(const Action* action) const;

    static const char* scriptClassName() { return "CoreCharacter"; }

protected:
    // A file name made full against the base directory (kept as written
    // when the file tree cannot make it full).
    std::string fullPath(const std::string& name) const;

    std::string skeletonPath;
    std::vector<SkinRef> skinSlots;
    std::string bones_[kBoneCount];

private:
    // Adds a finished mesh loader's mesh; the new id or -1.
    int32_t addLoadedMesh(const std::string& name, SkMeshLoadHelper* loader);
    // Adds a finished animation loader's animation and registers the
    // action; the new id, or -1 without content and -3 when refused.
    int32_t addLoadedAnimation(const std::string& name, SkActionLoadHelper* loader, Action* action);

    utils::AutoRef<SkSKLoadHelper> skeletonLoader_;
    // Names and the ids the core model gave them, pairwise. A core model is
    // shared by every kind that reads the same skeleton file, so an id is
    // not the position in this list.
    std::vector<std::string> meshNames_;
    std::vector<int32_t> meshIds_;
    std::vector<std::string> animationNames_;
    std::vector<int32_t> animationIds_;
    std::map<std::string, utils::AutoRef<SkMeshLoadHelper>> pendingMeshes_;
    std::map<std::string, utils::AutoRef<SkActionLoadHelper>> pendingAnimations_;
    std::vector<std::unique_ptr<ActionTimingRecord>> timingRecords_;
};

// One selectable look of a simple character.
struct ShowInfo {
    std::vector<std::string> meshFiles;
    std::vector<SkinDesc> skins;  // indexed by skin slot
};

// The simple kind, read from the simple character file: root attribute
// "csf" (the skeleton), "show" and "action" children.
class CoreCharacterSimple : public CoreCharacter {
public:
    // A show's "skinslot" above this is refused (the player kind has 14).
    static constexpr int32_t kMaxSkinSlots = 256;

    // Loaded test of the kind: the CoreCharacter test.
    bool ensureLoaded() override { return CoreCharacter::ensureLoaded(); }
    // Loader thread: parses the file. False (logged) without a stream,
    // without a root element or without "csf".
    bool read() override;

    const ShowInfo* getShow(int32_t id) const;
    Action* getAction(int32_t id);

    // Parses a whole simple character file into this resource; the reason
    // for a refusal in *error. Used by read() and by the fuzz target.
    bool parse(const char* data, uint32_t size, std::string* error);

    const std::map<int32_t, ShowInfo>& getShows() const { return shows_; }
    const std::map<int32_t, Action>& getActions() const { return actions_; }

    static const char* scriptClassName() { return "CoreCharacterSimple"; }

private:
    void readShows(const TiXmlElement* root);
    void readActions(const TiXmlElement* root);

    std::map<int32_t, ShowInfo> shows_;
    std::map<int32_t, Action> actions_;
};

// Fills the engine class rows of the resources above.
void fillCoreCharacterEngineClasses();

// The resource of a character file from a process-wide cache by file name,
// loaded as `className` on first use (a failed load is cached as null, so
// it is not requested every frame). The caches are never destroyed:
// resources must not outlive the kernel, so their owners empty them at
// tear-down instead of the process's static destruction.
template <class Core>
utils::AutoRef<Core> cachedCoreResource(std::map<std::string, utils::AutoRef<Core>>& cache, const char* className,
                                        const std::string& file) {
    if (auto found = cache.find(file); found != cache.end()) return found->second;
    kernel::l3Resource* resource = kernel::l3Kernel_LoadResource(className, file.c_str(), false, 0, false);
    utils::AutoRef<Core> core(dynamic_cast<Core*>(resource));
    cache.emplace(file, core);
    return core;
}

}  // namespace vexel::engine
