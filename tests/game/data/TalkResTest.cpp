// Talk texts: the XML and binary talk files, the converter (as a tool and as
// the library's exported entry) checked against an independent writer, line
// selection and misses, lines added by scripts, and damaged binaries.
#include "game/data/TalkRes.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConfigFolder.h"
#include "TextFixtures.h"
#include "kernel/LogCapture.h"
#include "platform/DynamicLibrary.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "support/TestSupport.h"

namespace ferro::test {
namespace {

std::string u32(uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}
std::string line(const std::string& text) { return u32(static_cast<uint32_t>(text.size())) + text; }

std::vector<std::string> lines(const TalkRes& talk, uint32_t id) {
    const TalkRes::Group* group = talk.findGroup(id);
    return group != nullptr ? std::vector<std::string>(group->texts.begin(), group->texts.end())
                            : std::vector<std::string>{};
}

// Runs a program to its end; its exit code, or -1 when it did not start.
int run(const std::string& program, const std::vector<std::string>& arguments) {
    platform::UniqueHandle process(platform::startProcess(program, arguments));
    if (!process) return -1;
    if (platform::waitForObject(process.get(), 120000) != platform::kWaitObject0) return -1;
    uint32_t code = 0;
    return platform::processExitCode(process.get(), &code) ? static_cast<int>(code) : -1;
}

const std::filesystem::path kFixture = "game/data/fixtures/talk.xml";

// The lines the fixture's groups hold, from its UTF-8 source.
void expectFixtureLines(TalkRes& talk) {
    EXPECT_EQ(lines(talk, 1001), (std::vector<std::string>{cp936("欢迎来到东海城！"), cp936("今天天气不错。"),
                                                           "Fish & chips, \"fresh\"", cp936("第四句")}));
    EXPECT_EQ(lines(talk, 3), std::vector<std::string>{cp936("只有一句")});
    EXPECT_EQ(lines(talk, 0xFFFFFFFEu), (std::vector<std::string>{cp936("组号为负"), ""}));
    ASSERT_NE(talk.findGroup(7), nullptr);
    EXPECT_TRUE(lines(talk, 7).empty());
    EXPECT_EQ(talk.groups().size(), 4u);
}

TEST(TalkRes, ConverterToolAndExportedEntryWriteWhatAnIndependentWriterWrites) {
    TempDir dir;
    const std::string xml = dataPath(kFixture.string()).string();
    std::filesystem::copy_file(xml, dir.path() / "talk.xml");
    std::filesystem::copy_file(xml, dir.path() / "entry.xml");
    ASSERT_EQ(run("python3", {dataPath("game/data/talk_bin.py").string(), xml, (dir.path() / "expected.bin").string()}),
              0);
    const std::string expected = dir.read("expected.bin");
    ASSERT_GT(expected.size(), 8u);

    ASSERT_EQ(run(FERRO_TALK_TOOL, {(dir.path() / "talk.xml").string()}), 0);
    EXPECT_EQ(dir.read("talk.bin"), expected);

    platform::Library* library = platform::openLibrary(FERROWYN_LIBRARY);
    ASSERT_NE(library, nullptr);
    using Entry = void (*)(void*, void*, const char*, int);
    auto entry = reinterpret_cast<Entry>(platform::librarySymbol(library, "_OptimizeTalk@16"));
    EXPECT_EQ(platform::librarySymbol(library, "OptimizeTalk"), nullptr) << "exported under its alias only";
    ASSERT_NE(entry, nullptr);
    entry(nullptr, nullptr, (dir.path() / "entry.xml").string().c_str(), 0);
    platform::closeLibrary(library);
    EXPECT_EQ(dir.read("entry.bin"), expected);

    // The binary loads back to the lines of the XML.
    ConfigFolder config;
    config.write("talk.bin", expected);
    TalkRes talk;
    EXPECT_TRUE(talk.loadFromBin());
    expectFixtureLines(talk);
}

TEST(TalkRes, TheSampleWorldsBinaryHoldsTheLinesOfItsXml) {
    const std::string folder = std::string(FERRO_SAMPLE_FOLDER) + "/site/config/";
    std::string bin, xml;
    ASSERT_TRUE(platform::readWholeFile(folder + "talk.bin", &bin));
    ASSERT_TRUE(platform::readWholeFile(folder + "talk.xml", &xml));
    TalkRes fromBin, fromXml;
    fromBin.readBinary(bin);
    TiXmlDocument document;
    document.Parse(xml.c_str());
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    fromXml.parseXml(document);
    ASSERT_FALSE(fromXml.groups().empty());
    ASSERT_EQ(fromBin.groups().size(), fromXml.groups().size());
    for (const auto& group : fromXml.groups()) EXPECT_EQ(lines(fromBin, group.id), lines(fromXml, group.id)) << group.id;
    EXPECT_EQ(lines(fromXml, 1002).at(1), cp936("最近城外不太平，小心行事。"));
}

TEST(TalkRes, FirstRequestLoadsTheBinaryElseTheXml) {
    ConfigFolder config;
    std::string xml;
    ASSERT_TRUE(platform::readWholeFile(dataPath(kFixture.string()).string(), &xml));
    config.write("talk.xml", xml);
    {
        TalkRes talk;
        EXPECT_EQ(talk.getTalk(3, 0), cp936("只有一句"));
        expectFixtureLines(talk);
    }
    // With a binary present the XML is not read.
    config.write("talk.bin", u32(1) + u32(3) + u32(1) + line("from the binary"));
    TalkRes talk;
    EXPECT_EQ(talk.getTalk(3, 0), "from the binary");
    EXPECT_EQ(talk.findGroup(1001), nullptr);
}

TEST(TalkRes, LinesAreChosenModuloTheCountAndMissesSayWhatWasAsked) {
    ConfigFolder config;  // no talk file at all: the table stays as scripts made it
    TalkRes talk;
    for (const char* text : {"zero", "one", "two"}) talk.addTalk(5, text, -1);
    talk.addTalk(7, "gone", -1);
    struct Case {
        uint32_t group;
        int32_t n;
        std::string expected;
    } cases[] = {
        {5, 0, "zero"},
        {5, 2, "two"},
        {5, 4, "one"},
        {5, -1, "zero"},  // n is unsigned: 4294967295 % 3 == 0
        {5, -2, "two"},
        {99, 0, "Can't find talk(99, 0)."},
        {99, -5, "Can't find talk(99, -5)."},
        {0xFFFFFFFEu, 1, "Can't find talk(-2, 1)."},
    };
    for (const Case& c : cases) EXPECT_EQ(talk.getTalk(c.group, c.n), c.expected) << c.group << ", " << c.n;

    // A group left without lines is a miss too, with no division by zero.
    TalkRes empty;
    empty.readBinary(u32(1) + u32(7) + u32(0));
    ASSERT_NE(empty.findGroup(7), nullptr);
    EXPECT_EQ(empty.getTalk(7, 0), "Can't find talk(7, 0).");
}

TEST(TalkRes, ScriptLinesGoWhereAskedAndSurviveForGroupsTheFileLacks) {
    {
        ConfigFolder config;
        config.write("talk.bin", u32(1) + u32(1) + u32(1) + line("file one"));
        TalkRes talk;
        talk.addTalk(1, "script one", -1);  // replaced: the binary holds group 1
        talk.addTalk(2, "middle", -1);
        talk.addTalk(2, "first", 0);
        talk.addTalk(2, "last", -1);
        talk.addTalk(2, "second", 1);
        talk.addTalk(2, "far past the end", 99);
        EXPECT_EQ(talk.getTalk(1, 0), "file one");
        EXPECT_EQ(lines(talk, 1), std::vector<std::string>{"file one"});
        EXPECT_EQ(lines(talk, 2), (std::vector<std::string>{"first", "second", "middle", "last", "far past the end"}));
    }
    // Lines read from the XML come after the ones already there.
    ConfigFolder config;
    config.write("talk.xml", "<root><group id=\"4\"><string value=\"from xml\"/></group></root>");
    TalkRes talk;
    talk.addTalk(4, "script", -1);
    EXPECT_EQ(talk.getTalk(4, 1), "from xml");
    EXPECT_EQ(lines(talk, 4), (std::vector<std::string>{"script", "from xml"}));
}

TEST(TalkRes, DamagedBinariesStopAtTheDamageAndKeepWhatCameBefore) {
    const std::string good = u32(9) + u32(2) + line("a") + line("b");
    struct Case {
        const char* name;
        std::string data;
        std::vector<std::string> group9;   // lines of group 9 afterwards
        std::vector<std::string> group10;  // lines of group 10 afterwards
        size_t groups;
        size_t stop;  // where reading stopped: the damaged record or text, else the size
    } cases[] = {
        {"group count 0 hides what follows", u32(0) + good, {}, {}, 0, 22},
        {"only the count", u32(1), {}, {}, 0, 4},
        {"the count is no bound", u32(1) + good + u32(10) + u32(1) + line("c"), {"a", "b"}, {"c"}, 2, 35},
        {"a record header cut short", u32(1) + good + u32(10), {"a", "b"}, {}, 1, 22},
        {"a text longer than the data", u32(1) + good + u32(10) + u32(2) + line("c") + u32(50) + "xy",
         {"a", "b"}, {"c", ""}, 2, 35},
        {"a text's length cut short", u32(1) + u32(10) + u32(2) + line("abcd") + "xy", {}, {"abcd", ""}, 1, 20},
        // A count no data could hold: the list is sized by the bytes left.
        {"a damaged huge count", u32(1) + u32(10) + u32(0xFFFFFFFFu) + line("c") + line("d"), {}, {"c", "d"}, 1,
         4},
    };
    for (const Case& c : cases) {
        TalkRes talk;
        EXPECT_EQ(talk.readBinary(c.data), c.stop) << c.name;
        EXPECT_EQ(lines(talk, 9), c.group9) << c.name;
        EXPECT_EQ(lines(talk, 10), c.group10) << c.name;
        EXPECT_EQ(talk.groups().size(), c.groups) << c.name;
    }
}

// The same reading from the file itself: its bytes are read once and kept,
// and the file's own end is the only bound, whatever count it states.
TEST(TalkRes, TheFileEndBoundsWhatTheBinaryFileGives) {
    const std::string whole = u32(5) + u32(9) + u32(2) + line("a") + line("bc") + u32(10) + u32(2) + line("d") +
                              line("last");
    struct Case {
        const char* name;
        std::string data;
        std::vector<std::string> group9;
        std::vector<std::string> group10;
        std::string damage;  // the Error line's place, empty for none
    } cases[] = {
        {"the last line ends at the file's end", whole, {"a", "bc"}, {"d", "last"}, ""},
        {"the last line cut short", whole.substr(0, whole.size() - 1), {"a", "bc"}, {"d", ""},
         "is damaged at byte 36 of 43"},
        {"a stated line count past the end", u32(1) + u32(9) + u32(1000) + line("a") + line("b"), {"a", "b"}, {},
         "is damaged at byte 4 of 22"},
        {"only the count", u32(7), {}, {}, ""},
        {"an empty file", "", {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder config;
        config.write("talk.bin", c.data);
        ScopedLogCapture log(vexel::kernel::LOG_ERROR);
        TalkRes talk;
        ASSERT_TRUE(talk.loadFromBin());
        EXPECT_EQ(lines(talk, 9), c.group9);
        EXPECT_EQ(lines(talk, 10), c.group10);
        if (c.damage.empty()) {
            EXPECT_TRUE(log.lines.empty()) << log.lines.front();
        } else {
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_NE(log.lines[0].find("</data/config/talk.bin> " + c.damage), std::string::npos) << log.lines[0];
        }
    }
}

TEST(TalkRes, SaveAndReloadKeepEveryGroupAndLine) {
    TalkRes talk;
    talk.addTalk(300, "third", -1);
    talk.addTalk(1, cp936("第一"), -1);
    talk.addTalk(1, std::string("with\0zero", 9), -1);
    talk.addTalk(20, "", -1);
    TempDir dir;
    const std::string path = (dir.path() / "saved.bin").string();
    ASSERT_TRUE(talk.saveToBin(path.c_str()));
    const std::string bytes = dir.read("saved.bin");
    EXPECT_EQ(bytes.substr(0, 12), u32(3) + u32(1) + u32(2));  // ascending ids
    TalkRes loaded;
    loaded.readBinary(bytes);
    ASSERT_EQ(loaded.groups().size(), talk.groups().size());
    for (const auto& group : talk.groups()) EXPECT_EQ(lines(loaded, group.id), lines(talk, group.id)) << group.id;
}

// A table of 100,000 groups, each with one line, given in descending id
// order loads into the same sorted table as in ascending order: for the
// binary file, the XML document and lines added one by one as scripts add
// them. The time of each order is recorded with the case (a table that
// shifted its groups on every insert took a hundred times longer in
// descending order); it is not judged here, as no test judges speed.
TEST(TalkRes, GroupsInDescendingOrderLoadIntoTheSameTableAsInAscendingOrder) {
    constexpr uint32_t kGroups = 100000;
    auto ids = [](bool descending) {
        std::vector<uint32_t> out(kGroups);
        for (uint32_t i = 0; i < kGroups; ++i) out[i] = descending ? 2 * (kGroups - i) : 2 * (i + 1);
        return out;
    };
    auto binary = [&](bool descending) {
        std::string data = u32(kGroups);
        for (uint32_t id : ids(descending)) data += u32(id) + u32(1) + line("l" + std::to_string(id));
        return data;
    };
    auto xml = [&](bool descending) {
        std::string text = "<root>";
        for (uint32_t id : ids(descending))
            text += "<group id=\"" + std::to_string(id) + "\"><string value=\"l" + std::to_string(id) + "\"/></group>";
        auto document = std::make_shared<TiXmlDocument>();
        document->Parse((text + "</root>").c_str());
        return document;
    };
    // One load, its time in seconds; it checks what it loaded.
    auto timed = [](const std::function<void(TalkRes&)>& load) {
        TalkRes talk;
        const auto start = std::chrono::steady_clock::now();
        load(talk);
        talk.groups();  // the sort into id order counts too
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(talk.groups().size(), size_t{kGroups});
        for (size_t i = 0; i < talk.groups().size(); ++i) {
            if (talk.groups()[i].id == 2 * (i + 1)) continue;
            ADD_FAILURE() << "group " << i << " has id " << talk.groups()[i].id;
            break;
        }
        EXPECT_EQ(lines(talk, 2 * kGroups), std::vector<std::string>{"l" + std::to_string(2 * kGroups)});
        return seconds;
    };
    struct Form {
        const char* name;
        std::function<std::function<void(TalkRes&)>(bool descending)> loader;
    };
    const Form forms[] = {
        {"talk.bin",
         [&](bool descending) {
             auto data = std::make_shared<std::string>(binary(descending));
             return [data](TalkRes& talk) { talk.readBinary(*data); };
         }},
        {"talk.xml",
         [&](bool descending) {
             auto document = xml(descending);
             return [document](TalkRes& talk) { talk.parseXml(*document); };
         }},
        {"added lines",
         [&](bool descending) {
             auto order = std::make_shared<std::vector<uint32_t>>(ids(descending));
             return [order](TalkRes& talk) {
                 for (uint32_t id : *order) talk.addTalk(id, "l" + std::to_string(id), -1);
             };
         }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const double ascending = timed(form.loader(false));
        const double descending = timed(form.loader(true));
        ::testing::Test::RecordProperty(std::string(form.name) + " ascending ms", int(ascending * 1000));
        ::testing::Test::RecordProperty(std::string(form.name) + " descending ms", int(descending * 1000));
    }
}

TEST(TalkRes, FailuresOfTheConverterAreLogged) {
    ScopedLogCapture log;
    TempDir dir;
    TalkRes talk;
    EXPECT_FALSE(talk.saveToBin((dir.path() / "missing" / "talk.bin").string().c_str()));
    EXPECT_EQ(log.count("[TalkRes::saveToBin]save to "), 1);

    dir.write("broken.xml", "<root><group id=\"1\">");
    std::string deep = "<root>";
    for (int i = 0; i < 100000; ++i) deep += "<group>";
    dir.write("deep.xml", deep);
    for (const char* name : {"broken.xml", "absent.xml", "deep.xml"})
        OptimizeTalk(nullptr, nullptr, (dir.path() / name).string().c_str(), 0);
    EXPECT_EQ(log.count("[OptimizeTalk]parse "), 3);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "deep.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "broken.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "absent.bin"));

    OptimizeTalk(nullptr, nullptr, "ab", 0);
    OptimizeTalk(nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(log.count("[OptimizeTalk]the path"), 2);
}

}  // namespace
}  // namespace ferro::test
