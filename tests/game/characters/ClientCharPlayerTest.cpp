// Another player: the switch tiers, PK timers, reputation with its script
// notice, the string properties (single and as the server's record), and
// the trade permissions asked of the scripts and the state/action table.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "CharKindsFixture.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/widgets/Widget.h"
#include "kernel/LogCapture.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "platform/Clock.h"

namespace ferro::test {
namespace {

class PlayerTest : public CharKindsTest {};

TEST_F(PlayerTest, SwitchTiersTakeTheFirstSetBitOfTheirThree) {
    // The one must be 64 bits wide: shifting a plain int by 34 or more is undefined.
    auto bit = [](int n) { return uint64_t{1} << n; };
    // Bits 34 to 36 give drive tiers 1 to 3, bits 37 to 39 give explore tiers 1 to 3 and bit 40 is
    // the chairman tip. The lowest set bit wins: 34 with 36 gives 1, not 3, and with all bits set
    // both tiers are 1.
    struct Case {
        uint64_t switches;
        int32_t drive, explore;
        bool chairman;
    } cases[] = {
        {0, 0, 0, false},
        {bit(34) | bit(36), 1, 0, false},
        {bit(35), 2, 0, false},
        {bit(36), 3, 0, false},
        {bit(37) | bit(38), 0, 1, false},
        {bit(39), 0, 3, false},
        {bit(40), 0, 0, true},
        {bit(33) | bit(41) | 0xFFFFFFFFu, 0, 0, false},  // neighbours and the low word
        {~uint64_t{0}, 1, 1, true},
    };
    CClientCharPlayer player(0);
    for (const Case& c : cases) {
        // The same player takes every row, so a tier left over from the row before would be
        // noticed.
        player.setSwitches(c.switches);
        EXPECT_EQ(player.getSwitches(), c.switches);
        EXPECT_EQ(player.getDrivePetSwitch(), c.drive) << std::hex << c.switches;
        EXPECT_EQ(player.getExplorePetSwitch(), c.explore) << std::hex << c.switches;
        EXPECT_EQ(player.getRecruitChairmanTipSwitch(), c.chairman) << std::hex << c.switches;
    }
}

TEST_F(PlayerTest, PkTimersRunOnTheTickClockInSecondsAndDriveThePkFlag) {
    // Ticks are milliseconds and timer ends are seconds, so 45678 ticks give 45 and the end set
    // below is 145. A margin of 100 seconds keeps a slow run from reaching it.
    const uint32_t now = platform::tickCount() / 1000u;
    CClientCharPlayer player(0);
    EXPECT_FALSE(player.isHavePkBuf());
    player.setPkTimer(1, now + 100, false);
    EXPECT_TRUE(player.isHavePkBuf());
    // The flag is brought up to date from the timers by this call, which is why it is repeated
    // after the timer has ended.
    player.refreshPkFlag();
    EXPECT_TRUE(player.hasPkFlag());
    // The value is unsigned: in the first second after the clock's start, now - 1 would wrap to
    // 4294967295 and put the end far in the future.
    player.setPkTimer(1, now > 0 ? now - 1 : 0, false);  // ended
    EXPECT_FALSE(player.isHavePkBuf());
    player.refreshPkFlag();
    EXPECT_FALSE(player.hasPkFlag());
    // The end time 0 has long passed and timer 1 has ended, so the permanent mark alone keeps the
    // buff.
    player.setPkTimer(0, 0, true);  // permanent
    EXPECT_TRUE(player.isHavePkBuf());

    ScopedLogCapture log;
    // Timers 0 and 1 are used above; 2 and -1 lie just outside on either side, and each refusal
    // logs one line.
    player.setPkTimer(2, now + 100, true);
    player.setPkTimer(-1, now + 100, true);
    EXPECT_EQ(log.count("[CClientCharPlayer::setPkTimer]"), 2);

    // Characters without PK timers never get the flag.
    CClientCharNPC npc(0);
    npc.refreshPkFlag();
    EXPECT_FALSE(npc.hasPkFlag());
}

TEST_F(PlayerTest, ReputationIsRedBelowTheDefaultThresholdAndTellsTheScriptsOldAndNew) {
    // Each call adds one entry of id, old value and new value, so missing, repeated or swapped
    // notices all show in the string.
    run("seen = '' Player = {} function Player.onReputationChanged(p, old, new) "
        "seen = seen .. p.DBID .. ':' .. old .. '>' .. new .. ' ' end");
    CClientCharPlayer player(0);
    player.setDBID(77);
    EXPECT_EQ(player.getReputation(), CClientCharPlayer::kReputationUnknown);
    EXPECT_FALSE(player.isReputationRed());
    EXPECT_EQ(CClientCharPlayer::reputationRedValue(), -250);  // the sample tables have no value

    // The comparison is strict: -251 lies below the threshold of -250 and is red, while -250
    // itself is not.
    player.setReputation(-251);
    EXPECT_TRUE(player.isReputationRed());
    player.setReputation(-250);
    EXPECT_FALSE(player.isReputationRed());
    // Without this rule the first notice would report 2147483647, the value for unknown, as the
    // old reputation.
    EXPECT_EQ(seen(), "77:-251>-251 77:-251>-250 ") << "the first change passes the new value twice";

    // A failing handler is logged under the setter; the value is kept.
    run("function Player.onReputationChanged() error('broken') end");
    ScopedLogCapture log;
    player.setReputation(5);
    // The value is kept whether or not the handler succeeds, so a script error cannot leave the
    // player with the old reputation.
    EXPECT_EQ(player.getReputation(), 5);
    EXPECT_EQ(log.count("[LUA]error occurred when call [CClientCharPlayer::setReputation]"), 1);
    // Without a handler nothing is called or logged.
    run("Player = nil");
    player.setReputation(6);
    // The capture still covers the failed call before, so a count of 1 means that this call added
    // no line.
    EXPECT_EQ(log.count("[CClientCharPlayer::setReputation]"), 1);
}

// A player is handed to the scripts as one object, kept between calls. A
// player made where a deleted one lay gets an object of its own, and the
// deleted one's object, which a script kept, no longer converts.
TEST_F(PlayerTest, ScriptsSeeOneObjectPerPlayerAndANewOneForAPlayerMadeWhereAGoneOneWas) {
    // The handler shows the mark it finds before writing its own, so seen is nil for a fresh
    // object and the previous value for a known one. The kept table holds on to each object, which
    // stops Lua from collecting it between the calls.
    run("kept = {} Player = {} function Player.onReputationChanged(p, old, new) "
        "kept[#kept + 1] = p seen = tostring(p.mark) p.mark = new end");
    struct Place {
        // Raw storage with the player's size and alignment lets the test build two players in turn
        // at the same address, which two ordinary allocations would not guarantee.
        alignas(CClientCharPlayer) std::byte bytes[sizeof(CClientCharPlayer)];
    };
    auto place = std::make_unique<Place>();
    auto* first = new (place->bytes) CClientCharPlayer(0);
    first->setDBID(1);
    first->setReputation(10);
    EXPECT_EQ(seen(), "nil");
    first->setReputation(11);
    EXPECT_EQ(seen(), "10") << "the object the script marked comes again";
    // The function rawequal compares the objects themselves and passes over any equality
    // metamethod.
    run("seen = tostring(rawequal(kept[1], kept[2]))");
    EXPECT_EQ(seen(), "true");
    // The player was built in place, so its destructor is called by hand; the storage stays for
    // the second one.
    first->~CClientCharPlayer();

    auto* second = new (place->bytes) CClientCharPlayer(0);
    // The rest proves nothing unless both players had the same address, so the test stops here if
    // they did not.
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    second->setDBID(2);
    second->setReputation(20);
    EXPECT_EQ(seen(), "nil") << "the new player's object is not the old one's";
    // The first player made two entries in kept, so the third belongs to the second player.
    run("seen = tostring(kept[3].DBID) .. ' ' .. tostring(rawequal(kept[1], kept[3]))");
    EXPECT_EQ(seen(), "2 false");
    // Using the dead player's object must raise a script error, which pcall turns into false and a
    // message. The last argument of string.find asks for a plain text search without patterns.
    run("local ok, message = pcall(function() return kept[1].DBID end) "
        "seen = tostring(ok) .. ' ' .. tostring(string.find(message, 'released ClientPlayer', 1, true) ~= nil)");
    EXPECT_EQ(seen(), "false true");
    // This runs before the storage is freed at the end of the test, since the storage knows
    // nothing of the player inside it.
    second->~CClientCharPlayer();
    run("kept = nil");
}

TEST_F(PlayerTest, CanItemTradeIsTheScriptsAnswerAndFalseWheneverTheyCannotGiveOne) {
    // The numbers in the logged lines are Lua's type codes, 0 for nil and 3 for a number. The last
    // row returns 1, which Lua itself would take as true: only a real boolean counts as an answer.
    struct Case {
        const char* script;  // defines CallBack
        bool result;
        const char* logged;  // a line that names the failure, or null
    } cases[] = {
        {"CallBack = {} function CallBack.canItemTrade(p, i) seen = p.DBID .. '/' .. i return true end", true,
         nullptr},
        {"CallBack = {} function CallBack.canItemTrade(p, i) seen = p.DBID .. '/' .. i return false end", false,
         nullptr},
        {"CallBack = nil", false, "[CallBack]: nObjType(0) is not table"},
        {"CallBack = {canItemTrade = 3}", false, "[CallBack.canItemTrade]: nObjType(3) is not function"},
        {"CallBack = {} function CallBack.canItemTrade() error('no') end", false,
         "[LUA]error occurred when call CClientCharPlayer::canItemTrade"},
        {"CallBack = {} function CallBack.canItemTrade() return 1 end", false, "answered a number"},
    };
    CClientCharPlayer player(0);
    player.setDBID(12);
    for (const Case& c : cases) {
        // Clearing seen keeps the 12/4 of an earlier row from passing for this one.
        run("seen = nil");
        run(c.script);
        ScopedLogCapture log;
        EXPECT_EQ(player.canItemTrade(4), c.result) << c.script;
        // A row with a log line is one where the scripts gave no usable answer; the other rows
        // check that the player's id and the item number arrived.
        if (c.logged != nullptr) {
            EXPECT_EQ(log.count(c.logged), 1) << c.script;
        } else {
            EXPECT_EQ(seen(), "12/4") << c.script;
        }
    }
}

TEST_F(PlayerTest, CanTradeFollowsTheStateActionTable) {
    CClientCharPlayer player(0);
    // State 4, which a stall keeper has in the stall test below, does not allow trading, while
    // state 1, to which closing the stall returns, does.
    for (auto [state, allowed] : std::vector<std::pair<int32_t, bool>>{{1, true}, {2, true}, {4, false}, {0, false},
                                                                        {9, true}, {11, false}}) {
        player.setState(state);
        EXPECT_EQ(player.canTrade(), allowed) << "state " << state;
    }
}

TEST_F(PlayerTest, SetPropertyStoresCodes7And8AndRefusesLongTextsAndOtherCodes) {
    // Twenty characters are the most a property takes, and twenty-one is the first length refused.
    const std::string twenty(20, 'a'), twentyOne(21, 'b');
    // Both lines share the setter's prefix and differ in the bytes after it. They are written as
    // escapes, so the match does not depend on the encoding of this source.
    const std::string lengthLine = "[CClientCharPlayer::setProperty](string): \xD7\xD6\xB7\xFB";
    const std::string typeLine = "[CClientCharPlayer::setProperty](string): \xB4\xED\xCE\xF3";
    // The last four fields give what is expected after the row: both properties and the number of
    // lines of each kind. Values carry over from row to row, so north stays through the refused
    // texts until the last row empties it.
    struct Case {
        int32_t code;
        std::string text;
        const char* p55;
        const char* p56;
        int lengthLines, typeLines;
    } cases[] = {
        {'7', "north", "north", "", 0, 0},
        {'8', twenty, "north", twenty.c_str(), 0, 0},
        {'7', twentyOne, "north", twenty.c_str(), 1, 0},  // refused whole
        {'9', "x", "north", twenty.c_str(), 0, 1},
        {200, twentyOne, "north", twenty.c_str(), 0, 0},  // codes of 128 and above: ignored
        {'7', "", "", twenty.c_str(), 0, 0},
    };
    CClientCharPlayer player(0);
    // The capture is made anew for each row, so the counts are per call, while the player keeps
    // its properties.
    for (const Case& c : cases) {
        ScopedLogCapture log;
        player.setProperty(c.code, c.text.c_str());
        EXPECT_STREQ(player.getProperty55(), c.p55) << c.code << " " << c.text;
        EXPECT_STREQ(player.getProperty56(), c.p56) << c.code << " " << c.text;
        EXPECT_EQ(log.count(lengthLine), c.lengthLines) << c.code << " " << c.text;
        EXPECT_EQ(log.count(typeLine), c.typeLines) << c.code << " " << c.text;
    }
}

// The string-property record: u16 id, 8-byte object id, u8 count, then
// (code, length, text) entries.
std::vector<uint8_t> propertyRecord(uint8_t count, const std::vector<std::pair<char, std::string>>& entries) {
    // The header is 2 + 8 + 1 = 11 bytes, with numbers low byte first, so 0x72 0x01 is 0x0172. The
    // count is written as given and not taken from the entries, which lets a test promise more
    // than it delivers.
    std::vector<uint8_t> bytes = {0x72, 0x01, 1, 0, 0, 0, 2, 0, 0, 0, count};
    for (const auto& [code, text] : entries) {
        bytes.push_back(static_cast<uint8_t>(code));
        // The length is a single byte, so a text may have at most 255 characters here; no end mark
        // follows it.
        bytes.push_back(static_cast<uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    return bytes;
}

TEST_F(PlayerTest, StringPropertyRecordsWithAnEntryTheRecordDoesNotHoldChangeNothing) {
    CClientCharPlayer player(0);
    std::vector<uint8_t> whole = propertyRecord(2, {{'7', "east"}, {'8', "west"}});
    // Two entries of 2 + 4 bytes after the header make 23 bytes, and the record ends exactly with
    // the last text.
    EXPECT_TRUE(player.setStringProperties(whole.data(), static_cast<uint32_t>(whole.size())));
    EXPECT_STREQ(player.getProperty55(), "east");
    EXPECT_STREQ(player.getProperty56(), "west");

    // A too-long text is refused on its own; the entries after it count.
    std::vector<uint8_t> longText = propertyRecord(2, {{'7', std::string(21, 'z')}, {'8', "south"}});
    // True means that the record's layout holds, not that each text was accepted.
    EXPECT_TRUE(player.setStringProperties(longText.data(), static_cast<uint32_t>(longText.size())));
    EXPECT_STREQ(player.getProperty55(), "east");
    EXPECT_STREQ(player.getProperty56(), "south");

    // The player now holds east and south, and no row carries these texts, so an entry applied
    // before the error was found would change one of them.
    struct Cut {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* p55;
    } cuts[] = {
        // The second text runs past the end: the first entry is not applied
        // either.
        {"text cut", [] {
             // The whole record has 11 + 7 + 8 = 26 bytes. With 23 left, the second entry still
             // announces 6 characters but only 3 are there.
             std::vector<uint8_t> b = propertyRecord(2, {{'7', "first"}, {'8', "second"}});
             b.resize(b.size() - 3);
             return b;
         }(), "east"},
        // The count promises more entries than there are.
        {"count too large", propertyRecord(5, {{'7', "only"}}), "east"},
        // The record ends inside an entry's two header bytes.
        {"entry header cut", [] {
             // After the header and one whole entry of 6 bytes comes a lone code byte, whose
             // length byte would lie past the end.
             std::vector<uint8_t> b = propertyRecord(2, {{'7', "head"}});
             b.push_back('8');
             return b;
         }(), "east"},
        {"header short", {0x72, 0x01, 1, 0, 0, 0, 2, 0, 0, 0}, "east"},
    };
    // The last row has ten bytes, one less than the header needs, so the count itself is absent
    // and must not be read.
    for (Cut& c : cuts) {
        ScopedLogCapture log;
        // An exact-size heap copy: a read past its end shows under ASan.
        std::vector<uint8_t> exact(c.bytes);
        EXPECT_FALSE(player.setStringProperties(exact.data(), static_cast<uint32_t>(exact.size()))) << c.what;
        EXPECT_STREQ(player.getProperty55(), c.p55) << c.what;
        EXPECT_STREQ(player.getProperty56(), "south") << c.what;
        EXPECT_EQ(log.count("[CClientCharPlayer::setStringProperties]"), 1) << c.what;
    }
}

}  // namespace
}  // namespace ferro::test

namespace ferro::test {
namespace {

// The handler is registered as a plain function and cannot reach the fixture's members, so the
// events are collected in a static list that outlives each test.
std::vector<std::string>& stallEvents() {
    static std::vector<std::string> events;
    return events;
}
void recordStallEvent(const vexel::kernel::CustomEvent& event) {
    // Written as type, key and index, so an event 18 from the player with id (31, 2) reads
    // 18:31/2.
    stallEvents().push_back(std::to_string(event.Type) + ":" + std::to_string(event.GetDataAsMPID().Key) + "/" +
                            std::to_string(event.GetDataAsMPID().Index));
}

class StallTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        vexel::kernel::ScriptEventMgr& events = vexel::kernel::ScriptEventMgr::getInstance();
        // The event manager is shared, so handlers of earlier tests are dropped before the two for
        // 18 and 19 are registered.
        events.clearAll();
        events.regCustomEventHandler(18, "stall", &recordStallEvent);
        events.regCustomEventHandler(19, "stall", &recordStallEvent);
        stallEvents().clear();
    }
    void TearDown() override {
        vexel::kernel::ScriptEventMgr::getInstance().clearAll();
        // The keeper is a local of the test body and already gone here, so the GUI manager is
        // deleted after the player that used a sign.
        vexel::engine::GUIManager::deleteInstance();
        PlayerTest::TearDown();
    }
};

TEST_F(StallTest, AStallChangesStateLookAndSignAndTellsTheScripts) {
    CClientCharPlayer keeper(0);
    keeper.setMPID(vexel::kernel::rvMPID(31, 2));
    keeper.setLevelGrid(&level);
    keeper.setWorldPos(centre(5, 5));
    ASSERT_TRUE(keeper.loadLook(5, true));
    // A walk is started first, because an empty path after setStall shows a stop only if there was
    // a path before it.
    keeper.moveToGrid(9, 5);
    ASSERT_FALSE(keeper.getPath().empty());

    keeper.setStall("Fine Goods");
    EXPECT_EQ(keeper.getState(), 4);
    EXPECT_TRUE(keeper.isStallKeeper());
    EXPECT_EQ(keeper.getStallText(), "Fine Goods");
    ASSERT_NE(keeper.getLookInfo(), nullptr);
    // The displayed look becomes the stall's, while getLookId still gives the player's own number;
    // closing the stall relies on that to bring look 5 back.
    EXPECT_EQ(keeper.getLookInfo()->id, CClientCharBase::kStallLook);
    EXPECT_EQ(keeper.getLookId(), 5) << "the own look is kept behind the stall";
    EXPECT_TRUE(keeper.getPath().empty()) << "a stall keeper stands";
    vexel::engine::Widget* sign = keeper.getStallSign();
    ASSERT_NE(sign, nullptr);
    EXPECT_EQ(sign->getCaption(), "Fine Goods");
    keeper.setStallName("Cheap Goods");
    EXPECT_EQ(keeper.getStallSign(), sign) << "one sign, new text";
    EXPECT_EQ(sign->getCaption(), "Cheap Goods");

    // A null text closes the stall. The sign pointer taken above is not used after this, since the
    // player no longer has a sign.
    keeper.setStall(nullptr);
    EXPECT_EQ(keeper.getState(), 1);
    EXPECT_EQ(keeper.getStallText(), "");
    EXPECT_EQ(keeper.getStallSign(), nullptr);
    EXPECT_EQ(keeper.getLookInfo()->id, 5);

    // The handlers are run by this call, so the list is checked only after it.
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    // Opening the stall and renaming it each send an 18, and closing it sends the single 19, in
    // the order of the calls.
    EXPECT_EQ(stallEvents(), (std::vector<std::string>{"18:31/2", "18:31/2", "19:31/2"}));
}

}  // namespace
}  // namespace ferro::test
