#pragma once
// Read-only tables of the game's static data, each read from its file of the
// configuration folder by the first lookup that finds it empty:
//
// - CMobDB: monsters ("mob.xml") with their monster-book index, and the pet
//   pairs that may be compounded ("petCompound.xml");
// - CLevelRes: the world's levels ("level.xml") with a default level, and
//   the log book ("logBook.xml");
// - ExpTable: experience and pet allowance per level ("exp.xml").
//
// Lookups never fail loudly: an unknown monster or level gives the table's
// default record. Records live in node-based maps, so a pointer a lookup
// hands out stays valid for the life of the table. Main thread only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game/data/PackedField.h"
#include "kernel/util/IdHash.h"

namespace tarrow {

// The packed 83-byte monster record.
struct MobBaseInfo {
    PackedField<uint16_t> ID;
    PackedField<uint32_t> lookId;
    char Name[21];  // at most 20 bytes of text, zero-terminated
    uint8_t Type;
    uint8_t Race;
    PackedField<uint32_t> Job;
    uint8_t AtkType;
    uint8_t DefType;
    PackedField<uint16_t> StrBase, VitBase, AgiBase, StaBase, IntBase;
    PackedField<uint16_t> StrRateMob, VitRateMob, AgiRateMob, StaRateMob, IntRateMob;
    PackedField<uint16_t> _wStrRatePetMin, _wVitRatePetMin, _wAgiRatePetMin, _wStaRatePetMin, _wIntRatePetMin;
    PackedField<uint16_t> _wStrRatePetMax, _wVitRatePetMax, _wAgiRatePetMax, _wStaRatePetMax, _wIntRatePetMax;
    uint8_t learnSkill;
    PackedField<uint16_t> rare;
    PackedField<uint16_t> bookId;  // 0xffff: none
    PackedField<uint16_t> needLevel;  // the player level a pet of this kind needs to fight
    uint8_t _cTitle;
};
static_assert(sizeof(MobBaseInfo) == 83);
static_assert(offsetof(MobBaseInfo, lookId) == 2 && offsetof(MobBaseInfo, Name) == 6 &&
              offsetof(MobBaseInfo, Type) == 27 && offsetof(MobBaseInfo, Race) == 28 &&
              offsetof(MobBaseInfo, Job) == 29 && offsetof(MobBaseInfo, AtkType) == 33 &&
              offsetof(MobBaseInfo, StrBase) == 35 && offsetof(MobBaseInfo, StrRateMob) == 45 &&
              offsetof(MobBaseInfo, _wStrRatePetMin) == 55 && offsetof(MobBaseInfo, _wStrRatePetMax) == 65 &&
              offsetof(MobBaseInfo, learnSkill) == 75 && offsetof(MobBaseInfo, rare) == 76 &&
              offsetof(MobBaseInfo, bookId) == 78 && offsetof(MobBaseInfo, needLevel) == 80 &&
              offsetof(MobBaseInfo, _cTitle) == 82);

}  // namespace tarrow

struct MobInfo {
    tarrow::MobBaseInfo base{};
    uint16_t icon = 0;
    uint8_t strRank = 0;
    uint8_t vitRank = 0;
    uint8_t agiRank = 0;
    uint8_t intRank = 0;
    uint8_t resRank = 0;
    std::string desc;
};

class CMobDB {
public:
    CMobDB() = default;
    // The id lookup points into the records: a copy would look its monsters
    // up in the original's. A move takes the records along (their addresses
    // stay) and leaves the source empty, so tables are saved and put back by
    // moving or swapping.
    CMobDB(const CMobDB&) = delete;
    CMobDB& operator=(const CMobDB&) = delete;
    CMobDB(CMobDB&& other) noexcept { swap(other); }
    CMobDB& operator=(CMobDB&& other) noexcept {
        CMobDB taken(std::move(other));
        swap(taken);
        return *this;
    }
    void swap(CMobDB& other) noexcept;

    // The monster, or the default (all zero) record.
    const MobInfo& getMobInfo(uint32_t id);
    // The monster of a monster-book number, or null.
    const MobInfo* getMobInfoByBook(uint16_t book);
    size_t getBookCount();
    // True when the pair (in either order) is listed as compoundable.
    bool getPetCompound(uint32_t first, uint32_t second);

    // Read the files (the tables keep what they hold when a file is bad).
    void loadMobInfo();
    void loadPetCompoundInfo();

    // Keyed per process (IdHash): ids a file chose cannot share a bucket.
    using MobMap = std::unordered_map<uint32_t, MobInfo, vexel::kernel::IdHash>;
    const MobMap& mobs() const { return mobs_; }
    // Whether lookups go by the ids' offset (the file's ids lie close).
    bool byOffset() const { return byId_.byOffset(); }

private:
    MobMap mobs_;
    // The records of mobs_ by id, for lookups: settled after each load.
    vexel::kernel::IdLookup<const MobInfo*> byId_;
    MobInfo default_;
    std::map<uint64_t, std::pair<uint32_t, uint32_t>> petPairs_;
    std::unordered_map<uint16_t, uint16_t, vexel::kernel::IdHash> books_;
};

struct LevelInfo {
    int32_t id = 0;
    std::string name;
    std::string tree;  // the level's scene file
    std::string lvl;   // its grid file
    std::string minimap;
    int32_t battleX = 0;
    int32_t battleY = 0;
    std::vector<std::string> battleMaps;
    std::vector<std::string> battleMusic;
    int32_t freePk = 2;  // 1, 2, 3 or 4
    std::vector<std::string> loadingStyles;
    int32_t base = 0;  // the base level's id
};

struct LogBookInfo {
    uint16_t questId1 = 0;
    uint8_t condition1 = 0;  // 1 to 3, else 0
    uint8_t spare = 0;
    uint16_t questId2 = 0;
    std::string placeName, godSaid, geography, climate, species, boss, image;
    int32_t imageX = 0, imageY = 0, imageWidth = 0, imageHeight = 0;
    uint16_t mapId = 0;
    // Set when a quest event revealed more of the place; cleared when the
    // player looks at the entry. Kept for the life of the table.
    bool fresh = false;
};

class CLevelRes {
public:
    // The level, or (with an Error line) the default level.
    LevelInfo& GetLevel(int32_t id);
    // The level of a map id, null when the table has no such row.
    LevelInfo* findLevel(int32_t id);
    // The client's map id of a map id the server names: the id of its
    // level row, -1 when the table has no such row.
    int32_t getClientMap(int32_t serverMap);
    // The level's name; a level without one, or an unknown id (whose record
    // is the default level), first gets "Map:<id>" as its name.
    const char* getMapName(int32_t id);
    // A random one of the level's loading styles, or of the default level's
    // when the level has none; null when both lists are empty.
    const char* getLoadingStyle(int32_t id);
    // The log-book entry, or null (with an Error line).
    const LogBookInfo* getBookPoint(int32_t id);
    // Marks the first entry (by id) whose (questID1, condition1) is (task,
    // event), or whose questID2 is the task with event 3, as new; false
    // when none is. Clearing an entry's mark.
    bool markBookEvent(uint16_t task, int32_t event);
    void clearBookNew(int32_t id);

    // Reads "level.xml". A file without its root element is a Fatal line,
    // caught here: the table stays empty and the client goes on.
    void loadLevels();
    void loadLogBook();

    const std::map<int32_t, LevelInfo>& levels() const { return levels_; }
    const LevelInfo& defaultLevel() const { return default_; }

private:
    void parseLevels(const std::string& bytes);

    std::map<int32_t, LevelInfo> levels_;
    std::map<int32_t, LogBookInfo> logBook_;
    LevelInfo default_;
};

struct ExpInfo {
    int32_t level = 0;
    int32_t exp = 0;
    int32_t petNum = 0;
};

class ExpTable {
public:
    static constexpr int32_t kMaxLevel = 256;

    // The record of the level; levels above 256 read level 256's record and
    // negative ones level 0's. Reads "exp.xml" at the first call.
    const ExpInfo& getExpInfo(int32_t level);
    void load();

private:
    ExpInfo records_[kMaxLevel + 1]{};
    bool loaded_ = false;
};

extern CMobDB g_MobDB;
extern CLevelRes g_LevelRes;
extern ExpTable g_ExpTable;
