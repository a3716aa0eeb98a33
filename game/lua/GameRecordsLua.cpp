/*
 * Describes the game's records to luabind, so that scripts can read them and, where a setter is
 * given, change them. Plain fields go through At, whose template arguments are a byte offset and a
 * type, or an offset and a length for text; these numbers must follow the record layouts. Small
 * adapter functions cover what does not fit that scheme: strings, indexed entries, and setters
 * that take C strings. A class that names a base relies on the base being registered before it,
 * which ties the client's item and buff classes to earlier steps.
 */
#include "game/lua/GameRecordsLua.h"

#include <sstream>
#include <string>

#include "game/data/DataLua.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/data/PlayerData.h"
#include "game/data/SmsSetup.h"
#include "game/lua/ByteFields.h"
#include "game/data/records/GameRecords.h"
#include "game/data/records/Profession.h"
#include "library/luabind/luabind.h"

namespace game::lua {
namespace {

using luabind::object;
using tarrow::PlayerData;

// ---- the player record -----------------------------------------------------------------------

std::string playerName(const PlayerData& d) { return At<PlayerData>::text<6, 21>(d); }

// Backs tostring() on a player in scripts. The unary plus promotes the sex and job bytes to int,
// so the stream prints them as numbers: a job of 65 comes out as "65", not as "A". The text ends
// with a line break.
std::string playerText(const PlayerData& d) {
    std::ostringstream out;
    out << "nDBID = " << d.nDBID.get() << "\nsName = " << playerName(d) << "\ncSex = " << +d.cSex
        << "\ncJob = " << +d.cJob << "\nLevel = " << d.Level.get() << "\ndwExp = " << d.dwExp.get()
        << "\nwAddPoint = " << d.wAddPoint.get() << "\nwStr = " << d.wStr.get() << "\nwVit = " << d.wVit.get()
        << "\nwAgi = " << d.wAgi.get() << "\nwInt = " << d.wInt.get() << "\n";
    return out.str();
}

// ---- pets, monsters, buffs, titles, guilds ---------------------------------------------------

using tarrow::PetData_Ver0;
// These adapters are free functions whose first parameter is the record; luabind binds them as
// methods, so a script writes pet:getLearnedSkillID(index). The index is handed on unchanged to
// the record's own accessor.
uint16_t learnedSkillId(const PetData_Ver0& p, int32_t index) { return p.getLearnedSkillID(index); }
uint8_t learnedSkillLevel(const PetData_Ver0& p, int32_t index) { return p.getLearnedSkillLevel(index); }
std::string petName(const PetData_Ver0& p) { return p.getName(); }

// The name takes bytes 6 to 26, directly before Type at 27, so the length 21 cannot grow without
// moving the fields behind it.
std::string mobName(const tarrow::MobBaseInfo& m) { return At<tarrow::MobBaseInfo>::text<6, 21>(m); }

// The three buff accessors leave the index to BuffInfo, unlike the title accessors below, which do
// their own range check.
uint16_t buffFunc(const tarrow::BuffInfo& b, uint32_t i) { return b.getFunc(i); }
uint32_t buffValueX(const tarrow::BuffInfo& b, uint32_t i) { return b.getValueX(i); }
uint32_t buffValueY(const tarrow::BuffInfo& b, uint32_t i) { return b.getValueY(i); }

// Entries 0..2; any other index gives 0 without a word.
uint16_t titleFunc(const tarrow::TitleInfo& t, uint32_t i) { return i < 3 ? t.func[i] : 0; }
// The cast hands the script an unsigned number, so a negative entry such as -1 would arrive as
// 4294967295. The bound is tested before the array is read; index 3 gives 0.
uint32_t titleValueX(const tarrow::TitleInfo& t, uint32_t i) { return i < 3 ? static_cast<uint32_t>(t.valueX[i]) : 0; }
uint32_t titleValueY(const tarrow::TitleInfo& t, uint32_t i) { return i < 3 ? static_cast<uint32_t>(t.valueY[i]) : 0; }

// Bytes 4 to 24, ending right before nContribute at 25. The guild's name has the same place in its
// own record, before nChairmanDBID.
std::string memberName(const tarrow::GuildMemberData& m) { return At<tarrow::GuildMemberData>::text<4, 21>(m); }
std::string guildName(const tarrow::GuildData& g) { return At<tarrow::GuildData>::text<4, 21>(g); }
// Offset 826 and length 513 cover bytes 826 to 1338 of the guild record.
std::string guildAnnouncement(const tarrow::GuildData& g) { return At<tarrow::GuildData>::text<826, 513>(g); }
std::string guildTenet(const tarrow::GuildData& g) { return g.getTenet(); }
// Only a C string pointer is passed on, without a length, so text after a zero byte inside the Lua
// string does not count.
void setGuildTenet(tarrow::GuildData& g, const std::string& text) { g.setTenet(text.c_str()); }
// luabind supplies the lua_State itself, so scripts pass just the rank: guild:getRankName(rank).
// The state is needed to build the string object. When the record reports no name for the rank,
// the result is an empty object, which a script can tell apart from an empty string.
object rankName(const tarrow::GuildData& g, uint8_t rank, lua_State* L) {
    std::string name;
    if (!g.getRankName(rank, name)) return object();
    return object(L, name);
}

// ---- the client kinds ------------------------------------------------------------------------

using tarrow::ItemInfoClient;
// The string getters return by value, so Lua gets its own copy and later changes to the record do
// not show in a string already read.
std::string itemName(const ItemInfoClient& i) { return i.sName; }
std::string itemDesc(const ItemInfoClient& i) { return i.sDesc; }
uint16_t itemIcon(const ItemInfoClient& i) { return i.wIcon; }
// Reads the 16 bits as signed, unlike the icon and show numbers: a stored 65535 reaches the script
// as -1.
int16_t itemSoundPick(const ItemInfoClient& i) { return static_cast<int16_t>(i.wSoundPick); }
uint16_t itemShow(const ItemInfoClient& i) { return i.wShow; }
bool itemIsTrade(const ItemInfoClient& i) { return i.isTrade(); }

using tarrow::BuffInfoClient;
uint32_t buffIcon(const BuffInfoClient& b) { return b._nIcon; }
uint8_t buffFxInitPos(const BuffInfoClient& b) { return b._nFx_Init_Pos; }
uint8_t buffFxHoldPos(const BuffInfoClient& b) { return b._nFx_Hold_Pos; }
// As with the item texts, the buff's strings are handed out as copies, and no setter exists beside
// them, so scripts cannot alter the client's buff texts this way.
std::string buffName(const BuffInfoClient& b) { return b._sName; }
std::string buffDesc(const BuffInfoClient& b) { return b._sDesc; }
std::string buffFxInit(const BuffInfoClient& b) { return b._sFx_Init; }
std::string buffFxHold(const BuffInfoClient& b) { return b._sFx_Hold; }
std::string buffSoundInit(const BuffInfoClient& b) { return b._sSound_Init; }

// ---- the text-message classes ----------------------------------------------------------------

using tarrow::COnePeriod;
using tarrow::CPersonalInfo;
using tarrow::CSmsInfoToFriend;
using tarrow::CSmsPeriod;
using tarrow::CSmsSetup;
using tarrow::CSmsTemplate;

// The setter's bool goes back to the script unchanged, here and in the other text setters below.
// The pointer from c_str() is valid only until the call returns, so a setter has to copy the
// characters and must not keep the pointer.
bool setPhone(CPersonalInfo& p, const std::string& text) { return p.setPhoneNumber(text.c_str()); }
bool setIntro(CPersonalInfo& p, const std::string& text) { return p.setSelfIntroduce(text.c_str()); }
bool setTemplateName(CSmsTemplate& t, const std::string& text) { return t.setName(text.c_str()); }
bool setTemplateContent(CSmsTemplate& t, const std::string& text) { return t.setContent(text.c_str()); }
// Joins the script's three arguments to the setup's own setter; id and isName are passed on
// without a check here.
bool setSetupTemplate(CSmsSetup& s, int32_t id, bool isName, const std::string& text) {
    return s.setTemplate(id, isName, text.c_str());
}

}  // namespace

// The offsets describe a packed record: Level takes bytes 29 and 30, wAddPoint 31 and 32, dwExp 33
// to 36, and dwGold starts at 37. Four-byte values therefore sit at odd addresses, which is why
// access goes by offset and type. Inserting a field into PlayerData shifts all the numbers behind
// it.
void registerPlayerDataLua(lua_State* L) {
    using namespace luabind;
    using P = At<PlayerData>;
    // A property with one accessor is read-only, such as nDBID, MapID and bFatigue. sName is bound
    // with def, so scripts must call player:sName(), whereas ItemInfoClient offers sName as a
    // property; changing either form breaks the scripts that use it. dwExp, dwGold and dwDeposit
    // are read as signed in spite of their prefix, so values above 2147483647 would show as
    // negative.
    module(L)[class_<PlayerData>("PlayerData")
                  .property("nDBID", &P::get<0, int32_t>)
                  .def("sName", &playerName)
                  .property("cSex", &P::get<27, uint8_t>)
                  .property("cJob", &P::get<28, uint8_t>, &P::set<28, uint8_t>)
                  .property("Level", &P::get<29, int16_t>, &P::set<29, int16_t>)
                  .property("wAddPoint", &P::get<31, int16_t>, &P::set<31, int16_t>)
                  .property("dwExp", &P::get<33, int32_t>, &P::set<33, int32_t>)
                  .property("dwGold", &P::get<37, int32_t>, &P::set<37, int32_t>)
                  .property("dwDeposit", &P::get<41, int32_t>, &P::set<41, int32_t>)
                  .property("nGuildDBID", &P::get<101, int32_t>)
                  .property("nReputation", &P::get<128, int32_t>, &P::set<128, int32_t>)
                  .property("wStr", &P::get<136, int16_t>, &P::set<136, int16_t>)
                  .property("wVit", &P::get<138, int16_t>, &P::set<138, int16_t>)
                  .property("wAgi", &P::get<140, int16_t>, &P::set<140, int16_t>)
                  .property("wInt", &P::get<142, int16_t>, &P::set<142, int16_t>)
                  .property("nHP", &P::get<144, int32_t>, &P::set<144, int32_t>)
                  .property("nMP", &P::get<148, int32_t>, &P::set<148, int32_t>)
                  .property("wSta", &P::get<152, int16_t>, &P::set<152, int16_t>)
                  .property("MapID", &P::get<166, int16_t>)
                  .property("nAccountLV", &P::get<249, uint32_t>)
                  .property("cTitle", &P::get<278, uint8_t>)
                  .property("nTheme_ID", &P::get<288, uint32_t>, &P::set<288, uint32_t>)
                  .property("nTheme_Hard", &P::get<292, uint8_t>, &P::set<292, uint8_t>)
                  .property("bFatigue", &P::get<293, bool>)
                  .property("nRebirthTime", &P::get<302, uint8_t>, &P::set<302, uint8_t>)
                  .def("__tostring", &playerText)];
}

// Offsets in the two derived classes count from the start of the whole object, not from the end of
// the base: PetData adds bytes 94 and 95, and PetStallInfo continues with the price at 96 to 99
// and the index at 100. A field added to PetData_Ver0 therefore moves the numbers of all three
// classes.
void registerPetRecordsLua(lua_State* L) {
    using namespace luabind;
    using V = At<PetData_Ver0>;
    using P = At<tarrow::PetData>;
    using S = At<tarrow::PetStallInfo>;
    // Base before derived: PetData_Ver0, PetData, PetStallInfo. Through the chain a stall entry
    // also answers getName() and keeps the inherited setters, though its own price and index are
    // read-only. The extra parentheses keep the commas as luabind's joining operator; newer C++
    // would otherwise take them as separate subscript arguments.
    module(L)[(class_<PetData_Ver0>("PetData_Ver0")
                   .property("_cPos", &V::get<4, uint8_t>)
                   .property("_nMobID", &V::get<5, int32_t>)
                   .def("getName", &petName)
                   .property("_cLevel", &V::get<30, uint8_t>, &V::set<30, uint8_t>)
                   .property("_nExp", &V::get<31, int32_t>, &V::set<31, int32_t>)
                   .property("_wFaith", &V::get<35, uint16_t>)
                   .property("_nHP", &V::get<37, int32_t>, &V::set<37, int32_t>)
                   .property("_nMP", &V::get<41, int32_t>, &V::set<41, int32_t>)
                   .property("_wStr", &V::get<45, uint16_t>, &V::set<45, uint16_t>)
                   .property("_wVit", &V::get<47, uint16_t>, &V::set<47, uint16_t>)
                   .property("_wAgi", &V::get<49, uint16_t>, &V::set<49, uint16_t>)
                   .property("_wInt", &V::get<51, uint16_t>, &V::set<51, uint16_t>)
                   .property("_wStrRate", &V::get<53, uint16_t>, &V::set<53, uint16_t>)
                   .property("_wVitRate", &V::get<55, uint16_t>, &V::set<55, uint16_t>)
                   .property("_wAgiRate", &V::get<57, uint16_t>, &V::set<57, uint16_t>)
                   .property("_wIntRate", &V::get<59, uint16_t>, &V::set<59, uint16_t>)
                   .property("_wAddPoint", &V::get<61, uint16_t>, &V::set<61, uint16_t>)
                   .property("_cSkillMax", &V::get<63, uint8_t>, &V::set<63, uint8_t>)
                   .def("getLearnedSkillID", &learnedSkillId)
                   .def("getLearnedSkillLevel", &learnedSkillLevel),
               class_<tarrow::PetData, PetData_Ver0>("PetData")
                   .property("_nRebirth", &P::get<94, uint8_t>, &P::set<94, uint8_t>)
                   .property("_bFromLv1", &P::get<95, bool>, &P::set<95, bool>),
               class_<tarrow::PetStallInfo, tarrow::PetData>("PetStallInfo")
                   .property("_nPrice", &S::get<96, uint32_t>)
                   .property("_cIndex", &S::get<100, uint8_t>))];
}

// Neither class gets a setter, so scripts can look at monster data but not change it through these
// properties.
void registerMonsterRecordsLua(lua_State* L) {
    using namespace luabind;
    using E = At<tarrow::MobExtInfo>;
    using M = At<tarrow::MobBaseInfo>;
    // From StrBase on come four blocks of five two-byte values, in the order Str, Vit, Agi, Sta,
    // Int. The blocks are ten bytes apart, so agility is at 39 for the base, 49 for the monster's
    // rate, 59 for the pet's minimum and 69 for its maximum. The last block ends at byte 74; bytes
    // 75 to 81 are not exposed, and _cTitle follows at 82.
    module(L)[(class_<tarrow::MobExtInfo>("MobExtInfo")
                   .property("ID", &E::get<0, uint16_t>)
                   .property("SubID", &E::get<2, uint16_t>)
                   .property("AI", &E::get<4, uint8_t>),
               class_<tarrow::MobBaseInfo>("MobBaseInfo")
                   .property("ID", &M::get<0, uint16_t>)
                   .def("Name", &mobName)
                   .property("Type", &M::get<27, uint8_t>)
                   .property("Race", &M::get<28, uint8_t>)
                   .property("Job", &M::get<29, uint32_t>)
                   .property("AtkType", &M::get<33, uint8_t>)
                   .property("DefType", &M::get<34, uint8_t>)
                   .property("StrBase", &M::get<35, uint16_t>)
                   .property("VitBase", &M::get<37, uint16_t>)
                   .property("AgiBase", &M::get<39, uint16_t>)
                   .property("StaBase", &M::get<41, uint16_t>)
                   .property("IntBase", &M::get<43, uint16_t>)
                   .property("StrRateMob", &M::get<45, uint16_t>)
                   .property("VitRateMob", &M::get<47, uint16_t>)
                   .property("AgiRateMob", &M::get<49, uint16_t>)
                   .property("StaRateMob", &M::get<51, uint16_t>)
                   .property("IntRateMob", &M::get<53, uint16_t>)
                   .property("_wStrRatePetMin", &M::get<55, uint16_t>)
                   .property("_wVitRatePetMin", &M::get<57, uint16_t>)
                   .property("_wAgiRatePetMin", &M::get<59, uint16_t>)
                   .property("_wStaRatePetMin", &M::get<61, uint16_t>)
                   .property("_wIntRatePetMin", &M::get<63, uint16_t>)
                   .property("_wStrRatePetMax", &M::get<65, uint16_t>)
                   .property("_wVitRatePetMax", &M::get<67, uint16_t>)
                   .property("_wAgiRatePetMax", &M::get<69, uint16_t>)
                   .property("_wStaRatePetMax", &M::get<71, uint16_t>)
                   .property("_wIntRatePetMax", &M::get<73, uint16_t>)
                   .property("_cTitle", &M::get<82, uint8_t>))];
}

// Scripts see two adjacent unsigned numbers, at bytes 6 to 9 and 10 to 13, both read-only; the six
// bytes before them are not exposed.
void registerProfessionLua(lua_State* L) {
    using namespace luabind;
    using P = At<tarrow::Profession>;
    module(L)[class_<tarrow::Profession>("Profession")
                  .property("nExp", &P::get<6, uint32_t>)
                  .property("nExpUpperLimit", &P::get<10, uint32_t>)];
}

// BuffInfoClient names this class as its base, so this registration has to run before that one.
// The properties are read-only, and the indexed values come through the three methods.
void registerBuffInfoLua(lua_State* L) {
    using namespace luabind;
    using B = At<tarrow::BuffInfo>;
    module(L)[class_<tarrow::BuffInfo>("BuffInfo")
                  .property("_nID", &B::get<0, uint32_t>)
                  .property("_cType", &B::get<4, uint8_t>)
                  .property("_cLevel", &B::get<5, uint8_t>)
                  .property("_cStackMax", &B::get<6, uint8_t>)
                  .def("getFunc", &buffFunc)
                  .def("getValueX", &buffValueX)
                  .def("getValueY", &buffValueY)];
}

// Offers methods only. The index counts from 0 and not from Lua's usual 1:
// info:GetTitleInfoFunc(0) reads the first entry, 2 the last, and 3 gives 0.
void registerTitleInfoLua(lua_State* L) {
    using namespace luabind;
    module(L)[class_<tarrow::TitleInfo>("TitleInfo")
                  .def("GetTitleInfoFunc", &titleFunc)
                  .def("GetTitleInfoValueX", &titleValueX)
                  .def("GetTitleInfoValueY", &titleValueY)];
}

// The member's id, contribution and rank can be written by scripts, while job, level, map and
// online state are read-only. These setters change the record in memory and do nothing else.
void registerGuildRecordsLua(lua_State* L) {
    using namespace luabind;
    using M = At<tarrow::GuildMemberData>;
    using G = At<tarrow::GuildData>;
    // In the guild class nRP is the one writable property, and the tenet changes through setTenet.
    // The script name "sAnnouce" has to keep its spelling, because scripts look the method up by
    // exactly this string.
    module(L)[(class_<tarrow::GuildMemberData>("GuildMemberData")
                   .property("nDBID", &M::get<0, int32_t>, &M::set<0, int32_t>)
                   .def("sName", &memberName)
                   .property("nContribute", &M::get<25, int32_t>, &M::set<25, int32_t>)
                   .property("cRank", &M::get<29, uint8_t>, &M::set<29, uint8_t>)
                   .property("cJob", &M::get<30, uint8_t>)
                   .property("wLvl", &M::get<31, uint16_t>)
                   .property("wMapID", &M::get<33, uint16_t>)
                   .property("cOnline", &M::get<35, uint8_t>),
               class_<tarrow::GuildData>("GuildData")
                   .property("nDBID", &G::get<0, int32_t>)
                   .def("sName", &guildName)
                   .property("nChairmanDBID", &G::get<25, int32_t>)
                   .property("nRP", &G::get<34, int32_t>, &G::set<34, int32_t>)
                   .def("sAnnouce", &guildAnnouncement)
                   .def("getTenet", &guildTenet)
                   .def("setTenet", &setGuildTenet)
                   .def("getRankName", &rankName))];
}

// tarrow::ItemInfoBase must already be known to luabind when this step runs, since the client's
// item inherits the base's script members.
void registerItemInfoClientLua(lua_State* L) {
    using namespace luabind;
    // wSoundPick is signed on the script side, wIcon and wShow are not. isTrade is a method, so
    // scripts need the call: item:isTrade(). Without the parentheses they get a function value,
    // which Lua counts as true.
    module(L)[class_<ItemInfoClient, tarrow::ItemInfoBase>("ItemInfoClient")
                  .property("sName", &itemName)
                  .property("sDesc", &itemDesc)
                  .property("wIcon", &itemIcon)
                  .property("wSoundPick", &itemSoundPick)
                  .property("wShow", &itemShow)
                  .def("isTrade", &itemIsTrade)];
}

// Exposes the question and the getters only; setOpen, setStartTime and setEndTime are offered to
// scripts on CSmsPeriod instead.
void registerOnePeriodLua(lua_State* L) {
    using namespace luabind;
    module(L)[class_<COnePeriod>("COnePeriod")
                  .def("inPeriod", &COnePeriod::inPeriod)
                  .def("getOpen", &COnePeriod::getOpen)
                  .def("getStartTime", &COnePeriod::getStartTime)
                  .def("getEndTime", &COnePeriod::getEndTime)];
}

// The methods are bound without adapters, so luabind takes the argument and result types straight
// from the C++ signatures; changing a signature changes what scripts must pass.
void registerSmsPeriodLua(lua_State* L) {
    using namespace luabind;
    module(L)[class_<CSmsPeriod>("CSmsPeriod")
                  .def("timeOKToSendSMS", &CSmsPeriod::timeOKToSendSMS)
                  .def("getID", &CSmsPeriod::getID)
                  .def("setAllowAllTime", &CSmsPeriod::setAllowAllTime)
                  .def("isAllowAllTime", &CSmsPeriod::isAllowAllTime)
                  .def("Period", &CSmsPeriod::Period)
                  .def("setOpen", &CSmsPeriod::setOpen)
                  .def("setStartTime", &CSmsPeriod::setStartTime)
                  .def("setEndTime", &CSmsPeriod::setEndTime)];
}

// The script name "SMSPersonalInfo" differs from the C++ name CPersonalInfo. The phone number and
// the introduction are set through the adapters above, the other members directly.
void registerSmsPersonalInfoLua(lua_State* L) {
    using namespace luabind;
    module(L)[class_<CPersonalInfo>("SMSPersonalInfo")
                  .def("getID", &CPersonalInfo::getID)
                  .def("getRoleID", &CPersonalInfo::getRoleID)
                  .def("getArea", &CPersonalInfo::getArea)
                  .def("setArea", &CPersonalInfo::setArea)
                  .def("getPhoneNumber", &CPersonalInfo::getPhoneNumber)
                  .def("setPhoneNumber", &setPhone)
                  .def("getSelfIntroduce", &CPersonalInfo::getSelfIntroduce)
                  .def("setSelfIntroduce", &setIntro)
                  .def("setOpenSMS", &CPersonalInfo::setOpenSMS)
                  .def("getOpenSMS", &CPersonalInfo::getOpenSMS)];
}

// setName and setContent use the adapters and give the script the record's bool answer; the
// getters are bound directly.
void registerSmsTemplateLua(lua_State* L) {
    using namespace luabind;
    module(L)[class_<CSmsTemplate>("CSmsTemplate")
                  .def("getID", &CSmsTemplate::getID)
                  .def("getName", &CSmsTemplate::getName)
                  .def("setName", &setTemplateName)
                  .def("setContent", &setTemplateContent)
                  .def("getContent", &CSmsTemplate::getContent)];
}

// Reading either member gives a reference into this object, so a call such as
// info._smsPeriod:setOpen(...) acts on the stored period and not on a copy. The members' own
// classes must be registered before a script reads them.
void registerSmsInfoToFriendLua(lua_State* L) {
    using namespace luabind;
    module(L)[class_<CSmsInfoToFriend>("CSmsInfoToFriend")
                  .def_readwrite("_personalInfo", &CSmsInfoToFriend::_personalInfo)
                  .def_readwrite("_smsPeriod", &CSmsInfoToFriend::_smsPeriod)];
}

// The top of the text-message objects: setup._smsInfoToFriend._personalInfo reaches the player's
// own data without copying. Scripts call setup:setTemplate(id, isName, text), which goes through
// setSetupTemplate.
void registerSmsSetupLua(lua_State* L) {
    using namespace luabind;
    module(L)[class_<CSmsSetup>("CSmsSetup")
                  .def_readwrite("_smsInfoToFriend", &CSmsSetup::_smsInfoToFriend)
                  .def("getSmsTemplate", &CSmsSetup::getSmsTemplate)
                  .def("inBlacklist", &CSmsSetup::inBlacklist)
                  .def("addToBlacklist", &CSmsSetup::addToBlacklist)
                  .def("delFromBlacklist", &CSmsSetup::delFromBlacklist)
                  .def("setTemplate", &setSetupTemplate)];
}

// With BuffInfo as base, a client buff also answers _nID, getFunc and the other shared members.
// The properties added here have no setters.
void registerBuffInfoClientLua(lua_State* L) {
    using namespace luabind;
    module(L)[class_<BuffInfoClient, tarrow::BuffInfo>("BuffInfoClient")
                  .property("_nIcon", &buffIcon)
                  .property("_nFx_Init_Pos", &buffFxInitPos)
                  .property("_nFx_Hold_Pos", &buffFxHoldPos)
                  .property("_sName", &buffName)
                  .property("_sDesc", &buffDesc)
                  .property("_sFx_Init", &buffFxInit)
                  .property("_sFx_Hold", &buffFxHold)
                  .property("_sSound_Init", &buffSoundInit)];
}

}  // namespace game::lua
