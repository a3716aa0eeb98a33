/*
 * Loads what a kind of character is built from: a skeleton, meshes and animations, gathered in one
 * core model that the skeleton's loader owns. The XML description supplies the skeleton path, the
 * shows and the actions; finishing the resource then requests the skeleton, and meshes and
 * animations follow on demand. Those requests are polled: a loader that is not ready waits in a
 * pending map, and the caller asks again later. Animations carry a pointer to a timing record held
 * here, which is why destruction has to clear those pointers.
 */
#include "engine/animation/CoreCharacter.h"

#include <tinyxml.h>

#include <cstring>

#include "engine/animation/ResourceBytes.h"
#include "engine/scene/files/EngineClasses.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/XmlText.h"
#include "kernel/util/StreamBuffer.h"
#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkFileReader.h"
#include "vfs/FileStream.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

namespace {

// The attachment points and their default bones; an empty default sets no
// bone.
struct BoneKey {
    const char* key;
    const char* bone;
};
// Row i describes bones_[i], so the row order is what the index of getBoneName means. Moving a row
// changes the bone that callers get for a given index.
constexpr BoneKey kBoneKeys[CoreCharacter::kBoneCount] = {
    {"weapon", "weapon"},       {"weapon_l", "weapon_l"},   {"offhand", "offhand"},
    {"shoulder_r", "shoulder_r"}, {"shoulder_l", "shoulder_l"}, {"back", "back"},
    {"helm", "helm"},           {"weapon_waist", ""},       {"weapon_back", ""},
    {"weapon_l_waist", ""},     {"weapon_l_back", ""},      {"offhand_back", ""},
};

// A file name made full against a directory, in a buffer as long as it
// needs; the name as written when the file tree cannot make it full.
std::string makeFull(const std::string& name, const std::string& base) {
    // Room for both strings plus 16 characters: a name of 10 and a base of 20 get a buffer of 46,
    // later cut to the length the kernel reports.
    std::string buffer(name.size() + base.size() + 16, '\0');
    const int32_t length =
        kernel::l3Kernel_MakeFullPath(name.c_str(), base.c_str(), buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (length <= 0) return name;
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

// The reference is empty both when the kernel returns nothing and when the resource is of another
// class than T, so callers need only one test.
template <class T>
utils::AutoRef<T> requestLoader(const char* className, const std::string& path) {
    kernel::l3Resource* resource = kernel::l3Kernel_LoadResource(className, path.c_str(), true, 0, false);
    return utils::AutoRef<T>(resource != nullptr ? dynamic_cast<T*>(resource) : nullptr);
}

}  // namespace

// ---- Loaders ----

SkSKLoadHelper::SkSKLoadHelper() = default;
SkSKLoadHelper::~SkSKLoadHelper() = default;

// The core model is made before the bytes are looked at, so it exists even after a failed load. A
// non-null core model therefore does not prove that there is a skeleton; the load-failed flag
// does, and CoreCharacter::ensureLoaded tests it.
bool SkSKLoadHelper::finish() {
    const StreamBytes bytes = streamBytes(*this);
    coreModel_ = std::make_unique<SkCoreLibrary>(virtualPath(*this));
    bool ok = false;
    if (bytes.data != nullptr) {
        RefHandle<SkCoreSkeleton> skeleton = SkFileReader::loadSkeleton(bytes.data, bytes.size);
        if (skeleton) ok = coreModel_->setSkeletonCore(skeleton.get());
    }
    // Closed only now because the skeleton was parsed from the stream's bytes.
    closeStream();
    if (!ok) setLoadFailed(true);
    return ok;
}

bool SkMeshLoadHelper::read() {
    l3Resource::read();  // has the file tree fill the stream; the state below says whether it did
    const StreamBytes bytes = streamBytes(*this);
    if (bytes.data == nullptr) return false;
    mesh_ = SkFileReader::loadMesh(bytes.data, bytes.size);
    return static_cast<bool>(mesh_);
}

bool SkActionLoadHelper::read() {
    l3Resource::read();
    const StreamBytes bytes = streamBytes(*this);
    if (bytes.data == nullptr) return false;
    animation_ = SkFileReader::loadAnimation(bytes.data, bytes.size, nullptr);
    if (!animation_) return false;
    animation_->setName(virtualPath(*this));
    // One callback instance serves every animation read here. What differs per animation reaches
    // it through the user data that addLoadedAnimation sets.
    animation_->addCallback(&CharacterAnimationCallback::instance(), 0.0f);
    return true;
}

// Fills the description from the first attribute present, in the order skin, file, skin2, tex0. An
// element with both skin and tex0 thus ends as kind 0 with the skin's name, and its tex0 and tex1
// are ignored. The fields are reset first, so a null element or one without these attributes
// leaves an empty description of kind 0.
void SkinDesc::read(const TiXmlElement* element, const std::string& baseDir) {
    kind = 0;
    name.clear();
    secondTexture.clear();
    if (element == nullptr) return;
    if (const char* skin = element->Attribute("skin")) {
        name = skin;
    } else if (const char* file = element->Attribute("file")) {
        name = file;
    } else if (const char* skin2 = element->Attribute("skin2")) {
        kind = 1;
        name = skin2;
    } else if (const char* tex0 = element->Attribute("tex0")) {
        kind = 2;
        name = tex0;
        if (const char* tex1 = element->Attribute("tex1")) secondTexture = tex1;
    }
    // A skin2 name is kept as written; the other names are file names and are made full against
    // the base directory.
    if (kind != 1 && !name.empty()) name = makeFull(name, baseDir);
    if (!secondTexture.empty()) secondTexture = makeFull(secondTexture, baseDir);
}

bool ResSkinSlotVector::parse(const char* data, uint32_t size, std::vector<SkinRef>& out, std::string* error) {
    out.clear();
    kernel::StreamBuffer stream;
    stream.data = const_cast<char*>(data);
    // Null data counts as an empty stream, whatever size was passed, and so fails at the entry
    // count.
    stream.size = data != nullptr ? size : 0;
    uint32_t count = 0;
    if (!readU32(&stream, count)) {
        if (error) *error = "no entry count";
        return false;
    }
    // Each entry takes at least its name's length and its list's count.
    if (count > (stream.size - stream.position) / 6) {
        if (error) *error = "entry count " + std::to_string(count) + " exceeds the file";
        return false;
    }
    // The check above bounds this allocation by the length of the file: with 60 bytes left after
    // the count, at most 10 entries are accepted.
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!out[i].read(&stream)) {
            if (error) *error = "entry " + std::to_string(i) + " is cut short";
            // Entries read so far are dropped too, so a failed parse leaves an empty list and not
            // a partial one.
            out.clear();
            return false;
        }
    }
    return true;
}

bool ResSkinSlotVector::read() {
    if (!l3Resource::read()) {
        kernel::logInfo("[ResSkinSlotVector::read] %s: the file is not loaded.\r\n", virtualPath(*this).c_str());
        return false;
    }
    const StreamBytes bytes = streamBytes(*this);
    // This text stands when there are no bytes, since parse is then not called; otherwise parse
    // replaces it with its own reason.
    std::string error = "the file is not loaded";
    if (bytes.data == nullptr || !parse(bytes.data, bytes.size, slots, &error)) {
        kernel::logInfo("[ResSkinSlotVector::read] %s: %s.\r\n", virtualPath(*this).c_str(), error.c_str());
        return false;
    }
    return true;
}

// ---- CoreCharacter ----

CoreCharacter::CoreCharacter() {
    for (int32_t i = 0; i < kBoneCount; ++i) bones_[i] = kBoneKeys[i].bone;
}

CoreCharacter::~CoreCharacter() {
    pendingMeshes_.clear();
    pendingAnimations_.clear();
    // Another character kind reading the same skeleton file shares the
    // loader and its core model: the animations must not keep pointing at
    // records that go with this resource.
    if (skeletonLoader_ && skeletonLoader_->getCoreModel() != nullptr) {
        SkCoreLibrary* core = skeletonLoader_->getCoreModel();
        for (int32_t id : animationIds_) {
            SkCoreAnimation* animation = core->coreAnimation(id);
            if (animation == nullptr) continue;
            // A shared animation may carry a record that belongs to another character kind.
            // Comparing with this object's own records clears only the pointers that are about to
            // dangle.
            for (const auto& record : timingRecords_)
                if (animation->getUserData() == record.get()) animation->setUserData(nullptr);
        }
    }
    // Let go after the loop, which still needs the core model this loader owns.
    skeletonLoader_.reset();
}

bool CoreCharacter::ensureLoaded() {
    // The own file comes first because skeletonLoader_ is set only in finish.
    if (!l3Resource::ensureLoaded()) return false;
    // A skeleton that could not be read leaves the kind unloaded: characters
    // made from it stay empty instead of animating a model without bones.
    return skeletonLoader_ && skeletonLoader_->ensureLoaded() && !skeletonLoader_->isLoadFailed();
}

// True means that a skeleton loader was obtained, not that the skeleton has been read.
// ensureLoaded and getCoreModel check that later.
bool CoreCharacter::finish() {
    closeStream();
    if (!skeletonPath.empty() && loadCoreSkeleton()) return true;
    kernel::logInfo("imError[CoreCharacter::loadToDevice]: load skeleton <%s> failed.\r\n", skeletonPath.c_str());
    return false;
}

bool CoreCharacter::loadCoreSkeleton() {
    skeletonLoader_ = requestLoader<SkSKLoadHelper>("SkSKLoadHelper", skeletonPath);
    if (skeletonLoader_) return true;
    kernel::logInfo("imErrorp[CoreCharacter::loadCoreSkeleton]: load %s failed.\r\n", skeletonPath.c_str());
    return false;
}

SkCoreLibrary* CoreCharacter::getCoreModel() {
    if (!skeletonLoader_ || !skeletonLoader_->ensureLoaded()) return nullptr;
    return skeletonLoader_->getCoreModel();
}

// An index out of range, such as -1, falls back to entry 0, so the result is never null. An
// attachment point without a bone gives an empty string.
const char* CoreCharacter::getBoneName(int32_t index) const {
    if (index < 0 || index >= kBoneCount) index = 0;
    return bones_[index].c_str();
}

// Overrides the defaults set by the constructor, and only for the attributes present: a bonedef
// with nothing but weapon_back changes that one name and keeps the rest.
void CoreCharacter::readBoneDef(const TiXmlElement* element) {
    const TiXmlElement* def = element != nullptr ? element->FirstChildElement("bonedef") : nullptr;
    if (def == nullptr) return;
    for (int32_t i = 0; i < kBoneCount; ++i) {
        if (const char* bone = def->Attribute(kBoneKeys[i].key)) bones_[i] = bone;
    }
}

int32_t CoreCharacter::getMeshCount() {
    SkCoreLibrary* core = getCoreModel();
    return core != nullptr ? core->coreMeshCount() : 0;
}

// The skeleton loader and its core model must exist; loadMesh makes sure of it through
// getCoreModel. Name and id are pushed together, and only on success, because the two lists are
// matched by position.
int32_t CoreCharacter::addLoadedMesh(const std::string& name, SkMeshLoadHelper* loader) {
    SkCoreMesh* mesh = loader->getMesh();
    if (mesh == nullptr) return -1;
    const int32_t id = skeletonLoader_->getCoreModel()->addMesh(mesh);
    if (id >= 0) {
        meshNames_.push_back(name);
        meshIds_.push_back(id);
    }
    return id;
}

// Returns the mesh id, or a negative code: -2 when there is no core model or no loader, -1 while
// the file is still loading or when it gave no mesh. The name is looked up among the meshes
// already added, then among the pending loaders, and only then is a new loader requested, so a
// mesh already added is not added again.
int32_t CoreCharacter::loadMesh(const char* file) {
    SkCoreLibrary* core = getCoreModel();
    if (core == nullptr) return -2;
    const std::string name = file != nullptr ? file : "";
    for (size_t i = 0; i < meshNames_.size(); ++i)
        if (meshNames_[i] == name) return meshIds_[i];
    if (auto pending = pendingMeshes_.find(name); pending != pendingMeshes_.end()) {
        if (!pending->second->ensureLoaded()) return -1;
        const int32_t id = addLoadedMesh(name, pending->second.get());
        // Erased after the add, since the map entry holds the loader in use. It goes whatever the
        // add returned, so a file that gave no mesh is requested afresh by the next call.
        pendingMeshes_.erase(pending);
        return id;
    }
    utils::AutoRef<SkMeshLoadHelper> loader = requestLoader<SkMeshLoadHelper>("SkMeshLoadHelper", name);
    if (!loader) return -2;
    // A loader that is ready at once skips the pending map.
    if (loader->ensureLoaded()) return addLoadedMesh(name, loader.get());
    pendingMeshes_.emplace(name, loader);
    return -1;
}

int32_t CoreCharacter::addLoadedAnimation(const std::string& name, SkActionLoadHelper* loader, Action* action) {
    SkCoreAnimation* animation = loader->getAnimation();
    if (animation == nullptr) return -1;
    const int32_t id = skeletonLoader_->getCoreModel()->addAnimation(animation);
    if (id < 0) return -3;
    animationNames_.push_back(name);
    animationIds_.push_back(id);
    // The record is allocated on its own because the animation keeps its raw address: when
    // timingRecords_ grows, the unique_ptrs move but the records stay where they are.
    auto record = std::make_unique<ActionTimingRecord>();
    record->timing.actionId = action->id;
    record->timing.time = action->time;
    // Kept to recognise the action later by address, so the Action has to stay at the same place
    // for getActionDuration and findTimingRecord to match it.
    record->action = action;
    animation->setUserData(record.get());
    timingRecords_.push_back(std::move(record));
    return id;
}

// Follows the same three steps as loadMesh, keyed by the action's animation file, but also returns
// -1 until the character kind and its skeleton are loaded.
int32_t CoreCharacter::loadAction(Action* action) {
    if (action == nullptr) return -2;
    if (!ensureLoaded()) return -1;
    SkCoreLibrary* core = getCoreModel();
    if (core == nullptr) return -2;
    const std::string& name = action->animation;
    // Two actions naming the same file share one animation id. Only the action that loaded it gets
    // a timing record, so findTimingRecord gives null for the second.
    for (size_t i = 0; i < animationNames_.size(); ++i)
        if (animationNames_[i] == name) return animationIds_[i];
    if (auto pending = pendingAnimations_.find(name); pending != pendingAnimations_.end()) {
        if (!pending->second->ensureLoaded()) return -1;
        const int32_t id = addLoadedAnimation(name, pending->second.get(), action);
        pendingAnimations_.erase(pending);
        return id;
    }
    utils::AutoRef<SkActionLoadHelper> loader = requestLoader<SkActionLoadHelper>("SkActionLoadHelper", name);
    if (!loader) return -2;
    if (loader->ensureLoaded()) {
        const int32_t id = addLoadedAnimation(name, loader.get(), action);
        // The loader has finished, so a missing animation is reported as -3 and not as -1, which
        // would tell the caller to keep waiting.
        return id == -1 ? -3 : id;
    }
    pendingAnimations_.emplace(name, loader);
    return -1;
}

// A time of 0 stands for "not known yet": an action with 1.5 returns that without loading
// anything. For 0 the animation is requested, and 0 is returned until it is loaded; the call that
// finds it stores its duration in the action, so later calls need no lookup unless the duration
// itself is 0.
float CoreCharacter::getActionDuration(Action* action) {
    if (action == nullptr) return 0.0f;
    if (action->time == 0.0f) {
        const int32_t id = loadAction(action);
        SkCoreLibrary* core = id >= 0 ? getCoreModel() : nullptr;
        if (SkCoreAnimation* animation = core != nullptr ? core->coreAnimation(id) : nullptr) {
            action->time = animation->getDuration();
            // The callback reads the record's copy: both say the same.
            for (const auto& record : timingRecords_)
                if (record->action == action) record->timing.time = action->time;
        }
    }
    return action->time;
}

// Matches by address, not by action id: a copy of an Action finds nothing.
const CoreCharacter::ActionTimingRecord* CoreCharacter::findTimingRecord(const Action* action) const {
    for (const auto& record : timingRecords_)
        if (record->action == action) return record.get();
    return nullptr;
}

std::string CoreCharacter::fullPath(const std::string& name) const { return makeFull(name, getBaseDir()); }

// ---- CoreCharacterSimple ----

bool CoreCharacterSimple::read() {
    return readWholeFile(*this, [this](const char* data, uint32_t size, std::string* error) {
        return parse(data, size, error);
    });
}

// Only the root element and its csf attribute are required. Without either the parse fails before
// any show or action is read; missing shows or actions are no error.
bool CoreCharacterSimple::parse(const char* data, uint32_t size, std::string* error) {
    TiXmlDocument document;
    kernel::parseXmlText(document, data != nullptr ? data : "", data != nullptr ? size : 0);
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr) {
        if (error) *error = "Invalid file " + virtualPath(*this) + ", no root element.\r\n";
        return false;
    }
    const char* csf = root->Attribute("csf");
    if (csf == nullptr) {
        if (error) *error = "Invalid file " + virtualPath(*this) + ", no skeleton file.\r\n";
        return false;
    }
    // The two parts are joined with no separator added, so the base directory has to bring its own
    // slash: /a/b/ and c.x give /a/b/c.x. A path starting with a slash is taken as it is.
    skeletonPath = csf[0] == '/' ? std::string(csf) : std::string(getBaseDir()) + csf;
    readShows(root);
    readActions(root);
    return true;
}

// A show comes in two forms. With a skinslot count it has a list of that size, filled by skin
// children according to their index, and any number of mesh children. Without the count the show
// element itself describes a single skin and a single mesh.
void CoreCharacterSimple::readShows(const TiXmlElement* root) {
    const std::string base = getBaseDir();
    for (const TiXmlElement* show = root->FirstChildElement("show"); show != nullptr;
         show = show->NextSiblingElement("show")) {
        int id = 0;
        if (show->QueryIntAttribute("id", &id) != TIXML_SUCCESS) continue;
        int slotCount = 0;
        const bool slotted = show->QueryIntAttribute("skinslot", &slotCount) == TIXML_SUCCESS;
        if (slotted && (slotCount < 0 || slotCount > kMaxSkinSlots)) {
            // A count from the file sizes a list: one past any real look is
            // refused rather than allocated.
            kernel::logInfo("[CoreCharacterSimple::readShows] %s: show %d skinslot %d outside 0..%d; skipped.\r\n",
                            virtualPath(*this).c_str(), id, slotCount, kMaxSkinSlots);
            continue;
        }
        // The entry is made before its content is known, so a show with neither skinslot nor mesh
        // is still found by getShow, only empty. A repeated id goes on with the same entry, and
        // its mesh files are appended to the earlier ones.
        ShowInfo& info = shows_[id];
        if (slotted) {
            info.skins.resize(static_cast<size_t>(slotCount));
            for (const TiXmlElement* skin = show->FirstChildElement("skin"); skin != nullptr;
                 skin = skin->NextSiblingElement("skin")) {
                // A skin without an index attribute keeps this 0 and fills the first slot. With a
                // skinslot of 3 the accepted indices are 0 to 2.
                int index = 0;
                skin->QueryIntAttribute("index", &index);
                if (index < 0 || index >= static_cast<int>(info.skins.size())) {
                    kernel::logInfo("[CoreCharacterSimple::readShows] %s: show %d skin index %d outside 0..%d.\r\n",
                                    virtualPath(*this).c_str(), id, index, static_cast<int>(info.skins.size()) - 1);
                    continue;
                }
                info.skins[static_cast<size_t>(index)].read(skin, base);
            }
            for (const TiXmlElement* mesh = show->FirstChildElement("mesh"); mesh != nullptr;
                 mesh = mesh->NextSiblingElement("mesh")) {
                if (const char* file = mesh->Attribute("file")) info.meshFiles.push_back(fullPath(file));
            }
        } else if (const char* mesh = show->Attribute("mesh")) {
            SkinDesc skin;
            skin.read(show, base);
            info.skins.push_back(std::move(skin));
            info.meshFiles.push_back(fullPath(mesh));
        }
    }
}

void CoreCharacterSimple::readActions(const TiXmlElement* root) {
    const std::string base = getBaseDir();
    for (const TiXmlElement* element = root->FirstChildElement("action"); element != nullptr;
         element = element->NextSiblingElement("action")) {
        Action action;
        // An action that cannot be loaded is left out and the rest are still read.
        if (!action.load(element, base.c_str())) continue;
        if (!action.animation.empty() && action.animation[0] != '/') action.animation = base + action.animation;
        // The last action with a given id wins.
        actions_[action.id] = std::move(action);
    }
}

const ShowInfo* CoreCharacterSimple::getShow(int32_t id) const {
    auto found = shows_.find(id);
    return found != shows_.end() ? &found->second : nullptr;
}

// Hands out the stored action, not a copy: getActionDuration writes the duration into it, and the
// timing records remember its address.
Action* CoreCharacterSimple::getAction(int32_t id) {
    auto found = actions_.find(id);
    return found != actions_.end() ? &found->second : nullptr;
}

// The strings for the skeleton, mesh and animation loaders are the ones requestLoader passes to
// the kernel, so a name changed here has to change there too.
void fillCoreCharacterEngineClasses() {
    kernel::ScriptInterfaceBase* resource = kernel::l3Resource_ScriptInterface::instance();
    setEngineClass<SkMeshLoadHelper>("SkMeshLoadHelper", resource);
    setEngineClass<SkActionLoadHelper>("SkActionLoadHelper", resource);
    setEngineClass<SkSKLoadHelper>("SkSKLoadHelper", resource);
    setEngineClass<ResSkinSlotVector>("ResSkinSlotVector", resource);
    setEngineClass<CoreCharacterSimple>("CoreCharacterSimple", resource);
}

}  // namespace vexel::engine
