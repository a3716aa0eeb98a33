/*
 * Looks up the game's texts by key and builds display texts from codes, bit masks and numbers on
 * top of that lookup. A lookup goes through find(), which reads the table while it is empty; a
 * missed key yields a readable placeholder instead of null. Titles come from two further files,
 * read on demand into their own maps, and their getters do return null for an unknown id. The
 * builders in StringRes and ItemID turn a value into a key and ask g_StringRes for it, so their
 * results depend on the loaded table. The name and chat filters are set up once, partly from a
 * text of the same table, and clear() drops them with it.
 */
#include "game/data/StringRes.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "basic/font/FontApi.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/data/FilterKeyword.h"
#include "game/data/TableXml.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"
#include "library/luabind/luabind.h"

using vexel::kernel::logError;

CStringRes g_StringRes;

namespace {

// The missing-key texts: one buffer each, so two misses in a row give the
// same pointer with the second key's text.
char g_missing[1024];
// Counted in 16-bit units, not bytes; GetStringW() cuts longer texts to fit.
char16_t g_missingW[512];

void messageBox(const char* text) {
    vexel::engine::CMsgBox::MsgBox(text, "", 0, nullptr, 0, nullptr, 0, false, 0);
}

}  // namespace

// Only the pointer to the filter object is stored; no text or keyword file is read here, so
// building the global stays independent of the configuration folder.
CStringRes::CStringRes() : filter_(&FilterKeyword::getInstance()) {}

void CStringRes::load() {
    // Emptied before the read, so a file that cannot be read leaves no old entries behind.
    entries_.clear();
    std::string bytes;
    if (game::readTableFile(game::configFile("stringres.xml").c_str(), bytes)) parse(bytes);
}

void CStringRes::parse(const std::string& bytes) {
    entries_.clear();
    TiXmlDocument document;
    if (!game::parseTableXml(bytes, document)) return;
    const TiXmlElement* root = document.FirstChildElement("root");
    if (root == nullptr) return;
    for (const TiXmlElement* e = root->FirstChildElement("string"); e != nullptr; e = e->NextSiblingElement("string")) {
        const char* id = nullptr;
        // The defaults stand for absent attributes: flag 0 and colour 0xff00ff00, which the file
        // would write as -16711936.
        StringEntry entry;
        // One pass over the attributes, so their order in the element does not matter and unknown
        // names are ignored.
        for (const TiXmlAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
            const char* name = a->Name();
            if (std::strcmp(name, "id") == 0) {
                id = a->Value();
            } else if (std::strcmp(name, "str") == 0) {
                entry.text = a->Value();
            } else if (std::strcmp(name, "flag") == 0) {
                entry.flag = std::atoi(a->Value());
            } else if (std::strcmp(name, "color") == 0) {
                // A decimal of the 32 bits: an opaque colour is written
                // negative. Values beyond 32 bits keep their low bits.
                entry.colour = static_cast<uint32_t>(std::strtoll(a->Value(), nullptr, 10));
            }
        }
        // The format requires "str"; an entry without it shows empty. In
        // document order, so a later element of the same id wins.
        if (id != nullptr) entries_.insert_or_assign(std::string(id), std::move(entry));
    }
}

const StringEntry* CStringRes::find(const char* key) {
    if (entries_.empty()) load();
    // Must come before the string_view is built, which may not be made from a null pointer. The
    // view lets the map be searched without creating a std::string for each lookup.
    if (key == nullptr) return nullptr;
    auto it = entries_.find(std::string_view(key));
    return it != entries_.end() ? &it->second : nullptr;
}

const char* CStringRes::GetString(const char* key) {
    const StringEntry* entry = find(key);
    return entry != nullptr ? entry->text.c_str() : CStringRes::missingText(key);
}

const char16_t* CStringRes::GetStringW(const char* key) {
    const StringEntry* found = find(key);
    if (found == nullptr) {
        const char16_t* wide = vexel::basic::vxFont_ToWide(CStringRes::missingText(key), 0, true);
        std::u16string_view view(wide);
        // At most 511 units are copied, which leaves room for the terminator written at
        // view.size().
        view = view.substr(0, std::size(g_missingW) - 1);
        std::copy(view.begin(), view.end(), g_missingW);
        g_missingW[view.size()] = u'\0';
        return g_missingW;
    }
    auto& entry = const_cast<StringEntry&>(*found);
    // The conversion is stored in the entry, so it runs once and the returned pointer lasts as
    // long as the entry. An entry with empty text has nothing to convert and returns the empty
    // wide string. The const_cast is valid because entries_ itself is not const; only find() hands
    // its entries out as const.
    if (entry.wideText.empty() && !entry.text.empty()) entry.wideText = vexel::basic::vxFont_ToWide(entry.text.c_str(), 0, true);
    return entry.wideText.c_str();
}

const char* CStringRes::missingText(const char* key) {
    // Longer keys are cut to fit the buffer, and a null key prints as nothing after the colon.
    std::snprintf(g_missing, sizeof(g_missing), "Can't find string: %s", key != nullptr ? key : "");
    return g_missing;
}

void CStringRes::loadFilters() {
    if (filtersLoaded_) return;
    // GetString() may load the string table here, so the filters can be needed before any other
    // text has been asked for.
    filter_->setInvalidChars(GetString("INVALID_CHAR_IN_NAME"));
    filter_->loadChatFilterString(game::configFile("filterChatKeyword.xml").c_str());
    filter_->loadNameFilterString(game::configFile("filterNameKeyword.xml").c_str());
    // Set last, after all three sources have been handed over; clear() takes it back so the next
    // check starts again.
    filtersLoaded_ = true;
}

// Returns true when the text is to be refused. With all checks requested, a text holding both an
// invalid character and a chat word reports only STRING_VALID, because the first hit decides the
// key.
bool CStringRes::checkFilter(std::string text, bool showMessage, bool checkInvalid, bool checkChat, bool checkName) {
    loadFilters();
    const char* key = nullptr;
    if (checkInvalid && filter_->containsInvalidChar(text))
        key = "STRING_VALID";
    else if (checkChat && filter_->containsChatWord(text))
        key = "CHAT_FIND_KEYWORD";
    else if (checkName && filter_->containsNameWord(text))
        key = "NEW_NAME_FIND_KEYWORD";
    if (key == nullptr) return false;
    if (showMessage) messageBox(GetString(key));
    return true;
}

bool CStringRes::checkNameChars(const char* text) {
    loadFilters();
    // A null text is checked as an empty one; whether that passes is the filter's decision.
    return filter_->isNameTextAllowed(text != nullptr ? text : "");
}

void CStringRes::clear() {
    // Texts handed out by GetString() and GetStringW() are invalid after this. The title maps are
    // not touched.
    entries_.clear();
    // The filters belong to the table (their invalid characters are one of
    // its texts): they load again with it.
    filter_->reset();
    filtersLoaded_ = false;
}

namespace {

// Calls each(id, str, note) for the title elements in document order. Elements without a numeric
// id or without str are skipped, and note is null when the attribute is absent. The pointers
// belong to the local document and die with it, so the callback has to copy what it keeps.
template <class Each>
void readTitles(const char* name, Each&& each) {
    TiXmlDocument document;
    if (!game::loadTableXml(game::configFile(name).c_str(), document)) return;
    const TiXmlElement* root = document.FirstChildElement("root");
    if (root == nullptr) return;
    for (const TiXmlElement* e = root->FirstChildElement("title"); e != nullptr; e = e->NextSiblingElement("title")) {
        int id = 0;
        const char* str = e->Attribute("str");
        if (e->QueryIntAttribute("id", &id) != TIXML_SUCCESS || str == nullptr) continue;
        each(id, str, e->Attribute("note"));
    }
}

// Returns null for an unknown id, so callers of the title getters must check. A found pointer
// refers to the map's own string and lasts until that map is read again.
const char* lookup(const std::map<uint16_t, std::string>& table, uint16_t id) {
    auto it = table.find(id);
    return it != table.end() ? it->second.c_str() : nullptr;
}

}  // namespace

void CStringRes::loadTitles() {
    titles_.clear();
    // Assignment lets a later title with the same id replace the earlier one. The id is cut to 16
    // bits to match getTitleName().
    readTitles("title.xml", [&](int id, const char* str, const char*) { titles_[static_cast<uint16_t>(id)] = str; });
}

void CStringRes::loadMarriageTitles() {
    marriageTitles_.clear();
    marriageTitleNotes_.clear();
    readTitles("marriagetitle.xml", [&](int id, const char* str, const char* note) {
        // Cut to 8 bits because the getters take a uint8_t: an id of 257 is stored as 1.
        const auto key = static_cast<uint16_t>(static_cast<uint8_t>(id));
        marriageTitles_[key] = str;
        if (note != nullptr) marriageTitleNotes_[key] = note;
        // Ends as the id of the last usable title in the file, which need not be the highest one.
        lastMarriageTitleId_ = static_cast<uint8_t>(id);
    });
}

const char* CStringRes::getTitleName(uint16_t id) {
    // An empty map is the sign that nothing has been read, so a file without usable titles is
    // tried again at each call.
    if (titles_.empty()) loadTitles();
    return lookup(titles_, id);
}

const char* CStringRes::getMarriageTitle(uint8_t id) {
    if (marriageTitles_.empty()) loadMarriageTitles();
    return lookup(marriageTitles_, id);
}

const char* CStringRes::getMarriageTitleNote(uint8_t id) {
    if (marriageTitleNotes_.empty()) loadMarriageTitles();
    return lookup(marriageTitleNotes_, id);
}

uint8_t CStringRes::getLastMarriageTitleId() {
    // The load sets the id as a side effect; it stays 0 when no title has ever been read.
    if (marriageTitles_.empty()) loadMarriageTitles();
    return lastMarriageTitleId_;
}

// ---- text builders ----

namespace {

// Shortcut to the global table for the builders below. It never returns null, as a missed key
// gives the placeholder text.
const char* text(const char* key) { return g_StringRes.GetString(key); }

// "<prefix><bit>" texts of the set bits below count, each followed by a blank.
const char* joinBits(std::string& out, uint32_t mask, int count, const char* prefix) {
    out.clear();
    for (int bit = 0; bit < count; ++bit) {
        // The shift is unsigned, so bit 31 is valid when count is 32. For prefix STRING_JOB_ and
        // mask 5, bits 0 and 2 match and the keys are STRING_JOB_0 and STRING_JOB_2. A mask
        // without matching bits gives an empty text.
        if ((mask & (1u << bit)) == 0) continue;
        char key[64];
        std::snprintf(key, sizeof(key), "%s%d", prefix, bit);
        out += text(key);
        out += ' ';
    }
    return out.c_str();
}

// One row of a builder's table. It holds the key rather than the text, so the static tables remain
// valid when the string table is read again.
struct Code {
    int32_t value;
    const char* key;
};

// The text of the code's key, or null for a code without one.
template <size_t N>
const char* byCode(const Code (&codes)[N], int32_t value) {
    for (const Code& code : codes)
        if (code.value == value) return text(code.key);
    return nullptr;
}

// The text of the code's key, or (with the Error line) "NAME_NULL".
template <size_t N>
const char* byCodeOrLog(const Code (&codes)[N], int32_t value, const char* line) {
    if (const char* found = byCode(codes, value)) return found;
    // The line is passed as an argument and not as the format, so its bytes are never read as
    // conversions.
    logError("%s", line);
    return text("NAME_NULL");
}

}  // namespace

namespace StringRes {

const char* getMakeNPCString(int32_t kind) {
    static const Code codes[] = {{201, "STRING_NPC_WEAPON"}, {204, "STRING_NPC_ARMOR"}, {210, "STRING_NPC_CONSUME"}};
    // Uses byCode() and logs by itself, because its log line includes the number, which
    // byCodeOrLog() cannot insert.
    if (const char* found = byCode(codes, kind)) return found;
    logError("[StringRes::getMakeNPCString] \xCE\xDE\xB7\xA8\xD5\xD2\xB5\xBD\xC0\xE0\xD0\xCD\xCE\xAA%d\xB5\xC4\xB5\xD8\xB5\xE3\r\n",
             kind);
    return text("NAME_NULL");
}

const char* getJobString(uint32_t mask) {
    // Each builder has its own buffer, so a job text and a pet job text can be held together; two
    // job texts cannot.
    static std::string out;
    return joinBits(out, mask, 6, "STRING_JOB_");
}

const char* getPetJobString(uint32_t mask) {
    static std::string out;
    return joinBits(out, mask, 32, "STRING_PETJOB_");
}

const char* getRaceString(uint32_t mask) {
    static const char* const keys[] = {"STRING_RACE_HUMAN",   "STRING_RACE_ANIMAL", "STRING_RACE_VEGETAL",
                                       "STRING_RACE_MACHINE", "STRING_RACE_INSECT", "STRING_RACE_SPECIAL"};
    static std::string out;
    out.clear();
    // The bit number is the index into keys, so their order is fixed by the mask. Mask 0x9 gives
    // the texts of STRING_RACE_HUMAN and STRING_RACE_MACHINE. Bits from 6 up are ignored.
    for (int bit = 0; bit < 6; ++bit) {
        if ((mask & (1u << bit)) == 0) continue;
        out += text(keys[bit]);
        out += ' ';
    }
    return out.c_str();
}

const char* getSexString(uint32_t mask) {
    // Only one text is returned: a mask with both bits set, 3, gives the male one, and a mask with
    // neither gives NAME_NULL.
    if (mask & 1) return text("STRING_SEX_MALE");
    if (mask & 2) return text("STRING_SEX_FEMALE");
    return text("NAME_NULL");
}

const char* getItemKindName(uint32_t mask) {
    // Tested in this order: some later bits come before earlier ones.
    static const Code kinds[] = {
        {0x1, "STRING_ITEM_HELM"},           {0x2, "STRING_ITEM_MASK"},          {0x4, "STRING_ITEM_BODY"},
        {0x8, "STRING_ITEM_HAND"},           {0x20, "STRING_ITEM_LEG"},          {0x10, "STRING_ITEM_FOOT"},
        {0x40, "STRING_ITEM_BACK"},          {0x200, "STRING_ITEM_WEAPON"},      {0x400, "STRING_ITEM_OFFHAND"},
        {0x80, "STRING_ITEM_NECKLACE"},      {0x100, "STRING_ITEM_RING"},        {0x800, "STRING_ITEM_RIDE"},
        {0x1000, "STRING_ITEM_EXPENDABLE"},  {0x2000, "STRING_ITEM_SKILLBOOK"},  {0x4000, "STRING_ITEM_RECIPE"},
        {0x8000, "STRING_ITEM_TELEPORT"},    {0x10000, "STRING_ITEM_VIP"},       {0x40000, "STRING_ITEM_QUEST"},
        {0x4000000, "STRING_ITEM_QUEST_USE"}, {0x20000, "STRING_ITEM_MATERIAL"}, {0x80000, "STRING_ITEM_GIFT"},
        {0x200000, "STRING_ITEM_GATHER"},    {0x400000, "STRING_ITEM_MANUFACTURE"}, {0x100000, "STRING_ITEM_GEM"},
        {0x800000, "ITEM_SHELLCHANGE"},
    };
    // The first row whose bit is set wins, so moving rows changes the result for masks with
    // several bits. Mask 0x30 gives STRING_ITEM_LEG, since 0x20 stands before 0x10.
    for (const Code& kind : kinds)
        if (mask & static_cast<uint32_t>(kind.value)) return text(kind.key);
    return text("NAME_NULL");
}

const char* getProfessionName(uint16_t id) {
    static const Code names[] = {
        {101, "PROFESSION_NAME_MINE"},     {102, "PROFESSION_NAME_WOOD"},        {104, "PROFESSION_NAME_HERB"},
        {106, "PROFESSION_NAME_HUNT"},     {107, "PROFESSION_NAME_FISH"},        {201, "PROFESSION_NAME_WEAPON"},
        {204, "PROFESSION_NAME_ARMOR"},    {206, "PROFESSION_NAME_SILK"},        {207, "PROFESSION_NAME_TOY"},
        {208, "PROFESSION_NAME_ELECTRICITY"}, {209, "PROFESSION_NAME_ORNAMENT"}, {210, "PROFESSION_NAME_CONSUME"},
        {212, "PROFESSION_NAME_DISENCHANT"},
    };
    const char* found = byCode(names, id);
    // Ids without a row are not logged. 103, for instance, gives the unknown name here although
    // getProfessionDesc() has a row for it.
    return found != nullptr ? found : text("PROFESSION_NAME_UNKNOWN");
}

const char* getProfessionDesc(uint16_t id) {
    static const Code descs[] = {
        {101, "STRING_MINE_DESC"},    {102, "STRING_WOOD_DESC"},     {103, "STRING_COLLECT_DESC"},
        {104, "STRING_HERB_DESC"},    {105, "STRING_HARVEST_DESC"},  {106, "STRING_HUNT_DESC"},
        {107, "STRING_FISH_DESC"},    {201, "STRING_GUN_DESC"},      {202, "STRING_BLUNT_DESC"},
        {203, "STRING_SHARP_DESC"},   {204, "STRING_COTTON_DESC"},   {205, "STRING_LEATHER_DESC"},
        {206, "STRING_SILK_DESC"},    {207, "STRING_TOY_DESC"},      {208, "STRING_ELECTRICITY_DESC"},
        {209, "STRING_ORNAMENT_DESC"}, {210, "STRING_MEDICINE_DESC"}, {211, "STRING_FOOD_DESC"},
        {212, "STRING_DISENCHANT_DESC"},
    };
    const char* found = byCode(descs, id);
    // The fallback is a literal and not a key, so it does not depend on the string table.
    return found != nullptr ? found : "Unknow skill";
}

const char* getNPCDesc(int32_t id) {
    // Large enough for any id: the prefix has 8 characters and the longest number, -2147483648,
    // has 11.
    char key[32];
    std::snprintf(key, sizeof(key), "NPCDESC_%d", id);
    return text(key);
}

const char* getStarString(int32_t level) {
    // The star number is one below the level: level 2 gives STRING_STAR1 and level 5 gives
    // STRING_STAR4. All other levels, including 0, 1 and 6, give STRING_STAR0.
    static const Code stars[] = {{2, "STRING_STAR1"}, {3, "STRING_STAR2"}, {4, "STRING_STAR3"}, {5, "STRING_STAR4"}};
    const char* found = byCode(stars, level);
    return found != nullptr ? found : text("STRING_STAR0");
}

const char* Time2String(int32_t seconds) {
    static std::string out;
    out.clear();
    // The magnitude in 64 bits: the most negative 32-bit value has none in 32.
    const int64_t s = seconds < 0 ? -static_cast<int64_t>(seconds) : seconds;
    // Each remainder is what the larger unit left over. 90061 seconds gives 1, 1, 1 and 1, as
    // 86400 + 3600 + 60 + 1.
    const int64_t parts[] = {s / 86400, s % 86400 / 3600, s % 3600 / 60, s % 60};
    static const char* const units[] = {"STRING_DAY", "STRING_HOUR", "STRING_MINUTE", "STRING_SECOND"};
    for (int i = 0; i < 4; ++i) {
        // Units of zero are left out: 3605 seconds shows only hours and seconds. A time of 0
        // therefore gives an empty text.
        if (parts[i] <= 0) continue;
        out += std::to_string(parts[i]);
        out += text(units[i]);
    }
    return out.c_str();
}

const char* formatThousands(int32_t value) {
    static char out[48];
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%d", value);
    const char* p = digits;
    size_t n = 0;
    // The sign is copied before the digits are counted. If it took part in the grouping, -123
    // would get a comma right after the minus.
    if (*p == '-') out[n++] = *p++;
    size_t left = std::strlen(p);
    for (; *p != '\0'; ++p) {
        out[n++] = *p;
        --left;
        // left is the number of digits still to come, so a comma goes in where a multiple of three
        // remains. For -1234567 that is after the 1 (6 left) and after the 4 (3 left), giving
        // -1,234,567. The test for more than 0 prevents a comma at the end.
        if (left > 0 && left % 3 == 0) out[n++] = ',';
    }
    out[n] = '\0';
    return out;
}

}  // namespace StringRes

namespace ItemID {

const char* getAtkTypeString(int32_t type) {
    static const Code types[] = {{0, "STRING_ATKTYPE_BLUNT"},
                                 {1, "STRING_ATKTYPE_SHARP"},
                                 {2, "STRING_ATKTYPE_RANGE_P"},
                                 {3, "STRING_ATKTYPE_RANGE_M"}};
    // A type without a row, such as 4, writes the log line and shows NAME_NULL, so callers get a
    // printable text in either case.
    return byCodeOrLog(types, type, "[ItemID::getAtkTypeString] \xB9\xA5\xBB\xF7\xC0\xE0\xD0\xCD\xB4\xED\xCE\xF3\r\n");
}

const char* getDefTypeString(int32_t type) {
    static const Code types[] = {{0, "STRING_DEFTYPE_SILK"}, {1, "STRING_DEFTYPE_FELT"}, {2, "STRING_DEFTYPE_COTTON"}};
    return byCodeOrLog(types, type, "[ItemID::getDefTypeString] \xB7\xC0\xD3\xF9\xC0\xE0\xD0\xCD\xB4\xED\xCE\xF3\r\n");
}

const char* getItemSlotName(int32_t kind) {
    static const Code slots[] = {{0, "STRING_SLOTTYPE_EQUIP"},     {1, "STRING_SLOTTYPE_INVENTORY"},
                                 {2, "STRING_SLOTTYPE_BANK"},      {3, "STRING_SLOTTYPE_SALE"},
                                 {4, "STRING_SLOTTYPE_RESTORE"},   {5, "STRING_SLOTTYPE_TRADENPC"},
                                 {6, "STRING_SLOTTYPE_TRADEPLAYER"}};
    return byCodeOrLog(slots, kind, "[ItemID::getItemSlotName] \xC0\xB8\xCE\xBB\xB4\xED\xCE\xF3\r\n");
}

const char* getPropertyString(uint16_t id) {
    static const struct {
        uint16_t id;
        const char* key;
    } properties[] = {
        {0, "STRING_PRO_STR"},       {1, "STRING_PRO_VIT"},       {2, "STRING_PRO_AGI"},
        {3, "STRING_PRO_INT"},       {5, "STRING_PRO_ATK"},       {6, "STRING_PRO_DEF"},
        {7, "STRING_PRO_SKILLATK"},  {8, "STRING_PRO_SKILLDEF"},  {9, "STRING_PRO_VEL"},
        {10, "STRING_PRO_HIT"},      {11, "STRING_PRO_DODGE"},    {12, "STRING_PRO_CSTRIKE"},
        {13, "STRING_PRO_CRTATK"},   {14, "STRING_PRO_BLOCK"},    {15, "STRING_PRO_POINT"},
        {21, "STRING_PRO_LVL"},      {22, "STRING_PRO_EXP"},      {23, "STRING_PRO_HP"},
        {24, "STRING_PRO_MP"},       {25, "STRING_PRO_HPMAX"},    {26, "STRING_PRO_MPMAX"},
        {27, "STRING_PRO_ATKTYPE"},  {28, "STRING_PRO_DEFTYPE"},  {29, "STRING_PRO_COATK"},
        {30, "STRING_PRO_LUCK"},     {31, "STRING_PRO_RAGE"},     {32, "STRING_PRO_RACE"},
        {33, "STRING_PRO_FULL"},     {34, "STRING_PRO_FAITH"},    {35, "STRING_PRO_EX_DMG_P"},
        {36, "STRING_PRO_EX_DMG_M"}, {37, "STRING_PRO_EX_CURE"},  {38, "STRING_PRO_SF_DMG_P"},
        {39, "STRING_PRO_SF_DMG_M"}, {40, "STRING_PRO_SF_CURE"},  {41, "STRING_PRO_TITLE"},
        {42, "STRING_PRO_JOB"},      {46, "STRING_PRO_MOVESPEED"}, {63, "STRING_PRO_REGENHP"},
        {64, "STRING_PRO_REGENMP"},  {65, "STRING_PRO_REGENRAGE"},
    };
    // The table is searched first, so a script cannot replace the text of an id listed here.
    for (const auto& property : properties)
        if (property.id == id) return text(property.key);
    // Other ids are the scripts' own properties. The text is kept here: the
    // Lua string may be collected once the stack is left.
    static std::string fromLua;
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    if (L == nullptr) return text("NAME_NULL");
    // The pushes below have no pops of their own. The guard is made before the first of them so
    // that it covers each of the returns that follow.
    vexel::kernel::LuaStackGuard stack(L);
    lua_getglobal(L, "ClientPlayer_PlayerExtData");
    // Checked before the field is read: indexing a nil global would raise a Lua error outside the
    // protected call.
    if (!lua_istable(L, -1)) return text("NAME_NULL");
    lua_getfield(L, -1, "getPropertyStringInLua");
    if (!lua_isfunction(L, -1)) return text("NAME_NULL");
    lua_pushnumber(L, id);
    // One argument and one result. On failure the error message is on the stack in place of the
    // result, where logLuaCallError() is given the state to report it.
    if (lua_pcall(L, 1, 1, 0) != 0) {
        vexel::kernel::logLuaCallError(L, "[ItemID::getPropertyString]");
        return text("NAME_NULL");
    }
    // Tests the exact type, because lua_isstring() also accepts numbers; a number returned by the
    // script is logged below as a wrong value.
    if (lua_type(L, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* value = lua_tolstring(L, -1, &length);
        fromLua.assign(value, length);
        return fromLua.c_str();
    }
    // Nil is accepted quietly as the script having no text for the id; other types are logged.
    // Both show NAME_NULL.
    if (!lua_isnil(L, -1)) logError("[ItemID::getPropertyString] \xCA\xF4\xD0\xD4\xD6\xB5\xB4\xED\xCE\xF3\r\n");
    return text("NAME_NULL");
}

}  // namespace ItemID

namespace {

// Scripts pass numbers; the builders take the widths of the codes.
const char* jobStringLua(uint32_t mask) { return StringRes::getJobString(mask); }
// The narrowing keeps the low 16 bits, so a script passing 65637 gets the name for 101.
const char* professionNameLua(int32_t id) { return StringRes::getProfessionName(static_cast<uint16_t>(id)); }
const char* time2StringLua(int32_t seconds) { return StringRes::Time2String(seconds); }

}  // namespace

void registerStringResLua(lua_State* L) {
    using namespace luabind;
    // These names are what scripts call, so renaming one breaks them. Lua keeps its own copy of
    // each returned text, so a script may hold a result while a later call overwrites the
    // builder's static buffer.
    module(L, "StringRes")[(def("getJobString", &jobStringLua), def("getProfessionName", &professionNameLua),
                            def("Time2String", &time2StringLua))];
}
