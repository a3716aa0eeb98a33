#pragma once
// CDlgSalePacket: the user's own sale packet ("SalePacket.xml"), eight
// slots of items offered with an asking price to the players around, who
// see them on their sale boards. Items come in from the inventory or the
// equipment through the inventory's drop table (the price asked in the
// input box, request 321) and go back by dropping them on the inventory
// (322). The server announces every change of a packet: the owner's here,
// other players' are passed on to the sale board.
//
// Every slot number a message names is checked against the eight slots
// (and a source against the inventory or the equipment) before anything
// changes. Main thread only.
#include <array>
#include <cstdint>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/data/Item.h"
#include "kernel/util/MPID.h"

namespace vexel::netio {
struct NetInfo;
}

class CDlgSalePacket : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgSalePacket)

public:
    static constexpr int32_t kSlots = 8;
    static constexpr uint8_t kNone = 255;
    static constexpr int32_t kMaxPrice = 100000000;
    // Source containers (also on the wire).
    static constexpr uint8_t kFromEquip = 0;
    static constexpr uint8_t kFromInventory = 1;
    // Requests.
    static constexpr uint16_t kMsgPut = 321;
    static constexpr uint16_t kMsgTakeBack = 322;
    static constexpr uint32_t kPutBytes = 9;

    CDlgSalePacket();
    ~CDlgSalePacket() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // --- requests ----------------------------------------------------------------
    void setPendingPut(uint8_t fromType, uint8_t fromIndex, uint8_t toSlot);
    // The price box's answer: its text as a number, then request 321.
    void sendPut();
    // The price as typed, then request 321 (the box's answer calls it).
    void sendPutWithPrice(const char* text);
    void sendTakeBack(uint8_t slot);
    // The item dropped on a slot: the put remembered and the price asked.
    void askPrice(uint8_t fromType, uint8_t fromIndex, uint8_t toSlot);

    // --- slots -------------------------------------------------------------------
    tarrow::ItemSaleInfo* getSlot(int32_t slot);
    void redrawSlot(int32_t slot);
    vexel::engine::GUI_cell* getCell() const { return cell_.get(); }
    const uint8_t* pendingPut() const { return put_; }

    // --- messages: 0 applied, -1 refused, 1 stopped early ----------------------------
    int32_t onA2CSaleList(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t onA2CSaleCount(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t onA2CMove(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    int32_t onA2CSwap(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);

private:
    std::array<tarrow::ItemSaleInfo, kSlots> slots_{};
    uint8_t put_[kPutBytes] = {};
    // The inventory item a put was asked for, checked again when its price
    // is sent.
    CDlgItem::SlotClaim putClaim_;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> cell_;
};
