#pragma once
// The skill page's tables (CDlgSkill), which the battle reads for every
// action's steps and every buff's place, filled from code: the skill
// records, their presentations and the buff records are written as the
// skill base, presentation and buff files hold them and read by the
// tables' own readers. Shared by the battle tests and the battle's fuzz
// targets, so it uses no test framework.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "game/battle/BattleCharState.h"
#include "game/battle/BattleSteps.h"
#include "game/dialogs/progression/skills/DlgSkill.h"

namespace ferro::test {

// A skill record of an id and level and the steps it plays in a battle
// round; second is the set of the stages that ask for the second one
// (empty: those stages play the first set). range and the two function
// entries are what the command input checks of the record.
struct SkillShown {
    uint16_t id = 0;
    uint8_t level = 0;
    int32_t type = 0;
    std::string name = "skill";
    std::vector<BattleStep> steps;
    std::vector<BattleStep> second;
    uint8_t range = 0;
    int32_t func[2] = {};
    int32_t valueX[2] = {};
    int32_t valueY[2] = {};
};

// A buff id and its record as the battle reads it back.
struct BuffShown {
    int32_t id = 0;
    BattleBuffRecord record;
};

namespace skill_files {

inline std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));  // reads back to the same float
    return text;
}

inline std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out + "\"";
}

inline std::string attr(const char* name, const std::string& value) { return std::string(" ") + name + "=" + quoted(value); }
inline std::string attr(const char* name, int32_t value) { return attr(name, std::to_string(value)); }

// One step as a "stage" element; false for a step the presentation file
// cannot name (the steps only the battle makes).
inline bool stage(const BattleStep& step, std::string& out) {
    static constexpr const char* kLimits[] = {"none", "counterstrike", "escapefail", "protect", "invalid"};
    const std::string func = battleStepFuncName(step.func);
    if (SkillTables::stageFuncCode(func) != step.func) return false;
    if (step.limit < 0 || step.limit >= static_cast<int32_t>(std::size(kLimits)) ||
        SkillTables::stageLimitCode(kLimits[step.limit]) != step.limit)
        return false;
    out += "<stage" + attr("func", func) + attr("para", step.para) + attr("duration", number(step.duration)) +
           attr("result", number(step.resultTime)) + attr("limit", kLimits[step.limit]) +
           attr("affectedaction", step.hitAction) + attr("diemode", step.dieMode) + ">";
    for (const BattleStepEvent& event : step.events) {
        const std::string type = battleStepEventName(event.type);
        if (SkillTables::effectTypeCode(type) != event.type) return false;
        out += "<effect" + attr("type", type) + attr("pos", event.pos) + attr("start", number(event.start)) +
               attr("duration", number(event.duration)) + attr("name", event.name) + "/>";
    }
    out += "</stage>";
    return true;
}

inline bool turn(int32_t id, const std::vector<BattleStep>& steps, std::string& out) {
    out += "<turn" + attr("id", id) + ">";
    for (const BattleStep& step : steps)
        if (!stage(step, out)) return false;
    out += "</turn>";
    return true;
}

}  // namespace skill_files

// Empties the skill page's tables and fills them with these skills and
// buffs. False, with the tables left empty, when a step is one the
// presentation file cannot hold. The caller destroys the skill page when
// it is done (CDlgSkill::Destroy), which takes the tables with it.
inline bool fillSkillTables(const std::vector<SkillShown>& skills, const std::vector<BuffShown>& buffs) {
    using namespace skill_files;
    const std::string head = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n";
    std::string base = head + "<skills>";
    std::string res = head + "<skillres>";
    std::string mods;
    // Presentation i + 1 plays turn 2i + 1, and turn 2i + 2 for the second set.
    for (size_t i = 0; i < skills.size(); ++i) {
        const SkillShown& s = skills[i];
        const int32_t presentation = static_cast<int32_t>(i) + 1;
        base += "<skill" + attr("id", s.id) + attr("level", s.level) + attr("type", s.type) + attr("name", s.name) +
                attr("res", presentation) + attr("range", s.range);
        for (int32_t k = 0; k < 2; ++k) {
            const std::string n = std::to_string(k + 1);
            base += attr(("func" + n).c_str(), s.func[k]) + attr(("valuex" + n).c_str(), s.valueX[k]) +
                    attr(("valuey" + n).c_str(), s.valueY[k]);
        }
        base += "/>";
        if (!turn(2 * presentation - 1, s.steps, res)) return false;
        mods += "<res" + attr("id", presentation) + "><turnmod" + attr("turn", 2 * presentation - 1) + attr("type", 0) +
                "/>";
        if (!s.second.empty()) {
            if (!turn(2 * presentation, s.second, res)) return false;
            mods += "<turnmod" + attr("turn", 2 * presentation) + attr("type", 1) + "/>";
        }
        mods += "</res>";
    }
    base += "</skills>";
    res += mods + "</skillres>";
    std::string buffTable = head + "<root>";
    for (const BuffShown& b : buffs) {
        const BattleBuffRecord& r = b.record;
        buffTable += "<buff" + attr("id", b.id) + attr("type", r.position) + attr("name", "buff " + std::to_string(b.id));
        for (int32_t k = 0; k < 3; ++k) buffTable += attr(("func" + std::to_string(k)).c_str(), r.effectKinds[k]);
        if (!r.startEffect.empty()) buffTable += attr("fx_init", r.startEffect) + attr("fx_init_pos", r.startPoint);
        if (!r.holdEffect.empty()) buffTable += attr("fx_hold", r.holdEffect) + attr("fx_hold_pos", r.holdPoint);
        if (!r.sound.empty()) buffTable += attr("sound", r.sound);
        buffTable += "/>";
    }
    buffTable += "</root>";

    SkillTables& tables = CDlgSkill::GetInstance()->tables();
    tables.clear();
    if (!tables.loadSkillBaseXml(base, "skillbase.xml") || !tables.parseSkillRes(res, "skillres.xml")) {
        tables.clear();
        return false;
    }
    tables.parseBuffInfo(buffTable);
    return true;
}

}  // namespace ferro::test
