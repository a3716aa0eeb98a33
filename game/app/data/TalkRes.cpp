/*
 * Keeps the lines of talk groups in a map by group id and hands one out per request. The first
 * getTalk triggers load, which feeds either the binary form through readBinary or the XML form
 * through parseXml into the same map. The binary path replaces the lines of each group it meets,
 * while the XML path appends, so lines put in earlier by addTalk survive differently. saveToBin
 * writes the layout readBinary reads, and OptimizeTalk chains parseXml and saveToBin to convert a
 * file without touching the configuration folder.
 */
#include "game/app/data/TalkRes.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/scene/Config.h"
#include "kernel/FileRef.h"
#include "kernel/Log.h"
#include "platform/HostFiles.h"
#include "vfs/File.h"
#include "vfs/XmlFile.h"

using vexel::kernel::logError;

namespace {

constexpr int kFileRead = 1;  // the kernel file API's read flag

// Works on unsigned bytes so that a byte of 0x80 or more is not sign-extended: 10 01 00 00 in hex
// gives 272.
uint32_t readU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void appendU32(std::string& out, uint32_t value) {
    const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                           static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
    out.append(bytes, 4);
}

// Folder and name are joined with nothing between them, so configFolder has to end with its own
// separator.
std::string configPath(const char* name) { return vexel::engine::Config::getInstance().configFolder + name; }

}  // namespace

const std::string& TalkRes::getTalk(uint32_t groupId, int32_t n) {
    if (!loaded_) {
        // Set before load runs, so a failed load is not tried again on every request.
        loaded_ = true;
        load();
    }
    auto it = groups_.find(groupId);
    if (it != groups_.end() && !it->second.texts.empty()) {
        const auto& texts = it->second.texts;
        return texts[static_cast<uint32_t>(n) % texts.size()];
    }
    char text[64];
    std::snprintf(text, sizeof(text), "Can't find talk(%d, %d).", static_cast<int32_t>(groupId), n);
    // The message lives in a member because the method returns a reference. A reference to a found
    // line points into the group's vector instead, so adding to that group can invalidate it.
    miss_ = text;
    return miss_;
}

void TalkRes::addTalk(uint32_t groupId, std::string_view text, int32_t position) {
    Group& group = groups_[groupId];
    group.id = groupId;
    auto& texts = group.texts;
    // With two lines, position 1 inserts between them and position 2 already appends.
    if (position < 0 || static_cast<size_t>(position) >= texts.size())
        texts.emplace_back(text);
    else
        texts.emplace(texts.begin() + position, text);
}

void TalkRes::load() {
    // An opened but empty or damaged binary still counts as loaded, so the XML is not consulted
    // then.
    if (loadFromBin()) return;
    TiXmlDocument document;
    if (vexel::kernel::loadXmlDocument(configPath("talk.xml").c_str(), document)) parseXml(document);
}

bool TalkRes::loadFromBin() {
    vexel::kernel::l3FileRef file(configPath("talk.bin").c_str(), kFileRead);
    if (!file) return false;
    const int32_t size = file->GetSize();
    std::string data(static_cast<size_t>(size > 0 ? size : 0), '\0');
    const int32_t got = size > 0 ? file->Read(data.data(), size) : 0;
    // Cut to the bytes that really arrived, so that readBinary does not take the zero filling for
    // records after a short read.
    data.resize(static_cast<size_t>(got > 0 ? got : 0));
    readBinary(data);
    return true;
}

void TalkRes::readBinary(std::string_view data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const size_t size = data.size();
    if (size <= 4 || readU32(bytes) == 0) return;
    // The count is not a bound: records run to the end of the data.
    size_t pos = 4;
    // pos never passes size, so the unsigned difference cannot wrap. Fewer than 8 bytes left
    // cannot hold a record head and end the reading.
    while (size - pos >= 8) {
        const uint32_t id = readU32(bytes + pos);
        const uint32_t count = readU32(bytes + pos + 4);
        pos += 8;
        Group& group = groups_[id];
        group.id = id;
        // Every text takes at least its 4-byte length, so a count beyond
        // what the rest of the data can hold is damage, not a size to make.
        const size_t fits = (size - pos) / 4;
        // Replaces what the group held, so the later of two records with one id wins. A count of
        // 1000 with 12 bytes left makes only 3 strings.
        group.texts.assign(count < fits ? count : fits, std::string());
        for (std::string& text : group.texts) {
            if (size - pos < 4) return;
            const uint32_t length = readU32(bytes + pos);
            pos += 4;
            // The length is compared with what is left rather than added to pos, so a huge value
            // cannot wrap the sum.
            if (length > size - pos) return;
            text.assign(data.data() + pos, length);
            pos += length;
        }
        if (count > fits) return;  // the record claimed more than the data holds
    }
}

void TalkRes::parseXml(const TiXmlDocument& document) {
    const TiXmlElement* root = document.FirstChildElement("root");
    if (root == nullptr) return;
    for (const TiXmlElement* g = root->FirstChildElement("group"); g != nullptr; g = g->NextSiblingElement("group")) {
        int id = 0;
        if (g->QueryIntAttribute("id", &id) != TIXML_SUCCESS) {
            logError("[TalkRes::parseXml] a group without a numeric id (line %d) is skipped.\r\n", g->Row());
            continue;
        }
        // Two groups with the same id share one entry and their lines add up; a group without
        // strings still gets an entry, which getTalk treats as missing.
        Group& group = groups_[static_cast<uint32_t>(id)];
        group.id = static_cast<uint32_t>(id);
        for (const TiXmlElement* s = g->FirstChildElement("string"); s != nullptr;
             s = s->NextSiblingElement("string")) {
            if (const char* value = s->Attribute("value")) group.texts.emplace_back(value);
        }
    }
}

bool TalkRes::saveToBin(const char* path) const {
    // The whole form is built in memory and written in one call. One group holding just "Hi" takes
    // 18 bytes: the group count, id, text count and length at 4 each, then 2 of text.
    std::string out;
    appendU32(out, static_cast<uint32_t>(groups_.size()));
    for (const auto& [id, group] : groups_) {
        appendU32(out, group.id);
        appendU32(out, static_cast<uint32_t>(group.texts.size()));
        for (const std::string& text : group.texts) {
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
    // Three characters are the least that the cut of the extension below can remove without the
    // subtraction wrapping.
    if (commandLine == nullptr || std::strlen(commandLine) < 3) {
        logError("[OptimizeTalk]the path \"%s\" is too short to name a talk file.\r\n",
                 commandLine != nullptr ? commandLine : "");
        return;
    }
    const std::string input(commandLine);
    const std::string output = input.substr(0, input.size() - 3) + "bin";
    std::string text;
    TiXmlDocument document;
    // The comma drops Parse's return value and lets Error() decide; a file that cannot be read is
    // never parsed.
    if (!platform::readWholeFile(input, &text) || (document.Parse(text.c_str()), document.Error())) {
        logError("[OptimizeTalk]parse %s failed\r\n", commandLine);
        return;
    }
    TalkRes talk;
    talk.parseXml(document);
    talk.saveToBin(output.c_str());
}
