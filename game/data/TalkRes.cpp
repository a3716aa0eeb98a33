#include "game/data/TalkRes.h"

#include "game/data/TableXml.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/scene/config/Config.h"
#include "kernel/server/FileRef.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/XmlNesting.h"
#include "kernel/runtime/XmlText.h"
#include "platform/HostFiles.h"
#include "vfs/File.h"
#include "vfs/XmlFile.h"

using vexel::kernel::logError;

namespace {


uint32_t readU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void appendU32(std::string& out, uint32_t value) {
    const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                           static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
    out.append(bytes, 4);
}

std::string configPath(const char* name) { return vexel::engine::Config::getInstance().configFolder + name; }

constexpr int kFileRead = 1;  // the kernel file API's read flag
// How far ahead of the walk through a binary table its bytes are fetched.
constexpr size_t kReadAhead = 512;

using TextList = std::pmr::vector<std::string_view>;

// False for data that holds no group: its count alone, or less, or a count
// of 0 (an empty table whatever follows).
bool holdsGroups(std::string_view data) {
    return data.size() > 4 && readU32(reinterpret_cast<const unsigned char*>(data.data())) != 0;
}

// Reads the binary form's group records into the lists textsOf gives for a
// group id (made when missing); the lines view data, which must outlive
// them. Returns the offset of the first record or text that runs past the
// end, else the size of the data.
template <class TextsOf>
size_t readTable(std::string_view data, std::vector<TalkRes::Group>& groups, TextsOf&& textsOf) {
    const size_t size = data.size();
    if (!holdsGroups(data)) return size;
    const auto* raw = reinterpret_cast<const unsigned char*>(data.data());
    const unsigned char* const end = raw + size;
    // The count is not a bound: records run to the end of the data. Nor is
    // it a size: the list is sized once by the most groups the bytes could
    // hold (8 each), and the index grows with the groups found.
    groups.reserve(groups.size() + (size - 4) / 8);
    size_t pos = 4;
    while (size - pos >= 8) {
        const uint32_t id = readU32(raw + pos);
        const uint32_t count = readU32(raw + pos + 4);
        const size_t record = pos;
        pos += 8;
        TextList& texts = textsOf(id);
        // Every text takes at least its 4-byte length, so a count beyond
        // what the rest of the data can hold is damage, not a size to make.
        const size_t listed = std::min<size_t>(count, (size - pos) / 4);
        texts.clear();
        texts.reserve(listed);
        // Each length says where the next one is, so the walk waits on every
        // read; the bytes further on are asked for meanwhile.
        const unsigned char* at = raw + pos;
        if (listed > 0) {
            // (The first length is there: listed is at most a quarter of the
            // bytes left.)
            uint32_t length = readU32(at);
            for (size_t i = 1;; ++i) {
                // (An address, not a pointer: near the end it lies past the data.)
                __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(at) + kReadAhead));
                const unsigned char* const text = at + 4;
                if (length > static_cast<size_t>(end - text)) {
                    texts.resize(listed);  // the list keeps its size, the rest empty
                    return static_cast<size_t>(at - raw);
                }
                texts.emplace_back(reinterpret_cast<const char*>(text), length);
                // The next line starts where this one ends. Its length is read
                // from this line's place and length in one addressed read, the
                // walk's only wait; the place itself is made apart, out of the
                // compiler's sight, or it would have the read wait for that
                // addition too (a fifth more per line).
                const unsigned char* next = text;
                asm("" : "+r"(next));
                next += length;
                if (i == listed) {
                    at = next;
                    break;
                }
                if (end - next < 4) {
                    texts.resize(listed);
                    return static_cast<size_t>(next - raw);
                }
                length = readU32(text + length);
                at = next;
            }
        }
        pos = static_cast<size_t>(at - raw);
        // The record claimed more texts than the data holds, also when the
        // ones it has end exactly at the end.
        if (count > listed) return record;
    }
    return pos;
}

}  // namespace

TalkRes::Group& TalkRes::groupOutOfOrder(uint32_t id) {
    syncIndex();
    const auto [at, made] = index_.obtain(id);
    if (!made) return groups_[*at - 1];
    *at = static_cast<uint32_t>(groups_.size() + 1);
    ++indexed_;
    if (groups_.back().id > id) sorted_ = false;
    return groups_.emplace_back(Group{id, std::pmr::vector<std::string_view>(&arena_)});
}

void TalkRes::syncIndex() const {
    for (; indexed_ < groups_.size(); ++indexed_)
        index_.assign(groups_[indexed_].id, static_cast<uint32_t>(indexed_ + 1));
}

const std::vector<TalkRes::Group>& TalkRes::groups() const {
    if (!sorted_) {
        std::sort(groups_.begin(), groups_.end(), [](const Group& a, const Group& b) { return a.id < b.id; });
        sorted_ = true;
        // Every place moved: the index is made again when it is next needed.
        index_.clear();
        indexed_ = 0;
    }
    return groups_;
}

const TalkRes::Group* TalkRes::findGroup(uint32_t id) const {
    if (sorted_) {
        const auto at = std::lower_bound(groups_.begin(), groups_.end(), id,
                                         [](const Group& group, uint32_t wanted) { return group.id < wanted; });
        return at != groups_.end() && at->id == id ? &*at : nullptr;
    }
    syncIndex();
    const uint32_t at = index_.find(id);
    return at != 0 ? &groups_[at - 1] : nullptr;
}

std::string_view TalkRes::keep(std::string bytes) { return storage_.emplace_back(std::move(bytes)); }

std::string_view TalkRes::getTalk(uint32_t groupId, int32_t n) {
    if (!loaded_) {
        loaded_ = true;
        load();
    }
    const Group* found = findGroup(groupId);
    if (found != nullptr && !found->texts.empty()) return found->texts[static_cast<uint32_t>(n) % found->texts.size()];
    char text[64];
    std::snprintf(text, sizeof(text), "Can't find talk(%d, %d).", static_cast<int32_t>(groupId), n);
    miss_ = text;
    return miss_;
}

void TalkRes::addTalk(uint32_t groupId, std::string_view text, int32_t position) {
    const std::string_view kept = keep(std::string(text));
    auto& texts = group(groupId).texts;
    if (position < 0 || static_cast<size_t>(position) >= texts.size())
        texts.push_back(kept);
    else
        texts.insert(texts.begin() + position, kept);
}

void TalkRes::load() {
    if (loadFromBin()) return;
    const std::string path = configPath("talk.xml");
    TiXmlDocument document;
    if (!vexel::kernel::loadXmlDocument(path.c_str(), document)) return;
    if (game::tableRoot(document, "root", "TalkRes::load", "no root.", path) == nullptr) return;
    parseXml(document, path.c_str());
}

bool TalkRes::loadFromBin() {
    const std::string path = configPath("talk.bin");
    vexel::kernel::l3FileRef file(path.c_str(), kFileRead);
    if (!file) return false;
    const int32_t stated = file->GetSize();
    // The lines point into the file's bytes, so they stay with the table:
    // they come from its arena, and uncleared, as the read fills them.
    const size_t room = stated > 0 ? static_cast<size_t>(stated) : 0;
    char* bytes = room > 0 ? static_cast<char*>(arena_.allocate(room, 1)) : nullptr;
    const int32_t got = room > 0 ? file->Read(bytes, stated) : 0;
    const size_t size = got > 0 ? static_cast<size_t>(got) : 0;
    const size_t stop = readTable(std::string_view(bytes, size), groups_, [this](uint32_t id) -> TextList& {
        return group(id).texts;
    });
    if (stop != size)
        logError("[TalkRes::loadFromBin] <%s> is damaged at byte %zu of %zu: a group or line runs past its end; "
                 "the groups before it are kept.\r\n",
                 path.c_str(), stop, size);
    return true;
}

size_t TalkRes::readBinary(std::string bytes) {
    if (!holdsGroups(bytes)) return bytes.size();
    return readTable(keep(std::move(bytes)), groups_, [this](uint32_t id) -> TextList& { return group(id).texts; });
}

void TalkRes::parseXml(const TiXmlDocument& document, const char* source) {
    const TiXmlElement* root = document.FirstChildElement("root");
    if (root == nullptr) return;
    // The document's lines go into one block of bytes, viewed once it is
    // whole (appending may move it).
    struct Line {
        uint32_t group;
        size_t offset, length;
    };
    static const std::string kValue = "value";
    std::vector<Line> found;
    std::string bytes;
    for (const TiXmlElement* g = root->FirstChildElement("group"); g != nullptr; g = g->NextSiblingElement("group")) {
        int id = 0;
        if (g->QueryIntAttribute("id", &id) != TIXML_SUCCESS) {
            logError("[TalkRes::parseXml] <%s>: a group without a numeric id (line %d) is skipped.\r\n", source,
                     g->Row());
            continue;
        }
        group(static_cast<uint32_t>(id));  // a group without lines exists too
        for (const TiXmlElement* s = g->FirstChildElement("string"); s != nullptr;
             s = s->NextSiblingElement("string")) {
            if (const std::string* value = s->Attribute(kValue)) {
                found.push_back({static_cast<uint32_t>(id), bytes.size(), value->size()});
                bytes += *value;
            }
        }
    }
    const std::string_view kept = keep(std::move(bytes));
    for (const Line& line : found) group(line.group).texts.push_back(kept.substr(line.offset, line.length));
}

bool TalkRes::saveToBin(const char* path) const {
    std::string out;
    appendU32(out, static_cast<uint32_t>(groups().size()));
    for (const Group& group : groups()) {
        appendU32(out, group.id);
        appendU32(out, static_cast<uint32_t>(group.texts.size()));
        for (std::string_view text : group.texts) {
            appendU32(out, static_cast<uint32_t>(text.size()));
            out += text;
        }
    }
    auto file = path != nullptr ? platform::HostFile::openMode(path, "wb") : nullptr;
    if (file == nullptr || !file->write(out.data(), out.size())) {
        logError("[TalkRes::saveToBin]save to %s failed.\r\n", path != nullptr ? path : "(null)");
        return false;
    }
    return true;
}

extern "C" void OptimizeTalk(void*, void*, const char* commandLine, int32_t) {
    if (commandLine == nullptr || std::strlen(commandLine) < 3) {
        logError("[OptimizeTalk]the path \"%s\" is too short to name a talk file.\r\n",
                 commandLine != nullptr ? commandLine : "");
        return;
    }
    const std::string input(commandLine);
    const std::string output = input.substr(0, input.size() - 3) + "bin";
    std::string text;
    TiXmlDocument document;
    // A text nested without end would exhaust the recursive parser's stack.
    const bool read = platform::readWholeFile(input, &text) &&
                      vexel::kernel::xmlNestingWithin(text.c_str(), std::strlen(text.c_str()));
    if (read) vexel::kernel::parseXmlText(document, text.data(), text.size());
    if (!read || document.Error()) {
        logError("[OptimizeTalk]parse %s failed\r\n", commandLine);
        return;
    }
    TalkRes talk;
    talk.parseXml(document);
    talk.saveToBin(output.c_str());
}
