#pragma once
// CQuestManage: the local player's quests ("questmanage.xml"). It keeps the
// current task list and the completed-task set the game server sends,
// answers the rest of the game about them, carries the quest messages to
// the quest scripts (Task, Func.doExe, NMSG_Accept) and is the quest log
// window: the list of current or story tasks, the description of the
// selected one with its rewards, and abandoning a task (request 105).
// Main thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ListBox.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/textboxes/LogBox.h"
#include "game/dialogs/progression/quests/QuestModel.h"
#include "kernel/util/MPID.h"

class CClientCharBase;
struct lua_State;

class CQuestManage : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CQuestManage)

public:
    static constexpr uint16_t kMobBookTask = 145;
    static constexpr uint16_t kLogBookTask = 180;
    static constexpr uint16_t kAbandonRequest = 105;
    static constexpr uint32_t kHintColour = 0xFFFF00;
    static constexpr uint32_t kCompleteColour = 0xE36500;
    static constexpr uint32_t kLuaBufferStart = 16284;
    static constexpr int32_t kLuaMessageCapDefault = 1 << 20;
    // The setting that caps one Lua message's whole payload (bytes).
    static constexpr const char* kLuaMessageCapSetting = "LuaMsgMaxBytes";

    // A line of the window: for states 0-2 an index into the task list,
    // for state 3 a task id.
    struct QuestListRow {
        uint16_t value = 0;
        uint8_t state = 0;  // 0 running, 1 complete, 2 failed, 3 completed earlier
    };

    CQuestManage();
    ~CQuestManage() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void Show(bool show, bool playSound = true) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // --- the model -------------------------------------------------------------
    CompositorArray& tasks() { return tasks_; }
    CompletedTaskSet& completed() { return completed_; }
    int32_t findTask(uint16_t id) const { return tasks_.findMember(id); }
    bool isTaskCompleted(uint16_t id) const { return completed_.has(id); }
    bool addCompleteTask(uint16_t id) { return completed_.add(id); }
    bool delCompleteTask(uint16_t id) { return completed_.remove(id); }
    bool checkTaskFull() const { return tasks_.count() >= CompositorArray::kSize; }
    bool hasMobBookTask() const;
    bool hasLogBookTask() const;
    bool getTaskName(uint16_t id, std::string& out);
    // The questions of the item texts, the item conditions, the toolbar and
    // the buff list, whose ids are 32 bits wide (above 0xFFFF: no task).
    // A name stays valid until the next call (null: no such task); the kind
    // of a task's time limit is 0 none, 1 or 2.
    bool isQuestCompleted(uint32_t id) const { return id <= 0xFFFFu && isTaskCompleted(uint16_t(id)); }
    bool isQuestInLog(uint32_t id) const { return id <= 0xFFFFu && findTask(uint16_t(id)) >= 0; }
    const char* taskNameText(uint16_t id);
    int32_t taskTimeType(uint16_t id) const;
    int32_t taskTimeLeft(uint16_t id) const;
    bool checkTaskState(int32_t index, uint8_t& state);
    int32_t getTaskTimeSpare(uint16_t id, uint8_t& type) const;
    bool checkTaskTime(uint16_t id) const;
    int32_t getMonsterKillCount(uint16_t taskId, uint32_t monsterId) const;
    static const char* getConditionTypeName(uint8_t kind);
    static std::string getConditionTargetName(uint8_t kind, uint32_t id);
    static int32_t getConditionIcon(uint8_t kind, uint32_t id);
    void onA2CChangeTaskTick(int32_t index);
    int32_t onItemCountHint(uint32_t itemId, int32_t gained);
    int32_t onPetCountHint(uint32_t petId);
    void checkCompleteHint(int32_t index, bool duringBattle);
    void clearAll();
    void onTaskExecuted(uint16_t taskId, uint16_t widgetId, bool flag, bool keepContact);

    // --- the server's messages (0 taken, -1 refused) ---------------------------
    int32_t OnA2CGetTaskListMsg(const uint8_t* message, uint32_t length);
    int32_t OnA2CTaskInfo(const uint8_t* message, uint32_t length);
    int32_t OnA2CDeleteTask(const uint8_t* message, uint32_t length);
    int32_t OnA2CGetCompleteTaskListMsg(const uint8_t* message, uint32_t length);
    int32_t OnA2CAddCompleteTask(const uint8_t* message, uint32_t length);
    int32_t OnA2CDelCompleteTask(const uint8_t* message, uint32_t length);
    int32_t OnA2CTaskExecute(const uint8_t* message, uint32_t length);
    int32_t onA2CLuaMsg(const uint8_t* message, uint32_t length);
    int32_t OnA2CClearAllQuest(const uint8_t* message, uint32_t length);
    int32_t OnA2CCompleteTaskBatch(const uint8_t* message, uint32_t length);
    // The skill-effect record 221 of effect 100 (the world hands it over).
    void onA2CDoLua(const uint8_t* message, uint32_t length);

    // --- calls into the scripts --------------------------------------------------
    bool getNPCHello(int32_t npcDbid, std::string& out);
    bool getNPCHelloS(int32_t npcDbid, std::string& out, int32_t index);
    int32_t calcCostGold(int32_t taskId, int32_t widgetId);
    int32_t calcQuestDlgCostGold();
    bool functionCLuaDoCheck(const uint32_t values[4], uint8_t targetKind, CClientCharBase* target);
    bool functionCLuaDoExe(const uint32_t values[3], uint8_t targetKind, CClientCharBase* target, uint32_t extra);
    bool functionCLuaSkillDoCheck(const uint32_t values[4], uint8_t targetKind, CClientCharBase* target);
    // The window's list and count drawn again when it is shown.
    static void refreshIfShown();
    // The quest manager's script functions ("delCompleteTask").
    static void registerLua(lua_State* L);
    // The bytes of the Lua message being assembled (tests).
    static std::vector<uint8_t>& luaBuffer();

    // --- the window --------------------------------------------------------------
    void refreshList(int32_t mode, bool force);
    void setListMode(int32_t mode, bool force);
    void selectListItem(int32_t row, bool force);
    void showTaskList(uint16_t taskId);
    void updateCountText();
    int32_t getSelectedTaskID() const;
    int32_t getRowTaskID(int32_t row) const;
    bool SentDelMsg(int32_t row);
    const std::vector<QuestListRow>& rows() const { return rows_; }
    int32_t selectedRow() const { return selected_; }
    int32_t listMode() const { return mode_; }
    const std::string& docText() const { return doc_; }
    int32_t shownGroups() const { return groups_; }
    bool groupShown(int32_t group) const { return group >= 0 && group < 3 && groupShown_[size_t(group)]; }
    int32_t baseDocHeight() const { return baseHeight_; }
    vexel::engine::Widget* control(const char* name) { return GetDlgCtrl(name); }

private:
    void bindControls();
    bool isWindowShown() const;
    void colourRows();
    void resetDoc();
    void checkLayout();
    void layoutDoc();
    void refreshShareButton();
    void refreshAfterCompletedChange();
    void bookEvent(uint16_t taskId, int32_t event);
    void showHintText(const std::string& text, uint32_t colour, bool duringBattle);
    bool callDoExe(const char* name, int32_t code, const uint32_t* values, int32_t valueCount, uint8_t kind,
                   CClientCharBase* target, bool passExtra, uint32_t extra, bool wantResult);
    bool helloCall(const char* name, const char* field, int32_t npcDbid, const int32_t* index, std::string& out);
    static void confirmDelete(intptr_t data);
    int32_t fillGroup(int32_t group, const int32_t ids[4], const int32_t counts[4], bool pet);

    CompositorArray tasks_;
    CompletedTaskSet completed_;
    std::vector<QuestListRow> rows_;
    int32_t selected_ = -1;
    int32_t mode_ = -1;
    std::array<uint32_t, 4> chooseIds_{};
    std::array<uint32_t, 4> getIds_{};
    uint32_t petId_ = 0;
    int32_t groups_ = 0;
    std::array<bool, 3> groupShown_{};
    int32_t baseHeight_ = 0;
    std::string doc_;

    vexel::utils::AutoRef<vexel::engine::GUI_checkbox> current_;
    vexel::utils::AutoRef<vexel::engine::GUI_checkbox> gut_;
    vexel::utils::AutoRef<vexel::engine::GUI_listbox> list_;
    vexel::utils::AutoRef<vexel::engine::Widget> docFrame_;
    vexel::utils::AutoRef<vexel::engine::GUI_editlog> docLog_;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, 3> captions_;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_editlog>, 3> titles_;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_cell>, 3> cells_;
    vexel::utils::AutoRef<vexel::engine::Widget> count_;
    vexel::utils::AutoRef<vexel::engine::Widget> delete_;
};
