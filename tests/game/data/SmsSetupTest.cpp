// The text-message settings records: layouts, setters and change flags,
// the period windows, the blacklist, templates, and a friend's immediate
// update (message 675) with its period index and texts checked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/data/SmsSetup.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

using tarrow::COnePeriod;
using tarrow::CSmsInfoToFriend;
using tarrow::CSmsPeriod;
using tarrow::CSmsSetup;

// A 675 update: id, the friend's id 42, the type, then the given bytes.
std::vector<uint8_t> update(uint8_t type, const std::vector<uint8_t>& rest) {
    // The id is stored low byte first: 0x02A3 is 2 * 256 + 163 = 675. The friend's id fills bytes
    // 2 to 5, the type is byte 6, and the given bytes start at 7.
    std::vector<uint8_t> m = {0xA3, 0x02, 42, 0, 0, 0, type};
    m.insert(m.end(), rest.begin(), rest.end());
    return m;
}
// Low byte first, as the messages hold their numbers: 300 becomes 44, 1, 0, 0, since 300 = 1 * 256
// + 44.
std::vector<uint8_t> le32(int32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
// The first list is taken by value, so it can be extended and returned without changing the
// caller's.
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Texts and period fields start at 11, behind the (unused) value field.
std::vector<uint8_t> late(const std::vector<uint8_t>& rest) { return cat({0xEE, 0xEE, 0xEE, 0xEE}, rest); }

TEST(SmsSetup, ANewSetupIsEmptyAndUnchanged) {
    CSmsSetup setup;
    EXPECT_FALSE(setup.isChanged());
    const CSmsPeriod& periods = setup._smsInfoToFriend._smsPeriod;
    for (int i = 0; i < CSmsPeriod::kPeriods; ++i) {
        EXPECT_FALSE(periods.periods[i].getOpen());
        EXPECT_EQ(periods.periods[i].getStartTime(), 0);
        // Times are minutes of the day, and 1439 is 23 * 60 + 59, the last one.
        EXPECT_EQ(periods.periods[i].getEndTime(), 1439);
    }
    EXPECT_EQ(setup._smsInfoToFriend._personalInfo.getPhoneNumber(), "");
    // Starts with a text in it to show that an empty blacklist also empties the string, besides
    // returning false.
    std::string text = "stale";
    EXPECT_FALSE(setup.blacklistText(text));
    EXPECT_EQ(text, "");
}

TEST(SmsSetup, PeriodsExcludeTheirBoundsAndNoOpenPeriodAllowsAllTimes) {
    CSmsPeriod periods;
    periods.reset();
    EXPECT_TRUE(periods.timeOKToSendSMS(3, 0)) << "no window is open";
    // 480 is 8 * 60 and 1020 is 17 * 60, so the window runs from 8:00 to 17:00. The times can be
    // set while it is closed, but it lets nothing in until it is opened.
    ASSERT_TRUE(periods.setStartTime(2, 480));
    ASSERT_TRUE(periods.setEndTime(2, 1020));
    EXPECT_FALSE(periods.periods[2].inPeriod(8, 1)) << "a closed window";
    ASSERT_TRUE(periods.setOpen(2, true));
    struct At {
        int32_t hour, minute;
        bool open;
    };
    // Both bounds are outside: 8:01 is 481 and 16:59 is 1019, which lie within, while 8:00 and
    // 17:00 equal the bounds and are refused.
    for (const At& at : {At{8, 1, true}, At{16, 59, true}, At{8, 0, false}, At{17, 0, false}, At{3, 0, false}}) {
        EXPECT_EQ(periods.periods[2].inPeriod(at.hour, at.minute), at.open) << at.hour << ":" << at.minute;
        // Window 2 is the only open one, so the whole set has to give the same answer as that
        // window alone.
        EXPECT_EQ(periods.timeOKToSendSMS(at.hour, at.minute), at.open) << at.hour << ":" << at.minute;
    }
    // Addresses are compared because Period hands out the window itself, not a copy. An index
    // outside the five falls back to window 0 here, unlike in the setters, which refuse it.
    EXPECT_EQ(&periods.Period(2), &periods.periods[2]);
    EXPECT_EQ(&periods.Period(7), &periods.periods[0]);
    EXPECT_EQ(&periods.Period(-1), &periods.periods[0]);

    // The setters above raised flags of their own; they are cleared so that the flags checked next
    // come from setAllowAllTime alone.
    periods.clearChanged();
    EXPECT_TRUE(periods.setAllowAllTime());
    EXPECT_TRUE(periods.isAllowAllTime());
    EXPECT_TRUE(periods.periods[2].getChanged());
    EXPECT_FALSE(periods.periods[1].getChanged()) << "only the windows it closed";
    // No window is open any more, so the second call has nothing to close and reports no change.
    EXPECT_FALSE(periods.setAllowAllTime());
}

TEST(SmsSetup, IndexedSettersRefuseIndexesOutsideTheFiveWindows) {
    CSmsPeriod periods;
    periods.reset();
    ScopedLogCapture log;
    // One past the last window, one below the first, and 255, which is what a byte holding -1
    // reads as without its sign.
    for (int32_t index : {5, -1, 255}) {
        EXPECT_FALSE(periods.setOpen(index, true)) << index;
        EXPECT_FALSE(periods.setStartTime(index, 10)) << index;
        EXPECT_FALSE(periods.setEndTime(index, 10)) << index;
    }
    // Three indexes times three setters: each refused call logs one line.
    EXPECT_EQ(log.count("outside 0..4"), 9);
    EXPECT_FALSE(periods.anyChanged());
}

TEST(SmsSetup, PeriodListAppliesEveryEntry) {
    CSmsPeriod periods;
    periods.reset();
    // An entry takes 11 bytes: index, open flag, start, end and one more byte. The first opens
    // window 1 from 60 to 120, the second leaves window 4 closed and ends it at 100. The extra
    // byte is 0xEE, so a reader stepping 10 bytes would take it for the next index.
    std::vector<uint8_t> list = cat(cat({1, 1}, le32(60)), cat(le32(120), {0xEE}));
    list = cat(list, cat(cat({4, 0}, le32(0)), cat(le32(100), {0xEE})));
    EXPECT_TRUE(periods.applyPeriodList(list.data(), 2));
    EXPECT_TRUE(periods.periods[1].getOpen());
    EXPECT_EQ(periods.periods[1].getStartTime(), 60);
    EXPECT_EQ(periods.periods[1].getEndTime(), 120);
    EXPECT_EQ(periods.periods[4].getEndTime(), 100);
    EXPECT_FALSE(periods.applyPeriodList(list.data(), 2)) << "the same again changes nothing";
}

TEST(SmsSetup, SettersReportChangesAndTheFlagsTheySet) {
    // The setter's result and the setup's changed state are listed apart because they can differ:
    // setting the area returns true, yet isChanged stays false. The rows called "same" or "empty"
    // pass the value a new setup already holds.
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas below capture nothing; each gets
        // the setup to work on as its argument.
        bool (*change)(CSmsSetup&);
        bool result;
        bool changed;  // isChanged afterwards
    };
    const Case cases[] = {
        {"area", [](CSmsSetup& s) { return s._smsInfoToFriend._personalInfo.setArea(12); }, true, false},
        {"same area", [](CSmsSetup& s) { return s._smsInfoToFriend._personalInfo.setArea(0); }, false, false},
        {"open SMS", [](CSmsSetup& s) { return s._smsInfoToFriend._personalInfo.setOpenSMS(true); }, true, true},
        {"same open SMS", [](CSmsSetup& s) { return s._smsInfoToFriend._personalInfo.setOpenSMS(false); }, false,
         false},
        {"phone", [](CSmsSetup& s) { return s._smsInfoToFriend._personalInfo.setPhoneNumber("555"); }, true, true},
        {"empty phone", [](CSmsSetup& s) { return s._smsInfoToFriend._personalInfo.setPhoneNumber(""); }, false,
         false},
        {"no phone", [](CSmsSetup& s) { return s._smsInfoToFriend._personalInfo.setPhoneNumber(nullptr); }, false,
         false},
        {"introduction", [](CSmsSetup& s) { return s._smsInfoToFriend._personalInfo.setSelfIntroduce("hi"); }, true,
         true},
        {"period start", [](CSmsSetup& s) { return s._smsInfoToFriend._smsPeriod.setStartTime(0, 5); }, true, true},
        {"blacklist", [](CSmsSetup& s) { return s.addToBlacklist(7); }, true, true},
        {"blacklist id 0", [](CSmsSetup& s) { return s.addToBlacklist(0); }, false, false},
        {"negative id", [](CSmsSetup& s) { return s.delFromBlacklist(-3); }, false, false},
        {"template name", [](CSmsSetup& s) { return s.setTemplate(0, true, "hello"); }, true, true},
        {"template of no id", [](CSmsSetup& s) { return s.setTemplate(9, true, "hello"); }, false, false},
        {"blacklist bytes", [](CSmsSetup& s) {
             // Two ids of four bytes each, low byte first: 1 and 2.
             const uint8_t b[8] = {1, 0, 0, 0, 2, 0, 0, 0};
             return s.setBlacklistBytes(b, 8);
         }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new setup for each row, so no flag or value carries over, and the rows that pass an
        // unchanged value can count on the initial one.
        CSmsSetup setup;
        EXPECT_EQ(c.change(setup), c.result);
        EXPECT_EQ(setup.isChanged(), c.changed);
        // Run for the unchanged rows too: clearing when no flag is set must leave the setup
        // unchanged.
        setup.clearChanged();
        EXPECT_FALSE(setup.isChanged());
    }
}

TEST(SmsSetup, TextsAreCutToTheirFields) {
    CSmsSetup setup;
    tarrow::CPersonalInfo& card = setup._smsInfoToFriend._personalInfo;
    const std::string long35(35, '7');
    EXPECT_TRUE(card.setPhoneNumber(long35.c_str()));
    // The phone field keeps 29 characters and a zero at index 29, so a text of 35 loses its last
    // six.
    EXPECT_EQ(card.getPhoneNumber(), std::string(29, '7'));
    EXPECT_EQ(card.phone[29], '\0');
    // The stored text already equals these 29 characters, so the setter finds nothing to change.
    EXPECT_FALSE(card.setPhoneNumber(std::string(29, '7').c_str())) << "the same 29 bytes";
    EXPECT_TRUE(card.setSelfIntroduce(std::string(150, 'a').c_str()));
    EXPECT_EQ(card.getSelfIntroduce().size(), 99u);
    // Slots are reached by position here, 0 to 4, whereas setTemplate looks for an id. The last
    // slot is therefore given the id 31 before its texts are set.
    tarrow::CSmsTemplate* t = setup.getSmsTemplate(4);
    ASSERT_NE(t, nullptr);
    t->setID(31);
    // The flag picks the field: false writes the content, cut to 139 characters, and true writes
    // the name, cut to 19.
    EXPECT_TRUE(setup.setTemplate(31, false, std::string(200, 'c').c_str()));
    EXPECT_EQ(t->getContent().size(), 139u);
    EXPECT_TRUE(setup.setTemplate(31, true, std::string(25, 'n').c_str()));
    EXPECT_EQ(t->getName().size(), 19u);
    EXPECT_EQ(setup.getSmsTemplate(5), nullptr);
    EXPECT_EQ(setup.getSmsTemplate(-1), nullptr);
}

TEST(SmsSetup, BlacklistFillsSlotsInOrderAndListsThemAsText) {
    CSmsSetup setup;
    // Fills all 60 slots in order, so id n ends up in slot n - 1. The later checks rely on that:
    // id 5 sits in slot 4.
    for (int32_t id = 1; id <= 60; ++id) ASSERT_TRUE(setup.addToBlacklist(id)) << id;
    EXPECT_FALSE(setup.addToBlacklist(61)) << "no free slot";
    EXPECT_FALSE(setup.addToBlacklist(5)) << "listed already";
    EXPECT_TRUE(setup.delFromBlacklist(5));
    EXPECT_FALSE(setup.delFromBlacklist(5));
    EXPECT_FALSE(setup.inBlacklist(5));
    // 0 marks a free slot, and deleting id 5 has just made one, so a plain search would find it;
    // the lookup must not report it as listed.
    EXPECT_FALSE(setup.inBlacklist(0)) << "free slots hold 0";
    EXPECT_TRUE(setup.addToBlacklist(61)) << "into the freed slot";
    EXPECT_EQ(setup.blacklist[4], 61);

    CSmsSetup two;
    // The slots are written directly to leave a gap at 1 and 2. The text follows slot order and
    // passes over free slots: a comma between the ids and a space at the end.
    two.blacklist[3] = 5;
    two.blacklist[0] = 9;
    std::string text;
    EXPECT_TRUE(two.blacklistText(text));
    EXPECT_EQ(text, "9,5 ");

    // Five bytes an entry: 1 to add or 0 to remove, then the id. The first adds 12, the second
    // repeats it and changes nothing, and the third removes 9, which was put in slot 0 above.
    const std::vector<uint8_t> list = cat(cat({1}, le32(12)), cat(cat({1}, le32(12)), cat({0}, le32(9))));
    EXPECT_TRUE(two.applyBlacklistList(list.data(), 3)) << "the last entry's result";
    EXPECT_TRUE(two.inBlacklist(12));
    EXPECT_FALSE(two.inBlacklist(9));
}

TEST(SmsSetup, AFriendsImmediateUpdate) {
    struct Case {
        const char* name;
        std::vector<uint8_t> message;
        bool result;
        // Looks at the record afterwards, since the result alone is not enough: type 4 returns
        // false on a fresh record because no window was open, and refused messages must leave the
        // fields as they were.
        bool (*holds)(const CSmsInfoToFriend&);
    };
    // Types 1 and 3 read their number at byte 7; texts and period fields follow at 11. For type 6
    // the window index is byte 11 and the minutes are bytes 12 to 15, so {1, 44} holds just one of
    // the four time bytes and is refused. A text may end with the message instead of a zero, and a
    // long one is cut to its field.
    const Case cases[] = {
        {"1 area", update(1, le32(77)), true, [](const CSmsInfoToFriend& f) { return f._personalInfo.getArea() == 77; }},
        {"2 phone", update(2, late({'5', '5', '5', 0, 'x'})), true,
         [](const CSmsInfoToFriend& f) { return f._personalInfo.getPhoneNumber() == "555"; }},
        {"2 phone without its terminator", update(2, late({'1', '2'})), true,
         [](const CSmsInfoToFriend& f) { return f._personalInfo.getPhoneNumber() == "12"; }},
        {"2 phone longer than its field", update(2, late(std::vector<uint8_t>(40, '9'))), true,
         [](const CSmsInfoToFriend& f) { return f._personalInfo.getPhoneNumber() == std::string(29, '9'); }},
        {"3 receiving", update(3, le32(2)), true, [](const CSmsInfoToFriend& f) { return f._personalInfo.getOpenSMS(); }},
        {"4 all times", update(4, {}), false, [](const CSmsInfoToFriend& f) { return f._smsPeriod.isAllowAllTime(); }},
        {"5 open", update(5, late({3, 1})), true, [](const CSmsInfoToFriend& f) { return f._smsPeriod.periods[3].getOpen(); }},
        {"6 start", update(6, late(cat({4}, le32(300)))), true,
         [](const CSmsInfoToFriend& f) { return f._smsPeriod.periods[4].getStartTime() == 300; }},
        {"7 end", update(7, late(cat({0}, le32(900)))), true,
         [](const CSmsInfoToFriend& f) { return f._smsPeriod.periods[0].getEndTime() == 900; }},
        {"8 receiving off", update(8, {}), false, [](const CSmsInfoToFriend& f) { return !f._personalInfo.getOpenSMS(); }},
        {"9 receiving on", update(9, {}), true, [](const CSmsInfoToFriend& f) { return f._personalInfo.getOpenSMS(); }},
        {"10 introduction", update(10, late({'h', 'i', 0})), true,
         [](const CSmsInfoToFriend& f) { return f._personalInfo.getSelfIntroduce() == "hi"; }},
        {"11 unknown", update(11, le32(1)), false, [](const CSmsInfoToFriend&) { return true; }},
        {"5 period 5", update(5, late({5, 1})), false, [](const CSmsInfoToFriend& f) { return f._smsPeriod.isAllowAllTime(); }},
        {"6 period -1", update(6, late(cat({0xFF}, le32(300)))), false,
         [](const CSmsInfoToFriend& f) { return f._smsPeriod.periods[0].getStartTime() == 0; }},
        {"6 without its time", update(6, late({1, 44})), false,
         [](const CSmsInfoToFriend& f) { return f._smsPeriod.periods[1].getStartTime() == 0; }},
        {"1 without its value", update(1, {7}), false,
         [](const CSmsInfoToFriend& f) { return f._personalInfo.getArea() == 0; }},
        {"no type", {0xA3, 0x02, 42, 0}, false, [](const CSmsInfoToFriend&) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSmsInfoToFriend info;
        // Back to the initial values for each row: the rows that expect no change compare with
        // area 0, start 0 and closed windows.
        info.reset();
        // An exact-size copy: a read past the message's end shows.
        std::vector<uint8_t> exact = c.message;
        EXPECT_EQ(info.applyChange(exact.data(), static_cast<uint32_t>(exact.size())), c.result);
        EXPECT_TRUE(c.holds(info));
    }
    ScopedLogCapture log;
    CSmsInfoToFriend info;
    info.reset();
    // The index 9 is outside 0 to 4; besides returning false, the refusal has to name the index in
    // the log.
    const auto bad = update(5, late({9, 1}));
    EXPECT_FALSE(info.applyChange(bad.data(), static_cast<uint32_t>(bad.size())));
    EXPECT_EQ(log.count("[CSmsInfoToFriend::applyChange] period index 9"), 1);
}

TEST(SmsSetup, TheWholeSetupTakesBlacklistUpdatesItself) {
    CSmsSetup setup;
    // To the whole setup, types 8 and 9 mean adding an id to the blacklist and removing it, while
    // the friend's record alone takes the same two types as receiving off and on.
    const auto add = update(8, le32(31)), remove = update(9, le32(31)), area = update(1, le32(3));
    EXPECT_TRUE(setup.applyChange(add.data(), static_cast<uint32_t>(add.size())));
    EXPECT_TRUE(setup.inBlacklist(31));
    EXPECT_FALSE(setup._smsInfoToFriend._personalInfo.getOpenSMS());
    EXPECT_TRUE(setup.applyChange(remove.data(), static_cast<uint32_t>(remove.size())));
    EXPECT_FALSE(setup.inBlacklist(31));
    // A type that is not about the blacklist is handed on and ends up in the contained friend's
    // record.
    EXPECT_TRUE(setup.applyChange(area.data(), static_cast<uint32_t>(area.size())));
    EXPECT_EQ(setup._smsInfoToFriend._personalInfo.getArea(), 3);
    // Only one of the id's four bytes is there, so the message is refused instead of being read
    // past its end.
    const auto shortAdd = update(8, {31});
    EXPECT_FALSE(setup.applyChange(shortAdd.data(), static_cast<uint32_t>(shortAdd.size())));
}

}  // namespace
}  // namespace ferro::test
