/*
 * Keeps the list of active effects and draws its nth entry in the nth cell. Effects arrive from
 * the VIP message, which fills the fixed entries, or from addQuestBuff, which stores them in a
 * map; the list only points into these two stores, so an effect must leave the list before its
 * storage goes. A world step calls checkBuffs, which drops what has expired and withdraws its
 * equipment bonus. Changes to the list show only after updateBuff.
 */
#include "game/battle/buffs/DlgBuffer.h"

#include <cstdio>

#include <tinyxml.h>

#include "engine/gui/popups/DlgPrompt.h"
#include "game/app/GameTables.h"
#include "game/battle/Battle.h"
#include "game/app/Hints.h"
#include "game/data/EffectRes.h"
#include "game/data/GameClock.h"
#include "game/data/StringRes.h"
#include "game/data/TableXml.h"
#include "game/world/RecordFields.h"
#include "game/battle/DlgBattleResult.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgBank.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "netio/Wire.h"
#include "platform/Clock.h"

using namespace vexel::engine;
using vexel::kernel::logError;
using vexel::kernel::logInfo;

namespace {

// The once-a-second check's interval timer, shared by the process.
struct CheckTimer {
    DlgBuffer::TickSource tick = &platform::tickCount;
    bool started = false;
    uint32_t last = 0;
};
CheckTimer& checkTimer() {
    static CheckTimer timer;
    return timer;
}

// True when the interval has passed since the last time it did (which
// restarts it); the first call starts it.
bool intervalElapsed() {
    CheckTimer& timer = checkTimer();
    const uint32_t now = timer.tick();
    if (!timer.started) {
        timer.started = true;
        timer.last = now;
        return false;
    }
    // The unsigned difference stays right when the tick wraps: from 4294967000 to 704 it gives
    // 1000, so the interval has passed.
    if (now - timer.last < DlgBuffer::kCheckInterval) return false;
    timer.last = now;
    return true;
}

void setEquipBonus(uint8_t type, int32_t value) {
    CDlgEquip::GetInstance()->setBuffBonus(type, value);
}

}  // namespace

// Each entry's type equals its index, which is what lets the rest of the code index by type and
// lets the entry choose its own rules in isValid and fillPrompt.
DlgBuffer::DlgBuffer() {
    loadBuffInfo();
    for (int32_t i = 0; i < kCells; ++i) m_vip[i].m_nType = i;
    m_questBuffs.clear();
}

DlgBuffer::~DlgBuffer() {
    m_list.clear();
    for (auto& cell : m_cells) cell = nullptr;
}

// Clearing started makes the next check only record the new source's tick, so ticks of two
// different sources are never subtracted from each other.
void DlgBuffer::setTickSource(TickSource source) {
    CheckTimer& timer = checkTimer();
    timer.tick = source != nullptr ? source : &platform::tickCount;
    timer.started = false;
}

void DlgBuffer::loadBuffInfo() {
    const std::string path = game::configFile("vipbuffinfo.xml");
    std::string bytes;
    TiXmlDocument document;
    if (!game::readTableFile(path.c_str(), bytes)) {
        logInfo("[DlgBuffer::loadBuffInfo]open %s failed\r\n", path.c_str());
        return;
    }
    game::parseTableXml(bytes, document);
    // A broken file costs the icons, not the client.
    const TiXmlElement* root = game::tableRoot(document, "root", "DlgBuffer::loadBuffInfo", ": lpRoot == NULL", path);
    if (root == nullptr) return;
    for (const TiXmlElement* buff = root->FirstChildElement("buff"); buff != nullptr;
         buff = buff->NextSiblingElement("buff")) {
        int id = -1;
        // The id indexes the entries below, so it is checked first; a missing id is reported as
        // -1. One bad row ends the load, but rows before it keep their icons.
        if (buff->QueryIntAttribute("id", &id) != TIXML_SUCCESS || id < 0 || id >= kCells) {
            logError("[DlgBuffer::loadBuffInfo]: invalid id=%d in %s\r\n", id, path.c_str());
            return;
        }
        int icon = 0;
        if (buff->QueryIntAttribute("icon", &icon) != TIXML_SUCCESS) icon = 0;
        m_vip[id].m_wIcon = uint16_t(icon);
    }
}

bool DlgBuffer::Create(bool show, bool modal) {
    (void)modal;
    // Set before the base Create, which gets a fixed false for modal whatever the caller asked
    // for.
    _bAlwaysShow = true;
    return CDlgBase::Create(game::dialogLayoutPath("buffer.xml").c_str(), show, false, false);
}

void DlgBuffer::Show(bool show, bool playSound) { CDlgBase::Show(show, playSound); }

void DlgBuffer::onInitDlg() {
    char name[32];
    for (int32_t i = 0; i < kCells; ++i) {
        std::snprintf(name, sizeof name, "buffer.cell.%d", i);
        game::bindControl(*this, name, m_cells[i]);
        if (GUI_cell* cell = m_cells[i].get()) {
            cell->unlockAll();
            cell->showSelect(false);
        }
    }
}

int32_t DlgBuffer::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSELEAVE) return kDlgNotHandled;
    for (const auto& cell : m_cells) {
        if (cell && event.sender.get() == cell.get()) {
            CDlgPrompt::HidePrompt();
            return kDlgHandled;
        }
    }
    return kDlgNotHandled;
}

// The list is walked in the order updateBuff draws it, so the position of the hovered cell finds
// its effect. A change to one walk must be made in the other, or prompts would describe the wrong
// icon.
bool DlgBuffer::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    int32_t index = 0;
    for (BuffData* effect : m_list) {
        if (index >= kCells) break;
        if (m_cells[index] && widget == m_cells[index].get()) return effect->fillPrompt(prompt);
        ++index;
    }
    return false;
}

VIPDataClient* DlgBuffer::getVIPData(uint32_t type) { return type < uint32_t(kCells) ? &m_vip[type] : nullptr; }

bool DlgBuffer::addBuff(BuffData* effect, bool redraw) {
    // An effect is refused once 37 are listed, so each listed one has a cell. The duplicate test
    // below compares addresses, which lets onVipData offer the same entries again with every
    // message.
    if (effect == nullptr || m_list.size() > size_t(kCells - 1)) return false;
    for (BuffData* listed : m_list)
        if (listed == effect) return false;
    m_list.push_back(effect);
    if (redraw) updateBuff();
    return true;
}

void DlgBuffer::removeBuff(BuffData* effect) {
    m_list.remove(effect);
    updateBuff();
}

void DlgBuffer::updateBuff() {
    for (auto& cell : m_cells)
        if (cell) cell->clearItem();
    int32_t count = 0;
    for (BuffData* effect : m_list) {
        if (count == kCells) {
            logError("[DlgBuffer::updateBuff]: buff count out range! \r\n");
            break;
        }
        if (GUI_cell* cell = m_cells[count].get()) {
            IconInfo& icon = g_IconRes.getIconInfo(effect->getIcon());
            cell->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, 0, false, 0);
        }
        ++count;
    }
    // Cells past the last effect are hidden; with 3 effects, cells 0 to 2 show and 3 to 36 do not.
    for (int32_t i = 0; i < kCells; ++i)
        if (m_cells[i]) m_cells[i]->setShow(i < count);
    vexel::kernel::guardedLuaCall("DlgBuffer::updateBuff", [&](lua_State* L) {
        lua_getglobal(L, "LuaBufferRefresh");
        // The script function is optional: without it the problem is logged and only this lambda
        // ends, after the cells have been redrawn.
        if (lua_type(L, -1) != LUA_TFUNCTION) {
            logError("[%s]: nObjType(%d) is not %s! \r\n", "DlgBuffer::updateBuff", lua_type(L, -1),
                     lua_typename(L, LUA_TFUNCTION));
            return;
        }
        lua_pushinteger(L, count);
        luabind::detail::protected_call(L, 1, 0);
    });
}

void DlgBuffer::checkBuffs(bool all) {
    // The interval applies to all as well: a call within the same second removes nothing.
    if (!intervalElapsed()) return;
    bool changed = false;
    for (auto it = m_list.begin(); it != m_list.end();) {
        BuffData* effect = *it;
        uint8_t vipType = 0;
        const bool valid = effect->isValid(vipType);
        if (valid && !all) {
            ++it;
            continue;
        }
        // The task id is copied out because erasing the map entry destroys the effect. After this
        // block effect may dangle, so only the local vipType is used.
        if (effect->isQuestBuff()) {
            // The map owns the effect: the list lets go of it first.
            const uint16_t task = static_cast<QuestBuffData*>(effect)->taskId();
            it = m_list.erase(it);
            m_questBuffs.erase(task);
        } else {
            it = m_list.erase(it);
        }
        // isValid writes the type of a bonus effect even when it reports it inactive, which is how
        // the bonus can be set back to 0 here.
        if (vipType != 0) setEquipBonus(vipType, 0);
        changed = true;
    }
    if (changed) updateBuff();
    // Runs even when no effect was dropped, because the prompt under the mouse may show a
    // remaining time that has moved on since the last check.
    if (CDlgPrompt::IsCreated()) {
        Widget* target = CDlgPrompt::GetInstance()->getTarget();
        const int32_t shown = int32_t(std::min<size_t>(m_list.size(), size_t(kCells)));
        for (int32_t i = 0; i < shown && target != nullptr; ++i)
            if (m_cells[i] && target == m_cells[i].get()) _bPromptDirty = true;
    }
}

void DlgBuffer::reset() {
    for (VIPDataClient& entry : m_vip) entry.clearValues();
    // The list is emptied before the quest map, so it never holds pointers to destroyed quest
    // effects.
    m_list.clear();
    m_questBuffs.clear();
}

void DlgBuffer::addQuestBuff(uint16_t taskId) {
    // A temporary effect asks whether the quest has time left, so a task without a limit leaves
    // nothing in the map.
    QuestBuffData effect(taskId, kQuestIcon);
    uint8_t vipType = 0;
    if (!effect.isValid(vipType)) return;
    // The list keeps the address of the map's copy, which std::map leaves in place when other
    // tasks are added or erased. A task already in the map is not added twice.
    auto [at, added] = m_questBuffs.emplace(taskId, effect);
    if (added) addBuff(&at->second, true);
}

void DlgBuffer::onAutoRevive() {
    game::ShowHint("BATTLE_AUTOREVIVE");
    VIPDataClient& charges = m_vip[kAutoReviveType];
    // The test keeps a count of 0 from wrapping round on the decrement. When the last charge goes,
    // isValid turns false and the next check drops the icon.
    if (int32_t(charges.m_dwValue1) > 0) {
        --charges.m_dwValue1;
        updateBuff();
    }
}

void DlgBuffer::setAutoReviveCount(int32_t count) {
    m_vip[kAutoReviveType].m_dwValue1 = uint32_t(count);
    updateBuff();
}

void DlgBuffer::parseVipData(const uint8_t* stream, uint32_t length) {
    const uint32_t now = GameClock::now();
    uint32_t at = 0;
    while (at < length) {
        const uint8_t type = stream[at++];
        int32_t mask = 0, size = 0;
        // The size of an unknown type is unknown too, so the next entry cannot be found and
        // reading stops. Entries read before it keep their new values.
        if (!tarrow::VIPData::getBuffBehavior(type, mask, size)) return;
        // Checked before the values are read, and summed in 64 bits so that it cannot wrap. With a
        // length of 9, a type byte and 8 bytes of values just fit: 1 + 8 = 9.
        if (uint64_t(at) + uint32_t(size) > length) return;
        VIPDataClient& entry = m_vip[type];
        entry.m_dwValue1 = vexel::netio::getLE32(stream + at);
        if (size == 8) entry.m_dwValue2 = vexel::netio::getLE32(stream + at + 4);
        // Durations become end times on the game clock, the form isValid compares with: 600
        // received at 1000 is stored as 1600. One now serves the whole stream.
        if ((mask & tarrow::VIPData::kFirstIsDuration) != 0) {
            entry.m_dwValue1 += now;
        } else if ((mask & tarrow::VIPData::kBothAreDurations) != 0) {
            entry.m_dwValue1 += now;
            entry.m_dwValue2 += now;
        }
        at += uint32_t(size);
    }
}

int32_t DlgBuffer::OnA2CVIPData(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    return onVipData(message, length);
}

int32_t DlgBuffer::onVipData(const uint8_t* message, uint32_t length) {
    if (message == nullptr || game::records::refusedShort("DlgBuffer::onVipData", length, 4)) return -1;
    // Saved before the stream overwrites it, to tell below whether the message changed the count.
    const uint32_t charges = m_vip[kAutoReviveType].m_dwValue1;
    const uint32_t declared = vexel::netio::getLE16(message + 2);
    if (declared == 0) {
        for (VIPDataClient& entry : m_vip) entry.clearValues();
    } else {
        // The stream is read only as far as the message reaches, whatever
        // length it declares.
        parseVipData(message + 4, std::min(declared, length - 4));
    }
    const uint32_t now = m_vip[kAutoReviveType].m_dwValue1;
    // During a battle a changed revive count is handed to the result dialog and the old one put
    // back, so the count shown does not jump ahead of the rounds. This path returns before
    // anything is listed or redrawn.
    if (now != charges && theBattle().isInBattle()) {
        DlgBattleResult::getInstance()->setPendingAutoRevive(int32_t(now));
        m_vip[kAutoReviveType].m_dwValue1 = charges;
        return 0;
    }
    for (VIPDataClient& entry : m_vip) {
        uint8_t vipType = 0;
        if (!entry.isValid(vipType)) continue;
        // Added without a redraw; the single updateBuff after the loop covers them all. The bonus
        // is set even for an effect already listed, so a new value replaces the old.
        addBuff(&entry, false);
        if (vipType != 0) setEquipBonus(vipType, int32_t(entry.m_dwValue2));
    }
    updateBuff();
    capacitiesChanged();
    return 0;
}

void DlgBuffer::capacitiesChanged() {
    // Dialogs that do not exist yet are left alone.
    if (CDlgBank::IsCreated()) CDlgBank::GetInstance()->updatePageTabs();
    if (CDlgItem::IsCreated()) CDlgItem::GetInstance()->updatePageTabs();
    if (CDlgPet::IsCreated()) CDlgPet::GetInstance()->refreshList(CDlgPet::GetInstance()->getListTop());
    CDlgSkill::refreshIfCreated();
}

// --- rows in the game's tables ----------------------------------------------------------------

namespace {

// The table stores this function and not the dialog, so the instance is looked up when the
// consumer is used, not during static initialisation.
void* buffList() { return DlgBuffer::getInstance(); }

}  // namespace

int32_t DlgBuffer::vipValue(int32_t type) {
    if (type < 0 || type >= kCells) return 0;
    return int32_t(getInstance()->getVIPData(uint32_t(type))->m_dwValue1);
}

namespace {

bool installDlgBuffer() {
    game::GameTables& tables = game::gameTables();
    tables.msgConsumers[584] = {&buffList, &game::records::consume<DlgBuffer, &DlgBuffer::OnA2CVIPData>};
    tables.worldDialogSteps[game::kStepDlgBufferIfShown] = [](float) {
        // Expiry is checked only while the dialog is shown.
        if (DlgBuffer::IsCreated() && DlgBuffer::IsShow()) DlgBuffer::getInstance()->checkBuffs(false);
    };
    return true;
}

// Initialising this constant runs the installation at program start; nothing needs to read it.
[[maybe_unused]] const bool g_dlgBuffer = installDlgBuffer();

}  // namespace
