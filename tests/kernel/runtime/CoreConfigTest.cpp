/*
 * Checks a configuration store that reads named strings, integers and floats from XML and writes
 * them back. Input comes from a file, from raw bytes or from a StreamBuffer, and each kind of
 * value goes into a table of its own. Failures do not throw: they show up as log lines, default
 * results or a false return. Each test therefore creates its log capture before the call whose
 * messages it counts, and after the calls whose messages do not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/runtime/CoreConfig.h"
#include "kernel/util/StreamBuffer.h"
#include "support/TestSupport.h"
#include "tests/kernel/LogCapture.h"

using namespace vexel::kernel;
using ferro::test::ScopedLogCapture;
using ferro::test::TempDir;

namespace {

// Written to disk by some tests and passed as bytes by others. It holds the odd cases a load must
// accept: numbers with trailing or no digits, a repeated name, an unknown element, an empty string
// and a value that ends in a backslash.
const char* kMixed = R"(<?xml version="1.0" encoding="gb2312" ?>
<config>
    <integer name="SEH" value="1" />
    <float name="PreloadDistance" value="40.5" />
    <integer name="mixed" value="12abc" />
    <integer name="letters" value="abc" />
    <string name="logdir" value="system\log\" />
    <integer name="twice" value="1" />
    <other name="ignored" value="1" />
    <integer name="twice" value="-2" />
    <string name="empty" value="" />
</config>
)";

}  // namespace

TEST(CoreConfig, LoadsEveryKindWhateverTheOrderOfElements) {
    TempDir dir;
    const std::string path = dir.write("c.xml", kMixed).string();
    // Created before the store, because loading happens in the constructor. None of the odd
    // entries may cause a log line.
    ScopedLogCapture capture;
    CoreConfig config(path.c_str(), true);
    EXPECT_EQ(capture.lines.size(), 0u);
    EXPECT_STREQ(config.getFileName(), path.c_str());

    const struct {
        const char* name;
        int32_t value;
    } integers[] = {{"SEH", 1}, {"mixed", 12}, {"letters", 0}, {"twice", -2}};
    for (const auto& c : integers) EXPECT_EQ(config.getIntegerVar(c.name), c.value) << c.name;
    EXPECT_FLOAT_EQ(config.getFloatVar("PreloadDistance"), 40.5f);
    EXPECT_STREQ(config.getStringVar("logdir"), "system\\log\\");
    EXPECT_STREQ(config.getStringVar("empty"), "");
    // The same name in another table is another entry.
    int32_t out = 77;
    EXPECT_FALSE(config.queryIntegerVar("logdir", out));
    EXPECT_EQ(out, 77);
}

TEST(CoreConfig, AnEntryWithoutValueStopsTheLoadAndKeepsWhatCameBefore) {
    TempDir dir;
    const std::string path = dir.write("c.xml", R"(<config>
        <string name="first" value="1" />
        <string name="broken" />
        <string name="later" value="2" />
        <integer name="n" value="3" />
        <float name="f" value="4" />
    </config>)").string();
    ScopedLogCapture capture;
    CoreConfig config(path.c_str(), true);
    // One message for the whole load: reading ends at the broken entry, so the entries after it,
    // of whatever kind, are absent.
    EXPECT_EQ(capture.count("<Error> "), 1);
    EXPECT_EQ(capture.count("[CoreConfig::CoreConfig] " + path + " error.\r\n"), 1);

    std::string text;
    EXPECT_TRUE(config.queryStringVar("first", text));
    EXPECT_EQ(text, "1");
    EXPECT_FALSE(config.queryStringVar("later", text));
    int32_t n = -1;
    EXPECT_FALSE(config.queryIntegerVar("n", n));
    float f = -1;
    EXPECT_FALSE(config.queryFloatVar("f", f));
    EXPECT_EQ(n, -1);
    EXPECT_EQ(f, -1.0f);
}

TEST(CoreConfig, AbsentNamesLogAtTheirLevelAndGiveDefaults) {
    TempDir dir;
    const std::string path = dir.write("c.xml", "<config/>").string();
    CoreConfig config(path.c_str(), true);
    // Created after the load, so the three getters below account for all the captured lines.
    ScopedLogCapture capture;

    EXPECT_EQ(config.getIntegerVar("nope"), 0);
    EXPECT_EQ(config.getFloatVar("nope"), 0.0f);
    // An absent string gives null, unlike a stored empty one, which gives "".
    EXPECT_EQ(config.getStringVar("nope"), nullptr);
    // An assertion, because the checks below index into the lines. rfind(text, 0) == 0 tests
    // whether a line starts with the text. A missing string is logged as info, a missing number as
    // an error.
    ASSERT_EQ(capture.lines.size(), 3u);
    EXPECT_EQ(capture.lines[0].rfind("<Error> ", 0), 0u);
    EXPECT_NE(capture.lines[0].find("[CoreConfig::getIntegerVar] con not find nope from " + path + ".\r\n"),
              std::string::npos);
    EXPECT_EQ(capture.lines[1].rfind("<Error> ", 0), 0u);
    EXPECT_NE(capture.lines[1].find("[CoreConfig::getFloatVar] con not find nope from "), std::string::npos);
    EXPECT_EQ(capture.lines[2].rfind("<Info> ", 0), 0u);
    EXPECT_NE(capture.lines[2].find("[CoreConfig::getStringVar] con not find nope from "), std::string::npos);

    EXPECT_EQ(config.getIntegerVar(nullptr), 0);
    EXPECT_EQ(config.getStringVar(nullptr), nullptr);
    EXPECT_EQ(capture.count("[CoreConfig::getIntegerVar] sVarName == NULL.\r\n"), 1);
    EXPECT_EQ(capture.count("[CoreConfig::getStringVar] sVarName == NULL.\r\n"), 1);
    int32_t n = 5;
    EXPECT_FALSE(config.queryIntegerVar(nullptr, n));
}

TEST(CoreConfig, SaveWritesSortedTablesThatReadBack) {
    TempDir dir;
    CoreConfig config(dir.write("c.xml", kMixed).string().c_str(), true);
    config.setStringVar("b", "x & <y>");
    config.setStringVar("a", nullptr);  // ignored
    config.setStringVar(nullptr, "z");  // ignored
    // Replaces the loaded 1, and the 0 must be written out rather than taken for an absent value.
    config.setIntegerVar("SEH", 0);
    // These two floats show whether enough digits are written. With six, one third would come back
    // as 0.333333 and the large number as 16777200.
    config.setFloatVar("third", 1.0f / 3.0f);
    config.setFloatVar("big", 16777217.0f);
    const std::string target = (dir.path() / "saved.xml").string();
    ASSERT_TRUE(config.save(target.c_str()));
    // Saving under a new name also makes that the store's file name.
    EXPECT_STREQ(config.getFileName(), target.c_str());

    const std::string text = dir.read("saved.xml");
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"gb2312\" ?>", 0), 0u);
    // Strings come first, then integers, then floats. Within a table the names are sorted: b was
    // added after logdir but is written before it.
    const size_t b = text.find("<string name=\"b\""), logdir = text.find("<string name=\"logdir\"");
    const size_t integer = text.find("<integer "), floating = text.find("<float ");
    EXPECT_LT(b, logdir);
    EXPECT_LT(logdir, integer);
    EXPECT_LT(integer, floating);
    EXPECT_EQ(text.find("name=\"a\""), std::string::npos);

    CoreConfig again(target.c_str(), true);
    EXPECT_STREQ(again.getStringVar("b"), "x & <y>");
    EXPECT_EQ(again.getIntegerVar("SEH"), 0);
    // The number is saved as it was read, so the text 12abc does not come back.
    EXPECT_EQ(again.getIntegerVar("mixed"), 12);
    EXPECT_EQ(again.getFloatVar("third"), 1.0f / 3.0f);
    // A float cannot hold 16777217, so the literal is rounded to 16777216 here and above alike,
    // and the comparison is exact.
    EXPECT_EQ(again.getFloatVar("big"), 16777217.0f);
    EXPECT_EQ(again.getFloatVar("PreloadDistance"), 40.5f);
}

TEST(CoreConfig, SaveAfterAFailedLoadWritesOnlyTheNewValuesAndReportsWriteFailures) {
    TempDir dir;
    const std::string missing = (dir.path() / "missing.xml").string();
    // The file does not exist yet. The store stays usable after the failed load and keeps the
    // name, which save() without an argument then writes to.
    CoreConfig config(missing.c_str(), true);
    config.setIntegerVar("RESOLUTION_INDEX", 3);
    ASSERT_TRUE(config.save());
    CoreConfig again(missing.c_str(), true);
    int32_t index = -1;
    EXPECT_TRUE(again.queryIntegerVar("RESOLUTION_INDEX", index));
    EXPECT_EQ(index, 3);

    ScopedLogCapture capture;
    // The folder is absent and save does not create it, so the write fails.
    const std::string unwritable = (dir.path() / "no-folder" / "x.xml").string();
    EXPECT_FALSE(config.save(unwritable.c_str()));
    EXPECT_EQ(capture.count("[CoreConfig::save] " + unwritable + " error.\r\n"), 1);
}

TEST(CoreConfig, LoadsFromStreamBytes) {
    {
        ScopedLogCapture capture;
        CoreConfig config(CoreConfig::StreamBytes{kMixed, std::strlen(kMixed)});
        EXPECT_EQ(capture.lines.size(), 0u);
        // Bytes have no file, so the name is an empty string and not null.
        EXPECT_STREQ(config.getFileName(), "");
        EXPECT_EQ(config.getIntegerVar("mixed"), 12);
    }
    // Empty input, a wrong root element and text that is not XML all give the same single message.
    // The capture is new in each round, so the count starts at zero.
    for (const char* broken : {"", "<other/>", "\x01\x02 not xml"}) {
        ScopedLogCapture capture;
        CoreConfig config(CoreConfig::StreamBytes{broken, std::strlen(broken)});
        EXPECT_EQ(capture.count("[CoreConfig::CoreConfig] load error.\r\n"), 1) << broken;
    }
}

TEST(CoreConfig, LoadsTheWholeOfAStreamBuffer) {
    // A copy, because the stream takes a pointer to writable bytes; it has to live as long as the
    // stream is in use.
    std::string bytes = kMixed;
    StreamBuffer stream{static_cast<uint32_t>(bytes.size()), bytes.data(), 5};  // position does not matter
    CoreConfig config(&stream);
    EXPECT_EQ(config.getIntegerVar("mixed"), 12);
    ScopedLogCapture capture;
    // The cast picks the StreamBuffer constructor. A null stream is reported like any other failed
    // load.
    CoreConfig none(static_cast<const StreamBuffer*>(nullptr));
    EXPECT_EQ(capture.count("[CoreConfig::CoreConfig] load error.\r\n"), 1);
}

TEST(CoreConfig, RelativeNamesAreTakenUnderTheWorkDir) {
    ScopedLogCapture capture;
    CoreConfig config("does-not-exist-here.xml", false);
    EXPECT_EQ(capture.count("does-not-exist-here.xml error.\r\n"), 1);
    const std::string name = config.getFileName();
    // 24 is the length of the slash plus the 23 characters of the name. The full path is kept even
    // though the load failed.
    EXPECT_EQ(name.substr(name.size() - 24), "/does-not-exist-here.xml");
    EXPECT_EQ(name[0], '/');
}

TEST(CoreConfig, HostPathsAcceptBackslashesAndAnyCase) {
    TempDir dir;
    dir.write("Sub/Core.XML", kMixed);
    // Differs from the file on disk in its separators and in the case of both names.
    const std::string path = dir.path().string() + "\\sub\\core.xml";
    ScopedLogCapture capture;
    CoreConfig config(path.c_str(), true);
    EXPECT_EQ(capture.lines.size(), 0u);
    EXPECT_EQ(config.getIntegerVar("mixed"), 12);
    config.setIntegerVar("added", 1);
    ASSERT_TRUE(config.save());
    // Read under the original spelling, which shows that save wrote to the existing file and not
    // to a second one in lower case.
    EXPECT_NE(dir.read("Sub/Core.XML").find("added"), std::string::npos);
}

TEST(CoreConfig, TheGlobalStoreAndTheLoggerMayBeBuiltInEitherOrder) {
    // Asked first (in a fresh process), the store logs its missing file
    // while the logger does not exist yet; the logger then starts with the
    // next line instead of asking for the half-built store.
    EXPECT_NO_THROW(l3Kernel_GetCoreConfig());
    // The loading mark covers just the building of the store and must be cleared once the call
    // returns.
    EXPECT_FALSE(isCoreConfigLoading());
    ScopedLogCapture capture;
    logInfo("after\r\n");
    EXPECT_EQ(capture.count("after"), 1);
}
