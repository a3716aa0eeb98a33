#pragma once
// CoreCharacterPlayer: the character kind of player-style characters, whose
// look is put together at run time from interchangeable parts. Read from the
// player character file: the skeleton, for each body-part group the meshes
// and skins an appearance id selects, the skins of hair, body skin, eyes and
// head, the back items, the scales of attached equipment, the attachment
// bones and the actions grouped by weapon kind. The equipment models
// themselves come from EquipLook; a player kind counts as loaded only once
// that table has loaded.
//
// Threads: read() runs on the loader thread and fills the maps once; the
// lookups run on the main thread afterwards. findAction fills in action
// times, the only change after loading.
#include <cstdint>
#include <map>
#include <string>

#include "engine/animation/CoreCharacter.h"

namespace vexel::engine {

// One selectable body part.
struct ComponentInfo {
    SkinDesc skin;
    std::string mesh;  // full path; empty without "mesh"
    int32_t hairSkinId = -1;
    bool robe = false;
    bool bigSleeve = false;
    bool bigTrousers = false;
};

// One back item. An inline item's mesh is an embedded scene description,
// kept as written, with no skin.
struct BackInfo {
    SkinDesc skin;
    bool isInline = false;
    std::string mesh;
};

class CoreCharacterPlayer : public CoreCharacter {
public:
    // Component kinds 0..7 (heads, head ornaments, masks, bodies, hands,
    // feet, legs, cloaks); the kind is also the skin slot it fills.
    static constexpr int32_t kComponentKinds = 8;
    static constexpr int32_t kSkinSlotCount = 14;

    using ComponentMap = std::map<int32_t, ComponentInfo>;
    using SkinMap = std::map<int32_t, SkinDesc>;
    using ActionMap = std::map<int32_t, Action>;

    // Loader thread: parses the file. False (logged) without a stream or
    // without a root element.
    bool read() override;
    // The base test, the skeleton, then the process-wide equipment looks
    // (whose load the first call that gets this far starts).
    bool ensureLoaded() override;

    // Parses a whole player character file into this resource; the reason
    // for a refusal in *error. Used by read() and by the fuzz target.
    bool parse(const char* data, uint32_t size, std::string* error);

    // Null for an unknown id or a kind outside 0..7.
    const ComponentInfo* getComponentInfo(int32_t kind, int32_t id) const;
    // The map of kinds 0..6; any other kind is logged and gives kind 1's.
    const ComponentMap& getComponentInfoMap(int32_t kind) const;
    const SkinDesc* getToufa(int32_t id) const { return find(hair_, id); }
    const SkinDesc* getPifu(int32_t id) const { return find(bodySkin_, id); }
    const SkinDesc* getYanjing(int32_t id) const { return find(eyes_, id); }
    const SkinDesc* getHeadSkin(int32_t id) const { return find(headSkin_, id); }
    const BackInfo* getBackInfo(int32_t id) const { return find(backItems_, id); }
    const std::map<int32_t, BackInfo>& getBackInfoMap() const { return backItems_; }
    ActionMap* getActionGroup(int32_t weaponGroup);
    // The action, or null. A time of 0.00001 or less is replaced by the
    // animation's duration the first time it is known.
    Action* findAction(int32_t weaponGroup, int32_t actionId);

    float getWeaponScale() const { return weaponScale_; }
    float getOffhandScale() const { return offhandScale_; }
    float getShoulderScale() const { return shoulderScale_; }
    float getBackScale() const { return backScale_; }
    float getHelmScale() const { return helmScale_; }
    // 1 chooses the two-atlas renderer of the characters.
    int32_t getRenderType() const { return renderType_; }

    const std::map<int32_t, ActionMap>& getActionGroups() const { return actionGroups_; }

    static const char* scriptClassName() { return "CoreCharacterPlayer"; }

private:
    template <class Map>
    static const typename Map::mapped_type* find(const Map& map, int32_t id) {
        auto found = map.find(id);
        return found != map.end() ? &found->second : nullptr;
    }

    void readComponents(const TiXmlElement* components);
    void readSkins(const TiXmlElement* skins);
    void readBackItems(const TiXmlElement* backItems);
    // True when the element has at least one child.
    bool loadXMLActionGroup(const TiXmlElement* group);

    ComponentMap components_[kComponentKinds];
    SkinMap hair_;
    SkinMap bodySkin_;
    SkinMap eyes_;
    SkinMap headSkin_;
    std::map<int32_t, ActionMap> actionGroups_;
    std::map<int32_t, BackInfo> backItems_;
    float weaponScale_ = 1.0f;
    float offhandScale_ = 1.0f;
    float shoulderScale_ = 1.0f;
    float backScale_ = 1.0f;
    float helmScale_ = 1.0f;
    int32_t renderType_ = 0;
};

// Fills the engine class row of "CoreCharacterPlayer".
void fillCoreCharacterPlayerEngineClasses();

}  // namespace vexel::engine
