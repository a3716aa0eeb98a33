// The mission text transform: the UTF-16 output of every code against
// hand-written expectations, with the player and the quests' gold set by
// the cases and the script function for "l" written by them; the input
// bounds, cut expansions, the number scanner, and the stripping of bars and
// marks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ConfigFolder.h"
#include "TextFixtures.h"
#include "game/data/MissionText.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"

namespace ferro::test {
namespace {


void runLua(const char* text) {
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(text, std::strlen(text), "mission text test"));
}

class MissionText : public ::testing::Test {
protected:
    MissionText() {
        config_.write("missionstr.xml", cp936(R"(<?xml version="1.0" encoding="gb2312"?>
<misres>
    <mis id="1" str="你好|c2|!"/>
    <mis id="2" str="他|她"/>
    <mis id="3" str="incl |p1| |x|"/>
    <mis str="same id, ignored"/>
    <mis id="4" str=""/>
    <mis id="5" str="no bar"/>
    <mis id="1" str="later, ignored"/>
</misres>)"));
        // The player the texts name, and the quests' gold: a task's step
        // gives task * 1000 + step + 7, the quest dialog's task (none) 7.
        facts_.sex = 1;
        facts_.name = "\xC0\xEE\xCB\xC4";  // 李四 in code page 936
        facts_.dialogGold = 7;
        facts_.stepGold = [](int32_t task, int32_t step) { return task * 1000 + step + 7; };
    }
    ~MissionText() override { runLua("StringTransfrom = nil"); }

    std::u16string transform(const std::string& text) { return transform_.TransformStr(text.c_str(), facts_); }

    ConfigFolder config_;
    CStringTransform transform_;
    FixedMissionFacts facts_;
};

TEST_F(MissionText, EachCodeAgainstItsExpectedOutput) {
    runLua("StringTransfrom = { getString = function(n) return 'L' .. n end }");
    const struct {
        const char* input;  // UTF-8, converted to code page 936
        const char16_t* output;
    } cases[] = {
        {"plain", u"plain"},
        {"a|p1|b", u"a你好\\cff0000!b"},
        {"|p3|", u"incl |p1| |x|"},  // no include inside an include; other letters keep their bar
        {"[|p4|]", u"[]"},
        {"|p9|", u"Can't find string:ID=9 "},
        {"|a2|", u"她"},  // sex 1: the second wording
        {"|a5|", u"no bar"},
        {"|c0|", u"\\c7BBFDB"},
        {"|c7|", u"\\cf3f000"},
        {"x|c8|y", u"xy"},
        {"|g50|", u""},
        {"|g-1|", u""},
        {"|g0|", u"7"},
        {"|g305|", u"3012"},
        {"|l42|", u"L42"},
        {"|n0|!", u"李四!"},
        {"|n3|", u"incl |p1| |x|"},
        {"go |s12|Go| now", u"go [#12]Go[#] now"},
        {"|s5|tail", u"[#5]tail[#]"},
        {"|x1|", u"|x1|"},
        {"|o3|A", u"|o3|A"},
        {"end|", u"end|"},
        {"|c 2|", u"\\cff0000"},
    };
    for (const auto& c : cases) EXPECT_EQ(transform(cp936(c.input)), c.output) << c.input;

    facts_.sex = 2;
    EXPECT_EQ(transform("|a2|"), u"他");
}

TEST_F(MissionText, NoUserAndScriptFailuresInsertNothing) {
    facts_ = FixedMissionFacts{};  // no user: sex 0, no name, no gold
    EXPECT_EQ(transform(cp936("|a2|")), u"她");
    EXPECT_EQ(transform("[|n0|]"), u"[]");
    EXPECT_EQ(transform("|g0| |g305|"), u"0 0");
    EXPECT_EQ(transform("[|l1|]"), u"[]");  // no table
    runLua("StringTransfrom = { getString = function(n) error('broken') end }");
    ScopedLogCapture log;
    EXPECT_EQ(transform("[|l1|]"), u"[]");
    EXPECT_EQ(log.count("[LUA]error occurred when call [CStringTransform::getStrFromLua]"), 1);
    runLua("StringTransfrom = { getString = function(n) return {} end }");
    EXPECT_EQ(transform("[|l1|]"), u"[]");
}

TEST_F(MissionText, AMissingClosingBarEndsTheTransform) {
    ScopedLogCapture log;
    EXPECT_EQ(transform("ab|c2"), u"ab");
    EXPECT_EQ(log.count("[CStringTransform::GetID]: Can't find '|'! "), 1);
    EXPECT_EQ(transform("ab|p1"), u"ab");
}

TEST_F(MissionText, InputBounds) {
    ScopedLogCapture log;
    EXPECT_EQ(transform(""), u"");
    EXPECT_EQ(transform(std::string(2047, 'a')), u"");
    EXPECT_EQ(log.count("[CStringTransform::TransformStr]: transform string error! "), 2);
    EXPECT_EQ(transform(std::string(2046, 'a')), std::u16string(2046, u'a'));
    EXPECT_EQ(transform("a"), u"a");
}

TEST_F(MissionText, ExpansionsAreCutAtTheOutput) {
    // 120 links of 19 output units each: more than the output holds.
    std::string input;
    for (int i = 0; i < 120; ++i) input += "|s1|abcdefghijkl|";
    ASSERT_LE(input.size(), 2046u);
    const std::u16string out = transform(input);
    EXPECT_EQ(out.size(), CStringTransform::kOutputUnits - 1);
    EXPECT_EQ(out.substr(0, 19), u"[#1]abcdefghijkl[#]");

    // A mission text longer than the 512 units a text converts to reads as
    // empty; "n" goes through the 256-unit scratch and is cut there.
    config_.write("missionstr.xml", "<misres><mis id=\"1\" str=\"" + std::string(500, 'z') + "\"/><mis id=\"2\" str=\"" +
                                        std::string(300, 'y') + "\"/><mis id=\"3\" str=\"" + std::string(700, 'x') +
                                        "\"/></misres>");
    CStringTransform fresh;
    EXPECT_EQ(fresh.TransformStr("[|p3|]", facts_), std::u16string(u"[]"));
    EXPECT_EQ(fresh.TransformStr("[|n2|]", facts_), u"[" + std::u16string(255, u'y') + u"]");
    std::string many;
    for (int i = 0; i < 10; ++i) many += "|p1||n2|";
    const std::u16string cut = fresh.TransformStr(many.c_str(), facts_);
    EXPECT_EQ(cut.size(), CStringTransform::kOutputUnits - 1);
    EXPECT_EQ(cut.substr(0, 500 + 255 + 1), std::u16string(500, u'z') + std::u16string(255, u'y') + u"z");
}

TEST(MissionNumber, ScannerCases) {
    const struct {
        const char16_t* text;
        int32_t id;
        ptrdiff_t advance;  // -1: position null; -2: unchanged
    } cases[] = {
        {u"12|rest", 12, 3}, {u" -7|", -7, 4}, {u"+3x|", 3, 4}, {u"x|", -1, -2}, {u"|", -1, -2},
        {u"5", -1, -1},      {u"", -1, -2},    {u"0|", 0, 2},
    };
    for (const auto& c : cases) {
        const char16_t* p = c.text;
        EXPECT_EQ(CStringTransform::GetID(p), c.id);
        if (c.advance == -1)
            EXPECT_EQ(p, nullptr);
        else if (c.advance == -2)
            EXPECT_EQ(p, c.text);
        else
            EXPECT_EQ(p, c.text + c.advance);
    }
}

TEST(MissionTextBuf, StripsBarsAndOptionMarks) {
    const struct {
        const char16_t* text;
        const char16_t* stripped;
    } cases[] = {
        {u"A|o3|B", u"AB"}, {u"A|B", u"AB"}, {u"A|o0|B", u"A"}, {u"", u""}, {u"A|o3", u"A"}, {u"|oX", u"X"},
    };
    CMissionTextBuf buf;
    for (const auto& c : cases) {
        buf.clear();
        buf.setText(c.text);
        EXPECT_EQ(std::u16string(buf.strip()), c.stripped);
    }
    buf.clear();
    EXPECT_EQ(std::u16string(buf.strip()), u"");
    // A text longer than the buffer is cut.
    const std::u16string longText(3000, u'q');
    buf.setText(longText.c_str());
    EXPECT_EQ(std::u16string(buf.strip()).size(), CMissionTextBuf::kUnits - 1);
}

}  // namespace
}  // namespace ferro::test
