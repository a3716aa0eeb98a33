#pragma once
// The skill page's read-only tables: the skill base table (one record per
// skill id and level, from "skillbase.bin" or "skillbase.xml"), the buff
// table ("buffinfo.xml") and the skill presentation scripts
// ("skillres.xml": base stage sequences and, per presentation id, the
// modifications that make one skill's stages). Each table is read from the
// configuration folder on its first lookup; while a table stays empty,
// every lookup reads its file again. Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/data/records/GameRecords.h"

// A skill record with its description (code page 936).
struct SkillInfoClient : tarrow::SkillInfo {
    std::string desc;
    SkillInfoClient() : tarrow::SkillInfo{} {}
};

// One timed effect, sound or camera move of a stage.
struct SkillEffect {
    int32_t type = 0;
    int32_t pos = 0;
    float start = 0.0f;
    float duration = 0.0f;
    std::string name;
};

// One stage of a skill's presentation, as the battle plays it back.
struct SkillStage {
    enum Origin : int32_t { kModified = 0, kInserted = 1, kAppended = 2, kFromTurn = 4 };

    int32_t func = 0;
    int32_t para = 0;
    float duration = 0.0f;
    float result = -1.0f;
    int32_t limit = 0;
    std::vector<SkillEffect> effects;
    int32_t affectedAction = 0;
    int32_t dieMode = 0;
    int32_t origin = kFromTurn;
};

// A named base sequence of stages.
struct SkillTurn {
    int32_t id = 0;
    std::string name;
    std::vector<SkillStage> stages;
};

// A change to a base sequence: the stage it carries, the index it acts on,
// which of the stage's fields the element set, and the operation.
struct SkillStageMod : SkillStage {
    enum Operate : int32_t { kModify = 0, kInsert = 1, kAppend = 2, kDelete = 3 };
    enum Field : uint32_t {
        kFunc = 1,
        kPara = 2,
        kDuration = 4,
        kResult = 8,
        kLimit = 16,
        kAffectedAction = 32,
        kDieMode = 64,
    };

    int32_t index = 0;
    uint32_t fields = 0;
    int32_t operate = kModify;
};

struct SkillTurnMod {
    int32_t turn = 0;
    bool valid = false;
    std::vector<SkillStageMod> mods;
};

struct SkillRes {
    int32_t id = 0;
    SkillTurnMod normal;
    SkillTurnMod alternate;
};

class SkillTables {
public:
    SkillTables();

    // --- the skill base table -------------------------------------------------
    // Reads "skillbase.bin", or "skillbase.xml" when the binary file does
    // not open; adds to the table without emptying it first.
    void LoadSkillBaseInfo();
    // The forms of the two files; each adds its records to the table.
    // source names the file in log lines.
    void loadSkillBaseBinary(const std::string& bytes, const char* source);
    bool loadSkillBaseXml(const std::string& bytes, const char* source);
    // The record of (id, level) exactly; the default record ("NoSkill")
    // when there is none. Never null.
    const SkillInfoClient& GetSkillBaseInfo(uint16_t id, uint8_t level);
    // Whether (id, level) has a record (reading the table when empty).
    bool hasSkillRecord(uint16_t id, uint8_t level);
    // A battle command's skill: kind 1 (id, 0), kind 2 skill 8 at level 0,
    // kind 3 (id, level); null for other kinds.
    const SkillInfoClient* GetCommandSkillInfo(uint8_t kind, uint16_t id, uint8_t level);
    const std::map<uint32_t, SkillInfoClient>& skills() const { return skills_; }
    const SkillInfoClient& defaultSkill() const { return defaultSkill_; }
    static uint32_t skillKey(uint16_t id, uint8_t level) { return uint32_t(id) << 16 | level; }

    // --- the buff table ------------------------------------------------------
    bool loadBuffInfo();
    void parseBuffInfo(const std::string& bytes);
    // The buff's record, or the default record ("Unknown buff"). Never null.
    const tarrow::BuffInfoClient& GetBuffInfo(int32_t id);
    const std::map<int32_t, tarrow::BuffInfoClient>& buffs() const { return buffs_; }

    // --- the presentation scripts --------------------------------------------
    // Empties both maps and reads "skillres.xml"; false when it does not
    // open or has no root "skillres".
    bool LoadSkillRes();
    bool parseSkillRes(const std::string& bytes, const char* source);
    // Reads the file first while the res map is empty.
    const SkillRes* FindSkillRes(uint16_t id);
    const SkillTurn* FindSkillTurn(int32_t id) const;
    // The stages of a presentation id (an unknown id falls back to id 0);
    // the alternate set when asked and present.
    void BuildSkillStages(uint16_t resId, std::vector<SkillStage>& out, bool alternate);

    // Everything emptied (tests; the process keeps one for its life).
    void clear();

    // The name tables of the scripts; -1 for an unknown name.
    static int32_t stageFuncCode(const std::string& name);
    static int32_t stageLimitCode(const std::string& name);
    static int32_t effectTypeCode(const std::string& name);
    static int32_t operateCode(const std::string& name);

private:
    void storeSkill(const SkillInfoClient& record);

    std::map<uint32_t, SkillInfoClient> skills_;
    std::map<int32_t, SkillRes> res_;
    std::map<int32_t, SkillTurn> turns_;
    SkillInfoClient defaultSkill_;
    std::map<int32_t, tarrow::BuffInfoClient> buffs_;
    tarrow::BuffInfoClient defaultBuff_;
};

// Copies a name into the 21-byte name field: at most 20 bytes, cut before a
// double-byte character that would not fit whole, zero-filled.
void copySkillName(char (&field)[21], const char* name);

// An enchantment's line: the description with one "%d" replaced by value,
// "%%" giving "%" and any other "%" kept as it stands; at most 255 bytes.
std::string formatEnchantLine(const std::string& description, int32_t value);
