#pragma once
// TalkRes: the lines NPCs and monsters say, grouped by a numeric group id.
// A caller asks for (group, n) and gets one line of the group. The table is
// read on the first request from "talk.bin" in the configuration folder, or
// from "talk.xml" there when the binary cannot be opened; scripts add lines
// of their own at any time. Texts are 8-bit code page 936 strings.
//
// The binary form, little-endian and back to back: a u32 group count, then
// group records up to the end of the data, each a u32 group id, a u32 text
// count and that many texts, each a u32 length and its bytes (no
// terminator). A count of 0 marks an empty table whatever follows.
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class TiXmlDocument;

class TalkRes {
public:
    struct Group {
        uint32_t id = 0;
        std::vector<std::string> texts;
    };

    TalkRes() = default;
    virtual ~TalkRes() = default;
    TalkRes(const TalkRes&) = delete;
    TalkRes& operator=(const TalkRes&) = delete;

    // Line n of the group, n taken as unsigned modulo the group's line
    // count. A missing or empty group gives "Can't find talk(<group>, <n>).",
    // formatted into one buffer that the next miss overwrites. The first call
    // loads the table (once, whatever the outcome).
    const std::string& getTalk(uint32_t groupId, int32_t n);

    // Inserts the text before the line at position, or appends it when
    // position is negative or past the last line. A missing group is made.
    // Does not load the table: lines added first stay for the groups the
    // file lacks.
    void addTalk(uint32_t groupId, std::string_view text, int32_t position);

    // "talk.bin" from the configuration folder, else "talk.xml" from there
    // (a missing or broken file leaves the table as it is).
    void load();
    // Reads "talk.bin" from the configuration folder: false only when it
    // cannot be opened. A group found there has its lines replaced.
    bool loadFromBin();
    // Applies the binary form held in memory (what loadFromBin reads).
    // Reading stops at the first record or text that runs past the end.
    void readBinary(std::string_view data);
    // Appends every "string"/"value" of every "group" under "root" to its
    // group, in document order.
    void parseXml(const TiXmlDocument& document);
    // Writes the binary form to a host file (groups by ascending id); false
    // and a log line when it cannot be written.
    bool saveToBin(const char* path) const;

    const std::map<uint32_t, Group>& groups() const { return groups_; }

private:
    std::map<uint32_t, Group> groups_;
    bool loaded_ = false;
    std::string miss_;
};

// The tool entry that turns a talk XML file into its binary form, in the
// shape of a rundll entry: only the command line is read, as the host path
// of the XML file; the output path is that text with its last three
// characters replaced by "bin" (talk.xml gives talk.bin). Failures are only
// logged. The shared library exports it only as "_OptimizeTalk@16", an alias
// its link makes (OptimizeTalk.ld): linkers read an "@" in an object file's
// symbol as a version, so the name cannot be spelt in the code itself.
extern "C" __attribute__((visibility("default"))) void OptimizeTalk(void* window, void* instance, const char* commandLine, int32_t show);
