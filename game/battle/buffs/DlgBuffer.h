#pragma once
// DlgBuffer: the always-shown row of icons of the effects on the local
// player (VIP effects, titles, quest time limits), with a prompt per icon.
// It owns the player's 37 VIP entries, which other dialogs read for their
// extra capacities, and reads the server's VIP message into them.
// Main thread only.
#include <cstdint>
#include <list>
#include <map>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/battle/buffs/BuffData.h"
#include "game/battle/buffs/VIPData.h"

namespace vexel::netio {
struct NetInfo;
}

class DlgBuffer : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(DlgBuffer)

public:
    static constexpr int32_t kCells = 37;
    static constexpr uint16_t kQuestIcon = 917;
    static constexpr uint32_t kCheckInterval = 1000;  // milliseconds
    static constexpr int32_t kAutoReviveType = 14;

    DlgBuffer();
    ~DlgBuffer() override;

    static DlgBuffer* getInstance() { return GetInstance(); }

    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void Show(bool show, bool playSound = true) override;
    void onInitDlg() override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // The entry of a VIP type 0 to 36; null above.
    VIPDataClient* getVIPData(uint32_t type);
    // The first value of a VIP type's entry; 0 for a type outside 0 to 36.
    // Entry 9 is the inventory's extra slots.
    static constexpr int32_t kVipExtraInventory = 9;
    static int32_t vipValue(int32_t type);
    // False for null, a full list (37) or an effect already listed.
    bool addBuff(BuffData* effect, bool redraw);
    void removeBuff(BuffData* effect);
    // Redraws the cells from the list and tells the scripts the count.
    void updateBuff();
    // Once a second at most: drops the effects that are no longer active
    // (every effect when all).
    void checkBuffs(bool all);
    // Leaving the world: every VIP entry cleared, no quest effects, an
    // empty list; the cells are not redrawn.
    void reset();
    void onAutoRevive();
    void setAutoReviveCount(int32_t count);
    // The server's VIP message (584): u16 id, u16 stream length, stream.
    int32_t onVipData(const uint8_t* message, uint32_t length);
    int32_t OnA2CVIPData(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    void addQuestBuff(uint16_t taskId);

    // Reads the VIP icons of "vipbuffinfo.xml" of the configuration folder.
    void loadBuffInfo();

    const std::list<BuffData*>& shownList() const { return m_list; }
    const std::map<uint16_t, QuestBuffData>& questBuffs() const { return m_questBuffs; }
    vexel::engine::GUI_cell* cell(int32_t index) const {
        return index >= 0 && index < kCells ? m_cells[index].get() : nullptr;
    }

    // The millisecond tick of the once-a-second check (the platform's by
    // default); null restores it. The check's interval starts afresh.
    using TickSource = uint32_t (*)();
    static void setTickSource(TickSource source);

private:
    void parseVipData(const uint8_t* stream, uint32_t length);
    // Tells the dialogs that read entries 9 to 12 that they may have changed.
    static void capacitiesChanged();

    VIPDataClient m_vip[kCells];
    std::map<uint16_t, QuestBuffData> m_questBuffs;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_cells[kCells];
    std::list<BuffData*> m_list;
};
