// The quest log window of CQuestManage: the rows of the current or story
// tasks, the description of the selected row with its reward groups, and
// abandoning a task.
#include <algorithm>
#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/data/EffectRes.h"
#include "game/data/HintFormat.h"
#include "game/data/ItemDB.h"
#include "game/data/MissionText.h"
#include "game/data/StringRes.h"
#include "game/dialogs/GameDialog.h"
#include "game/lua/TaskCommon.h"
#include "game/dialogs/progression/quests/DlgQuest.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/quests/QuestText.h"
#include "game/dialogs/progression/quests/TaskCalls.h"
#include "kernel/runtime/Log.h"

using vexel::engine::GuiQueuedEvent;
using vexel::kernel::logError;

namespace {

// Height one visible reward group takes. layoutDoc both moves the next group down by it and takes
// it from the description frame, so the two uses must share this value.
constexpr int32_t kGroupStep = 45;

}  // namespace

// Rebuilds rows_ and the list box together, so that index r means the same task in both. Mode 0
// lists the held tasks, and mode 1 lists the held and completed tasks that ifQuestGut accepts. An
// unchanged mode without force returns at once and leaves list and selection alone.
void CQuestManage::refreshList(int32_t mode, bool force) {
    // Modes are clamped to 0 or 1 below, so -1 can never equal the wanted mode and the early
    // return is passed.
    if (force) mode_ = -1;
    if (mode < 0 || mode > 1) mode = 0;
    if (mode == mode_) return;
    // The selection is remembered as a task id and read before rows_ is cleared, because the same
    // task may land on another row after the refill.
    const int32_t remembered = getRowTaskID(selected_);
    rows_.clear();
    mode_ = mode;
    for (int32_t i = 0; i < tasks_.count(); ++i) {
        const TaskData* task = tasks_.getMemberPtr(i);
        if (mode == 1 && !ifQuestGut(task->id)) continue;
        // Starts at 0 so that a failed check which leaves it untouched still gives a usable row;
        // the task is listed either way.
        uint8_t state = 0;
        if (!checkTaskState(i, state)) logError("[CQuestManage::refreshList] checkTaskState return false! \r\n");
        // For a held task the row stores the index into tasks_, not the task id. State 3 rows
        // below store the id itself, and getRowTaskID hides the difference.
        rows_.push_back(QuestListRow{static_cast<uint16_t>(i), state});
    }
    if (mode == 1) {
        // Completed tasks follow the held ones, highest id first. The counter is signed because
        // the loop ends by reaching -1.
        for (int32_t id = static_cast<int32_t>(CompletedTaskSet::kBits) - 1; id >= 0; --id) {
            if (completed_.has(static_cast<uint16_t>(id)) && ifQuestGut(id))
                rows_.push_back(QuestListRow{static_cast<uint16_t>(id), 3});
        }
    }
    int32_t selection = -1;
    for (size_t r = 0; r < rows_.size() && remembered > 0; ++r) {
        if (getRowTaskID(static_cast<int32_t>(r)) == remembered) {
            selection = static_cast<int32_t>(r);
            break;
        }
    }
    // Row numbers from the old list mean nothing now. Without this reset, a remembered task that
    // lands on its former row number would be taken for the current selection by selectListItem
    // and skipped when force is false.
    selected_ = -1;
    if (list_) list_->clearItem();
    for (size_t r = 0; r < rows_.size(); ++r) {
        std::string line;
        getTaskName(static_cast<uint16_t>(getRowTaskID(static_cast<int32_t>(r))), line);
        // States 1 and 2 add a suffix to the name; states 0 and 3 show the bare name.
        if (rows_[r].state == 1) line += g_StringRes.GetString("STRING_QUEST_MANAGE_COMPLETE");
        if (rows_[r].state == 2) line += g_StringRes.GetString("STRING_QUEST_MANAGE_DEFEATED");
        if (list_) list_->addItem(line.c_str());
    }
    selectListItem(selection, force);
}

// Brings the two checkboxes and the list to one mode. Any value but 1 counts as 0, including the
// -1 that refreshList uses for no mode.
void CQuestManage::setListMode(int32_t mode, bool force) {
    if (mode != 1) mode = 0;
    vexel::utils::AutoRef<vexel::engine::GUI_checkbox>& on = mode == 0 ? current_ : gut_;
    vexel::utils::AutoRef<vexel::engine::GUI_checkbox>& off = mode == 0 ? gut_ : current_;
    if (on) on->setChecked(true);
    if (mode != mode_) {
        if (off) off->setChecked(false);
        force = true;
    }
    refreshList(mode, force);
}

// Makes a row the selection and brings colours, description, rewards and share button in line with
// it. A row outside the list, such as the -1 from refreshList, clears all of these instead.
void CQuestManage::selectListItem(int32_t row, bool force) {
    if (row < 0 || row >= static_cast<int32_t>(rows_.size())) {
        selected_ = -1;
        if (list_) list_->select(-1, false);
        colourRows();
        doc_.clear();
        if (docLog_) docLog_->clear();
        // With no groups left, layoutDoc hides all three and gives their room to the description
        // frame.
        groups_ = 0;
        groupShown_.fill(false);
        layoutDoc();
    } else {
        // Selecting the current row again costs nothing unless forced; force is how the text, with
        // its remaining time, is built anew for the same row.
        if (!force && row == selected_) return;
        // Must be set before the calls below, which read selected_ rather than take the row as a
        // parameter.
        selected_ = row;
        if (list_) list_->select(row, false);
        colourRows();
        resetDoc();
        checkLayout();
    }
    refreshShareButton();
}

void CQuestManage::refreshShareButton() {
    // Stays -1 when nothing is selected or the row's state is 2 or 3, so only rows of state 0 or 1
    // hand a task id to the script.
    int32_t id = -1;
    if (selected_ >= 0 && selected_ < static_cast<int32_t>(rows_.size()) && rows_[size_t(selected_)].state <= 1)
        id = getRowTaskID(selected_);
    luaCheckTaskShareBtn(id);
}

void CQuestManage::colourRows() {
    // The delete button starts disabled and is enabled again only when the loop meets a selected
    // row of state 2 or lower. An empty selection or a completed task therefore leaves it off.
    if (delete_) delete_->setEnable(false);
    if (!list_) return;
    for (size_t r = 0; r < rows_.size() && static_cast<int32_t>(r) < list_->getCount(); ++r) {
        const bool selected = static_cast<int32_t>(r) == selected_;
        const int32_t row = static_cast<int32_t>(r);
        if (rows_[r].state <= 2) {
            if (selected) {
                list_->setItemColor(row, 201, 255, 108, 255);
                if (delete_) delete_->setEnable(true);
            } else {
                list_->setItemColor(row, 119, 215, 49, 255);
            }
        } else if (selected) {
            list_->setItemColor(row, 149, 149, 149, 255);
        } else {
            list_->setItemColor(row, 111, 111, 111, 255);
        }
    }
}

// Builds the selected row's description in a fixed order: time line, name, conditions, browse
// text. A missing name, condition set or browse text is logged and the rest is still shown.
void CQuestManage::resetDoc() {
    // doc_ keeps the text as built, while the control gets the transformed one; doc_ is set even
    // when the control does not exist.
    auto setDoc = [this](const std::string& text) {
        doc_ = text;
        if (!docLog_) return;
        docLog_->clear();
        if (!text.empty())
            docLog_->addLine(g_StringTransform.TransformStr(text.c_str(), questTextFacts()), true, nullptr, -1, -1, -1);
    };
    if (selected_ < 0 || selected_ >= static_cast<int32_t>(rows_.size())) {
        setDoc("");
        return;
    }
    QuestListRow& row = rows_[size_t(selected_)];
    if (row.state > 3) {
        logError("[CQuestManage::resetDoc]: List's item(index: %d) state(%d) error! \r\n", selected_,
                 static_cast<int32_t>(row.state));
        setDoc("");
        return;
    }
    // Only rows up to state 2 hold an index into tasks_, whose slot may be empty by now. A state 3
    // row holds a task id, so this lookup would be meaningless for it.
    if (row.state <= 2 && tasks_.getMemberPtr(row.value) == nullptr) {
        logError("[CQuestManage::resetDoc]: Quest(index: %d) info not find! \r\n", static_cast<int32_t>(row.value));
        setDoc("");
        return;
    }
    const uint16_t id = static_cast<uint16_t>(getRowTaskID(selected_));
    LuaTaskCommon task;
    if (!luaFindTask(id, task)) {
        logError("[CQuestManage::resetDoc]: task(%d) not find!\r\n", static_cast<int32_t>(id));
        return;
    }
    std::string name;
    if (!task.getName(name) || name.empty()) {
        logError("[CQuestManage::resetDoc]: Task(%d) name not find! \r\n", static_cast<int32_t>(id));
        name = g_StringRes.GetString("QUEST_NAME_NULL");
    }
    std::string text;
    uint8_t state = row.state;
    if (state <= 1) {
        uint8_t type = 0;
        // The sign of the result picks the wording: above 0 and below 0 use different texts, and
        // exactly 0 means the time is up. A type other than 1 or 2 adds no time line.
        const int32_t spare = getTaskTimeSpare(id, type);
        const int32_t line = selected_;
        // Rewrites the row's line in the list box from the plain task name, so the new suffix
        // replaces one set by refreshList instead of being added to it. The state stored in rows_
        // is not touched.
        auto relabel = [&](const char* key) {
            std::string shown;
            getTaskName(id, shown);
            shown += g_StringRes.GetString(key);
            if (list_ && line < list_->getCount()) list_->setItemText(line, shown.c_str());
        };
        // For type 1, running out of time means the task has failed.
        if (type == 1) {
            if (spare > 0)
                text += questKeyText("STRING_BUFFERDESC_QUEST_TIME_FACT", StringRes::Time2String(spare));
            else if (spare < 0)
                text += questKeyText("STRING_BUFFERDESC_QUEST_TIME_ONLINE", StringRes::Time2String(spare));
            else {
                text += g_StringRes.GetString("STRING_QUEST_TIME_OUT");
                relabel("STRING_QUEST_MANAGE_DEFEATED");
                state = 2;
            }
            text += "\n\n";
        } else if (type == 2) {
            // For type 2, the end of the time completes the task, so the same zero leads to the
            // complete label.
            if (spare > 0)
                text += questKeyText("STRING_BUFFERDESC_QUEST_TIME_FACT_OVER", StringRes::Time2String(spare));
            else if (spare < 0)
                text += questKeyText("STRING_BUFFERDESC_QUEST_TIME_ONLINE_OVER", StringRes::Time2String(spare));
            else {
                text += g_StringRes.GetString("STRING_QUEST_TIME_OVER");
                relabel("STRING_QUEST_MANAGE_COMPLETE");
                state = 1;
            }
            text += "\n\n";
        }
    } else if (state == 2) {
        // A row already in state 2 gets the time-out line without asking for the remaining time.
        text += g_StringRes.GetString("STRING_QUEST_TIME_OUT");
        text += "\n\n";
    }
    text += "\\c7BC0DC";
    text += name;
    text += "\n";
    TaskNeedInfo info{};
    if (!task.getCompleteNeedInfo(info, true)) {
        logError("[CQuestManage::resetDoc]: getTaskInfo() return false! TaskID:%d. \r\n", static_cast<int32_t>(id));
    } else {
        const TaskData data = taskDataOf(info);
        for (const TaskCondition& condition : data.conditions) {
            if (condition.kind < 1 || condition.kind > 3 || condition.count != 0) continue;
            text += conditionLine(condition, id, state == 3 ? ConditionLine::kDone : ConditionLine::kProgress);
        }
    }
    text += "\\c7BC0DC\n";
    std::string browse;
    if (!task.getBrowseDesc(browse))
        logError("[CQuestManage::resetDoc]: getBrowseDesc() return false! TaskID:%d.\r\n", static_cast<int32_t>(id));
    text += browse;
    text += "\n\n";
    setDoc(text);
}

// Fills one reward group (0 choice, 1 items, 2 pet) and returns the number of icons placed. Zero
// ids are skipped and the rest close up: ids {0, 501, 0, 502} with counts {0, 3, 0, 1} put 501
// with 3 in slot 0 and 502 with 1 in slot 1. If all are zero, the group is neither counted nor
// marked as shown. The caller resets groups_, groupShown_ and the id members beforehand.
int32_t CQuestManage::fillGroup(int32_t group, const int32_t ids[4], const int32_t counts[4], bool pet) {
    vexel::engine::GUI_cell* cell = cells_[size_t(group)].get();
    if (cell) cell->clearItem();
    int32_t placed = 0;
    for (int32_t k = 0; k < 4; ++k) {
        if (ids[k] == 0) continue;
        const uint32_t id = static_cast<uint32_t>(ids[k]);
        // A pet group takes the first non-zero id only and ignores the rest; its cell is set to a
        // count of 2 below, not to the number placed.
        if (pet) {
            petId_ = id;
            if (cell) placeQuestIcon(cell, 0, 2, id, 0, false);
            placed = 1;
            break;
        }
        // Indexed by placed, not k, so that the stored id matches the icon's slot;
        // createPromptInfo passes these arrays along with the cells.
        if (group == 0)
            chooseIds_[size_t(placed)] = id;
        else
            getIds_[size_t(placed)] = id;
        if (cell) placeQuestIcon(cell, placed, 1, id, counts[k], true);
        ++placed;
    }
    if (placed == 0) return 0;
    if (cell) cell->setCount(pet ? 2 : placed);
    groupShown_[size_t(group)] = true;
    // Has to match the number of true entries in groupShown_, since layoutDoc takes the frame
    // height from one and the group positions from the other.
    ++groups_;
    return placed;
}

// Works out which reward groups the selected row shows, fills their cells and then has layoutDoc
// place them. groups_ starts from 0 because fillGroup adds to it.
void CQuestManage::checkLayout() {
    groups_ = 0;
    if (selected_ < 0 || selected_ >= static_cast<int32_t>(rows_.size())) {
        groupShown_.fill(false);
        layoutDoc();
        return;
    }
    const QuestListRow& row = rows_[size_t(selected_)];
    if (row.state > 3) {
        logError("[CQuestManage::checkLayout]: _nState(%d) error!\r\n", static_cast<int32_t>(row.state));
        return;
    }
    const int32_t id = getRowTaskID(selected_);
    LuaTaskCommon task;
    if (!luaFindTask(id, task)) {
        logError("[CQuestManage::checkLayout]: task(%d) not find!\r\n", id);
        return;
    }
    // A completed task shows its rewards regardless; for a held one the task's script decides.
    const bool show = row.state == 3 || task.getPrizeShow_Browse();
    groupShown_.fill(false);
    if (show) {
        LuaWidgetCommon widget = task.getCompleteExeWidget();
        if (!widget.isValid()) {
            logError("[CQuestManage::checkLayout]: widget not find!\r\n");
            return;
        }
        int32_t ids[4] = {};
        int32_t counts[4] = {};
        // fillGroup writes only as many entries as it places, so ids of the task selected before
        // would remain in the later slots without this.
        chooseIds_.fill(0);
        if (widget.getSelectItem(ids, counts)) fillGroup(0, ids, counts, false);
        else if (cells_[0]) cells_[0]->clearItem();
        // The same two local arrays serve each getter, so they are zeroed in between to keep one
        // group's entries out of the next.
        std::fill(ids, ids + 4, 0);
        std::fill(counts, counts + 4, 0);
        getIds_.fill(0);
        if (widget.getPrizeItem(ids, counts)) fillGroup(1, ids, counts, false);
        else if (cells_[1]) cells_[1]->clearItem();
        std::fill(ids, ids + 4, 0);
        petId_ = 0;
        if (widget.getPrizePet(ids, counts)) fillGroup(2, ids, counts, true);
        else if (cells_[2]) cells_[2]->clearItem();
    }
    layoutDoc();
}

// Stacks the visible groups below the description frame and lets the frame use the room of hidden
// ones. With baseHeight_ 200, frame y 50 and groups 0 and 2 shown, the height is 200 + 45 = 245
// and top is 50 + 245 + 2 = 297. Group 0 then starts at 297 and group 2 at 342, with no gap for
// group 1. Frame and groups together take the same height for any number of groups.
void CQuestManage::layoutDoc() {
    // The layout records hold the controls' places: the re-layout puts
    // every control where its record says.
    vexel::engine::DlgCtrl* frame = findCtrl("questmanage.window.doc");
    if (frame == nullptr) return;
    frame->rect.h = baseHeight_ + (3 - groups_) * kGroupStep;
    int32_t top = frame->rect.y + frame->rect.h + 2;
    static const char* const parts[3][3] = {
        {"questmanage.statictext.choose", "questmanage.editlog.choosetitle", "questmanage.cell.choose"},
        {"questmanage.statictext.get", "questmanage.editlog.gettitle", "questmanage.cell.get"},
        {"questmanage.statictext.pet", "questmanage.editlog.pettitle", "questmanage.cell.pet"}};
    // Vertical offsets for the caption, title and cell of a group, in the order of the names in
    // parts; for a top of 297 they give 297, 305 and 300.
    static const int32_t offsets[3] = {0, 8, 3};
    for (size_t k = 0; k < 3; ++k) {
        for (size_t p = 0; p < 3; ++p) {
            vexel::engine::DlgCtrl* ctrl = findCtrl(parts[k][p]);
            if (ctrl == nullptr) continue;
            // A hidden group keeps its old place, which does no harm since it is positioned again
            // before it is next shown.
            if (groupShown_[k]) ctrl->rect.y = top + offsets[p];
        }
        if (groupShown_[k]) top += kGroupStep;
    }
    OnResize(false);
    for (size_t k = 0; k < 3; ++k) {
        vexel::engine::Widget* widgets[3] = {captions_[k].get(), titles_[k].get(), cells_[k].get()};
        for (vexel::engine::Widget* w : widgets)
            if (w) w->setShow(groupShown_[k]);
    }
}

// Opens the window on one held task. The list is forced to mode 0, so a task that is only
// completed is not found; that is logged and the window opens all the same.
void CQuestManage::showTaskList(uint16_t taskId) {
    if (current_) current_->setChecked(true);
    mode_ = -1;
    if (gut_) gut_->setChecked(false);
    refreshList(0, true);
    int32_t row = -1;
    // Searched only after refreshList, which has just rebuilt the rows.
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (getRowTaskID(static_cast<int32_t>(r)) == taskId) {
            row = static_cast<int32_t>(r);
            break;
        }
    }
    if (row >= 0)
        selectListItem(row, true);
    else
        logError("[CQuestManage::showTaskList]: nTaskID(%d) not find!\r\n", static_cast<int32_t>(taskId));
    updateCountText();
    // Calls the base directly: this class's own Show would fill the list a second time and hide an
    // open CDlgQuest.
    CDlgBase::Show(true);
}

void CQuestManage::updateCountText() {
    // Counts the held tasks against the capacity, whichever list mode is shown.
    if (count_) count_->setCaption("%d / %d", tasks_.count(), CompositorArray::kSize);
}

// Turns a row into a task id: state 3 rows hold it directly, others go through tasks_. Gives -1
// for a row outside the list or an empty task slot.
int32_t CQuestManage::getRowTaskID(int32_t row) const {
    if (row < 0 || row >= static_cast<int32_t>(rows_.size())) return -1;
    const QuestListRow& r = rows_[size_t(row)];
    if (r.state == 3) return r.value;
    const TaskData* task = tasks_.getMemberPtr(r.value);
    return task != nullptr ? task->id : -1;
}

int32_t CQuestManage::getSelectedTaskID() const {
    const int32_t id = getRowTaskID(selected_);
    // An id of 0 is reported as -1 too, so callers have a single value for no task.
    return id > 0 ? id : -1;
}

// Sends the request to abandon the row's task and returns false, with a log line, when there is
// nothing to send. Neither rows_ nor tasks_ is changed here.
bool CQuestManage::SentDelMsg(int32_t row) {
    if (row < 0 || row >= static_cast<int32_t>(rows_.size())) {
        logError("[CQuestManage::SentDelMsg]: nIndex(%d) out List! \r\n", row);
        return false;
    }
    const QuestListRow& r = rows_[size_t(row)];
    // Must come before the lookup below, because a completed row's value is a task id and would be
    // misread as an index into tasks_.
    if (r.state == 3) {
        logError("[CQuestManage::SentDelMsg]: this quest already complete!cannot delete! \r\n");
        return false;
    }
    const TaskData* task = tasks_.getMemberPtr(r.value);
    if (task == nullptr) {
        logError("[CQuestManage::SentDelMsg]:QuestIndex(%d) out Tasks list! \r\n", static_cast<int32_t>(r.value));
        return false;
    }
    // Two 16-bit values, low byte first: the request number, then the task id. Task 1234 (0x04D2)
    // ends the record with the bytes D2 04.
    uint8_t record[4] = {kAbandonRequest & 0xFF, kAbandonRequest >> 8, static_cast<uint8_t>(task->id),
                         static_cast<uint8_t>(task->id >> 8)};
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
    return true;
}

// Passed to the message box as a plain function pointer, so it has to look up the dialog itself,
// and the dialog may no longer exist when the box calls back.
void CQuestManage::confirmDelete(intptr_t) {
    if (!CQuestManage::IsCreated()) return;
    CQuestManage* log = CQuestManage::GetInstance();
    // The list box's selected line is the dialog's selected row.
    if (!log->SentDelMsg(log->selected_)) game::ShowHint("TASK_DEL_ERROR");
}

int32_t CQuestManage::ProcessMsg(const GuiQueuedEvent& event) {
    vexel::engine::Widget* sender = event.sender.get();
    if (event.Type == vexel::engine::GUIEVENT_MOUSECLICK) {
        if (game::isCloseButtonClick(*this, event)) {
            Show(false);
            return vexel::engine::kDlgHandled;
        }
        // Beyond this point a match with a control also proves that the control exists, since a
        // null sender could otherwise equal an unset reference. The list_ and on dereferences
        // below rely on it.
        if (sender == nullptr) return vexel::engine::kDlgNotHandled;
        if (sender == delete_.get()) {
            vexel::engine::CMsgBox::MsgBox(g_StringRes.GetString("STRING_QUEST_DEL"), nullptr, 3, &confirmDelete, 0,
                                           nullptr, 0, false, 0);
            return vexel::engine::kDlgHandled;
        }
        if (sender == list_.get()) {
            selectListItem(list_->getSelect(), false);
            return vexel::engine::kDlgHandled;
        }
        if (sender == current_.get() || sender == gut_.get()) {
            const int32_t mode = sender == current_.get() ? 0 : 1;
            vexel::engine::GUI_checkbox* on = mode == 0 ? current_.get() : gut_.get();
            vexel::engine::GUI_checkbox* off = mode == 0 ? gut_.get() : current_.get();
            // Set again even if it was already checked, so a click on the active box cannot leave
            // both boxes unchecked.
            on->setChecked(true);
            bool force = false;
            if (mode_ != mode) {
                if (off) off->setChecked(false);
                force = true;
            }
            // With the mode unchanged force is still false, and refreshList returns without
            // touching the list.
            refreshList(mode, force);
            return vexel::engine::kDlgHandled;
        }
        return vexel::engine::kDlgNotHandled;
    }
    if (sender != nullptr && sender == list_.get() &&
        (event.Type == vexel::engine::GUIEVENT_MOUSERIGHTCLICK || event.Type == 5 || event.Type == 11)) {
        // Unlike the left click, these events pass force, so the description and remaining time
        // are rebuilt even for the row already selected.
        selectListItem(list_->getSelect(), true);
        return vexel::engine::kDlgHandled;
    }
    return vexel::engine::kDlgNotHandled;
}

// Opening hides a shown CDlgQuest and refills the list by force, because task states and times may
// have changed while the window was closed. Hiding leaves the rows and the selection as they are.
void CQuestManage::Show(bool show, bool playSound) {
    if (show) {
        if (CDlgQuest::IsShow()) CDlgQuest::GetInstance()->Show(false);
        setListMode(mode_, true);
        updateCountText();
    }
    CDlgBase::Show(show, playSound);
}

// The base gets the first chance; only widgets it has no prompt for are checked against the three
// reward cells, using the ids fillGroup stored by slot.
bool CQuestManage::createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    return questCellPrompt(widget, cells_[0].get(), cells_[1].get(), cells_[2].get(), chooseIds_.data(),
                           getIds_.data(), petId_, prompt);
}
