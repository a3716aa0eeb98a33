// The server message handler family: the registered rows against the
// protocol's message tables, the script offer and the form without it as
// the real consumers see them, ids without a handler or a consumer, and
// game event 1 waiting for the dispatch.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/data/EffectRes.h"
#include "game/data/ServerEventMgr.h"
#include "game/net/MsgProcedurer.h"
#include "game/screens/Login.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"
#include "game/hud/SmallHud.h"
#include "game/dialogs/social/team/DlgTeam.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/records/GameRecords.h"
#include "game/world/Game.h"
#include "kernel/server/KernelApi.h"
#include "kernel/bindings/KernelLua.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/NetioClasses.h"
#include "platform/DebugOutput.h"
#include "tools/testserver/TestServer.h"

namespace {

using game::net::MsgForm;
using ferro::test::ScopedLogCapture;

struct ExpectedRow {
    uint16_t id;
    const char* name;
    bool offered;  // false: the form without script offer
};

// Transcribed from the message tables: login, select and world entry;
// characters and NPCs; inventory; trade; pets; skills, battle and quests;
// chat, team, friends, guild, mail and wedding; and the connection events.
const ExpectedRow kExpected[] = {
    {0, "GM_NETEVENT", true},
    {6, "GML2C_PLAYER_LOGIN", true},
    {7, "GML2C_PLAYER_ERROR", true},
    {14, "GMS2C_PLAYER_LOGIN", true},
    {16, "GMS2C_PLAYER_ERROR", true},
    {18, "GMS2C_PLAYER_SELECTCHAR", true},
    {28, "GMA2C_PLAYER_LOGIN", true},
    {29, "GMA2C_PLAYER_ERROR", true},
    {31, "GMA2C_PLAYER_CANACTION", true},
    {40, "GMA2C_PLAYER_SELECT", true},
    {81, "GMS2C_PLAYER_CONNECT", true},
    {83, "GMA2C_PLAYER_CONNECT", true},
    {348, "GMS2C_GET_ROLES_BORN_EQUIPMENT", true},
    {352, "GMS2C_PLAYER_CREATEROLE", true},
    {356, "GMS2C_PLAYER_DELETEROLE", true},
    {587, "GMA2C_CHAR_FORMULA_PARAM", true},
    {750, "GMA2C_PLAYER_INFO", true},
    {761, "GMA2C_PLAYER_SMS_SETUP", false},
    {802, "GMC2A_VIP_SUMMON_REQUEST", false},
    {805, "GMA2C_RENAME_RESULT", false},
    {816, "GMA2C_PLAYER_LUA_BUFFER_LIST", false},
    {935, "GML2C_PLAYER_LOGIN_GUARD_PWD", true},
    {937, "GML2C_WRONG_GUARD_PWD", true},
    {951, "GMA2C_DEL_LUA_BUFFER", true},
    {239, "GMA2C_NPC_APPEAR", true},
    {240, "GMA2C_NPC_DISAPPEAR", true},
    {241, "GMA2C_NPC_STATE", true},
    {244, "GMA2C_NPC_DIALOG", true},
    {248, "GMA2C_NPC_GOODSLIST", true},
    {251, "GMA2C_NPC_DIALOGCLOSE", true},
    {252, "GMA2C_NPC_TEACH_SKILLSLIST", true},
    {254, "GMA2C_NPC_TEACH_RECIPESLIST", true},
    {260, "GMA2C_PLAYER_CANMOVE", true},
    {274, "GMA2C_PLAYER_TELEPORT", true},
    {275, "GMA2C_PLAYER_OTHERAPPEAR", true},
    {278, "GMA2C_PLAYER_OTHERMOVE", true},
    {279, "GMA2C_PLAYER_POINTFIX", true},
    {280, "GMA2C_PLAYER_DISAPPEAR", true},
    {282, "GMA2C_PLAYER_OTHERSHP", true},
    {288, "GMA2C_PLAYER_MOVESTATE", true},
    {308, "GMA2C_ITEM_USE", true},
    {329, "GMA2C_EQUIP_CHANGE", true},
    {365, "GMA2C_PLAYER_SETSWITCH", true},
    {368, "GMA2C_PLAYER_PROPERTY", true},
    {369, "GMA2C_PLAYER_PROPERTY_INTEGER", true},
    {370, "GMA2C_PLAYER_PROPERTY_STRING", true},
    {371, "GMA2C_PLAYER_PROPERTYS", true},
    {415, "GMA2C_FACE_ACTION", true},
    {538, "GMA2C_NO_SPEAKING", true},
    {585, "GMA2C_PLAYER_UPDATE_DATA_EXT", true},
    {592, "GMA2C_NPC_CHAT", true},
    {617, "GMA2C_NPC_ACTION", true},
    {718, "GMA2C_PK_BUF_REFRESH", true},
    {726, "GMA2C_PLAYER_STATE1", true},
    {758, "GMA2C_ITEM_USE_END", true},
    {759, "GMA2C_PLAYER_ATTR_CHANGED", false},
    {292, "GMA2C_EQUIP_SHOW", true},
    {296, "GMA2C_ITEM_EQUIPLIST", true},
    {298, "GMA2C_ITEM_INVENTORY", true},
    {301, "GMA2C_ITEM_BANK", true},
    {303, "GMA2C_ITEM_GET", true},
    {305, "GMA2C_ITEM_MOVE", true},
    {309, "GMA2C_ITEM_COUNT", true},
    {310, "GMA2C_ITEM_ENDURE", true},
    {312, "GMA2C_ITEM_FIX", true},
    {330, "GMA2C_ITEM_EQUIP", true},
    {331, "GMA2C_ITEM_UNEQUIP", true},
    {333, "GMA2C_EQUIP_FIX", true},
    {337, "GMA2C_BANK_MOVE", true},
    {338, "GMA2C_ITEM_DEPOSIT", true},
    {339, "GMA2C_ITEM_WITHDRAW", true},
    {346, "GMA2C_ITEM_GOLD", true},
    {379, "GMA2C_PLAYER_TITLESELECT", true},
    {380, "GMA2C_PLAYER_TITLEDEL", true},
    {394, "GMA2C_ENCHANT_ITEM_OK", true},
    {395, "GMA2C_ENCHANT_EQUIP_OK", true},
    {419, "GMA2C_PLAYER_TITLEADD", true},
    {478, "GMA2C_ITEM_QUALITY", true},
    {479, "GMA2C_ITEM_QUALITY_FAILED", true},
    {480, "GMA2C_ITEM_HOLE", true},
    {481, "GMA2C_ITEM_HOLE_FAILED", true},
    {482, "GMA2C_ITEM_GEM", true},
    {483, "GMA2C_ITEM_GEM_FAILED", true},
    {484, "GMA2C_PRIVITY_CHANGE", true},
    {486, "GMA2C_GEM_REMOVE", true},
    {547, "GMA2C_EQUIP_INFO", true},
    {584, "GMA2C_VIP_DATA", true},
    {588, "GMA2C_GEM_REMOVE_FAILED", true},
    {625, "GMA2C_BANK_ABANDON", true},
    {626, "GMA2C_EQUIP_ABANDON", true},
    {732, "GMA2C_RECORD_TELEPORT_POINT", true},
    {743, "GMA2C_REMOVEFREEZE_REPLY", true},
    {920, "GMA2C_HOME_UNLOCKITEM", true},
    {923, "GMA2C_ITEM_SET_HOME_TIME", true},
    {173, "GMA2C_TRADEPLAYER_REQUEST", true},
    {175, "GMA2C_TRADEPLAYER_START", true},
    {177, "GMA2C_TRADEPLAYER_ADDITEM", true},
    {179, "GMA2C_TRADEPLAYER_REMOVEITEM", true},
    {181, "GMA2C_TRADEPLAYER_GOLD", true},
    {183, "GMA2C_TRADEPLAYER_ADDPET", true},
    {185, "GMA2C_TRADEPLAYER_REMOVEPET", true},
    {187, "GMA2C_TRADEPLAYER_CONFIRM", true},
    {189, "GMA2C_TRADEPLAYER_CONFIRM_GOODS", true},
    {192, "GMA2C_TRADEPLAYER_END", true},
    {294, "GMA2C_ITEM_SALELIST", true},
    {319, "GMA2C_SALE_BUYANSWER", true},
    {320, "GMA2C_SALE_SWAP", true},
    {324, "GMA2C_SALE_COUNT", true},
    {341, "GMA2C_ITEM_GIVE", true},
    {344, "GMA2C_ITEM_GIVEPET", true},
    {417, "GMA2C_SALE_MOVE", true},
    {488, "GMA2C_STALL_START_ERROR", true},
    {489, "GMA2C_STALL_START", true},
    {491, "GMA2C_STALL_CANCEL", true},
    {493, "GMA2C_STALL_INFO", true},
    {496, "GMA2C_STALL_SALEOUT", true},
    {497, "GMA2C_STALL_ALREADY_SALE", true},
    {637, "GMA2C_QUERY_MALL_ITEM", true},
    {641, "GMA2C_QUERY_ACCOUNT", true},
    {952, "GMA2C_STALL_OTHER_VIEW", true},
    {195, "GMA2C_PET_LIST", true},
    {196, "GMA2C_PET_ADD", true},
    {198, "GMA2C_PET_FREE", true},
    {200, "GMA2C_PET_JOINBATTLE", true},
    {202, "GMA2C_PET_SHOWCANCEL", true},
    {203, "GMA2C_PET_SHOW", true},
    {205, "GMA2C_PET_RIDECANCEL", true},
    {206, "GMA2C_PET_RIDE", true},
    {207, "GMA2C_PET_NAMECHANGE", true},
    {211, "GMA2C_PET_MOVE", true},
    {212, "GMA2C_PET_LEARNSKILL", true},
    {214, "GMA2C_PET_UPDATE_PET_FAITH", true},
    {374, "GMA2C_PLAYER_PETPROPERTY", true},
    {524, "GMA2C_PET_EXTRACT", true},
    {525, "GMA2C_PET_EXTRACT_FAILED", true},
    {526, "GMA2C_PET_COMPOUND", true},
    {527, "GMA2C_PET_COMPOUND_FAILED", true},
    {528, "GMA2C_PET_DOMESTICATE", true},
    {529, "GMA2C_PET_DOMESTICATE_FAILED", true},
    {530, "GMA2C_PET_SKILLCARD", true},
    {531, "GMA2C_PET_SKILLCARD_FAILED", true},
    {532, "GMA2C_PET_SKILLMAXNUM", true},
    {533, "GMA2C_PET_SKILLMAXMUM_FAILED", true},
    {534, "GMA2C_PET_SKILLFORGET", true},
    {535, "GMA2C_PET_SKILLFORGET_FAILED", true},
    {586, "GMA2C_PLAYER_PETPROPERTYS", true},
    {922, "GMA2C_HOME_UNLOCKPET", true},
    {101, "GMA2C_PLAYER_MISSIONLIST", true},
    {103, "GMA2C_PLAYER_MISSIONINFO", true},
    {104, "GMA2C_PLAYER_MISSIONDELETE", true},
    {107, "GMA2C_PLAYER_MISSIONFINISHLIST", true},
    {108, "GMA2C_PLAYER_MISSIONFINISHADD", true},
    {216, "GMA2C_PLAYER_SKILLEXPLIST", true},
    {220, "GMA2C_PLAYER_SKILLCAST", true},
    {221, "GMA2C_PLAYER_SKILLEFFECT", true},
    {236, "GMA2C_PLAYER_SPEEDBARLIST", true},
    {256, "GMA2C_PLAYER_BATTLEINFO", true},
    {257, "GMA2C_PLAYER_STARTFIGHT", true},
    {258, "GMA2C_PLAYER_ATTACK", true},
    {259, "GMA2C_PLAYER_LEAVEBATTLE", true},
    {265, "GMA2C_PLAYER_FIGHTQUIT", true},
    {266, "GMA2C_PLAYER_FIGHTSTATE", true},
    {270, "GMA2C_PLAYER_BATTLERESULT", true},
    {271, "GMA2C_DUEL_RESULT", true},
    {272, "GMA2C_REQUEST_DUEL", true},
    {376, "GMA2C_PLAYER_SKILLLEARN", true},
    {382, "GMA2C_PLAYER_PROFESSIONLIST", true},
    {384, "GMA2C_PLAYER_ADDPROFESSION", true},
    {386, "GMA2C_PLAYER_APPLYERRORGATHER", true},
    {387, "GMA2C_PLAYER_BEGINGATHER", true},
    {388, "GMA2C_PLAYER_FAILDGAIN", true},
    {391, "GMA2C_PLAYER_STOPGATHER", true},
    {393, "GMA2C_ENCHANT_START", true},
    {396, "GMA2C_PROFESSION_STOP", true},
    {399, "GMA2C_MAKE_START", true},
    {403, "GMA2C_DISENCHANT_START", true},
    {404, "GMA2C_PLAYER_PROFESSIONEXP", true},
    {406, "GMA2C_PLAYER_REMOVEPROFESSION", true},
    {407, "GMA2C_PLAYER_PROFESSIONEXPLIMIT", true},
    {409, "GMA2C_PLAYER_PROFESSION_SUBTYPE", true},
    {410, "GMA2C_PLAYER_PROFESSION_ADDRECIPE", true},
    {413, "GMA2C_PLAYER_EXECUTE_TASK", true},
    {416, "GMA2C_BATTLE_COMMANDOVER", true},
    {467, "GMA2C_VIP_SETCOIN", true},
    {589, "GMA2C_PLAYER_GATHERINFO", true},
    {594, "GMA2C_MOB_BOOK_DATA", true},
    {597, "GMA2C_MOB_BOOK_ADD", true},
    {607, "GMA2C_PLAYER_MISSIONFINISHDEL", true},
    {720, "GMA2C_BATTLE_BONUS", true},
    {756, "GMA2C_PLAYER_SKILLCAST_END", true},
    {779, "GMA2C_LUA_MSG", false},
    {810, "GMA2C_CLEAR_ALL_QUEST", true},
    {946, "GMA2C_PLAYER_DELETE_COMPLETE_TASK_BATCH", true},
    {979, "GMA2C_ADD_SUCCOR", true},
    {985, "GMA2C_BATTLE_AUDIENCE", true},
    {85, "GMA2C_PLAYER_TEAMCREATE", true},
    {87, "GMA2C_PLAYER_TEAMREQUEST", true},
    {89, "GMA2C_PLAYER_TEAMMESSAGE", true},
    {90, "GMA2C_PLAYER_TEAMADDPLAYER", true},
    {91, "GMA2C_PLAYER_TEAMINFO", true},
    {94, "GMA2C_PLAYER_TEAMLEAVE", true},
    {98, "GMA2C_PLAYER_TEAMFORMATION", true},
    {100, "GMA2C_PLAYER_TEAMNAME", true},
    {110, "GMA2C_FRIEND_LIST", true},
    {114, "GMA2C_FRIEND_ADD", true},
    {117, "GMA2C_FRIEND_ADDANSWER", true},
    {119, "GMA2C_FRIEND_DELETE", true},
    {125, "GMA2C_FRIEND_STATE", true},
    {228, "GMA2C_PLAYER_CHAT", true},
    {423, "GMA2C_GUILD_DATA", true},
    {431, "GMA2C_GUILD_INVITE", true},
    {436, "GMA2C_GUILD_ADDMEMBER", true},
    {440, "GMA2C_GUILD_KICK", true},
    {444, "GMA2C_GUILD_LEAVE", true},
    {448, "GMA2C_GUILD_RANK", true},
    {449, "GMA2C_GUILD_DISMISS", true},
    {453, "GMA2C_GUILD_ANNOUNCE", true},
    {457, "GMA2C_GUILD_MEMBERSTATE", true},
    {465, "GMA2C_GUILD_ERROR", true},
    {475, "GMA2C_GUILD_RANKNAME", true},
    {499, "GMA2C_MARRIAGE_CONFIRM", true},
    {501, "GMA2C_MARRIAGE_OTHER_DISAGREE", true},
    {502, "GMA2C_MARRIAGE_OTHER_AGREE", true},
    {505, "GMA2C_APPLY_WEDDING", true},
    {507, "GMA2C_APPLY_WEDDING_TIME", true},
    {509, "GMA2C_ADD_WEDDING_GUEST_MAX", true},
    {511, "GMA2C_DEL_WEDDING_APPLY", true},
    {513, "GMA2C_WEDDING_ADD_GUEST", true},
    {517, "GMA2C_WEDDING_REQUEST", true},
    {520, "GMA2C_WEDDING_GIFT", true},
    {521, "GMA2C_WEDDING_ENOUNCE", true},
    {523, "GMA2C_CHANGE_WEDDING_ENOUNCE", true},
    {628, "GMA2C_GUILD_JOIN", true},
    {629, "GMA2C_GUILD_EXIT", true},
    {670, "GMA2C_GUILD_BACK", true},
    {675, "GMA2M_PLAYER_IMMEDIATE", true},
    {684, "GMA2C_MAIL_NEWMAILSIGN", true},
    {685, "GMA2C_MAIL_GETMAILTITLELISTRESULT", true},
    {686, "GMA2C_MAIL_SENDMAILRESULT", true},
    {687, "GMA2C_MAIL_GETMAILCONTEXTRESULT", true},
    {688, "GMA2C_MAIL_GETITEMFROMMAILRESULT", true},
    {689, "GMA2C_MAIL_DELMAILRESULT", true},
    {690, "GMA2C_MAIL_BACKTOMAILRESULT", true},
    {691, "GMA2C_MAIL_TRANSMITMAILRESULT", true},
    {715, "GMA2C_FRIEND_ADDREQUEST", true},
    {812, "GMA2C_GUILD_MEMBERNAME", true},
    {814, "GMA2C_FRIEND_NAME", true},
};

std::string className(const vexel::netio::rvNMsgProcedurer* handler) {
    int status = 0;
    char* text = abi::__cxa_demangle(typeid(*handler).name(), nullptr, nullptr, &status);
    std::string out = status == 0 && text ? text : typeid(*handler).name();
    std::free(text);
    return out;
}

TEST(MsgFamily, TheRegisteredRowsAreTheMessageTables) {
    size_t count = 0;
    const game::net::MsgFamilyRow* rows = game::net::messageFamily(&count);
    std::map<uint16_t, const game::net::MsgFamilyRow*> byId;
    for (size_t i = 0; i < count; ++i) EXPECT_TRUE(byId.emplace(rows[i].id, &rows[i]).second) << rows[i].id;
    ASSERT_EQ(count, std::size(kExpected));
    ASSERT_EQ(count, 247u);
    auto& table = vexel::netio::rvNMsgDispatcher::GetProcedurerTable();
    for (const ExpectedRow& e : kExpected) {
        SCOPED_TRACE(e.name);
        auto it = byId.find(e.id);
        ASSERT_NE(it, byId.end());
        EXPECT_STREQ(it->second->name, e.name);
        EXPECT_EQ(it->second->form == MsgForm::Offer, e.offered);
        ASSERT_LT(e.id, table.count());
        ASSERT_NE(table[e.id], nullptr);
        EXPECT_EQ(className(table[e.id]), std::string("rvNMsgProcedurer_") + e.name);
    }
}

// Login, character select and world entry: every row of the table reaches
// its consumer in the linked client (a row without one would be dropped
// with a log line).
TEST(MsgFamily, TheLoginSelectAndWorldEntryRowsHaveTheirConsumers) {
    for (uint16_t id : {6, 7, 14, 16, 18, 28, 29, 31, 40, 81, 83, 348, 352, 356, 587, 750, 761, 802, 805, 816, 935,
                        937, 951}) {
        const game::MsgConsumer& slot = game::gameTables().msgConsumers[id];
        EXPECT_NE(slot.getter, nullptr) << id;
        EXPECT_NE(slot.operation, nullptr) << id;
    }
}

// Messages dispatched as the network client hands them on, to the
// consumers the linked client has in their rows; a case reads what the real
// consumer did (the dialog it made, the record it refused in its own log
// line) or that it did nothing.
class Slots : public ::testing::Test {
protected:
    void SetUp() override {
        savedScreen_ = screenState();
        hadWorld_ = theView().peekGame() != nullptr;
        static bool bound = false;
        if (!bound) {
            bound = true;
            lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
            vexel::kernel::registerLuaBufferLua(L);
            vexel::kernel::ScriptEventMgr::registerLua(L);
        }
    }
    void TearDown() override {
        // A case that set up the process-wide client lets its transport go
        // before a later case's kernel tear-down frees the factory's objects.
        CClientNetIO_M::GetInstance().Release();
        // Back to login opens the login screen; it and the icon table it
        // loaded go with the case.
        CLogin::Release();
        g_IconRes.release();
        screenState() = savedScreen_;
        vexel::kernel::ScriptEventMgr::getInstance().clearAll();
        vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
        // What the consumers made: their dialogs and the application's world.
        CDlgSoce_Friend::Destroy();
        CDlgListboxName::Destroy();  // the friend list's name list
        CDlgTeamPortrait::DestroyInstance();
        CQuestManage::Destroy();
        if (!hadWorld_) theView().endWorld();
    }
    static bool deliver(std::vector<uint8_t> record) {
        uint32_t length = static_cast<uint32_t>(record.size());
        return vexel::netio::rvNMsgDispatcher::process(nullptr, record.data(), &length);
    }
    // The message id alone: every consumer refuses a record that short.
    static std::vector<uint8_t> bare(uint16_t id) { return {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)}; }
    static void run(const std::string& text) {
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(text.c_str())) << text;
    }
    int32_t savedScreen_ = 0;
    bool hadWorld_ = false;
};

// The friend list with one friend, 42 "Ann".
std::vector<uint8_t> friendList() {
    std::vector<uint8_t> record = {110, 0, 1};
    tarrow::FriendInfo info{};
    info.friendCard.nDBID = 42;
    std::memcpy(info.friendCard.sName, "Ann", 4);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
    record.insert(record.end(), bytes, bytes + sizeof info);
    return record;
}

TEST_F(Slots, AMessageAScriptTookNeverReachesItsGetterOrConsumer) {
    CDlgSoce_Friend::Destroy();
    run("RegNMsgHandler(110, 'take', function(buf) return buf:GetUint16(0) == 110 end)");
    EXPECT_TRUE(deliver(friendList()));
    EXPECT_FALSE(CDlgSoce_Friend::IsCreated()) << "the friend list's getter makes its dialog";
    // A script that declines passes the message on to the friend list.
    run("RegNMsgHandler(110, 'take', function(buf) return false end)");
    EXPECT_TRUE(deliver(friendList()));
    ASSERT_TRUE(CDlgSoce_Friend::IsCreated());
    EXPECT_EQ(CDlgSoce_Friend::GetInstance()->getFriendCount(), 1);
    const tarrow::FriendInfo* ann = CDlgSoce_Friend::GetInstance()->getFriendInfo(42);
    ASSERT_NE(ann, nullptr);
    EXPECT_STREQ(ann->friendCard.sName, "Ann");
}

TEST_F(Slots, TheSixMessagesWithoutOfferReachTheirConsumersWhateverTheScripts) {
    // The own character's messages need one: a world that holds the user
    // (and deletes it when it goes).
    theView().GetGame();
    CGame world(theView());
    world.m_pUser = new CClientCharUser(0);
    // Each consumer refuses the bare id in a line of its own; the world
    // hands the attribute change to the team portraits and answers 0
    // whatever they said.
    const struct {
        uint16_t id;
        const char* refusal;
        bool handled;
    } direct[] = {
        {759, "[CDlgTeamPortrait::onAttrChanged] a record of 2 bytes is refused.", true},
        {761, "[CGame::onA2CSmsSetup]:length of GMA2C_Player_SMS_Setup is wrong", false},
        {779, "[CQuestManage::onA2CLuaMsg]: pack length error!", false},
        {802, "[CGame::OnC2AVipSummonRequest] a record of 2 bytes is refused.", false},
        {805, "[CGame::OnA2CRenameResult] a record of 2 bytes is refused.", false},
        {816, "[CClientCharBase::OnA2CLuaBufferList] the message is 2 bytes.", false},
    };
    for (const auto& d : direct)
        run("RegNMsgHandler(" + std::to_string(d.id) + ", 'take', function(buf) return true end)");
    for (const auto& d : direct) {
        ScopedLogCapture log;
        EXPECT_EQ(deliver(bare(d.id)), d.handled) << d.id;
        EXPECT_EQ(log.count(d.refusal), 1) << d.id;
    }
    // A row with the script offer and the same script is taken by it: its
    // consumer never sees the record it would refuse.
    run("RegNMsgHandler(89, 'take', function(buf) return true end)");
    ScopedLogCapture log;
    EXPECT_TRUE(deliver(bare(89)));
    EXPECT_EQ(log.count("[CGame::OnA2CPlayerTeamMessage]"), 0);
}

TEST_F(Slots, AConsumerAnswerOtherThanZeroIsAFalseResultAndAMissingOwnerIgnoresTheMessage) {
    // The own character's messages in a world without one: ignored, the
    // consumer never reads the record it would refuse.
    CGame world(theView());
    ASSERT_EQ(worldUser(), nullptr);
    ScopedLogCapture log;
    EXPECT_FALSE(deliver(bare(816)));
    EXPECT_EQ(log.count("[CClientCharBase::OnA2CLuaBufferList]"), 0);
    // The team's result message: a record of its size is handled (a code
    // past the known ones shows nothing), one of another size refused.
    EXPECT_TRUE(deliver({89, 0, 0xFF, 0xFF}));
    EXPECT_FALSE(deliver(bare(89)));
    EXPECT_EQ(log.count("[CGame::OnA2CPlayerTeamMessage] a record of 2 bytes is refused."), 1);
}

// Most of the 1024 ids have no handler and no consumer: the dispatcher
// refuses such a message every time; a handler's common step without a
// consumer logs once per id.
TEST_F(Slots, AnIdWithoutHandlerOrConsumerIsRefusedAndAnEmptyRowLogsOncePerId) {
    auto& handlers = vexel::netio::rvNMsgDispatcher::GetProcedurerTable();
    uint16_t unused = 0;
    for (uint16_t id = 1; id < game::kMsgConsumerSlots && unused == 0; ++id)
        if ((id >= handlers.count() || handlers[id] == nullptr) &&
            game::gameTables().msgConsumers[id].getter == nullptr &&
            game::gameTables().msgConsumers[id].operation == nullptr)
            unused = id;
    ASSERT_NE(unused, 0);
    {
        ScopedLogCapture log;
        EXPECT_FALSE(deliver(bare(unused)));
        EXPECT_FALSE(deliver(bare(unused)));
        EXPECT_EQ(log.count("[rvNMsgDispatcher::process] the packet " + std::to_string(unused) + " havn't register"), 2);
    }
    platform::DebugOutputCapture log;
    const std::vector<uint8_t> record = bare(unused);
    for (int i = 0; i < 2; ++i) {
        uint32_t length = 2;
        EXPECT_FALSE(game::net::handleServerMessage("GMA2C_UNUSED", unused, MsgForm::Offer, nullptr, record.data(),
                                                    &length));
    }
    const std::string line = "[rvNMsgProcedurer_GMA2C_UNUSED] no consumer";
    const std::string text = log.text();
    const size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "logged twice";
}

// Game event 1, posted as the select screen's way back posts it, leaves for
// the login screen only when the queued events are dispatched: until then
// the connection stays, so a message handler that posts it never pulls the
// connection from under its own dispatch.
TEST_F(Slots, GameEventOneLeavesForLoginOnlyAtTheNextDispatch) {
    vexel::kernel::l3ObjectFactory::install(vexel::kernel::l3Kernel_GetServer()->getFactory());
    vexel::netio::registerNetioClasses();
    testserver::ServerOptions options;
    for (bool& on : options.scramble) on = false;
    testserver::TestServer server(options);
    ASSERT_TRUE(server.start());
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    ASSERT_TRUE(client.Init("127.0.0.1"));
    client.loginHost = "127.0.0.1";
    client.loginPort = server.port(testserver::Role::Login);
    ASSERT_TRUE(client.ConnectToServer(kConnectLogin, 0));

    ServerEventMgr::getInstance().postEvent(1, 0, 0);
    EXPECT_NE(client.currentConnection(), rvMPID{}) << "nothing changes before the dispatch";
    ServerEventMgr::getInstance().DispachEvent();
    EXPECT_EQ(client.currentConnection(), rvMPID{}) << "back to login: the connection is dropped";
    EXPECT_EQ(client.currentKind(), kServerNone);
}

// A failed connect, or a closing of the current connection, on the world
// screen: the world tries to reconnect (one attempt per event).
TEST(NetEvents, FailuresAndClosingsOfTheCurrentConnectionReachTheCurrentScreen) {
    const int32_t savedScreen = screenState();
    screenState() = kScreenWorld;
    MyView view;
    vexel::netio::NetInfo other;  // a connection that is not the client's current one
    other._id = rvMPID(77, 78);
    struct Case {
        vexel::netio::NetInfo* connection;
        uint8_t type;
        bool reported;
    } cases[] = {
        {nullptr, 2, true},   // a failed connect, whatever the connection
        {&other, 0, false},   // a closing of a connection that is not current
        {&other, 3, false},
    };
    int32_t attempts = 0;
    for (const Case& c : cases) {
        uint8_t message[3] = {0, 0, c.type};
        uint32_t length = 3;
        ferro::test::ScopedLogCapture log;
        EXPECT_EQ(view.OnNetEvent(c.connection, message, &length), 0);
        attempts += c.reported ? 1 : 0;
        EXPECT_EQ(log.count("Attemp to reconnect to server"), c.reported ? 1 : 0) << int(c.type);
        EXPECT_EQ(view.GetGame()->m_nReconnectCount, attempts) << int(c.type);
    }
    uint8_t shortMessage[2] = {0, 0};
    uint32_t two = 2;
    EXPECT_EQ(view.OnNetEvent(nullptr, shortMessage, &two), -1) << "an event without its type";
    CClientNetIO_M::GetInstance().Disconnect();
    screenState() = savedScreen;
    // The reconnection hints went to the chat log, which goes with the case.
    for (void (*destroy)() : {&CDlgChatLog::Destroy, &CDlgChatFilter::Destroy, &CDlgChatFace::Destroy}) destroy();
}

}  // namespace

