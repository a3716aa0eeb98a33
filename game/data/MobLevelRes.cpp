/*
 * Keeps the static game tables in memory and answers lookups from them: monsters with their book
 * numbers, pet pairs, levels, the log book and experience. A lookup that finds its container empty
 * runs the loader first, so a file that gave no rows is tried again at the next lookup; only the
 * experience table goes by a flag and is read once on demand. The loaders walk the children of the
 * root element and build one record for each. Levels take a path of their own, where a bad file
 * raises an exception that the loader catches.
 */
#include "game/data/MobLevelRes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <tinyxml.h>

#include "game/data/TableXml.h"
#include "game/data/XmlValues.h"
#include "kernel/util/Random.h"
#include "kernel/runtime/Log.h"

using game::intAttrOr;
using game::readIntAttr;
using game::readTextAttr;
using vexel::kernel::logError;
using vexel::kernel::logInfo;

// Constructing these reads no file; the first lookup on each table does.
CMobDB g_MobDB;
CLevelRes g_LevelRes;
ExpTable g_ExpTable;

namespace {

// Reads a table file of the configuration folder; the root element "root",
// or null with one of the two Info lines of the caller.
const TiXmlElement* openTable(const char* name, TiXmlDocument& document, const char* caller, const char* noRoot) {
    // The element returned belongs to the caller's document, so that document must outlive every
    // use of it.
    const std::string path = game::configFile(name);
    std::string bytes;
    if (!game::readTableFile(path.c_str(), bytes)) {
        logInfo("[%s]Create failed, open %s failed\n", caller, path.c_str());
        return nullptr;
    }
    if (!game::parseTableXml(bytes, document)) return nullptr;
    return game::tableRoot(document, "root", caller, noRoot, path);
}

// Adds the attribute's text from each child of that name to the list in file order, skipping
// children without it. Nothing is cleared first, so a list filled before keeps its old entries.
void children(const TiXmlElement* parent, const char* name, const char* attribute, std::vector<std::string>& out) {
    for (const TiXmlElement* e = parent->FirstChildElement(name); e != nullptr; e = e->NextSiblingElement(name))
        if (const char* text = e->Attribute(attribute)) out.emplace_back(text);
}

// Every field but the id, which the caller handles.
void readLevel(const TiXmlElement* e, LevelInfo& level) {
    readIntAttr(e, "base", level.base);
    readTextAttr(e, "name", level.name);
    readTextAttr(e, "tree", level.tree);
    readTextAttr(e, "lvl", level.lvl);
    readTextAttr(e, "minimap", level.minimap);
    // A field with a single number, such as "12", sets battleX alone and leaves battleY as it was.
    if (const char* field = e->Attribute("battlefield")) std::sscanf(field, "%d,%d", &level.battleX, &level.battleY);
    children(e, "battlemap", "name", level.battleMaps);
    children(e, "battleBGM", "name", level.battleMusic);
    const int32_t freePk = intAttrOr(e, "freePk", 2);
    // Values outside the four modes fall back to 2: 0 or 7 becomes 2, while 4 stays 4.
    level.freePk = freePk == 1 || freePk == 3 || freePk == 4 ? freePk : 2;
    children(e, "loading", "stylename", level.loadingStyles);
}

}  // namespace

// ---- monsters ----

void CMobDB::swap(CMobDB& other) noexcept {
    // byId_ points into the nodes of mobs_, so these two must change hands together. Swapping the
    // map moves no node, which keeps the pointers good.
    std::swap(mobs_, other.mobs_);
    std::swap(byId_, other.byId_);
    std::swap(default_, other.default_);
    std::swap(petPairs_, other.petPairs_);
    std::swap(books_, other.books_);
}

void CMobDB::loadMobInfo() {
    TiXmlDocument document;
    const TiXmlElement* root = openTable("mob.xml", document, "CMobDB::loadMobInfo", "no root item. ");
    if (root == nullptr) return;
    default_ = MobInfo{};
    for (const TiXmlElement* e = root->FirstChildElement("mobbase"); e != nullptr; e = e->NextSiblingElement("mobbase")) {
        MobInfo mob;
        // A monster from the file starts with no book number and resRank 1, while the default
        // record for unknown ids has zero in both fields.
        mob.base.bookId = 0xffff;
        mob.resRank = 1;
        int32_t id = 0;
        game::xmlInt(e, "id", id);
        mob.base.ID = static_cast<uint16_t>(id);
        readIntAttr(e, "lookat", mob.base.lookId);
        if (const char* name = e->Attribute("name")) {
            // At most 20 bytes are copied into the 21-byte field. The record starts zeroed, so the
            // last byte stays the terminator: a 25-byte name loses its last 5 bytes.
            const size_t length = std::min(std::strlen(name), sizeof(mob.base.Name) - 1);
            std::memcpy(mob.base.Name, name, length);
        }
        readIntAttr(e, "type", mob.base.Type);
        readIntAttr(e, "race", mob.base.Race);
        readIntAttr(e, "learnskill", mob.base.learnSkill);
        readIntAttr(e, "rare", mob.base.rare);
        // Stays -1 when the element has no bookid, which keeps the monster out of books_ below.
        // When two monsters of type 1 name the same book number, the later one in the file takes
        // it.
        int32_t book = -1;
        if (game::xmlInt(e, "bookid", book)) mob.base.bookId = static_cast<uint16_t>(book);
        readIntAttr(e, "needlevel", mob.base.needLevel);
        readIntAttr(e, "icon", mob.icon);
        readIntAttr(e, "strrank", mob.strRank);
        readIntAttr(e, "vitrank", mob.vitRank);
        readIntAttr(e, "agirank", mob.agiRank);
        readIntAttr(e, "intrank", mob.intRank);
        readIntAttr(e, "Resrank", mob.resRank);
        readTextAttr(e, "desc", mob.desc);
        // Only monsters of type 1 are in the book.
        if (book >= 0 && mob.base.Type == 1) books_[static_cast<uint16_t>(book)] = static_cast<uint16_t>(id);
        // Assigning into an existing entry keeps its address.
        mobs_[static_cast<uint32_t>(id)] = std::move(mob);
    }
    // Enters every record of mobs_, not just those read now, since records from an earlier load
    // stay in the map. settle comes after the last id is entered.
    for (const auto& [id, mob] : mobs_) *byId_.obtain(id).first = &mob;
    byId_.settle();
}

void CMobDB::loadPetCompoundInfo() {
    TiXmlDocument document;
    const TiXmlElement* root =
        openTable("petCompound.xml", document, "CMobDB::loadPetCompoundInfo", "no root item. ");
    if (root == nullptr) return;
    for (const TiXmlElement* e = root->FirstChildElement("entry"); e != nullptr; e = e->NextSiblingElement("entry")) {
        const auto a = static_cast<uint32_t>(intAttrOr(e, "pet1", 0));
        const auto b = static_cast<uint32_t>(intAttrOr(e, "pet2", 0));
        // The smaller id goes into the upper 32 bits, so the pairs (7, 3) and (3, 7) share the key
        // 3 << 32 | 7 and count as one entry. The stored value keeps the order of the file.
        petPairs_[(uint64_t{std::min(a, b)} << 32) | std::max(a, b)] = {a, b};
    }
}

const MobInfo& CMobDB::getMobInfo(uint32_t id) {
    if (mobs_.empty()) loadMobInfo();
    const MobInfo* mob = byId_.find(id);
    return mob != nullptr ? *mob : default_;
}

const MobInfo* CMobDB::getMobInfoByBook(uint16_t book) {
    // One load fills both mobs_ and books_, so a getMobInfo call before this one normally spares a
    // second read.
    if (books_.empty()) loadMobInfo();
    auto it = books_.find(book);
    if (it == books_.end()) return nullptr;
    return byId_.find(it->second);
}

size_t CMobDB::getBookCount() {
    if (books_.empty()) loadMobInfo();
    return books_.size();
}

bool CMobDB::getPetCompound(uint32_t first, uint32_t second) {
    if (petPairs_.empty()) loadPetCompoundInfo();
    // The key must be built just as in loadPetCompoundInfo, or a listed pair would be missed.
    return petPairs_.count((uint64_t{std::min(first, second)} << 32) | std::max(first, second)) != 0;
}

// ---- levels and the log book ----

void CLevelRes::parseLevels(const std::string& bytes) {
    TiXmlDocument document;
    const TiXmlElement* root = nullptr;
    if (game::parseTableXml(bytes, document)) root = document.FirstChildElement("root");
    // logFatal leaves by an exception that loadLevels catches; the loop below relies on this, as
    // it uses root without another test.
    if (root == nullptr)
        vexel::kernel::logFatal("[CLevelRes::GetLevel]Load level.xml failed: %s\r\n",
                                game::tableProblem(game::configFile("level.xml"), document).c_str());
    for (const TiXmlElement* e = root->FirstChildElement("level"); e != nullptr; e = e->NextSiblingElement("level")) {
        LevelInfo level;
        if (!game::xmlInt(e, "id", level.id)) continue;  // a level nobody can ask for
        readLevel(e, level);
        // Each row is built in a fresh record, so a repeated id replaces the earlier row whole
        // instead of adding to its lists.
        levels_[level.id] = std::move(level);
    }
    if (const TiXmlElement* e = root->FirstChildElement("default")) {
        // A fresh default each time, so that a file read again (it had no
        // levels) does not append its lists twice.
        default_ = LevelInfo{};
        readIntAttr(e, "id", default_.id);
        readLevel(e, default_);
    }
    // Also covers a file without a default element: after a successful parse the default level has
    // at least one loading style, which getLoadingStyle falls back on.
    if (default_.loadingStyles.empty()) {
        default_.loadingStyles.emplace_back("loading1");
        default_.loadingStyles.emplace_back("loading2");
    }
}

void CLevelRes::loadLevels() {
    std::string bytes;  // an unreadable file has no root either
    game::readTableFile(game::configFile("level.xml").c_str(), bytes);
    // The table is downloaded data: its Fatal line must not end the client.
    try {
        parseLevels(bytes);
    } catch (...) {
        // Drops rows read before the exception, so no half-read table stays, and the empty map
        // makes the next findLevel try the file again.
        levels_.clear();
    }
}

void CLevelRes::loadLogBook() {
    TiXmlDocument document;
    const TiXmlElement* root = openTable("logBook.xml", document, "CLevelRes::loadLogBook", "no root item. ");
    if (root == nullptr) return;
    // One working record for the whole file: a text or map id an element
    // lacks keeps the value of the element before.
    LogBookInfo work;
    for (const TiXmlElement* e = root->FirstChildElement("log"); e != nullptr; e = e->NextSiblingElement("log")) {
        const int32_t id = intAttrOr(e, "id", 0);
        // The quest ids and the condition do not carry over from the element before: a missing one
        // becomes 0. A condition outside 1 to 3, such as 5, also becomes 0.
        work.questId1 = static_cast<uint16_t>(intAttrOr(e, "questID1", 0));
        work.questId2 = static_cast<uint16_t>(intAttrOr(e, "questID2", 0));
        const int32_t condition = intAttrOr(e, "condition1", 0);
        work.condition1 = condition >= 1 && condition <= 3 ? static_cast<uint8_t>(condition) : 0;
        readIntAttr(e, "nmapid", work.mapId);
        readTextAttr(e, "placename", work.placeName);
        readTextAttr(e, "godSaid", work.godSaid);
        readTextAttr(e, "geography", work.geography);
        readTextAttr(e, "climate", work.climate);
        readTextAttr(e, "species", work.species);
        readTextAttr(e, "boss", work.boss);
        readTextAttr(e, "image", work.image);
        // Reset for each entry, so one without image_rect gets an empty rectangle and not its
        // predecessor's.
        work.imageX = work.imageY = work.imageWidth = work.imageHeight = 0;
        if (const char* rect = e->Attribute("image_rect"))
            std::sscanf(rect, "%d,%d,%d,%d", &work.imageX, &work.imageY, &work.imageWidth, &work.imageHeight);
        // work.fresh is never set, so entries start unmarked, and loading again would clear the
        // marks of the entries it reads.
        logBook_[id] = work;
    }
}

LevelInfo& CLevelRes::GetLevel(int32_t id) {
    if (LevelInfo* level = findLevel(id)) return *level;
    logError("[CLevelRes::GetLevel]Can't find level %d \r\n", id);
    // The one default record is handed out, changeable, for every unknown id; a write through this
    // reference shows up in all of them.
    return default_;
}

LevelInfo* CLevelRes::findLevel(int32_t id) {
    if (levels_.empty()) loadLevels();
    auto it = levels_.find(id);
    return it != levels_.end() ? &it->second : nullptr;
}

// Rows are stored under their own id, so the answer is serverMap itself or -1. It goes through
// findLevel, so an unknown map writes no Error line here.
int32_t CLevelRes::getClientMap(int32_t serverMap) {
    const LevelInfo* level = findLevel(serverMap);
    return level != nullptr ? level->id : -1;
}

const char* CLevelRes::getMapName(int32_t id) {
    LevelInfo& level = GetLevel(id);
    // The default record is renamed at each unknown id: asking for 7 and then 9 makes it "Map:7",
    // then "Map:9". The text returned for an unknown id therefore holds only until the next such
    // call. A nameless level of the table keeps its made-up name.
    if (&level == &default_ || level.name.empty()) {
        char name[32];
        std::snprintf(name, sizeof(name), "Map:%d", id);
        level.name = name;
    }
    return level.name.c_str();
}

const char* CLevelRes::getLoadingStyle(int32_t id) {
    const LevelInfo& level = GetLevel(id);
    const std::vector<std::string>& styles = level.loadingStyles.empty() ? default_.loadingStyles : level.loadingStyles;
    if (styles.empty()) return nullptr;
    // The remainder turns the draw into an index: with 3 styles, a draw of 10 picks index 1.
    return styles[vexel::kernel::randomInt(0x10000) % styles.size()].c_str();
}

bool CLevelRes::markBookEvent(uint16_t task, int32_t event) {
    if (logBook_.empty()) loadLogBook();
    for (auto& [id, entry] : logBook_) {
        // The map is walked by rising id and the first match ends the search, even if it is marked
        // already, so one call marks at most one entry.
        if ((entry.questId1 == task && entry.condition1 == event) || (event == 3 && entry.questId2 == task)) {
            entry.fresh = true;
            return true;
        }
    }
    return false;
}

void CLevelRes::clearBookNew(int32_t id) {
    // No load is needed here: an empty log book has no marks to clear.
    auto it = logBook_.find(id);
    if (it != logBook_.end()) it->second.fresh = false;
}

const LogBookInfo* CLevelRes::getBookPoint(int32_t id) {
    if (logBook_.empty()) loadLogBook();
    auto it = logBook_.find(id);
    if (it != logBook_.end()) return &it->second;
    logError("[CLevelRes::getBookPoint]Can't find book log %d \r\n", id);
    return nullptr;
}

// ---- experience ----

void ExpTable::load() {
    // Set before the file is opened, so a failed read is not repeated at each lookup; the records
    // then stay zero.
    loaded_ = true;
    TiXmlDocument document;
    const TiXmlElement* root = openTable("exp.xml", document, "ExpTable::load", "no root item. ");
    if (root == nullptr) return;
    // A value an element lacks keeps the element before's.
    ExpInfo work;
    for (const TiXmlElement* e = root->FirstChildElement("expinfo"); e != nullptr; e = e->NextSiblingElement("expinfo")) {
        game::xmlInt(e, "level", work.level);
        game::xmlInt(e, "exp", work.exp);
        game::xmlInt(e, "petnum", work.petNum);
        // Levels outside 0 to 256 are not stored, though their values still carry over to the next
        // element. A level the file leaves out keeps an all-zero record.
        if (work.level >= 0 && work.level <= kMaxLevel) records_[work.level] = work;
    }
}

const ExpInfo& ExpTable::getExpInfo(int32_t level) {
    if (!loaded_) load();
    return records_[std::clamp(level, 0, kMaxLevel)];
}
