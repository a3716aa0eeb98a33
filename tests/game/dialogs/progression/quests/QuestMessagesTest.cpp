// The quest manager's server messages through their consumers, its time
// rules against a settable clock, and the Lua messages assembled from
// fragments and decoded by the game's Lua state.
#include "QuestFixture.h"

#include "game/app/CGameHint.h"
#include "kernel/LogCapture.h"
#include "platform/Text.h"

namespace ferro::test {
namespace {

using Messages = QuestScreen;

// Keeps the list's own order, because the tests compare order as well as content: message 101
// leaves it as sent, message 103 inserts by id.
std::vector<uint16_t> listIds(CQuestManage* q) {
    std::vector<uint16_t> out;
    for (int32_t i = 0; i < q->tasks().count(); ++i) out.push_back(uint16_t(q->tasks().getMemberPtr(i)->id));
    return out;
}

// The record's length has to fit its count byte, or the whole message is refused. Too many tasks
// are a milder case: the message is accepted and the surplus cut off.
TEST_P(Messages, TaskListTakesWellSizedRecordsOnly) {
    EXPECT_EQ(consume(taskList({task(9), task(2), task(5)})), 0);
    EXPECT_EQ(listIds(quests()), (std::vector<uint16_t>{9, 2, 5})) << "the list is taken as sent";
    // One byte short: dropped with its line, the old list stays.
    std::vector<uint8_t> shortList = taskList({task(1), task(3)});
    // The count byte still says 2, but the second task record now lacks its last byte.
    shortList.pop_back();
    {
        ScopedLogCapture log;
        EXPECT_EQ(consume(shortList), -1);
        EXPECT_EQ(log.count("[CQuestManage::OnA2CGetTaskListMsg]: pack length error!"), 1);
    }
    EXPECT_EQ(listIds(quests()), (std::vector<uint16_t>{9, 2, 5}));
    // 25 records: the first 20 stay and the count is logged.
    std::vector<TaskData> many;
    // The consumer still answers 0 here, so a caller cannot tell from the result that five tasks
    // were left out.
    for (uint16_t id = 1; id <= 25; ++id) many.push_back(task(id));
    ScopedLogCapture log;
    EXPECT_EQ(consume(taskList(many)), 0);
    EXPECT_EQ(quests()->tasks().count(), 20);
    EXPECT_EQ(log.count("nMemberNum:25 > Size"), 1);
}

// A new id is inserted in id order (7 lands between 5 and 9), while a known id has its record
// replaced in place. A full list refuses new ids with -1.
TEST_P(Messages, TaskInfoAddsReplacesAndRefusesTheTwentyFirst) {
    ASSERT_EQ(consume(taskList({task(3), task(5), task(9)})), 0);
    EXPECT_EQ(consume(taskInfo(task(7))), 0);
    EXPECT_EQ(listIds(quests()), (std::vector<uint16_t>{3, 5, 7, 9}));
    EXPECT_EQ(consume(taskInfo(task(5, 0, 0, {{3, 20, 2, 3}}))), 0);
    EXPECT_EQ(quests()->getMonsterKillCount(5, 20), 2);
    // The answer -1 stands for two cases: the task has no condition on that monster, or the task
    // is not in the list at all. A count of 0 would mean a known monster with no kills yet.
    EXPECT_EQ(quests()->getMonsterKillCount(5, 21), -1);
    EXPECT_EQ(quests()->getMonsterKillCount(6, 20), -1);
    // Four tasks are in the list, so ids 100 to 115 fill it to 20, and task 8 below is the
    // twenty-first.
    for (uint16_t id = 100; quests()->tasks().count() < 20; ++id) ASSERT_EQ(consume(taskInfo(task(id))), 0);
    EXPECT_TRUE(quests()->checkTaskFull());
    EXPECT_EQ(consume(taskInfo(task(8))), -1);
    // A 103 of the wrong size is refused with the pack-length line.
    std::vector<uint8_t> shortInfo = taskInfo(task(8));
    shortInfo.pop_back();
    ScopedLogCapture log;
    EXPECT_EQ(consume(shortInfo), -1);
    EXPECT_EQ(log.count("[CQuestManage::OnA2CTaskInfo]: pack length error!"), 1);
}

// Message 104 takes a task out of the list. Its last byte tells why: 1 for completed, 0 for
// dropped, and the log book marks a different place for each.
TEST_P(Messages, ANewTaskIsAnnouncedAndADeletedOneLeaves) {
    EXPECT_EQ(consume(taskInfo(task(1))), 0);
    EXPECT_EQ(freshPlaces(), "1") << "the log book's place of the taken task is new";
    // Completed: the log book marks its place of the task done.
    std::vector<uint8_t> done = idRecord(104, 1);
    done.push_back(1);
    EXPECT_EQ(consume(done), 0);
    EXPECT_EQ(quests()->findTask(1), -1);
    EXPECT_EQ(freshPlaces(), "3");
    // An unknown id changes nothing.
    EXPECT_EQ(consume(done), 0);
    EXPECT_EQ(freshPlaces(), "");
    // A dropped task marks the place its first step opens and stops the
    // book button's flashing.
    EXPECT_EQ(consume(taskInfo(task(1))), 0);
    // The flash is switched on by hand so that the check below can see the drop switch it off.
    CDlgMainToolbar::GetInstance()->SetBookFlash(true);
    // Discards the mark that taking the task again has just set; otherwise the "1" read after the
    // drop would prove nothing.
    freshPlaces();
    std::vector<uint8_t> dropped = idRecord(104, 1);
    dropped.push_back(0);
    EXPECT_EQ(consume(dropped), 0);
    EXPECT_EQ(freshPlaces(), "1");
    EXPECT_FALSE(CDlgMainToolbar::GetInstance()->bookFlash());
}

// Message 107 carries a count of 32-bit words and then the words, low byte first. Task id = word
// index * 32 + bit, so 121 words cover the ids 0 to 3871.
TEST_P(Messages, CompletedSetMessages) {
    std::vector<uint8_t> full = head(107);
    full.push_back(121);
    std::vector<uint8_t> words(121 * 4, 0);
    words[0] = 0x01;          // task 0
    // Byte 3 of word 120 holds its bits 24 to 31, and 0x80 is bit 31: 120 * 32 + 31 = 3871.
    words[120 * 4 + 3] = 0x80;  // task 3871
    full.insert(full.end(), words.begin(), words.end());
    EXPECT_EQ(consume(full), 0);
    EXPECT_TRUE(quests()->isTaskCompleted(0));
    EXPECT_TRUE(quests()->isTaskCompleted(3871));
    // n = 1: only the first word is carried, the rest of the set empties.
    std::vector<uint8_t> one = head(107);
    // 0x02 sets bit 1 of word 0, which is task 1. The words not carried count as zero, so the
    // message replaces the whole set and does not merge into it.
    one.insert(one.end(), {1, 0x02, 0, 0, 0});
    EXPECT_EQ(consume(one), 0);
    EXPECT_TRUE(quests()->isTaskCompleted(1));
    EXPECT_FALSE(quests()->isTaskCompleted(0));
    EXPECT_FALSE(quests()->isTaskCompleted(3871));
    // The count and the length disagree.
    std::vector<uint8_t> bad = head(107);
    // A count of 2 calls for 8 bytes of words and 4 are there. The set stays as it was, which the
    // check on task 1 below confirms.
    bad.insert(bad.end(), {2, 0, 0, 0, 0});
    {
        ScopedLogCapture log;
        EXPECT_EQ(consume(bad), -1);
        EXPECT_EQ(log.count("[CQuestManage::OnA2CGetCompleteTaskListMsg]: pack length error!"), 1);
    }
    EXPECT_TRUE(quests()->isTaskCompleted(1));
    // Single adds and removals.
    EXPECT_EQ(consume(idRecord(108, 3871)), 0);
    EXPECT_TRUE(quests()->isTaskCompleted(3871));
    // 3872 is the first id past the set's end. Message 108 adds an id and 607 removes one, and
    // both answer -1 for an id out of range.
    EXPECT_EQ(consume(idRecord(108, 3872)), -1);
    EXPECT_EQ(consume(idRecord(607, 3871)), 0);
    EXPECT_FALSE(quests()->isTaskCompleted(3871));
    EXPECT_EQ(consume(idRecord(607, 5000)), -1);
}

// Message 946 for modes 1 and 3: the mode in four bytes, then the first and last id, both
// inclusive.
std::vector<uint8_t> batchRange(uint32_t mode, uint16_t first, uint16_t last) {
    std::vector<uint8_t> out = {946 & 0xFF, 946 >> 8};
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(mode >> (8 * k)));
    out.insert(out.end(), {uint8_t(first), uint8_t(first >> 8), uint8_t(last), uint8_t(last >> 8)});
    return out;
}
// Message 946 for the list modes: the mode, a count byte, then the ids. Passing count writes a
// number that need not match the ids.
std::vector<uint8_t> batchList(uint32_t mode, const std::vector<uint16_t>& ids, int32_t count = -1) {
    std::vector<uint8_t> out = {946 & 0xFF, 946 >> 8};
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(mode >> (8 * k)));
    out.push_back(uint8_t(count < 0 ? ids.size() : size_t(count)));
    for (uint16_t id : ids) out.insert(out.end(), {uint8_t(id), uint8_t(id >> 8)});
    return out;
}

// Modes 1 and 3 take a range, 2 and 4 a list. Modes 1 and 2 empty the set before adding, 3 and 4
// remove from it. Nothing is rolled back when an id is refused: the ids handled before it keep
// their change and the answer is -1.
TEST_P(Messages, BatchModesStopAtTheFirstRefusedId) {
    CQuestManage* q = quests();
    auto completed = [q] {
        std::vector<uint16_t> out;
        for (uint32_t id = 0; id < CompletedTaskSet::kBits; ++id)
            if (q->isTaskCompleted(uint16_t(id))) out.push_back(uint16_t(id));
        return out;
    };
    q->addCompleteTask(1);
    EXPECT_EQ(consume(batchRange(1, 10, 13)), 0);
    EXPECT_EQ(completed(), (std::vector<uint16_t>{10, 11, 12, 13})) << "mode 1 empties the set first";
    EXPECT_EQ(consume(batchRange(3, 11, 12)), 0);
    EXPECT_EQ(completed(), (std::vector<uint16_t>{10, 13}));
    // A range to 65535 stops at 3872 (the counter is not 16 bits wide).
    EXPECT_EQ(consume(batchRange(1, 3870, 65535)), -1);
    EXPECT_EQ(completed(), (std::vector<uint16_t>{3870, 3871}));
    EXPECT_EQ(consume(batchRange(3, 3871, 65535)), -1);
    EXPECT_EQ(completed(), (std::vector<uint16_t>{3870}));
    // Lists: a refused id in the middle keeps the changes before it.
    EXPECT_EQ(consume(batchList(2, {5, 4000, 7})), -1);
    EXPECT_EQ(completed(), (std::vector<uint16_t>{5}));
    EXPECT_EQ(consume(batchList(2, {5, 6, 7})), 0);
    // 6 is removed, 9000 is refused and 7 is never reached, which leaves 5 and 7.
    EXPECT_EQ(consume(batchList(4, {6, 9000, 7})), -1);
    EXPECT_EQ(completed(), (std::vector<uint16_t>{5, 7}));
    // Other modes change nothing; a list shorter than its count is refused.
    EXPECT_EQ(consume(batchList(9, {1})), 0);
    ScopedLogCapture log;
    // The count claims three ids, six bytes, where the record holds one. The check comes before
    // any change, so 5 stays in the set.
    EXPECT_EQ(consume(batchList(4, {5}, 3)), -1);
    EXPECT_EQ(log.count("[CQuestManage::OnA2CCompleteTaskBatch]: pack length error!"), 1);
    EXPECT_EQ(completed(), (std::vector<uint16_t>{5, 7}));
}

// The scripts call tasks 3 and 4 complete, but the time rule is asked first: a passed deadline
// fails the task and an unfinished wait keeps it running, whatever the script says.
TEST_P(Messages, TimeRulesComeBeforeTheScriptsAnswer) {
    setClock(200);
    ASSERT_EQ(GameClock::now(), 200u);
    runLuaChunk(L, "Task.completeIds[3] = true Task.completeIds[4] = true");
    // Task 2: a deadline at 100 (passed); 3: a wait until 500; 4: a wait
    // until 150 (over), 6: a deadline at -300 (online time, not passed).
    ASSERT_EQ(consume(taskList({task(2, 1, 100), task(3, 2, 500), task(4, 2, 150), task(6, 1, -300)})), 0);
    CQuestManage* q = quests();
    // For a task with a time type a stored 0 means that its time has passed, not that it has none.
    // Types 1 and 2 then read it differently: a failed deadline, or a wait that is over.
    EXPECT_EQ(int32_t(q->tasks().getMemberPtr(q->findTask(2))->time), 0) << "a passed time reads 0 after the load";
    EXPECT_EQ(int32_t(q->tasks().getMemberPtr(q->findTask(3))->time), 500);
    EXPECT_EQ(int32_t(q->tasks().getMemberPtr(q->findTask(4))->time), 0);
    const struct {
        uint16_t id;
        // State 0 is running, 1 complete and 2 failed. Task 3 stays at 0 despite the script's yes,
        // because its wait ends at 500 and the clock shows 200.
        uint8_t state;
        bool timeOk;
    } cases[] = {{2, 2, false}, {3, 0, false}, {4, 1, true}, {6, 0, true}};
    for (const auto& c : cases) {
        // Starts at a value that is no state, so an answer that was not written would show up.
        uint8_t state = 9;
        EXPECT_TRUE(q->checkTaskState(q->findTask(c.id), state));
        EXPECT_EQ(state, c.state) << c.id;
        EXPECT_EQ(q->checkTaskTime(c.id), c.timeOk) << c.id;
    }
    uint8_t type = 0;
    // 500 - 200 = 300 seconds are left. Online time is stored negative and keeps its sign: -300 +
    // 200 = -100 means 100 seconds to go.
    EXPECT_EQ(q->getTaskTimeSpare(3, type), 300);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(q->getTaskTimeSpare(6, type), -100);
    EXPECT_EQ(q->getTaskTimeSpare(2, type), 0);
    // An unknown task also gives 0 seconds, so the type of 255 is what tells it apart from a time
    // that has run out.
    EXPECT_EQ(q->getTaskTimeSpare(77, type), 0);
    EXPECT_EQ(type, 255);
    uint8_t state = 0;
    EXPECT_FALSE(q->checkTaskState(20, state));
    EXPECT_EQ(state, 255);
    // The deadline task stays failed after its update too.
    EXPECT_EQ(consume(taskInfo(task(2, 1, 150))), 0);
    EXPECT_EQ(int32_t(q->tasks().getMemberPtr(q->findTask(2))->time), 0);
    EXPECT_TRUE(q->checkTaskState(q->findTask(2), state));
    EXPECT_EQ(state, 2);
}

// A Lua message record: the payload length, the more-follows flag, the
// payload.
std::vector<uint8_t> luaMsg(const std::vector<uint8_t>& payload, bool more, int32_t lengthDelta = 0) {
    // lengthDelta shifts the written length away from the real one: three payload bytes with a
    // delta of 1 are announced as four. The payload itself is not changed.
    const uint32_t n = uint32_t(int32_t(payload.size()) + lengthDelta);
    std::vector<uint8_t> out = {779 & 0xFF, 779 >> 8, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16),
                                uint8_t(n >> 24), uint8_t(more ? 1 : 0)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
// A body of message type 42 holding one string: 20000 bytes in all.
std::vector<uint8_t> bigBody() {
    // Seven bytes come before the text and end with its length, low byte first, so 20000 - 7 =
    // 19993 characters remain.
    const uint16_t text = 20000 - 7;
    std::vector<uint8_t> body = {42, 0, 1, 0, 4, uint8_t(text), uint8_t(text >> 8)};
    body.resize(20000, 'x');
    return body;
}

// A record with the more-follows flag is only stored; the one without it completes the message,
// has it decoded and empties the buffer.
TEST_P(Messages, ALuaMessageInTwoFragmentsIsDecodedOnce) {
    const std::vector<uint8_t> body = bigBody();
    const std::vector<uint8_t> first(body.begin(), body.begin() + 12000);
    const std::vector<uint8_t> second(body.begin() + 12000, body.end());
    // Drops the calls recorded so far, so that the checks below see just those of this message.
    scriptCalls();
    EXPECT_EQ(consume(luaMsg(first, true)), 0);
    EXPECT_TRUE(scriptCalls().empty());
    EXPECT_EQ(CQuestManage::luaBuffer().size(), 12000u);
    EXPECT_EQ(consume(luaMsg(second, false)), 0);
    EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"accept 42 1"}));
    // The text's full length of 19993 shows that no byte was lost where the 12000 and 8000 byte
    // pieces meet.
    EXPECT_EQ(showLuaValue(L, "#AcceptMsg[1]"), "19993");
    EXPECT_TRUE(CQuestManage::luaBuffer().empty());
}

TEST_P(Messages, LuaMessageLengthsAndTheCap) {
    const std::vector<uint8_t> body = bigBody();
    const std::vector<uint8_t> first(body.begin(), body.begin() + 12000);
    ASSERT_EQ(consume(luaMsg(first, true)), 0);
    const std::vector<uint8_t> kept = CQuestManage::luaBuffer();
    {
        ScopedLogCapture log;
        // Three refusals: a length of 4 over three payload bytes, a record of five bytes where the
        // header alone takes seven, and a payload of 16285 bytes, which is refused although its
        // length field is right.
        EXPECT_EQ(consume(luaMsg({1, 2, 3}, false, 1)), -1);
        EXPECT_EQ(consume({779 & 0xFF, 779 >> 8, 0, 0, 0}), -1);
        std::vector<uint8_t> tooLong(16285, 0);
        EXPECT_EQ(consume(luaMsg(tooLong, true)), -1);
        EXPECT_EQ(log.count("[CQuestManage::onA2CLuaMsg]: pack length check error!"), 2);
        EXPECT_EQ(log.count("[CQuestManage::onA2CLuaMsg]: pack length error!"), 1);
    }
    EXPECT_EQ(CQuestManage::luaBuffer(), kept) << "refused records leave the buffer as it was";
    // A cap below the whole payload drops the message and its fragments.
    auto& config = vexel::kernel::l3Kernel_GetCoreConfig();
    // The first 12000 bytes are already stored, so the cap is met by the second piece: 12000 +
    // 8000 = 20000 is more than 15000. The cap counts the joined message, not a single record.
    config.setIntegerVar(CQuestManage::kLuaMessageCapSetting, 15000);
    const std::vector<uint8_t> second(body.begin() + 12000, body.end());
    {
        ScopedLogCapture log;
        EXPECT_EQ(consume(luaMsg(second, false)), -1);
        EXPECT_EQ(log.count("[CQuestManage::onA2CLuaMsg]: message passes 15000 bytes, dropped!"), 1);
    }
    // The default returns before the next message, which would otherwise be measured against 15000
    // as well.
    config.setIntegerVar(CQuestManage::kLuaMessageCapSetting, CQuestManage::kLuaMessageCapDefault);
    EXPECT_TRUE(CQuestManage::luaBuffer().empty());
    EXPECT_TRUE(scriptCalls().empty());
    // A body the codec cannot read: logged, the buffer emptied anyway.
    ScopedLogCapture log;
    // The answer is 0 because the record itself is well formed; a failed decode shows in the log
    // alone.
    EXPECT_EQ(consume(luaMsg({42, 0, 9, 0, 77}, false)), 0);
    EXPECT_EQ(log.count("[CQuestManage::onA2CLuaMsg]: WriteSendMsg() return false!"), 1);
    EXPECT_TRUE(CQuestManage::luaBuffer().empty());
    EXPECT_TRUE(scriptCalls().empty());
}

// The returned flag tells whether the script gave the greeting. On false the text is still filled,
// from the string table, so a caller can show it either way. The plain form ends with a space, a
// backslash and an n, the numbered form does not.
TEST_P(Messages, NpcGreetingsFallBackToTheTable) {
    const std::string hello = g_StringRes.GetString("NPC_HELLO");
    const struct {
        int32_t npc;
        bool found;
        std::string text;
        std::string numbered;
    } cases[] = {
        {3001, true, "Welcome aboard. \\n", "Line 2"},
        {3002, false, hello + " \\n", hello},  // an empty answer
        {3003, false, hello + " \\n", hello},  // an error
        {3004, false, hello + " \\n", hello},  // a number, or nothing
        {0, false, hello + " \\n", hello},     // no NPC
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(quests()->getNPCHello(c.npc, out), c.found) << c.npc;
        EXPECT_EQ(out, c.text) << c.npc;
        out.clear();
        EXPECT_EQ(quests()->getNPCHelloS(c.npc, out, 2), c.found) << c.npc;
        EXPECT_EQ(out, c.numbered) << c.npc;
    }
    // No Task table at all.
    runLuaChunk(L, "Task = nil");
    ScopedLogCapture log;
    std::string out;
    EXPECT_FALSE(quests()->getNPCHello(3001, out));
    EXPECT_EQ(out, hello + " \\n");
    EXPECT_EQ(log.count("[CQuestManage::getNPCHello]: nObjType("), 1);
}

// The first number passed to Func.doExe tells which method called: 3 for functionCLuaDoCheck, 8
// for functionCLuaDoExe, 12 for functionCLuaSkillDoCheck. Then come the caller's numbers, the
// target's kind and the target.
TEST_P(Messages, FuncDoExeArgumentLists) {
    CClientCharBase target{0};
    scriptCalls();
    const uint32_t four[4] = {1, 2, 3, 4};
    const uint32_t three[3] = {5, 6, 7};
    const uint32_t refused[4] = {0, 2, 3, 4};
    EXPECT_TRUE(quests()->functionCLuaDoCheck(four, 1, &target));
    EXPECT_TRUE(quests()->functionCLuaDoExe(three, 5, &target, 9));
    // The same call as above with kind 1 in place of 5: the extra value 9 is passed on for kind 5
    // and left out here.
    EXPECT_TRUE(quests()->functionCLuaDoExe(three, 1, &target, 9));
    // This false is the script's own answer, as the recorded call shows. The refusals further down
    // never reach the script.
    EXPECT_FALSE(quests()->functionCLuaSkillDoCheck(refused, 6, &target));
    EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"doExe 3 1 2 3 4 1 object", "doExe 8 5 6 7 5 object 9",
                                                       "doExe 8 5 6 7 1 object", "doExe 12 0 2 3 4 6 object"}));
    // Kinds not served and missing targets make no call.
    EXPECT_FALSE(quests()->functionCLuaDoCheck(four, 9, &target));
    EXPECT_FALSE(quests()->functionCLuaDoCheck(four, 3, nullptr));
    EXPECT_FALSE(quests()->functionCLuaDoExe(three, 2, &target, 0));
    EXPECT_FALSE(quests()->functionCLuaSkillDoCheck(four, 2, &target));
    EXPECT_FALSE(quests()->functionCLuaDoCheck(four, 0, nullptr)) << "no world user";
    EXPECT_TRUE(scriptCalls().empty());
    // Func missing, and a result that is no boolean.
    runLuaChunk(L, "Func = nil");
    {
        ScopedLogCapture log;
        EXPECT_FALSE(quests()->functionCLuaDoExe(three, 1, &target, 0));
        EXPECT_EQ(log.count("[CQuestManage::functionCLuaDoExe]: Func is not table!"), 1);
    }
    // Lua treats 1 as true in a condition, but the result has to be a boolean, so this counts as a
    // refusal.
    runLuaChunk(L, "Func = { doExe = function() return 1 end }");
    EXPECT_FALSE(quests()->functionCLuaDoCheck(four, 1, &target));
    runLuaChunk(L, "Func = { doExe = function() error('broken') end }");
    ScopedLogCapture log;
    // A script error ends as a log line and a false; it does not travel up to the caller.
    EXPECT_FALSE(quests()->functionCLuaSkillDoCheck(four, 1, &target));
    EXPECT_EQ(log.count("[LUA]error occurred when call [CQuestManage::functionCLuaSkillDoCheck]: Func.doExe()"), 1);
}

// A step whose script gives no number costs 0 and is logged, so a result of 0 alone does not tell
// a free step from a missing answer.
TEST_P(Messages, CostGoldOfAStep) {
    EXPECT_EQ(quests()->calcCostGold(4, 3), 123);
    ScopedLogCapture log;
    EXPECT_EQ(quests()->calcCostGold(1, 3), 0);
    EXPECT_EQ(log.count("[CQuestManage::calcCostGold]: Task.calcWidgetCostGold()  return not number!"), 1);
}

TEST_P(Messages, ProgressHintsOfItemsAndTheCompleteHint) {
    // The hint list is a singleton that QuestScreen's TearDown does not name, so the test empties
    // it at both ends.
    CGameHint::getInstance().Clear();
    // Task 1 ("The Ferry Road") needs 5 of item 100; 2 are carried.
    ASSERT_EQ(consume(taskList({task(3), task(1, 0, 0, {{1, 100, 0, 5}})})), 0);
    setItem(0, 100, 2);
    // The inventory still holds 2, and the 1 passed in is added for the text, giving 3 of 5. The
    // call thus expects the new items not to be in the inventory yet.
    EXPECT_EQ(quests()->onItemCountHint(100, 1), 1);
    ASSERT_FALSE(CGameHint::getInstance().hints().empty());
    const GameHintEntry& hint = CGameHint::getInstance().hints().back();
    const std::string expected = std::string("[ The Ferry Road] ") + g_StringRes.GetString("STRING_TYPE_ITEM") +
                                 "Herb 3/5";
    EXPECT_EQ(platform::fromUtf16(hint.text, platform::CodePage::Cp936).value_or("?"), expected);
    // The mask cuts off the top byte, so the comparison covers the three colour bytes alone.
    EXPECT_EQ(hint.colour & 0xFFFFFFu, CQuestManage::kHintColour);
    // Enough carried already, or an item no task needs: no hint.
    setItem(1, 100, 3);
    EXPECT_EQ(quests()->onItemCountHint(100, 1), -1);
    EXPECT_EQ(quests()->onItemCountHint(501, 1), -1);
    // The complete hint follows the scripts' completion test and marks the
    // log book's place of the complete task.
    freshPlaces();
    quests()->checkCompleteHint(1, false);
    EXPECT_EQ(freshPlaces(), "");
    runLuaChunk(L, "Task.completeIds[1] = true");
    quests()->checkCompleteHint(1, false);
    EXPECT_EQ(freshPlaces(), "2");
    CGameHint::getInstance().Clear();
}

// A TEST_P body runs only for the values given here; without this line the tests above would be
// compiled but have no parameter to run with.
INSTANTIATE_TEST_SUITE_P(Headless, Messages, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
