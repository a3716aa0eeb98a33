#pragma once
// EquipLook: the process-wide table of how equipment looks, read once from
// "equiplook.xml" in the engine configuration folder. For every weapon,
// off-hand item, helm, shoulder piece and weapon effect id it keeps the
// scene-node element of the model to show (a deep copy of the entry, which
// the scene loader instantiates), and for weapons and off-hand items where
// their effect sits and how large it is. loadWeapon and loadShoulder build
// the nodes into holder groups that the player character hangs at its
// attachment bones.
//
// Effects are particle-system nodes of the class "Nparticlesys", which a
// later library builds: they are created, recognised and configured by class
// name and through attribute reflection only.
//
// Threads: read() runs on the loader thread and touches only the tables;
// everything else is main-thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "kernel/objects/ValueTypes.h"
#include "kernel/server/Resource.h"

class TiXmlElement;

namespace vexel::engine {

class Group;
class Node;

// A weapon effect: the "effect" element, a particle-system description.
struct EffectInfo {
    int32_t id = -1;
    std::unique_ptr<TiXmlElement> node;

    EffectInfo();
    ~EffectInfo();
    EffectInfo(EffectInfo&&) noexcept;
    EffectInfo& operator=(EffectInfo&&) noexcept;
};

class EquipLook : public kernel::l3Resource {
public:
    // What every look has: its id, where its effect sits and how large the
    // effect is, and the element the scene loader builds the model from.
    class AttachmentInfo {
    public:
        AttachmentInfo();
        virtual ~AttachmentInfo();
        AttachmentInfo(AttachmentInfo&&) noexcept;
        AttachmentInfo& operator=(AttachmentInfo&&) noexcept;

        // "id" when present, "effpos" and "effsize" ("%f,%f,%f"; the
        // components that do not parse keep their values), and a deep copy
        // of the whole element.
        virtual void read(const TiXmlElement* element);

        int32_t id = -1;
        kernel::vec3 effectPosition{0.0f, 0.0f, 0.0f};
        kernel::vec3 effectSize{1.0f, 1.0f, 1.0f};
        std::unique_ptr<TiXmlElement> node;
    };

    class WeaponInfo : public AttachmentInfo {
    public:
        // "actiongroup" when present; "packonback" counts when present,
        // whatever it says.
        void read(const TiXmlElement* element) override;

        int32_t actionGroup = 0;
        bool packOnBack = false;
    };

    class HelmInfo : public AttachmentInfo {
    public:
        // "cuthair" present and non-zero hides the hair under the helm.
        void read(const TiXmlElement* element) override;

        bool cutHair = false;
    };

    // The inherited element is the right-side model; two "shoulder"
    // elements of one id fill the right and the left side.
    class ShoulderInfo : public AttachmentInfo {
    public:
        ShoulderInfo();
        ~ShoulderInfo() override;
        ShoulderInfo(ShoulderInfo&&) noexcept;
        ShoulderInfo& operator=(ShoulderInfo&&) noexcept;

        bool hasLeft = false;
        bool hasRight = false;
        std::unique_ptr<TiXmlElement> leftNode;
    };

    EquipLook();
    ~EquipLook() override;

    bool canLoadInBackground() override { return true; }
    // Loader thread: parses the file. False (logged) when its data are not
    // complete or it has no root element; the tables then stay empty and
    // the resource never counts as loaded.
    bool read() override;
    // Loaded when the base test holds and the read did not fail.
    bool ensureLoaded() override;

    // Parses a whole "equiplook.xml" into the tables; the reason for a
    // refusal in *error. Used by read() and by the fuzz target.
    bool parse(const char* data, uint32_t size, std::string* error);

    // The process-wide table. The first call requests "equiplook.xml" from
    // the engine configuration folder and keeps one reference; while that
    // request yields nothing every call retries it and answers null.
    static EquipLook* getInstance();
    // Drops the process-wide reference (the next getInstance requests the
    // file again). For the engine's teardown and for tests.
    static void releaseInstance();

    // The weapon look, or the default look (id -1) while the table is not
    // loaded or when it has no such id (the second case is logged).
    const WeaponInfo* getWeaponInfo(int32_t id);
    const ShoulderInfo* getShoulderInfo(int32_t id);
    // The look, or null while the table is not loaded or without the id.
    const AttachmentInfo* getOffhandInfo(int32_t id);
    const HelmInfo* getHelmInfo(int32_t id);
    const EffectInfo* getEffectInfo(int32_t id);

    // Fills the holder with the weapon's model and, with an effect id that
    // the table knows, a particle-system effect in a transform as second
    // child. A look id of 0 or less empties the holder; a model that cannot
    // be built leaves it as it was. An existing effect holder (the last of
    // exactly two children, an Ntransform) stays when no effect is given.
    // `context` is what the scene loader hands every node (not null). Never
    // null.
    const WeaponInfo* loadWeapon(kernel::l3Object* context, Group* holder, int32_t weaponId, int32_t effectId);
    // Empties both holders, then fills each side the look has.
    const ShoulderInfo* loadShoulder(kernel::l3Object* context, Group* leftHolder, Group* rightHolder,
                                     int32_t shoulderId);

    const std::map<int32_t, WeaponInfo>& getWeapons() const { return weapons_; }
    const std::map<int32_t, AttachmentInfo>& getOffhands() const { return offhands_; }
    const std::map<int32_t, HelmInfo>& getHelms() const { return helms_; }
    const std::map<int32_t, ShoulderInfo>& getShoulders() const { return shoulders_; }
    const std::map<int32_t, EffectInfo>& getEffects() const { return effects_; }

    static const char* scriptClassName() { return "EquipLook"; }

private:
    WeaponInfo defaultWeapon_;
    std::map<int32_t, WeaponInfo> weapons_;
    std::map<int32_t, AttachmentInfo> offhands_;
    std::map<int32_t, HelmInfo> helms_;
    ShoulderInfo defaultShoulder_;
    std::map<int32_t, ShoulderInfo> shoulders_;
    std::map<int32_t, EffectInfo> effects_;
};

// Sizes an effect node that is a particle system: its emission box from
// -0.5 to +0.5 times `size` and its bound twice `size`. A node of any other
// class is left as it is. False when it was not a particle system.
bool sizeParticleEffect(Node* node, const kernel::vec3& size);

// Fills the engine class row of "EquipLook".
void fillEquipLookEngineClasses();

}  // namespace vexel::engine
