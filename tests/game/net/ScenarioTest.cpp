// The test server's scenario lines and its record builders.
#include <gtest/gtest.h>

#include "tools/testserver/Scenario.h"

namespace {

using namespace testserver;

// The good lines include limits such as ticket=4294967295, the largest 32-bit number. The bad ones
// go just past a limit or break one rule each: 0x100000000 needs 33 bits, 70000 is above 65535,
// and the hex text 012 leaves half a byte over.
TEST(Scenario, LinesParseOrNameWhatIsWrong) {
    struct Case {
        const char* line;
        bool ok;
        const char* error;  // part of the error text for a bad line
    } cases[] = {
        {"expect login CONNECTED", true, ""},
        {"expect login LOGIN_HANDSHAKE account=\"hero\" version=0x01020304", true, ""},
        {"expect select SELECT_HANDSHAKE ticket=4294967295 login_id=0x1122334455667788", true, ""},
        {"send game GAME_HANDSHAKE account=\"\\xC4\\xE3 b\" seed=1", true, ""},
        {"send-raw game 0100 02 ff", true, ""},
        {"close select", true, ""},
        {"mark road-login", true, ""},
        {"expect login LOGIN_HANDSHAKE version=$port(select)", true, ""},
        {"expect elsewhere CONNECTED", false, "unknown role elsewhere"},
        {"expect login NO_SUCH", false, "unknown message NO_SUCH"},
        {"expect login LOGIN_HANDSHAKE colour=1", false, "unknown field colour of LOGIN_HANDSHAKE"},
        // The record would hold one value and the step claim the other.
        {"expect login LOGIN_HANDSHAKE version=1 account=\"a\" version=2", false, "field version given twice"},
        {"expect login LOGIN_HANDSHAKE version=0x100000000", false, "value too wide for field version"},
        {"expect login LOGIN_HANDSHAKE version=\"x\"", false, "takes a number"},
        {"expect login LOGIN_HANDSHAKE account=12", false, "takes a quoted text"},
        {"expect login LOGIN_HANDSHAKE account=\"123456789012345678901\"", false, "text too long"},
        // A zero byte would end the text inside the record: what the server
        // sent or expected would not be what the line says.
        {"expect login LOGIN_HANDSHAKE account=\"ab\\x00cd\"", false, "a zero byte inside the text of field account"},
        {"expect login LOGIN_HANDSHAKE account=\"open", false, "unterminated text"},
        {"expect login LOGIN_HANDSHAKE account=\"\\xZZ\"", false, "bad \\x escape"},
        {"expect login LOGIN_HANDSHAKE version", false, "expected field=value"},
        {"expect login GAME_HANDSHAKE zero=$port(login)", false, "a port does not fit"},
        {"send login CONNECTED", false, "cannot be sent"},
        {"send-raw game 0g", false, "bad hex bytes"},
        {"send-raw game 012", false, "bad hex bytes"},
        {"close", false, "needs a role"},
        {"close login now", false, "close takes only a role"},
        {"mark", false, "mark takes one label"},
        {"wait login", false, "unknown step wait"},
        {"expect login LOGIN_HANDSHAKE version=12x", false, "bad value 12x"},
        {"expect login LOGIN_HANDSHAKE version=$port(moon)", false, "unknown role"},
        {"send game GAME_HANDSHAKE seed=70000", false, "seed takes a 16-bit number"},
    };
    for (const Case& c : cases) {
        // Step and error are new for each line, so nothing left by an earlier line can make a
        // later one pass.
        Step step;
        std::string error;
        EXPECT_EQ(parseLine(c.line, step, error), c.ok) << c.line << " -> " << error;
        // Only a part of the message is compared, so its wording around that part can change
        // without touching the table. Both checks print the line and the full error text.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.line << " -> " << error;
    }
}

TEST(Scenario, FilesKeepLineNumbersAndSkipCommentsAndBlanks) {
    Scenario s;
    std::string error;
    ASSERT_TRUE(parseScenario("# road\n\nexpect login CONNECTED\r\n  mark one\n", "road.scn", s, error)) << error;
    ASSERT_EQ(s.steps.size(), 2u);
    // Line numbers count from one and include the skipped lines, so the first step carries 3 and
    // not 1.
    EXPECT_EQ(s.steps[0].line, 3);
    EXPECT_EQ(s.steps[1].label, "one");
    EXPECT_FALSE(parseScenario("mark a\nexpect login NOPE\n", "x.scn", s, error));
    // The failing line is the second, and its number goes between the file name and the text that
    // parseLine gives for the same mistake.
    EXPECT_EQ(error, "x.scn:2: unknown message NOPE");
}

TEST(Scenario, RecordsAreBuiltAndComparedFieldByField) {
    Step step;
    std::string error;
    ASSERT_TRUE(parseLine("send select SELECT_HANDSHAKE account=\"ab\" sm_key=7 login_id=0x0807060504030201 "
                          "ticket=$port(game)",
                          step, error))
        << error;
    // The ports are indexed by role, and the game server's is the third. They are handed over only
    // when a record is built or compared, so a line with $port(game) parses before any port is
    // known.
    const uint16_t ports[kRoleCount] = {1000, 2000, 0xBEEF};
    const auto record = buildRecord(*step.message, step.fields, ports);
    // The record has the message's full length, whichever fields the line names.
    ASSERT_EQ(record.size(), 64u);
    // The first two bytes hold the message's number, 9, low byte first; the fields follow from
    // byte 2.
    EXPECT_EQ(record[0], 9);
    EXPECT_EQ(record[1], 0);
    EXPECT_EQ(record[2], 'a');
    EXPECT_EQ(record[3], 'b');
    EXPECT_EQ(record[4], 0);
    EXPECT_EQ(record[44], 7);
    // Each byte of login_id has its own value, 1 to 8 from the lowest up, so a swapped or shifted
    // byte would show.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(record[52 + i], i + 1);
    // The port 0xBEEF lands in the ticket field low byte first, EF and then BE.
    EXPECT_EQ(record[60], 0xEF);
    EXPECT_EQ(record[61], 0xBE);
    EXPECT_EQ(compareRecord(*step.message, step.fields, ports, record.data(), 64), "");

    auto changed = record;
    changed[3] = 'c';
    // Byte 45 is the second byte of sm_key, so 1 there adds 256 to the 7 and the field reads 263.
    // With the changed letter two fields differ, and the comparison must report both, one line
    // each, rather than stop at the first.
    changed[45] = 1;
    EXPECT_EQ(compareRecord(*step.message, step.fields, ports, changed.data(), 64),
              "account = \"ac\", expected \"ab\"\nsm_key = 263, expected 7\n");
    // The bytes that are there all match, so a record one byte short is reported by its length
    // alone.
    EXPECT_EQ(compareRecord(*step.message, step.fields, ports, record.data(), 63), "length 63, expected 64\n");
    // A single byte cannot hold the two-byte message number, so the text names the expected
    // message instead of comparing lengths.
    EXPECT_EQ(compareRecord(*step.message, step.fields, ports, record.data(), 1),
              "a record of 1 bytes, expected SELECT_HANDSHAKE\n");
}

}  // namespace
