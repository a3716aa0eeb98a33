// The server's answer to an item move applied by the server's rules, with
// the item script's per-slot data told every change; and what a move asks.
#include "InventoryFixture.h"

#include "engine/gui/display/GUIManager.h"
#include "engine/gui/textboxes/EditBox.h"

namespace ferro::test {
namespace {

using ItemMoves = InventoryTest;

// One inventory slot, as set up before a move and as expected after it. The rows below fill it
// positionally, so reordering the fields would silently change their meaning. A default Slot has
// id 0, which stands for an empty slot.
struct Slot {
    uint32_t id = 0;
    uint16_t count = 0;
    uint32_t uses = 0;  // also the content id << 16 of a bag
    // For a bag, the number of pieces inside: kBagOf(kStone) with 15 here is a bag holding 15
    // stones.
    uint16_t content = 0;
    // The sign tells two kinds of limit apart, so counters running 100 and -100 exchange, while
    // 500 and 300 merge and keep 300.
    int32_t expire = 0;
    uint8_t frozen = 0;
    uint16_t maximum = 0;
    uint32_t extraA = 0;
};

// Fields without a counterpart in Slot stay zero through the value initialisation.
tarrow::Item slotItem(uint8_t slot, const Slot& s) {
    tarrow::Item item{};
    item._cSlot = slot;
    item._nID = s.id;
    item._wCountOrEndure = s.count;
    item.extraB = s.uses;
    item.extraC = s.content;
    item.expire = s.expire;
    item._bFreeze = s.frozen;
    item._wCurrEndureMax = s.maximum;
    item.extraA = s.extraA;
    return item;
}

// Only the id counts for an emptied slot; whatever else its record still holds is not compared.
void expectSlot(const tarrow::Item& item, const Slot& s, const std::string& what) {
    EXPECT_EQ(item._nID, s.id) << what;
    if (s.id == 0) return;
    EXPECT_EQ(item._wCountOrEndure, s.count) << what;
    EXPECT_EQ(item.extraB, s.uses) << what;
    EXPECT_EQ(item.extraC, s.content) << what;
    EXPECT_EQ(item.expire, s.expire) << what;
    EXPECT_EQ(item._bFreeze, s.frozen) << what;
    EXPECT_EQ(item._wCurrEndureMax, s.maximum) << what;
    EXPECT_EQ(item.extraA, s.extraA) << what;
}

// The id must fit in 16 bits, as higher bits are shifted out; id 3 becomes 0x30000.
constexpr uint32_t kBagOf(uint32_t id) { return id << 16; }

TEST_P(ItemMoves, TheAnswerAppliesTheServersRules) {
    struct Case {
        const char* what;
        Slot source, target;
        // Third byte of the message: 0 moves all that fits, another value asks for a split of that
        // many.
        uint8_t count;
        Slot sourceAfter, targetAfter;
        // Expected hooks in call order. A partial merge lists none, since both items stay in their
        // slots; splitting off a whole stack copies the script data first and deletes the source's
        // afterwards.
        std::vector<std::string> calls;
        int32_t result = 0;
    };
    // Limits decide what stays behind: 15 onto 18 of 20 moves 2 and leaves 13, and 15 into a bag
    // of 45 that ends at 50 moves 5 and leaves 10. Taking 25 out of a bag of 30 yields one stack
    // of 20 and leaves 10. A stack split leaves extraA with the source, whereas a uses split
    // copies expiry, maximum and extraA to both halves.
    const std::vector<Case> cases = {
        {"a move into an empty slot", {kStone, 15}, {}, 0, {}, {kStone, 15}, {"moveItemExtra 1 2"}},
        {"a stack split", {kStone, 15, 0, 0, 0, 0, 0, 99}, {}, 5, {kStone, 10, 0, 0, 0, 0, 0, 99}, {kStone, 5},
         {"copyANewItem 1 2"}},
        {"a split of the whole stack", {kStone, 5}, {}, 5, {}, {kStone, 5}, {"copyANewItem 1 2", "delItemExtra 1"}},
        {"15 onto 18 of at most 20", {kStone, 15}, {kStone, 18}, 0, {kStone, 13}, {kStone, 20}, {}},
        {"15 onto 5", {kStone, 15}, {kStone, 5}, 0, {}, {kStone, 20}, {"delItemExtra 1"}},
        {"uses counters running 100 and -100 exchange", {kCharm, 1, 10, 0, 100, 0, 100},
         {kCharm, 1, 20, 0, -100, 0, 100}, 0, {kCharm, 1, 20, 0, -100, 0, 100}, {kCharm, 1, 10, 0, 100, 0, 100},
         {"moveItemExtra 1 2"}},
        {"uses counters running 500 and 300 merge, the earlier expiry kept", {kCharm, 1, 10, 0, 500, 0, 100},
         {kCharm, 1, 20, 0, 300, 0, 100}, 0, {}, {kCharm, 1, 30, 0, 300, 0, 100}, {"delItemExtra 1"}},
        {"uses counters merge up to the target's maximum", {kCharm, 1, 10, 0, 0, 0, 100},
         {kCharm, 1, 95, 0, 0, 0, 100}, 0, {kCharm, 1, 5, 0, 0, 0, 100}, {kCharm, 1, 100, 0, 0, 0, 100}, {}},
        {"a uses counter split", {kCharm, 1, 10, 0, -600, 0, 80, 5}, {}, 4, {kCharm, 1, 6, 0, -600, 0, 80, 5},
         {kCharm, 1, 4, 0, -600, 0, 80, 5}, {"copyANewItem 1 2"}},
        {"a stack into an empty bag", {kStone, 15}, {kStoneBag, 1}, 0, {}, {kStoneBag, 1, kBagOf(kStone), 15},
         {"delItemExtra 1"}},
        {"a stack into a nearly full bag", {kStone, 15}, {kStoneBag, 1, kBagOf(kStone), 45}, 0, {kStone, 10},
         {kStoneBag, 1, kBagOf(kStone), 50}, {}},
        {"a stack onto a frozen bag exchanges", {kStone, 15}, {kStoneBag, 1, 0, 0, 0, 1}, 0,
         {kStoneBag, 1, 0, 0, 0, 1}, {kStone, 15}, {"moveItemExtra 1 2"}},
        {"another family onto a bag exchanges", {kSmallPill, 3}, {kStoneBag, 1}, 0, {kStoneBag, 1},
         {kSmallPill, 3}, {"moveItemExtra 1 2"}},
        {"content taken out of a bag, at most a stack", {kStoneBag, 1, kBagOf(kStone), 30}, {}, 25,
         {kStoneBag, 1, kBagOf(kStone), 10}, {kStone, 20, 0, 0, 0, 0, 20}, {"copyANewItem 1 2"}},
        {"different items exchange", {kSword, 4000}, {kStone, 3}, 0, {kStone, 3}, {kSword, 4000},
         {"moveItemExtra 1 2"}},
        {"two swords exchange", {kSword, 4000}, {kSword, 100}, 0, {kSword, 100}, {kSword, 4000},
         {"moveItemExtra 1 2"}},
    };
    for (const Case& c : cases) {
        put(slotItem(1, c.source));
        put(slotItem(2, c.target));
        // Drains the recorded calls, so the comparison below sees only those of this move.
        scriptCalls();
        EXPECT_EQ(consume(message(305, {1, 2, c.count})), c.result) << c.what;
        expectSlot(*item_->getItem(1), c.sourceAfter, std::string(c.what) + ": source");
        expectSlot(*item_->getItem(2), c.targetAfter, std::string(c.what) + ": target");
        // An exchange swaps the records, yet each must still carry the number of the slot it lies
        // in.
        EXPECT_EQ(item_->getItem(1)->_cSlot, 1) << c.what;
        EXPECT_EQ(item_->getItem(2)->_cSlot, 2) << c.what;
        EXPECT_EQ(scriptCalls(), c.calls) << c.what;
    }
}

TEST_P(ItemMoves, AScriptRefusingAUsesSplitEndsTheHandling) {
    // Replaces the recording hook with one that still logs to the same list but returns false.
    run("ItemManager.copyANewItem = function(s, t) calls[#calls + 1] = 'refused' return false end");
    put(slotItem(1, {kCharm, 1, 10, 0, 0, 0, 80}));
    EXPECT_EQ(consume(message(305, {1, 2, 4})), 1);
    // 4 of the 10 uses have already reached the target.
    EXPECT_EQ(item_->getItem(2)->extraB, 4u) << "the records changed before the scripts were asked";
    EXPECT_EQ(item_->getCellWidget()->getItem(2), nullptr) << "no redraw";
    EXPECT_EQ(scriptCalls(), std::vector<std::string>{"refused"});
}

TEST_P(ItemMoves, ShiftAsksForASplitCountOfAtMostOneByte) {
    post(platform::WM_KEYDOWN, platform::VK_SHIFT);
    // Without a key registered as down no row would ask for a count, so the test stops here.
    ASSERT_TRUE(vexel::engine::GUIManager::getInstance()->isKeyDown(115) ||
                vexel::engine::GUIManager::getInstance()->isKeyDown(116));
    struct Case {
        const char* what;
        Slot source;
        bool occupiedTarget;
        int32_t maximum;  // -1: no box, moved at once
    };
    const Case cases[] = {
        {"a stack of 18", {kStone, 18}, false, 18},
        {"a uses counter of 300 goes out in one byte", {kCharm, 1, 300}, false, 255},
        {"a bag's content", {kStoneBag, 1, kBagOf(kStone), 40}, false, 40},
        {"a stack of 1 moves without asking", {kStone, 1}, false, -1},
        {"a sword moves without asking", {kSword, 4000}, false, -1},
        {"onto an occupied slot without asking", {kStone, 18}, true, -1},
    };
    for (const Case& c : cases) {
        put(slotItem(1, c.source));
        // The target is rewritten for each row, as a stone left there would suppress the box.
        put(c.occupiedTarget ? slotItem(2, {kStone, 2}) : slotItem(2, {}));
        item_->moveItem(1, 2);
        const bool asked = CInputBox::IsShow();
        EXPECT_EQ(asked, c.maximum >= 0) << c.what;
        if (asked) {
            EXPECT_EQ(CInputBox::GetInstance()->getMaximum(), c.maximum) << c.what;
            // The box only collects the count, so the dialog has to remember both slots until it
            // is answered.
            EXPECT_EQ(item_->getPendingSplitSource(), 1) << c.what;
            EXPECT_EQ(item_->getPendingSplitTarget(), 2) << c.what;
            // A box left open would make the next row's IsShow true.
            CInputBox::Hide();
        }
    }
    // The key state belongs to the shared GUIManager, so a held Shift would carry over into later
    // tests.
    post(platform::WM_KEYUP, platform::VK_SHIFT);
}

// The TEST_P bodies run only through an instantiation; the single value gives one run of each.
INSTANTIATE_TEST_SUITE_P(Headless, ItemMoves, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
