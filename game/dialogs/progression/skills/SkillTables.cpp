/*
 * Turns the skill, buff and presentation files into maps and answers lookups from them. The
 * loaders go through the small readers in the unnamed namespace, which fill one record from one
 * XML element, while the binary skill table is copied record by record. GetSkillBaseInfo,
 * GetBuffInfo and FindSkillRes load their file when their map is empty, and the first two hand out
 * a default record on a miss. BuildSkillStages joins the two presentation maps: it copies a turn's
 * stages and applies the modifications of a res entry to the copy in file order. The joining by id
 * happens at that point, not while loading.
 */
#include "game/dialogs/progression/skills/SkillTables.h"

#include <cstdlib>
#include <cstring>

#include <tinyxml.h>

#include "game/data/TableXml.h"
#include "game/data/XmlValues.h"
#include "kernel/runtime/Log.h"

using vexel::kernel::logError;
using vexel::kernel::logWarning;

namespace {

// The binary table holds raw copies of this struct, so its size is part of the file format. The
// assertion stops the build when a changed member would shift every record that follows the first.
constexpr size_t kRecordBytes = sizeof(tarrow::SkillInfo);
static_assert(kRecordBytes == 104);

struct NameCode {
    const char* name;
    int32_t code;
};

// Linear search with an exact, case-sensitive comparison. Since -1 means not found, no table may
// use it as a code.
int32_t lookUp(const NameCode* table, size_t count, const std::string& name) {
    for (size_t i = 0; i < count; ++i)
        if (name == table[i].name) return table[i].code;
    return -1;
}

// The codes are written out because they are not positions: 8, 9 and 10 belong to no name, so
// "target_goback" stands ninth but has code 11.
constexpr NameCode kStageFuncs[] = {
    {"none", 0},           {"gototarget", 1},         {"goback", 2},
    {"escape", 3},         {"setaction", 4},          {"counterstrike", 5},
    {"pet_sendout", 6},    {"pet_callback", 7},       {"target_goback", 11},
    {"target_setaction", 12}, {"target_gotoactor", 13}, {"protect_gototarget", 14},
    {"protect_goback", 15}, {"tame", 16},             {"target_reverse", 17},
    {"target_reverseactor", 18}, {"target_goback_speed", 19}, {"tame_success", 20},
};
constexpr NameCode kStageLimits[] = {
    {"none", 0}, {"counterstrike", 1}, {"escapefail", 2}, {"protect", 3}, {"invalid", 4},
};
constexpr NameCode kEffectTypes[] = {
    {"eff_on_actor", 0},      {"eff_with_actor", 1},     {"eff_on_target", 2},  {"eff_with_target", 3},
    {"eff_on_actor_all", 4},  {"eff_on_target_all", 5},  {"eff_on_all", 6},     {"eff_on_affected", 7},
    {"eff_with_affected", 8}, {"snd_on_actor", 9},       {"snd_on_target", 10}, {"cam_on_actor", 11},
    {"cam_on_target", 12},    {"cam_with_actor", 13},    {"cam_with_target", 14}, {"cam_on_center", 15},
};
// These codes must stay equal to SkillStageMod::Operate, because readSkillStageMod stores them
// unchanged and BuildSkillStages switches on the enum.
constexpr NameCode kOperates[] = {{"modify", 0}, {"insert", 1}, {"append", 2}, {"delete", 3}};

// Code page 936: a byte from 0x81 leads a two-byte character.
bool leadsDoubleByte(unsigned char c) { return c >= 0x81 && c != 0xFF; }

// A missing attribute leaves value untouched and gives false. A present one gives true even when
// it holds no number, since strtod then yields 0: "1.5s" reads as 1.5 and "abc" as 0.
bool readFloat(const TiXmlElement* element, const char* name, float& value) {
    const char* text = element->Attribute(name);
    if (text == nullptr) return false;
    value = static_cast<float>(std::strtod(text, nullptr));
    return true;
}

// One "effect" element.
SkillEffect readSkillEffect(const TiXmlElement* element) {
    SkillEffect effect;
    if (const char* type = element->Attribute("type")) {
        const int32_t code = SkillTables::effectTypeCode(type);
        // An unknown type name falls back to 0, the code of "eff_on_actor", without a log line.
        effect.type = code < 0 ? 0 : code;
    }
    game::readIntAttr(element, "pos", effect.pos);
    readFloat(element, "start", effect.start);
    readFloat(element, "duration", effect.duration);
    game::readTextAttr(element, "name", effect.name);
    return effect;
}

// The stage attributes of a turn's or a turnmod's "stage"; the flags of the
// attributes present.
uint32_t readStageFields(const TiXmlElement* element, SkillStage& stage) {
    // Collects one bit per attribute found, so that a modification can later tell "set to 0" from
    // "not mentioned". An element with func="goback" and duration="1.5" gives kFunc | kDuration =
    // 1 | 4 = 5. For a plain turn stage the caller drops the result.
    uint32_t fields = 0;
    if (const char* func = element->Attribute("func")) {
        // The flag records that the attribute is there, not that its name is known. With an
        // unknown name stage.func keeps its earlier value, which is 0 for a fresh stage, and the
        // flag is set all the same.
        fields |= SkillStageMod::kFunc;
        const int32_t code = SkillTables::stageFuncCode(func);
        if (code < 0)
            logWarning("[CDlgSkill::LoadSkillRes]Unknown stage func=%s\r\n", func);
        else
            stage.func = code;
    }
    if (game::readIntAttr(element, "para", stage.para)) fields |= SkillStageMod::kPara;
    if (readFloat(element, "duration", stage.duration)) fields |= SkillStageMod::kDuration;
    if (readFloat(element, "result", stage.result)) fields |= SkillStageMod::kResult;
    if (const char* limit = element->Attribute("limit")) {
        // As with func, the flag is set before the name is looked up.
        fields |= SkillStageMod::kLimit;
        const int32_t code = SkillTables::stageLimitCode(limit);
        if (code < 0)
            logWarning("[CDlgSkill::LoadSkillRes]Unknown stage limit=%s\r\n", limit);
        else
            stage.limit = code;
    }
    if (game::readIntAttr(element, "affectedaction", stage.affectedAction)) fields |= SkillStageMod::kAffectedAction;
    if (game::readIntAttr(element, "diemode", stage.dieMode)) fields |= SkillStageMod::kDieMode;
    for (const TiXmlElement* e = element->FirstChildElement("effect"); e != nullptr;
         e = e->NextSiblingElement("effect"))
        stage.effects.push_back(readSkillEffect(e));
    return fields;
}

// A missing or unknown "operate" leaves the default kModify in place.
SkillStageMod readSkillStageMod(const TiXmlElement* element) {
    SkillStageMod mod;
    game::readIntAttr(element, "index", mod.index);
    if (const char* operate = element->Attribute("operate")) {
        const int32_t code = SkillTables::operateCode(operate);
        if (code < 0)
            logWarning("[CDlgSkill::LoadSkillRes]Unknown stage operate=%s\r\n", operate);
        else
            mod.operate = code;
    }
    // The modification is itself a SkillStage, so the same reader fills its inherited part,
    // effects included.
    mod.fields = readStageFields(element, mod);
    return mod;
}

void readSkillInfo(const TiXmlElement* element, SkillInfoClient& record) {
    // Resets the plain part of the record to zero through its base class; desc lies outside that
    // part and needs its own clearing. The readers below may skip absent attributes, so old values
    // would otherwise survive.
    static_cast<tarrow::SkillInfo&>(record) = tarrow::SkillInfo{};
    record.desc.clear();
    // The casts keep the low bits: an id of 65537 would be stored as 1, and a level of 256 as 0.
    record._wID = static_cast<uint16_t>(game::intAttrOr(element, "id", 0));
    record._cLevel = static_cast<uint8_t>(game::intAttrOr(element, "level", 0));
    record._cType = static_cast<uint8_t>(game::intAttrOr(element, "type", 0));
    record.property = static_cast<uint16_t>(game::intAttrOr(element, "property", 0));
    record.res = static_cast<uint16_t>(game::intAttrOr(element, "res", 0));
    record.icon = game::intAttrOr(element, "icon", 0);
    if (const char* name = element->Attribute("name")) copySkillName(record._sName, name);
    game::readTextAttr(element, "desc", record.desc);
    // The attributes count from 1 and the array from 0: "learnlimit1" and "learnlimitpara1" fill
    // slot 0. A parameter is read when its limit is present, otherwise it stays 0.
    for (int32_t k = 0; k < tarrow::SkillInfo::kLearnLimits; ++k) {
        const std::string limit = "learnlimit" + std::to_string(k + 1);
        if (!game::readIntAttr(element, limit.c_str(), record.learnLimit[k])) continue;
        const std::string para = "learnlimitpara" + std::to_string(k + 1);
        game::readIntAttr(element, para.c_str(), record.learnLimitPara[k]);
    }
    game::readIntAttr(element, "needsituation", record.needSituation);
    game::readIntAttr(element, "needtarget", record._wNeedTarget);
    game::readIntAttr(element, "needweapon", record.needWeapon);
    game::readIntAttr(element, "useitem", record._nUseItem);
    game::readIntAttr(element, "useMP", record._wUseMP);
    game::readIntAttr(element, "userage", record._wUseRage);
    game::readIntAttr(element, "speed", record._nSpeed);
    game::readIntAttr(element, "range", record.range);
    game::readIntAttr(element, "rate", record.rate);
    // Numbered from 1 as well: "func2" with "valuex2" and "valuey2" fills slot 1. Without the func
    // its two values are ignored.
    for (int32_t k = 0; k < 2; ++k) {
        const std::string func = "func" + std::to_string(k + 1);
        if (!game::readIntAttr(element, func.c_str(), record.func[k])) continue;
        game::readIntAttr(element, ("valuex" + std::to_string(k + 1)).c_str(), record.valueX[k]);
        game::readIntAttr(element, ("valuey" + std::to_string(k + 1)).c_str(), record.valueY[k]);
    }
}

// Does not reset the record first, and the two effect positions are written under a condition, so
// the caller has to pass a fresh one, as parseBuffInfo does for each element.
void readBuffInfo(const TiXmlElement* element, tarrow::BuffInfoClient& record) {
    record._nID = static_cast<uint32_t>(game::intAttrOr(element, "id", 0));
    record._cType = static_cast<uint8_t>(game::intAttrOr(element, "type", 0));
    record._cLevel = static_cast<uint8_t>(game::intAttrOr(element, "level", 0));
    record._cStackMax = static_cast<uint8_t>(game::intAttrOr(element, "stack", 0));
    // Unlike the skill table, the buff attributes count from 0: "func0" fills slot 0.
    for (uint32_t k = 0; k < tarrow::BuffInfo::kFuncs; ++k) {
        const std::string n = std::to_string(k);
        record.func[k] = static_cast<uint16_t>(game::intAttrOr(element, ("func" + n).c_str(), 0));
        record.valueX[k] = static_cast<uint32_t>(game::intAttrOr(element, ("valuex" + n).c_str(), 0));
        record.valueY[k] = static_cast<uint32_t>(game::intAttrOr(element, ("valuey" + n).c_str(), 0));
    }
    record._nIcon = static_cast<uint32_t>(game::intAttrOr(element, "icon", 0));
    game::readTextAttr(element, "name", record._sName);
    game::readTextAttr(element, "desc", record._sDesc);
    game::readTextAttr(element, "sound", record._sSound_Init);
    // A position has a meaning just together with its effect, so it is read when the effect name
    // was.
    if (game::readTextAttr(element, "fx_init", record._sFx_Init))
        record._nFx_Init_Pos = static_cast<uint8_t>(game::intAttrOr(element, "fx_init_pos", 0));
    if (game::readTextAttr(element, "fx_hold", record._sFx_Hold))
        record._nFx_Hold_Pos = static_cast<uint8_t>(game::intAttrOr(element, "fx_hold_pos", 0));
}

}  // namespace

// Walks the name a whole character at a time and copies as many bytes as the walk covered. The
// zero fill comes first and at most 20 bytes are copied, so the field ends in a zero byte.
void copySkillName(char (&field)[21], const char* name) {
    std::memset(field, 0, sizeof(field));
    size_t at = 0;
    while (name[at] != '\0') {
        // A lead byte directly before the terminator counts as one byte; with a width of 2 the
        // walk would step over the end of the string.
        const size_t width = leadsDoubleByte(static_cast<unsigned char>(name[at])) && name[at + 1] != '\0' ? 2 : 1;
        // With 19 single bytes followed by a double-byte character, 19 + 2 = 21 exceeds 20, so the
        // copy stops at 19 bytes instead of keeping half a character.
        if (at + width > sizeof(field) - 1) break;
        at += width;
    }
    std::memcpy(field, name, at);
}

// Replaces the placeholders by hand instead of passing table text to a printf function as its
// format. "Attack +%d%%" with value 15 becomes "Attack +15%"; a second "%d" comes out as the two
// characters it is.
std::string formatEnchantLine(const std::string& description, int32_t value) {
    constexpr size_t kLineBytes = 255;
    std::string out;
    bool substituted = false;
    for (size_t i = 0; i < description.size() && out.size() < kLineBytes; ++i) {
        const char c = description[i];
        if (c == '%' && i + 1 < description.size()) {
            const char next = description[i + 1];
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (next == 'd' && !substituted) {
                out += std::to_string(value);
                substituted = true;
                ++i;
                continue;
            }
        }
        out += c;
    }
    // The loop checks the length before it appends, so the number can overshoot: 254 bytes plus
    // "15" make 256, which is cut back to 255.
    if (out.size() > kLineBytes) out.resize(kLineBytes);
    return out;
}

SkillTables::SkillTables() {
    copySkillName(defaultSkill_._sName, "NoSkill");
    defaultSkill_.desc = "\\cFF0000Can not find this skill info\xA3\xA1";
    defaultBuff_._sName = "Unknown buff";
    defaultBuff_._sDesc = "Error!";
}

// Leaves the two default records alone. Pointers and references into the maps, as the lookups
// return them, end here; the next loading lookup reads its file again.
void SkillTables::clear() {
    skills_.clear();
    res_.clear();
    turns_.clear();
    buffs_.clear();
}

int32_t SkillTables::stageFuncCode(const std::string& name) { return lookUp(kStageFuncs, std::size(kStageFuncs), name); }
int32_t SkillTables::stageLimitCode(const std::string& name) {
    return lookUp(kStageLimits, std::size(kStageLimits), name);
}
int32_t SkillTables::effectTypeCode(const std::string& name) {
    return lookUp(kEffectTypes, std::size(kEffectTypes), name);
}
int32_t SkillTables::operateCode(const std::string& name) { return lookUp(kOperates, std::size(kOperates), name); }

// ---- the skill base table ---------------------------------------------------------

void SkillTables::storeSkill(const SkillInfoClient& record) {
    // A later record with the same id and level replaces the earlier one. The key puts the id
    // above the low 16 bits: id 5 at level 3 gives 5 * 65536 + 3 = 327683, so the map is ordered
    // by id, then level.
    skills_.insert_or_assign(skillKey(record._wID, record._cLevel), record);
}

// Each record is 104 bytes of struct, a two-byte text length in the machine's byte order and that
// many bytes of description without a terminator. With a text of 10 bytes the next record starts
// 116 bytes further on.
void SkillTables::loadSkillBaseBinary(const std::string& bytes, const char* source) {
    size_t at = 0;
    int32_t index = 0;
    // The subtraction cannot wrap, because the length check below keeps at within the size. A tail
    // shorter than 106 bytes ends the loop without a message.
    while (bytes.size() - at >= kRecordBytes + 2) {
        SkillInfoClient record;
        // Copies into the base part alone; the std::string behind it is a live object that must
        // not be overwritten with raw bytes.
        std::memcpy(static_cast<tarrow::SkillInfo*>(&record), bytes.data() + at, kRecordBytes);
        uint16_t length = 0;
        std::memcpy(&length, bytes.data() + at + kRecordBytes, 2);
        const size_t text = at + kRecordBytes + 2;
        // Compared with the bytes remaining, so the length read from the file cannot lead past the
        // buffer. Records stored before this point stay in the table.
        if (bytes.size() - text < length) {
            // The rest is no record: what follows cannot be told apart.
            logError("[CDlgSkill::LoadSkillBaseInfo]%s: record %d says %u bytes of text, %zu remain; stopped\r\n",
                     source, index, unsigned(length), bytes.size() - text);
            return;
        }
        record.desc.assign(bytes.data() + text, length);
        // The name arrives as raw bytes, so the last one is forced to zero to let it be read as a
        // C string.
        record._sName[sizeof(record._sName) - 1] = '\0';
        storeSkill(record);
        at = text + length;
        ++index;
    }
}

bool SkillTables::loadSkillBaseXml(const std::string& bytes, const char* source) {
    TiXmlDocument document;
    game::parseTableXml(bytes, document);
    const TiXmlElement* root = document.FirstChildElement("skills");
    // The parser's outcome is judged by the root element alone. A root without any "skill" still
    // counts as success.
    if (root == nullptr) {
        logError("[CDlgSkill::LoadSkillBaseInfo]<%s> is invalid, no root <skills>\r\n", source);
        return false;
    }
    for (const TiXmlElement* e = root->FirstChildElement("skill"); e != nullptr; e = e->NextSiblingElement("skill")) {
        SkillInfoClient record;
        readSkillInfo(e, record);
        storeSkill(record);
    }
    return true;
}

void SkillTables::LoadSkillBaseInfo() {
    const std::string binary = game::configFile("skillbase.bin");
    std::string bytes;
    // The choice depends on opening the file, not on its content: a binary table that opens but
    // yields no records does not lead to the XML form.
    if (game::readBinaryFile(binary.c_str(), bytes)) {
        loadSkillBaseBinary(bytes, binary.c_str());
        return;
    }
    const std::string xml = game::configFile("skillbase.xml");
    if (!game::readTableFile(xml.c_str(), bytes)) {
        logError("[loadSkillFromXml]open %s failed\r\n", xml.c_str());
        return;
    }
    loadSkillBaseXml(bytes, xml.c_str());
}

// The reference points into the map or at the default record. Map entries do not move when others
// are added, so it holds until clear(), though loading the same key again overwrites the record in
// place.
const SkillInfoClient& SkillTables::GetSkillBaseInfo(uint16_t id, uint8_t level) {
    if (skills_.empty()) LoadSkillBaseInfo();
    if (skills_.empty()) return defaultSkill_;
    auto found = skills_.find(skillKey(id, level));
    return found != skills_.end() ? found->second : defaultSkill_;
}

bool SkillTables::hasSkillRecord(uint16_t id, uint8_t level) {
    // The default record is recognised by its address, not its content, which works because
    // GetSkillBaseInfo returns a reference to the member and not a copy.
    return &GetSkillBaseInfo(id, level) != &defaultSkill_;
}

// A known kind whose skill has no record gives the address of the default record, so a result
// other than null does not prove that the skill exists.
const SkillInfoClient* SkillTables::GetCommandSkillInfo(uint8_t kind, uint16_t id, uint8_t level) {
    switch (kind) {
    case 1: return &GetSkillBaseInfo(id, 0);
    case 2: return &GetSkillBaseInfo(8, 0);
    case 3: return &GetSkillBaseInfo(id, level);
    default: return nullptr;
    }
}

// ---- the buff table ----------------------------------------------------------------

void SkillTables::parseBuffInfo(const std::string& bytes) {
    TiXmlDocument document;
    game::parseTableXml(bytes, document);
    const TiXmlElement* root = document.FirstChildElement("root");
    if (root == nullptr) return;
    for (const TiXmlElement* e = root->FirstChildElement("buff"); e != nullptr; e = e->NextSiblingElement("buff")) {
        tarrow::BuffInfoClient record;
        readBuffInfo(e, record);
        // The id is taken out beforehand because the record is moved away in the next call. It
        // becomes signed to match the argument of GetBuffInfo.
        const int32_t id = static_cast<int32_t>(record._nID.get());
        buffs_.insert_or_assign(id, std::move(record));
    }
}

bool SkillTables::loadBuffInfo() {
    const std::string path = game::configFile("buffinfo.xml");
    std::string bytes;
    if (!game::readTableFile(path.c_str(), bytes)) {
        logError("[loadBuffInfoFromXml]open %s failed\r\n", path.c_str());
        return false;
    }
    // The result tells whether the file opened; a file without a "root" element adds nothing and
    // still gives true.
    parseBuffInfo(bytes);
    return true;
}

const tarrow::BuffInfoClient& SkillTables::GetBuffInfo(int32_t id) {
    if (buffs_.empty()) loadBuffInfo();
    auto found = buffs_.find(id);
    return found != buffs_.end() ? found->second : defaultBuff_;
}

// ---- the presentation scripts -------------------------------------------------------

bool SkillTables::parseSkillRes(const std::string& bytes, const char* source) {
    // Both maps are emptied before parsing, so a bad file leaves them empty and res entries never
    // meet turns of an earlier file.
    res_.clear();
    turns_.clear();
    TiXmlDocument document;
    game::parseTableXml(bytes, document);
    const TiXmlElement* root = document.FirstChildElement("skillres");
    if (root == nullptr) {
        logError("[CDlgSkill::LoadSkillRes]<%s> is invalid, no root <skills>\r\n", source);
        return false;
    }
    for (const TiXmlElement* t = root->FirstChildElement("turn"); t != nullptr; t = t->NextSiblingElement("turn")) {
        SkillTurn turn;
        game::readIntAttr(t, "id", turn.id);
        game::readTextAttr(t, "name", turn.name);
        for (const TiXmlElement* s = t->FirstChildElement("stage"); s != nullptr; s = s->NextSiblingElement("stage")) {
            SkillStage stage;
            readStageFields(s, stage);
            turn.stages.push_back(std::move(stage));
        }
        // Copied first, since turn is moved from in the next call. A repeated id replaces the
        // earlier turn.
        const int32_t id = turn.id;
        turns_.insert_or_assign(id, std::move(turn));
    }
    for (const TiXmlElement* r = root->FirstChildElement("res"); r != nullptr; r = r->NextSiblingElement("res")) {
        SkillRes res;
        game::readIntAttr(r, "id", res.id);
        for (const TiXmlElement* m = r->FirstChildElement("turnmod"); m != nullptr;
             m = m->NextSiblingElement("turnmod")) {
            SkillTurnMod mod;
            // Marks the slot as filled, which BuildSkillStages checks. Type 0, also the default,
            // goes to the normal slot and any other type to the alternate one; a second turnmod
            // for the same slot replaces the first.
            mod.valid = true;
            game::readIntAttr(m, "turn", mod.turn);
            for (const TiXmlElement* s = m->FirstChildElement("stage"); s != nullptr;
                 s = s->NextSiblingElement("stage"))
                mod.mods.push_back(readSkillStageMod(s));
            (game::intAttrOr(m, "type", 0) == 0 ? res.normal : res.alternate) = std::move(mod);
        }
        const int32_t id = res.id;
        res_.insert_or_assign(id, std::move(res));
    }
    return true;
}

bool SkillTables::LoadSkillRes() {
    // Emptied here too, because a file that does not open returns before parseSkillRes is reached.
    res_.clear();
    turns_.clear();
    const std::string path = game::configFile("skillres.xml");
    std::string bytes;
    if (!game::readTableFile(path.c_str(), bytes)) {
        logError("[CDlgSkill::LoadSkillRes]open %s failed\r\n", path.c_str());
        return false;
    }
    return parseSkillRes(bytes, path.c_str());
}

const SkillRes* SkillTables::FindSkillRes(uint16_t id) {
    if (res_.empty()) LoadSkillRes();
    auto found = res_.find(id);
    return found != res_.end() ? &found->second : nullptr;
}

// Being const, this does not load the file: before the first FindSkillRes or LoadSkillRes it finds
// nothing. BuildSkillStages therefore looks up the res first.
const SkillTurn* SkillTables::FindSkillTurn(int32_t id) const {
    auto found = turns_.find(id);
    return found != turns_.end() ? &found->second : nullptr;
}

void SkillTables::BuildSkillStages(uint16_t resId, std::vector<SkillStage>& out, bool alternate) {
    // Emptied before any check, so each early return below leaves an empty list and not the stages
    // of an earlier skill.
    out.clear();
    const SkillRes* res = FindSkillRes(resId);
    if (res == nullptr) {
        logWarning("Can't find skillres(%d).\r\n", int(resId));
        // Id 0 is the fallback itself, so when it is the one missing there is nothing else to try.
        if (resId == 0) return;
        res = FindSkillRes(0);
        if (res == nullptr) {
            logWarning("Can't find skillres(%d).\r\n", 0);
            return;
        }
    }
    const SkillTurnMod* slot = &res->normal;
    // An alternate set that was asked for but not defined falls back to the normal one.
    if (alternate && res->alternate.valid) slot = &res->alternate;
    if (!slot->valid) return;
    const SkillTurn* turn = FindSkillTurn(slot->turn);
    if (turn == nullptr) return;
    // A copy, because the turn is shared by the res entries that name it; changes made below must
    // not reach the table.
    out = turn->stages;
    for (SkillStage& stage : out) stage.origin = SkillStage::kFromTurn;
    // Each index counts in the list as the earlier modifications left it, so their order matters.
    // Two deletes at index 0 turn A, B, C into C, not into B, C.
    for (const SkillStageMod& mod : slot->mods) {
        // An index outside the current list skips the modification whatever its operation. This
        // includes append, so a turn without stages stays empty.
        if (mod.index < 0 || static_cast<size_t>(mod.index) >= out.size()) continue;
        size_t target = static_cast<size_t>(mod.index);
        const SkillStage& carried = mod;
        switch (mod.operate) {
        case SkillStageMod::kModify: {
            SkillStage& stage = out[target];
            stage.origin = SkillStage::kModified;
            // Just the fields named in the element are overwritten; the others keep the value of
            // the base stage. Effects are not replaced but added after the switch.
            if (mod.fields & SkillStageMod::kFunc) stage.func = mod.func;
            if (mod.fields & SkillStageMod::kPara) stage.para = mod.para;
            if (mod.fields & SkillStageMod::kDuration) stage.duration = mod.duration;
            if (mod.fields & SkillStageMod::kResult) stage.result = mod.result;
            if (mod.fields & SkillStageMod::kLimit) stage.limit = mod.limit;
            if (mod.fields & SkillStageMod::kAffectedAction) stage.affectedAction = mod.affectedAction;
            if (mod.fields & SkillStageMod::kDieMode) stage.dieMode = mod.dieMode;
            break;
        }
        case SkillStageMod::kInsert: {
            // Copies the SkillStage part of the modification, its effects included, and leaves out
            // the index, flags and operation.
            SkillStage copy = carried;
            copy.origin = SkillStage::kInserted;
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(target), std::move(copy));
            // Inserting N at index 1 of A, B gives A, N, B. The target moves from 1 to 2, so the
            // effects added below go to B, while N already has them from the copy.
            ++target;  // the stage that stood at the index
            break;
        }
        case SkillStageMod::kAppend: {
            SkillStage copy = carried;
            copy.origin = SkillStage::kAppended;
            out.push_back(std::move(copy));
            break;
        }
        // Skips the effects step: after erasing, the index names the following stage or, when the
        // last one went, no stage at all.
        case SkillStageMod::kDelete: out.erase(out.begin() + static_cast<std::ptrdiff_t>(target)); continue;
        default: continue;
        }
        // Reached by modify, insert and append. For append the target is still the stage at the
        // index, not the new last one, which carries its own copy of the effects. The reference is
        // taken after the switch because insert and push_back may move the stages in memory.
        std::vector<SkillEffect>& effects = out[target].effects;
        effects.insert(effects.end(), mod.effects.begin(), mod.effects.end());
    }
}
