// The GM commands of the chat line: "/" and a keyword, for accounts whose
// player data carries GM rights. Most go to the game server as the GM
// request; some act on the client itself (tables read again, effects,
// camera paths, videos, scripts).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "engine/gui/popups/MsgBox.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/data/PlayerData.h"
#include "game/data/ScriptCalls.h"
#include "game/data/StringRes.h"
#include "game/data/TableXml.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/world/ChatSend.h"
#include "game/world/Game.h"
#include "game/battle/DlgBattleBonuds.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/ItemMall.h"
#include "game/dialogs/items/housing/ClientHome.h"
#include "game/dialogs/progression/crafting/DlgRecipe.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "game/dialogs/social/mail/DlgMailInbox.h"
#include "game/world/TeamSlots.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/bindings/ScriptEventMgr.h"

using namespace game::chat_send;
using vexel::kernel::logError;
using vexel::kernel::logInfo;

namespace {

// Rights bits of the account level.
enum Right : uint32_t {
    // Asks for no particular bit, but OnDlgChatBtnSend still turns away an account level of 0. The
    // other values are single bits and add up: a level of 3 holds kItems and kTeleport.
    kAnyone = 0,
    kItems = 1,
    kTeleport = 2,
    kBattle = 4,
    kSkills = 8,
    kProfession = 16,
    kRebirth = 32,
    kScript = 64,
    kLevels = 128,
    kBroadcastRight = 256,
    kPlayerCount = 512,
    kPetLevel = 1024,
    kKick = 2048,
    kSummon = 4096,
    kCoins = 8192,
    kNoSpeaking = 16384,
    kLock = 32768,
};

struct Command {
    // Written in lower case, because the typed word is lowered before the lookup; a capital here
    // could never match.
    const char* word;
    // The case in runCommand, not the code sent to the server: "additem" has index 2 and goes out
    // as code 1.
    int32_t index;
    uint32_t right;
    // When set, the command does nothing without text after its space, so its case can count on
    // some arguments.
    bool needsArguments;
};

// A new command needs a row here and a case of the same index in runCommand; a row without a case
// is accepted and does nothing.
constexpr Command kCommands[] = {
    {"help", 0, kAnyone, false},
    {"reload", 1, kAnyone, true},
    {"additem", 2, kItems, true},
    {"addpet", 3, kItems, true},
    {"teleport", 4, kTeleport, true},
    {"battle", 5, kBattle, true},
    {"learnskill", 6, kSkills, true},
    {"forgetskill", 7, kSkills, true},
    {"learnpro", 8, kProfession, true},
    {"learnrecipe", 9, kProfession, true},
    {"rebirth", 10, kRebirth, false},
    {"learnpetskill", 11, kProfession, true},
    {"luarenew", 12, kAnyone, true},
    {"view", 13, kAnyone, true},
    {"reduceendure", 14, kAnyone, true},
    {"levelup", 15, kLevels, true},
    {"killmonster", 16, kAnyone, true},
    {"broadcast", 17, kBroadcastRight, true},
    {"playercount", 18, kPlayerCount, false},
    {"petlevelup", 19, kPetLevel, true},
    {"petinfo", 20, kAnyone, false},
    {"kick", 21, kKick, true},
    {"summon", 22, kSummon, true},
    {"addcoin", 23, kCoins, true},
    {"movespeed", 24, kAnyone, true},
    {"mo", 100, kAnyone, false},
    {"video", 101, kAnyone, false},
    {"battlewin", 102, kBattle, false},
    {"battleescape", 103, kBattle, false},
    {"battleroledead", 104, kBattle, false},
    {"battlepetdead", 105, kBattle, false},
    {"battlerolepetdead", 106, kBattle, false},
    {"nospeaking", 107, kNoSpeaking, true},
    {"lockrole", 108, kLock, true},
    {"lockaccount", 109, kLock, true},
    {"addpoint", 110, kLevels, true},
    {"addpetpoint", 111, kLevels, true},
    {"effect", 112, kAnyone, true},
    {"camera", 113, kAnyone, true},
    {"woyaoqian", 114, kItems, true},
    {"act", 115, kAnyone, true},
    {"bloom", 116, kAnyone, true},
    {"charlook", 117, kAnyone, true},
    {"taskcomplete", 118, kAnyone, true},
    {"vsmob", 119, kBattle, true},
    {"effecttext", 120, kAnyone, true},
    {"npcstate", 121, kCoins, true},
    {"mail", 122, kAnyone, false},
    {"mall", 123, kAnyone, false},
    {"portrait3d", 124, kAnyone, false},
    {"openbook", 125, kBattle, false},
    {"functest", 126, kScript, true},
    {"playeraround", 127, kAnyone, false},
    {"lua", 128, kScript, true},
    {"invisible", 129, kAnyone, true},
    {"crash", 130, kBattle, false},
    {"showbonus", 131, kAnyone, false},
    {"co", 132, kAnyone, true},
    {"addrp", 133, kLevels, true},
    {"sethomechecktime", 134, kItems, true},
    {"sethomefeedtime", 135, kItems, true},
    {"homeweekcheck", 136, kItems, false},
    {"sethomelimit", 137, kItems, true},
};

const std::map<std::string, const Command*>& keywordTable() {
    // Filled once, on first use. The pointers into kCommands stay valid because that array lives
    // as long as the program.
    static const std::map<std::string, const Command*> table = [] {
        std::map<std::string, const Command*> filled;
        // emplace keeps the first entry of a word, so a repeated word further down the table would
        // have no effect.
        for (const Command& command : kCommands) filled.emplace(command.word, &command);
        return filled;
    }();
    return table;
}

// The help of "/help" and the attribute lines of "/view pro", in code page
// 936.
constexpr const char* kHelpLines[] = {
#include "game/world/GMHelp.inc"
};
// The key picks one value of the user's data, and the format prints that value as its single
// argument.
struct AttributeLine {
    const char* key;
    const char* format;
};
constexpr AttributeLine kAttributeLines[] = {
#include "game/world/GMAttributes.inc"
};

constexpr const char* kDefaultVideo = "/data/video/begin.mpg";
constexpr float kDefaultEffectSeconds = 5.0f;
// At or below this, a duration counts as not given and showEffect takes the default.
constexpr float kShortestEffectSeconds = 0.001f;
constexpr int32_t kEventInvisible = 26;
constexpr int32_t kEventVisible = 27;

void send(const std::vector<uint8_t>& record) {
    CClientNetIO_M::GetInstance().Send(record.data(), static_cast<uint32_t>(record.size()));
}

// Null when there is no world or no user in it, so each caller checks before using the result.
CClientCharUser* user() {
    CGame* world = theView().peekGame();
    return world != nullptr ? world->GetUser() : nullptr;
}

void sysLine(const char* text) { CDlgChatLog::GetInstance()->AddSysLog(text); }

// The optional role word that ends a line: at most 20 bytes. Read with
// room for one more byte, so that a longer word is seen and refused.
struct Role {
    // 22 bytes: up to 21 characters and the terminator, which is what the "%21s" of the callers
    // may write. A change of kNameMax has to change those formats too.
    char word[kNameMax + 2] = {};
    bool tooLong() const { return std::strlen(word) > kNameMax; }
};

// The GM request with the role of the line, or the user's own name.
void sendWithRole(uint8_t code, int32_t a, int32_t b, int32_t c, const Role& role) {
    // A role word over 20 bytes drops the whole command rather than sending a shortened name that
    // could be another player's.
    if (role.tooLong()) return;
    std::string name = role.word;
    if (name.empty()) {
        const CClientCharUser* own = user();
        if (own != nullptr) name = own->getName();
    }
    // The cut matters only for the user's own name, since a typed word over 20 bytes has been
    // refused above. Without a user and without a role, the name goes out empty.
    send(gmRecord(code, a, b, c, name.substr(0, kNameMax)));
}
void sendHead(uint8_t code, int32_t a = 0, int32_t b = 0, int32_t c = 0) { send(gmRecord(code, a, b, c, {})); }

// Eight bytes: the id, two zero bytes, then the value at offset 4, low byte first.
void sendHousing(uint16_t id, int32_t value) {
    std::vector<uint8_t> record(8, 0);
    record[0] = uint8_t(id);
    record[1] = uint8_t(id >> 8);
    for (int i = 0; i < 4; ++i) record[4 + size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
    send(record);
}

// "lua": the text as a chunk, called in protected mode; the stack top is
// as before whatever happens.
void runLuaChunk(const char* text) {
    vexel::kernel::LuaManager* lua = vexel::kernel::l3Kernel_GetLuaManager();
    lua_State* L = lua != nullptr ? lua->state() : nullptr;
    if (L == nullptr) return;
    // Puts the stack top back on every way out, including the early return and the exception path,
    // so no branch has to pop anything.
    vexel::kernel::LuaStackGuard guard(L);
    try {
        // This only compiles the text; it runs in the lua_pcall below. The text also serves as the
        // chunk's name, so Lua's messages quote it.
        if (luaL_loadbuffer(L, text, std::strlen(text), text) != 0) return;
        if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            const char* error = lua_tostring(L, -1);
            logError("[LUA]error occurred when call %s. bug: %s !\r\n", text, error != nullptr ? error : "");
        }
    } catch (const std::exception& error) {
        logError("[LUA]error occurred when call %s. bug: %s !\r\n", text, error.what());
    }
}

// "luarenew": mode, then the script name or text.
void scriptRenewal(const char* arguments) {
    vexel::kernel::LuaManager* lua = vexel::kernel::l3Kernel_GetLuaManager();
    if (lua == nullptr || lua->state() == nullptr) return;
    // Stays 0 when the arguments do not begin with a number.
    int32_t mode = 0;
    std::sscanf(arguments, "%d", &mode);
    // Skips the first word whatever it was, then the spaces after it: "10 print(1)" leaves
    // "print(1)" with mode 10.
    const char* rest = arguments;
    while (*rest != '\0' && *rest != ' ') ++rest;
    while (*rest == ' ') ++rest;
    const size_t length = std::strlen(rest);
    // A missing script name or text, or one of a single byte, ends the command here in every mode.
    if (length < 2) return;
    // Mode 0 takes the rest as a script to renew on this client, and mode 10 runs it here as Lua
    // text. Any other mode sends it to the server with the mode and the length, so the text limit
    // guards modes other than 0.
    if (mode == 0) {
        Script::renewCLua(rest);
    } else if (mode == 10) {
        if (length > kScriptTextMax) {
            logInfo("[CGame::OnDlgChatBtnSend]: path too length! \r\n");
            return;
        }
        lua->DoString(rest);
    } else if (length > kScriptTextMax) {
        game::ShowHintM("CHAT_GM_LENGTH_OVER");
    } else {
        send(gmTextRecord(12, mode, int32_t(length), rest));
    }
}

void showEffect(const char* arguments) {
    CClientCharUser* own = user();
    if (own == nullptr) return;
    // Matches the "%63s" below: 63 characters and the terminator.
    char name[64] = {};
    float seconds = 0.0f;
    // One converted field is enough, since the seconds are optional and stay 0 when left out.
    if (std::sscanf(arguments, "%63s %f", name, &seconds) < 1) return;
    const int32_t id = g_EffectRes.AddEffect(name, vexel::engine::vec3(0.0f, 0.0f, 0.0f), own->getEffectScale(),
                                             own->GetTransform(), nullptr);
    // An effect with a time of its own keeps it. For the others "name 2.5" lasts 2.5 seconds,
    // while a missing, zero or negative number becomes 5.
    if (id > 0 && !g_EffectRes.isTimedEffect(name))
        g_EffectRes.setEffectDuration(id, seconds <= kShortestEffectSeconds ? kDefaultEffectSeconds : seconds);
}

// "co": a scene-effect script, read only through the file system of the
// game (a path that names no file there reads nothing).
void runSceneScript(const char* path) {
    std::string bytes;
    if (!game::readTableFile(path, bytes)) return;
    if (vexel::engine::SEMgr* manager = vexel::engine::SEMgr::getInstance()) manager->AddScript(bytes.c_str());
}

// Returns 3 for "/view pro" without a user, 0 otherwise.
int32_t runCommand(const Command& command, const char* args) {
    // Numbers that are missing or do not parse stay 0 and are sent as 0, because the sscanf
    // results below are not checked.
    int32_t a = 0, b = 0, c = 0, d = 0;
    Role role;
    switch (command.index) {
    case 0:
        for (const char* line : kHelpLines) sysLine(line);
        break;
    case 1:
        // The argument has to match exactly, in lower case; any other word reloads nothing.
        if (std::strcmp(args, "skillinfo") == 0)
            CDlgSkill::GetInstance()->LoadSkillBaseInfo();
        else if (std::strcmp(args, "skillres") == 0)
            CDlgSkill::GetInstance()->LoadSkillRes();
        else if (std::strcmp(args, "texiao") == 0)
            g_EffectRes.LoadTeXiaoConfig();
        break;
    // These share one line form, two numbers and an optional role, and differ only in the request
    // code.
    case 2: case 3: case 6: case 8: case 9: case 11: case 133: {
        // Maps the command index to its code. A case label added above needs an entry here as
        // well, because at() throws for an index it does not find.
        static const std::map<int32_t, uint8_t> codes = {{2, 1}, {3, 2}, {6, 5}, {8, 7}, {9, 8}, {11, 11}, {133, 52}};
        std::sscanf(args, "%d %d %21s", &a, &b, role.word);
        sendWithRole(codes.at(command.index), a, b, 0, role);
        break;
    }
    case 4:
        // Three numbers come before the role, so a role typed after only two numbers is not read
        // as one.
        std::sscanf(args, "%d %d %d %21s", &a, &b, &c, role.word);
        sendWithRole(3, a, b, c, role);
        break;
    case 5:
        std::sscanf(args, "%d", &a);
        sendHead(4, a);
        break;
    // The form with one number and an optional role. The label list and the map have to be kept in
    // step here too.
    case 7: case 15: case 19: case 23: {
        static const std::map<int32_t, uint8_t> codes = {{7, 6}, {15, 14}, {19, 17}, {23, 21}};
        std::sscanf(args, "%d %21s", &a, role.word);
        sendWithRole(codes.at(command.index), a, 0, 0, role);
        break;
    }
    case 10:
        // The role is the sole argument and may be missing; sendWithRole then puts in the user's
        // own name.
        std::sscanf(args, "%21s", role.word);
        sendWithRole(10, 0, 0, 0, role);
        break;
    case 12:
        scriptRenewal(args);
        break;
    case 13:
        if (std::strcmp(args, "quest") == 0) {
            CQuestManage::GetInstance()->Show(true);
        } else if (std::strcmp(args, "make") == 0) {
            CDlgRecipe::GetInstance()->refresh(1, 0, 202, true);
        } else if (std::strcmp(args, "pro") == 0) {
            CClientCharUser* own = user();
            // There are no values to print without a user; this is the one place that returns 3.
            if (own == nullptr) return 3;
            char line[128];
            for (const AttributeLine& attribute : kAttributeLines) {
                // snprintf cuts a line at 127 bytes, so a long format cannot run past the buffer.
                std::snprintf(line, sizeof line, attribute.format, own->getDataExtValue(attribute.key));
                sysLine(line);
            }
        }
        break;
    // Two numbers and no role: the request goes out with an empty role, and a second number left
    // out is 0.
    case 14: case 16: case 110: case 111: case 118: case 121: case 126: {
        static const std::map<int32_t, uint8_t> codes = {{14, 13}, {16, 15}, {110, 30}, {111, 31},
                                                         {118, 35}, {121, 43}, {126, 47}};
        std::sscanf(args, "%d %d", &a, &b);
        sendHead(codes.at(command.index), a, b);
        break;
    }
    case 17:
        // Uses the chat request on the broadcast channel, not the GM request; broadcastRecord cuts
        // the text to 255 bytes.
        send(broadcastRecord(args));
        break;
    case 18: sendHead(16); break;
    case 20: sendHead(18); break;
    case 21: case 22: {
        // The length goes out as the first word, because gmTextRecord itself does not store it.
        // "kick" is code 19 and "summon" code 20, and the whole argument text is sent unparsed.
        const size_t length = std::strlen(args);
        send(gmTextRecord(command.index == 21 ? 19 : 20, int32_t(length), 0, args));
        break;
    }
    case 24: case 114: {
        std::sscanf(args, "%d", &a);
        sendHead(command.index == 24 ? 32 : 33, a);
        break;
    }
    case 100: sendHead(9); break;
    case 101:
        // The video's path is optional: without arguments the default one plays.
        theView().VideoPlay(*args != '\0' ? args : kDefaultVideo, nullptr, true, true);
        break;
    case 102: case 103: case 104: case 105: case 106:
        // Indexes 102 to 106 become codes 22 to 26, so these five commands must stay consecutive
        // and in this order.
        sendHead(uint8_t(22 + (command.index - 102)));
        break;
    case 107: case 108: case 109:
        std::sscanf(args, "%d %21s", &a, role.word);
        // Indexes 107, 108 and 109 become codes 27, 28 and 29. Zero, a negative number or text
        // that is no number sends nothing.
        if (a > 0) sendWithRole(uint8_t(27 + (command.index - 107)), a, 0, 0, role);
        break;
    case 112:
        showEffect(args);
        break;
    case 113:
        // The user's transform is handed over with the path, so without a user the command does
        // nothing.
        if (CClientCharUser* own = user())
            theView().PlayCameraPath(args, own->GetTransform(), vexel::math::vec3(0.0f, 0.0f, 0.0f), true, 500, false,
                                     0);
        break;
    case 115:
        std::sscanf(args, "%d", &a);
        if (CClientCharUser* own = user()) own->setAction(a, true);
        break;
    case 116:
        std::sscanf(args, "%d", &a);
        // Any number but 0 turns bloom on; text that is no number leaves a at 0 and turns it off.
        theView().getCamera().enableBloom(a != 0);
        break;
    case 117:
        std::sscanf(args, "%d", &a);
        if (CClientCharUser* own = user()) own->loadLook(a, true);
        break;
    case 119: {
        std::sscanf(args, "%d %d %d %d", &a, &b, &c, &d);
        // Packs two numbers into one word, the second in the upper half: 5 and 2 give 2 * 65536 +
        // 5 = 131077. The sum is unsigned so that large input wraps instead of overflowing a
        // signed int.
        const uint32_t first = uint32_t(b) * 65536u + uint32_t(a);
        const uint32_t second = uint32_t(d) * 65536u + uint32_t(c);
        sendHead(36, int32_t(first), int32_t(second));
        break;
    }
    case 120:
        std::sscanf(args, "%d %d %d", &a, &b, &c);
        // The third number is a flag: any value but 0 is true, and leaving it out means false.
        if (CClientCharUser* own = user()) own->playMagicEffect(a, b, c != 0);
        break;
    case 122: CDlgMailInbox::GetInstance()->commandRequest(); break;
    case 123:
        // Works as a toggle: a mall on screen is hidden, otherwise the account is queried.
        if (CItemMall::IsShow())
            CItemMall::Hide();
        else
            CItemMall::GetInstance()->queryAccount();
        break;
    case 124:
        // Flipped before the two refreshes, so that they run with the new value in place.
        portrait3D() = !portrait3D();
        CDlgPortraitUser::refreshIfCreated();
        game::teams::refreshPartyView();
        break;
    case 125: sendHead(46); break;
    case 127: {
        CGame* world = theView().peekGame();
        char text[64];
        // Without a world the box still opens and shows 0.
        std::snprintf(text, sizeof text, "Player Around Count: %d.",
                      world != nullptr ? int32_t(world->getPlayerCount()) : 0);
        vexel::engine::CMsgBox::MsgBox(text, "", 0, nullptr, 0, nullptr, 0, false, 0);
        break;
    }
    case 128:
        runLuaChunk(args);
        break;
    case 129:
        std::sscanf(args, "%d", &a);
        // The request goes to the server for any number, but the local script event follows only
        // for 1 (event 26) and 0 (event 27). Text that is no number leaves a at 0 and so posts
        // event 27.
        sendHead(51, a);
        if (a == 1 || a == 0)
            vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(a == 1 ? kEventInvisible : kEventVisible,
                                                                         0, 0);
        break;
    case 130:
        // Stopping the client on request is left out: the line is only logged.
        logInfo("[CGame::OnDlgChatBtnSend]: crash asked, ignored\r\n");
        break;
    case 131: CDlgBattleBonuds::getInstance()->Show(true, true); break;
    case 132:
        runSceneScript(args);
        break;
    case 134:
        std::sscanf(args, "%d", &a);
        sendHousing(kMsgHomeCheckTime, a);
        break;
    case 135:
        std::sscanf(args, "%d", &a);
        // The client's own feed interval is set along with the server's, in the same call, without
        // waiting for an answer.
        ClientHome::GetInstance().setFeedInterval(uint32_t(a));
        sendHousing(kMsgHomeFeedTime, a);
        break;
    case 136: {
        // This request is nothing but its id, low byte first: 927 goes out as 0x9F, 0x03.
        const uint8_t record[2] = {uint8_t(kMsgHomeWeekCheck), uint8_t(kMsgHomeWeekCheck >> 8)};
        CClientNetIO_M::GetInstance().Send(record, sizeof record);
        break;
    }
    case 137: {
        std::sscanf(args, "%d %d", &a, &b);
        // Has the shape of the sendHousing record, but byte 2 carries the first number, of which
        // only the low 8 bits are kept; the second number takes the word at offset 4.
        std::vector<uint8_t> record(8, 0);
        record[0] = uint8_t(kMsgHomeLimit);
        record[1] = uint8_t(kMsgHomeLimit >> 8);
        record[2] = uint8_t(a);
        for (int i = 0; i < 4; ++i) record[4 + size_t(i)] = uint8_t(uint32_t(b) >> (8 * i));
        send(record);
        break;
    }
    default:
        break;
    }
    return 0;
}

}  // namespace

// Returns 3 when the line is no GM command for this account, which lets SendChat try it as an
// emote, and 0 when it has been dealt with. "/AddItem 5 2" is looked up as "additem" and runs with
// "5 2".
int32_t CGame::OnDlgChatBtnSend(const char* text) {
    const tarrow::PlayerData* data = CDlgEquip::ownPlayerData();
    const uint32_t account = data != nullptr ? uint32_t(data->nAccountLV) : 0;
    // An account without any rights bit gets 3 for every line, so its "/" lines go straight to the
    // emotes, even "/help".
    if (account == 0 || text == nullptr || text[0] != '/') return 3;
    const char* body = text + 1;
    const char* space = std::strchr(body, ' ');
    std::string word = space != nullptr ? std::string(body, size_t(space - body)) : std::string(body);
    // The cast matters for bytes above 127, such as code page 936 text: tolower is undefined for
    // negative values other than EOF.
    for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const auto found = keywordTable().find(word);
    if (found == keywordTable().end()) return 3;
    const Command& command = *found->second;
    // A trailing space alone does not count, so "/reload " is treated like "/reload".
    const bool hasArguments = space != nullptr && space[1] != '\0';
    // A known word without the right, or without the arguments it needs, returns 0 and not 3, so
    // it is dropped silently and is not tried as an emote.
    if (command.right != kAnyone && (account & command.right) == 0) return 0;
    if (command.needsArguments && !hasArguments) return 0;
    return runCommand(command, hasArguments ? space + 1 : "");
}
