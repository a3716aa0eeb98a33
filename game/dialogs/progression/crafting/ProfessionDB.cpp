/*
 * Turns the skill elements of an XML table into a fixed array sorted by sub id and then id, and
 * answers lookups by binary search. Loading runs from the file's bytes through loadFromBytes() and
 * setProfessionInfo() to insert(), which keeps the order at each step. The lookups rely on that
 * order, so insert() and GetProfessionInfo() must share the comparison before(). Bad input is
 * logged and skipped, and getToolModel() and getAction() fall back to defaults, so a caller gets a
 * usable number even from an empty table.
 */
#include "game/dialogs/progression/crafting/ProfessionDB.h"

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>

#include "game/data/TableXml.h"
#include "kernel/runtime/Log.h"

using vexel::kernel::logError;
using vexel::kernel::logInfo;

bool isValidProfessionType(int32_t type) {
    switch (type) {
        case 101: case 102: case 104: case 106: case 107:
        case 201: case 204: case 206: case 207: case 208: case 209: case 210: case 212:
            return true;
        default:
            return false;
    }
}

namespace {

// Sub id ascending (signed), then id ascending (unsigned).
bool before(const ProfessionInfo& a, int32_t id, int32_t subid) {
    // Sub id leads, so the professions themselves (sub id 0) lie side by side: (204, 0) comes
    // before (201, 1).
    if (a.subid != subid) return a.subid < subid;
    return uint32_t(a.id) < uint32_t(id);
}

// A decimal attribute; false when it is absent.
bool readInt(const TiXmlElement* element, const char* name, int32_t& out) {
    const char* text = element->Attribute(name);
    if (text == nullptr) return false;
    // strtol yields 0 for text without digits, so such an attribute counts as present with the
    // value 0.
    out = static_cast<int32_t>(std::strtol(text, nullptr, 10));
    return true;
}

}  // namespace

ProfessionDB::ProfessionDB() {
    clear();
    load();
}

ProfessionDB& ProfessionDB::GetInstance() {
    static ProfessionDB table;
    return table;
}

void ProfessionDB::clear() {
    for (ProfessionInfo& record : records_) record = ProfessionInfo{};
    count_ = 0;
}

void ProfessionDB::reloadForTesting() {
    clear();
    load();
}

// Returns true even when nothing could be read. An unreadable file returns before loadFromBytes()
// empties the table, which is why the constructor and reloadForTesting() call clear() first.
bool ProfessionDB::load() {
    std::string bytes;
    const std::string path = game::configFile("profession.xml");
    if (!game::readTableFile(path.c_str(), bytes)) {
        logError("[ProfessionDB::load] %s cannot be read\r\n", path.c_str());
        return true;
    }
    loadFromBytes(bytes);
    return true;
}

bool ProfessionDB::loadFromBytes(const std::string& bytes) {
    clear();
    TiXmlDocument document;
    game::parseTableXml(bytes, document);
    const TiXmlElement* root = document.FirstChildElement("profession");
    if (root == nullptr) {
        logError("[ProfessionDB::load] profession.xml has no root <profession>\r\n");
        return true;
    }
    // Elements are taken in file order, so of two with the same id and sub id the later one stays.
    for (const TiXmlElement* e = root->FirstChildElement("skill"); e != nullptr; e = e->NextSiblingElement("skill"))
        setProfessionInfo(e);
    return true;
}

void ProfessionDB::setProfessionInfo(const TiXmlElement* element) {
    if (element == nullptr) return;
    ProfessionInfo record;
    if (!readInt(element, "id", record.id)) {
        logError("[ProfessionDB::setProfessionInfo]: profession.xml\xD7\xA8\xD2\xB5\xBC\xBC\xC4\xDCID\xB6\xC1\xC8\xEB"
                 "\xB4\xED\xCE\xF3\r\n");
        return;
    }
    if (!readInt(element, "subid", record.subid)) {
        logError("[ProfessionDB::setProfessionInfo]: profession.xml\xD7\xA8\xD2\xB5\xBC\xBC\xC4\xDCsubID\xB6\xC1\xC8"
                 "\xEB\xB4\xED\xCE\xF3\r\n");
        return;
    }
    const char* name = element->Attribute("name");
    if (name == nullptr) {
        logError("[ProfessionDB::setProfessionInfo]: profession.xml\xD7\xA8\xD2\xB5\xBC\xBC\xC4\xDCname\xB6\xC1\xC8"
                 "\xEB\xB4\xED\xCE\xF3\r\n");
        return;
    }
    // A longer name keeps its first 23 bytes.
    std::strncpy(record.name, name, sizeof record.name - 1);
    // strncpy writes no terminator when the name has 23 bytes or more.
    record.name[sizeof record.name - 1] = '\0';
    // The tool model is the one optional attribute; a missing id, sub id or name drops the whole
    // element.
    if (!readInt(element, "toolmodel", record.toolmodel)) record.toolmodel = kDefaultToolModel;
    insert(record);
}

void ProfessionDB::insert(const ProfessionInfo& record) {
    // Finds the first record not before the new key. With (201, 0), (204, 0) and (201, 1) stored,
    // (202, 0) ends at low = 1.
    int32_t low = 0, high = count_;
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        if (before(records_[middle], record.id, record.subid))
            low = middle + 1;
        else
            high = middle;
    }
    // Tested ahead of the capacity check, so a known pair can still be replaced when the table is
    // full.
    if (low < count_ && records_[low].id == record.id && records_[low].subid == record.subid) {
        records_[low] = record;
        return;
    }
    // A new pair beyond kMaxRecords is dropped without a log line.
    if (count_ >= kMaxRecords) return;
    // Shifts from the end down, so no record is overwritten before it has been copied.
    for (int32_t i = count_; i > low; --i) records_[i] = records_[i - 1];
    records_[low] = record;
    ++count_;
}

const ProfessionInfo* ProfessionDB::GetProfessionInfo(int32_t id, int32_t subid) const {
    int32_t low = 0, high = count_;
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        if (before(records_[middle], id, subid))
            low = middle + 1;
        else
            high = middle;
    }
    // low equals count_ when every key is smaller, so the range test must precede the array
    // access. The returned pointer refers into the table itself.
    if (low < count_ && records_[low].id == id && records_[low].subid == subid) return &records_[low];
    logError("[ProfessionDB::GetProfessionInfo] \xD7\xA8\xD2\xB5\xBC\xBC\xC4\xDC\xCB\xF7\xD2\xFD\xB2\xBB\xB4\xE6\xD4"
             "\xDA\r\n");
    return nullptr;
}

int32_t ProfessionDB::getToolModel(uint16_t type) const {
    // A miss has already been logged as an error by GetProfessionInfo(); the line below adds the
    // type.
    if (const ProfessionInfo* info = GetProfessionInfo(type, 0)) return info->toolmodel;
    logInfo("[ProfessionDB::getToolModel] \xD5\xD2\xB2\xBB\xB5\xBD\xD7\xA8\xD2\xB5\xBC\xBC\xC4\xDC%d\xB5\xC4\xBC\xBC"
            "\xC4\xDC\xD0\xC5\xCF\xA2,\xC7\xEB\xD7\xA2\xD2\xE2\xBC\xBC\xC4\xDC\xB1\xE0\xBA\xC5\xCA\xC7\xB7\xF1\xBA\xCF"
            "\xB7\xA8\xBB\xF2\xD5\xDF\xB2\xE9\xBF\xB4\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFEprofession.xml\r\n",
            int32_t(type));
    return kDefaultToolModel;
}

int32_t ProfessionDB::getAction(uint16_t type) {
    // Type 4 is not among the valid types, so it has to be answered before that check.
    if (type == 4) return kActionMake;
    if (!isValidProfessionType(type)) {
        logError("[ProfessionDB::getAction] \xD5\xD2\xB2\xBB\xB5\xBD\xD7\xA8\xD2\xB5\xBC\xBC\xC4\xDC%d\r\n", int32_t(type));
        return kActionGatherDefault;
    }
    switch (type) {
        case 101: return 22;
        case 102: return 23;
        case 104: return 27;
        case 106: return 24;
        case 107: return 25;
        default: return kActionMake;  // the making types in use
    }
}
