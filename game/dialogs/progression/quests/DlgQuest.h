#pragma once
// CDlgQuest ("quest.xml"): one step of a task that an NPC offers or
// expects: the conditions with the player's progress, the rewards, a
// reward choice where there is one, and the confirmation, which sends the
// execute-task request (412) with the inventory slots and the pet that
// fulfil the conditions. Main thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/textboxes/LogBox.h"
#include "game/lua/TaskData.h"

class CDlgQuest : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgQuest)

public:
    static constexpr uint16_t kExecuteRequest = 412;
    static constexpr size_t kRequestHead = 10;
    static constexpr size_t kMaxSlots = 255;
    static constexpr int32_t kGroupStep = 44;

    CDlgQuest();
    ~CDlgQuest() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void Show(bool show, bool playSound = true) override;
    // Hidden when it is shown.
    static void hideIfShown();
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // Fills and shows the dialog; false (logged) when the scripts lack the
    // task or a step.
    bool show(int32_t kind, uint16_t taskId, uint16_t shownWidget, uint16_t executedWidget, uint8_t okDisabled);
    // The scripts' entry: the values stored, the shown step's conditions
    // taken, the request sent.
    bool sendExecuteTaskMsg(int32_t kind, uint16_t taskId, uint16_t shownWidget, uint16_t executedWidget,
                            int32_t chosen);
    // The request step: builds request 412 from the stored values and the
    // inventory and sends it; false (logged, nothing sent) when a condition
    // cannot be met.
    bool sendExecuteTaskMsg();
    // The request the stored values and the inventory make (false: none).
    bool buildExecuteRequest(std::vector<uint8_t>& out);
    // Shown again after a refused execution (the OK button enabled).
    void showAgain();

    // The have-count shown against a condition.
    static int32_t getNeedCount(uint8_t kind, uint32_t targetId, uint16_t taskId);

    int32_t kind() const { return kind_; }
    uint16_t taskId() const { return taskId_; }
    uint16_t shownWidget() const { return shownWidget_; }
    uint16_t executedWidget() const { return executedWidget_; }
    int32_t chosen() const { return chosen_; }
    void setConditions(const TaskCondition conditions[4]);
    const std::string& descText() const { return desc_; }
    int32_t shownGroups() const { return groups_; }
    bool groupShown(int32_t group) const { return group >= 0 && group < 3 && groupShown_[size_t(group)]; }
    int32_t baseDescHeight() const { return baseHeight_; }
    vexel::engine::Widget* control(const char* name) { return GetDlgCtrl(name); }

private:
    bool needsChoice() const { return kind_ == 4 || kind_ == 6 || kind_ == 8; }
    bool offers() const { return kind_ == 5 || kind_ == 7; }
    void fillRewards(int32_t taskId, bool show);
    void layout();
    void setButtons();

    int32_t kind_ = 0;
    uint16_t taskId_ = 0;
    uint16_t shownWidget_ = 0;
    uint16_t executedWidget_ = 0;
    uint8_t okDisabled_ = 0;
    std::array<TaskCondition, 4> conditions_{};
    std::array<uint32_t, 4> chooseIds_{};
    std::array<uint32_t, 4> getIds_{};
    uint32_t petId_ = 0;
    int32_t chosen_ = -1;
    int32_t groups_ = 0;
    std::array<bool, 3> groupShown_{};
    int32_t baseHeight_ = 0;
    std::string desc_;

    vexel::utils::AutoRef<vexel::engine::Widget> name_;
    vexel::utils::AutoRef<vexel::engine::Widget> descFrame_;
    vexel::utils::AutoRef<vexel::engine::GUI_editlog> descLog_;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_editlog>, 3> titles_;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_cell>, 3> cells_;
    vexel::utils::AutoRef<vexel::engine::Widget> return_;
    vexel::utils::AutoRef<vexel::engine::Widget> ok_;
    vexel::utils::AutoRef<vexel::engine::Widget> cancel_;
};
