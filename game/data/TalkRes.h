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
// Lines are views into bytes the table owns: a binary file is kept whole
// and its lines point into it, and the groups' line lists come from one
// growing arena, so loading it costs one read and nothing per line or group
// (the binary exists to make loading cheap).
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/util/IdHash.h"

class TiXmlDocument;

class TalkRes {
public:
    struct Group {
        uint32_t id = 0;
        std::pmr::vector<std::string_view> texts;  // into bytes the table owns
    };

    TalkRes() = default;
    virtual ~TalkRes() = default;
    TalkRes(const TalkRes&) = delete;
    TalkRes& operator=(const TalkRes&) = delete;

    // Line n of the group, n taken as unsigned modulo the group's line
    // count. A missing or empty group gives "Can't find talk(<group>, <n>).",
    // formatted into one buffer that the next miss overwrites. The text stays
    // valid until the table or that buffer changes. The first call loads the
    // table (once, whatever the outcome).
    std::string_view getTalk(uint32_t groupId, int32_t n);

    // Inserts the text before the line at position, or appends it when
    // position is negative or past the last line. A missing group is made.
    // Does not load the table: lines added first stay for the groups the
    // file lacks.
    void addTalk(uint32_t groupId, std::string_view text, int32_t position);

    // "talk.bin" from the configuration folder, else "talk.xml" from there
    // (a missing or broken file leaves the table as it is).
    void load();
    // Reads "talk.bin" from the configuration folder: false only when it
    // cannot be opened. A group found there has its lines replaced; a
    // damaged file keeps what came before the damage, with an Error line
    // naming the file and where.
    bool loadFromBin();
    // Applies the binary form (what loadFromBin reads), keeping the bytes.
    // Reading stops at the first record or text that runs past the end:
    // the offset of that record or text, else the size of the data (also
    // for an empty table).
    size_t readBinary(std::string data);
    // Appends every "string"/"value" of every "group" under "root" to its
    // group, in document order; source names the document in Error lines.
    void parseXml(const TiXmlDocument& document, const char* source = "talk.xml");
    // Writes the binary form to a host file (groups by ascending id); false
    // and a log line when it cannot be written.
    bool saveToBin(const char* path) const;

    // The groups in ascending id (sorted here when groups came since the
    // last call).
    const std::vector<Group>& groups() const;
    const Group* findGroup(uint32_t id) const;
    // The most index slots a group's lookup visits (0 while the groups came
    // in id order and nothing was indexed).
    size_t longestProbe() const { return index_.longestProbe(); }

private:
    // The group of that id, made (empty) when missing and appended, so a
    // file or script that lists its groups in any order costs the same per
    // group.
    Group& group(uint32_t id) {
        // A group past the last of an ordered list (a file written in id
        // order, as saveToBin writes it) is appended without a search: the
        // list stays ordered and lookups search it. (Here, so that a file's
        // walk appends its groups without a call each.)
        if (sorted_ && (groups_.empty() || groups_.back().id < id))
            return groups_.emplace_back(Group{id, std::pmr::vector<std::string_view>(&arena_)});
        return groupOutOfOrder(id);
    }
    // The rest: found or made through the index.
    Group& groupOutOfOrder(uint32_t id);
    // Brings the index up to the whole list.
    void syncIndex() const;
    // Keeps the bytes for the table's lifetime and gives a view of them.
    std::string_view keep(std::string bytes);

    // What the lines point into: texts kept one by one (a deque never moves
    // what it holds) and a binary file's bytes, which are read into the
    // arena where the line lists live too; both go only with the table.
    std::deque<std::string> storage_;
    std::pmr::monotonic_buffer_resource arena_;
    // In the order the groups came until groups() sorts them. While they
    // are in id order, lookups search the list and nothing is indexed; a
    // group out of order (or one already there, when the list is not)
    // is found through the index, which gives the place plus one of the
    // first indexed_ groups. Its hash is keyed per process, so a file's
    // chosen ids cannot pile into one probe run; a search of the ordered
    // list costs the same whatever the ids.
    mutable std::vector<Group> groups_;
    mutable vexel::kernel::IdIndex<uint32_t> index_;
    mutable size_t indexed_ = 0;
    mutable bool sorted_ = true;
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
