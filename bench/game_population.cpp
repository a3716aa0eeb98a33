// The world's population: 300 other players and 300 NPCs of the sample
// looks (the generated box creatures of data/sample/site/char) in view on a
// 256 x 256 level, brought in by their appear records (275 and 239) queued
// on a loopback game connection and drained by the network client's poll
// through the world's consumers. The own player's display switch on the
// equipment page shows every name plate.
//
// The frame: one CGame::Update (players, NPCs, fades, the marker) and one
// CGame::updateHeadPositions (the name plates follow the heads) per frame
// (ours), against the same 600 characters updated and their plates placed
// in a plain loop over a vector (peer).
//
// The records: the 600 appear records again, for characters already in
// view, drained by one poll (ours), against copying each record as the
// receive path does and reading the same fixed fields into plain structs
// (peer), and against that walk plus the script hooks every appear calls,
// Player.onReputationChanged and Char.initialize for a player and
// Task.onNPCShowTag (its quest mark) for an NPC, called straight through
// the Lua API with the same characters, each pushed as the game pushes it
// (its one script object) inside the guarded call every call from native
// code makes (hooks): what no appear can do without; and the same hooks
// with a new script object made at every push, as a plain binding makes
// them (hooks with new objects). Those two hand each record its character
// by the record's place; an appear must find its character by the
// record's id, which the third does in a hash table of the characters in
// view before it calls the hooks (hooks found by id).
// Between batches the
// sample's reputation log (its script keeps every change it is told) is
// emptied, so each batch calls the same scripts on the same heap rather
// than on one grown by every batch before. Info lines are dropped by the
// appenders' masks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/harness/GameBench.h"
#include "engine/animation/Ncharsimple.h"
#include "engine/animation/Nluamodel.h"
#include "engine/nodes/text/TextNodeClasses.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/files/SceneClasses.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/CharScript.h"
#include "game/characters/ClientCharBase.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/world/Game.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/runtime/Logger.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/MsgQueue.h"
#include "netio/NetioClasses.h"
#include "platform/DebugOutput.h"
#include "vfs/KernelFiles.h"
#include "vfs/LuaUtil.h"
#include "vfs/ResLoader.h"
#include "kernel/luahost/LuaManager.h"

namespace {

using namespace vexel;

constexpr int32_t kPlayers = 300;
constexpr int32_t kNpcs = 300;
constexpr int32_t kCells = 256;
constexpr float kFrame = 1.0f / 60.0f;
constexpr int32_t kLooks[] = {1, 2, 3, 4};
constexpr int32_t kNpcKinds = 4;
constexpr int32_t kFirstNpcDbid = 5000;
constexpr uint16_t kMsgPlayerAppear = 275;
constexpr uint16_t kMsgNpcAppear = 239;
constexpr uint32_t kPlayerRecord = 219;
constexpr uint32_t kNpcRecord = 48;

void put16(std::vector<uint8_t>& r, size_t at, uint32_t v) {
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& r, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}
void putText(std::vector<uint8_t>& r, size_t at, const std::string& text) {
    std::memcpy(r.data() + at, text.data(), text.size());
}

// A standing player of a sample look on its cell, named, in a guild.
std::vector<uint8_t> playerRecord(int32_t i) {
    std::vector<uint8_t> r(kPlayerRecord, 0);
    put16(r, 0, kMsgPlayerAppear);
    put32(r, 3, 1000u + uint32_t(i));  // object id key; index 0
    put32(r, 11, 70000u + uint32_t(i));
    putText(r, 15, "Walker" + std::to_string(i));
    putText(r, 57, "Owls");
    r[99] = static_cast<uint8_t>(kLooks[i % 4]);
    r[107] = 2;                                  // job
    put16(r, 108, uint32_t(10 + i % 20));        // level
    const int32_t column = 8 + (i * 7) % (kCells - 16), row = 8 + (i * 13) % (kCells - 16);
    put32(r, 116, uint32_t(column));
    put32(r, 120, uint32_t(row));
    put32(r, 124, uint32_t(column));
    put32(r, 128, uint32_t(row));
    r[140] = 2;           // walking
    put16(r, 141, 768);   // 3 units a second
    r[177] = uint8_t(i % 8);
    return r;
}

std::vector<uint8_t> npcRecord(int32_t i) {
    std::vector<uint8_t> r(kNpcRecord, 0);
    put16(r, 0, kMsgNpcAppear);
    put32(r, 2, 9000u + uint32_t(i));
    put32(r, 10, uint32_t(kFirstNpcDbid + i % kNpcKinds));
    const int32_t column = 4 + (i * 11) % (kCells - 8), row = 4 + (i * 5) % (kCells - 8);
    put32(r, 14, uint32_t(column));
    put32(r, 22, uint32_t(row));
    put32(r, 28, uint32_t(column));
    put32(r, 36, uint32_t(row));
    put32(r, 40, 400);  // milliseconds per cell
    return r;
}

void quietInfo() {
    using namespace vexel::kernel;
    LOGGER& log = l3Kernel_GetLogger();
    log.setAppenderMask(&GetConsoleAppender(), LOG_ALL & ~LOG_INFO);
    log.setAppenderMask(&GetOutputDebugAppender(), LOG_ALL & ~LOG_INFO);
    log.setAppenderMask(&GetMDebugAppender(), LOG_ALL & ~LOG_INFO);
    log.setAppenderMask(&GetFileAppender(), LOG_ALL & ~LOG_INFO);
}

struct Population {
    Population() {
        kernel::l3Kernel_Initialize();
        platform::setDebugOutputHook([](const char*, void*) {}, nullptr);
        quietInfo();
        kernel::l3ObjectFactory::install(kernel::l3Kernel_GetServer()->getFactory());
        engine::registerSceneClasses();
        engine::fillCharacterEngineClasses();
        engine::fillCharacterNodeEngineClasses();
        engine::fillTextNodeEngineClasses();
        engine::registerEngineClasses();
        netio::registerNetioClasses();
        kernel::l3Kernel_SetAsyncLoading(false);
        kernel::l3Kernel_CreateDirectory("/data");
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        if (!kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, site.string().c_str())) return;
        // The game's script vocabulary, registered as the client registers
        // it, then the client's start script from its script folder (an
        // alias of the site's, as the client mounts it), which loads the
        // game scripts the characters call.
        kernel::l3Kernel_CreateDirectory("/script");
        if (!kernel::l3Kernel_Mount("/script", kernel::kMountAlias, "/data/script")) return;
        game::registerGameLua();
        if (!kernel::LuaUtil::DoFile("/script/client/entry.lua")) return;

        world = theView().GetGame();
        world->CreateSceneRoots();
        screenState() = kScreenWorld;
        // The plates of the user, the other players and the NPCs shown.
        CDlgEquip::GetInstance()->getPlayerData()->switchWord1 = 0x8u | 0x20u | 0x40u;
        // 0.5-unit cells over 128 x 128 units, open ground.
        if (!world->m_Level.setBounds(0.0f, 0.0f, 128.0f, 128.0f) || world->m_Level.getGridWidth() != kCells) return;
        for (int32_t y = 0; y < kCells; ++y)
            for (int32_t x = 0; x < kCells; ++x) world->m_Level.setCell(x, y, 3);
        for (int32_t k = 0; k < kNpcKinds; ++k) {
            NPCInfo* row = world->GetNPCInfo(kFirstNpcDbid + k);
            row->nType = 1;
            row->nID = kFirstNpcDbid + k;
            std::snprintf(row->szName, sizeof row->szName, "Keeper%d", k);
            row->nBodyID = kLooks[k];
            row->nDirection = 2;
            row->nLevel = 10;
        }
        hud = utils::AutoRef<engine::Group>(kernel::l3Kernel_CreateObject("Group", nullptr));
        if (!hud) return;
        matrix = game_bench::plateMatrix();
        CClientCharBase::setPlateScreen(hud.get(), &matrix, 1024, 768);
        for (int32_t i = 0; i < kPlayers; ++i) records.push_back(playerRecord(i));
        for (int32_t i = 0; i < kNpcs; ++i) records.push_back(npcRecord(i));

        ends = game_bench::connectLoopbackGame(client, false);

        // The characters come in and settle: models loaded, fades done.
        deliver();
        if (world->getPlayerCount() != size_t(kPlayers) || world->m_mapNPCs.size() != size_t(kNpcs)) return;
        for (int frame = 0; frame < 60; ++frame) {
            kernel::l3Kernel_UpdateFrame();
            world->Update(0, kFrame);
        }
        for (const auto& [id, player] : world->m_mapPlayers) characters.push_back(player);
        for (const auto& [id, npc] : world->m_mapNPCs) characters.push_back(npc);
        // The characters in record order, for the hooks' floor.
        for (int32_t i = 0; i < kPlayers; ++i)
            byRecord.push_back(world->FindPlayer(kernel::rvMPID(1000u + uint32_t(i), 0)));
        for (int32_t i = 0; i < kNpcs; ++i)
            byRecord.push_back(world->FindNPC(kernel::rvMPID(9000u + uint32_t(i), 0)));
        if (std::count(byRecord.begin(), byRecord.end(), nullptr) != 0) return;
        for (const auto& [id, player] : world->m_mapPlayers) playerIds.emplace(id.value(), player);
        for (const auto& [id, npc] : world->m_mapNPCs) npcIds.emplace(id.value(), npc);
        ok = true;
    }

    // Queues every record and drains them with one poll.
    void deliver() {
        queue();
        client.Poll();
    }
    void queue() {
        netio::NetInfo* connection = client.GetConnection();
        netio::tsMemoryQueueEx::Batch batch(*client.transport()->getMsgQueue());
        for (const auto& r : records) batch.add(r.data(), static_cast<uint32_t>(r.size()), connection->_id, 0);
    }

    CGame* world = nullptr;
    CClientNetIO_M client;
    game_bench::Loopback ends;
    utils::AutoRef<engine::Group> hud;
    math::mat44 matrix;
    std::vector<std::vector<uint8_t>> records;
    std::vector<CClientCharBase*> characters;
    std::vector<CClientCharBase*> byRecord;
    // The characters in view by their ids, for the floor that finds them.
    std::unordered_map<uint64_t, CClientCharBase*> playerIds, npcIds;
    bool ok = false;
};

// Empties the sample script's log of reputation changes (kept for its
// tests), which every player appear adds to.
void forgetReputationChanges() {
    lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
    lua_getglobal(L, "Player");
    if (lua_istable(L, -1)) {
        lua_newtable(L);
        lua_setfield(L, -2, "reputationChanges");
    }
    lua_pop(L, 1);
}

// How a floor hands the scripts a character: as the game does (its one
// kept script object), or as a plain binding does (a new object each push).
enum class Push { Kept, New };

// Calls table.field with the character and `extra` numbers, as a hook is
// called; false when the script failed.
bool callHook(Push push, const char* table, const char* field, CClientCharBase* character,
              std::initializer_list<double> extra) {
    return kernel::guardedLuaCall("hook", false, [&](lua_State* L) {
        lua_getglobal(L, table);
        lua_getfield(L, -1, field);
        lua_remove(L, -2);
        if (push == Push::Kept)
            game::pushScriptCharacter(L, character);
        else
            luabind::detail::push_value(L, character);
        for (double v : extra) lua_pushnumber(L, v);
        return lua_pcall(L, 1 + static_cast<int>(extra.size()), 1, 0) == 0;
    });
}

// Asks Task.onNPCShowTag for an NPC's quest tag, as an NPC appear does
// (the user, none here, then the NPC's database id); false when the script
// failed or answered neither a number nor a boolean.
bool callQuestTag(int32_t dbid) {
    return kernel::guardedLuaCall("quest tag", false, [&](lua_State* L) {
        lua_getglobal(L, "Task");
        lua_getfield(L, -1, "onNPCShowTag");
        lua_remove(L, -2);
        lua_pushnil(L);
        lua_pushnumber(L, dbid);
        return lua_pcall(L, 2, 1, 0) == 0 && (lua_isnumber(L, -1) || lua_isboolean(L, -1));
    });
}

Population& population() {
    static Population* shared = new Population;  // lives until exit, with the kernel
    return *shared;
}

void BM_PopulationFrame_Ours(benchmark::State& state) {
    Population& p = population();
    if (!p.ok) return state.SkipWithError("the population did not come into view");
    for (auto _ : state) {
        p.world->Update(0, kFrame);
        p.world->updateHeadPositions();
    }
    state.SetItemsProcessed(state.iterations() * (kPlayers + kNpcs));
}
BENCHMARK(BM_PopulationFrame_Ours)->Unit(benchmark::kMicrosecond);

void BM_PopulationFrame_Peer(benchmark::State& state) {
    Population& p = population();
    if (!p.ok) return state.SkipWithError("the population did not come into view");
    for (auto _ : state) {
        for (CClientCharBase* c : p.characters) {
            c->update(kFrame, 0.0f, false);
            c->updateScreenPositions();
        }
    }
    state.SetItemsProcessed(state.iterations() * (kPlayers + kNpcs));
}
BENCHMARK(BM_PopulationFrame_Peer)->Unit(benchmark::kMicrosecond);

void BM_AppearRecords_Ours(benchmark::State& state) {
    Population& p = population();
    if (!p.ok) return state.SkipWithError("the population did not come into view");
    for (auto _ : state) {
        state.PauseTiming();
        // The frame loop hands the scripts the NPCs' appear events.
        kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
        forgetReputationChanges();
        p.queue();
        state.ResumeTiming();
        p.client.Poll();
    }
    if (p.world->getPlayerCount() != size_t(kPlayers)) state.SkipWithError("a record made a new player");
    state.SetItemsProcessed(state.iterations() * (kPlayers + kNpcs));
}
BENCHMARK(BM_AppearRecords_Ours)->Unit(benchmark::kMicrosecond);

// The fixed fields the world reads, as plain values.
struct PlayerFields {
    uint32_t key, index;
    int32_t dbid;
    char name[42], guild[42];
    uint8_t model, look[7], job;
    uint16_t level, speed;
    int32_t state, column, row, destColumn, destRow, reputation;
    uint8_t loop, form, moveMode, dir, title, sex, suit, colour;
    uint64_t switches, pk[2];
};
struct NpcFields {
    uint32_t key, index;
    int32_t dbid, column, row, destColumn, destRow, travel, value;
    uint8_t mode, idle;
};

template <class T>
T read(const uint8_t* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

void BM_AppearRecords_Peer(benchmark::State& state) {
    Population& p = population();
    if (!p.ok) return state.SkipWithError("the population did not come into view");
    std::vector<uint8_t> buffer(16384);
    std::vector<PlayerFields> players(kPlayers);
    std::vector<NpcFields> npcs(kNpcs);
    for (auto _ : state) {
        size_t player = 0, npc = 0;
        for (const auto& r : p.records) {
            std::memcpy(buffer.data(), r.data(), r.size());
            const uint8_t* m = buffer.data();
            if (read<uint16_t>(m) == kMsgPlayerAppear) {
                PlayerFields& f = players[player++];
                f.key = read<uint32_t>(m + 3);
                f.index = read<uint32_t>(m + 7);
                f.dbid = read<int32_t>(m + 11);
                std::memcpy(f.name, m + 15, sizeof f.name);
                std::memcpy(f.guild, m + 57, sizeof f.guild);
                f.model = m[99];
                std::memcpy(f.look, m + 100, sizeof f.look);
                f.job = m[107];
                f.level = read<uint16_t>(m + 108);
                f.state = read<int32_t>(m + 110);
                f.loop = m[114];
                f.form = m[115];
                f.column = read<int32_t>(m + 116);
                f.row = read<int32_t>(m + 120);
                f.destColumn = read<int32_t>(m + 124);
                f.destRow = read<int32_t>(m + 128);
                f.moveMode = m[140];
                f.speed = read<uint16_t>(m + 141);
                f.dir = m[177];
                f.suit = m[182];
                f.title = m[183];
                f.sex = m[185];
                f.reputation = read<int32_t>(m + 189);
                f.switches = read<uint64_t>(m + 193);
                f.pk[0] = read<uint64_t>(m + 201);
                f.pk[1] = read<uint64_t>(m + 209);
                f.colour = m[217];
            } else {
                NpcFields& f = npcs[npc++];
                f.key = read<uint32_t>(m + 2);
                f.index = read<uint32_t>(m + 6);
                f.dbid = read<int32_t>(m + 10);
                f.column = read<int32_t>(m + 14);
                f.row = read<int32_t>(m + 22);
                f.mode = m[26];
                f.idle = m[27];
                f.destColumn = read<int32_t>(m + 28);
                f.destRow = read<int32_t>(m + 36);
                f.travel = read<int32_t>(m + 40);
                f.value = read<int32_t>(m + 44);
            }
        }
        benchmark::DoNotOptimize(players.data());
        benchmark::DoNotOptimize(npcs.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kPlayers + kNpcs));
}
BENCHMARK(BM_AppearRecords_Peer)->Unit(benchmark::kMicrosecond);

// The character of a record's id (key, then index) in a table by id; null
// when none is in view.
CClientCharBase* findById(const std::unordered_map<uint64_t, CClientCharBase*>& table, const uint8_t* id) {
    const auto found = table.find(kernel::rvMPID(read<uint32_t>(id), read<uint32_t>(id + 4)).value());
    return found != table.end() ? found->second : nullptr;
}

// How a floor reaches a record's character.
enum class Find { ByPlace, ById };

void appearHooks(benchmark::State& state, Push push, Find find = Find::ByPlace) {
    Population& p = population();
    if (!p.ok) return state.SkipWithError("the population did not come into view");
    std::vector<uint8_t> buffer(16384);
    std::vector<PlayerFields> players(kPlayers);
    std::vector<NpcFields> npcs(kNpcs);
    bool failed = false;
    for (auto _ : state) {
        state.PauseTiming();
        forgetReputationChanges();
        state.ResumeTiming();
        size_t player = 0, npc = 0;
        for (size_t r = 0; r < p.records.size(); ++r) {
            const auto& record = p.records[r];
            std::memcpy(buffer.data(), record.data(), record.size());
            const uint8_t* m = buffer.data();
            const bool isPlayer = read<uint16_t>(m) == kMsgPlayerAppear;
            CClientCharBase* character = find == Find::ByPlace ? p.byRecord[r]
                                         : isPlayer            ? findById(p.playerIds, m + 3)
                                                               : findById(p.npcIds, m + 2);
            failed |= character == nullptr;
            if (isPlayer) {
                PlayerFields& f = players[player++];
                f.key = read<uint32_t>(m + 3);
                f.dbid = read<int32_t>(m + 11);
                std::memcpy(f.name, m + 15, sizeof f.name);
                f.reputation = read<int32_t>(m + 189);
                failed |= !callHook(push, "Player", "onReputationChanged", character,
                                    {double(f.reputation), double(f.reputation)});
                failed |= !callHook(push, "Char", "initialize", character, {});
            } else {
                NpcFields& f = npcs[npc++];
                f.key = read<uint32_t>(m + 2);
                f.dbid = read<int32_t>(m + 10);
                failed |= !callQuestTag(f.dbid);
            }
        }
        benchmark::DoNotOptimize(players.data());
        benchmark::DoNotOptimize(npcs.data());
    }
    if (failed) state.SkipWithError("a hook failed");
    state.SetItemsProcessed(state.iterations() * (kPlayers + kNpcs));
}

void BM_AppearRecords_Hooks(benchmark::State& state) { appearHooks(state, Push::Kept); }
BENCHMARK(BM_AppearRecords_Hooks)->Unit(benchmark::kMicrosecond);

// The plain alternative beside it: the hooks of a binding that makes a new
// script object at every push, as the game did before it kept one per
// character.
void BM_AppearRecords_HooksNewObjects(benchmark::State& state) { appearHooks(state, Push::New); }
BENCHMARK(BM_AppearRecords_HooksNewObjects)->Unit(benchmark::kMicrosecond);

// The hooks with each record's character found by its id, as an appear
// finds it.
void BM_AppearRecords_HooksFoundById(benchmark::State& state) { appearHooks(state, Push::Kept, Find::ById); }
BENCHMARK(BM_AppearRecords_HooksFoundById)->Unit(benchmark::kMicrosecond);

}  // namespace
