/*
 * Binds global Lua functions to the running game: the world and its user, texts, chat, items,
 * monsters, effects, sounds, short messages and the scripts' own network messages. The bound
 * functions are mostly thin wrappers that fetch a singleton or table at call time, so little state
 * is held here beyond one reused send buffer. Wrappers that need a world or a user test for it and
 * answer nil, 0, false or nothing. Chat lines, the guard password and script messages are built as
 * byte records and go out through one send helper. registerGameFunctionsLua has to run on the Lua
 * state before a script calls any of these names.
 */
#include "game/lua/GameFunctionsLua.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "basic/image/Image.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/gui/popups/Prompt.h"
#include "engine/scene/config/Config.h"
#include "game/app/CGameHint.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/data/PlayerData.h"
#include "game/data/SmsSetup.h"
#include "game/data/SoundDB.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMap.h"
#include "game/play/PlayRes.h"
#include "game/screens/Login.h"
#include "game/screens/ScreenBoxes.h"
#include "game/world/ChatSend.h"
#include "game/world/Game.h"
#include "game/world/PlayerLookupLua.h"
#include "game/lua/LuaMsg.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/texture/TextureRecord.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Time.h"
#include "library/luabind/luabind.h"
#include "netio/Wire.h"
#include "vfs/ResLoader.h"

namespace game::lua {
namespace {

using luabind::object;
using vexel::math::vec3;

// The world as it is; a script's call never makes one unless its row says so.
CGame* world() { return theView().peekGame(); }
// May be null, so the callers here test it before use.
CClientCharUser* user() { return worldUser(); }

// Passes on Send's own result. The guard password call hands it to its script, while sendChat and
// msgSend drop it.
bool send(const void* record, uint32_t length) { return CClientNetIO_M::GetInstance().Send(record, length); }

// ---- player, world and game objects ------------------------------------------------------

CGame* getGame() { return theView().GetGame(); }

// The user only while the world screen is the current one.
CClientCharUser* getUser() {
    // The screen is tested before the world, so on any other screen a script gets nil even if a
    // world with a user exists.
    if (screenState() != kScreenWorld) return nullptr;
    CGame* game = world();
    return game != nullptr ? game->GetUser() : nullptr;
}

// Lua gets the id as two numbers from two calls, this key and the index below. Both are 0 when
// there is no user.
int32_t userIdKey() {
    CClientCharUser* u = user();
    return u != nullptr ? static_cast<int32_t>(u->MPID().Key) : 0;
}
int32_t userIdIndex() {
    CClientCharUser* u = user();
    return u != nullptr ? static_cast<int32_t>(u->MPID().Index) : 0;
}

bool isBattling() {
    const CBattle* battle = CBattle::current();
    return battle != nullptr && battle->isInBattle();
}

// Walks the user to a cell; the map dialog keeps the target and tells the
// scripts that click-moving started.
constexpr int32_t kMoveToSearchLimit = 800;
// The walk is tried first and the map dialog changes only if it was accepted, so a refused move
// leaves the old target in place. The script's y is the map's Z. Without a map dialog the walk
// still counts as a success.
bool moveTo(int32_t x, int32_t y, int32_t range, int32_t mark) {
    CGame* game = world();
    if (game == nullptr || !game->MoveTo(x, y, range, kMoveToSearchLimit, false)) return false;
    CDlgMap* map = CDlgMap::GetInstance();
    if (map != nullptr) {
        map->SetClickMoving(true, mark, true);
        map->m_nTargetX = x;
        map->m_nTargetZ = y;
    }
    return true;
}

bool isMobGenGrid(int32_t x, int32_t y) {
    CGame* game = world();
    if (game == nullptr) return false;
    const CLevel& level = game->getLevel();
    // The bounds are tested before the cell is read, since scripts may pass any number. On a level
    // 100 cells wide, x may be 0 to 99.
    if (x < 0 || y < 0 || x >= level.getGridWidth() || y >= level.getGridHeight()) return false;
    const uint8_t region = level.getRegionCell(x, y);
    // Region 0 means the cell belongs to no region. A non-zero number counts only if the level
    // also holds a record for it.
    return region != 0 && level.getRegion(region) != nullptr;
}

const char* mapName(int32_t id) { return g_LevelRes.getMapName(id); }

// Builds a new CoreConfig from the launcher's file at each call. The answer is -1 when the
// variable can't be read as an integer, whatever the query left in index.
int32_t curServerIndex() {
    vexel::kernel::CoreConfig config("launcher_config.xml");
    int32_t index = -1;
    return config.queryIntegerVar("SELECTED_SERVER_INDEX", index) ? index : -1;
}

// The length is bounded by the field's size, so a name that fills the whole array without a
// closing zero is still read within it.
std::string account() {
    const char* name = CClientNetIO_M::GetInstance().account;
    return std::string(name, strnlen(name, sizeof CClientNetIO_M::GetInstance().account));
}

// Empty when there is no player data yet. The name is bounded by its field in the same way as the
// account.
std::string roleName() {
    const tarrow::PlayerData* data = CDlgEquip::ownPlayerData();
    if (data == nullptr) return std::string();
    return std::string(data->sName, strnlen(data->sName, sizeof data->sName));
}

// Lua sees the low 32 bits only. A 32-bit count of milliseconds wraps to 0 after about 49.7 days,
// so a later reading can be smaller than an earlier one.
uint32_t timeMs() { return static_cast<uint32_t>(::l3Kernel_GetTimeMs()); }
int32_t windowWidth() { return theView().getWidth(); }
int32_t windowHeight() { return theView().getHeight(); }

void cameraPerspective(float fov, float aspect, float nearZ, float farZ) {
    theView().getDefaultCamera().setPerspective(fov, aspect, nearZ, farZ);
}

// The render window's cursor from an image, as the icon table's cursors.
void customCursor(vexel::basic::l3Image* image, int32_t hotX, int32_t hotY) {
    vexel::glrender::IRenderDevice* device = vexel::glrender::FindRenderDevice();
    if (device != nullptr) device->SetCursorImage(image, hotX, hotY);
}

// An image resource (loaded at once, kept by the resource cache); nil for
// anything that is not an image.
vexel::basic::l3Image* loadImageResource(const char* path) {
    if (path == nullptr || *path == '\0') return nullptr;
    // The loading mode is shared by the whole kernel, so the old one is kept and put back straight
    // after the load. A return added between the two calls would leave other loads synchronous.
    const bool async = vexel::kernel::l3Kernel_SetAsyncLoading(false);
    vexel::kernel::l3Resource* resource = vexel::kernel::l3Kernel_LoadResource("l3Image", path, true, 0, true);
    vexel::kernel::l3Kernel_SetAsyncLoading(async);
    // The cast gives null both for a failed lookup and for a resource of another class, so one
    // test covers these and an image whose loading failed.
    auto* image = dynamic_cast<vexel::basic::l3Image*>(resource);
    return image != nullptr && !image->isLoadFailed() ? image : nullptr;
}

std::string dirGui() { return vexel::engine::Config::getInstance().guiFolder; }
std::string dirConfig() { return vexel::engine::Config::getInstance().configFolder; }

void addCartoon(const char* name) { CPlayRes::getInstance()->AddPlay(name); }

// ---- texts, hints and chat ------------------------------------------------------------------

const char* getString(const char* key) { return g_StringRes.GetString(key); }
void showHint(const char* key) { game::ShowHint(key); }
// Takes the text itself, where showHint takes a key.
void showHintDirect(const char* text, uint32_t flags, uint32_t colour) {
    game::ShowText(text, static_cast<int32_t>(flags), colour);
}
void showFixHint(const char* text, uint32_t colour, float seconds) {
    CGameHint::getInstance().AddFixHint(text, colour, seconds);
}
void addTalk(int32_t id, const char* text, int32_t position) {
    g_StringRes.addTalk(static_cast<uint32_t>(id), text, position);
}
// sendChat uses this same test, so a script that asks first learns whether its line would be held
// back.
bool findChatKeyword(const char* text) { return g_StringRes.checkFilter(text, false, false, true, false); }

// A chat line of a script: nothing goes out when it holds a chat keyword.
void sendChat(int32_t channel, const char* target, const char* text) {
    // Tested before the record is built. The user sees the hint, but the script gets no result
    // that tells a blocked line from a sent one.
    if (findChatKeyword(text)) {
        game::ShowHint("CHAT_FIND_KEYWORD");
        return;
    }
    // chatRecord takes the text before the target, the reverse of the script's order. Both are
    // strings, so the compiler wouldn't notice a swap.
    const std::vector<uint8_t> record = chat_send::chatRecord(channel, text, target);
    send(record.data(), static_cast<uint32_t>(record.size()));
}

// The guard password goes into its request and nowhere else: no log line
// names it, and the stack copy is wiped once it is sent.
bool sendGuardPwdResult(const object& password) {
    // Only a real Lua string passes; a number is refused rather than converted. A refusal opens no
    // wait box and sends nothing.
    if (luabind::type(password) != LUA_TSTRING) return false;
    std::string text = luabind::object_cast<std::string>(password);
    uint8_t record[kGuardPwdRecordSize];
    guardPwdRecord(text.c_str(), record);
    // Written through a volatile pointer, because the compiler could drop plain writes to a string
    // that is not read again. It has to come after guardPwdRecord has copied the text.
    for (volatile char* c = text.data(), *end = text.data() + text.size(); c != end; ++c) *c = '\0';
    // The wait box is opened and handed to the login screen before the record goes out, so the
    // login already holds the box when a reply arrives.
    const uint32_t box = screens::openKeyBox("LOGIN_WAIT", screens::kBoxNoButton);
    CLogin::GetInstance()->keepWaitBox(box);
    const bool sent = send(record, sizeof record);
    volatile uint8_t* wipe = record;
    for (uint32_t i = 0; i < kGuardPwdRecordSize; ++i) wipe[i] = 0;
    return sent;
}

void msgBox(const char* text, const char* caption, uint32_t style, const object& first, const object& firstArgument,
            const object& second, const object& secondArgument, bool useLog, uint32_t timeout) {
    vexel::engine::CMsgBox::MsgBoxLua(text, caption, style, first, firstArgument, second, secondArgument, useLog,
                                      timeout);
}

const char* jobString(uint32_t mask) { return StringRes::getJobString(mask); }
const char* professionName(uint16_t id) { return StringRes::getProfessionName(id); }
const char* time2String(uint32_t seconds) { return StringRes::Time2String(static_cast<int32_t>(seconds)); }

// ---- items, monsters, effects and sounds ---------------------------------------------------

const ItemInfoClient* itemInfoClient(uint32_t id) { return ItemDBClient::getInstance().getItemInfo(id); }
// The same lookup as itemInfoClient, handed to Lua as its ItemInfoBase part.
const tarrow::ItemInfoBase* itemInfo(uint32_t id) { return ItemDBClient::getInstance().getItemInfo(id); }
const tarrow::ItemInfoBase* itemInfoByGem(uint32_t gem) { return ItemDBClient::getInstance().getItemInfoByGemId(gem); }
int32_t itemIcon(uint32_t id) { return ItemDBClient::getInstance().getItemInfo(id)->wIcon; }
// ITEMTYPE's twelve equipment bits; the stackable kinds.
constexpr uint32_t kEquipmentBits = 0xFFF;
// Bits 12, 17, 18 and 19, none of them among the equipment bits 0 to 11. A type of 0x20000 is
// therefore stackable and not equipment, and 0x4 is the reverse.
constexpr uint32_t kStackableBits = 0xE1000;
bool isEquipItem(uint32_t id) { return (ItemDBClient::getInstance().getItemInfo(id)->nType & kEquipmentBits) != 0; }
bool isStackable(uint32_t id) { return (ItemDBClient::getInstance().getItemInfo(id)->nType & kStackableBits) != 0; }
bool itemPromptBase(uint32_t id, vexel::engine::QePrompt& prompt) {
    ItemDBClient& db = ItemDBClient::getInstance();
    return ItemPrompts(db).createItemPromptBase(*db.getItemInfo(id), prompt);
}
void itemPrompt(const tarrow::Item& item, vexel::engine::QePrompt& prompt) {
    ItemPrompts(ItemDBClient::getInstance()).createPromptForItem(item, prompt);
}
// Lua gets a pointer into the monster table's own record, not a copy, and does not own it.
const tarrow::MobBaseInfo* mobBaseInfo(uint32_t id) { return &g_MobDB.getMobInfo(id).base; }
int32_t mobIcon(uint32_t id) { return g_MobDB.getMobInfo(id).icon; }

// An effect without a life of its own given a limited one lives the
// seconds asked, 5 when they are (near) none.
constexpr float kLeastEffectSeconds = 0.001f;
constexpr float kDefaultEffectSeconds = 5.0f;
// Returns the effect's handle, which delEffect takes. The duration is touched only if the effect
// was created, a limit was asked for and the effect has no time of its own. With limited set, 2
// seconds stay 2, while 0, 0.0005 or a negative number become 5.
int32_t playEffect(const char* name, const vec3& position, bool limited, float seconds) {
    const int32_t handle = g_EffectRes.AddEffect(name, position, 1.0f, nullptr, nullptr);
    if (limited && handle > 0 && !g_EffectRes.isTimedEffect(name)) {
        if (seconds <= kLeastEffectSeconds) seconds = kDefaultEffectSeconds;
        g_EffectRes.setEffectDuration(handle, seconds);
    }
    return handle;
}
void delEffect(int32_t handle) { g_EffectRes.removeEffect(handle); }

// The position table of a positioned sound: entries 1 to 3 as numbers.
bool soundPosition(const object& table, const char* caller, float out[3]) {
    // The caller's name goes into the labels, so a report names the exact entry, such as
    // "luaPlaySoundByID - pos[2]".
    vexel::kernel::LuaManager* lua = vexel::kernel::l3Kernel_GetLuaManager();
    const std::string base = std::string(caller) + " - pos";
    if (!lua->checkType(table, LUA_TTABLE, true, base.c_str())) return false;
    // Lua counts from 1 and the array from 0, so {10, 20, 30} fills out[0] to out[2]. A bad entry
    // stops the loop with the earlier ones already written; callers must not use out after false.
    for (int i = 1; i <= 3; ++i) {
        const object entry = table[i];
        const std::string label = base + "[" + std::to_string(i) + "]";
        if (!lua->checkType(entry, LUA_TNUMBER, true, label.c_str())) return false;
        out[i - 1] = luabind::object_cast<float>(entry);
    }
    return true;
}

// The position is looked at only when positional is set, so a script may pass nil for a plain
// sound. A bad position means that nothing is played and the script gets false.
bool playSoundByName(const char* name, bool positional, const object& position) {
    float at[3] = {0.0f, 0.0f, 0.0f};
    if (positional && !soundPosition(position, "luaPlaySoundByName", at)) return false;
    SoundDB::getInstance().playSoundFile(name, positional, at);
    return true;
}

// Follows the same rules as playSoundByName, but fills a request. hasPosition is set only after
// the table has been read.
bool playSoundById(int16_t id, bool positional, const object& position) {
    PlaySoundRequest request;
    request.id = id;
    if (positional && !soundPosition(position, "luaPlaySoundByID", request.position)) return false;
    request.hasPosition = positional;
    SoundDB::getInstance().playSound(request);
    return true;
}

// ---- short messages --------------------------------------------------------------------------

int32_t smsTemplateCount() { return kSmsTemplateCount; }
// Points into the user object, so a script should fetch it again rather than keep it beyond the
// user's life.
tarrow::CSmsSetup* smsSetup() {
    CClientCharUser* u = user();
    return u != nullptr ? &u->getSmsSetup() : nullptr;
}
void sendSms(int32_t friendId, const char* text) {
    if (CGame* game = world()) game->SendSms(friendId, text);
}
// Turns a user method into a plain function that luabind can bind. The method is a template
// argument, so each binding is its own function without stored state. False means that there is no
// user or that the method itself answered false.
template <auto Method, class... A>
bool userSms(A... args) {
    CClientCharUser* u = user();
    return u != nullptr && (u->*Method)(args...);
}
// Wrapped by hand so that the script gets no result, unlike the setters bound straight from
// userSms.
void smsSetArea(int32_t area) { userSms<&CClientCharUser::smsSetArea>(area); }

// ---- the scripts' own messages ----------------------------------------------------------------

LuaBufferStream& scriptSendBuffer() {
    // Built at the first call and kept, so every script send shares this one buffer.
    static LuaBufferStream buffer(kScriptFramePayload);
    return buffer;
}

bool msgSend() {
    // Only the number 2 gives type 2. A missing field, another number such as 3, or the string "2"
    // gives 1, which is also the fallback handed to the guarded call.
    const uint8_t sendType = vexel::kernel::guardedLuaCall("[luaCMsg_Send]", uint8_t{1}, [](lua_State* L) {
        const object type = luabind::globals(L)["SendMsg"]["SendType"];
        return luabind::type(type) == LUA_TNUMBER && luabind::object_cast<int32_t>(type) == 2 ? uint8_t{2}
                                                                                              : uint8_t{1};
    });
    LuaBufferStream& buffer = scriptSendBuffer();
    // Fills the buffer from the global SendMsg table. If that fails, nothing is sent and the
    // script gets false.
    if (!LuaUtil::ReadSendMsg("SendMsg", buffer)) {
        vexel::kernel::logError("[luaCMsg_Send]: ReadSendMsg() return false! \r\n");
        return false;
    }
    if (buffer.size() < 0) return false;
    // The frames go out in list order, which the counts inside them follow. The true below says
    // that the message was read and framed, not that Send accepted each frame.
    for (const std::vector<uint8_t>& frame : scriptSendFrames(buffer.data(), buffer.size(), sendType))
        send(frame.data(), static_cast<uint32_t>(frame.size()));
    return true;
}

}  // namespace

void guardPwdRecord(const char* password, uint8_t out[kGuardPwdRecordSize]) {
    std::memset(out, 0, kGuardPwdRecordSize);
    vexel::netio::putLE16(out, kMsgGuardPwdResult);
    // The copy starts after the 2-byte message id and takes at most the record size less 3 bytes.
    // The last byte thus stays 0 from the memset, and a longer password is cut. Null leaves the
    // field all zeros.
    if (password != nullptr) std::memcpy(out + 2, password, strnlen(password, kGuardPwdRecordSize - 3));
}

// Cuts a message into frames of at most kScriptFramePayload bytes. Full frames with more to follow
// are counted from 1, and the last one carries 0. With a payload of P, a body of 2P + 10 bytes
// gives the counts 1, 2, 0, and a body of exactly P gives a single frame with 0. An empty body
// still gives one frame, a negative size none.
std::vector<std::vector<uint8_t>> scriptSendFrames(const uint8_t* body, int32_t size, uint8_t sendType) {
    std::vector<std::vector<uint8_t>> frames;
    if (size < 0) return frames;
    int32_t offset = 0;
    uint8_t counter = 0;
    // Writes the message id at byte 0, the send type at 2, this frame's own body length at 3 and
    // the count at 7, then the body after the head. It moves offset on by what it took, so each
    // call continues where the last one ended.
    const auto frame = [&](int32_t bytes, uint8_t count) {
        std::vector<uint8_t> out(static_cast<size_t>(kScriptFrameHead + bytes));
        vexel::netio::putLE16(out.data(), kMsgScriptSend);
        out[2] = sendType;
        vexel::netio::putLE32(out.data() + 3, static_cast<uint32_t>(bytes));
        out[7] = count;
        if (bytes > 0) std::memcpy(out.data() + kScriptFrameHead, body + offset, static_cast<size_t>(bytes));
        offset += bytes;
        frames.push_back(std::move(out));
    };
    while (size - offset > kScriptFramePayload) frame(kScriptFramePayload, ++counter);
    // The rest is between 0 and a full payload here, since the loop stops as soon as one frame can
    // hold it.
    frame(size - offset, 0);
    return frames;
}

void registerGameFunctionsLua(lua_State* L) {
    if (L == nullptr) return;
    using luabind::def;
    // The player lookup functions go to the same state from their own registration.
    registerPlayerLookupLua(L);
    // A module without a name puts the functions in Lua's global table. The strings are what
    // scripts call, so a C++ function can be renamed freely but its string can't. Classes that
    // pass through these calls, such as CGame or Item, need their own luabind registration before
    // a script uses them.
    luabind::module(L)[(
        def("GetGame", &getGame), def("GetUser", &getUser), def("PlayerGetMPID_Key", &userIdKey),
        def("PlayerGetMPID_Index", &userIdIndex), def("IsBattling", &isBattling), def("MoveTo", &moveTo),
        def("isMobGenGrid", &isMobGenGrid), def("GetMapNameByID", &mapName),
        def("GetCurServerIndex", &curServerIndex), def("GetAccount", &account), def("GetRoleName", &roleName),
        def("getTime", &timeMs), def("getWindowWidth", &windowWidth), def("getWindowHeight", &windowHeight),
        def("setCameraPerspective", &cameraPerspective), def("setCustomCursor", &customCursor),
        def("l3Kernel_LoadResource", &loadImageResource), def("getDirGui", &dirGui),
        def("getDirConfig", &dirConfig), def("AddCartoon", &addCartoon),
        // texts, hints and chat
        def("GetString", &getString), def("ShowHint", &showHint), def("ShowHintDirect", &showHintDirect),
        def("ShowFixHintDirect", &showFixHint), def("ShowChatLog", &game::chat::showChatLog),
        def("AddTalk", &addTalk), def("FindChatKeyword", &findChatKeyword), def("SendChat", &sendChat),
        def("SendGuardPwdResult", &sendGuardPwdResult), def("MsgBox", &msgBox), def("getJobString", &jobString),
        def("getProfessionName", &professionName), def("Time2String", &time2String),
        // items, monsters, effects and sounds
        def("GetItemInfoClient", &itemInfoClient), def("getItemInfo", &itemInfo),
        def("getItemInfoByGemId", &itemInfoByGem), def("getItemIconIDByItemID", &itemIcon),
        def("isEquipItem", &isEquipItem), def("isStackable", &isStackable),
        def("createItemPromptBase", &itemPromptBase), def("createItemPrompt", &itemPrompt),
        def("getMobBaseInfo", &mobBaseInfo), def("getMobIconIDByMobID", &mobIcon), def("playEffect", &playEffect),
        def("DelEffect", &delEffect), def("playSoundByName", &playSoundByName),
        def("playSoundByID", &playSoundById),
        // short messages
        def("GetSmsTemplateCount", &smsTemplateCount), def("GetSmsSetup", &smsSetup), def("SendSms", &sendSms),
        def("SmsSetArea", &smsSetArea),
        def("SmsSetPhoneNumber", &userSms<&CClientCharUser::smsSetPhoneNumber, const char*>),
        def("SmsSetSelfIntroduce", &userSms<&CClientCharUser::smsSetSelfIntroduce, const char*>),
        def("SmsSetOpenSMS", &userSms<&CClientCharUser::smsSetOpenSMS, bool>),
        def("SmsSetAllowAllTime", &userSms<&CClientCharUser::smsSetAllowAllTime>),
        def("SmsSetOpen", &userSms<&CClientCharUser::smsSetOpen, int32_t, bool>),
        def("SmsSetStartTime", &userSms<&CClientCharUser::smsSetStartTime, int32_t, int32_t>),
        def("SmsSetEndTime", &userSms<&CClientCharUser::smsSetEndTime, int32_t, int32_t>),
        def("SmsAddToBlacklist", &userSms<&CClientCharUser::smsAddToBlacklist, int32_t>),
        def("SmsDelFromBlacklist", &userSms<&CClientCharUser::smsDelFromBlacklist, int32_t>),
        def("SmsSetTemplate", &userSms<&CClientCharUser::smsSetTemplate, int32_t, bool, const char*>),
        // the scripts' own messages
        def("Msg_Send", &msgSend))];
}

}  // namespace game::lua
