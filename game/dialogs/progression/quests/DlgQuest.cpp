/*
 * Presents one quest to accept or hand in and sends the player's decision to the server. show()
 * reads the task and its widgets from the script, writes the description, fills up to three reward
 * groups and then lays out the window and its buttons. The OK button leads through the reward
 * choice and a script check to a request that names the inventory slots and the pet being handed
 * in. The kind, task, widgets, conditions and choice are kept in the object, so show() or the
 * sendExecuteTaskMsg() overload with arguments must have set them before a request is built.
 */
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/quests/DlgQuest.h"

#include <algorithm>
#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "game/data/MissionText.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/lua/TaskCommon.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/quests/QuestText.h"
#include "game/dialogs/progression/quests/TaskCalls.h"
#include "kernel/runtime/Log.h"

using vexel::engine::GuiQueuedEvent;
using vexel::kernel::logError;

namespace {

constexpr uint32_t kHiddenFunctionItem = tarrow::ItemKind::kHideFunctions;  // 0x2000000

// An unknown id yields type 0, so no flag test on it succeeds.
uint32_t itemType(uint32_t id) {
    const ItemInfoClient* info = g_ItemDB->getItemInfo(id);
    return info != nullptr ? info->nType.get() : 0u;
}

}  // namespace

CDlgQuest::CDlgQuest() = default;
CDlgQuest::~CDlgQuest() = default;

bool CDlgQuest::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("quest.xml").c_str(), show, modal, false);
}

void CDlgQuest::onInitDlg() {
    name_ = GetDlgCtrl("quest.statictext.name");
    descFrame_ = GetDlgCtrl("quest.window.desc");
    // The height from the layout is remembered once. layout() computes from it each time, so
    // repeated quests do not make the frame grow step by step.
    if (vexel::engine::DlgCtrl* frame = findCtrl("quest.window.desc")) baseHeight_ = frame->rect.h;
    if (game::bindControl(*this, "quest.editlog.desc", descLog_)) descLog_->setAutoScroll(false);
    static const char* const titles[3] = {"quest.editlog.selecttitle", "quest.editlog.gettitle",
                                          "quest.editlog.pettitle"};
    static const char* const cells[3] = {"quest.cell.select", "quest.cell.get", "quest.cell.pet"};
    for (size_t k = 0; k < 3; ++k) {
        if (game::bindControl(*this, titles[k], titles_[k])) titles_[k]->showScrollBar(false);
        if (game::bindControl(*this, cells[k], cells_[k])) {
            cells_[k]->unlockAll();
            // Only the two item cells get a count colour; the pet's icon is placed without a
            // count.
            if (k < 2) cells_[k]->setItemColor(game::kItemCountColour, -1);
        }
    }
    if (cells_[0]) {
        // Slots of the choice cell are selected by ProcessMsg, in step with chosen_; -1 means
        // none.
        cells_[0]->setManualSelect(true);
        cells_[0]->select(-1);
    }
    return_ = GetDlgCtrl("quest.button.return");
    ok_ = GetDlgCtrl("quest.button.ok");
    cancel_ = GetDlgCtrl("quest.button.cancel");
    vexel::engine::CDlgMgr::getInstance()->registerDlg(this);
}

// The player's progress towards one condition: kind 1 counts items carried, 2 counts pets and 3
// counts kills recorded for the task. Any other kind gives 0.
int32_t CDlgQuest::getNeedCount(uint8_t kind, uint32_t targetId, uint16_t taskId) {
    switch (kind) {
        case 1: return CDlgItem::GetInstance()->countItem(targetId);
        case 2: return CDlgPet::GetInstance()->countPet(int32_t(targetId));
        case 3: {
            const int32_t count = CQuestManage::GetInstance()->getMonsterKillCount(taskId, targetId);
            // A negative count means the kill record was not found; it is logged and shown as 0.
            if (count < 0) {
                logError("[CDlgQuest::getNeedCount]: getMonsterKillCount() return < 0! Player have not the Task(%d) "
                         "or no Kill the Monster(%d) \r\n",
                         static_cast<int32_t>(taskId), static_cast<int32_t>(targetId));
                return 0;
            }
            return count;
        }
        default: return 0;
    }
}

// Replaces the conditions that buildExecuteRequest() will collect items and pets for. The caller
// must pass four entries, and the next show() overwrites them.
void CDlgQuest::setConditions(const TaskCondition conditions[4]) {
    std::copy(conditions, conditions + 4, conditions_.begin());
}

// Returns false when the task, one of its widgets or the reward widget cannot be found, and then
// does not show the window. The stored fields have already changed by that point. A missing name,
// condition list or description is only logged, and the window still opens.
bool CDlgQuest::show(int32_t kind, uint16_t taskId, uint16_t shownWidget, uint16_t executedWidget,
                     uint8_t okDisabled) {
    kind_ = kind;
    taskId_ = taskId;
    shownWidget_ = shownWidget;
    executedWidget_ = executedWidget;
    okDisabled_ = okDisabled;
    LuaTaskCommon task;
    if (!luaFindTask(taskId, task)) {
        logError("[CDlgQuest::show]: task(%d) not find!\r\n", static_cast<int32_t>(taskId));
        return false;
    }
    LuaWidgetCommon shown;
    LuaWidgetCommon executed;
    if (!LuaWidgetCommon::getWidget(taskId, shownWidget, shown)) {
        logError("[CDlgQuest::show]: widget(taskid:%d, widgetid:%d) not find!\r\n", static_cast<int32_t>(taskId),
                 static_cast<int32_t>(shownWidget));
        return false;
    }
    if (!LuaWidgetCommon::getWidget(taskId, executedWidget, executed)) {
        logError("[CDlgQuest::show]: widget(taskid:%d, widgetid:%d) not find!\r\n", static_cast<int32_t>(taskId),
                 static_cast<int32_t>(executedWidget));
        return false;
    }
    std::string name;
    if (!task.getName(name) || name.empty()) {
        logError("[CDlgQuest::show]: Task(%d) name not find! \r\n", static_cast<int32_t>(taskId));
        name = g_StringRes.GetString("QUEST_NAME_NULL");
    }
    if (name_) name_->setCaption("%s", name.c_str());

    std::string text = "\\c7BC0DC";
    // The kinds that setButtons() labels as completion report the time left; the others report the
    // limit the quest will have. In both, the sign picks the wording: 90 left gives the _FACT
    // text, -90 the _ONLINE text, and 0 a text for expired time chosen by type.
    if (kind == 6 || kind == 8 || kind == 9) {
        uint8_t type = 0;
        const int32_t spare = CQuestManage::GetInstance()->getTaskTimeSpare(taskId, type);
        if (type == 1 || type == 2) {
            if (spare > 0)
                text += questKeyText("STRING_BUFFERDESC_QUEST_TIME_FACT", StringRes::Time2String(spare));
            else if (spare < 0)
                text += questKeyText("STRING_BUFFERDESC_QUEST_TIME_ONLINE", StringRes::Time2String(spare));
            else
                text += g_StringRes.GetString(type == 1 ? "STRING_QUEST_TIME_OUT" : "STRING_QUEST_TIME_OVER");
            text += "\n\n";
        }
    } else {
        // The call's result is not read, so -1 marks a lookup that filled in nothing. Type 0 is
        // valid and adds no line.
        int32_t type = -1;
        int32_t limit = 0;
        LuaTaskCommon::getTaskTimeLimit(taskId, type, limit);
        if (type < 0) {
            logError("[CDlgQuest::show]: LuaTaskCommon::getTaskTimeLimit return false! \r\n");
        } else if (type == 1 || type == 2) {
            if (limit == 0) {
                logError("[CDlgQuest::show]: task(%d) time == 0!", static_cast<int32_t>(taskId));
            } else {
                const char* key = type == 1 ? (limit > 0 ? "STRING_QUEST_NEED_TIME_FACT" : "STRING_QUEST_NEED_TIME")
                                            : (limit > 0 ? "STRING_QUEST_NEED_TIME_OVER_FACT"
                                                         : "STRING_QUEST_NEED_TIME_OVER");
                text += questKeyText(key, StringRes::Time2String(limit));
                text += "\n\n";
            }
        } else if (type != 0) {
            logError("[CDlgQuest::show]: time limit type(%d) error! \r\n", type);
        }
    }
    TaskNeedInfo info{};
    // Cleared before the read, so that after a failure the request cannot use the previous quest's
    // conditions.
    conditions_ = {};
    if (!shown.getNeedInfo(info, true)) {
        logError("[CDlgQuest::show]: getTaskInfo() return false! TaskID:%d, ConWidgetid:%d. \r\n",
                 static_cast<int32_t>(taskId), static_cast<int32_t>(shownWidget));
    } else {
        const TaskData data = taskDataOf(info);
        std::copy(std::begin(data.conditions), std::end(data.conditions), conditions_.begin());
        bool any = false;
        for (const TaskCondition& condition : conditions_) {
            // Empty entries, kinds outside 1 to 3 and conditions with a count other than 0 get no
            // line. The title is added before the first line that does, so a quest without such
            // conditions has no heading.
            if (condition.kind < 1 || condition.kind > 3 || condition.count != 0) continue;
            if (!any) text += g_StringRes.GetString("STRING_QUEST_NEEDINFO_TITLE");
            any = true;
            text += conditionLine(condition, taskId, offers() ? ConditionLine::kOffer : ConditionLine::kProgress);
        }
        if (any) text += "\\c7dc0dc\n";
    }
    std::string desc;
    // Kind 9 shows the task's browsing text in place of the widget's description.
    if (kind == 9) {
        if (!task.getBrowseDesc(desc))
            logError("[CDlgQuest::show]: getBrowseDesc() return false! TaskID:%d.\r\n", static_cast<int32_t>(taskId));
    } else if (!shown.getDesc(desc)) {
        logError("[CDlgQuest::show]: getDesc() return false! TaskID:%d widgetid: %d.\r\n",
                 static_cast<int32_t>(taskId), static_cast<int32_t>(shownWidget));
    }
    text += desc;
    text += "\n";
    // desc_ keeps the text before transformation; the log receives the transformed one.
    desc_ = text;
    if (descLog_) {
        descLog_->clear();
        descLog_->addLine(g_StringTransform.TransformStr(text.c_str(), questTextFacts()), true, nullptr, -1, -1, -1);
    }

    // Reset even when the rewards are not to be shown, so no group of the last quest remains and
    // the description gets the full room.
    groups_ = 0;
    groupShown_.fill(false);
    bool prizes = true;
    if (offers())
        prizes = task.getPrizeShow_Accept();
    else if (kind == 6 || kind == 8 || kind == 9)
        prizes = task.getPrizeShow_Complete();
    if (prizes) {
        // An offer shows what the task pays at its end, so the rewards come from its completing
        // widget. Otherwise the executed widget is the one that holds them.
        LuaWidgetCommon prize = offers() ? task.getCompleteExeWidget() : executed;
        if (!prize.isValid()) {
            logError("[CDlgQuest::show]: widget not find!\r\n");
            return false;
        }
        int32_t ids[4] = {};
        int32_t counts[4] = {};
        chooseIds_.fill(0);
        getIds_.fill(0);
        petId_ = 0;
        // Group 0 holds the items to choose from, group 1 the items given in any case and group 2
        // the pet. The id and count arrays are zeroed for each group, so one group cannot inherit
        // entries from another.
        for (size_t group = 0; group < 3; ++group) {
            std::fill(ids, ids + 4, 0);
            std::fill(counts, counts + 4, 0);
            const bool read = group == 0   ? prize.getSelectItem(ids, counts)
                              : group == 1 ? prize.getPrizeItem(ids, counts)
                                           : prize.getPrizePet(ids, counts);
            vexel::engine::GUI_cell* cell = cells_[group].get();
            if (cell) cell->clearItem();
            if (group == 0) chosen_ = -1;
            if (!read) continue;
            int32_t placed = 0;
            for (int32_t k = 0; k < 4 && placed < 4; ++k) {
                // Empty ids are skipped and the rest packed: 0, 501, 0, 502 puts 501 in slot 0 and
                // 502 in slot 1. chooseIds_ and getIds_ follow the packed slots, and chosen_ is an
                // index into the same order.
                if (ids[k] == 0) continue;
                const uint32_t id = static_cast<uint32_t>(ids[k]);
                // One pet at most: the first id found is taken and the rest are ignored.
                if (group == 2) {
                    petId_ = id;
                    placeQuestIcon(cell, 0, 2, id, 0, false);
                    placed = 1;
                    break;
                }
                (group == 0 ? chooseIds_ : getIds_)[size_t(placed)] = id;
                placeQuestIcon(cell, placed, 1, id, counts[k], true);
                ++placed;
            }
            if (placed > 0) {
                if (cell) cell->setCount(group == 2 ? 2 : placed);
                // A group counts only when something was placed in it; layout() gives the space of
                // the others to the description.
                groupShown_[group] = true;
                ++groups_;
            }
        }
    }
    layout();
    setButtons();
    // The talk window is hidden without ending the contact, which the return button here still
    // needs. The base Show is used for this window, so an open quest manager is not closed by it.
    if (CDlgNPC::IsShow()) CDlgNPC::hideKeepingContactIfCreated();
    CDlgBase::Show(true);
    return true;
}

void CDlgQuest::layout() {
    // The layout records hold the controls' places: the re-layout puts
    // every control where its record says.
    vexel::engine::DlgCtrl* frame = findCtrl("quest.window.desc");
    if (frame == nullptr) return;
    // Each missing group lends its step to the description: with three groups the height is
    // baseHeight_, with one it is baseHeight_ plus two steps.
    frame->rect.h = baseHeight_ + (3 - groups_) * kGroupStep;
    int32_t top = frame->rect.y + frame->rect.h;
    static const char* const titles[3] = {"quest.editlog.selecttitle", "quest.editlog.gettitle",
                                          "quest.editlog.pettitle"};
    static const char* const cells[3] = {"quest.cell.select", "quest.cell.get", "quest.cell.pet"};
    for (size_t k = 0; k < 3; ++k) {
        // Hidden groups take no room. With groups 0 and 2 shown, the pet title lands one step
        // below the first title, where group 1 would have been.
        if (!groupShown_[k]) continue;
        if (k == 0 && cells_[0]) {
            // The highlight and chosen_ are cleared together, so the player must choose afresh for
            // each quest.
            cells_[0]->select(-1);
            cells_[0]->showSelect(false);
            chosen_ = -1;
        }
        if (vexel::engine::DlgCtrl* title = findCtrl(titles[k])) title->rect.y = top + 10;
        if (vexel::engine::DlgCtrl* cell = findCtrl(cells[k])) cell->rect.y = top + 5;
        top += kGroupStep;
    }
    // Must follow the changes to the records above, since it is what applies them to the controls.
    OnResize(false);
    for (size_t k = 0; k < 3; ++k) {
        if (titles_[k]) titles_[k]->setShow(groupShown_[k]);
        if (cells_[k]) cells_[k]->setShow(groupShown_[k]);
    }
}

void CDlgQuest::setButtons() {
    const bool complete = kind_ == 6 || kind_ == 8 || kind_ == 9;
    if (cancel_) cancel_->setCaption("%s", g_StringRes.GetString(complete ? "STRING_QUEST_COMPLETE_CANCEL"
                                                                          : "STRING_QUEST_GET_CANCEL"));
    if (ok_) {
        ok_->setCaption("%s", g_StringRes.GetString(complete ? "STRING_QUEST_COMPLETE_OK" : "STRING_QUEST_GET_OK"));
        // okDisabled_ counts only outside offers; an offer can always be accepted from here,
        // subject to the checks made on the click.
        ok_->setEnable(offers() || okDisabled_ == 0);
    }
}

// Brings the same quest back without reading it again, and restores the OK button that a sent
// request had disabled.
void CDlgQuest::showAgain() {
    if (ok_) ok_->setEnable(offers() || okDisabled_ == 0);
    CDlgBase::Show(true);
}

// Sends a request without opening the window. It fills the same fields as show(), taking the
// conditions from the shown widget, so it replaces the state of a quest that is on display.
// Nothing is sent when it returns false.
bool CDlgQuest::sendExecuteTaskMsg(int32_t kind, uint16_t taskId, uint16_t shownWidget, uint16_t executedWidget,
                                   int32_t chosen) {
    kind_ = kind;
    taskId_ = taskId;
    shownWidget_ = shownWidget;
    executedWidget_ = executedWidget;
    chosen_ = chosen;
    LuaWidgetCommon widget;
    if (!LuaWidgetCommon::getWidget(taskId, shownWidget, widget)) {
        logError("[CDlgQuest::sendExecuteTaskMsg]: widget(taskid:%d, widgetid:%d) not find!\r\n",
                 static_cast<int32_t>(taskId), static_cast<int32_t>(shownWidget));
        return false;
    }
    TaskNeedInfo info{};
    if (!widget.getNeedInfo(info, true)) {
        logError("[CDlgQuest::sendExecuteTaskMsg]: widget(taskid:%d, widgetid:%d) getTaskInfo error!\r\n",
                 static_cast<int32_t>(taskId), static_cast<int32_t>(shownWidget));
        return false;
    }
    const TaskData data = taskDataOf(info);
    std::copy(std::begin(data.conditions), std::end(data.conditions), conditions_.begin());
    return sendExecuteTaskMsg();
}

// Writes a head and then one byte per inventory slot. The head holds the message number, the kind,
// the task, the executed widget, the choice, the pet and the slot count; two-byte values go low
// byte first, so task 300 (0x012C) is 2C 01. After a false return the buffer is incomplete and
// must not be sent.
bool CDlgQuest::buildExecuteRequest(std::vector<uint8_t>& out) {
    out.assign(kRequestHead, 0);
    out[0] = kExecuteRequest & 0xFF;
    out[1] = kExecuteRequest >> 8;
    out[2] = static_cast<uint8_t>(kind_);
    out[3] = static_cast<uint8_t>(taskId_);
    out[4] = static_cast<uint8_t>(taskId_ >> 8);
    out[5] = static_cast<uint8_t>(executedWidget_);
    out[6] = static_cast<uint8_t>(executedWidget_ >> 8);
    // A choice outside 0 to 254, such as the -1 for none, is sent as 255.
    out[7] = chosen_ >= 0 && chosen_ < 255 ? static_cast<uint8_t>(chosen_) : 255;
    std::vector<uint8_t> slots;
    for (const TaskCondition& condition : conditions_) {
        // The first zero target ends the list; entries after it are not looked at. Conditions of
        // kind 3 pass through without adding anything.
        if (condition.target == 0) break;
        if (condition.kind == 1) {
            if (condition.need == 0) {
                logError("[CDlgQuest::sendExecuteTaskMsg()]: Item(%d) need num(%d) < 1! \r\n",
                         static_cast<int32_t>(condition.target), 0);
                return false;
            }
            const uint32_t wantedType = itemType(condition.target);
            const CDlgItem* inventory = CDlgItem::GetInstance();
            const int32_t capacity = inventory->getCapacity();
            // Summed in int: an 8-bit sum would wrap and hand in more than
            // asked for.
            int32_t sum = 0;
            // Slots are taken in order until the need is met: for 5 pieces, stacks of 3 and 4 name
            // two slots with a sum of 7, and a third stack is left out. The limit of 256 keeps
            // each slot number within its one byte.
            for (int32_t slot = 0; slot < capacity && slot < 256 && sum < condition.need; ++slot) {
                const tarrow::Item* item = inventory->getItem(slot);
                if (item == nullptr || item->_nID.get() == 0u) continue;
                int32_t counted = 0;
                // Items with this flag are not matched by their own id: the upper half of extraB
                // is compared with the low 16 bits of the target, and extraC gives the amount.
                if ((itemType(item->_nID.get()) & kHiddenFunctionItem) != 0) {
                    if ((item->extraB.get() >> 16) != (condition.target & 0xFFFFu)) continue;
                    counted = item->extraC.get();
                } else {
                    if (item->_nID.get() != condition.target) continue;
                    // The field holds a count only for stackable items; any other item counts as
                    // one piece.
                    counted = (wantedType & tarrow::ItemKind::kStackable) != 0 ? item->_wCountOrEndure.get() : 1;
                }
                // Needing more slots than the request may hold refuses it as a whole; a shortened
                // list would hand in too little.
                if (slots.size() >= kMaxSlots) {
                    logError("[CDlgQuest::sendExecuteTaskMsg()]: more than %d slots needed, nothing sent! \r\n",
                             static_cast<int32_t>(kMaxSlots));
                    return false;
                }
                slots.push_back(static_cast<uint8_t>(slot));
                sum += counted;
            }
            // A shortage is caught here, so the server is not asked for a hand-in the inventory
            // cannot cover.
            if (sum < condition.need) {
                logError("[CDlgQuest::sendExecuteTaskMsg()]: need Item(ID:%d, Num:%d) not enough! only have %d! \r\n",
                         static_cast<int32_t>(condition.target), static_cast<int32_t>(condition.need), sum);
                return false;
            }
        } else if (condition.kind == 2) {
            const int32_t pet = CDlgPet::GetInstance()->findFreePet(static_cast<int32_t>(condition.target));
            // Only pet places 0 to 19 are accepted. Byte 8 stays 0 when no condition asks for a
            // pet.
            if (pet < 0 || pet >= 20) {
                logError("[CDlgQuest::sendExecuteTaskMsg()]: need Pet(%d) not find!\r\n",
                         static_cast<int32_t>(condition.target));
                return false;
            }
            out[8] = static_cast<uint8_t>(pet);
        }
    }
    // Written last, because the slots of all item conditions share one list.
    out[9] = static_cast<uint8_t>(slots.size());
    out.insert(out.end(), slots.begin(), slots.end());
    return true;
}

bool CDlgQuest::sendExecuteTaskMsg() {
    std::vector<uint8_t> record;
    if (!buildExecuteRequest(record)) return false;
    CClientNetIO_M::GetInstance().Send(record.data(), static_cast<uint32_t>(record.size()));
    return true;
}

int32_t CDlgQuest::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != vexel::engine::GUIEVENT_MOUSECLICK) return vexel::engine::kDlgNotHandled;
    vexel::engine::Widget* sender = event.sender.get();
    if (sender != nullptr && sender == return_.get()) {
        // The base Show leaves the NPC contact open; this class's Show(false) would end it, and
        // the contact's NPC is needed just below to open its choices again.
        CDlgBase::Show(false);
        CGame* game = theView().peekGame();
        CClientCharUser* user = worldUser();
        if (game != nullptr && user != nullptr) game->clickNPCSelectDialog(user->getContactNPC(), true);
        return vexel::engine::kDlgHandled;
    }
    if (game::isCloseButtonClick(*this, event) || (sender != nullptr && sender == cancel_.get())) {
        // Closing and cancelling go through this class's Show, which also ends the NPC contact.
        Show(false);
        return vexel::engine::kDlgHandled;
    }
    if (sender != nullptr && sender == ok_.get()) {
        if (needsChoice() && groupShown_[0] && cells_[0]) {
            // An id of 0 marks a slot without a reward, so a selected but empty slot is refused
            // like no selection at all.
            const bool valid = chosen_ >= 0 && chosen_ < 4 && chooseIds_[size_t(chosen_)] != 0;
            if (!valid) {
                game::ShowHint("STRING_QUEST_NEED_SELECT");
                return vexel::engine::kDlgHandled;
            }
        }
        // The script may refuse, and then nothing is sent and the button stays usable. After a
        // successful send it is disabled, so a second click cannot repeat the request; show() and
        // showAgain() set it anew.
        if (luaTaskCheckBeforeSend(taskId_, executedWidget_)) {
            if (sendExecuteTaskMsg()) {
                if (ok_) ok_->setEnable(false);
            } else {
                logError("[CDlgQuest::ProcessMsg]: sendExecuteTaskMsg() return false!\r\n");
            }
        }
        return vexel::engine::kDlgHandled;
    }
    if (sender != nullptr && cells_[0] && needsChoice()) {
        auto* item = dynamic_cast<vexel::engine::GUI_cell_data*>(sender);
        // The click may come from the grid itself or from one of its slots. A slot knows its own
        // number; for the grid the number is in Data1.
        const bool fromChoose = sender == cells_[0].get() || (item != nullptr && item->getGrid() == cells_[0].get());
        if (fromChoose) {
            const int32_t slot = item != nullptr ? item->getSlot() : event.Data1;
            // A number outside the four slots leaves the choice as it was, though the click still
            // counts as handled.
            if (slot >= 0 && slot < 4) {
                chosen_ = slot;
                cells_[0]->select(slot);
                cells_[0]->showSelect(true);
            }
            return vexel::engine::kDlgHandled;
        }
    }
    return vexel::engine::kDlgNotHandled;
}

void CDlgQuest::hideIfShown() {
    // Goes through this class's Show, so the NPC contact normally ends along with the window.
    if (IsShow()) GetInstance()->Show(false);
}

void CDlgQuest::Show(bool show, bool playSound) {
    if (show) {
        if (CQuestManage::IsShow()) CQuestManage::GetInstance()->Show(false);
    } else {
        CGame* game = theView().peekGame();
        const bool hidden = game != nullptr && game->m_bDialogsHidden != 0;
        CClientCharUser* user = worldUser();
        // The contact is kept while the game has its dialogs hidden, so hiding them does not break
        // off the conversation.
        if (!hidden && user != nullptr) user->closeNPCContact();
    }
    CDlgBase::Show(show, playSound);
}

bool CDlgQuest::createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) {
    // The base class answers for its own controls first; then the reward cells are tried with the
    // ids stored by the last show().
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    return questCellPrompt(widget, cells_[0].get(), cells_[1].get(), cells_[2].get(), chooseIds_.data(),
                           getIds_.data(), petId_, prompt);
}
