// The item database and the monster, level, log-book, experience and
// mission-text tables from outside: the first byte picks the file, the rest
// is its bytes (split into further files of the folder by "#file" lines,
// see FuzzFiles.h). Each table is built fresh and asked for what callers
// ask; whatever the file holds, loading stops cleanly and lookups answer.
#include "tests/fuzz/FuzzFiles.h"
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/data/NoPlayerFacts.h"

#include <cstddef>
#include <cstdint>

#include "engine/scene/config/Config.h"
#include "game/data/ItemDB.h"
#include "game/data/MissionText.h"
#include "game/data/MobLevelRes.h"

namespace {

constexpr const char* kFiles[] = {"item.bin", "item.xml",   "mob.xml",   "petCompound.xml", "level.xml",
                                  "logBook.xml", "exp.xml", "missionstr.xml", "ItemSet.xml", "title.xml"};

void askItems(ItemDBClient& db) {
    for (const auto& [id, item] : db.items()) {
        (void)item.sName.size();
        (void)db.getItemSetById(item._wSetID);
    }
    for (uint32_t id : {0u, 1u, 0xffffffffu}) (void)db.getItemInfo(id)->nID;
    for (uint32_t gem = 0; gem < 300; gem += 17) (void)db.getItemInfoByGemId(gem)->nID;
    for (uint32_t id = 0; id < 8; ++id) {
        (void)db.getItemColor(id);
        (void)db.getTitleName(id);
    }
}

using fuzzing::kNoPlayer;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size == 0) return 0;
    static const bool configured = [] {
        vexel::engine::Config::getInstance().configFolder = "/fuzzitems/";
        return true;
    }();
    (void)configured;
    const char* name = kFiles[data[0] % (sizeof(kFiles) / sizeof(kFiles[0]))];
    fuzzing::writeFuzzFolder("/fuzzitems", name, data + 1, size - 1);
    ItemDBClient db;
    askItems(db);
    CMobDB mobs;
    for (uint32_t id : {0u, 1u, 6u, 0xffffu}) (void)mobs.getMobInfo(id).base.Name[0];
    for (uint16_t book = 0; book < 4; ++book) (void)mobs.getMobInfoByBook(book);
    (void)mobs.getBookCount();
    (void)mobs.getPetCompound(5, 3);
    CLevelRes levels;
    for (int32_t id : {-1, 0, 1, 2}) {
        (void)levels.getMapName(id);
        (void)levels.getLoadingStyle(id);
        (void)levels.getBookPoint(id);
    }
    ExpTable exp;
    for (int32_t level : {-1, 0, 1, 255, 256, 257}) (void)exp.getExpInfo(level).exp;
    CStringTransform transform;
    for (int32_t id : {0, 1, 2}) (void)transform.getMissionString(id)[0];
    (void)transform.TransformStr("|p1||a1||n1||s1|x|", kNoPlayer);
    return 0;
}
