// Actions on a recording model (look 9, StubCharModel): fallbacks and
// random variants with scripted draws, the return cycle, the rider and its
// mount (the engine's fixture hero, actions 0, 2, 5 and 8), server actions,
// the idle variant and the script-given durations and offsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CharacterFixture.h"
#include "kernel/luahost/LuaManager.h"

namespace ferro::test {
namespace {

using Calls = std::vector<std::string>;

// The cases share one way to get a model whose starts can be compared as text. load() hands out
// the recording model behind a character, a case calls the character, and starts() then lists the
// cycles and one-shots that reached the model, in order.
class ClientCharActions : public ClientCharTest {
protected:
    // The script case defines the global CharAction. Left behind, it would answer a later case
    // that expects no table and the default duration.
    void TearDown() override {
        runLua("CharAction = nil");
        ClientCharTest::TearDown();
    }
    // A failed ASSERT leaves only this helper: the calling case runs on with the script not
    // applied, though it is marked as failed.
    static void runLua(const char* text) { ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(text)); }

    // A character on the recording model that knows the ids, with the
    // load's own requests forgotten.
    static StubCharModel* load(CClientCharBase& c, std::set<int32_t> known) {
        // This must come before loadLook: a StubCharModel copies the set when it is constructed,
        // so a later change would not reach this model.
        StubCharModel::nextKnown() = std::move(known);
        // EXPECT is used here because gtest's ASSERT macros need a function returning void. On
        // failure the result can be null.
        EXPECT_TRUE(c.loadLook(9, false));
        auto* model = dynamic_cast<StubCharModel*>(c.getModelNode());
        EXPECT_NE(model, nullptr);
        if (model != nullptr) model->calls.clear();
        return model;
    }
};

TEST_F(ClientCharActions, FallbacksAndVariantsWithScriptedDraws) {
    const struct {
        const char* what;
        std::set<int32_t> known;
        int32_t action;
        // One value is taken at each choice between an action and its variant. With 1 and 35
        // known, a 1 picks 35 and a 0 keeps 1. When 35 is missing, the fallback to 1 chooses
        // again, so {1, 0} goes 1, 35, 1 and plays 1.
        std::deque<uint32_t> draws;
        Calls starts;
    } cases[] = {
        {"1 draws its variant 35", {0, 1, 35}, 1, {1}, {"action 35"}},
        {"1 draws itself", {0, 1, 35}, 1, {0}, {"action 1"}},
        {"35 missing falls back to 1, variants again", {0, 1}, 1, {1, 0}, {"action 1"}},
        {"4 draws 36, missing, back to 4", {0, 4}, 4, {1, 0}, {"action 4"}},
        {"5 missing falls back to 4", {0, 4, 36}, 5, {1}, {"action 36"}},
        {"1 and 35 missing: 1 falls back to 0, already the cycle", {0}, 1, {0}, {}},
        {"1 and 35 missing, the draws bounce 35 to 1 until the walk is cut", {0}, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {}},
        {"a cycle the model lacks falls back to 0", {0, 3}, 40, {}, {}},
        {"13 falls back to 0, which the model lacks too", {3}, 13, {}, {}},
        {"ids outside 0..99 play nothing", {0, 1}, 100, {}, {}},
        {"negative ids neither", {0, 1}, -1, {}, {}},
    };
    for (const auto& c : cases) {
        CClientCharPlayer ch(0);
        StubCharModel* model = load(ch, c.known);
        ASSERT_NE(model, nullptr);
        // Set after the load, because a new character already uses a draw for its idle threshold.
        // The assignment also drops values the previous row left over.
        scriptedDraws() = c.draws;
        ch.setAction(c.action, c.action == 1 || c.action == 4);
        EXPECT_EQ(model->starts(), c.starts) << c.what;
    }
}

TEST_F(ClientCharActions, OneShotsReturnToTheirCycleExceptInBattle) {
    // A world player returns to the standing cycle after a one-shot
    // unless an idle cycle runs; a stall keeper to the stall cycle.
    CClientCharPlayer world(0);
    StubCharModel* model = load(world, {0, 2, 3, 4, 11});
    // Cycle 2 runs first so that the return to 0 shows up as a start; a cycle that already runs is
    // not started again.
    world.setAction(2, false);
    model->calls.clear();
    world.setAction(4, false);
    EXPECT_EQ(model->starts(), (Calls{"action 4", "cycle 0"}));
    EXPECT_EQ(world.getCurrentCycle(), 0);
    EXPECT_EQ(world.getCurrentAction(), 4);

    world.setAction(3, false);
    model->calls.clear();
    world.setAction(4, false);
    EXPECT_EQ(model->starts(), (Calls{"action 4"})) << "3 is kept";

    // Cycle 3 still runs here. It was kept in the step before, but the stall state replaces it
    // with 11.
    world.setState(4);
    model->calls.clear();
    world.setAction(4, false);
    EXPECT_EQ(model->starts(), (Calls{"action 4", "cycle 11"}));

    CClientCharPlayer battle(1);
    model = load(battle, {0, 2, 3, 4});
    battle.setAction(2, false);
    model->calls.clear();
    battle.setAction(4, false);
    EXPECT_EQ(model->starts(), (Calls{"action 4"}));
    // Scene kind 1 is battle: cycle 2 goes on under the one-shot and nothing is started after it.
    EXPECT_EQ(battle.getCurrentCycle(), 2);
}

// Action 8 has the loop 9. The loop is requested before the one-shot, whereas an ordinary one-shot
// is requested first and its return cycle after it.
TEST_F(ClientCharActions, PlayTypeTwoStartsItsLoopThenTheOneShot) {
    CClientCharPlayer ch(0);
    StubCharModel* model = load(ch, {0, 8, 9});
    ch.setAction(8, false);
    EXPECT_EQ(model->starts(), (Calls{"cycle 9", "action 8"}));
    EXPECT_EQ(ch.getCurrentCycle(), 9);
    model->calls.clear();
    ch.setAction(8, false);
    EXPECT_EQ(model->starts(), (Calls{"action 8"})) << "the loop already runs";
}

TEST_F(ClientCharActions, ServerActionsPlayTheirCycle) {
    // An action with a loop gives that loop (8 gives 9, 29 gives 30), a cycle gives itself, and a
    // one-shot without a loop, such as 4, gives 0. So do ids out of range, such as 150 and -1.
    const struct {
        int32_t server;
        int32_t cycle;
    } cases[] = {{8, 9}, {3, 3}, {4, 0}, {150, 0}, {-1, 0}, {9, 9}, {29, 30}, {40, 40}};
    for (const auto& c : cases) {
        CClientCharPlayer ch(0);
        StubCharModel* model = load(ch, {0, 2, 3, 4, 9, 30, 40});
        // Starting from cycle 2, which no row expects, makes each expected cycle a change, so even
        // 0 is recorded.
        ch.setAction(2, false);
        model->calls.clear();
        ch.playServerAction(c.server);
        EXPECT_EQ(ch.getCurrentCycle(), c.cycle) << c.server;
        EXPECT_EQ(model->starts(), (Calls{"cycle " + std::to_string(c.cycle)})) << c.server;
    }
}

TEST_F(ClientCharActions, WalkingPlaysTheMoveCycleAndStoppingTheStandingOne) {
    const struct {
        uint32_t sceneKind;
        uint32_t mode;
        int32_t moveCycle;
        int32_t standCycle;
    } cases[] = {{0, 1, 2, 0}, {0, 0, 40, 0}, {1, 1, 2, 3}};
    for (const auto& c : cases) {
        CClientCharPlayer ch(c.sceneKind);
        load(ch, {0, 2, 3, 40});
        ch.setLevelGrid(&level);
        ch.setGrid(2, 2);
        ch.setMoveMode(c.mode);
        ch.moveTo(centre(4, 2));
        // One short frame sets the character moving without reaching the target two cells away, so
        // the move cycle can be read.
        ch.update(0.05f, 0.0f, false);
        EXPECT_EQ(ch.getCurrentCycle(), c.moveCycle) << "kind " << c.sceneKind << " mode " << c.mode;
        walk(ch);
        // walk() returns on the frame the character stops; the standing cycle is read after one
        // more.
        ch.update(0.05f, 0.0f, false);
        EXPECT_EQ(ch.getCurrentCycle(), c.standCycle) << "kind " << c.sceneKind << " mode " << c.mode;
    }
    // Running faster turns the model's update speed up.
    CClientCharPlayer ch(0);
    StubCharModel* model = load(ch, {0, 2});
    ch.setSpeed(9.0f, 1);
    ch.setAction(2, false);
    EXPECT_FLOAT_EQ(model->getUpdateSpeed(), 1.5f);
    // The speed is still 9, yet the standing cycle puts the update speed back to 1.
    ch.setAction(0, false);
    EXPECT_FLOAT_EQ(model->getUpdateSpeed(), 1.0f);
}

TEST_F(ClientCharActions, TheIdleVariantComesAfterTheThreshold) {
    scriptedDraws() = {4};  // threshold 19
    CClientCharPlayer ch(0);
    StubCharModel* model = load(ch, {0, 1, 35});
    ASSERT_FLOAT_EQ(ch.getIdleThreshold(), 19.0f);
    // The threshold is 15 plus the draw, here 15 + 4 = 19, so 18 seconds are too few. The next 1.5
    // bring the sum to 19.5 and pass it.
    ch.update(18.0f, 0.0f, false);
    EXPECT_TRUE(model->starts().empty());
    // The order matters: the variant is drawn first and the new threshold after it, 15 + 7 = 22.
    scriptedDraws() = {1, 7};  // the variant 35, then the next threshold 22
    ch.update(1.5f, 0.0f, false);
    EXPECT_EQ(model->starts(), (Calls{"action 35"}));
    EXPECT_FLOAT_EQ(ch.getIdleThreshold(), 22.0f);

    // Not for monsters, nor in battle.
    CClientCharMonster monster(0);
    model = load(monster, {0, 1, 35});
    // The draws have run out and give 0, so a threshold would be 15; 40 seconds would pass it if
    // monsters had idle variants.
    monster.update(40.0f, 0.0f, false);
    EXPECT_TRUE(model->starts().empty());
    CClientCharPlayer battle(1);
    model = load(battle, {0, 1, 35});
    battle.update(40.0f, 0.0f, false);
    EXPECT_TRUE(model->starts().empty());
}

TEST_F(ClientCharActions, ARiderPlaysIdPlusOneHundredAndItsMountTheId) {
    CClientCharPlayer ch(0);
    StubCharModel* model = load(ch, {0, 2, 8, 9});
    ASSERT_TRUE(ch.setPetRide(20));
    ASSERT_TRUE(ch.isRiding());
    auto* mount = dynamic_cast<vexel::engine::ICharacter*>(ch.getMountNode());
    ASSERT_NE(mount, nullptr);
    // back() on an empty list is undefined, so the list is asserted to be non-empty before the
    // first use.
    auto lastRequest = [&] { return mount->pendingRequests().back(); };

    model->calls.clear();
    // The stub knows 9 but not 109, and the rider is still asked for 109.
    ch.setAction(9, false);  // a cycle: the mount lacks 9
    EXPECT_EQ(model->starts(), (Calls{"cycle 109"}));
    ch.setAction(2, false);
    EXPECT_EQ(model->starts(), (Calls{"cycle 109", "cycle 102"}));
    ASSERT_FALSE(mount->pendingRequests().empty());
    EXPECT_TRUE(lastRequest().isCycle);
    EXPECT_EQ(lastRequest().id, 2);
    model->calls.clear();
    // The rider's cycle is 102 by now, so the loop 109 starts again before 108. The mount's last
    // request is the one-shot 8 alone.
    ch.setAction(8, false);  // the mount has 8 but not its loop 9
    EXPECT_EQ(model->starts(), (Calls{"cycle 109", "action 108"}));
    EXPECT_FALSE(lastRequest().isCycle);
    EXPECT_EQ(lastRequest().id, 8);
}

TEST_F(ClientCharActions, DurationsAndOffsetsComeFromTheScripts) {
    CClientCharPlayer ch(0);
    ch.setLevelGrid(&level);
    ch.setGrid(4, 4);
    ch.setDirIndex(0);
    {
        ScopedLogCapture log;
        // Without a CharAction table the duration is 0.4 and the failed lookup is logged.
        EXPECT_FLOAT_EQ(ch.getActionDuration(6), 0.4f);
        EXPECT_EQ(log.count("[CharAction]: nObjType(0) is not table!"), 1);
    }
    // Each branch feeds one check: 6 gives valid values, 33 a string where a number is needed, and
    // other ids raise an error. For offsets, ids other than 6 return a number instead of a table.
    runLua(R"(CharAction = {
        getActionDuration = function(id) if id == 6 then return 0.75 elseif id == 33 then return "long" end error("no " .. id) end,
        getOffsetAttacked = function(id, t) if id == 6 then return {0.5, 7, 2 * t} end return 3 end })");
    EXPECT_FLOAT_EQ(ch.getActionDuration(6), 0.75f);
    {
        ScopedLogCapture log;
        EXPECT_FLOAT_EQ(ch.getActionDuration(33), 0.4f);
        EXPECT_EQ(log.count("[CharAction.getActionDuration return]"), 1);
        EXPECT_FLOAT_EQ(ch.getActionDuration(12), 0.4f);
        EXPECT_EQ(log.count("[LUA]error occurred when call CClientCharBase::getActionDuration. bug:"), 1);
        float a = 0, b = 0, c = 0;
        // The number 3 is not a usable offset, so it is logged and the three values stay 0.
        ch.getActionOffset(33, 0.1f, a, b, c);
        EXPECT_EQ(log.count("[CharAction.getOffsetAttacked return]"), 1);
        EXPECT_EQ(a + b + c, 0.0f);
    }
    // Action 6 is a hit reaction that lasts the script's duration and
    // moves the root back along the facing by the script's offsets.
    ch.setAction(6, false);
    EXPECT_TRUE(ch.isHitActive());
    EXPECT_FLOAT_EQ(ch.getHitDuration(), 0.75f);
    ch.update(0.1f, 0.0f, false);
    // Direction 0 faces +x, so the script's first offset, 0.5, takes the root to x - 0.5 while z
    // stays. Only the root's matrix moves: getPosition() remains the place it is measured from.
    EXPECT_NEAR(ch.getWorldMatrix().m[12], ch.getPosition()[0] - 0.5f, 1e-6f);
    EXPECT_NEAR(ch.getWorldMatrix().m[14], ch.getPosition()[2], 1e-6f);
}

}  // namespace
}  // namespace ferro::test
