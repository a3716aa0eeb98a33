#pragma once
// CClientCharBase: the client's view of one character (another player, the
// own player, a pet, an NPC or a monster). It owns the character's scene
// nodes (a root transform holding the model, effect and tag transforms, the
// model, the ground shadow and a riding mount), its server-given properties,
// its movement over the level grid, the animations it plays and its sound
// emitter. The world screen makes characters from appearance messages and
// drives each one once per frame through update; the battle and a few
// dialogs make copies of their own (the scene kind tells them apart).
//
// Movement: ClientCharMove.cpp; actions and animation: ClientCharAction.cpp;
// look, model and riding: ClientCharLook.cpp.
//
// Main thread only.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/animation/ICharacter.h"
#include "engine/scene/graph/Node.h"
#include "game/data/Item.h"
#include "game/data/Level.h"
#include "game/data/LuaBufferData.h"
#include "kernel/objects/Object.h"
#include "kernel/util/MPID.h"

class TiXmlElement;
struct lua_State;
class CharSoundSource;
class CClientTeam;
class CClientCharPet;
namespace tarrow {
struct MobBaseInfo;
}

namespace vexel::engine {
class Group;
class Ntransform;
class Nunderpolygon;
class RenderCallback;
class Ntextsegment;
class Widget;
}  // namespace vexel::engine
namespace vexel::netio {
struct NetInfo;
}

enum CHARTYPE : int32_t {
    CHARTYPE_NONE = -1,
    CHARTYPE_PLAYER = 0,
    CHARTYPE_USER = 1,
    CHARTYPE_PET = 2,
    CHARTYPE_NPC = 3,
    CHARTYPE_MONSTER = 4,
};

// One "effectcase" of charlook.xml: the ground effects of a look by the
// ground kind (0 to 6) of the level cell underfoot.
struct CharEffectCase {
    int32_t id = 0;
    std::string footprint;
    std::string shadow;
    std::string effects[7];
    int32_t sounds[7] = {};
};

// One hair style, hair colour or head choice of a look's "detail".
struct CharLookDetailEntry {
    std::string show;
    std::string desc;
    std::string portrait;
    std::string icon;
};

// One "look" of charlook.xml.
struct CharLookInfo {
    int32_t id = 0;
    float scale[3] = {1.0f, 1.0f, 1.0f};
    std::string portrait;
    int32_t portraitRect[4] = {};
    float height = 0.0f;
    // Slope tilt: 1 always, 0 for models longer than wide, others never.
    uint8_t tilt = 0;
    int32_t sounds[5] = {};
    // The scene description of the model (the element and its content).
    std::unique_ptr<TiXmlElement> element;
    const CharEffectCase* effectCase = nullptr;
    std::vector<CharLookDetailEntry> hairStyles;
    std::vector<CharLookDetailEntry> hairColors;
    std::vector<CharLookDetailEntry> heads;

    CharLookInfo();
    ~CharLookInfo();
    CharLookInfo(CharLookInfo&&) noexcept;
    CharLookInfo& operator=(CharLookInfo&&) noexcept;
    // The element's "class" attribute, "" without one.
    const char* modelClass() const;
};

// One row of the action table.
struct CharActionRow {
    int32_t playType;  // 0 one-shot, 1 cycle, 2 one-shot whose loop is the next id
    int32_t tool;      // 0 own weapons, 1 empty hands, else a tool type
    uint8_t boundRefresh;
    int32_t fallback;  // -1: none
};

class CClientCharBase {
public:
    using vec3 = vexel::math::vec3;
    using NodeRef = vexel::utils::AutoRef<vexel::engine::Node>;
    using TransformRef = vexel::utils::AutoRef<vexel::engine::Ntransform>;

    static constexpr int32_t kEquipSlots = 24;
    static constexpr int32_t kShownParts = 9;
    static constexpr int32_t kActionCount = 100;
    // Each pass of setAction's loop replaces the id by its fallback or by a
    // random variant; variants can send it back and forth (1 and 35, 4 and
    // 36), so the walk stops after this many passes.
    static constexpr int32_t kMaxActionSteps = 16;
    static constexpr int32_t kStallLook = 35000;

    // Random integers below n (n > 0) for the idle threshold and the
    // variants; the kernel's shared generator unless a test sets another.
    using RandomSource = uint32_t (*)(uint32_t n);
    static void setRandomSource(RandomSource source);
    static uint32_t drawRandom(uint32_t n);

    explicit CClientCharBase(uint32_t sceneKind);
    virtual ~CClientCharBase();
    CClientCharBase(const CClientCharBase&) = delete;
    CClientCharBase& operator=(const CClientCharBase&) = delete;

    // ---- virtual operations
    // One frame: moves, places and turns the character, plays the actions
    // that follow from it. True when it moved this frame.
    virtual bool update(float frameTime, float speed, bool useSpeed);
    // Position = to; with a level the grid cell follows. from is for
    // overriding classes.
    virtual void setPosition(const vec3& from, const vec3& to);
    virtual void onMoveEnd() {}
    virtual void setState(int32_t state) { actionState_ = state; }
    // The character's own record of an equipment slot; null (logged) for a
    // slot outside 0..23.
    virtual tarrow::Item* getEquipItem(int32_t slot);
    virtual tarrow::Item* getWornItem(int32_t slot) { return getEquipItem(slot); }
    virtual void stopMove();
    virtual void followPath();

    // ---- properties
    CHARTYPE GetCharType() const { return charType_; }
    uint32_t getSceneKind() const { return sceneKind_; }
    void setSceneKind(uint32_t kind) { sceneKind_ = kind; }
    uint32_t getSerial() const { return serial_; }
    const vexel::kernel::rvMPID& MPID() const { return mpid_; }
    // Also on the shown pet and on every stored pet down the chain.
    void setMPID(const vexel::kernel::rvMPID& id);
    int32_t Level() const { return level_; }
    void setLevel(int32_t level) { level_ = level; }
    int32_t getHP() const { return hp_; }
    void setHP(int32_t v) { hp_ = v; }
    int32_t getHPMax() const { return hpMax_; }
    void setHPMax(int32_t v) { hpMax_ = v; }
    int32_t getMP() const { return mp_; }
    void setMP(int32_t v) { mp_ = v; }
    int32_t getMPMax() const { return mpMax_; }
    void setMPMax(int32_t v) { mpMax_ = v; }
    uint8_t GetSex() const { return sex_; }
    void setSex(uint8_t sex) {
        if (sex_ != sex) sex_ = sex;
    }
    const std::string& getName() const { return name_; }
    // Both store and lay the plate out again (null empties the guild).
    void setName(const std::string& name);
    const std::string& getGuildName() const { return guildName_; }
    void setGuildName(const char* name);
    void setGuildName(const std::string& name) { setGuildName(name.c_str()); }
    uint8_t getJob() const { return job_; }
    void setJob(uint8_t job) { job_ = job; }
    int32_t getState() const { return actionState_; }
    bool isStallKeeper() const { return (charType_ == CHARTYPE_PLAYER || charType_ == CHARTYPE_USER) && actionState_ == 4; }
    bool isGathering() const { return actionState_ == 9 || actionState_ == 10; }
    const uint8_t* getLook() const { return look_; }
    uint8_t getSuit() const { return suit_; }
    void setSuit(uint8_t suit) {
        if (suit <= 1) suit_ = suit;
    }
    const int32_t* getShownParts() const { return shownParts_; }

    // ---- grid and placement
    int32_t GetGridX() const { return gridX_; }
    int32_t GetGridZ() const { return gridZ_; }
    const std::vector<GridCell>& getPath() const { return path_; }
    const vec3& getPosition() const { return position_; }
    const vec3& getTargetPosition() const { return target_; }
    // The cell the character is walking to now (its own cell when standing).
    int32_t getTargetGridX() const { return targetX_; }
    int32_t getTargetGridZ() const { return targetZ_; }
    const vec3& getFaceDir() const { return facing_; }
    void setFaceDir(const vec3& dir) { facing_ = dir; }
    void setFaceDirXZ(float x, float z);
    // The facial expression 0..6 the character shows; other values are
    // ignored.
    void setExpression(int32_t expression) {
        if (expression >= 0 && expression <= 6) expression_ = static_cast<uint8_t>(expression);
    }
    int32_t getExpression() const { return expression_; }
    void setDirIndex(int32_t code);
    void faceToward(const CClientCharBase* other);
    CLevel* getLevelGrid() const { return levelGrid_; }
    // Also on the shown pet and on every stored pet down the chain.
    void setLevelGrid(CLevel* level);
    bool isGridNear(const CClientCharBase* other, int32_t n) const;
    void setWorldPos(const vec3& point);
    void moveTo(const vec3& point);
    void setPath(const std::vector<GridCell>& cells);
    void moveToGrid(int32_t column, int32_t row);
    // Sets the current mode's speed so that one cell along the major axis
    // takes msPerCell; a time of 0 or less is refused (logged).
    void moveToGridTimed(int32_t column, int32_t row, int32_t msPerCell);
    void setSpeed(float speed, uint32_t mode);
    float getSpeed(uint32_t mode) const { return mode < 8 ? speeds_[mode] : 0.0f; }
    float getCurrentSpeed() const;
    void setMoveMode(uint32_t mode);
    uint32_t getMoveMode() const { return moveMode_; }
    bool isMoving() const { return moving_; }
    float getSpinAngle() const { return spinAngle_; }
    void setFollowOffset(int32_t dx, int32_t dy, int32_t dz);
    void placeFollower();
    // The root transform's matrix from position, facing, slope and hit
    // reaction.
    void rebuildWorldMatrix();
    // A record that places a character in steps (its cell, its destination,
    // its facing) builds the matrix once, from where the steps leave it:
    // while a hold lives, rebuildWorldMatrix only notes that it is due, and
    // the outermost hold's end builds it. Nothing may read the matrix
    // while a hold lives.
    class PlacementHold {
    public:
        explicit PlacementHold(CClientCharBase* character) : character_(character) { ++character_->placementHolds_; }
        ~PlacementHold();
        PlacementHold(const PlacementHold&) = delete;
        PlacementHold& operator=(const PlacementHold&) = delete;

    private:
        CClientCharBase* character_;
    };
    const vexel::math::mat44& getWorldMatrix() const { return worldMatrix_; }
    // Called with every step's two ends: the place of footstep effects and
    // footprints, which come with the character effects.
    void onStepFootprint(const vec3& from, const vec3& to);

    // ---- team and pets
    CClientTeam* GetTeam() const { return team_; }
    void setTeam(CClientTeam* team);
    bool isTeamLeader() const { return team_ != nullptr && teamIndex_ == 0; }
    uint8_t getTeamIndex() const { return teamIndex_; }
    const vexel::kernel::rvMPID& getTeamId() const { return teamId_; }
    // The database id of team member index (0..4), found among the players
    // in view; false outside a team or when the member is not in view.
    bool getTeamMemberDBID(int32_t index, int32_t& out) const;
    CClientCharPet* GetPetShow() const;
    CClientCharBase* getShownPet() const { return shownPet_.get(); }
    CClientCharBase* getStoredPet() const { return storedPet_.get(); }
    // Hands a pet to the character (it becomes the pet's owner); the
    // previous one goes.
    void setShownPet(std::unique_ptr<CClientCharBase> pet);
    void setStoredPet(std::unique_ptr<CClientCharBase> pet);
    CClientCharBase* getOwner() const { return owner_; }
    // A battle pet's owner is the combatant five slots lower (null: none).
    void setOwner(CClientCharBase* owner) { owner_ = owner; }
    bool isShownTag(int32_t tag) const { return tag >= 0 && tag < 10 && tagShown_[tag] != 0; }

    // The world's fade-in of this character (FadeInTable): its place in
    // the table, -1 while it is not fading in, and the seconds it faded.
    struct FadeIn {
        int32_t place = -1;
        float elapsed = 0.0f;
    };
    FadeIn& fadeIn() { return fadeIn_; }
    const FadeIn& fadeIn() const { return fadeIn_; }

    // The character's object as the scripts are handed it
    // (game::pushScriptCharacter): made on the first call that hands them
    // the character and kept by a registry reference of the Lua state, so
    // every later call pushes that one object. It goes with the character:
    // the reference is dropped and the object a script may still hold no
    // longer converts, so a character made later at the same address gets
    // an object of its own. A copied character is another character.
    class ScriptObject {
    public:
        ScriptObject() = default;
        ScriptObject(const ScriptObject&) noexcept {}
        ScriptObject& operator=(const ScriptObject&) noexcept { return *this; }
        ~ScriptObject();

        lua_State* state = nullptr;  // the main thread of the state holding `ref`
        int ref = -2;                // LUA_NOREF: none made yet
    };
    ScriptObject& scriptObject() { return scriptObject_; }

    // ---- actions
    int32_t setAction(int32_t id, bool variants);
    void playServerAction(int32_t id);
    void restartAction();
    int32_t getCurrentAction() const;
    int32_t getCurrentCycle() const { return cycleId_; }
    float getActionDuration(int32_t id);
    void getActionOffset(int32_t id, float time, float& out1, float& out2, float& out3);
    void applyActionTool(int32_t id);
    void tickActions(float frameTime, bool wasMoving);
    bool isHitActive() const { return hitActive_ != 0; }
    int32_t getHitKind() const { return hitKind_; }
    float getHitDuration() const { return hitDuration_; }
    float getIdleThreshold() const { return idleThreshold_; }
    static const CharActionRow& actionRow(int32_t id);

    // ---- look, model and riding
    static const CharLookInfo* getCharLookInfo(int32_t lookId);
    static const CharEffectCase* getEffectCase(int32_t id);
    // Parses charlook.xml's text into the tables (replacing them; the file
    // is not read over them later); false (logged, tables empty) when it is
    // not a document with a root element "root".
    static bool parseCharLookConfig(const std::string& text);
    // Reads charlook.xml when it was not read yet.
    static void loadCharLookConfig();
    // Forgets the tables, so that the next need reads the file again.
    static void releaseCharLookConfig();
    // The scene object models are loaded for (the game's view unless set).
    static void setSceneView(vexel::kernel::l3Object* view);
    static vexel::kernel::l3Object* getSceneView();

    bool loadLook(int32_t lookId, bool shadow);
    void finishLoad(bool shadow);
    bool Cosplay(int32_t lookId, bool shadow);
    void setLook(uint32_t a, uint32_t b);
    // Re-dresses the head (0) or face (1) part of a player model from the
    // own player's display options; other values do nothing.
    void applyHeadPart(int32_t which);
    void setFigure(int32_t value);
    // The face style set by setFigure (-1 before the first).
    int32_t getFigure() const { return figure_; }
    // Dresses a model part (0..8 of the appearance table, 11 the riding
    // pet) with a model id; false for models that are not dressed from
    // parts. While a borrowed look is shown nothing changes.
    bool setEquipPart(int32_t part, int32_t modelId, bool effect);
    void refreshBounds();
    // The ray (origin, unit direction, length) against the bound box placed
    // by the root transform: the distance along the ray to the box, false
    // when it misses, the character is not shown or has no bounds yet.
    bool hitTest(const vec3& origin, const vec3& direction, float length, float& distance) const;
    float getEffectScale() const;
    bool setPetRide(int32_t lookId);
    void MountPetRide(bool mounted);
    void removeMount();
    void refreshPortraits();
    const CharLookInfo* getLookInfo() const { return lookInfo_; }
    int32_t getLookId() const;
    int32_t getRideLookId() const { return rideLookId_; }
    int32_t getModelKind() const { return modelKind_; }
    float getHeight() const { return height_; }
    const float* getBounds() const { return bounds_; }
    bool isRiding() const { return mount_ && mounted_ != 0; }
    bool isShown() const { return root_ && shown_ != 0; }
    void setParentGroup(vexel::engine::Group* group);
    vexel::engine::Ntransform* GetTransform() const { return root_.get(); }
    vexel::engine::Ntransform* getModelTransform() const { return modelTransform_.get(); }
    vexel::engine::Ntransform* getEffectNode() const { return effectTransform_.get(); }
    vexel::engine::Ntransform* getTagNode() const { return tagTransform_.get(); }
    vexel::engine::Node* getModelNode() const { return model_.get(); }
    vexel::engine::Node* getMountNode() const { return mount_.get(); }
    vexel::engine::Node* getAnimNode() const;
    vexel::engine::Nunderpolygon* getShadowNode() const { return shadow_.get(); }
    void addRenderCallback(vexel::engine::RenderCallback* callback);
    void removeRenderCallback(vexel::engine::RenderCallback* callback);

    // ---- sound
    // The emitter's device handle, 0 without one.
    int32_t getSoundSource() const;
    CharSoundSource* getSoundEmitter() const { return sound_.get(); }


    // ---- name plates, head marks and floating texts (CharNamePlate.cpp,
    // CharEffectTexts.cpp)
    static constexpr int32_t kHeadIcons = 10;
    static constexpr int32_t kHeadTags = 10;
    static constexpr int32_t kPlateColourIds = 36;
    enum PlateSlot : int32_t { kPlateName, kPlateGuild, kPlateStall, kPlateTeam, kPlateSlots };
    // chartag.xml: the ten tag scenes and the 36 colours. Read once, on the
    // first need; parse replaces the tables (false, logged, for text that
    // is not a document with a "root").
    static bool parseCharTagConfig(const std::string& text);
    static void loadCharTagConfig();
    static void releaseCharTagConfig();
    // Colour id 0..35 as (r, g, b, 1); ids outside the table or never
    // given read as white.
    static const float* plateColour(int32_t id);
    // The colour ids of the four lines by type, camp and level difference;
    // refreshPlateColours applies them.
    void plateColourIds(int32_t out[kPlateSlots]) const;
    void refreshPlateColours();
    const float* getPlateColor(int32_t slot) const { return plateColors_[slot & 3]; }
    void updateHeadText(bool ignored = false);
    bool isNameVisible() const { return nameVisible_ != 0; }
    // The text the name line shows (pet prefix, title).
    std::string displayName() const;
    void setTitle(uint8_t title);
    uint8_t getTitle() const { return titleId_; }
    // A player's name colour kind (0..3: colours 1..4).
    void setNameColourKind(int32_t kind) { nameColourKind_ = kind; }
    int32_t getNameColourKind() const { return nameColourKind_; }
    void setTeamLine();
    void setTag(int32_t tag, bool on);
    void refreshBattleTags();
    void refreshStallMarks();
    const std::string& getStallText() const { return stallText_; }
    void changeReputationIcon(int32_t icon);
    int32_t setHeadIcon(int32_t icon, int32_t x, int32_t y, int32_t w, int32_t h);
    int32_t setHeadText(const char* text, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, int32_t g, int32_t b,
                        int32_t a);
    int32_t resetHeadIcon(int32_t index, int32_t icon, int32_t x, int32_t y, int32_t w, int32_t h);
    int32_t resetHeadText(int32_t index, const char* text, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r,
                          int32_t g, int32_t b, int32_t a);
    void removeHeadIcon(int32_t index);
    void removeAllHeadIcon();
    int32_t getHeadIconCount() const;
    void setShowHeadIcon(bool show);
    // Projects the foot and head points and places the lines, the sign,
    // the reputation icon and the head icons; once a frame.
    void updateScreenPositions();
    int32_t GetPosScreenX() const { return footX_; }
    int32_t GetPosScreenY() const { return footY_; }
    int32_t GetHeadScreenX() const { return headX_; }
    int32_t GetHeadScreenY() const { return headY_; }
    float GetScreenZ() const { return screenZ_; }
    vexel::engine::Ntextsegment* getPlateLine(int32_t slot) const;
    vexel::engine::Widget* getHeadIconWidget(int32_t index) const;
    vexel::engine::Widget* getReputationIcon() const;
    vexel::engine::Widget* getStallSign() const;
    vexel::engine::Node* getTagNode(int32_t tag) const;
    // Floating texts: one list for every character, animated once a frame.
    void addEffectText(const char* text, uint32_t colour, int32_t kind);
    static void clearEffectTexts();
    static void updateEffectTexts(float dt);
    struct EffectTextState {
        uint32_t serial;
        float age;
        int32_t x0, y0;  // start
        int32_t w, h;    // text size
        int32_t x, y;    // where the text is drawn now
        float scale;
    };
    static std::vector<EffectTextState> effectTexts();
    // Where plates are drawn and how points reach the screen: the view's
    // HUD root, its view-projection matrix and viewport unless a caller
    // sets its own (null root: the view's again).
    static void setPlateScreen(vexel::engine::Group* hudRoot, const vexel::math::mat44* viewProjection,
                               int32_t width, int32_t height);
    static vexel::engine::Group* plateHudRoot();

    // ---- effects, sounds and script buffers (CharEffects.cpp, LuaBuffers.cpp)
    static constexpr int32_t kLuaBuffers = 60;
    int32_t addEffect(const char* name, int32_t type);
    int32_t playMagicEffect(int32_t id, int32_t value, bool useSecond);
    // magiceffect.xml, read on the first magic effect.
    static bool parseMagicEffectConfig(const std::string& text);
    static void loadMagicEffectConfig();
    static void releaseMagicEffectConfig();
    void playLookSound(const char* file);
    void playSoundId(int32_t id);
    // One of the five greeting sounds of the model record, chosen at random;
    // a chosen id of 0 plays nothing.
    void playGreetingSound();
    void setShow(bool shown, bool nameFlag);
    tarrow::LuaBufferData getLuaBuffer(int32_t id) const;
    void addLuaBuffer(int32_t id, int32_t type, int32_t value, bool notify);
    bool delLuaBuffer(int32_t id);
    bool hasLuaBufferType(int32_t type) const;
    // Replaces all 60 entries with the records (ids 60 and above are
    // skipped, logged); the bytes the records took.
    uint32_t setLuaBuffers(uint32_t count, const uint8_t* records);
    uint32_t getLuaBufferCount() const { return luaBufferCount_; }
    bool isEvil() const { return evilFlag_ != 0; }
    // The camp a script buffer gives: 68 or 69, 0 without one.
    int32_t getBufferCamp() const;
    // The own character's buffer list (message 816): 0 applied, -1 refused.
    int32_t OnA2CLuaBufferList(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    // The scripts' Char.initialize(character) and Char.release(value).
    void luaCharInitialize();
    void luaCharRelease(int32_t value);
    // ---- equipment dressing and gem glows (CharEquip.cpp)
    // Every record is emptied, then the items of the network forms go into
    // the slots their slot bytes name (others are skipped). The own player's
    // equipment lives in its dialog: its version does nothing.
    virtual void setEquipList(const uint8_t* data, uint32_t length);
    // Slot 0..23 takes a copy of the item (null empties it, telling the
    // scripts' ItemManager.delEquipItem); the part is dressed again. True
    // when the glows were recomputed.
    bool SetEquip(int32_t slot, const tarrow::Item* item);
    // An item put on (into the slot its slot byte names) or a slot taken
    // off; parts 9 and 10 are never taken off this way. The inventory slot
    // is the own player's concern.
    virtual bool equipItem(const tarrow::Item& item, uint8_t inventorySlot);
    virtual bool unequipItem(uint8_t slot, uint8_t inventorySlot);
    // New count and endurance of a slot; a part that became empty or
    // present in the shown suit is dressed again. Slots past 23 are refused.
    virtual void changeEquip(int32_t slot, uint16_t count, uint16_t endurance);
    // The shown suit (0 or 1; others are refused), with refresh every part
    // dressed again.
    void setSuit(uint8_t suit, bool refresh, bool effect);
    // An item previewed on a part of the shown suit (0: none).
    void setSuitPartItem(int32_t part, uint32_t itemId);
    // Dresses the part of a slot index with the item it shows; true when
    // the model changed.
    bool refreshEquipPart(int32_t index, bool effect = true);
    // The item id the part of a slot index shows in the current suit, 0 for
    // none (the second set may show first-set parts by the switch bits).
    uint32_t getShownPartItem(int32_t index);
    void resetPart(int32_t part, bool effect);
    // The model shows its items part by part (a player model): only such a
    // model has body parts to dress and gem glows to hang.
    bool dressedFromParts() const;
    // The gem glows from the shown suit's gems, the GM level, the PK flags
    // and the glow buffer; false when embed_effect.xml cannot be used.
    virtual bool changeEmbedEffect();
    // embed_effect.xml, read once from the configuration folder.
    struct EmbedEffect {
        std::string bone;
        std::string levels[4];
        int32_t start[4] = {};
        int32_t end[4] = {};
    };
    static constexpr int32_t kGlowSlots = 14;
    static constexpr int32_t kEmbedTypes = 27;  // attribute types 0..26 are summed
    static bool parseEmbedEffectConfig(const std::string& text);
    static bool loadEmbedEffectConfig();
    static void releaseEmbedEffectConfig();
    static const EmbedEffect* embedEffect(const char* type);
    // The level text of a type for a value; null when no level holds it.
    static const char* embedLevelText(const char* type, int32_t value);
    // The glow totals of the shown suit's gems by attribute type.
    void embedTotals(int32_t totals[kEmbedTypes]);
    vexel::engine::Node* getEmbedNode(int32_t slot) const;
    bool setEmbedNode(const char* type, int32_t value, int32_t slot);
    void removeEmbedNode(const char* type, int32_t slot);
    void setGlowIndex(const char* type, int32_t value, bool weapon);
    // A character's own GM glow level (the own player's is its record's
    // account level).
    void setGmGlowLevel(int32_t level) { gmGlowLevel_ = level; }
    int32_t getFootstepCount() const { return footstepDistance_[0]; }

    // ---- kinds: name colour, PK flag, stall, pets and greeting
    // (ClientCharPlayer.cpp, ClientCharPet.cpp, ClientCharNPC.cpp)
    bool hasPkFlag() const { return pkFlag_ != 0; }
    // The PK flag follows the player's PK timers (no timers: off).
    void refreshPkFlag();
    // The flag set as the timers were read (the embedded gems' glow follows).
    void setPkFlag(bool on);
    // With a name: the character keeps a stall (action state 4, the stall
    // look, standing and off its mount). Null ends the stall.
    void setStall(const char* name);
    void setStallName(const char* text);
    // Makes the shown pet from a monster record (reusing the stored one);
    // the pet joins group, or the owner's group when null. True.
    bool showPet(const tarrow::MobBaseInfo& record, int32_t quality, uint8_t kind, int32_t star, const char* name,
                 vexel::engine::Group* group);
    // The shown pet is hidden and kept for the next showPet.
    void storePet();
    bool isGreetingAllowed() const { return greetingAllowed_ != 0; }
    void setGreetingAllowed(bool allowed) { greetingAllowed_ = allowed ? 1 : 0; }
    bool isGreeting() const { return greetingActive_ != 0; }
    // The character turns to the clicker while the camera circles it;
    // endGreeting turns it back.
    void beginGreeting(const CClientCharBase* clicker);
    void endGreeting();

protected:
    // Grid cell and target cell = the cell; with a level the position and
    // target go to its centre. The path is emptied.
    void setGridCell(int32_t column, int32_t row);
    // The grid cell alone, while a move is being reported step by step.
    void setCurrentCell(int32_t column, int32_t row) {
        gridX_ = column;
        gridZ_ = row;
    }

    CHARTYPE charType_ = CHARTYPE_NONE;

private:
    void petGoalCell(int32_t x, int32_t z, int32_t& outX, int32_t& outZ) const;
    // The shown pet searches its way to its place beside the own cell.
    void sendPetAlong();
    void setTeamSpeed(float speed);
    vexel::engine::ICharacter* modelCharacter() const { return modelCharacter_; }
    vexel::engine::ICharacter* mountCharacter() const { return mountCharacter_; }
    // The model and mount with their animation interfaces, found once.
    void setModel(const NodeRef& model);
    void setMount(const NodeRef& mount);
    void forgetAnimations();
    float groundHeight(float x, float z) const;
    void turnToward(const vec3& point);
    bool speedOfTeam(float& speed) const;
    void switchCycle(vexel::engine::ICharacter* model, int32_t id, bool boundRefresh, int32_t& result);
    void oneShot(vexel::engine::ICharacter* model, int32_t id, int32_t& result);
    void mountFollows(int32_t id, int32_t playType);
    void tickBounds(float frameTime);
    void tickIdle(float frameTime);
    bool ensureNodes();
    void attachModelToMount();
    void detachModelFromMount();

    // ---- record
    uint32_t sceneKind_;
    uint32_t serial_;
    uint8_t pkFlag_ = 0;
    uint8_t evilFlag_ = 0;
    // Open placement holds, and whether a build waits for their end (in
    // the padding here, so the fields each frame reads stay as they lie).
    uint8_t placementHolds_ = 0;
    bool placementDue_ = false;
    vexel::kernel::rvMPID mpid_;
    std::string name_;
    std::string guildName_;
    std::string stallText_;
    float plateColors_[4][4] = {{0.8f, 1, 1, 1}, {0.8f, 1, 1, 1}, {0.5f, 1, 1, 1}, {0.5f, 0.8f, 1, 1}};
    uint8_t sex_ = 0;
    int32_t level_ = 1;
    uint8_t job_ = 0;
    uint8_t titleId_ = 255;
    int32_t actionState_ = 1;
    int32_t hp_ = 0, hpMax_ = 10, mp_ = 0, mpMax_ = 10;
    uint8_t look_[7] = {};
    tarrow::Item equipment_[kEquipSlots] = {};
    int32_t shownParts_[kShownParts] = {};
    int32_t weaponModels_[2] = {};
    uint8_t suit_ = 0;
    int32_t figure_ = -1;

    // The matrix built last, read and written with the placement fields
    // around it every frame.
    vexel::math::mat44 worldMatrix_;
    CLevel* levelGrid_ = nullptr;
    vec3 position_{0, 0, 0};
    vec3 target_{0, 0, 0};
    vec3 facing_{0, 0, 1};
    std::vector<GridCell> path_;
    int32_t gridX_ = 0, gridZ_ = 0;
    int32_t followX_ = 1, followZ_ = 1;
    int32_t targetX_ = 0, targetZ_ = 0;
    float speeds_[8] = {2, 4, 8, 4, 2, 10, 4, 0};
    float spinAngle_ = 0.0f;
    CClientCharBase* owner_ = nullptr;
    vexel::kernel::rvMPID teamId_;
    uint8_t teamIndex_ = 0;
    CClientTeam* team_ = nullptr;

    int32_t modelKind_ = 3;
    const CharLookInfo* lookInfo_ = nullptr;
    const CharLookInfo* rideLookInfo_ = nullptr;
    int32_t footstepDistance_[2] = {};
    NodeRef savedModel_;
    const CharLookInfo* savedLookInfo_ = nullptr;
    int32_t savedCycle_ = 0;
    int32_t savedValue_ = 0;
    bool borrowed_ = false;
    NodeRef model_;
    vexel::engine::ICharacter* modelCharacter_ = nullptr;
    vexel::engine::ICharacter* mountCharacter_ = nullptr;
    vexel::utils::AutoRef<vexel::engine::Nunderpolygon> shadow_;
    TransformRef root_, modelTransform_, effectTransform_, tagTransform_;
    vexel::engine::Group* parentGroup_ = nullptr;
    uint8_t shown_ = 1;
    FadeIn fadeIn_;
    ScriptObject scriptObject_;
    float bounds_[6] = {};
    uint8_t boundRefresh_ = 1;
    float boundRefreshTime_ = 0.0f;
    bool modelWasLoaded_ = false;
    std::unique_ptr<CClientCharBase> shownPet_, storedPet_;
    int32_t rideLookId_ = -1;
    NodeRef mount_;
    uint8_t mounted_ = 1;
    int32_t mountAction_ = -1, mountCycle_ = -1;
    uint32_t moveMode_ = 1;
    bool moving_ = false;

    // Action timing: the running one-shot (its model id, its animation's
    // length, negative when the model cannot tell), the cycle.
    int32_t cycleId_ = -1;
    int32_t oneShotId_ = -1;
    float oneShotLength_ = -1.0f;
    float oneShotTime_ = 0.0f;
    float cycleTime_ = 0.0f;
    bool actionStarted_ = false;
    uint8_t hitActive_ = 0;
    int32_t hitKind_ = 0;
    float hitTime_ = 0.0f;
    float hitDuration_ = 0.0f;
    float idleTime_ = 0.0f;
    float idleThreshold_ = 15.0f;
    float height_ = 1.5f;
    std::unique_ptr<CharSoundSource> sound_;
    uint8_t tagShown_[10] = {};
    // ---- plates, head marks, effects and buffers
    void placePlateLine(int32_t slot, int32_t x, int32_t y);
    // The line of a slot, made on first need and shown.
    vexel::engine::Ntextsegment* plateLine(int32_t slot);
    // The line shown with the text; false when it cannot be made.
    bool showPlateText(int32_t slot, const char* text);
    // The text of a line that exists.
    void setPlateText(int32_t slot, const char* text);
    void hidePlateLine(int32_t slot);
    void releasePlates();
    vexel::engine::Widget* makeHeadIcon(int32_t index);
    bool showsNameByOptions() const;
    uint8_t nameVisible_ = 0;
    // A bit per plate line the character shows (in the padding here).
    uint8_t plateLinesShown_ = 0;
    int32_t footX_ = -100, footY_ = -100, headX_ = 1, headY_ = 0;
    float screenZ_ = -2.0f;
    vexel::utils::AutoRef<vexel::engine::Ntextsegment> plateLines_[4];
    uint8_t tagWanted_[10] = {};
    NodeRef tagNodes_[10];
    vexel::utils::AutoRef<vexel::engine::Widget> stallSign_, reputationIcon_;
    uint8_t reputationShown_ = 0;
    int32_t reputationIconId_ = 0;
    vexel::utils::AutoRef<vexel::engine::Widget> headIcons_[10];
    int32_t headIconX_[10] = {}, headIconY_[10] = {}, headIconW_[10] = {}, headIconH_[10] = {};
    uint8_t headIconsShown_ = 0, teamLineShown_ = 1, stallLineShown_ = 1;
    tarrow::LuaBufferData luaBuffers_[60] = {};
    uint32_t luaBufferCount_ = 0;
    int32_t nameColourKind_ = 0;
    vec3 hitAnchor_{0, 0, 0};
    bool hasHitAnchor_ = false;
    // ---- equipment
    const tarrow::Item* presentItem(int32_t slot);
    uint64_t suitSwitches() const;
    void hangEmbedNode(const char* type, vexel::engine::Node* node, bool attach);
    NodeRef embedNodes_[kGlowSlots];
    int32_t gmGlowLevel_ = 0;
    // ---- kinds
    uint8_t greetingAllowed_ = 0;
    uint8_t expression_ = 0;
    uint8_t greetingActive_ = 0;
    vec3 greetingFacing_{1, 0, 0};
    // The text each plate line was given last, read by appears only and
    // kept apart from the fields each frame reads.
    std::string plateTexts_[4];
};

class CClientCharPlayer : public CClientCharBase {
public:
    // Longest text of a string property, in bytes.
    static constexpr size_t kPropertyTextMax = 20;
    // Reputation before the server told one.
    static constexpr int32_t kReputationUnknown = 2147483647;

    explicit CClientCharPlayer(uint32_t sceneKind);
    ~CClientCharPlayer() override = default;
    void setGrid(int32_t column, int32_t row);
    int32_t DBID() const { return dbid_; }
    void setDBID(int32_t id) { dbid_ = id; }
    int32_t getGuildId() const { return guildId_; }
    void setGuildId(int32_t id) { guildId_ = id; }
    uint8_t getDisplayByte() const { return displayByte_; }
    void setDisplayByte(uint8_t value) { displayByte_ = value; }
    // The GM value of the appear record (the user's: of its player
    // record); a positive one keeps the player drawn when other players
    // are hidden.
    int32_t getGMValue() const { return gmValue_; }
    void setGMValue(int32_t value) { gmValue_ = value; }
    // How often the player was reborn (its head text shows it).
    int32_t getRebirthCount() const { return rebirthCount_; }
    void setRebirthCount(int32_t count) { rebirthCount_ = count; }

    // ---- switches: bits 17 to 28 the suit display per part, 34 to 36 the
    // drive-pet tiers, 37 to 39 the explore-pet tiers, 40 the chairman tip.
    // The own player's equipment dialog takes the value too.
    void setSwitches(uint64_t value);
    uint64_t getSwitches() const { return switches_; }
    // 1, 2 or 3 for the first set bit of the tier's three, else 0.
    int32_t getDrivePetSwitch() const;
    int32_t getExplorePetSwitch() const;
    bool getRecruitChairmanTipSwitch() const;

    // ---- PK timers (index 0 or 1): end times in seconds of the tick
    // clock; a permanent timer never ends.
    void setPkTimer(int32_t index, uint32_t endSeconds, bool permanent);
    // Both timers from the seconds each has left (counted from now on the
    // tick clock, in 64 bits), and the name plate's PK flag after them.
    void setPkSecondsLeft(const uint64_t secondsLeft[2]);
    bool isHavePkBuf() const;
    // The same at a time of the tick clock in seconds.
    bool pkBufAt(uint32_t nowSeconds) const;

    // ---- reputation
    int32_t getReputation() const { return reputation_; }
    void setReputation(int32_t value);
    bool isReputationRed() const;
    // Below this reputation a player counts as red (the string table's
    // "REPUTATION_RED_VALUE", read once; -250 when it reads as 0).
    static int32_t reputationRedValue();

    // ---- string properties (code '7' and '8'); longer texts than
    // kPropertyTextMax and other codes are refused with a log line.
    void setProperty(int32_t code, const char* text);
    const char* getProperty55() const { return property55_; }
    const char* getProperty56() const { return property56_; }
    // The string-property record of another player (u16 id, 8-byte object
    // id, u8 count, count entries of u8 code, u8 length, text). A record
    // that does not hold its header and every entry whole is refused
    // (false, logged) and changes nothing.
    bool setStringProperties(const uint8_t* message, uint32_t length);
    // True when the record holds its header and every entry whole; logs
    // the refusal under caller otherwise.
    static bool stringPropertiesFit(const uint8_t* message, uint32_t length, const char* caller);

    // ---- permissions
    // The scripts' CallBack.canItemTrade(player, index); false whenever
    // the scripts cannot answer.
    bool canItemTrade(int32_t index);
    // The state/action table allows trading in the current action state.
    bool canTrade() const;

protected:
    CClientCharPlayer(uint32_t sceneKind, CHARTYPE type);

private:
    struct PkTimer {
        uint32_t endSeconds = 0;
        uint32_t permanent = 0;
    };
    PkTimer pkTimers_[2];
    uint64_t switches_ = 0;
    int32_t dbid_ = 0;
    uint8_t flags_[3] = {0, 1, 1};
    uint8_t displayByte_ = 0;
    int32_t rebirthCount_ = 0;
    char property55_[kPropertyTextMax + 1] = {};
    char property56_[kPropertyTextMax + 1] = {};
    int32_t reputation_ = kReputationUnknown;
    int32_t guildId_ = 0;
    int32_t gmValue_ = 0;
};


class CClientCharPet : public CClientCharBase {
public:
    explicit CClientCharPet(uint32_t sceneKind);
    ~CClientCharPet() override = default;
    int32_t getQuality() const { return quality_; }
    void setQuality(int32_t quality) { quality_ = quality; }
    // 1 to 5 select the pet name colours.
    uint8_t getPetKind() const { return petKind_; }
    void setPetKind(uint8_t kind) { petKind_ = kind; }
    int32_t getStarLevel() const { return starLevel_; }
    void setStarLevel(int32_t star) { starLevel_ = star; }
    // The scripts' ClientPet_ExtDataInLua.setPetStarLevelIcon(pet, star).
    void luaShowPetStarLevel();

private:
    int32_t quality_ = 0;
    uint8_t petKind_ = 0;
    int32_t starLevel_ = 0;
};

// Installs the kinds' rows in the game's run-time tables (the world's consumer
// of a player's string properties); called once while the library loads.
bool installCharKindRows();

// An effect of a state of objectState.xml: where it sits (0 centre, 1 top,
// 3 front, else the node origin) and its name in the effect table.
struct NPCStateEffect {
    int32_t position = 0;
    std::string name;
};

class CClientCharNPC : public CClientCharBase {
public:
    explicit CClientCharNPC(uint32_t sceneKind);
    ~CClientCharNPC() override;

    // A standing NPC (state not 0) keeps its place and plays its actions.
    bool update(float frameTime, float speed, bool useSpeed) override;
    // Placed on a cell, standing.
    void setGrid(int32_t column, int32_t row) { setGridCell(column, row); }

    int32_t GetDBID() const { return dbid_; }
    void setDBID(int32_t id) { dbid_ = id; }
    int32_t getNPCType() const { return npcType_; }
    void setNPCType(int32_t type) { npcType_ = type; }
    int32_t getCamp() const { return camp_; }
    void setCamp(int32_t camp) { camp_ = camp; }
    // In grid cells: the own range, or the NPC type's when that is 0.
    int32_t getContactRange() const;
    void setContactRange(int32_t cells) { contactRange_ = cells; }
    bool contactsThroughObstacles() const { return contactThrough_ != 0; }
    void setContactThroughObstacles(bool on) { contactThrough_ = on ? 1 : 0; }

    // ---- script questions
    // Task.onNPCClick for this NPC; text gets the dialog's extra text.
    bool onNPCClick(std::string& text);
    // Task.onNPCShowTag for an NPC id: the tag, -1 for none.
    static int32_t queryQuestTag(int32_t npcId, int32_t& out);
    int32_t getQuestTag() const { return questTag_; }
    void updateQuestTag();
    // Swaps the shown quest tag for the scripts' current answer.
    void refreshQuestTag();

    // ---- NPC state: 0 normal, others stand still, 4 also hides the NPC
    uint8_t getNPCState() const { return npcState_; }
    void setNPCState(uint8_t state);
    bool changeStateEffects(uint8_t state);
    void removeStateEffects();
    bool addStateEffects(uint8_t state);
    // Handles of the lasting effects of the current state.
    const std::vector<int32_t>& getStateEffects() const { return stateEffects_; }

    // ---- objectState.xml, read once on first need
    // The tutor NPC of a job, 0 for none.
    static int32_t getTutorDBID(int32_t job);
    // The effects of an NPC's state, null for none.
    static const std::vector<NPCStateEffect>* stateEffectList(int32_t npcId, uint8_t state);
    // Replaces the tables by the file's text; false (logged, tables empty)
    // when it is not a document with a root element "root".
    static bool parseObjectStateConfig(const std::string& text);
    // Forgets the tables, so that the next need reads the file again.
    static void releaseObjectStateConfig();

private:
    int32_t dbid_ = 0;
    int32_t npcType_ = 0;
    int32_t questTag_ = -1;
    int32_t contactRange_ = 0;
    uint8_t contactThrough_ = 0;
    uint8_t npcState_ = 0;
    std::vector<int32_t> stateEffects_;
    int32_t camp_ = 0;
};

class CClientCharMonster : public CClientCharBase {
public:
    explicit CClientCharMonster(uint32_t sceneKind);
    ~CClientCharMonster() override = default;
    int32_t getMonsterKind() const { return monsterKind_; }
    void setMonsterKind(int32_t kind) { monsterKind_ = kind; }

private:
    int32_t monsterKind_ = 0;
};

// The local player's kind has a header of its own.
#include "game/characters/ClientCharUser.h"
