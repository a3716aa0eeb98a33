#pragma once
// CharacterPlayer: the character whose look is put together from parts
// chosen by id (body-part meshes, skins, weapons, an off-hand item,
// shoulders and a back item). Game code and scripts write the requested
// half of the appearance table; the node applies what differs from the
// applied half during its next visible frame (load), so a request costs
// nothing until the character is seen.
//
// Parts come from the player description (CoreCharacterPlayer, cached by
// file name for the process); weapons, off-hand items, shoulders and
// effects from the process-wide EquipLook table. Attachment groups are
// Ntransforms hung at the description's attachment bones; weapons move
// between their rest and battle bones with the battle state.
//
// Main thread only.
#include <cstdint>
#include <string>

#include "engine/animation/Character.h"
#include "engine/animation/CoreCharacterPlayer.h"
#include "engine/animation/EquipLook.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/skins/Skin2.h"

namespace vexel::engine {

class CharacterPlayer : public Character {
public:
    // Applied entries 0..16; entry i + kRequested requests entry i.
    static constexpr int32_t kEntries = 17;
    static constexpr int32_t kRequested = 17;
    enum Part : int32_t {
        kTou = 0,
        kToushi = 1,
        kMianju = 2,
        kShenti = 3,
        kShou = 4,
        kJiao = 5,
        kTui = 6,
        kPifeng = 7,
        kPifu = 8,
        kToufa = 9,
        kYanjing = 10,
        kLian = 11,
        kWeapon = 12,
        kOffhand = 13,
        kWeaponLeft = 14,
        kShoulder = 15,
        kHelm = 16,
    };

    CharacterPlayer();
    ~CharacterPlayer() override;

    static const char* scriptClassName() { return "CharacterPlayer"; }

    using Character::load;
    // Takes the file's description, builds the whole look once it is
    // created, then applies what the requests changed.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    // Only a CoreCharacterPlayer is accepted.
    bool create(CoreCharacter* core) override;
    // The renderer the description's render type asks for.
    CharacterRender* createRenderer() override;
    virtual int32_t getActionGroup() const { return actionGroup_; }

    // The record of the id in the current weapon's action group.
    ActionHandle findAction(int32_t id) override;
    // Character's operation, then the same request queued on the Lua model
    // carried by each attachment group.
    bool imDoCycle(ActionHandle handle, float weight, float delay) override;
    bool imClearCycle(ActionHandle handle, float delay) override;
    bool imClearAllCycle(float delay) override;
    bool imDoAction(ActionHandle handle, float fadeIn, float fadeOut, bool lock) override;
    bool imRemoveAction(ActionHandle handle) override;
    bool imRemoveAllAction() override;

    // Requested entry index + 17 (index 0..16); other indices are ignored
    // (read as 0).
    void setAppearance(int32_t index, int32_t id);
    int32_t getAppearance(int32_t index) const;
    int32_t getApplied(int32_t index) const;
    template <int32_t Index>
    int32_t getRequested() const {
        return getAppearance(Index);
    }
    template <int32_t Index>
    void setRequested(int32_t id) {
        setAppearance(Index, id);
    }

    bool attachComponent(kernel::l3Object* device, int32_t type, int32_t id);
    bool attachBack(kernel::l3Object* device, int32_t id);
    bool attachOffhand(kernel::l3Object* device, int32_t id);
    bool attachWeapon(kernel::l3Object* device, int32_t id, bool left);
    bool attachShoulder(kernel::l3Object* device, int32_t id);
    bool setPifu(kernel::l3Object* device, int32_t id);
    bool setToufa(kernel::l3Object* device, int32_t id);
    bool setYanjing(kernel::l3Object* device, int32_t id);
    bool setHeadSkin(kernel::l3Object* device, int32_t id);

    void setBattleState(bool inBattle);
    bool getBattleState() const { return inBattle_; }
    uint32_t getItemTypeInRightHand() const;
    uint32_t getItemTypeInLeftHand() const;

    // ---- Attributes ----
    const std::string& getFile() const { return file_; }
    void setFile(const std::string& path);
    int32_t getWeaponEffect() const { return weaponEffect_; }
    void setWeaponEffect(int32_t id);
    int32_t getOffhandEffect() const { return offhandEffect_; }
    void setOffhandEffect(int32_t id);
    int32_t getHelmEffect() const { return helmEffect_; }
    void setHelmEffect(int32_t id);
    int32_t getInBattle() const { return inBattle_ ? 1 : 0; }
    void setInBattle(int32_t value) { setBattleState(value != 0); }

    // ---- State ----
    CoreCharacterPlayer* getPlayerCore() const { return playerCore_.get(); }
    bool isRobe() const { return robe_; }
    bool isBigSleeve() const { return bigSleeve_; }
    bool isBigTrousers() const { return bigTrousers_; }
    Ntransform* getRightWeaponNode() const { return rightWeapon_.get(); }
    Ntransform* getLeftWeaponNode() const { return leftWeapon_.get(); }
    Ntransform* getOffhandNode() const { return offhand_.get(); }
    Ntransform* getBackNode() const { return back_.get(); }
    Ntransform* getHelmNode() const { return helm_.get(); }
    Ntransform* getShoulderNode(int32_t index) const { return shoulders_[index != 0 ? 1 : 0].get(); }
    Ntransform* getOffhandEffectNode() const { return offhandEffectNode_.get(); }

    // The process-wide description of a file, loaded on first use.
    static utils::AutoRef<CoreCharacterPlayer> cachedCore(const std::string& file);
    static void clearCoreCache();

    // "VXCharacterPlayer" and "AutorefObject2CharacterPlayer" (with
    // "VXCharacter"); once per state.
    static void registerLua(lua_State* L);

    class CharacterPlayer_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static CharacterPlayer_ScriptInterface* instance();

    private:
        CharacterPlayer_ScriptInterface();
    };

private:
    int32_t& applied(int32_t index) { return table_[index]; }
    int32_t& requested(int32_t index) { return table_[index + kRequested]; }
    // Applies entry index with the requested id (the left weapon and the
    // shoulder only when `all`).
    void applyEntry(kernel::l3Object* device, int32_t index, bool all);
    // Skin slot `to` shows slot `from`'s skin, or nothing for from < 0.
    void copySkinSlot(int32_t to, int32_t from);
    bool setSkin(kernel::l3Object* device, int32_t entry, const SkinDesc* skin, const char* logLine, int32_t id);
    // An Ntransform scaled by `scale` (when not 1), held in `slot`; made on
    // first use. True when it was made now.
    bool ensureGroup(utils::AutoRef<Ntransform>& slot, float scale);
    const char* weaponBone(bool inBattle, const EquipLook::WeaponInfo* look, bool left) const;
    void followActionGroup(int32_t group);
    void rebuildOffhandEffect(kernel::l3Object* device);
    // Calls f on the Lua model first in each of the groups that may carry
    // one.
    template <class F>
    void forEachLuaModel(F&& f);

    utils::AutoRef<CoreCharacterPlayer> playerCore_;
    std::string file_;
    bool fileChanged_ = false;
    bool created_ = false;
    int32_t actionGroup_ = 0;
    int32_t table_[kEntries + kRequested] = {};
    bool robe_ = false;
    bool bigSleeve_ = false;
    bool bigTrousers_ = false;
    const BackInfo* backLook_ = nullptr;
    const EquipLook::WeaponInfo* rightLook_ = nullptr;
    const EquipLook::WeaponInfo* leftLook_ = nullptr;
    const EquipLook::AttachmentInfo* offhandLook_ = nullptr;
    utils::AutoRef<Ntransform> rightWeapon_;
    utils::AutoRef<Ntransform> leftWeapon_;
    utils::AutoRef<Ntransform> offhand_;
    utils::AutoRef<Ntransform> shoulders_[2];
    utils::AutoRef<Ntransform> helm_;
    utils::AutoRef<Ntransform> back_;
    utils::AutoRef<Ntransform> offhandEffectNode_;
    utils::AutoRef<Ntransform> helmEffectNode_;
    int32_t weaponEffect_ = -1;
    int32_t offhandEffect_ = -1;
    int32_t helmEffect_ = -1;
    bool weaponEffectChanged_ = false;
    bool offhandEffectChanged_ = false;
    bool helmEffectChanged_ = false;
    bool inBattle_ = false;
};

// Fills the engine class row of "CharacterPlayer".
void fillCharacterPlayerEngineClasses();

}  // namespace vexel::engine
