// The chat log receiving chat: 10,000 chat records (228) of mixed channels
// dispatched through the message dispatcher to the world's consumer of chat
// lines and on into a chat log whose two logs are held at their maximum
// line count, on the OpenGL device of a headless window. The world is the
// client's own (made, no character in view); the switch field is the own
// player's record on the equipment page.
// - Ours: the records through rvNMsgDispatcher::process: the handler row,
//   the world's consumer (CGame::OnA2CPlayerChat: the speaker looked up
//   among the players in view, none here, so no bubble), the switch filter,
//   the channel's key formatted, the line appended.
// - Ours without the dispatcher: the records handed to the world's consumer
//   itself (no handler row and no packet log line).
// - Peer (the floor of the goal): the same lines, formatted beforehand,
//   appended with GUI_editlog::addLine alone to a log held at the same count.
// - Plain path (the like-for-like floor): what a chat record must cost
//   written plainly, with the goal's peer at its end. The record's name and
//   text taken out; the packet's log line made with snprintf under a lock
//   (its stamp made once a second with strftime) and copied into three held
//   blocks of 16 KB, each written out when full as the logger's appenders
//   write theirs (a file, standard output, standard error); the channel's
//   entry looked up in the string table and formatted with snprintf; the
//   line appended as the peer appends it.
#include <benchmark/benchmark.h>

#include "bench/harness/GuiBenchScreen.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/gui/textboxes/LogBox.h"
#include "game/app/MyView.h"
#include "game/data/HintFormat.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/social/chat/ChatText.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "game/world/Game.h"
#include "netio/Dispatcher.h"
#include "netio/MsgQueue.h"
#include "netio/NetTCP.h"
#include "platform/Text.h"

namespace {

using namespace vexel;
using namespace vexel::engine;

constexpr int32_t kMessages = 10000;
constexpr int32_t kMaxLines = 200;

const char* const kStyle = R"(<guistyles>
<gui guiname="label"><style name="default"><render mode="null" /></style></gui>
<gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>
<gui guiname="scrollbar"><style name="default"><render mode="null" /></style></gui>
<gui guiname="window"><style name="default"><render mode="null" /></style></gui>
</guistyles>
)";

const char* const kLayout = R"(<?xml version="1.0" encoding="gb2312" ?>
<window version="1" id="chatlog" closebutton="0" helpbutton="0">
    <rect value="0,-340,360,300" align="0,1,0,0" />
    <editlog id="chatlog.edit.chatlogworld"><rect value="20,10,320,80" /></editlog>
    <editlog id="chatlog.edit.chatlog"><rect value="20,94,320,166" /></editlog>
</window>
)";

std::string cp936(const char* utf8) {
    return platform::convertText(utf8, platform::CodePage::Utf8, platform::CodePage::Cp936).value_or("");
}

std::string strings() {
    const char* rows[][2] = {
        {"CHATLOG_NORMAL", "[#1|%s]%s[#]：%s"},         {"CHATLOG_PRIVATE", "[#1|%s]%s[#]对你说：%s"},
        {"CHATLOG_TEAM", "[#2|3]【队伍】[#][#1|%s]%s[#]：%s"}, {"CHATLOG_ORGANIZE", "[#2|4]【帮派】[#][#1|%s]%s[#]：%s"},
        {"CHATLOG_PUBLIC", "[#2|5]【世界】[#][#1|%s]%s[#]：%s"}, {"CHATLOG_CUR_MAP", "[#2|12]【本地】[#][#1|%s]%s[#]：%s"},
    };
    std::string out = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<root>\n";
    for (const auto& row : rows) out += std::string("<string id=\"") + row[0] + "\" str=\"" + cp936(row[1]) + "\" />\n";
    return out + "</root>\n";
}

// The string-table entry of a record's channel, as the chat log picks it for
// a named speaker.
const char* keyOf(uint8_t channel) {
    switch (channel) {
        case 0: return "CHATLOG_NORMAL";
        case 1: return "CHATLOG_PRIVATE";
        case 3: return "CHATLOG_TEAM";
        case 4: return "CHATLOG_ORGANIZE";
        case 5: return "CHATLOG_PUBLIC";
        default: return "CHATLOG_CUR_MAP";
    }
}

struct Bench : benchsupport::GuiBenchScreen {
    std::vector<std::vector<uint8_t>> records;
    std::vector<std::string> formatted;  // the same lines as the log shows them
    GUI_editlog* peer = nullptr;
    CDlgChatLog* log = nullptr;
    CGame* world = nullptr;

    Bench() : GuiBenchScreen(kStyle, 800, 600, "chat bench") {
        // The layout and the string table from a folder of their own.
        char folder[] = "/tmp/chat_bench_XXXXXX";
        if (!mkdtemp(folder)) std::exit(1);
        const std::string base = folder;
        std::filesystem::create_directories(base + "/gui");
        std::filesystem::create_directories(base + "/config");
        benchsupport::writeHostFile(base + "/gui/chatlog.xml", kLayout);
        benchsupport::writeHostFile(base + "/config/stringres.xml", strings());
        kernel::l3Kernel_Unmount("/data");
        kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, folder);
        g_StringRes.clear();

        // The world the chat lines reach, and the own player's record with
        // every channel shown.
        world = theView().GetGame();
        CDlgEquip::GetInstance()->getPlayerData()->switchWord1 = uint32_t(
            game::chat::kSwitchTeam | game::chat::kSwitchGuild | game::chat::kSwitchCurMap | game::chat::kSwitchWhisper);
        log = CDlgChatLog::GetInstance();
        if (!log->getMainLog() || !log->getWorldLog()) std::exit(1);

        const uint8_t channels[] = {0, 0, 3, 5, 12, 1, 4, 0};
        const char* const names[] = {"Bo", "Cy", "Player7", "长名字的玩家"};
        for (int i = 0; i < 64; ++i) {
            const uint8_t channel = channels[i % 8];
            const std::string name = cp936(names[i % 4]);
            char text[160];
            std::snprintf(text, sizeof text, "hello #01 number %d, 你好世界 and some chat text%s", i,
                          i % 3 ? "" : " that goes on for a while");
            const std::string body = cp936(text);
            std::vector<uint8_t> record(37, 0);
            record[0] = 228 & 0xFF;
            record[1] = 228 >> 8;
            record[2] = channel;
            std::memcpy(&record[11], name.data(), name.size());
            record[36] = uint8_t(body.size());
            record.insert(record.end(), body.begin(), body.end());
            records.push_back(std::move(record));
        }
        // The lines as the log formats them, once.
        for (const auto& record : records) {
            const char* key = keyOf(record[2]);
            const std::string name(reinterpret_cast<const char*>(&record[11]));
            const std::string text(record.begin() + 37, record.end());
            const game::FormatArg args[] = {game::FormatArg(name), game::FormatArg(name), game::FormatArg(text)};
            std::string line;
            if (game::formatChecked(g_StringRes.GetString(key), args, 1024, line) != game::FormatResult::Ok)
                std::exit(1);
            formatted.push_back(line);
        }
        peer = dynamic_cast<GUI_editlog*>(gui->createWidget("editlog", nullptr, "", nullptr, {10, 10, 320, 166}, 3));
        if (!peer) std::exit(1);
        for (GUI_editlog* l : {log->getMainLog(), log->getWorldLog(), peer}) l->maxLines = kMaxLines;
        // A check that a record reaches the log through the world.
        const size_t before = log->getMainLog()->getLines().size();
        dispatch(records[0]);
        if (log->getMainLog()->getLines().size() <= before) std::exit(1);
        fill();
    }

    // The records arrive on one connection, whose record (with its 32 KB
    // receive buffer) lives as long as the connection does.
    static void dispatch(const std::vector<uint8_t>& record) {
        static netio::NetInfo connection;
        uint32_t header = uint32_t(record.size());
        netio::rvNMsgDispatcher::process(&connection, const_cast<uint8_t*>(record.data()), &header);
    }
    // Every log at its maximum line count.
    void fill() {
        GUI_editlog* main = log->getMainLog();
        GUI_editlog* world = log->getWorldLog();
        for (int i = 0; i < kMaxLines; ++i) {
            for (GUI_editlog* l : {main, world, peer})
                l->addLineA(formatted[size_t(i) % formatted.size()].c_str(), true, nullptr, -1, -1, -1);
        }
    }
};

Bench& bench() {
    static Bench* b = new Bench;  // lives until exit: the context must outlast every case
    return *b;
}

void BM_ChatMessages_Ours(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        for (int32_t i = 0; i < kMessages; ++i) Bench::dispatch(b.records[size_t(i) % b.records.size()]);
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

// The same records handed to the world's consumer itself, without the
// dispatcher's handler row (which logs every packet it receives).
void BM_ChatMessages_OursWithoutDispatcher(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        for (int32_t i = 0; i < kMessages; ++i) {
            const std::vector<uint8_t>& record = b.records[size_t(i) % b.records.size()];
            b.world->OnA2CPlayerChat(nullptr, record.data(), uint32_t(record.size()));
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_ChatMessages_Peer(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        for (int32_t i = 0; i < kMessages; ++i)
            b.peer->addLineA(b.formatted[size_t(i) % b.formatted.size()].c_str(), true, nullptr, -1, -1, -1);
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

// The packet's log line, plainly: one lock, a stamp made once a second,
// snprintf, and a copy into each destination's held block, written out with
// one write when the next line would not fit.
struct PlainLog {
    struct Held {
        FILE* to;
        std::string block;
    };
    std::mutex lock;
    time_t second = -1;
    char stamp[16] = {};
    FILE* file = nullptr;
    std::vector<Held> held;

    PlainLog() {
        file = std::tmpfile();
        if (!file) std::exit(1);
        std::setvbuf(file, nullptr, _IONBF, 0);
        for (FILE* to : {file, stdout, stderr}) held.push_back({to, {}});
        for (Held& h : held) h.block.reserve(16384);
    }
    void info(const char* name, int id) {
        std::lock_guard<std::mutex> guard(lock);
        const time_t now = std::time(nullptr);
        if (now != second) {
            std::tm local{};
            localtime_r(&now, &local);
            std::strftime(stamp, sizeof stamp, "%m%d-%H%M%S", &local);
            second = now;
        }
        char line[256];
        const int length = std::snprintf(line, sizeof line, "<Info> %s receive packet:%s(%d)\r\n", stamp, name, id);
        if (length < 0) return;
        for (Held& h : held) {
            if (h.block.size() + size_t(length) > 16384) {
                std::fwrite(h.block.data(), 1, h.block.size(), h.to);
                std::fflush(h.to);
                h.block.clear();
            }
            h.block.append(line, size_t(length));
        }
    }
};

void BM_ChatMessages_PlainPath(benchmark::State& state) {
    Bench& b = bench();
    static PlainLog log;
    for (auto _ : state) {
        for (int32_t i = 0; i < kMessages; ++i) {
            const std::vector<uint8_t>& record = b.records[size_t(i) % b.records.size()];
            log.info("GMA2C_PLAYER_CHAT", 228);
            char name[21] = {};
            std::memcpy(name, &record[11], 20);
            char text[256];
            std::memcpy(text, &record[37], record[36]);
            text[record[36]] = '\0';
            const char* key = keyOf(record[2]);
            char line[1024];
            std::snprintf(line, sizeof line, g_StringRes.GetString(key), name, name, text);
            b.peer->addLineA(line, true, nullptr, -1, -1, -1);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(BM_ChatMessages_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatMessages_OursWithoutDispatcher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatMessages_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatMessages_PlainPath)->Unit(benchmark::kMillisecond);

}  // namespace
