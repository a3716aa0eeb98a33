// Slots other dialogs hold for requests they send later, against the
// protocol test server: the stall window releases only its own goods, and a
// request that names a slot chosen earlier (the workbench, the drop
// question, a gift, the gem removal) goes out only while that slot still
// holds the item it was chosen for, whatever moves the server answered
// meanwhile.
#include "ServiceFixture.h"

#include <functional>

#include "engine/gui/textboxes/EditBox.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/world/Game.h"

namespace ferro::test {
namespace {

using Box = CDlgCompositeBox;
using vexel::engine::GUIEVENT_MOUSECLICK;
using vexel::kernel::rvMPID;

class ItemClaimsServer : public ServiceServer {
protected:
    void SetUp() override {
        ServiceServer::SetUp();
        if (HasFatalFailure()) return;
        // Enough gold for the workbench's price.
        setGold(100000);
    }
    void TearDown() override {
        closeAllBoxes();
        CDlgStall::Destroy();
        ServiceServer::TearDown();
    }
    // The server exchanges inventory slots a and b (a move the player made
    // elsewhere, or the server's own).
    void serverSwaps(uint8_t a, uint8_t b) {
        const uint32_t idA = item_->getItem(a)->_nID;
        send("send game ITEM_MOVE source=" + std::to_string(a) + " target=" + std::to_string(b) + " count=0");
        ASSERT_TRUE(pollUntil([&] { return item_->getItem(b)->_nID == idA; }));
    }
    // A drag from the inventory's cell `from` onto its cell `to`.
    vexel::engine::GuiQueuedEvent dragInInventory(int32_t from, int32_t to) {
        return dragFromInventory(item_->getCellWidget(), from, to);
    }
};

TEST_P(ItemClaimsServer, TheStallWindowOpenedAndClosedKeepsTheWorkbenchsSlotsLocked) {
    sendInventory({record(0, kBronzeSword, 1), record(1, kQualityStone, 3)});
    Box* box = Box::GetInstance();
    box->Show(true, false);
    box->setMode(Box::kModeQuality);
    ASSERT_TRUE(box->putItem(0, Box::kEmpty));
    ASSERT_TRUE(box->putItem(1, Box::kEmpty));
    item_->Show(true, false);
    ASSERT_TRUE(item_->getCellWidget()->isLocked(0));

    // The player looks at the stall window and closes it, no stall run.
    CDlgStall* stall = CDlgStall::GetInstance();
    stall->Show(true, false);
    stall->Show(false, false);
    EXPECT_TRUE(item_->isSlotLocked(0)) << "the sword stays the workbench's";
    EXPECT_TRUE(item_->isSlotLocked(1));
    item_->Show(true, false);
    EXPECT_TRUE(item_->getCellWidget()->isLocked(0)) << "its cell keeps the lock mark";

    // So the sword cannot be dragged away, and the request names it.
    clearShownTexts();
    EXPECT_EQ(item_->ProcessMsg(dragInInventory(0, 7)), vexel::engine::kDlgHandled);
    EXPECT_TRUE(shown("STRING_STALL_ITEM_USING"));
    box->onOK();
    expectFromClient("expect game COMPOSITE mode=0 count=2 tail=\"\\x00\\x01\\xFF\"");
    expectNothingSent();
}

TEST_P(ItemClaimsServer, ARequestWhoseSlotChangedMeanwhileIsRefused) {
    send("send game OTHER_APPEAR id_key=21 name=\"Bob\" grid_x=5 grid_y=4 dest_x=5 dest_y=4");
    ASSERT_TRUE(pollUntil([&] { return world().FindPlayer(rvMPID(21, 0)) != nullptr; }));
    struct Row {
        const char* what;
        // Chooses slot 0 for a request that goes out later.
        std::function<void()> choose;
        // What would send the request.
        std::function<void()> finish;
        // The request as it goes out while slot 0 still holds its item.
        const char* sent;
    };
    Box* box = Box::GetInstance();
    CDlgGive* give = CDlgGive::GetInstance();
    CDlgGemRemove* gems = CDlgGemRemove::GetInstance();
    const Row rows[] = {
        {"the drop question",
         [&] {
             vexel::engine::GuiQueuedEvent drop =
                 event(vexel::engine::GUIEVENT_DESTROYDATA, item_->getCellWidget(), 0, 0);
             EXPECT_EQ(item_->ProcessMsg(drop), vexel::engine::kDlgHandled);
             ASSERT_EQ(vexel::engine::CMsgBox::openCount(), 1);
         },
         [&] { answerOldestBox(); }, "expect game ITEM_DROP slot=0"},
        {"a gift",
         [&] {
             ASSERT_TRUE(give->openGiveItem(rvMPID(21, 0), 0, false));
             give->getCountEdit()->setText("1");
         },
         [&] { give->onOK(); },
         "expect game GIVE_ITEM_ASK kind=0 id_key=21 id_index=0 slot=0 count=1 gold=0 zero=0"},
        {"the workbench",
         [&] {
             box->Show(true, false);
             box->setMode(Box::kModeQuality);
             ASSERT_TRUE(box->putItem(0, Box::kEmpty));
             ASSERT_TRUE(box->putItem(9, Box::kEmpty));
         },
         [&] { box->onOK(); }, "expect game COMPOSITE mode=0 count=2 tail=\"\\x00\\x09\\xFF\""},
        {"the gem removal",
         [&] {
             gems->putEquip(0);
             ASSERT_EQ(gems->getEquipSlot(), 0);
             gems->selectGem(1);
         },
         [&] { gems->sendRemove(); }, "expect game GEM_REMOVE_ASK zero1=0 zero2=0 slot=0 position=1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each request once as it should go, then with the slot changed.
        for (const bool moved : {false, true}) {
            SCOPED_TRACE(moved ? "moved" : "in place");
            tarrow::Item sword = record(0, kBronzeSword, 1);
            sword.extraA = 4711;
            sword.hole[1] = 17;  // a red gem
            sendInventory({sword, record(5, kRing, 3000), record(9, kQualityStone, 3)});
            row.choose();
            if (HasFatalFailure()) return;
            // The workbench holds its slot locked; the server may still
            // move it (its own rules, or an answer to an earlier move).
            if (moved) serverSwaps(0, 5);
            clearShownTexts();
            row.finish();
            if (moved) {
                EXPECT_TRUE(shown("STRING_STALL_ITEM_INFO_ERROR")) << "the item is no longer there";
                expectNothingSent();
            } else {
                expectFromClient(row.sent);
            }
            closeAllBoxes();
            box->resetBox();
            gems->reset();
            if (CDlgGive::IsShow()) give->close();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Headless, ItemClaimsServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
