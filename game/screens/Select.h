#pragma once
// CSelect: the character-select screen (screen state 3). It loads the
// select scene, keeps the account's up to five roles as 46-byte summaries
// with one preview each, consumes the select server's messages, sends its
// requests (enter the world, create, delete, the periodic key message) and
// owns the reconnect policy while the select server is reached. One
// instance while the client is on this screen.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/graph/Ntransform.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/Level.h"
#include "kernel/util/MPID.h"

namespace vexel::netio {
struct NetInfo;
}

constexpr int32_t kRoleSlots = 5;
constexpr uint32_t kRoleSummarySize = 46;

// A role summary as the select server sends it (little-endian, packed).
struct RoleSummary {
    uint8_t bytes[kRoleSummarySize] = {};

    uint8_t slot() const { return bytes[0]; }
    // The name: up to 20 bytes, code page 936.
    std::string name() const;
    uint32_t roleId() const;
    uint8_t profession() const { return bytes[26]; }
    uint8_t bodyModel() const { return bytes[27]; }
    uint8_t hairStyle() const { return bytes[28]; }
    uint8_t hairColour() const { return bytes[29]; }
    uint16_t level() const;
    uint16_t mapId() const;
    uint16_t furtherLength() const;
    uint8_t suit() const { return bytes[36]; }
    uint8_t faceStyle() const { return bytes[37]; }
    const uint8_t* equipment() const { return bytes + 38; }
    void clear();  // slot byte 255, the rest zero
};

// The preview of one role on the select scene: a player character under
// the screen's role group, dressed from the role's summary and from the
// creation dialog's choices, shown only while its role is the one chosen.
// It keeps what it was given (looks by equipment slot, suit, the role's
// further data) so that the screen and the dialog can read it back.
class RolePreview : public CClientCharPlayer {
public:
    // Scene kind 2: neither the world nor the battle moves or grounds it.
    explicit RolePreview(vexel::engine::Group* group);

    void applySummary(const RoleSummary& summary, const uint8_t* further, uint32_t furtherLength);
    // Loads the look of a body model (1 male, 2 female) and puts the hair,
    // face and equipment kept so far back on it.
    void setBodyModel(uint8_t model);
    void setFaceStyle(uint8_t style);  // component 0 of the model
    void setHairStyle(uint8_t style);  // component 1 of the model
    void setHairColour(uint8_t colour);
    void setBodyLook(uint8_t look);
    // The look of an item worn in an equipment slot (0 to 7); 0 is none.
    void wear(uint32_t slot, uint16_t look);
    void takeAllOff();
    // The eight equipment looks of a role summary, one byte per slot.
    void wearLooks(const uint8_t* looks);
    // The bytes a role's summary and the creation reply carry after the
    // role's record. Nothing on the select screen reads them and no server
    // record says what they mean: they are kept as received, for the
    // screen's readers, and never interpreted.
    void setFurther(const uint8_t* data, uint32_t length) { further_.assign(data, data + length); }
    // The suit the character shows: only the base's record of it changes,
    // as the summary's looks are those of the shown set already.
    void showSuit(uint8_t suit);
    void setVisible(bool visible);
    // Turns about the vertical axis (positive: to the right).
    void turnBy(float radians);
    // The default action, restarted and applied at once.
    void playDefault();
    void playIdle();

    uint8_t bodyModel() const { return bodyModel_; }
    uint8_t faceStyle() const { return faceStyle_; }
    uint8_t hairStyle() const { return hairStyle_; }
    uint8_t hairColour() const { return hairColour_; }
    uint8_t bodyLook() const { return bodyLook_; }
    uint8_t suit() const { return shownSuit_; }
    bool visible() const { return visible_; }
    const std::array<uint16_t, 8>& equipment() const { return equipment_; }
    const std::vector<uint8_t>& further() const { return further_; }

private:
    // Writes the hair, face and worn looks into the model's appearance.
    void dress();

    uint8_t bodyModel_ = 0;
    uint8_t faceStyle_ = 0;
    uint8_t hairStyle_ = 0;
    uint8_t hairColour_ = 0;
    uint8_t bodyLook_ = 0;
    uint8_t shownSuit_ = 0;
    bool visible_ = true;
    std::array<uint16_t, 8> equipment_{};
    std::vector<uint8_t> further_;
};

struct lua_State;

// The select screen's script functions: SetSelectCamera (eye x, y, z,
// target x, y, z) and ChangeLook (body model of the role being created).
void registerSelectLua(lua_State* L);

class CSelect {
public:
    CSelect();
    ~CSelect();
    CSelect(const CSelect&) = delete;
    CSelect& operator=(const CSelect&) = delete;

    void Show(bool show);
    void Update(float delta);

    int32_t OnS2CPlayerLogin(vexel::netio::NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t OnS2CPlayerConnect(vexel::netio::NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t OnS2CSelectChar(vexel::netio::NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t OnS2CPlayerCreateRole(vexel::netio::NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t OnS2CPlayerDeleteRole(vexel::netio::NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t OnS2CRolesBornEquipment(vexel::netio::NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t OnS2CPlayerError(vexel::netio::NetInfo* connection, const uint8_t* record, uint32_t length);
    void OnNetError();
    void OnNetClosed();

    void EnterGame();
    // Selects the role of the row-th occupied slot (slots counted 0 to 4).
    void SelectRow(int32_t row);
    void BeginCreateRole();
    void ConfirmDelete();
    // Clears the role list dialog's rows when it exists.
    static void ResetOperate();
    // Fills the role list's rows from the occupied slots in slot order.
    void RefreshRows();

    int32_t roleCount() const { return roleCount_; }
    int32_t selectedSlot() const { return selected_; }
    void setSelectedSlot(int32_t slot) { selected_ = slot; }
    int32_t newRoleSlot() const { return newSlot_; }
    int32_t reconnectsLeft() const { return reconnectsLeft_; }
    const RoleSummary& summary(int32_t slot) const { return summaries_[slot]; }
    RoleSummary& summary(int32_t slot) { return summaries_[slot]; }
    RolePreview* preview(int32_t slot) const { return previews_[slot].get(); }
    // Deletes the preview of a slot (the creation dialog's back button).
    void deletePreview(int32_t slot);
    void forgetNewRole() { newSlot_ = -1; }
    // The row of an occupied slot: how many occupied slots come before it;
    // -1 for a slot that holds no role.
    int32_t rowOfSlot(int32_t slot) const;
    const std::optional<std::string>& bornEquipment() const { return bornEquipment_; }
    const uint8_t* selectLoginId() const { return loginId_; }
    bool isWaitBoxOpen() const;
    const vexel::math::vec3& slotPosition(int32_t slot) const { return slotPositions_[slot]; }

    bool rotateLeft = false;
    bool rotateRight = false;

    // Client-wide values of the screen.
    static int32_t& lastSelectedSlot();
    static vexel::math::vec3& cameraEye();
    static vexel::math::vec3& cameraTarget();
    // The interval of the idle action, seconds; 0 until first drawn.
    static float& idleInterval();

private:
    void loadScene();
    void clearPreviews();
    RolePreview* makePreview(int32_t slot);
    void showOnlySelected();
    void enableListButtons();

    std::optional<std::string> bornEquipment_;
    bool sceneLoaded_ = false;
    int32_t selected_ = -1;
    int32_t newSlot_ = -1;
    int32_t roleCount_ = 0;
    RoleSummary summaries_[kRoleSlots];
    std::unique_ptr<RolePreview> previews_[kRoleSlots];
    vexel::math::vec3 slotPositions_[kRoleSlots];
    vexel::utils::AutoRef<vexel::engine::Ntransform> roleGroup_;
    vexel::utils::AutoRef<vexel::engine::Ntransform> sceneRoot_;
    CLevel level_;
    uint32_t waitBox_ = 0;
    int32_t reconnectsLeft_ = 3;
    uint8_t loginId_[8] = {};
    float keyTime_ = 0.0f;
    float idleTime_ = 0.0f;
};
