/*
 * Builds a character's look from a table of ids and keeps it in step with the requests. Setters,
 * attributes and Lua calls write the requested half of the table; load compares it with the
 * applied half and sends each difference through applyEntry to the routine for that kind of part.
 * Those routines swap meshes, skin slots or child nodes and then write the outcome into both
 * halves, which is what ends the difference. The right-hand weapon also chooses the action group,
 * so changing it can replace cycles that are already running. Cycle and action calls go to
 * Character first and are then repeated by id on Lua models hanging in some of the attachment
 * groups.
 */
#include "engine/animation/CharacterPlayer.h"

#include <cstring>
#include <map>

#include "engine/animation/CharacterAtlasRender.h"
#include "engine/animation/CoreCharacterPlayer.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/graph/Ntransform.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

namespace {

// Never destroyed: resources must not outlive the kernel, so the cache is
// emptied by clearCoreCache, not by the process's static tear-down.
std::map<std::string, utils::AutoRef<CoreCharacterPlayer>>& coreCache() {
    static auto* cache = new std::map<std::string, utils::AutoRef<CoreCharacterPlayer>>();
    return *cache;
}

// The cast is unchecked, so only handles that really point to an Action, such as those from
// findAction, may be passed.
Action* asAction(ICharacter::ActionHandle handle) { return static_cast<Action*>(handle); }

// Attachment bones of the description's table.
enum Bone : int32_t {
    // The values are indices handed to getBoneName and must match the order of the description's
    // table, so they cannot be renumbered; 6 is skipped here.
    kBoneWeapon = 0,
    kBoneWeaponLeft = 1,
    kBoneOffhand = 2,
    kBoneShoulderRight = 3,
    kBoneShoulderLeft = 4,
    kBoneBack = 5,
    kBoneWeaponWaist = 7,
    kBoneWeaponBack = 8,
    kBoneWeaponLeftWaist = 9,
    kBoneWeaponLeftBack = 10,
    kBoneOffhandBack = 11,
};

// Blend time of the cycles a new weapon's action group re-resolves.
constexpr float kRegroupBlend = 0.25f;

}  // namespace

CharacterPlayer::CharacterPlayer() { optimisedMeshes_ = true; }

CharacterPlayer::~CharacterPlayer() = default;

utils::AutoRef<CoreCharacterPlayer> CharacterPlayer::cachedCore(const std::string& file) {
    return cachedCoreResource(coreCache(), "CoreCharacterPlayer", file);
}

// Drops only the cache's own references. A player that already took a description keeps it alive
// through playerCore_, while the next cachedCore call for that file starts from an empty cache.
void CharacterPlayer::clearCoreCache() { coreCache().clear(); }

// Only marks the change; the description is swapped in the next load. An empty path leaves the
// mark standing but load ignores it, so the current description stays in use until a non-empty
// path arrives.
void CharacterPlayer::setFile(const std::string& path) {
    if (path == file_) return;
    file_ = path;
    fileChanged_ = true;
}

void CharacterPlayer::setWeaponEffect(int32_t id) {
    if (id == weaponEffect_) return;
    weaponEffect_ = id;
    weaponEffectChanged_ = true;
}

// The mark makes the next load run rebuildOffhandEffect, even when no table entry differs. A
// negative id takes the effect off.
void CharacterPlayer::setOffhandEffect(int32_t id) {
    if (id == offhandEffect_) return;
    offhandEffect_ = id;
    offhandEffectChanged_ = true;
}

void CharacterPlayer::setHelmEffect(int32_t id) {
    if (id == helmEffect_) return;
    helmEffect_ = id;
    helmEffectChanged_ = true;
}

// The range check protects the table: it has 34 elements, so index 16 lands on the last one, 33,
// and index 17 would write past the end.
void CharacterPlayer::setAppearance(int32_t index, int32_t id) {
    if (index >= 0 && index < kEntries) requested(index) = id;
}

// Reads the requested half: index 12 gives table_[29], while getApplied reads table_[12] for the
// same part. The two differ between a request and the load that applies it.
int32_t CharacterPlayer::getAppearance(int32_t index) const {
    return index >= 0 && index < kEntries ? table_[index + kRequested] : 0;
}

int32_t CharacterPlayer::getApplied(int32_t index) const {
    return index >= 0 && index < kEntries ? table_[index] : 0;
}

// A null core is refused as well, because dynamic_cast of a null pointer gives null.
bool CharacterPlayer::create(CoreCharacter* core) {
    if (dynamic_cast<CoreCharacterPlayer*>(core) == nullptr) {
        kernel::logInfo("imError[CharacterPlayer::create]: We need CoreCharacterPlayer object.\r\n");
        return false;
    }
    return Character::create(core);
}

// Render type 1 selects CharacterRenderTw; any other type, and a core that is absent or of another
// class, falls back to CharacterRenderS2.
CharacterRender* CharacterPlayer::createRenderer() {
    const auto* core = dynamic_cast<CoreCharacterPlayer*>(getCore());
    if (core != nullptr && core->getRenderType() == 1) return new CharacterRenderTw(this);
    return new CharacterRenderS2(this);
}

// The same id can give a different record after a right-hand weapon change, since the lookup goes
// through actionGroup_. Keep ids rather than handles across such a change.
ICharacter::ActionHandle CharacterPlayer::findAction(int32_t id) {
    return playerCore_ ? playerCore_->findAction(actionGroup_, id) : nullptr;
}

// Runs in a fixed order: take the description, create the character, apply differing entries,
// rebuild the off-hand effect, then let Character load. Each step uses what the one before it set
// up.
bool CharacterPlayer::load(kernel::l3Object* view, const char* loadPath) {
    if (fileChanged_ && !file_.empty()) {
        fileChanged_ = false;
        // A new description means the character must be created again, and with it the full build
        // of the look below.
        created_ = false;
        playerCore_ = cachedCore(file_);
    }
    // Leaves before the table is touched, so requests made so far are kept for a later call.
    if (!playerCore_ || !playerCore_->ensureLoaded()) return false;
    if (!created_) {
        created_ = true;
        if (!create(playerCore_.get())) {
            kernel::logError("[CharacterPlayer::load]create(_pCoreCharacter) failed.\r\n");
            return false;
        }
        // Applies entries 0 to 13 without comparing. Both halves of the table start at 0, so a
        // part whose requested id is 0 would show no difference and would never be built by the
        // loop below.
        for (int32_t index = 0; index < kWeaponLeft; ++index) applyEntry(view, index, false);
        playCycleList();
    }
    // Covers all 17 entries, including the left weapon, shoulder and helm that the first build
    // leaves out. An id that cannot be found does not come back every frame, because the routines
    // bring both halves to the same value after a failed lookup.
    for (int32_t index = 0; index < kEntries; ++index)
        if (requested(index) != applied(index)) applyEntry(view, index, true);
    // Must follow the entry loop: attachOffhand sets this mark when it replaces the item, and the
    // effect has to be hung on the new one in the same call.
    if (offhandEffectChanged_) rebuildOffhandEffect(view);
    // Nothing is built for the helm's effect: the mark is only consumed.
    helmEffectChanged_ = false;
    return Character::load(view, loadPath);
}

// Entries 0 to kTui (6) are mesh parts and share attachComponent; the rest each have their own
// routine. The id is read here, not in load's loop, so a request rewritten by an earlier entry is
// seen in its new form.
void CharacterPlayer::applyEntry(kernel::l3Object* device, int32_t index, bool all) {
    const int32_t id = requested(index);
    if (index <= kTui) {
        attachComponent(device, index, id);
        return;
    }
    switch (index) {
        case kPifeng: attachBack(device, id); break;
        case kPifu: setPifu(device, id); break;
        case kToufa: setToufa(device, id); break;
        case kYanjing: setYanjing(device, id); break;
        case kLian: setHeadSkin(device, id); break;
        case kWeapon: attachWeapon(device, id, false); break;
        case kOffhand: attachOffhand(device, id); break;
        case kWeaponLeft:
            if (all) attachWeapon(device, id, true);
            break;
        case kShoulder:
            if (all) attachShoulder(device, id);
            break;
        // Nothing is attached for this entry; copying the id only stops it from differing in each
        // later load.
        case kHelm:
            if (all) applied(kHelm) = id;
            break;
        default: break;
    }
}

// A target outside the slot list is ignored, whereas a source outside it, such as -1, empties the
// target.
void CharacterPlayer::copySkinSlot(int32_t to, int32_t from) {
    auto& slots = getSkinSlots();
    if (to < 0 || static_cast<size_t>(to) >= slots.size()) return;
    SkinSlot& target = slots[static_cast<size_t>(to)];
    if (from >= 0 && static_cast<size_t>(from) < slots.size()) {
        // Taken by value, so writing the target cannot disturb the source even when both indices
        // are the same.
        const SkinSlot source = slots[static_cast<size_t>(from)];
        target.skin = source.skin;
        target.skin2 = source.skin2;
        target.texture0 = source.texture0;
        target.texture1 = source.texture1;
    } else {
        target.skin.reset();
        target.skin2.reset();
        target.texture0.reset();
        target.texture1.reset();
    }
    target.changed = true;
    target.state = -1;
}

// Swaps one mesh part: the old mesh comes off, the new skin and mesh go on, and the robe, sleeve
// and trouser flags are brought up to date. An unknown id falls back to part 0; the result is then
// false although part 0 is shown.
bool CharacterPlayer::attachComponent(kernel::l3Object* device, int32_t type, int32_t id) {
    if (getSkinSlots().empty() || getSkinSlots().size() < static_cast<size_t>(type) || !playerCore_) {
        kernel::logInfo("[CharacterPlayer::attachComponent]: You need create character first.\r\n");
        // Before the character exists the id is only recorded in both halves. The first build
        // still picks it up, since that pass does not compare them.
        applied(type) = id;
        requested(type) = id;
        return false;
    }
    // The old mesh is found through the applied id, so this has to happen before that entry is
    // overwritten. The -1 records that nothing is attached should the lookups below fail.
    if (applied(type) >= 0) {
        if (const ComponentInfo* old = playerCore_->getComponentInfo(type, applied(type)); old != nullptr) {
            detachMesh(old->mesh.c_str());
            applied(type) = -1;
        }
    }
    bool result = true;
    int32_t usedId = id;
    const ComponentInfo* info = playerCore_->getComponentInfo(type, id);
    if (info == nullptr) {
        usedId = 0;
        result = false;
        info = playerCore_->getComponentInfo(type, 0);
        if (info == nullptr) {
            kernel::logInfo("[CharacterPlayer::attachComponent][%s]:此type=%d, id=%d 部件没有配置.\r\n",
                            playerCore_->getPath(), type, 0);
            // Gives up the request so that load does not try it again every frame. The applied
            // value is -1 here if the old part was taken off above.
            requested(type) = applied(type);
            return false;
        }
    }
    // A part without a mesh attaches nothing and leaves the skin slot and the clothing flags
    // alone, but its id is still recorded below, so it is not tried again.
    if (info->mesh.empty() || usedId == applied(type)) {
        kernel::logError("CharacterPlayer::attachComponent (type=%d, index=%d, indexold=%d) mesh = %s\r\n", type,
                         usedId, applied(type), info->mesh.c_str());
    } else {
        setSkinSlot(device, info->skin, type);
        // A head ornament can bring its own hair skin. setToufa writes both halves of kToufa, and
        // load reaches entry 1 before entry 9, so a hair id requested for the same frame is
        // replaced by the ornament's.
        if (type == kToushi && info->hairSkinId >= 0) setToufa(device, info->hairSkinId);
        // A robe hides the legs: their skin and id are still recorded, but the mesh stays off
        // until a body part without a robe is put on.
        if (!(type == kTui && robe_)) attachMesh(device, info->mesh.c_str());
        // Here 12 and 13 are skin slots, not the table entries kWeapon and kOffhand that have the
        // same numbers. Slot 13 repeats the foot skin and slot 12 the hand skin, unless big
        // trousers or big sleeves leave them empty.
        if (type == kJiao) copySkinSlot(13, bigTrousers_ ? -1 : kJiao);
        if (type == kShou) copySkinSlot(12, bigSleeve_ ? -1 : kShou);

        bool trousers = bigTrousers_;
        if (type == kShenti) {
            // Only a change of the robe flag touches the legs. Taking a robe off puts the recorded
            // leg mesh back and lets the legs decide about the trousers again; putting one on
            // removes that mesh.
            if (info->robe != robe_) {
                const ComponentInfo* legs = playerCore_->getComponentInfo(kTui, applied(kTui));
                if (legs != nullptr) {
                    if (robe_) {
                        attachMesh(device, legs->mesh.c_str());
                        trousers = legs->bigTrousers;
                    } else {
                        detachMesh(legs->mesh.c_str());
                    }
                }
                robe_ = info->robe;
            }
            // Under a robe the body part decides about the trousers. Example: a robe with big
            // trousers replaced by a plain body over legs without them gives trousers = false
            // against bigTrousers_ = true, so slot 13 gets the foot skin back below.
            if (robe_) trousers = info->bigTrousers;
            if (info->bigSleeve != bigSleeve_) {
                bigSleeve_ = info->bigSleeve;
                copySkinSlot(12, bigSleeve_ ? -1 : kShou);
            }
        } else if (type == kTui && !robe_) {
            trousers = info->bigTrousers;
        }
        if (trousers != bigTrousers_) {
            bigTrousers_ = trousers;
            copySkinSlot(13, bigTrousers_ ? -1 : kJiao);
        }
    }
    // Stores the part really shown. If id 99 is unknown and part 0 exists, both halves become 0
    // and the next load finds no difference.
    applied(type) = usedId;
    requested(type) = usedId;
    return result;
}

// Common path of the four skin entries. A null skin withdraws the request and logs the id, so
// logLine must hold exactly one integer placeholder. The entry number doubles as the skin slot
// number.
bool CharacterPlayer::setSkin(kernel::l3Object* device, int32_t entry, const SkinDesc* skin, const char* logLine,
                              int32_t id) {
    if (skin == nullptr) {
        requested(entry) = applied(entry);
        kernel::logInfo(logLine, id);
        return false;
    }
    setSkinSlot(device, *skin, entry);
    applied(entry) = id;
    requested(entry) = id;
    return true;
}

// Without a description the skin is null, which setSkin handles like an unknown id; the three
// setters below work the same way.
bool CharacterPlayer::setPifu(kernel::l3Object* device, int32_t id) {
    return setSkin(device, kPifu, playerCore_ ? playerCore_->getPifu(id) : nullptr,
                   "imError[CharacterPlayer::setPifu]: Can't find pifu = %d.\r\n", id);
}

bool CharacterPlayer::setToufa(kernel::l3Object* device, int32_t id) {
    return setSkin(device, kToufa, playerCore_ ? playerCore_->getToufa(id) : nullptr,
                   "imError[CharacterPlayer::setToufa]: Can't find skin toufa = %d.\r\n", id);
}

bool CharacterPlayer::setYanjing(kernel::l3Object* device, int32_t id) {
    return setSkin(device, kYanjing, playerCore_ ? playerCore_->getYanjing(id) : nullptr,
                   "imError[CharacterPlayer::setYanjing]: Can't find skin %d.\r\n", id);
}

bool CharacterPlayer::setHeadSkin(kernel::l3Object* device, int32_t id) {
    return setSkin(device, kLian, playerCore_ ? playerCore_->getHeadSkin(id) : nullptr,
                   "imError[CharacterPlayer::setHeadSkin]: Can't find skin head = %d.\r\n", id);
}

// Returns true only in the call that made the group, which callers use to hang it at its bone just
// once. False therefore covers both an existing group and a failed creation; test the slot to tell
// them apart.
bool CharacterPlayer::ensureGroup(utils::AutoRef<Ntransform>& slot, float scale) {
    if (slot) return false;
    kernel::l3Object* object = kernel::l3Kernel_CreateObject("Ntransform");
    slot.reset(dynamic_cast<Ntransform*>(object));
    if (!slot) {
        // An object of another class is not held by the slot, so it has to be disposed of here.
        discardUnreferenced(object);
        return false;
    }
    if (scale != 1.0f) {
        mat44 matrix = slot->getMatrix();
        // Elements 0, 5 and 10 are the matrix diagonal, giving the same scale on all three axes
        // and leaving the position as it is.
        matrix.m[0] = matrix.m[5] = matrix.m[10] = scale;
        slot->setMatrix(matrix);
    }
    return true;
}

// A back item comes in two forms: an inline one whose mesh string is node text, loaded under the
// back_ group, and one whose mesh and skin join the character itself. backLook_ remembers which
// form is worn.
bool CharacterPlayer::attachBack(kernel::l3Object* device, int32_t id) {
    // Removal must follow the form of the old item, not the new one, so it is done before the new
    // record is looked up. An unknown id thus still takes the old item off.
    if (backLook_ != nullptr) {
        if (backLook_->isInline) {
            if (back_) back_->removeAllChildren();
        } else {
            detachMesh(backLook_->mesh.c_str());
        }
        backLook_ = nullptr;
        applied(kPifeng) = -1;
    }
    if (id < 0) {
        applied(kPifeng) = requested(kPifeng) = -1;
        return true;
    }
    const BackInfo* info = playerCore_ ? playerCore_->getBackInfo(id) : nullptr;
    if (info == nullptr) {
        requested(kPifeng) = applied(kPifeng);
        kernel::logError("[CharacterPlayer::attachBack]: Can't find the back <%d> in this CoreCharacterPlayer.\r\n", id);
        return false;
    }
    if (info->isInline && !info->mesh.empty()) {
        // The group is hung at the bone on first use only; later items just replace its children.
        if (ensureGroup(back_, playerCore_->getBackScale()))
            attachToBone(playerCore_->getBoneName(kBoneBack), back_.get(), nullptr);
        if (back_) {
            back_->removeAllChildren();
            SceneIO::getInstance().loadNodeText(device, info->mesh.c_str(), getDesc().c_str(), back_.get());
        }
    } else if (!info->isInline && !info->mesh.empty()) {
        setSkinSlot(device, info->skin, kPifeng);
        attachMesh(device, info->mesh.c_str());
    }
    backLook_ = info;
    applied(kPifeng) = requested(kPifeng) = id;
    return true;
}

// Empties the hand first, so each failure below leaves no item and -1 in both halves, and load
// does not repeat the attempt.
bool CharacterPlayer::attachOffhand(kernel::l3Object* device, int32_t id) {
    if (ensureGroup(offhand_, playerCore_ ? playerCore_->getOffhandScale() : 1.0f) && playerCore_)
        attachToBone(playerCore_->getBoneName(kBoneOffhand), offhand_.get(), nullptr);
    if (offhand_) offhand_->removeAllChildren();
    applied(kOffhand) = -1;
    offhandLook_ = nullptr;
    // Clearing the group also dropped the effect node from it, so the effect has to be hung again,
    // or left off when no item follows.
    offhandEffectChanged_ = true;
    if (id < 0) {
        requested(kOffhand) = -1;
        return true;
    }
    EquipLook* looks = EquipLook::getInstance();
    const EquipLook::AttachmentInfo* look = looks != nullptr ? looks->getOffhandInfo(id) : nullptr;
    if (look == nullptr) {
        requested(kOffhand) = -1;
        // Id 0 is the table's starting value, so a character that never asked for an item comes
        // through here; only other ids are logged.
        if (id != 0)
            kernel::logInfo("[CharacterPlayer::attachOffhand]: Can't find the offhand <%d> in this "
                            "CoreCharacterPlayer.\r\n",
                            id);
        return false;
    }
    utils::AutoRef<Node> model(SceneIO::getInstance().loadTree(device, look->node.get(), nullptr, nullptr));
    if (!model || !offhand_) {
        if (look->id != 0) kernel::logError("[CharacterPlayer::attachOffhand]: Load the offhand <%d> failed.\r\n", look->id);
        requested(kOffhand) = -1;
        return false;
    }
    model->setCullDistance(-1.0f);
    offhand_->addChild(model.get());
    offhandLook_ = look;
    applied(kOffhand) = requested(kOffhand) = id;
    return true;
}

// The mark is cleared before anything can fail, so a missing effect is not retried until the
// effect id or the item changes. The old effect is removed first, which makes every early return
// leave the hand without one.
void CharacterPlayer::rebuildOffhandEffect(kernel::l3Object* device) {
    offhandEffectChanged_ = false;
    if (offhandEffectNode_) {
        if (offhand_) offhand_->removeChild(offhandEffectNode_.get());
        offhandEffectNode_->removeAllChildren();
    }
    if (offhandEffect_ < 0 || offhandLook_ == nullptr || !offhand_) return;
    ensureGroup(offhandEffectNode_, 1.0f);
    EquipLook* looks = EquipLook::getInstance();
    const EffectInfo* effect = looks != nullptr ? looks->getEffectInfo(offhandEffect_) : nullptr;
    if (!offhandEffectNode_ || effect == nullptr) return;
    utils::AutoRef<Node> node(SceneIO::getInstance().loadTree(device, effect->node.get(), nullptr, nullptr));
    if (!node) return;
    // Size and position come from the item, not the effect, so one effect can fit different items.
    sizeParticleEffect(node.get(), offhandLook_->effectSize);
    offhandEffectNode_->addChild(node.get());
    offhandEffectNode_->reset();
    mat44 matrix = offhandEffectNode_->getMatrix();
    // Elements 12 to 14 are the translation; the rest of the matrix is kept.
    matrix.m[12] = offhandLook_->effectPosition.m[0];
    matrix.m[13] = offhandLook_->effectPosition.m[1];
    matrix.m[14] = offhandLook_->effectPosition.m[2];
    offhandEffectNode_->setMatrix(matrix);
    // Added after the item's model, which stays the first child; forEachLuaModel looks at that
    // child only.
    offhand_->addChild(offhandEffectNode_.get());
}

// In battle the weapon is in the hand whatever its record says; at rest packOnBack chooses between
// back and waist. A left weapon packed on the back gives bone 10 at rest and bone 1 in battle. A
// null record counts as worn at the waist.
const char* CharacterPlayer::weaponBone(bool inBattle, const EquipLook::WeaponInfo* look, bool left) const {
    const bool onBack = look != nullptr && look->packOnBack;
    int32_t bone;
    if (inBattle)
        bone = left ? kBoneWeaponLeft : kBoneWeapon;
    else if (onBack)
        bone = left ? kBoneWeaponLeftBack : kBoneWeaponBack;
    else
        bone = left ? kBoneWeaponLeftWaist : kBoneWeaponWaist;
    return playerCore_ ? playerCore_->getBoneName(bone) : "";
}

// Loads the weapon into the group of one hand and moves that group when the new weapon rests
// elsewhere. Without the EquipLook table or the group it returns before changing the record or the
// table entries.
bool CharacterPlayer::attachWeapon(kernel::l3Object* device, int32_t id, bool left) {
    utils::AutoRef<Ntransform>& node = left ? leftWeapon_ : rightWeapon_;
    const EquipLook::WeaponInfo*& current = left ? leftLook_ : rightLook_;
    const bool created = ensureGroup(node, playerCore_ ? playerCore_->getWeaponScale() : 1.0f);
    EquipLook* looks = EquipLook::getInstance();
    if (looks == nullptr || !node) return false;
    // Kept because the bone the group hangs at now follows from the old record, which the next
    // lines replace.
    const EquipLook::WeaponInfo* previous = current;
    const EquipLook::WeaponInfo* look = looks->loadWeapon(device, node.get(), id, weaponEffect_);
    current = look;
    const char* bone = weaponBone(inBattle_, look, left);
    if (created) {
        attachToBone(bone, node.get(), nullptr);
    } else {
        const char* oldBone = weaponBone(inBattle_, previous, left);
        // Example at rest: going from a waist weapon to one packed on the back empties bone 7 and
        // hangs the group at bone 8. In battle both names are the hand bone and nothing moves.
        if (std::strcmp(oldBone, bone) != 0) {
            attachToBone(oldBone, nullptr, nullptr);
            attachToBone(bone, node.get(), nullptr);
        }
    }
    const int32_t entry = left ? kWeaponLeft : kWeapon;
    // The id of the record that came back is stored, not the requested one, so the halves agree
    // even if the two differ.
    applied(entry) = requested(entry) = look->id;
    // Only the right hand steers the actions; a left weapon leaves the group as it is.
    if (!left && look->actionGroup != actionGroup_) followActionGroup(look->actionGroup);
    return true;
}

// Carries running and pending cycles over to another weapon's action group. The group is stored
// even without a description, so findAction uses it as soon as there is one.
void CharacterPlayer::followActionGroup(int32_t group) {
    actionGroup_ = group;
    if (!playerCore_) return;
    // The record of the same id in the new group, when it plays another
    // animation (the same animation keeps running untouched).
    auto regrouped = [&](const Action* record) -> Action* {
        Action* next = playerCore_->findAction(group, record->id);
        return next != nullptr && next != record && next->animation != record->animation ? next : nullptr;
    };
    // A copy is walked, because the clear and start calls below change the set of running cycles.
    const auto running = getRunningCycles();
    for (const auto& [id, entry] : running) {
        Action* next = regrouped(entry.first);
        if (next == nullptr) continue;
        // Clearing comes before starting: both calls are passed on to the Lua models by id, and
        // the old and new records share that id, so the reverse order would stop the cycle just
        // started. The weight is carried over.
        imClearCycle(entry.first, kRegroupBlend);
        imDoCycle(next, entry.second, kRegroupBlend);
    }
    retargetPendingCycles([&](Action* record) { return regrouped(record); });
}

// One id dresses both sides: group 0 hangs at the left shoulder bone and group 1 at the right. The
// groups stay there, as setBattleState does not move them.
bool CharacterPlayer::attachShoulder(kernel::l3Object* device, int32_t id) {
    const float scale = playerCore_ ? playerCore_->getShoulderScale() : 1.0f;
    if (ensureGroup(shoulders_[0], scale) && playerCore_)
        attachToBone(playerCore_->getBoneName(kBoneShoulderLeft), shoulders_[0].get(), nullptr);
    if (ensureGroup(shoulders_[1], scale) && playerCore_)
        attachToBone(playerCore_->getBoneName(kBoneShoulderRight), shoulders_[1].get(), nullptr);
    EquipLook* looks = EquipLook::getInstance();
    if (looks == nullptr) return false;
    const EquipLook::ShoulderInfo* look = looks->loadShoulder(device, shoulders_[0].get(), shoulders_[1].get(), id);
    applied(kShoulder) = requested(kShoulder) = look->id;
    return true;
}

void CharacterPlayer::setBattleState(bool inBattle) {
    if (inBattle == inBattle_) return;
    inBattle_ = inBattle;
    if (rightWeapon_) {
        // inBattle_ already holds the new state, so !inBattle names the bone the weapon is
        // leaving. Entering battle with a waist weapon empties bone 7 and then hangs the group at
        // bone 0.
        attachToBone(weaponBone(!inBattle, rightLook_, false), nullptr, nullptr);
        attachToBone(weaponBone(inBattle, rightLook_, false), rightWeapon_.get(), nullptr);
    }
    if (leftWeapon_) {
        attachToBone(weaponBone(!inBattle, leftLook_, true), nullptr, nullptr);
        attachToBone(weaponBone(inBattle, leftLook_, true), leftWeapon_.get(), nullptr);
    }
    if (offhand_ && playerCore_) {
        attachToBone(playerCore_->getBoneName(kBoneOffhandBack), nullptr, nullptr);
        attachToBone(playerCore_->getBoneName(kBoneOffhand), offhand_.get(), nullptr);
    }
}

// 0 means no weapon, 1 one that is packed on the back and 2 one worn at the waist.
uint32_t CharacterPlayer::getItemTypeInRightHand() const {
    if (rightLook_ == nullptr) return 0;
    return rightLook_->packOnBack ? 1 : 2;
}

// Same codes as for the right hand, plus 3 for an off-hand item, which is reported only when there
// is no left weapon record.
uint32_t CharacterPlayer::getItemTypeInLeftHand() const {
    if (leftLook_ != nullptr) return leftLook_->packOnBack ? 1 : 2;
    return offhandLook_ != nullptr ? 3 : 0;
}

template <class F>
void CharacterPlayer::forEachLuaModel(F&& f) {
    // The left weapon and the shoulders are not in this list, so models hanging there do not
    // follow the character's actions.
    const utils::AutoRef<Ntransform>* groups[] = {&rightWeapon_, &offhand_, &helm_, &back_};
    for (const auto* group : groups) {
        if (!*group) continue;
        Node* first = (*group)->getChild(0);
        const char* name = first != nullptr ? first->getClassName() : nullptr;
        // The class name is tested before the cast, so another kind of ICharacter as first child
        // is passed over.
        if (name == nullptr || std::strcmp(name, "Nluamodel") != 0) continue;
        if (auto* model = dynamic_cast<ICharacter*>(first)) f(*model);
    }
}

// The models are driven only if Character accepts the cycle. They get the id rather than the
// handle, because the handle points to a record of this character's own description.
bool CharacterPlayer::imDoCycle(ActionHandle handle, float weight, float delay) {
    if (!Character::imDoCycle(handle, weight, delay)) return false;
    const int32_t id = asAction(handle)->id;
    forEachLuaModel([&](ICharacter& model) { model.doCycle(id, weight, delay); });
    return true;
}

// Character sees a null handle too, but there is no id to pass on then, so the models are left
// alone. The result is true in either case.
bool CharacterPlayer::imClearCycle(ActionHandle handle, float delay) {
    Character::imClearCycle(handle, delay);
    if (handle == nullptr) return true;
    const int32_t id = asAction(handle)->id;
    forEachLuaModel([&](ICharacter& model) { model.clearCycle(id, delay); });
    return true;
}

bool CharacterPlayer::imClearAllCycle(float delay) {
    Character::imClearAllCycle(delay);
    forEachLuaModel([&](ICharacter& model) { model.clearAllCycle(delay); });
    return true;
}

bool CharacterPlayer::imDoAction(ActionHandle handle, float fadeIn, float fadeOut, bool lock) {
    kernel::logInfo("CharacterPlayer::doAction frame = %d (%d)\r\n", static_cast<int32_t>(kernel::l3Kernel_GetFrameCount()),
                    static_cast<int32_t>(kernel::l3Kernel_GetLastFrameTime()));
    if (!Character::imDoAction(handle, fadeIn, fadeOut, lock)) return false;
    const int32_t id = asAction(handle)->id;
    // The lock is not passed on: a model plays the action unlocked even when the character's own
    // is locked.
    forEachLuaModel([&](ICharacter& model) { model.doAction(id, fadeIn, fadeOut, false); });
    return true;
}

bool CharacterPlayer::imRemoveAction(ActionHandle handle) {
    Character::imRemoveAction(handle);
    if (handle == nullptr) return true;
    const int32_t id = asAction(handle)->id;
    forEachLuaModel([&](ICharacter& model) { model.removeAction(id); });
    return true;
}

bool CharacterPlayer::imRemoveAllAction() {
    Character::imRemoveAllAction();
    forEachLuaModel([&](ICharacter& model) { model.removeAllAction(); });
    return true;
}

// ---- Attributes and Lua ----

CharacterPlayer::CharacterPlayer_ScriptInterface::CharacterPlayer_ScriptInterface()
    : ClassScriptInterface(Character::Character_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    // The setter only records the path, so reading a scene does not load the description at this
    // point.
    addAttribute(new PersistentAttribAccessor<CharacterPlayer, const std::string&>(
        "file", &CharacterPlayer::setFile, &CharacterPlayer::getFile, std::string(), nullptr));
    // The int rows read and write requested entries only: the node applies
    // them in its next visible frame.
    struct Row {
        // Each row binds one table entry at compile time through the template argument, which
        // gives the accessor plain member functions with no index parameter.
        const char* name;
        void (CharacterPlayer::*set)(int32_t);
        int32_t (CharacterPlayer::*get)() const;
    };
#define FERRO_REQUESTED_ROW(name, part) \
    Row { name, &CharacterPlayer::setRequested<CharacterPlayer::part>, &CharacterPlayer::getRequested<CharacterPlayer::part> }
    const Row rows[] = {
        FERRO_REQUESTED_ROW("Pifu", kPifu),         FERRO_REQUESTED_ROW("Toufa", kToufa),
        FERRO_REQUESTED_ROW("Yanjing", kYanjing),   FERRO_REQUESTED_ROW("Lian", kLian),
        FERRO_REQUESTED_ROW("Toushi", kToushi),     FERRO_REQUESTED_ROW("Tou", kTou),
        FERRO_REQUESTED_ROW("Mianju", kMianju),     FERRO_REQUESTED_ROW("Shenti", kShenti),
        FERRO_REQUESTED_ROW("Shou", kShou),         FERRO_REQUESTED_ROW("Tui", kTui),
        FERRO_REQUESTED_ROW("Jiao", kJiao),         FERRO_REQUESTED_ROW("Pifeng", kPifeng),
        FERRO_REQUESTED_ROW("Weapon", kWeapon),     FERRO_REQUESTED_ROW("WeaponLeft", kWeaponLeft),
        FERRO_REQUESTED_ROW("Offhand", kOffhand),   FERRO_REQUESTED_ROW("Shoulder", kShoulder),
        FERRO_REQUESTED_ROW("Helm", kHelm),
    };
#undef FERRO_REQUESTED_ROW
    // The default 0 equals the initial value of the table; the effect attributes below use -1,
    // their members' initial value, which means no effect.
    for (const Row& row : rows)
        addAttribute(new PersistentAttribAccessor<CharacterPlayer, int32_t>(row.name, row.set, row.get, 0, nullptr));
    addAttribute(new PersistentAttribAccessor<CharacterPlayer, int32_t>(
        "WeaponEffect", &CharacterPlayer::setWeaponEffect, &CharacterPlayer::getWeaponEffect, -1, nullptr));
    addAttribute(new PersistentAttribAccessor<CharacterPlayer, int32_t>(
        "OffhandEffect", &CharacterPlayer::setOffhandEffect, &CharacterPlayer::getOffhandEffect, -1, nullptr));
    addAttribute(new PersistentAttribAccessor<CharacterPlayer, int32_t>(
        "HelmEffect", &CharacterPlayer::setHelmEffect, &CharacterPlayer::getHelmEffect, -1, nullptr));
    // Unlike the rows above, this one acts at once: setBattleState moves the attached groups
    // without waiting for load.
    addAttribute(new PersistentAttribAccessor<CharacterPlayer, int32_t>("InBattle", &CharacterPlayer::setInBattle,
                                                                        &CharacterPlayer::getInBattle, 0, nullptr));
}

CharacterPlayer::CharacterPlayer_ScriptInterface* CharacterPlayer::CharacterPlayer_ScriptInterface::instance() {
    static CharacterPlayer_ScriptInterface instance;
    return &instance;
}

namespace {

CharacterPlayer* autorefToCharacterPlayer(const kernel::ObjectRef& object) {
    return dynamic_cast<CharacterPlayer*>(object.get());
}

// The setters of the Lua class write requested entries, like the
// attributes; "setHelm" names the head ornament.
template <int32_t Index>
void luaRequest(CharacterPlayer& player, int32_t id) {
    player.setAppearance(Index, id);
}
// Colours have no table entry and go straight to the character's setters, not through the
// requested half.
void luaSetHairColor(CharacterPlayer& player, const vec4& colour) { player.setHairColor(colour); }
void luaSetSkinColor(CharacterPlayer& player, const vec4& colour) { player.setSkinColor(colour); }
void luaSetEyeColor(CharacterPlayer& player, const vec4& colour) { player.setEyeColor(colour); }

}  // namespace

// A repeated call with the same state does nothing. Character is registered first because luabind
// needs the base class known before a class that derives from it.
void CharacterPlayer::registerLua(lua_State* L) {
    static lua_State* registeredInto = nullptr;
    if (L == nullptr || L == registeredInto) return;
    registeredInto = L;
    Character::registerLua(L);
    luabind::module(L)[(luabind::class_<CharacterPlayer, Character>("VXCharacterPlayer")
                            .def("setWeapon", &luaRequest<kWeapon>)
                            .def("setWeaponLeft", &luaRequest<kWeaponLeft>)
                            .def("setOffhand", &luaRequest<kOffhand>)
                            .def("setShoulder", &luaRequest<kShoulder>)
                            .def("setBody", &luaRequest<kShenti>)
                            .def("setHand", &luaRequest<kShou>)
                            .def("setFoot", &luaRequest<kJiao>)
                            .def("setBack", &luaRequest<kPifeng>)
                            .def("setHelm", &luaRequest<kToushi>)
                            .def("setWaist", &luaRequest<kTui>)
                            .def("setHairColor", &luaSetHairColor)
                            .def("setSkinColor", &luaSetSkinColor)
                            .def("setEyeColor", &luaSetEyeColor)
                            .property("_bBattleState", &CharacterPlayer::getBattleState, &CharacterPlayer::setBattleState)
                            .def("getItemTypeInRightHand", &CharacterPlayer::getItemTypeInRightHand)
                            .def("getItemTypeInLeftHand", &CharacterPlayer::getItemTypeInLeftHand),
                        luabind::def("AutorefObject2CharacterPlayer", &autorefToCharacterPlayer))];
}

void fillCharacterPlayerEngineClasses() {
    setEngineClass<CharacterPlayer>("CharacterPlayer", CharacterPlayer::CharacterPlayer_ScriptInterface::instance());
}

namespace {
// Constructed during static initialisation, which hands over the fill function without any
// explicit call.
const EngineClassFillAtLoad g_fillAtLoad(&fillCharacterPlayerEngineClasses);
}  // namespace

}  // namespace vexel::engine
