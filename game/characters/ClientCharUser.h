#pragma once
// CClientCharUser: the player at this client (character type 1), made once
// per login by the world. Besides being a player it reports its walk to the
// game server cell by cell, turns a click on a far character into a walk
// followed by the action, checks what the state/action table allows before
// the player acts, keeps the NPC contact and the gathering going, holds the
// scripts' extension tables and the text-message settings.
//
// Movement reports, pending targets and permissions: ClientCharUser.cpp;
// NPC contact and gathering: ClientCharUserNPC.cpp; script data, team
// checks and the text-message settings: ClientCharUserScript.cpp.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "game/characters/ClientCharBase.h"
#include "game/data/SmsSetup.h"
#include "kernel/util/MPID.h"

namespace luabind {
class object;
}
namespace tarrow {
struct PlayerData;
}

class CClientCharUser : public CClientCharPlayer {
public:
    // Requests to the game server.
    static constexpr uint16_t kMsgMoveSteps = 276;
    static constexpr uint16_t kMsgMoveStop = 277;
    static constexpr uint16_t kMsgContactNPC = 242;
    static constexpr uint16_t kMsgCloseContact = 250;
    static constexpr uint16_t kMsgBeginGather = 385;
    static constexpr uint16_t kMsgContinueGather = 389;
    static constexpr uint16_t kMsgStopGather = 390;
    static constexpr uint16_t kMsgStallGoods = 492;
    static constexpr uint16_t kMsgNpcType211 = 593;
    // Steps that leave in one report, and its sizes.
    static constexpr int32_t kStepsPerReport = 5;
    static constexpr uint32_t kReportBytes = 16;
    static constexpr uint32_t kFlyingReportBytes = 24;
    // Within this many cells a pending action on a player runs.
    static constexpr int32_t kActionCells = 10;
    // Action states.
    static constexpr int32_t kStateIdle = 1;
    static constexpr int32_t kStateDialogNPC = 2;
    static constexpr int32_t kStateManufacture = 9;
    static constexpr int32_t kStateGather = 10;
    static constexpr uint8_t kNoContact = 255;
    static constexpr uint8_t kNoTool = 255;

    // The move-steps request as it goes out: 16 bytes, 24 in move mode 2.
#pragma pack(push, 1)
    struct MoveReport {
        uint16_t id = kMsgMoveSteps;
        uint8_t count = 0;
        uint8_t codes[kStepsPerReport] = {};
        int16_t column = 0;
        int16_t row = 0;
        int16_t targetColumn = 0;
        int16_t targetRow = 0;
        float height = 0.0f;
        float targetHeight = 0.0f;
    };
#pragma pack(pop)
    static_assert(sizeof(MoveReport) == kFlyingReportBytes);

    explicit CClientCharUser(uint32_t sceneKind);
    ~CClientCharUser() override;

    // ---- replaced operations
    void setPosition(const vec3& from, const vec3& to) override;
    void onMoveEnd() override;
    void setState(int32_t state) override;
    tarrow::Item* getWornItem(int32_t slot) override;
    // The equipment lives in the equipment dialog.
    void setEquipList(const uint8_t*, uint32_t) override {}
    bool equipItem(const tarrow::Item& item, uint8_t inventorySlot) override;
    bool unequipItem(uint8_t slot, uint8_t inventorySlot) override;

    // ---- state
    bool isTrading() const { return trading_ != 0; }
    void setTrading(bool on) { trading_ = on ? 1 : 0; }
    bool isIdle() const { return getState() == kStateIdle; }
    bool isTutorPending() const { return tutorPending_ != 0; }
    void setTutorPending(bool on) { tutorPending_ = on ? 1 : 0; }
    bool isIntroPending() const { return introPending_ != 0; }
    void setIntroPending(bool on) { introPending_ = on ? 1 : 0; }
    // A new character's first entry: its job's tutor is contacted when it
    // comes into view, and the introduction film plays when the load ends.
    void markFirstEntry() {
        setTutorPending(true);
        setIntroPending(true);
    }
    // True once when the introduction film waits; the flag is cleared.
    bool takeIntroPending();
    // True once when the tutor contact waits and the NPC of that database
    // id is the tutor of the user's job; the flag is then cleared.
    bool takeJobNpcDue(int32_t npcDbid);
    // The two deadlines of the login reply, in seconds of the local
    // monotonic clock.
    void setDeadlines(int64_t first, int64_t second) {
        firstDeadline_ = first;
        secondDeadline_ = second;
    }
    int64_t getFirstDeadline() const { return firstDeadline_; }
    int64_t getSecondDeadline() const { return secondDeadline_; }

    // ---- movement reports
    // Appends a step (codes 8 and above are dropped), removes a loop that
    // came back to the current cell and sends five steps at once.
    void addStep(int32_t code);
    // The direction code from one cell to an adjacent one; 8 otherwise.
    static int32_t getStepCode(int32_t fromColumn, int32_t fromRow, int32_t toColumn, int32_t toRow);
    int32_t getStepCount() const { return stepCount_; }
    const MoveReport& getMoveReport() const { return report_; }
    bool hasMoved() const { return moved_ != 0; }

    // ---- pending target
    void setPendingTarget(const CClientCharBase* target, int32_t action);
    bool hasPendingTarget() const { return pendingTarget_ != vexel::kernel::rvMPID(); }
    int32_t getPendingKind() const { return pendingKind_; }
    int32_t getPendingAction() const { return pendingAction_; }
    const vexel::kernel::rvMPID& getPendingTarget() const { return pendingTarget_; }
    void openPlayerStall(CClientCharBase* player);

    // ---- permissions
    bool canWalk(const CClientCharBase* target) const;
    bool canDoAction(const CClientCharBase* npc) const;
    bool isStallAllowed() const;
    bool isInContactRange(const vexel::kernel::rvMPID& npcId) const;
    // The user's state and the action table allow an NPC contact now.
    bool canContactNpcNow() const;

    // ---- NPC contact and gathering
    const vexel::kernel::rvMPID& getContactNPC() const { return contactNPC_; }
    bool isContactNPC(const vexel::kernel::rvMPID& id) const { return contactNPC_ == id; }
    int32_t getContactNPCDBID() const { return contactNPCDBID_; }
    uint8_t getContactType() const { return contactType_; }
    void setContactType(uint8_t type) { contactType_ = type; }
    void setContactNPC(const vexel::kernel::rvMPID& id, int32_t dbid);
    void closeNPCContact();
    bool enterNPCService(const vexel::kernel::rvMPID& id);
    bool setContact(const vexel::kernel::rvMPID& id, int32_t state);
    bool contactNPC(const vexel::kernel::rvMPID& id, int32_t state, uint8_t flagA, uint8_t flagB);
    bool clickNPC(const vexel::kernel::rvMPID& id, uint8_t value);
    bool beginGather(CClientCharNPC* npc);
    void continueGather();
    void stopGather(bool showHint);
    void endGather(bool retry);

    // ---- script data
    // Tables only; any other value is ignored.
    void setExtObj(const luabind::object& value);
    void setExtObj4GUI(const luabind::object& value);
    void setExtInLuaObj(const luabind::object& value);
    void setExtInLuaObj4GUI(const luabind::object& value);
    // The field of _objExt (or _objExt4GUI): numbers as their integer part,
    // booleans as 1 or 0, anything else 0; 0 (logged) without the table.
    int32_t getDataExtValue(const char* key) const;
    int32_t getDataExtValue4GUI(const char* key) const;
    luabind::object getLuaPlayerDataExt();
    void updateDataExt(tarrow::PlayerData* record);
    void updateDataExtGUI(tarrow::PlayerData* record);
    void getLuaUserOnline();
    void luaExtDataOK();
    // True once the scripts handed over the script data table (_objExt).
    bool hasDataExt() const { return ext_[0] != nullptr; }
    // The scripts' SetExtDataValue(user, key, value): one value of the
    // script data; a script failure is logged.
    void SetExtDataValue(const char* key, int32_t value);

    // ---- property checks for the scripts
    // Seconds since the fatigue started (game clock).
    int32_t GetFatigueTime() const;
    // FATIGUE_TYPE_NORMAL, _DE or _NO for the time played now; normal when
    // the fatigue rule does not apply to the player.
    int32_t GetFatigueType() const;
    // The client's map id of a map the server names; -1 when the level
    // table has no such map.
    int32_t GetClientMapFromServer(int32_t serverMap) const;
    bool checkFamous(int32_t min, int32_t max) const;
    bool checkReputation(int32_t min, int32_t max) const;
    bool isInTeam() const;
    bool checkTeamLV(int32_t min, int32_t max) const;
    bool checkTeamFavor(int32_t otherMin, int32_t selfMin) const;
    bool isTeamMemberCountOk(int32_t min, int32_t max) const;
    bool isTeamMemberSexSame() const;
    bool isTeamMemberClassSame() const;
    bool isTeamMemberGuildSame() const;
    bool isTeamMemberJobSame() const;
    bool isTeamFavorOk(int32_t minimum) const;
    // Inventory rows of the current page, for the scripts.
    int32_t getItemIDByIndex(int32_t index) const;
    int32_t getItemInternalIndexBySelectedIndex(int32_t index) const;
    bool isLockItem(int32_t index) const;
    void lockItem(int32_t slot, bool locked);

    // ---- marriage
    // The partner's name (zero-terminated, at most 20 bytes; empty: no
    // partner, and no wedding slot may be booked) and database id (0: none).
    const char* partnerName() const { return partnerName_; }
    int32_t partnerDBID() const { return partnerDBID_; }
    void setPartner(const char* name, int32_t dbid);

    // ---- text-message settings
    // The whole record of message 761 (after its id).
    void setSmsSetup(const tarrow::CSmsSetup& setup) { sms_ = setup; }
    // The settings block of that record, which the world has checked for
    // its whole length.
    void storeSmsSettings(const uint8_t* block);
    tarrow::CSmsSetup& getSmsSetup() { return sms_; }
    bool smsSetArea(int32_t area);
    bool smsSetPhoneNumber(const char* text);
    bool smsSetSelfIntroduce(const char* text);
    bool smsSetOpenSMS(bool open);
    bool smsSetAllowAllTime();
    bool smsSetOpen(int32_t period, bool open);
    bool smsSetStartTime(int32_t period, int32_t time);
    bool smsSetEndTime(int32_t period, int32_t time);
    bool smsAddToBlacklist(int32_t id);
    bool smsDelFromBlacklist(int32_t id);
    bool smsSetTemplate(int32_t templateId, bool isName, const char* text);

private:
    // Which team check compares what.
    enum class SameKind { Sex, Class, Guild, Job };
    bool isTeamMemberSame(SameKind kind, const char* name) const;
    // The team's leader, null (logged under name when given) when it is
    // not found.
    CClientCharBase* teamLeader() const;
    void sendReport(uint32_t bytes);
    void runPendingTarget();
    // Takes the mount off as the dismount rule says; false when it stops
    // the caller (hints shown).
    bool dismount(const char* hintKey, bool gathering);
    int32_t extValue(const luabind::object* table, const char* key, const char* caller, const char* name) const;
    void callExtData(const char* function, const char* caller, tarrow::PlayerData* record);

    uint8_t trading_ = 0;
    int32_t pendingKind_ = -1;
    vexel::kernel::rvMPID pendingTarget_;
    int32_t pendingAction_ = 0;
    uint8_t contactType_ = kNoContact;
    vexel::kernel::rvMPID contactNPC_;
    int32_t contactNPCDBID_ = 0;
    MoveReport report_;
    int8_t stepCount_ = 0;
    uint8_t moved_ = 0;
    uint8_t tutorPending_ = 0;
    uint8_t introPending_ = 0;
    int64_t firstDeadline_ = 0;
    int64_t secondDeadline_ = 0;
    tarrow::CSmsSetup sms_;
    char partnerName_[21] = {};
    int32_t partnerDBID_ = 0;
    // _objExt, _objExt4GUI, _objExtInLua, _objExtInLua4GUI.
    std::unique_ptr<luabind::object> ext_[4];
};
